// kaldo [--db URL]: what the plant's enterprise application does to open the
// station. It opens its own database session, publishes the session's
// parameters for the module in kaldo.kaldo_session, loads the module from
// its own folder, hands it the session (DBSync), opens the station window
// modally and, once the window closes, lets the module free itself.
#include "cli.h"

#include "db/database.h"
#include "kaldo/host_session.h"
#include "platform/application.h"
#include "platform/exception.h"
#include "platform/settings.h"

#include <dlfcn.h>
#include <libpq-fe.h>
#include <memory>
#include <utility>
#include <vector>

namespace kaldo::host {

namespace {

constexpr const char *kModuleFile = "libkaldo_producao.so";
// Session rows the module reads at DBSync start with this marker.
constexpr const char *kSessionMarker = "*BDE*";

Command stationCommand()
{
    return {QString(), QStringLiteral("[--db URL] [--user NAME] [--language N]\n       kaldo COMMAND [OPTIONS]"),
            QStringLiteral("Opens the automated production station of a meat-processing plant: opens\n"
                           "the plant database session, loads the station module\n"
                           "(libkaldo_producao.so, beside this program) and shows its window."),
            {dbOption(), userOption(),
             {QStringLiteral("language"), QStringLiteral("N"),
              QStringLiteral("Language of the station's windows: 1 Portuguese (default), 2 Spanish,\n"
                             "3 English.")}},
            false,
            QStringLiteral("Commands:\n"
                           "  db init   Creates a plant database (empty, or the demo plant).\n"
                           "  sql       Runs Oracle-form statements on a plant database.\n"
                           "  stats     Production statistics and weight compliance of a period.\n"
                           "  --demo    Creates a fresh demo plant and opens the station on it, with the\n"
                           "            line simulator (kaldo-linesim) playing the demo lines' devices\n"
                           "            and the plant dashboard on http://127.0.0.1:8080/.\n"
                           "  dashboard The plant dashboard: a web server showing every line live.\n"
                           "  --headless --db URL --line ID [--seconds S] [--station NAME]\n"
                           "            Runs the station without a screen, printing its monitoring log.\n"
                           "Run 'kaldo COMMAND --help' for a command's options.\n\n"
                           "Settings (kaldo.ini beside this program, or the file named by KALDO_CONFIG;\n"
                           "the environment variable KALDO_<KEY> overrides a key): SERVER_NAME,\n"
                           "USER_NAME, PASSWORD, ROLE_PASSWORD, DEFAULT_COMPANY, SHIFTS.\n")};
}

using DBSyncFn = void (*)(void *, kaldo_host_session *, void *);
using ShowStationFn = void (*)(void *, unsigned char);
using LibExitFn = void (*)();

// The loaded module. Unloaded when this goes away.
class StationModule {
public:
    explicit StationModule(QString path) : path_(std::move(path))
    {
        handle_ = dlopen(path_.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_)
            throw kaldo::Exception(QStringLiteral("cannot load the station module %1: %2").arg(path_, lastError()));
        try {
            dbSync = resolve<DBSyncFn>("DBSync");
            showStation = resolve<ShowStationFn>("Ex_F_ProducaoAutomatizada");
            libExit = resolve<LibExitFn>("LibExit");
        } catch (...) {
            dlclose(handle_);
            throw;
        }
    }
    ~StationModule() { dlclose(handle_); }
    StationModule(const StationModule &) = delete;
    StationModule &operator=(const StationModule &) = delete;

    DBSyncFn dbSync = nullptr;
    ShowStationFn showStation = nullptr;
    LibExitFn libExit = nullptr;

private:
    static QString lastError()
    {
        const char *e = dlerror();
        return e ? QString::fromLocal8Bit(e) : QStringLiteral("unknown error");
    }

    template <typename Fn>
    Fn resolve(const char *name)
    {
        dlerror();
        void *symbol = dlsym(handle_, name);
        if (!symbol)
            throw kaldo::Exception(QStringLiteral("the station module %1 has no export %2: %3")
                                       .arg(path_, QString::fromLatin1(name), lastError()));
        return reinterpret_cast<Fn>(symbol);
    }

