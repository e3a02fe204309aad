#include "dashboard/server.h"

#include "dashboard/change_feed.h"
#include "db/formats.h"
#include "platform/exception.h"
#include "stats/report_json.h"

#include <QDateTime>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

// Q_INIT_RESOURCE must be used outside any namespace; the page is in a
// static library, so its resources are registered by hand.
static void initDashboardResources()
{
    Q_INIT_RESOURCE(dashboard);
}

namespace kaldo::dashboard {

namespace {

constexpr int kSummaryMinIntervalMs = 1000;  // summaries at most once a second,
constexpr int kSummaryCostShare = 100;       // and at most 1 % of the time adding them up
constexpr int kSummaryEveryMs = 15000;       // and at least this often (states age, pages see the link lives)
constexpr int kChartEveryMs = 60000;
constexpr int kRowsPerRead = 200;
constexpr int kNextPartMs = 20;
// What the system keeps for a client that does not read is bounded too,
// beside the server's own queue (Limits::maxQueuedBytes): some 750 boxes.
constexpr int kSocketSendBuffer = 256 * 1024;
constexpr size_t kSentKeysKept = 20000;
constexpr int kCatchUpMinIntervalMs = 1000;  // a client's catch-ups, at most one a second
constexpr const char *kCookie = "kaldo_token";

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

void logLine(const QString &line)
{
    std::fprintf(stderr, "kaldo dashboard: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// A TCP connection of the server: cut off when its request passes the size
// limit, or when it neither finishes a request nor is answered within the
// time limit. Once the server hands it to the WebSocket side (which first
// disconnects every signal of the socket, our marker among them), the
// limits of a WebSocket client apply instead.
class LimitedSocket : public QTcpSocket {
    Q_OBJECT
public:
    LimitedSocket(const Limits &limits, std::shared_ptr<int> live, QObject *parent)
        : QTcpSocket(parent), limits_(limits), live_(std::move(live))
    {
        ++*live_;
        connect(this, &LimitedSocket::marker, this, [] {});
        connect(this, &QTcpSocket::readyRead, this, &LimitedSocket::measure);
        connect(this, &QTcpSocket::bytesWritten, this, [this] {
            received_ = 0;
            timer_.start(limits_.requestTimeoutMs);
        });
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (!upgraded())
                abort();
        });
        timer_.start(limits_.requestTimeoutMs);
    }
    ~LimitedSocket() override { --*live_; }

signals:
    void marker();

private:
    bool upgraded() const { return !isSignalConnected(QMetaMethod::fromSignal(&LimitedSocket::marker)); }

    void measure()
    {
        received_ += bytesAvailable();
        if (received_ <= limits_.maxRequestBytes)
            return;
        readAll();
        const QByteArray body = "the request is larger than " + QByteArray::number(limits_.maxRequestBytes) + " bytes\n";
        write("HTTP/1.1 413 Payload Too Large\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: "
              + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        flush();
        disconnectFromHost();
    }

    Limits limits_;
    std::shared_ptr<int> live_;
    qint64 received_ = 0;
    QTimer timer_;
};

class LimitedTcpServer : public QTcpServer {
public:
    LimitedTcpServer(const Limits &limits, QObject *parent) : QTcpServer(parent), limits_(limits) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *s = new LimitedSocket(limits_, live_, this);
        if (!s->setSocketDescriptor(descriptor)) {
            delete s;
            return;
        }
        s->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSocketSendBuffer);
        if (*live_ > limits_.maxConnections) {
            s->write("HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nConnection: close\r\n"
                     "Content-Length: 27\r\n\r\ntoo many connections, later\n");
            s->flush();
            s->disconnectFromHost();
            connect(s, &QAbstractSocket::disconnected, s, &QObject::deleteLater);
            return;
        }
        addPendingConnection(s);
        emit newConnection();
    }

private:
    Limits limits_;
    std::shared_ptr<int> live_ = std::make_shared<int>(0);
};

QByteArray jsonBytes(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

using Status = QHttpServerResponder::StatusCode;

void reply(QHttpServerResponder &r, Status status, const QByteArray &mime, const QByteArray &body,
           const std::vector<std::pair<QByteArray, QByteArray>> &extra = {})
{
    r.writeStatusLine(status);
    r.writeHeader("Content-Type", mime);
    r.writeHeader("Content-Length", QByteArray::number(body.size()));
    r.writeHeader("X-Content-Type-Options", "nosniff");
    r.writeHeader("Cache-Control", "no-store");
    for (const auto &[k, v] : extra)
        r.writeHeader(k, v);
    r.writeBody(body);
}

void replyError(QHttpServerResponder &r, Status status, const QString &message,
                const std::vector<std::pair<QByteArray, QByteArray>> &extra = {})
{
    reply(r, status, "application/json", jsonBytes({{QStringLiteral("error"), message}}), extra);
}

// A wrong parameter: answered 400 with its message.
struct BadParameter {
    QString message;
};

// The query's items, each name at most once and only the names allowed.
std::map<QString, QString> parameters(const QUrlQuery &query, const QStringList &allowed)
{
    std::map<QString, QString> out;
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (!allowed.contains(name))
            throw BadParameter{allowed.isEmpty() ? QStringLiteral("'%1': this address takes no parameters").arg(name.left(40))
                                                 : QStringLiteral("unknown parameter '%1' (give %2)").arg(name.left(40), allowed.join(QStringLiteral(", ")))};
        if (out.count(name))
            throw BadParameter{QStringLiteral("the parameter '%1' is given twice").arg(name)};
        out[name] = value;
    }
    return out;
}

qint64 wholeNumber(const QString &name, const QString &text, qint64 min, qint64 max)
{
    static const QRegularExpression digits(QStringLiteral("^\\d{1,15}$"));
    if (!digits.match(text).hasMatch() || text.toLongLong() < min || text.toLongLong() > max)
        throw BadParameter{QStringLiteral("%1='%2' is not a whole number from %3 to %4").arg(name, text.left(40)).arg(min).arg(max)};
    return text.toLongLong();
}

db::TDateTime dayParameter(const QString &name, const QString &text)
{
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    static const QRegularExpression br(QStringLiteral("^(\\d{2})/(\\d{2})/(\\d{4})$"));
    QDate d;
    if (const auto m = iso.match(text); m.hasMatch())
        d = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    else if (const auto m2 = br.match(text); m2.hasMatch())
        d = QDate(m2.captured(3).toInt(), m2.captured(2).toInt(), m2.captured(1).toInt());
    if (!d.isValid())
        throw BadParameter{QStringLiteral("%1='%2' is not a day (yyyy-mm-dd or dd/mm/yyyy)").arg(name, text.left(40))};
    return db::encodeDate(d.year(), d.month(), d.day());
}

QByteArray headerValue(const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name)
{
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

struct StaticFile {
    const char *path;
    const char *resource;
    const char *mime;
};

const StaticFile kFiles[] = {
    {"/", ":/dashboard/web/index.html", "text/html; charset=utf-8"},
    {"/index.html", ":/dashboard/web/index.html", "text/html; charset=utf-8"},
    {"/dashboard.js", ":/dashboard/web/dashboard.js", "text/javascript; charset=utf-8"},
    {"/dashboard.css", ":/dashboard/web/dashboard.css", "text/css; charset=utf-8"},
    {"/uplot.min.js", ":/dashboard/web/uplot/uPlot.iife.min.js", "text/javascript; charset=utf-8"},
    {"/uplot.min.css", ":/dashboard/web/uplot/uPlot.min.css", "text/css; charset=utf-8"},
};

}  // namespace

bool sameToken(const QByteArray &a, const QByteArray &b)
{
    // Every byte of the longer one is looked at, whatever differs first.
    const qsizetype n = std::max(a.size(), b.size());
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= x ^ y;
    }
    return n > 0 && diff == 0;
}

