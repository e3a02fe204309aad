#include "platform/thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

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

namespace {

// Qt hands a queued call to the receiving thread under locks of its own,
// which a thread checker cannot see into (the distribution's Qt is not
// built for it). Queue adds an edge it does see: the sender holds this lock
// while Qt takes the call, and the receiver takes it before running the
// call, so the call and everything the sender did before queuing it are
// seen complete. Recursive: Qt releases a call it cannot queue (no
// receiver) on the sender's thread, inside the sender's hold.
std::recursive_mutex g_filaMutex;

// A queued call.
class TChamadaFila {
public:
    explicit TChamadaFila(std::function<void()> fn) : fn_(std::move(fn)) {}
    TChamadaFila(TChamadaFila &&outra) noexcept : fn_(std::exchange(outra.fn_, nullptr)) {}
    ~TChamadaFila()
    {
        // Also a call dropped unrun (its receiver went first) takes the
        // lock before its captures are released. Without waiting for it:
        // Qt may drop calls while holding its queue's lock, which a sender
        // may be waiting for while holding ours.
        if (g_filaMutex.try_lock())
            g_filaMutex.unlock();
    }
    void operator()()
    {
        {
            std::lock_guard vez(g_filaMutex);   // the sender has let go
        }
        fn_();
    }

private:
    std::function<void()> fn_;
};

// One Synchronize call: the worker sleeps on it until the main thread is
// done with fn (or has dropped the call).
struct TPassagem {
    std::mutex mutex;
    std::condition_variable fim;
    bool terminou = false;
    std::exception_ptr erro;
};

// Held only by the queued call: released with it, after it has run or when
// it is dropped, and wakes the worker then.
struct TAvisoFim {
    explicit TAvisoFim(std::shared_ptr<TPassagem> p) : passagem(std::move(p)) {}
    TAvisoFim(const TAvisoFim &) = delete;
    TAvisoFim &operator=(const TAvisoFim &) = delete;
    std::shared_ptr<TPassagem> passagem;
    ~TAvisoFim()
    {
        std::lock_guard lock(passagem->mutex);
        passagem->terminou = true;
        passagem->fim.notify_one();
    }
};

}  // namespace

void TThread::Queue(QObject *contexto, std::function<void()> fn)
{
    std::lock_guard lock(g_filaMutex);
    QMetaObject::invokeMethod(contexto, TChamadaFila(std::move(fn)), Qt::QueuedConnection);
}

void TThread::Synchronize(const std::function<void()> &fn)
{
    if (IsMainThread()) {
        fn();
        return;
    }
    // Qt's blocking queued call would do, but it waits on a semaphore of its
    // own: the worker's wait here is ours, so that a thread checker sees fn's
    // work before the worker's next steps.
    auto passagem = std::make_shared<TPassagem>();
    auto aviso = std::make_shared<TAvisoFim>(passagem);
    Queue(QCoreApplication::instance(), [aviso = std::move(aviso), &fn] {
        try {
            fn();
        } catch (...) {
            aviso->passagem->erro = std::current_exception();
        }
    });
    std::unique_lock lock(passagem->mutex);
    passagem->fim.wait(lock, [&] { return passagem->terminou; });
    if (passagem->erro)
        std::rethrow_exception(passagem->erro);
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
