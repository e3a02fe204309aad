#pragma once

#include "platform/exception.h"

#include <exception>

namespace kaldo::db {

// Every failure of the database layer: the database's own message, or ours
// naming what failed and what to check.
//
// unavailable(): the database could not be reached or could not take the
// work, through no fault of the statement: the connection lost or refused,
// the server shutting down, starting or not answering, a statement's
// time-out, a full disk, an I/O error, a lock held past its wait. The same
// work may succeed once the fault has passed. The backend that knows the
// cause (a SQLSTATE class, a SQLite result code, a lost connection) sets
// it; callers never read it from a message's text.
class EDatabaseError : public kaldo::Exception {
public:
    using Exception::Exception;
    EDatabaseError(QString message, bool unavailable) : Exception(std::move(message)), unavailable_(unavailable) {}
    const char *className() const override { return "EDBEngineError"; }
    bool unavailable() const { return unavailable_; }

private:
    bool unavailable_ = false;
};

// The database unavailable (see EDatabaseError::unavailable).
class EDatabaseUnavailable : public EDatabaseError {
public:
    explicit EDatabaseUnavailable(QString message) : EDatabaseError(std::move(message), true) {}
};

// A statement that had to only read would have changed data; it was not run.
class EStatementNotReadOnly : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// A failure that is the database being unavailable (above), for code that
// catches every exception.
inline bool isDatabaseUnavailable(const std::exception &e)
{
    const auto *d = dynamic_cast<const EDatabaseError *>(&e);
    return d && d->unavailable();
}

}  // namespace kaldo::db
