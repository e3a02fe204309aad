// TThreadEventos: a thread that runs an event loop of its own, and an
// object living on it (`casa()`). Objects made with the home object as
// their parent live on that thread: their signals, timers and socket
// notifiers are served there, whatever the main thread is doing.
//
// Calls: TThread::Queue(casa(), fn) runs fn there later;
// TThread::Executa(casa(), fn) runs it there and waits. Code on this
// thread must never wait for the main thread (the main thread may be
// waiting for it): what it has for the window it queues.
//
// End: the destructor deletes the home object with its children on the
// thread itself, then ends the thread and joins it. Calls still queued to
// those objects are dropped.
#pragma once

#include <QString>
#include <memory>

class QObject;
class QThread;

namespace kaldo::platform {

class TThreadEventos {
public:
    explicit TThreadEventos(const QString &nome);
    ~TThreadEventos();
    TThreadEventos(const TThreadEventos &) = delete;
    TThreadEventos &operator=(const TThreadEventos &) = delete;

    QObject *casa() const { return casa_; }
    bool naThread() const;

private:
    std::unique_ptr<QThread> thread_;
    QObject *casa_ = nullptr;
};

}  // namespace kaldo::platform
