#include "support/db_fixture.h"

#include "db/plant_schema.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <atomic>
#include <libpq-fe.h>
#include <unistd.h>

namespace kaldo::test {

namespace {
std::atomic<int> g_counter{0};

void runMaintenance(const QString &sql)
{
    PGconn *c = PQconnectdb(postgresMaintenanceUrl().toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK) {
        const QString msg = QString::fromUtf8(PQerrorMessage(c));
        PQfinish(c);
        throw std::runtime_error(("cannot reach the test PostgreSQL cluster: " + msg).toStdString());
    }
    PGresult *r = PQexec(c, sql.toUtf8().constData());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const QString msg = QString::fromUtf8(PQresultErrorMessage(r));
    PQclear(r);
    PQfinish(c);
    if (!ok)
        throw std::runtime_error(("test cluster: " + msg).toStdString());
}
}  // namespace

std::string backendName(const ::testing::TestParamInfo<BackendKind> &info)
{
    return info.param == BackendKind::SQLite ? "SQLite" : "PostgreSQL";
}

QString postgresMaintenanceUrl()
{
    const QByteArray url = qgetenv("KALDO_TEST_PG");
    if (url.isEmpty())
        throw std::runtime_error("KALDO_TEST_PG is not set: run the tests through scripts/test.sh, which starts a "
                                 "throwaway PostgreSQL cluster");
    return QString::fromUtf8(url);
}

ScratchDatabase::ScratchDatabase(BackendKind kind) : kind_(kind)
{
    const int n = ++g_counter;
    if (kind == BackendKind::SQLite) {
        name_ = QDir::tempPath() + QStringLiteral("/kaldo-test-%1-%2.db").arg(getpid()).arg(n);
        QFile::remove(name_);
        QFile f(name_);
        f.open(QIODevice::WriteOnly);   // an empty file is an empty SQLite database
        url_ = QStringLiteral("sqlite:") + name_;
    } else {
        name_ = QStringLiteral("kaldo_test_%1_%2").arg(getpid()).arg(n);
        runMaintenance(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name_));
        runMaintenance(QStringLiteral("CREATE DATABASE %1").arg(name_));
        QUrl u(postgresMaintenanceUrl());
        u.setPath(QLatin1Char('/') + name_);
        url_ = u.toString();
    }
}

ScratchDatabase::~ScratchDatabase()
{
    if (kind_ == BackendKind::SQLite) {
        for (const char *suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(name_ + QLatin1String(suffix));
    } else {
        try {
            runMaintenance(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_));
        } catch (const std::exception &) {
        }
    }
}

void BackendTest::SetUp()
{
    scratch = std::make_unique<ScratchDatabase>(GetParam());
    db = std::make_unique<db::TDatabase>(QStringLiteral("Data_Base"));
    QStringList params{QStringLiteral("SERVER NAME=") + scratch->url()};
    if (GetParam() == BackendKind::SQLite)
        params << QStringLiteral("USER NAME=tester");   // PostgreSQL: the account of the URL
    db->setParams(params);
    db->open();
}

void BackendTest::TearDown()
{
    db.reset();
    scratch.reset();
}

std::unique_ptr<db::TDatabase> BackendTest::openSecondSession(const QString &name)
{
    auto other = std::make_unique<db::TDatabase>(name);
    QStringList params{QStringLiteral("SERVER NAME=") + scratch->url()};
    if (GetParam() == BackendKind::SQLite)
        params << QStringLiteral("USER NAME=other");
    other->setParams(params);
    other->open();
    return other;
}

void PlantTest::SetUp()
{
    BackendTest::SetUp();
    db::PlantOptions options;
    options.demo = demo();
    db::createPlant(*db, options);
}

}  // namespace kaldo::test
