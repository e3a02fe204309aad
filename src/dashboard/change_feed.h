// Tells the dashboard when the automation log may hold rows it has not
// read. On PostgreSQL a trigger on KALDO_PCP.PRODUCAO_AUTOMATICA sends
// NOTIFY kaldo_producao_automatica with the new row's key
// (schema/postgresql/90_dashboard_notify.sql) on a session of its own; a
// slow check every few seconds covers the moments that session is being
// made again. On SQLite, which has no notifications across processes, the
// log's highest key is looked up (one look-up of the primary key's index)
// at most four times a second.
//
// Lives on the server's thread; it never reads a row itself.
#pragma once

#include "db/backend.h"

#include <QObject>
#include <QTimer>
#include <memory>

class QSocketNotifier;

namespace kaldo::dashboard {

constexpr const char *kNotifyChannel = "kaldo_producao_automatica";
constexpr int kSqlitePollMs = 250;
constexpr int kListenerCheckMs = 5000;     // PostgreSQL: the check beside the notifications
constexpr int kListenerRetryMs = 2000;     // PostgreSQL: a lost listening session made again

class ChangeFeed : public QObject {
    Q_OBJECT
public:
    // The highest key is read on the connection databaseName; the
    // listening session (PostgreSQL) is opened with the URL and account given.
    ChangeFeed(QString databaseName, db::ConnectionSpec spec, QObject *parent = nullptr);
    ~ChangeFeed() override;

    void start();
    bool listening() const { return session_ != nullptr; }

signals:
    // The row of a key was committed (PostgreSQL's notification).
    void notified(qint64 key);
    // The log may have rows above what was read (a poll or a check).
    void check();

private:
    void listen();
    void readNotifications();
    void dropSession(const QString &why);

    QString databaseName_;
    db::ConnectionSpec spec_;
    bool postgres_ = false;
    QTimer poll_, retry_;
    std::unique_ptr<db::NativeSession> session_;
    QSocketNotifier *notifier_ = nullptr;
    bool dropped_ = false;   // a session was lost: say so when one listens again
};

}  // namespace kaldo::dashboard
