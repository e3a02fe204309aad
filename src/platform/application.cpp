#include "platform/application.h"

#include <QVariant>
#include <cstdio>

namespace kaldo::platform {

namespace {
constexpr const char *kHandlerProperty = "kaldoExceptionHandler";
}

void setExceptionHandler(ExceptionHandler handler)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->setProperty(kHandlerProperty, QVariant::fromValue(reinterpret_cast<quintptr>(handler)));
}

ExceptionHandler exceptionHandler()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    return reinterpret_cast<ExceptionHandler>(app->property(kHandlerProperty).value<quintptr>());
}

bool handleException(const std::exception &e)
{
    if (ExceptionHandler handler = exceptionHandler()) {
        handler(e);
        return true;
    }
    return false;
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        // The handler itself may fail (the error dialog asks the database
        // for its text, and the session may be what was lost): that failure
        // is reported here and not handed to the handler again.
        try {
            if (!handleException(e))
                std::fprintf(stderr, "Unhandled exception in an event handler: %s\n", e.what());
        } catch (const std::exception &inner) {
            std::fprintf(stderr, "Unhandled exception in an event handler: %s\n"
                                 "The handler of unhandled exceptions failed too: %s\n",
                         e.what(), inner.what());
        } catch (...) {
            std::fprintf(stderr, "Unhandled exception in an event handler: %s\n"
                                 "The handler of unhandled exceptions failed too\n",
                         e.what());
        }
    } catch (...) {
        std::fprintf(stderr, "Unhandled non-standard exception in an event handler\n");
    }
    return false;
}

}  // namespace kaldo::platform
