// Dialect adapter. The text is cut into tokens (db/sql_tokenizer.h) and
// written again token by token; only names, parameters, a few functions and
// pseudo-columns change. Whitespace and comments stay where they were, so a
// statement in a log still reads like the one in the source.
#include "db/dialect.h"

#include "db/oracle_format.h"

#include "db/sql_tokenizer.h"

#include <QHash>
#include <QSet>

#include <initializer_list>
#include <mutex>

namespace kaldo::db {

namespace {

using Tokens = std::vector<SqlToken>;

// Hint given with every refused PL/SQL construct.
const char *const kBlockHint =
    "a PL/SQL block may only call routines of the plant schemas and run DELETE, INSERT or UPDATE";

[[noreturn]] void fail(const QString &what, const QString &sql)
{
    throw EDatabaseError(QStringLiteral("%1 in statement: %2").arg(what, sql.trimmed()));
}

[[noreturn]] void unsupported(const QString &construct, const QString &hint, const QString &sql)
{
    fail(QStringLiteral("Unsupported Oracle construct \"%1\" (%2)").arg(construct, hint), sql);
}

bool isWordIn(const SqlToken &t, std::initializer_list<const char *> words)
{
    for (const char *w : words)
        if (t.isWord(w))
            return true;
    return false;
}

bool isName(const SqlToken &t) { return t.kind == SqlTokenKind::Word || t.kind == SqlTokenKind::QuotedName; }

bool isComparison(const SqlToken &t)
{
    if (t.kind != SqlTokenKind::Symbol)
        return false;
    for (const char *op : {"=", "<>", "!=", "^=", "<", ">", "<=", ">="})
        if (t.text == QLatin1String(op))
            return true;
    return false;
}

bool isArithmetic(const SqlToken &t)
{
    return t.isSymbol("+") || t.isSymbol("-") || t.isSymbol("*") || t.isSymbol("/") || t.isSymbol("||");
}

// Words that end the FROM list: a subquery followed by one of them has no alias.
bool endsFromItem(const SqlToken &t)
{
    return isWordIn(t, {"WHERE", "GROUP", "ORDER", "HAVING", "UNION", "INTERSECT", "EXCEPT", "MINUS", "JOIN",
                        "INNER", "LEFT", "RIGHT", "FULL", "CROSS", "NATURAL", "ON", "USING", "CONNECT", "START",
                        "FOR", "LIMIT", "OFFSET", "FETCH", "WINDOW", "RETURNING"});
}

// Words that start a clause other than FROM.
bool leavesFromClause(const SqlToken &t)
{
    return isWordIn(t, {"WHERE", "GROUP", "ORDER", "HAVING", "ON", "USING", "UNION", "INTERSECT", "EXCEPT",
                        "SELECT", "SET", "VALUES", "INTO", "CONNECT", "START", "WINDOW", "FETCH", "LIMIT",
                        "OFFSET", "RETURNING", "FOR"});
}

// Words that look like a column but are not one.
bool isPseudoColumn(const SqlToken &t)
{
    return isWordIn(t, {"NULL", "SYSDATE", "USER", "END", "ROWNUM", "LEVEL", "TRUE", "FALSE", "NEXTVAL", "CURRVAL",
                        "SELECT", "AND", "OR", "NOT", "THEN", "ELSE", "WHEN", "CASE", "WHERE", "SET"});
}

// The name as the backend stores it: unquoted names and quoted names without
// lower-case letters in lower case, other quoted names as written.
QString normalizedName(const SqlToken &t)
{
    if (t.kind == SqlTokenKind::Word)
        return t.text.toLower();
    const QString content = t.quotedContent();
    return content == content.toUpper() ? content.toLower() : content;
}

QString quoted(const QString &name)
{
    QString escaped = name;
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// One part of a dotted name, written for the backend.
QString namePart(const SqlToken &t)
{
    return t.kind == SqlTokenKind::Word ? t.text.toLower() : quoted(normalizedName(t));
}

bool isPlantSchema(const SqlToken &t) { return plantSchemas().contains(normalizedName(t)); }

// Oracle built-ins that a backend lacks or answers differently, and what each
// backend calls instead: SQLite a C++ function registered by the session
// (sqlite_session.cpp), PostgreSQL orafce's or its own function, or one of
// the compat schema (schema/postgresql/05_compat.sql). NVL, NVL2 and DECODE
// are written out as expressions instead (function()).
struct OracleFunction {
    const char *name;
    int minArgs;
    int maxArgs;   // -1: any number
    const char *sqlite;
    const char *postgres;
};

const OracleFunction kOracleFunctions[] = {
    {"TO_CHAR", 1, 3, "ora_to_char", "to_char"},
    {"TO_DATE", 1, 2, "ora_to_date", "to_date"},
    {"TO_NUMBER", 1, 3, "ora_to_number", "to_number"},
    {"TRUNC", 1, 2, "ora_trunc", "trunc"},
    {"ROUND", 1, 2, "ora_round", "round"},
    {"RPAD", 2, 3, "ora_rpad", "kaldo_compat.rpad"},
    {"LPAD", 2, 3, "ora_lpad", "kaldo_compat.lpad"},
    {"SUBSTR", 2, 3, "ora_substr", "kaldo_compat.substr"},
    {"INSTR", 2, 4, "ora_instr", "kaldo_compat.instr"},
    {"UPPER", 1, 1, "ora_upper", "upper"},
    {"LOWER", 1, 1, "ora_lower", "lower"},
    {"INITCAP", 1, 1, "ora_initcap", "initcap"},
    {"LENGTH", 1, 1, "ora_length", "kaldo_compat.length"},
    {"LTRIM", 1, 2, "ora_ltrim", "kaldo_compat.ltrim"},
    {"RTRIM", 1, 2, "ora_rtrim", "kaldo_compat.rtrim"},
    {"REPLACE", 2, 3, "ora_replace", "kaldo_compat.replace"},
    {"TRANSLATE", 3, 3, "ora_translate", "kaldo_compat.translate"},
    {"CHR", 1, 1, "ora_chr", "kaldo_compat.chr"},
    {"ASCII", 1, 1, "ora_ascii", "kaldo_compat.ascii"},
    {"GREATEST", 1, -1, "ora_greatest", "kaldo_compat.greatest"},
    {"LEAST", 1, -1, "ora_least", "kaldo_compat.least"},
    {"MOD", 2, 2, "ora_mod", "kaldo_compat.mod"},
    {"SIGN", 1, 1, "ora_sign", "sign"},
    {"ABS", 1, 1, "ora_abs", "abs"},
    {"FLOOR", 1, 1, "ora_floor", "floor"},
    {"CEIL", 1, 1, "ora_ceil", "ceil"},
    {"ADD_MONTHS", 2, 2, "ora_add_months", "kaldo_compat.add_months"},
    {"LAST_DAY", 1, 1, "ora_last_day", "kaldo_compat.last_day"},
    {"MONTHS_BETWEEN", 2, 2, "ora_months_between", "kaldo_compat.months_between"},
};

const OracleFunction *oracleFunction(const SqlToken &t)
{
    if (t.kind != SqlTokenKind::Word)
        return nullptr;
    for (const OracleFunction &f : kOracleFunctions)
        if (t.isWord(f.name))
            return &f;
    return nullptr;
}

// Written out as expressions on both backends.
bool isExpandedFunction(const SqlToken &t) { return isWordIn(t, {"NVL", "NVL2", "DECODE"}); }

// Words that cannot be an operand of an operator: where an operand chain
// ("a || b * c") stops.
bool isKeyword(const SqlToken &t)
{
    return isWordIn(t, {"SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "WHEN", "THEN", "ELSE", "END", "AS", "IS",
                        "IN", "LIKE", "BETWEEN", "ESCAPE", "BY", "ORDER", "GROUP", "HAVING", "ON", "USING", "UNION",
                        "INTERSECT", "EXCEPT", "MINUS", "JOIN", "INNER", "LEFT", "RIGHT", "FULL", "OUTER", "CROSS",
                        "NATURAL", "SET", "VALUES", "INTO", "DISTINCT", "ALL", "ANY", "SOME", "EXISTS", "PRIOR",
                        "ASC", "DESC", "NULLS", "FOR", "UPDATE", "DELETE", "INSERT", "RETURNING", "WITH", "CONNECT",
                        "START", "FETCH", "OFFSET", "LIMIT", "WINDOW", "OVER", "PARTITION", "ROWS", "BEGIN"});
}

// Binary operators of Oracle's two arithmetic levels: "*" "/" bind first,
// then "+" "-" "||" from left to right.
bool isAdditive(const SqlToken &t) { return t.isSymbol("+") || t.isSymbol("-") || t.isSymbol("||"); }

// Oracle nests no comments, PostgreSQL does: "/*" inside a comment would
// swallow the rest of the statement there.
QString commentText(const SqlToken &t)
{
    if (!t.text.startsWith(QLatin1String("/*")) || t.text.size() < 4)
        return t.text;
    QString body = t.text.mid(2, t.text.size() - 4);
    body.replace(QLatin1String("/*"), QLatin1String("/ *"));
    return QLatin1String("/*") + body + QLatin1String("*/");
}

// Deepest nesting of parentheses and CASE expressions a statement may have.
// The adapter follows the nesting by recursion; plant statements stay below
// twenty levels, and a limit keeps a statement built to be deep (a layout, a
// text typed into "kaldo sql") from exhausting the stack.
constexpr int kMaxNestingDepth = 256;

// The matching parenthesis of every "(" and ")", and the END of every CASE
// (and the CASE of that END); -1 for other tokens. Refuses unbalanced
// parentheses and nesting deeper than kMaxNestingDepth.
std::vector<int> matchNesting(const Tokens &t, const QString &sql)
{
    std::vector<int> match(t.size(), -1);
    std::vector<int> open;   // "(" and CASE not closed yet
    for (int i = 0; i < int(t.size()); ++i) {
        const bool parenthesis = t[size_t(i)].isSymbol("(");
        if (parenthesis || t[size_t(i)].isWord("CASE")) {
            open.push_back(i);
            if (int(open.size()) > kMaxNestingDepth)
                fail(QStringLiteral("Statement nested deeper than %1 levels of parentheses and CASE expressions")
                         .arg(kMaxNestingDepth),
                     sql.left(200) + (sql.size() > 200 ? QStringLiteral(" ...") : QString()));
        } else if (t[size_t(i)].isSymbol(")")) {
            while (!open.empty() && !t[size_t(open.back())].isSymbol("("))
                open.pop_back();   // a CASE without END: the backend reports it
            if (open.empty())
                fail(QStringLiteral("Unbalanced parentheses"), sql);
            match[size_t(i)] = open.back();
            match[size_t(open.back())] = i;
            open.pop_back();
        } else if (t[size_t(i)].isWord("END") && !open.empty() && t[size_t(open.back())].isWord("CASE")) {
            match[size_t(i)] = open.back();
            match[size_t(open.back())] = i;
            open.pop_back();
        }
    }
    for (const int i : open)
        if (t[size_t(i)].isSymbol("("))
            fail(QStringLiteral("Unbalanced parentheses"), sql);
    return match;
}

// A text cut into tokens, with the matching parenthesis of each "(" and ")"
// and the matching END of each CASE.
struct Source {
    const QString &sql;
    Tokens tokens;
    std::vector<int> match;

    int size() const { return int(tokens.size()); }
    const SqlToken &operator[](int i) const { return tokens[size_t(i)]; }

    // First significant token at or after i, or end.
    int nextSig(int i, int end) const
    {
        while (i < end && !tokens[size_t(i)].isSignificant())
            ++i;
        return i;
    }
    // Last significant token before i and not before begin, or -1.
    int prevSig(int i, int begin) const
    {
        for (--i; i >= begin; --i)
            if (tokens[size_t(i)].isSignificant())
                return i;
        return -1;
    }
    // Index after the last part of the dotted name that starts at i.
    int nameEnd(int i, int end) const
    {
        int j = i + 1;
        while (j + 1 < end && tokens[size_t(j)].isSymbol(".") && isName(tokens[size_t(j + 1)]))
            j += 2;
        return j;
    }
    // Ranges between the top-level commas of the parenthesis at open.
    std::vector<std::pair<int, int>> arguments(int open) const
    {
        std::vector<std::pair<int, int>> args;
        const int close = match[size_t(open)];
        int start = open + 1;
        for (int i = start; i < close; ++i) {
            if (tokens[size_t(i)].isSymbol("("))
                i = match[size_t(i)];
            else if (tokens[size_t(i)].isSymbol(",")) {
                args.emplace_back(start, i);
                start = i + 1;
            }
        }
        if (nextSig(start, close) < close || !args.empty())
            args.emplace_back(start, close);
        return args;
    }
    // Index after the last significant token in [begin, end), or begin.
    int sigEnd(int begin, int end) const
    {
        const int last = prevSig(end, begin);
        return last < 0 ? begin : last + 1;
    }
    // Index after the operand that starts at the significant token i (a
    // literal, parameter, name, call, parenthesis or CASE, after any signs),
    // or -1 when no operand starts there.
    int operandEnd(int i, int end) const
    {
        while (i < end && (tokens[size_t(i)].isSymbol("-") || tokens[size_t(i)].isSymbol("+")))
            i = nextSig(i + 1, end);
        if (i >= end)
            return -1;
        const SqlToken &t = tokens[size_t(i)];
        switch (t.kind) {
        case SqlTokenKind::String:
        case SqlTokenKind::Number:
        case SqlTokenKind::Parameter:
            return i + 1;
        case SqlTokenKind::Symbol:
            return t.isSymbol("(") ? match[size_t(i)] + 1 : -1;
        case SqlTokenKind::Word:
            if (t.isWord("CASE"))
                return match[size_t(i)] < 0 ? -1 : match[size_t(i)] + 1;
            if (isKeyword(t))
                return -1;
            if (isWordIn(t, {"DATE", "TIMESTAMP"})) {   // DATE '2024-03-15'
                const int k = nextSig(i + 1, end);
                if (k < end && tokens[size_t(k)].kind == SqlTokenKind::String)
                    return k + 1;
            }
            [[fallthrough]];
        case SqlTokenKind::QuotedName: {
            const int after = nameEnd(i, end);
            const int k = nextSig(after, end);
            if (k >= end || !tokens[size_t(k)].isSymbol("("))
                return after;
            // A call, with what makes it an analytic or ordered aggregate:
            // COUNT(*) OVER (...), ... KEEP (...), ... WITHIN GROUP (...).
            int callEnd = match[size_t(k)] + 1;
            for (;;) {
                int w = nextSig(callEnd, end);
                if (w < end && tokens[size_t(w)].isWord("WITHIN"))
                    w = nextSig(w + 1, end);   // GROUP
                if (w >= end || !isWordIn(tokens[size_t(w)], {"OVER", "KEEP", "GROUP"}))
                    return callEnd;
                const int open = nextSig(w + 1, end);
                if (open >= end || !tokens[size_t(open)].isSymbol("("))
                    return callEnd;
                callEnd = match[size_t(open)] + 1;
            }
        }
        default:
            return -1;
        }
    }
    QString text(int begin, int end) const
    {
        QString s;
        for (int i = begin; i < end; ++i)
            s += tokens[size_t(i)].text;
        return s.trimmed();
    }
};

// Rewrites one statement; placeholders are numbered per statement.
class StatementAdapter {
public:
    StatementAdapter(const Source &src, Dialect dialect) : s_(src), dialect_(dialect) {}

    BackendStatement statement(int begin, int end)
    {
        begin_ = begin;
        end_ = end;
        const int first = s_.nextSig(begin, end);
        if (first == end)
            fail(QStringLiteral("Empty SQL statement"), s_.sql);
        if (s_[first].isWord("MERGE"))
            unsupported(QStringLiteral("MERGE"), QStringLiteral("write UPDATE and INSERT"), s_.sql);
        int lead = first;
        while (lead < end && s_[lead].isSymbol("("))
            lead = s_.nextSig(lead + 1, end);
        out_.returnsRows = lead < end && (s_[lead].isWord("SELECT") || s_[lead].isWord("WITH"));
        collectInsertColumns(first);
        out_.sql = range(begin, end).trimmed();
        noteModelParams();
        return out_;
    }

    // A routine called in a PL/SQL block, run as "SELECT routine(...)".
    BackendStatement call(int begin, int end)
    {
        begin_ = begin;
        end_ = end;
        const int first = s_.nextSig(begin, end);
        const int after = s_.nameEnd(first, end);
        const int parts = (after - first + 1) / 2;
        if (!isPlantSchema(s_[first]) || parts < 2 || parts > 3)
            unsupported(s_.text(first, after).toUpper(), QLatin1String(kBlockHint), s_.sql);
        // name() gives a packaged routine its "()"; a schema routine gets it
        // here, after its last significant token (never inside a comment).
        out_.sql = QLatin1String("select ") + range(first, s_.sigEnd(first, end)).trimmed();
        if (parts == 2 && s_.nextSig(after, end) == end)
            out_.sql += QLatin1String("()");
        noteModelParams();
        return out_;
    }

private:
    bool postgres() const { return dialect_ == Dialect::PostgreSQL; }

    QString range(int begin, int end)
    {
        const std::vector<Chain> joins = concatenations(begin, end);
        size_t nextJoin = 0;
        QString out;
        bool inFrom = false;
        int i = begin;
        while (i < end) {
            if (nextJoin < joins.size() && joins[nextJoin].begin == i) {
                out += concatenation(joins[nextJoin]);
                i = joins[nextJoin++].end;
                continue;
            }
            const SqlToken &t = s_[i];
            switch (t.kind) {
            case SqlTokenKind::Space:
            case SqlTokenKind::Number:
                out += t.text;
                ++i;
                break;
            case SqlTokenKind::String:
                // Oracle has no empty text: '' is Null.
                out += t.text == QLatin1String("''") ? QStringLiteral("null") : t.text;
                ++i;
                break;
            case SqlTokenKind::Comment:
                out += commentText(t);
                ++i;
                break;
            case SqlTokenKind::Parameter:
                appendParameter(out, i);
                ++i;
                break;
            case SqlTokenKind::Symbol:
                i = symbol(out, i, begin, end, inFrom);
                break;
            case SqlTokenKind::Word:
            case SqlTokenKind::QuotedName:
                if (leavesFromClause(t))
                    inFrom = false;
                else if (t.isWord("FROM") || t.isWord("JOIN"))
                    inFrom = true;
                i = name(out, i, begin, end, inFrom);
                break;
            }
        }
        return out;
    }

    int symbol(QString &out, int i, int begin, int end, bool inFrom)
    {
        const SqlToken &t = s_[i];
        if (t.isSymbol("(")) {
            const int close = s_.match[size_t(i)];
            const int first = s_.nextSig(i + 1, close);
            if (first < close && s_[first].isSymbol("+") && s_.nextSig(first + 1, close) == close)
                unsupported(QStringLiteral("(+)"), QStringLiteral("outer joins must be written as LEFT JOIN"), s_.sql);
            const int prev = s_.prevSig(i, begin);
            const bool subquery = first < close && (s_[first].isWord("SELECT") || s_[first].isWord("WITH"));
            const bool fromItem = subquery && prev >= 0
                && (s_[prev].isWord("FROM") || s_[prev].isWord("JOIN") || (s_[prev].isSymbol(",") && inFrom));
            out += QLatin1Char('(') + range(i + 1, close) + QLatin1Char(')');
            // PostgreSQL 15 wants a name for every subquery in FROM; Oracle does not.
            if (fromItem && postgres() && !aliasFollows(close + 1, end))
                out += QStringLiteral(" kaldo_subquery%1").arg(++subqueries_);
            return close + 1;
        }
        if (t.isSymbol("/")) {
            // Oracle numbers divide exactly: 1/24 is an hour, not 0.
            if (!out.isEmpty() && !out.back().isSpace())
                out += QLatin1Char(' ');
            out += QLatin1String("* 1.0 /");
            // SQLite gives Null for a division by zero, where Oracle (and
            // PostgreSQL) refuse it: the divisor goes through a check there,
            // unless it is a number written out that is not zero.
            const int divisor = s_.nextSig(i + 1, end);
            const int after = s_.operandEnd(divisor, end);
            const bool nonZeroNumber =
                after == divisor + 1 && s_[divisor].kind == SqlTokenKind::Number && s_[divisor].text.toDouble() != 0;
            if (!postgres() && after >= 0 && !nonZeroNumber) {
                out += QLatin1String(" ora_divisor(") + range(divisor, s_.sigEnd(divisor, after)).trimmed()
                    + QLatin1Char(')');
                return after;
            }
            if (i + 1 < end && s_[i + 1].kind != SqlTokenKind::Space)
                out += QLatin1Char(' ');
        } else if (t.isSymbol("^=")) {
            out += QLatin1String("<>");
        } else if (t.isSymbol(";")) {
            fail(QStringLiteral("Several statements in one text"), s_.sql);
        } else {
            out += t.text;
        }
        return i + 1;
    }

    // An operand chain: operands joined by binary operators, from begin to
    // end; `additive` holds its "+", "-" and "||" (where it splits into the
    // terms that "*" and "/" make).
    struct Chain {
        int begin = 0;
        int end = -1;
        std::vector<int> additive;
        bool joins = false;      // has a "||"
        int firstCase = -1;      // the first operand that is a CASE expression
    };

    Chain chainAt(int i, int end) const
    {
        Chain c;
        c.begin = i;
        int j = s_.operandEnd(i, end);
        if (j < 0)
            return c;
        auto noteCase = [&](int operand) {
            while (operand < end && (s_[operand].isSymbol("-") || s_[operand].isSymbol("+")))
                operand = s_.nextSig(operand + 1, end);
            if (c.firstCase < 0 && operand < end && s_[operand].isWord("CASE"))
                c.firstCase = operand;
        };
        noteCase(i);
        for (;;) {
            const int op = s_.nextSig(j, end);
            if (op >= end || !isArithmetic(s_[op]))
                break;
            const int operand = s_.nextSig(op + 1, end);
            const int after = s_.operandEnd(operand, end);
            if (after < 0)
                break;
            noteCase(operand);
            if (isAdditive(s_[op]))
                c.additive.push_back(op);
            c.joins = c.joins || s_[op].isSymbol("||");
            j = after;
        }
        c.end = j;
        return c;
    }

    // The chains of [begin, end) (outside parentheses) that join texts.
    std::vector<Chain> concatenations(int begin, int end) const
    {
        std::vector<Chain> found;
        for (int i = s_.nextSig(begin, end); i < end;) {
            const Chain c = chainAt(i, end);
            if (c.end < 0)
                i = s_.nextSig(i + 1, end);
            else if (c.joins)
                found.push_back(c);
            // A chain without "||" may still hold one inside a CASE.
            if (c.end >= 0)
                i = s_.nextSig(c.joins || c.firstCase < 0 ? c.end : c.firstCase + 1, end);
        }
        return found;
    }

    // Oracle joins a Null as nothing ('a' || NULL is 'a') and has no empty
    // text (NULL || NULL is Null): each run of "||" becomes one call that
    // does the same, the other operators of the chain kept around it.
    QString concatenation(const Chain &c)
    {
        auto term = [&](int b, int e) { return range(b, s_.sigEnd(b, e)).trimmed(); };
        auto join = [&](const QStringList &texts) {
            return postgres() ? QStringLiteral("nullif(concat(%1), '')").arg(texts.join(QLatin1String(", ")))
                              : QStringLiteral("ora_concat(%1)").arg(texts.join(QLatin1String(", ")));
        };
        QString expr = term(c.begin, c.additive.empty() ? c.end : c.additive.front());
        QStringList joined;
        for (size_t k = 0; k < c.additive.size(); ++k) {
            const int op = c.additive[k];
            const int e = k + 1 < c.additive.size() ? c.additive[k + 1] : c.end;
            const QString text = term(s_.nextSig(op + 1, e), e);
            if (s_[op].isSymbol("||")) {
                if (joined.isEmpty())
                    joined << expr;
                joined << text;
                continue;
            }
            if (!joined.isEmpty()) {
                expr = join(joined);
                joined.clear();
            }
            expr += QLatin1Char(' ') + s_[op].text + QLatin1Char(' ') + text;
        }
        return joined.isEmpty() ? expr : join(joined);
    }

    bool aliasFollows(int i, int end) const
    {
        const int k = s_.nextSig(i, end);
        if (k == end)
            return false;
        if (s_[k].kind == SqlTokenKind::QuotedName)
            return true;
        return s_[k].kind == SqlTokenKind::Word && !endsFromItem(s_[k]);
    }

    // A name, a dotted name or a function call starting at i.
    int name(QString &out, int i, int begin, int end, bool inFrom)
    {
        const int after = s_.nameEnd(i, end);
        const int parts = (after - i + 1) / 2;
        const int next = s_.nextSig(after, end);
        const bool called = next < end && s_[next].isSymbol("(");
        if (parts == 1 && s_[i].kind == SqlTokenKind::Word)
            return word(out, i, end, called ? next : -1);
        if (parts == 1) {
            out += namePart(s_[i]);
            return after;
        }

        const SqlToken &first = s_[i];
        const SqlToken &last = s_[after - 1];
        const QString written = s_.text(i, after);
        if (last.isWord("CURRVAL"))
            unsupported(QStringLiteral("CURRVAL"), QStringLiteral("keep the value read with NEXTVAL"), s_.sql);
        if (last.isWord("NEXTVAL")) {
            if (parts != 3 || !isPlantSchema(first))
                unsupported(written, QStringLiteral("sequences are read as schema.sequence.NEXTVAL"), s_.sql);
            out += QStringLiteral("nextval('%1.%2')").arg(normalizedName(first), normalizedName(s_[i + 2]));
            return after;
        }
        if (parts > 3)
            unsupported(written, QStringLiteral("names have at most three parts"), s_.sql);
        if (!isPlantSchema(first)) {
            for (int k = i; k < after; k += 2)
                out += (k > i ? QLatin1String(".") : QLatin1String("")) + namePart(s_[k]);
            return after;
        }
        if (parts == 3) {
            // Packaged routine: PostgreSQL keeps "package.routine" as one name in
            // the schema, SQLite registers "schema.package.routine".
            const QString package = normalizedName(s_[i + 2]).toLower();
            const QString routine = normalizedName(s_[i + 4]).toLower();
            if (postgres())
                out += normalizedName(first) + QLatin1Char('.') + quoted(package + QLatin1Char('.') + routine);
            else
                out += quoted(normalizedName(first) + QLatin1Char('.') + package + QLatin1Char('.') + routine);
            if (!called)
                out += QLatin1String("()");
            return after;
        }
        // schema.object, or schema.function( on both backends.
        if (postgres()) {
            out += normalizedName(first) + QLatin1Char('.') + namePart(s_[i + 2]);
            return after;
        }
        out += quoted(normalizedName(first) + QLatin1Char('.') + normalizedName(s_[i + 2]));
        // In Oracle "FROM kaldo_fis.empresa" lets the statement say
        // "empresa.column"; on SQLite the table is "kaldo_fis.empresa", so it
        // gets that alias (DELETE takes no alias there).
        const int prev = s_.prevSig(i, begin);
        const int beforePrev = prev >= 0 ? s_.prevSig(prev, begin) : -1;
        const bool deleted = beforePrev >= 0 && s_[beforePrev].isWord("DELETE");
        const bool fromItem = prev >= 0
            && ((s_[prev].isWord("FROM") && !deleted) || s_[prev].isWord("JOIN") || (s_[prev].isSymbol(",") && inFrom));
        if (fromItem && !called && !aliasFollows(after, end))
            out += QLatin1Char(' ') + namePart(s_[i + 2]);
        return after;
    }

    // One unquoted word; open is the index of its "(" when it is called.
    int word(QString &out, int i, int end, int open)
    {
        const SqlToken &t = s_[i];
        if (open >= 0 && (isExpandedFunction(t) || oracleFunction(t)))
            return function(out, i, open);
        if (open >= 0 && postgres() && t.isWord("TRIM") && plainTrim(open))
            return compatTrim(out, i, open);
        if (t.isWord("SYSDATE")) {
            out += QLatin1String("sysdate()");
        } else if (t.isWord("USER")) {
            out += postgres() ? QLatin1String("upper(session_user)") : QLatin1String("kaldo_user()");
        } else if (t.isWord("ROWNUM")) {
            unsupported(QStringLiteral("ROWNUM"), QStringLiteral("number or limit the rows in the program"), s_.sql);
        } else if (t.isWord("MINUS")) {
            unsupported(QStringLiteral("MINUS"), QStringLiteral("write NOT EXISTS"), s_.sql);
        } else if (t.isWord("CONNECT") && nextIsWord(i, end, "BY")) {
            unsupported(QStringLiteral("CONNECT BY"), QStringLiteral("hierarchical queries are not supported"), s_.sql);
        } else if (t.isWord("START") && nextIsWord(i, end, "WITH")) {
            unsupported(QStringLiteral("START WITH"), QStringLiteral("hierarchical queries are not supported"), s_.sql);
        } else if (t.isWord("DELETE") && !nextIsWord(i, end, "FROM")) {
            out += QLatin1String("delete from");
        } else {
            out += t.text.toLower();
        }
        return i + 1;
    }

    // TRIM(x), without LEADING/TRAILING/BOTH/FROM: the blanks around x.
    bool plainTrim(int open) const
    {
        const int close = s_.match[size_t(open)];
        int depth = 0;
        for (int k = open + 1; k < close; ++k) {
            if (s_[k].isSymbol("("))
                ++depth;
            else if (s_[k].isSymbol(")"))
                --depth;
            else if (depth == 0 && isWordIn(s_[k], {"LEADING", "TRAILING", "BOTH", "FROM"}))
                return false;
        }
        return s_.arguments(open).size() == 1;
    }

    // PostgreSQL's TRIM takes text only; Oracle's also a number (its text),
    // as LTRIM and RTRIM do here, and gives Null for what trims to nothing.
    int compatTrim(QString &out, int i, int open)
    {
        const int close = s_.match[size_t(open)];
        out += QLatin1String("kaldo_compat.trim");
        for (int k = i + 1; k < open; ++k)
            out += s_[k].text;
        out += QLatin1Char('(') + range(open + 1, close) + QLatin1Char(')');
        return close + 1;
    }

    bool nextIsWord(int i, int end, const char *w) const
    {
        const int k = s_.nextSig(i + 1, end);
        return k < end && s_[k].isWord(w);
    }

    // A call of a function that one of the backends writes differently;
    // returns the index after its ")".
    int function(QString &out, int i, int open)
    {
        const SqlToken &t = s_[i];
        const int close = s_.match[size_t(open)];
        const auto args = s_.arguments(open);
        const int count = int(args.size());
        auto requireArgs = [&](bool ok, const char *expected) {
            if (!ok)
                fail(QStringLiteral("%1 needs %2 arguments").arg(t.text.toUpper(), QLatin1String(expected)), s_.sql);
        };

        if (t.isWord("NVL2")) {
            requireArgs(count == 3, "three");
            const QString a = argument(args[0]), b = argument(args[1]), c = argument(args[2]);
            out += QStringLiteral("case when (%1) is not null then (%2) else (%3) end").arg(a, b, c);
            return close + 1;
        }
        if (t.isWord("DECODE")) {
            requireArgs(count >= 3, "at least three");
            // Oracle's DECODE finds Null when it searches for Null.
            const QString equals = postgres() ? QStringLiteral(" is not distinct from ") : QStringLiteral(" is ");
            QStringList texts;
            for (const auto &a : args)
                texts << argument(a);
            const QString expr = QLatin1Char('(') + texts[0] + QLatin1Char(')');
            QString cases = QStringLiteral("case");
            int k = 1;
            for (; k + 1 < count; k += 2)
                cases += QStringLiteral(" when %1%2(%3) then (%4)").arg(expr, equals, texts[k], texts[k + 1]);
            if (k < count)
                cases += QStringLiteral(" else (%1)").arg(texts[k]);
            out += cases + QLatin1String(" end");
            return close + 1;
        }

        QString callee;
        if (t.isWord("NVL")) {
            requireArgs(count == 2, "two");
            callee = QStringLiteral("coalesce");
        } else {
            const OracleFunction &f = *oracleFunction(t);
            const QString expected = f.maxArgs < 0 ? QStringLiteral("at least %1").arg(f.minArgs)
                : f.minArgs == f.maxArgs             ? QString::number(f.minArgs)
                                                     : QStringLiteral("%1 to %2").arg(f.minArgs).arg(f.maxArgs);
            requireArgs(count >= f.minArgs && (f.maxArgs < 0 || count <= f.maxArgs), qPrintable(expected));
            callee = QLatin1String(postgres() ? f.postgres : f.sqlite);
            if (postgres() && t.isWord("TO_CHAR") && count >= 2)
                checkModelArgument(args[1]);
            // Forms that neither PostgreSQL nor orafce has.
            if (postgres()
                && ((t.isWord("TO_CHAR") && count == 3) || ((t.isWord("TO_NUMBER") || t.isWord("TO_DATE")) && count == 1)))
                callee = QLatin1String("kaldo_compat.") + callee;
        }
        out += callee;
        for (int k = i + 1; k < open; ++k)
            out += s_[k].text;
        out += QLatin1Char('(') + range(open + 1, close) + QLatin1Char(')');
        return close + 1;
    }

    // TO_CHAR's model on PostgreSQL, whose to_char prints the elements it
    // does not know as they stand (a label would show "QQQ" or the "FF..."
    // after the seconds), where Oracle, and the SQLite backend, refuse the
    // model: a model written out is checked with the station's own parser
    // here, a bound one (a single parameter) before its value is sent. A
    // model computed by an expression goes to PostgreSQL as it is.
    void checkModelArgument(std::pair<int, int> r)
    {
        const int first = s_.nextSig(r.first, r.second);
        if (first >= r.second || s_.nextSig(first + 1, r.second) < r.second)
            return;
        const SqlToken &model = s_[first];
        if (model.kind == SqlTokenKind::String) {
            QString text = model.text.mid(1, model.text.size() - 2);
            text.replace(QLatin1String("''"), QLatin1String("'"));
            checkOracleToCharModel(text);
        } else if (model.kind == SqlTokenKind::Parameter) {
            modelKeys_.insert(model.parameterName().toUpper());
        }
    }

    void noteModelParams()
    {
        if (modelKeys_.isEmpty())
            return;
        out_.modelParams.clear();
        for (const QString &key : std::as_const(out_.params))
            out_.modelParams.push_back(modelKeys_.contains(key));
    }

    // An argument from its first to its last significant token: a comment
    // around it stays out, so nothing written after it can fall into one.
    QString argument(std::pair<int, int> r)
    {
        const int first = s_.nextSig(r.first, r.second);
        return range(first, s_.sigEnd(first, r.second)).trimmed();
    }

    void appendParameter(QString &out, int i)
    {
        const QString key = s_[i].parameterName().toUpper();
        const QString column = columnOf(i);
        int number = numbers_.value(key);
        const ExpectedKind kind = inArithmetic(i) ? ExpectedKind::Number : ExpectedKind::Unknown;
        if (number == 0) {
            out_.params << key;
            out_.paramColumns << column;
            out_.paramKinds.push_back(kind);
            number = int(out_.params.size());
            numbers_.insert(key, number);
        } else {
            if (out_.paramColumns[number - 1].isEmpty())
                out_.paramColumns[number - 1] = column;
            if (out_.paramKinds[size_t(number - 1)] == ExpectedKind::Unknown)
                out_.paramKinds[size_t(number - 1)] = kind;
        }
        if (!out.isEmpty() && (out.back().isLetterOrNumber() || out.back() == u'_' || out.back() == u'$'))
            out += QLatin1Char(' ');
        out += (postgres() ? QLatin1Char('$') : QLatin1Char('?')) + QString::number(number);
    }

    // Whether the parameter at i is an operand of "+", "-", "*" or "/".
    bool inArithmetic(int i) const
    {
        const auto numeric = [](const SqlToken &t) {
            return t.isSymbol("+") || t.isSymbol("-") || t.isSymbol("*") || t.isSymbol("/");
        };
        const int prev = s_.prevSig(i, begin_);
        const int next = s_.nextSig(i + 1, end_);
        return (prev >= 0 && numeric(s_[prev])) || (next < end_ && numeric(s_[next]));
    }

    // The column a parameter is compared with or assigned to, or empty.
    QString columnOf(int i) const
    {
        if (const auto it = insertColumns_.find(i); it != insertColumns_.end())
            return it.value();
        const int prev = s_.prevSig(i, begin_);
        const int next = s_.nextSig(i + 1, end_);
        const bool prevIsArithmetic = prev >= 0 && isArithmetic(s_[prev]);
        const bool nextIsArithmetic = next < end_ && isArithmetic(s_[next]);
        if (prev >= 0 && (isComparison(s_[prev]) || s_[prev].isWord("LIKE"))) {
            if (nextIsArithmetic)
                return {};
            int last = s_.prevSig(prev, begin_);
            if (s_[prev].isWord("LIKE") && last >= 0 && s_[last].isWord("NOT"))
                last = s_.prevSig(last, begin_);
            if (last < 0 || !isName(s_[last]))
                return {};
            int first = last;
            while (first - 2 >= begin_ && s_[first - 1].isSymbol(".") && isName(s_[first - 2]))
                first -= 2;
            const int before = s_.prevSig(first, begin_);
            if (before >= 0 && isArithmetic(s_[before]))
                return {};
            return columnName(first, last);
        }
        if (next < end_ && (isComparison(s_[next]) || s_[next].isWord("LIKE"))) {
            if (prevIsArithmetic)
                return {};
            const int first = s_.nextSig(next + 1, end_);
            if (first == end_ || !isName(s_[first]))
                return {};
            const int after = s_.nameEnd(first, end_);
            const int beyond = s_.nextSig(after, end_);
            if (beyond < end_ && (s_[beyond].isSymbol("(") || s_[beyond].isSymbol(".") || isArithmetic(s_[beyond])))
                return {};
            return columnName(first, after - 1);
        }
        return {};
    }

    // The column of the dotted name first..last, or empty when it names
    // something else (a pseudo-column, a routine or an object of a schema).
    QString columnName(int first, int last) const
    {
        if (isPseudoColumn(s_[last]) || (last > first && isPlantSchema(s_[first])))
            return {};
        return normalizedName(s_[last]).toLower();
    }

    // INSERT INTO t (c1, c2, ...) VALUES (:a, :b, ...): a parameter that
    // makes up a whole value is assigned to the column at its position.
    void collectInsertColumns(int first)
    {
        if (!s_[first].isWord("INSERT"))
            return;
        int k = s_.nextSig(first + 1, end_);
        if (k == end_ || !s_[k].isWord("INTO"))
            return;
        k = s_.nextSig(k + 1, end_);
        if (k == end_ || !isName(s_[k]))
            return;
        k = s_.nextSig(s_.nameEnd(k, end_), end_);
        if (k < end_ && s_[k].kind == SqlTokenKind::Word && !s_[k].isWord("VALUES"))
            k = s_.nextSig(k + 1, end_);  // table alias
        if (k == end_ || !s_[k].isSymbol("("))
            return;
        QStringList columns;
        for (const auto &[b, e] : s_.arguments(k)) {
            const int c = s_.nextSig(b, e);
            const int after = c < e && isName(s_[c]) ? s_.nameEnd(c, e) : e;
            columns << (s_.nextSig(after, e) == e && c < e ? normalizedName(s_[after - 1]).toLower() : QString());
        }
        k = s_.nextSig(s_.match[size_t(k)] + 1, end_);
        if (k == end_ || !s_[k].isWord("VALUES"))
            return;
        k = s_.nextSig(k + 1, end_);
        if (k == end_ || !s_[k].isSymbol("("))
            return;
        const auto values = s_.arguments(k);
        for (int v = 0; v < int(values.size()) && v < int(columns.size()); ++v) {
            const int p = s_.nextSig(values[size_t(v)].first, values[size_t(v)].second);
            if (p < values[size_t(v)].second && s_[p].kind == SqlTokenKind::Parameter
                && s_.nextSig(p + 1, values[size_t(v)].second) == values[size_t(v)].second)
                insertColumns_.insert(p, columns[v]);
        }
    }

    const Source &s_;
    Dialect dialect_;
    int begin_ = 0;
    int end_ = 0;
    BackendStatement out_;
    QHash<QString, int> numbers_;
    QHash<int, QString> insertColumns_;
    QSet<QString> modelKeys_;   // parameters that are a TO_CHAR model (PostgreSQL)
    int subqueries_ = 0;
};

// Index of the ";" that ends the statement starting at i, or end.
int statementEnd(const Source &s, int i, int end)
{
    for (; i < end; ++i) {
        if (s[i].isSymbol("("))
            i = s.match[size_t(i)];
        else if (s[i].isSymbol(";"))
            return i;
    }
    return end;
}

// BEGIN stmt; [stmt;]... END; -> one backend statement per inner statement.
AdaptedSql adaptBlock(const Source &s, int begin, Dialect dialect)
{
    AdaptedSql result;
    const int end = s.size();
    int i = begin + 1;
    for (;;) {
        const int first = s.nextSig(i, end);
        if (first == end)
            fail(QStringLiteral("PL/SQL block without END"), s.sql);
        if (s[first].isWord("END")) {
            int k = s.nextSig(first + 1, end);
            if (k < end && s[k].isSymbol(";"))
                k = s.nextSig(k + 1, end);
            if (k < end)
                fail(QStringLiteral("Text after the END of the PL/SQL block"), s.sql);
            break;
        }
        const int stop = statementEnd(s, first, end);
        if (stop == end)
            fail(QStringLiteral("PL/SQL block without END"), s.sql);
        i = stop + 1;
        if (first == stop)
            continue;  // empty statement ";;"

        StatementAdapter adapter(s, dialect);
        const SqlToken &lead = s[first];
        if (isWordIn(lead, {"DELETE", "INSERT", "UPDATE"})) {
            result.statements.push_back(adapter.statement(first, stop));
        } else {
            const int after = isName(lead) ? s.nameEnd(first, stop) : first + 1;
            const int next = s.nextSig(after, stop);
            const bool callShape = isName(lead) && after - first > 1
                && (next == stop || (s[next].isSymbol("(") && s.nextSig(s.match[size_t(next)] + 1, stop) == stop));
            if (!callShape) {
                const QString construct = next < stop && s[next].kind == SqlTokenKind::Symbol && !s[next].isSymbol("(")
                    ? s[next].text
                    : lead.text.toUpper();
                unsupported(construct, QLatin1String(kBlockHint), s.sql);
            }
            result.statements.push_back(adapter.call(first, stop));
        }
        result.statements.back().returnsRows = false;
    }
    if (result.statements.empty())
        fail(QStringLiteral("Empty PL/SQL block"), s.sql);
    return result;
}

}  // namespace

const QStringList &plantSchemas()
{
    static const QStringList schemas = {QStringLiteral("kaldo"),     QStringLiteral("kaldo_pcp"),
                                        QStringLiteral("kaldo_ven"), QStringLiteral("kaldo_mat"),
                                        QStringLiteral("kaldo_fis"), QStringLiteral("kaldo_pec")};
    return schemas;
}

namespace {

AdaptedSql adaptText(const QString &oracleSql, Dialect dialect)
{
    Source s{oracleSql, tokenizeSql(oracleSql), {}};
    for (const SqlToken &t : s.tokens) {
        if (t.terminated)
            continue;
        const char *what = t.kind == SqlTokenKind::String       ? "Unterminated string literal"
                           : t.kind == SqlTokenKind::QuotedName ? "Unterminated quoted identifier"
                                                                : "Unterminated comment";
        fail(QLatin1String(what), oracleSql);
    }
    s.match = matchNesting(s.tokens, oracleSql);

    const int first = s.nextSig(0, s.size());
    if (first == s.size())
        fail(QStringLiteral("Empty SQL statement"), oracleSql);
    if (s[first].isWord("DECLARE"))
        unsupported(QStringLiteral("DECLARE"), QLatin1String(kBlockHint), oracleSql);
    if (s[first].isWord("BEGIN"))
        return adaptBlock(s, first, dialect);

    // One statement; a closing ";" is tolerated.
    int end = statementEnd(s, first, s.size());
    if (end < s.size() && s.nextSig(end + 1, s.size()) < s.size())
        fail(QStringLiteral("Several statements in one text"), oracleSql);
    AdaptedSql result;
    result.statements.push_back(StatementAdapter(s, dialect).statement(0, end));
    return result;
}

}  // namespace

size_t statementHash(const BackendStatement &st)
{
    return st.sqlHash ? st.sqlHash : size_t(qHash(st.sql));
}

AdaptedSql adaptSql(const QString &oracleSql, Dialect dialect)
{
    AdaptedSql result = adaptText(oracleSql, dialect);
    for (BackendStatement &st : result.statements)
        st.sqlHash = size_t(qHash(st.sql));
    return result;
}

namespace {

QStringList readParameterNames(const QString &oracleSql)
{
    QStringList names;
    QSet<QString> seen;
    for (const SqlToken &t : tokenizeSql(oracleSql)) {
        if (t.kind != SqlTokenKind::Parameter)
            continue;
        const QString name = t.parameterName();
        if (!seen.contains(name.toUpper())) {
            seen.insert(name.toUpper());
            names << name;
        }
    }
    return names;
}

}  // namespace

QStringList parameterNames(const QString &oracleSql)
{
    // Every new query reads its text's parameters, and the station makes
    // new queries of the same few texts (a label's layout query, per
    // label): the names of a text are read once. Bounded: a tool fed
    // endless distinct texts starts again rather than grow.
    constexpr qsizetype kMaxTexts = 512;
    static std::mutex mutex;
    static QHash<QString, QStringList> known;
    {
        std::lock_guard lock(mutex);
        if (const auto it = known.constFind(oracleSql); it != known.constEnd())
            return *it;
    }
    QStringList names = readParameterNames(oracleSql);
    std::lock_guard lock(mutex);
    if (known.size() >= kMaxTexts)
        known.clear();
    known.insert(oracleSql, names);
    return names;
}

QStringList oracleColumnNames(const QStringList &backendNames)
{
    QStringList names;
    QSet<QString> used;
    for (const QString &backend : backendNames) {
        const QString base = backend == backend.toLower() ? backend.toUpper() : backend;
        QString name = base;
        for (int n = 1; used.contains(name.toUpper()); ++n)
            name = base + QLatin1Char('_') + QString::number(n);
        used.insert(name.toUpper());
        names << name;
    }
    return names;
}

}  // namespace kaldo::db
