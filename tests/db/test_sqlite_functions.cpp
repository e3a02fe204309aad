// The SQLite session: Oracle's built-ins as registered functions (a table of
// expressions as the dialect adapter writes them, and what Oracle gives),
// sequences across connections, and the session-private company.
#include "db/backend.h"
#include "platform/settings.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kaldo::db {
namespace {

// A connection prepared as the database layer prepares its sessions.
class Connection {
public:
    // With the default path each Connection gets its own empty in-memory database, so nothing
    // carries over from one to another. Tests that need two sessions on the same data must pass a
    // file path. The ora_ functions and dual can be used only once prepareSqliteSession has run on
    // the handle.
    explicit Connection(const std::string &path = ":memory:", const QString &user = QStringLiteral("operador"))
    {
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        prepareSqliteSession(db_, user);
    }
    // sqlite3_close_v2 accepts a null handle, and it defers the real close while a statement is
    // still unfinalized.
    ~Connection() { sqlite3_close_v2(db_); }
    // Two copies would close the same db_, so a Connection can't be copied.
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // The handle stays owned by the Connection; callers must not close it.
    sqlite3 *handle() const { return db_; }

    // The first column of every row, as SQLite writes it as text (a REAL 3
    // is "3.0", an INTEGER "3"); nullopt for NULL. Throws with the message.
    std::vector<std::optional<std::string>> column(const std::string &sql) const
    {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        std::vector<std::optional<std::string>> out;
        int rc;
        // The loop ends on the first code that is not a row, whether SQLITE_DONE or an error. Rows
        // gathered before an error are dropped by the throw below, so a caller never sees a
        // partial result.
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            // The type has to be asked before sqlite3_column_text, because a conversion to text
            // leaves the reported type undefined.
            if (sqlite3_column_type(st, 0) == SQLITE_NULL)
                out.emplace_back(std::nullopt);
            else
                out.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        }
        // Copied before the finalize, since the text belongs to the connection and later calls may
        // overwrite it.
        const std::string message = sqlite3_errmsg(db_);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(message);
        return out;
    }
    // Requires exactly one row. A row holding NULL comes back as nullopt, while no row at all
    // throws, so the two can't be confused.
    std::optional<std::string> scalar(const std::string &sql) const
    {
        auto rows = column(sql);
        if (rows.size() != 1)
            throw std::runtime_error("expected one row from: " + sql);
        return rows.front();
    }
    // Runs every statement in the string up to the first failure and ignores any rows. The
    // multi-statement script in SetUp relies on this, since column() compiles only the first
    // statement of its text.
    void exec(const std::string &sql) const
    {
        char *err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            // The text is copied first because the buffer is SQLite's and must be released with
            // sqlite3_free before the throw.
            const std::string message = err ? err : "error";
            sqlite3_free(err);
            throw std::runtime_error(message);
        }
    }

private:
    sqlite3 *db_ = nullptr;
};

// Marks an expected SQL NULL. It is compared as a pointer, so it stays distinct from an empty
// string.
constexpr const char *kNull = nullptr;

struct ValueCase {
    const char *expr;       // SQLite text, as the dialect adapter writes it
    const char *expected;   // kNull for NULL
};

// GoogleTest prints a parameter through this operator, so a failing case shows its SQL expression
// instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const ValueCase &c) { return os << c.expr; }

// A date with every field distinct: Tuesday 5 March 2024, 14:07:09.
#define D "ora_to_date('05/03/2024 14:07:09')"
// Once SQL undoubles the quotes, this reads NLS_NUMERIC_CHARACTERS=',.' with the decimal character
// first and the group character second. 1234.5 under '9G990D00' therefore gives " 1.234,50". The
// macro is a string literal that the compiler joins to its neighbours in the table.
#define NLS "'NLS_NUMERIC_CHARACTERS='',.'''"

