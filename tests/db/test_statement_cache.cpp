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
