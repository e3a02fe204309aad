// The workstation's temporary folder.
#pragma once

#include <QString>

namespace kaldo::platform {

// The system's temporary folder, without a trailing separator; "/tmp" when
// the system names none.
QString temporaryFolder();

}  // namespace kaldo::platform
