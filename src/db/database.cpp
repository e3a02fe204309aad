#include "db/database.h"

#include "db/param_coercion.h"
#include "db/query.h"
#include "platform/settings.h"

#include <QRegularExpression>
#include <algorithm>

namespace kaldo::db {

namespace {

std::mutex g_registryMutex;
// Connections by upper-cased name; the latest one made under a name is the
// one queries find, until it goes.
std::vector<std::pair<QString, TDatabase *>> &registry()
{
    static std::vector<std::pair<QString, TDatabase *>> r;
    return r;
}

std::mutex g_loggerMutex;
std::function<void(const QString &)> g_logger;

void logStatement(const QString &text)
{
    std::lock_guard lock(g_loggerMutex);
    if (g_logger)
        g_logger(text);
}

// "SET ROLE <role> IDENTIFIED BY <password>": the password never reaches a
// log or a message.
struct SetRole {
    QString role;
    QString password;
};

bool parseSetRole(const QString &sql, SetRole &out)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*SET\\s+ROLE\\s+([A-Za-z_][A-Za-z0-9_$#]*)\\s+IDENTIFIED\\s+BY\\s+\"?([^\";\\s]*)\"?\\s*;?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(sql);
    if (!m.hasMatch())
        return false;
    out.role = m.captured(1);
    out.password = m.captured(2);
    return true;
}

}  // namespace

TDatabase::TDatabase(QString databaseName) : name_(std::move(databaseName))
{
    std::lock_guard lock(g_registryMutex);
    registry().emplace_back(name_.toUpper(), this);
}

TDatabase::~TDatabase()
{
    closeDataSets();
    close();
    std::lock_guard lock(g_registryMutex);
    auto &r = registry();
    r.erase(std::remove_if(r.begin(), r.end(), [this](const auto &e) { return e.second == this; }), r.end());
}

TDatabase *TDatabase::findByName(const QString &name)
{
    std::lock_guard lock(g_registryMutex);
    const QString key = name.toUpper();
    const auto &r = registry();
    for (auto it = r.rbegin(); it != r.rend(); ++it) {
        if (it->first == key)
            return it->second;
    }
    return nullptr;
}

void TDatabase::setStatementLogger(std::function<void(const QString &)> logger)
{
    std::lock_guard lock(g_loggerMutex);
    g_logger = std::move(logger);
}

QStringList TDatabase::params() const
{
    std::lock_guard lock(mutex_);
    return params_;
}

void TDatabase::setParams(const QStringList &lines)
{
    std::lock_guard lock(mutex_);
    params_ = lines;
}

void TDatabase::setParamsText(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &l : lines) {
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    setParams(lines);
}

QString TDatabase::paramValue(const QString &name) const
{
    std::lock_guard lock(mutex_);
    for (const QString &line : params_) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && line.left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

bool TDatabase::hasParam(const QString &name) const
{
    std::lock_guard lock(mutex_);
    for (const QString &line : params_) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && line.left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool TDatabase::connected() const
{
    std::lock_guard lock(mutex_);
    return backend_ != nullptr;
}

void TDatabase::open()
{
    std::lock_guard lock(mutex_);
    if (backend_)
        return;
    ConnectionSpec spec;
    spec.url = paramValue(QStringLiteral("SERVER NAME"));
    spec.user = paramValue(QStringLiteral("USER NAME"));
    spec.password = paramValue(QStringLiteral("PASSWORD"));
    if (spec.password.isEmpty())   // hosts never publish it: the station's setting
        spec.password = kaldo::platform::setting(QStringLiteral("PASSWORD"));
    if (spec.url.isEmpty())
        throw EDatabaseError(QStringLiteral("Connection %1 has no SERVER NAME (the database URL, sqlite:PATH or "
                                            "postgresql://...): set it in the station settings or have the host "
                                            "synchronise its session first").arg(name_));
    auto session = openNativeSession(spec);
    backend_ = attachBackend(session->handle);
    own_ = std::move(session);
    attached_ = false;
    if (afterConnect) {
        try {
            afterConnect(*this);
        } catch (...) {
            backend_.reset();
            own_.reset();
            throw;
        }
    }
}

void TDatabase::close()
{
    std::lock_guard lock(mutex_);
    backend_.reset();
    own_.reset();   // closes only a session we opened ourselves
    attached_ = false;
}

void TDatabase::attachHandle(const kaldo_host_session &handle)
{
    std::lock_guard lock(mutex_);
    if (handle.native == nullptr)
        throw EDatabaseError(QStringLiteral("The host handed over no database session (null handle)"));
    close();
    backend_ = attachBackend(handle);
    attached_ = true;
}

void TDatabase::detachHandle()
{
    std::lock_guard lock(mutex_);
    if (attached_) {
        backend_.reset();   // the host's session stays open
        attached_ = false;
    }
}

Dialect TDatabase::dialect() const
{
    std::lock_guard lock(mutex_);
    if (!backend_)
        throw EDatabaseError(QStringLiteral("Connection %1 is not open").arg(name_));
    return backend_->dialect();
}

kaldo_host_session TDatabase::handle() const
{
    std::lock_guard lock(mutex_);
    return backend_ ? backend_->handle() : kaldo_host_session{};
}

void TDatabase::registerQuery(TQuery *q)
{
    std::lock_guard lock(queriesMutex_);
    queries_.insert(q);
}

void TDatabase::unregisterQuery(TQuery *q)
{
    std::lock_guard lock(queriesMutex_);
    queries_.erase(q);
}

void TDatabase::closeDataSets()
{
    std::set<TQuery *> open;
    {
        std::lock_guard lock(queriesMutex_);
        open = queries_;
    }
    for (TQuery *q : open)
        q->close();
}

StatementResult TDatabase::execute(const QString &oracleSql, const NamedValues &values)
{
    std::lock_guard lock(mutex_);
    if (!backend_)
        open();

    SetRole role;
    if (parseSetRole(oracleSql, role)) {
        logStatement(QStringLiteral("SET ROLE %1 IDENTIFIED BY ********").arg(role.role));
        if (backend_->dialect() == Dialect::PostgreSQL) {
            // PostgreSQL grants roles to accounts instead of protecting them
            // with a password: membership is what the server checks.
            backend_->exec(QStringLiteral("SET ROLE ") + role.role.toLower());
        } else {
            const QString expected = kaldo::platform::setting(QStringLiteral("ROLE_PASSWORD"));
            if (expected.isEmpty() || expected != role.password)
                throw EDatabaseError(QStringLiteral("ORA-01979: missing or invalid password for role '%1' "
                                                    "(check the ROLE_PASSWORD setting of the station)")
                                         .arg(role.role.toUpper()));
        }
        return {};
    }

    logStatement(oracleSql);
    const AdaptedSql adapted = adaptSql(oracleSql, backend_->dialect());
    return runAdapted(adapted, values);
}

StatementResult TDatabase::runAdapted(const AdaptedSql &adapted, const NamedValues &values)
{
    auto valuesFor = [&](const BackendStatement &st) {
        std::vector<Variant> out;
        out.reserve(size_t(st.params.size()));
        for (const QString &name : st.params) {
            const Variant *found = nullptr;
            for (const auto &[n, v] : values) {
                QString bare = n.startsWith(QLatin1Char(':')) ? n.mid(1) : n;
                if (bare.compare(name, Qt::CaseInsensitive) == 0) {
                    found = &v;
                    break;
                }
            }
            if (!found)
                throw EDatabaseError(QStringLiteral("No value for parameter '%1'").arg(name));
            // Oracle has no empty text: '' is Null, as the plant's data expects.
            const bool emptyText = found->isText() && found->toString().isEmpty();
            if (found->isEmpty() || emptyText) {
                out.push_back(Variant::null());
                continue;
            }
            // Text in the module's formats where the statement computes with
            // a number ("12,5" in ":peso + 1"): the number, on both backends.
            const qsizetype k = qsizetype(out.size());
            out.push_back(k < qsizetype(st.paramKinds.size()) ? coerceTextParam(*found, st.paramKinds[size_t(k)]) : *found);
        }
        return out;
    };

    if (adapted.statements.size() == 1)
        return backend_->execute(adapted.statements.front(), valuesFor(adapted.statements.front()));

    // A PL/SQL block: all its statements or none.
    StatementResult last;
    backend_->begin();
    try {
        for (const BackendStatement &st : adapted.statements) {
            StatementResult r = backend_->execute(st, valuesFor(st));
            last.rowsAffected += r.rowsAffected;
        }
        backend_->commit();
    } catch (...) {
        try {
            backend_->rollback();
        } catch (...) {
        }
        throw;
    }
    return last;
}

}  // namespace kaldo::db
