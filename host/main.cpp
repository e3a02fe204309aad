// kaldo: the host program of the production station module. It stands in
// for the plant's enterprise application (opens the plant database session,
// publishes its parameters, loads libkaldo_producao.so and opens the
// station), and carries the commands a plant's developers need around it.
#include "cli.h"
#include "platform/exception.h"

#include <QCoreApplication>
#include <exception>

namespace kaldo::host {
int runShowCommand(const QStringList &args);   // cmd_show.cpp
int runLabelCommand(const QStringList &args);  // cmd_label.cpp
}

namespace {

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
        if (command == QLatin1String("show")) {
            label += QStringLiteral(" show");
            return runShowCommand(args.mid(1));
        }
        if (command == QLatin1String("label")) {
            label += QStringLiteral(" label");
            return runLabelCommand(args.mid(1));
        }
        if (args.contains(QLatin1String("--demo"))) {
            label += QStringLiteral(" --demo");
            args = prepareDemo(args);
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
