// kaldo --headless --db URL --line ID [--seconds S] [--station NAME]: the
// station without a screen, for servers, benchmarks and end-to-end tests.
// The same window and reader thread run offscreen; every line of the
// station's monitoring log goes to standard output as it is appended. The
// station stops after S seconds, or on SIGINT/SIGTERM: the thread finishes
// its cycle and releases its devices, then the program exits 0. Every end
// on a failure (the station not started, its reader thread ended by a
// failure, a stop that did not complete in time) exits 1 with a last line
// on standard error naming the cause.
#include "cli.h"

#include "db/database.h"
#include "kaldo/host_session.h"
#include "library/library.h"
#include "platform/application.h"
#include "platform/exception.h"
#include "production/f_producao_automatizada.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

namespace kaldo::host {

namespace {

Command headlessCommand()
{
    return {QStringLiteral("--headless"),
            QStringLiteral("--db URL --line ID [--seconds S] [--station NAME] [--user NAME] [--screenshot FILE]"),
            QStringLiteral("Runs the station without a screen: opens the plant database session, starts the\n"
                           "station on production line ID and prints every monitoring-log line on standard\n"
                           "output. Stops after S seconds, or on SIGINT/SIGTERM, once the reader thread has\n"
                           "finished its cycle."),
            {{QStringLiteral("headless"), QString(), QStringLiteral("Run without a screen (this mode).")},
             dbOption(),
             userOption(),
             {QStringLiteral("line"), QStringLiteral("ID"), QStringLiteral("Production line to run (0: every line).")},
             {QStringLiteral("seconds"), QStringLiteral("S"), QStringLiteral("Stop after S seconds (default: run until a signal).")},
             {QStringLiteral("station"), QStringLiteral("NAME"),
              QStringLiteral("Workstation name the plant knows this station by (default: the computer's\n"
                             "name); it selects the workstation's terminal parameters.")},
             {QStringLiteral("screenshot"), QStringLiteral("FILE"),
              QStringLiteral("Save the running station's window as a PNG just before it stops.")},
             {QStringLiteral("report-stalls"), QString(),
              QStringLiteral("At the end, tell on standard error the longest time the main thread (the\n"
                             "window, the grid) kept its event loop from running, and how often it\n"
                             "passed 16 ms.")}},
            false,
            QStringLiteral("Example:\n  kaldo --headless --db sqlite:/tmp/demo.db --line 2 --seconds 10 --station ESTACAO-DEMO\n")};
}

// SIGINT/SIGTERM reach the event loop through a socket pair.
int g_sinal[2] = {-1, -1};

// The stop is watched from a thread of its own: the event loop may be
// blocked (a database that does not answer, a connection being made), and a
// stop request must still be obeyed. The loop has 1 s to take the request
// up, and the orderly stop (the cycle under way, its label) kKLimiteParada
// to finish; past either, the program ends at once. The database keeps
// nothing half-done: a box is one transaction.
std::atomic<bool> g_pedidoParada{false};
std::atomic<bool> g_paradaAtendida{false};
std::atomic<bool> g_fim{false};
constexpr auto kAtendimentoParada = std::chrono::seconds(1);
constexpr auto kLimiteParada = std::chrono::seconds(90);

void aoSinal(int)
{
    g_pedidoParada.store(true);
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_sinal[1], &c, 1);
}

void encerraJa(const char *motivo)
{
    std::fprintf(stderr, "kaldo --headless: %s; ending now\n", motivo);
    std::fflush(stdout);
    std::_Exit(1);
}

// deadline: when --seconds ends the run (steady clock), or none.
void vigiaParada(std::optional<std::chrono::steady_clock::time_point> prazo)
{
    using namespace std::chrono;
    auto dorme = [] { std::this_thread::sleep_for(milliseconds(20)); };
    while (!g_pedidoParada.load() && !g_fim.load()) {
        if (prazo && steady_clock::now() >= *prazo) {
            aoSinal(0);   // the same request as a signal
            break;
        }
        dorme();
    }
    if (g_fim.load())
        return;
    const auto pedido = steady_clock::now();
    while (!g_paradaAtendida.load() && !g_fim.load()) {
        if (steady_clock::now() - pedido > kAtendimentoParada)
            encerraJa("the station did not take up the stop request within 1 s (waiting on the database or a device?)");
        dorme();
    }
    while (!g_fim.load()) {
        if (steady_clock::now() - pedido > kLimiteParada)
            encerraJa("the station did not stop within 90 s of the request");
        dorme();
    }
}

double numeroOpcao(const Arguments &args, const QString &nome, bool obrigatorio)
{
    if (!args.isSet(nome)) {
        if (obrigatorio)
            throw UsageError(QStringLiteral("--headless"), QStringLiteral("--%1 is required").arg(nome));
        return -1;
    }
    bool ok = false;
    const double v = args.value(nome).toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0)
        throw UsageError(QStringLiteral("--headless"),
                         QStringLiteral("--%1 must be a number not below 0, got '%2'").arg(nome, args.value(nome)));
    return v;
}

