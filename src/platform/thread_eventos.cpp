#include "platform/thread_eventos.h"

#include "platform/thread.h"

#include <QObject>
#include <QThread>

namespace kaldo::platform {

TThreadEventos::TThreadEventos(const QString &nome) : thread_(std::make_unique<QThread>())
{
    thread_->setObjectName(nome);
    casa_ = new QObject;
    casa_->setObjectName(nome);
    casa_->moveToThread(thread_.get());
    thread_->start();
}

TThreadEventos::~TThreadEventos()
{
    // The children go on their own thread (their notifiers and timers are
    // that thread's); the home object, left alone, once the thread ended.
    QObject *casa = casa_;
    TThread::Executa(casa, [casa] {
        while (!casa->children().isEmpty())
            delete casa->children().first();
    });
    thread_->quit();
    thread_->wait();
    delete casa;
}

bool TThreadEventos::naThread() const { return QThread::currentThread() == thread_.get(); }

}  // namespace kaldo::platform
