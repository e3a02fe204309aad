#include "platform/temp_folder.h"

#include <QDir>

namespace kaldo::platform {

QString temporaryFolder()
{
    QString path = QDir::tempPath();
    if (path.isEmpty())
        path = QStringLiteral("/tmp");
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

}  // namespace kaldo::platform
