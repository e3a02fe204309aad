#include "platform/settings.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <unistd.h>
#include <pwd.h>

namespace kaldo::platform {

QString executableDir()
{
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    const QString target = exe.symLinkTarget();
    if (!target.isEmpty())
        return QFileInfo(target).absolutePath();
    return QCoreApplication::applicationDirPath();
}

QString configFilePath()
{
    const QByteArray env = qgetenv("KALDO_CONFIG");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return executableDir() + QStringLiteral("/kaldo.ini");
}

QString setting(const QString &key, const QString &defaultValue)
{
    QString envName = QStringLiteral("KALDO_") + key.toUpper();
    envName.replace(QLatin1Char(' '), QLatin1Char('_'));
    const QByteArray env = qgetenv(envName.toLatin1().constData());
    if (!env.isNull())
        return QString::fromLocal8Bit(env);
    const QString path = configFilePath();
    if (QFileInfo::exists(path)) {
        QSettings ini(path, QSettings::IniFormat);
        const QVariant v = ini.value(key);
        if (v.isValid())
            return v.toString();
    }
    return defaultValue;
}

int settingInt(const QString &key, int defaultValue, int minimum, int maximum)
{
    const QString text = setting(key).trimmed();
    if (text.isEmpty())
        return defaultValue;
    bool ok = false;
    const int v = text.toInt(&ok);
    if (ok && v >= minimum && v <= maximum)
        return v;
    logError(QStringLiteral("settings"), QStringLiteral("%1 = \"%2\" is not a whole number from %3 to %4; %5 is used")
                                             .arg(key, text, QString::number(minimum), QString::number(maximum),
                                                  QString::number(defaultValue)));
    return defaultValue;
}

QString loginName()
{
    if (const passwd *pw = getpwuid(geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}

}  // namespace kaldo::platform
