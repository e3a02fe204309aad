#include "dashboard/change_feed.h"

#include "platform/exception.h"

#include <QSocketNotifier>
#include <cstdio>
#include <libpq-fe.h>

namespace kaldo::dashboard {

ChangeFeed::ChangeFeed(QString databaseName, db::ConnectionSpec spec, QObject *parent)
    : QObject(parent), databaseName_(std::move(databaseName)), spec_(std::move(spec))
{
    postgres_ = spec_.url.startsWith(QLatin1String("postgres"));
    connect(&poll_, &QTimer::timeout, this, &ChangeFeed::check);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &ChangeFeed::listen);
}

ChangeFeed::~ChangeFeed()
{
    delete notifier_;
}

void ChangeFeed::start()
{
    if (postgres_)
        listen();
    else
        poll_.start(kSqlitePollMs);
}

void ChangeFeed::listen()
{
    try {
        session_ = db::openNativeSession(spec_);
    } catch (const kaldo::Exception &e) {
        dropSession(e.message());
        return;
    }
    auto *conn = static_cast<PGconn *>(session_->handle.native);
    PGresult *res = PQexec(conn, (QByteArray("LISTEN ") + kNotifyChannel).constData());
    const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
    PQclear(res);
    if (!ok) {
        dropSession(QString::fromUtf8(PQerrorMessage(conn)).trimmed());
        return;
    }
    notifier_ = new QSocketNotifier(qintptr(PQsocket(conn)), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ChangeFeed::readNotifications);
    poll_.start(kListenerCheckMs);
    if (dropped_) {
        dropped_ = false;
        std::fprintf(stderr, "kaldo dashboard: listening for new boxes again\n");
        std::fflush(stderr);
    }
    // Rows committed while no session listened.
    emit check();
}

void ChangeFeed::readNotifications()
{
    auto *conn = static_cast<PGconn *>(session_->handle.native);
    if (!PQconsumeInput(conn) || PQstatus(conn) != CONNECTION_OK) {
        dropSession(QString::fromUtf8(PQerrorMessage(conn)).trimmed());
        return;
    }
    while (PGnotify *n = PQnotifies(conn)) {
        bool ok = false;
        const qint64 key = QByteArray(n->extra).toLongLong(&ok);
        PQfreemem(n);
        if (ok)
            emit notified(key);
        else
            emit check();
    }
}

void ChangeFeed::dropSession(const QString &why)
{
    delete notifier_;
    notifier_ = nullptr;
    session_.reset();
    dropped_ = true;
    std::fprintf(stderr, "kaldo dashboard: the PostgreSQL session that listens for new boxes failed (%s); "
                         "checking every %d ms and trying again in %d ms\n",
                 why.toLocal8Bit().constData(), kSqlitePollMs, kListenerRetryMs);
    std::fflush(stderr);
    poll_.start(kSqlitePollMs);
    retry_.start(kListenerRetryMs);
}

}  // namespace kaldo::dashboard
