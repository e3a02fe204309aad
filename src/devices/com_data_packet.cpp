#include "devices/com_data_packet.h"

#include <QSerialPort>

namespace kaldo::devices {

TComDataPacket::TComDataPacket(QObject *parent) : QObject(parent) {}

void TComDataPacket::setComPort(QSerialPort *porta)
{
    if (porta_ == porta)
        return;
    disconnect(conexao_);
    porta_ = porta;
    buffer_.clear();
    if (porta)
        conexao_ = connect(porta, &QSerialPort::readyRead, this, &TComDataPacket::lerPorta);
}

void TComDataPacket::lerPorta()
{
    if (porta_)
        alimenta(QString::fromLatin1(porta_->readAll()));
}

void TComDataPacket::alimenta(const QString &texto)
{
    if (inicio_.isEmpty() && fim_.isEmpty()) {
        if (!texto.isEmpty())
            emit packet(texto);
        return;
    }
    buffer_ += texto;
    for (;;) {
        if (!inicio_.isEmpty()) {
            const qsizetype a = buffer_.indexOf(inicio_);
            if (a < 0) {
                // Keep only what could still be the beginning of a start text.
                buffer_ = buffer_.right(inicio_.size() - 1);
                return;
            }
            buffer_.remove(0, a);
            const qsizetype corpo = inicio_.size();
            const QString &marca = fim_.isEmpty() ? inicio_ : fim_;
            const qsizetype b = buffer_.indexOf(marca, corpo);
            if (b < 0)
                break;
            const QString pacote = buffer_.mid(corpo, b - corpo);
            buffer_.remove(0, fim_.isEmpty() ? b : b + fim_.size());
            emit packet(pacote);
        } else {
            const qsizetype b = buffer_.indexOf(fim_);
            if (b < 0)
                break;
            const QString pacote = buffer_.left(b);
            buffer_.remove(0, b + fim_.size());
            emit packet(pacote);
        }
    }
    if (buffer_.size() > kLimite)
        buffer_.clear();
}

}  // namespace kaldo::devices