struct Server::Client {
    std::unique_ptr<QWebSocket> ws;
    qint64 lastCatchUpMs = -kCatchUpMinIntervalMs;
    bool dead = false;
};

Server::Server(QString databaseName, QString apiDatabaseName, db::ConnectionSpec spec, stats::Calendar calendar,
               ServerOptions options, QObject *parent)
    : QAbstractHttpServer(parent), databaseName_(databaseName), apiDatabaseName_(std::move(apiDatabaseName)),
      view_(databaseName, std::move(calendar)), options_(std::move(options))
{
    initDashboardResources();
    apiThread_ = new QThread(this);
    apiWorker_ = new QObject;
    apiWorker_->moveToThread(apiThread_);
    connect(apiThread_, &QThread::finished, apiWorker_, &QObject::deleteLater);
    apiThread_->start();
    feed_ = new ChangeFeed(databaseName_, std::move(spec), this);
    connect(feed_, &ChangeFeed::check, this, &Server::readNewRows);
    connect(feed_, &ChangeFeed::notified, this, &Server::readKey);
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &Server::acceptWebSockets);
    summaryTimer_.setSingleShot(true);
    readSoon_.setSingleShot(true);
    connect(&readSoon_, &QTimer::timeout, this, &Server::readNewRows);
    connect(&summaryTimer_, &QTimer::timeout, this, &Server::pushSummary);
    connect(&heartbeat_, &QTimer::timeout, this, &Server::pushSummary);
    connect(&chartTimer_, &QTimer::timeout, this, &Server::pushChart);
}

