#include "devices/leitura.h"

#include "db/formats.h"
#include "devices/texto.h"
#include "platform/exception.h"

#include <QTime>

#include <cmath>
#include <utility>

namespace kaldo::devices {

QString CompletaZerosEsquerda(const QString &texto, int32_t tamanho)
{
    if (texto.size() >= tamanho)
        return texto;
    return QString(tamanho - texto.size(), QLatin1Char('0')) + texto;
}

int32_t HoraEmMilissegundos(db::TDateTime momento)
{
    const QTime t = db::fromTDateTime(momento).time();
    return t.hour() * 3600000 + t.minute() * 60000 + t.second() * 1000 + t.msec();
}

QString GramasDoPeso(const QString &quilos)
{
    return db::floatToStr(db::strToFloat(quilos) * 1000);
}

TRespostaAplipack PartesRespostaAplipack(const QString &resposta)
{
    return {Copia(resposta, 3, 7), Copia(resposta, 11, 6), Copia(resposta, 17, 3), Copia(resposta, 21, 5)};
}

QString CodigoProdutoAplipack(const QString &produto)
{
    return db::floatToStr(db::strToFloat(produto));
}

QString GramasAplipack(const QString &peso)
{
    QString p = peso;
    const qsizetype ponto = p.indexOf(QLatin1Char('.'));
    if (ponto >= 0)
        p[ponto] = QLatin1Char(',');
    // The module's format reads the comma; under a "." format the field is
    // read as the controller wrote it.
    if (db::formatSettings().decimalSeparator == QLatin1Char('.'))
        p = peso;
    return GramasDoPeso(p);
}

namespace {

// Whether a conversion takes the text (it throws EConvertError otherwise).
template <typename Conversao>
bool converte(Conversao &&conversao)
{
    try {
        conversao();
        return true;
    } catch (const EConvertError &) {
        return false;
    }
}

}  // namespace

bool ProdutoAplipackValido(const QString &produto)
{
    return converte([&] { CodigoProdutoAplipack(produto); });
}

bool PesoAplipackValido(const QString &peso)
{
    return converte([&] { GramasAplipack(peso); });
}

QString LeituraAplipack(const QString &resposta, const QString &preEtiqueta)
{
    const TRespostaAplipack r = PartesRespostaAplipack(resposta);
    const QString gramas = GramasAplipack(r.peso);
    return CompletaZerosEsquerda(CodigoProdutoAplipack(r.produto), 9) + CompletaZerosEsquerda(preEtiqueta, 10) +
           QStringLiteral("R1") + r.pecas + QLatin1Char('%') + gramas + QLatin1Char('g');
}

namespace {

bool fimDeLinha(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

qsizetype primeiroFimDeLinha(const QString &texto)
{
    for (qsizetype i = 0; i < texto.size(); ++i)
        if (fimDeLinha(texto.at(i)))
            return i;
    return -1;
}

// Characters of a dropped text kept for the log.
constexpr qsizetype kInicioDescarte = 40;

}  // namespace

QStringList TEnquadrador::adiciona(const QByteArray &dados)
{
    QString novo = QString::fromLatin1(dados);
    if (descartandoLinha_) {
        const qsizetype fim = primeiroFimDeLinha(novo);
        if (fim < 0) {
            linhaDescartada_.tamanho += novo.size();
            return {};
        }
        linhaDescartada_.tamanho += fim;
        encerraDescarteDeLinha();
        novo.remove(0, fim);
    }
    buffer_ += novo;
    QStringList mensagens;
    auto emite = [&](qsizetype tamanho, qsizetype consumido) {
        const QString m = buffer_.left(tamanho);
        buffer_.remove(0, consumido);
        if (m.trimmed().isEmpty())
            return;
        if (m.size() > kLimiteMensagem)
            descarta(m);
        else
            mensagens << m;
    };
    for (;;) {
        // Line ends between messages.
        qsizetype inicio = 0;
        while (inicio < buffer_.size() && fimDeLinha(buffer_.at(inicio)))
            ++inicio;
        buffer_.remove(0, inicio);
        if (buffer_.isEmpty())
            break;
        const qsizetype fimLinha = primeiroFimDeLinha(buffer_);
        if (fimLinha >= 0) {
            porLinhas_ = true;
            emite(fimLinha, fimLinha + 1);
            continue;
        }
        if (porLinhas_) {
            // This controller ends its messages with a line end: wait for
            // it, but never hold more than the bound of a line.
            if (buffer_.size() > kLimite) {
                descartandoLinha_ = true;
                linhaDescartada_ = {buffer_.size(), buffer_.left(kInicioDescarte)};
                buffer_.clear();
            }
            break;
        }
        if (buffer_.size() > kLimite) {
            // Without line ends and without a message within the bound,
            // there is no telling where the next message begins.
            descarta(buffer_);
            buffer_.clear();
            perdeuEnquadramento_ = true;
            break;
        }
        if (tipo_ == Tipo::Aplipack) {
            const qsizetype naoLido = buffer_.indexOf(kNaoLido);
            if (naoLido >= 0 && naoLido + kNaoLido.size() <= kTamanhoRespostaAplipack)
                emite(naoLido + kNaoLido.size(), naoLido + kNaoLido.size());
            else if (buffer_.size() >= kTamanhoRespostaAplipack)
                emite(kTamanhoRespostaAplipack, kTamanhoRespostaAplipack);
            else
                break;
        } else {
            const qsizetype g = buffer_.indexOf(QLatin1Char('g'), kTamanhoRespostaAplipack);
            if (g < 0)
                break;
            emite(g + 1, g + 1);
        }
    }
    return mensagens;
}

std::vector<TEnquadrador::TDescarte> TEnquadrador::tomaDescartes()
{
    return std::exchange(descartes_, {});
}

void TEnquadrador::limpa()
{
    if (descartandoLinha_)
        encerraDescarteDeLinha();
    buffer_.clear();
    porLinhas_ = false;
    perdeuEnquadramento_ = false;
}

void TEnquadrador::descarta(const QString &texto)
{
    descartes_.push_back({texto.size(), texto.left(kInicioDescarte)});
}

void TEnquadrador::encerraDescarteDeLinha()
{
    descartes_.push_back(linhaDescartada_);
    linhaDescartada_ = {};
    descartandoLinha_ = false;
}

QString TEnquadrador::TextoDescarte(const TDescarte &d)
{
    QString inicio;
    for (QChar c : d.inicio) {
        const ushort u = c.unicode();
        if (u >= 0x20 && u < 0x7f && c != QLatin1Char('\\'))
            inicio += c;
        else
            inicio += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return QStringLiteral("mensagem de %1 caracteres descartada (limite %2): \"%3%4\"")
        .arg(d.tamanho)
        .arg(kLimiteMensagem)
        .arg(inicio, d.tamanho > d.inicio.size() ? QStringLiteral("...") : QString());
}

}  // namespace kaldo::devices
