// TDatabase: the module's named connection. One physical session is shared
// by every thread (the current company lives in it); statements are
// serialised by the session's lock and each commits on its own. Several
// TDatabase objects may work on one session (the host's connection and the
// module's, attached to the same handle): the lock belongs to the session,
// so they take turns too. A unit that must not interleave with other
// threads' statements (a PL/SQL block, TTransacao) holds the lock for its
// whole extent.
#pragma once

#include "db/backend.h"
#include "db/database_error.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kaldo::db {

class TQuery;
class TTransacao;
struct SessionState;

using NamedValues = std::vector<std::pair<QString, Variant>>;

class TDatabase {
public:
    explicit TDatabase(QString databaseName = QStringLiteral("Data_Base"));
    ~TDatabase();
    TDatabase(const TDatabase &) = delete;
    TDatabase &operator=(const TDatabase &) = delete;

    const QString &databaseName() const { return name_; }

    // Parameter list: lines "NAME=value". "SERVER NAME" is the database URL
    // ("sqlite:PATH" or "postgresql://..."), "USER NAME" and "PASSWORD" the
    // account; other names are kept for the module's own readers.
    QStringList params() const;
    void setParams(const QStringList &lines);
    void setParamsText(const QString &text);   // one parameter per line
    QString paramValue(const QString &name) const;  // case-insensitive; empty when missing
    bool hasParam(const QString &name) const;

    // Opens a session of our own from the parameter list, then runs
    // afterConnect. Does nothing when already connected.
    void open();
    // Closes our own session or forgets the host's.
    void close();
    bool connected() const;

    // Works on the host's session; no log-in and no afterConnect.
    void attachHandle(const kaldo_host_session &handle);
    // Forgets the host's session without closing it.
    void detachHandle();
    bool attached() const { return attached_; }

    // Closes every open query of the calling thread that uses this
    // connection. Other threads' queries keep the rows they hold (a query
    // holds its whole result) and are theirs to close: closing them from
    // here would pull the rows from under a thread that reads them.
    void closeDataSets();

    std::function<void(TDatabase &)> afterConnect;

    // Runs one Oracle-form statement (or PL/SQL block). Opens the connection
    // from its parameters when it is closed. Thread-safe.
    StatementResult execute(const QString &oracleSql, const NamedValues &values = {});

    // Enables the application role ("SET ROLE <role> IDENTIFIED BY ..."),
    // the password a value of its own that never becomes statement text and
    // never reaches a log line or a message. PostgreSQL: SET ROLE (the server
    // checks that the account was granted the role; it has no role
    // passwords). SQLite: the password must equal the ROLE_PASSWORD setting.
    // Opens the connection from its parameters when it is closed.
    void enableRole(const QString &role, const QString &password);

    // Runs a statement that may only read (a label layout's data query):
    // one that would change data is refused before it changes anything
    // (SQLite: the prepared statement is not read-only; PostgreSQL: it runs
    // in a read-only transaction). Throws EStatementNotReadOnly.
    StatementResult executeReadOnly(const QString &oracleSql, const NamedValues &values = {});

    Dialect dialect() const;
    kaldo_host_session handle() const;
    // Changes whenever the session behind this connection changes (opened,
    // closed, attached to another), unique across connections: what is
    // kept from a session's database holds only while it stays the same.
    uint64_t sessionGeneration() const;

    // Connections by database name (queries find theirs by name).
    static TDatabase *findByName(const QString &name);
    // The same by the name already upper-cased (a query keeps its own).
    static TDatabase *findByKey(const QString &upperName);

    // Test hook: a statement log (never parameters' values of PASSWORD).
    static void setStatementLogger(std::function<void(const QString &)> logger);

private:
    friend class TQuery;
    friend class TTransacao;
    void registerQuery(TQuery *q);
    void unregisterQuery(TQuery *q);
    // One statement as execute and executeReadOnly run it. A query passes
    // the adapted form it kept from its last run (with the connection's
    // generation then): used again while both are unchanged, so a text run
    // again is not looked up by its whole text.
    struct AdaptedMemo {
        std::shared_ptr<const AdaptedSql> adapted;
        uint64_t generation = 0;
    };
    StatementResult run(const QString &oracleSql, const NamedValues &values, bool readOnly,
                        AdaptedMemo *memo = nullptr);
    StatementResult runAdapted(const AdaptedSql &adapted, const NamedValues &values, bool readOnly = false);
    // Statements that may only read, run together (TQuery::openReadOnlyTogether).
    struct ReadOnlyRun {
        QString oracleSql;
        NamedValues values;
        AdaptedMemo *memo = nullptr;
    };
    std::vector<StatementResult> runReadOnlyTogether(const std::vector<ReadOnlyRun> &runs);
    std::vector<Variant> valuesFor(const BackendStatement &st, const NamedValues &values) const;
    std::shared_ptr<const AdaptedSql> adaptedFor(const QString &oracleSql, AdaptedMemo *memo);
    void refuseRoleText(const QString &oracleSql) const;

    QString name_;
    QStringList params_;
    std::unique_ptr<NativeSession> own_;
    std::unique_ptr<Backend> backend_;
    bool attached_ = false;
    // The adapted form of each statement text run on this connection, so
    // that a text is adapted once (bounded; emptied when the connection
    // changes). Guarded by mutex_.
    std::shared_ptr<const AdaptedSql> adapted(const QString &oracleSql);
    std::unordered_map<QString, std::shared_ptr<const AdaptedSql>> adaptedCache_;
    // Changes (unique across connections) whenever the session behind this
    // connection changes: adapted forms kept by queries hold only while it
    // stays. Guarded by mutex_.
    uint64_t generation_ = 0;

    mutable std::recursive_mutex mutex_;     // guards this object's state
    std::shared_ptr<SessionState> session_;  // the session's lock; set while connected
    std::mutex queriesMutex_;
    std::map<TQuery *, std::thread::id> queries_;   // open queries and the thread that opened each
};

// A transaction on the connection's session: holds the session for its
// whole extent, so other threads' statements (on this connection or any
// other on the same session) wait until it ends and never run inside it;
// statements of its own thread run inside it. Commit makes it take effect;
// going out of scope without Commit rolls it back. A transaction begun
// while another is open on the same session, on the same thread, is part
// of the outer one (only the outermost commits or rolls back).
class TTransacao {
public:
    explicit TTransacao(TDatabase &db);
    ~TTransacao();
    TTransacao(const TTransacao &) = delete;
    TTransacao &operator=(const TTransacao &) = delete;

    void Commit();

private:
    void fim();

    TDatabase &db_;
    std::unique_lock<std::recursive_mutex> dbLock_;
    std::shared_ptr<SessionState> session_;
    std::unique_lock<std::recursive_mutex> sessionLock_;
    bool externa_ = false;
    bool terminada_ = false;
};

}  // namespace kaldo::db
