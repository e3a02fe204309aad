// Database utility routines on both backends, on a plant database.
#include "db/formats.h"
#include "db/query.h"
#include "session/data_module.h"
#include "session/db_utils.h"
#include "support/db_fixture.h"

#include <QBuffer>
#include <QImage>

using namespace kaldo;
using namespace kaldo::session;
using db::Variant;

namespace {

class DbUtilsTest : public test::PlantTest {};
KALDO_ON_BOTH_BACKENDS(DbUtilsTest);

class DemoDbUtilsTest : public test::DemoPlantTest {};
KALDO_ON_BOTH_BACKENDS(DemoDbUtilsTest);

// Returns the caller's own query, not a copy. Calling it again with the same object replaces the
// statement and the earlier result.
db::TQuery &queryAll(db::TQuery &q, const QString &sql)
{
    q.setSQL(sql);
    q.open();
    return q;
}

TEST_P(DbUtilsTest, DataServidorReadsTheServerClock)
{
    // Dates are doubles counted in days, so 2.0 / 86400.0 allows a difference of two seconds
    // between the two clock readings.
    const double server = DataServidor();
    EXPECT_NEAR(server, db::nowLocal(), 2.0 / 86400.0);
}

// Both spellings draw from one sequence: the padded name gives 10001 and the bare one continues
// with 10002. The error text must carry the name without its blanks too.
TEST_P(DbUtilsTest, ProximoSequencialCountsAndNamesAMissingSequence)
{
    EXPECT_EQ(ProximoSequencial(QStringLiteral("  KALDO_PCP.SQ_NUMERO_CAIXA ")), 10001.0);
    EXPECT_EQ(ProximoSequencial(QStringLiteral("KALDO_PCP.SQ_NUMERO_CAIXA")), 10002.0);
    try {
        ProximoSequencial(QStringLiteral(" KALDO_PCP.SQ_NAO_EXISTE "));
        FAIL() << "a missing sequence must fail";
    } catch (const kaldo::Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Sequence KALDO_PCP.SQ_NAO_EXISTE não existe!"));
    }
}

TEST_P(DbUtilsTest, ValorConfiguracaoIsNullWithoutTheRow)
{
    // The table is emptied first, so that the null comes from a missing row and not from a null
    // column.
    db->execute(QStringLiteral("DELETE KALDO.CONFIG_KALDO"));
    EXPECT_TRUE(ValorConfiguracao(QStringLiteral("utiliza_rendimento")).isNull());
    db->execute(QStringLiteral("INSERT INTO KALDO.CONFIG_KALDO (UTILIZA_RENDIMENTO) VALUES (1)"));
    EXPECT_EQ(ValorConfiguracao(QStringLiteral("utiliza_rendimento")).toDouble(), 1.0);
}

TEST_P(DbUtilsTest, EmpresaAtualFollowsSetEmpresaOfThisSessionOnly)
{
    db::TQuery q(QStringLiteral("Data_Base"));
    q.setSQL(QStringLiteral("BEGIN KALDO.PKG_KALDO.SET_EMPRESA(:empresa); END;"));
    q.paramByName(QStringLiteral("empresa")).setAsFloat(7);
    q.execSQL();
    // The company was bound as a float, yet it must come back with the Integer type, so the type
    // is checked apart from the value.
    const Variant company = EmpresaAtual();
    EXPECT_EQ(company.type(), db::VarType::Integer);
    EXPECT_EQ(company.toInt(), 7);

    // A second session on the same database asks for the company. It gets one row holding null,
    // not the 7 set above and not an empty result.
    auto other = openSecondSession(QStringLiteral("Other_Base"));
    const auto r = other->execute(QStringLiteral("select KALDO.PKG_KALDO.Get_Empresa EMPRESA from dual"));
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_TRUE(r.rows[0][0].isNull()) << "the company belongs to the session that set it";
}

TEST_P(DemoDbUtilsTest, BuscaValorCampoFindsOneValueOrNull)
{
    const Variant company = BuscaValorCampo(QStringLiteral("KALDO_PCP.LINHA_PRODUCAO"), QStringLiteral("CODIGO_EMPRESA"),
                                            QStringLiteral("ID_LINHA_PRODUCAO"), Variant::fromInteger(1));
    EXPECT_EQ(company.toInt(), 1);
    // No line has the key 999, and that gives a null value instead of an exception. Callers have
    // to test isNull before they use the result.
    EXPECT_TRUE(BuscaValorCampo(QStringLiteral("KALDO_PCP.LINHA_PRODUCAO"), QStringLiteral("CODIGO_EMPRESA"),
                                QStringLiteral("ID_LINHA_PRODUCAO"), Variant::fromInteger(999))
                    .isNull());
    // An extra condition that excludes the row.
    EXPECT_TRUE(BuscaValorCampo(QStringLiteral("KALDO_PCP.LINHA_PRODUCAO"), QStringLiteral("CODIGO_EMPRESA"),
                                QStringLiteral("ID_LINHA_PRODUCAO"), Variant::fromInteger(1),
                                QStringLiteral("CODIGO_EMPRESA = 2"))
                    .isNull());
    // A key expression and a key compared as upper-case text.
    const Variant days = BuscaValorCampo(QStringLiteral("KALDO_VEN.PRODUTO"), QStringLiteral("DIAS_VALIDADE"),
                                         QStringLiteral("upper(CODIGO_PRODUTO)"), Variant(QStringLiteral("1001")));
    EXPECT_FALSE(days.isNull());
}

// The key value stays a bound parameter, :1, and is never part of the text. The extra condition
// goes on a second line in parentheses, so that one containing OR still applies together with the
// key comparison.
TEST(BuscaValorCampoSql, OneLineWithoutConditionTwoWithIt)
{
    EXPECT_EQ(buscaValorCampoSql("KALDO_VEN.PRODUTO", "DIAS_VALIDADE", "CODIGO_PRODUTO", QString()),
              QStringList{"SELECT DIAS_VALIDADE FROM KALDO_VEN.PRODUTO WHERE CODIGO_PRODUTO = :1"});
    EXPECT_EQ(buscaValorCampoSql("KALDO_VEN.PRODUTO_PCP", "DESCRICAO", "SEQUENCIAL_PRODUTO", "ATIVO = 'S'"),
              (QStringList{"SELECT DESCRICAO FROM KALDO_VEN.PRODUTO_PCP WHERE SEQUENCIAL_PRODUTO = :1",
                           "AND (ATIVO = 'S')"}));
}

// A client name that is refused gives way to the computer name, which is put in upper case as
// well. Four blanks are refused although the raw value is longer than three characters, while "
// abcd " passes and keeps its blanks.
TEST(NomeEstacao, ClientNameRules)
{
    const QString computer = QStringLiteral("estacao-linha1");
    struct Case {
        QString client;
        QString expected;
    } cases[] = {
        {QStringLiteral("  balanca02 "), QStringLiteral("  BALANCA02 ")},   // raw value, blanks kept
        {QStringLiteral("abc"), QStringLiteral("ESTACAO-LINHA1")},           // 3 characters or fewer
        {QStringLiteral(" abcd "), QStringLiteral(" ABCD ")},
        {QStringLiteral("Console"), QStringLiteral("ESTACAO-LINHA1")},
        {QStringLiteral("MS Sans Serif"), QStringLiteral("ESTACAO-LINHA1")},
        {QString(), QStringLiteral("ESTACAO-LINHA1")},
        {QStringLiteral("    "), QStringLiteral("ESTACAO-LINHA1")},
        {QStringLiteral("term?nal"), QStringLiteral("ESTACAO-LINHA1")},
        {QStringLiteral("term") + QChar(0xFF) + QStringLiteral("nal"), QStringLiteral("ESTACAO-LINHA1")},
        {QStringLiteral("produção"), QStringLiteral("PRODUçãO")},            // only a-z change
    };
    for (const Case &c : cases)
        EXPECT_EQ(nomeEstacaoFrom(c.client, computer), c.expected) << c.client.toStdString();
}

TEST_P(DbUtilsTest, UsuarioBancoIsTheSessionAccountInUpperCase)
{
    const QString expected = GetParam() == test::BackendKind::SQLite ? QStringLiteral("TESTER") : QStringLiteral("POSTGRES");
    EXPECT_EQ(UsuarioBanco(), expected);
}

TEST_P(DemoDbUtilsTest, NomeEmpresaAllOrTheLegalNameInUpperCase)
{
    QStringList statements;
    // Records each statement sent, to prove that codes 0 and -3 are answered without asking the
    // database.
    db::TDatabase::setStatementLogger([&](const QString &s) { statements << s; });
    EXPECT_EQ(NomeEmpresa(0), QStringLiteral("<Todas>"));
    EXPECT_EQ(NomeEmpresa(-3), QStringLiteral("<Todas>"));
    EXPECT_TRUE(statements.isEmpty()) << "no statement for code 0 or less";
    // The lambda refers to the local list, so the logger is taken off as soon as the check is
    // done.
    db::TDatabase::setStatementLogger(nullptr);

    db->execute(QStringLiteral("UPDATE KALDO_FIS.EMPRESA SET RAZAO_SOCIAL = 'Frigorífico Exemplo Ltda' WHERE CODIGO_EMPRESA = 1"));
    // The accented í stays in lower case, because the conversion changes plain a-z letters and
    // nothing else.
    EXPECT_EQ(NomeEmpresa(1), QStringLiteral("FRIGORíFICO EXEMPLO LTDA"));
    // A positive code without a row gives an empty name, which keeps it apart from the "<Todas>"
    // used for 0 and below.
    EXPECT_EQ(NomeEmpresa(999), QString());
}

TEST_P(DemoDbUtilsTest, LogotipoEmpresaOfTheCurrentCompany)
{
    // A small PNG is built in memory, so the test needs no image file. Its uneven sides, 8 by 4,
    // would reveal swapped width and height when the size is compared below.
    QImage logo(8, 4, QImage::Format_RGB32);
    logo.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");

    db::TQuery q(QStringLiteral("Data_Base"));
    q.setSQL(QStringLiteral("UPDATE KALDO_FIS.EMPRESA SET LOGOTIPO = :logo WHERE CODIGO_EMPRESA = 1"));
    q.paramByName(QStringLiteral("logo")).setAsBytes(png);
    q.execSQL();
    // LogotipoEmpresa takes no company code and works on the one set for the session, so this has
    // to run before it.
    db->execute(QStringLiteral("BEGIN KALDO.PKG_KALDO.SET_EMPRESA(1); END;"));
    auto image = LogotipoEmpresa();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(8, 4));

