#pragma once
// The one exception type of the platform layers. Handlers never catch it; the
// application's guard reports Message() in the error box.
#include <QString>
#include <exception>

namespace rtl {

class Exception : public std::exception {
public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// Raised by the conversion routines (dates, numbers).
class EConvertError : public Exception { using Exception::Exception; };
// Raised when a file or directory cannot be opened, entered or read.
class EInOutError : public Exception { using Exception::Exception; };
// Raised by the picture readers through the picture object.
class EInvalidGraphic : public Exception { using Exception::Exception; };

}  // namespace rtl
