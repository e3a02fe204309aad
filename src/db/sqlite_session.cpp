// What an Oracle session gives the module and SQLite lacks: DUAL, SYSDATE,
// USER, sequences, the session state of the KALDO packages, and Oracle's
// built-in functions under the names the dialect adapter gives them
// (ora_to_char, ...).
//
// Session state lives in TEMP tables of the connection, so the host and the
// module see the same state on the session they share, and no other
// connection sees it. The functions keep no state of their own.
//
// Oracle treats the empty string as NULL; the functions here do the same
// with their arguments and results.
#include "db/backend.h"
#include "db/formats.h"
#include "db/oracle_format.h"
#include "platform/settings.h"

#include <QByteArray>
#include <QDate>
#include <algorithm>
#include <climits>
#include <cmath>
#include <sqlite3.h>
#include <string>

namespace kaldo::db {

namespace {

constexpr unsigned int kDateSubtype = kSqliteDateSubtype;

// How long a statement waits for another connection's write to end before
// it fails with "database is locked" (setting SQLITE_BUSY_TIMEOUT_MS): long
// enough for a station's writes and a tool's, which take their turn.
constexpr int kBusyTimeoutMs = 30000;

int busyTimeoutMs()
{
    return kaldo::platform::settingInt(QStringLiteral("SQLITE_BUSY_TIMEOUT_MS"), kBusyTimeoutMs, 0, INT_MAX);
}

// ---------------------------------------------------------------------------
// Arguments and results

bool isOracleNull(sqlite3_value *v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: return true;
    case SQLITE_TEXT: return sqlite3_value_bytes(v) == 0;
    default: return false;
    }
}

bool anyNull(int argc, sqlite3_value **argv)
{
    for (int i = 0; i < argc; ++i)
        if (isOracleNull(argv[i]))
            return true;
    return false;
}

QString textOf(sqlite3_value *v)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(v));
    const int bytes = sqlite3_value_bytes(v);
    return QString::fromUtf8(text, bytes);
}

[[noreturn]] void notScalar()
{
    throw EDatabaseError(QStringLiteral("ORA-00932: inconsistent datatypes: expected a number, date or text, got a BLOB"));
}

// A value used where Oracle expects text: numbers as TO_CHAR writes them.
QString oracleText(sqlite3_value *v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return QString::number(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return oracleNumberText(sqlite3_value_double(v));
    case SQLITE_TEXT: return textOf(v);
    default: notScalar();
    }
}

double numberOf(sqlite3_value *v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: return sqlite3_value_double(v);
    case SQLITE_TEXT: return oracleToNumber(textOf(v));
    default: notScalar();
    }
}

bool isNumericText(sqlite3_value *v)
{
    try {
        oracleToNumber(textOf(v));
        return true;
    } catch (const EDatabaseError &) {
        return false;
    }
}

// Counts and positions: Oracle truncates fractions toward zero.
qint64 integerOf(sqlite3_value *v)
{
    if (sqlite3_value_type(v) == SQLITE_INTEGER)
        return sqlite3_value_int64(v);
    constexpr double kLimit = 4.0e18;
    const double d = std::trunc(numberOf(v));
    return qint64(std::fmax(-kLimit, std::fmin(kLimit, d)));
}

// A date argument: days as stored, or text in the module's form
// ("15/03/2024 10:30:00") or ISO form ("2024-03-15 10:30:00").
TDateTime dateOf(sqlite3_value *v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: return sqlite3_value_double(v);
    case SQLITE_TEXT: break;
    default: notScalar();
    }
    const QString text = textOf(v);
    try {
        return oracleToDate(text);
    } catch (const EDatabaseError &) {
    }
    try {
        return oracleToDate(text, QStringLiteral("YYYY-MM-DD HH24:MI:SS"));
    } catch (const EDatabaseError &) {
    }
    return oracleToNumber(text);   // days written as text, or ORA-01722
}

