// The layout engine on both backends: template placeholders, the
// operator's messages, and register layouts built from Oracle expressions
// that the dialect adapter runs.
#include "db/formats.h"
#include "db/query.h"
#include "labels/layout_etiqueta.h"
#include "support/db_fixture.h"
#include "labels/label_support.h"

#include <gtest/gtest.h>

namespace kaldo::test {
namespace {

using labels::TCampoLayout;
using labels::TFieldType;
using labels::TTipoColuna;

// --- MontaColunaLayout: the Oracle texts are the contract ------------------

struct ColunaCase {
    // One field of a register, the kind of the query column it names and the exact SQL expected
    // for it. An empty expected text means that the field gets no expression at all.
    const char *name;
    TCampoLayout campo;
    TTipoColuna tipo;
    const char *expected;
};

// The register number is fixed at 2, which is why the expected expressions carry the alias X2. tam
// is the width a fixed register pads to and fmt the Oracle format of a number or date.
TCampoLayout campo(const char *tipo, const char *conteudo, bool fixo, bool trim, int tam = 0, const char *fmt = "")
{
    TCampoLayout c;
    c.ordemRegistro = 2;
    c.fixo = fixo;
    c.tipo = QString::fromUtf8(tipo);
    c.conteudo = QString::fromUtf8(conteudo);
    c.eliminaEspacoVazio = trim;
    c.tamanho = tam;
    c.formato = QString::fromUtf8(fmt);
    return c;
}

// In a fixed register the value is padded with RPAD to its width, but trimming wins over padding.
// Quotes inside constants are doubled, so it's becomes 'it''s'. Numbers in fixed registers are
// trimmed before padding, because TO_CHAR puts a blank for the sign in front. The blank after the
// bracket in some TRIM( forms belongs to the compared text.
const ColunaCase kColunas[] = {
    {"constant fixed", campo("C", "it's", true, false, 6), TTipoColuna::Texto, "RPAD('it''s', 6) AS X2"},
    {"constant free", campo("C", "AB", false, false), TTipoColuna::Texto, "'AB' AS X2"},
    {"constant trimmed", campo("K", " AB ", true, true, 6), TTipoColuna::Texto, "TRIM(' AB ') AS X2"},
    {"number fixed", campo("V", "PESO", true, false, 8, "990D00"), TTipoColuna::Numero,
     "RPAD(TRIM(TO_CHAR(\"PESO\", '990D00', 'NLS_NUMERIC_CHARACTERS='',.''')), 8) AS X2"},
    {"number free", campo("V", "PESO", false, false, 8, "990D00"), TTipoColuna::Numero,
     "TO_CHAR(\"PESO\", '990D00', 'NLS_NUMERIC_CHARACTERS='',.''') AS X2"},
    {"number fixed trimmed", campo("V", "PESO", true, true, 8, "990D00"), TTipoColuna::Numero,
     "TRIM(TO_CHAR(\"PESO\", '990D00', 'NLS_NUMERIC_CHARACTERS='',.''')) AS X2"},
    {"number free trimmed", campo("V", "PESO", false, true, 8, "990D00"), TTipoColuna::Numero,
     "TRIM( TO_CHAR(\"PESO\", '990D00', 'NLS_NUMERIC_CHARACTERS='',.''')) AS X2"},
    {"date fixed", campo("V", "DIA", true, false, 12, "DD/MM/YYYY"), TTipoColuna::DataHora,
     "RPAD(TO_CHAR(\"DIA\" , 'DD/MM/YYYY'), 12) AS X2"},
    {"date free", campo("V", "DIA", false, false, 12, "DD/MM/YYYY"), TTipoColuna::DataHora,
     "TO_CHAR(\"DIA\" , 'DD/MM/YYYY') AS X2"},
    {"date fixed trimmed", campo("V", "DIA", true, true, 12, "DD/MM/YYYY"), TTipoColuna::DataHora,
     "TRIM(TO_CHAR(\"DIA\" , 'DD/MM/YYYY')) AS X2"},
    {"date free trimmed", campo("V", "DIA", false, true, 12, "DD/MM/YYYY"), TTipoColuna::DataHora,
     "TRIM( TO_CHAR(\"DIA\" , 'DD/MM/YYYY')) AS X2"},
    {"text fixed", campo("V", "NOME", true, false, 10), TTipoColuna::Texto, "RPAD(\"NOME\", 10) AS X2"},
    {"text free", campo("V", "NOME", false, false, 10), TTipoColuna::Texto, "\"NOME\" AS X2"},
    {"text trimmed", campo("V", "NOME", true, true, 10), TTipoColuna::Texto, "TRIM(\"NOME\") AS X2"},
    {"unicode text", campo("U", "NOME_HEX", false, false), TTipoColuna::Texto, "\"NOME_HEX\" AS X2UNICODE"},
    {"unsupported column", campo("V", "LOGOTIPO", false, false), TTipoColuna::Outro, ""},
};

TEST(MontaColunaLayout, WritesTheOracleExpressionOfEachFieldKind)
{
    // The last entry covers a column of a kind that cannot be printed, which must give an empty
    // string and not an error.
    for (const ColunaCase &c : kColunas)
        EXPECT_EQ(labels::MontaColunaLayout(c.campo, c.tipo).toStdString(), c.expected) << c.name;
}

TEST(MontaColunaLayout, RegisterOfAColumnIsItsNameUpToTheFirstUnderscore)
{
    // A column name may carry a part number after the underscore: X1_3 belongs to register X1. The
    // UNICODE mark stands before the underscore and therefore stays in the name, as in X1UNICODE.
    EXPECT_EQ(labels::registroDaColuna(QStringLiteral("X12")), QStringLiteral("X12"));
    EXPECT_EQ(labels::registroDaColuna(QStringLiteral("X1_3")), QStringLiteral("X1"));
    EXPECT_EQ(labels::registroDaColuna(QStringLiteral("X1UNICODE_2")), QStringLiteral("X1UNICODE"));
}

// A parameter is found by its name in upper case: ASCII letters in any
// case, every other character as it is; names beyond ASCII as their upper
// case forms.
TEST(ParametrosEtiqueta, AParameterIsFoundByItsNameInUpperCase)
{
    labels::TParametrosEtiquetaList lista;
    // The position in this list is the index the cases below refer to.
    for (const char *nome : {"codigo_produto", "PESO@1", "data_produção", "Straße"})
        lista.Add(QString::fromUtf8(nome), db::Variant(1), TFieldType::ftString);
    // PESO`1 must miss PESO@1: the two signs differ by the same single bit as a capital and a
    // small ASCII letter, so folding case by that bit alone would confuse them. Straße is found as
    // STRASSE because its upper case form is one letter longer.
    const struct {
        const char *procurado;
        int indice;   // -1: none
    } casos[] = {
        {"CODIGO_PRODUTO", 0}, {"Codigo_Produto", 0}, {"codigo_produto", 0}, {"CODIGO_PRODUT", -1},
        {"CODIGO-PRODUTO", -1}, {"peso@1", 1}, {"PESO`1", -1}, {"PESO@1 ", -1},
        {"DATA_PRODUÇÃO", 2}, {"data_produção", 2}, {"STRASSE", 3}, {"straße", 3}, {"", -1},
    };
    for (const auto &caso : casos) {
        const labels::TParametrosEtiqueta *achado = lista.GetParam(QString::fromUtf8(caso.procurado));
        if (caso.indice < 0)
            EXPECT_EQ(achado, nullptr) << caso.procurado;
        else
            EXPECT_EQ(achado, &lista.Get(caso.indice)) << caso.procurado;
    }
}

// --- Template layouts --------------------------------------------------------

class TemplateLayout : public DemoPlantTest {
protected:
    // Texts handed to the printer callback, in order. The list grows over the whole test, so a
    // test that prints several times clears it before each round.
    std::vector<QString> enviados;
    labels::TEnviaTexto envia()
    {
        // Stands in for the printer: it keeps the text and ignores the port. It holds a pointer to
        // the fixture and must not outlive it.
        return [this](const QString &texto, const QString &) { enviados.push_back(texto); };
    }
    // The resolution chooses which of the layout's three template texts is used: 1 for 203 dpi, 2
    // for 300 dpi and 3 for 600 dpi.
    bool imprime(labels::TParametrosEtiquetaList &lista, int id, const QString &resolucao = QStringLiteral("1"))
    {
        return labels::ImprimeEtiquetaZPL(lista, QStringLiteral("LPT1"), QString(), resolucao, id, envia());
    }
    // Takes the names from the query, so the list holds what the layout asks for, filled from the
    // job.
    std::unique_ptr<labels::TParametrosEtiquetaList> parametros(const labels::TEtiqueta &e, const QString &sql)
    {
        return labels::ParametrosLayout(e, db::parameterNames(sql));
    }
    // Turns the thrown message into a value that can be compared. If nothing is thrown the marker
    // text comes back, which matches none of the expected messages. Exceptions of other types pass
    // through and fail the test.
    QString erro(labels::TParametrosEtiquetaList &lista, int id, const QString &resolucao = QStringLiteral("1"))
    {
        try {
            imprime(lista, id, resolucao);
        } catch (const kaldo::Exception &e) {
            return e.message();
        }
        return QStringLiteral("<no error>");
    }
};

TEST_P(TemplateLayout, FillsPlaceholdersOfExactCaseColumnsEverywhereInAnyCase)
{
    // "牛肉" as UTF-16LE hexadecimal digits.
    const QString sql = QStringLiteral("SELECT DESCRICAO, 'x' \"Lote\", '4567' SIF, '5B728980' NOME_HEX "
                                       "FROM KALDO_VEN.PRODUTO WHERE CODIGO_PRODUTO = :codigo_produto");
    // A column fills its placeholder in any case once the template also holds it exactly as the
    // column is named. <<descricao>> is filled because <<DESCRICAO>> is there too, and <<LOTE>>
    // because of <<Lote>>. <<sif>> stays, since <<SIF>> does not occur, and <<NADA>> stays because
    // no column has that name.
    insereLayout(100, sql,
                 QStringLiteral("<<DESCRICAO>>|<<descricao>>|<<Lote>>|<<LOTE>>|<<sif>>|"
                                "<<UNICODE NOME_HEX>>|<<unicode nome_hex>>|<<NADA>>"),
                 {}, {}, true);
    labels::TEtiqueta e;
    e.codigoProduto = QStringLiteral("1001");
    auto lista = parametros(e, sql);
    ASSERT_NE(lista->GetParam(QStringLiteral("CODIGO_PRODUTO")), nullptr);   // lower case in the SQL
    EXPECT_TRUE(imprime(*lista, 100));
    ASSERT_EQ(enviados.size(), 1u);
    EXPECT_EQ(enviados[0], QStringLiteral("PICANHA BOVINA RESFRIADA|PICANHA BOVINA RESFRIADA|x|x|<<sif>>|"
                                          "牛肉|牛肉|<<NADA>>"));
}

// Columns in the query's order fill the text one after the other, so a
// value, alone or with the template's text around it, can make a
// placeholder that a later column fills, and one that an earlier column
// made stays as it is.
TEST_P(TemplateLayout, ColumnsFillTheTextInTheQuerysOrder)
{
    // The columns take their turns as A, C, D, B, H. With <<C>>|<<B>>, C first writes <<B>> into
    // the text, and B then fills both places: b|b. With <<<<B>>>>, B leaves <<b>>, and since its
    // turn is over that text remains.
    const QString sql = QStringLiteral("SELECT 'v1' A, '<<B>>' C, 'B' D, 'b' B, '5B728980' H FROM DUAL");
    const struct {
        const char *modelo;
        const char *esperado;
    } casos[] = {
        {"^XA<<A>>-<<a>>-<<B>>^XZ", "^XAv1-v1-b^XZ"},     // any case, once written as the column is
        {"<<a>>|<<b>>", "<<a>>|<<b>>"},                   // never written as the column is
        {"<<C>>|<<B>>", "b|b"},                           // a value holding a later placeholder
        {"<<<<D>>>>", "b"},                               // a value inside the template's brackets
        {"<<B>><<D>>", "bB"},
        {"<<<<B>>>>", "<<b>>"},                           // made after its column had its turn
        {"<<UNICODE H>> <<H>> <<unicode h>>", "牛肉 5B728980 牛肉"},
        {"<<UNICODE <<A>>>>", "<<UNICODE v1>>"},
        {"<A> <<A> <<A>>> >", "<A> <<A> v1> >"},
    };
    int id = 200;
    for (const auto &caso : casos) {
        // Each case gets a layout number of its own, so a template kept from the case before
        // cannot influence it.
        insereLayout(id, sql, QString::fromUtf8(caso.modelo), {}, {}, true);
        labels::TEtiqueta e;
        auto lista = parametros(e, sql);
        enviados.clear();
        EXPECT_TRUE(imprime(*lista, id));
        ASSERT_EQ(enviados.size(), 1u) << caso.modelo;
        EXPECT_EQ(enviados[0], QString::fromUtf8(caso.esperado)) << caso.modelo;
        ++id;
    }
}

// A layout edited in the plant prints as edited at its next label: its
// template (even one of the same length), or its query's columns.
TEST_P(TemplateLayout, AnEditedLayoutPrintsAsEditedAtItsNextLabel)
{
    // The two columns have names of equal length, so changing <<A>> to <<B>> leaves the template's
    // length as it was. A check that compares just the length would miss the edit.
    const QString sql = QStringLiteral("SELECT 'v1' A, 'v2' B FROM DUAL");
    insereLayout(300, sql, QStringLiteral("^XA<<A>>^XZ"), {}, {}, true);
    // A column name cannot be bound as a parameter, so it is put into the statement's text; the
    // new value is bound.
    const auto edita = [](const char *coluna, const QString &valor) {
        exec(QStringLiteral("UPDATE KALDO_VEN.LAYOUT_EXP SET %1 = :V WHERE ID_LAYOUT_EXP = 300").arg(QLatin1String(coluna)),
             {{QStringLiteral("V"), valor}});
    };
    labels::TEtiqueta e;
    // The edits build on each other. After the query is left with column C alone, neither <<B>>
    // nor the later <<A>> finds its column, and both print as written. The last step brings A and
    // B back, and v1 prints again.
    const struct {
        const char *coluna;   // nullptr: nothing edited
        const char *valor;
        const char *esperado;
    } passos[] = {
        {nullptr, nullptr, "^XAv1^XZ"},
        {nullptr, nullptr, "^XAv1^XZ"},
        {"LAYOUT_ETIQUETA", "^XA<<B>>^XZ", "^XAv2^XZ"},
        {"SQL", "SELECT 'v3' B FROM DUAL", "^XAv3^XZ"},
        {"SQL", "SELECT 'v3' C FROM DUAL", "^XA<<B>>^XZ"},
        {"LAYOUT_ETIQUETA", "^XA<<A>>^XZ", "^XA<<A>>^XZ"},
        {"SQL", "SELECT 'v1' A, 'v2' B FROM DUAL", "^XAv1^XZ"},
    };
    for (const auto &passo : passos) {
        if (passo.coluna)
            edita(passo.coluna, QString::fromUtf8(passo.valor));
        enviados.clear();
        // None of the queries used in the steps has a parameter, so building the list from the
        // first one is right for the edited ones as well.
        auto lista = parametros(e, sql);
        EXPECT_TRUE(imprime(*lista, 300));
        ASSERT_EQ(enviados.size(), 1u);
        EXPECT_EQ(enviados[0], QString::fromUtf8(passo.esperado)) << (passo.valor ? passo.valor : "(unchanged)");
    }
}

TEST_P(TemplateLayout, SendsOneLabelAndStampsTheLayoutPerDataRow)
{
    // Ordering by code makes the sequence of labels predictable. The quantity of 3 reaches
    // :QUANTIDADE and limits the products to three rows.
    const QString sql = QStringLiteral("SELECT CODIGO_PRODUTO FROM KALDO_VEN.PRODUTO "
                                       "WHERE SEQUENCIAL_PRODUTO <= :QUANTIDADE ORDER BY CODIGO_PRODUTO");
    insereLayout(101, sql, QStringLiteral("^XA<<CODIGO_PRODUTO>>^XZ"), {}, {}, true);
    labels::TEtiqueta e;
    e.qtdPC = 3;
    auto lista = parametros(e, sql);
    UsageCounter usos;
    EXPECT_TRUE(imprime(*lista, 101));
    EXPECT_EQ(enviados, (std::vector<QString>{QStringLiteral("^XA1001^XZ"), QStringLiteral("^XA1002^XZ"),
                                               QStringLiteral("^XA2001^XZ")}));
    // The use of the layout is counted once per data row, so one call with three rows counts
    // three.
    EXPECT_EQ(usos.count(), 3);
}

TEST_P(TemplateLayout, ReportsEachLayoutProblemWithTheOperatorsText)
{
    const QString ok = QStringLiteral("SELECT 1 UM FROM DUAL");
    // Each layout has one defect, and its other fields are filled, so the message names that field
    // and not another. Blanks alone count as empty, as 110 and 111 show.
    insereLayout(110, QStringLiteral("  "), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), true);
    insereLayout(111, ok, QStringLiteral(" "), QStringLiteral("B"), QStringLiteral("C"), true);
    insereLayout(112, ok, QStringLiteral("A"), QString(), QStringLiteral("C"), true);
    insereLayout(113, ok, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral(""), true);
    insereLayout(114, QStringLiteral("SELECT :LOTE_INTERNO X FROM DUAL"), QStringLiteral("A"), {}, {}, true);
    insereLayout(115, ok, QStringLiteral("A"), {}, {}, false);   // a register layout is no template

