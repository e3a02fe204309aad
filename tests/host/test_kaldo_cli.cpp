// The kaldo program as a person runs it: the real binary in its own
// process, on a fresh database of each backend.
#include "support/db_fixture.h"
#include "support/run_program.h"
#include "support/stats_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <memory>
#include <random>
#include <sqlite3.h>

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

std::ostream &operator<<(std::ostream &os, const Outcome &r)
{
    return os << "exit " << r.exitCode << "\n--- stdout\n" << r.out.toStdString() << "--- stderr\n" << r.err.toStdString();
}

// Settings come only from the command line and what a test sets: no
// kaldo.ini and no KALDO_* account of the machine running the tests.
QProcessEnvironment cleanEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *key : {"KALDO_SERVER_NAME", "KALDO_USER_NAME", "KALDO_PASSWORD", "KALDO_ROLE_PASSWORD",
                            "KALDO_DEFAULT_COMPANY"})
        env.remove(QString::fromLatin1(key));
    env.insert(QStringLiteral("KALDO_CONFIG"), QDir::tempPath() + QStringLiteral("/kaldo-tests-no-such.ini"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

Outcome kaldo(const QStringList &args, const QString &program = QStringLiteral(KALDO_BIN),
          const QProcessEnvironment &env = cleanEnvironment(), const QString &workingDir = {})
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.start(program, args);
    Outcome r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(90000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("kaldo did not start or did not finish: ") + p.errorString();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A loopback port on which nothing listens (it did a moment ago).
quint16 closedPort()
{
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

class KaldoCli : public kaldo::test::BackendTest {
protected:
    Outcome sql(const QStringList &args) { return kaldo(QStringList{QStringLiteral("sql"), QStringLiteral("--db"), scratch->url()} + args); }
    Outcome init(const QStringList &extra = {})
    {
        return kaldo(QStringList{QStringLiteral("db"), QStringLiteral("init"), QStringLiteral("--db"), scratch->url()} + extra);
    }
};

const QString kNextBox = QStringLiteral("SELECT KALDO_PCP.SQ_NUMERO_CAIXA.NEXTVAL SEQUENCIAL FROM DUAL");

// Runs native SQL on a test database, past the kaldo program; the first
// column of every row, as text. A failure fails the test and gives nothing.
QStringList nativeRows(kaldo::test::BackendKind kind, const QString &url, const QString &sql)
{
    QStringList rows;
    if (kind == kaldo::test::BackendKind::SQLite) {
        sqlite3 *c = nullptr;
        if (sqlite3_open_v2(url.mid(int(qstrlen("sqlite:"))).toUtf8().constData(), &c, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << url.toStdString() << ": " << sqlite3_errmsg(c);
            sqlite3_close(c);
            return rows;
        }
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(c, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
            ADD_FAILURE() << sql.toStdString() << ": " << sqlite3_errmsg(c);
        while (st && sqlite3_step(st) == SQLITE_ROW)
            rows << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(c);
        return rows;
    }
    PGconn *c = PQconnectdb(url.toUtf8().constData());
    PGresult *r = PQexec(c, sql.toUtf8().constData());
    if (PQresultStatus(r) != PGRES_TUPLES_OK && PQresultStatus(r) != PGRES_COMMAND_OK)
        ADD_FAILURE() << sql.toStdString() << ": " << PQerrorMessage(c);
    for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i)
        rows << QString::fromUtf8(PQgetvalue(r, i, 0));
    PQclear(r);
    PQfinish(c);
    return rows;
}

// What the database holds of a plant: how many plant objects (tables,
// views, indexes, sequences, triggers) and how many rows in its tables.
// "0 objects, 0 rows" is no plant at all.
std::string plantState(kaldo::test::BackendKind kind, const QString &url)
{
    int64_t rows = 0;
    QString objects;
    if (kind == kaldo::test::BackendKind::SQLite) {
        objects = nativeRows(kind, url, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE 'kaldo%'")).value(0);
        for (const QString &table : nativeRows(kind, url, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                                                          "AND name LIKE 'kaldo%'")))
            rows += nativeRows(kind, url, QStringLiteral("SELECT count(*) FROM \"") + table + QLatin1Char('"')).value(0).toLongLong();
    } else {
        objects = nativeRows(kind, url, QStringLiteral("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                                       "WHERE n.nspname LIKE 'kaldo%'")).value(0);
        for (const QString &table : nativeRows(kind, url, QStringLiteral("SELECT quote_ident(schemaname) || '.' || "
                                                                          "quote_ident(tablename) FROM pg_tables "
                                                                          "WHERE schemaname LIKE 'kaldo%'")))
            rows += nativeRows(kind, url, QStringLiteral("SELECT count(*) FROM ") + table).value(0).toLongLong();
    }
    return (objects + QStringLiteral(" objects, ") + QString::number(rows) + QStringLiteral(" rows")).toStdString();
}

const std::string kNoPlant = "0 objects, 0 rows";

TEST_P(KaldoCli, InitCreatesThePlantOnceAndResetStartsOver)
{
    Outcome r = init();
    ASSERT_EQ(r.exitCode, 0) << r;
    EXPECT_EQ(sql({kNextBox}).out, QStringLiteral("SEQUENCIAL\n10001\n"));
    EXPECT_EQ(sql({kNextBox}).out, QStringLiteral("SEQUENCIAL\n10002\n"));

    r = init();
    EXPECT_EQ(r.exitCode, 1) << r;
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("kaldo db init: "))) << r;
    EXPECT_EQ(sql({kNextBox}).out, QStringLiteral("SEQUENCIAL\n10003\n")) << "a refused init leaves the plant as it was";

    r = init({QStringLiteral("--reset")});
    ASSERT_EQ(r.exitCode, 0) << r;
    EXPECT_EQ(sql({kNextBox}).out, QStringLiteral("SEQUENCIAL\n10001\n"));
}

TEST_P(KaldoCli, RunsStatementsInOrderAndStopsAtTheFirstFailure)
{
    ASSERT_EQ(init().exitCode, 0);

    // Rows of the staging table live as long as the session that wrote
    // them (one kaldo run); each case uses its own key.
    const QString insertKey = QStringLiteral("INSERT INTO KALDO.CLAUSULA_IN (CHAVE, NUMERO) VALUES (:CHAVE, :NUMERO)");
    const QString numbersOfKey = QStringLiteral("SELECT NUMERO FROM KALDO.CLAUSULA_IN WHERE CHAVE = :CHAVE ORDER BY NUMERO");
    struct Case {
        const char *what;
        QStringList args;
        int exitCode;
        QString out;
        QString errContains;
    } cases[] = {
        {"one --param serves every statement that has it",
         {QStringLiteral("--param"), QStringLiteral("CHAVE=1"), QStringLiteral("--param"), QStringLiteral("numero=12,5"),
          insertKey, numbersOfKey},
         0, QStringLiteral("1\nNUMERO\n12.5\n"), {}},
        {"Null is an empty field, a date is dd/mm/yyyy hh:nn:ss",
         {QStringLiteral("INSERT INTO KALDO.CLAUSULA_IN (CHAVE, DATA) VALUES "
                         "(2, TO_DATE('15/03/2024 08:30:05', 'DD/MM/YYYY HH24:MI:SS'))"),
          QStringLiteral("SELECT CHAVE, NUMERO, DATA, CARACTER FROM KALDO.CLAUSULA_IN WHERE CHAVE = 2")},
         0, QStringLiteral("1\nCHAVE\tNUMERO\tDATA\tCARACTER\n2\t\t15/03/2024 08:30:05\t\n"), {}},
        {"a failing statement ends the run: what follows does not run",
         {QStringLiteral("INSERT INTO KALDO_FIS.EMPRESA (CODIGO_EMPRESA, RAZAO_SOCIAL) VALUES (3, 'Antes')"),
          QStringLiteral("SELECT * FROM KALDO.TABELA_QUE_NAO_EXISTE"),
          QStringLiteral("INSERT INTO KALDO_FIS.EMPRESA (CODIGO_EMPRESA, RAZAO_SOCIAL) VALUES (4, 'Depois')")},
         1, QStringLiteral("1\n"), QStringLiteral("tabela_que_nao_existe")},
        {"only the statements before the failure ran (in a later session)",
         {QStringLiteral("SELECT CODIGO_EMPRESA FROM KALDO_FIS.EMPRESA WHERE CODIGO_EMPRESA IN (3, 4)")},
         0, QStringLiteral("CODIGO_EMPRESA\n3\n"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = sql(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r;
        EXPECT_EQ(r.out, c.out) << r;
        if (c.errContains.isEmpty())
            EXPECT_EQ(r.err, QString()) << r;
        else
            EXPECT_TRUE(r.err.contains(c.errContains, Qt::CaseInsensitive)) << r;
    }
}

// The scheme is read in any case, by the check and by the driver alike.
TEST_P(KaldoCli, SchemeInUpperCaseNamesTheSameDatabase)
{
    ASSERT_EQ(init().exitCode, 0);
    QString url = scratch->url();
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    url.replace(0, colon, url.left(colon).toUpper());
    const Outcome r = kaldo({QStringLiteral("sql"), QStringLiteral("--db"), url, kNextBox});
    EXPECT_EQ(r.exitCode, 0) << r;
    EXPECT_EQ(r.out, QStringLiteral("SEQUENCIAL\n10001\n")) << r;
}

// A database that holds another application's tables is not taken for a
// new plant unless --reset says so; the tables are kept either way.
TEST_P(KaldoCli, InitRefusesADatabaseHoldingOtherTablesUnlessReset)
{
    nativeRows(GetParam(), scratch->url(), QStringLiteral("CREATE TABLE outra_aplicacao (codigo integer)"));
    nativeRows(GetParam(), scratch->url(), QStringLiteral("INSERT INTO outra_aplicacao VALUES (7)"));
    Outcome r = init({QStringLiteral("--demo")});
    EXPECT_EQ(r.exitCode, 1) << r;
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("kaldo db init: ")) && r.err.contains(QStringLiteral("outra_aplicacao"))
                && r.err.contains(QStringLiteral("--reset")))
        << r;
    EXPECT_EQ(plantState(GetParam(), scratch->url()), kNoPlant);

    r = init({QStringLiteral("--reset")});
    ASSERT_EQ(r.exitCode, 0) << r;
    EXPECT_EQ(sql({kNextBox}).out, QStringLiteral("SEQUENCIAL\n10001\n"));
    EXPECT_EQ(nativeRows(GetParam(), scratch->url(), QStringLiteral("SELECT codigo FROM outra_aplicacao")), QStringList{QStringLiteral("7")});
}

// Whether a PostgreSQL session on the database is running, or last ran, an
// INSERT into a plant table: the demo rows are being loaded (the schema's
// statements are DDL).
bool loadingDemoRows(PGconn *maintenance, const QString &database)
{
    const QByteArray sql = QByteArrayLiteral("SELECT 1 FROM pg_stat_activity WHERE datname = '") + database.toUtf8()
                           + QByteArrayLiteral("' AND query ~* '^\\s*insert\\s+into\\s+kaldo'");
    PGresult *r = PQexec(maintenance, sql.constData());
    EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(maintenance);
    const bool found = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0;
    PQclear(r);
    return found;
}

// 'kaldo db init --demo' killed at any moment leaves no plant or the whole
// plant: a plain run again then succeeds (or is refused over a whole plant)
// and the plant is whole. The moments are spread over the length of a run
// that completes, at random within each part; on PostgreSQL one more run is
// killed while it loads the demo rows, as its session shows.
TEST_P(KaldoCli, InitKilledAtAnyMomentLeavesNothingHalfMade)
{
    QElapsedTimer timer;
    timer.start();
    Outcome r = init({QStringLiteral("--demo")});
    ASSERT_EQ(r.exitCode, 0) << r;
    const qint64 fullRunMs = timer.elapsed();
    const std::string whole = plantState(GetParam(), scratch->url());
    ASSERT_NE(whole, kNoPlant);

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", a whole run " << fullRunMs << " ms");
    std::mt19937 random(seed);
    const int kills = 4;
    const int rounds = GetParam() == kaldo::test::BackendKind::PostgreSQL ? kills + 1 : kills;
    for (int k = 0; k < rounds; ++k) {
        kaldo::test::ScratchDatabase fresh(GetParam());
        QProcess p;
        p.setProcessEnvironment(cleanEnvironment());
        p.start(QStringLiteral(KALDO_BIN), {QStringLiteral("db"), QStringLiteral("init"), QStringLiteral("--demo"),
                                            QStringLiteral("--db"), fresh.url()});
        ASSERT_TRUE(p.waitForStarted(10000));
        if (k < kills) {
            std::uniform_int_distribution<qint64> within(fullRunMs * k / kills, fullRunMs * (k + 1) / kills);
            const qint64 atMs = within(random);
            SCOPED_TRACE(testing::Message() << "killed at " << atMs << " ms");
            p.waitForFinished(int(atMs));   // the moment to kill at (it may have ended before)
        } else {
            const QString database = QUrl(fresh.url()).path().mid(1);
            std::unique_ptr<PGconn, decltype(&PQfinish)> maintenance(
                PQconnectdb(kaldo::test::postgresMaintenanceUrl().toUtf8().constData()), &PQfinish);
            ASSERT_EQ(PQstatus(maintenance.get()), CONNECTION_OK) << PQerrorMessage(maintenance.get());
            while (p.state() != QProcess::NotRunning && !loadingDemoRows(maintenance.get(), database))
                p.waitForFinished(5);
            ASSERT_NE(p.state(), QProcess::NotRunning) << "the run ended before its demo rows were seen";
        }
        if (p.state() != QProcess::NotRunning) {
            ::kill(pid_t(p.processId()), SIGKILL);
            ASSERT_TRUE(p.waitForFinished(30000));
        }

        const std::string left = plantState(GetParam(), fresh.url());
        if (left == whole)
            continue;   // killed after its commit
        EXPECT_EQ(left, kNoPlant) << "a killed run left part of a plant (round " << k << ")";
        r = kaldo({QStringLiteral("db"), QStringLiteral("init"), QStringLiteral("--demo"), QStringLiteral("--db"), fresh.url()});
        EXPECT_EQ(r.exitCode, 0) << r;
        EXPECT_EQ(plantState(GetParam(), fresh.url()), whole);
    }
}

KALDO_ON_BOTH_BACKENDS(KaldoCli);

// A plant is a file: a database in memory (or an SQLite URI, which may name
// one) is refused before anything is made.
TEST(KaldoCliInit, RefusesADatabaseInMemory)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char *db : {"sqlite::memory:", "SQLite::memory:", "sqlite:file::memory:", "sqlite:file:plant.db?mode=memory"}) {
        SCOPED_TRACE(db);
        const Outcome r = kaldo({QStringLiteral("db"), QStringLiteral("init"), QStringLiteral("--db"), QString::fromUtf8(db)},
                                QStringLiteral(KALDO_BIN), cleanEnvironment(), dir.path());
        EXPECT_EQ(r.exitCode, 1) << r;
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("kaldo db init: ")) && r.err.contains(QStringLiteral("sqlite:PATH"))) << r;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList()) << r;
    }
}