void resultText(sqlite3_context *ctx, const QString &text)
{
    if (text.isEmpty()) {
        sqlite3_result_null(ctx);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    sqlite3_result_text(ctx, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// Whole numbers come back as INTEGER so that they compare and read as the
// integer columns they are compared with.
void resultNumber(sqlite3_context *ctx, double v)
{
    constexpr double kExactLimit = 9007199254740992.0;   // 2^53
    if (std::trunc(v) == v && std::fabs(v) < kExactLimit)
        sqlite3_result_int64(ctx, sqlite3_int64(v));
    else
        sqlite3_result_double(ctx, v);
}

void resultError(sqlite3_context *ctx, const QString &message, int code = SQLITE_ERROR)
{
    const QByteArray utf8 = message.toUtf8();
    sqlite3_result_error(ctx, utf8.constData(), int(utf8.size()));
    if (code != SQLITE_ERROR)
        sqlite3_result_error_code(ctx, code);
}

// ---------------------------------------------------------------------------
// Statements run from inside a function, on the caller's own connection.

class NestedStatement {
public:
    NestedStatement(sqlite3 *db, const char *sql)
        : db_(db), prepared_(sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK)
    {
    }
    ~NestedStatement() { sqlite3_finalize(stmt_); }
    NestedStatement(const NestedStatement &) = delete;
    NestedStatement &operator=(const NestedStatement &) = delete;

    bool prepared() const { return prepared_; }
    sqlite3_stmt *get() const { return stmt_; }
    QString errorMessage() const { return QString::fromUtf8(sqlite3_errmsg(db_)); }
    int errorCode() const { return sqlite3_errcode(db_); }

    // SQLITE_ROW or SQLITE_DONE; any other result is an error.
    int step()
    {
        rc_ = sqlite3_step(stmt_);
        return rc_;
    }
    // Steps to the end: SQLITE_DONE, or the error that ended the statement
    // (a write outside a transaction commits there, and may fail there: a
    // full disk).
    int finish()
    {
        while (rc_ == SQLITE_ROW)
            step();
        return rc_;
    }

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
    bool prepared_;
    int rc_ = SQLITE_OK;
};

// Throws the connection's own message for a nested statement that failed.
class NestedError : public EDatabaseError {
public:
    explicit NestedError(const NestedStatement &st) : EDatabaseError(st.errorMessage()), code(st.errorCode()) {}
    int code;
};

// Runs a function body, turning exceptions into SQL errors.
template <typename Body>
void guarded(sqlite3_context *ctx, Body &&body)
{
    try {
        body();
    } catch (const NestedError &e) {
        // SQLITE_BUSY stays SQLITE_BUSY for the caller's retry logic, and a
        // full disk or an I/O error stays what it is: the database is
        // unavailable, not the statement wrong.
        const bool mantem = e.code == SQLITE_LOCKED || sqliteResultUnavailable(e.code);
        resultError(ctx, e.message(), mantem ? e.code : SQLITE_ERROR);
    } catch (const kaldo::Exception &e) {
        resultError(ctx, e.message());
    } catch (const std::bad_alloc &) {
        sqlite3_result_error_nomem(ctx);
    } catch (const std::exception &e) {
        resultError(ctx, QString::fromUtf8(e.what()));
    }
}

sqlite3 *dbOf(sqlite3_context *ctx)
{
    return sqlite3_context_db_handle(ctx);
}

void bindNumberOrNull(sqlite3_stmt *st, int index, sqlite3_value *v)
{
    if (isOracleNull(v)) {
        sqlite3_bind_null(st, index);
        return;
    }
    const double d = numberOf(v);
    if (std::trunc(d) == d && std::fabs(d) < 9.0e18)
        sqlite3_bind_int64(st, index, sqlite3_int64(d));
    else
        sqlite3_bind_double(st, index, d);
}

// The session state value of `name`, or NULL.
void resultState(sqlite3_context *ctx, const char *name, bool upper)
{
    NestedStatement st(dbOf(ctx), "SELECT value FROM temp.kaldo_session_state WHERE name = ?1");
    if (!st.prepared())
        throw NestedError(st);
    sqlite3_bind_text(st.get(), 1, name, -1, SQLITE_STATIC);
    const int rc = st.step();
    if (rc == SQLITE_ROW) {
        sqlite3_value *v = sqlite3_column_value(st.get(), 0);
        if (upper && sqlite3_value_type(v) == SQLITE_TEXT)
            resultText(ctx, textOf(v).toUpper());
        else
            sqlite3_result_value(ctx, v);
    } else if (rc == SQLITE_DONE) {
        sqlite3_result_null(ctx);
    } else {
        throw NestedError(st);
    }
    st.finish();
}

// ---------------------------------------------------------------------------
// Session functions

// Date results carry a subtype, so that a reader can tell a date from a
// number when the value comes straight from a date function (the column has
// no declared type then). Arithmetic drops it, as SQLite defines.
void resultDate(sqlite3_context *ctx, double value)
{
    sqlite3_result_double(ctx, value);
    sqlite3_result_subtype(ctx, kDateSubtype);
}

void fnSysdate(sqlite3_context *ctx, int, sqlite3_value **)
{
    resultDate(ctx, nowLocal());
}

void fnKaldoUser(sqlite3_context *ctx, int, sqlite3_value **)
{
    guarded(ctx, [&] { resultState(ctx, "user", true); });
}

// schema.seq.NEXTVAL: sequences are rows of kaldo_sequence in the main
// database. The increment is one UPDATE ... RETURNING, so two connections
// never get the same value.
void fnNextval(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        const QString name = isOracleNull(argv[0]) ? QString() : oracleText(argv[0]);
        const auto missing = [&name](const QString &why = {}) {
            return EDatabaseError(QStringLiteral("ORA-02289: sequence does not exist: %1%2").arg(name, why));
        };
        NestedStatement st(dbOf(ctx),
                           "UPDATE main.kaldo_sequence SET last_value = last_value + increment_by "
                           "WHERE sequence_name = ?1 RETURNING last_value");
        if (!st.prepared()) {
            if (st.errorMessage().contains(QLatin1String("no such table")))
                throw missing(QStringLiteral(" (the database has no table kaldo_sequence)"));
            throw NestedError(st);
        }
        const QByteArray utf8 = name.toUtf8();
        sqlite3_bind_text(st.get(), 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        const int rc = st.step();
        if (rc == SQLITE_DONE)
            throw missing();
        if (rc != SQLITE_ROW)
            throw NestedError(st);
        const sqlite3_int64 value = sqlite3_column_int64(st.get(), 0);
        // Outside a transaction the increment commits as the statement
        // ends; a value whose increment did not take effect is not given.
        if (st.finish() != SQLITE_DONE)
            throw NestedError(st);
        sqlite3_result_int64(ctx, value);
    });
}

void fnSetEmpresa(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        NestedStatement st(dbOf(ctx),
                           "INSERT INTO temp.kaldo_session_state(name, value) VALUES ('empresa', ?1) "
                           "ON CONFLICT(name) DO UPDATE SET value = excluded.value");
        if (!st.prepared())
            throw NestedError(st);
        bindNumberOrNull(st.get(), 1, argv[0]);
        if (st.step() != SQLITE_DONE)
            throw NestedError(st);
        sqlite3_result_null(ctx);
    });
}

void fnGetEmpresa(sqlite3_context *ctx, int, sqlite3_value **)
{
    guarded(ctx, [&] { resultState(ctx, "empresa", false); });
}

// The module binds dates and numbers as values and the database layer
// converts texts itself: there are no session formats to set.
void fnSetNlsParameters(sqlite3_context *ctx, int, sqlite3_value **)
{
    sqlite3_result_null(ctx);
}

void fnSetarDataUtilizacao(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        NestedStatement st(dbOf(ctx),
                           "UPDATE \"kaldo_ven.layout_exp\" SET data_utilizacao = ?1 WHERE id_layout_exp = ?2");
        if (!st.prepared())
            throw NestedError(st);
        sqlite3_bind_double(st.get(), 1, nowLocal());
        bindNumberOrNull(st.get(), 2, argv[0]);
        if (st.step() != SQLITE_DONE)
            throw NestedError(st);
        sqlite3_result_null(ctx);
    });
}

// ---------------------------------------------------------------------------
// Oracle built-ins

