// Plant creation. The plant's tables are written once, in Oracle form
// (schema/plant), and translated here for each backend; code that only one
// backend needs is written in its own SQL (schema/postgresql, schema/sqlite).
// docs/schema.md explains the layout and how to add a table.
#include "db/plant_schema.h"

#include "db/dialect.h"
#include "db/sql_tokenizer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <libpq-fe.h>
#include <mutex>
#include <sqlite3.h>

// Q_INIT_RESOURCE must be used outside any namespace; the schema resources
// live in the static core library, which a program may not reference otherwise.
static void initSchemaResources()
{
    Q_INIT_RESOURCE(schema);
}

namespace kaldo::db {

namespace {

const QString kResourceRoot = QStringLiteral(":/schema");

// Schemas that plant creation makes on PostgreSQL besides the plant's own.
const QStringList kHelperSchemas = {QStringLiteral("kaldo_compat"), QStringLiteral("kaldo_implicit")};

// Above this many characters a statement is cut in error messages.
constexpr int kStatementShown = 300;

void ensureResources()
{
    static std::once_flag once;
    std::call_once(once, initSchemaResources);
}

// ---------------------------------------------------------------------------
// Schema files and their statements

struct SchemaStatement {
    QString file;   // relative to schema/, e.g. "plant/50_kaldo_pcp.sql"
    int line = 0;   // line of the statement's first character
    QString text;   // without the closing ";"
};

QString shownStatement(const QString &text)
{
    QString s = text.simplified();
    if (s.size() > kStatementShown)
        s = s.left(kStatementShown) + QStringLiteral(" ...");
    return s;
}

[[noreturn]] void failStatement(const SchemaStatement &st, const QString &what, const QString &message)
{
    throw EDatabaseError(QStringLiteral("%1 failed in schema file %2, statement at line %3: %4\n%5")
                             .arg(what, st.file, QString::number(st.line), shownStatement(st.text), message));
}

bool isIdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

// A SQLite trigger's body (CREATE TRIGGER ... BEGIN statement; ... END)
// holds statements of its own: a ";" ends the trigger only after its END.
bool insideTriggerBody(const QString &statementSoFar)
{
    static const QRegularExpression trigger(QStringLiteral("^\\s*CREATE\\s+(TEMP\\s+|TEMPORARY\\s+)?TRIGGER\\b.*\\bBEGIN\\b"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression end(QStringLiteral("\\bEND\\s*$"), QRegularExpression::CaseInsensitiveOption);
    return trigger.match(statementSoFar).hasMatch() && !end.match(statementSoFar).hasMatch();
}

// Splits a file at every ";" that stands outside literals, quoted names,
// comments, dollar-quoted bodies ($$ ... $$, $tag$ ... $tag$) and SQLite
// trigger bodies (BEGIN ... END). Leading
// blanks and comments are not part of a statement; empty statements are
// dropped.
std::vector<SchemaStatement> splitStatements(const QString &file, const QString &text)
{
    std::vector<SchemaStatement> out;
    const qsizetype n = text.size();
    qsizetype start = -1;   // first significant character of the current statement
    int startLine = 0;
    int line = 1;
    auto at = [&](qsizetype i) { return i < n ? text.at(i) : QChar(); };
    auto countLines = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < n; ++k)
            if (text.at(k) == u'\n')
                ++line;
    };
    auto begin = [&](qsizetype i) {
        if (start < 0) {
            start = i;
            startLine = line;
        }
    };

    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == u'-' && at(i + 1) == u'-') {
            qsizetype e = text.indexOf(QLatin1Char('\n'), i);
            i = e < 0 ? n : e;
        } else if (c == u'/' && at(i + 1) == u'*') {
            qsizetype e = text.indexOf(QLatin1String("*/"), i + 2);
            e = e < 0 ? n : e + 2;
            countLines(i, e);
            i = e;
        } else if (c == u'\'' || c == u'"') {
            begin(i);
            qsizetype e = i + 1;
            while (e < n) {
                if (text.at(e) == c) {
                    if (at(e + 1) == c) {
                        e += 2;
                        continue;
                    }
                    ++e;
                    break;
                }
                ++e;
            }
            countLines(i, e);
            i = e;
        } else if (c == u'$' && (i == 0 || !isIdentChar(text.at(i - 1)))
                   && (at(i + 1) == u'$' || (at(i + 1).isLetter() || at(i + 1) == u'_'))) {
            // A dollar quote's opening tag, or a positional parameter ($1),
            // which is left as it is.
            qsizetype e = i + 1;
            while (e < n && (text.at(e).isLetterOrNumber() || text.at(e) == u'_'))
                ++e;
            begin(i);
            if (at(e) != u'$') {
                i = e;
                continue;
            }
            const QString tag = text.mid(i, e - i + 1);
            qsizetype close = text.indexOf(tag, e + 1);
            close = close < 0 ? n : close + tag.size();
            countLines(i, close);
            i = close;
        } else if (c == u';') {
            if (start >= 0 && insideTriggerBody(text.mid(start, i - start))) {
                ++i;
                continue;
            }
            if (start >= 0)
                out.push_back({file, startLine, text.mid(start, i - start).trimmed()});
            start = -1;
            ++i;
        } else {
            if (c == u'\n')
                ++line;
            else if (!c.isSpace())
                begin(i);
            ++i;
        }
    }
    if (start >= 0) {
        const QString rest = text.mid(start).trimmed();
        if (!rest.isEmpty())
            out.push_back({file, startLine, rest});
    }
    return out;
}