// A file system of its own with a size limit (tmpfs), mounted for a test
// and unmounted after it.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const char *size)
    {
        if (!dir_.isValid()) {
            why_ = QStringLiteral("no temporary folder");
            return;
        }
        const auto r = kaldo::test::runProgram(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                                         QStringLiteral("size=") + QLatin1String(size), QStringLiteral("tmpfs"),
                                                                         dir_.path()});
        mounted_ = r.started && r.exitCode == 0;
        if (!mounted_)
            why_ = QStringLiteral("mount -t tmpfs is not allowed here: ") + QString::fromLocal8Bit(r.err).trimmed();
    }
    ~SmallFileSystem()
    {
        if (mounted_)
            kaldo::test::runProgram(QStringLiteral("umount"), {dir_.path()});
    }
    bool mounted() const { return mounted_; }
    const QString &why() const { return why_; }
    QString path() const { return dir_.path(); }
    bool resize(const char *size)
    {
        const auto r = kaldo::test::runProgram(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,size=") + QLatin1String(size),
                                                                         dir_.path()});
        return r.started && r.exitCode == 0;
    }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    QString why_;
};

// 'kaldo db init --demo' on disks of several sizes: either it creates the
// whole plant, a file that works on its own (no write-ahead log left beside
// it), or it fails with a message that names the lack of space and leaves
// no file behind. The smaller disks fill up at different steps (the schema,
// the demo rows, moving the write-ahead log into the file). With room
// again, the same command works.
TEST(KaldoCliInit, AFullDiskFailsWithAMessageAndLeavesNoFile)
{
    SmallFileSystem disk("64m");
    if (!disk.mounted())
        GTEST_SKIP() << "no small file system for the test: " << disk.why().toStdString();
    const QString file = disk.path() + QStringLiteral("/plant.db");
    const QStringList init{QStringLiteral("db"), QStringLiteral("init"), QStringLiteral("--demo"), QStringLiteral("--db"),
                           QStringLiteral("sqlite:") + file};
    const QStringList contents{QStringLiteral("sql"), QStringLiteral("--db"), QStringLiteral("sqlite:") + file,
                               QStringLiteral("SELECT (SELECT COUNT(*) FROM KALDO_VEN.PRODUTO) P, (SELECT COUNT(*) FROM "
                                              "KALDO_PCP.PRE_ETIQUETA) E, (SELECT COUNT(*) FROM KALDO_PCP.LOTE_ENTRADA) L FROM DUAL")};
    const auto files = [&] { return QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); };

    ASSERT_EQ(kaldo(init).exitCode, 0);
    const QString whole = kaldo(contents).out;
    QFile::remove(file);

    int full = 0;
    for (const char *size : {"300k", "600k", "1050k", "3m"}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(disk.resize(size));
        const Outcome r = kaldo(init);
        if (r.exitCode == 0) {
            EXPECT_EQ(files(), QStringList{QStringLiteral("plant.db")}) << r;
            EXPECT_EQ(kaldo(contents).out, whole);
        } else {
            ++full;
            EXPECT_EQ(r.exitCode, 1) << r;
            EXPECT_TRUE(r.err.startsWith(QStringLiteral("kaldo db init: no space left")) && r.err.contains(file)) << r;
            EXPECT_EQ(files(), QStringList()) << r;
        }
        for (const QString &left : files())
            QFile::remove(disk.path() + QLatin1Char('/') + left);
        ASSERT_TRUE(disk.resize("64m"));
    }
    EXPECT_GE(full, 1) << "no disk was too small: the failure was never seen";

    const Outcome r = kaldo(init);
    ASSERT_EQ(r.exitCode, 0) << r;
    EXPECT_EQ(kaldo(contents).out, whole);
}