// TO_CHAR(x[, fmt[, nls]])
void fnToChar(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv)) {
            sqlite3_result_null(ctx);
            return;
        }
        sqlite3_value *x = argv[0];
        if (argc == 1) {
            resultText(ctx, oracleText(x));
            return;
        }
        const QString fmt = textOf(argv[1]);
        OracleNlsParams nls;
        if (argc == 3)
            nls = oracleNlsParams(textOf(argv[2]));
        const QChar decimal = nls.decimal.isNull() ? QLatin1Char('.') : nls.decimal;
        const QChar group = nls.group.isNull() ? QLatin1Char(',') : nls.group;
        if (isOracleDateFormat(fmt)) {
            resultText(ctx, oracleToCharDate(dateOf(x), fmt));
            return;
        }
        switch (sqlite3_value_type(x)) {
        case SQLITE_INTEGER:
            resultText(ctx, oracleToCharInteger(sqlite3_value_int64(x), fmt, decimal, group));
            break;
        case SQLITE_FLOAT:
            resultText(ctx, oracleToCharNumber(sqlite3_value_double(x), fmt, decimal, group));
            break;
        case SQLITE_TEXT:
            resultText(ctx, oracleToCharNumber(oracleToNumber(textOf(x)), fmt, decimal, group));
            break;
        default:
            notScalar();
        }
    });
}

// TO_DATE(x[, fmt]). A date given where text is expected goes through the
// model both ways, as Oracle's implicit conversion does: TO_DATE(d, 'DD/MM/YYYY')
// drops the time of day.
void fnToDate(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv)) {
            sqlite3_result_null(ctx);
            return;
        }
        sqlite3_value *x = argv[0];
        const QString fmt = argc == 2 ? textOf(argv[1]) : oracleDefaultDateFormat();
        switch (sqlite3_value_type(x)) {
        case SQLITE_INTEGER:
        case SQLITE_FLOAT: {
            const double v = sqlite3_value_double(x);
            resultDate(ctx, argc == 2 ? oracleToDate(oracleToCharDate(v, fmt), fmt) : v);
            break;
        }
        case SQLITE_TEXT:
            resultDate(ctx, oracleToDate(textOf(x), fmt));
            break;
        default:
            notScalar();
        }
    });
}

// TO_NUMBER(x[, fmt[, nls]])
void fnToNumber(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv)) {
            sqlite3_result_null(ctx);
            return;
        }
        sqlite3_value *x = argv[0];
        switch (sqlite3_value_type(x)) {
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            sqlite3_result_value(ctx, x);
            return;
        case SQLITE_TEXT:
            break;
        default:
            notScalar();
        }
        const QString fmt = argc >= 2 ? textOf(argv[1]) : QString();
        const OracleNlsParams nls = argc == 3 ? oracleNlsParams(textOf(argv[2])) : OracleNlsParams{};
        resultNumber(ctx, oracleToNumber(textOf(x), fmt, nls.decimal, nls.group));
    });
}

// TRUNC(x[, n]) and ROUND(x[, n]) on numbers; TRUNC(d[, fmt]) and
// ROUND(d[, fmt]) on dates when the second argument is a date model.
// TRUNC keeps the kind of its argument (a date stays REAL); ROUND to whole
// units gives an INTEGER.
void truncOrRound(sqlite3_context *ctx, int argc, sqlite3_value **argv, bool round)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv)) {
            sqlite3_result_null(ctx);
            return;
        }
        sqlite3_value *x = argv[0];
        const bool dateModel =
            argc == 2 && sqlite3_value_type(argv[1]) == SQLITE_TEXT && !isNumericText(argv[1]);
        const bool dateText = sqlite3_value_type(x) == SQLITE_TEXT && !isNumericText(x);
        if (dateModel || dateText) {
            const QString fmt = dateModel ? textOf(argv[1]) : QStringLiteral("DD");
            const TDateTime d = dateOf(x);
            resultDate(ctx, round ? oracleRoundDate(d, fmt) : oracleTruncDate(d, fmt));
            return;
        }
        const qint64 digits = argc == 2 ? integerOf(argv[1]) : 0;
        const int n = int(std::max<qint64>(-400, std::min<qint64>(400, digits)));
        if (sqlite3_value_type(x) == SQLITE_INTEGER && n >= 0) {
            sqlite3_result_int64(ctx, sqlite3_value_int64(x));
            return;
        }
        const double v = numberOf(x);
        const double r = round ? oracleRound(v, n) : oracleTrunc(v, n);
        if (sqlite3_value_subtype(x) == kDateSubtype) {   // TRUNC(SYSDATE) stays a date
            resultDate(ctx, r);
            return;
        }
        if (round && n <= 0 && std::fabs(r) < 9.0e18)
            sqlite3_result_int64(ctx, sqlite3_int64(r));
        else if (!round && sqlite3_value_type(x) != SQLITE_FLOAT)
            resultNumber(ctx, r);
        else
            sqlite3_result_double(ctx, r);
    });
}

void fnTrunc(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    truncOrRound(ctx, argc, argv, false);
}

void fnRound(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    truncOrRound(ctx, argc, argv, true);
}

// RPAD/LPAD(text, n[, pad]): exactly n characters, cut when longer; NULL
// when n < 1.
void pad(sqlite3_context *ctx, int argc, sqlite3_value **argv, bool left)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv)) {
            sqlite3_result_null(ctx);
            return;
        }
        const qint64 length = integerOf(argv[1]);
        if (length < 1) {
            sqlite3_result_null(ctx);
            return;
        }
        if (length > sqlite3_limit(dbOf(ctx), SQLITE_LIMIT_LENGTH, -1)) {
            sqlite3_result_error_toobig(ctx);
            return;
        }
        std::u32string text = oracleText(argv[0]).toStdU32String();
        if (qint64(text.size()) >= length) {
            text.resize(size_t(length));
        } else {
            const std::u32string filler = argc == 3 ? oracleText(argv[2]).toStdU32String() : std::u32string(1, U' ');
            std::u32string fill;
            const size_t missing = size_t(length) - text.size();
            fill.reserve(missing);
            for (size_t i = 0; i < missing; ++i)
                fill += filler[i % filler.size()];
            text = left ? fill + text : text + fill;
        }
        resultText(ctx, QString::fromStdU32String(text));
    });
}

