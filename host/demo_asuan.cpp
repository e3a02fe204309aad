// kaldo --demo: the controller of line 1 (Asuan), an OPC UA server played
// by tools/plcsim/asuan_plc.js (node-opcua, installed in the build tree by
// scripts/opcua-peer.sh) on opc.tcp://127.0.0.1:9104, the endpoint the demo
// workstation names (schema/demo/85_asuan.sql). It presents the boxes of
// pre-labels 5001 to 5020, one every 4 s while the station says it is
// ready; one box in five carries no piece count, so that the grid
// also shows a rejection. Its output goes to a log file in the temporary
// folder; it ends with the station (SIGTERM by its process id, or on its
// own when this program is gone).
#include "cli.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace kaldo::host {

namespace {

constexpr const char *kPortaAsuan = "9104";
constexpr const char *kIntervalo = "4000";   // between boxes, as the other demo lines
constexpr int kEsperaProntoMs = 15000;   // node-opcua starts in about 2 s

// The demo's boxes: product 1001 (order 104), pre-labels 5001..5020.
QByteArray caixasDemo()
{
    QByteArray caixas;
    for (int n = 1; n <= 20; ++n) {
        const QByteArray pecas = n % 5 == 0 ? "00" : "12";
        const int gramas = 18400 + (n * 137) % 800;   // gross, about 18.4 to 19.2 kg
        caixas += "000001001" + QByteArray::number(5000 + n).rightJustified(10, '0') + "R10" + pecas + "%" +
                  QByteArray::number(gramas) + "g\n";
    }
    return caixas;
}

}  // namespace

pid_t startDemoAsuanController()
{
    const QString script = QStringLiteral(KALDO_PLCSIM_SCRIPT);
    const QString modulos = QStringLiteral(KALDO_OPCUA_PEER_MODULES);
    if (!QFileInfo::exists(script) || !QFileInfo::exists(modulos + QStringLiteral("/node-opcua"))) {
        printErr(QStringLiteral("kaldo --demo: the Asuan controller (line 1) needs %1 and node-opcua in %2 "
                                "(scripts/opcua-peer.sh BUILD_DIR); line 1 runs without it")
                     .arg(script, modulos));
        return -1;
    }
    const QString pasta = QDir::tempPath();
    const QString caixas = pasta + QStringLiteral("/kaldo-demo-asuan-boxes.txt");
    const QString log = pasta + QStringLiteral("/kaldo-demo-asuan.log");
    QFile arquivo(caixas);
    if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate) || arquivo.write(caixasDemo()) < 0) {
        printErr(QStringLiteral("kaldo --demo: cannot write the Asuan controller's boxes to %1: %2").arg(caixas, arquivo.errorString()));
        return -1;
    }
    arquivo.close();

    std::vector<QByteArray> argumentos{"node", QFile::encodeName(script), "--port", kPortaAsuan, "--boxes",
                                       QFile::encodeName(caixas), "--interval", kIntervalo, "--pki",
                                       QFile::encodeName(pasta + QStringLiteral("/kaldo-demo-asuan-pki")),
                                       "--stop-with-parent"};
    std::vector<char *> argv;
    for (QByteArray &a : argumentos)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> ambiente{"NODE_PATH=" + QFile::encodeName(modulos)};
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "NODE_PATH=", 10) != 0)
            ambiente.emplace_back(*e);
    std::vector<char *> envp;
    for (QByteArray &e : ambiente)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&acoes, STDOUT_FILENO, QFile::encodeName(log).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&acoes, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "node", &acoes, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&acoes);
    if (rc != 0) {
        printErr(QStringLiteral("kaldo --demo: cannot start node for the Asuan controller: %1").arg(QString::fromLocal8Bit(strerror(rc))));
        return -1;
    }
    // The station connects to the server when line 1 starts: it must serve
    // by then.
    bool pronto = false;
    for (int i = 0; i < kEsperaProntoMs / 50 && !pronto; ++i) {
        QFile f(log);
        pronto = f.open(QIODevice::ReadOnly) && f.readAll().contains("READY ");
        if (!pronto && ::waitpid(pid, nullptr, WNOHANG) == pid) {
            printErr(QStringLiteral("kaldo --demo: the Asuan controller ended at its start; see %1").arg(log));
            return -1;
        }
        if (!pronto)
            QThread::msleep(50);
    }
    if (!pronto)
        printErr(QStringLiteral("kaldo --demo: the Asuan controller (process %1) is not serving yet; see %2").arg(pid).arg(log));
    else
        printErr(QStringLiteral("kaldo --demo: Asuan controller for line 1 started on opc.tcp://127.0.0.1:%1 (events in %2)")
                     .arg(QLatin1String(kPortaAsuan), log));
    return pid;
}

}  // namespace kaldo::host