// Two 'kaldo db init' on one new SQLite file at the same moment: one builds
// the plant, the other says so and removes nothing it did not make.
// kaldo stats on the small plant of known boxes (tests/support/stats_fixture.cpp;
// the figures are worked out in tests/stats/test_statistics.cpp), in each
// format.
class KaldoStats : public kaldo::test::PlantTest {
protected:
    void SetUp() override
    {
        PlantTest::SetUp();
        kaldo::test::insertStatsFixture();
    }
    Outcome stats(const QStringList &extra, const QProcessEnvironment &env = cleanEnvironment())
    {
        return kaldo(QStringList{QStringLiteral("stats"), QStringLiteral("--db"), scratch->url(), QStringLiteral("--from"),
                                 QStringLiteral("15/03/2024"), QStringLiteral("--to"), QStringLiteral("15/03/2024")}
                         + extra,
                     QStringLiteral(KALDO_BIN), env);
    }
};

TEST_P(KaldoStats, Json)
{
    const Outcome r = stats({QStringLiteral("--format"), QStringLiteral("json")});
    ASSERT_EQ(r.exitCode, 0) << r;
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(r.out.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r;
    EXPECT_EQ(root[QStringLiteral("from")].toString(), QStringLiteral("2024-03-15"));
    EXPECT_EQ(root[QStringLiteral("to")].toString(), QStringLiteral("2024-03-15"));
    const QJsonArray lines = root[QStringLiteral("lines")].toArray();
    ASSERT_EQ(lines.size(), 2) << r;
    const QJsonObject line1 = lines[0].toObject();
    EXPECT_EQ(line1[QStringLiteral("line")].toInt(), 1);
    EXPECT_EQ(line1[QStringLiteral("read")].toInt(), 12);
    EXPECT_EQ(line1[QStringLiteral("registered")].toInt(), 7);
    EXPECT_EQ(line1[QStringLiteral("rejected")].toInt(), 4);
    EXPECT_EQ(line1[QStringLiteral("device_faults")].toInt(), 1);
    EXPECT_DOUBLE_EQ(line1[QStringLiteral("net_kg")].toDouble(), 102.5);
    const QJsonObject first = line1[QStringLiteral("rejections")].toArray()[0].toObject();
    EXPECT_EQ(first[QStringLiteral("code")].toString(), QStringLiteral("ERROR_0002"));
    EXPECT_EQ(first[QStringLiteral("count")].toInt(), 2);
    EXPECT_EQ(first[QStringLiteral("text")].toString(), QString::fromUtf8("Não leitura de peso na balança"));
    QJsonObject standard;
    for (const auto &p : line1[QStringLiteral("products")].toArray())
        if (p.toObject()[QStringLiteral("code")].toString() == QLatin1String("4001"))
            standard = p.toObject();
    EXPECT_EQ(standard[QStringLiteral("boxes")].toInt(), 5) << r;
    EXPECT_DOUBLE_EQ(standard[QStringLiteral("mean_kg")].toDouble(), 11.968);
    const QJsonObject sw = standard[QStringLiteral("standard_weight")].toObject();
    EXPECT_DOUBLE_EQ(sw[QStringLiteral("nominal_kg")].toDouble(), 12.0);
    EXPECT_DOUBLE_EQ(sw[QStringLiteral("tne_kg")].toDouble(), 0.15);
    EXPECT_DOUBLE_EQ(sw[QStringLiteral("giveaway_kg")].toDouble(), -0.16);
    EXPECT_EQ(sw[QStringLiteral("below_nominal")].toInt(), 3);
    EXPECT_EQ(sw[QStringLiteral("t1")].toInt(), 2);
    EXPECT_EQ(sw[QStringLiteral("t2")].toInt(), 0);
    EXPECT_EQ(sw[QStringLiteral("complies")], QJsonValue(false));
    EXPECT_EQ(sw[QStringLiteral("failed_rules")].toArray(), (QJsonArray{1, 2}));
    EXPECT_DOUBLE_EQ(line1[QStringLiteral("longest_stop_min")].toDouble(), 480.0);
    const QJsonArray batches = root[QStringLiteral("batches")].toArray();
    ASSERT_EQ(batches.size(), 2) << r;
    EXPECT_EQ(batches[1].toObject()[QStringLiteral("lot")].toInt(), 501);
    EXPECT_EQ(batches[1].toObject()[QStringLiteral("standard_weight")].toObject()[QStringLiteral("complies")], QJsonValue(true));
}

TEST_P(KaldoStats, CsvAndText)
{
    const Outcome csv = stats({QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("--line"), QStringLiteral("1")});
    ASSERT_EQ(csv.exitCode, 0) << csv;
    const QStringList rows = csv.out.split(QLatin1Char('\n'));
    EXPECT_EQ(rows.value(0), QStringLiteral("line,read,registered,rejected,device_faults,group_net_kg,product,boxes,net_kg,"
                                            "mean_kg,sd_kg,min_kg,max_kg,nominal_kg,tne_kg,giveaway_kg,giveaway_pct,"
                                            "below_nominal,t1,t2,complies,failed_rules"));
    EXPECT_EQ(rows.value(1), QStringLiteral("1,12,7,4,1,102.500,1001,2,42.500,21.250,1.768,20.000,22.500,,,,,,,,,"));
    EXPECT_EQ(rows.value(2), QStringLiteral("1,12,7,4,1,102.500,4001,5,60.000,11.968,0.235,11.700,12.300,12.000,0.1500,"
                                            "-0.160,-0.267,3,2,0,no,1 2"));
    EXPECT_TRUE(csv.out.contains(QString::fromUtf8("1,rejection,ERROR_0005,Código com etiqueta de caixa gerada (Caixa já utilizada),1")))
        << csv;
    EXPECT_TRUE(csv.out.contains(QStringLiteral("lot,,,501,4001,2,12.000,0.1500,0.400,1.667,0,0,0,yes,"))) << csv;

    const Outcome text = stats({QStringLiteral("--by"), QStringLiteral("shift")});
    ASSERT_EQ(text.exitCode, 0) << text;
    EXPECT_TRUE(text.out.startsWith(QStringLiteral("Production statistics, production days 15/03/2024 to 15/03/2024 "
                                                   "(day starts 06:00; shifts T1 06:00-14:00, T2 14:00-22:00, T3 22:00-06:00), by shift")))
        << text;
    EXPECT_TRUE(text.out.contains(QStringLiteral("15/03/2024 T3 22:00-06:00     3           3         0              0  36.000")))
        << text;
    EXPECT_TRUE(text.out.contains(QStringLiteral("fails rule 1, 2"))) << text;
}

TEST_P(KaldoStats, ShiftsThatCannotBeUsedAreNamed)
{
    QProcessEnvironment env = cleanEnvironment();
    env.insert(QStringLiteral("KALDO_SHIFTS"), QStringLiteral("06:00-14:00,12:00-20:00"));
    const Outcome r = stats({}, env);
    EXPECT_EQ(r.exitCode, 1) << r;
    EXPECT_TRUE(r.err.contains(QStringLiteral("SHIFTS: '12:00-20:00' overlaps '06:00-14:00'"))) << r;
}

KALDO_ON_BOTH_BACKENDS(KaldoStats);

TEST(KaldoCliInit, TwoAtOnceOnOneNewFileLeaveOnePlant)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const QString file = dir.filePath(QStringLiteral("plant%1.db").arg(round));
        const QStringList args{QStringLiteral("db"), QStringLiteral("init"), QStringLiteral("--db"), QStringLiteral("sqlite:") + file};
        QProcess a, b;
        for (QProcess *p : {&a, &b}) {
            p->setProcessEnvironment(cleanEnvironment());
            p->start(QStringLiteral(KALDO_BIN), args);
        }
        ASSERT_TRUE(a.waitForFinished(90000) && b.waitForFinished(90000));
        const int codes[] = {a.exitCode(), b.exitCode()};
        const QString errs[] = {QString::fromUtf8(a.readAllStandardError()), QString::fromUtf8(b.readAllStandardError())};
        EXPECT_EQ(std::count(std::begin(codes), std::end(codes), 0), 1) << errs[0].toStdString() << errs[1].toStdString();
        for (int i = 0; i < 2; ++i) {
            if (codes[i] != 0)
                EXPECT_TRUE(errs[i].startsWith(QStringLiteral("kaldo db init: ")) && errs[i].contains(file)) << errs[i].toStdString();
        }
        const Outcome r = kaldo({QStringLiteral("sql"), QStringLiteral("--db"), QStringLiteral("sqlite:") + file, kNextBox});
        EXPECT_EQ(r.out, QStringLiteral("SEQUENCIAL\n10001\n")) << r;
    }
    // Nothing but the plants: no half-made file of the one that lost.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("plant0.db"), QStringLiteral("plant1.db"), QStringLiteral("plant2.db")}));
}

