// A PostgreSQL cluster of a test's own, on a free loopback port, which the
// test may restart under running sessions. Made with the server's initdb
// and pg_ctl (as the postgres account when the tests run as root).
#pragma once

#include <QString>
#include <QStringList>

namespace kaldo::test {

class ClusterProprio {
public:
    ClusterProprio();
    ~ClusterProprio();
    ClusterProprio(const ClusterProprio &) = delete;
    ClusterProprio &operator=(const ClusterProprio &) = delete;
    bool ok() const { return ok_; }
    QString url() const;
    bool restart();
    // The server stopped (fast: sessions ended) and started again on the
    // same port, for an outage of the test's own length.
    bool stop();
    bool start();

private:
    static QString owner();
    bool pgCtl(QStringList args);
    bool runAsOwner(const QString &program, const QStringList &args, bool asOwner = true);

    QString dir_;
    quint16 port_ = 0;
    bool ok_ = false;
};

}  // namespace kaldo::test
