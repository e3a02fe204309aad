// Which failures are the database being unavailable
// (EDatabaseError::unavailable), as the backend that knows the cause marks
// them: a statement the database refuses is not; a full SQLite database and
// a statement cancelled by the server's time-out are. (A lost connection:
// test_connection_loss.cpp.)
#include "db/database.h"
#include "support/db_fixture.h"

#include <functional>
#include <libpq-fe.h>
#include <optional>
#include <sqlite3.h>

namespace kaldo::test {
namespace {

class DatabaseUnavailable : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        db->execute(QStringLiteral("CREATE TABLE marca (texto VARCHAR(4000) NOT NULL)"));
    }
    // The failure of sql, or nullopt when it ran.
    std::optional<db::EDatabaseError> falha(const QString &sql, const db::Variant &texto = db::Variant::null())
    {
        try {
            if (sql.contains(QLatin1String(":texto")))
                db->execute(sql, {{QStringLiteral("texto"), texto}});
            else
                db->execute(sql);
        } catch (const db::EDatabaseError &e) {
            return e;
        }
        return std::nullopt;
    }
};
KALDO_ON_BOTH_BACKENDS(DatabaseUnavailable);

TEST_P(DatabaseUnavailable, AStatementTheDatabaseRefusesIsNot)
{
    for (const QString &sql : {QStringLiteral("SELECT * FROM SEM_ESTA_TABELA"), QStringLiteral("INSERT INTO marca VALUES (:texto)")}) {
        SCOPED_TRACE(sql.toStdString());
        const auto e = falha(sql);
        ASSERT_TRUE(e.has_value());
        EXPECT_FALSE(e->unavailable()) << e->what();
        EXPECT_FALSE(db::isDatabaseUnavailable(*e));
    }
}

TEST_P(DatabaseUnavailable, AFullDatabaseOrAStatementPastTheServersTimeOutIs)
{
    std::optional<db::EDatabaseError> e;
    if (GetParam() == BackendKind::SQLite) {
        // The file may not grow: SQLITE_FULL, as on a full disk.
        auto *sqlite = static_cast<sqlite3 *>(db->handle().native);
        ASSERT_EQ(sqlite3_exec(sqlite, "PRAGMA main.max_page_count = 1", nullptr, nullptr, nullptr), SQLITE_OK);
        e = falha(QStringLiteral("INSERT INTO marca VALUES (:texto)"), db::Variant(QString(20000, QLatin1Char('x'))));
        ASSERT_TRUE(e.has_value());
        EXPECT_TRUE(e->message().contains(QStringLiteral("full"))) << e->what();
    } else {
        auto *pg = static_cast<PGconn *>(db->handle().native);
        PQclear(PQexec(pg, "SET statement_timeout = 100"));
        e = falha(QStringLiteral("SELECT pg_sleep(10) AS n"));
        ASSERT_TRUE(e.has_value());
    }
    EXPECT_TRUE(e->unavailable()) << e->what();
    EXPECT_TRUE(db::isDatabaseUnavailable(*e));
}

}  // namespace
}  // namespace kaldo::test