// Wrong databases and wrong command lines: exit 1 with a message that says
// what is wrong, and never a password.
TEST(KaldoCliErrors, SayWhatIsWrong)
{
    const QString port = QString::number(closedPort());
    const QString missing = QDir::tempPath() + QStringLiteral("/kaldo-tests-no-such-plant.db");
    QFile::remove(missing);
    const QString select = QStringLiteral("SELECT 1 X FROM DUAL");
    struct Case {
        QStringList args;
        QString errContains;
    } cases[] = {
        {{QStringLiteral("sql"), QStringLiteral("--db"), QStringLiteral("sqlite:"), select}, QStringLiteral("sqlite:PATH")},
        {{QStringLiteral("sql"), QStringLiteral("--db"), QStringLiteral("sqlite:") + missing, select}, missing},
        {{QStringLiteral("--db"), QStringLiteral("sqlite:") + missing}, missing},
        {{QStringLiteral("sql"), QStringLiteral("--db"), QStringLiteral("postgresql://kaldo:s3cr3t@127.0.0.1:%1/plant").arg(port), select},
         QStringLiteral("127.0.0.1")},
        {{QStringLiteral("sql"), QStringLiteral("--db"), QStringLiteral("mysql://127.0.0.1/plant"), select}, QStringLiteral("mysql://")},
        {{QStringLiteral("sql"), select}, QStringLiteral("--db")},
        {{QStringLiteral("sql"), QStringLiteral("--db"), QStringLiteral("sqlite:") + missing, QStringLiteral("SELECT :X X FROM DUAL")},
         QStringLiteral("--param X=")},
        {{QStringLiteral("--language"), QStringLiteral("4")}, QStringLiteral("--language")},
        {{QStringLiteral("db"), QStringLiteral("drop")}, QStringLiteral("db drop")},
        // Every form of a password in a connection text stays out of the message.
        {{QStringLiteral("sql"), QStringLiteral("--db"), QStringLiteral("postgresql://kaldo@127.0.0.1:%1/plant?password=s3cr3t").arg(port), select},
         QStringLiteral("127.0.0.1")},
        {{QStringLiteral("sql"), QStringLiteral("--db"), QStringLiteral("postgresql://kaldo:p@ss-s3cr3t@127.0.0.1:%1/plant").arg(port), select},
         QStringLiteral("kaldo:****@127.0.0.1")},
        {{QStringLiteral("sql"), QStringLiteral("--db"), QStringLiteral("postgresql://kaldo:s3cr3t@127.0.0.1:notaport/plant"), select},
         QStringLiteral("kaldo:****@")},
        {{QStringLiteral("sql"), QStringLiteral("--db"), QStringLiteral("postgresql://kaldo:x s3cr3t@127.0.0.1:%1/plant").arg(port), select},
         QStringLiteral("kaldo:****@")},
        {{QStringLiteral("sql"), QStringLiteral("--db"), QStringLiteral("host=127.0.0.1 password=s3cr3t dbname=plant"), select},
         QStringLiteral("password=****")},
        // A server URL without a database would put the plant in another one.
        {{QStringLiteral("db"), QStringLiteral("init"), QStringLiteral("--db"), QStringLiteral("postgresql://kaldo@127.0.0.1:%1").arg(port)},
         QStringLiteral("names no database")},
        {{QStringLiteral("db"), QStringLiteral("init"), QStringLiteral("--db"), QStringLiteral("POSTGRESQL://kaldo@127.0.0.1:%1/").arg(port)},
         QStringLiteral("names no database")},
        // kaldo stats: dates, groupings and formats it does not know.
        {{QStringLiteral("stats"), QStringLiteral("--db"), QStringLiteral("sqlite:") + missing, QStringLiteral("--from"),
          QStringLiteral("31/02/2024")},
         QStringLiteral("--from '31/02/2024' is not a date dd/mm/yyyy")},
        {{QStringLiteral("stats"), QStringLiteral("--db"), QStringLiteral("sqlite:") + missing, QStringLiteral("--to"),
          QStringLiteral("2024-03-15")},
         QStringLiteral("--to '2024-03-15' is not a date dd/mm/yyyy")},
        {{QStringLiteral("stats"), QStringLiteral("--db"), QStringLiteral("sqlite:") + missing, QStringLiteral("--from"),
          QStringLiteral("16/03/2024"), QStringLiteral("--to"), QStringLiteral("15/03/2024")},
         QStringLiteral("--from 16/03/2024 is after --to 15/03/2024")},
        {{QStringLiteral("stats"), QStringLiteral("--db"), QStringLiteral("sqlite:") + missing, QStringLiteral("--by"),
          QStringLiteral("week")},
         QStringLiteral("--by 'week': give line, product, shift, hour, day or lot")},
        {{QStringLiteral("stats"), QStringLiteral("--db"), QStringLiteral("sqlite:") + missing, QStringLiteral("--format"),
          QStringLiteral("xml")},
         QStringLiteral("--format 'xml': give text, csv or json")},
        {{QStringLiteral("stats"), QStringLiteral("--db"), QStringLiteral("sqlite:") + missing, QStringLiteral("--line"),
          QStringLiteral("0")},
         QStringLiteral("--line '0' is not a positive whole number")},
        {{QStringLiteral("stats"), QStringLiteral("--db"), QStringLiteral("sqlite:") + missing}, missing},
        // A stop time the timer cannot hold.
        {{QStringLiteral("--headless"), QStringLiteral("--db"), QStringLiteral("sqlite:") + missing, QStringLiteral("--line"),
          QStringLiteral("2"), QStringLiteral("--seconds"), QStringLiteral("1000000000000")},
         QStringLiteral("--seconds must be at most")},
        {{QStringLiteral("--headless"), QStringLiteral("--db"), QStringLiteral("sqlite:") + missing, QStringLiteral("--line"),
          QStringLiteral("2"), QStringLiteral("--seconds"), QStringLiteral("inf")},
         QStringLiteral("--seconds")},
    };
    QProcessEnvironment env = cleanEnvironment();
    env.insert(QStringLiteral("KALDO_PASSWORD"), QStringLiteral("an0ther-s3cr3t"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const Outcome r = kaldo(c.args, QStringLiteral(KALDO_BIN), env);
        EXPECT_EQ(r.exitCode, 1) << r;
        EXPECT_TRUE(r.err.contains(c.errContains)) << r;
        EXPECT_FALSE(r.err.contains(QStringLiteral("s3cr3t")) || r.out.contains(QStringLiteral("s3cr3t"))) << r;
    }
}

// A server's own message about a URL with a password and "%" sequences:
// the URL as written, libpq's quoted server and database readable, only the
// password hidden.
TEST(KaldoCliErrors, AServersMessageHidesOnlyThePassword)
{
    const QUrl server(kaldo::test::postgresMaintenanceUrl());
    const QString url = QStringLiteral("postgresql://postgres:s3cr3t@") + server.host() + QLatin1Char(':')
                        + QString::number(server.port()) + QStringLiteral("/a%3Bb%2c");
    const Outcome r = kaldo({QStringLiteral("sql"), QStringLiteral("--db"), url, QStringLiteral("SELECT 1 X FROM DUAL")});
    EXPECT_EQ(r.exitCode, 1) << r;
    EXPECT_TRUE(r.err.contains(QStringLiteral("'postgresql://postgres:****@") + server.host() + QLatin1Char(':')
                               + QString::number(server.port()) + QStringLiteral("/a%3Bb%2c'")))
        << r;
    EXPECT_TRUE(r.err.contains(QStringLiteral("server at \"") + server.host() + QLatin1Char('"'))) << r;
    EXPECT_TRUE(r.err.contains(QStringLiteral("database \"a;b,\" does not exist"))) << r;
    EXPECT_TRUE(r.err.contains(QStringLiteral("a connection waits at most 10 s"))) << r;
    EXPECT_FALSE(r.err.contains(QStringLiteral("s3cr3t"))) << r;
}

// A server that accepts the connection and never answers: the commands
// give up within the connect time-out, exit 1 and say so.
TEST(KaldoCliErrors, ASilentServerEndsTheCommandWithAMessage)
{
    QTcpServer mudo;   // the kernel accepts; nobody ever answers
    ASSERT_TRUE(mudo.listen(QHostAddress::LocalHost, 0));
    const QString url = QStringLiteral("postgresql://kaldo@127.0.0.1:%1/plant").arg(mudo.serverPort());
    QProcessEnvironment env = cleanEnvironment();
    env.insert(QStringLiteral("KALDO_PG_CONNECT_TIMEOUT_S"), QStringLiteral("2"));
    for (const QStringList &args : {QStringList{QStringLiteral("sql"), QStringLiteral("--db"), url, QStringLiteral("SELECT 1 X FROM DUAL")},
                                    QStringList{QStringLiteral("db"), QStringLiteral("init"), QStringLiteral("--db"), url}}) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const Outcome r = kaldo(args, QStringLiteral(KALDO_BIN), env);
        EXPECT_EQ(r.exitCode, 1) << r;
        EXPECT_TRUE(r.err.contains(QStringLiteral("timeout expired"))) << r;
    }
}