    struct Case {
        int id;
        const char *resolucao;
        QString expected;
    };
    // The resolution is chosen so that the check reaches the defective template text: layout 112
    // lacks the 300 dpi text and is therefore asked for with 2, layout 113 with 3.
    const Case cases[] = {
        {999, "1", QStringLiteral("Layout Etiqueta (999) não localizado. Por favor verifique.")},
        {115, "1", QStringLiteral("Layout Etiqueta (115) não localizado. Por favor verifique.")},
        {110, "1", QStringLiteral("O campo Comando SQL do Layout Etiqueta (110) está vazio. Por favor verifique.")},
        {111, "1", QStringLiteral("O campo Código ZPL 203 dpi do Layout Etiqueta (111) está vazio. Por favor verifique.")},
        {112, "2", QStringLiteral("O campo Código ZPL 300 dpi do Layout Etiqueta (112) está vazio. Por favor verifique.")},
        {113, "3", QStringLiteral("O campo Código ZPL 600 dpi do Layout Etiqueta (113) está vazio. Por favor verifique.")},
        {114, "1", QStringLiteral("Parâmetro (LOTE_INTERNO) informado no SQL do Layout de Etiqueta (114) não "
                                  "previsto na Rotina de Impressão")},
    };
    for (const Case &c : cases) {
        // The parameter list is left empty on purpose. For layout 114 this makes LOTE_INTERNO a
        // name the printing code does not offer.
        labels::TParametrosEtiquetaList vazia;
        EXPECT_EQ(erro(vazia, c.id, QString::fromLatin1(c.resolucao)), c.expected) << c.id;
    }
    // A layout with any of these problems must be refused before a text goes to the printer.
    EXPECT_TRUE(enviados.empty());
}

TEST_P(TemplateLayout, RefusesAValueOfTheWrongTypeNamingParameterValueAndType)
{
    insereLayout(120, QStringLiteral("SELECT :PESO P FROM DUAL"), QStringLiteral("<<P>>"), {}, {}, true);
    labels::TParametrosEtiquetaList lista;
    // The name is added in lower case, but the message must show it in upper case. The 6 at the
    // end of the message is the number of ftFloat, the type that the text doze cannot be converted
    // to.
    lista.Add(QStringLiteral("peso"), db::Variant(QStringLiteral("doze")), TFieldType::ftFloat);
    EXPECT_EQ(erro(lista, 120),
              QStringLiteral("Atenção Problemas no parâmetro PESO com valor doze e tipo de dados 6"));
    EXPECT_TRUE(enviados.empty());
}

TEST_P(TemplateLayout, TemplateOfTheDemoPlantRendersInEveryResolution)
{
    labels::TEtiqueta e;
    e.codigoProduto = QStringLiteral("2001");
    e.numeroCaixa = QStringLiteral("00000042001");
    e.pesoLiquido = 25.5;
    for (const char *res : {"1", "2", "3"}) {
        enviados.clear();
        // Reads the query again in each round and builds the parameters from it, as the layout is
        // stored in the demo data.
        db::TQuery q;
        q.setSQL(QStringLiteral("SELECT SQL FROM KALDO_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = 1"));
        q.open();
        auto lista = parametros(e, q.fields(0).asString());
        EXPECT_TRUE(imprime(*lista, 1, QString::fromLatin1(res)));
        ASSERT_EQ(enviados.size(), 1u) << res;
        EXPECT_TRUE(enviados[0].startsWith(QLatin1String("^XA"))) << res;
        // No opening brackets may remain: a placeholder that found no column would still be in the
        // text.
        EXPECT_FALSE(enviados[0].contains(QLatin1String("<<"))) << enviados[0].toStdString();
        EXPECT_TRUE(enviados[0].contains(QLatin1String("COSTELA BOVINA CONGELADA")));
        // 25.5 must come out with three decimals and a decimal comma, whatever the locale of the
        // machine running the test.
        EXPECT_TRUE(enviados[0].contains(QLatin1String("25,500 kg")));
        EXPECT_TRUE(enviados[0].contains(QStringLiteral("牛肉")));
        EXPECT_TRUE(enviados[0].contains(QLatin1String("^FD00000042001^FS")));
        // The job has no dates: they print empty, not as 30/12/1899.
        EXPECT_TRUE(enviados[0].contains(QLatin1String("Validade ^FS"))) << enviados[0].toStdString();
    }
}

// The dates a label job does not have (a product without a known shelf
// life, `kaldo label` without the date) reach the layout's query as Null:
// the layout's NVL decides what prints, never a date of 1899.
const char *const kDatasDaEtiqueta[] = {"DATA_VALIDADE", "DATA_PRODUCAO", "DATA_IMPRESSA", "DATA_ABATE", "DATA"};

QString sqlDaData(const char *nome)
{
    // The NVL tells the two cases apart: a Null date prints sem data, while a zero date passed as
    // a value would print as a day of 1899.
    return QStringLiteral("SELECT NVL(TO_CHAR(:%1, 'DD/MM/YYYY'), 'sem data') V FROM DUAL").arg(QLatin1String(nome));
}

TEST_P(TemplateLayout, ADateTheJobDoesNotHaveIsNullInTheQuery)
{
    int id = 140;
    for (const char *nome : kDatasDaEtiqueta) {
        SCOPED_TRACE(nome);
        // The number rises before use, so the five dates get layouts 141 to 145 and no round reads
        // another one's template.
        insereLayout(++id, sqlDaData(nome), QStringLiteral("<<V>>"), {}, {}, true);
        // An empty job has none of the dates set, so each query sees the date as the job leaves
        // it.
        auto lista = parametros({}, sqlDaData(nome));
        enviados.clear();
        EXPECT_TRUE(imprime(*lista, id));
        EXPECT_EQ(enviados, std::vector<QString>{QStringLiteral("sem data")});
    }
}

// A layout's query that would change data: refused before it runs, on the
// template and the register path alike.
const char *const kQueriesThatWrite[] = {
    "DELETE FROM KALDO_VEN.PRODUTO",
    "DELETE KALDO_VEN.PRODUTO WHERE 1 = 1",
    "UPDATE KALDO_VEN.PRODUTO SET DESCRICAO = 'APAGADO'",
    "BEGIN KALDO.PKG_KALDO.SET_EMPRESA(1); DELETE KALDO_VEN.PRODUTO WHERE 1 = 1; END;",
};

// Products of the demo plant and how many of them kept their description.
std::pair<int64_t, int64_t> produtos()
{
    // Two figures are needed because a DELETE changes the count, while the UPDATE among the
    // queries leaves the count and changes the descriptions. The pair differs after either.
    db::TQuery q;
    q.setSQL(QStringLiteral("SELECT COUNT(*) N, SUM(CASE WHEN DESCRICAO = 'APAGADO' THEN 0 ELSE 1 END) INTACTOS "
                            "FROM KALDO_VEN.PRODUTO"));
    q.open();
    return {q.fields(0).asLargeInt(), q.fields(1).asLargeInt()};
}

TEST_P(TemplateLayout, AQueryThatWritesIsRefusedNamingTheLayout)
{
    const auto antes = produtos();
    // On an empty table the comparison below would hold even if a DELETE had run.
    ASSERT_GT(antes.first, 0);
    int id = 130;
    for (const char *sql : kQueriesThatWrite) {
        SCOPED_TRACE(sql);
        insereLayout(++id, QString::fromUtf8(sql), QStringLiteral("^XA^XZ"), {}, {}, true);
        auto lista = parametros({}, QString::fromUtf8(sql));
        // The layout's number must be in the message, so that the operator knows which one to
        // correct. The blank after it ends the number: 131 does not match a text about 1310.
        EXPECT_TRUE(erro(*lista, id).contains(QStringLiteral("label layout %1 ").arg(id))) << erro(*lista, id).toStdString();
        // Checked after each query, so a change in the data is reported under the statement that
        // caused it.
        EXPECT_EQ(produtos(), antes);
    }
    EXPECT_TRUE(enviados.empty());
}

KALDO_ON_BOTH_BACKENDS(TemplateLayout);

// --- Register layouts --------------------------------------------------------

class RegisterLayout : public DemoPlantTest {
protected:
    // Reads the layout's query from the table at each call, so a change made between two calls
    // takes effect. The result holds either separate lines or, when a Unicode field is involved,
    // one text.
    labels::TEtiquetaRegistro monta(int id, const labels::TEtiqueta &e = {})
    {
        db::TQuery q;
        q.setSQL(QStringLiteral("SELECT SQL FROM KALDO_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = :ID"));
        q.paramByName(QStringLiteral("ID")).setAsFloat(id);
        q.open();
        return labels::MontaEtiquetaRegistro(e, id, q.fields(0).asString(), QStringLiteral("Data_Base"));
    }
};

TEST_P(RegisterLayout, BuildsFixedAndFreeRegistersLineByLine)
{
    // The values are chosen to show the conversions: a number that needs a thousands sign and
    // decimals, a date with a time, and a text column found through a parameter.
    insereLayout(200, QStringLiteral("SELECT 'AB' A, 'C' B, 1234.5 N, "
                                     "TO_DATE('15/03/2024 10:30', 'DD/MM/YYYY HH24:MI') DIA, "
                                     "CODIGO_PRODUTO FROM KALDO_VEN.PRODUTO WHERE CODIGO_PRODUTO = :CODIGO_PRODUTO"));
    // A field is given as kind, content, width, format and the trim switch. In the first register
    // A is padded to five places and B to three.
    insereRegistro(200, 1, true, {{"V", "A", 5}, {"V", "B", 3}});
    insereRegistro(200, 2, false, {{"V", "N", 0, "9G990D00", true}, {"C", ";"}, {"V", "DIA", 0, "DD/MM/YYYY HH24:MI"}});
    insereRegistro(200, 3, true, {{"C", "it's", 6}, {"V", "CODIGO_PRODUTO", 6}, {"C", "|", 1}});
    labels::TEtiqueta e;
    e.codigoProduto = QStringLiteral("1002");
    const auto r = monta(200, e);
    EXPECT_FALSE(r.impressaoDll);
    EXPECT_EQ(r.linhas, (QStringList{QStringLiteral("AB   C"), QStringLiteral("1.234,50;15/03/2024 10:30"),
                                     QStringLiteral("it's  1002  |")}));
}

// A register layout edited in the plant, or a column whose kind changes
// with the label's values, prints as it now stands at the next label.
TEST_P(RegisterLayout, AnEditedLayoutOrAColumnOfAnotherKindPrintsAsItNowStands)
{
    // With a quantity of 1 the column has no value and with 2 it is a number. The same layout thus
    // needs a different expression from one label to the next, which an expression kept from
    // before would get wrong.
    insereLayout(260, QStringLiteral("SELECT CASE WHEN :QUANTIDADE > 1 THEN 2.5 END N FROM DUAL"));
    insereRegistro(260, 1, false, {{"C", "["}, {"V", "N", 0, "990D0", true}, {"C", "]"}});
    // The edits add up. The number's format changes first, then the query's value, then the
    // opening bracket. The last step goes back to quantity 1 and must print <], with the edited
    // bracket and no number. Field ids join layout, register and field: 2600102 is field 2 of
    // register 1 in layout 260.
    const struct {
        const char *edicao;   // nullptr: nothing edited
        int quantidade;
        const char *esperado;
    } passos[] = {
        {nullptr, 1, "[]"},
        {nullptr, 2, "[2,5]"},
        {nullptr, 2, "[2,5]"},
        {"UPDATE KALDO_VEN.LAYOUT_EXP_CAMPO SET FORMATO = '990D00' WHERE ID_LAYOUT_EXP_CAMPO = 2600102", 2, "[2,50]"},
        {"UPDATE KALDO_VEN.LAYOUT_EXP SET SQL = 'SELECT CASE WHEN :QUANTIDADE > 1 THEN 7.25 END N FROM DUAL' "
         "WHERE ID_LAYOUT_EXP = 260", 2, "[7,25]"},
        {"UPDATE KALDO_VEN.LAYOUT_EXP_CAMPO SET CONTEUDO = '<' WHERE ID_LAYOUT_EXP_CAMPO = 2600101", 2, "<7,25]"},
        {nullptr, 1, "<]"},
    };
    for (const auto &passo : passos) {
        SCOPED_TRACE(passo.edicao ? passo.edicao : "(unchanged)");
        // A step without an edit repeats the layout as it stands, which shows that a second label
        // prints the same as the first.
        if (passo.edicao)
            exec(QString::fromUtf8(passo.edicao));
        labels::TEtiqueta e;
        e.qtdPC = passo.quantidade;
        EXPECT_EQ(monta(260, e).linhas, QStringList{QString::fromUtf8(passo.esperado)});
    }
}

// A column with no value on a label counts as text, whatever the server
// types it: its fields render empty, trimmed, padded or as they are, on a
// column of numbers or of dates as on one of texts.
TEST_P(RegisterLayout, FieldsOfAColumnWithoutValueRenderEmptyWhateverItsType)
{
    // The conditions are never true, so the columns are Null, yet the server may still type them
    // as number, date and text.
    insereLayout(270, QStringLiteral("SELECT CASE WHEN 1 = 0 THEN 2.5 END N, CASE WHEN 1 = 0 THEN SYSDATE END D, "
                                     "CASE WHEN 1 = 0 THEN 'x' END T FROM DUAL"));
    // In Oracle RPAD of a Null is Null and not a run of blanks, so the padded fields add nothing
    // between the brackets, despite their width of 5.
    insereRegistro(270, 1, true, {{"C", "[", 1}, {"V", "N", 5}, {"V", "D", 5}, {"V", "T", 5}, {"C", "]", 1}});
    // The second register covers the other two forms, trimmed and unchanged, and again nothing may
    // appear between the signs.
    insereRegistro(270, 2, false,
                   {{"C", "<"}, {"V", "N", 0, nullptr, true}, {"V", "D", 0, nullptr, true}, {"V", "T", 0, nullptr, true},
                    {"V", "N"}, {"V", "D"}, {"C", ">"}});
    EXPECT_EQ(monta(270).linhas, (QStringList{QStringLiteral("[]"), QStringLiteral("<>")}));
}

TEST_P(RegisterLayout, UnicodeFieldMakesOneDirectTextDecodingItsValue)
{
    insereLayout(210, QStringLiteral("SELECT '5B728980' NOME, 'ab' ID FROM DUAL"));
    // A single U field changes the result for the whole label: all registers are joined into one
    // text without line breaks, and the hexadecimal value is decoded.
    insereRegistro(210, 1, false, {{"C", "^FD"}, {"U", "NOME"}, {"C", "^FS"}});
    // This register holds no Unicode field but still ends up in the same text. Its padding is
    // kept: ab in four places gives two blanks before ^XZ.
    insereRegistro(210, 2, true, {{"V", "ID", 4}, {"C", "^XZ", 3}});
    const auto r = monta(210);
    EXPECT_TRUE(r.impressaoDll);
    EXPECT_EQ(r.texto, QStringLiteral("^FD牛肉^FSab  ^XZ"));
}

TEST_P(RegisterLayout, LayoutWithoutExpressionsGivesOneEmptyLinePerRow)
{
    // Only a column of an unsupported kind (the company logo): no expression.
    insereLayout(220, QStringLiteral("SELECT E.LOGOTIPO FROM KALDO_FIS.EMPRESA E, KALDO_VEN.PRODUTO P "
                                     "WHERE P.SEQUENCIAL_PRODUTO <= 3"));
    insereRegistro(220, 1, false, {{"V", "LOGOTIPO"}});
    const auto r = monta(220);
    // With no field to select, the outer query still needs a column, so it selects a Null for each
    // row of the layout's query. The number of lines therefore follows the data: three products,
    // three empty lines.
    EXPECT_TRUE(r.consultaExterna.startsWith(QLatin1String("SELECT NULL LINHA FROM (")));
    EXPECT_EQ(r.linhas, (QStringList{QString(), QString(), QString()}));
}

TEST_P(RegisterLayout, FieldNamingAMissingColumnFails)
{
    insereLayout(230, QStringLiteral("SELECT 1 UM FROM DUAL"));
    insereRegistro(230, 1, false, {{"V", "DOIS"}});
    // The field asks for DOIS while the query offers UM. This must fail, because a silently empty
    // field would give a label that looks complete.
    EXPECT_THROW(monta(230), kaldo::Exception);
}

TEST_P(RegisterLayout, NoRowsNamesEveryParameterOfTheDataQuery)
{
    insereLayout(240, QStringLiteral("SELECT DESCRICAO FROM KALDO_VEN.PRODUTO "
                                     "WHERE CODIGO_PRODUTO = :CODIGO_PRODUTO AND :NUMERO_LOTE > 0"));
    insereRegistro(240, 1, false, {{"V", "DESCRICAO"}});
    labels::TEtiqueta e;
    // A code the demo plant does not have, so the query is valid but finds no row. The fractional
    // lot number shows that values are written with a decimal comma.
    e.codigoProduto = QStringLiteral("9999");
    e.numeroLote = 12.5;
    try {
        monta(240, e);
        // Reached when nothing was thrown. An exception of another type is not caught below and
        // also fails the test, so the type is checked along with the text.
        FAIL() << "no error";
    } catch (const labels::ESemDadosEtiqueta &err) {
        // Each parameter ends with a carriage return and the total stands at the end, so the
        // operator can see which value found nothing.
        EXPECT_EQ(err.message(), QStringLiteral("Etiqueta não impressa, faça a pesagem novamente.Layout (240) ! "
                                                "Parametros: CODIGO_PRODUTO = 9999\rNUMERO_LOTE = 12,5\r"
                                                "Total parametros: 2"));
    }
}

TEST_P(RegisterLayout, ADateTheJobDoesNotHaveIsNullInTheQuery)
{
    int id = 280;
    // Register layouts take the same dates from the job as templates do, except DATA, which is
    // skipped below. The rule must hold on both paths because they build their queries separately.
    for (const char *nome : kDatasDaEtiqueta) {
        if (QLatin1String(nome) == QLatin1String("DATA"))
            continue;   // offered to templates only
        SCOPED_TRACE(nome);
        insereLayout(++id, sqlDaData(nome));
        insereRegistro(id, 1, false, {{"V", "V"}});
        EXPECT_EQ(monta(id).linhas, QStringList{QStringLiteral("sem data")});
    }
}

TEST_P(RegisterLayout, AQueryThatWritesIsRefusedNamingTheLayout)
{
    const auto antes = produtos();
    int id = 250;
    for (const char *sql : kQueriesThatWrite) {
        SCOPED_TRACE(sql);
        insereLayout(++id, QString::fromUtf8(sql));
        // The register consists of a constant and names no column, so the refusal cannot come from
        // a missing column of the writing query.
        insereRegistro(id, 1, false, {{"C", "X"}});
        try {
            monta(id);
            // Getting here means the query was accepted. ADD_FAILURE does not leave the loop, so
            // the product check below still runs and shows whether data was changed.
            ADD_FAILURE() << "the layout's query ran";
        } catch (const db::EStatementNotReadOnly &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("label layout %1 ").arg(id))) << e.message().toStdString();
        }
        // Compares with the state before the first query, so damage done in an earlier round is
        // not taken for the starting point.
        EXPECT_EQ(produtos(), antes);
    }
}

