// Plant creation on both backends: refusing and resetting an existing plant,
// the sequences, the tables the utility lookups read, the session-private
// rows, and the demo plant.
#include "db/plant_schema.h"
#include "support/db_fixture.h"

#include <QDirIterator>
#include <QImage>
#include <QSet>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

// The schema resources live in kaldo_core (see plant_schema.cpp).
static void initSchemaResources()
{
    // The argument is the base name of schema.qrc. The macro declares a function of the global
    // namespace, so it must not be used inside a namespace; that is why this wrapper stands above
    // kaldo::test and the test below calls the wrapper.
    Q_INIT_RESOURCE(schema);
}

namespace kaldo::test {
namespace {

using db::EDatabaseError;
using db::Variant;

// The first value of the first row; Null when there is no row.
Variant scalar(db::TDatabase &database, const QString &sql, const db::NamedValues &values = {})
{
    // The statement is really executed, so a call with NEXTVAL draws a number and a second call
    // gets the next one.
    const db::StatementResult r = database.execute(sql, values);
    // A missing row and a stored Null give the same result. The tests that expect a value still
    // fail on either, as in the check of DATA_UTILIZACAO.
    return r.rows.empty() || r.rows.front().empty() ? Variant::null() : r.rows.front().front();
}

int64_t count(db::TDatabase &database, const QString &table)
{
    // The table name is pasted into the SQL text, as a name cannot be bound; pass only names
    // written in the test.
    return scalar(database, QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt64();
}

// Starts from a database without a plant, so each test calls createPlant() itself before it
// touches a table.
class PlantSchema : public BackendTest {};

TEST_P(PlantSchema, CreatesRefusesAndResets)
{
    // Checks the starting point: if the fixture left a plant behind, the first createPlant() below
    // would be refused.
    EXPECT_FALSE(db::plantExists(*db));
    db::createPlant(*db, {});
    EXPECT_TRUE(db::plantExists(*db));

    // A row and a drawn number serve as marks. The refusal must leave the row in place; the reset
    // must remove it and turn the sequence back.
    db->execute(QStringLiteral("INSERT INTO KALDO_FIS.EMPRESA (CODIGO_EMPRESA, RAZAO_SOCIAL) VALUES (7, 'X')"));
    scalar(*db, QStringLiteral("SELECT KALDO_PCP.SQ_NUMERO_CAIXA.NEXTVAL SEQUENCIAL FROM DUAL"));

    try {
        db::createPlant(*db, {});
        // FAIL returns from the test and throws nothing, so the handler below cannot mistake it
        // for the expected refusal.
        FAIL() << "a second plant was created over the first";
    } catch (const EDatabaseError &e) {
        // The message has to carry three things for the person at the command line: that a plant
        // is there, the option that replaces it, and that the option deletes the data. Rewording
        // the error means changing these fragments too.
        EXPECT_TRUE(e.message().contains(QLatin1String("already holds a plant"))) << e.what();
        EXPECT_TRUE(e.message().contains(QLatin1String("--reset"))) << e.what();
        EXPECT_TRUE(e.message().contains(QLatin1String("deletes all its data"))) << e.what();
        EXPECT_TRUE(e.message().contains(GetParam() == BackendKind::SQLite ? QLatin1String("SQLite database")
                                                                            : QLatin1String("PostgreSQL database")))
            << e.what();
    }
    // The refusal must come before anything is dropped or created, so the row inserted above is
    // still the only one.
    EXPECT_EQ(count(*db, QStringLiteral("KALDO_FIS.EMPRESA")), 1);

    db::PlantOptions reset;
    // Replacing an existing plant has to be asked for; with the default options the same call was
    // refused above.
    reset.reset = true;
    db::createPlant(*db, reset);
    EXPECT_TRUE(db::plantExists(*db));
    EXPECT_EQ(count(*db, QStringLiteral("KALDO_FIS.EMPRESA")), 0);
    // The first number, 10001, was already drawn before the reset. A sequence that had survived
    // would give 10002 here.
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT KALDO_PCP.SQ_NUMERO_CAIXA.NEXTVAL SEQUENCIAL FROM DUAL")).toInt64(), 10001);
}

TEST_P(PlantSchema, EverySequenceCountsFromItsStart)
{
    db::createPlant(*db, {});
    // Written as the station writes them.
    for (const char *name : {"KALDO_PCP.SQ_NUMERO_CAIXA", "kaldo_pcp.sq_lote_entrada",
                             "KALDO_PCP.SQ_LOTE_ENTRADA_LOTE_ABATE", "KALDO_PCP.SQ_LOTE_SEPARACAO",
                             "kaldo_pcp.sq_producao_automatica"}) {
        const QString sql = QStringLiteral("SELECT %1.NEXTVAL SEQUENCIAL FROM DUAL").arg(QLatin1String(name));
        // Keeps the whole result of the first draw so that the column name can be checked along
        // with the value.
        const db::StatementResult first = db->execute(sql);
        ASSERT_EQ(first.rows.size(), 1u) << name;
        // The alias is written in upper case in the statement and has to come back so for sequence
        // names in either case.
        EXPECT_EQ(db::oracleColumnNames(first.columns), QStringList{QStringLiteral("SEQUENCIAL")}) << name;
        EXPECT_EQ(first.rows[0][0].toInt64(), 10001) << name;
        // The second draw shows that the sequence moves by one and does not merely return its
        // start value.
        EXPECT_EQ(scalar(*db, sql).toInt64(), 10002) << name;
    }
}

// Every table and column that the utility routines and lookups read, in the
// statements' own form; a typo in the schema shows here.
TEST_P(PlantSchema, HoldsWhatTheLookupsRead)
{
    db::createPlant(*db, {});
    const QStringList statements = {
        QStringLiteral("SELECT utiliza_rendimento FROM KALDO.CONFIG_KALDO"),
        QStringLiteral("SELECT RAZAO_SOCIAL NOME FROM KALDO_FIS.EMPRESA WHERE Codigo_Empresa=:1"),
        QStringLiteral("SELECT LOGOTIPO, SIF FROM KALDO_FIS.EMPRESA WHERE CODIGO_EMPRESA = :1"),
        QStringLiteral("SELECT CODIGO_EMPRESA FROM KALDO_PCP.LINHA_PRODUCAO WHERE ID_LINHA_PRODUCAO = :1"),
        QStringLiteral("SELECT ID_PARAMETRO_BALANCA FROM KALDO_PCP.PARAMETRO_BALANCA WHERE upper(ESTACAO) = :1"),
        QStringLiteral("SELECT DIAS_VALIDADE FROM KALDO_VEN.PRODUTO WHERE CODIGO_PRODUTO = :1"),
        QStringLiteral("SELECT DESCRICAO FROM KALDO_VEN.PRODUTO_PCP WHERE SEQUENCIAL_PRODUTO = :1"),
        QStringLiteral("SELECT CODIGO_ESPECIE FROM KALDO_MAT.TIPO_MOVIMENTACAO WHERE CODIGO_TIPO_MOVIMENTACAO = :1"),
        QStringLiteral("SELECT Numero_Lote FROM KALDO_PCP.PARAMETRO_LOTE WHERE ID_PARAMETRO_LOTE = :1"),
        QStringLiteral("SELECT ID_TABELA_PCP FROM KALDO_PCP.TABELA_PCP WHERE ID_TABELA_PCP = :1"),
        QStringLiteral("SELECT ID_LAYOUT_EXP, DESCRICAO, DATA_UTILIZACAO FROM KALDO_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = :1"),
        QStringLiteral("SELECT CHAVE, NUMERO, DATA, CARACTER FROM KALDO.CLAUSULA_IN WHERE CHAVE = :1"),
    };
    // The plant is empty, so the statements find no rows; the check is that they run at all, which
    // takes the right table and column names. The same text '1' is bound to numeric and to text
    // keys alike, and the statement without a :1 is given it as well.
    for (const QString &sql : statements)
        EXPECT_NO_THROW(db->execute(sql, {{QStringLiteral("1"), Variant(QStringLiteral("1"))}})) << sql.toStdString();

    db->execute(QStringLiteral("INSERT INTO KALDO_VEN.LAYOUT_EXP (ID_LAYOUT_EXP, DESCRICAO) VALUES (5, 'ZPL')"));
    // The leading blank, the line breaks and the lower-case parameter, bound as ID_LAYOUT_EXP, are
    // part of the test: the adapter must recognise the block in this form and match the name
    // without regard to case. The value is the floating 5.0, which has to find the row with key 5.
    db->execute(QStringLiteral(" begin \n   kaldo_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp); \n end; "),
                {{QStringLiteral("ID_LAYOUT_EXP"), Variant(5.0)}});
    // The insert above left the column out, so a value in it comes from the routine. If the row
    // were missing, scalar() would give Null and this would fail too.
    EXPECT_FALSE(scalar(*db, QStringLiteral("SELECT DATA_UTILIZACAO FROM KALDO_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = 5")).isNull());
}

// kaldo_session and the current company belong to the session, as in the
// host's Oracle database: the host's published parameters and a station's
// company never reach another station on the same plant.
TEST_P(PlantSchema, SessionRowsAndCompanyArePrivate)
{
    db::createPlant(*db, {});
    // Opened after the plant exists, so both sessions work on the same tables and differ only in
    // what is private to each.
    auto other = openSecondSession(QStringLiteral("Other_Session"));

    // A session that has set no company gets Null, not 0 or a company left by someone else.
    EXPECT_TRUE(scalar(*db, QStringLiteral("select KALDO.PKG_KALDO.Get_Empresa EMPRESA from dual")).isNull());
    db->execute(QStringLiteral("BEGIN KALDO.PKG_KALDO.SET_EMPRESA(:empresa); END;"), {{QStringLiteral("empresa"), Variant(3.0)}});
    // Both sessions set their company before either reads it. With a shared value the first
    // session would now read 8 instead of 3.
    other->execute(QStringLiteral("BEGIN KALDO.PKG_KALDO.SET_EMPRESA(:empresa); END;"), {{QStringLiteral("empresa"), Variant(8.0)}});
    EXPECT_EQ(scalar(*db, QStringLiteral("select KALDO.PKG_KALDO.Get_Empresa EMPRESA from dual")).toInt(), 3);
    EXPECT_EQ(scalar(*other, QStringLiteral("select KALDO.PKG_KALDO.Get_Empresa EMPRESA from dual")).toInt(), 8);

    db->execute(QStringLiteral("INSERT INTO kaldo.kaldo_session (name, c_value, n_value) VALUES ('*BDE*USER NAME', 'ana', 1)"));
    // The same name in both sessions, so a shared table would show itself as two rows in the query
    // below, and only the value tells whose row it is.
    other->execute(QStringLiteral("INSERT INTO kaldo.kaldo_session (name, c_value, n_value) VALUES ('*BDE*USER NAME', 'bia', 1)"));
    const db::StatementResult mine =
        db->execute(QStringLiteral("select * from kaldo.kaldo_session where name like '*BDE*%' order by n_value"));
    ASSERT_EQ(mine.rows.size(), 1u);
    // The statement is a "select *", so this fixes the order of the table's columns as well as
    // their names. The C_VALUE read next relies on it, by index 1.
    EXPECT_EQ(db::oracleColumnNames(mine.columns),
              (QStringList{QStringLiteral("NAME"), QStringLiteral("C_VALUE"), QStringLiteral("N_VALUE")}));
    EXPECT_EQ(mine.rows[0][1].toString(), QStringLiteral("ana"));

    // Matches the rows of both sessions by name, but may delete only this session's row; the last
    // check finds the other one untouched.
    db->execute(QStringLiteral("delete kaldo.kaldo_session where name like '*BDE*%'"));
    EXPECT_EQ(count(*db, QStringLiteral("kaldo.kaldo_session")), 0);
    EXPECT_EQ(scalar(*other, QStringLiteral("select c_value from kaldo.kaldo_session")).toString(), QStringLiteral("bia"));
}

// A NUMBER(p,s) column holds its value at its scale on both backends, as
// in Oracle, however the value was written: bound, computed in the
// statement, inserted or updated. Sums of such columns then agree.
TEST_P(PlantSchema, NumbersAreStoredAtTheirColumnsScale)
{
    db::createPlant(*db, {});
    // Gives each column a value finer than its scale: 0.1 + 0.2 is slightly above 0.3 in binary,
    // 12.7 goes into a column without decimals, and 0.12345 has one decimal more than the column
    // keeps.
    db->execute(QStringLiteral("INSERT INTO KALDO_VEN.EMBALAGEM (ID_EMBALAGEM, DESCRICAO, PESO, QUANTIDADE_EMBALAGEM, "
                               "EMBALAGEM_INDIVIDUAL) VALUES (1, 'Caixa 0,3', :PESO, :QUANTIDADE, :INDIVIDUAL)"),
                {{QStringLiteral("PESO"), Variant(0.1 + 0.2)},   // 0.30000000000000004
                 {QStringLiteral("QUANTIDADE"), Variant(12.7)},
                 {QStringLiteral("INDIVIDUAL"), Variant(0.12345)}});
    const QString read = QStringLiteral("SELECT PESO, QUANTIDADE_EMBALAGEM, EMBALAGEM_INDIVIDUAL, PESO_EMBALAGEM_PLASTICA, "
                                        "DESCRICAO FROM KALDO_VEN.EMBALAGEM WHERE ID_EMBALAGEM = 1");
    db::StatementResult r = db->execute(read);
    ASSERT_EQ(r.rows.size(), 1u);
    // These comparisons are exact on purpose. A stored 0.30000000000000004 would pass a check with
    // a tolerance but fails against 0.3.
    EXPECT_EQ(r.rows[0][0].toDouble(), 0.3);      // NUMBER(12,3)
    EXPECT_EQ(r.rows[0][1].toDouble(), 13.0);     // NUMBER(5)
    EXPECT_EQ(r.rows[0][2].toDouble(), 0.1235);   // NUMBER(12,4)

    // In floating point 0.3 + 0.1 + 0.2 gives 0.6000000000000001, so the update must round to the
    // scale just as the insert did. The 1/3 must be a decimal division: it is stored as 0.333,
    // where an integer division would give 0.
    db->execute(QStringLiteral("UPDATE KALDO_VEN.EMBALAGEM SET PESO = PESO + 0.1 + 0.2, PESO_EMBALAGEM_PLASTICA = 1/3 "
                               "WHERE ID_EMBALAGEM = 1"));
    r = db->execute(read);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0][0].toDouble(), 0.6);
    EXPECT_EQ(r.rows[0][3].toDouble(), 0.333);
    EXPECT_EQ(r.rows[0][4].toString(), QStringLiteral("Caixa 0,3"));   // text is text
    // The sum comes out as exactly 0.6 only if the stored value was rounded; a leftover in the
    // last digits would remain as a tiny difference.
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT SUM(PESO) - 0.6 D FROM KALDO_VEN.EMBALAGEM")).toDouble(), 0.0);
}

KALDO_ON_BOTH_BACKENDS(PlantSchema);

// PostgreSQL: a plant server shared by several stations.
class PlantServer : public PlantTest {};

// The IN-clause staging rows are the session's own: two stations resolving
// orders at once each keep their key 9.
TEST_P(PlantServer, StagedInClauseRowsArePrivate)
{
    // Both sessions reach the plant that the fixture has already created, so these tests do not
    // call createPlant().
    auto other = openSecondSession(QStringLiteral("Other_Station"));
    const QString insert = QStringLiteral("INSERT INTO KALDO.CLAUSULA_IN ( CHAVE , \nNUMERO ) \nVALUES ( :CHAVE , :DADOS )");
    // The same key in both sessions with different values, 12.5 and 40, each given as text for a
    // numeric column. The first has a decimal comma that has to be converted on the way.
    db->execute(insert, {{QStringLiteral("CHAVE"), Variant(9)}, {QStringLiteral("DADOS"), Variant(QStringLiteral("12,5"))}});
    other->execute(insert, {{QStringLiteral("CHAVE"), Variant(9)}, {QStringLiteral("DADOS"), Variant(QStringLiteral("40"))}});
    other->execute(QStringLiteral("DELETE KALDO.CLAUSULA_IN WHERE CHAVE = :Chave"), {{QStringLiteral("Chave"), Variant(9)}});
    // In a shared table the DELETE of the other session would have taken this row as well, since
    // both carry key 9.
    EXPECT_DOUBLE_EQ(scalar(*db, QStringLiteral("select numero from kaldo.clausula_in where chave = 9")).toDouble(), 12.5);
    EXPECT_EQ(count(*other, QStringLiteral("kaldo.clausula_in")), 0);
}

// The staging rows are a session's scratch: the server keeps them out of its
// log, so a commit that wrote only them waits for no disk write.
TEST_P(PlantServer, StagedInClauseRowsAreNotLogged)
{
    // In pg_class the persistence 'u' marks an unlogged table, 'p' a permanent one and 't' a
    // temporary one. The check reads the catalogue entry of clausula_in_all, not of the name
    // clausula_in that the statements use.
    EXPECT_EQ(scalar(*db, QStringLiteral("select c.relpersistence from pg_class c join pg_namespace n on n.oid = c.relnamespace "
                                         "where n.nspname = 'kaldo' and c.relname = 'clausula_in_all'"))
                  .toString(),
              QStringLiteral("u"));
}

// After "SET ROLE KALDO_USER" the station still reaches everything it uses.
TEST_P(PlantServer, ApplicationRoleReachesThePlant)
{
    db->enableRole(QStringLiteral("KALDO_USER"), QStringLiteral("ANYTHING"));
    // Proves that the role was really taken. Without this the statements below could succeed with
    // the rights of the user who created the plant and would show nothing about the role.
    EXPECT_EQ(scalar(*db, QStringLiteral("select current_user from dual")).toString(), QStringLiteral("kaldo_user"));
    // From here on each statement needs another right of the role: calling routines, drawing from
    // a sequence, writing session rows and staging rows, and reading a plant table. A grant
    // missing from the schema shows as an exception at that line.
    db->execute(QStringLiteral("BEGIN KALDO.SET_NLS_PARAMETERS; END;"));
    db->execute(QStringLiteral("BEGIN KALDO.PKG_KALDO.SET_EMPRESA(:empresa); END;"), {{QStringLiteral("empresa"), Variant(1.0)}});
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT KALDO_PCP.SQ_LOTE_ENTRADA.NEXTVAL SEQUENCIAL FROM DUAL")).toInt64(), 10001);
    db->execute(QStringLiteral("INSERT INTO kaldo.kaldo_session (name, c_value, n_value) VALUES ('x', 'y', 1)"));
    db->execute(QStringLiteral("INSERT INTO KALDO.CLAUSULA_IN (CHAVE, DATA) VALUES (1, :DADOS)"),
                {{QStringLiteral("DADOS"), Variant(QStringLiteral("15/03/2024"))}});
    EXPECT_EQ(count(*db, QStringLiteral("kaldo.clausula_in")), 1);
    // The count of 0 is incidental, as this plant holds no lines; what matters is that the role
    // may read the table.
    EXPECT_EQ(count(*db, QStringLiteral("KALDO_PCP.LINHA_PRODUCAO")), 0);
}

// PostgreSQL alone, because these tests use roles and pg_class, which SQLite does not have.
INSTANTIATE_TEST_SUITE_P(Backends, PlantServer, ::testing::Values(BackendKind::PostgreSQL), backendName);

class DemoPlant : public DemoPlantTest {};

TEST_P(DemoPlant, HasTheCompanyLinesAndProducts)
{
    EXPECT_EQ(scalar(*db, QStringLiteral("select RAZAO_SOCIAL NOME from KALDO_FIS.EMPRESA WHERE Codigo_Empresa=:empresa"),
                     {{QStringLiteral("empresa"), Variant(1.0)}})
                  .toString(),
              QStringLiteral("Frigorífico Modelo do Sul Ltda"));
    // Has to come before the logo query, whose WHERE asks GET_EMPRESA. Without a company that
    // would be Null and match no row.
    db->execute(QStringLiteral("BEGIN KALDO.PKG_KALDO.SET_EMPRESA(:empresa); END;"), {{QStringLiteral("empresa"), Variant(1.0)}});
    const QByteArray logo =
        scalar(*db, QStringLiteral("SELECT LOGOTIPO FROM KALDO_FIS.EMPRESA\n WHERE CODIGO_EMPRESA = KALDO.PKG_KALDO.GET_EMPRESA")).toBytes();
    QImage image;
    // Qt detects the image format from the bytes, so this shows that the blob came through
    // unchanged enough to decode. An empty value, as from a missing row, fails here with 0 bytes
    // in the message.
    ASSERT_TRUE(image.loadFromData(logo)) << "logo of " << logo.size() << " bytes";
    EXPECT_GT(image.width(), 0);

    // A line without a supplier is turned into "-" by NVL, so it shows in the list instead of
    // being lost as an empty text. The ORDER BY makes the comparison below depend on the line
    // numbers, not on storage order.
    const db::StatementResult lines = db->execute(QStringLiteral(
        "SELECT NVL(FORNECEDOR_ESTEIRA_AUTOMAT, '-') FROM KALDO_PCP.LINHA_PRODUCAO "
        "WHERE ATIVA = 1 AND UTILIZA_ESTEIRA_AUTOMATIZADA = 1 AND CODIGO_EMPRESA = 1 ORDER BY ID_LINHA_PRODUCAO"));
    QStringList suppliers;
    for (const auto &row : lines.rows)
        suppliers << row[0].toString();
    EXPECT_EQ(suppliers, (QStringList{QStringLiteral("Asuan"), QStringLiteral("Aplipack"), QStringLiteral("Torfresma"),
                                      QStringLiteral("-")}));

    // A lower bound, so the demo may gain products without a change here.
    EXPECT_GE(count(*db, QStringLiteral("KALDO_VEN.PRODUTO")), 3);
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT DIAS_VALIDADE FROM KALDO_VEN.PRODUTO WHERE CODIGO_PRODUTO = :1"),
                     {{QStringLiteral("1"), Variant(QStringLiteral("2001"))}})
                  .toInt(),
              365);
    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT utiliza_rendimento FROM KALDO.CONFIG_KALDO")).toInt(), 0);
}

