// The module's exception: a message text, as the error dialog shows it.
#pragma once

#include <QString>
#include <exception>
#include <string>

namespace kaldo {

class Exception : public std::exception {
public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const QString &message() const { return message_; }
    const char *what() const noexcept override { return utf8_.c_str(); }
    virtual const char *className() const { return "Exception"; }

private:
    QString message_;
    std::string utf8_;
};

// A text that is not a number or date in the module's formats.
class EConvertError : public Exception {
public:
    using Exception::Exception;
    const char *className() const override { return "EConvertError"; }
};

}  // namespace kaldo