void fnRpad(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    pad(ctx, argc, argv, false);
}

void fnLpad(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    pad(ctx, argc, argv, true);
}

// SUBSTR(s, start[, length]): start 0 is 1, a negative start counts from
// the end; NULL for a length below 1 or a start past the end.
void fnSubstr(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv)) {
            sqlite3_result_null(ctx);
            return;
        }
        const std::u32string s = oracleText(argv[0]).toStdU32String();
        const qint64 n = qint64(s.size());
        qint64 start = integerOf(argv[1]);
        if (start == 0)
            start = 1;
        else if (start < 0)
            start = n + start + 1;
        qint64 count = n - start + 1;
        if (argc == 3)
            count = std::min(count, integerOf(argv[2]));
        if (start < 1 || start > n || count < 1) {
            sqlite3_result_null(ctx);
            return;
        }
        resultText(ctx, QString::fromStdU32String(s.substr(size_t(start - 1), size_t(count))));
    });
}

// INSTR(s, sub[, position[, occurrence]]): 1-based, 0 when not found; a
// negative position searches backward from that many characters before the end.
void fnInstr(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv)) {
            sqlite3_result_null(ctx);
            return;
        }
        const std::u32string s = oracleText(argv[0]).toStdU32String();
        const std::u32string sub = oracleText(argv[1]).toStdU32String();
        const qint64 position = argc >= 3 ? integerOf(argv[2]) : 1;
        const qint64 occurrence = argc == 4 ? integerOf(argv[3]) : 1;
        if (occurrence < 1)
            throw EDatabaseError(QStringLiteral("ORA-01428: argument '%1' is out of range (INSTR occurrence)").arg(occurrence));
        const qint64 n = qint64(s.size());
        const qint64 m = qint64(sub.size());
        qint64 found = 0;
        qint64 seen = 0;
        if (position > 0) {
            for (qint64 i = position - 1; i + m <= n; ++i) {
                if (s.compare(size_t(i), size_t(m), sub) == 0 && ++seen == occurrence) {
                    found = i + 1;
                    break;
                }
            }
        } else if (position < 0) {
            for (qint64 i = std::min(n + position, n - m); i >= 0; --i) {
                if (s.compare(size_t(i), size_t(m), sub) == 0 && ++seen == occurrence) {
                    found = i + 1;
                    break;
                }
            }
        }
        sqlite3_result_int64(ctx, found);
    });
}

void fnUpper(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv)) {
            sqlite3_result_null(ctx);
            return;
        }
        resultText(ctx, oracleText(argv[0]).toUpper());
    });
}

void fnLower(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv)) {
            sqlite3_result_null(ctx);
            return;
        }
        resultText(ctx, oracleText(argv[0]).toLower());
    });
}

// INITCAP(text): the first letter of every word in upper case, the rest in
// lower case; words are runs of letters and digits.
void fnInitcap(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv)) {
            sqlite3_result_null(ctx);
            return;
        }
        const QString text = oracleText(argv[0]);
        QString out;
        out.reserve(text.size());
        bool inWord = false;
        for (const QChar c : text) {
            out += inWord ? c.toLower() : c.toUpper();
            inWord = c.isLetterOrNumber();
        }
        resultText(ctx, out);
    });
}

// LENGTH(x) in characters; Null for Null (there is no empty text).
void fnLength(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv)) {
            sqlite3_result_null(ctx);
            return;
        }
        sqlite3_result_int64(ctx, sqlite3_int64(oracleText(argv[0]).toStdU32String().size()));
    });
}

// LTRIM/RTRIM(text[, set]): the characters of the set removed from one end;
// Null when nothing is left or the set is Null.
void trimSet(sqlite3_context *ctx, int argc, sqlite3_value **argv, bool left)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv)) {
            sqlite3_result_null(ctx);
            return;
        }
        const std::u32string text = oracleText(argv[0]).toStdU32String();
        const std::u32string set = argc == 2 ? oracleText(argv[1]).toStdU32String() : std::u32string(1, U' ');
        size_t from = 0;
        size_t to = text.size();
        if (left)
            while (from < to && set.find(text[from]) != std::u32string::npos)
                ++from;
        else
            while (to > from && set.find(text[to - 1]) != std::u32string::npos)
                --to;
        resultText(ctx, QString::fromStdU32String(text.substr(from, to - from)));
    });
}

void fnLtrim(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    trimSet(ctx, argc, argv, true);
}

void fnRtrim(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    trimSet(ctx, argc, argv, false);
}

// REPLACE(text, sought[, replacement]): without a replacement the sought
// text is removed; a Null sought text changes nothing.
void fnReplace(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (isOracleNull(argv[0])) {
            sqlite3_result_null(ctx);
            return;
        }
        QString text = oracleText(argv[0]);
        if (!isOracleNull(argv[1])) {
            const QString replacement = argc == 3 && !isOracleNull(argv[2]) ? oracleText(argv[2]) : QString();
            text.replace(oracleText(argv[1]), replacement);
        }
        resultText(ctx, text);
    });
}

// TRANSLATE(text, from, to): each character of `from` becomes the one at the
// same place in `to`, or goes when `to` is shorter; Null when any argument is.
void fnTranslate(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv)) {
            sqlite3_result_null(ctx);
            return;
        }
        const std::u32string text = oracleText(argv[0]).toStdU32String();
        const std::u32string from = oracleText(argv[1]).toStdU32String();
        const std::u32string to = oracleText(argv[2]).toStdU32String();
        std::u32string out;
        out.reserve(text.size());
        for (const char32_t c : text) {
            const size_t k = from.find(c);
            if (k == std::u32string::npos)
                out += c;
            else if (k < to.size())
                out += to[k];
        }
        resultText(ctx, QString::fromStdU32String(out));
    });
}