// The stop timer counts milliseconds in an int: about 24 days at most.
constexpr double kMaxSegundos = std::numeric_limits<int>::max() / 1000;

}  // namespace

int runHeadless(const QStringList &argList)
{
    const Command command = headlessCommand();
    const Arguments args = parseArguments(argList, command);
    if (args.help) {
        printOut(helpText(command));
        return 0;
    }
    const double linha = numeroOpcao(args, QStringLiteral("line"), true);
    const double segundos = numeroOpcao(args, QStringLiteral("seconds"), false);
    if (segundos > kMaxSegundos)
        throw UsageError(command.name, QStringLiteral("--seconds must be at most %1 (about 24 days), got '%2'; leave it "
                                                      "out to run until SIGINT/SIGTERM")
                                           .arg(qint64(kMaxSegundos))
                                           .arg(args.value(QStringLiteral("seconds"))));
    const db::ConnectionSpec spec = connectionSpec(args, command.name, /*create=*/false);
    if (args.isSet(QStringLiteral("station")))
        qputenv("ClientName", args.value(QStringLiteral("station")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");

    static int qtArgc = 1;
    static char qtName[] = "kaldo";
    static char *qtArgv[] = {qtName, nullptr};
    platform::TApplication app(qtArgc, qtArgv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_sinal) != 0)
        throw kaldo::Exception(QStringLiteral("cannot create the signal socket pair"));
    QSocketNotifier notificador(g_sinal[0], QSocketNotifier::Read);
    struct sigaction sa {};
    sa.sa_handler = aoSinal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    std::optional<std::chrono::steady_clock::time_point> prazo;
    if (segundos >= 0)
        prazo = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::llround(segundos * 1000));
    std::thread vigia(vigiaParada, prazo);
    struct FimVigia {
        std::thread &t;
        ~FimVigia()
        {
            g_fim.store(true);
            t.join();
        }
    } fimVigia{vigia};

    auto session = db::openNativeSession(spec);
    kaldo_host_session handle = session->handle;
    publishSessionParameters(handle, spec, 1);
    library::LibInit();
    int codigo = 0;
    QString falha;
    try {
        library::DBSync(nullptr, &handle, nullptr);
        // Failures go to standard error rather than to a dialog nobody sees.
        platform::setExceptionHandler([](const std::exception &e) {
            printErr(QStringLiteral("kaldo --headless: ") + QString::fromUtf8(e.what()));
        });
        auto *janela = new production::TF_ProducaoAutomatizada(library::moduleMainWindow());
        production::F_ProducaoAutomatizada = janela;
        QObject::connect(janela, &production::TF_ProducaoAutomatizada::linhaMonitorada,
                         [](const QString &l) {
                             // Each line reaches a pipe at once, also when the
                             // stream was written before (--demo's messages) and
                             // its buffering can no longer be changed.
                             printOut(l);
                             std::fflush(stdout);
                         });
        janela->show();
        if (!janela->selecionarLinha(linha))
            throw kaldo::Exception(QStringLiteral("production line %1 is not offered to this user on this station "
                                                  "(inactive, not automated, or the user is not registered for it)")
                                       .arg(linha));
        janela->btnInicioClick();
        janela->btnatualizarClick();
        if (!janela->executando())
            throw kaldo::Exception(janela->motivoNaoIniciou().isEmpty() ? QStringLiteral("the station did not start")
                                                                        : janela->motivoNaoIniciou());

        bool parando = false;
        const auto parar = [&] {
            g_paradaAtendida.store(true);
            if (parando)
                return;
            parando = true;
            const QString foto = args.value(QStringLiteral("screenshot"));
            if (!foto.isEmpty()) {
                // The offscreen screen is small: the window at a common size.
                janela->setWindowState(Qt::WindowNoState);
                janela->resize(1280, 720);
                QCoreApplication::processEvents();
                if (!janela->grab().save(foto))
                    printErr(QStringLiteral("kaldo --headless: cannot save the screenshot %1").arg(foto));
            }
            if (janela->executando())
                janela->IniciarPararProcesso(production::TAcaoProcesso::Parar);
            // Quit once every thread of the window has ended.
            auto *espera = new QTimer(&app);
            QObject::connect(espera, &QTimer::timeout, &app, [janela, espera] {
                if (janela->threadsVivas() == 0) {
                    espera->stop();
                    QCoreApplication::quit();
                }
            });
            espera->start(20);
        };
        QObject::connect(&notificador, &QSocketNotifier::activated, &app, [&] {
            char c;
            [[maybe_unused]] const ssize_t n = ::read(g_sinal[0], &c, 1);
            parar();
        });
        if (segundos >= 0)
            QTimer::singleShot(int(std::llround(segundos * 1000)), &app, parar);
        // A thread that ended by itself with an error stops the station.
        QObject::connect(janela, &production::TF_ProducaoAutomatizada::estadoAlterado, &app, [&] {
            const production::TEstadoEstacao estado = janela->estado();
            if (estado == production::TEstadoEstacao::Pronta || estado == production::TEstadoEstacao::ParadaPorFalha)
                parar();
        });
        // The main thread's stalls: a timer due every kTiqueMs that comes
        // late was held by the work before it.
        constexpr int kTiqueMs = 5;
        QElapsedTimer desdeTique;
        double maiorAtrasoMs = 0;
        int64_t atrasosLongos = 0;
        QTimer tique;
        if (args.isSet(QStringLiteral("report-stalls"))) {
            tique.setTimerType(Qt::PreciseTimer);
            QObject::connect(&tique, &QTimer::timeout, &app, [&] {
                const double atraso = double(desdeTique.nsecsElapsed()) / 1e6 - kTiqueMs;
                desdeTique.start();
                maiorAtrasoMs = std::max(maiorAtrasoMs, atraso);
                atrasosLongos += atraso > 16;
            });
            desdeTique.start();
            tique.start(kTiqueMs);
        }
        app.exec();
        if (tique.isActive())
            printErr(QStringLiteral("kaldo --headless: main thread's longest stall %1 ms; %2 stalls over 16 ms")
                         .arg(maiorAtrasoMs, 0, 'f', 1)
                         .arg(atrasosLongos));
        // A station that stopped by itself on a failure tells its caller (a
        // service manager, a watchdog) so: non-zero, and the cause last.
        falha = janela->falhaQueParou();
        production::F_ProducaoAutomatizada = nullptr;
        delete janela;
    } catch (...) {
        library::LibExit();
        throw;
    }
    library::LibExit();
    session.reset();
    ::close(g_sinal[0]);
    ::close(g_sinal[1]);
    // A station that stopped by itself on a failure tells its caller (a
    // service manager, a watchdog) so: status 1, and the cause last.
    if (!falha.isEmpty())
        throw kaldo::Exception(QStringLiteral("the station stopped on a failure: ") + falha);
    return codigo;
}

}  // namespace kaldo::host

