// The dialect adapter's statements run on both backends: every case of its
// table (dialect_cases.h) on the demo plant, and a table of results that the
// module relies on, read as the module reads them (TQuery, Variant).
#include "dialect_cases.h"

#include "db/formats.h"
#include "db/query.h"
#include "support/db_fixture.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace kaldo::test {
namespace {

using db::NamedValues;
using db::Variant;
using db::VarType;

// Gives the UTF-8 form that gtest can print and a stream can take, so a failed comparison shows
// readable text, accents included.
std::string str(const QString &s) { return s.toStdString(); }

// ---------------------------------------------------------------------------
// Every case of the adapter's table

// Tables the cases name that the plant does not hold (yet). The columns are
// written so that both backends take them: "date" is orafce's oracle.date on
// PostgreSQL (the session's search path) and a DATE column on SQLite.
struct FixtureTable {
    // Schema and table in lower case, joined by a dot. PostgreSQL reads the dot as the separator
    // between the two; on SQLite SetUp quotes the whole, so the dot is part of one table name.
    const char *name;
    const char *columns;
};

// SetUp creates these with IF NOT EXISTS, so a column list here takes effect only where the plant
// has no table of that name. Where the plant has one, its own columns stand and the rows in
// kFixtureRows must fit them.
const FixtureTable kFixtureTables[] = {
    {"kaldo.empresas_permitidas", "codigo_empresa numeric(4)"},
    {"kaldo_pcp.balanca", "id_balanca numeric(10), rotina varchar(1)"},
    {"kaldo_pcp.parametro_balanca_item",
     "id_parametro_balanca numeric(10), id_balanca numeric(10), tamanho_buffer numeric(5), padrao numeric(1)"},
    {"kaldo_pcp.usuario_linha_producao", "id_linha_producao numeric(10), usuario varchar(30)"},
    {"kaldo_pcp.lote_entrada", "id_lote_entrada numeric(12), peso numeric(12,3), data_producao date"},
    {"kaldo_pcp.lote_separacao",
     "id_lote_separacao numeric(12), codigo_empresa numeric(4), situacao varchar(1), data_lote date, "
     "sequencia_lote numeric(5), peso_produzido numeric(12,3), peso_limite_lote numeric(12,3), total_amostras numeric(5)"},
    {"kaldo_pcp.producao_automatica",
     "id_producao_automatica numeric(12), id_linha_producao numeric(10), data_criacao date, "
     "usuario_criacao varchar(30), data_producao date, mensagem_erro varchar(4000)"},
};

// Routines the cases call, replaced by the least that gives a case a row of
// its own. VISUALIZAOPTURNO hides the orders of line 1; PESO_BRUTO_PRODUTO
// is 1.5 kg a piece.
struct FixtureRoutine {
    // The whole dotted name, registered as a single SQLite function name. The PostgreSQL text
    // creates the same routine in its schema, with "package.routine" as one quoted name where
    // there is a package.
    const char *sqliteName;
    // SQLite finds a function by its name and its number of arguments, so this must equal the
    // number of parameters in the PostgreSQL text: 3 for the first routine, 5 for the second.
    int arguments;
    // A plain function pointer, as SQLite's C interface wants it. The lambdas in the table convert
    // to it because they capture nothing.
    void (*sqlite)(sqlite3_context *, int, sqlite3_value **);
    const char *postgres;
};

// Each routine is written twice and both bodies must give the same result, since a case has one
// expected row for both backends. For the weight, argument 2 is the quantity: 2 pieces give 2 *
// 1.5 = 3.
const FixtureRoutine kFixtureRoutines[] = {
    {"kaldo_pcp.pkg_linha_producao.visualizaopturno", 3,
     [](sqlite3_context *ctx, int, sqlite3_value **argv) {
         if (sqlite3_value_type(argv[1]) != SQLITE_NULL && sqlite3_value_double(argv[1]) == 1)
             sqlite3_result_int(ctx, 0);
         else
             sqlite3_result_null(ctx);
     },
     "CREATE OR REPLACE FUNCTION kaldo_pcp.\"pkg_linha_producao.visualizaopturno\"(p_id_tabela_pcp numeric, "
     "p_id_linha_producao numeric, p_tipo text) RETURNS numeric LANGUAGE sql "
     "AS $$ SELECT CASE WHEN p_id_linha_producao = 1 THEN 0 END $$"},
    {"kaldo_ven.peso_bruto_produto", 5,
     [](sqlite3_context *ctx, int, sqlite3_value **argv) { sqlite3_result_double(ctx, sqlite3_value_double(argv[2]) * 1.5); },
     "CREATE OR REPLACE FUNCTION kaldo_ven.peso_bruto_produto(p_sequencial_produto numeric, p_peso_liquido numeric, "
     "p_quantidade numeric, p_embalagens numeric, p_peso_caixa numeric) RETURNS numeric LANGUAGE sql "
     "AS $$ SELECT p_quantidade * 1.5 $$"},
};

// The rows the cases read, in Oracle form as the station writes them.
const char *const kFixtureRows[] = {
    // The demo's station rows out of the way: the cases read first rows.
    "DELETE FROM KALDO_PCP.PRODUCAO_AUTOMATICA",
    "DELETE FROM KALDO_PCP.LOTE_ENTRADA",
    "DELETE FROM KALDO_PCP.PARAMETRO_BALANCA_ITEM",
    "DELETE FROM KALDO_PCP.BALANCA",
    "DELETE FROM KALDO_PCP.PARAMETRO_BALANCA",
    "DELETE FROM KALDO.EMPRESAS_PERMITIDAS",
    "DELETE FROM KALDO_PCP.USUARIO_LINHA_PRODUCAO",
    "DELETE FROM KALDO_PCP.TABELA_PCP",
    "BEGIN KALDO.PKG_KALDO.SET_EMPRESA(1); END;",
    "INSERT INTO KALDO.EMPRESAS_PERMITIDAS (CODIGO_EMPRESA) VALUES (1)",
    "INSERT INTO KALDO.KALDO_SESSION (NAME, C_VALUE, N_VALUE) VALUES ('*BDE*SERVER NAME', 'sqlite:plant.db', 1)",
    "INSERT INTO KALDO_FIS.INCONSISTENCIA_CONTABILIZACAO (CODIGO_EMPRESA, DATA, CHAVE, ESPECIE, DOCUMENTO, DESCRICAO_ERRO)"
    " VALUES (1, TO_DATE('15/03/2024', 'DD/MM/YYYY'), '7', 'REP', '123', 'Conta contábil não encontrada')",
    "INSERT INTO KALDO_PCP.PARAMETRO_BALANCA (ID_PARAMETRO_BALANCA, CODIGO_EMPRESA, ESTACAO, PORTA) VALUES (1, 1, 'BALANCA01', 'COM1')",
    "INSERT INTO KALDO_PCP.BALANCA (ID_BALANCA, ROTINA) VALUES (1, 'A')",
    "INSERT INTO KALDO_PCP.PARAMETRO_BALANCA_ITEM (ID_PARAMETRO_BALANCA, ID_BALANCA, TAMANHO_BUFFER, PADRAO) VALUES (1, 1, 64, 1)",
    "INSERT INTO KALDO_PCP.USUARIO_LINHA_PRODUCAO (ID_LINHA_PRODUCAO, USUARIO) VALUES (1, USER)",
    "INSERT INTO KALDO_PCP.TABELA_PCP (ID_TABELA_PCP, ID_LINHA_PRODUCAO) VALUES (10, 1)",
    "INSERT INTO KALDO_PCP.TABELA_PCP (ID_TABELA_PCP, ID_LINHA_PRODUCAO) VALUES (20, 2)",
    "INSERT INTO KALDO_PCP.LOTE_ENTRADA (ID_LOTE_ENTRADA, PESO, DATA_PRODUCAO) VALUES (1, 1234.5, TO_DATE('15/03/2024', 'DD/MM/YYYY'))",
    "INSERT INTO KALDO_PCP.LOTE_SEPARACAO (ID_LOTE_SEPARACAO, CODIGO_EMPRESA, SITUACAO, DATA_LOTE, SEQUENCIA_LOTE,"
    " PESO_PRODUZIDO, PESO_LIMITE_LOTE, TOTAL_AMOSTRAS) VALUES (1, 1, 'A', TO_DATE('20/03/2024', 'DD/MM/YYYY'), 1, 20, 30, 3)",
    "INSERT INTO KALDO_PCP.LOTE_SEPARACAO (ID_LOTE_SEPARACAO, CODIGO_EMPRESA, SITUACAO, DATA_LOTE, SEQUENCIA_LOTE,"
    " PESO_PRODUZIDO, PESO_LIMITE_LOTE, TOTAL_AMOSTRAS) VALUES (2, 2, 'A', TO_DATE('20/03/2024', 'DD/MM/YYYY'), 1, 20, 30, 3)",
    "INSERT INTO KALDO_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO) VALUES (1, 2)",
};

// The value of every parameter the cases use, by name, bound as the module
// binds them (numbers and dates as values, the rest as text).
NamedValues caseValues()
{
    // One date at midnight, shared by the parameters DATA_LOTE, DADOS and DATA_PRODUCAO. It is
    // passed as a date value, while DATA below carries the same day as text.
    const Variant day = Variant::fromDate(db::encodeDate(2024, 3, 15));
    // One list serves the whole case table, so a statement is handed names that it does not use.
    // The name "1" stands for the positional :1, which means that every case with a :1 gets
    // 'BALANCA01'. VALOR is text with a decimal comma, so it goes through the adapter's conversion
    // of text to numbers. A new case that needs another value for a name already listed must use a
    // new name.
    return {
        {"1", "BALANCA01"},          {"P_QTD_PC", 2},          {"CODIGO_PRODUTO", "1001"},
        {"EMPRESA", 1},              {"NOME_ESTACAO", "BALANCA01"}, {"ITEM_BALANCA", 1},
        {"DATA_LOTE", day},          {"PESO", 10.5},           {"SITUACAO", "F"},
        {"SEQ", 2},                  {"AMOSTRAS", 5},          {"PESO_MIN", 10.5},
        {"PADRAO", "C%"},            {"PESO_PRODUZIDO", 25.75}, {"ID_LOTE_SEPARACAO", 1},
        {"CHAVE", 9},                {"DADOS", day},           {"ID_PRODUCAO_AUTOMATICA", 5},
        {"DATA_PRODUCAO", day},      {"MENSAGEM_ERRO", ""},    {"ID_LINHA_PRODUCAO", 2},
        {"ID_LOTE_ENTRADA", 1},      {"VALOR", "12,5"},        {"DATA", "15/03/2024"},
        {"ID_LAYOUT_EXP", 1},
    };
}

// Extends the demo plant with the tables, routines and rows that the case table needs. Table and
// routine definitions go to the backend directly in its own SQL; the rows go through the adapter
// in Oracle form, like the cases themselves.
class DialectExecution : public DemoPlantTest {
protected:
    // Runs anew for each backend. The order is fixed: the connection first, then tables and
    // routines, then the rows that are inserted into those tables.
    void SetUp() override
    {
        // Must come first, because native(), sqliteHandle() and the inserts below work on the db
        // that the base class provides.
        DemoPlantTest::SetUp();
        for (const FixtureTable &t : kFixtureTables) {
            const QString name = QLatin1String(t.name);
            // Without the quotes SQLite would take kaldo_pcp.balanca as table balanca in an
            // attached database named kaldo_pcp. With them it is one table whose name contains the
            // dot.
            native(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                       .arg(sqlite() ? QLatin1Char('"') + name + QLatin1Char('"') : name, QLatin1String(t.columns)));
        }
        // A SQLite function belongs to the connection it is registered on, so it has to be the
        // connection the cases run on. On PostgreSQL the function is stored in the database, and
        // OR REPLACE lets the definition meet an earlier one without an error.
        for (const FixtureRoutine &r : kFixtureRoutines) {
            // Only the scalar callback is given; the three null pointers after it are the
            // aggregate step, the aggregate final and the destructor, which these routines do
            // without. A failed registration leaves SetUp at once, and gtest then skips the test
            // body.
            if (sqlite())
                ASSERT_EQ(sqlite3_create_function_v2(sqliteHandle(), r.sqliteName, r.arguments, SQLITE_UTF8, nullptr,
                                                     r.sqlite, nullptr, nullptr, nullptr),
                          SQLITE_OK);
            else
                native(QLatin1String(r.postgres));
        }
        // Runs in the order of the list: the DELETEs clear the demo's rows before new ones go in
        // with fixed keys such as 1, 10 and 20, and the company is set before the cases ask for
        // it. The texts hold accents, so they are read as UTF-8.
        for (const char *sql : kFixtureRows)
            db->execute(QString::fromUtf8(sql));
    }