// CHR(n) and ASCII(text): Unicode code points, which are the plant's Latin-1
// codes up to 255.
void fnChr(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv)) {
            sqlite3_result_null(ctx);
            return;
        }
        const qint64 code = integerOf(argv[0]);
        if (code < 1 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            throw EDatabaseError(QStringLiteral("ORA-01428: argument '%1' is out of range (CHR takes a character code)").arg(code));
        const char32_t c = char32_t(code);
        resultText(ctx, QString::fromUcs4(&c, 1));
    });
}

void fnAscii(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv)) {
            sqlite3_result_null(ctx);
            return;
        }
        sqlite3_result_int64(ctx, sqlite3_int64(oracleText(argv[0]).toStdU32String().front()));
    });
}

// GREATEST/LEAST(x, ...): Null when any argument is; the arguments compare
// as the first one's kind (numbers and dates as numbers, else as text).
void extreme(sqlite3_context *ctx, int argc, sqlite3_value **argv, bool greatest)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv)) {
            sqlite3_result_null(ctx);
            return;
        }
        const int kind = sqlite3_value_type(argv[0]);
        if (kind == SQLITE_INTEGER || kind == SQLITE_FLOAT) {
            int best = 0;
            double bestValue = numberOf(argv[0]);
            for (int i = 1; i < argc; ++i) {
                const double v = numberOf(argv[i]);
                if (greatest ? v > bestValue : v < bestValue) {
                    best = i;
                    bestValue = v;
                }
            }
            if (sqlite3_value_subtype(argv[0]) == kDateSubtype)
                resultDate(ctx, bestValue);
            else if (sqlite3_value_type(argv[best]) == SQLITE_TEXT)
                resultNumber(ctx, bestValue);
            else
                sqlite3_result_value(ctx, argv[best]);
            return;
        }
        std::u32string bestText = oracleText(argv[0]).toStdU32String();
        for (int i = 1; i < argc; ++i) {
            const std::u32string t = oracleText(argv[i]).toStdU32String();
            if (greatest ? t > bestText : t < bestText)
                bestText = t;
        }
        resultText(ctx, QString::fromStdU32String(bestText));
    });
}

void fnGreatest(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    extreme(ctx, argc, argv, true);
}

void fnLeast(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    extreme(ctx, argc, argv, false);
}

// MOD(m, n): m − n × TRUNC(m / n), with the sign of m; MOD(m, 0) is m.
void fnMod(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv)) {
            sqlite3_result_null(ctx);
            return;
        }
        if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER && sqlite3_value_type(argv[1]) == SQLITE_INTEGER) {
            const sqlite3_int64 m = sqlite3_value_int64(argv[0]);
            const sqlite3_int64 n = sqlite3_value_int64(argv[1]);
            sqlite3_result_int64(ctx, n == 0 ? m : n == -1 ? 0 : m % n);
            return;
        }
        const double m = numberOf(argv[0]);
        const double n = numberOf(argv[1]);
        resultNumber(ctx, n == 0 ? m : m - n * std::trunc(m / n));
    });
}

// SIGN, ABS, FLOOR, CEIL on numbers (and on number texts, as Oracle converts them).
template <double (*Op)(double)>
void numberFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv)) {
            sqlite3_result_null(ctx);
            return;
        }
        if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
            const sqlite3_int64 v = sqlite3_value_int64(argv[0]);
            if (v > -(sqlite3_int64(1) << 52) && v < (sqlite3_int64(1) << 52)) {
                sqlite3_result_int64(ctx, sqlite3_int64(Op(double(v))));
                return;
            }
        }
        resultNumber(ctx, Op(numberOf(argv[0])));
    });
}

double signOf(double v) { return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0; }
double absOf(double v) { return std::fabs(v); }
double floorOf(double v) { return std::floor(v); }
double ceilOf(double v) { return std::ceil(v); }

// ADD_MONTHS(date, n): the same day n months on, the time kept; from the
// last day of a month to the last day of the month reached, and a day the
// month reached lacks becomes its last day.
void fnAddMonths(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv)) {
            sqlite3_result_null(ctx);
            return;
        }
        const TDateTime value = dateOf(argv[0]);
        const double day = std::floor(value);
        const double time = value - day;
        const QDate date = QDate(1899, 12, 30).addDays(qint64(day));
        const qint64 months = integerOf(argv[1]);
        if (months > 120000 || months < -120000)
            throw EDatabaseError(QStringLiteral("ORA-01841: (full) year must be between -4713 and +9999 (ADD_MONTHS by %1)").arg(months));
        QDate result = date.addMonths(int(months));
        if (date.day() == date.daysInMonth())
            result = QDate(result.year(), result.month(), result.daysInMonth());
        resultDate(ctx, double(QDate(1899, 12, 30).daysTo(result)) + time);
    });
}

// LAST_DAY(date): the last day of its month, the time kept.
void fnLastDay(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv)) {
            sqlite3_result_null(ctx);
            return;
        }
        const TDateTime value = dateOf(argv[0]);
        const double day = std::floor(value);
        const QDate date = QDate(1899, 12, 30).addDays(qint64(day));
        resultDate(ctx, value + (date.daysInMonth() - date.day()));
    });
}

// MONTHS_BETWEEN(d1, d2): whole months when both are the same day of the
// month or both last days of months; otherwise the days and the time of day
// count in 31-day months.
void fnMonthsBetween(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (anyNull(argc, argv)) {
            sqlite3_result_null(ctx);
            return;
        }
        const TDateTime v1 = dateOf(argv[0]);
        const TDateTime v2 = dateOf(argv[1]);
        const QDate d1 = QDate(1899, 12, 30).addDays(qint64(std::floor(v1)));
        const QDate d2 = QDate(1899, 12, 30).addDays(qint64(std::floor(v2)));
        const double months = (d1.year() - d2.year()) * 12.0 + (d1.month() - d2.month());
        const bool lastDays = d1.day() == d1.daysInMonth() && d2.day() == d2.daysInMonth();
        if (d1.day() == d2.day() || lastDays) {
            resultNumber(ctx, months);
            return;
        }
        const double days = (d1.day() + (v1 - std::floor(v1))) - (d2.day() + (v2 - std::floor(v2)));
        resultNumber(ctx, months + days / 31.0);
    });
}

