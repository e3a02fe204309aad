#include "support/linesim.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <vector>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace kaldo::test {

LineSim::~LineSim()
{
    if (in_ >= 0)
        ::close(in_);
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (out_ >= 0)
        ::close(out_);
    if (errFd_ >= 0)
        ::close(errFd_);
}

bool LineSim::start(const QStringList &args)
{
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        err_ = "cannot create the pipes for kaldo-linesim";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<QByteArray> storage{QByteArray(KALDO_LINESIM_BIN)};
    for (const QString &a : args)
        storage.push_back(a.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, KALDO_LINESIM_BIN, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    errFd_ = err[0];
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
    ::fcntl(errFd_, F_SETFL, O_NONBLOCK);
    if (rc != 0) {
        pid_ = -1;
        ended_ = true;
        err_ = "cannot start " KALDO_LINESIM_BIN;
        return false;
    }
    return true;
}

void LineSim::collect()
{
    char buffer[4096];
    for (int fd : {out_, errFd_}) {
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            (fd == out_ ? pending_ : err_).append(buffer, n);
        }
    }
    qsizetype nl;
    while ((nl = pending_.indexOf('\n')) >= 0) {
        lines_ << QString::fromUtf8(pending_.left(nl));
        pending_.remove(0, nl + 1);
    }
    if (!ended_ && pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            collect();   // what it wrote last
        }
    }
}

void LineSim::pump(int ms)
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
    else
        ::usleep(useconds_t(ms) * 1000);
    collect();
}

bool LineSim::waitReady(int timeoutMs)
{
    return waitFor(QStringLiteral("READY"), 1, timeoutMs);
}

QString LineSim::ready(const QString &key) const
{
    const QStringList r = events(QStringLiteral("READY"));
    if (r.isEmpty())
        return {};
    for (const QString &item : r.first().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (item.startsWith(key + QLatin1Char('=')))
            return item.mid(key.size() + 1);
    return {};
}

quint16 LineSim::readyPort(const QString &key) const
{
    const QString v = ready(key);
    return quint16(v.mid(v.lastIndexOf(QLatin1Char(':')) + 1).toUInt());
}

bool LineSim::step()
{
    return in_ >= 0 && ::write(in_, "\n", 1) == 1;
}

void LineSim::closeInput()
{
    if (in_ >= 0)
        ::close(in_);
    in_ = -1;
}

bool LineSim::waitFor(const QString &kind, int count, int timeoutMs)
{
    QDeadlineTimer limit(timeoutMs);
    for (;;) {
        collect();
        if (events(kind).size() >= count)
            return true;
        if (ended_ || limit.hasExpired())
            return false;
        pump(10);
    }
}

QStringList LineSim::events(const QString &kind) const
{
    QStringList found;
    const QString prefix = kind + QLatin1Char(' ');
    for (const QString &l : lines_) {
        if (l.startsWith(prefix))
            found << l.mid(prefix.size());
        else if (l == kind)
            found << QString();
    }
    return found;
}

int LineSim::waitExit(int timeoutMs)
{
    QDeadlineTimer limit(timeoutMs);
    while (!ended_ && !limit.hasExpired())
        pump(10);
    collect();
    return ended_ ? exitCode_ : -1;
}

QString LineSim::output() const
{
    return lines_.join(QLatin1Char('\n')) + QStringLiteral("\n[stderr] ") + QString::fromUtf8(err_);
}

}  // namespace kaldo::test
