// The line simulator (kaldo-linesim) run by a test: started with arguments,
// its event lines collected, waited on while the test's event loop keeps
// serving the station's devices (they live on the main thread).
//
// Started with posix_spawn, not QProcess, for the thread sanitizer's sake
// (see run_program.h), and stopped by its own process id.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace kaldo::test {

class LineSim {
public:
    LineSim() = default;
    ~LineSim();
    LineSim(const LineSim &) = delete;
    LineSim &operator=(const LineSim &) = delete;

    // Starts KALDO_LINESIM_BIN with `args`; false when it could not be
    // started (output() says why).
    bool start(const QStringList &args);
    // Waits for the READY line; false when the simulator ended or said
    // nothing in time.
    bool waitReady(int timeoutMs = 30000);
    // A value of the READY line ("aplipack" -> "127.0.0.1:40123").
    QString ready(const QString &key) const;
    // The port of a READY value "ADDRESS:PORT".
    quint16 readyPort(const QString &key) const;

    // --step: releases the next box.
    bool step();
    // Ends the simulator's standard input (--step: the script ends).
    void closeInput();

    // Waits until `count` events of `kind` ("SENT", "ANSWER", "DONE") have
    // arrived; false on the time-out or when the simulator ended first.
    bool waitFor(const QString &kind, int count, int timeoutMs = 30000);
    // The events of a kind, without the kind ("SENT 3 abc" -> "3 abc").
    QStringList events(const QString &kind) const;
    // Waits for the simulator to end; its exit status, or -1.
    int waitExit(int timeoutMs = 30000);
    // Everything it wrote, for failure messages.
    QString output() const;
    const QByteArray &errors() const { return err_; }

private:
    void pump(int ms);   // reads what has arrived, runs the event loop a while
    void collect();

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, errFd_ = -1;
    bool ended_ = false;
    int exitCode_ = -1;
    QByteArray pending_, err_;
    QStringList lines_;
};

}  // namespace kaldo::test
