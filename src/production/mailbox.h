// Mailboxes of the station window: texts written by the window's device
// events on the main thread and read (and, for the serial ones, emptied) by
// the reader thread. Every exchange is a whole text under one lock shared
// by all the window's mailboxes, so the reader never sees a partly written
// value; a reader waiting for any mailbox wakes as soon as one is written.
#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace kaldo::production {

// The lock and the wake-up shared by a set of mailboxes. Each write bumps a
// counter; a waiter remembers the counter it has seen and sleeps until it
// changes (or until wake() or the time-out).
class TMailboxSignal {
public:
    TMailboxSignal() = default;
    TMailboxSignal(const TMailboxSignal &) = delete;
    TMailboxSignal &operator=(const TMailboxSignal &) = delete;

    // Number of writes so far (any mailbox of this signal).
    uint64_t generation() const;
    // Blocks until a write after `seen`, a wake(), or the time-out
    // (kSemLimite: none). Returns the counter at return (equal to `seen`
    // when nothing was written). `parar`, when given, ends the wait too; it
    // is tested under the lock before sleeping, so a waker that makes it
    // true and then calls wake() is never missed, however close the two
    // come to the start of the wait.
    uint64_t waitForWrite(uint64_t seen, std::chrono::milliseconds timeout,
                          const std::function<bool()> &parar = nullptr);
    static constexpr std::chrono::milliseconds kSemLimite = std::chrono::milliseconds::max();
    // Wakes every waiter without a write (a terminate request).
    void wake();

private:
    friend class TMailbox;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t generation_ = 0;
    uint64_t wakes_ = 0;
};

// One guarded text.
class TMailbox {
public:
    explicit TMailbox(TMailboxSignal &signal) : signal_(signal) {}
    TMailbox(const TMailbox &) = delete;
    TMailbox &operator=(const TMailbox &) = delete;

    // Replaces the text and wakes waiters (main thread: device events).
    void write(const QString &text);
    // A copy of the whole text.
    QString read() const;
    // The whole text, leaving the mailbox empty (reader thread).
    QString take();
    // Empties the mailbox (does not wake anybody).
    void clear();
    bool isEmpty() const;

private:
    TMailboxSignal &signal_;
    QString text_;
};

// The window's mailboxes. The names are the window's field names.
struct TCaixasPostais {
    TMailboxSignal sinal;
    TMailbox vRetornoComPortLeitor{sinal};
    TMailbox vRetornoComPortBalanca{sinal};
    TMailbox vRetornossClientBalanca{sinal};
    TMailbox vRetornossClientAutomatizacao{sinal};
    TMailbox vRetornossServerAutomatizacao{sinal};
    TMailbox vRetornoBalancaIP{sinal};   // reserved: nothing writes it
    // Last reading taken from the automation sockets (written by the
    // reader thread, read by both).
    TMailbox vControleValor{sinal};
};

// The socket mailboxes are never emptied: a text is new only when it is
// not empty and differs from the last one taken (vControleValor). Returns
// the new text and records it as taken; nothing when it is a repeat.
std::optional<QString> TomaSeNovo(const TMailbox &caixa, TMailbox &vControleValor);

}  // namespace kaldo::production