QString readResource(const QString &relative)
{
    QFile f(kResourceRoot + QLatin1Char('/') + relative);
    if (!f.open(QIODevice::ReadOnly))
        throw EDatabaseError(QStringLiteral("The plant schema file %1 is missing from the program's resources "
                                            "(schema/schema.qrc)").arg(relative));
    return QString::fromUtf8(f.readAll());
}

enum class FileKind { OracleDdl, Native };

struct SchemaFile {
    QString relative;   // "plant/10_kaldo.sql"
    FileKind kind;
};

QStringList sqlFilesIn(const QString &folder)
{
    return QDir(kResourceRoot + QLatin1Char('/') + folder)
        .entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
}

// The plant's Oracle-form files and the backend's own files, in the order of
// their names (the number in front); at equal names the plant's file first.
std::vector<SchemaFile> schemaFiles(Dialect dialect)
{
    const QString native = dialect == Dialect::PostgreSQL ? QStringLiteral("postgresql") : QStringLiteral("sqlite");
    std::vector<SchemaFile> files;
    for (const QString &name : sqlFilesIn(QStringLiteral("plant")))
        files.push_back({QStringLiteral("plant/") + name, FileKind::OracleDdl});
    for (const QString &name : sqlFilesIn(native))
        files.push_back({native + QLatin1Char('/') + name, FileKind::Native});
    std::stable_sort(files.begin(), files.end(), [](const SchemaFile &a, const SchemaFile &b) {
        return QFileInfo(a.relative).fileName() < QFileInfo(b.relative).fileName();
    });
    if (files.empty())
        throw EDatabaseError(QStringLiteral("The plant schema is missing from the program's resources (schema/schema.qrc)"));
    return files;
}

// ---------------------------------------------------------------------------
// Oracle-form DDL for each backend

class DdlTranslator {
public:
    DdlTranslator(const QString &sql, Dialect dialect) : sql_(sql), dialect_(dialect)
    {
        for (const SqlToken &t : tokenizeSql(sql)) {
            if (!t.terminated)
                fail(QStringLiteral("unterminated literal, quoted name or comment"));
            if (t.isSignificant())
                t_.push_back(t);
        }
    }

    // The backend's statement(s) for one Oracle-form DDL statement.
    QStringList translate()
    {
        expectWord(0, "CREATE");
        int i = 1;
        if (isWord(i, "OR") && isWord(i + 1, "REPLACE"))
            i += 2;
        if (isWord(i, "TABLE"))
            return createTable(i + 1);
        if (isWord(i, "SEQUENCE"))
            return {createSequence(i + 1)};
        if (isWord(i, "INDEX"))
            return {createIndex(i + 1, false)};
        if (isWord(i, "UNIQUE") && isWord(i + 1, "INDEX"))
            return {createIndex(i + 2, true)};
        if (isWord(i, "VIEW"))
            return {createView(i + 1)};
        fail(QStringLiteral("only CREATE TABLE, SEQUENCE, INDEX and VIEW are written in Oracle form; "
                            "put other statements in the backend's own files"));
    }

private:
    using Parts = std::vector<SqlToken>;

    [[noreturn]] void fail(const QString &why) const { throw EDatabaseError(why); }

    bool postgres() const { return dialect_ == Dialect::PostgreSQL; }
    int size() const { return int(t_.size()); }
    bool isWord(int i, const char *w) const { return i < size() && t_[size_t(i)].isWord(w); }
    bool isSymbol(int i, const char *s) const { return i < size() && t_[size_t(i)].isSymbol(s); }
    bool isName(int i) const
    {
        return i < size() && (t_[size_t(i)].kind == SqlTokenKind::Word || t_[size_t(i)].kind == SqlTokenKind::QuotedName);
    }
    void expectWord(int i, const char *w) const
    {
        if (!isWord(i, w))
            fail(QStringLiteral("expected %1 at \"%2\"").arg(QLatin1String(w), tokenText(i)));
    }
    void expectSymbol(int i, const char *s) const
    {
        if (!isSymbol(i, s))
            fail(QStringLiteral("expected \"%1\" at \"%2\"").arg(QLatin1String(s), tokenText(i)));
    }
    QString tokenText(int i) const { return i < size() ? t_[size_t(i)].text : QStringLiteral("end of statement"); }

    static QString normalized(const SqlToken &t)
    {
        if (t.kind == SqlTokenKind::Word)
            return t.text.toLower();
        const QString content = t.quotedContent();
        return content == content.toUpper() ? content.toLower() : content;
    }
    static QString quoted(const QString &name)
    {
        QString escaped = name;
        escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return QLatin1Char('"') + escaped + QLatin1Char('"');
    }
    static QString part(const SqlToken &t)
    {
        return t.kind == SqlTokenKind::Word ? t.text.toLower() : quoted(normalized(t));
    }