// Expected texts also pin the SQLite type: ora_round(2.5) gives INTEGER "3", but ora_trunc(-2.7)
// gives REAL "-2.0". Number models without FM or an explicit sign reserve one place for the sign,
// so 12345 under '999' fills four places with "#". Date fractions round to the second:
// 45366.999999999 is 86399.9999 seconds into 15/03/2024 and so prints as midnight on the 16th.
// SSSSS counts seconds since midnight: 14*3600 + 7*60 + 9 = 50829.
const ValueCase kValueCases[] = {
    // TO_CHAR of numbers without a model: Oracle's shortest text.
    {"ora_to_char(0.5)", ".5"},
    {"ora_to_char(-0.5)", "-.5"},
    {"ora_to_char(12.50)", "12.5"},
    {"ora_to_char(100.0)", "100"},
    {"ora_to_char(9007199254740993)", "9007199254740993"},
    {"ora_to_char('texto')", "texto"},
    {"ora_to_char(NULL)", kNull},
    // Number models: the sign position, blanks, groups, rounding, fill mode.
    {"ora_to_char(1234.5, '9G990D00', " NLS ")", " 1.234,50"},
    {"ora_to_char(1234.5, 'FM999G990D000', " NLS ")", "1.234,500"},
    {"ora_to_char(1234567.891, 'FM9G999G990D00')", "1,234,567.89"},
    {"ora_to_char(-1234.5, 'fm9g990d00', ' NLS_NUMERIC_CHARACTERS = '',.'' ')", "-1.234,50"},
    {"ora_to_char(1234.5, '9999.99', " NLS ")", " 1234.50"},   // '.' is a period whatever the NLS
    {"ora_to_char(5, '9G999')", "     5"},
    {"ora_to_char(2.675, 'FM990D00')", "2.68"},                // decimal rounding, not binary
    {"ora_to_char(-2.5, '990')", "  -3"},
    {"ora_to_char(-0.001, '90.99')", "  0.00"},                // rounds to zero: no sign
    {"ora_to_char(-5, '0999')", "-0005"},
    {"ora_to_char(0, '99.99')", "   .00"},
    {"ora_to_char(0, '9999')", "    0"},
    {"ora_to_char(0.25, 'FM99.99')", ".25"},
    {"ora_to_char(0, 'FM99.99')", "0."},
    {"ora_to_char(1, 'FM990D99')", "1."},
    {"ora_to_char(123, 'FM999.009')", "123.00"},
    {"ora_to_char(5, 'S999')", "  +5"},
    {"ora_to_char(-5, '999MI')", "  5-"},
    {"ora_to_char(5, 'FM999S')", "5+"},
    {"ora_to_char(12345, '999')", "####"},
    {"ora_to_char(999.996, '999D99')", "#######"},             // rounding overflows too
    {"ora_to_char(9007199254740993, 'FM9999999999999999999')", "9007199254740993"},
    {"ora_to_char('12,5', 'FM990D00')", "12.50"},
    {"ora_to_char(5, '')", kNull},
    {"ora_to_char(5, '999', NULL)", kNull},
    // Date models; the REAL is days since 30/12/1899.
    {"ora_to_char(45366.5, 'DD/MM/YYYY HH24:MI')", "15/03/2024 12:00"},
    {"ora_to_char(45366.999999999, 'DD/MM/YYYY HH24:MI:SS')", "16/03/2024 00:00:00"},
    {"ora_to_char(" D ", 'DD/MM/YYYY HH24:MI:SS')", "05/03/2024 14:07:09"},
    {"ora_to_char(" D ", 'dd/mm/yyyy hh24:mi')", "05/03/2024 14:07"},
    {"ora_to_char(" D ", 'FMDD/MM/YYYY HH12:MI PM')", "5/3/2024 2:7 PM"},
    {"ora_to_char(" D ", 'Dy, DD Mon YYYY')", "Tue, 05 Mar 2024"},
    {"ora_to_char(" D ", 'MONTH|DAY|')", "MARCH    |TUESDAY  |"},
    {"ora_to_char(" D ", 'FMMonth day')", "March tuesday"},
    {"ora_to_char(" D ", 'DDD D J Q WW IW YY SSSSS')", "065 3 2460375 1 10 10 24 50829"},
    {"ora_to_char(" D ", 'YYYY\"T\"HH24\"h\"')", "2024T14h"},
    {"ora_to_char(" D ", 'HH:MI am')", "02:07 pm"},
    {"ora_to_char(ora_to_date('05/03/2024 00:30'), 'HH12 AM')", "12 AM"},
    {"ora_to_char('15/03/2024 08:00:00', 'DD/MM HH24')", "15/03 08"},
    // TO_DATE: the module's default model accepts the date alone; lenient
    // punctuation; RR window; names; a date in place of text drops what the
    // model leaves out.
    {"ora_to_date('30/12/1899')", "0.0"},
    {"ora_to_date('31/12/1899 18:00:00')", "1.75"},
    {"ora_to_char(ora_to_date('15.03.2024', 'DD/MM/YYYY'), 'DD/MM/YYYY')", "15/03/2024"},
    {"ora_to_char(ora_to_date('20240315', 'YYYYMMDD'), 'DD/MM/YYYY')", "15/03/2024"},
    {"ora_to_char(ora_to_date('01/01/24', 'DD/MM/RR'), 'YYYY')", "2024"},
    {"ora_to_char(ora_to_date('01/01/75', 'DD/MM/RR'), 'YYYY')", "1975"},
    {"ora_to_char(ora_to_date('15-mar-2024 2:05 pm', 'DD-MON-YYYY HH:MI AM'), 'DD/MM/YYYY HH24:MI')", "15/03/2024 14:05"},
    {"ora_to_date(45366.75, 'DD/MM/YYYY')", "45366.0"},
    {"ora_to_date('')", kNull},
    // TO_NUMBER: decimal comma or point.
    {"ora_to_number('12,5')", "12.5"},
    {"ora_to_number('12.5')", "12.5"},
    {"ora_to_number('1.234,5')", "1234.5"},
    {"ora_to_number('1,234.5')", "1234.5"},
    {"ora_to_number(' -7 ')", "-7"},
    {"ora_to_number('')", kNull},
    // ROUND half away from zero on the decimal digits, INTEGER when whole;
    // TRUNC toward zero keeps a REAL (a date stays a date).
    {"ora_round(2.5)", "3"},
    {"ora_round(-2.5)", "-3"},
    {"ora_round(1.005, 2)", "1.01"},
    {"ora_round(1250, -2)", "1300"},
    {"ora_trunc(-2.7)", "-2.0"},
    {"ora_trunc(1.999, 2)", "1.99"},
    {"ora_trunc(1299, -2)", "1200"},
    {"ora_trunc(7)", "7"},
    {"ora_trunc(45366.75)", "45366.0"},
    {"ora_to_char(ora_trunc(" D ", 'MM'), 'DD/MM/YYYY HH24:MI')", "01/03/2024 00:00"},
    {"ora_to_char(ora_trunc(" D ", 'YYYY'), 'DD/MM/YYYY')", "01/01/2024"},
    {"ora_to_char(ora_round(" D ", 'DD'), 'DD/MM/YYYY HH24:MI')", "06/03/2024 00:00"},
    {"ora_round(NULL, 2)", kNull},
    // RPAD/LPAD: exactly n characters (Unicode characters, not bytes).
    {"ora_rpad('ab', 5)", "ab   "},
    {"ora_lpad('ab', 5, 'xy')", "xyxab"},
    {"ora_rpad('abcdef', 3)", "abc"},
    {"ora_lpad('abcdef', 3)", "abc"},
    {"ora_lpad(123, 6, '0')", "000123"},
    {"ora_rpad('ção', 5, '*')", "ção**"},
    {"ora_rpad('ab', 0)", kNull},
    {"ora_rpad('', 3)", kNull},
    // SUBSTR
    {"ora_substr('abcdef', 0, 2)", "ab"},
    {"ora_substr('abcdef', -2)", "ef"},
    {"ora_substr('abcdef', 2.9, 2.9)", "bc"},
    {"ora_substr('ação', 2, 2)", "çã"},
    {"ora_substr('abcdef', 3, 0)", kNull},
    {"ora_substr('abcdef', 7)", kNull},
    {"ora_substr('abc', -5)", kNull},
    // INSTR
    {"ora_instr('banana', 'an')", "2"},
    {"ora_instr('banana', 'an', 1, 2)", "4"},
    {"ora_instr('banana', 'an', -1)", "4"},
    {"ora_instr('banana', 'an', -1, 2)", "2"},
    {"ora_instr('banana', 'x')", "0"},
    {"ora_instr('ação', 'ã')", "3"},
    {"ora_instr('abc', '')", kNull},
    // UPPER
    {"ora_upper('ção')", "ÇÃO"},
    {"ora_upper(NULL)", kNull},
    // Packages
    {"\"kaldo.set_nls_parameters\"()", kNull},
    {"\"kaldo.pkg_kaldo.get_empresa\"()", kNull},
};

