#include "support/run_program.h"

#include <QDeadlineTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace kaldo::test {

ProgramRun runProgram(const QString &program, const QStringList &args, int timeoutMs)
{
    ProgramRun r;
    int saida[2] = {-1, -1};
    int erros[2] = {-1, -1};
    if (::pipe2(saida, O_CLOEXEC) != 0 || ::pipe2(erros, O_CLOEXEC) != 0) {
        r.err = QByteArray("pipe: ") + std::strerror(errno);
        for (int fd : {saida[0], saida[1], erros[0], erros[1]})
            if (fd >= 0)
                ::close(fd);
        return r;
    }

    std::vector<QByteArray> textos{program.toLocal8Bit()};
    for (const QString &a : args)
        textos.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &t : textos)
        argv.push_back(t.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&acoes, saida[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&acoes, erros[1], STDERR_FILENO);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv.front(), &acoes, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acoes);
    ::close(saida[1]);
    ::close(erros[1]);
    if (rc != 0) {
        r.err = program.toLocal8Bit() + ": " + std::strerror(rc);
        ::close(saida[0]);
        ::close(erros[0]);
        return r;
    }
    r.started = true;

    pollfd fds[2] = {{saida[0], POLLIN, 0}, {erros[0], POLLIN, 0}};
    QByteArray *destino[2] = {&r.out, &r.err};
    int abertos = 2;
    QDeadlineTimer limite(timeoutMs);
    while (abertos > 0) {
        const int n = ::poll(fds, 2, int(limite.remainingTime()));
        if (n == 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            const ssize_t lidos = ::read(fds[i].fd, buf, sizeof buf);
            if (lidos > 0) {
                destino[i]->append(buf, lidos);
            } else if (lidos == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --abertos;
            }
        }
    }
    for (const pollfd &p : fds)
        if (p.fd >= 0)
            ::close(p.fd);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    return r;
}

}  // namespace kaldo::test
