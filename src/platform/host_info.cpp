#include "platform/host_info.h"

#include <QSysInfo>

namespace kaldo::platform {

QString computerName()
{
    return QSysInfo::machineHostName().left(15);
}

QString environmentVariable(const char *name)
{
    return qEnvironmentVariable(name);
}

}  // namespace kaldo::platform