    // A dotted name starting at i; returns the index after it.
    int readName(int i, Parts &parts) const
    {
        if (!isName(i))
            fail(QStringLiteral("expected a name at \"%1\"").arg(tokenText(i)));
        parts = {t_[size_t(i)]};
        ++i;
        while (isSymbol(i, ".") && isName(i + 1)) {
            parts.push_back(t_[size_t(i + 1)]);
            i += 2;
        }
        return i;
    }

    // An object's name as the backend stores it: PostgreSQL keeps the
    // schema, SQLite keeps every plant object in its main database under the
    // single name "schema.object". PostgreSQL places an index in its table's
    // schema and takes no schema in the index's name.
    QString objectName(const Parts &parts, bool isIndex = false) const
    {
        if (parts.size() > 2)
            fail(QStringLiteral("names have at most two parts: \"%1\"").arg(joined(parts)));
        if (parts.size() == 1)
            return part(parts[0]);
        const QString schema = normalized(parts[0]);
        if (!plantSchemas().contains(schema))
            fail(QStringLiteral("\"%1\" is not one of the plant schemas (%2)").arg(schema, plantSchemas().join(QStringLiteral(", "))));
        if (postgres())
            return isIndex ? part(parts[1]) : schema + QLatin1Char('.') + part(parts[1]);
        return quoted(schema + QLatin1Char('.') + normalized(parts[1]));
    }
    static QString joined(const Parts &parts)
    {
        QStringList texts;
        for (const SqlToken &t : parts)
            texts << t.text;
        return texts.join(QLatin1Char('.'));
    }

    QString sysdate() const
    {
        // SQLite: the module's day count, local time, as the session's sysdate() gives it.
        return postgres() ? QStringLiteral("oracle.sysdate()")
                          : QStringLiteral("(julianday('now', 'localtime') - 2415018.5)");
    }

    // Tokens [from, to) written for the backend: names mapped, SYSDATE
    // replaced, everything else as it is.
    QString generic(int from, int to) const
    {
        QStringList out;
        for (int i = from; i < to;) {
            const SqlToken &t = t_[size_t(i)];
            if (t.isWord("SYSDATE")) {
                out << sysdate();
                ++i;
            } else if (isName(i)) {
                Parts parts;
                const int next = readName(i, parts);
                out << (parts.size() == 1 ? part(parts[0]) : objectName(parts));
                i = next;
            } else if (t.kind == SqlTokenKind::Parameter) {
                fail(QStringLiteral("parameters have no place in DDL: %1").arg(t.text));
            } else {
                out << t.text;
                ++i;
            }
        }
        return out.join(QLatin1Char(' '));
    }

    // Index of the ")" that closes the "(" at open.
    int closing(int open) const
    {
        int depth = 0;
        for (int i = open; i < size(); ++i) {
            if (isSymbol(i, "("))
                ++depth;
            else if (isSymbol(i, ")") && --depth == 0)
                return i;
        }
        fail(QStringLiteral("unbalanced parentheses"));
    }

    // Top-level comma-separated items of the list between open and its ")".
    std::vector<std::pair<int, int>> items(int open, int close) const
    {
        std::vector<std::pair<int, int>> out;
        int depth = 0;
        int from = open + 1;
        for (int i = open + 1; i < close; ++i) {
            if (isSymbol(i, "("))
                ++depth;
            else if (isSymbol(i, ")"))
                --depth;
            else if (depth == 0 && isSymbol(i, ",")) {
                out.push_back({from, i});
                from = i + 1;
            }
        }
        out.push_back({from, close});
        return out;
    }

    int integerAt(int i) const
    {
        bool ok = false;
        const int v = i < size() && t_[size_t(i)].kind == SqlTokenKind::Number ? t_[size_t(i)].text.toInt(&ok) : 0;
        if (!ok)
            fail(QStringLiteral("expected a whole number at \"%1\"").arg(tokenText(i)));
        return v;
    }

