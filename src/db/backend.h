// One native database session behind the module's connection.
#pragma once

#include "db/dialect.h"
#include "db/variant.h"
#include "kaldo/host_session.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace kaldo::db {

struct StatementResult {
    QStringList columns;                     // backend names (see oracleColumnNames)
    QStringList oracleColumns;               // oracleColumnNames(columns), when the backend kept them; else empty
    std::vector<std::vector<Variant>> rows;
    int64_t rowsAffected = 0;
    bool returnsRows = false;
};

// A backend statement's text with its hash (statementHash), as backends key
// what they keep per text: the lookup at every run hashes nothing.
struct StatementKey {
    QString sql;
    size_t hash = 0;
    explicit StatementKey(const BackendStatement &st) : sql(st.sql), hash(statementHash(st)) {}
    bool operator==(const StatementKey &o) const { return hash == o.hash && sql == o.sql; }
};
struct StatementKeyHash {
    size_t operator()(const StatementKey &k) const { return k.hash; }
};

// One statement of a batch that may only read, with its positional values.
struct ReadOnlyStatement {
    const BackendStatement *statement = nullptr;
    std::vector<Variant> values;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual Dialect dialect() const = 0;
    // Runs one statement with its positional values (one per placeholder).
    virtual StatementResult execute(const BackendStatement &stmt, const std::vector<Variant> &values) = 0;
    // The same for a statement that may only read; one that would change
    // data throws EStatementNotReadOnly and changes nothing.
    virtual StatementResult executeReadOnly(const BackendStatement &stmt, const std::vector<Variant> &values) = 0;
    // Statements that may only read, run as one unit, their results in the
    // statements' order: PostgreSQL in one read-only transaction whose
    // statements go out together and come back in one round trip; SQLite
    // one after the other (each its own read).
    virtual std::vector<StatementResult> executeReadOnly(const std::vector<ReadOnlyStatement> &batch) = 0;
    virtual void exec(const QString &backendSql) = 0;   // plain text, no parameters
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // The host's session: the backend never closes it.
    virtual kaldo_host_session handle() const = 0;
};

struct ConnectionSpec {
    QString url;        // "sqlite:PATH" or "postgresql://..."
    QString user;       // empty: backend default (login name)
    QString password;   // never logged
    bool create = false; // SQLite: create the file when missing (plant creation only)
};

// Opens a new native session that the caller owns (the host, or the module
// when its connection opens from its parameter list). Prepares it for the
// module's statements (functions, search path, formats).
struct NativeSession {
    kaldo_host_session handle{};
    NativeSession() = default;
    NativeSession(const NativeSession &) = delete;
    NativeSession &operator=(const NativeSession &) = delete;
    NativeSession(NativeSession &&o) noexcept : handle(o.handle) { o.handle = {}; }
    ~NativeSession();
};
std::unique_ptr<NativeSession> openNativeSession(const ConnectionSpec &spec);

// Wraps a session owned elsewhere; prepares it (idempotent) on first use.
std::unique_ptr<Backend> attachBackend(const kaldo_host_session &handle);

// Per-backend preparation, called by openNativeSession and attachBackend.
void prepareSqliteSession(void *db, const QString &user);
// A SQLite result code (primary or extended) that says the database is
// unavailable (EDatabaseError::unavailable): full disk, I/O error, busy past
// its wait, a file that cannot be opened.
bool sqliteResultUnavailable(int code);
// Subtype of a SQLite value that a date function returned ('D').
constexpr unsigned int kSqliteDateSubtype = 'D';
void preparePostgresSession(void *conn);

}  // namespace kaldo::db