// An expression that must fail, whether SQLite rejects it while compiling or a function raises the
// error while running.
struct ErrorCase {
    const char *expr;
    const char *message;   // the error starts with this
};

std::ostream &operator<<(std::ostream &os, const ErrorCase &c) { return os << c.expr; }

// Some rows give only the ORA code and leave the rest of the message free; others pin the wording
// and the offending element too. The "sem_coluna" row matters because SQLite can by default read
// an unknown double-quoted word as a string, which would hide a misspelt column.
const ErrorCase kErrorCases[] = {
    {"ora_to_char(1, '9X9')", "ORA-01481: invalid number format model: element 'X'"},
    {"ora_to_char(1, '99D99D9')", "ORA-01481"},
    {"ora_to_char(" D ", 'DD/XX')", "ORA-01821: date format not recognized: element 'XX'"},
    {"ora_to_char(1, '9', 'NLS_NUMERIC_CHARACTERS=''x''')", "ORA-12702"},
    {"ora_to_date('31/02/2024', 'DD/MM/YYYY')", "ORA-01847"},
    {"ora_to_date('15/03/2024 10:00', 'DD/MM/YYYY')", "ORA-01830"},
    {"ora_to_date('ab/03/2024')", "ORA-01858"},
    {"ora_to_date('15/13/2024')", "ORA-01843"},
    {"ora_to_date('15/03/2024 24:00')", "ORA-01850"},
    {"ora_to_number('12a')", "ORA-01722: invalid number"},
    {"ora_instr('abc', 'b', 1, 0)", "ORA-01428"},
    {"ora_trunc(" D ", 'XX')", "ORA-01821"},
    {"nextval('kaldo_pcp.nao_existe')", "ORA-02289: sequence does not exist: kaldo_pcp.nao_existe"},
    // A double-quoted word is a name, never a text.
    {"\"sem_coluna\"", "no such column: sem_coluna"},
    {"ora_divisor(0.0)", "ORA-01476: divisor is equal to zero"},
    {"ora_chr(0)", "ORA-01428"},
};

