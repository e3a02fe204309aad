// PostgreSQL backend: a plant server shared by several stations
// (postgresql://...), with the orafce extension for Oracle's functions.
#include "db/backend.h"
#include "db/connection_text.h"
#include "db/formats.h"
#include "db/param_coercion.h"
#include "platform/settings.h"

#include <QDate>
#include <QRegularExpression>
#include <QTimeZone>
#include <charconv>
#include <libpq-fe.h>
#include <list>
#include <utility>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <cerrno>
#include <climits>
#include <QDeadlineTimer>
#include <unordered_map>

namespace kaldo::db {

namespace {

// Type OIDs of the server's built-in types.
enum : Oid {
    kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26,
    kFloat4 = 700, kFloat8 = 701, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTimestamp = 1114,
    kTimestampTz = 1184, kInterval = 1186, kNumeric = 1700,
};

ExpectedKind kindOfOid(Oid t)
{
    switch (t) {
    case kInt8: case kInt2: case kInt4: case kFloat4: case kFloat8: case kNumeric: case kOid:
        return ExpectedKind::Number;
    case kDate: case kTimestamp: case kTimestampTz:
        return ExpectedKind::Date;
    case kText: case kVarchar: case kBpchar:
        return ExpectedKind::Text;
    default:
        return ExpectedKind::Unknown;
    }
}

QString resultMessage(const PGresult *res, PGconn *conn)
{
    const char *primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (!primary)
        return QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    QString msg = QString::fromUtf8(primary);
    if (const char *detail = PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL))
        msg += QStringLiteral(" (") + QString::fromUtf8(detail) + QLatin1Char(')');
    if (const char *hint = PQresultErrorField(res, PG_DIAG_MESSAGE_HINT))
        msg += QStringLiteral(" Hint: ") + QString::fromUtf8(hint);
    // The module and its layouts know Oracle's message for this one.
    const char *state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    if (state && qstrcmp(state, "22012") == 0)
        msg = QStringLiteral("ORA-01476: divisor is equal to zero (%1)").arg(msg);
    return msg;
}

// SQLSTATEs of a server that cannot take the work now, whatever the
// statement: connection exceptions (08), insufficient resources (53: disk
// full 53100, out of memory, too many connections), operator intervention
// (57P: shutting down, crashed, cannot connect now), a statement cancelled
// by its time-out (57014) and a lock not granted in time (55P03).
bool sqlstateIndisponivel(const char *state)
{
    if (!state)
        return false;
    const QByteArray s(state);
    return s.startsWith("08") || s.startsWith("53") || s.startsWith("57P") || s == "57014" || s == "55P03";
}

// A statement the server refused, with its SQLSTATE. A result without one
// is the connection's own failure (libpq's message): unavailable too.
class ServerError : public EDatabaseError {
public:
    ServerError(const PGresult *res, PGconn *conn)
        : EDatabaseError(resultMessage(res, conn), indisponivel(res, conn)),
          state(res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr)
    {
    }
    QByteArray state;

private:
    static bool indisponivel(const PGresult *res, PGconn *conn)
    {
        const char *state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
        return state ? sqlstateIndisponivel(state) : PQstatus(conn) != CONNECTION_OK || res == nullptr;
    }
};

// The type a parameter is declared with when the server cannot tell it from
// the statement.
Oid typeOfValue(const Variant &v)
{
    if (v.type() == VarType::Date)
        return kTimestamp;
    if (v.isNumeric())
        return kNumeric;
    if (v.type() == VarType::Boolean)
        return kBool;
    if (v.type() == VarType::Bytes)
        return kBytea;
    return kText;   // text and Null
}

// Declares the parameters the server could not type: the one it names
// (42P18, ":p IS NULL") or, when they leave a call among overloads
// (42725, "TO_CHAR(:p, ...)"), the dates and numbers. False when there is
// nothing left to declare.
bool declareTypes(const ServerError &e, const std::vector<Variant> &values, std::vector<Oid> &declared)
{
    bool changed = false;
    const auto declare = [&](size_t i) {
        if (i < values.size() && declared[i] == 0) {
            declared[i] = typeOfValue(values[i]);
            changed = true;
        }
    };
    if (e.state == "42P18") {
        static const QRegularExpression number(QStringLiteral("\\$(\\d+)"));
        const auto m = number.match(e.message());
        if (m.hasMatch())
            declare(size_t(m.captured(1).toInt() - 1));
    } else if (e.state == "42725") {
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i].type() == VarType::Date || values[i].isNumeric())
                declare(i);
    }
    return changed;
}

