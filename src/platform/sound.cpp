#include "platform/sound.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>

namespace kaldo::platform {

bool playSoundFile(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    for (const char *player : {"paplay", "aplay"}) {
        const QString exe = QStandardPaths::findExecutable(QString::fromLatin1(player));
        if (!exe.isEmpty() && QProcess::startDetached(exe, {path}))
            return true;
    }
    return false;
}

void beep()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr) {
        QApplication::beep();
    } else {
        std::fputc('\a', stderr);
        std::fflush(stderr);
    }
}

}  // namespace kaldo::platform