// The headless station waiting on a server that never answers still obeys
// SIGTERM and --seconds within about a second, with a message.
TEST(KaldoCliErrors, AHeadlessStationWaitingOnASilentServerObeysTheStop)
{
    QTcpServer mudo;
    ASSERT_TRUE(mudo.listen(QHostAddress::LocalHost, 0));
    const QString url = QStringLiteral("postgresql://kaldo@127.0.0.1:%1/plant").arg(mudo.serverPort());
    QProcessEnvironment env = cleanEnvironment();
    env.insert(QStringLiteral("KALDO_PG_CONNECT_TIMEOUT_S"), QStringLiteral("60"));
    for (const bool porSinal : {true, false}) {
        SCOPED_TRACE(porSinal ? "SIGTERM" : "--seconds");
        QProcess p;
        p.setProcessEnvironment(env);
        QStringList args{QStringLiteral("--headless"), QStringLiteral("--db"), url, QStringLiteral("--line"), QStringLiteral("1")};
        if (!porSinal)
            args << QStringLiteral("--seconds") << QStringLiteral("1");
        p.start(QStringLiteral(KALDO_BIN), args);
        ASSERT_TRUE(p.waitForStarted(10000));
        QElapsedTimer relogio;
        relogio.start();
        if (porSinal) {
            // The station installs its signal handlers before it opens the
            // database: once it is calling the server it is waiting on it,
            // and a stop request is its to obey (a fixed pause raced a slow
            // start under the sanitizers and a loaded machine).
            ASSERT_TRUE(mudo.waitForNewConnection(20000)) << "the station never called the server";
            ::kill(pid_t(p.processId()), SIGTERM);
        }
        // Far below the 60 s the connection would wait.
        ASSERT_TRUE(p.waitForFinished(20000)) << "still waiting after " << relogio.elapsed() << " ms";
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("did not take up the stop request")));
    }
}

