#include "db/variant.h"

#include "db/formats.h"

#include <cmath>

namespace kaldo::db {

const char *varTypeName(VarType t)
{
    switch (t) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::SmallInt: return "SmallInt";
    case VarType::Integer: return "Integer";
    case VarType::Byte: return "Byte";
    case VarType::Int64: return "Int64";
    case VarType::Single: return "Single";
    case VarType::Double: return "Double";
    case VarType::Currency: return "Currency";
    case VarType::Date: return "Date";
    case VarType::String: return "String";
    case VarType::WideString: return "WideString";
    case VarType::Boolean: return "Boolean";
    case VarType::Bytes: return "Bytes";
    }
    return "?";
}

bool Variant::isIntegral() const
{
    switch (type_) {
    case VarType::SmallInt: case VarType::Integer: case VarType::Byte: case VarType::Int64:
        return true;
    default:
        return false;
    }
}

bool Variant::isNumeric() const
{
    return isIntegral() || type_ == VarType::Single || type_ == VarType::Double || type_ == VarType::Currency;
}

static kaldo::EConvertError cannotConvert(const Variant &v, const char *target)
{
    return kaldo::EConvertError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                                    .arg(QLatin1String(varTypeName(v.type())), QLatin1String(target)));
}

int64_t Variant::toInt64() const
{
    if (const auto *i = std::get_if<int64_t>(&value_))
        return *i;
    if (const auto *d = std::get_if<double>(&value_))
        return int64_t(std::llround(*d));
    if (const auto *s = std::get_if<QString>(&value_)) {
        int64_t out = 0;
        if (tryStrToInt(*s, out))
            return out;
        throw kaldo::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(*s));
    }
    throw cannotConvert(*this, "Integer");
}

double Variant::toDouble() const
{
    if (const auto *i = std::get_if<int64_t>(&value_))
        return double(*i);
    if (const auto *d = std::get_if<double>(&value_))
        return *d;
    if (const auto *s = std::get_if<QString>(&value_))
        return strToFloat(*s);
    throw cannotConvert(*this, "Double");
}

TDateTime Variant::toDateTime() const
{
    if (const auto *s = std::get_if<QString>(&value_))
        return strToDateTime(*s);
    if (std::holds_alternative<int64_t>(value_) || std::holds_alternative<double>(value_))
        return toDouble();
    throw cannotConvert(*this, "Date");
}

bool Variant::toBool() const
{
    if (const auto *s = std::get_if<QString>(&value_)) {
        const QString t = s->trimmed().toUpper();
        if (t == QLatin1String("TRUE") || t == QLatin1String("T") || t == QLatin1String("S") || t == QLatin1String("Y"))
            return true;
        if (t == QLatin1String("FALSE") || t == QLatin1String("F") || t == QLatin1String("N"))
            return false;
        return toDouble() != 0.0;
    }
    if (isNull())
        throw cannotConvert(*this, "Boolean");
    return toDouble() != 0.0;
}

QByteArray Variant::toBytes() const
{
    if (const auto *b = std::get_if<QByteArray>(&value_))
        return *b;
    if (const auto *s = std::get_if<QString>(&value_))
        return s->toUtf8();
    if (isNull())
        return {};
    return toString().toUtf8();
}

QString Variant::toString() const
{
    switch (type_) {
    case VarType::Empty:
    case VarType::Null:
        return {};
    case VarType::Boolean:
        return std::get<int64_t>(value_) ? QStringLiteral("True") : QStringLiteral("False");
    case VarType::Date:
        return dateTimeToStr(std::get<double>(value_));
    case VarType::Bytes:
        return QString::fromUtf8(std::get<QByteArray>(value_));
    default:
        break;
    }
    if (const auto *i = std::get_if<int64_t>(&value_))
        return QString::number(*i);
    if (const auto *d = std::get_if<double>(&value_))
        return floatToStr(*d);
    if (const auto *s = std::get_if<QString>(&value_))
        return *s;
    return {};
}

bool operator==(const Variant &a, const Variant &b)
{
    return a.type_ == b.type_ && a.value_ == b.value_;
}

}  // namespace kaldo::db
