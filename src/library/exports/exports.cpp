// Exports of libkaldo_producao.so, with the platform's standard C calling
// convention. LibInit runs as the library's load-time constructor; a
// failure there can only be reported on standard error. A failure inside an
// export reaches a C++ host as the exception itself (kaldo::Exception,
// derived from std::exception), as a failure of the call.
#include "kaldo/host_session.h"
#include "library/library.h"
#include "platform/exception.h"

#include <cstdio>
#include <cstring>
#include <exception>

#define KALDO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

__attribute__((constructor)) void onLoad()
{
    try {
        kaldo::library::LibInit();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "LibInit: %s\n", e.what());
    }
}

}  // namespace

KALDO_EXPORT void DBSync(void *ignored1, struct kaldo_host_session *session, void *ignored3)
{
    kaldo::library::DBSync(ignored1, session, ignored3);
}

KALDO_EXPORT void Ex_F_ProducaoAutomatizada(void *ignored, unsigned char showModal)
{
    kaldo::library::Ex_F_ProducaoAutomatizada(ignored, showModal);
}

KALDO_EXPORT void LibExit(void)
{
    kaldo::library::LibExit();
}

// Not part of the host interface: the module's state for diagnostics and
// tests (see kaldo::library::moduleStatus). Writes at most size bytes
// including the terminating zero; returns the full length.
KALDO_EXPORT int kaldo_module_status(char *buffer, int size)
{
    const QByteArray text = kaldo::library::moduleStatus().toUtf8();
    if (buffer && size > 0) {
        const int n = qMin(int(text.size()), size - 1);
        std::memcpy(buffer, text.constData(), size_t(n));
        buffer[n] = 0;
    }
    return int(text.size());
}
