// kaldo dashboard: the plant dashboard, a web server over the plant
// database that any browser on the plant network opens (docs/dashboard.md).
#include "cli.h"

#include "dashboard/server.h"
#include "db/database.h"
#include "platform/exception.h"
#include "platform/settings.h"
#include "stats/shifts.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <csignal>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

namespace kaldo::host {

namespace {

// A token shorter than this is refused: it would be guessed.
constexpr int kMinTokenLength = 16;

// The help spells out values kept elsewhere: the 16 characters are kMinTokenLength and the default
// address is set in runDashboardCommand, so they have to change together. The false after the
// options refuses positional arguments, which makes a stray word a usage error.
Command dashboardCommand()
{
    return {QStringLiteral("dashboard"),
            QStringLiteral("--db URL [--listen ADDRESS:PORT] [--token-file FILE]"),
            QStringLiteral("The plant dashboard: a web server over the plant database showing every\n"
                           "active line live (state, today's boxes, rejections, weights, the latest\n"
                           "boxes), with a JSON API for other programs. It only reads the database.\n"
                           "On a loopback address it may run without a token; on any other address\n"
                           "--token-file is required, and every request must carry the token."),
            {dbOption(), userOption(),
             {QStringLiteral("listen"), QStringLiteral("ADDRESS:PORT"),
              QStringLiteral("Where to listen (default 127.0.0.1:8080; port 0: any free port;\n"
                             "[::1]:8080 for IPv6).")},
             {QStringLiteral("token-file"), QStringLiteral("FILE"),
              QStringLiteral("A file holding the token (its first line, at least 16 characters)\n"
                             "that every request must carry: an \"Authorization: Bearer TOKEN\"\n"
                             "header, or the cookie set by opening /login?token=TOKEN.")}},
            false,
            QStringLiteral("Examples:\n"
                           "  kaldo dashboard --db sqlite:demo.db\n"
                           "  kaldo dashboard --db postgresql://dashboard@plant-server/kaldo --listen 0.0.0.0:8080 "
                           "--token-file /etc/kaldo/dashboard.token\n")};
}

struct Address {
    QHostAddress host;
    quint16 port = 0;
};

// Splits ADDRESS:PORT into its parts or throws UsageError. An IPv6 address needs its brackets,
// since its own colons would otherwise run into the port's: "[::1]:8080" gives the host ::1 and
// the port 8080. Host names other than localhost are not looked up.
Address parseListen(const QString &text, const QString &command)
{
    static const QRegularExpression re(QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([0-9.]+|localhost)):(\\d{1,5})$"));
    const auto m = re.match(text.trimmed());
    Address a;
    // Only one of the two host groups can match; the bracketed one is empty for IPv4 and
    // localhost.
    const QString host = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    const int port = m.captured(3).toInt();
    if (!m.hasMatch() || port > 65535
        || !(host == QLatin1String("localhost") ? (a.host = QHostAddress::LocalHost, true) : a.host.setAddress(host)))
        throw UsageError(command, QStringLiteral("--listen '%1' is not ADDRESS:PORT (e.g. 127.0.0.1:8080, 0.0.0.0:8080, [::1]:8080)").arg(text));
    a.port = quint16(port);
    return a;
}

// Returns the token without surrounding blanks or its line end, or throws UsageError. The messages
// name the file and never quote the token.
QByteArray readToken(const QString &path, const QString &command)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw UsageError(command, QStringLiteral("--token-file %1 cannot be read: %2").arg(path, f.errorString()));
    // Only the first line counts, and the length is checked after trimming, so padding does not
    // help a short token reach the minimum.
    const QByteArray token = f.readLine(4096).trimmed();
    if (token.size() < kMinTokenLength)
        throw UsageError(command, QStringLiteral("--token-file %1: the token (its first line) must have at least %2 characters")
                                      .arg(path)
                                      .arg(kMinTokenLength));
    // The range runs from "!" to "~", which leaves out blanks and control characters. Latin-1
    // turns each byte into one character, so any byte of a UTF-8 letter such as "é" falls outside
    // it and is refused.
    static const QRegularExpression printable(QStringLiteral("^[\\x21-\\x7e]+$"));
    if (!printable.match(QString::fromLatin1(token)).hasMatch())
        throw UsageError(command, QStringLiteral("--token-file %1: the token may hold only printable characters without spaces").arg(path));
    return token;
}

// The dashboard's session may only read: the server refuses any change
// (a second guard beside a read-only account, docs/dashboard.md).
void makeReadOnly(const kaldo_host_session &h)
{
    if (h.driver == KALDO_DRIVER_POSTGRESQL) {
        // The setting belongs to this one session and governs the transactions begun after it, so
        // each session the dashboard opens needs its own call.
        PGresult *r = PQexec(static_cast<PGconn *>(h.native), "SET default_transaction_read_only = on");
        // The status is read before PQclear frees the result. The error text below comes from the
        // connection, so it is still there afterwards.
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok)
            throw kaldo::Exception(QStringLiteral("cannot make the dashboard's PostgreSQL session read-only: ")
                                   + QString::fromUtf8(PQerrorMessage(static_cast<PGconn *>(h.native))).trimmed());
    } else if (h.driver == KALDO_DRIVER_SQLITE) {
        if (sqlite3_exec(static_cast<sqlite3 *>(h.native), "PRAGMA query_only = ON", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw kaldo::Exception(QStringLiteral("cannot make the dashboard's SQLite session read-only"));
    }
}

}  // namespace

// Checks everything that needs no database first (arguments, address, token, shifts), then opens
// two read-only sessions, starts the server and stays in the event loop until a stop signal. Wrong
// options leave as UsageError, a bad shift setting returns 1, and otherwise the event loop's exit
// code is returned.
int runDashboardCommand(const QStringList &argList)
{
    const Command command = dashboardCommand();
    const Arguments args = parseArguments(argList, command);
    if (args.help) {
        printOut(helpText(command));
        return 0;
    }
    Address listen{QHostAddress::LocalHost, 8080};
    if (args.isSet(QStringLiteral("listen")))
        listen = parseListen(args.value(QStringLiteral("listen")), command.name);
    dashboard::ServerOptions options;
    options.address = listen.host;
    options.port = listen.port;
    // Without --token-file the token stays empty, which is accepted only on a loopback address.
    // The default address is one, so the refusal below can only concern an address given with
    // --listen.
    if (args.isSet(QStringLiteral("token-file")))
        options.token = readToken(args.value(QStringLiteral("token-file")), command.name);
    else if (!listen.host.isLoopback())
        throw UsageError(command.name, QStringLiteral("--listen %1 is not a loopback address: give --token-file FILE, so "
                                                      "that only those who hold the token see the plant")
                                           .arg(args.value(QStringLiteral("listen"))));
    options.company = platform::settingInt(QStringLiteral("DEFAULT_COMPANY"), 1, 1, 9999);

    stats::Calendar calendar;
    try {
        calendar.shifts = stats::parseShifts(stats::shiftsSetting());
    } catch (const stats::ShiftError &e) {
        printErr(QStringLiteral("kaldo dashboard: ") + e.message());
        return 1;
    }
    // With create false, a mistyped SQLite path is not to become a new, empty database.
    const db::ConnectionSpec spec = connectionSpec(args, command.name, /*create=*/false);
    auto session = db::openNativeSession(spec);
    db::TDatabase database(QStringLiteral("Dashboard"));
    // The handle is only lent to the database object: the session still owns it and has to outlive
    // the attachment, which is why it is declared first and detached by hand at the end.
    database.attachHandle(session->handle);
    makeReadOnly(session->handle);
    // The day's start is asked for through the database's name, so this has to follow
    // attachHandle. It completes the calendar before the server receives it.
    calendar.dayStart = stats::dayStartOf(database.databaseName(), std::nullopt, options.company);
    // The API's boxes and reports run on a session of their own.
    auto apiSession = db::openNativeSession(spec);
    // The server is given names, not objects, so the two databases need different ones.
    db::TDatabase apiDatabase(QStringLiteral("DashboardApi"));
    apiDatabase.attachHandle(apiSession->handle);
    makeReadOnly(apiSession->handle);

    dashboard::Server server(database.databaseName(), apiDatabase.databaseName(), spec, calendar, options);
    // The port printed below is the one start() returns, because the requested one may be 0,
    // meaning any free port.
    const quint16 port = server.start();
    const QString host = listen.host.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(listen.host.toString())
                             : listen.host.toString();
    printOut(QStringLiteral("kaldo dashboard: http://%1:%2/ (plant %3%4)")
                 .arg(host)
                 .arg(port)
                 .arg(urlWithoutPassword(spec.url), options.token.isEmpty() ? QString() : QStringLiteral(", token required")));
    // Standard output is buffered in full when it goes to a pipe or file, and exec() below does
    // not return until the stop; without this the address would not appear while the server runs.
    std::fflush(stdout);
    // SIGTERM and SIGINT end the event loop, so the sessions close cleanly:
    // the handler only writes a byte the loop reads.
    static int wake[2] = {-1, -1};
    // The pipe must exist before the handlers are installed, since they write to it. It is static
    // because a handler is a plain function pointer and cannot capture local variables.
    if (::pipe(wake) != 0)
        throw kaldo::Exception(QStringLiteral("cannot make a pipe for the stop signals"));
    for (int sig : {SIGTERM, SIGINT})
        std::signal(sig, [](int) {
            // Only async-signal-safe calls are allowed in a handler; write() is one,
            // QCoreApplication::quit() is not.
            const char b = 1;
            [[maybe_unused]] const auto n = ::write(wake[1], &b, 1);
        });
    // A signal that arrives before exec() is not lost: its byte waits in the pipe, and the
    // notifier fires once the loop runs.
    QSocketNotifier stop(wake[0], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    const int rc = QCoreApplication::exec();
    // The loop has ended, so no further events are dispatched. Both handles are detached while
    // their sessions are still open, in the reverse order of attaching; the sessions themselves
    // end when this function returns.
    apiDatabase.detachHandle();
    database.detachHandle();
    return rc;
}

}  // namespace kaldo::host