    db->execute(QStringLiteral("UPDATE KALDO_FIS.EMPRESA SET LOGOTIPO = NULL WHERE CODIGO_EMPRESA = 1"));
    // A company without a logo and a company that does not exist give the same empty result, so
    // callers must test it before using the image.
    EXPECT_FALSE(LogotipoEmpresa());
    db->execute(QStringLiteral("BEGIN KALDO.PKG_KALDO.SET_EMPRESA(999); END;"));
    EXPECT_FALSE(LogotipoEmpresa());
}

// Small integer, double and byte values go to NUMERO, the date to DATA and the text to CARACTER.
// "12,5" looks like a number but is stored by its type, so it must turn up among the texts.
TEST_P(DbUtilsTest, ClausulaInRoutesEachValueByItsKind)
{
    LimpaClausulaIn(9);
    InsereClausulaIn(9, Variant::fromSmallInt(3));
    InsereClausulaIn(9, Variant::fromDouble(12.5));
    InsereClausulaIn(9, Variant::fromByte(200));
    InsereClausulaIn(9, Variant::fromDate(db::encodeDateTime(2024, 3, 15, 14, 5, 9)));
    InsereClausulaIn(9, Variant(QStringLiteral("12,5")));          // text stays text
    // This row also serves as the control for the last check: it must still be there after key 9
    // is cleared.
    InsereClausulaIn(8, Variant::fromInteger(77));                   // another key

    // A 64-bit integer is refused although the plain integer 77 was accepted above. The refused
    // values must leave no row either, which the count of 5 confirms.
    for (const Variant &bad : {Variant::fromBool(true), Variant::fromInt64(5), Variant::null(), Variant()}) {
        try {
            InsereClausulaIn(9, bad);
            FAIL() << "kind " << db::varTypeName(bad.type()) << " must be refused";
        } catch (const kaldo::Exception &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Tipo de dado inválido!"));
        }
    }

    db::TQuery q(QStringLiteral("Data_Base"));
    queryAll(q, QStringLiteral("SELECT NUMERO, DATA, CARACTER FROM KALDO.CLAUSULA_IN WHERE CHAVE = 9 "
                               "ORDER BY NUMERO, CARACTER"));
    ASSERT_EQ(q.recordCount(), 5);
    // Null numbers sort first on one backend and last on the other: collect.
    QList<double> numbers;
    QStringList texts;
    QList<double> dates;
    // Each row adds to a list just the columns that are not null. The numbers still arrive as 3,
    // 12.5, 200, because ORDER BY NUMERO sorts them among themselves wherever the nulls fall.
    for (q.first(); !q.eof(); q.next()) {
        if (!q.fieldByName("NUMERO").isNull())
            numbers << q.fieldByName("NUMERO").asFloat();
        if (!q.fieldByName("DATA").isNull())
            dates << q.fieldByName("DATA").asDateTime();
        if (!q.fieldByName("CARACTER").isNull())
            texts << q.fieldByName("CARACTER").asString();
    }
    EXPECT_EQ(numbers, (QList<double>{3, 12.5, 200}));
    ASSERT_EQ(dates.size(), 1);
    // The tolerance of 1e-6 day is a little under a tenth of a second: enough for rounding in
    // storage, too small to hide a lost second.
    EXPECT_NEAR(dates[0], db::encodeDateTime(2024, 3, 15, 14, 5, 9), 1e-6);
    EXPECT_EQ(texts, QStringList{"12,5"});

    LimpaClausulaIn(9);
    // Counts the whole table without a key, so the 1 can only be the row of key 8.
    queryAll(q, QStringLiteral("SELECT COUNT(*) N FROM KALDO.CLAUSULA_IN"));
    EXPECT_EQ(q.fieldByName("N").asInteger(), 1) << "only key 9 is emptied";
}

// Four digits make one character, low byte first: "4100" is the bytes 41 and 00, which read as
// 0041, the letter A. In "4100420" the seventh digit is ignored, leaving 41 00 42, and then 42 is
// dropped because it has no second byte. Bad input therefore shortens the text and raises no
// error.
TEST(HexParaTexto, DecodesLittleEndianUtf16)
{
    struct Case {
        QByteArray hex;
        QString expected;
    } cases[] = {
        {"4100", QStringLiteral("A")},
        {"41004200", QStringLiteral("AB")},
        {"e700e300", QStringLiteral("çã")},
        {"E700E300", QStringLiteral("çã")},
        {"410042", QStringLiteral("A")},      // odd last byte dropped
        {"4100420", QStringLiteral("A")},     // odd-length: last digit ignored
        {"", QString()},
        {"4100zz00", QStringLiteral("A")},    // decoding stops at a non-hex digit
    };
    for (const Case &c : cases)
        EXPECT_EQ(HexParaTexto(c.hex), c.expected) << c.hex.constData();
}

}  // namespace