    QString path_;
    void *handle_ = nullptr;
};

int languageOption(const Arguments &args)
{
    if (!args.isSet(QStringLiteral("language")))
        return 1;
    bool ok = false;
    const int language = args.value(QStringLiteral("language")).toInt(&ok);
    if (!ok || language < 1 || language > 3)
        throw UsageError(QString(), QStringLiteral("--language must be 1 (Portuguese), 2 (Spanish) or 3 (English), got '%1'")
                                        .arg(args.value(QStringLiteral("language"))));
    return language;
}

// Without a display and without QT_QPA_PLATFORM, Qt aborts with a message
// about platform plugins; say what to do instead.
void requireDisplay()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    throw kaldo::Exception(QStringLiteral("no display: run the station in a graphical session, or set "
                                          "QT_QPA_PLATFORM (offscreen for a station without a screen)"));
}

// The connection parameters the module takes over at DBSync, in order. The
// password is never published: a module that opens a session of its own
// reads it from the station's settings.
std::vector<std::pair<QString, QString>> sessionParameters(db::TDatabase &hostDb, const db::ConnectionSpec &spec,
                                                           int language)
{
    // The account the session logged in with, as the server spells it (the
    // module may log in with it again).
    QString user = spec.user;
    if (user.isEmpty()) {
        const kaldo_host_session handle = hostDb.handle();
        user = handle.driver == KALDO_DRIVER_POSTGRESQL ? QString::fromUtf8(PQuser(static_cast<PGconn *>(handle.native)))
                                                        : platform::loginName();
    }
    return {
        {QStringLiteral("SERVER NAME"), urlWithoutPassword(spec.url)},
        {QStringLiteral("USER NAME"), user},
        {QStringLiteral("OPEN MODE"), QStringLiteral("READ/WRITE")},
        {QStringLiteral("SQLPASSTHRU MODE"), QStringLiteral("SHARED AUTOCOMMIT")},
        {QStringLiteral("DEFAULT COMPANY"), platform::setting(QStringLiteral("DEFAULT_COMPANY"), QStringLiteral("1"))},
        {QStringLiteral("LANGUAGE"), QString::number(language)},
    };
}

}  // namespace

void publishSessionParameters(const kaldo_host_session &handle, const db::ConnectionSpec &spec, int language)
{
    db::TDatabase hostDb(QStringLiteral("Host_Base"));
    hostDb.attachHandle(handle);
    int position = 0;
    for (const auto &[name, value] : sessionParameters(hostDb, spec, language)) {
        hostDb.execute(QStringLiteral("insert into kaldo.kaldo_session (name, c_value, n_value) "
                                      "values (:name, :c_value, :n_value)"),
                       {{QStringLiteral("name"), db::Variant::fromWideString(QLatin1String(kSessionMarker) + name)},
                        {QStringLiteral("c_value"), db::Variant::fromWideString(value)},
                        {QStringLiteral("n_value"), db::Variant::fromInteger(++position)}});
    }
    hostDb.detachHandle();
}

int runStation(const QStringList &argList)
{
    const Command command = stationCommand();
    if (!argList.isEmpty() && !argList.first().startsWith(QLatin1Char('-')))
        throw UsageError(QString(), QStringLiteral("unknown command '%1'").arg(argList.first()));
    const Arguments args = parseArguments(argList, command);
    if (args.help) {
        printOut(helpText(command));
        return 0;
    }
    const int language = languageOption(args);
    const db::ConnectionSpec spec = connectionSpec(args, command.name, /*create=*/false);
    requireDisplay();

    // Our options are ours alone: Qt sees only the program name.
    static int qtArgc = 1;
    static char qtName[] = "kaldo";
    static char *qtArgv[] = {qtName, nullptr};
    platform::TApplication app(qtArgc, qtArgv);

    auto session = db::openNativeSession(spec);
    // Loaded before anything is published, so that a missing or broken
    // module leaves no rows behind for the next one to read.
    auto module = std::make_unique<StationModule>(platform::executableDir() + QLatin1Char('/') + QLatin1String(kModuleFile));
    kaldo_host_session handle = session->handle;   // the module keeps its address until LibExit
    try {
        publishSessionParameters(handle, spec, language);
        module->dbSync(nullptr, &handle, nullptr);
        module->showStation(nullptr, 1);
    } catch (...) {
        module->libExit();
        throw;
    }
    module->libExit();
    module.reset();   // unloads it before the session closes, as the host does
    session.reset();
    return 0;
}

}  // namespace kaldo::host
