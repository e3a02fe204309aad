#include "db/oracle_format.h"

#include <QDate>
#include <QHash>
#include <QStringList>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace kaldo::db {

QString oracleModelElements(const QString &fmt)
{
    QString u;
    bool quoted = false;
    for (const QChar c : fmt) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted)
            u += c.toUpper();
    }
    return u;
}

namespace {

// ---------------------------------------------------------------------------
// Decimal digits of a number

// value = (negative ? -1 : 1) × 0.digits × 10^exponent
struct Decimal {
    bool negative = false;
    std::string digits;   // no leading or trailing zeros; empty for zero
    int exponent = 0;
    bool isZero() const { return digits.empty(); }
};

void normalise(Decimal &d)
{
    const size_t lead = d.digits.find_first_not_of('0');
    if (lead == std::string::npos) {
        d = Decimal{};
        return;
    }
    d.digits.erase(0, lead);
    d.exponent -= int(lead);
    d.digits.resize(d.digits.find_last_not_of('0') + 1);
}

Decimal decimalOf(double v)
{
    if (!std::isfinite(v))
        throw EDatabaseError(QStringLiteral("ORA-01426: numeric overflow (%1)").arg(v));
    Decimal d;
    if (v == 0)
        return d;
    d.negative = v < 0;
    // The shortest text that reads back as the same double: what the value
    // was written as (0.1, 2.675), not its binary expansion.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    const std::string s(buf, res.ptr);   // "d.ddde+XX" or "de-XX"
    const size_t e = s.find('e');
    for (size_t i = 0; i < e; ++i)
        if (s[i] != '.')
            d.digits += s[i];
    d.exponent = std::stoi(s.substr(e + 1)) + 1;
    normalise(d);
    return d;
}

Decimal decimalOf(int64_t v)
{
    Decimal d;
    if (v == 0)
        return d;
    d.negative = v < 0;
    const uint64_t magnitude = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    d.digits = std::to_string(magnitude);
    d.exponent = int(d.digits.size());
    normalise(d);
    return d;
}

double toDouble(const Decimal &d)
{
    if (d.isZero())
        return 0.0;
    const std::string s = "0." + d.digits + "e" + std::to_string(d.exponent);
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return d.negative ? -v : v;
}

// Keeps `fraction` digits after the point (a negative count rounds to tens,
// hundreds...), half away from zero or toward zero.
void roundDecimal(Decimal &d, int fraction, bool truncate)
{
    if (d.isZero())
        return;
    const long keep = long(d.exponent) + fraction;
    if (keep >= long(d.digits.size()))
        return;
    if (keep < 0) {
        d = Decimal{};
        return;
    }
    const bool up = !truncate && d.digits[size_t(keep)] >= '5';
    d.digits.resize(size_t(keep));
    if (up) {
        long i = keep - 1;
        while (i >= 0 && d.digits[size_t(i)] == '9')
            d.digits[size_t(i--)] = '0';
        if (i >= 0) {
            ++d.digits[size_t(i)];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        }
    }
    normalise(d);   // a value rounded to zero loses its sign, as in Oracle
}

std::string integerDigits(const Decimal &d)
{
    if (d.isZero() || d.exponent <= 0)
        return {};
    std::string s = d.digits.substr(0, size_t(d.exponent));
    if (int(s.size()) < d.exponent)
        s.append(size_t(d.exponent) - s.size(), '0');
    return s;
}

// The i-th digit after the decimal point.
char fractionDigit(const Decimal &d, int i)
{
    const long j = long(d.exponent) + i;
    return j >= 0 && j < long(d.digits.size()) ? d.digits[size_t(j)] : '0';
}

// TO_CHAR(n) (the TM9 model): fixed notation unless it needs more than 64
// characters.
QString numberText(const Decimal &d)
{
    if (d.isZero())
        return QStringLiteral("0");
    std::string out = d.negative ? "-" : "";
    out += integerDigits(d);
    const int fractionLength = int(d.digits.size()) - d.exponent;
    if (fractionLength > 0) {
        out += '.';
        for (int i = 0; i < fractionLength; ++i)
            out += fractionDigit(d, i);
    }
    if (out.size() > 64) {
        out = d.negative ? "-" : "";
        out += d.digits[0];
        if (d.digits.size() > 1)
            out += "." + d.digits.substr(1);
        const int e = d.exponent - 1;
        out += e < 0 ? "E-" : "E+";
        const std::string ed = std::to_string(std::abs(e));
        out += (ed.size() < 2 ? "0" : "") + ed;
    }
    return QString::fromLatin1(out);
}

// ---------------------------------------------------------------------------
// Number format models

[[noreturn]] void badNumberModel(const QString &fmt, const QString &element, const QString &why = {})
{
    throw EDatabaseError(QStringLiteral("ORA-01481: invalid number format model: element '%1' in '%2' %3")
                             .arg(element, fmt, why.isEmpty() ? QStringLiteral("is not supported") : why));
}

// The element that starts at i, for messages: a run of letters, or one character.
QString elementAt(const QString &fmt, int i)
{
    int j = i;
    if (fmt[i].isLetter()) {
        while (j < fmt.size() && j - i < 4 && fmt[j].isLetter() && fmt[j].toUpper() == fmt[i].toUpper())
            ++j;
        if (j - i == 1)
            while (j < fmt.size() && j - i < 4 && fmt[j].isLetter())
                ++j;
    } else {
        j = i + 1;
    }
    return fmt.mid(i, j - i);
}

// A thread's parsed models, by their text: the station formats with a
// handful of models, each many times over (a grid column's time of day on
// every row, a label's fields on every label). The parser stays the only
// source of a model; one that fails to parse is not kept and fails again on
// each use. The reference holds until the thread's next model of the kind.
template <class Model, Model (*parse)(const QString &)>
const Model &parsedModel(const QString &fmt)
{
    constexpr int kMostModels = 64;
    thread_local QHash<QString, Model> models;
    const auto found = models.constFind(fmt);
    if (found != models.constEnd())
        return *found;
    Model parsed = parse(fmt);
    if (models.size() >= kMostModels)
        models.clear();
    return *models.insert(fmt, std::move(parsed));
}

struct NumberModel {
    enum class Sign { Default, LeadingS, TrailingS, TrailingMI };
    bool fm = false;
    bool textMinimum = false;
    Sign sign = Sign::Default;
    QString cells;                 // '9' '0' 'D' '.' 'G' ','
    int integerPositions = 0;
    int fractionPositions = 0;
    int firstIntegerZero = -1;     // leftmost '0' among the integer positions
    int lastFractionZero = -1;     // rightmost '0' among the fraction positions
};

NumberModel parseNumberModel(const QString &fmt)
{
    NumberModel m;
    const QString u = fmt.toUpper();
    if (u == QLatin1String("TM") || u == QLatin1String("TM9")) {
        m.textMinimum = true;
        return m;
    }
    bool afterDecimal = false;
    for (int i = 0; i < u.size();) {
        const QChar c = u[i];
        if (u.mid(i, 2) == QLatin1String("FM")) {
            m.fm = true;
            i += 2;
        } else if (c == QLatin1Char('S')) {
            if (m.cells.isEmpty() && m.sign == NumberModel::Sign::Default)
                m.sign = NumberModel::Sign::LeadingS;
            else if (i == u.size() - 1 && m.sign == NumberModel::Sign::Default)
                m.sign = NumberModel::Sign::TrailingS;
            else
                badNumberModel(fmt, QStringLiteral("S"), QStringLiteral("must be first or last"));
            ++i;
        } else if (u.mid(i, 2) == QLatin1String("MI")) {
            if (i != u.size() - 2 || m.sign != NumberModel::Sign::Default)
                badNumberModel(fmt, QStringLiteral("MI"), QStringLiteral("must be last"));
            m.sign = NumberModel::Sign::TrailingMI;
            i += 2;
        } else if (c == QLatin1Char('9') || c == QLatin1Char('0')) {
            if (afterDecimal) {
                if (c == QLatin1Char('0'))
                    m.lastFractionZero = m.fractionPositions;
                ++m.fractionPositions;
            } else {
                if (c == QLatin1Char('0') && m.firstIntegerZero < 0)
                    m.firstIntegerZero = m.integerPositions;
                ++m.integerPositions;
            }
            m.cells += c;
            ++i;
        } else if (c == QLatin1Char('D') || c == QLatin1Char('.')) {
            if (afterDecimal)
                badNumberModel(fmt, QString(fmt[i]), QStringLiteral("is a second decimal character"));
            afterDecimal = true;
            m.cells += c;
            ++i;
        } else if (c == QLatin1Char('G') || c == QLatin1Char(',')) {
            if (afterDecimal || m.cells.isEmpty())
                badNumberModel(fmt, QString(fmt[i]),
                               QStringLiteral("must follow a digit and precede the decimal character"));
            m.cells += c;
            ++i;
        } else {
            badNumberModel(fmt, elementAt(fmt, i));
        }
    }
    return m;
}

const NumberModel &numberModel(const QString &fmt)
{
    return parsedModel<NumberModel, parseNumberModel>(fmt);
}

QString formatNumber(Decimal d, const QString &fmt, QChar decimal, QChar group)
{
    const NumberModel &m = numberModel(fmt);
    if (m.textMinimum)
        return numberText(d);

    roundDecimal(d, m.fractionPositions, false);
    const std::string digits = integerDigits(d);
    const int P = m.integerPositions;
    if (int(digits.size()) > P)
        return QString(m.cells.size() + 1, QLatin1Char('#'));

    QString integerChars(P, QLatin1Char(' '));
    for (int k = 0; k < P; ++k) {
        const int fromRight = P - 1 - k;
        if (fromRight < int(digits.size()))
            integerChars[k] = QLatin1Char(digits[digits.size() - 1 - size_t(fromRight)]);
        else if (m.firstIntegerZero >= 0 && k >= m.firstIntegerZero)
            integerChars[k] = QLatin1Char('0');
    }
    // A zero integer part shows as "0" only when the model has no decimals
    // (0 in '999' is "0", in '99.99' it is ".00").
    if (digits.empty() && m.fractionPositions == 0 && P > 0)
        integerChars[P - 1] = QLatin1Char('0');

    QString fractionChars;
    for (int i = 0; i < m.fractionPositions; ++i)
        fractionChars += QLatin1Char(fractionDigit(d, i));
    if (m.fm) {
        // Fill mode drops trailing zeros of 9 positions (after the last 0).
        int keep = fractionChars.size();
        while (keep > m.lastFractionZero + 1 && fractionChars[keep - 1] == QLatin1Char('0'))
            --keep;
        fractionChars.truncate(keep);
        if (fractionChars.isEmpty() && P > 0 && integerChars.trimmed().isEmpty())
            integerChars[P - 1] = QLatin1Char('0');   // 0 in 'FM99.99' is "0."
    }

    QString body;
    int ki = 0;
    int kf = 0;
    bool afterDecimal = false;
    bool digitShown = false;
    for (const QChar c : m.cells) {
        switch (c.unicode()) {
        case '9':
        case '0':
            if (!afterDecimal) {
                const QChar ch = integerChars[ki++];
                digitShown = digitShown || ch != QLatin1Char(' ');
                body += ch;
            } else if (kf < fractionChars.size()) {
                body += fractionChars[kf++];
            }
            break;
        case 'D':
            afterDecimal = true;
            body += decimal;
            break;
        case '.':
            afterDecimal = true;
            body += QLatin1Char('.');
            break;
        case 'G':
            body += digitShown ? group : QLatin1Char(' ');
            break;
        case ',':
            body += digitShown ? QLatin1Char(',') : QLatin1Char(' ');
            break;
        }
    }

    const bool negative = d.negative;
    switch (m.sign) {
    case NumberModel::Sign::Default:
    case NumberModel::Sign::LeadingS: {
        body.prepend(QLatin1Char(' '));
        if (negative || m.sign == NumberModel::Sign::LeadingS) {
            int first = 1;
            while (first < body.size() && body[first] == QLatin1Char(' '))
                ++first;
            body[first - 1] = negative ? QLatin1Char('-') : QLatin1Char('+');
        }
        break;
    }
    case NumberModel::Sign::TrailingS:
        body += negative ? QLatin1Char('-') : QLatin1Char('+');
        break;
    case NumberModel::Sign::TrailingMI:
        body += negative ? QLatin1Char('-') : QLatin1Char(' ');
        break;
    }
    if (m.fm) {
        int from = 0;
        int to = body.size();
        while (from < to && body[from] == QLatin1Char(' '))
            ++from;
        while (to > from && body[to - 1] == QLatin1Char(' '))
            --to;
        body = body.mid(from, to - from);
    }
    return body;
}

// ---------------------------------------------------------------------------
// Calendar: TDateTime <-> date and milliseconds of the day. Worked out on the
// date alone, never through a local QDateTime, so a day whose midnight falls
// in a daylight-saving gap keeps its time of day.

const QDate kEpoch(1899, 12, 30);
constexpr qint64 kMsPerDay = 86400000;

struct DateParts {
    QDate date;
    int ms = 0;   // of the day
    int hour() const { return ms / 3600000; }
    int minute() const { return ms / 60000 % 60; }
    int second() const { return ms / 1000 % 60; }
};

DateParts splitDateTime(TDateTime v)
{
    if (!std::isfinite(v) || std::fabs(v) > 3.0e6)
        throw EDatabaseError(QStringLiteral("ORA-01841: (full) year must be between -4713 and +9999, and not be 0 "
                                            "(date value %1)")
                                 .arg(v));
    double days = std::trunc(v);
    qint64 ms = std::llround(std::fabs(v - days) * double(kMsPerDay));
    if (ms >= kMsPerDay) {   // rounding reached the next midnight
        ms -= kMsPerDay;
        days += v >= 0 ? 1 : -1;
    }
    return {kEpoch.addDays(qint64(days)), int(ms)};
}

TDateTime joinDateTime(const QDate &date, qint64 ms)
{
    const double days = double(kEpoch.daysTo(date));
    // Before the epoch the time of day counts away from it (Delphi's rule).
    return days >= 0 ? days + double(ms) / double(kMsPerDay) : days - double(ms) / double(kMsPerDay);
}

const char *const kMonthNames[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                   "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
const char *const kDayNames[] = {"SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY"};
constexpr int kNamePadding = 9;   // longest month and day name (SEPTEMBER, WEDNESDAY)

// Oracle's day of the week for the AMERICA territory: Sunday is 1.
int dayOfWeek(const QDate &d)
{
    return d.dayOfWeek() % 7 + 1;
}

// ---------------------------------------------------------------------------
// Date format models

enum class DateElement {
    Literal, FM, FX,
    YYYY, YYY, YY, Y, RRRR, RR, IYYY,
    MM, MON, MONTH,
    DD, DDD, D, DY, DAY,
    HH12, HH24, MI, SS, SSSSS, AM, AMDots,
    J, Q, WW, W, IW,
};

struct DateToken {
    DateElement element;
    QString text;   // the literal, or the element as written (its letter case)
};

struct DatePattern {
    const char *name;
    DateElement element;
};

// Longest first, so that MONTH wins over MON and MM, DDD over DD and D.
const DatePattern kDatePatterns[] = {
    {"SSSSS", DateElement::SSSSS}, {"MONTH", DateElement::MONTH}, {"HH24", DateElement::HH24},
    {"HH12", DateElement::HH12},   {"YYYY", DateElement::YYYY},   {"RRRR", DateElement::RRRR},
    {"IYYY", DateElement::IYYY},   {"A.M.", DateElement::AMDots}, {"P.M.", DateElement::AMDots},
    {"YYY", DateElement::YYY},     {"MON", DateElement::MON},     {"DDD", DateElement::DDD},
    {"DAY", DateElement::DAY},     {"HH", DateElement::HH12},     {"YY", DateElement::YY},
    {"RR", DateElement::RR},       {"MM", DateElement::MM},       {"MI", DateElement::MI},
    {"SS", DateElement::SS},       {"DD", DateElement::DD},       {"DY", DateElement::DY},
    {"AM", DateElement::AM},       {"PM", DateElement::AM},       {"IW", DateElement::IW},
    {"WW", DateElement::WW},       {"FM", DateElement::FM},       {"FX", DateElement::FX},
    {"Y", DateElement::Y},         {"D", DateElement::D},         {"J", DateElement::J},
    {"Q", DateElement::Q},         {"W", DateElement::W},
};

[[noreturn]] void badDateModel(const QString &fmt, const QString &element)
{
    throw EDatabaseError(QStringLiteral("ORA-01821: date format not recognized: element '%1' in '%2'").arg(element, fmt));
}

std::vector<DateToken> parseDateModel(const QString &fmt)
{
    std::vector<DateToken> tokens;
    auto literal = [&tokens](const QString &text) {
        if (!tokens.empty() && tokens.back().element == DateElement::Literal)
            tokens.back().text += text;
        else
            tokens.push_back({DateElement::Literal, text});
    };
    for (int i = 0; i < fmt.size();) {
        const QChar c = fmt[i];
        if (c == QLatin1Char('"')) {
            const int close = fmt.indexOf(QLatin1Char('"'), i + 1);
            if (close < 0)
                badDateModel(fmt, fmt.mid(i));
            literal(fmt.mid(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        if (!c.isLetterOrNumber()) {
            literal(QString(c));
            ++i;
            continue;
        }
        bool matched = false;
        for (const DatePattern &p : kDatePatterns) {
            const int len = int(qstrlen(p.name));
            if (QStringView(fmt).mid(i, len).compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0) {
                tokens.push_back({p.element, fmt.mid(i, len)});
                i += len;
                matched = true;
                break;
            }
        }
        if (!matched)
            badDateModel(fmt, elementAt(fmt, i));
    }
    return tokens;
}

const std::vector<DateToken> &dateModel(const QString &fmt)
{
    return parsedModel<std::vector<DateToken>, parseDateModel>(fmt);
}

// Names follow the letter case of the element: MON JAN, Mon Jan, mon jan.
QString applyCase(const QString &upperWord, const QString &spelling)
{
    if (spelling.isEmpty() || spelling[0].isLower())
        return upperWord.toLower();
    for (int i = 1; i < spelling.size(); ++i) {
        if (spelling[i].isLetter()) {
            if (spelling[i].isLower())
                return upperWord.left(1) + upperWord.mid(1).toLower();
            break;
        }
    }
    return upperWord;
}

// ---------------------------------------------------------------------------
// Reading dates

[[noreturn]] void dateError(const char *oracleMessage, const QString &text, const QString &fmt)
{
    throw EDatabaseError(QStringLiteral("%1 (text '%2', format '%3')").arg(QLatin1String(oracleMessage), text, fmt));
}

int rrYear(int twoDigits, int currentYear)
{
    const int century = currentYear - currentYear % 100;
    const bool currentLow = currentYear % 100 < 50;
    if (twoDigits < 50)
        return currentLow ? century + twoDigits : century + 100 + twoDigits;
    return currentLow ? century - 100 + twoDigits : century + twoDigits;
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool formatsDates(const QString &fmt)
{
    // Number models always hold a 9 or a 0; date models only in HH24/HH12
    // and in quoted text.
    QString u = oracleModelElements(fmt);
    u.remove(QLatin1String("HH24")).remove(QLatin1String("HH12"));
    const QString trimmed = u.trimmed();
    if (trimmed == QLatin1String("TM") || trimmed == QLatin1String("TM9"))
        return false;
    return !u.contains(QLatin1Char('9')) && !u.contains(QLatin1Char('0'));
}

enum class DateUnit { Year, Quarter, Month, Day, Hour, Minute };

DateUnit dateUnit(const QString &fmt)
{
    static const QStringList year = {"SYYYY", "YYYY", "YEAR", "SYEAR", "YYY", "YY", "Y", "RRRR", "RR"};
    static const QStringList month = {"MONTH", "MON", "MM", "RM"};
    static const QStringList day = {"DDD", "DD", "J"};
    static const QStringList hour = {"HH", "HH12", "HH24"};
    const QString u = fmt.trimmed().toUpper();
    if (year.contains(u))
        return DateUnit::Year;
    if (u == QLatin1String("Q"))
        return DateUnit::Quarter;
    if (month.contains(u))
        return DateUnit::Month;
    if (day.contains(u))
        return DateUnit::Day;
    if (hour.contains(u))
        return DateUnit::Hour;
    if (u == QLatin1String("MI"))
        return DateUnit::Minute;
    throw EDatabaseError(
        QStringLiteral("ORA-01821: date format not recognized: '%1' (TRUNC and ROUND of dates take YYYY, Q, MM, DD, HH or MI)")
            .arg(fmt));
}

}  // namespace

// ---------------------------------------------------------------------------

QString oracleNumberText(double v)
{
    return numberText(decimalOf(v));
}

QString oracleToCharNumber(double v, const QString &fmt, QChar decimal, QChar group)
{
    return formatNumber(decimalOf(v), fmt, decimal, group);
}

QString oracleToCharInteger(int64_t v, const QString &fmt, QChar decimal, QChar group)
{
    return formatNumber(decimalOf(v), fmt, decimal, group);
}

bool isOracleDateFormat(const QString &fmt)
{
    return parsedModel<bool, formatsDates>(fmt);
}

void checkOracleToCharModel(const QString &fmt)
{
    if (isOracleDateFormat(fmt))
        dateModel(fmt);
    else
        numberModel(fmt);
}

QString oracleToCharDate(TDateTime v, const QString &fmt)
{
    const std::vector<DateToken> &tokens = dateModel(fmt);
    const DateParts p = splitDateTime(v);
    const QDate &d = p.date;
    bool fm = false;
    QString out;
    auto number = [&](qint64 value, int width) {
        QString s = QString::number(value);
        if (!fm && s.size() < width)
            s = s.rightJustified(width, QLatin1Char('0'));
        out += s;
    };
    auto name = [&](const char *upperName, const DateToken &t, bool abbreviated) {
        QString s = QLatin1String(upperName);
        if (abbreviated)
            s.truncate(3);
        s = applyCase(s, t.text);
        if (!abbreviated && !fm)
            s = s.leftJustified(kNamePadding, QLatin1Char(' '));
        out += s;
    };
    for (const DateToken &t : tokens) {
        switch (t.element) {
        case DateElement::Literal: out += t.text; break;
        case DateElement::FM: fm = !fm; break;
        case DateElement::FX: break;
        case DateElement::YYYY:
        case DateElement::RRRR: number(d.year(), 4); break;
        case DateElement::YYY: number(d.year() % 1000, 3); break;
        case DateElement::YY:
        case DateElement::RR: number(d.year() % 100, 2); break;
        case DateElement::Y: number(d.year() % 10, 1); break;
        case DateElement::IYYY: {
            int isoYear = 0;
            d.weekNumber(&isoYear);
            number(isoYear, 4);
            break;
        }
        case DateElement::MM: number(d.month(), 2); break;
        case DateElement::MON: name(kMonthNames[d.month() - 1], t, true); break;
        case DateElement::MONTH: name(kMonthNames[d.month() - 1], t, false); break;
        case DateElement::DD: number(d.day(), 2); break;
        case DateElement::DDD: number(d.dayOfYear(), 3); break;
        case DateElement::D: number(dayOfWeek(d), 1); break;
        case DateElement::DY: name(kDayNames[dayOfWeek(d) - 1], t, true); break;
        case DateElement::DAY: name(kDayNames[dayOfWeek(d) - 1], t, false); break;
        case DateElement::HH12: number(p.hour() % 12 == 0 ? 12 : p.hour() % 12, 2); break;
        case DateElement::HH24: number(p.hour(), 2); break;
        case DateElement::MI: number(p.minute(), 2); break;
        case DateElement::SS: number(p.second(), 2); break;
        case DateElement::SSSSS: number(p.ms / 1000, 5); break;
        case DateElement::AM: out += applyCase(p.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"), t.text); break;
        case DateElement::AMDots:
            out += applyCase(p.hour() < 12 ? QStringLiteral("A.M.") : QStringLiteral("P.M."), t.text);
            break;
        case DateElement::J: number(d.toJulianDay(), 7); break;
        case DateElement::Q: number((d.month() - 1) / 3 + 1, 1); break;
        case DateElement::WW: number((d.dayOfYear() - 1) / 7 + 1, 2); break;
        case DateElement::W: number((d.day() - 1) / 7 + 1, 1); break;
        case DateElement::IW: number(d.weekNumber(), 2); break;
        }
    }
    return out;
}

TDateTime oracleToDate(const QString &text, const QString &fmt)
{
    const std::vector<DateToken> &tokens = dateModel(fmt);
    const QDate today = QDate::currentDate();
    int year = 0, month = 0, day = 0, dayOfYear = 0;
    bool hasYear = false, hasMonth = false, hasDay = false, hasDayOfYear = false;
    int hour = 0, minute = 0, second = 0;
    int secondsOfDay = -1;
    qint64 julian = -1;
    bool twelveHour = false, hasMeridian = false, pm = false;

    const int n = text.size();
    int pos = 0;
    auto skipBlanks = [&] {
        while (pos < n && text[pos].isSpace())
            ++pos;
    };
    // Reads up to maxDigits digits; returns the value and how many were read.
    auto readNumber = [&](int maxDigits, int &count) -> qint64 {
        qint64 v = 0;
        count = 0;
        while (pos < n && count < maxDigits && isAsciiDigit(text[pos])) {
            v = v * 10 + (text[pos].unicode() - '0');
            ++pos;
            ++count;
        }
        if (count == 0)
            dateError("ORA-01858: a non-numeric character was found where a numeric was expected", text, fmt);
        return v;
    };
    // A year element: a run of three or four digits is a full year whatever
    // the element (Oracle retries YY as YYYY); otherwise at most maxDigits.
    auto readYear = [&](int maxDigits, int &count) -> qint64 {
        int run = 0;
        while (pos + run < n && isAsciiDigit(text[pos + run]))
            ++run;
        return readNumber(run == 3 || run == 4 ? run : maxDigits, count);
    };
    auto matchName = [&](const char *const *names, int count) -> int {
        for (int abbreviated = 0; abbreviated < 2; ++abbreviated) {
            for (int k = 0; k < count; ++k) {
                const QString name = abbreviated ? QString::fromLatin1(names[k], 3) : QString::fromLatin1(names[k]);
                if (text.mid(pos, name.size()).compare(name, Qt::CaseInsensitive) == 0) {
                    pos += int(name.size());
                    return k + 1;
                }
            }
        }
        return 0;
    };
    auto checkRange = [&](qint64 v, qint64 low, qint64 high, const char *message) {
        if (v < low || v > high)
            dateError(message, text, fmt);
        return int(v);
    };

    for (const DateToken &t : tokens) {
        if (t.element == DateElement::FM || t.element == DateElement::FX)
            continue;
        if (t.element == DateElement::Literal) {
            // Any run of punctuation and blanks stands for the model's punctuation.
            if (text.mid(pos, t.text.size()).compare(t.text, Qt::CaseInsensitive) == 0) {
                pos += int(t.text.size());
            } else {
                while (pos < n && !text[pos].isLetterOrNumber())
                    ++pos;
            }
            continue;
        }
        skipBlanks();
        if (pos >= n)
            break;   // elements left out at the end: time 0, day 1...
        int count = 0;
        switch (t.element) {
        case DateElement::YYYY:
            year = int(readYear(4, count));
            hasYear = true;
            break;
        case DateElement::YYY:
            year = int(readYear(3, count));
            if (count < 3)
                year += today.year() - today.year() % 1000;
            hasYear = true;
            break;
        case DateElement::YY:
            year = int(readYear(2, count));
            if (count <= 2)
                year += today.year() - today.year() % 100;
            hasYear = true;
            break;
        case DateElement::Y:
            year = int(readYear(1, count));
            if (count == 1)
                year += today.year() - today.year() % 10;
            hasYear = true;
            break;
        case DateElement::RR:
        case DateElement::RRRR:
            year = int(readYear(t.element == DateElement::RR ? 2 : 4, count));
            if (count <= 2)
                year = rrYear(year, today.year());
            hasYear = true;
            break;
        case DateElement::MM:
            if (pos < n && text[pos].isLetter()) {
                month = matchName(kMonthNames, 12);
                if (month == 0)
                    dateError("ORA-01843: not a valid month", text, fmt);
            } else {
                month = checkRange(readNumber(2, count), 1, 12, "ORA-01843: not a valid month");
            }
            hasMonth = true;
            break;
        case DateElement::MON:
        case DateElement::MONTH:
            month = matchName(kMonthNames, 12);
            if (month == 0)
                dateError("ORA-01843: not a valid month", text, fmt);
            hasMonth = true;
            break;
        case DateElement::DD:
            day = int(readNumber(2, count));
            hasDay = true;
            break;
        case DateElement::DDD:
            dayOfYear = int(readNumber(3, count));
            hasDayOfYear = true;
            break;
        case DateElement::D:
            checkRange(readNumber(1, count), 1, 7, "ORA-01846: not a valid day of the week");
            break;
        case DateElement::DY:
        case DateElement::DAY:
            if (matchName(kDayNames, 7) == 0)
                dateError("ORA-01846: not a valid day of the week", text, fmt);
            break;
        case DateElement::HH12:
            hour = checkRange(readNumber(2, count), 1, 12, "ORA-01849: hour must be between 1 and 12");
            twelveHour = true;
            break;
        case DateElement::HH24:
            hour = checkRange(readNumber(2, count), 0, 23, "ORA-01850: hour must be between 0 and 23");
            break;
        case DateElement::MI:
            minute = checkRange(readNumber(2, count), 0, 59, "ORA-01851: minutes must be between 0 and 59");
            break;
        case DateElement::SS:
            second = checkRange(readNumber(2, count), 0, 59, "ORA-01852: seconds must be between 0 and 59");
            break;
        case DateElement::SSSSS:
            secondsOfDay = checkRange(readNumber(5, count), 0, 86399,
                                      "ORA-01853: seconds in day must be between 0 and 86399");
            break;
        case DateElement::AM:
        case DateElement::AMDots: {
            static const char *const meridians[] = {"A.M.", "P.M.", "AM", "PM"};
            int found = -1;
            for (int k = 0; k < 4 && found < 0; ++k) {
                const QLatin1String m(meridians[k]);
                if (text.mid(pos, m.size()).compare(m, Qt::CaseInsensitive) == 0) {
                    found = k;
                    pos += int(m.size());
                }
            }
            if (found < 0)
                dateError("ORA-01855: AM/A.M. or PM/P.M. required", text, fmt);
            hasMeridian = true;
            pm = found % 2 == 1;
            break;
        }
        case DateElement::J:
            julian = readNumber(7, count);
            if (julian < 1)
                dateError("ORA-01854: julian date must be between 1 and 5373484", text, fmt);
            break;
        case DateElement::IYYY:
        case DateElement::Q:
        case DateElement::WW:
        case DateElement::W:
        case DateElement::IW:
            throw EDatabaseError(
                QStringLiteral("ORA-01820: format code cannot appear in date input format: '%1' in '%2'").arg(t.text, fmt));
        case DateElement::Literal:
        case DateElement::FM:
        case DateElement::FX:
            break;
        }
    }
    skipBlanks();
    if (pos < n)
        dateError("ORA-01830: date format picture ends before converting entire input string", text, fmt);

    QDate date;
    if (julian >= 0) {
        date = QDate::fromJulianDay(julian);
    } else {
        const int y = hasYear ? year : today.year();
        if (y == 0 || y > 9999)
            dateError("ORA-01841: (full) year must be between -4713 and +9999, and not be 0", text, fmt);
        if (hasDayOfYear) {
            checkRange(dayOfYear, 1, QDate(y, 1, 1).daysInYear(),
                       "ORA-01848: day of year must be between 1 and 365 (366 for leap year)");
            date = QDate(y, 1, 1).addDays(dayOfYear - 1);
        } else {
            const int m = hasMonth ? month : today.month();
            checkRange(m, 1, 12, "ORA-01843: not a valid month");
            const int dd = hasDay ? day : 1;
            checkRange(dd, 1, QDate(y, m, 1).daysInMonth(),
                       "ORA-01847: day of month must be between 1 and last day of month");
            date = QDate(y, m, dd);
        }
    }
    if (twelveHour && hasMeridian)
        hour = hour % 12 + (pm ? 12 : 0);
    qint64 ms = (qint64(hour) * 3600 + minute * 60 + second) * 1000;
    if (secondsOfDay >= 0)
        ms = qint64(secondsOfDay) * 1000;
    return joinDateTime(date, ms);
}

double oracleToNumber(const QString &text, const QString &fmt, QChar decimal, QChar group)
{
    if (!fmt.isEmpty())
        numberModel(fmt);   // the model must be valid even though reading is lenient
    auto invalid = [&text]() -> EDatabaseError {
        return EDatabaseError(QStringLiteral("ORA-01722: invalid number: '%1'").arg(text));
    };
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    } else if (t.endsWith(QLatin1Char('-'))) {   // a trailing minus (MI)
        negative = true;
        t.chop(1);
    }
    QChar dec = decimal;
    QChar grp = group;
    if (dec.isNull()) {
        const qsizetype commas = t.count(QLatin1Char(','));
        const qsizetype points = t.count(QLatin1Char('.'));
        if (commas > 0 && points > 0) {
            dec = t.lastIndexOf(QLatin1Char(',')) > t.lastIndexOf(QLatin1Char('.')) ? QLatin1Char(',') : QLatin1Char('.');
            grp = dec == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
        } else if (commas > 0) {
            dec = commas == 1 ? QLatin1Char(',') : QLatin1Char('.');
            grp = commas == 1 ? QLatin1Char('.') : QLatin1Char(',');
        } else if (points > 1) {
            dec = QLatin1Char(',');
            grp = QLatin1Char('.');
        } else {
            dec = QLatin1Char('.');
            grp = QLatin1Char(',');
        }
    } else if (grp.isNull()) {
        grp = dec == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
    }
    std::string s;
    bool digits = false;
    bool point = false;
    bool exponent = false;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (isAsciiDigit(c)) {
            digits = true;
            s += char(c.unicode());
        } else if (c == dec && !point && !exponent) {
            point = true;
            s += '.';
        } else if (c == grp && !point && !exponent && digits) {
            continue;
        } else if ((c == QLatin1Char('e') || c == QLatin1Char('E')) && digits && !exponent) {
            exponent = true;
            s += 'e';
            if (i + 1 < t.size() && (t[i + 1] == QLatin1Char('+') || t[i + 1] == QLatin1Char('-')))
                s += char(t[++i].unicode());
            if (i + 1 >= t.size())
                throw invalid();
        } else {
            throw invalid();
        }
    }
    if (!digits)
        throw invalid();
    double v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size())
        throw invalid();
    return negative ? -v : v;
}

OracleNlsParams oracleNlsParams(const QString &nls)
{
    auto bad = [&nls](const QString &why) {
        return EDatabaseError(QStringLiteral("ORA-12702: invalid NLS parameter string used in SQL function: '%1' (%2)")
                                  .arg(nls, why));
    };
    OracleNlsParams out;
    const int n = nls.size();
    int pos = 0;
    auto skipBlanks = [&] {
        while (pos < n && nls[pos].isSpace())
            ++pos;
    };
    // NAME = 'value' or NAME = value, separated by blanks.
    for (skipBlanks(); pos < n; skipBlanks()) {
        const int nameStart = pos;
        while (pos < n && (nls[pos].isLetter() || nls[pos] == QLatin1Char('_')))
            ++pos;
        const QString name = nls.mid(nameStart, pos - nameStart).toUpper();
        skipBlanks();
        if (name.isEmpty() || pos >= n || nls[pos] != QLatin1Char('='))
            throw bad(QStringLiteral("expected NAME = 'value'"));
        ++pos;
        skipBlanks();
        QString value;
        if (pos < n && nls[pos] == QLatin1Char('\'')) {
            const int close = nls.indexOf(QLatin1Char('\''), pos + 1);
            if (close < 0)
                throw bad(QStringLiteral("unterminated quoted value"));
            value = nls.mid(pos + 1, close - pos - 1);
            pos = close + 1;
        } else {
            const int valueStart = pos;
            while (pos < n && !nls[pos].isSpace())
                ++pos;
            value = nls.mid(valueStart, pos - valueStart);
        }
        if (name == QLatin1String("NLS_NUMERIC_CHARACTERS")) {
            if (value.size() != 2 || value[0] == value[1] || value[0].isDigit() || value[1].isDigit())
                throw bad(QStringLiteral("NLS_NUMERIC_CHARACTERS takes two different characters, decimal then group"));
            out.decimal = value[0];
            out.group = value[1];
        } else if (name == QLatin1String("NLS_DATE_LANGUAGE")) {
            const QString lang = value.toUpper();
            if (lang != QLatin1String("AMERICAN") && lang != QLatin1String("ENGLISH"))
                throw bad(QStringLiteral("only AMERICAN names of months and days are available"));
        } else if (name != QLatin1String("NLS_CURRENCY") && name != QLatin1String("NLS_ISO_CURRENCY")) {
            throw bad(QStringLiteral("unknown parameter %1").arg(name));
        }
    }
    return out;
}

double oracleRound(double v, int digits)
{
    if (!std::isfinite(v))
        return v;
    Decimal d = decimalOf(v);
    roundDecimal(d, digits, false);
    return toDouble(d);
}

double oracleTrunc(double v, int digits)
{
    if (!std::isfinite(v))
        return v;
    Decimal d = decimalOf(v);
    roundDecimal(d, digits, true);
    return toDouble(d);
}

TDateTime oracleTruncDate(TDateTime v, const QString &fmt)
{
    const DateUnit unit = dateUnit(fmt);
    const DateParts p = splitDateTime(v);
    const QDate &d = p.date;
    switch (unit) {
    case DateUnit::Year: return joinDateTime(QDate(d.year(), 1, 1), 0);
    case DateUnit::Quarter: return joinDateTime(QDate(d.year(), (d.month() - 1) / 3 * 3 + 1, 1), 0);
    case DateUnit::Month: return joinDateTime(QDate(d.year(), d.month(), 1), 0);
    case DateUnit::Day: return joinDateTime(d, 0);
    case DateUnit::Hour: return joinDateTime(d, qint64(p.hour()) * 3600000);
    case DateUnit::Minute: return joinDateTime(d, qint64(p.ms / 60000) * 60000);
    }
    return v;
}

TDateTime oracleRoundDate(TDateTime v, const QString &fmt)
{
    const DateUnit unit = dateUnit(fmt);
    const DateParts p = splitDateTime(v);
    const QDate &d = p.date;
    switch (unit) {
    case DateUnit::Year: {
        const int y = d.month() >= 7 ? d.year() + 1 : d.year();
        return joinDateTime(QDate(y, 1, 1), 0);
    }
    case DateUnit::Quarter: {
        // Up from the sixteenth day of the quarter's second month.
        const QDate start(d.year(), (d.month() - 1) / 3 * 3 + 1, 1);
        const int monthInQuarter = d.month() - start.month();
        const bool up = monthInQuarter == 2 || (monthInQuarter == 1 && d.day() >= 16);
        return joinDateTime(up ? start.addMonths(3) : start, 0);
    }
    case DateUnit::Month: {
        const QDate start(d.year(), d.month(), 1);
        return joinDateTime(d.day() >= 16 ? start.addMonths(1) : start, 0);
    }
    case DateUnit::Day: return joinDateTime(p.ms >= kMsPerDay / 2 ? d.addDays(1) : d, 0);
    case DateUnit::Hour:
    case DateUnit::Minute: {
        const qint64 step = unit == DateUnit::Hour ? 3600000 : 60000;
        const qint64 ms = (p.ms + step / 2) / step * step;
        return ms >= kMsPerDay ? joinDateTime(d.addDays(1), ms - kMsPerDay) : joinDateTime(d, ms);
    }
    }
    return v;
}

}  // namespace kaldo::db
