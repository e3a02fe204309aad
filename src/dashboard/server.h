// The dashboard's web server: the page (web/, Qt resources), the JSON API
// and the WebSocket that pushes each new box to every open page.
//
//   GET /                       the page
//   GET /login?token=TOKEN      sets the token's cookie and opens the page
//   GET /api/lines              every active line's tile (today)
//   GET /api/stats?from=&to=&line=   the report of kaldo stats --format json
//   GET /api/boxes?after=KEY&limit=N the log's rows after a key
//   WebSocket (any path)        {"after": KEY} -> boxes, summaries, charts
//
// Everything runs on the thread that owns the server and the named
// connection; statements only read. A client is never waited for: a
// request larger than its limit or slower than its time is cut off, and a
// WebSocket client whose unsent data passes its limit is dropped, so no
// client holds back the others.
#pragma once

#include "dashboard/plant_view.h"
#include "db/backend.h"

#include <QAbstractHttpServer>
#include <QHttpServerResponder>
#include <QHostAddress>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class QWebSocket;
class QTcpServer;

namespace kaldo::dashboard {

class ChangeFeed;

struct Limits {
    int maxConnections = 256;            // TCP connections at once (pages, API calls)
    qint64 maxRequestBytes = 16 * 1024;  // one HTTP request, head and body
    int requestTimeoutMs = 10000;        // from a request's first byte to its answer; idle keep-alive too
    int maxClients = 200;                // WebSocket clients at once
    qint64 maxMessageBytes = 4096;       // one message from a WebSocket client
    qint64 maxQueuedBytes = 1 << 20;     // unsent data to one WebSocket client before it is dropped
    int maxApiBoxes = 1000;              // limit= of /api/boxes
    int maxPendingApiCalls = 4;          // /api/boxes and /api/stats waiting or running at once
    int maxReportDays = 366;             // from= .. to= of /api/stats
};

struct ServerOptions {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 8080;
    QByteArray token;   // empty: no token asked (loopback only)
    int64_t company = 1; // whose day-start hour /api/stats counts days by without line=
    Limits limits;
};

// Compares two byte strings in a time that depends on their lengths only.
bool sameToken(const QByteArray &a, const QByteArray &b);

class Server : public QAbstractHttpServer {
    Q_OBJECT
public:
    // Reads on the open connection databaseName; the listening session
    // (PostgreSQL) is opened with the URL and account given. The API's
    // boxes and reports are read on apiDatabaseName, another open
    // connection, by a thread of their own, so that a long report never
    // holds back the pushes.
    Server(QString databaseName, QString apiDatabaseName, db::ConnectionSpec spec, stats::Calendar calendar,
           ServerOptions options, QObject *parent = nullptr);
    ~Server() override;

    // Listens; the port (the one given, or the one chosen for port 0).
    // Throws kaldo::Exception naming the address when it cannot.
    quint16 start();
    int clientCount() const { return int(clients_.size()); }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Client;

    bool authorised(const QList<QPair<QByteArray, QByteArray>> &headers) const;
    void acceptWebSockets();
    void onClientMessage(Client *c, const QString &text);
    void dropClient(Client *c, const char *why);
    void send(Client *c, const QByteArray &message);
    void broadcast(const QByteArray &message);

    // What changed in the log: rows above the last key read (and a key a
    // notification names that was read past), then a summary soon after.
    void readNewRows();
    void readKey(qint64 key);
    void remember(qint64 key);
    void scheduleSummary();
    void pushSummary();
    void pushChart();
    QByteArray summaryMessage();
    QByteArray chartMessage();
    void databaseFailed(const QString &what, const QString &message);
    // Answers a request with what work returns (JSON) when the API's thread
    // has run it; 503 when too many wait.
    void answerFromApiThread(QHttpServerResponder &&responder, QTcpSocket *socket, const QString &path,
                             std::function<QByteArray(const QString &apiDatabaseName)> work);

    QString databaseName_, apiDatabaseName_;
    PlantView view_;
    QThread *apiThread_ = nullptr;
    QObject *apiWorker_ = nullptr;   // lives on apiThread_
    int apiPending_ = 0;
    ServerOptions options_;
    QTcpServer *tcp_ = nullptr;
    ChangeFeed *feed_ = nullptr;
    std::vector<std::unique_ptr<Client>> clients_;
    qint64 lastKey_ = 0;
    std::set<qint64> sent_;   // the keys sent lately (a notification of one is not sent again)
    QTimer summaryTimer_, chartTimer_, heartbeat_, readSoon_;
    qint64 lastSummaryMs_ = 0;
    qint64 lastSummaryCostMs_ = 0;
    QByteArray summaryCache_, chartCache_;
    QString databaseError_;
};

}  // namespace kaldo::dashboard
