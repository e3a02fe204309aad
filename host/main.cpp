// kaldo: the host program of the production station module. It stands in
// for the plant's enterprise application (opens the plant database session,
// publishes its parameters, loads libkaldo_producao.so and opens the
// station), and carries the commands a plant's developers need around it.
#include "cli.h"
#include "platform/exception.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <memory>

namespace kaldo::host {
int runShowCommand(const QStringList &args);   // cmd_show.cpp
int runLabelCommand(const QStringList &args);  // cmd_label.cpp
int runStatsCommand(const QStringList &args);  // cmd_stats.cpp
int runDashboardCommand(const QStringList &args);  // cmd_dashboard.cpp
}

namespace {

// Qt's own remarks about the platform it runs on, which say nothing about
// the station and fill an operator's log at every start: the runtime folder
// it makes up when XDG_RUNTIME_DIR is unset, and the offscreen platform's
// "does not support propagateSizeHints()".
bool isPlatformNoise(QtMsgType type, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && type != QtWarningMsg)
        return false;
    return message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))
           || message.contains(QLatin1String("does not support propagateSizeHints"));
}

QtMessageHandler g_qtHandler = nullptr;

// Everything else goes on as Qt would write it.
void filterQtMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (isPlatformNoise(type, message))
        return;
    if (g_qtHandler) {
        g_qtHandler(type, context, message);
        return;
    }
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
}

// "--help" or "-h" among the options (before a "--").
bool asksForHelp(const QStringList &args)
{
    for (const QString &arg : args) {
        if (arg == QLatin1String("--"))
            return false;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            return true;
    }
    return false;
}

QStringList argumentList(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

}  // namespace

int main(int argc, char **argv)
{
    using namespace kaldo::host;
    g_qtHandler = qInstallMessageHandler(filterQtMessages);
    QStringList args = argumentList(argc, argv);
    const QString command = args.value(0);
    // Failures name the command that failed ("kaldo db init: ...").
    QString label = QStringLiteral("kaldo");
    try {
        if (command == QLatin1String("db") || command == QLatin1String("sql")) {
            label += QLatin1Char(' ') + command;
            if (command == QLatin1String("db") && !args.value(1).startsWith(QLatin1Char('-')) && !args.value(1).isEmpty())
                label += QLatin1Char(' ') + args.value(1);
            // The commands work without a display: no GUI application.
            QCoreApplication app(argc, argv);
            return command == QLatin1String("db") ? runDbCommand(args.mid(1)) : runSqlCommand(args.mid(1));
        }
        if (command == QLatin1String("stats")) {
            label += QStringLiteral(" stats");
            QCoreApplication app(argc, argv);
            return runStatsCommand(args.mid(1));
        }
        if (command == QLatin1String("dashboard")) {
            label += QStringLiteral(" dashboard");
            QCoreApplication app(argc, argv);
            return runDashboardCommand(args.mid(1));
        }
        if (command == QLatin1String("show")) {
            label += QStringLiteral(" show");
            return runShowCommand(args.mid(1));
        }
        if (command == QLatin1String("label")) {
            label += QStringLiteral(" label");
            return runLabelCommand(args.mid(1));
        }
        // The demo's line simulators run until the station closes.
        std::unique_ptr<DemoLineSimulators> simulators;
        std::unique_ptr<DemoDashboard> dashboard;
        if (args.contains(QLatin1String("--demo"))) {
            label += QStringLiteral(" --demo");
            // Help first: it creates no demo plant.
            if (asksForHelp(args)) {
                args.removeAll(QStringLiteral("--demo"));
            } else {
                args = prepareDemo(args);
                simulators = std::make_unique<DemoLineSimulators>();
                dashboard = std::make_unique<DemoDashboard>(args);
            }
        }
        if (args.contains(QLatin1String("--headless"))) {
            label += QStringLiteral(" --headless");
            return runHeadless(args);
        }
        return runStation(args);
    } catch (const UsageError &e) {
        const QString helpFor = e.command().isEmpty() ? QStringLiteral("kaldo") : QStringLiteral("kaldo ") + e.command();
        printErr(helpFor + QStringLiteral(": ") + e.message());
        printErr(QStringLiteral("Try '%1 --help'.").arg(helpFor));
    } catch (const kaldo::Exception &e) {
        printErr(label + QStringLiteral(": ") + e.message());
    } catch (const std::exception &e) {
        printErr(label + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    return 1;
}
