// Text parameters in the module's formats ("12,5", "15/03/2024") where the
// statement expects a number or a date: converted before they reach the
// backend, so both backends accept what the module binds as text.
#pragma once

#include "db/variant.h"

namespace kaldo::db {

enum class ExpectedKind { Unknown, Number, Date, Text };

// Returns the value to bind: a number or date Variant when a text parses in
// the module's formats for the expected kind; the value unchanged otherwise
// (the database then reports the mismatch itself).
Variant coerceTextParam(const Variant &value, ExpectedKind expected);

}  // namespace kaldo::db