// An interval as the session writes it (IntervalStyle postgres: "1 day
// 12:00:00", "-1 days -06:00:00", "00:30:00"), in days: orafce gives one for
// (date ± n) − date, where Oracle gives a number of days.
bool parseIntervalDays(const QString &text, double &days)
{
    static const QRegularExpression re(
        QStringLiteral("^(?:([+-]?\\d+) days?)?\\s*(?:([+-]?)(\\d+):(\\d\\d):(\\d\\d(?:\\.\\d+)?))?$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch() || text.trimmed().isEmpty())
        return false;
    const double time = (m.captured(3).toDouble() * 3600 + m.captured(4).toDouble() * 60 + m.captured(5).toDouble()) / 86400;
    days = m.captured(1).toDouble() + (m.captured(2) == QLatin1String("-") ? -time : time);
    return true;
}

struct Result {
    PGresult *r;
    explicit Result(PGresult *res) : r(res) {}
    ~Result() { PQclear(r); }
    Result(Result &&o) noexcept : r(std::exchange(o.r, nullptr)) {}
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;
};

QString isoDateTime(TDateTime v)
{
    return fromTDateTime(v).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

TDateTime parseIsoDateTime(const QString &text)
{
    // "2024-03-15 14:05:09[.123456]" or "2024-03-15" (DateStyle ISO).
    const QDate d = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    QTime t(0, 0);
    if (text.size() > 11) {
        QString tp = text.mid(11);
        static const QRegularExpression zone(QStringLiteral("[+-]"));
        const int tz = tp.indexOf(zone);
        if (tz > 0)
            tp = tp.left(tz);
        const int dot = tp.indexOf(QLatin1Char('.'));
        int ms = 0;
        if (dot >= 0) {
            ms = tp.mid(dot + 1, 3).leftJustified(3, QLatin1Char('0')).toInt();
            tp = tp.left(dot);
        }
        t = QTime::fromString(tp, QStringLiteral("HH:mm:ss")).addMSecs(ms);
    }
    return toTDateTime(QDateTime(d, t));
}

// The same, read straight from the server's text at fixed places without
// building strings or time-zone conversions (a grid reads thousands); any
// other layout (a year past 9999, "BC") goes the long way above.
TDateTime readIsoDateTime(const char *p, int len)
{
    const auto digits = [&](int at, int n) {
        int v = 0;
        for (int i = 0; i < n; ++i) {
            const char c = at + i < len ? p[at + i] : 0;
            if (c < '0' || c > '9')
                return -1;
            v = v * 10 + (c - '0');
        }
        return v;
    };
    const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    const bool dateOk = len >= 10 && p[4] == '-' && p[7] == '-' && year >= 0 && month >= 0 && day >= 0;
    int hour = 0, minute = 0, second = 0, msec = 0;
    bool timeOk = len == 10;
    if (len >= 19 && p[10] == ' ' && p[13] == ':' && p[16] == ':') {
        hour = digits(11, 2);
        minute = digits(14, 2);
        second = digits(17, 2);
        int at = 19;
        if (at < len && p[at] == '.') {
            int scale = 100;
            for (++at; at < len && p[at] >= '0' && p[at] <= '9'; ++at, scale /= 10)
                msec += scale > 0 ? (p[at] - '0') * scale : 0;
        }
        // What may follow is the zone of a timestamptz: ignored, as above.
        timeOk = hour >= 0 && minute >= 0 && second >= 0 && (at == len || p[at] == '+' || p[at] == '-');
    }
    const QDate date(year, month, day);
    if (!dateOk || !timeOk || !date.isValid())
        return parseIsoDateTime(QString::fromLatin1(p, len));
    static const QDate epoch(1899, 12, 30);
    const qint64 days = epoch.daysTo(date);
    const double fraction = double(((hour * 60 + minute) * 60 + second) * 1000 + msec) / 86400000.0;
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

// How long the station waits on the plant server (settings, see
// docs/database.md): every wait on the network is bounded, so a server that
// went away or stopped answering makes a statement fail with a message
// instead of holding the station.
struct NetworkLimits {
    int connectTimeoutS;     // PG_CONNECT_TIMEOUT_S: to connect (libpq: at least 2)
    int keepaliveIdleS;      // PG_KEEPALIVE_IDLE_S: silence before the first TCP keepalive probe
    int tcpUserTimeoutMs;    // PG_TCP_USER_TIMEOUT_MS: data sent and not acknowledged
    int statementTimeoutMs;  // PG_STATEMENT_TIMEOUT_MS: one statement on the server (0: none)
    int resultTimeoutMs;     // PG_RESULT_TIMEOUT_MS: the station's wait for a statement's answer (0: none)
};

int settingInt(const char *key, int defaultValue)
{
    return kaldo::platform::settingInt(QLatin1String(key), defaultValue, 0, INT_MAX);
}

NetworkLimits networkLimits()
{
    return {std::max(2, settingInt("PG_CONNECT_TIMEOUT_S", 10)), std::max(1, settingInt("PG_KEEPALIVE_IDLE_S", 30)),
            settingInt("PG_TCP_USER_TIMEOUT_MS", 30000), settingInt("PG_STATEMENT_TIMEOUT_MS", 120000),
            settingInt("PG_RESULT_TIMEOUT_MS", 150000)};
}

// What a session carries beyond its connection, to be set again when the
// connection is made anew after the server went away: the application
// role, the date style, the company (kaldo.empresa) and the session key of
// the session-private rows (kaldo.kaldo_session, kaldo.clausula_in), so the
// rows published before the loss are the session's again. Kept per
// connection, since several backends may share one.
struct EstadoSessao {
    QByteArray chave, empresa, papel, dateStyle;
};
std::mutex g_estadosMutex;
std::unordered_map<PGconn *, EstadoSessao> g_estados;

// What a statement may change of the session's state.
enum class MudancaEstado {
    Nenhuma,
    // Only the session key: a statement on a session-private table
    // (kaldo_session, clausula_in) gives the session its key the first
    // time one is needed, and never changes it after.
    ChaveSessao,
    // The role, the company, the date style or any setting.
    Sessao,
};

MudancaEstado mudaEstado(const QByteArray &sql)
{
    static const char *const marcasSessao[] = {"set role", "set_config", "set_empresa", "set_nls_parameters",
                                               "datestyle"};
    static const char *const marcasChave[] = {"kaldo_session", "clausula_in"};
    const QByteArray baixo = sql.toLower();
    for (const char *m : marcasSessao)
        if (baixo.contains(m))
            return MudancaEstado::Sessao;
    for (const char *m : marcasChave)
        if (baixo.contains(m))
            return MudancaEstado::ChaveSessao;
    return MudancaEstado::Nenhuma;
}

QString mensagemPerda(PGconn *conn)
{
    return QStringLiteral("The connection to the PostgreSQL server was lost (%1); the statement that was running did "
                          "not complete and was not repeated. The next statement connects again (check that the "
                          "server is running and reachable)")
        .arg(QString::fromUtf8(PQerrorMessage(conn)).trimmed());
}

class PostgresBackend final : public Backend {
public:
    ~PostgresBackend() override
    {
        for (const auto &[chave, p] : preparadas_)
            desalocar(p.nome);
    }

    explicit PostgresBackend(PGconn *conn) : conn_(conn), limiteRespostaMs_(networkLimits().resultTimeoutMs)
    {
        // Names of this backend's statements: several backends may share
        // one session (the host's connection and the module's, which may
        // even be two copies of this code, each with its own statics), so
        // the name is this object's address.
        prefixo_ = "kaldo_" + QByteArray::number(quintptr(this), 16) + "_";
        if (PQstatus(conn_) != CONNECTION_OK)
            throw EDatabaseError(QStringLiteral("The host's PostgreSQL session is not open: ")
                                 + QString::fromUtf8(PQerrorMessage(conn_)).trimmed());
        preparePostgresSession(conn_);
    }

    Dialect dialect() const override { return Dialect::PostgreSQL; }
    kaldo_host_session handle() const override { return {KALDO_DRIVER_POSTGRESQL, conn_}; }

    void exec(const QString &sql) override
    {
        garanteConexao();
        const QByteArray texto = sql.toUtf8();
        Result res(resposta(PQsendQuery(conn_, texto.constData())));
        const auto status = PQresultStatus(res.r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            verificaPerda();
            throw ServerError(res.r, conn_);
        }
        guardaEstadoApos(mudaEstado(texto));
    }
    void begin() override
    {
        exec(QStringLiteral("BEGIN"));
        emTransacao_ = true;
    }
    void commit() override
    {
        // A transaction whose connection was lost is gone with it: a new
        // connection would commit nothing and say it did.
        if (emTransacao_ && PQstatus(conn_) != CONNECTION_OK) {
            emTransacao_ = false;
            throw EDatabaseUnavailable(QStringLiteral("The transaction was not committed: ") + mensagemPerda(conn_));
        }
        emTransacao_ = false;
        exec(QStringLiteral("COMMIT"));
    }
    void rollback() override
    {
        emTransacao_ = false;
        if (PQstatus(conn_) != CONNECTION_OK)
            return;   // the server ended the transaction with the connection
        if (PQtransactionStatus(conn_) != PQTRANS_IDLE)
            exec(QStringLiteral("ROLLBACK"));
    }

    // Dates and fractions go with their types: untyped, they would meet
    // "+ 1" or "* 2" as integers. Other parameters go without one, and the
    // server types each by where it stands; where that tells nothing, the
    // statement runs again with those parameters typed by their values (not
    // inside a transaction, which the failure has ended).
    StatementResult execute(const BackendStatement &st, const std::vector<Variant> &values) override
    {
        std::vector<Oid> declared = typesToDeclare(values);
        for (;;) {
            try {
                return run(st, values, declared);
            } catch (const ServerError &e) {
                if (PQtransactionStatus(conn_) != PQTRANS_IDLE || !declareTypes(e, values, declared))
                    throw;
            }
        }
    }

    // In a READ ONLY transaction that is rolled back: a statement that
    // would write fails on the server, whatever it calls. The transaction's
    // start, the statements and its end go out together and come back in
    // one round trip (libpq's pipeline mode), as one statement alone would.
    StatementResult executeReadOnly(const BackendStatement &st, const std::vector<Variant> &values) override
    {
        return std::move(executeReadOnly(std::vector<ReadOnlyStatement>{{&st, values}}).front());
    }

    std::vector<StatementResult> executeReadOnly(const std::vector<ReadOnlyStatement> &lote) override
    {
        // A lost connection is made again first: its transaction state is
        // unknown, not open.
        garanteConexao();
        if (PQtransactionStatus(conn_) != PQTRANS_IDLE)
            throw EDatabaseError(QStringLiteral("A query that may only read cannot run inside an open transaction"));
        std::vector<std::vector<Oid>> declared;
        for (const ReadOnlyStatement &s : lote)
            declared.push_back(typesToDeclare(s.values));
        for (;;) {
            try {
                return runReadOnly(lote, declared);
            } catch (const ServerError &e) {
                rollbackQuietly();
                if (e.state == "25006")   // read_only_sql_transaction
                    throw EStatementNotReadOnly(QStringLiteral("The statement would change data (%1); only a query "
                                                               "that reads is allowed here, and it changed nothing")
                                                    .arg(e.message()));
                if (falhaNoLote_ >= lote.size()
                    || !declareTypes(e, lote[falhaNoLote_].values, declared[falhaNoLote_]))
                    throw;
            } catch (...) {
                rollbackQuietly();
                throw;
            }
        }
    }

private:
    // After a statement failed: when the connection is gone, that is what
    // the caller hears about, once; the next statement connects again.
    // Waits for the server's answer to the command just sent (`enviado`:
    // what the PQsend call returned), as PQexec does, but at most
    // PG_RESULT_TIMEOUT_MS: a server that keeps the connection open and
    // never answers (its host frozen, its process stopped) fails the
    // statement instead of holding the station. Null when the command could
    // not be sent (PQerrorMessage says why).
    PGresult *resposta(int enviado)
    {
        if (!enviado)
            return nullptr;
        const QDeadlineTimer prazo = prazoDaResposta();
        enviaORestante(prazo);
        PGresult *resultado = nullptr;
        for (;;) {
            esperaResultado(prazo, resultado);   // a failed connection: PQgetResult reports it
            PGresult *r = PQgetResult(conn_);
            if (!r)
                break;
            guardaResultado(resultado, r);
        }
        return resultado;
    }

    // Until a result can be read without waiting, at most until prazo; past
    // it the connection is abandoned (emMaos, a result held, freed first).
    // False when the connection failed meanwhile.
    bool esperaResultado(const QDeadlineTimer &prazo, PGresult *emMaos)
    {
        while (PQisBusy(conn_)) {
            if (!esperaSocket(POLLIN, prazo)) {
                PQclear(emMaos);
                abandona();
            }
            if (!PQconsumeInput(conn_))
                return false;
        }
        return true;
    }

    // Of a command's results the last is kept, but a failure outranks what
    // follows it.
    static void guardaResultado(PGresult *&guardado, PGresult *r)
    {
        if (guardado && PQresultStatus(guardado) == PGRES_FATAL_ERROR) {
            PQclear(r);
        } else {
            PQclear(guardado);
            guardado = r;
        }
    }

    QDeadlineTimer prazoDaResposta() const
    {
        return limiteRespostaMs_ > 0 ? QDeadlineTimer(limiteRespostaMs_) : QDeadlineTimer(QDeadlineTimer::Forever);
    }

    // The rest of what was sent goes out, within the answer's time-out.
    void enviaORestante(const QDeadlineTimer &prazo)
    {
        for (int f = PQflush(conn_); f > 0; f = PQflush(conn_)) {
            if (!esperaSocket(POLLIN | POLLOUT, prazo))
                abandona();
            if (!PQconsumeInput(conn_))
                break;   // the connection failed: PQgetResult reports it
        }
    }

    // False when the time-out came first.
    bool esperaSocket(short eventos, const QDeadlineTimer &prazo)
    {
        pollfd p{PQsocket(conn_), eventos, 0};
        if (p.fd < 0)
            return true;   // no socket: libpq reports the failure
        for (;;) {
            const qint64 resta = prazo.remainingTime();
            const int rc = ::poll(&p, 1, resta < 0 ? -1 : int(std::min<qint64>(resta, 1 << 30)));
            if (rc > 0)
                return true;
            if (rc == 0)
                return false;
            if (errno != EINTR)
                return true;   // libpq reports the socket's failure
        }
    }

    // libpq cannot be told to give up waiting for a command: the connection
    // is closed (the server notices it too), so the next statement connects
    // again. A transaction under way is lost with it.
    [[noreturn]] void abandona()
    {
        ::shutdown(PQsocket(conn_), SHUT_RDWR);
        PQconsumeInput(conn_);
        while (PGresult *r = PQgetResult(conn_))
            PQclear(r);
        throw EDatabaseUnavailable(QStringLiteral("The PostgreSQL server did not answer within %1 ms (PG_RESULT_TIMEOUT_MS); "
                                            "the statement was abandoned and may or may not have taken effect, and the "
                                            "connection was closed: the next statement connects again (check the "
                                            "server's host, its load and the network)")
                                 .arg(limiteRespostaMs_));
    }

    void verificaPerda()
    {
        if (PQstatus(conn_) == CONNECTION_OK)
            return;
        emTransacao_ = false;
        throw EDatabaseUnavailable(mensagemPerda(conn_));
    }

    // Connects again when the connection was lost, within the connect
    // time-out, and sets the session up as it was before the statement runs.
    void garanteConexao()
    {
        // A server that ended the session while it was idle (a restart)
        // left its goodbye on the socket: reading it, without waiting,
        // finds the connection closed before a statement is sent into it.
        for (int leituras = 0; leituras < 4 && PQstatus(conn_) == CONNECTION_OK
                               && PQtransactionStatus(conn_) == PQTRANS_IDLE;
             ++leituras) {
            pollfd p{PQsocket(conn_), POLLIN, 0};
            if (p.fd < 0 || ::poll(&p, 1, 0) <= 0)
                break;
            PQconsumeInput(conn_);
        }
        if (PQstatus(conn_) == CONNECTION_OK)
            return;
        if (emTransacao_) {
            emTransacao_ = false;
            throw EDatabaseUnavailable(QStringLiteral("The transaction was ended: ") + mensagemPerda(conn_));
        }
        // The server forgot the prepared statements with the session.
        preparadas_.clear();
        usos_.clear();
        PQreset(conn_);
        if (PQstatus(conn_) != CONNECTION_OK)
            throw EDatabaseUnavailable(QStringLiteral("The connection to the PostgreSQL server is lost and could not be made "
                                                "again: %1 (check that the server is running and reachable; the next "
                                                "statement tries again)")
                                     .arg(QString::fromUtf8(PQerrorMessage(conn_)).trimmed()));
        preparePostgresSession(conn_);
        EstadoSessao estado;
        bool temEstado = false;
        {
            std::lock_guard lock(g_estadosMutex);
            if (auto it = g_estados.find(conn_); it != g_estados.end()) {
                estado = it->second;
                temEstado = true;
            }
        }
        if (!temEstado)
            return;
        const char *valores[] = {estado.chave.constData(), estado.empresa.constData(), estado.dateStyle.constData(),
                                 estado.papel.constData()};
        // The role last: the session key is set with the account's rights.
        Result res(resposta(PQsendQueryParams(conn_,
                                              "SELECT set_config('kaldo.session_key', $1, false), "
                                              "set_config('kaldo.empresa', $2, false), "
                                              "set_config('DateStyle', $3, false), set_config('role', $4, false)",
                                              4, nullptr, valores, nullptr, nullptr, 0)));
        if (PQresultStatus(res.r) != PGRES_TUPLES_OK)
            throw EDatabaseError(QStringLiteral("Connected to the PostgreSQL server again, but the session could not be "
                                                "set up as it was (role, company, session parameters): ")
                                     + resultMessage(res.r, conn_),
                                 ServerError(res.r, conn_).unavailable());
    }

    // Notes the session's state after a statement that may have changed
    // it. A statement that can only have given the session its key needs
    // no look once the key is noted: one round trip less for every
    // statement on a session-private table (each box's order resolution
    // stages its orders in clausula_in).
    void guardaEstadoApos(MudancaEstado mudanca)
    {
        if (mudanca == MudancaEstado::Nenhuma)
            return;
        if (mudanca == MudancaEstado::ChaveSessao) {
            std::lock_guard lock(g_estadosMutex);
            if (auto it = g_estados.find(conn_); it != g_estados.end() && !it->second.chave.isEmpty())
                return;
        }
        guardaEstado();
    }

    void guardaEstado()
    {
        Result res(resposta(PQsendQuery(conn_, "SELECT coalesce(current_setting('kaldo.session_key', true), ''), "
                                               "coalesce(current_setting('kaldo.empresa', true), ''), "
                                               "current_setting('role'), current_setting('DateStyle')")));
        if (PQresultStatus(res.r) != PGRES_TUPLES_OK || PQntuples(res.r) != 1)
            return;   // in a failed transaction: the state is noted after the next one
        EstadoSessao e{PQgetvalue(res.r, 0, 0), PQgetvalue(res.r, 0, 1), PQgetvalue(res.r, 0, 2), PQgetvalue(res.r, 0, 3)};
        std::lock_guard lock(g_estadosMutex);
        g_estados[conn_] = std::move(e);
    }

    void rollbackQuietly() noexcept
    {
        try {
            rollback();
        } catch (...) {
        }
    }

    // A statement prepared on the server under a name of this backend's,
    // with the parameter types the server described for it; it is kept per
    // text and declared types.
    struct Chave {
        StatementKey texto;
        std::vector<Oid> declared;
        bool operator==(const Chave &o) const { return declared == o.declared && texto == o.texto; }
    };
    struct HashChave {
        size_t operator()(const Chave &k) const
        {
            size_t h = k.texto.hash;
            for (Oid t : k.declared)
                h = h * 31 + t;
            return h;
        }
    };
    struct Preparada {
        QByteArray nome;
        QByteArray sql;             // the text as sent (UTF-8)
        MudancaEstado mudaEstado = MudancaEstado::Nenhuma;   // what it may change of the session's state
        std::vector<Oid> expected;
        // The result's column names of the last run, as the server sent
        // them and as given to the caller: named again only when they change.
        std::vector<QByteArray> nomesColunas;
        QStringList colunas;
        QStringList colunasOracle;   // oracleColumnNames(colunas)
        std::list<Chave>::iterator uso;
    };
    static constexpr size_t kMaxPreparadas = 256;

    Preparada &preparada(const BackendStatement &st, int n, const std::vector<Oid> &declared)
    {
        Chave chave{StatementKey(st), declared};
        auto it = preparadas_.find(chave);
        if (it != preparadas_.end()) {
            usos_.splice(usos_.begin(), usos_, it->second.uso);
            return it->second;
        }
        if (preparadas_.size() >= kMaxPreparadas) {
            const Chave velha = usos_.back();
            esquece(velha);
        }
        const QByteArray sql = st.sql.toUtf8();
        const QByteArray nome = prefixo_ + QByteArray::number(++contador_);
        Result prep(resposta(PQsendPrepare(conn_, nome.constData(), sql.constData(), n, declared.data())));
        if (PQresultStatus(prep.r) != PGRES_COMMAND_OK) {
            verificaPerda();
            ServerError e(prep.r, conn_);
            // Left by a backend that had this address before and could not
            // deallocate it: ours now.
            if (e.state != "42P05" || PQtransactionStatus(conn_) != PQTRANS_IDLE)
                throw e;
            desalocar(nome);
            Result again(resposta(PQsendPrepare(conn_, nome.constData(), sql.constData(), n, declared.data())));
            if (PQresultStatus(again.r) != PGRES_COMMAND_OK)
                throw ServerError(again.r, conn_);
        }
        Preparada p;
        p.nome = nome;
        p.sql = sql;
        p.mudaEstado = mudaEstado(sql);
        p.expected.assign(size_t(n), 0);
        Result desc(resposta(PQsendDescribePrepared(conn_, nome.constData())));
        if (PQresultStatus(desc.r) != PGRES_COMMAND_OK) {
            verificaPerda();
            ServerError e(desc.r, conn_);
            desalocar(nome);
            throw e;
        }
        for (int i = 0; i < n && i < PQnparams(desc.r); ++i)
            p.expected[size_t(i)] = PQparamtype(desc.r, i);
        usos_.push_front(chave);
        p.uso = usos_.begin();
        return preparadas_.emplace(std::move(chave), std::move(p)).first->second;
    }

    // The result's column names, reused from the statement's last run
    // while the server sends the same.
    static const QStringList &colunasDoResultado(Preparada &p, const PGresult *res)
    {
        const int ncols = PQnfields(res);
        bool iguais = int(p.nomesColunas.size()) == ncols;
        for (int c = 0; iguais && c < ncols; ++c)
            iguais = qstrcmp(p.nomesColunas[size_t(c)], PQfname(res, c)) == 0;
        if (!iguais) {
            p.nomesColunas.clear();
            p.colunas.clear();
            for (int c = 0; c < ncols; ++c) {
                p.nomesColunas.emplace_back(PQfname(res, c));
                p.colunas << QString::fromUtf8(p.nomesColunas.back());
            }
            p.colunasOracle = oracleColumnNames(p.colunas);
        }
        return p.colunas;
    }

    void esquece(const Chave &chave)
    {
        auto it = preparadas_.find(chave);
        if (it == preparadas_.end())
            return;
        desalocar(it->second.nome);
        usos_.erase(it->second.uso);
        preparadas_.erase(it);
    }

    // Best effort: a session in a failed transaction or lost keeps it (the
    // server forgets it with the session).
    void desalocar(const QByteArray &nome) noexcept
    {
        if (PQstatus(conn_) != CONNECTION_OK || PQtransactionStatus(conn_) == PQTRANS_INERROR)
            return;
        try {
            PQclear(resposta(PQsendQuery(conn_, ("DEALLOCATE " + nome).constData())));
        } catch (const EDatabaseError &) {
            // a server that stopped answering: the connection is closed
        }
    }

    static std::vector<Oid> typesToDeclare(const std::vector<Variant> &values)
    {
        std::vector<Oid> declared(values.size(), 0);
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i].type() == VarType::Date || (values[i].isNumeric() && !values[i].isIntegral()))
                declared[i] = typeOfValue(values[i]);
        return declared;
    }

    // A statement's parameters as libpq sends them: text in the module's
    // formats, converted to the types the server expects; BLOBs binary.
    struct Parametros {
        std::vector<QByteArray> storage;
        std::vector<const char *> ptrs;
        std::vector<int> lengths;
        std::vector<int> formats;
        int count() const { return int(ptrs.size()); }
    };

    static Parametros parametros(const Preparada &p, const std::vector<Variant> &values)
    {
        const size_t n = values.size();
        Parametros out{std::vector<QByteArray>(n), std::vector<const char *>(n, nullptr), std::vector<int>(n, 0),
                       std::vector<int>(n, 0)};
        for (size_t i = 0; i < n; ++i) {
            const Variant v = coerceTextParam(values[i], kindOfOid(p.expected[i]));
            if (v.isNull())
                continue;
            QByteArray &b = out.storage[i];
            switch (v.type()) {
            case VarType::Bytes:
                b = v.toBytes();
                out.formats[i] = 1;
                break;
            case VarType::Boolean:
                b = v.toInt64() ? "true" : "false";
                break;
            case VarType::Date:
                b = isoDateTime(v.toDouble()).toUtf8();
                break;
            case VarType::Single:
            case VarType::Double:
            case VarType::Currency:
                b = QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
                break;
            case VarType::SmallInt:
            case VarType::Integer:
            case VarType::Byte:
            case VarType::Int64:
                b = QByteArray::number(qlonglong(v.toInt64()));
                break;
            default:
                b = v.toString().toUtf8();
                break;
            }
            out.ptrs[i] = b.constData();
            out.lengths[i] = int(b.size());
        }
        return out;
    }

    StatementResult run(const BackendStatement &st, const std::vector<Variant> &values, const std::vector<Oid> &declared)
    {
        garanteConexao();
        // The statement is prepared once per text and declared types, with
        // the types the server expects for its parameters.
        Preparada &p = preparada(st, int(values.size()), declared);
        const Parametros v = parametros(p, values);
        Result res(resposta(PQsendQueryPrepared(conn_, p.nome.constData(), v.count(), v.ptrs.data(), v.lengths.data(),
                                                v.formats.data(), 0)));
        if (precisaPrepararDeNovo(res.r) && PQtransactionStatus(conn_) == PQTRANS_IDLE)
            return repeteComNovaPreparacao(p, [&] { return run(st, values, declared); });
        return resultado(p, st, res.r);
    }

    // The same in a READ ONLY transaction, sent in one pipeline: BEGIN, the
    // statements, ROLLBACK, a sync. A failed statement leaves its
    // transaction open and failed: the caller rolls it back, knowing from
    // falhaNoLote_ which statement failed.
    std::vector<StatementResult> runReadOnly(const std::vector<ReadOnlyStatement> &lote,
                                             const std::vector<std::vector<Oid>> &declared)
    {
        garanteConexao();
        falhaNoLote_ = lote.size();
        std::vector<Preparada *> preparadas;
        std::vector<Parametros> valores;
        for (size_t i = 0; i < lote.size(); ++i) {
            falhaNoLote_ = i;   // preparing it may fail too
            preparadas.push_back(&preparada(*lote[i].statement, int(lote[i].values.size()), declared[i]));
            valores.push_back(parametros(*preparadas.back(), lote[i].values));
        }
        falhaNoLote_ = lote.size();
        if (!PQenterPipelineMode(conn_))
            throw EDatabaseError(QStringLiteral("Could not send a read-only query to the PostgreSQL server: ")
                                 + QString::fromUtf8(PQerrorMessage(conn_)).trimmed());
        bool enviado = PQsendQueryParams(conn_, "BEGIN READ ONLY", 0, nullptr, nullptr, nullptr, nullptr, 0);
        for (size_t i = 0; enviado && i < lote.size(); ++i) {
            const Parametros &v = valores[i];
            enviado = PQsendQueryPrepared(conn_, preparadas[i]->nome.constData(), v.count(), v.ptrs.data(),
                                          v.lengths.data(), v.formats.data(), 0);
        }
        enviado = enviado && PQsendQueryParams(conn_, "ROLLBACK", 0, nullptr, nullptr, nullptr, nullptr, 0)
            && PQpipelineSync(conn_);
        std::vector<Result> respostas = respostasDoPipeline(enviado, int(lote.size()) + 2);
        PGresult *inicio = respostas.front().r, *fim = respostas.back().r;
        if (PQresultStatus(inicio) != PGRES_COMMAND_OK) {
            verificaPerda();
            throw ServerError(inicio, conn_);
        }
        for (size_t i = 0; i < lote.size(); ++i) {
            if (precisaPrepararDeNovo(respostas[i + 1].r)) {
                rollback();   // the failed statement's transaction, ours
                return repeteComNovaPreparacao(*preparadas[i], [&] { return runReadOnly(lote, declared); });
            }
        }
        std::vector<StatementResult> out;
        for (size_t i = 0; i < lote.size(); ++i) {
            falhaNoLote_ = i;
            out.push_back(resultado(*preparadas[i], *lote[i].statement, respostas[i + 1].r));
        }
        falhaNoLote_ = lote.size();
        if (PQresultStatus(fim) != PGRES_COMMAND_OK) {
            verificaPerda();
            throw ServerError(fim, conn_);
        }
        return out;
    }

    // The results of a pipeline of `consultas` commands and its sync, the
    // last result of each command (a failure outranks what follows it), at
    // most PG_RESULT_TIMEOUT_MS as resposta() waits. A command the server
    // skipped after an earlier one failed gives PGRES_PIPELINE_ABORTED; one
    // that never got an answer (the connection lost) a null result. Leaves
    // pipeline mode when it can.
    std::vector<Result> respostasDoPipeline(bool enviado, int consultas)
    {
        std::vector<Result> out;
        out.reserve(size_t(consultas));
        struct Sai {
            PGconn *c;
            ~Sai() { PQexitPipelineMode(c); }
        } sai{conn_};
        if (!enviado) {
            for (int i = 0; i < consultas; ++i)
                out.emplace_back(nullptr);
            return out;
        }
        const QDeadlineTimer prazo = prazoDaResposta();
        enviaORestante(prazo);
        PGresult *atual = nullptr;
        const auto proximo = [&]() -> PGresult * {
            if (PQstatus(conn_) != CONNECTION_OK || !esperaResultado(prazo, atual))
                return nullptr;
            return PQgetResult(conn_);
        };
        while (int(out.size()) < consultas) {
            PGresult *r = proximo();
            if (!r) {
                // The command's results are all in (or the connection failed).
                out.emplace_back(atual);
                atual = nullptr;
                if (PQstatus(conn_) != CONNECTION_OK)
                    break;
                continue;
            }
            guardaResultado(atual, r);
        }
        PQclear(atual);
        while (int(out.size()) < consultas)
            out.emplace_back(nullptr);
        // The sync's own result ends the pipeline.
        for (PGresult *r = proximo(); r; r = proximo()) {
            const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
            PQclear(r);
            if (sync)
                break;
        }
        return out;
    }

    // A kept statement the server no longer has or can no longer use as
    // prepared (the schema changed its result): it did not run, so outside
    // a transaction it is prepared again and run once more; inside one the
    // failure stands (the transaction is failed).
    bool precisaPrepararDeNovo(const PGresult *r) const
    {
        const auto status = PQresultStatus(r);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || repetindo_ || PQstatus(conn_) != CONNECTION_OK)
            return false;
        const char *estado = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        return estado && (qstrcmp(estado, "26000") == 0 || qstrcmp(estado, "0A000") == 0);
    }

    template <class Roda>
    auto repeteComNovaPreparacao(const Preparada &p, Roda roda) -> decltype(roda())
    {
        const Chave chave = *p.uso;
        esquece(chave);
        repetindo_ = true;
        struct Fim {
            bool &r;
            ~Fim() { r = false; }
        } fim{repetindo_};
        return roda();
    }

    // What a statement's result gives the caller, or its failure.
    StatementResult resultado(Preparada &p, const BackendStatement &st, const PGresult *r)
    {
        const auto status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            verificaPerda();
            throw ServerError(r, conn_);
        }
        guardaEstadoApos(p.mudaEstado);
        StatementResult out;
        if (status == PGRES_COMMAND_OK) {
            const char *affected = PQcmdTuples(const_cast<PGresult *>(r));
            out.rowsAffected = affected && *affected ? QByteArray(affected).toLongLong() : 0;
            return out;
        }
        out.returnsRows = st.returnsRows;
        if (!out.returnsRows)
            return out;
        const int ncols = PQnfields(r);
        out.columns = colunasDoResultado(p, r);
        out.oracleColumns = p.colunasOracle;
        const int nrows = PQntuples(r);
        out.rows.reserve(size_t(nrows));
        for (int i = 0; i < nrows; ++i) {
            std::vector<Variant> row;
            row.reserve(size_t(ncols));
            for (int c = 0; c < ncols; ++c)
                row.push_back(readValue(r, i, c));
            out.rows.push_back(std::move(row));
        }
        return out;
    }

    static Variant readValue(const PGresult *res, int r, int c)
    {
        if (PQgetisnull(res, r, c))
            return Variant::null();
        const char *p = PQgetvalue(res, r, c);
        const int len = PQgetlength(res, r, c);
        switch (PQftype(res, c)) {
        case kInt8: case kInt2: case kInt4: case kFloat4: case kFloat8: case kNumeric: case kOid:
        {
            // Locale-independent and without a copy (numeric's "NaN" too).
            double d = 0;
            const auto [end, ec] = std::from_chars(p, p + len, d);
            if (ec != std::errc() || end != p + len)
                d = QByteArray(p, len).toDouble();
            return Variant::fromDouble(d);
        }
        case kDate: case kTimestamp: case kTimestampTz:
            return Variant::fromDate(readIsoDateTime(p, len));
        case kBool:
            return Variant::fromBool(p[0] == 't');
        case kInterval: {
            double days = 0;
            if (parseIntervalDays(QString::fromLatin1(p, len), days))
                return Variant::fromDouble(days);
            return Variant::fromWideString(QString::fromUtf8(p, len));
        }
        case kBytea: {
            size_t n = 0;
            unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(p), &n);
            QByteArray b(reinterpret_cast<const char *>(bytes), qsizetype(n));
            PQfreemem(bytes);
            return Variant::fromBytes(b);
        }
        default:
            return Variant::fromWideString(QString::fromUtf8(p, len));
        }
    }

    PGconn *conn_;
    int limiteRespostaMs_;   // PG_RESULT_TIMEOUT_MS (0: no limit)
    QByteArray prefixo_;
    unsigned contador_ = 0;
    std::unordered_map<Chave, Preparada, HashChave> preparadas_;
    std::list<Chave> usos_;   // keys, most recently used first
    size_t falhaNoLote_ = 0;   // the statement of a read-only batch that failed (runReadOnly)
    bool repetindo_ = false;
    bool emTransacao_ = false;
};

}  // namespace

