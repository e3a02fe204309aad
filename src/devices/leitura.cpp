#include "devices/leitura.h"

#include "db/formats.h"
#include "devices/texto.h"

#include <QTime>

#include <cmath>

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

QString LeituraAplipack(const QString &resposta, const QString &preEtiqueta)
{
    const TRespostaAplipack r = PartesRespostaAplipack(resposta);
    const QString gramas = GramasAplipack(r.peso);
    return CompletaZerosEsquerda(CodigoProdutoAplipack(r.produto), 9) + CompletaZerosEsquerda(preEtiqueta, 10) +
           QStringLiteral("R1") + r.pecas + QLatin1Char('%') + gramas + QLatin1Char('g');
}

QStringList TEnquadrador::adiciona(const QByteArray &dados)
{
    buffer_ += QString::fromLatin1(dados);
    QStringList mensagens;
    auto emite = [&](qsizetype tamanho, qsizetype consumido) {
        const QString m = buffer_.left(tamanho);
        buffer_.remove(0, consumido);
        if (!m.trimmed().isEmpty())
            mensagens << m;
    };
    for (;;) {
        // Line ends between messages.
        qsizetype inicio = 0;
        while (inicio < buffer_.size() && (buffer_.at(inicio) == QLatin1Char('\r') || buffer_.at(inicio) == QLatin1Char('\n')))
            ++inicio;
        buffer_.remove(0, inicio);
        if (buffer_.isEmpty())
            break;
        qsizetype fimLinha = -1;
        for (qsizetype i = 0; i < buffer_.size(); ++i) {
            if (buffer_.at(i) == QLatin1Char('\r') || buffer_.at(i) == QLatin1Char('\n')) {
                fimLinha = i;
                break;
            }
        }
        if (fimLinha >= 0) {
            porLinhas_ = true;
            emite(fimLinha, fimLinha + 1);
            continue;
        }
        if (porLinhas_)
            break;   // this controller ends its messages with a line end: wait for it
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
    if (buffer_.size() > kLimite)
        buffer_.clear();
    return mensagens;
}

}  // namespace kaldo::devices
