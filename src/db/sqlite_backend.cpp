// SQLite backend: the embedded plant database (sqlite:PATH).
#include "db/backend.h"
#include "db/connection_text.h"
#include "db/param_coercion.h"
#include "platform/settings.h"

#include <QFileInfo>
#include <list>
#include <map>
#include <unordered_map>
#include <sqlite3.h>

namespace kaldo::db {

namespace {

// What an unavailable database's message adds: what to check.
QString conselhoIndisponivel(int code)
{
    switch (code & 0xff) {
    case SQLITE_FULL:
        return QStringLiteral(" (the disk of the SQLite database is full: free space on it; the work can be done "
                              "again once there is)");
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        return QStringLiteral(" (the SQLite database's files could not be read or written: check their disk and "
                              "folder)");
    case SQLITE_BUSY:
        return QStringLiteral(" (another connection held the database past SQLITE_BUSY_TIMEOUT_MS)");
    default:
        return {};
    }
}

EDatabaseError sqliteError(sqlite3 *db, const QString &context = {})
{
    const int code = sqlite3_errcode(db);
    QString msg = QString::fromUtf8(sqlite3_errmsg(db));
    if (!context.isEmpty())
        msg = context + QStringLiteral(": ") + msg;
    const bool indisponivel = sqliteResultUnavailable(code);
    if (indisponivel)
        msg += conselhoIndisponivel(code);
    return EDatabaseError(msg, indisponivel);
}

ExpectedKind kindOfDeclType(const QString &decl)
{
    const QString t = decl.toUpper();
    if (t.contains(QLatin1String("DATE")) || t.contains(QLatin1String("TIME")))
        return ExpectedKind::Date;
    if (t.contains(QLatin1String("INT")) || t.contains(QLatin1String("NUM")) || t.contains(QLatin1String("REAL"))
        || t.contains(QLatin1String("FLOA")) || t.contains(QLatin1String("DOUB")) || t.contains(QLatin1String("DEC")))
        return ExpectedKind::Number;
    return ExpectedKind::Text;
}

class SqliteBackend final : public Backend {
public:
    explicit SqliteBackend(sqlite3 *db) : db_(db) { prepareSqliteSession(db_, QString()); }
    ~SqliteBackend() override
    {
        for (auto &[sql, p] : preparadas_)
            sqlite3_finalize(p.stmt);
    }

    Dialect dialect() const override { return Dialect::SQLite; }
    kaldo_host_session handle() const override { return {KALDO_DRIVER_SQLITE, db_}; }

    void exec(const QString &sql) override
    {
        char *err = nullptr;
        if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
            const int code = sqlite3_errcode(db_);
            QString msg = QString::fromUtf8(err ? err : "unknown error");
            sqlite3_free(err);
            const bool indisponivel = sqliteResultUnavailable(code);
            throw EDatabaseError(indisponivel ? msg + conselhoIndisponivel(code) : msg, indisponivel);
        }
    }
    // IMMEDIATE: the write lock is taken (waiting its turn) at the start, so
    // a transaction never fails half-way for a lock another connection holds.
    void begin() override { exec(QStringLiteral("BEGIN IMMEDIATE")); }
    void commit() override { exec(QStringLiteral("COMMIT")); }
    void rollback() override
    {
        if (!sqlite3_get_autocommit(db_))
            exec(QStringLiteral("ROLLBACK"));
    }

    StatementResult execute(const BackendStatement &st, const std::vector<Variant> &values) override
    {
        return run(st, values, false);
    }

    StatementResult executeReadOnly(const BackendStatement &st, const std::vector<Variant> &values) override
    {
        return run(st, values, true);
    }

    std::vector<StatementResult> executeReadOnly(const std::vector<ReadOnlyStatement> &batch) override
    {
        std::vector<StatementResult> out;
        out.reserve(batch.size());
        for (const ReadOnlyStatement &s : batch)
            out.push_back(run(*s.statement, s.values, true));
        return out;
    }

private:
    // A prepared statement kept for the next run of the same text: SQLite
    // prepares it again by itself when the schema changes; the kinds of the
    // columns its parameters meet are looked up once, and again only then.
    struct Preparada {
        sqlite3_stmt *stmt = nullptr;
        std::vector<ExpectedKind> tipos;   // per parameter
        std::vector<bool> datas;           // per result column: declared as a date
        // Per result column: an expression (no declared type), whose value
        // may carry the date subtype of a date function; a table's column
        // never does.
        std::vector<bool> expressoes;
        QStringList colunas;               // result column names
        QStringList colunasOracle;         // ... as the module names them (oracleColumnNames)
        int reprepares = -1;               // SQLITE_STMTSTATUS_REPREPARE when tipos were taken
        int repreparesColunas = -1;        // ... and when colunas and datas were
        std::list<StatementKey>::iterator uso;
    };
    // Enough for every statement of a station; a tool that runs endless
    // distinct texts finalizes the least recently used.
    static constexpr size_t kMaxPreparadas = 256;