void preparePostgresSession(void *connPtr)
{
    auto *conn = static_cast<PGconn *>(connPtr);
    // Oracle's functions (orafce) come before the catalogue so that dual,
    // sysdate() and oracle.date behave as the module expects, Oracle's
    // implicit conversions (kaldo_implicit) after it, so that they serve only
    // where PostgreSQL has nothing of its own; dates in the
    // module's "dd/mm/yyyy" order; sysdate() in the station's time zone.
    // No JIT: the module's statements are short, and the statistics'
    // per-row lookups by key are costed high enough for the server to
    // compile them, which took 3.8 s of a 4 s statement that runs in 0.2 s
    // without (a week of a plant's boxes, bench/bench_stats.cpp).
    QString zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    if (zone.isEmpty())
        zone = QStringLiteral("UTC");
    zone.remove(QLatin1Char('\''));
    const QString setup = QStringLiteral(
        "SET search_path = oracle, \"$user\", public, pg_catalog, kaldo_implicit;"
        "SET DateStyle = 'ISO, DMY';"
        "SET IntervalStyle = 'postgres';"
        "SET TimeZone = '%1';"
        "SET orafce.timezone = '%1';"
        "SET client_encoding = 'UTF8';"
        "SET jit = off;"
        "SET statement_timeout = %2;").arg(zone, QString::number(networkLimits().statementTimeoutMs));
    Result res(PQexec(conn, setup.toUtf8().constData()));
    if (PQresultStatus(res.r) != PGRES_COMMAND_OK)
        throw EDatabaseError(QStringLiteral("Cannot prepare the PostgreSQL session: ") + resultMessage(res.r, conn));
}