// x || y || ...: Oracle joins a Null as nothing; only a join of nothing but
// Nulls is Null. Numbers join as TO_CHAR writes them.
void fnConcat(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        QString out;
        for (int i = 0; i < argc; ++i)
            if (!isOracleNull(argv[i]))
                out += oracleText(argv[i]);
        resultText(ctx, out);
    });
}

// The divisor of "/": Oracle refuses a division by zero where SQLite gives Null.
void fnDivisor(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        sqlite3_value *v = argv[0];
        if (!isOracleNull(v) && sqlite3_value_type(v) != SQLITE_BLOB && numberOf(v) == 0)
            throw EDatabaseError(QStringLiteral("ORA-01476: divisor is equal to zero"));
        sqlite3_result_value(ctx, v);
    });
}

// ---------------------------------------------------------------------------
// Error messages and accounting inconsistencies (plant/15_erro.sql,
// plant/25_inconsistencia_contabil.sql). A SQLite plant serves one station,
// so the inconsistency tables need no session key here.

// KALDO.PKG_ERRO.MENSAGEM_ERRO(text): the user message of the longest
// KALDO.MENSAGEM_ERRO text contained in the technical message, or a
// readable default.
void fnMensagemErro(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (isOracleNull(argv[0]) || oracleText(argv[0]).trimmed().isEmpty()) {
            resultText(ctx, QStringLiteral("Ocorreu um erro não identificado."));
            return;
        }
        const QString technical = oracleText(argv[0]);
        NestedStatement st(dbOf(ctx),
                           "SELECT mensagem_usuario FROM \"kaldo.mensagem_erro\" "
                           "WHERE instr(upper(?1), upper(texto_tecnico)) > 0 "
                           "ORDER BY length(texto_tecnico) DESC, id_mensagem_erro LIMIT 1");
        if (!st.prepared())
            throw NestedError(st);
        // SQLite's upper() folds ASCII letters only; the technical texts
        // that matter (error codes, database messages) are ASCII.
        const QByteArray utf8 = technical.toUtf8();
        sqlite3_bind_text(st.get(), 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        const int rc = st.step();
        if (rc == SQLITE_ROW) {
            resultText(ctx, textOf(sqlite3_column_value(st.get(), 0)));
            st.finish();
        } else if (rc == SQLITE_DONE) {
            resultText(ctx, QStringLiteral("Ocorreu um erro não previsto:\n") + technical);
        } else {
            throw NestedError(st);
        }
    });
}

void runNested(sqlite3_context *ctx, const char *sql)
{
    NestedStatement st(dbOf(ctx), sql);
    if (!st.prepared() || st.step() != SQLITE_DONE)
        throw NestedError(st);
}

// KALDO_FIS.PKG_INCONSISTENCIA_CONTABIL.ADICIONA_INCONSISTENCIA(empresa,
// data, chave, especie, documento, descricao): one pending inconsistency.
void fnAdicionaInconsistencia(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        NestedStatement st(dbOf(ctx),
                           "INSERT INTO \"kaldo_fis.inconsistencia_pendente\" "
                           "(codigo_empresa, data, chave, especie, documento, descricao_erro) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        if (!st.prepared())
            throw NestedError(st);
        bindNumberOrNull(st.get(), 1, argv[0]);
        if (isOracleNull(argv[1]))
            sqlite3_bind_null(st.get(), 2);
        else
            sqlite3_bind_double(st.get(), 2, dateOf(argv[1]));
        for (int i = 2; i < 6; ++i) {
            if (isOracleNull(argv[i])) {
                sqlite3_bind_null(st.get(), i + 1);
            } else {
                const QByteArray utf8 = oracleText(argv[i]).toUtf8();
                sqlite3_bind_text(st.get(), i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            }
        }
        if (st.step() != SQLITE_DONE)
            throw NestedError(st);
        sqlite3_result_null(ctx);
    });
}

// GRAVA_INCONSISTENCIA: the pending inconsistencies move into
// INCONSISTENCIA_CONTABILIZACAO, in the order they were found.
void fnGravaInconsistencia(sqlite3_context *ctx, int, sqlite3_value **)
{
    guarded(ctx, [&] {
        runNested(ctx,
                  "INSERT INTO \"kaldo_fis.inconsistencia_contabilizacao\" "
                  "(codigo_empresa, data, chave, especie, documento, descricao_erro) "
                  "SELECT codigo_empresa, data, chave, especie, documento, descricao_erro "
                  "FROM \"kaldo_fis.inconsistencia_pendente\" ORDER BY rowid");
        runNested(ctx, "DELETE FROM \"kaldo_fis.inconsistencia_pendente\"");
        sqlite3_result_null(ctx);
    });
}

// ZERA_INCONSISTENCIA: forgets the pending inconsistencies.
void fnZeraInconsistencia(sqlite3_context *ctx, int, sqlite3_value **)
{
    guarded(ctx, [&] {
        runNested(ctx, "DELETE FROM \"kaldo_fis.inconsistencia_pendente\"");
        sqlite3_result_null(ctx);
    });
}

// KALDO_PCP.PKG_PARAMETRO_BALANCA_ITEM.SETAR_PORTA_SERIAL_BALANCA(item,
// port): the serial port on which a workstation found its scale.
void fnSetarPortaSerialBalanca(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        NestedStatement st(dbOf(ctx),
                           "UPDATE \"kaldo_pcp.parametro_balanca_item\" SET porta = ?2 "
                           "WHERE id_parametro_balanca_item = ?1");
        if (!st.prepared())
            throw NestedError(st);
        bindNumberOrNull(st.get(), 1, argv[0]);
        if (isOracleNull(argv[1])) {
            sqlite3_bind_null(st.get(), 2);
        } else {
            const QByteArray utf8 = oracleText(argv[1]).toUtf8();
            sqlite3_bind_text(st.get(), 2, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        if (st.step() != SQLITE_DONE)
            throw NestedError(st);
        sqlite3_result_null(ctx);
    });
}

// ---------------------------------------------------------------------------
// Production routines (postgresql/85_packages.sql holds the same for
// PostgreSQL, in the same SQL where it can).

