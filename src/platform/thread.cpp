#include "platform/thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <chrono>

namespace kaldo::platform {

TThread::~TThread()
{
    if (!thread_.joinable())
        return;
    // The last reference dropped on the thread itself (its final act): let
    // it go. Anywhere else: the thread is about to return; wait for it.
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

void TThread::Start()
{
    if (thread_.joinable())
        return;
    thread_ = std::thread(&TThread::run, shared_from_this());
}

void TThread::run(std::shared_ptr<TThread> self)
{
    try {
        self->Execute();
    } catch (...) {
        // Execute's own steps report what the operator must know; anything
        // left ends the thread, as an unhandled error ends a worker.
    }
    self->finished_.store(true, std::memory_order_release);
    self.reset();   // may free the object; nothing of it is touched after this
}

bool TThread::IsMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

void TThread::Synchronize(const std::function<void()> &fn)
{
    if (IsMainThread()) {
        fn();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

void TThread::WaitWhile(const std::function<bool()> &cond, int pollMs)
{
    const bool main = QCoreApplication::instance() != nullptr && IsMainThread();
    while (cond()) {
        if (main)
            QCoreApplication::processEvents(QEventLoop::AllEvents, pollMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
}

}  // namespace kaldo::platform
