#include "values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>

namespace wtc {

namespace {

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    return true;
}

bool parseDouble(std::string_view s, double &out)
{
    std::string text(s);
    for (char &c : text)
        if (c == ',')
            c = '.';
    if (!text.empty() && text.front() == '+')
        text.erase(0, 1);
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

// An integer in [lo, hi]; "12.0" counts, "12.5" does not.
bool parseInteger(std::string_view s, long double lo, long double hi, int64_t *signedOut, uint64_t *unsignedOut)
{
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return false;
    if (signedOut) {
        int64_t v;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec == std::errc() && end == s.data() + s.size()) {
            if (v < lo || v > hi)
                return false;
            *signedOut = v;
            return true;
        }
    } else {
        uint64_t v;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec == std::errc() && end == s.data() + s.size()) {
            if (v > hi)
                return false;
            *unsignedOut = v;
            return true;
        }
    }
    double d;
    if (!parseDouble(s, d) || d != std::trunc(d) || d < static_cast<double>(lo) || d > static_cast<double>(hi))
        return false;
    // Doubles beyond 2^53 are not exact integers any more: refuse them.
    if (std::fabs(d) > 9007199254740992.0)
        return false;
    if (signedOut)
        *signedOut = static_cast<int64_t>(d);
    else
        *unsignedOut = static_cast<uint64_t>(d);
    return true;
}

template <typename T>
std::string shortest(T v)
{
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

std::string dateTimeText(int64_t dt)
{
    // The encoding's limits: 0 and less is the earliest date, from the end
    // of the year 9999 on the latest.
    constexpr int64_t kLatest = 2650467743999999999LL;
    dt = std::clamp<int64_t>(dt, 0, kLatest);
    int64_t secs, rem;
    unixTime(dt, secs, rem);
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    if (gmtime_r(&t, &tm) == nullptr)
        return {};
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(rem / 10'000));
    return buf;
}

}  // namespace

void unixTime(int64_t dateTime, int64_t &seconds, int64_t &ticks)
{
    constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600LL;
    int64_t s = dateTime / 10'000'000, r = dateTime % 10'000'000;
    if (r < 0) {
        r += 10'000'000;
        --s;
    }
    seconds = s - kSecondsFrom1601To1970;
    ticks = r;
}

bool valueFromText(Builtin type, std::string_view text, Variant &out)
{
    Variant v;
    v.type = type;
    const std::string_view t = trimmed(text);
    int64_t i = 0;
    uint64_t u = 0;
    auto signedIn = [&](long double lo, long double hi) {
        if (!parseInteger(t, lo, hi, &i, nullptr))
            return false;
        v.i = i;
        return true;
    };
    auto unsignedIn = [&](long double hi) {
        if (!parseInteger(t, 0, hi, nullptr, &u))
            return false;
        v.i = static_cast<int64_t>(u);
        v.u = u;
        return true;
    };
    bool ok = false;
    switch (type) {
    case Builtin::Boolean:
        if (t == "1" || t == "-1" || equalsNoCase(t, "true")) {
            v.i = 1;
            ok = true;
        } else if (t == "0" || equalsNoCase(t, "false")) {
            v.i = 0;
            ok = true;
        }
        break;
    case Builtin::SByte: ok = signedIn(-128, 127); break;
    case Builtin::Byte: ok = unsignedIn(255); break;
    case Builtin::Int16: ok = signedIn(-32768, 32767); break;
    case Builtin::UInt16: ok = unsignedIn(65535); break;
    case Builtin::Int32: ok = signedIn(-2147483648.0L, 2147483647.0L); break;
    case Builtin::UInt32: ok = unsignedIn(4294967295.0L); break;
    case Builtin::Int64:
        ok = signedIn(static_cast<long double>(std::numeric_limits<int64_t>::min()),
                      static_cast<long double>(std::numeric_limits<int64_t>::max()));
        break;
    case Builtin::UInt64: ok = unsignedIn(static_cast<long double>(std::numeric_limits<uint64_t>::max())); break;
    case Builtin::Float: {
        double d;
        ok = parseDouble(t, d) && std::fabs(d) <= std::numeric_limits<float>::max();
        v.d = static_cast<float>(d);
        break;
    }
    case Builtin::Double: ok = parseDouble(t, v.d); break;
    case Builtin::String:
    case Builtin::LocalizedText:
        v.s = text;
        ok = true;
        break;
    default: ok = false;
    }
    if (ok)
        out = std::move(v);
    return ok;
}

std::string valueText(const Variant &v)
{
    if (v.array)
        return {};
    switch (v.type) {
    case Builtin::Null: return {};
    case Builtin::Boolean: return v.i ? "1" : "0";
    case Builtin::SByte:
    case Builtin::Byte:
    case Builtin::Int16:
    case Builtin::UInt16:
    case Builtin::Int32:
    case Builtin::UInt32:
    case Builtin::Int64: return std::to_string(v.i);
    case Builtin::UInt64: return std::to_string(v.u);
    case Builtin::StatusCode: {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%08X", static_cast<uint32_t>(v.i));
        return buf;
    }
    case Builtin::Float: return shortest(static_cast<float>(v.d));
    case Builtin::Double: return shortest(v.d);
    case Builtin::DateTime: return dateTimeText(v.i);
    case Builtin::ByteString: return base64(v.s);
    default: return v.s;
    }
}

}  // namespace wtc
