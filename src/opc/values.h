// Values as text, both ways: what the station writes ("1", "0", a number,
// a word) turned into the type the server holds for the item, and a value
// read turned into its text. Pure functions.
#pragma once

#include "ua_binary.h"

namespace wtc {

// The text as a value of `type`. Booleans take "1"/"0", "true"/"false"
// (any case) and "-1" (true, as OLE writes it); integers must fit their
// type ("12", "-3", "+7", "12.0" but not "12.5"); floating-point numbers
// take a point or a comma as decimal separator; surrounding blanks are
// ignored for every type but String. Null, arrays and types without a
// text form give false.
bool valueFromText(Builtin type, std::string_view text, Variant &out);

// The value as text: Booleans as "1"/"0", numbers in their shortest exact
// form, date-times as "YYYY-MM-DDTHH:MM:SS.fffZ" (UTC, from
// 1601-01-01 to 9999-12-31), texts as they are; Null
// gives "".
std::string valueText(const Variant &value);

// An OPC UA DateTime (100 ns since 1601-01-01 UTC, the same count as a
// Windows file time) as seconds since 1970-01-01 UTC and the 100 ns ticks
// of the last second (0 to 9999999). Any 64-bit value is accepted.
void unixTime(int64_t dateTime, int64_t &seconds, int64_t &ticks);

}  // namespace wtc