// Rows of the database's own catalogue, as text (the plant's statements
// never read the catalogue, so the adapter is bypassed).
std::vector<QStringList> catalogue(db::TDatabase &database, const QString &sql)
{
    std::vector<QStringList> rows;
    // Gives the driver's kind and its raw connection. The queries therefore run on the same
    // session as db, but without translation, so each backend needs its own SQL.
    const kaldo_host_session h = database.handle();
    if (h.driver == KALDO_DRIVER_SQLITE) {
        auto *c = static_cast<sqlite3 *>(h.native);
        sqlite3_stmt *st = nullptr;
        // An EXPECT does not stop the function. After a failed prepare st stays null, the loop
        // condition keeps it from being stepped, and the caller gets an empty list.
        EXPECT_EQ(sqlite3_prepare_v2(c, sql.toUtf8().constData(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(c);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            QStringList row;
            // The text pointer is valid only until the next step, so it is copied into a QString
            // at once. A NULL column gives a null pointer, which becomes an empty text.
            for (int i = 0; i < sqlite3_column_count(st); ++i)
                row << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)));
            rows.push_back(row);
        }
        sqlite3_finalize(st);
        return rows;
    }
    PGresult *r = PQexec(static_cast<PGconn *>(h.native), sql.toUtf8().constData());
    // A failed query has no tuples, so the loop below is skipped and the result is still cleared.
    EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQresultErrorMessage(r);
    for (int i = 0; i < PQntuples(r); ++i) {
        QStringList row;
        for (int j = 0; j < PQnfields(r); ++j)
            row << QString::fromUtf8(PQgetvalue(r, i, j));
        rows.push_back(row);
    }
    // Only after the loop: the pointers from PQgetvalue point into the result.
    PQclear(r);
    return rows;
}

