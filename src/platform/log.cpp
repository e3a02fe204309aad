#include "platform/log.h"

#include <cstdio>
#include <mutex>

namespace kaldo::platform {

namespace {

std::mutex g_logMutex;
TLogSink g_sink;

}  // namespace

void setLogSink(TLogSink sink)
{
    std::lock_guard lock(g_logMutex);
    g_sink = std::move(sink);
}

void logError(const QString &where, const QString &what)
{
    const QString line = QStringLiteral("kaldo_producao: ") + where + QStringLiteral(": ") + what;
    const QByteArray utf8 = line.toUtf8();
    std::lock_guard lock(g_logMutex);
    std::fprintf(stderr, "%s\n", utf8.constData());
    std::fflush(stderr);
    if (g_sink) {
        try {
            g_sink(line);
        } catch (...) {
            std::fprintf(stderr, "kaldo_producao: the host's log refused a line\n");
        }
    }
}

}  // namespace kaldo::platform
