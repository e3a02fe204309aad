// What the set-up of the line suppliers' devices shares (the devices'
// thread).
#pragma once

#include "devices/leitura.h"

#include <QByteArray>
#include <QString>
#include <functional>

class QSerialPort;
class QTcpSocket;

namespace kaldo::production {

// Reads of a controller's socket become whole messages before they reach
// the mailboxes (`entrega`); what the framer drops is logged under
// `origem`, and a stream that has lost its framing is dropped so that the
// controller's next message starts a fresh one.
void LigaEnquadrador(QTcpSocket *socket, devices::TEnquadrador::Tipo tipo, std::function<void(const QByteArray &)> entrega,
                     const QString &origem);

// Why a serial port did not open, for the message (" (reason)"; empty when
// it says nothing: Qt says "Unknown error" also when nothing failed).
QString MotivoPorta(const QSerialPort *porta);

}  // namespace kaldo::production
