// Test programs: one application object for the whole run (widgets need it,
// the database layer's Qt types are happy with it), offscreen unless told
// otherwise. It is the module's TApplication, so an exception that escapes a
// slot reaches the installed handler as it does in the station.
#include "platform/application.h"
#include "platform/thread.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    kaldo::platform::TApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int resultado = RUN_ALL_TESTS();
    // As the module's exit does: no thread of the module is left behind.
    kaldo::platform::TThread::EncerraTodas();
    return resultado;
}
