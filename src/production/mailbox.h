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
#include <deque>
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
    friend class TFilaMensagens;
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
    // Appends to the text, keeping at most `limite` characters (the newest),
    // and wakes waiters (a stream that the reader takes whole).
    void append(const QString &text, qsizetype limite);
    // Empties the mailbox (does not wake anybody).
    void clear();
    bool isEmpty() const;

private:
    TMailboxSignal &signal_;
    QString text_;
};

// Whole messages in the order they arrived (a controller's messages, of
// which none may be lost when two come before the reader looks). At most
// kLimite are kept: the oldest go first.
class TFilaMensagens {
public:
    explicit TFilaMensagens(TMailboxSignal &signal) : signal_(signal) {}
    TFilaMensagens(const TFilaMensagens &) = delete;
    TFilaMensagens &operator=(const TFilaMensagens &) = delete;

    static constexpr size_t kLimite = 256;
    void push(const QString &text);
    std::optional<QString> pop();
    // How many messages have arrived so far: a mark of this moment.
    uint64_t marca() const;
    // Removes the messages equal to `text` that arrived before the mark;
    // returns how many there were.
    int removeIguaisAntesDe(const QString &text, uint64_t marca);
    void clear();

private:
    TMailboxSignal &signal_;
    uint64_t chegadas_ = 0;
    std::deque<std::pair<uint64_t, QString>> itens_;   // arrival number, text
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
    // The answer the station gave the controller for that reading (empty
    // until it is answered): a controller that missed it and sends the
    // reading again gets it again.
    TMailbox vRespostaControleValor{sinal};

    // Besides the last text of each socket, every framed controller message
    // in order and every character of the network scale, so that nothing
    // is lost or taken twice when reads come faster than the reader looks.
    TFilaMensagens filaClientAutomatizacao{sinal};
    TFilaMensagens filaServerAutomatizacao{sinal};
    // Every label of the station's own reader, in order: a label read while
    // the box before is still being handled is the next reading (the
    // mailbox above only holds the last one, and is reset every cycle).
    TFilaMensagens filaComPortLeitor{sinal};
    TMailbox fluxossClientBalanca{sinal};
    static constexpr qsizetype kLimiteFluxoBalanca = 1024;

    // The window's reception handlers (main thread): a reader or scale
    // packet, data on the scale's socket, one whole Aplipack reply, one
    // whole Torfresma message (8-bit text widened).
    void DataPacketLeitorPacket(const QString &packet);
    void DataPacketBalancaPacket(const QString &packet);
    void ssClientBalancaRead(const QByteArray &text);
    void ssClientAutomatizacaoRead(const QByteArray &text);
    void ssServerAutomatizacaoClientRead(const QByteArray &text);

    // Reader thread: the next controller message that is not the one taken
    // last (vControleValor, compared trimmed); nothing when none is waiting.
    // The repeats of the last one passed over are counted in *repeticoes.
    std::optional<QString> ProximaMensagem(TFilaMensagens &fila, int *repeticoes = nullptr);
};

// The socket mailboxes are never emptied: a text is new only when it is
// not empty and differs from the last one taken (vControleValor). Returns
// the new text and records it as taken; nothing when it is a repeat.
std::optional<QString> TomaSeNovo(const TMailbox &caixa, TMailbox &vControleValor);

}  // namespace kaldo::production