Server::~Server()
{
    apiThread_->quit();
    apiThread_->wait();
    for (auto &c : clients_)
        if (c->ws)
            c->ws->disconnect(this);
}

quint16 Server::start()
{
    tcp_ = new LimitedTcpServer(options_.limits, this);
    if (!tcp_->listen(options_.address, options_.port))
        throw kaldo::Exception(QStringLiteral("cannot listen on %1:%2: %3 (is another program on that port? is the "
                                              "address one of this machine's?)")
                                   .arg(options_.address.toString())
                                   .arg(options_.port)
                                   .arg(tcp_->errorString()));
    bind(tcp_);
    try {
        lastKey_ = stats::lastKey(databaseName_);
        summaryCache_ = summaryMessage();
        chartCache_ = chartMessage();
    } catch (const kaldo::Exception &e) {
        databaseFailed(QStringLiteral("reading the plant"), e.message());
    }
    feed_->start();
    heartbeat_.start(kSummaryEveryMs);
    chartTimer_.start(kChartEveryMs);
    return tcp_->serverPort();
}

// --- HTTP -------------------------------------------------------------------

bool Server::authorised(const QList<QPair<QByteArray, QByteArray>> &headers) const
{
    if (options_.token.isEmpty())
        return true;
    const QByteArray auth = headerValue(headers, "Authorization").trimmed();
    if (auth.startsWith("Bearer ") && sameToken(auth.mid(7).trimmed(), options_.token))
        return true;
    for (const auto &[k, v] : headers) {
        if (k.compare("Cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &part : v.split(';')) {
            const QByteArray p = part.trimmed();
            if (p.startsWith(QByteArray(kCookie) + '=') && sameToken(p.mid(qsizetype(strlen(kCookie)) + 1), options_.token))
                return true;
        }
    }
    return false;
}

bool Server::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // A WebSocket's opening request, on any path: taken (answered by the
    // WebSocket side, which checks the token on the new socket).
    if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0)
        return true;
    QHttpServerResponder r = makeResponder(request, socket);
    const QString path = request.url().path();
    try {
        if (request.method() != QHttpServerRequest::Method::Get) {
            replyError(r, Status::MethodNotAllowed, QStringLiteral("only GET is served"), {{"Allow", "GET"}});
            return true;
        }
        if (path == QLatin1String("/login")) {
            const auto p = parameters(request.query(), {QStringLiteral("token")});
            const QByteArray token = p.count(QStringLiteral("token")) ? p.at(QStringLiteral("token")).toUtf8() : QByteArray();
            if (!options_.token.isEmpty() && !sameToken(token, options_.token)) {
                replyError(r, Status::Unauthorized, QStringLiteral("wrong or missing token"));
                return true;
            }
            std::vector<std::pair<QByteArray, QByteArray>> h{{"Location", "/"}};
            if (!options_.token.isEmpty())
                h.push_back({"Set-Cookie", QByteArray(kCookie) + '=' + options_.token + "; Path=/; HttpOnly; SameSite=Strict"});
            reply(r, Status::SeeOther, "text/plain", "to the dashboard\n", h);
            return true;
        }
        if (!authorised(request.headers())) {
            replyError(r, Status::Unauthorized,
                       QStringLiteral("a token is needed: an Authorization: Bearer header, or open /login?token=..."),
                       {{"WWW-Authenticate", "Bearer"}});
            return true;
        }
        for (const StaticFile &f : kFiles) {
            if (path != QLatin1String(f.path))
                continue;
            parameters(request.query(), {});
            QFile file(QString::fromLatin1(f.resource));
            if (!file.open(QIODevice::ReadOnly)) {
                replyError(r, Status::InternalServerError, QStringLiteral("%1 is missing from the program").arg(path));
                return true;
            }
            reply(r, Status::Ok, f.mime, file.readAll(),
                  {{"Content-Security-Policy", "default-src 'self'; connect-src 'self' ws: wss:; img-src 'self' data:"}});
            return true;
        }
        if (path == QLatin1String("/api/lines")) {
            parameters(request.query(), {});
            // The figures of the last second, as the pages have them: a
            // program that asks often costs the plant nothing more.
            if (summaryCache_.isEmpty() || QDateTime::currentMSecsSinceEpoch() - lastSummaryMs_ > kSummaryMinIntervalMs)
                pushSummary();
            if (summaryCache_.isEmpty())
                throw kaldo::Exception(databaseError_);
            reply(r, Status::Ok, "application/json", summaryCache_);
            return true;
        }
        if (path == QLatin1String("/api/boxes")) {
            const auto p = parameters(request.query(), {QStringLiteral("after"), QStringLiteral("limit")});
            const qint64 after = p.count(QStringLiteral("after")) ? wholeNumber(QStringLiteral("after"), p.at(QStringLiteral("after")), 0, 999999999999999) : 0;
            const int limit = p.count(QStringLiteral("limit")) ? int(wholeNumber(QStringLiteral("limit"), p.at(QStringLiteral("limit")), 1, options_.limits.maxApiBoxes)) : 100;
            answerFromApiThread(std::move(r), socket, path, [after, limit](const QString &db) {
                const auto rows = stats::rowsAfter(db, after, limit);
                return jsonBytes({{QStringLiteral("after"), double(after)},
                                  {QStringLiteral("boxes"), PlantView::boxesJson(rows)},
                                  {QStringLiteral("last_key"), double(rows.empty() ? after : rows.back().key)},
                                  {QStringLiteral("more"), int(rows.size()) == limit}});
            });
            return true;
        }
        if (path == QLatin1String("/api/stats")) {
            const auto p = parameters(request.query(), {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("line")});
            stats::Filter f;
            std::optional<db::TDateTime> from, to;
            if (p.count(QStringLiteral("from")))
                from = dayParameter(QStringLiteral("from"), p.at(QStringLiteral("from")));
            if (p.count(QStringLiteral("to")))
                to = dayParameter(QStringLiteral("to"), p.at(QStringLiteral("to")));
            if (p.count(QStringLiteral("line")))
                f.line = wholeNumber(QStringLiteral("line"), p.at(QStringLiteral("line")), 1, 9999999999);
            if (from && to && *from > *to)
                throw BadParameter{QStringLiteral("from= is after to=")};
            if (from && to && *to - *from >= options_.limits.maxReportDays)
                throw BadParameter{QStringLiteral("from= to to= spans more than %1 days").arg(options_.limits.maxReportDays)};
            // As kaldo stats counts them: the day-start hour of the line's
            // company (else of DEFAULT_COMPANY), today by the server's clock.
            answerFromApiThread(std::move(r), socket, path, [f, from, to, calendar = view_.calendar(),
                                                  company = options_.company](const QString &db) mutable {
                calendar.dayStart = stats::dayStartOf(db, f.line, company);
                const db::TDateTime today = std::floor(stats::serverNow(db) - calendar.dayStartFraction());
                f.toDay = to ? *to : std::max(today, from.value_or(today));
                f.fromDay = from ? *from : f.toDay;
                return jsonBytes(stats::reportJson(stats::computeReport(db, f, stats::Grouping::Line, calendar)));
            });
            return true;
        }
    } catch (const BadParameter &e) {
        replyError(r, Status::BadRequest, e.message);
        return true;
    } catch (const kaldo::Exception &e) {
        databaseFailed(QStringLiteral("answering ") + path, e.message());
        replyError(r, Status::ServiceUnavailable, QStringLiteral("the plant database did not answer: ") + e.message());
        return true;
    }
    return false;
}