// Routines that are one query: the function's user data is the query, its
// parameters ?1..?n are the arguments (numbers as numbers), the result is
// the first column of the first row, NULL without a row.
void fnNestedQuery(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        NestedStatement st(dbOf(ctx), static_cast<const char *>(sqlite3_user_data(ctx)));
        if (!st.prepared())
            throw NestedError(st);
        for (int i = 0; i < argc; ++i)
            bindNumberOrNull(st.get(), i + 1, argv[i]);
        const int rc = st.step();
        if (rc == SQLITE_ROW)
            sqlite3_result_value(ctx, sqlite3_column_value(st.get(), 0));
        else if (rc == SQLITE_DONE)
            sqlite3_result_null(ctx);
        else
            throw NestedError(st);
        st.finish();
    });
}

// KALDO_VEN.PESO_BRUTO_PRODUTO(product, net weight, pieces, boxes, box
// weight): net weight + boxes x (box weight, else the packaging's, + its
// collective bags) + pieces x the wrapper of a piece.
const char *const kPesoBrutoProduto =
    "SELECT coalesce(?2, 0)"
    " + coalesce(?4, 1) * (coalesce(nullif(?5, 0), e.peso, 0)"
    "                      + coalesce(e.quantidade_embalagem, 0) * coalesce(e.embalagem_coletiva, 0))"
    " + coalesce(?3, 0) * coalesce(e.embalagem_individual, 0)"
    " FROM \"kaldo_ven.produto\" p"
    " LEFT JOIN \"kaldo_ven.embalagem\" e ON e.id_embalagem = p.id_embalagem"
    " WHERE p.sequencial_produto = ?1";

// KALDO_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.SITUACAO_TABELA_PCP(order) and
// SITUACAO_HISTORICO(order).
const char *const kSituacaoTabelaPcp =
    "SELECT CASE WHEN count(*) = 0 THEN 'Não iniciada'"
    " WHEN count(*) > count(h.data_fim) THEN 'Iniciada' ELSE 'Finalizada' END"
    " FROM \"kaldo_pcp.historico_horas_tabela_pcp\" h WHERE h.id_tabela_pcp = ?1";
const char *const kSituacaoHistorico =
    "SELECT h.situacao FROM \"kaldo_pcp.historico_horas_tabela_pcp\" h WHERE h.id_tabela_pcp = ?1"
    " ORDER BY h.data_inicio DESC, h.id_historico_horas_tabela_pcp DESC LIMIT 1";

// KALDO_PCP.PKG_LINHA_PRODUCAO.VISUALIZAOPTURNO(order, line, kind): no
// shift restrictions, every order is shown.
void fnVisualizaOpTurno(sqlite3_context *ctx, int, sqlite3_value **)
{
    sqlite3_result_int(ctx, 1);
}

// KALDO_PCP.PKG_LOTE_SEPARACAO.ETIQUETA_LOTE(lot date, product code, lot
// number, date format): "150324-1002-001".
void fnEtiquetaLote(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    guarded(ctx, [&] {
        if (isOracleNull(argv[0]) || isOracleNull(argv[1]) || isOracleNull(argv[2])) {
            sqlite3_result_null(ctx);
            return;
        }
        const QString formato = isOracleNull(argv[3]) ? QStringLiteral("DDMMYY") : oracleText(argv[3]);
        const QString lote = QString::number(integerOf(argv[2])).rightJustified(3, QLatin1Char('0'));
        resultText(ctx, oracleToCharDate(dateOf(argv[0]), formato) + QLatin1Char('-') + oracleText(argv[1])
                            + QLatin1Char('-') + lote);
    });
}

// ---------------------------------------------------------------------------
// Registration

struct FunctionDef {
    const char *name;
    int minArgs;
    int maxArgs;
    bool deterministic;
    void (*fn)(sqlite3_context *, int, sqlite3_value **);
    const char *query = nullptr;   // fnNestedQuery's query
};

const FunctionDef kFunctions[] = {
    {"sysdate", 0, 0, false, fnSysdate},
    {"kaldo_user", 0, 0, false, fnKaldoUser},
    {"nextval", 1, 1, false, fnNextval},
    {"kaldo.pkg_kaldo.set_empresa", 1, 1, false, fnSetEmpresa},
    {"kaldo.pkg_kaldo.get_empresa", 0, 0, false, fnGetEmpresa},
    {"kaldo.set_nls_parameters", 0, 0, false, fnSetNlsParameters},
    {"kaldo_ven.pkg_layout_exp.setar_data_utilizacao", 1, 1, false, fnSetarDataUtilizacao},
    {"kaldo.pkg_erro.mensagem_erro", 1, 1, false, fnMensagemErro},
    {"kaldo_fis.pkg_inconsistencia_contabil.adiciona_inconsistencia", 6, 6, false, fnAdicionaInconsistencia},
    {"kaldo_fis.pkg_inconsistencia_contabil.grava_inconsistencia", 0, 0, false, fnGravaInconsistencia},
    {"kaldo_fis.pkg_inconsistencia_contabil.zera_inconsistencia", 0, 0, false, fnZeraInconsistencia},
    {"kaldo_ven.peso_bruto_produto", 5, 5, false, fnNestedQuery, kPesoBrutoProduto},
    {"kaldo_pcp.pkg_historico_horas_tabela_pcp.situacao_tabela_pcp", 1, 1, false, fnNestedQuery, kSituacaoTabelaPcp},
    {"kaldo_pcp.pkg_historico_horas_tabela_pcp.situacao_historico", 1, 1, false, fnNestedQuery, kSituacaoHistorico},
    {"kaldo_pcp.pkg_linha_producao.visualizaopturno", 3, 3, true, fnVisualizaOpTurno},
    {"kaldo_pcp.pkg_lote_separacao.etiqueta_lote", 4, 4, true, fnEtiquetaLote},
    {"kaldo_pcp.pkg_parametro_balanca_item.setar_porta_serial_balanca", 2, 2, false, fnSetarPortaSerialBalanca},
    {"ora_to_char", 1, 3, true, fnToChar},
    // A model without year or month takes them from today.
    {"ora_to_date", 1, 2, false, fnToDate},
    {"ora_to_number", 1, 3, true, fnToNumber},
    {"ora_trunc", 1, 2, true, fnTrunc},
    {"ora_round", 1, 2, true, fnRound},
    {"ora_rpad", 2, 3, true, fnRpad},
    {"ora_lpad", 2, 3, true, fnLpad},
    {"ora_substr", 2, 3, true, fnSubstr},
    {"ora_instr", 2, 4, true, fnInstr},
    {"ora_upper", 1, 1, true, fnUpper},
    {"ora_lower", 1, 1, true, fnLower},
    {"ora_initcap", 1, 1, true, fnInitcap},
    {"ora_length", 1, 1, true, fnLength},
    {"ora_ltrim", 1, 2, true, fnLtrim},
    {"ora_rtrim", 1, 2, true, fnRtrim},
    {"ora_replace", 2, 3, true, fnReplace},
    {"ora_translate", 3, 3, true, fnTranslate},
    {"ora_chr", 1, 1, true, fnChr},
    {"ora_ascii", 1, 1, true, fnAscii},
    {"ora_greatest", -1, -1, true, fnGreatest},
    {"ora_least", -1, -1, true, fnLeast},
    {"ora_mod", 2, 2, true, fnMod},
    {"ora_sign", 1, 1, true, numberFunction<signOf>},
    {"ora_abs", 1, 1, true, numberFunction<absOf>},
    {"ora_floor", 1, 1, true, numberFunction<floorOf>},
    {"ora_ceil", 1, 1, true, numberFunction<ceilOf>},
    {"ora_add_months", 2, 2, true, fnAddMonths},
    {"ora_last_day", 1, 1, true, fnLastDay},
    {"ora_months_between", 2, 2, true, fnMonthsBetween},
    {"ora_concat", -1, -1, true, fnConcat},
    {"ora_divisor", 1, 1, true, fnDivisor},
};

