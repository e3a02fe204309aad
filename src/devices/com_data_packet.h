// TComDataPacket: cuts what a serial port receives into packets between a
// start text and a stop text (neither is part of the packet).
//
//   start and stop set    text between them; characters before a start are dropped
//   only the stop set     text up to each stop
//   only the start set    text from a start up to the next start
//   neither set           every chunk as it arrives
//
// Lives on the thread of its port (the main thread) and reads the port's
// readyRead; `alimenta` takes characters directly (tests, fuzzing).
#pragma once

#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QString>

namespace kaldo::devices {

class TComDataPacket : public QObject {
    Q_OBJECT
public:
    explicit TComDataPacket(QObject *parent = nullptr);

    void setComPort(QSerialPort *porta);
    QSerialPort *comPort() const { return porta_; }
    void setStartString(const QString &s) { inicio_ = s; }
    void setStopString(const QString &s) { fim_ = s; }
    const QString &startString() const { return inicio_; }
    const QString &stopString() const { return fim_; }
    // What is buffered is dropped (the port's buffers were cleared).
    void limpa() { buffer_.clear(); }

    // Pending characters beyond this without a packet are dropped (a
    // device that never sends its stop text).
    static constexpr int kLimite = 4096;

    void alimenta(const QString &texto);

signals:
    void packet(const QString &texto);

private:
    void lerPorta();

    QPointer<QSerialPort> porta_;
    QMetaObject::Connection conexao_;
    QString inicio_, fim_, buffer_;
};

}  // namespace kaldo::devices
