#include "db/formats.h"

#include <QDate>
#include <QRegularExpression>
#include <cmath>
#include <mutex>

namespace kaldo::db {

namespace {
std::mutex g_formatMutex;
FormatSettings g_settings;

constexpr qint64 kMsPerDay = 86400000;
const QDate kEpoch(1899, 12, 30);
}  // namespace

FormatSettings formatSettings()
{
    std::lock_guard lock(g_formatMutex);
    return g_settings;
}

void setFormatSettings(const FormatSettings &settings)
{
    std::lock_guard lock(g_formatMutex);
    g_settings = settings;
}

void setShortDateFormat(const QString &format)
{
    std::lock_guard lock(g_formatMutex);
    g_settings.shortDateFormat = format;
}

QString floatToStr(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    QString text = QString::number(value, 'g', 15);
    const int e = text.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        // Delphi writes 1E20 and 1E-7, not 1e+20.
        QString mantissa = text.left(e);
        QString exponent = text.mid(e + 1);
        if (exponent.startsWith(QLatin1Char('+')))
            exponent.remove(0, 1);
        const bool negative = exponent.startsWith(QLatin1Char('-'));
        if (negative)
            exponent.remove(0, 1);
        while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
            exponent.remove(0, 1);
        text = mantissa + QLatin1Char('E') + (negative ? QStringLiteral("-") : QString()) + exponent;
    }
    text.replace(QLatin1Char('.'), formatSettings().decimalSeparator);
    return text;
}

bool tryStrToFloat(const QString &text, double &out)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    const QChar dec = formatSettings().decimalSeparator;
    if (dec != QLatin1Char('.')) {
        if (t.contains(dec) && t.contains(QLatin1Char('.')))
            return false;   // "1.234,5": grouping is not accepted, as the module never writes it
        t.replace(dec, QLatin1Char('.'));
    }
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!number.match(t).hasMatch())
        return false;
    bool ok = false;
    out = t.toDouble(&ok);
    return ok;
}

double strToFloat(const QString &text)
{
    double out = 0;
    if (!tryStrToFloat(text, out))
        throw kaldo::EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return out;
}

bool tryStrToInt(const QString &text, int64_t &out)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (ok)
        out = v;
    return ok;
}

TDateTime toTDateTime(const QDateTime &dt)
{
    const qint64 days = kEpoch.daysTo(dt.date());
    const qint64 ms = dt.time().msecsSinceStartOfDay();
    // Negative dates count the time of day away from the epoch, as Delphi does.
    return days >= 0 ? double(days) + double(ms) / kMsPerDay : double(days) - double(ms) / kMsPerDay;
}

QDateTime fromTDateTime(TDateTime value)
{
    double days = std::trunc(value);
    double frac = std::fabs(value - days);
    qint64 ms = qint64(std::llround(frac * kMsPerDay));
    if (ms >= kMsPerDay) {   // rounding reached midnight of the next day
        ms -= kMsPerDay;
        days += value >= 0 ? 1 : -1;
    }
    // A wall-clock value: kept apart from time-zone rules (no daylight-saving gap moves it).
    return QDateTime(kEpoch.addDays(qint64(days)), QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::UTC);
}

TDateTime encodeDate(int year, int month, int day)
{
    return double(kEpoch.daysTo(QDate(year, month, day)));
}

TDateTime encodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    return toTDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec)));
}

TDateTime nowLocal()
{
    return toTDateTime(QDateTime::currentDateTime());
}

QString formatDateTime(const QString &format, TDateTime value)
{
    const QDateTime dt = fromTDateTime(value);
    const QDate d = dt.date();
    const QTime t = dt.time();
    QString out;
    const int n = format.size();
    auto run = [&](int i) {
        int j = i;
        while (j < n && format[j].toLower() == format[i].toLower())
            ++j;
        return j - i;
    };
    for (int i = 0; i < n;) {
        const QChar c = format[i];
        const QChar lc = c.toLower();
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int j = format.indexOf(c, i + 1);
            if (j < 0)
                j = n;
            out += format.mid(i + 1, j - i - 1);
            i = j + 1;
            continue;
        }
        const int len = run(i);
        auto pad = [](int v, int w) { return QString::number(v).rightJustified(w, QLatin1Char('0')); };
        if (lc == QLatin1Char('d')) {
            out += len >= 2 ? pad(d.day(), 2) : QString::number(d.day());
            i += qMin(len, 2);
        } else if (lc == QLatin1Char('m')) {
            out += len >= 2 ? pad(d.month(), 2) : QString::number(d.month());
            i += qMin(len, 2);
        } else if (lc == QLatin1Char('y')) {
            out += len >= 3 ? pad(d.year(), 4) : pad(d.year() % 100, 2);
            i += len;
        } else if (lc == QLatin1Char('h')) {
            out += len >= 2 ? pad(t.hour(), 2) : QString::number(t.hour());
            i += qMin(len, 2);
        } else if (lc == QLatin1Char('n')) {
            out += len >= 2 ? pad(t.minute(), 2) : QString::number(t.minute());
            i += qMin(len, 2);
        } else if (lc == QLatin1Char('s')) {
            out += len >= 2 ? pad(t.second(), 2) : QString::number(t.second());
            i += qMin(len, 2);
        } else if (lc == QLatin1Char('z')) {
            out += len >= 3 ? pad(t.msec(), 3) : QString::number(t.msec());
            i += qMin(len, 3);
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

QString dateTimeToStr(TDateTime value)
{
    const FormatSettings fs = formatSettings();
    QString text = formatDateTime(fs.shortDateFormat, value);
    if (fromTDateTime(value).time() != QTime(0, 0))
        text += QLatin1Char(' ') + formatDateTime(fs.longTimeFormat, value);
    return text;
}

bool tryStrToDateTime(const QString &text, TDateTime &out)
{
    // The date's field order follows the short date format; any single
    // non-digit separates fields. A time of day may follow.
    const QString fmt = formatSettings().shortDateFormat.toLower();
    QList<QChar> order;
    for (QChar c : fmt) {
        if ((c == QLatin1Char('d') || c == QLatin1Char('m') || c == QLatin1Char('y')) && !order.contains(c))
            order << c;
    }
    if (order.size() != 3)
        return false;
    static const QRegularExpression re(QStringLiteral(
        "^\\s*(\\d{1,4})[/.-](\\d{1,2})[/.-](\\d{1,4})(?:\\s+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2})(?:[.:,](\\d{1,3}))?)?)?\\s*$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return false;
    int day = 0, month = 0, year = 0;
    for (int k = 0; k < 3; ++k) {
        const int v = m.captured(k + 1).toInt();
        if (order[k] == QLatin1Char('d'))
            day = v;
        else if (order[k] == QLatin1Char('m'))
            month = v;
        else
            year = m.captured(k + 1).size() <= 2 ? 2000 + v : v;
    }
    const QDate date(year, month, day);
    if (!date.isValid())
        return false;
    QTime time(0, 0);
    if (m.hasCaptured(4)) {
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                     m.captured(7).leftJustified(3, QLatin1Char('0')).toInt());
        if (!time.isValid())
            return false;
    }
    out = toTDateTime(QDateTime(date, time));
    return true;
}

TDateTime strToDateTime(const QString &text)
{
    TDateTime out = 0;
    if (!tryStrToDateTime(text, out))
        throw kaldo::EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    return out;
}

}  // namespace kaldo::db
