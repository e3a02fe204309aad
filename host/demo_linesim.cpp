// kaldo --demo: the line simulator (kaldo-linesim, beside this program)
// plays the demo plant's lines while the station runs, so that boxes
// arrive on whichever line the operator starts:
//
//  - line 2 (Aplipack): the controller listening on 127.0.0.1:9102;
//  - line 3 (Torfresma): the controller calling the station on 9103;
//  - line 4 (reader and scale): the label reader and the serial scale of
//    workstation ESTACAO-DEMO on pseudo-terminals COM2 and COM3, in the
//    folder KALDO_SERIAL_DIR (set here to a folder of the demo's own when
//    it is not set).
//
// Each simulator writes its events to a log file in the temporary folder
// and its errors to standard error. They are stopped (SIGTERM, by their
// process ids) when the station closes.
#include "cli.h"

#include "platform/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace kaldo::host {

namespace {

// Pauses between boxes: the reader line's weighing window is 7 s in the
// demo plant.
constexpr const char *kIntervaloControlador = "4000";
constexpr const char *kIntervaloLeitor = "9000";
// A box in ten carries a fault (a silent scale, a label the controller
// could not read, ...), so that the grid also shows rejections.
constexpr const char *kTaxaFalhas = "0.1";
// How long a simulator may take to make its devices.
constexpr int kEsperaProntoMs = 5000;
// How long a simulator may take to stop after SIGTERM.
constexpr int kEsperaFimMs = 3000;

}  // namespace

DemoLineSimulators::DemoLineSimulators()
{
    // Line 1 (Asuan): the OPC UA controller (demo_asuan.cpp).
    if (const pid_t asuan = startDemoAsuanController(); asuan > 0)
        pids_.push_back(asuan);
    const QString programa = platform::executableDir() + QStringLiteral("/kaldo-linesim");
    if (!QFileInfo(programa).isExecutable()) {
        printErr(QStringLiteral("kaldo --demo: the line simulator %1 is missing (build the target kaldo-linesim); "
                                "the station runs without boxes arriving")
                     .arg(programa));
        return;
    }
    QString pasta = qEnvironmentVariable("KALDO_SERIAL_DIR");
    if (pasta.isEmpty()) {
        pasta = QDir::tempPath() + QStringLiteral("/kaldo-demo-serial");
        qputenv("KALDO_SERIAL_DIR", QFile::encodeName(pasta));
    }
    // A station killed outright takes its simulators with it.
    const QStringList comum{QStringLiteral("--demo-plant"), QStringLiteral("--boxes"), QStringLiteral("0"),
                            QStringLiteral("--fault-rate"), QLatin1String(kTaxaFalhas), QStringLiteral("--stop-with-parent")};
    struct Linha {
        const char *nome;
        QStringList args;
        bool esperaPronto;   // the station must find its devices ready (not Torfresma, which calls the station)
    };
    const Linha linhas[] = {
        {"aplipack", {QStringLiteral("--aplipack-port"), QStringLiteral("9102"), QStringLiteral("--interval"),
                      QLatin1String(kIntervaloControlador)},
         true},
        {"torfresma", {QStringLiteral("--torfresma"), QStringLiteral("127.0.0.1:9103"), QStringLiteral("--interval"),
                       QLatin1String(kIntervaloControlador)},
         false},
        {"reader", {QStringLiteral("--serial-dir"), pasta, QStringLiteral("--reader"), QStringLiteral("COM2"),
                    QStringLiteral("--scale"), QStringLiteral("COM3"), QStringLiteral("--interval"),
                    QLatin1String(kIntervaloLeitor)},
         true},
    };
    std::vector<std::pair<pid_t, QString>> aguardados;
    for (const Linha &l : linhas) {
        const QString log = QDir::tempPath() + QStringLiteral("/kaldo-demo-linesim-%1.log").arg(QLatin1String(l.nome));
        std::vector<QByteArray> argumentos{QFile::encodeName(programa)};
        for (const QString &a : l.args + comum)
            argumentos.push_back(a.toUtf8());
        std::vector<char *> argv;
        for (QByteArray &a : argumentos)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        posix_spawn_file_actions_addopen(&acoes, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&acoes, STDOUT_FILENO, QFile::encodeName(log).constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, argv[0], &acoes, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&acoes);
        if (rc != 0) {
            printErr(QStringLiteral("kaldo --demo: cannot start the line simulator for %1: %2")
                         .arg(QLatin1String(l.nome), QString::fromLocal8Bit(strerror(rc))));
            continue;
        }
        pids_.push_back(pid);
        if (l.esperaPronto)
            aguardados.emplace_back(pid, log);
        printErr(QStringLiteral("kaldo --demo: line simulator for %1 started (events in %2)").arg(QLatin1String(l.nome), log));
    }
    // The station opens its ports and calls the controller as it starts:
    // the devices must be there by then.
    for (const auto &[pid, log] : aguardados) {
        bool pronto = false;
        for (int i = 0; i < kEsperaProntoMs / 20 && !pronto; ++i) {
            QFile f(log);
            pronto = f.open(QIODevice::ReadOnly) && f.readAll().startsWith("READY ");
            if (!pronto && ::waitpid(pid, nullptr, WNOHANG) == pid)
                break;   // it ended; its error is on standard error
            if (!pronto)
                QThread::msleep(20);
        }
        if (!pronto)
            printErr(QStringLiteral("kaldo --demo: the line simulator %1 is not ready (see its errors above and %2)").arg(pid).arg(log));
    }
}

DemoLineSimulators::~DemoLineSimulators()
{
    for (pid_t pid : pids_)
        ::kill(pid, SIGTERM);
    for (pid_t pid : pids_) {
        int status = 0;
        bool fim = false;
        for (int i = 0; i < kEsperaFimMs / 20 && !fim; ++i) {
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            fim = r == pid || (r < 0 && errno != EINTR);
            if (!fim)
                QThread::msleep(20);
        }
        if (!fim) {
            printErr(QStringLiteral("kaldo --demo: the line simulator %1 did not stop on SIGTERM; killed").arg(pid));
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
    }
}

}  // namespace kaldo::host
