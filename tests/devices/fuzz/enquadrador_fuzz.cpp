// libFuzzer target: the framing of the Aplipack and Torfresma controllers'
// TCP streams and the Aplipack reply taken apart. The first byte picks the
// controller; the rest is cut at NUL bytes into reads, in order. Every
// framed Aplipack reply then goes through the reply's parts and the
// reading composed from it, as the reader thread does.
//
// A framer never holds more than kLimite characters, never gives an empty
// message, and a Torfresma message from a stream without line ends ends
// with its weight's "g"; the reply parsing may refuse a product or weight
// that is no number (EConvertError) exactly when the reply checks say so,
// nothing else; no message is longer than kLimiteMensagem. Anything else
// is a finding.
#include "devices/leitura.h"
#include "platform/exception.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kaldo::devices;

namespace {

void verifica(bool regra)
{
    if (!regra)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const auto tipo = data[0] & 1 ? TEnquadrador::Tipo::Torfresma : TEnquadrador::Tipo::Aplipack;
    TEnquadrador e(tipo);
    bool fimDeLinha = false;
    size_t inicio = 1;
    while (inicio <= size) {
        size_t fim = inicio;
        while (fim < size && data[fim] != 0)
            ++fim;
        const QByteArray leitura(reinterpret_cast<const char *>(data + inicio), qsizetype(fim - inicio));
        fimDeLinha = fimDeLinha || leitura.contains('\r') || leitura.contains('\n');
        for (const QString &m : e.adiciona(leitura)) {
            verifica(!m.trimmed().isEmpty());
            verifica(m.size() <= TEnquadrador::kLimiteMensagem);
            if (tipo == TEnquadrador::Tipo::Torfresma) {
                if (!fimDeLinha)
                    verifica(m.endsWith(QLatin1Char('g')) && m.size() > kTamanhoRespostaAplipack);
                continue;
            }
            const TRespostaAplipack r = PartesRespostaAplipack(m);
            verifica(r.identificador.size() <= 7 && r.produto.size() <= 6 && r.pecas.size() <= 3 && r.peso.size() <= 5);
            // The reader thread refuses a reply whose product or weight the
            // checks refuse; one they accept is composed without failing.
            const bool valida = ProdutoAplipackValido(r.produto) && PesoAplipackValido(r.peso);
            try {
                const QString leituraComposta = LeituraAplipack(m, QStringLiteral("456"));
                verifica(valida);
                verifica(leituraComposta.endsWith(QLatin1Char('g')));
            } catch (const kaldo::EConvertError &) {
                verifica(!valida);
            }
        }
        verifica(e.pendente().size() <= TEnquadrador::kLimite);
        for (const TEnquadrador::TDescarte &d : e.tomaDescartes())
            verifica(d.tamanho > 0 && !TEnquadrador::TextoDescarte(d).isEmpty());
        inicio = fim + 1;
    }
    return 0;
}
