// kaldo --demo: the plant dashboard (kaldo dashboard, this program) on the
// demo plant, on 127.0.0.1:8080 (KALDO_DEMO_DASHBOARD_LISTEN instead), so
// that the demo's boxes can be followed in a browser too. Its address is
// printed once it listens; it stops (SIGTERM, by its process id) with the
// station.
#include "cli.h"

#include "platform/settings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace kaldo::host {

namespace {

// Both limits are divided by the 20 ms polling pause: 10000 / 20 gives 500 looks at the log, 3000
// / 20 gives 150 checks for the end.
constexpr int kWaitListeningMs = 10000;
constexpr int kWaitEndMs = 3000;

}  // namespace

DemoDashboard::DemoDashboard(const QStringList &stationArgs)
{
    // The last --db wins; value() yields an empty string when nothing follows it.
    const int at = int(stationArgs.lastIndexOf(QStringLiteral("--db")));
    const QString db = at >= 0 ? stationArgs.value(at + 1) : QString();
    const QString listen = qEnvironmentVariableIsEmpty("KALDO_DEMO_DASHBOARD_LISTEN")
                               ? QStringLiteral("127.0.0.1:8080")
                               : qEnvironmentVariable("KALDO_DEMO_DASHBOARD_LISTEN");
    const QString program = platform::executableDir() + QStringLiteral("/kaldo");
    const QString log = QDir::tempPath() + QStringLiteral("/kaldo-demo-dashboard.log");
    // args owns the bytes that argv points into, so it must stay unchanged and alive until the
    // spawn.
    std::vector<QByteArray> args{QFile::encodeName(program), "dashboard", "--db", db.toUtf8(), "--listen", listen.toUtf8()};
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Truncating keeps an address from an earlier run from being taken for this one's. Standard
    // error is not redirected, so the dashboard's errors appear on the station's own.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, QFile::encodeName(log).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // posix_spawn returns the error number itself; -1 tells the destructor there is nothing to
        // stop.
        pid_ = -1;
        printErr(QStringLiteral("kaldo --demo: cannot start the plant dashboard: %1").arg(QString::fromLocal8Bit(strerror(rc))));
        return;
    }
    static const QRegularExpression address(QStringLiteral("http://\\S+"));
    for (int i = 0; i < kWaitListeningMs / 20; ++i) {
        QFile f(log);
        if (f.open(QIODevice::ReadOnly)) {
            const auto m = address.match(QString::fromUtf8(f.readAll()));
            if (m.hasMatch()) {
                printOut(QStringLiteral("kaldo --demo: the plant dashboard is at %1 (open it in a browser)").arg(m.captured(0)));
                // Without the flush the address could sit in the buffer when standard output is
                // not a terminal.
                std::fflush(stdout);
                return;
            }
        }
        // This waitpid also reaps the child, after which its id may be reused: pid_ is cleared so
        // that the destructor cannot signal a stranger.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            printErr(QStringLiteral("kaldo --demo: the plant dashboard did not start (its message is above; "
                                    "KALDO_DEMO_DASHBOARD_LISTEN=127.0.0.1:PORT picks another port)"));
            return;
        }
        QThread::msleep(20);
    }
    // pid_ is kept here: a slow dashboard goes on running and is still stopped by the destructor.
    printErr(QStringLiteral("kaldo --demo: the plant dashboard does not say where it listens (see %1)").arg(log));
}

DemoDashboard::~DemoDashboard()
{
    // kill() with -1 or 0 would signal a whole set of processes, not one child.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // After about 3 s without an end comes SIGKILL, which cannot be ignored, so the last waitpid
    // may block.
    for (int i = 0; i < kWaitEndMs / 20; ++i) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_)
            return;
        QThread::msleep(20);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
}

}  // namespace kaldo::host