    // The column type at i, written for the backend; returns the index after
    // it. scale: the decimal places a number of the column keeps (0 for
    // NUMBER(p), NUMBER(p,0) and INTEGER), -1 when the type sets none.
    int columnType(int i, QString &out, int &scale) const
    {
        scale = -1;
        if (!isName(i) || t_[size_t(i)].kind != SqlTokenKind::Word)
            fail(QStringLiteral("expected a column type at \"%1\"").arg(tokenText(i)));
        const QString type = t_[size_t(i)].text.toUpper();
        ++i;
        std::vector<int> args;
        if (isSymbol(i, "(")) {
            const int close = closing(i);
            for (int k = i + 1; k < close; ++k) {
                if (isSymbol(k, ","))
                    continue;
                if (isWord(k, "BYTE") || isWord(k, "CHAR"))   // VARCHAR2(20 CHAR)
                    continue;
                args.push_back(integerAt(k));
            }
            i = close + 1;
        }
        const int precision = args.empty() ? -1 : args[0];
        const int numberScale = args.size() > 1 ? args[1] : 0;

        if (type == QLatin1String("NUMBER")) {
            if (numberScale < 0)
                fail(QStringLiteral("NUMBER with a negative scale is not one the plant schema uses"));
            if (precision >= 0)
                scale = numberScale;
            if (precision < 0)
                out = postgres() ? QStringLiteral("numeric") : QStringLiteral("NUMERIC");
            else if (numberScale == 0)
                out = postgres() ? QStringLiteral("numeric(%1)").arg(precision) : QStringLiteral("INTEGER");
            else
                out = postgres() ? QStringLiteral("numeric(%1,%2)").arg(QString::number(precision), QString::number(numberScale))
                                 : QStringLiteral("NUMERIC");
        } else if (type == QLatin1String("INTEGER") || type == QLatin1String("INT") || type == QLatin1String("SMALLINT")) {
            scale = 0;
            out = postgres() ? QStringLiteral("numeric(38)") : QStringLiteral("INTEGER");
        } else if (type == QLatin1String("VARCHAR2") || type == QLatin1String("NVARCHAR2") || type == QLatin1String("VARCHAR")) {
            if (precision < 0)
                fail(QStringLiteral("%1 needs a length").arg(type));
            out = postgres() ? QStringLiteral("varchar(%1)").arg(precision) : QStringLiteral("TEXT");
        } else if (type == QLatin1String("CHAR") || type == QLatin1String("NCHAR")) {
            out = postgres() ? QStringLiteral("char(%1)").arg(precision < 0 ? 1 : precision) : QStringLiteral("TEXT");
        } else if (type == QLatin1String("DATE")) {
            out = postgres() ? QStringLiteral("oracle.date") : QStringLiteral("DATE");
        } else if (type == QLatin1String("BLOB")) {
            out = postgres() ? QStringLiteral("bytea") : QStringLiteral("BLOB");
        } else if (type == QLatin1String("CLOB") || type == QLatin1String("NCLOB")) {
            out = postgres() ? QStringLiteral("text") : QStringLiteral("TEXT");
        } else {
            fail(QStringLiteral("column type %1 is not one the plant schema uses (NUMBER, INTEGER, VARCHAR2, CHAR, "
                                "DATE, BLOB, CLOB)").arg(type));
        }
        return i;
    }

