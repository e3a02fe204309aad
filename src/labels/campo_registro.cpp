#include "labels/campo_registro.h"

#include "db/oracle_format.h"

#include <QLocale>
#include <string>

namespace kaldo::labels {

using db::Dialect;
using db::Variant;

namespace {

// A text of the outer query, which may be Null (Oracle's '' is Null).
using Texto = std::optional<QString>;

bool campoDeValor(const TCampoLayout &campo)
{
    return campo.tipo == QLatin1String("V") || campo.tipo == QLatin1String("U");
}

// TRIM(x): the blanks (spaces only) at both ends; nothing left is Null.
Texto semBrancos(const Texto &t)
{
    if (!t)
        return t;
    qsizetype de = 0, ate = t->size();
    while (de < ate && t->at(de) == QLatin1Char(' '))
        ++de;
    while (ate > de && t->at(ate - 1) == QLatin1Char(' '))
        --ate;
    if (de == ate)
        return std::nullopt;
    return t->mid(de, ate - de);
}

// RPAD(x, n): exactly n characters (code points), cut or filled with
// blanks; Null for n below 1.
Texto completa(const Texto &t, int n)
{
    if (!t || n < 1)
        return std::nullopt;
    std::u32string s = t->toStdU32String();
    s.resize(size_t(n), U' ');
    return QString::fromStdU32String(s);
}

// The significant digits of the shortest text that gives v back.
int digitosSignificativos(double v)
{
    const QByteArray s = QByteArray::number(v, 'e', QLocale::FloatingPointShortest);
    int n = 0;
    for (char c : s) {
        if (c == 'e')
            break;
        if (c >= '0' && c <= '9')
            ++n;
    }
    return n;
}

// PostgreSQL reads a double through 15 significant digits (float8 to
// numeric): a number with more may round otherwise there.
constexpr int kDigitosDoServidor = 15;

bool valorDoTipo(const Variant &v, TTipoColuna tipo, Dialect dialeto)
{
    if (v.isNull())
        return true;
    switch (tipo) {
    case TTipoColuna::Numero:
        if (v.type() == db::VarType::Date || !v.isNumeric())
            return false;
        return dialeto != Dialect::PostgreSQL || v.isIntegral() || digitosSignificativos(v.toDouble()) <= kDigitosDoServidor;
    case TTipoColuna::DataHora:
        return v.type() == db::VarType::Date;
    case TTipoColuna::Texto:
        return v.isText();
    case TTipoColuna::Outro:
        return false;
    }
    return false;
}

// TO_CHAR(number, model, 'NLS_NUMERIC_CHARACTERS='',.''').
Texto numeroFormatado(const Variant &v, const QString &modelo)
{
    if (v.isNull() || modelo.isEmpty())
        return std::nullopt;
    // A date model: the date of that day count, as SQLite's TO_CHAR gives it.
    if (db::isOracleDateFormat(modelo))
        return db::oracleToCharDate(v.toDouble(), modelo);
    const QChar decimal = QLatin1Char(','), grupo = QLatin1Char('.');
    return v.isIntegral() ? db::oracleToCharInteger(v.toInt64(), modelo, decimal, grupo)
                          : db::oracleToCharNumber(v.toDouble(), modelo, decimal, grupo);
}

// TO_CHAR(date, model).
Texto dataFormatada(const Variant &v, const QString &modelo)
{
    if (v.isNull() || modelo.isEmpty())
        return std::nullopt;
    return db::oracleToCharDate(v.toDateTime(), modelo);
}

// What tests/labels/test_register_fields.cpp compares with PostgreSQL
// (numbers through kaldo_compat.to_char, dates through to_char of orafce's
// date). Numbers: the elements 9 0 D G S MI FM; the model's "." and ","
// differ (kaldo_compat swaps every "." and "," the server wrote, where
// Oracle prints those two as they stand), and so does TM. Dates: every
// element the station knows but FM (on the server it holds for the next
// element only, in Oracle until the next FM), RR and RRRR (the server
// prints them as letters) and SSSSS (the server does not pad it).
bool modeloNumericoProvado(const QString &modelo)
{
    const QString m = modelo.toUpper();
    for (qsizetype i = 0; i < m.size(); ++i) {
        const QChar c = m.at(i);
        if (c == QLatin1Char('9') || c == QLatin1Char('0') || c == QLatin1Char('D') || c == QLatin1Char('G')
            || c == QLatin1Char('S'))
            continue;
        if (QStringView(m).mid(i).startsWith(QLatin1String("MI")) || QStringView(m).mid(i).startsWith(QLatin1String("FM"))) {
            ++i;
            continue;
        }
        return false;
    }
    return true;
}

bool modeloDeDataProvado(const QString &modelo)
{
    const QString letras = db::oracleModelElements(modelo);
    return !letras.contains(QLatin1String("FM")) && !letras.contains(QLatin1String("RR"))
        && !letras.contains(QLatin1String("SSSSS"));
}

}  // namespace

bool CampoFormatadoNaEstacao(const TCampoLayout &campo, TTipoColuna tipo, Dialect dialeto)
{
    if (!campoDeValor(campo))
        return true;
    if (tipo == TTipoColuna::Texto || tipo == TTipoColuna::Outro)
        return true;
    // A model of the other kind is formatted by each backend its own way.
    // SQLite's TO_CHAR goes by the model: a date model formats a number as
    // the date of that day count (a date bound to the layout's query comes
    // back as a number there), which the station does too; the rest is left
    // to the database.
    bool modeloDeData = false;
    try {
        modeloDeData = !campo.formato.isEmpty() && db::isOracleDateFormat(campo.formato);
    } catch (const db::EDatabaseError &) {
        return false;   // a model Oracle refuses: the outer query says so
    }
    if (!campo.formato.isEmpty() && modeloDeData != (tipo == TTipoColuna::DataHora))
        return dialeto == Dialect::SQLite && tipo == TTipoColuna::Numero;
    if (dialeto == Dialect::SQLite)
        return true;
    if (campo.formato.isEmpty())
        return true;   // TO_CHAR(x, NULL) is Null everywhere
    return tipo == TTipoColuna::Numero ? modeloNumericoProvado(campo.formato) : modeloDeDataProvado(campo.formato);
}

namespace {

std::optional<QString> formata(const TCampoLayout &campo, TTipoColuna tipo, const Variant &valor, Dialect dialeto);

}  // namespace

std::optional<QString> FormataCampo(const TCampoLayout &campo, TTipoColuna tipo, const Variant &valor, Dialect dialeto)
{
    try {
        return formata(campo, tipo, valor, dialeto);
    } catch (const db::EDatabaseError &) {
        // A value the model refuses (a date out of range): the outer query
        // fails with the database's own message.
        return std::nullopt;
    }
}

namespace {

std::optional<QString> formata(const TCampoLayout &campo, TTipoColuna tipo, const Variant &valor, Dialect dialeto)
{
    const bool fixo = campo.fixo;
    const bool semEspaco = campo.eliminaEspacoVazio;
    Texto texto;
    if (!campoDeValor(campo)) {
        texto = campo.conteudo.isEmpty() ? Texto() : Texto(campo.conteudo);
        texto = semEspaco ? semBrancos(texto) : fixo ? completa(texto, campo.tamanho) : texto;
        return texto.value_or(QString());
    }
    if (!valorDoTipo(valor, tipo, dialeto))
        return std::nullopt;
    switch (tipo) {
    case TTipoColuna::Numero:
        texto = numeroFormatado(valor, campo.formato);
        // A number too wide for its model: Oracle and the station write
        // '#'s only, PostgreSQL keeps the separators and the sign.
        if (dialeto == Dialect::PostgreSQL && texto && texto->contains(QLatin1Char('#')))
            return std::nullopt;
        // TRIM of a blank text is '' on SQLite and Null on PostgreSQL,
        // which RPAD then fills or keeps: left to the database.
        if (fixo && !semEspaco && texto && !semBrancos(texto))
            return std::nullopt;
        texto = semEspaco ? semBrancos(texto) : fixo ? completa(semBrancos(texto), campo.tamanho) : texto;
        break;
    case TTipoColuna::DataHora:
        texto = dataFormatada(valor, campo.formato);
        texto = semEspaco ? semBrancos(texto) : fixo ? completa(texto, campo.tamanho) : texto;
        break;
    case TTipoColuna::Texto:
        texto = valor.isNull() ? Texto() : Texto(valor.toString());
        texto = semEspaco ? semBrancos(texto) : fixo ? completa(texto, campo.tamanho) : texto;
        break;
    case TTipoColuna::Outro:
        return std::nullopt;
    }
    return texto.value_or(QString());
}

bool soAscii(const QString &t)
{
    for (const QChar c : t)
        if (c.unicode() >= 128)
            return false;
    return true;
}

// A name the query layer made unique ("X_1" after a second "X").
bool repeticaoDe(const QString &nome, const QString &de)
{
    if (nome.size() <= de.size() + 1 || !nome.startsWith(de) || nome.at(de.size()) != QLatin1Char('_'))
        return false;
    for (qsizetype i = de.size() + 1; i < nome.size(); ++i)
        if (!nome.at(i).isDigit())
            return false;
    return true;
}

}  // namespace

int ColunaDoCampo(const QStringList &nomes, const QString &conteudo, Dialect dialeto)
{
    int achada = -1;
    for (int i = 0; i < nomes.size(); ++i) {
        const QString &nome = nomes[i];
        bool igual = nome == conteudo;
        if (!igual && nome.compare(conteudo, Qt::CaseInsensitive) == 0) {
            // SQLite finds names in any ASCII case. PostgreSQL finds a
            // name without capitals (quoted, it keeps its case) only in a
            // column the server names in lower case, which the query
            // layer gives in upper case.
            igual = dialeto == Dialect::SQLite ? soAscii(conteudo) && soAscii(nome)
                                               : conteudo == conteudo.toLower() && nome == nome.toUpper();
        }
        if (!igual)
            continue;
        if (achada >= 0)
            return -1;
        achada = i;
    }
    if (achada >= 0) {
        for (const QString &nome : nomes)
            if (repeticaoDe(nome, nomes[achada]))
                return -1;
    }
    return achada;
}

}  // namespace kaldo::labels
