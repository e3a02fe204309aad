/*
 * Parses the text of the plant's shifts and finds the shift that a second of the day falls in.
 * parseShifts compares each period with those already accepted, so its result has no overlaps and
 * shiftOf can stop at the first match. Shift::contains and pieces must agree on which periods wrap
 * past midnight.
 */
#include "stats/shifts.h"

#include "platform/settings.h"

#include <QRegularExpression>

namespace kaldo::stats {

namespace {

constexpr int kDay = 86400;

// Hours stop at 23, so 24:00 is refused and an end at midnight is written 00:00. "6:30" gives 6 *
// 3600 + 30 * 60 = 23400.
int secondOfClock(const QString &hhmm, const QString &period)
{
    static const QRegularExpression re(QStringLiteral("^([01]?\\d|2[0-3]):([0-5]\\d)$"));
    const auto m = re.match(hhmm.trimmed());
    if (!m.hasMatch())
        throw ShiftError(QStringLiteral("SHIFTS: '%1' in '%2' is not a time of day HH:MM (00:00 to 23:59)").arg(hhmm, period));
    return m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60;
}

// The seconds of the day a shift covers, as [from, to) pieces within one day.
std::vector<std::pair<int, int>> pieces(const Shift &s)
{
    if (s.endSecond > s.startSecond)
        return {{s.startSecond, s.endSecond}};
    // 22:00-06:00 becomes [79200, 86400) and [0, 21600). An end at 00:00 gives the empty piece [0,
    // 0), which overlaps nothing.
    return {{s.startSecond, kDay}, {0, s.endSecond}};
}

}  // namespace

bool Shift::contains(int secondOfDay) const
{
    if (endSecond > startSecond)
        return secondOfDay >= startSecond && secondOfDay < endSecond;
    // Past midnight either side is enough. With equal ends this holds for every second, so such a
    // shift covers the whole day.
    return secondOfDay >= startSecond || secondOfDay < endSecond;
}

std::vector<Shift> parseShifts(const QString &text)
{
    std::vector<Shift> out;
    const QStringList periods = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (periods.isEmpty())
        throw ShiftError(QStringLiteral("SHIFTS is empty; give periods like %1").arg(kDefaultShifts));
    for (const QString &raw : periods) {
        const QString period = raw.trimmed();
        const QStringList ends = period.split(QLatin1Char('-'));
        if (ends.size() != 2)
            throw ShiftError(QStringLiteral("SHIFTS: '%1' is not a period HH:MM-HH:MM").arg(period));
        Shift s;
        s.number = int(out.size()) + 1;
        s.startSecond = secondOfClock(ends[0], period);
        s.endSecond = secondOfClock(ends[1], period);
        s.text = period;
        if (s.startSecond == s.endSecond && periods.size() > 1)
            throw ShiftError(QStringLiteral("SHIFTS: '%1' covers the whole day beside other shifts").arg(period));
        // Ends are exclusive, so 06:00-14:00 and 14:00-22:00 may touch.
        for (const Shift &other : out)
            for (const auto &[a0, a1] : pieces(s))
                for (const auto &[b0, b1] : pieces(other))
                    if (a0 < b1 && b0 < a1)
                        throw ShiftError(QStringLiteral("SHIFTS: '%1' overlaps '%2'").arg(period, other.text));
        out.push_back(s);
    }
    return out;
}

QString shiftsSetting()
{
    const QString v = platform::setting(QStringLiteral("SHIFTS")).trimmed();
    return v.isEmpty() ? kDefaultShifts : v;
}

int shiftOf(const std::vector<Shift> &shifts, int secondOfDay)
{
    for (const Shift &s : shifts)
        if (s.contains(secondOfDay))
            return s.number;
    return 0;
}

}  // namespace kaldo::stats
