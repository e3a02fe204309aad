// Statements prepared once and kept per connection: results stay right when
// the schema changes under a kept statement, and on a SQLite file a second
// connection waits for the first one's write instead of failing.
#include "db/database.h"
#include "db/query.h"
#include "support/db_fixture.h"

#include <atomic>
#include <sqlite3.h>
#include <chrono>
#include <thread>

namespace kaldo::test {
namespace {

class StatementCache : public BackendTest {};
KALDO_ON_BOTH_BACKENDS(StatementCache);

TEST_P(StatementCache, AKeptStatementFollowsTheSchemaAndItsParameters)
{
    db->execute(QStringLiteral("CREATE TABLE caixa (id NUMERIC(10), peso NUMERIC(10,3))"));
    db->execute(QStringLiteral("INSERT INTO caixa VALUES (1, 1.5)"));
    db->execute(QStringLiteral("INSERT INTO caixa VALUES (2, 2.25)"));
    const QString sql = QStringLiteral("SELECT peso FROM caixa WHERE id = :id");
    for (int round = 0; round < 2; ++round) {
        for (const auto &[id, peso] : {std::pair{1, 1.5}, std::pair{2, 2.25}}) {
            db::TQuery q(db->databaseName());
            q.setSQL(sql);
            q.paramByName(QStringLiteral("id")).setAsString(QString::number(id));   // text meeting a number column
            q.open();
            ASSERT_EQ(q.recordCount(), 1) << "round " << round << " id " << id;
            EXPECT_DOUBLE_EQ(q.fieldByName(QStringLiteral("peso")).asFloat(), peso);
        }
        db::TQuery todas(db->databaseName());
        todas.setSQL(QStringLiteral("SELECT * FROM caixa WHERE id = 1"));
        todas.open();
        EXPECT_DOUBLE_EQ(todas.fieldByName(QStringLiteral("peso")).asFloat(), 1.5) << "round " << round;
        EXPECT_EQ(todas.fieldByName(QStringLiteral("id")).asInteger(), 1) << "round " << round;
        // The same for a query that may only read (its own transaction).
        db::TQuery soLeitura(db->databaseName());
        soLeitura.setSQL(QStringLiteral("SELECT * FROM caixa WHERE id = 2"));
        soLeitura.openReadOnly();
        EXPECT_DOUBLE_EQ(soLeitura.fieldByName(QStringLiteral("peso")).asFloat(), 2.25) << "round " << round;
        EXPECT_EQ(soLeitura.fieldNames().first(), round == 0 ? QStringLiteral("ID") : QStringLiteral("PESO"))
            << "round " << round;
        // The table is made again with its columns in another order.
        db->execute(QStringLiteral("DROP TABLE caixa"));
        db->execute(QStringLiteral("CREATE TABLE caixa (peso NUMERIC(10,3), id NUMERIC(10))"));
        db->execute(QStringLiteral("INSERT INTO caixa VALUES (1.5, 1)"));
        db->execute(QStringLiteral("INSERT INTO caixa VALUES (2.25, 2)"));
    }
    // A statement that failed leaves the next run of the same text clean.
    db::TQuery falha(db->databaseName());
    falha.setSQL(QStringLiteral("INSERT INTO caixa (id, peso) VALUES (:id, 1 / :zero)"));
    falha.paramByName(QStringLiteral("id")).setAsInteger(3);
    falha.paramByName(QStringLiteral("zero")).setAsInteger(0);
    EXPECT_THROW(falha.execSQL(), db::EDatabaseError);
    falha.paramByName(QStringLiteral("zero")).setAsInteger(4);
    falha.execSQL();
    EXPECT_EQ(db->execute(QStringLiteral("SELECT COUNT(*) FROM caixa WHERE id = 3")).rows.at(0).at(0).toInt(), 1);
}

// A query opened again keeps what it worked out for its text (the text
// joined from its lines, the adapted form, the result's column names) only
// while the text, the schema and the connection behind its name stay.
TEST_P(StatementCache, AQueryOpenedAgainFollowsItsLinesTheSchemaAndItsConnection)
{
    const auto criaCaixa = [](db::TDatabase &d, const char *colunas, const char *valores) {
        d.execute(QStringLiteral("CREATE TABLE caixa (%1)").arg(QLatin1String(colunas)));
        d.execute(QStringLiteral("INSERT INTO caixa VALUES (%1)").arg(QLatin1String(valores)));
    };
    criaCaixa(*db, "id NUMERIC(10), peso NUMERIC(10,3)", "1, 1.5");
    db::TQuery q(db->databaseName());
    q.setSQL(QStringLiteral("SELECT *\nFROM caixa"));
    q.open();
    EXPECT_EQ(q.fieldNames(), (QStringList{QStringLiteral("ID"), QStringLiteral("PESO")}));

    // Lines edited in place.
    q.sql()[0] = QStringLiteral("SELECT peso, id");
    q.open();
    EXPECT_EQ(q.fieldNames(), (QStringList{QStringLiteral("PESO"), QStringLiteral("ID")}));
    q.sql() << QStringLiteral("WHERE id = :id");
    q.paramByName(QStringLiteral("id")).setAsInteger(2);
    q.open();
    EXPECT_TRUE(q.isEmpty());
    q.paramByName(QStringLiteral("id")).setAsInteger(1);
    q.open();
    EXPECT_DOUBLE_EQ(q.fieldByName(QStringLiteral("PESO")).asFloat(), 1.5);

    // The schema changed under the same text: the new column's name.
    q.setSQL(QStringLiteral("SELECT * FROM caixa"));
    q.open();
    db->execute(QStringLiteral("DROP TABLE caixa"));
    criaCaixa(*db, "id NUMERIC(10), peso_liquido NUMERIC(10,3)", "1, 2.5");
    q.open();
    EXPECT_EQ(q.fieldNames(), (QStringList{QStringLiteral("ID"), QStringLiteral("PESO_LIQUIDO")}));

    // The connection closed and opened again, then a newer connection
    // under the same name on the other backend (another placeholder form).
    q.setSQL(QStringLiteral("SELECT peso_liquido FROM caixa WHERE id = :id"));
    q.paramByName(QStringLiteral("id")).setAsInteger(1);
    q.open();
    db->close();
    db->open();
    q.open();
    EXPECT_DOUBLE_EQ(q.fieldByName(QStringLiteral("PESO_LIQUIDO")).asFloat(), 2.5);
    const BackendKind outro = GetParam() == BackendKind::SQLite ? BackendKind::PostgreSQL : BackendKind::SQLite;
    ScratchDatabase outraBase(outro);
    {
        db::TDatabase outra(db->databaseName());
        QStringList params{QStringLiteral("SERVER NAME=") + outraBase.url()};
        if (outro == BackendKind::SQLite)
            params << QStringLiteral("USER NAME=tester");
        outra.setParams(params);
        criaCaixa(outra, "id NUMERIC(10), peso_liquido NUMERIC(10,3)", "1, 3.5");
        q.open();
        EXPECT_EQ(outra.dialect(), outro == BackendKind::SQLite ? db::Dialect::SQLite : db::Dialect::PostgreSQL);
        EXPECT_DOUBLE_EQ(q.fieldByName(QStringLiteral("PESO_LIQUIDO")).asFloat(), 3.5);
        q.close();
    }
    q.open();
    EXPECT_DOUBLE_EQ(q.fieldByName(QStringLiteral("PESO_LIQUIDO")).asFloat(), 2.5);
}

TEST(SqliteFile, WritesWaitTheirTurnAcrossConnectionsInTheWriteAheadLog)
{
    ScratchDatabase arquivo(BackendKind::SQLite);
    auto abre = [&](const QString &nome) {
        auto d = std::make_unique<db::TDatabase>(nome);
        d->setParams({QStringLiteral("SERVER NAME=") + arquivo.url()});
        d->open();
        return d;
    };
    auto estacao = abre(QStringLiteral("Estacao_A"));
    auto ferramenta = abre(QStringLiteral("Ferramenta_B"));
    auto pragma = [&](const char *sql) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(static_cast<sqlite3 *>(estacao->handle().native), sql, -1, &st, nullptr);
        QString valor;
        if (sqlite3_step(st) == SQLITE_ROW)
            valor = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return valor;
    };
    EXPECT_EQ(pragma("PRAGMA journal_mode"), QStringLiteral("wal"));
    EXPECT_EQ(pragma("PRAGMA synchronous"), QStringLiteral("2")) << "FULL";
    estacao->execute(QStringLiteral("CREATE TABLE registro (origem VARCHAR(10))"));

    std::atomic<bool> escrevendo{false};
    std::thread escrita([&] {
        db::TTransacao t(*estacao);
        estacao->execute(QStringLiteral("INSERT INTO registro VALUES ('estacao')"));
        escrevendo = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        t.Commit();
    });
    while (!escrevendo)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Reading goes on while the other connection writes...
    EXPECT_EQ(ferramenta->execute(QStringLiteral("SELECT COUNT(*) FROM registro")).rows.at(0).at(0).toInt(), 0);
    // ...and a write waits for the other one's commit instead of failing.
    EXPECT_NO_THROW(ferramenta->execute(QStringLiteral("INSERT INTO registro VALUES ('ferramenta')")));
    escrita.join();
    EXPECT_EQ(ferramenta->execute(QStringLiteral("SELECT COUNT(*) FROM registro")).rows.at(0).at(0).toInt(), 2);
}

}  // namespace
}  // namespace kaldo::test
