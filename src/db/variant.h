// Variant: the value a parameter or a field holds, in the kinds the module
// distinguishes (the staging table routes a value by its kind, so a 16-bit
// integer and a 64-bit integer are not the same thing here).
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <variant>

namespace kaldo::db {

// Days since 1899-12-30, fraction = time of day; the module computes with it
// directly ("server - 0.125" is three hours earlier).
using TDateTime = double;

enum class VarType {
    Empty,      // never assigned
    Null,
    SmallInt,   // 16-bit signed
    Integer,    // 32-bit signed
    Byte,       // 8-bit unsigned
    Int64,
    Single,
    Double,
    Currency,
    Date,
    String,     // narrow (8-bit) text
    WideString, // UTF-16 text
    Boolean,
    Bytes,
};

class Variant {
public:
    Variant() = default;                       // Empty
    static Variant null() { return Variant(VarType::Null); }
    static Variant fromSmallInt(int16_t v) { return Variant(VarType::SmallInt, int64_t(v)); }
    static Variant fromInteger(int32_t v) { return Variant(VarType::Integer, int64_t(v)); }
    static Variant fromByte(uint8_t v) { return Variant(VarType::Byte, int64_t(v)); }
    static Variant fromInt64(int64_t v) { return Variant(VarType::Int64, v); }
    static Variant fromSingle(float v) { return Variant(VarType::Single, double(v)); }
    static Variant fromDouble(double v) { return Variant(VarType::Double, v); }
    static Variant fromCurrency(double v) { return Variant(VarType::Currency, v); }
    static Variant fromDate(TDateTime v) { return Variant(VarType::Date, v); }
    static Variant fromString(const QByteArray &v) { return Variant(VarType::String, QString::fromLatin1(v)); }
    static Variant fromWideString(const QString &v) { return Variant(VarType::WideString, v); }
    static Variant fromBool(bool v) { return Variant(VarType::Boolean, int64_t(v)); }
    static Variant fromBytes(const QByteArray &v) { return Variant(VarType::Bytes, v); }

    // Convenience constructors for the common kinds.
    Variant(int v) : Variant(VarType::Integer, int64_t(v)) {}
    Variant(int64_t v) : Variant(VarType::Int64, v) {}
    Variant(double v) : Variant(VarType::Double, v) {}
    Variant(const QString &v) : Variant(VarType::WideString, v) {}
    Variant(const char *v) : Variant(VarType::WideString, QString::fromUtf8(v)) {}

    VarType type() const { return type_; }
    bool isNull() const { return type_ == VarType::Null || type_ == VarType::Empty; }
    bool isEmpty() const { return type_ == VarType::Empty; }
    bool isIntegral() const;
    bool isNumeric() const;   // integral, floating or currency
    bool isText() const { return type_ == VarType::String || type_ == VarType::WideString; }

    // Conversions. Text converts with the module's format settings
    // (decimal "," and "dd/mm/yyyy" by default); a text that is no number
    // throws EConvertError.
    int64_t toInt64() const;
    int32_t toInt() const { return int32_t(toInt64()); }
    double toDouble() const;
    TDateTime toDateTime() const;
    bool toBool() const;
    QByteArray toBytes() const;
    // Text in the module's formats: numbers with the decimal separator,
    // dates "dd/mm/yyyy" (plus " hh:nn:ss" when there is a time of day).
    QString toString() const;

    friend bool operator==(const Variant &a, const Variant &b);

private:
    using Storage = std::variant<std::monostate, int64_t, double, QString, QByteArray>;
    explicit Variant(VarType t) : type_(t) {}
    Variant(VarType t, Storage s) : type_(t), value_(std::move(s)) {}

    VarType type_ = VarType::Empty;
    Storage value_;
};

const char *varTypeName(VarType t);

}  // namespace kaldo::db