void Server::answerFromApiThread(QHttpServerResponder &&r, QTcpSocket *socket, const QString &path,
                                 std::function<QByteArray(const QString &)> work)
{
    auto responder = std::make_shared<QHttpServerResponder>(std::move(r));
    if (apiPending_ >= options_.limits.maxPendingApiCalls) {
        replyError(*responder, Status::ServiceUnavailable,
                   QStringLiteral("%1 calls of the API are already waiting; ask again later").arg(apiPending_),
                   {{"Retry-After", "1"}});
        return;
    }
    ++apiPending_;
    QPointer<QTcpSocket> alive(socket);
    QMetaObject::invokeMethod(apiWorker_, [this, work = std::move(work), responder, alive, path] {
        QByteArray body;
        QString failure;
        try {
            body = work(apiDatabaseName_);
        } catch (const kaldo::Exception &e) {
            failure = e.message();
        }
        // The answer is written on the server's thread, if the client is
        // still there (it may have been cut off by the time limit).
        QMetaObject::invokeMethod(this, [this, body, failure, responder, alive, path] {
            --apiPending_;
            if (!failure.isEmpty())
                databaseFailed(QStringLiteral("answering ") + path, failure);
            if (!alive)
                return;
            if (failure.isEmpty())
                reply(*responder, Status::Ok, "application/json", body);
            else
                replyError(*responder, Status::ServiceUnavailable, QStringLiteral("the plant database did not answer: ") + failure);
        });
    });
}