    Preparada &preparada(const BackendStatement &st)
    {
        StatementKey chave(st);
        auto it = preparadas_.find(chave);
        if (it != preparadas_.end()) {
            usos_.splice(usos_.begin(), usos_, it->second.uso);
            return it->second;
        }
        sqlite3_stmt *stmt = nullptr;
        const QByteArray utf8 = st.sql.toUtf8();
        if (sqlite3_prepare_v3(db_, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            throw sqliteError(db_);
        }
        if (preparadas_.size() >= kMaxPreparadas) {
            auto velha = preparadas_.find(usos_.back());
            sqlite3_finalize(velha->second.stmt);
            preparadas_.erase(velha);
            usos_.pop_back();
        }
        usos_.push_front(chave);
        Preparada &p = preparadas_.emplace(std::move(chave), Preparada{}).first->second;
        p.stmt = stmt;
        p.uso = usos_.begin();
        return p;
    }

    void tiposDosParametros(Preparada &p, const BackendStatement &st, size_t n)
    {
        const int reprepares = sqlite3_stmt_status(p.stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
        if (p.reprepares == reprepares && p.tipos.size() == n)
            return;
        if (p.reprepares != -1 && p.reprepares != reprepares)
            columnKinds_.clear();   // the schema changed under the statement
        p.tipos.assign(n, ExpectedKind::Unknown);
        for (size_t i = 0; i < n; ++i) {
            const QString column = i < size_t(st.paramColumns.size()) ? st.paramColumns[int(i)] : QString();
            if (!column.isEmpty())
                p.tipos[i] = columnKind(column);
        }
        p.reprepares = reprepares;
    }

    // The result's column names and which are declared as dates, taken
    // again when SQLite has prepared the statement again (which it does
    // during a step, so this is asked after the first one).
    static void colunasDoResultado(Preparada &p)
    {
        const int reprepares = sqlite3_stmt_status(p.stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
        const int ncols = sqlite3_column_count(p.stmt);
        if (p.repreparesColunas == reprepares && int(p.datas.size()) == ncols)
            return;
        p.colunas.clear();
        p.datas.assign(size_t(ncols), false);
        p.expressoes.assign(size_t(ncols), false);
        for (int c = 0; c < ncols; ++c) {
            p.colunas << QString::fromUtf8(sqlite3_column_name(p.stmt, c));
            const char *decl = sqlite3_column_decltype(p.stmt, c);
            p.datas[size_t(c)] = decl && kindOfDeclType(QString::fromUtf8(decl)) == ExpectedKind::Date;
            p.expressoes[size_t(c)] = decl == nullptr;
        }
        p.colunasOracle = oracleColumnNames(p.colunas);
        p.repreparesColunas = reprepares;
    }

    StatementResult run(const BackendStatement &st, const std::vector<Variant> &values, bool readOnly)
    {
        Preparada &p = preparada(st);
        sqlite3_stmt *stmt = p.stmt;
        // Ready for the next run whatever happens in this one.
        struct Reset {
            sqlite3_stmt *s;
            ~Reset()
            {
                sqlite3_reset(s);
                sqlite3_clear_bindings(s);
            }
        } reset{stmt};
        // SQLite knows from the prepared statement whether it writes.
        if (readOnly && !sqlite3_stmt_readonly(stmt))
            throw EStatementNotReadOnly(QStringLiteral("The statement would change data; only a query that reads "
                                                       "is allowed here, and it was not run"));

        tiposDosParametros(p, st, values.size());
        for (size_t i = 0; i < values.size(); ++i)
            bind(stmt, int(i) + 1, coerceTextParam(values[i], p.tipos[i]));

        StatementResult result;
        int rc = sqlite3_step(stmt);
        colunasDoResultado(p);
        const int ncols = int(p.datas.size());
        result.returnsRows = ncols > 0 && st.returnsRows;
        result.columns = p.colunas;
        result.oracleColumns = p.colunasOracle;
        const std::vector<bool> &isDate = p.datas;
        const std::vector<bool> &isExpression = p.expressoes;
        for (;; rc = sqlite3_step(stmt)) {
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                throw sqliteError(db_);
            if (!result.returnsRows)
                continue;
            std::vector<Variant> row;
            row.reserve(size_t(ncols));
            for (int c = 0; c < ncols; ++c)
                row.push_back(readColumn(stmt, c, isDate[size_t(c)], isExpression[size_t(c)]));
            result.rows.push_back(std::move(row));
        }
        if (!sqlite3_stmt_readonly(stmt) && ncols == 0)
            result.rowsAffected = sqlite3_changes(db_);
        return result;
    }

    static Variant readColumn(sqlite3_stmt *stmt, int c, bool isDate, bool isExpression)
    {
        switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_NULL:
            return Variant::null();
        case SQLITE_INTEGER:
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(stmt, c);
            const bool dateResult = isDate
                || (isExpression && sqlite3_value_subtype(sqlite3_column_value(stmt, c)) == kSqliteDateSubtype);
            return dateResult ? Variant::fromDate(d) : Variant::fromDouble(d);
        }
        case SQLITE_BLOB: {
            const auto *p = static_cast<const char *>(sqlite3_column_blob(stmt, c));
            return Variant::fromBytes(QByteArray(p, sqlite3_column_bytes(stmt, c)));
        }
        default: {
            const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
            return Variant::fromWideString(QString::fromUtf8(p, sqlite3_column_bytes(stmt, c)));
        }
        }
    }

    void bind(sqlite3_stmt *stmt, int index, const Variant &v)
    {
        int rc = SQLITE_OK;
        switch (v.type()) {
        case VarType::Empty:
        case VarType::Null:
            rc = sqlite3_bind_null(stmt, index);
            break;
        case VarType::SmallInt:
        case VarType::Integer:
        case VarType::Byte:
        case VarType::Int64:
        case VarType::Boolean:
            rc = sqlite3_bind_int64(stmt, index, v.toInt64());
            break;
        case VarType::Single:
        case VarType::Double:
        case VarType::Currency:
        case VarType::Date:
            rc = sqlite3_bind_double(stmt, index, v.toDouble());
            break;
        case VarType::Bytes: {
            const QByteArray b = v.toBytes();
            rc = sqlite3_bind_blob(stmt, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        case VarType::String:
        case VarType::WideString: {
            const QByteArray t = v.toString().toUtf8();
            rc = sqlite3_bind_text(stmt, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            break;
        }
        }
        if (rc != SQLITE_OK)
            throw sqliteError(db_, QStringLiteral("binding parameter %1").arg(index));
    }

    // Kind of a column by its name across the plant's tables; Unknown when
    // tables disagree. Rebuilt when the schema changes.
    ExpectedKind columnKind(const QString &column)
    {
        int version = 0;
        {
            sqlite3_stmt *s = nullptr;
            if (sqlite3_prepare_v2(db_, "PRAGMA schema_version", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
                version = sqlite3_column_int(s, 0);
            sqlite3_finalize(s);
        }
        if (version != schemaVersion_ || columnKinds_.empty()) {
            columnKinds_.clear();
            schemaVersion_ = version;
            sqlite3_stmt *s = nullptr;
            const char *q = "SELECT lower(p.name), p.type FROM sqlite_master m, pragma_table_info(m.name) p "
                            "WHERE m.type = 'table'";
            if (sqlite3_prepare_v2(db_, q, -1, &s, nullptr) == SQLITE_OK) {
                while (sqlite3_step(s) == SQLITE_ROW) {
                    const QString name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
                    const ExpectedKind k = kindOfDeclType(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 1))));
                    auto [it, inserted] = columnKinds_.emplace(name, k);
                    if (!inserted && it->second != k)
                        it->second = ExpectedKind::Unknown;
                }
            }
            sqlite3_finalize(s);
        }
        auto it = columnKinds_.find(column.toLower());
        return it == columnKinds_.end() ? ExpectedKind::Unknown : it->second;
    }

    sqlite3 *db_;
    int schemaVersion_ = -1;
    std::map<QString, ExpectedKind> columnKinds_;
    std::unordered_map<StatementKey, Preparada, StatementKeyHash> preparadas_;
    std::list<StatementKey> usos_;   // most recently used first
};

}  // namespace

bool sqliteResultUnavailable(int code)
{
    switch (code & 0xff) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_BUSY:
    case SQLITE_CANTOPEN:
        return true;
    default:
        return false;
    }
}

std::unique_ptr<Backend> makeSqliteBackend(void *db)
{
    return std::make_unique<SqliteBackend>(static_cast<sqlite3 *>(db));
}

kaldo_host_session openSqlite(const ConnectionSpec &spec)
{
    const QString path = spec.url.mid(int(qstrlen("sqlite:")));
    if (path.isEmpty())
        throw EDatabaseError(QStringLiteral("The URL '%1' names no database file: use sqlite:PATH").arg(maskConnectionSecrets(spec.url)));
    if (!spec.create && !QFileInfo::exists(path))
        throw EDatabaseError(QStringLiteral("SQLite database '%1' does not exist: check the path, or create a plant "
                                            "database with: kaldo db init --db sqlite:%1")
                                 .arg(path));
    sqlite3 *db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (spec.create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr) != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close(db);
        throw EDatabaseError(QStringLiteral("Cannot open SQLite database '%1': %2").arg(path, msg));
    }
    try {
        const QString user = spec.user.isEmpty() ? kaldo::platform::loginName() : spec.user;
        prepareSqliteSession(db, user);
        // Write-ahead log, synced at every commit: a registered box survives
        // a power cut, and other programs read while the station writes.
        // (The mode stays with the file; a file on a network file system
        // must not be used: WAL needs shared memory between processes.)
        char *err = nullptr;
        if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, &err) != SQLITE_OK) {
            const QString msg = QString::fromUtf8(err ? err : "unknown error");
            sqlite3_free(err);
            throw EDatabaseError(QStringLiteral("Cannot switch SQLite database '%1' to its write-ahead log: %2").arg(path, msg));
        }
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    return {KALDO_DRIVER_SQLITE, db};
}

void closeSqlite(void *db)
{
    sqlite3_close_v2(static_cast<sqlite3 *>(db));
}

}  // namespace kaldo::db