    static bool startsConstraint(const SqlToken &t)
    {
        for (const char *w : {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"})
            if (t.isWord(w))
                return true;
        return false;
    }

    bool hasWords(int from, int to, const char *a, const char *b) const
    {
        for (int i = from; i + 1 < to; ++i)
            if (isWord(i, a) && isWord(i + 1, b))
                return true;
        return false;
    }

    QStringList createTable(int i)
    {
        Parts name;
        i = readName(i, name);
        expectSymbol(i, "(");
        const int close = closing(i);
        if (close + 1 != size())
            fail(QStringLiteral("storage clauses after a table's columns are not written in the plant schema: \"%1\"")
                     .arg(tokenText(close + 1)));

        struct Column {
            QString name;   // as written for the backend
            QString key;    // as stored, to match the primary key's list
            QString type;
            QString rest;
            bool notNull = false;
            int scale = -1;
        };
        std::vector<Column> columns;
        QStringList constraints;
        QStringList primaryKey;

        for (const auto &[from, to] : items(i, close)) {
            if (from >= to)
                fail(QStringLiteral("empty column definition"));
            if (startsConstraint(t_[size_t(from)])) {
                for (int k = from; k + 1 < to; ++k) {
                    if (isWord(k, "PRIMARY") && isWord(k + 1, "KEY") && isSymbol(k + 2, "(")) {
                        const int pkClose = closing(k + 2);
                        for (int c = k + 3; c < pkClose; ++c)
                            if (isName(c))
                                primaryKey << normalized(t_[size_t(c)]);
                    }
                }
                constraints << generic(from, to);
                continue;
            }
            Column col;
            if (!isName(from))
                fail(QStringLiteral("expected a column name at \"%1\"").arg(tokenText(from)));
            col.name = part(t_[size_t(from)]);
            col.key = normalized(t_[size_t(from)]);
            const int after = columnType(from + 1, col.type, col.scale);
            col.rest = generic(after, to);
            col.notNull = hasWords(after, to, "NOT", "NULL");
            if (hasWords(after, to, "PRIMARY", "KEY"))
                primaryKey << normalized(t_[size_t(from)]);
            columns.push_back(col);
        }

        QStringList lines;
        for (Column &col : columns) {
            QString def = col.name + QLatin1Char(' ') + col.type;
            if (!col.rest.isEmpty())
                def += QLatin1Char(' ') + col.rest;
            // SQLite lets a primary key column of an ordinary table hold nulls.
            if (!postgres() && !col.notNull && primaryKey.contains(col.key))
                def += QStringLiteral(" NOT NULL");
            lines << QStringLiteral("    ") + def;
        }
        for (const QString &c : constraints)
            lines << QStringLiteral("    ") + c;
        QStringList out{QStringLiteral("CREATE TABLE %1 (\n%2\n)").arg(objectName(name), lines.join(QStringLiteral(",\n")))};
        if (!postgres()) {
            std::vector<std::pair<QString, int>> scaled;
            for (const Column &col : columns)
                if (col.scale >= 0)
                    scaled.emplace_back(col.name, col.scale);
            out << sqliteScaleTriggers(name, scaled);
        }
        return out;
    }

    // SQLite keeps any number it is given, where Oracle and PostgreSQL keep
    // a NUMBER(p,s) at its scale (0.1 + 0.1 + ... is stored as 0.2, not
    // 0.20000000000000007, and a NUMBER(10) holds 12.7 as 13). Triggers
    // after every insert and every update of those columns round what was
    // stored, whoever wrote it and however it was computed: bound values,
    // expressions (SET PESO = PESO + :X), defaults, other programs on the
    // file. Only REAL values are touched (a whole number needs no rounding,
    // and a text the column could not read as a number stays as it is), and
    // the trigger writes only when a value changes. The rounding is the
    // station's decimal ROUND (ora_round, registered by every session, as
    // ora_trunc is for the index on TRUNC(DATA_CRIACAO)): SQLite's own
    // round() goes through its text-to-number reading, which in 3.40 is off
    // in the last bit (0.6 comes back as 0.5999999999999999).
    QStringList sqliteScaleTriggers(const Parts &table, const std::vector<std::pair<QString, int>> &columns) const
    {
        if (columns.empty())
            return {};
        const QString tableName = objectName(table);
        const QString key = normalized(table[0]) + (table.size() > 1 ? QLatin1Char('.') + normalized(table[1]) : QString());
        QStringList needsRounding, rounded, names;
        for (const auto &[column, scale] : columns) {
            const QString r = QStringLiteral("ora_round(%1, %2)").arg(column, QString::number(scale));
            needsRounding << QStringLiteral("(typeof(NEW.%1) = 'real' AND NEW.%1 <> ora_round(NEW.%1, %2))")
                                 .arg(column, QString::number(scale));
            rounded << QStringLiteral("%1 = CASE WHEN typeof(%1) = 'real' THEN %2 ELSE %1 END").arg(column, r);
            names << column;
        }
        const QString when = needsRounding.join(QStringLiteral(" OR "));
        const QString body = QStringLiteral("BEGIN UPDATE %1 SET %2 WHERE rowid = NEW.rowid; END")
                                 .arg(tableName, rounded.join(QStringLiteral(", ")));
        return {QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 WHEN %3 %4")
                    .arg(quoted(key + QStringLiteral("#escala_insert")), tableName, when, body),
                QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3 WHEN %4 %5")
                    .arg(quoted(key + QStringLiteral("#escala_update")), names.join(QStringLiteral(", ")), tableName, when,
                         body)};
    }

    QString createSequence(int i)
    {
        Parts name;
        i = readName(i, name);
        if (name.size() != 2)
            fail(QStringLiteral("a sequence is named schema.sequence"));
        qint64 start = 1, increment = 1;
        QStringList pgOptions;
        auto signedNumber = [&](int &k) {
            bool negative = false;
            if (isSymbol(k, "-")) {
                negative = true;
                ++k;
            }
            bool ok = false;
            const qint64 v = k < size() ? t_[size_t(k)].text.toLongLong(&ok) : 0;
            if (!ok)
                fail(QStringLiteral("expected a whole number at \"%1\"").arg(tokenText(k)));
            ++k;
            return negative ? -v : v;
        };
        while (i < size()) {
            if (isWord(i, "START") && isWord(i + 1, "WITH")) {
                i += 2;
                start = signedNumber(i);
            } else if (isWord(i, "INCREMENT") && isWord(i + 1, "BY")) {
                i += 2;
                increment = signedNumber(i);
            } else if (isWord(i, "MINVALUE") || isWord(i, "MAXVALUE") || isWord(i, "CACHE")) {
                const QString option = t_[size_t(i)].text.toUpper();
                ++i;
                pgOptions << option + QLatin1Char(' ') + QString::number(signedNumber(i));
            } else if (isWord(i, "CYCLE")) {
                pgOptions << QStringLiteral("CYCLE");
                ++i;
            } else if (isWord(i, "NOCACHE") || isWord(i, "NOCYCLE") || isWord(i, "NOORDER") || isWord(i, "ORDER")
                       || isWord(i, "NOMINVALUE") || isWord(i, "NOMAXVALUE")) {
                ++i;   // the backends' defaults
            } else {
                fail(QStringLiteral("sequence option \"%1\" is not supported").arg(tokenText(i)));
            }
        }
        if (increment == 0)
            fail(QStringLiteral("INCREMENT BY 0"));
        if (postgres()) {
            QString sql = QStringLiteral("CREATE SEQUENCE %1 START WITH %2 INCREMENT BY %3")
                              .arg(objectName(name), QString::number(start), QString::number(increment));
            if (!pgOptions.isEmpty())
                sql += QLatin1Char(' ') + pgOptions.join(QLatin1Char(' '));
            return sql;
        }
        // SQLite: a row that nextval() advances; its first call gives START WITH.
        const QString key = normalized(name[0]) + QLatin1Char('.') + normalized(name[1]);
        return QStringLiteral("INSERT INTO kaldo_sequence (sequence_name, last_value, increment_by) VALUES ('%1', %2, %3)")
            .arg(key, QString::number(start - increment), QString::number(increment));
    }

    QString createIndex(int i, bool unique)
    {
        Parts name, table;
        i = readName(i, name);
        expectWord(i, "ON");
        i = readName(i + 1, table);
        expectSymbol(i, "(");
        const int close = closing(i);
        if (close + 1 != size())
            fail(QStringLiteral("storage clauses after an index's columns are not written in the plant schema"));
        QStringList columns;
        for (const auto &[from, to] : items(i, close))
            columns << indexColumn(table, from, to);
        return QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
            .arg(unique ? QStringLiteral("UNIQUE ") : QString(), objectName(name, true), objectName(table),
                 columns.join(QStringLiteral(", ")));
    }

    // One column of an index: a column name (with ASC or DESC), or an
    // expression such as TRUNC(DATA_CRIACAO). The expression is written by
    // the dialect adapter, exactly as the adapter writes it in a statement:
    // a backend uses an index on an expression only for a statement with
    // the same expression.
    QString indexColumn(const Parts &table, int from, int to) const
    {
        bool expression = false;
        for (int k = from; k < to; ++k)
            expression = expression || isSymbol(k, "(") || isWord(k, "CASE");
        if (!expression)
            return generic(from, to);
        const QString oracle = QStringLiteral("SELECT %1 FROM %2")
                                   .arg(sql_.mid(t_[size_t(from)].position,
                                                 t_[size_t(to - 1)].position + t_[size_t(to - 1)].text.size()
                                                     - t_[size_t(from)].position),
                                        joined(table));
        const AdaptedSql adapted = adaptSql(oracle, dialect_);
        const QString &sql = adapted.statements.front().sql;
        static const QString select = QStringLiteral("select ");
        const qsizetype fromAt = sql.lastIndexOf(QStringLiteral(" from "));
        if (adapted.statements.size() != 1 || !sql.startsWith(select) || fromAt < 0)
            fail(QStringLiteral("the index expression could not be written for the backend: %1").arg(oracle));
        const QString written = sql.mid(select.size(), fromAt - select.size());
        // PostgreSQL takes an expression other than a call in parentheses.
        return postgres() ? QLatin1Char('(') + written + QLatin1Char(')') : written;
    }

    QString createView(int i)
    {
        Parts name;
        i = readName(i, name);
        QString columns;
        if (isSymbol(i, "(")) {
            const int close = closing(i);
            columns = QStringLiteral(" (") + generic(i + 1, close) + QLatin1Char(')');
            i = close + 1;
        }
        expectWord(i, "AS");
        if (i + 1 >= size())
            fail(QStringLiteral("a view needs its query"));
        // The query is an ordinary statement of the module's: the dialect
        // adapter writes it for the backend.
        const QString query = sql_.mid(t_[size_t(i + 1)].position);
        const AdaptedSql adapted = adaptSql(query, dialect_);
        if (adapted.statements.size() != 1 || !adapted.statements.front().params.isEmpty())
            fail(QStringLiteral("a view's query is one statement without parameters"));
        return QStringLiteral("CREATE VIEW %1%2 AS %3").arg(objectName(name), columns, adapted.statements.front().sql);
    }

    QString sql_;
    Dialect dialect_;
    std::vector<SqlToken> t_;
};

// ---------------------------------------------------------------------------
// The native session behind the connection

class NativeConnection {
public:
    explicit NativeConnection(TDatabase &db)
    {
        if (!db.connected())
            db.open();
        const kaldo_host_session h = db.handle();
        if (h.driver == KALDO_DRIVER_SQLITE && h.native) {
            lite_ = static_cast<sqlite3 *>(h.native);
            dialect_ = Dialect::SQLite;
        } else if (h.driver == KALDO_DRIVER_POSTGRESQL && h.native) {
            pg_ = static_cast<PGconn *>(h.native);
            dialect_ = Dialect::PostgreSQL;
        } else {
            throw EDatabaseError(QStringLiteral("Connection %1 has no open database session").arg(db.databaseName()));
        }
    }

    Dialect dialect() const { return dialect_; }

    // Which database, for messages (never a password).
    QString describe() const
    {
        if (lite_) {
            const char *file = sqlite3_db_filename(lite_, "main");
            return QStringLiteral("SQLite database %1").arg(file && *file ? QString::fromUtf8(file) : QStringLiteral("(in memory)"));
        }
        const char *host = PQhost(pg_);
        QString where = QString::fromUtf8(host ? host : "");
        if (where.startsWith(QLatin1Char('/')))
            where = QStringLiteral("socket %1").arg(where);
        return QStringLiteral("PostgreSQL database \"%1\" on %2 port %3")
            .arg(QString::fromUtf8(PQdb(pg_)), where, QString::fromUtf8(PQport(pg_)));
    }

    // Runs one statement; returns the first column of its rows as text.
    QStringList run(const QString &sql)
    {
        const QByteArray text = sql.toUtf8();
        QStringList rows;
        if (pg_) {
            PGresult *r = PQexec(pg_, text.constData());
            const auto status = PQresultStatus(r);
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
                const QString msg = postgresMessage(r);
                PQclear(r);
                throw EDatabaseError(msg);
            }
            for (int row = 0; status == PGRES_TUPLES_OK && row < PQntuples(r); ++row)
                rows << QString::fromUtf8(PQgetvalue(r, row, 0));
            PQclear(r);
            return rows;
        }
        sqlite3_stmt *st = nullptr;
        const char *tail = nullptr;
        if (sqlite3_prepare_v2(lite_, text.constData(), int(text.size()), &st, &tail) != SQLITE_OK)
            throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(lite_)));
        for (;;) {
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW) {
                const QString msg = QString::fromUtf8(sqlite3_errmsg(lite_));
                sqlite3_finalize(st);
                throw EDatabaseError(msg);
            }
            const auto *v = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
            rows << QString::fromUtf8(v ? v : "");
        }
        sqlite3_finalize(st);
        if (tail && QByteArray(tail).trimmed().size() > 0)
            throw EDatabaseError(QStringLiteral("more than one statement in one text"));
        return rows;
    }

    int postgresMajorVersion() const { return pg_ ? PQserverVersion(pg_) / 10000 : 0; }