void Server::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponder r = makeResponder(request, socket);
    replyError(r, Status::NotFound, QStringLiteral("nothing at %1 (the page is at /, the API under /api/)").arg(request.url().path().left(80)));
}

// --- WebSocket ------------------------------------------------------------

void Server::acceptWebSockets()
{
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> ws = nextPendingWebSocketConnection();
        if (!ws)
            continue;
        const QNetworkRequest req = ws->request();
        QList<QPair<QByteArray, QByteArray>> headers;
        for (const QByteArray &name : req.rawHeaderList())
            headers.append({name, req.rawHeader(name)});
        if (!authorised(headers)) {
            ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("a token is needed"));
            ws.release()->deleteLater();
            continue;
        }
        // A page of another site may not open it with our cookie.
        const QByteArray origin = headerValue(headers, "Origin");
        const QByteArray host = headerValue(headers, "Host");
        if (!origin.isEmpty() && !host.isEmpty() && QUrl(QString::fromLatin1(origin)).authority().toLatin1() != host) {
            ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("another site's page"));
            ws.release()->deleteLater();
            continue;
        }
        if (int(clients_.size()) >= options_.limits.maxClients) {
            ws->close(QWebSocketProtocol::CloseCode(1013), QStringLiteral("too many pages open"));
            ws.release()->deleteLater();
            continue;
        }
        ws->setMaxAllowedIncomingMessageSize(quint64(options_.limits.maxMessageBytes));
        ws->setMaxAllowedIncomingFrameSize(quint64(options_.limits.maxMessageBytes));
        auto c = std::make_unique<Client>();
        Client *raw = c.get();
        c->ws = std::move(ws);
        connect(raw->ws.get(), &QWebSocket::textMessageReceived, this, [this, raw](const QString &t) { onClientMessage(raw, t); });
        connect(raw->ws.get(), &QWebSocket::binaryMessageReceived, this, [this, raw] { dropClient(raw, "sent a binary message"); });
        connect(raw->ws.get(), &QWebSocket::disconnected, this, [this, raw] { dropClient(raw, nullptr); });
        clients_.push_back(std::move(c));
        send(raw, jsonBytes({{QStringLiteral("type"), QStringLiteral("hello")}, {QStringLiteral("last_key"), double(lastKey_)}}));
        if (!summaryCache_.isEmpty())
            send(raw, summaryCache_);
        if (!chartCache_.isEmpty())
            send(raw, chartCache_);
    }
}