void exec(sqlite3 *db, const char *sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        const QString message = QString::fromUtf8(err ? err : sqlite3_errmsg(db));
        sqlite3_free(err);
        throw EDatabaseError(QStringLiteral("Preparing the SQLite session: %1 (%2)").arg(message, QString::fromUtf8(sql)));
    }
}

// Whether the connection already has the function with that many arguments:
// the host prepared the session before the module attached to it, and the
// host's functions stay (the module's would vanish with the module).
bool hasFunction(sqlite3 *db, const char *name, int args)
{
    std::string sql = std::string("SELECT \"") + name + "\"(";
    for (int i = 0; i < args; ++i)
        sql += i ? ",NULL" : "NULL";
    sql += ")";
    sqlite3_stmt *st = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    sqlite3_finalize(st);
    return rc == SQLITE_OK;
}

void registerFunctions(sqlite3 *db)
{
    for (const FunctionDef &f : kFunctions) {
        for (int args = f.minArgs; args <= f.maxArgs; ++args) {
            if (hasFunction(db, f.name, args))
                continue;
            const int flags = SQLITE_UTF8 | SQLITE_SUBTYPE | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
            if (sqlite3_create_function_v2(db, f.name, args, flags, const_cast<char *>(f.query), f.fn, nullptr,
                                           nullptr, nullptr)
                != SQLITE_OK)
                throw EDatabaseError(QStringLiteral("Preparing the SQLite session: cannot register function %1: %2")
                                         .arg(QLatin1String(f.name), QString::fromUtf8(sqlite3_errmsg(db))));
        }
    }
}

void storeUser(sqlite3 *db, const QString &user)
{
    const bool replace = !user.isEmpty();
    const QString name = replace ? user : kaldo::platform::loginName();
    sqlite3_stmt *st = nullptr;
    const char *sql = replace ? "INSERT INTO temp.kaldo_session_state(name, value) VALUES ('user', ?1) "
                                "ON CONFLICT(name) DO UPDATE SET value = excluded.value"
                              : "INSERT OR IGNORE INTO temp.kaldo_session_state(name, value) VALUES ('user', ?1)";
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        throw EDatabaseError(QStringLiteral("Preparing the SQLite session: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
    const QByteArray utf8 = name.toUtf8();
    sqlite3_bind_text(st, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        throw EDatabaseError(QStringLiteral("Preparing the SQLite session: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
}

}  // namespace

void prepareSqliteSession(void *handle, const QString &user)
{
    auto *db = static_cast<sqlite3 *>(handle);
    sqlite3_busy_timeout(db, busyTimeoutMs());
    // A double-quoted word is a name, as in Oracle and PostgreSQL: without
    // this, SQLite takes an unknown quoted name for a text literal, and a
    // misspelt column or routine gives its own name instead of an error.
    for (const int option : {SQLITE_DBCONFIG_DQS_DML, SQLITE_DBCONFIG_DQS_DDL}) {
        if (sqlite3_db_config(db, option, 0, static_cast<int *>(nullptr)) != SQLITE_OK)
            throw EDatabaseError(QStringLiteral("Preparing the SQLite session: cannot turn off double-quoted texts: %1")
                                     .arg(QString::fromUtf8(sqlite3_errmsg(db))));
    }
    exec(db, "PRAGMA foreign_keys = ON");
    // Oracle's LIKE tells upper from lower case; SQLite's does not by default.
    exec(db, "PRAGMA case_sensitive_like = ON");
    exec(db,
         "CREATE TEMP TABLE IF NOT EXISTS dual(dummy TEXT);"
         "INSERT INTO temp.dual(dummy) SELECT 'X' WHERE NOT EXISTS (SELECT 1 FROM temp.dual);"
         // Where a host publishes its connection parameters, private to the session.
         "CREATE TEMP TABLE IF NOT EXISTS \"kaldo.kaldo_session\"(name TEXT, c_value TEXT, n_value REAL);"
         // The session's user and current company (KALDO.PKG_KALDO).
         "CREATE TEMP TABLE IF NOT EXISTS kaldo_session_state(name TEXT PRIMARY KEY, value);");
    storeUser(db, user);
    registerFunctions(db);
}

}  // namespace kaldo::db
