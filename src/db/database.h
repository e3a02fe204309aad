// TDatabase: the module's named connection. One physical session is shared
// by every thread (the current company lives in it); statements are
// serialised by the connection's mutex and each commits on its own.
#pragma once

#include "db/backend.h"
#include "db/database_error.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace kaldo::db {

class TQuery;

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

    // Closes every open query that uses this connection.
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

    // Connections by database name (queries find theirs by name).
    static TDatabase *findByName(const QString &name);

    // Test hook: a statement log (never parameters' values of PASSWORD).
    static void setStatementLogger(std::function<void(const QString &)> logger);

private:
    friend class TQuery;
    void registerQuery(TQuery *q);
    void unregisterQuery(TQuery *q);
    StatementResult runAdapted(const AdaptedSql &adapted, const NamedValues &values, bool readOnly = false);
    void refuseRoleText(const QString &oracleSql) const;

    QString name_;
    QStringList params_;
    std::unique_ptr<NativeSession> own_;
    std::unique_ptr<Backend> backend_;
    bool attached_ = false;
    mutable std::recursive_mutex mutex_;   // serialises statements on the session
    std::mutex queriesMutex_;
    std::set<TQuery *> queries_;
};

}  // namespace kaldo::db
