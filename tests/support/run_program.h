// Running a helper program from a test (pdftotext, the CUPS commands).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kaldo::test {

struct ProgramRun {
    bool started = false;   // false: it could not be started (err says why)
    int exitCode = -1;      // -1 unless it exited on its own
    QByteArray out;
    QByteArray err;
};

// Runs program (looked up in PATH) with args to its end, standard input
// empty, standard output and error captured; kills it after timeoutMs.
//
// It is started with posix_spawn, not QProcess: Qt 6.4 starts a QProcess
// child with clone(CLONE_VM | CLONE_VFORK), and until it execs, that child
// runs the thread sanitizer's interceptors on the parent's memory as if it
// were the calling thread. The sanitizer's record of that thread is wrong
// from then on, and it reports races on data the tests that follow guard
// with a std::mutex (the mailboxes).
ProgramRun runProgram(const QString &program, const QStringList &args, int timeoutMs = 60000);

}  // namespace kaldo::test
