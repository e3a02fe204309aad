// kaldo db init: creates a plant database, empty or with the demo plant.
#include "cli.h"

#include "db/connection_text.h"
#include "db/database.h"
#include "db/plant_schema.h"

#include "platform/exception.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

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

// The file of a sqlite:PATH URL; empty for other URLs.
QString sqlitePath(const QString &url)
{
    return url.startsWith(QLatin1String("sqlite:")) ? url.mid(int(qstrlen("sqlite:"))) : QString();
}

// A new SQLite plant is built in a file of its own beside the one asked
// for, created exclusively, and put in place only when complete, by a
// rename that never replaces a file. Two 'kaldo db init' on one new file
// never build into the same file: the second to finish is refused and
// removes only the file it made itself.
class NewSqliteFile {
public:
    explicit NewSqliteFile(QString target) : target_(std::move(target))
    {
        static int counter = 0;
        for (;;) {
            path_ = QStringLiteral("%1.init-%2-%3").arg(target_, QString::number(::getpid()), QString::number(++counter));
            const int fd = ::open(QFile::encodeName(path_).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            if (fd >= 0) {
                ::close(fd);
                return;
            }
            if (errno != EEXIST)
                throw kaldo::Exception(QStringLiteral("cannot create the SQLite database %1: %2")
                                           .arg(target_, QString::fromLocal8Bit(std::strerror(errno))));
        }
    }
    ~NewSqliteFile()
    {
        if (published_)
            return;
        for (const char *suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(path_ + QLatin1String(suffix));
    }
    NewSqliteFile(const NewSqliteFile &) = delete;
    NewSqliteFile &operator=(const NewSqliteFile &) = delete;

    const QString &path() const { return path_; }

    // Gives the finished database its name; refused when that name exists.
    void publish()
    {
        const QByteArray from = QFile::encodeName(path_);
        const QByteArray to = QFile::encodeName(target_);
        int rc = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
            // A file system without that rename: a hard link is as exclusive.
            rc = ::link(from.constData(), to.constData());
            if (rc == 0)
                ::unlink(from.constData());
        }
        if (rc != 0 && errno == EEXIST)
            throw kaldo::Exception(QStringLiteral("%1 was created by another process while this one was creating the "
                                                  "plant database there (another 'kaldo db init' at the same time?); "
                                                  "this one changed nothing")
                                       .arg(target_));
        if (rc != 0)
            throw kaldo::Exception(QStringLiteral("cannot create the SQLite database %1: %2")
                                       .arg(target_, QString::fromLocal8Bit(std::strerror(errno))));
        published_ = true;
    }

private:
    QString target_;
    QString path_;
    bool published_ = false;
};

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

    db::ConnectionSpec target = spec;
    std::optional<NewSqliteFile> fresh;
    const QString path = sqlitePath(spec.url);
    if (!path.isEmpty() && !QFileInfo::exists(path)) {
        fresh.emplace(path);
        target.url = QStringLiteral("sqlite:") + fresh->path();
    }
    {
        auto session = db::openNativeSession(target);
        db::TDatabase database(QStringLiteral("Data_Base"));
        database.attachHandle(session->handle);
        db::createPlant(database, options);
        database.detachHandle();
    }   // closed before the file gets its name
    if (fresh)
        fresh->publish();
    printOut(QStringLiteral("Created %1 plant database at %2")
                 .arg(options.demo ? QStringLiteral("the demo") : QStringLiteral("an empty"), db::maskConnectionSecrets(spec.url)));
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
