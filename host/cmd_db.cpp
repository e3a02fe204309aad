// kaldo db init: creates a plant database, empty or with the demo plant.
#include "cli.h"

#include "db/database.h"
#include "db/plant_schema.h"

#include <QFile>
#include <QFileInfo>

namespace kaldo::host {

namespace {

Command dbCommand()
{
    return {QStringLiteral("db"), QStringLiteral("COMMAND [OPTIONS]"),
            QStringLiteral("Manages the plant database.\n\n"
                           "Commands:\n"
                           "  init    Creates a plant database (empty, or the demo plant with --demo).\n\n"
                           "Run 'kaldo db COMMAND --help' for a command's options."),
            {}, true, {}};
}

Command initCommand()
{
    return {QStringLiteral("db init"), QStringLiteral("--db URL [--demo] [--reset]"),
            QStringLiteral("Creates the plant's schemas, tables, sequences and stored routines in the\n"
                           "database. A SQLite file is created when missing. A database that already\n"
                           "holds a plant is refused unless --reset is given."),
            {dbOption(), userOption(),
             {QStringLiteral("demo"), {}, QStringLiteral("Also load the demo plant (company, lines, products, orders, layouts).")},
             {QStringLiteral("reset"), {}, QStringLiteral("Drop an existing plant first, with all its data.")}},
            false,
            QStringLiteral("Examples:\n"
                           "  kaldo db init --db sqlite:demo.db --demo\n"
                           "  kaldo db init --db postgresql://kaldo@plant-server/kaldo\n")};
}

// The SQLite file a failed creation leaves behind when it did not exist
// before: removed, so that running the command again starts clean.
QString newSqliteFile(const QString &url)
{
    if (!url.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive))
        return {};
    const QString path = url.mid(int(qstrlen("sqlite:")));
    return path.isEmpty() || QFileInfo::exists(path) ? QString() : path;
}

int init(const QStringList &argList)
{
    const Command command = initCommand();
    const Arguments args = parseArguments(argList, command);
    if (args.help) {
        printOut(helpText(command));
        return 0;
    }
    const db::ConnectionSpec spec = connectionSpec(args, command.name, /*create=*/true);
    db::PlantOptions options;
    options.demo = args.isSet(QStringLiteral("demo"));
    options.reset = args.isSet(QStringLiteral("reset"));

    const QString createdFile = newSqliteFile(spec.url);
    try {
        auto session = db::openNativeSession(spec);
        db::TDatabase database(QStringLiteral("Data_Base"));
        database.attachHandle(session->handle);
        db::createPlant(database, options);
        database.detachHandle();
    } catch (...) {
        if (!createdFile.isEmpty()) {
            for (const char *suffix : {"", "-journal", "-wal", "-shm"})
                QFile::remove(createdFile + QLatin1String(suffix));
        }
        throw;
    }
    printOut(QStringLiteral("Created %1 plant database at %2")
                 .arg(options.demo ? QStringLiteral("the demo") : QStringLiteral("an empty"), urlWithoutPassword(spec.url)));
    return 0;
}

}  // namespace

int runDbCommand(const QStringList &args)
{
    const QString sub = args.value(0);
    if (sub == QLatin1String("init"))
        return init(args.mid(1));
    if (sub == QLatin1String("--help") || sub == QLatin1String("-h")) {
        printOut(helpText(dbCommand()));
        return 0;
    }
    if (sub.isEmpty())
        throw UsageError(QStringLiteral("db"), QStringLiteral("missing command: kaldo db init"));
    throw UsageError(QStringLiteral("db"), QStringLiteral("unknown command 'db %1'").arg(sub));
}

}  // namespace kaldo::host
