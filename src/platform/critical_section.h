// A critical section: a non-recursive lock entered and left by name, for
// code that holds a lock across calls (a label job holds the label lock
// from its first label to its last).
#pragma once

#include <mutex>

namespace kaldo::platform {

class TCriticalSection {
public:
    TCriticalSection() = default;
    TCriticalSection(const TCriticalSection &) = delete;
    TCriticalSection &operator=(const TCriticalSection &) = delete;

    void Enter() { mutex_.lock(); }
    bool TryEnter() { return mutex_.try_lock(); }
    void Leave() { mutex_.unlock(); }
    // The same under the names std::lock_guard expects.
    void lock() { Enter(); }
    void unlock() { Leave(); }

private:
    std::mutex mutex_;
};

}  // namespace kaldo::platform
