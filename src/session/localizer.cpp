#include "session/localizer.h"

#include <QFile>
#include <QTextStream>

namespace kaldo::session {

bool TcxLocalizer::loadFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    languages_.clear();
    sections_.clear();
    QTextStream in(&file);
    QString section;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed();
            if (!languages_.contains(section))
                languages_ << section;
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && !section.isEmpty())
            sections_[section][line.left(eq).trimmed()] = line.mid(eq + 1);
    }
    return true;
}

void TcxLocalizer::setLanguageIndex(int index)
{
    index_ = languages_.isEmpty() ? -1 : qMin(index, int(languages_.size()) - 1);
}

QString TcxLocalizer::translate(const QString &key, const QString &builtIn) const
{
    if (!active_)
        return builtIn;
    const auto section = sections_.constFind(language());
    if (section == sections_.constEnd())
        return builtIn;
    return section->value(key, builtIn);
}

}  // namespace kaldo::session