namespace kaldo::host {

QString demoLabelFile()
{
    return qEnvironmentVariableIsEmpty("KALDO_DEMO_LABELS") ? QDir::tempPath() + QStringLiteral("/kaldo-demo-etiqueta.txt")
                                                              : qEnvironmentVariable("KALDO_DEMO_LABELS");
}

namespace {

// The demo's labels go to a file (each label replaces the last one): the
// box labels, and the error labels of rejected boxes (the lines' error
// layout is a template, which goes to the same printer port).
void enviaEtiquetasDemoParaArquivo(const QString &path)
{
    db::ConnectionSpec spec;
    spec.url = QStringLiteral("sqlite:") + path;
    auto session = db::openNativeSession(spec);
    db::TDatabase database(QStringLiteral("Data_Base"));
    database.attachHandle(session->handle);
    database.execute(QStringLiteral("UPDATE KALDO_PCP.PARAMETRO_BALANCA SET PORTA_IMPRESSORA_1 = :ARQUIVO"),
                     {{QStringLiteral("ARQUIVO"), db::Variant::fromWideString(demoLabelFile())}});
    database.detachHandle();
    printOut(QStringLiteral("The demo's box labels are written to %1").arg(demoLabelFile()));
}

}  // namespace

QStringList prepareDemo(const QStringList &args)
{
    // A fresh demo plant at every start, so that its day of boxes is today.
    const QString path = qEnvironmentVariableIsEmpty("KALDO_DEMO_DB")
        ? QDir::tempPath() + QStringLiteral("/kaldo-demo.db")
        : qEnvironmentVariable("KALDO_DEMO_DB");
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    {
        static int argc = 1;
        static char name[] = "kaldo";
        static char *argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        runDbCommand({QStringLiteral("init"), QStringLiteral("--db"), QStringLiteral("sqlite:") + path, QStringLiteral("--demo")});
        enviaEtiquetasDemoParaArquivo(path);
        std::fflush(stdout);
    }
    // The demo plant knows this workstation as ESTACAO-DEMO.
    if (qEnvironmentVariableIsEmpty("ClientName"))
        qputenv("ClientName", "ESTACAO-DEMO");
    QStringList rest = args;
    rest.removeAll(QStringLiteral("--demo"));
    return rest << QStringLiteral("--db") << QStringLiteral("sqlite:") + path;
}

}  // namespace kaldo::host