#undef D
#undef NLS

// Adds no state of its own; it exists to bind the parameter type to the suite.
class SqliteValueTest : public ::testing::TestWithParam<ValueCase> {};

// Each case opens a new connection, so session state such as the current company can't leak
// between rows. That is why get_empresa can be expected to give NULL.
TEST_P(SqliteValueTest, GivesOraclesValue)
{
    const ValueCase &c = GetParam();
    Connection conn;
    const std::optional<std::string> got = conn.scalar(std::string("SELECT ") + c.expr);
    // NULL needs its own branch because comparing a std::string with a null char pointer is
    // undefined. In the other branch an unexpected NULL shows up as "<NULL>" instead of throwing.
    if (c.expected == kNull)
        EXPECT_FALSE(got.has_value()) << "got '" << got.value_or("") << "'";
    else
        EXPECT_EQ(got.value_or("<NULL>"), c.expected);
}

// Makes one test per table row, numbered by position, so a row inserted in the middle shifts the
// numbers of those after it.
INSTANTIATE_TEST_SUITE_P(Oracle, SqliteValueTest, ::testing::ValuesIn(kValueCases));

class SqliteErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SqliteErrorTest, FailsWithOraclesMessage)
{
    const ErrorCase &c = GetParam();
    Connection conn;
    // The table is created but left empty, so the nextval case fails because the sequence is
    // missing and not because the table is.
    conn.exec("CREATE TABLE kaldo_sequence(sequence_name TEXT PRIMARY KEY COLLATE NOCASE, "
              "last_value INTEGER NOT NULL, increment_by INTEGER NOT NULL DEFAULT 1)");
    try {
        // Compile errors and run-time errors both arrive as std::runtime_error carrying SQLite's
        // message, so a single catch serves every row.
        conn.scalar(std::string("SELECT ") + c.expr);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
        // rfind with position 0 can match only at the start, so it returns 0 exactly when the
        // message begins with the expected text.
        EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Oracle, SqliteErrorTest, ::testing::ValuesIn(kErrorCases));

// Local time as days since 30/12/1899, the same scale as the REAL dates in the tables. Noon is
// 43200000 / 86400000 = 0.5, so 15/03/2024 12:00 is 45366.5. The clock is read once so that the
// date and the time of day agree even around midnight.
double nowDays()
{
    const QDateTime now = QDateTime::currentDateTime();
    return double(QDate(1899, 12, 30).daysTo(now.date())) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

TEST(SqliteSession, SysdateIsLocalNowInDays)
{
    Connection conn;
    const double before = nowDays();
    const double sysdate = QByteArray::fromStdString(conn.scalar("SELECT sysdate() FROM dual").value()).toDouble();
    // The tolerance is two seconds expressed in days, which leaves room for the query itself. A
    // UTC value would fail wherever the local offset is not zero.
    EXPECT_NEAR(sysdate, before, 2.0 / 86400);
}

TEST(SqliteSession, PreparingAgainKeepsTheSessionAndReplacesOnlyAGivenUser)
{
    Connection conn(":memory:", QStringLiteral("operador"));
    // An empty user on a second call must leave the earlier one in place, and dual must still hold
    // a single row.
    prepareSqliteSession(conn.handle(), QString());
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM dual"), "1");
    EXPECT_EQ(conn.scalar("SELECT dummy FROM dual"), "X");
    EXPECT_EQ(conn.scalar("SELECT kaldo_user()"), "OPERADOR");
    prepareSqliteSession(conn.handle(), QStringLiteral("Supervisor"));
    EXPECT_EQ(conn.scalar("SELECT kaldo_user()"), "SUPERVISOR");
    // SQLite keeps this setting per connection, so the check is made on the handle that was
    // prepared repeatedly.
    EXPECT_EQ(conn.scalar("PRAGMA foreign_keys"), "1");

    // With no user ever given, the session falls back to the platform's login name, in upper case
    // like a given name.
    Connection anonymous(":memory:", QString());
    EXPECT_EQ(anonymous.scalar("SELECT kaldo_user()"), kaldo::platform::loginName().toUpper().toStdString());
}

// GoogleTest builds a new fixture object for each test, so each one gets its own directory and
// database file, and sequence values start afresh. A file is used because several connections must
// see the same data.
class SqliteFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running without a directory.
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("plant.db")).toStdString();
        // Local to SetUp, so it is closed before the test opens its own connections.
        Connection setup(path);
        // last_value holds the last number given out, not the next: 0 with step 1 yields 1 first,
        // and 100 with step 10 yields 110. The dotted names in double quotes are single table
        // names, not a schema and a table. Layout 8 is there to show that stamping layout 7 leaves
        // other rows alone.
        setup.exec("CREATE TABLE kaldo_sequence(sequence_name TEXT PRIMARY KEY COLLATE NOCASE, "
                   "last_value INTEGER NOT NULL, increment_by INTEGER NOT NULL DEFAULT 1);"
                   "INSERT INTO kaldo_sequence VALUES ('kaldo_pcp.sq_lote_entrada', 0, 1);"
                   "INSERT INTO kaldo_sequence VALUES ('kaldo_pcp.sq_dez', 100, 10);"
                   "CREATE TABLE caixa(n INTEGER);"
                   "INSERT INTO caixa VALUES (1), (2), (3);"
                   "CREATE TABLE \"kaldo_ven.layout_exp\"(id_layout_exp INTEGER PRIMARY KEY, data_utilizacao REAL);"
                   "INSERT INTO \"kaldo_ven.layout_exp\" VALUES (7, NULL), (8, NULL);");
    }

    QTemporaryDir dir;
    std::string path;
};