TEST(KaldoCliErrors, NamesTheModuleItCannotLoad)
{
    // A copy of the program in a folder without the module beside it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("kaldo"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KALDO_BIN), program));
    const QString plant = dir.filePath(QStringLiteral("plant.db"));
    QFile(plant).open(QIODevice::WriteOnly);   // an empty SQLite database

    const Outcome r = kaldo({QStringLiteral("--db"), QStringLiteral("sqlite:") + plant}, program);
    EXPECT_EQ(r.exitCode, 1) << r;
    EXPECT_TRUE(r.err.contains(dir.filePath(QStringLiteral("libkaldo_producao.so")))) << r;
}

TEST(KaldoCliHelp, EveryCommandHasHelp)
{
    for (const QStringList &args : {QStringList{QStringLiteral("--help")}, QStringList{QStringLiteral("db"), QStringLiteral("--help")},
                                    QStringList{QStringLiteral("db"), QStringLiteral("init"), QStringLiteral("--help")},
                                    QStringList{QStringLiteral("sql"), QStringLiteral("--help")},
                                    QStringList{QStringLiteral("stats"), QStringLiteral("--help")}}) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        QProcessEnvironment env = cleanEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));   // help needs no display
        env.remove(QStringLiteral("DISPLAY"));
        const Outcome r = kaldo(args, QStringLiteral(KALDO_BIN), env);
        EXPECT_EQ(r.exitCode, 0) << r;
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("Usage: kaldo"))) << r;
    }
    const Outcome top = kaldo({QStringLiteral("--help")});
    EXPECT_TRUE(top.out.contains(QStringLiteral("db init")) && top.out.contains(QStringLiteral("sql"))
                && top.out.contains(QStringLiteral("stats"))) << top;
}

