#include "db/database.h"

#include "db/oracle_format.h"

#include "db/param_coercion.h"
#include "db/query.h"
#include "platform/log.h"
#include "platform/settings.h"

#include <algorithm>
#include <atomic>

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
std::atomic<bool> g_hasLogger{false};   // written under g_loggerMutex

void logStatement(const QString &text)
{
    if (!g_hasLogger.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(g_loggerMutex);
    if (g_logger)
        g_logger(text);
}

// Generations of connections' sessions (see TDatabase::generation_).
std::atomic<uint64_t> g_generation{0};

// A role name as the station writes it: an unquoted Oracle identifier.
bool isRoleName(const QString &role)
{
    if (role.isEmpty() || role.size() > 63 || !(role[0].isLetter() || role[0] == QLatin1Char('_')))
        return false;
    return std::all_of(role.begin(), role.end(), [](QChar c) {
        return (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('_') || c == QLatin1Char('$')
               || c == QLatin1Char('#');
    });
}

// "SET ROLE" as statement text: the text would carry the password.
bool isSetRoleText(const QString &sql)
{
    // The first two words only, read in place: every statement passes here.
    qsizetype i = 0;
    const qsizetype n = sql.size();
    const auto skipBlanks = [&] {
        while (i < n && sql[i].isSpace())
            ++i;
    };
    const auto word = [&](QLatin1String w) {
        if (QStringView(sql).mid(i, w.size()).compare(w, Qt::CaseInsensitive) != 0)
            return false;
        i += w.size();
        return true;
    };
    skipBlanks();
    if (!word(QLatin1String("SET")) || i >= n || !sql[i].isSpace())
        return false;
    skipBlanks();
    if (!word(QLatin1String("ROLE")))
        return false;
    return i == n || sql[i].isSpace() || sql[i] == QLatin1Char(';');
}

}  // namespace

// What belongs to a native session rather than to a TDatabase: the lock
// its statements take turns under, and how deep its open transaction is.
struct SessionState {
    std::recursive_mutex mutex;
    int transacoes = 0;   // guarded by mutex
};

namespace {

std::shared_ptr<SessionState> sessionState(const kaldo_host_session &handle)
{
    static std::mutex mapMutex;
    static std::map<void *, std::weak_ptr<SessionState>> sessions;
    std::lock_guard lock(mapMutex);
    for (auto it = sessions.begin(); it != sessions.end();)
        it = it->second.expired() ? sessions.erase(it) : std::next(it);
    std::weak_ptr<SessionState> &entry = sessions[handle.native];
    std::shared_ptr<SessionState> state = entry.lock();
    if (!state) {
        state = std::make_shared<SessionState>();
        entry = state;
    }
    return state;
}

}  // namespace

TDatabase::TDatabase(QString databaseName) : name_(std::move(databaseName))
{
    std::lock_guard lock(g_registryMutex);
    registry().emplace_back(name_.toUpper(), this);
}

TDatabase::~TDatabase()
{
    // The threads that used the connection have ended (the module's exit
    // joins them first): every query still open is forgotten here.
    std::map<TQuery *, std::thread::id> open;
    {
        std::lock_guard lock(queriesMutex_);
        open = queries_;
    }
    for (const auto &[q, thread] : open)
        q->close();
    close();
    std::lock_guard lock(g_registryMutex);
    auto &r = registry();
    r.erase(std::remove_if(r.begin(), r.end(), [this](const auto &e) { return e.second == this; }), r.end());
}

TDatabase *TDatabase::findByName(const QString &name)
{
    return findByKey(name.toUpper());
}

TDatabase *TDatabase::findByKey(const QString &key)
{
    std::lock_guard lock(g_registryMutex);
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
    g_hasLogger.store(bool(g_logger), std::memory_order_release);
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
    session_ = sessionState(session->handle);
    generation_ = ++g_generation;
    own_ = std::move(session);
    attached_ = false;
    if (afterConnect) {
        try {
            afterConnect(*this);
        } catch (...) {
            backend_.reset();
            session_.reset();
            own_.reset();
            throw;
        }
    }
}

void TDatabase::close()
{
    std::lock_guard lock(mutex_);
    backend_.reset();
    session_.reset();
    adaptedCache_.clear();
    generation_ = ++g_generation;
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
    session_ = sessionState(handle);
    generation_ = ++g_generation;
    attached_ = true;
}

void TDatabase::detachHandle()
{
    std::lock_guard lock(mutex_);
    if (attached_) {
        backend_.reset();   // the host's session stays open
        session_.reset();
        generation_ = ++g_generation;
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
    queries_[q] = std::this_thread::get_id();
}

void TDatabase::unregisterQuery(TQuery *q)
{
    std::lock_guard lock(queriesMutex_);
    queries_.erase(q);
}

void TDatabase::closeDataSets()
{
    std::vector<TQuery *> mine;
    {
        std::lock_guard lock(queriesMutex_);
        for (const auto &[q, thread] : queries_)
            if (thread == std::this_thread::get_id())
                mine.push_back(q);
    }
    for (TQuery *q : mine)
        q->close();
}

StatementResult TDatabase::execute(const QString &oracleSql, const NamedValues &values)
{
    return run(oracleSql, values, false);
}

StatementResult TDatabase::executeReadOnly(const QString &oracleSql, const NamedValues &values)
{
    return run(oracleSql, values, true);
}

StatementResult TDatabase::run(const QString &oracleSql, const NamedValues &values, bool readOnly, AdaptedMemo *memo)
{
    std::lock_guard lock(mutex_);
    if (!backend_)
        open();
    std::lock_guard sessionLock(session_->mutex);
    refuseRoleText(oracleSql);
    logStatement(oracleSql);
    return runAdapted(*adaptedFor(oracleSql, memo), values, readOnly);
}

// The adapted form of a text, from the query's memo while the session is
// the same. Called with mutex_ held.
std::shared_ptr<const AdaptedSql> TDatabase::adaptedFor(const QString &oracleSql, AdaptedMemo *memo)
{
    if (!memo)
        return adapted(oracleSql);
    if (!memo->adapted || memo->generation != generation_) {
        memo->adapted = adapted(oracleSql);
        memo->generation = generation_;
    }
    return memo->adapted;
}

std::vector<StatementResult> TDatabase::runReadOnlyTogether(const std::vector<ReadOnlyRun> &runs)
{
    std::lock_guard lock(mutex_);
    if (!backend_)
        open();
    std::lock_guard sessionLock(session_->mutex);
    std::vector<std::shared_ptr<const AdaptedSql>> keep;   // alive until the batch has run
    std::vector<ReadOnlyStatement> batch;
    for (const ReadOnlyRun &r : runs) {
        refuseRoleText(r.oracleSql);
        logStatement(r.oracleSql);
        std::shared_ptr<const AdaptedSql> a = adaptedFor(r.oracleSql, r.memo);
        if (a->statements.size() != 1)
            throw EStatementNotReadOnly(QStringLiteral("A PL/SQL block is not a query that only reads; it was not run"));
        batch.push_back({&a->statements.front(), valuesFor(a->statements.front(), r.values)});
        keep.push_back(std::move(a));
    }
    return backend_->executeReadOnly(batch);
}

uint64_t TDatabase::sessionGeneration() const
{
    std::lock_guard lock(mutex_);
    return generation_;
}

std::shared_ptr<const AdaptedSql> TDatabase::adapted(const QString &oracleSql)
{
    // Far more than the distinct statements a station runs; a connection
    // fed endless distinct texts (a tool) starts again rather than grow.
    constexpr size_t kMaxAdapted = 1024;
    auto it = adaptedCache_.find(oracleSql);
    if (it != adaptedCache_.end())
        return it->second;
    auto made = std::make_shared<const AdaptedSql>(adaptSql(oracleSql, backend_->dialect()));
    if (adaptedCache_.size() >= kMaxAdapted)
        adaptedCache_.clear();
    adaptedCache_.emplace(oracleSql, made);
    return made;
}

void TDatabase::refuseRoleText(const QString &oracleSql) const
{
    // Neither logged nor repeated: it may hold a password.
    if (isSetRoleText(oracleSql))
        throw EDatabaseError(QStringLiteral("SET ROLE is not run as statement text, which would carry the role's "
                                            "password: the station enables its role through the database layer"));
}

void TDatabase::enableRole(const QString &role, const QString &password)
{
    std::lock_guard lock(mutex_);
    if (!backend_)
        open();
    std::lock_guard sessionLock(session_->mutex);
    if (!isRoleName(role))
        throw EDatabaseError(QStringLiteral("'%1' is not a role name (letters, digits, _, $ and #, starting with a letter)")
                                 .arg(role));
    logStatement(QStringLiteral("SET ROLE %1 IDENTIFIED BY ********").arg(role));
    if (backend_->dialect() == Dialect::PostgreSQL) {
        // PostgreSQL grants roles to accounts instead of protecting them with
        // a password: membership is what the server checks. The name is
        // written as Oracle folds an unquoted name, quoted as an identifier.
        backend_->exec(QStringLiteral("SET ROLE \"%1\"").arg(role.toLower()));
        return;
    }
    const QString expected = kaldo::platform::setting(QStringLiteral("ROLE_PASSWORD"));
    if (expected.isEmpty() || expected != password)
        throw EDatabaseError(QStringLiteral("ORA-01979: missing or invalid password for role '%1' "
                                            "(check the ROLE_PASSWORD setting of the station)")
                                 .arg(role.toUpper()));
}

std::vector<Variant> TDatabase::valuesFor(const BackendStatement &st, const NamedValues &values) const
{
    std::vector<Variant> out;
    out.reserve(size_t(st.params.size()));
    for (const QString &name : st.params) {
        const Variant *found = nullptr;
        for (const auto &[n, v] : values) {
            const QStringView bare = n.startsWith(QLatin1Char(':')) ? QStringView(n).mid(1) : QStringView(n);
            // Names of other lengths never match (the comparison folds
            // case unit by unit): skipped without comparing.
            if (bare.size() == name.size() && bare.compare(name, Qt::CaseInsensitive) == 0) {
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
        // A TO_CHAR model the backend would print unchecked (PostgreSQL):
        // refused as Oracle refuses it, before anything is sent.
        if (k < qsizetype(st.modelParams.size()) && st.modelParams[size_t(k)] && found->isText())
            checkOracleToCharModel(found->toString());
        out.push_back(k < qsizetype(st.paramKinds.size()) ? coerceTextParam(*found, st.paramKinds[size_t(k)]) : *found);
    }
    return out;
}

StatementResult TDatabase::runAdapted(const AdaptedSql &adapted, const NamedValues &values, bool readOnly)
{

    if (readOnly) {
        if (adapted.statements.size() != 1)
            throw EStatementNotReadOnly(QStringLiteral("A PL/SQL block is not a query that only reads; it was not run"));
        return backend_->executeReadOnly(adapted.statements.front(), valuesFor(adapted.statements.front(), values));
    }
    if (adapted.statements.size() == 1)
        return backend_->execute(adapted.statements.front(), valuesFor(adapted.statements.front(), values));

    // A PL/SQL block: all its statements or none, and none of another
    // thread's in between.
    StatementResult last;
    TTransacao transacao(*this);
    for (const BackendStatement &st : adapted.statements) {
        StatementResult r = backend_->execute(st, valuesFor(st, values));
        last.rowsAffected += r.rowsAffected;
    }
    transacao.Commit();
    return last;
}

TTransacao::TTransacao(TDatabase &db) : db_(db), dbLock_(db.mutex_)
{
    if (!db.backend_)
        db.open();
    session_ = db.session_;
    sessionLock_ = std::unique_lock(session_->mutex);
    externa_ = session_->transacoes == 0;
    if (externa_)
        db.backend_->begin();
    ++session_->transacoes;
}

TTransacao::~TTransacao()
{
    if (terminada_)
        return;
    const bool desfazer = externa_;
    fim();
    if (desfazer && db_.backend_) {
        try {
            db_.backend_->rollback();
        } catch (const std::exception &e) {
            platform::logError(QStringLiteral("transação"), QStringLiteral("o rollback falhou: ") + QString::fromUtf8(e.what()));
        }
    }
}

void TTransacao::Commit()
{
    if (terminada_)
        throw EDatabaseError(QStringLiteral("The transaction has already ended"));
    const bool confirmar = externa_;
    if (confirmar) {
        if (!db_.backend_)
            throw EDatabaseError(QStringLiteral("Connection %1 was closed inside a transaction").arg(db_.name_));
        db_.backend_->commit();   // a failure leaves the transaction to the destructor's rollback
    }
    fim();
}

void TTransacao::fim()
{
    terminada_ = true;
    --session_->transacoes;
}

}  // namespace kaldo::db
