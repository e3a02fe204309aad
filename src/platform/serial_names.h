// Serial port names as the plant writes them ("COM3") and the device each
// one stands for on this machine.
//
// "COMn" is /dev/ttyS(n-1), or $KALDO_SERIAL_DIR/COMn when that variable
// names a folder (how a workstation with USB adapters, or a test with
// pseudo-terminals, points the station at its ports). A name that already
// is a path is used as it is; any other name is looked for under /dev.
#pragma once

#include <QString>

namespace kaldo::platform {

QString caminhoPortaSerial(const QString &nome);

}  // namespace kaldo::platform
