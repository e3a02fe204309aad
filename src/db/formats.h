// The module's number and date formats, held in one place. Every conversion
// between text and numbers or dates that the module makes (parameters bound
// as text, operator texts, configuration values) goes through here.
#pragma once

#include "db/variant.h"
#include "platform/exception.h"

#include <QDateTime>
#include <QString>

namespace kaldo::db {

struct FormatSettings {
    QChar decimalSeparator = QLatin1Char(',');
    QChar thousandSeparator = QLatin1Char('.');
    QString shortDateFormat = QStringLiteral("dd/mm/yyyy");  // Delphi-style tokens
    QString longTimeFormat = QStringLiteral("hh:nn:ss");
};

// Process-wide settings (the module sets the short date format at start-up).
FormatSettings formatSettings();
void setFormatSettings(const FormatSettings &settings);
void setShortDateFormat(const QString &format);

// Delphi FloatToStr: up to 15 significant digits, no exponent for ordinary
// magnitudes, the decimal separator of the settings.
QString floatToStr(double value);
// Accepts the settings' decimal separator (and "." when it is not a
// thousands grouping), surrounding blanks; throws EConvertError otherwise.
double strToFloat(const QString &text);
bool tryStrToFloat(const QString &text, double &out);
bool tryStrToInt(const QString &text, int64_t &out);

// Date first, then the time of day when it is not midnight ("dd/mm/yyyy" or
// "dd/mm/yyyy hh:nn:ss").
QString dateTimeToStr(TDateTime value);
TDateTime strToDateTime(const QString &text);   // throws EConvertError
bool tryStrToDateTime(const QString &text, TDateTime &out);

// Delphi FormatDateTime tokens: d dd m mm yy yyyy h hh n nn s ss z zzz and
// quoted literals; anything else is copied.
QString formatDateTime(const QString &format, TDateTime value);

TDateTime toTDateTime(const QDateTime &dt);
QDateTime fromTDateTime(TDateTime value);
TDateTime encodeDate(int year, int month, int day);
TDateTime encodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec = 0);
TDateTime nowLocal();

}  // namespace kaldo::db
