// Station settings that must not be compiled in (database account, role
// password, server). Read from the environment first (KALDO_<KEY>, key in
// upper case with blanks as "_"), then from the INI file named by
// KALDO_CONFIG, else "kaldo.ini" in the host executable's folder.
#pragma once

#include <QString>

namespace kaldo::platform {

QString setting(const QString &key, const QString &defaultValue = {});
// A whole number from minimum to maximum. A missing or blank setting gives
// the default; anything else (not a whole number, out of range) gives the
// default too, and a log line naming the setting, what it held and what
// was used, so a mistyped value does not pass unnoticed.
int settingInt(const QString &key, int defaultValue, int minimum, int maximum);
QString configFilePath();
// Folder of the running executable (the host program), without trailing separator.
QString executableDir();
QString loginName();

}  // namespace kaldo::platform
