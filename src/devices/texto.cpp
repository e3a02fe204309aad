#include "devices/texto.h"

#include "db/formats.h"

namespace kaldo::devices {

QString SomenteNumeros(const QString &texto)
{
    QString r;
    r.reserve(texto.size());
    for (QChar c : texto)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            r += c;
    return r;
}

double TextoParaNumero(const QString &texto, double padrao)
{
    const db::FormatSettings fs = db::formatSettings();
    QString t;
    if (fs.decimalSeparator == QLatin1Char(',')) {
        t = texto;
        t.remove(QLatin1Char('.'));
    }
    double v = 0;
    return db::tryStrToFloat(t, v) ? v : padrao;
}

QString Copia(const QString &s, int inicio, int tamanho)
{
    if (tamanho <= 0)
        return {};
    if (inicio < 1)
        inicio = 1;
    if (inicio > s.size())
        return {};
    return s.mid(inicio - 1, tamanho);
}

QString SemQuebras(const QString &s)
{
    QString r = s;
    r.remove(QLatin1Char('\r'));
    r.remove(QLatin1Char('\n'));
    return r;
}

QString SemPrimeiro(const QString &s, QChar c)
{
    const qsizetype i = s.indexOf(c);
    if (i < 0)
        return s;
    QString r = s;
    r.remove(i, 1);
    return r;
}

}  // namespace kaldo::devices
