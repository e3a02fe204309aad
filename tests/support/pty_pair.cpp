#include "support/pty_pair.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace kaldo::test {

PtyPair::PtyPair(const QString &pasta, const QString &nome) : porta_(QDir(pasta).filePath(nome))
{
    const QByteArray a = "pty,raw,echo=0,link=" + QFile::encodeName(porta_);
    const QByteArray b = "pty,raw,echo=0,link=" + QFile::encodeName(par());
    const char *argv[] = {"socat", a.constData(), b.constData(), nullptr};
    if (posix_spawnp(&pid_, "socat", nullptr, nullptr, const_cast<char **>(argv), environ) != 0) {
        pid_ = -1;
        return;
    }
    // Ready when both links exist (socat makes them once the terminals are open).
    for (int i = 0; i < 500 && !(QFileInfo::exists(porta_) && QFileInfo::exists(par())); ++i)
        QThread::msleep(10);
    if (!QFileInfo::exists(porta_) || !QFileInfo::exists(par()))
        return;
    fdPar_ = ::open(QFile::encodeName(par()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    pronto_ = fdPar_ >= 0;
}

PtyPair::~PtyPair()
{
    if (fdPar_ >= 0)
        ::close(fdPar_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

bool PtyPair::escreve(const QByteArray &dados)
{
    qsizetype feito = 0;
    while (feito < dados.size()) {
        const ssize_t n = ::write(fdPar_, dados.constData() + feito, size_t(dados.size() - feito));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        feito += n;
    }
    return true;
}

}  // namespace kaldo::test