private:
    QString postgresMessage(const PGresult *r) const
    {
        const char *primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
        if (!primary)
            return QString::fromUtf8(PQerrorMessage(pg_)).trimmed();
        QString msg = QString::fromUtf8(primary);
        if (const char *detail = PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL))
            msg += QStringLiteral(" (") + QString::fromUtf8(detail) + QLatin1Char(')');
        if (const char *hint = PQresultErrorField(r, PG_DIAG_MESSAGE_HINT))
            msg += QStringLiteral(" Hint: ") + QString::fromUtf8(hint);
        return msg;
    }

    Dialect dialect_ = Dialect::SQLite;
    sqlite3 *lite_ = nullptr;
    PGconn *pg_ = nullptr;
};

bool isPlantObjectName(const QString &name)
{
    const QString lower = name.toLower();
    for (const QString &schema : plantSchemas())
        if (lower.startsWith(schema + QLatin1Char('.')))
            return true;
    return false;
}

bool plantExistsOn(NativeConnection &c)
{
    if (c.dialect() == Dialect::PostgreSQL) {
        const QStringList schemas = plantSchemas() + kHelperSchemas;
        return !c.run(QStringLiteral("SELECT nspname FROM pg_catalog.pg_namespace WHERE nspname IN ('%1')")
                          .arg(schemas.join(QStringLiteral("', '"))))
                    .isEmpty();
    }
    const QStringList names = c.run(QStringLiteral("SELECT name FROM sqlite_master"));
    return std::any_of(names.begin(), names.end(), isPlantObjectName);
}

