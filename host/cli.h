// Pieces every kaldo command shares: the command line, the database session
// it opens, and how it talks to the person who runs it (results on standard
// output, failures on standard error, never a password in either).
#pragma once

#include "db/backend.h"
#include "kaldo/host_session.h"

#include <QString>
#include <QStringList>
#include <map>
#include <sys/types.h>
#include <stdexcept>
#include <vector>

namespace kaldo::host {

struct Option {
    QString name;        // without the leading "--"
    QString valueName;   // empty: a flag that takes no value
    QString help;
};

// What a command accepts and how its help reads.
struct Command {
    QString name;        // as typed after "kaldo" ("db init", "sql"); empty for the station
    QString usage;       // the rest of the usage line
    QString summary;     // one paragraph above the options
    std::vector<Option> options;
    bool takesArguments = false;   // positional arguments after the options
    QString epilogue;    // examples, printed after the options
};

// A wrong command line. main prints the message and points at the
// command's --help.
class UsageError : public std::runtime_error {
public:
    UsageError(QString command, QString message)
        : std::runtime_error(message.toStdString()), command_(std::move(command)), message_(std::move(message))
    {
    }
    const QString &command() const { return command_; }
    const QString &message() const { return message_; }

private:
    QString command_;
    QString message_;
};

class Arguments {
public:
    bool help = false;
    QStringList positional;

    bool isSet(const QString &name) const { return values_.count(name) > 0; }
    QString value(const QString &name) const;          // the last one given; empty when absent
    QStringList values(const QString &name) const;     // every one, in order

private:
    friend Arguments parseArguments(const QStringList &, const Command &);
    std::map<QString, QStringList> values_;
};

// "--name VALUE", "--name=VALUE", flags, "--help"/"-h", positional
// arguments, and "--" before arguments that start with a dash. Throws
// UsageError.
Arguments parseArguments(const QStringList &args, const Command &command);
QString helpText(const Command &command);

// The options that name the database and the account.
Option dbOption();
Option userOption();

// The session a command opens: --db, else the SERVER_NAME setting; --user,
// else USER_NAME; the password only ever from the PASSWORD setting. With
// create, a missing SQLite file is created.
db::ConnectionSpec connectionSpec(const Arguments &args, const QString &command, bool create);
// The URL as it may be shown or published: no password, neither in the
// authority nor as a "password" query item.
QString urlWithoutPassword(const QString &url);

void printOut(const QString &line);   // one line on standard output
void printErr(const QString &line);   // one line on standard error

int runDbCommand(const QStringList &args);
int runSqlCommand(const QStringList &args);
int runStation(const QStringList &args);
int runHeadless(const QStringList &args);   // cmd_headless.cpp
// --demo: creates a fresh demo plant (SQLite, in the temporary folder or
// KALDO_DEMO_DB) and returns the arguments with "--db" pointing at it.
QStringList prepareDemo(const QStringList &args);
// Where the demo's box labels go (KALDO_DEMO_LABELS, else a file in the
// temporary folder); each label replaces the last one.
QString demoLabelFile();

// --demo: the controller of the Asuan line, an OPC UA server (node-opcua)
// on 127.0.0.1:9104 (demo_asuan.cpp); its process id, -1 when it could not
// be started (the reason is on standard error).
pid_t startDemoAsuanController();

// --demo: the line simulators that play the demo plant's lines while the
// station runs (demo_linesim.cpp); stopped when this goes away.
class DemoLineSimulators {
public:
    DemoLineSimulators();
    ~DemoLineSimulators();
    DemoLineSimulators(const DemoLineSimulators &) = delete;
    DemoLineSimulators &operator=(const DemoLineSimulators &) = delete;

private:
    std::vector<pid_t> pids_;
};

// --demo: the plant dashboard on the demo plant (demo_dashboard.cpp),
// started with the station's arguments (their --db) and stopped when this
// goes away.
class DemoDashboard {
public:
    explicit DemoDashboard(const QStringList &stationArgs);
    ~DemoDashboard();
    DemoDashboard(const DemoDashboard &) = delete;
    DemoDashboard &operator=(const DemoDashboard &) = delete;

private:
    pid_t pid_ = -1;
};

// Publishes the session's connection parameters for the module in
// kaldo.kaldo_session (cmd_run.cpp).
void publishSessionParameters(const kaldo_host_session &handle, const db::ConnectionSpec &spec, int language);

}  // namespace kaldo::host
