// kaldo sql: runs Oracle-form statements on a plant database exactly as the
// module does (a TQuery on the connection, through the dialect adapter), in
// one session, in order.
#include "cli.h"

#include "db/database.h"
#include "db/dialect.h"
#include "db/formats.h"
#include "db/query.h"

#include <QLocale>

namespace kaldo::host {

namespace {

Command sqlCommand()
{
    return {QStringLiteral("sql"), QStringLiteral("--db URL [--user NAME] [--param NAME=VALUE]... STATEMENT [STATEMENT]..."),
            QStringLiteral("Runs the statements, written as the module writes them (Oracle form), in\n"
                           "order in one session. A query prints a line of column names and one line\n"
                           "per row, tab-separated (Null as an empty field, dates as\n"
                           "dd/mm/yyyy hh:nn:ss, numbers with \".\" as decimal point); any other\n"
                           "statement prints the number of rows it affected. The first statement that\n"
                           "fails stops the run: the database's message goes to standard error."),
            {dbOption(), userOption(),
             {QStringLiteral("param"), QStringLiteral("NAME=VALUE"),
              QStringLiteral("Binds VALUE as text to the parameter :NAME of every statement that has\n"
                             "it (the database converts it as the module's texts are: \"12,5\",\n"
                             "\"15/03/2024\"). Repeat for each parameter.")}},
            true,
            QStringLiteral("Examples:\n"
                           "  kaldo sql --db sqlite:demo.db \"SELECT KALDO_PCP.SQ_NUMERO_CAIXA.NEXTVAL SEQUENCIAL FROM DUAL\"\n"
                           "  kaldo sql --db sqlite:demo.db --param EMPRESA=1 \\\n"
                           "      \"BEGIN KALDO.PKG_KALDO.SET_EMPRESA(:EMPRESA); END;\" \\\n"
                           "      \"SELECT KALDO.PKG_KALDO.GET_EMPRESA EMPRESA FROM DUAL\"\n")};
}

// A query is a statement that starts with SELECT or WITH (after blanks,
// comments and opening parentheses); it is opened, anything else executed.
bool returnsRows(const QString &sql)
{
    qsizetype i = 0;
    while (i < sql.size()) {
        if (sql[i].isSpace() || sql[i] == QLatin1Char('(')) {
            ++i;
        } else if (sql.mid(i, 2) == QLatin1String("--")) {
            const qsizetype eol = sql.indexOf(QLatin1Char('\n'), i);
            i = eol < 0 ? sql.size() : eol + 1;
        } else if (sql.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? sql.size() : end + 2;
        } else {
            break;
        }
    }
    qsizetype end = i;
    while (end < sql.size() && sql[end].isLetter())
        ++end;
    const QString word = sql.mid(i, end - i);
    return word.compare(QLatin1String("SELECT"), Qt::CaseInsensitive) == 0
        || word.compare(QLatin1String("WITH"), Qt::CaseInsensitive) == 0;
}

QString fieldText(const db::Variant &v)
{
    using db::VarType;
    switch (v.type()) {
    case VarType::Empty:
    case VarType::Null:
        return {};
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Byte:
    case VarType::Int64:
        return QString::number(v.toInt64());
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
        // The fewest digits that read back as the same number: 1, 12.5.
        return QString::number(v.toDouble(), 'f', QLocale::FloatingPointShortest);
    case VarType::Date:
        return db::formatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), v.toDateTime());
    case VarType::Boolean:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case VarType::Bytes:
        return QString::fromLatin1(v.toBytes().toHex());
    case VarType::String:
    case VarType::WideString:
        return v.toString();
    }
    return v.toString();
}

void printResult(db::TQuery &query)
{
    printOut(query.fieldNames().join(QLatin1Char('\t')));
    for (query.first(); !query.eof(); query.next()) {
        QStringList fields;
        for (int i = 0; i < query.fieldCount(); ++i)
            fields << fieldText(query.fields(i).asVariant());
        printOut(fields.join(QLatin1Char('\t')));
    }
}

struct ParamValue {
    QString name;
    QString value;
    bool used = false;
};

std::vector<ParamValue> paramValues(const Arguments &args, const QString &command)
{
    std::vector<ParamValue> out;
    for (const QString &given : args.values(QStringLiteral("param"))) {
        const qsizetype eq = given.indexOf(QLatin1Char('='));
        QString name = eq < 0 ? QString() : given.left(eq).trimmed();
        if (name.startsWith(QLatin1Char(':')))
            name.remove(0, 1);
        if (name.isEmpty())
            throw UsageError(command, QStringLiteral("--param needs NAME=VALUE, got '%1'").arg(given));
        out.push_back({name, given.mid(eq + 1)});
    }
    return out;
}

ParamValue *findParam(std::vector<ParamValue> &params, const QString &name)
{
    QString bare = name.startsWith(QLatin1Char(':')) ? name.mid(1) : name;
    // The last --param of a name wins, as with any repeated option.
    for (auto it = params.rbegin(); it != params.rend(); ++it) {
        if (it->name.compare(bare, Qt::CaseInsensitive) == 0)
            return &*it;
    }
    return nullptr;
}

}  // namespace

int runSqlCommand(const QStringList &argList)
{
    const Command command = sqlCommand();
    const Arguments args = parseArguments(argList, command);
    if (args.help) {
        printOut(helpText(command));
        return 0;
    }
    const QStringList &statements = args.positional;
    if (statements.isEmpty())
        throw UsageError(command.name, QStringLiteral("no statement given"));

    // Every parameter needs a value and every value a parameter, checked
    // before anything runs: an unbound parameter would silently be Null.
    std::vector<ParamValue> params = paramValues(args, command.name);
    for (int i = 0; i < statements.size(); ++i) {
        for (const QString &name : db::parameterNames(statements[i])) {
            ParamValue *p = findParam(params, name);
            if (!p)
                throw UsageError(command.name, QStringLiteral("statement %1 has the parameter :%2; give its value with --param %2=VALUE")
                                                   .arg(i + 1).arg(name));
            p->used = true;
        }
    }
    for (const ParamValue &p : params) {
        if (!p.used && !findParam(params, p.name)->used)
            throw UsageError(command.name, QStringLiteral("--param %1: no statement has the parameter :%1").arg(p.name));
    }

    const db::ConnectionSpec spec = connectionSpec(args, command.name, /*create=*/false);
    auto session = db::openNativeSession(spec);
    db::TDatabase database(QStringLiteral("Data_Base"));
    database.attachHandle(session->handle);

    for (int i = 0; i < statements.size(); ++i) {
        db::TQuery query(database.databaseName());
        query.setSQL(statements[i]);
        for (db::TParam &p : query.params())
            p.setAsString(findParam(params, p.name())->value);
        try {
            if (returnsRows(statements[i])) {
                query.open();
                printResult(query);
            } else {
                query.execSQL();
                printOut(QString::number(query.rowsAffected()));
            }
        } catch (const kaldo::Exception &e) {
            printErr(QStringLiteral("kaldo sql: statement %1 failed: %2").arg(i + 1).arg(e.message()));
            return 1;
        }
    }
    database.detachHandle();
    return 0;
}

}  // namespace kaldo::host
