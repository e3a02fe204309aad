#include "support/pg_cluster.h"

#include "support/run_program.h"

#include <QDir>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kaldo::test {

namespace {
constexpr const char *kPgBin = "/usr/lib/postgresql/15/bin";
}

ClusterProprio::ClusterProprio()
{
    dir_ = QStringLiteral("/tmp/kaldo-cluster-%1-%2").arg(getpid()).arg(quintptr(this), 0, 16);
    QDir(dir_).removeRecursively();
    QDir().mkpath(dir_ + QStringLiteral("/data"));
    runAsOwner(QStringLiteral("chown"), {QStringLiteral("-R"), owner(), dir_}, false);
    QTcpServer livre;
    livre.listen(QHostAddress::LocalHost, 0);
    port_ = livre.serverPort();
    livre.close();
    ok_ = runAsOwner(QStringLiteral("%1/initdb").arg(QLatin1String(kPgBin)),
                     {QStringLiteral("-D"), dir_ + QStringLiteral("/data"), QStringLiteral("-U"), QStringLiteral("postgres"),
                      QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                      QStringLiteral("--locale=C.UTF-8")})
          && start();
}

ClusterProprio::~ClusterProprio()
{
    pgCtl({QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("stop")});
    QDir(dir_).removeRecursively();
}

QString ClusterProprio::url() const
{
    return QStringLiteral("postgresql://postgres@127.0.0.1:%1/postgres").arg(port_);
}

bool ClusterProprio::restart()
{
    return pgCtl({QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("restart")});
}

bool ClusterProprio::stop()
{
    return pgCtl({QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("stop")});
}

bool ClusterProprio::start()
{
    return pgCtl({QStringLiteral("start")});
}

QString ClusterProprio::owner()
{
    return getuid() == 0 ? QStringLiteral("postgres") : QString::fromLocal8Bit(qgetenv("USER"));
}

bool ClusterProprio::pgCtl(QStringList args)
{
    args = QStringList{QStringLiteral("-D"), dir_ + QStringLiteral("/data"), QStringLiteral("-l"), dir_ + QStringLiteral("/log"),
                       QStringLiteral("-w"), QStringLiteral("-o"),
                       QStringLiteral("-k %1 -p %2 -c listen_addresses=127.0.0.1 -c fsync=off").arg(dir_).arg(port_)}
           + args;
    return runAsOwner(QStringLiteral("%1/pg_ctl").arg(QLatin1String(kPgBin)), args);
}

bool ClusterProprio::runAsOwner(const QString &program, const QStringList &args, bool asOwner)
{
    const ProgramRun r = asOwner && getuid() == 0
                             ? runProgram(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), owner(), QStringLiteral("--"), program} + args)
                             : runProgram(program, args);
    if (r.exitCode != 0)
        ADD_FAILURE() << program.toStdString() << " failed: " << r.err.toStdString() << r.out.toStdString();
    return r.exitCode == 0;
}

}  // namespace kaldo::test
