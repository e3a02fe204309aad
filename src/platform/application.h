// The process's QApplication, with one place where an exception that
// escapes an event handler ends up: the handler a loaded module installs
// (the module's error dialog), found through a property of the application
// object so that a module built apart from the host can install it.
#pragma once

#include <QApplication>
#include <exception>

namespace kaldo::platform {

using ExceptionHandler = void (*)(const std::exception &);

class TApplication : public QApplication {
public:
    TApplication(int &argc, char **argv) : QApplication(argc, argv) {}
    bool notify(QObject *receiver, QEvent *event) override;
};

// Installs (or, with nullptr, removes) the handler of unhandled exceptions
// on the running application object.
void setExceptionHandler(ExceptionHandler handler);
ExceptionHandler exceptionHandler();
// Hands an exception to the installed handler; false when there is none.
bool handleException(const std::exception &e);

}  // namespace kaldo::platform
