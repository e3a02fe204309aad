/*
 * Turns a command's raw arguments into checked options, help text and a connection description,
 * and prints its lines. One Command table drives both parseArguments, which throws UsageError at
 * the first argument the table does not allow, and helpText, so an option added to the table is
 * accepted and documented together. The parsed Arguments then go to connectionSpec, which takes
 * from the settings what the command line left out. It only describes the connection; the caller
 * opens it.
 */
#include "cli.h"

#include "db/connection_text.h"
#include "platform/settings.h"

#include <QRegularExpression>
#include <cstdio>

namespace kaldo::host {

namespace {

// Matches the whole name, case included. The pointer leads into command.options, so it holds only
// while that command lives unchanged; null means the name is unknown.
const Option *findOption(const Command &command, const QString &name)
{
    for (const Option &o : command.options) {
        if (o.name == name)
            return &o;
    }
    return nullptr;
}

QString commandLabel(const Command &command)
{
    return command.name.isEmpty() ? QStringLiteral("kaldo") : QStringLiteral("kaldo ") + command.name;
}

}  // namespace

// The last one wins: "--db a --db b" gives b. A flag is stored with a null string, so here it
// reads like an absent option; ask isSet about flags.
QString Arguments::value(const QString &name) const
{
    const auto it = values_.find(name);
    return it == values_.end() || it->second.isEmpty() ? QString() : it->second.last();
}

QStringList Arguments::values(const QString &name) const
{
    const auto it = values_.find(name);
    return it == values_.end() ? QStringList() : it->second;
}

Arguments parseArguments(const QStringList &args, const Command &command)
{
    Arguments out;
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        // A statement may start with a dash ("-- comment ..."); no option
        // holds a blank before its "=".
        static const QRegularExpression blank(QStringLiteral("\\s"));
        // Only the part before the first "=" is searched for blanks: "--db=sqlite:my plant.db"
        // stays an option, while "-- note" becomes an argument. A lone "-" is an argument too, and
        // "--" counts as an option here so that the check below gets to see it.
        const bool looksLikeOption = arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")
                                     && !arg.section(QLatin1Char('='), 0, 0).contains(blank);
        if (optionsEnded || !looksLikeOption) {
            if (!command.takesArguments)
                throw UsageError(command.name, QStringLiteral("unexpected argument '%1'").arg(arg));
            out.positional << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // Help is noted without stopping, so a wrong argument after it still throws. It comes
        // before the lookup because commands do not list it among their options.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            out.help = true;
            continue;
        }
        if (!arg.startsWith(QLatin1String("--")))
            throw UsageError(command.name, QStringLiteral("unknown option '%1'").arg(arg));

        QString name = arg.mid(2);
        QString value;
        bool hasValue = false;
        // The first "=" splits, so the value may hold more of them: "--db=sqlite:a=b.db" gives the
        // name db and the value sqlite:a=b.db.
        const int eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name.truncate(eq);
            hasValue = true;
        }
        const Option *option = findOption(command, name);
        if (!option)
            throw UsageError(command.name, QStringLiteral("unknown option '--%1'").arg(name));
        if (option->valueName.isEmpty()) {
            if (hasValue)
                throw UsageError(command.name, QStringLiteral("option '--%1' takes no value").arg(name));
            // This entry, though its string is null, is what makes isSet true for a flag.
            out.values_[name] << QString();
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= args.size())
                throw UsageError(command.name, QStringLiteral("option '--%1' needs a value (%2)").arg(name, option->valueName));
            // The next argument is taken whatever it looks like, even "--", and the loop steps
            // past it.
            value = args[++i];
        }
        out.values_[name] << value;
    }
    return out;
}

QString helpText(const Command &command)
{
    // One arg() call fills all three places in a single pass, so a "%1" inside the usage or
    // summary stays plain text.
    QString text = QStringLiteral("Usage: %1 %2\n\n%3\n").arg(commandLabel(command), command.usage, command.summary);

    std::vector<std::pair<QString, QString>> rows;
    for (const Option &o : command.options) {
        QString left = QStringLiteral("--") + o.name;
        if (!o.valueName.isEmpty())
            left += QLatin1Char(' ') + o.valueName;
        rows.emplace_back(left, o.help);
    }
    rows.emplace_back(QStringLiteral("-h, --help"), QStringLiteral("Show this help and exit."));
    qsizetype width = 0;
    for (const auto &row : rows)
        width = std::max(width, row.first.size());

    text += QStringLiteral("\nOptions:\n");
    for (const auto &[left, help] : rows) {
        // Continuation lines of a long help text line up under its first line.
        QString indented = help;
        // A row is two blanks, the padded left column and two more blanks, hence width + 4. With
        // "--listen ADDRESS:PORT" as the widest entry, 21 characters, continuation lines start
        // after 25 blanks.
        indented.replace(QLatin1Char('\n'), QLatin1Char('\n') + QString(width + 4, QLatin1Char(' ')));
        text += QStringLiteral("  ") + left.leftJustified(width) + QStringLiteral("  ") + indented + QLatin1Char('\n');
    }
    if (!command.epilogue.isEmpty())
        text += QLatin1Char('\n') + command.epilogue;
    // printOut adds the final newline itself, so one is taken off here.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

// connectionSpec looks this option and userOption up by their literal names, so a renamed option
// must be renamed there too.
Option dbOption()
{
    return {QStringLiteral("db"), QStringLiteral("URL"),
            QStringLiteral("The plant database: sqlite:PATH or postgresql://[USER@]HOST[:PORT]/DBNAME.\n"
                           "Default: the SERVER_NAME setting.")};
}

Option userOption()
{
    return {QStringLiteral("user"), QStringLiteral("NAME"),
            QStringLiteral("The database account. Default: the USER_NAME setting, else the\n"
                           "account of the URL or the login name. The password comes only from\n"
                           "the PASSWORD setting.")};
}

db::ConnectionSpec connectionSpec(const Arguments &args, const QString &command, bool create)
{
    db::ConnectionSpec spec;
    // Whether --db was given decides, not whether it has text: "--db=" is an error and does not
    // fall back to SERVER_NAME.
    if (args.isSet(QStringLiteral("db"))) {
        spec.url = args.value(QStringLiteral("db")).trimmed();
        if (spec.url.isEmpty())
            throw UsageError(command, QStringLiteral("--db needs a URL: sqlite:PATH or postgresql://HOST[:PORT]/DBNAME"));
    } else {
        spec.url = platform::setting(QStringLiteral("SERVER_NAME")).trimmed();
        if (spec.url.isEmpty())
            throw UsageError(command, QStringLiteral("no database given: use --db URL (sqlite:PATH or "
                                                     "postgresql://HOST[:PORT]/DBNAME) or set SERVER_NAME in %1")
                                          .arg(platform::configFilePath()));
    }
    spec.url = db::normalizeConnectionUrl(spec.url);
    // Likewise an empty --user still overrides the USER_NAME setting.
    spec.user = args.isSet(QStringLiteral("user")) ? args.value(QStringLiteral("user"))
                                                   : platform::setting(QStringLiteral("USER_NAME"));
    spec.password = platform::setting(QStringLiteral("PASSWORD"));
    spec.create = create;
    return spec;
}

QString urlWithoutPassword(const QString &url)
{
    return db::stripConnectionSecrets(url);
}

// Does not flush: a command that keeps running after its output must flush stdout itself, as
// runDashboardCommand does.
void printOut(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
}

void printErr(const QString &line)
{
    std::fflush(stdout);   // keep results and failures in the order they happened
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace kaldo::host