// Tables and views of the database that belong to no plant (the names of at
// most `shown` of them, and how many there are): a plant is created in a
// database of its own, never beside another application's tables unless
// the caller says so. Objects of extensions (orafce's) are the server's.
std::pair<QStringList, int> foreignTables(NativeConnection &c, int shown)
{
    QStringList names;
    if (c.dialect() == Dialect::PostgreSQL) {
        const QStringList schemas = plantSchemas() + kHelperSchemas;
        names = c.run(QStringLiteral(
                          "SELECT n.nspname || '.' || c.relname FROM pg_catalog.pg_class c "
                          "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                          "WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') "
                          "AND n.nspname NOT IN ('pg_catalog', 'information_schema', '%1') "
                          "AND n.nspname NOT LIKE 'pg\\_toast%' AND n.nspname NOT LIKE 'pg\\_temp\\_%' "
                          "AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d WHERE d.classid = 'pg_catalog.pg_class'::regclass "
                          "AND d.objid = c.oid AND d.deptype = 'e') "
                          "ORDER BY 1")
                          .arg(schemas.join(QStringLiteral("', '"))));
    } else {
        for (const QString &name : c.run(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table', 'view') "
                                                        "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name")))
            if (!isPlantObjectName(name) && name != QLatin1String("kaldo_sequence"))
                names << name;
    }
    const int total = int(names.size());
    return {names.mid(0, shown), total};
}

void refuseForeignTables(NativeConnection &c)
{
    const auto [names, total] = foreignTables(c, 5);
    if (total == 0)
        return;
    QString list = names.join(QStringLiteral(", "));
    if (total > names.size())
        list += QStringLiteral(" and %1 more").arg(total - names.size());
    throw EDatabaseError(QStringLiteral("The %1 holds tables that are not a plant's (%2): a plant database is created in a "
                                        "database of its own. Give an empty database (a new SQLite file, or a PostgreSQL "
                                        "database made with CREATE DATABASE), or --reset to create the plant beside "
                                        "those tables, which are kept")
                             .arg(c.describe(), list));
}

void dropPlant(NativeConnection &c)
{
    if (c.dialect() == Dialect::PostgreSQL) {
        const QStringList schemas = plantSchemas() + kHelperSchemas;
        c.run(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schemas.join(QStringLiteral(", "))));
        return;
    }
    // Views first: a view may read a table of the plant.
    for (const char *type : {"view", "table"}) {
        const QStringList names = c.run(QStringLiteral("SELECT name FROM sqlite_master WHERE type = '%1'").arg(QLatin1String(type)));
        for (const QString &name : names) {
            if (!isPlantObjectName(name))
                continue;
            QString q = name;
            q.replace(QLatin1Char('"'), QLatin1String("\"\""));
            c.run(QStringLiteral("DROP %1 IF EXISTS \"%2\"").arg(QString::fromLatin1(type).toUpper(), q));
        }
    }
    c.run(QStringLiteral("DROP TABLE IF EXISTS kaldo_sequence"));
}

