// libFuzzer target: the scale parser fed any layout and any strings. The
// first bytes set the layout (positions, decimals, stabilisation rules,
// frame length, sequence mode, protocol, start character); the rest is cut
// at NUL bytes into strings, each given to processarString on one parser
// and streamed through geraStringLeitura (then processarString of each
// frame) on another, as a network scale's characters are.
//
// TBalanca throws nothing to its callers, keeps at most kLimiteBuffer
// characters of a network stream, and its weight is a number: an escaping
// exception, a sanitizer report or a broken rule is a finding.
#include "devices/balanca.h"

#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using kaldo::devices::TBalanca;

namespace {

constexpr size_t kLayoutBytes = 12;

void configura(TBalanca &b, const uint8_t *d)
{
    b.setPosicaoInicioPeso(int16_t(int8_t(d[0]) % 40));
    b.setTamanhoPeso(int16_t(int8_t(d[1]) % 40));
    b.setCasasDecimaisPeso(int16_t(d[2] % 8));
    b.setUtilizaEstabilizacaoBalanca(int16_t(d[3] % 3));
    b.setPosicaoCaracterEstabilizacao(int16_t(int8_t(d[4]) % 40));
    b.setQuantidadeVerificacoesPeso(int16_t(d[5] % 6));
    b.setCaracterPesoEstavel(d[6] ? QString(QChar(d[6])) : QString());
    b.setTamanhoBuffer(int16_t(int8_t(d[7]) % 64));
    b.setFormaEnvioPeso(int16_t(d[8] % 2));
    b.setPosicaoInicioIndicadorPesagem(int16_t(int8_t(d[9]) % 40));
    b.setProtocoloCapturaPeso(int16_t(d[10] % 4));
    b.setUtilizaProtocoloPrt1(d[11] & 1);
    b.setCaracterInicioString((d[11] >> 1) & 1 ? 2 : (d[11] >> 2));
}

void verifica(bool regra)
{
    if (!regra)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < kLayoutBytes)
        return 0;
    TBalanca serial, rede;
    configura(serial, data);
    configura(rede, data);
    size_t inicio = kLayoutBytes;
    QString frame;
    while (inicio <= size) {
        size_t fim = inicio;
        while (fim < size && data[fim] != 0)
            ++fim;
        const QString s = QString::fromLatin1(reinterpret_cast<const char *>(data + inicio), qsizetype(fim - inicio));
        serial.processarString(s);
        verifica(!std::isnan(serial.Peso()));
        QString novo = s;
        for (int i = 0; i < 64; ++i) {   // every frame the stream now holds
            const QString f = rede.geraStringLeitura(novo, frame);
            novo.clear();
            verifica(rede.bufferRede().size() <= TBalanca::kLimiteBuffer);
            if (f == frame || f.isEmpty())
                break;
            frame = f;
            rede.processarString(frame);
        }
        inicio = fim + 1;
    }
    return 0;
}