// The connections take turns, so a counter cached in either one would repeat or skip a value.
TEST_F(SqliteFileTest, NextvalIncrementsAcrossConnections)
{
    Connection a(path);
    Connection b(path);
    EXPECT_EQ(a.scalar("SELECT nextval('kaldo_pcp.sq_lote_entrada') id FROM dual"), "1");
    EXPECT_EQ(b.scalar("SELECT nextval('kaldo_pcp.sq_lote_entrada') id FROM dual"), "2");
    // Upper case finds the same row because sequence_name is declared COLLATE NOCASE.
    EXPECT_EQ(a.scalar("SELECT nextval('KALDO_PCP.SQ_LOTE_ENTRADA')"), "3");
    EXPECT_EQ(b.scalar("SELECT nextval('kaldo_pcp.sq_dez')"), "110");
    // Once per row, inside a statement that reads the same database.
    const auto rows = b.column("SELECT nextval('kaldo_pcp.sq_lote_entrada') FROM caixa ORDER BY n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "4");
    EXPECT_EQ(rows[2], "6");
    // Here the counter is updated while a's own INSERT is already writing to the same database.
    // The three rows above took 4, 5 and 6, so this one stores 7, which b then sees as the
    // maximum.
    a.exec("INSERT INTO caixa SELECT nextval('kaldo_pcp.sq_lote_entrada')");
    EXPECT_EQ(b.scalar("SELECT max(n) FROM caixa"), "7");
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one from SqliteFileTest.
class SqliteConcurrentNextval : public SqliteFileTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(SqliteConcurrentNextval, NeverRepeatsAValue)
{
    constexpr int kPerThread = 100;
    // The temporary connection closes at the end of this statement, before the threads start. WAL
    // mode is recorded in the file, so the later connections pick it up.
    Connection(path).exec(std::string("PRAGMA journal_mode=") + GetParam());
    // Each thread touches only the slot of its own index, so no lock is needed, and the slots are
    // read only after both joins.
    std::vector<std::string> values[2];
    std::string errors[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // t is captured by value because the loop changes it; the rest is captured by reference
        // and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            // An exception leaving a thread function would end the whole process, so its text is
            // kept and checked on the main thread.
            try {
                Connection conn(path);
                // Unlike WAL mode this is a per-connection setting, so each thread sets it. It
                // skips the wait for the disk at each commit, which keeps 200 commits quick.
                conn.exec("PRAGMA synchronous=OFF");
                for (int i = 0; i < kPerThread; ++i)
                    values[t].push_back(conn.scalar("SELECT nextval('kaldo_pcp.sq_lote_entrada') FROM dual").value());
            } catch (const std::exception &e) {
                errors[t] = e.what();
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[1], "");
    // A set drops duplicates, so any value handed out twice would leave fewer than 200 entries.
    std::set<std::string> all(values[0].begin(), values[0].end());
    all.insert(values[1].begin(), values[1].end());
    EXPECT_EQ(all.size(), size_t(2 * kPerThread));
    // The counter started at 0 with step 1, so 200 calls must leave it at exactly 200; a higher
    // figure would mean numbers were used up without reaching a caller.
    EXPECT_EQ(Connection(path).scalar("SELECT last_value FROM kaldo_sequence WHERE sequence_name = 'kaldo_pcp.sq_lote_entrada'"),
              std::to_string(2 * kPerThread));
}

// Readers and writers block each other differently under a rollback journal and under WAL, so the
// same race is run in both modes.
INSTANTIATE_TEST_SUITE_P(Journal, SqliteConcurrentNextval, ::testing::Values("DELETE", "WAL"));

TEST_F(SqliteFileTest, CurrentCompanyIsPrivateToEachConnection)
{
    Connection a(path);
    Connection b(path);
    // The setter itself yields NULL. The company goes in as the REAL 5.0 here and as the text '7'
    // below, yet reads back as "5" and "7".
    EXPECT_EQ(a.scalar("SELECT \"kaldo.pkg_kaldo.set_empresa\"(5.0)"), std::nullopt);
    EXPECT_EQ(a.scalar("SELECT \"kaldo.pkg_kaldo.get_empresa\"() empresa FROM dual"), "5");
    EXPECT_EQ(b.scalar("SELECT \"kaldo.pkg_kaldo.get_empresa\"()"), std::nullopt);
    b.scalar("SELECT \"kaldo.pkg_kaldo.set_empresa\"('7')");
    EXPECT_EQ(b.scalar("SELECT \"kaldo.pkg_kaldo.get_empresa\"()"), "7");
    // Read again after b has set its own company, to show that the later call did not replace a's
    // value.
    EXPECT_EQ(a.scalar("SELECT \"kaldo.pkg_kaldo.get_empresa\"()"), "5");
}

TEST_F(SqliteFileTest, SetarDataUtilizacaoStampsTheLayout)
{
    Connection conn(path);
    const double before = nowDays();
    conn.scalar("SELECT \"kaldo_ven.pkg_layout_exp.setar_data_utilizacao\"(7)");
    const auto stamped = conn.scalar("SELECT data_utilizacao FROM \"kaldo_ven.layout_exp\" WHERE id_layout_exp = 7");
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(stamped.has_value());
    EXPECT_NEAR(QByteArray::fromStdString(*stamped).toDouble(), before, 2.0 / 86400);
    EXPECT_EQ(conn.scalar("SELECT data_utilizacao FROM \"kaldo_ven.layout_exp\" WHERE id_layout_exp = 8"), std::nullopt);
}

// Format models are parsed once per thread and kept by their text: rows
// that alternate models each get their own, more models than are kept at
// once still format right, and a bad model fails on every use.
TEST(SqliteSession, FormatModelsKeptBetweenRowsGiveEachRowItsOwnModel)
{
    Connection conn;
    // 'DD/MM' comes back after other models have been used, and 'dd/mm' differs from it in text
    // but must give the same result.
    EXPECT_EQ(conn.scalar("SELECT group_concat(ora_to_char(ora_to_date('05/03/2024 14:07:09'), f), '|') FROM "
                          "(SELECT 'DD/MM' f UNION ALL SELECT 'YYYY' UNION ALL SELECT 'dd/mm' "
                          "UNION ALL SELECT 'Mon' UNION ALL SELECT 'DD/MM')"),
              "05/03|2024|05/03|Mar|05/03");
    // The same value under two models and two values under one model: 18.456 gives "18,456" and
    // then, rounded, "18,5".
    EXPECT_EQ(conn.scalar("SELECT group_concat(ora_to_char(v, f, 'NLS_NUMERIC_CHARACTERS='',.'''), '|') FROM "
                          "(SELECT 18.456 v, '990D000' f UNION ALL SELECT 18.456, '990D0' "
                          "UNION ALL SELECT 7, '990D000')"),
              "  18,456|  18,5|   7,000");

    // 200 distinct models, each a quoted number and the day: 64 are kept.
    const std::optional<std::string> many = conn.scalar(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
        "SELECT sum(ora_to_char(ora_to_date('05/03/2024'), '\"' || i || '\"DD') = i || '05') FROM n");
    // Each comparison counts 1 when it holds, so the sum reaches 200 only if every model is right.
    // For i = 5 the model is "5"DD, which prints 505 and must equal '5' || '05'.
    EXPECT_EQ(many, "200");

    // The bad and good models alternate, so a failure must neither be remembered as a usable model
    // nor disturb the valid one that follows.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_THROW(conn.scalar("SELECT ora_to_char(ora_to_date('05/03/2024'), 'DD/XX')"), std::runtime_error);
        EXPECT_EQ(conn.scalar("SELECT ora_to_char(ora_to_date('05/03/2024'), 'DD/MM')"), "05/03");
    }
}

}  // namespace
}  // namespace kaldo::db
