// A pair of pseudo-terminals joined by socat: the station opens `porta()`
// (DIR/NAME), the test plays the device on `par()` (DIR/NAME.peer).
// Started with posix_spawn and stopped by its own process id.
#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace kaldo::test {

class PtyPair {
public:
    PtyPair(const QString &pasta, const QString &nome);
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool pronto() const { return pronto_; }
    QString porta() const { return porta_; }
    QString par() const { return porta_ + QStringLiteral(".peer"); }
    // Writes to the device side (raw, whole).
    bool escreve(const QByteArray &dados);

private:
    pid_t pid_ = -1;
    int fdPar_ = -1;
    bool pronto_ = false;
    QString porta_;
};

}  // namespace kaldo::test
