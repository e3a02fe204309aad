#include "platform/serial_names.h"

#include <QDir>
#include <QRegularExpression>

namespace kaldo::platform {

QString caminhoPortaSerial(const QString &nome)
{
    const QString n = nome.trimmed();
    if (n.isEmpty() || n.contains(QLatin1Char('/')))
        return n;
    static const QRegularExpression com(QStringLiteral("^COM(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    const QString pasta = qEnvironmentVariable("KALDO_SERIAL_DIR");
    const QRegularExpressionMatch m = com.match(n);
    if (!pasta.isEmpty())
        return QDir(pasta).filePath(m.hasMatch() ? QStringLiteral("COM") + m.captured(1) : n);
    if (m.hasMatch()) {
        const int numero = m.captured(1).toInt();
        if (numero >= 1)
            return QStringLiteral("/dev/ttyS%1").arg(numero - 1);
    }
    return QStringLiteral("/dev/") + n;
}

}  // namespace kaldo::platform
