// kaldo db init: creates a plant database, empty or with the demo plant.
#include "cli.h"

#include "db/connection_text.h"
#include "db/database.h"
#include "db/plant_schema.h"

#include "platform/exception.h"

#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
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
                           "database, all of it or nothing. A SQLite file is created when missing. A\n"
                           "database that already holds a plant, or tables that are not a plant's, is\n"
                           "refused unless --reset is given."),
            {dbOption(), userOption(),
             {QStringLiteral("demo"), {}, QStringLiteral("Also load the demo plant (company, lines, products, orders, layouts).")},
             {QStringLiteral("reset"), {}, QStringLiteral("Drop an existing plant first, with all its data (tables that are not the\n"
                                                          "plant's are kept, and the plant is created beside them).")}},
            false,
            QStringLiteral("Examples:\n"
                           "  kaldo db init --db sqlite:demo.db --demo\n"
                           "  kaldo db init --db postgresql://kaldo@plant-server/kaldo\n")};
}

// The file of a sqlite:PATH URL; empty for other URLs. A plant is a file:
// a database in memory would be gone when the command ends, and an SQLite
// URI (file:...) may name one.
QString sqlitePath(const QString &url)
{
    if (!url.startsWith(QLatin1String("sqlite:")))
        return {};
    const QString path = url.mid(int(qstrlen("sqlite:")));
    if (path == QLatin1String(":memory:"))
        throw kaldo::Exception(QStringLiteral("sqlite::memory: is a database in memory, gone when this command ends: "
                                              "give the plant a file, --db sqlite:PATH"));
    if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        throw kaldo::Exception(QStringLiteral("'%1' is an SQLite URI, which may name a database in memory: give the "
                                              "plant's file as a path, --db sqlite:PATH")
                                   .arg(path));
    return path;
}

// SQLite's words for a write that found no room (SQLITE_FULL), and the
// system's (ENOSPC).
bool saysNoSpace(const QString &message)
{
    return message.contains(QLatin1String("database or disk is full"))
           || message.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)));
}

[[noreturn]] void failForLackOfSpace(const QString &path, const QString &message, bool removed)
{
    const QString folder = QFileInfo(path).absolutePath();
    throw kaldo::Exception(QStringLiteral("no space left on the file system of %1 for the SQLite database %2 (%3); %4 "
                                          "free space there (df %1) or give a file on another file system, and run "
                                          "the command again")
                               .arg(folder, path, message.trimmed(),
                                    removed ? QStringLiteral("the files this run made were removed, nothing was created:")
                                            : QStringLiteral("the database was left as it was:")));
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
        if (!published_)
            removeFiles();
    }
    NewSqliteFile(const NewSqliteFile &) = delete;
    NewSqliteFile &operator=(const NewSqliteFile &) = delete;

    const QString &path() const { return path_; }

    // Removes the file and the ones SQLite made beside it, before anything
    // is said about the failure that stopped the build.
    void removeFiles()
    {
        for (const char *suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(path_ + QLatin1String(suffix));
    }

    // Moves everything the write-ahead log holds into the file itself and
    // empties the log, so that the file is whole on its own: the log is
    // named after this file and stays behind when the file gets its name.
    // (Closing the connection would try the same but says nothing when the
    // disk is full, and leaves a broken file with its log beside it.)
    static void checkpoint(sqlite3 *db, const QString &target)
    {
        int logFrames = -1, checkpointed = -1;
        const int rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &checkpointed);
        if (rc != SQLITE_OK) {
            const QString message = QString::fromUtf8(sqlite3_errmsg(db));
            if (saysNoSpace(message) || sqlite3_errcode(db) == SQLITE_FULL)
                throw kaldo::Exception(message);
            throw kaldo::Exception(QStringLiteral("cannot write the new plant database %1 to its file: %2")
                                       .arg(target, message));
        }
        if (logFrames != checkpointed)
            throw kaldo::Exception(QStringLiteral("cannot write the new plant database %1 to its file: %2 of %3 pages "
                                                  "of its write-ahead log were written")
                                       .arg(target, QString::number(checkpointed), QString::number(logFrames)));
    }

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
    try {
        {
            auto session = db::openNativeSession(target);
            db::TDatabase database(QStringLiteral("Data_Base"));
            database.attachHandle(session->handle);
            db::createPlant(database, options);
            if (fresh)
                NewSqliteFile::checkpoint(static_cast<sqlite3 *>(session->handle.native), path);
            database.detachHandle();
        }   // closed before the file gets its name
        if (fresh)
            fresh->publish();
    } catch (const kaldo::Exception &e) {
        if (path.isEmpty() || !saysNoSpace(e.message()))
            throw;
        if (fresh)
            fresh->removeFiles();
        failForLackOfSpace(path, e.message(), fresh.has_value());
    }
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