// A sequence SQ_<NAME> feeds the columns ID_<NAME> and <NAME> of every plant
// table (schema/plant/50_kaldo_pcp.sql): after the demo's rows, each one's
// next value is above every value those columns hold, so a station never
// takes a key (or a box number, read as a number) that a seed row has.
TEST_P(DemoPlant, EverySequenceStartsAboveTheKeysItFeeds)
{
    const bool sqlite = GetParam() == BackendKind::SQLite;
    // SQLite has no sequences of its own, so the plant keeps them in the table kaldo_sequence.
    // Both queries give names of the form schema.sequence, which the code below takes apart at the
    // dot.
    const auto sequences = catalogue(*db, sqlite ? QStringLiteral("SELECT sequence_name FROM kaldo_sequence")
                                                 : QStringLiteral("SELECT sequence_schema || '.' || sequence_name "
                                                                  "FROM information_schema.sequences "
                                                                  "WHERE sequence_schema LIKE 'kaldo%'"));
    // Table (schema.table) and column names, lower case.
    const auto columns = catalogue(*db, sqlite ? QStringLiteral("SELECT lower(m.name), lower(p.name) FROM sqlite_master m, "
                                                                "pragma_table_info(m.name) p WHERE m.type = 'table' "
                                                                "AND m.name LIKE 'kaldo%.%'")
                                               : QStringLiteral("SELECT c.table_schema || '.' || c.table_name, c.column_name "
                                                                "FROM information_schema.columns c JOIN information_schema.tables t "
                                                                "ON t.table_schema = c.table_schema AND t.table_name = c.table_name "
                                                                "WHERE t.table_type = 'BASE TABLE' AND c.table_schema LIKE 'kaldo%'"));
    // Without a lower bound a catalogue query that finds nothing would let the loop, and so the
    // test, pass without checking anything.
    ASSERT_GE(sequences.size(), 5u);
    int fedColumns = 0;
    for (const QStringList &sequence : sequences) {
        const QString name = sequence[0].toLower();
        // For kaldo_pcp.sq_lote_entrada the part after the dot is sq_lote_entrada, and without its
        // first three characters lote_entrada. The columns looked for are then id_lote_entrada and
        // lote_entrada.
        const QString fed = name.section(QLatin1Char('.'), 1).mid(3);   // sq_<name> -> <name>
        // Drawn once for each sequence and compared with the columns it feeds. The draw uses the
        // number up, which does no harm in a plant made for this test.
        const int64_t next = scalar(*db, QStringLiteral("SELECT %1.NEXTVAL SEQUENCIAL FROM DUAL").arg(name)).toInt64();
        for (const QStringList &column : columns) {
            // Both names are compared in lower case, which the catalogue queries and toLower()
            // above provide.
            if (column[1] != fed && column[1] != QStringLiteral("id_") + fed)
                continue;
            ++fedColumns;
            // The cast makes the maximum numeric. A box number may be stored as text, and as text
            // '9' would rank above '10'. On SQLite the table name is quoted whole because it
            // contains the dot.
            const QString maxSql = sqlite ? QStringLiteral("SELECT max(CAST(\"%2\" AS REAL)) FROM \"%1\"").arg(column[0], column[1])
                                          : QStringLiteral("SELECT max(%2::numeric) FROM %1").arg(column[0], column[1]);
            // max() returns one row even for an empty table. Its Null arrives as an empty text and
            // converts to 0, so a column without rows passes with any positive next value.
            const double highest = catalogue(*db, maxSql).at(0).at(0).toDouble();
            // Strictly greater: an equal value would already be the key of a seed row.
            EXPECT_GT(double(next), highest) << name.toStdString() << " feeds " << column.join(QLatin1Char('.')).toStdString();
        }
    }
    // lote_entrada, numero_caixa, producao_automatica, lote_separacao at least.
    EXPECT_GE(fedColumns, 4);
}