// Help is printed before a command does anything: no demo plant, no
// database file, nothing in the working or the temporary folder.
TEST(KaldoCliHelp, HelpCreatesNoFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString db = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("new.db"));
    QProcessEnvironment env = cleanEnvironment();
    env.insert(QStringLiteral("TMPDIR"), dir.path());
    env.insert(QStringLiteral("KALDO_DEMO_DB"), dir.filePath(QStringLiteral("demo.db")));
    const QStringList cases[] = {
        {QStringLiteral("--demo"), QStringLiteral("--help")},
        {QStringLiteral("--demo"), QStringLiteral("--headless"), QStringLiteral("-h")},
        {QStringLiteral("--help")},
        {QStringLiteral("--db"), db, QStringLiteral("--help")},
        {QStringLiteral("--headless"), QStringLiteral("--db"), db, QStringLiteral("--line"), QStringLiteral("2"), QStringLiteral("--help")},
        {QStringLiteral("db"), QStringLiteral("--help")},
        {QStringLiteral("db"), QStringLiteral("init"), QStringLiteral("--db"), db, QStringLiteral("--demo"), QStringLiteral("--help")},
        {QStringLiteral("sql"), QStringLiteral("--db"), db, QStringLiteral("--help"), QStringLiteral("SELECT 1 X FROM DUAL")},
        {QStringLiteral("label"), QStringLiteral("--db"), db, QStringLiteral("--layout"), QStringLiteral("1"), QStringLiteral("--help")},
        {QStringLiteral("show"), QStringLiteral("--help")},
    };
    for (const QStringList &args : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const Outcome r = kaldo(args, QStringLiteral(KALDO_BIN), env, dir.path());
        EXPECT_EQ(r.exitCode, 0) << r;
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("Usage: kaldo"))) << r;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList()) << r;
    }
}

}  // namespace
