// A network label printer played by a test: it listens on loopback, and
// what each connection sent before it closed is one label.
#pragma once

#include <QByteArrayList>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace kaldo::test {

class Impressora : public QTcpServer {
public:
    Impressora()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                auto dados = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::readyRead, s, [s, dados] { *dados += s->readAll(); });
                connect(s, &QTcpSocket::disconnected, s, [this, s, dados] {
                    *dados += s->readAll();
                    etiquetas << *dados;
                    s->deleteLater();
                });
            }
        });
    }
    ~Impressora() override
    {
        // A connection still open when the printer goes (the station's
        // label job in the middle of a label as the test ends) says it
        // disconnected as it is destroyed. Left to QObject, that happens
        // after `etiquetas` is gone: the connections go first, while it
        // lives.
        for (QTcpSocket *s : findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly))
            delete s;
    }
    // The workstation's printer port that reaches it.
    QString alvo() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(serverPort()); }
    QByteArrayList etiquetas;
};

}  // namespace kaldo::test