void Server::onClientMessage(Client *c, const QString &text)
{
    if (c->dead)
        return;
    const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
    if (o.contains(QStringLiteral("ping"))) {
        send(c, jsonBytes({{QStringLiteral("type"), QStringLiteral("pong")}, {QStringLiteral("ping"), o.value(QStringLiteral("ping"))}}));
        return;
    }
    const QJsonValue after = o.value(QStringLiteral("after"));
    if (!after.isDouble() || after.toDouble() < 0 || after.toDouble() != std::floor(after.toDouble())) {
        dropClient(c, "sent a message that is not {\"after\": KEY} or {\"ping\": ...}");
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - c->lastCatchUpMs < kCatchUpMinIntervalMs) {
        dropClient(c, "asked to catch up more than once a second");
        return;
    }
    c->lastCatchUpMs = now;
    // What the page missed: the rows after its key, or, when they are more
    // than the page shows, the latest ones instead (the counts come with
    // every summary; the page adds up nothing itself).
    try {
        const auto k = qint64(after.toDouble());
        std::vector<stats::LogRow> rows;
        bool reset = false;
        if (k > 0)
            rows = stats::rowsAfter(databaseName_, k, kLatestBoxes + 1);
        if (k == 0 || int(rows.size()) > kLatestBoxes) {
            rows = stats::latestRows(databaseName_, kLatestBoxes);
            std::reverse(rows.begin(), rows.end());
            reset = true;
        }
        send(c, jsonBytes({{QStringLiteral("type"), QStringLiteral("boxes")},
                           {QStringLiteral("reset"), reset},
                           {QStringLiteral("boxes"), PlantView::boxesJson(rows)}}));
    } catch (const kaldo::Exception &e) {
        databaseFailed(QStringLiteral("catching a page up"), e.message());
    }
}

void Server::dropClient(Client *c, const char *why)
{
    if (c->dead)
        return;
    c->dead = true;
    if (why)
        logLine(QStringLiteral("a page at %1 was dropped: %2").arg(c->ws->peerAddress().toString(), QLatin1String(why)));
    c->ws->disconnect(this);
    c->ws->abort();
    // Freed once the signal that brought us here has returned.
    QTimer::singleShot(0, this, [this] {
        auto it = std::stable_partition(clients_.begin(), clients_.end(), [](const auto &x) { return !x->dead; });
        for (auto i = it; i != clients_.end(); ++i)
            (*i)->ws.release()->deleteLater();
        clients_.erase(it, clients_.end());
    });
}

void Server::send(Client *c, const QByteArray &message)
{
    if (c->dead)
        return;
    // What it has not taken yet of the messages before: a page that reads
    // falls behind by a message or two at most.
    if (c->ws->bytesToWrite() > options_.limits.maxQueuedBytes) {
        dropClient(c, "it reads too slowly (its unsent data passed the limit)");
        return;
    }
    c->ws->sendTextMessage(QString::fromUtf8(message));
}

void Server::broadcast(const QByteArray &message)
{
    // dropClient only marks: the list stays as it is while we go through it.
    for (size_t i = 0; i < clients_.size(); ++i)
        send(clients_[i].get(), message);
}

// --- What changed ---------------------------------------------------------