    bool sqlite() const { return GetParam() == BackendKind::SQLite; }
    // The cast holds only while sqlite() is true. On PostgreSQL the same untyped pointer is a
    // PGconn, as native() uses it.
    sqlite3 *sqliteHandle() const { return static_cast<sqlite3 *>(db->handle().native); }

    // DDL in the backend's own SQL, on the connection's session.
    void native(const QString &sql)
    {
        // Kept in a variable so that the pointer from constData() stays valid for the call and for
        // the failure message after it. The ASSERT macros below leave native() only, not SetUp;
        // the failure is still fatal for the test, so its body does not run.
        const QByteArray text = sql.toUtf8();
        if (sqlite()) {
            // Starts as null because SQLite sets it only when there is a message.
            char *error = nullptr;
            const int rc = sqlite3_exec(sqliteHandle(), text.constData(), nullptr, nullptr, &error);
            // Copied before the buffer is freed, since the assertion below still prints it.
            const std::string message = error ? error : "";
            // The message was allocated by SQLite and has to go back to its own allocator. A null
            // pointer is accepted, so success needs no branch.
            sqlite3_free(error);
            // Placed after the free because a failing ASSERT returns from here, and the buffer
            // would otherwise be leaked.
            ASSERT_EQ(rc, SQLITE_OK) << message << "\n" << text.constData();
        } else {
            // The result belongs to the caller, also when the command failed, and has to be
            // cleared on both paths.
            PGresult *r = PQexec(static_cast<PGconn *>(db->handle().native), text.constData());
            // The text that libpq returns lives inside the result, so it is copied before PQclear.
            // The same goes for the status read next.
            const std::string message = PQresultErrorMessage(r);
            // COMMAND_OK is the status of a command that returns no rows. A SELECT would end in
            // PGRES_TUPLES_OK and count as a failure here, so native() is for DDL only.
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
            ASSERT_TRUE(ok) << message << "\n" << text.constData();
        }
    }
};

// A row as the case table writes it; "*" where the expected field is "*"
// and the value is not Null.
QString rowText(const std::vector<Variant> &row, const QStringList &expected)
{
    QStringList fields;
    for (size_t i = 0; i < row.size(); ++i) {
        // The index check lets a row be longer than the expected text. An extra field is then
        // written out with its value, which makes the joined text differ and the case fail.
        const bool varies = qsizetype(i) < expected.size() && expected[qsizetype(i)] == QLatin1String("*");
        // With the expected text "1 | *", a row of 1 and the current time becomes "1 | *" and
        // matches. A Null in the second place is written by toString() instead of as "*", so a
        // varying column must still hold something.
        fields << (varies && !row[i].isNull() ? QStringLiteral("*") : row[i].toString());
    }
    // The same separator that the test splits the expected text by; the two must change together.
    return fields.join(QLatin1String(" | "));
}

// Sends each case's Oracle statement through the adapter and checks either the number of affected
// rows or the first row as text. The cases run one after another on one plant and one session, so
// what an earlier case writes is there for the later ones: their order in the table matters.
TEST_P(DialectExecution, EveryCaseOfTheAdapterTableRuns)
{
    const NamedValues values = caseValues();
    for (const db::DialectCase &c : db::dialectCases()) {
        // Adds the case's label to the failures raised further down in this pass, which otherwise
        // would show only the line in the loop.
        SCOPED_TRACE(c.label);
        db::StatementResult r;
        // The try block covers only the execution. A refused statement is reported under its label
        // and the loop goes on, so one run lists the failing cases together.
        try {
            r = db->execute(c.oracle, values);
        } catch (const kaldo::Exception &e) {
            ADD_FAILURE() << c.label << ": " << e.what();
            continue;
        }
        // For a statement without a result set the count of affected rows is the whole check, and
        // firstRow is not looked at.
        if (!c.returnsRows) {
            EXPECT_EQ(r.rowsAffected, c.affected);
            continue;
        }
        // Has to precede front(), which is undefined on an empty vector.
        if (r.rows.empty()) {
            ADD_FAILURE() << c.label << ": no rows";
            continue;
        }
        // The split serves only to find the "*" fields; the comparison is made on the joined text.
        // Rows after the first are not looked at, which is why the fixture clears the demo's rows
        // from the tables concerned.
        const QStringList expected = c.firstRow.split(QLatin1String(" | "));
        EXPECT_EQ(str(rowText(r.rows.front(), expected)), str(c.firstRow));
    }
}

// A TEST_P body runs only for the parameters its suite is instantiated with, so a new fixture
// needs a line like this as well.
KALDO_ON_BOTH_BACKENDS(DialectExecution);

// ---------------------------------------------------------------------------
// Results the module relies on

// A field of the first row: its name as the module sees it, and its value.
// The value's kind says how the module reads it: a number with asFloat, an
// integer with asLargeInt, a date with asDateTime, text with asString.
struct Field {
    // Compared exactly, case included: an unquoted alias is expected in upper case, a quoted one
    // as it was written.
    QString name;
    Variant value;
};

// One case runs in three steps: the statements in before, then the query, then the comparison of
// the query's first row with the expected fields.
struct ResultCase {
    const char *label;
    QStringList before;   // statements run first (ExecSQL), with the same parameters
    QString query;
    // Matched to the parameters without regard to case, and offered both to the statements in
    // before and to the query. A name that a statement lacks is passed over: EMPRESA, for
    // instance, appears only in the block that sets the company.
    NamedValues params;   // bound by name, as TParam values
    // In the order of the select list. The names are compared as one joined list, so a missing,
    // added or moved column fails the case.
    std::vector<Field> row;
};

// Makes an expected value of the text kind, which expectField compares character by character. The
// literal is read as UTF-8 because of accents such as those in 'AÇÃO'.
Variant text(const char *s) { return Variant::fromWideString(QString::fromUtf8(s)); }
// Year, month, day, hour, minute and second, with midnight as the default. date(2024, 3, 15, 1) is
// thus 01:00 on 15 March, the result expected for that day plus 1/24.
Variant date(int y, int m, int d, int h = 0, int n = 0, int s = 0) { return Variant::fromDate(db::encodeDateTime(y, m, d, h, n, s)); }

// The way an expected number is written decides how strictly it is compared: 3 is an integer and
// must match exactly, while 1.0 is a floating value and gets the tolerance of expectField.
const std::vector<ResultCase> &resultCases()
{
    // The cases share one plant and one session, so those that write to kaldo.clausula_in each use
    // a CHAVE of their own (1 to 5 and 7); a repeated key would let one case find another's rows.
    // The sequence case counts on being the only one to draw from sq_numero_caixa: its first
    // statement takes 10001 and the query gets 10002. An earlier case that draws a number would
    // shift that result.
    static const std::vector<ResultCase> cases = {
        // Names.
        {"UnquotedAliasInUpperCase", {}, "select 1 numero_caixa from dual", {}, {{"NUMERO_CAIXA", 1}}},
        {"QuotedAliasKeepsItsCase", {}, "select 'x' \"Data\" from dual", {}, {{"Data", text("x")}}},
        {"QuotedUpperCaseFindsUnquotedColumn", {}, "select \"RAZAO_SOCIAL\" from kaldo_fis.empresa", {},
         {{"RAZAO_SOCIAL", text("Frigorífico Modelo do Sul Ltda")}}},
        {"RepeatedNamesNumbered", {}, "select 1 id, 2 id from dual", {}, {{"ID", 1}, {"ID_1", 2}}},

        // Arithmetic on numbers and dates.
        {"DivisionIsExact", {}, "select 1/24 hora, 7/2 metade from dual", {}, {{"HORA", 1.0 / 24}, {"METADE", 3.5}}},
        {"SysdatePlusOneMinusSysdate", {}, "select sysdate + 1 - sysdate dia from dual", {}, {{"DIA", 1.0}}},
        {"DateMinusDateInDays", {},
         "select to_date('15/03/2024 12:00', 'dd/mm/yyyy hh24:mi') - to_date('14/03/2024', 'dd/mm/yyyy') dias from dual", {},
         {{"DIAS", 1.5}}},
        {"DatePlusFractionOfDay", {}, "select to_date(:dia, 'dd/mm/yyyy') + 1/24 hora from dual",
         {{"DIA", text("15/03/2024")}}, {{"HORA", date(2024, 3, 15, 1)}}},
        {"ParametersInArithmetic", {}, "select :peso * 2 dobro, :dia + 1 amanha, :dia - 1/24 antes from dual",
         {{"PESO", 10.5}, {"DIA", date(2024, 3, 15)}},
         {{"DOBRO", 21.0}, {"AMANHA", date(2024, 3, 16)}, {"ANTES", date(2024, 3, 14, 23)}}},
        {"TruncOfDate", {}, "select trunc(to_date('15/03/2024 14:05:09', 'dd/mm/yyyy hh24:mi:ss')) dia from dual", {},
         {{"DIA", date(2024, 3, 15)}}},

        // DECODE, NVL, NVL2.
        {"DecodeFourPairsAndDefault", {},
         "select decode(:a, 'Asuan', 1, 'Aplipack', 2, 'Torfresma', 3, NULL, 0, 9) terceiro,\n"
         "       decode(:b, 'Asuan', 1, 'Aplipack', 2, 'Torfresma', 3, NULL, 0, 9) nulo,\n"
         "       decode(:c, 'Asuan', 1, 'Aplipack', 2, 'Torfresma', 3, NULL, 0, 9) outro from dual",
         {{"A", text("Torfresma")}, {"B", Variant::null()}, {"C", text("Marel")}},
         {{"TERCEIRO", 3}, {"NULO", 0}, {"OUTRO", 9}}},
        {"DecodeNullMatchesNull", {}, "select decode(null, null, 'igual', 'diferente') d from dual", {},
         {{"D", text("igual")}}},
        {"Nvl", {}, "select nvl(:vazio, 5) cinco, nvl(:dois, 5) dois from dual", {{"VAZIO", text("")}, {"DOIS", 2}},
         {{"CINCO", 5}, {"DOIS", 2}}},
        {"Nvl2", {}, "select nvl2(:nulo, 'S', 'N') n, nvl2(:valor, 'S', 'N') s from dual",
         {{"NULO", Variant::null()}, {"VALOR", 1}}, {{"N", text("N")}, {"S", text("S")}}},

        // Conversions.
        {"ToCharNumberWithNlsCharacters", {},
         "select to_char(1234.5, '9G990D00', 'NLS_NUMERIC_CHARACTERS='',.''') com_sinal,\n"
         "       to_char(1234.5, 'FM9G990D00', 'NLS_NUMERIC_CHARACTERS='',.''') sem_sinal from dual",
         {}, {{"COM_SINAL", text(" 1.234,50")}, {"SEM_SINAL", text("1.234,50")}}},
        {"ToCharDate", {},
         "select to_char(to_date('15/03/2024 14:05:09', 'dd/mm/yyyy hh24:mi:ss'), 'dd/mm/yyyy hh24:mi:ss') t from dual", {},
         {{"T", text("15/03/2024 14:05:09")}}},
        {"ToCharDateParameter", {}, "select to_char(:dia, 'dd/mm/yyyy hh24:mi:ss') t from dual",
         {{"DIA", date(2024, 3, 15, 14, 5, 9)}}, {{"T", text("15/03/2024 14:05:09")}}},
        {"ToDate", {},
         "select to_date('15/03/2024 14:05:09', 'dd/mm/yyyy hh24:mi:ss') d, to_date(:dia) e from dual",
         {{"DIA", text("15/03/2024")}}, {{"D", date(2024, 3, 15, 14, 5, 9)}, {"E", date(2024, 3, 15)}}},
        {"ToNumberWithDecimalComma", {}, "select to_number('12,5') n, to_number(:valor) p from dual",
         {{"VALOR", text("12,5")}}, {{"N", 12.5}, {"P", 12.5}}},
        {"ToCharModelParameter", {}, "select to_char(1234.5, :modelo) n, to_char(:dia, :modelo_data) d from dual",
         {{"MODELO", text("FM9G990D00")}, {"MODELO_DATA", text("DD/MM/YYYY")}, {"DIA", date(2024, 3, 15)}},
         {{"N", text("1,234.50")}, {"D", text("15/03/2024")}}},

        // A text column compared with a number: Oracle compares them as
        // numbers (layouts select a product by its code written as one).
        {"TextColumnComparedWithNumber", {},
         "select count(*) n, max(decode(codigo_produto, 1002, 'sim', 'nao')) d from kaldo_ven.produto\n"
         " where codigo_produto = 1002 and codigo_produto in (1002, 2001) and 1002 = codigo_produto\n"
         "   and codigo_produto between 1001 and 1002.5 and codigo_produto <> 2001",
         {}, {{"N", 1}, {"D", text("sim")}}},
        {"TextColumnInListOfNumbers", {}, "select count(*) n from kaldo_ven.produto where codigo_produto in (1002, 2001)", {},
         {{"N", 2}}},

        // Text functions.
        {"TextFunctions", {},
         "select rpad('ab', 5, '*') r, lpad(7, 3, '0') l, trim('  x  ') t, substr('abcdef', 2, 3) s,\n"
         "       instr('abcabc', 'c', 1, 2) i, upper('ação') u from dual",
         {},
         {{"R", text("ab***")}, {"L", text("007")}, {"T", text("x")}, {"S", text("bcd")}, {"I", 6}, {"U", text("AÇÃO")}}},

        // Sequences, blocks, DELETE without FROM.
        {"SequenceNextval", {"select kaldo_pcp.sq_numero_caixa.nextval sequencial from dual"},
         "select kaldo_pcp.sq_numero_caixa.nextval sequencial from dual", {}, {{"SEQUENCIAL", 10002}}},
        {"BlockCallsRoutineAndDeletesWithoutFrom",
         {"insert into kaldo.clausula_in (chave, numero) values (:chave, 1)",
          "BEGIN KALDO.PKG_KALDO.SET_EMPRESA(:EMPRESA); DELETE KALDO.CLAUSULA_IN WHERE CHAVE = :CHAVE; END;"},
         "select kaldo.pkg_kaldo.get_empresa empresa, (select count(*) from kaldo.clausula_in where chave = :chave) restantes from dual",
         {{"CHAVE", 7}, {"EMPRESA", 3}}, {{"EMPRESA", 3}, {"RESTANTES", 0}}},

        // Text in the module's formats where the statement wants a number or a
        // date: stored as one (arithmetic on the column proves it), found by
        // the same text; a text column keeps the text.
        {"TextNumberIntoNumberColumn", {"insert into kaldo.clausula_in (chave, numero) values (:chave, :valor)"},
         "select numero, numero * 2 dobro from kaldo.clausula_in where chave = :chave and numero = :valor",
         {{"CHAVE", 1}, {"VALOR", text("12,5")}}, {{"NUMERO", 12.5}, {"DOBRO", 25.0}}},
        {"TextDateIntoDateColumn", {"insert into kaldo.clausula_in (chave, data) values (:chave, :valor)"},
         "select data, data - to_date('01/03/2024', 'dd/mm/yyyy') dias from kaldo.clausula_in where chave = :chave and data = :valor",
         {{"CHAVE", 2}, {"VALOR", text("15/03/2024")}}, {{"DATA", date(2024, 3, 15)}, {"DIAS", 14.0}}},
        {"TextDateTimeIntoDateColumn", {"insert into kaldo.clausula_in (chave, data) values (:chave, :valor)"},
         "select data, to_char(data, 'hh24:mi:ss') hora from kaldo.clausula_in where chave = :chave and data = :valor",
         {{"CHAVE", 3}, {"VALOR", text("15/03/2024 14:05:09")}},
         {{"DATA", date(2024, 3, 15, 14, 5, 9)}, {"HORA", text("14:05:09")}}},
        {"TextNumberUpdatesNumberColumn",
         {"insert into kaldo.clausula_in (chave, numero) values (:chave, 1)",
          "update kaldo.clausula_in set numero = :valor where chave = :chave"},
         "select numero + 0 numero from kaldo.clausula_in where chave = :chave", {{"CHAVE", 4}, {"VALOR", text("0,25")}},
         {{"NUMERO", 0.25}}},
        {"TextNumberInArithmetic", {}, "select :valor + 1 v, 2 * :valor d, -:valor n from dual",
         {{"VALOR", text("12,5")}}, {{"V", 13.5}, {"D", 25.0}, {"N", -12.5}}},
        {"TextStaysTextInTextColumn", {"insert into kaldo.clausula_in (chave, caracter) values (:chave, :valor)"},
         "select caracter from kaldo.clausula_in where chave = :chave and caracter = :valor",
         {{"CHAVE", 5}, {"VALOR", text("12,5")}}, {{"CARACTER", text("12,5")}}},
    };
    return cases;
}

// The field read as the module reads a value of the expected kind.
void expectField(const db::TField &field, const Variant &expected)
{
    // For a date the unit is the day, so 1e-6 is 0.0864 seconds. That absorbs the rounding of sums
    // such as a date plus 1/24, yet a result one second off (about 0.0000116 days) still fails.
    constexpr double kTolerance = 1e-6;   // numbers; for dates, a tenth of a second
    // The expected kind picks the branch, not the kind that the backend returned. Both backends
    // are therefore held to the same reading even where their column types differ.
    if (expected.isNull()) {
        EXPECT_TRUE(field.isNull()) << str(field.asString());
    } else if (expected.type() == VarType::Date) {
        // Compares dates as day numbers with a fraction for the time, because a date reached by
        // arithmetic may differ in the last binary digits.
        EXPECT_NEAR(field.asDateTime(), expected.toDateTime(), kTolerance)
            << str(field.asString()) << " is not " << str(expected.toString());
    } else if (expected.isIntegral()) {
        // The integral test stands before the numeric one so that whole numbers get an exact
        // comparison instead of the tolerance.
        EXPECT_EQ(field.asLargeInt(), expected.toInt64()) << str(field.asString());
        // Reading the field again as a float catches a fraction that an integer read could drop:
        // 3.2 where 3 is expected fails here.
        EXPECT_EQ(field.asFloat(), expected.toDouble()) << str(field.asString());
    } else if (expected.isNumeric()) {
        EXPECT_NEAR(field.asFloat(), expected.toDouble(), kTolerance) << str(field.asString());
    } else {
        // Blanks count. The case without FM expects " 1.234,50" with the blank for the sign, the
        // one with FM expects "1.234,50".
        EXPECT_EQ(str(field.asString()), str(expected.toString()));
    }
}

// Uses the demo plant as it is, without the extra tables and rows of DialectExecution, so the
// cases may name only what the plant itself holds.
class DialectResults : public DemoPlantTest {};

// Takes the route of the module's own code, with TQuery, its parameters and its fields, where
// DialectExecution calls execute() directly. Statement preparation, binding by name and the typed
// reads are covered together.
TEST_P(DialectResults, AsTheModuleReadsThem)
{
    // To be called after setSQL(), since it walks the parameters that the query found in its text.
    // A parameter without a value in the list stays unbound, and a name used several times, such
    // as :valor in the arithmetic case, is bound at each entry that params() holds for it.
    const auto bind = [](db::TQuery &q, const NamedValues &values) {
        for (db::TParam &p : q.params()) {
            for (const auto &[name, value] : values)
                if (name.compare(p.name(), Qt::CaseInsensitive) == 0)
                    p.setValue(value);
        }
    };
    for (const ResultCase &c : resultCases()) {
        SCOPED_TRACE(c.label);
        // Covers the preparing statements as well as the query. An exception in either abandons
        // this case alone, and the loop moves on to the next.
        try {
            for (const QString &sql : c.before) {
                // A fresh query for each statement, so that no text, parameter or open result
                // carries over from the one before.
                db::TQuery q;
                q.setSQL(sql);
                bind(q, c.params);
                // Used for a SELECT too: in the sequence case this call has to draw a number
                // although nobody fetches the row, or the query after it would not get 10002.
                q.execSQL();
            }
            db::TQuery q;
            q.setSQL(c.query);
            bind(q, c.params);
            q.open();
            // At the end right after opening means an empty result, and there would be no first
            // row for the reads below.
            if (q.eof()) {
                ADD_FAILURE() << c.label << ": no rows";
                continue;
            }
            QStringList names;
            for (const Field &f : c.row)
                names << f.name;
            // One comparison checks the names, their order and their count. For a repeated alias
            // the list "ID,ID_1" is expected.
            EXPECT_EQ(str(q.fieldNames().join(u',')), str(names.join(u',')));
            // Stops at the shorter of the two lists. A difference in count was already reported by
            // the name check, and this keeps the loop from reading past either end.
            for (int i = 0; i < q.fieldCount() && i < int(c.row.size()); ++i) {
                // Names the column in the failure, since expectField is shared by the columns of a
                // row and sees only a field and a value.
                SCOPED_TRACE(str(c.row[size_t(i)].name));
                expectField(q.fields(i), c.row[size_t(i)].value);
            }
        } catch (const kaldo::Exception &e) {
            ADD_FAILURE() << c.label << ": " << e.what();
        }
    }
}

KALDO_ON_BOTH_BACKENDS(DialectResults);

// ---------------------------------------------------------------------------
// Oracle's built-ins as plant label layouts use them: Oracle's documented
// results on both backends.

struct BuiltInCase {
    // A bare expression without SELECT; the test places it in "select ... v from dual", so it may
    // not contain bind parameters, as nothing here would give them a value.
    const char *expr;
    // Its kind chooses the comparison in expectField: 20 is matched exactly, 15.2 within the
    // tolerance, and Variant::null() asks for a Null field.
    Variant expected;
};

// A date with every field distinct: Tuesday 27 October 1992, 14:35:50.
#define D "to_date('27/10/1992 14:35:50', 'DD/MM/YYYY HH24:MI:SS')"
// Builds the SQL by joining adjacent string literals at compile time, so the argument has to be a
// literal itself. DAY("31/01/2024") becomes to_date('31/01/2024', 'DD/MM/YYYY'), which is midnight
// of that day. Both macros are undefined after the table to keep such short names out of the code
// below.
#define DAY(text) "to_date('" text "', 'DD/MM/YYYY')"

// The expressions stand alone and write nothing, so they can be added, removed or reordered
// freely.
const std::vector<BuiltInCase> &builtInCases()
{
    // Some results traced: in 'CORPORATE FLOOR' the text 'OR' stands at 2, 5 and 14, so the second
    // one from position 3 is at 14; counting from -3 the search starts at 13 and goes back over 5
    // to 2. SUBSTR cuts 2.9 to 2 and yields 'BC'. In the TRANSLATE of 'SQL*Plus User''s Guide'
    // blank, star and slash become underscores, and the apostrophe, fourth in a list with three
    // replacements, disappears. For ç the expected code is 231, its character code, not the first
    // byte of its UTF-8 form, 195.
    static const std::vector<BuiltInCase> cases = {
        // INSTR: from a position, backward from the end, the n-th occurrence.
        {"instr('CORPORATE FLOOR', 'OR', 3, 2)", 14},
        {"instr('CORPORATE FLOOR', 'OR', -3, 2)", 2},
        {"instr('CORPORATE FLOOR', 'OR')", 2},
        {"instr('banana', 'x')", 0},
        {"instr('banana', null)", Variant::null()},
        {"instr(12345, '34')", 3},
        // SUBSTR: negative start from the end, 0 as 1, nothing is Null.
        {"substr('ABCDEFG', 3, 4)", text("CDEF")},
        {"substr('ABCDEFG', -5, 4)", text("CDEF")},
        {"substr('ABCDEFG', 0, 2)", text("AB")},
        {"substr('ABCDEFG', 2.9, 2.9)", text("BC")},
        {"substr('ação', 2)", text("ção")},
        {"substr('abc', 2, 0)", Variant::null()},
        {"substr('abc', 5)", Variant::null()},
        {"substr(12345, 2, 3)", text("234")},
        // LPAD/RPAD: exactly n characters; numbers as TO_CHAR writes them.
        {"lpad('Page 1', 15, '*.')", text("*.*.*.*.*Page 1")},
        {"rpad('ab', 5, '*')", text("ab***")},
        {"rpad(42, 5, '0')", text("42000")},
        {"lpad(7, 3, '0')", text("007")},
        {"lpad(1.5, 5, '0')", text("001.5")},
        {"lpad('abcdef', 3)", text("abc")},
        {"rpad('x', 0)", Variant::null()},
        // TRUNC and ROUND of numbers: ROUND half away from zero.
        {"round(15.193, 1)", 15.2},
        {"round(15.193, -1)", 20},
        {"round(2.5)", 3},
        {"round(-2.5)", -3},
        {"round(1.005, 2)", 1.01},
        {"trunc(15.79, 1)", 15.7},
        {"trunc(15.79, -1)", 10},
        {"trunc(-2.7)", -2},
        // TRUNC and ROUND of dates with their formats.
        {"trunc(" D ")", date(1992, 10, 27)},
        {"trunc(" D ", 'DD')", date(1992, 10, 27)},
        {"trunc(" D ", 'MM')", date(1992, 10, 1)},
        {"trunc(" D ", 'YYYY')", date(1992, 1, 1)},
        {"trunc(" D ", 'HH')", date(1992, 10, 27, 14)},
        {"round(" D ", 'YYYY')", date(1993, 1, 1)},
        {"round(" D ", 'MM')", date(1992, 11, 1)},
        {"round(" D ", 'DD')", date(1992, 10, 28)},
        {"round(" D ", 'HH')", date(1992, 10, 27, 15)},
        // Conversions.
        {"to_char(1234.5, 'FM9G990D00')", text("1,234.50")},
        {"to_char(" D ", 'DD/MM/YYYY HH24:MI')", text("27/10/1992 14:35")},
        {"to_number('12,5')", 12.5},
        {"to_char(null)", Variant::null()},
        {"to_char('')", Variant::null()},
        {"to_char('abc')", text("abc")},
        {"to_char(null, 'FM990D00')", Variant::null()},
        {"to_date('27/10/1992', 'DD/MM/YYYY')", date(1992, 10, 27)},
        // ADD_MONTHS: the last day of a month goes to the last day.
        {"add_months(" DAY("31/01/2024") ", 1)", date(2024, 2, 29)},
        {"add_months(" DAY("29/02/2024") ", 1)", date(2024, 3, 31)},
        {"add_months(to_date('30/04/2024 10:30', 'DD/MM/YYYY HH24:MI'), -2)", date(2024, 2, 29, 10, 30)},
        {"add_months(" DAY("15/01/2024") ", 13)", date(2025, 2, 15)},
        {"last_day(to_date('15/02/2024 10:30', 'DD/MM/YYYY HH24:MI'))", date(2024, 2, 29, 10, 30)},
        // MONTHS_BETWEEN: whole months on the same day or on last days,
        // else 31-day months that count the time of day.
        {"months_between(" DAY("02/02/1995") ", " DAY("01/01/1995") ")", 1 + 1.0 / 31},
        {"months_between(" DAY("31/03/2024") ", " DAY("29/02/2024") ")", 1},
        {"months_between(" DAY("15/01/2024") ", " DAY("15/03/2024") ")", -2},
        {"months_between(to_date('16/03/2024 12:00', 'DD/MM/YYYY HH24:MI'), " DAY("15/03/2024") ")", 1.5 / 31},
        // NVL2 and the empty text.
        {"nvl2(null, 'S', 'N')", text("N")},
        {"nvl2('', 'S', 'N')", text("N")},
        {"nvl2(0, 'S', 'N')", text("S")},
        // CHR and ASCII.
        {"chr(65)", text("A")},
        {"chr(13) || chr(10)", text("\r\n")},
        {"chr(231)", text("ç")},
        {"ascii('A')", 65},
        {"ascii('Ação')", 65},
        {"ascii('ç')", 231},
        // REPLACE and TRANSLATE.
        {"replace('JACK and JUE', 'J', 'BL')", text("BLACK and BLUE")},
        {"replace('abcb', 'b')", text("ac")},
        {"replace('abc', null, 'x')", text("abc")},
        {"replace('aaa', 'a')", Variant::null()},
        {"translate('SQL*Plus User''s Guide', ' */''', '___')", text("SQL_Plus_Users_Guide")},
        {"translate('2024-03-15', '-', '/')", text("2024/03/15")},
        {"translate('abc', 'abc', 'x')", text("x")},
        // GREATEST and LEAST: Null as soon as one argument is.
        {"greatest(1, 3, 2)", 3},
        {"least(1, 3, 2)", 1},
        {"greatest('HARRY', 'HARRIOT', 'HAROLD')", text("HARRY")},
        {"least('HARRY', 'HARRIOT', 'HAROLD')", text("HAROLD")},
        {"greatest(1, null, 3)", Variant::null()},
        {"least(2.5, 1.5)", 1.5},
        // MOD, SIGN, ABS, FLOOR, CEIL.
        {"mod(11, 4)", 3},
        {"mod(-11, 4)", -3},
        {"mod(11, -4)", 3},
        {"mod(11, 0)", 11},
        {"mod(5.5, 2)", 1.5},
        {"sign(-15)", -1},
        {"sign(0)", 0},
        {"abs(-15)", 15},
        {"abs(-1.5)", 1.5},
        {"floor(15.7)", 15},
        {"floor(-15.7)", -16},
        {"ceil(15.7)", 16},
        {"ceil(-15.7)", -15},
        // LENGTH, LTRIM/RTRIM with a set, INITCAP, UPPER, LOWER.
        {"length('CANDIDE')", 7},
        {"length('ação')", 4},
        {"length('')", Variant::null()},
        {"length(12.50)", 4},
        {"ltrim('<=====>BROWNING<=====>', '<>=')", text("BROWNING<=====>")},
        {"rtrim('<=====>BROWNING<=====>', '<>=')", text("<=====>BROWNING")},
        {"ltrim('   x ')", text("x ")},
        {"rtrim('xxx', 'x')", Variant::null()},
        {"initcap('the soap')", text("The Soap")},
        {"initcap('FRIGORÍFICO modelo-sul 2a')", text("Frigorífico Modelo-Sul 2a")},
        {"upper('ação')", text("AÇÃO")},
        {"lower('AÇÃO')", text("ação")},
        // Concatenation: a Null joins as nothing; all Null is Null.
        {"'a' || null", text("a")},
        {"null || 'b' || null", text("b")},
        {"null || null", Variant::null()},
        {"'' || ''", Variant::null()},
        {"'x' || 1.5", text("x1.5")},
        {"1 || 2", text("12")},
        {"nvl2(null, 'S', null) || 'x'", text("x")},
    };
    return cases;
}

#undef D
#undef DAY

// Needs nothing from the demo data, only a connection on which the adapter's functions are
// available.
class OracleBuiltIns : public DemoPlantTest {};

TEST_P(OracleBuiltIns, GiveOraclesDocumentedResults)
{
    for (const BuiltInCase &c : builtInCases()) {
        SCOPED_TRACE(c.expr);
        try {
            db::TQuery q;
            // The alias v gives the result a short name that no check depends on; the value is
            // read by position.
            q.setSQL(QStringLiteral("select %1 v from dual").arg(QString::fromUtf8(c.expr)));
            q.open();
            // An ASSERT leaves the whole test, so an expression without a row ends the run through
            // the table. An exception, by contrast, is recorded below and the loop continues.
            ASSERT_FALSE(q.eof());
            expectField(q.fields(0), c.expected);
        } catch (const kaldo::Exception &e) {
            ADD_FAILURE() << c.expr << ": " << e.what();
        }
    }
}

KALDO_ON_BOTH_BACKENDS(OracleBuiltIns);

// ---------------------------------------------------------------------------
// Statements both backends refuse, as Oracle does.

struct RefusedCase {
    // Used in the trace and in the failure text. It matters most for the nested statement, which
    // is too long to print.
    const char *label;
    QString sql;
    NamedValues params;
    // Searched for in the error without regard to case, so "nao_existe" is found whether a backend
    // reports the name in upper or lower case.
    const char *message;   // part of the error
};

// A refusal has to be the same on both backends, so the fragment given must occur in the error of
// each of them.
const std::vector<RefusedCase> &refusedCases()
{
    // Division by zero appears four times because the divisor reaches the check in different ways:
    // as a literal, as a bound value, as a computed value (4 - 4) and inside a concatenation. The
    // last case nests NVL 7000 deep, far past the limit of 256 that the message names, and has to
    // end in that error and not in an exhausted stack.
    static const std::vector<RefusedCase> cases = {
        {"DivisionByZero", "select 1/0 q from dual", {}, "divisor is equal to zero"},
        {"DivisionByZeroParameter", "select 10 / :zero q from dual", {{"ZERO", 0}}, "divisor is equal to zero"},
        {"DivisionByZeroExpression", "select 6 / (4 - 4) q from dual", {}, "divisor is equal to zero"},
        {"DivisionByZeroInConcatenation", "select 'x' || 1 / 0 q from dual", {}, "divisor is equal to zero"},
        // Format models Oracle refuses (PostgreSQL's to_char would print
        // them), written out or bound.
        {"ToCharUnknownNumberElement", "select to_char(12.5, 'QQQ9G9G9D99\"') x from dual", {}, "ORA-01481"},
        {"ToCharFractionsOfASecondOfADate", "select to_char(sysdate, 'HH24:MI:SSFFFFFFFFFF') x from dual", {}, "ORA-01821"},
        {"ToCharUnknownModelBound", "select to_char(12.5, :modelo) x from dual",
         {{"MODELO", Variant::fromWideString(QStringLiteral("QQQ9G9G9D99\""))}}, "ORA-01481"},
        // A quoted name that names nothing is no text literal (SQLite has no
        // such column, PostgreSQL no table "kaldo" in FROM).
        {"UnknownRoutine", "SELECT KALDO.NO_SUCH_ROUTINE X FROM DUAL", {}, "kaldo"},
        {"UnknownQuotedColumn", "SELECT \"NAO_EXISTE\" FROM DUAL", {}, "nao_existe"},
        {"NestedTooDeep",
         QStringLiteral("SELECT %1 X FROM DUAL")
             .arg(QStringLiteral("NVL(").repeated(7000) + QLatin1Char('1') + QStringLiteral(", 2)").repeated(7000)),
         {},
         "nested deeper than 256 levels"},
    };
    return cases;
}

class DialectRefusals : public DemoPlantTest {};

TEST_P(DialectRefusals, FailWithOraclesError)
{
    // The refusals run one after another on one session, so each case also depends on the session
    // having survived the error before it.
    for (const RefusedCase &c : refusedCases()) {
        SCOPED_TRACE(c.label);
        try {
            db->execute(c.sql, c.params);
            // Reached only when execute() returned normally, which is the failure this test looks
            // for.
            ADD_FAILURE() << c.label << ": no error";
        } catch (const kaldo::Exception &e) {
            // The message is cut to 300 characters for printing because an error may quote its
            // statement, and the nested one has 7000 times "NVL(" and ", 2)" around a 1, more than
            // 56,000 characters.
            EXPECT_TRUE(e.message().contains(QLatin1String(c.message), Qt::CaseInsensitive)) << str(e.message().left(300));
        }
    }
    // The session serves the next statement.
    const db::StatementResult r = db->execute(QStringLiteral("select 'a' || null v from dual"), {});
    // An ASSERT, because the next line indexes the first row and must not run on an empty result.
    ASSERT_EQ(r.rows.size(), 1u);
    // Null joins as nothing, so the text is just "a". The statement goes through the adapter
    // again, which shows that both the adapter and the session still work.
    EXPECT_EQ(str(r.rows[0][0].toString()), "a");
}

KALDO_ON_BOTH_BACKENDS(DialectRefusals);

}  // namespace
}  // namespace kaldo::test
