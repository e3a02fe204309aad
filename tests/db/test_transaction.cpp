// One session shared by threads: a transaction holds the session for its
// whole extent, so another thread's statement (through the same connection
// or another one attached to the same session) waits instead of running
// inside it and vanishing with its rollback.
#include "db/database.h"
#include "db/query.h"
#include "support/db_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace kaldo::test {
namespace {

// Each test starts with an empty one-column table, marca, whose rows record which writer's insert
// survived.
class SharedSession : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        db->execute(QStringLiteral("CREATE TABLE marca (origem VARCHAR(10))"));
    }
    // Sorted by the query, so the expected lists don't depend on insertion order.
    QStringList origens()
    {
        QStringList out;
        for (const auto &row : db->execute(QStringLiteral("SELECT origem FROM marca ORDER BY origem")).rows)
            out << row.at(0).toString();
        return out;
    }
};
KALDO_ON_BOTH_BACKENDS(SharedSession);

TEST_P(SharedSession, AnotherThreadsStatementWaitsForTheTransactionAndSurvivesItsRollback)
{
    // A second connection object on the same session as db: the loop sends the competing insert
    // first through db itself, then through this one, and expects the same wait from both.
    db::TDatabase outra(QStringLiteral("Host_Base"));
    outra.attachHandle(db->handle());
    for (db::TDatabase *via : {db.get(), &outra}) {
        SCOPED_TRACE(via->databaseName().toStdString());
        db->execute(QStringLiteral("DELETE FROM marca"));
        // Atomic because two threads share them. dentro goes up only after the transaction has
        // made its insert, so the competing statement cannot start too early; terminou goes up
        // just before the rollback, and inseriu only once the competing insert has returned.
        std::atomic<bool> dentro{false}, terminou{false}, inseriu{false};
        std::thread transacao([&] {
            db::TTransacao t(*db);
            db->execute(QStringLiteral("INSERT INTO marca VALUES ('desfeita')"));
            dentro = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_FALSE(inseriu.load()) << "the other thread's statement ran inside the transaction";
            terminou = true;
            // no Commit: rolled back here
        });
        while (!dentro)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        via->execute(QStringLiteral("INSERT INTO marca VALUES ('mantida')"));
        inseriu = true;
        // If the insert had returned during the 300 ms sleep, terminou would still be false here.
        EXPECT_TRUE(terminou.load()) << "the statement did not wait for the transaction";
        transacao.join();
        // 'desfeita' went with the rollback, while 'mantida' ran after it and stays.
        EXPECT_EQ(origens(), QStringList{QStringLiteral("mantida")});
    }
}

TEST_P(SharedSession, ABlockIsAllOrNothingAndACommittedTransactionStays)
{
    // The first insert is valid and the second names a table that was not created, so the error
    // must also undo 'bloco'.
    EXPECT_THROW(db->execute(QStringLiteral("BEGIN INSERT INTO marca VALUES ('bloco'); INSERT INTO nada VALUES (1); END;")),
                 db::EDatabaseError);
    EXPECT_TRUE(origens().isEmpty());
    {
        db::TTransacao externa(*db);
        db->execute(QStringLiteral("INSERT INTO marca VALUES ('a')"));
        db->execute(QStringLiteral("BEGIN INSERT INTO marca VALUES ('b'); END;"));   // part of the outer one
        externa.Commit();
    }
    EXPECT_EQ(origens(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_P(SharedSession, CloseDataSetsClosesOnlyTheCallingThreadsQueries)
{
    db->execute(QStringLiteral("INSERT INTO marca VALUES ('x')"));
    db::TQuery minha(db->databaseName());
    minha.setSQL(QStringLiteral("SELECT origem FROM marca"));
    minha.open();
    // Declared here so that it outlives the thread, but opened inside it: the opening thread is
    // what decides whether closeDataSets reaches it. The join ensures it is open before that call.
    db::TQuery deOutra(db->databaseName());
    std::thread([&] {
        deOutra.setSQL(QStringLiteral("SELECT origem FROM marca"));
        deOutra.open();
    }).join();
    db->closeDataSets();
    EXPECT_FALSE(minha.active());
    EXPECT_TRUE(deOutra.active()) << "another thread's rows were pulled away";
    EXPECT_EQ(deOutra.fieldByName(QStringLiteral("origem")).asString(), QStringLiteral("x"));
}

}  // namespace
}  // namespace kaldo::test
