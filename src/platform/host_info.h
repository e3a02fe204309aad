// Facts about the workstation the station runs on.
#pragma once

#include <QString>

namespace kaldo::platform {

// The computer's name as the system gives it, cut to 15 characters (the
// longest computer name the plant's workstations can have).
QString computerName();
// An environment variable's value; empty when unset.
QString environmentVariable(const char *name);

}  // namespace kaldo::platform
