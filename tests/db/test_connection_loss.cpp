// The plant server going away under a running session: the statement that
// was running fails (never run twice), and the next one connects again with
// the session as it was (role, company, published session parameters). A
// server that accepts the connection and never answers makes connecting
// fail within the connect time-out.
#include "db/database.h"
#include "db/plant_schema.h"
#include "db/query.h"
#include "support/db_fixture.h"
#include "support/pg_cluster.h"
#include "support/run_program.h"

#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <libpq-fe.h>
#include <thread>
#include <unistd.h>
#include <csignal>

namespace kaldo::test {
namespace {

QString valor(db::TDatabase &d, const QString &sql)
{
    const db::StatementResult r = d.execute(sql);
    return r.rows.empty() ? QStringLiteral("<no row>") : r.rows.at(0).at(0).toString();
}

// A query that may only read (a label layout's), as the engine runs it:
// sent with its READ ONLY transaction in one round trip.
QString valorSoLeitura(const QString &sql)
{
    db::TQuery q(QStringLiteral("Data_Base"));
    q.setSQL(sql);
    q.openReadOnly();
    return q.isEmpty() ? QStringLiteral("<no row>") : q.fields(0).asString();
}

// Until the server runs a statement holding pg_sleep(30) (10 s at most).
void esperaOServidorRodarOSono(ClusterProprio &cluster)
{
    PGconn *observador = PQconnectdb(cluster.url().toUtf8().constData());
    for (int i = 0; i < 200; ++i) {
        PGresult *r = PQexec(observador, "SELECT 1 FROM pg_stat_activity WHERE query LIKE '%pg_sleep(30)%' "
                                         "AND pid <> pg_backend_pid()");
        const bool rodando = PQntuples(r) > 0;
        PQclear(r);
        if (rodando)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    PQfinish(observador);
}

QString usuarioCorrente(db::TDatabase &d)
{
    PGresult *r = PQexec(static_cast<PGconn *>(d.handle().native), "SELECT current_user");
    const QString u = PQntuples(r) == 1 ? QString::fromUtf8(PQgetvalue(r, 0, 0)) : QString::fromUtf8(PQresultErrorMessage(r));
    PQclear(r);
    return u;
}

TEST(ConnectionLoss, TheNextStatementAfterARestartRunsInTheSessionAsItWas)
{
    ClusterProprio cluster;
    ASSERT_TRUE(cluster.ok());
    db::TDatabase database(QStringLiteral("Data_Base"));
    database.setParams({QStringLiteral("SERVER NAME=") + cluster.url()});
    database.open();
    db::createPlant(database, {});
    database.enableRole(QStringLiteral("KALDO_USER"), QStringLiteral("x"));
    database.execute(QStringLiteral("BEGIN KALDO.PKG_KALDO.SET_EMPRESA(:E); END;"), {{QStringLiteral("E"), db::Variant(7.0)}});
    database.execute(QStringLiteral("INSERT INTO KALDO.KALDO_SESSION (NAME, C_VALUE) VALUES ('ESTACAO', 'ESTACAO-1')"));
    ASSERT_EQ(usuarioCorrente(database), QStringLiteral("kaldo_user"));

    for (int rodada = 0; rodada < 2; ++rodada) {
        SCOPED_TRACE(rodada);
        ASSERT_TRUE(cluster.restart());
        EXPECT_EQ(valor(database, QStringLiteral("SELECT KALDO.PKG_KALDO.GET_EMPRESA EMPRESA FROM DUAL")), QStringLiteral("7"));
        EXPECT_EQ(valor(database, QStringLiteral("SELECT C_VALUE FROM KALDO.KALDO_SESSION WHERE NAME = 'ESTACAO'")),
                  QStringLiteral("ESTACAO-1"));
        EXPECT_EQ(usuarioCorrente(database), QStringLiteral("kaldo_user"));
    }
}

TEST(ConnectionLoss, AStatementRunningWhenTheServerGoesAwayFailsAndIsNotRepeated)
{
    ClusterProprio cluster;
    ASSERT_TRUE(cluster.ok());
    db::TDatabase database(QStringLiteral("Data_Base"));
    database.setParams({QStringLiteral("SERVER NAME=") + cluster.url()});
    database.open();
    db::createPlant(database, {});
    database.execute(QStringLiteral("CREATE TABLE marca (n NUMERIC)"));

    std::atomic<bool> terminou{false};
    QString erro;
    bool indisponivel = false;
    std::thread longa([&] {
        try {
            // Writes its row only after the sleep: a repeated run would leave one.
            database.execute(QStringLiteral("INSERT INTO marca SELECT 1 FROM (SELECT pg_sleep(30) FROM DUAL) x"));
        } catch (const db::EDatabaseError &e) {
            erro = e.message();
            indisponivel = e.unavailable();
        }
        terminou = true;
    });
    // Waits until the server runs it, then restarts the server.
    esperaOServidorRodarOSono(cluster);
    ASSERT_TRUE(cluster.restart());
    longa.join();
    EXPECT_TRUE(erro.contains(QStringLiteral("connection to the PostgreSQL server was lost"))) << erro.toStdString();
    EXPECT_TRUE(erro.contains(QStringLiteral("not repeated"))) << erro.toStdString();
    EXPECT_TRUE(indisponivel) << "a lost connection is the database unavailable, not the statement wrong";
    EXPECT_EQ(valor(database, QStringLiteral("SELECT COUNT(*) N FROM marca")), QStringLiteral("0"));
}

TEST(ConnectionLoss, AServerThatNeverAnswersFailsTheConnectionWithinItsTimeOut)
{
    QTcpServer mudo;   // accepts connections (the kernel does) and never answers
    ASSERT_TRUE(mudo.listen(QHostAddress::LocalHost, 0));
    qputenv("KALDO_PG_CONNECT_TIMEOUT_S", "2");
    db::TDatabase database(QStringLiteral("Data_Base"));
    database.setParams({QStringLiteral("SERVER NAME=postgresql://postgres@127.0.0.1:%1/plant").arg(mudo.serverPort())});
    QString erro;
    try {
        database.open();
    } catch (const db::EDatabaseError &e) {
        erro = e.message();
    }
    qunsetenv("KALDO_PG_CONNECT_TIMEOUT_S");
    EXPECT_TRUE(erro.contains(QStringLiteral("timeout expired"))) << erro.toStdString();
    EXPECT_TRUE(erro.contains(QStringLiteral("PG_CONNECT_TIMEOUT_S"))) << erro.toStdString();
    EXPECT_FALSE(database.connected());
}

// A server that keeps the connection open and stops answering (its
// process stopped, as on a frozen host): the statement fails once the
// station's wait for the answer is over, and once the server answers again
// the next statement connects again and runs.
TEST(ConnectionLoss, AServerThatStopsAnsweringFailsTheStatementWithinItsTimeOut)
{
    ClusterProprio cluster;
    ASSERT_TRUE(cluster.ok());
    qputenv("KALDO_PG_RESULT_TIMEOUT_MS", "1500");
    db::TDatabase database(QStringLiteral("Data_Base"));
    database.setParams({QStringLiteral("SERVER NAME=") + cluster.url()});
    database.open();
    qunsetenv("KALDO_PG_RESULT_TIMEOUT_MS");

    // A statement alone, and a read-only query with its transaction.
    const std::function<QString()> paradas[] = {
        [&] { return valor(database, QStringLiteral("SELECT 1 N")); },
        [] { return valorSoLeitura(QStringLiteral("SELECT 1 N")); },
    };
    for (const auto &parada : paradas) {
        const pid_t servidor = pid_t(valor(database, QStringLiteral("SELECT pg_backend_pid()")).toLongLong());
        ASSERT_GT(servidor, 0);
        ASSERT_EQ(::kill(servidor, SIGSTOP), 0);
        struct Continua {
            pid_t pid;
            ~Continua() { ::kill(pid, SIGCONT); }
        } continua{servidor};

        QString erro;
        try {
            parada();
        } catch (const db::EDatabaseError &e) {
            erro = e.message();
        }
        EXPECT_TRUE(erro.contains(QStringLiteral("did not answer within 1500 ms (PG_RESULT_TIMEOUT_MS)"))) << erro.toStdString();
        EXPECT_TRUE(erro.contains(QStringLiteral("may or may not have taken effect"))) << erro.toStdString();

        ::kill(servidor, SIGCONT);
        EXPECT_EQ(valorSoLeitura(QStringLiteral("SELECT 3 N")), QStringLiteral("3"));
        EXPECT_EQ(valor(database, QStringLiteral("SELECT 2 N")), QStringLiteral("2"));
        EXPECT_NE(valor(database, QStringLiteral("SELECT pg_backend_pid()")).toLongLong(), qlonglong(servidor))
            << "a new server process serves the session";
    }
}

// A read-only query that was running when the server went away fails as any
// statement does, and the next one (read-only or not) connects again.
TEST(ConnectionLoss, AReadOnlyQueryRunningWhenTheServerGoesAwayFailsAndTheNextRuns)
{
    ClusterProprio cluster;
    ASSERT_TRUE(cluster.ok());
    db::TDatabase database(QStringLiteral("Data_Base"));
    database.setParams({QStringLiteral("SERVER NAME=") + cluster.url()});
    database.open();

    QString erro;
    std::thread longa([&] {
        try {
            valorSoLeitura(QStringLiteral("SELECT 1 N FROM (SELECT pg_sleep(30)) x"));
        } catch (const db::EDatabaseError &e) {
            erro = e.message();
        }
    });
    esperaOServidorRodarOSono(cluster);
    ASSERT_TRUE(cluster.restart());
    longa.join();
    EXPECT_TRUE(erro.contains(QStringLiteral("connection to the PostgreSQL server was lost"))) << erro.toStdString();
    EXPECT_EQ(valorSoLeitura(QStringLiteral("SELECT 4 N")), QStringLiteral("4"));
    EXPECT_EQ(valor(database, QStringLiteral("SELECT 5 N")), QStringLiteral("5"));
}

}  // namespace
}  // namespace kaldo::test