void ensureOrafce(NativeConnection &c)
{
    if (!c.run(QStringLiteral("SELECT 1 FROM pg_catalog.pg_extension WHERE extname = 'orafce'")).isEmpty())
        return;
    if (c.run(QStringLiteral("SELECT 1 FROM pg_catalog.pg_available_extensions WHERE name = 'orafce'")).isEmpty()) {
        const int major = c.postgresMajorVersion();
        throw EDatabaseError(QStringLiteral("The PostgreSQL server of the %1 lacks the orafce extension, which the "
                                            "plant database needs for Oracle's functions: install the Debian "
                                            "package postgresql-%2-orafce on the database server "
                                            "(apt-get install postgresql-%2-orafce), then create the plant again")
                                 .arg(c.describe(), QString::number(major)));
    }
    try {
        c.run(QStringLiteral("CREATE EXTENSION IF NOT EXISTS orafce"));
    } catch (const EDatabaseError &e) {
        throw EDatabaseError(QStringLiteral("Cannot create the orafce extension in the %1: %2 (the account needs "
                                            "the right to create extensions, or a superuser runs CREATE EXTENSION "
                                            "orafce in that database first)")
                                 .arg(c.describe(), e.message()));
    }
}

// Runs inside the caller's transaction (createPlant's).
void createSchema(NativeConnection &c, bool reset)
{
    const Dialect dialect = c.dialect();
    if (dialect == Dialect::PostgreSQL) {
        c.run(QStringLiteral("SET LOCAL client_min_messages = warning"));
        c.run(QStringLiteral("SET LOCAL search_path = oracle, \"$user\", public, pg_catalog, kaldo_implicit"));
    }
    if (reset)
        dropPlant(c);
    if (dialect == Dialect::PostgreSQL)
        ensureOrafce(c);
    for (const SchemaFile &file : schemaFiles(dialect)) {
        for (const SchemaStatement &st : splitStatements(file.relative, readResource(file.relative))) {
            QStringList backendSql;
            if (file.kind == FileKind::Native) {
                backendSql << st.text;
            } else {
                try {
                    backendSql = DdlTranslator(st.text, dialect).translate();
                } catch (const EDatabaseError &e) {
                    failStatement(st, QStringLiteral("Translating the plant schema"), e.message());
                }
            }
            for (const QString &sql : backendSql) {
                try {
                    c.run(sql);
                } catch (const EDatabaseError &e) {
                    QString message = e.message();
                    if (file.kind == FileKind::OracleDdl)
                        message += QStringLiteral("\nStatement sent: ") + shownStatement(sql);
                    failStatement(st, QStringLiteral("Creating the plant in the %1").arg(c.describe()), message);
                }
            }
        }
    }
}

// Demo rows: Oracle-form statements run as the station runs its own. A
// parameter :NAME_EXT is bound to the bytes of demo/files/name.ext.
void loadDemo(TDatabase &db, const QString &where)
{
    for (const QString &name : sqlFilesIn(QStringLiteral("demo"))) {
        const QString relative = QStringLiteral("demo/") + name;
        for (const SchemaStatement &st : splitStatements(relative, readResource(relative))) {
            NamedValues values;
            for (const QString &param : parameterNames(st.text)) {
                QString fileName = param.toLower();
                const int dot = int(fileName.lastIndexOf(QLatin1Char('_')));
                if (dot > 0)
                    fileName[dot] = QLatin1Char('.');
                QFile f(kResourceRoot + QStringLiteral("/demo/files/") + fileName);
                if (!f.open(QIODevice::ReadOnly))
                    failStatement(st, QStringLiteral("Loading the demo plant"),
                                  QStringLiteral("parameter :%1 names no file demo/files/%2 in schema/schema.qrc")
                                      .arg(param, fileName));
                values.emplace_back(param, Variant::fromBytes(f.readAll()));
            }
            try {
                db.execute(st.text, values);
            } catch (const EDatabaseError &e) {
                failStatement(st, QStringLiteral("Loading the demo plant into the %1").arg(where), e.message());
            }
        }
    }
}

}  // namespace

bool plantExists(TDatabase &db)
{
    NativeConnection c(db);
    return plantExistsOn(c);
}

void createPlant(TDatabase &db, const PlantOptions &opt)
{
    ensureResources();
    NativeConnection c(db);
    if (!opt.reset && plantExistsOn(c))
        throw EDatabaseError(QStringLiteral("The %1 already holds a plant database: use --reset to recreate it, "
                                            "which deletes all its data")
                                 .arg(c.describe()));
    if (!opt.reset)
        refuseForeignTables(c);
    // One transaction for everything, the reset's drop, the schema and the
    // demo rows: a failure, a full disk or a killed process leaves the
    // database as it was, and a plain run again then succeeds. (PostgreSQL's
    // DDL is transactional, CREATE EXTENSION and CREATE ROLE included.)
    TTransacao transacao(db);
    createSchema(c, opt.reset);
    if (opt.demo)
        loadDemo(db, c.describe());
    transacao.Commit();
}

}  // namespace kaldo::db
