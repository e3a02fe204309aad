// TThread: a worker thread with the shape the module's workers have: an
// Execute to override, a terminate request checked between steps, a
// synchronous hand-over of window work to the main thread, and an object
// that frees itself once the thread has ended and nobody holds it any more.
//
// Ownership: Start() hands the thread a reference to its own object
// (std::shared_ptr), dropped as the thread's very last act. A caller that
// keeps its own reference can read the object's state at any time, also
// after the thread has ended; whoever drops the last reference frees it.
// Freed on another thread, the object first waits for its thread to end.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QObject;

namespace kaldo::platform {

class TThread : public std::enable_shared_from_this<TThread> {
public:
    TThread() = default;
    virtual ~TThread();
    TThread(const TThread &) = delete;
    TThread &operator=(const TThread &) = delete;

    // Starts Execute on a new thread (once).
    void Start();
    // Asks Execute to stop at its next check of Terminated().
    void Terminate() { terminated_.store(true, std::memory_order_release); }
    bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
    // True once Execute has returned (or thrown).
    bool Finished() const { return finished_.load(std::memory_order_acquire); }

    // Runs fn on the application's main thread and waits for it: at once
    // when called there (or when there is no application object), else
    // through the main thread's event queue, which must be running (a main
    // thread that waits for a worker uses WaitWhile below).
    static void Synchronize(const std::function<void()> &fn);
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

    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
};

// Raised to end a worker's job silently: the thread stops, nobody is told.
class EAbort : public std::exception {
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};

}  // namespace kaldo::platform
