// The module's log: failures that no window or row shows reach a
// maintainer here. Every line goes to standard error and, when the host
// installed one, to the host's own log as well.
//
// Threads: any. Lines are written whole, in the order of the calls.
#pragma once

#include <QString>
#include <functional>

namespace kaldo::platform {

// "kaldo_producao: <where>: <what>" on standard error and to the host's
// sink. where names the component that failed ("label worker", "reader
// thread", ...); what is the failure's own message. Never throws.
void logError(const QString &where, const QString &what);

// The host's log (empty: standard error only). The sink runs on the thread
// that logs, under the log's lock: it must not log itself.
using TLogSink = std::function<void(const QString &line)>;
void setLogSink(TLogSink sink);

}  // namespace kaldo::platform
