// The dashboard's server on the demo plant, on both backends: every
// endpoint against the statistics layer, bad parameters, the token, the
// request and message limits, the pushes of new boxes (PostgreSQL's NOTIFY,
// SQLite's poll), a page catching up from its last key, and a WebSocket
// client that stops reading while another goes on receiving every box.
#include "support/db_fixture.h"

#include "dashboard/server.h"
#include "db/formats.h"
#include "db/query.h"
#include "stats/latest.h"
#include "stats/report_json.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QWebSocket>

#include <arpa/inet.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using kaldo::dashboard::Server;
using kaldo::dashboard::ServerOptions;

bool waitUntil(const std::function<bool()> &cond, int ms = 5000)
{
    QDeadlineTimer limit(ms);
    while (!cond()) {
        if (limit.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

struct Reply {
    int status = 0;
    QByteArray head, body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// One request on a connection of its own; the raw text is sent as given.
Reply request(quint16 port, const QByteArray &raw)
{
    // What the handlers write outlives the socket, which may say it
    // disconnected as it is destroyed.
    QByteArray got;
    bool closed = false;
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    QObject::connect(&s, &QTcpSocket::readyRead, [&] { got += s.readAll(); });
    QObject::connect(&s, &QTcpSocket::disconnected, [&] { closed = true; });
    if (!waitUntil([&] { return s.state() == QAbstractSocket::ConnectedState; }))
        return {};
    s.write(raw);
    // The whole answer: its head and Content-Length bytes (the server keeps
    // the connection), or what came before the server closed it.
    auto complete = [&] {
        const qsizetype split = got.indexOf("\r\n\r\n");
        if (split < 0)
            return false;
        const qsizetype at = got.indexOf("Content-Length: ");
        return at >= 0 && at < split && got.size() - split - 4 >= got.mid(at + 16, got.indexOf("\r\n", at) - at - 16).toLongLong();
    };
    waitUntil([&] { return closed || complete(); }, 10000);
    Reply r;
    const qsizetype split = got.indexOf("\r\n\r\n");
    r.head = got.left(split);
    r.body = split < 0 ? QByteArray() : got.mid(split + 4);
    r.status = got.startsWith("HTTP/1.1 ") ? got.mid(9, 3).toInt() : 0;
    return r;
}

Reply get(quint16 port, const QByteArray &path, const QByteArray &headers = {})
{
    return request(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n");
}

// A page: a WebSocket client that keeps what it is sent.
class Page {
public:
    Page(quint16 port, const QByteArray &authorization = {})
    {
        QNetworkRequest req(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(port)));
        if (!authorization.isEmpty())
            req.setRawHeader("Authorization", authorization);
        QObject::connect(&ws, &QWebSocket::textMessageReceived, [this](const QString &t) {
            messages.push_back(QJsonDocument::fromJson(t.toUtf8()).object());
        });
        QObject::connect(&ws, &QWebSocket::disconnected, [this] { closed = true; });
        ws.open(req);
    }
    bool waitFor(const QString &type, int ms = 5000)
    {
        return waitUntil([&] { return count(type) > 0; }, ms);
    }
    int count(const QString &type) const
    {
        return int(std::count_if(messages.begin(), messages.end(), [&](const QJsonObject &m) { return m.value("type").toString() == type; }));
    }
    // Every box key pushed, in order.
    std::vector<qint64> keys() const
    {
        std::vector<qint64> out;
        for (const auto &m : messages)
            if (m.value("type").toString() == QLatin1String("boxes"))
                for (const auto &b : m.value("boxes").toArray())
                    out.push_back(qint64(b.toObject().value("key").toDouble()));
        return out;
    }
    QJsonObject last(const QString &type) const
    {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
            if (it->value("type").toString() == type)
                return *it;
        return {};
    }
    std::vector<QJsonObject> messages;
    bool closed = false;
    QWebSocket ws;   // last: destroyed first, while what its handlers write lives
};

class DashboardServer : public kaldo::test::DemoPlantTest {
protected:
    void SetUp() override
    {
        DemoPlantTest::SetUp();
        if (HasFatalFailure())
            return;
        calendar.dayStart = kaldo::stats::dayStartOf(db->databaseName(), std::nullopt, 1);
    }
    void TearDown() override
    {
        server.reset();
        api.reset();
        DemoPlantTest::TearDown();
    }

    quint16 startServer(ServerOptions options = {})
    {
        options.port = 0;
        kaldo::db::ConnectionSpec spec;
        spec.url = scratch->url();
        if (!api)
            api = openSecondSession(QStringLiteral("DashboardApi"));
        server = std::make_unique<Server>(db->databaseName(), api->databaseName(), spec, calendar, options);
        return server->start();
    }

    qint64 lastKey() { return kaldo::stats::lastKey(db->databaseName()); }

    // A box of line 2, registered or rejected, committed now.
    qint64 insertBox(const QString &message = QStringLiteral("ERROR_0001: Não leitura de pré-etiqueta na balança"))
    {
        const qint64 key = lastKey() + 1;
        db->execute(QStringLiteral("INSERT INTO KALDO_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO, "
                                   "DATA_CRIACAO, MENSAGEM_ERRO) VALUES (:ID, 2, SYSDATE, :MENSAGEM)"),
                    {{QStringLiteral("ID"), kaldo::db::Variant::fromInt64(key)},
                     {QStringLiteral("MENSAGEM"), kaldo::db::Variant::fromWideString(message)}});
        return key;
    }

    kaldo::stats::Calendar calendar;
    std::unique_ptr<kaldo::db::TDatabase> api;   // the API's connection
    std::unique_ptr<Server> server;
};

TEST_P(DashboardServer, EndpointsAnswerWhatTheStatisticsSay)
{
    const quint16 port = startServer();

    const Reply page = get(port, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.head.contains("text/html"));
    EXPECT_TRUE(page.body.contains("/dashboard.js"));
    for (const char *asset : {"/dashboard.js", "/dashboard.css", "/uplot.min.js", "/uplot.min.css"})
        EXPECT_EQ(get(port, asset).status, 200) << asset;

    // The tiles: every active line, each with the figures of today's report.
    const QJsonObject lines = get(port, "/api/lines").json();
    const auto active = kaldo::stats::activeLines(db->databaseName());
    ASSERT_EQ(lines.value("lines").toArray().size(), qsizetype(active.size()));
    kaldo::stats::Filter today;
    today.fromDay = today.toDay = kaldo::db::encodeDate(lines.value("day").toString().left(4).toInt(),
                                                        lines.value("day").toString().mid(5, 2).toInt(),
                                                        lines.value("day").toString().mid(8, 2).toInt());
    const auto report = kaldo::stats::computeReport(db->databaseName(), today, kaldo::stats::Grouping::Line, calendar);
    int withBoxes = 0;
    for (const auto &t : lines.value("lines").toArray()) {
        const QJsonObject tile = t.toObject();
        int64_t registered = 0, rejected = 0;
        for (const auto &g : report.lines)
            if (!g.key1.isNull() && g.key1.toInt64() == qint64(tile.value("id").toDouble())) {
                registered = g.registered;
                rejected = g.rejected;
            }
        EXPECT_EQ(qint64(tile.value("registered").toDouble()), registered) << "line " << tile.value("id").toDouble();
        EXPECT_EQ(qint64(tile.value("rejected").toDouble()), rejected) << "line " << tile.value("id").toDouble();
        withBoxes += registered + rejected > 0;
    }
    EXPECT_GT(withBoxes, 0) << "the demo plant has today's boxes";

    // The report is kaldo stats --format json's, to the byte.
    const Reply stats = get(port, "/api/stats");
    ASSERT_EQ(stats.status, 200) << stats.body.constData();
    EXPECT_EQ(stats.json(), kaldo::stats::reportJson(report));

    // The boxes after a key, ascending, as many as asked.
    const auto all = kaldo::stats::latestRows(db->databaseName(), 1000);
    ASSERT_GE(all.size(), 4u);
    const qint64 from = all[3].key;   // the fourth newest: three after it
    const QJsonObject boxes = get(port, "/api/boxes?after=" + QByteArray::number(from) + "&limit=2").json();
    const QJsonArray b = boxes.value("boxes").toArray();
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(qint64(b[0].toObject().value("key").toDouble()), all[2].key);
    EXPECT_EQ(qint64(b[1].toObject().value("key").toDouble()), all[1].key);
    EXPECT_TRUE(boxes.value("more").toBool());
    EXPECT_EQ(get(port, "/api/boxes?after=" + QByteArray::number(all[0].key)).json().value("boxes").toArray().size(), 0);
}

TEST_P(DashboardServer, BadParametersAre400WithTheirName)
{
    const quint16 port = startServer();
    struct Case {
        const char *path;
        const char *named;   // what the message must name
    };
    const Case cases[] = {
        {"/api/boxes?limit=0", "limit"},
        {"/api/boxes?limit=1001", "limit"},
        {"/api/boxes?limit=abc", "limit"},
        {"/api/boxes?after=-1", "after"},
        {"/api/boxes?after=1&after=2", "after"},
        {"/api/boxes?after=1%27%20OR%201=1", "after"},
        {"/api/boxes?colour=red", "colour"},
        {"/api/stats?from=2024-13-01", "from"},
        {"/api/stats?to=31/02/2024", "to"},
        {"/api/stats?from=2024-03-02&to=2024-03-01", "from"},
        {"/api/stats?from=2020-01-01&to=2024-01-01", "366"},
        {"/api/stats?line=0", "line"},
        {"/api/stats?line=2;DROP", "line"},
        {"/api/lines?line=2", "line"},
    };
    for (const Case &c : cases) {
        const Reply r = get(port, c.path);
        EXPECT_EQ(r.status, 400) << c.path;
        EXPECT_TRUE(r.json().value("error").toString().contains(QLatin1String(c.named))) << c.path << ": " << r.body.constData();
    }
    EXPECT_EQ(request(port, "POST /api/lines HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n").status, 405);
    EXPECT_EQ(get(port, "/etc/passwd").status, 404);
    // The plant is still there and whole.
    EXPECT_EQ(get(port, "/api/boxes?limit=1").status, 200);
}

TEST_P(DashboardServer, EveryRequestNeedsTheToken)
{
    ServerOptions o;
    o.token = "s3cret-token-of-the-plant";
    const quint16 port = startServer(o);
    struct Case {
        const char *what;
        QByteArray path, headers;
        int status;
    };
    const Case cases[] = {
        {"no token", "/api/lines", "", 401},
        {"no token, page", "/", "", 401},
        {"wrong bearer", "/api/lines", "Authorization: Bearer s3cret-token-of-the-plant-not\r\n", 401},
        {"a prefix of it", "/api/lines", "Authorization: Bearer s3cret\r\n", 401},
        {"bearer", "/api/lines", "Authorization: Bearer s3cret-token-of-the-plant\r\n", 200},
        {"cookie", "/api/boxes?limit=1", "Cookie: a=b; kaldo_token=s3cret-token-of-the-plant\r\n", 200},
        {"wrong cookie", "/api/boxes", "Cookie: kaldo_token=nope\r\n", 401},
        {"login, wrong", "/login?token=nope", "", 401},
    };
    for (const Case &c : cases)
        EXPECT_EQ(get(port, c.path, c.headers).status, c.status) << c.what;
    const Reply login = get(port, "/login?token=s3cret-token-of-the-plant");
    EXPECT_EQ(login.status, 303);
    EXPECT_TRUE(login.head.contains("Set-Cookie: kaldo_token=s3cret-token-of-the-plant; Path=/; HttpOnly; SameSite=Strict"));

    Page without(port);
    EXPECT_TRUE(waitUntil([&] { return without.closed; }));
    EXPECT_EQ(without.count("hello"), 0);
    Page with(port, "Bearer s3cret-token-of-the-plant");
    EXPECT_TRUE(with.waitFor("summary"));
}

TEST_P(DashboardServer, OversizedAndStalledRequestsAreCutOff)
{
    ServerOptions o;
    o.limits.requestTimeoutMs = 500;
    const quint16 port = startServer(o);
    const Reply big = get(port, "/api/lines", "X-Filler: " + QByteArray(40000, 'a') + "\r\n");
    EXPECT_EQ(big.status, 413);

    // Half a request, then nothing: the server closes it.
    bool closed = false;
    QTcpSocket stalled;
    QObject::connect(&stalled, &QTcpSocket::disconnected, [&] { closed = true; });
    stalled.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitUntil([&] { return stalled.state() == QAbstractSocket::ConnectedState; }));
    stalled.write("GET /api/lines HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    EXPECT_TRUE(waitUntil([&] { return closed; }, 5000));

    // A WebSocket message above the limit drops that page only.
    Page hostile(port), fine(port);
    ASSERT_TRUE(hostile.waitFor("hello"));
    ASSERT_TRUE(fine.waitFor("hello"));
    hostile.ws.sendTextMessage(QString(20000, QLatin1Char('x')));
    EXPECT_TRUE(waitUntil([&] { return hostile.closed; }));
    // A page outlives the requests' time limit: it is a WebSocket now.
    waitUntil([] { return false; }, 3 * o.limits.requestTimeoutMs);
    const qint64 key = insertBox();
    EXPECT_TRUE(waitUntil([&] { auto k = fine.keys(); return std::find(k.begin(), k.end(), key) != k.end(); }));
    EXPECT_FALSE(fine.closed);
}

TEST_P(DashboardServer, TheApiThreadTakesNoMoreCallsThanItsLimit)
{
    ServerOptions o;
    o.limits.maxPendingApiCalls = 0;
    const quint16 port = startServer(o);
    for (const char *path : {"/api/boxes", "/api/stats"}) {
        const Reply r = get(port, path);
        EXPECT_EQ(r.status, 503) << path;
        EXPECT_TRUE(r.head.contains("Retry-After: 1")) << path;
    }
    // The pages' figures do not wait on that thread.
    EXPECT_EQ(get(port, "/api/lines").status, 200);
}

TEST_P(DashboardServer, NewBoxesReachEveryPageOnceInOrderAndAPageCatchesUp)
{
    const quint16 port = startServer();
    Page a(port), b(port);
    ASSERT_TRUE(a.waitFor("summary"));
    ASSERT_TRUE(b.waitFor("summary"));
    const double before = a.last("summary").value("lines").toArray()[1].toObject().value("rejected").toDouble();
    std::vector<qint64> inserted;
    for (int i = 0; i < 3; ++i)
        inserted.push_back(insertBox());
    for (Page *p : {&a, &b})
        EXPECT_TRUE(waitUntil([&] { return p->keys() == inserted; }, 3000))
            << "pushed: " << p->keys().size() << " keys";
    // The figures follow: line 2 (the second tile) has three more rejections.
    EXPECT_TRUE(waitUntil([&] {
        return a.last("summary").value("lines").toArray()[1].toObject().value("rejected").toDouble() == before + 3;
    }, 3000));

    // A page that saw the first of them asks for what came after.
    Page late(port);
    ASSERT_TRUE(late.waitFor("hello"));
    late.ws.sendTextMessage(QStringLiteral("{\"after\": %1}").arg(inserted[0]));
    ASSERT_TRUE(late.waitFor("boxes"));
    EXPECT_EQ(late.keys(), std::vector<qint64>(inserted.begin() + 1, inserted.end()));
    EXPECT_FALSE(late.last("boxes").value("reset").toBool());
    // A fresh page (key 0) gets the latest boxes, newest last.
    Page fresh(port);
    ASSERT_TRUE(fresh.waitFor("hello"));
    fresh.ws.sendTextMessage(QStringLiteral("{\"after\": 0}"));
    ASSERT_TRUE(fresh.waitFor("boxes"));
    EXPECT_TRUE(fresh.last("boxes").value("reset").toBool());
    EXPECT_EQ(fresh.keys().back(), inserted.back());
}

TEST_P(DashboardServer, AClientThatStopsReadingIsDroppedAndTheOthersGetEveryBox)
{
    ServerOptions o;
    o.limits.maxQueuedBytes = 64 * 1024;
    const quint16 port = startServer(o);
    Page reader(port);
    ASSERT_TRUE(reader.waitFor("summary"));

    // A WebSocket client with a tiny receive window that reads its
    // handshake answer and nothing more.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    const QByteArray hs = "GET /live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    ASSERT_EQ(::write(fd, hs.constData(), size_t(hs.size())), hs.size());
    ASSERT_TRUE(waitUntil([&] { return server->clientCount() == 2; }));

    // Thousands of boxes in a few statements.
    const qint64 first = lastKey() + 1;
    db->execute(QStringLiteral("INSERT INTO KALDO_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO, DATA_CRIACAO, MENSAGEM_ERRO) "
                               "VALUES (:ID, 2, SYSDATE, 'ERROR_0002: Não leitura de peso na balança')"),
                {{QStringLiteral("ID"), kaldo::db::Variant::fromInt64(first)}});
    for (int i = 0; i < 12; ++i)
        db->execute(QStringLiteral("INSERT INTO KALDO_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO, DATA_CRIACAO, MENSAGEM_ERRO) "
                                   "SELECT ID_PRODUCAO_AUTOMATICA + (SELECT MAX(ID_PRODUCAO_AUTOMATICA) FROM KALDO_PCP.PRODUCAO_AUTOMATICA) - :DE + 1, "
                                   "ID_LINHA_PRODUCAO, DATA_CRIACAO, MENSAGEM_ERRO FROM KALDO_PCP.PRODUCAO_AUTOMATICA WHERE ID_PRODUCAO_AUTOMATICA >= :DE"),
                    {{QStringLiteral("DE"), kaldo::db::Variant::fromInt64(first)}});
    const qint64 last = lastKey();
    ASSERT_EQ(last - first + 1, 4096);

    EXPECT_TRUE(waitUntil([&] { return server->clientCount() == 1; }, 15000)) << "the client that does not read is dropped";
    EXPECT_TRUE(waitUntil([&] { auto k = reader.keys(); return !k.empty() && k.back() == last; }, 15000));
    const auto keys = reader.keys();
    std::vector<qint64> expected;
    for (qint64 k = first; k <= last; ++k)
        expected.push_back(k);
    EXPECT_EQ(keys, expected) << "every box once, in order";
    EXPECT_FALSE(reader.closed);
    ::close(fd);
}

TEST(DashboardToken, ComparedWhole)
{
    using kaldo::dashboard::sameToken;
    EXPECT_TRUE(sameToken("abcdefghijklmnop", "abcdefghijklmnop"));
    EXPECT_FALSE(sameToken("abcdefghijklmnop", "abcdefghijklmnoq"));
    EXPECT_FALSE(sameToken("abcdefghijklmnop", "abcdefghijklmno"));
    EXPECT_FALSE(sameToken("abcdefghijklmno", "abcdefghijklmnop"));
    EXPECT_FALSE(sameToken("", ""));
}

KALDO_ON_BOTH_BACKENDS(DashboardServer);

}  // namespace