KALDO_ON_BOTH_BACKENDS(DemoPlant);

// Every file of the schema folders is embedded: a file missing from
// schema/schema.qrc would silently leave its tables out of every plant.
TEST(PlantSchemaResources, ListEveryFileOfTheSchemaFolders)
{
    // Must run before the ":/schema/" paths are read, or the folders could appear empty.
    initSchemaResources();
    // The schema folder in the source tree, handed in by the build as a string macro.
    const QString root = QStringLiteral(KALDO_SCHEMA_DIR);
    // Both sets hold paths relative to the schema folder, such as plant/50_kaldo_pcp.sql, so they
    // can be compared directly.
    QSet<QString> onDisk, embedded;
    // Only these four folders are compared; a new schema folder has to be added here to be
    // covered.
    for (const char *folder : {"plant", "postgresql", "sqlite", "demo"}) {
        QDirIterator disk(root + QLatin1Char('/') + QLatin1String(folder), QDir::Files, QDirIterator::Subdirectories);
        // Cuts off the root and the slash after it, which is the reason for the + 1.
        while (disk.hasNext())
            onDisk.insert(disk.next().mid(root.size() + 1));
        QDirIterator res(QStringLiteral(":/schema/") + QLatin1String(folder), QDir::Files, QDirIterator::Subdirectories);
        // The prefix is cut by its own length, final slash included, so the rest has the same form
        // as the paths from disk.
        while (res.hasNext())
            embedded.insert(res.next().mid(int(qstrlen(":/schema/"))));
    }
    // Guards against a wrong root path, where empty sets on both sides would agree.
    EXPECT_FALSE(onDisk.isEmpty());
    for (const QString &file : onDisk)
        EXPECT_TRUE(embedded.contains(file)) << file.toStdString() << " is not listed in schema/schema.qrc";
    // The reverse direction finds a file that is still embedded in the binary but is gone from the
    // folder.
    for (const QString &file : embedded)
        EXPECT_TRUE(onDisk.contains(file)) << file.toStdString() << " is listed in schema/schema.qrc but missing";
}

}  // namespace
}  // namespace kaldo::test
