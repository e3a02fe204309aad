#pragma once

#include "platform/exception.h"

namespace kaldo::db {

// Every failure of the database layer: the database's own message, or ours
// naming what failed and what to check.
class EDatabaseError : public kaldo::Exception {
public:
    using Exception::Exception;
    const char *className() const override { return "EDBEngineError"; }
};

// A statement that had to only read would have changed data; it was not run.
class EStatementNotReadOnly : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

}  // namespace kaldo::db
