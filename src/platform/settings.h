// Station settings that must not be compiled in (database account, role
// password, server). Read from the environment first (KALDO_<KEY>, key in
// upper case with blanks as "_"), then from the INI file named by
// KALDO_CONFIG, else "kaldo.ini" in the host executable's folder.
#pragma once

#include <QString>

namespace kaldo::platform {

QString setting(const QString &key, const QString &defaultValue = {});
QString configFilePath();
// Folder of the running executable (the host program), without trailing separator.
QString executableDir();
QString loginName();

}  // namespace kaldo::platform
