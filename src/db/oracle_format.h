// Oracle format models (TO_CHAR, TO_DATE, TO_NUMBER) and Oracle's numeric
// rounding, for the SQLite functions that stand in for Oracle's built-ins
// and for any code that must produce or read the same texts.
//
// Numbers are rounded in decimal, from the shortest text that reproduces the
// double (2.675 rounds to 2.68 as Oracle's NUMBER does), half away from zero.
// Month and day names are Oracle's default language (AMERICAN).
//
// Every function throws EDatabaseError with Oracle's message (ORA-nnnnn) for
// a text that does not match, and names the element it does not know.
#pragma once

#include "db/database_error.h"
#include "db/variant.h"

#include <QChar>
#include <QString>
#include <cstdint>

namespace kaldo::db {

// TO_CHAR(number) without a format: the shortest text ("12.5", ".5", "-3").
QString oracleNumberText(double v);

// TO_CHAR(number, fmt): elements 9 0 D G . , FM S (leading or trailing),
// MI (trailing), TM/TM9. decimal/group are what D and G print
// (NLS_NUMERIC_CHARACTERS). A value too wide for the model gives '#'s.
QString oracleToCharNumber(double v, const QString &fmt, QChar decimal = QLatin1Char('.'),
                           QChar group = QLatin1Char(','));
// The same for integers beyond double's exact range.
QString oracleToCharInteger(int64_t v, const QString &fmt, QChar decimal = QLatin1Char('.'),
                            QChar group = QLatin1Char(','));

// A model's text outside its quoted parts ("..."), in upper case: its
// elements and punctuation, as a model's kind or elements are told.
QString oracleModelElements(const QString &fmt);

// Whether a TO_CHAR model formats dates (DD, MM, YYYY, HH24...) rather than
// numbers (9, 0, ...).
bool isOracleDateFormat(const QString &fmt);

// Checks a TO_CHAR model as TO_CHAR reads it (a date model when it formats
// dates, else a number model), without formatting anything: throws
// EDatabaseError (ORA-01821, ORA-01481) for a model Oracle refuses. For a
// backend whose own TO_CHAR would print what it does not know (PostgreSQL).
void checkOracleToCharModel(const QString &fmt);

// TO_CHAR(date, fmt): YYYY YYY YY Y RRRR RR IYYY MM MON MONTH DD DDD D DY DAY
// HH HH12 HH24 MI SS SSSSS AM PM A.M. P.M. J Q WW W IW, FM (toggles), FX,
// "quoted text" and punctuation. Names follow the element's letter case
// ("MON" JAN, "Mon" Jan, "mon" jan).
QString oracleToCharDate(TDateTime v, const QString &fmt);

// TO_DATE(text, fmt). As Oracle: punctuation in the text need not be the
// same as in the model, trailing elements may be left out (time fields
// become 0; a missing day is 1, a missing month or year the current one),
// YY takes the current century, RR/RRRR the 50-year window.
inline const QString &oracleDefaultDateFormat()
{
    static const QString fmt = QStringLiteral("DD/MM/YYYY HH24:MI:SS");
    return fmt;
}
TDateTime oracleToDate(const QString &text, const QString &fmt = oracleDefaultDateFormat());

// TO_NUMBER(text[, fmt]). With decimal/group left null, both "12,5" and
// "12.5" read as 12.5 (the last of "," and "." is the decimal separator when
// both appear; one that repeats is a group separator). A model, when given,
// must be a valid number model.
double oracleToNumber(const QString &text, const QString &fmt = {}, QChar decimal = QChar(), QChar group = QChar());

// The third argument of TO_CHAR/TO_NUMBER ('NLS_NUMERIC_CHARACTERS='',.''').
// Unset characters stay null. Only AMERICAN/ENGLISH are accepted as date language.
struct OracleNlsParams {
    QChar decimal;
    QChar group;
};
OracleNlsParams oracleNlsParams(const QString &nls);

// ROUND(n, digits) and TRUNC(n, digits) on the decimal digits; digits may be
// negative (ROUND(1250, -2) = 1300).
double oracleRound(double v, int digits);
double oracleTrunc(double v, int digits);

// TRUNC(date, fmt) and ROUND(date, fmt): fmt YYYY/YYY/YY/Y/YEAR/RRRR/RR,
// Q, MM/MON/MONTH, DD/DDD/J, HH/HH12/HH24, MI.
TDateTime oracleTruncDate(TDateTime v, const QString &fmt = QStringLiteral("DD"));
TDateTime oracleRoundDate(TDateTime v, const QString &fmt = QStringLiteral("DD"));

}  // namespace kaldo::db