void Server::readNewRows()
{
    try {
        const auto rows = stats::rowsAfter(databaseName_, lastKey_, kRowsPerRead);
        if (!databaseError_.isEmpty()) {
            databaseError_.clear();
            logLine(QStringLiteral("the plant database answers again"));
            scheduleSummary();
        }
        if (rows.empty())
            return;
        lastKey_ = rows.back().key;
        for (const auto &r : rows)
            remember(r.key);
        broadcast(jsonBytes({{QStringLiteral("type"), QStringLiteral("boxes")}, {QStringLiteral("boxes"), PlantView::boxesJson(rows)}}));
        scheduleSummary();
        // More of them (the plant after an outage of the server): the next
        // part once the sockets had time to take this one, so that a page
        // that reads is never taken for one that does not.
        if (int(rows.size()) == kRowsPerRead)
            readSoon_.start(kNextPartMs);
    } catch (const kaldo::Exception &e) {
        databaseFailed(QStringLiteral("reading new boxes"), e.message());
    }
}

void Server::readKey(qint64 key)
{
    // A burst of notifications (a statement of many rows) is one read.
    if (key > lastKey_) {
        if (!readSoon_.isActive())
            readSoon_.start(0);
        return;
    }
    if (sent_.count(key))
        return;
    // A row whose key was taken before the last one read but committed
    // after it (two stations at once): it is sent on its own.
    try {
        if (const auto row = stats::rowByKey(databaseName_, key)) {
            remember(key);
            broadcast(jsonBytes({{QStringLiteral("type"), QStringLiteral("boxes")},
                                 {QStringLiteral("boxes"), QJsonArray{PlantView::boxJson(*row)}}}));
            scheduleSummary();
        }
    } catch (const kaldo::Exception &e) {
        databaseFailed(QStringLiteral("reading a box"), e.message());
    }
}

void Server::remember(qint64 key)
{
    sent_.insert(key);
    while (sent_.size() > kSentKeysKept)
        sent_.erase(sent_.begin());
}

void Server::scheduleSummary()
{
    if (summaryTimer_.isActive())
        return;
    // A plant whose day takes long to add up gets its figures less often;
    // the boxes themselves are pushed as they come.
    const qint64 interval = std::max<qint64>(kSummaryMinIntervalMs, kSummaryCostShare * lastSummaryCostMs_);
    const qint64 since = QDateTime::currentMSecsSinceEpoch() - lastSummaryMs_;
    summaryTimer_.start(int(std::clamp<qint64>(interval - since, 0, interval)));
}

void Server::pushSummary()
{
    // The cost is this thread's processor time (the share of a core the
    // figures take here), not the time on the clock, which a busy machine
    // or a slow database server stretches.
    const double before = threadCpuMs();
    const QByteArray m = summaryMessage();
    lastSummaryCostMs_ = qint64(threadCpuMs() - before + 0.5);
    lastSummaryMs_ = QDateTime::currentMSecsSinceEpoch();
    if (!m.isEmpty()) {
        summaryCache_ = m;
        broadcast(m);
    }
}

void Server::pushChart()
{
    const QByteArray m = chartMessage();
    if (!m.isEmpty()) {
        chartCache_ = m;
        broadcast(m);
    }
}

QByteArray Server::summaryMessage()
{
    try {
        QJsonObject o = view_.summary();
        o.insert(QStringLiteral("type"), QStringLiteral("summary"));
        o.insert(QStringLiteral("last_key"), double(lastKey_));
        return jsonBytes(o);
    } catch (const kaldo::Exception &e) {
        databaseFailed(QStringLiteral("adding up today's figures"), e.message());
        return {};
    }
}

QByteArray Server::chartMessage()
{
    try {
        QJsonObject o = view_.chart();
        o.insert(QStringLiteral("type"), QStringLiteral("chart"));
        return jsonBytes(o);
    } catch (const kaldo::Exception &e) {
        databaseFailed(QStringLiteral("counting boxes per minute"), e.message());
        return {};
    }
}

void Server::databaseFailed(const QString &what, const QString &message)
{
    if (databaseError_ != message)
        logLine(QStringLiteral("the plant database failed while %1: %2 (check the server and the --db URL; the "
                               "dashboard tries again at the next change)")
                    .arg(what, message));
    databaseError_ = message;
    broadcast(jsonBytes({{QStringLiteral("type"), QStringLiteral("status")}, {QStringLiteral("database_error"), message}}));
}

}  // namespace kaldo::dashboard

#include "server.moc"