TEST_P(RegisterLayout, DemoRegisterLayoutsRender)
{
    labels::TEtiqueta e;
    e.codigoProduto = QStringLiteral("1001");
    e.pesoLiquido = 18.45;
    // Printed as 14/12/2026: day first, although the arguments are given as year, month and day.
    e.dataProducao = db::Variant::fromDate(db::encodeDate(2026, 12, 14));
    const auto epl = monta(2, e);
    // The fields keep their padding inside the quotes: 18,450 is followed by four blanks, and the
    // date by two before the closing quote. These blanks are not at the end of the line, so they
    // stay.
    EXPECT_EQ(epl.linhas, (QStringList{QStringLiteral("N"),
                                       QStringLiteral("A20,20,0,4,1,1,N,\"1001  PICANHA BOVINA RESFRIADA\""),
                                       QStringLiteral("A20,70,0,3,1,1,N,\"18,450    14/12/2026  \""),
                                       QStringLiteral("P1")}));
    const auto zpl = monta(3, e);
    // Layout 3 contains the product's name in Chinese characters, so it comes back as one text for
    // direct printing, while layout 2 comes back as lines.
    EXPECT_TRUE(zpl.impressaoDll);
    EXPECT_EQ(zpl.texto, QStringLiteral("^XA^CI28^FO40,30^A0N,40,40^FD牛肉^FS^FO40,90^A0N,28,28^FD1001  18,450  ^FS^XZ"));
}

KALDO_ON_BOTH_BACKENDS(RegisterLayout);

}  // namespace
}  // namespace kaldo::test
