#include "platform/thread.h"

#include "platform/exception.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QStringList>
#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kaldo::platform {

namespace {

// The threads the module has started and not yet joined.
struct TRegistroThreads {
    struct Entrada {
        std::thread thread;
        std::weak_ptr<TThread> objeto;
        QString nome;
        bool encerrou = false;   // the thread is past its last step
    };
    std::mutex mutex;
    std::list<Entrada> threads;
    bool encerrando = false;

    // Joins the threads that have ended (at once: they are past their last
    // step). Called with mutex held.
    void juntaEncerradas()
    {
        for (auto it = threads.begin(); it != threads.end();) {
            if (it->encerrou) {
                it->thread.join();
                it = threads.erase(it);
            } else {
                ++it;
            }
        }
    }
};

// The registry outlives every thread in it: freed with the module (its
// unloading, or the process's end) only when no thread is left; otherwise
// it stays, as the threads still running need it.
struct TDonoRegistro {
    TRegistroThreads *registro = new TRegistroThreads;
    ~TDonoRegistro()
    {
        bool vazio;
        {
            std::lock_guard lock(registro->mutex);
            registro->juntaEncerradas();   // past their last step: joined at once
            vazio = registro->threads.empty();
        }
        if (vazio)
            delete registro;
    }
};

TRegistroThreads &registro()
{
    static TDonoRegistro dono;
    return *dono.registro;
}

}  // namespace

TThread::~TThread() = default;

void TThread::Start()
{
    if (started_.exchange(true))
        return;
    TRegistroThreads &r = registro();
    std::lock_guard lock(r.mutex);
    if (r.encerrando) {
        started_.store(false);
        throw kaldo::Exception(QStringLiteral("%1 não iniciada: o módulo está sendo encerrado.").arg(NomeThread()));
    }
    r.juntaEncerradas();
    r.threads.emplace_back();
    TRegistroThreads::Entrada &entrada = r.threads.back();
    entrada.objeto = weak_from_this();
    entrada.nome = NomeThread();
    try {
        entrada.thread = std::thread(&TThread::run, shared_from_this());
    } catch (const std::system_error &e) {
        r.threads.pop_back();
        started_.store(false);
        throw kaldo::Exception(QStringLiteral("%1 não iniciada: %2").arg(NomeThread(), QString::fromUtf8(e.what())));
    }
}

void TThread::run(std::shared_ptr<TThread> self)
{
    try {
        self->Execute();
    } catch (const EAbort &) {
        // A step stopped the job on purpose, after telling whoever needed it.
    } catch (const std::exception &e) {
        self->fatal_ = std::current_exception();
        self->fatalMessage_ = QString::fromUtf8(e.what());
    } catch (...) {
        self->fatal_ = std::current_exception();
        self->fatalMessage_ = QStringLiteral("exceção desconhecida");
    }
    if (self->fatal_)
        logError(self->NomeThread(), QStringLiteral("terminou com erro: ") + self->fatalMessage_);
    self->finished_.store(true, std::memory_order_release);
    self.reset();   // may free the object; nothing of it is touched after this
    TRegistroThreads &r = registro();
    std::lock_guard lock(r.mutex);
    for (TRegistroThreads::Entrada &e : r.threads) {
        if (e.thread.get_id() == std::this_thread::get_id()) {
            e.encerrou = true;
            break;
        }
    }
}

std::exception_ptr TThread::FatalException() const
{
    return Finished() ? fatal_ : nullptr;
}

QString TThread::FatalMessage() const
{
    return Finished() ? fatalMessage_ : QString();
}

int TThread::ThreadsRegistradas()
{
    TRegistroThreads &r = registro();
    std::lock_guard lock(r.mutex);
    return int(r.threads.size());
}

void TThread::EncerraTodas(std::chrono::milliseconds aviso)
{
    TRegistroThreads &r = registro();
    {
        std::lock_guard lock(r.mutex);
        r.encerrando = true;
    }
    // 1. Ask every thread still running to end.
    std::vector<std::shared_ptr<TThread>> vivas;
    {
        std::lock_guard lock(r.mutex);
        for (const TRegistroThreads::Entrada &e : r.threads)
            if (std::shared_ptr<TThread> t = e.objeto.lock())
                vivas.push_back(std::move(t));
    }
    for (const std::shared_ptr<TThread> &t : vivas)
        if (!t->Finished())
            t->Terminate();
    vivas.clear();
    // 2. Wait until each is past its last step; their hand-overs to the
    //    main thread are served meanwhile.
    const auto inicio = std::chrono::steady_clock::now();
    bool avisou = false;
    WaitWhile([&] {
        std::lock_guard lock(r.mutex);
        QStringList rodando;
        for (const TRegistroThreads::Entrada &e : r.threads)
            if (!e.encerrou)
                rodando << e.nome;
        if (!rodando.isEmpty() && !avisou && std::chrono::steady_clock::now() - inicio > aviso) {
            avisou = true;
            logError(QStringLiteral("encerramento"),
                     QStringLiteral("aguardando o fim de: ") + rodando.join(QStringLiteral(", ")));
        }
        return !rodando.isEmpty();
    });
    // 3. Join them all.
    std::lock_guard lock(r.mutex);
    r.juntaEncerradas();
    r.encerrando = false;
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
    bool executou = false;   // false: dropped with its context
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
    Executa(QCoreApplication::instance(), fn);
}

bool TThread::Executa(QObject *contexto, const std::function<void()> &fn)
{
    if (contexto == nullptr || QThread::currentThread() == contexto->thread()) {
        fn();
        return true;
    }
    // Qt's blocking queued call would do, but it waits on a semaphore of its
    // own: the caller's wait here is ours, so that a thread checker sees fn's
    // work before the caller's next steps.
    auto passagem = std::make_shared<TPassagem>();
    auto aviso = std::make_shared<TAvisoFim>(passagem);
    Queue(contexto, [aviso = std::move(aviso), &fn] {
        aviso->passagem->executou = true;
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
    return passagem->executou;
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
