// TThread: a worker thread with the shape the module's workers have: an
// Execute to override, a terminate request checked between steps, a
// synchronous hand-over of window work to the main thread, and an object
// that frees itself once the thread has ended and nobody holds it any more.
//
// Ownership: Start() hands the thread a reference to its own object
// (std::shared_ptr), dropped as the thread's last act on the object. A
// caller that keeps its own reference can read the object's state at any
// time, also after the thread has ended; whoever drops the last reference
// frees it.
//
// Registry: every thread the module starts is registered until it has
// been joined. The system threads themselves belong to the registry, not
// to the objects: EncerraTodas (the module's exit) asks every running
// thread to end, waits for all of them and joins them, so no thread of the
// module runs once it returns; ended threads are joined as new ones start.
//
// Failures: an exception that leaves Execute ends the thread; it is kept
// as the thread's fatal exception and written to the module's log with the
// thread's name. EAbort (a deliberate silent stop) is not a failure.
#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>

class QObject;

namespace kaldo::platform {

class TThread : public std::enable_shared_from_this<TThread> {
public:
    TThread() = default;
    virtual ~TThread();
    TThread(const TThread &) = delete;
    TThread &operator=(const TThread &) = delete;

    // Starts Execute on a new thread (once). Throws kaldo::Exception while
    // the module is ending (EncerraTodas) or when no thread can be made.
    void Start();
    // Asks Execute to stop at its next check of Terminated(). Threads that
    // wait for something else as well wake that wait too.
    virtual void Terminate() { terminated_.store(true, std::memory_order_release); }
    bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
    // True once Execute has returned (or thrown).
    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    // The exception that ended Execute (null when none, or not finished
    // yet) and its message.
    std::exception_ptr FatalException() const;
    QString FatalMessage() const;

    // How the module's log names this thread.
    virtual QString NomeThread() const { return QStringLiteral("thread"); }

    // The module's exit: asks every registered thread to end, waits until
    // all have ended (serving the main thread's queue meanwhile, so that
    // their hand-overs complete) and joins them. Threads started while it
    // runs are refused. A wait longer than aviso is written to the log,
    // once, naming the threads still running. Main thread.
    static void EncerraTodas(std::chrono::milliseconds aviso = std::chrono::seconds(5));
    // Threads started and not yet joined (ended ones included until the
    // next Start or EncerraTodas joins them).
    static int ThreadsRegistradas();

    // Runs fn on the application's main thread and waits for it: at once
    // when called there (or when there is no application object), else
    // through the main thread's event queue, which must be running (a main
    // thread that waits for a worker uses WaitWhile below).
    static void Synchronize(const std::function<void()> &fn);
    // Runs fn on context's thread and waits for it: at once when called
    // there, else through that thread's event queue, which must be running
    // and must not be waiting for the caller. An exception fn throws is
    // thrown again here. False when the call was dropped because context
    // was destroyed first (fn did not run).
    static bool Executa(QObject *contexto, const std::function<void()> &fn);
    // Runs fn later on context's thread, through its event queue, without
    // waiting (also when called on that thread). Calls queued by one thread
    // run in the order queued; a call whose context is destroyed first is
    // dropped (fn and its captures are released on context's thread).
    static void Queue(QObject *context, std::function<void()> fn);
    static bool IsMainThread();

    // Polls cond every pollMs milliseconds until it turns false; on the
    // main thread the event queue runs between polls, so that a worker's
    // Synchronize calls can complete.
    static void WaitWhile(const std::function<bool()> &cond, int pollMs = 10);

protected:
    virtual void Execute() = 0;

private:
    static void run(std::shared_ptr<TThread> self);

    std::atomic<bool> started_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    // Written by the thread before finished_ is set, read after.
    std::exception_ptr fatal_;
    QString fatalMessage_;
};

// Raised to end a worker's job silently: the thread stops, nobody is told.
class EAbort : public std::exception {
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};

}  // namespace kaldo::platform
