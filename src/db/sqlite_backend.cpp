// SQLite backend: the embedded plant database (sqlite:PATH).
#include "db/backend.h"
#include "db/connection_text.h"
#include "db/param_coercion.h"
#include "platform/settings.h"

#include <QFileInfo>
#include <map>
#include <sqlite3.h>

namespace kaldo::db {

namespace {

EDatabaseError sqliteError(sqlite3 *db, const QString &context = {})
{
    QString msg = QString::fromUtf8(sqlite3_errmsg(db));
    if (!context.isEmpty())
        msg = context + QStringLiteral(": ") + msg;
    return EDatabaseError(msg);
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

    Dialect dialect() const override { return Dialect::SQLite; }
    kaldo_host_session handle() const override { return {KALDO_DRIVER_SQLITE, db_}; }

    void exec(const QString &sql) override
    {
        char *err = nullptr;
        if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
            QString msg = QString::fromUtf8(err ? err : "unknown error");
            sqlite3_free(err);
            throw EDatabaseError(msg);
        }
    }
    void begin() override { exec(QStringLiteral("BEGIN")); }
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

private:
    StatementResult run(const BackendStatement &st, const std::vector<Variant> &values, bool readOnly)
    {
        sqlite3_stmt *stmt = nullptr;
        const QByteArray sql = st.sql.toUtf8();
        if (sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
            throw sqliteError(db_);
        struct Finalizer {
            sqlite3_stmt *s;
            ~Finalizer() { sqlite3_finalize(s); }
        } finalizer{stmt};
        // SQLite knows from the prepared statement whether it writes.
        if (readOnly && !sqlite3_stmt_readonly(stmt))
            throw EStatementNotReadOnly(QStringLiteral("The statement would change data; only a query that reads "
                                                       "is allowed here, and it was not run"));

        for (size_t i = 0; i < values.size(); ++i) {
            const QString column = i < size_t(st.paramColumns.size()) ? st.paramColumns[int(i)] : QString();
            bind(stmt, int(i) + 1, coerceTextParam(values[i], column.isEmpty() ? ExpectedKind::Unknown : columnKind(column)));
        }

        StatementResult result;
        const int ncols = sqlite3_column_count(stmt);
        result.returnsRows = ncols > 0 && st.returnsRows;
        std::vector<bool> isDate(size_t(ncols), false);
        for (int c = 0; c < ncols; ++c) {
            result.columns << QString::fromUtf8(sqlite3_column_name(stmt, c));
            const char *decl = sqlite3_column_decltype(stmt, c);
            isDate[size_t(c)] = decl && kindOfDeclType(QString::fromUtf8(decl)) == ExpectedKind::Date;
        }
        for (;;) {
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                throw sqliteError(db_);
            if (!result.returnsRows)
                continue;
            std::vector<Variant> row;
            row.reserve(size_t(ncols));
            for (int c = 0; c < ncols; ++c)
                row.push_back(readColumn(stmt, c, isDate[size_t(c)]));
            result.rows.push_back(std::move(row));
        }
        if (!sqlite3_stmt_readonly(stmt) && ncols == 0)
            result.rowsAffected = sqlite3_changes(db_);
        return result;
    }

    static Variant readColumn(sqlite3_stmt *stmt, int c, bool isDate)
    {
        switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_NULL:
            return Variant::null();
        case SQLITE_INTEGER:
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(stmt, c);
            const bool dateResult = sqlite3_value_subtype(sqlite3_column_value(stmt, c)) == kSqliteDateSubtype;
            return isDate || dateResult ? Variant::fromDate(d) : Variant::fromDouble(d);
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
};

}  // namespace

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