std::unique_ptr<Backend> makePostgresBackend(void *conn)
{
    return std::make_unique<PostgresBackend>(static_cast<PGconn *>(conn));
}

kaldo_host_session openPostgres(const ConnectionSpec &spec)
{
    // Without a database name libpq would connect to the account's own (or
    // the maintenance) database and the plant would land there.
    if (postgresDatabaseName(spec.url).isEmpty())
        throw EDatabaseError(QStringLiteral("The URL '%1' names no database: write it as "
                                            "postgresql://[USER@]HOST[:PORT]/DBNAME")
                                 .arg(maskConnectionSecrets(spec.url)));
    // The limits come before the URL, so that a URL's own items win.
    const NetworkLimits limits = networkLimits();
    std::vector<QByteArray> keys{"connect_timeout", "keepalives", "keepalives_idle", "keepalives_interval",
                                 "keepalives_count", "tcp_user_timeout", "dbname", "fallback_application_name"};
    std::vector<QByteArray> vals{QByteArray::number(limits.connectTimeoutS), "1", QByteArray::number(limits.keepaliveIdleS),
                                 "10", "3", QByteArray::number(limits.tcpUserTimeoutMs), spec.url.toUtf8(), "kaldo"};
    if (!spec.user.isEmpty()) {
        keys.emplace_back("user");
        vals.push_back(spec.user.toUtf8());
    }
    if (!spec.password.isEmpty()) {
        keys.emplace_back("password");
        vals.push_back(spec.password.toUtf8());
    }
    std::vector<const char *> k, v;
    for (size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(vals[i].constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    PGconn *conn = PQconnectdbParams(k.data(), v.data(), /*expand_dbname=*/1);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        const QString msg = conn ? maskDriverMessage(QString::fromUtf8(PQerrorMessage(conn)).trimmed(), spec.url, spec.password)
                                 : QStringLiteral("out of memory");
        PQfinish(conn);
        throw EDatabaseError(QStringLiteral("Cannot connect to PostgreSQL at '%1': %2 (check the server address, "
                                            "port, database name and account, and that the server is running; "
                                            "a connection waits at most %3 s, setting PG_CONNECT_TIMEOUT_S)")
                                 .arg(maskConnectionSecrets(spec.url), msg, QString::number(limits.connectTimeoutS)));
    }
    try {
        preparePostgresSession(conn);
    } catch (...) {
        PQfinish(conn);
        throw;
    }
    return {KALDO_DRIVER_POSTGRESQL, conn};
}

void closePostgres(void *conn)
{
    {
        std::lock_guard lock(g_estadosMutex);
        g_estados.erase(static_cast<PGconn *>(conn));
    }
    PQfinish(static_cast<PGconn *>(conn));
}

}  // namespace kaldo::db
