#include "production/dispositivos_linha.h"

#include "platform/log.h"

#include <QSerialPort>
#include <QTcpSocket>
#include <memory>

namespace kaldo::production {

namespace {

// Reads of a controller's socket become whole messages before they reach
// the mailboxes (see devices::TEnquadrador). What the framer drops (a
// message too long, junk beyond its bound, a partial message left when the
// connection ends) is logged; a stream that has lost its framing is
// dropped, so that the controller's next message starts a fresh one (the
// Aplipack client calls again, the Torfresma controller calls again).
// Socket reads are bounded too: the socket holds at most kBufferLeitura
// bytes and the framer takes them in pieces of that size.
constexpr qint64 kBufferLeitura = 64 * 1024;

}  // namespace

// Why a serial port did not open, for the message (empty when it says
// nothing: Qt says "Unknown error" also when nothing failed).
QString MotivoPorta(const QSerialPort *porta)
{
    if (porta == nullptr || porta->error() == QSerialPort::NoError)
        return {};
    return QStringLiteral(" (%1)").arg(porta->errorString());
}

void LigaEnquadrador(QTcpSocket *socket, devices::TEnquadrador::Tipo tipo,
                     std::function<void(const QByteArray &)> entrega, const QString &origem)
{
    auto enquadrador = std::make_shared<devices::TEnquadrador>(tipo);
    socket->setReadBufferSize(kBufferLeitura);
    auto registraDescartes = [enquadrador, origem] {
        for (const devices::TEnquadrador::TDescarte &d : enquadrador->tomaDescartes())
            platform::logError(origem, devices::TEnquadrador::TextoDescarte(d));
    };
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, enquadrador, entrega, registraDescartes, origem] {
        while (socket->bytesAvailable() > 0 && socket->state() == QAbstractSocket::ConnectedState) {
            for (const QString &m : enquadrador->adiciona(socket->read(kBufferLeitura)))
                entrega(m.toLatin1());
            registraDescartes();
            if (enquadrador->perdeuEnquadramento()) {
                platform::logError(origem, QStringLiteral("conexão com %1:%2 refeita: o controlador enviou texto sem "
                                                          "mensagem reconhecível")
                                               .arg(socket->peerAddress().toString())
                                               .arg(socket->peerPort()));
                socket->abort();
                return;
            }
        }
    });
    auto encerra = [enquadrador, origem, registraDescartes] {
        if (!enquadrador->pendente().isEmpty())
            platform::logError(origem, QStringLiteral("mensagem incompleta descartada ao fechar a conexão: \"%1\"")
                                           .arg(enquadrador->pendente().left(devices::TEnquadrador::kLimiteMensagem)));
        enquadrador->limpa();
        registraDescartes();
    };
    QObject::connect(socket, &QTcpSocket::disconnected, socket, encerra);
    QObject::connect(socket, &QTcpSocket::connected, socket, encerra);
}

}  // namespace kaldo::production
