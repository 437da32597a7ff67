#pragma once
// Readers return a value or an error; they never throw and never touch widgets.
#include <QString>
#include <optional>
#include <utility>

namespace codecs {

struct Error {
    QString message;  // the text the viewer shows ("Bitmap image is not valid")
    QString detail;   // what exactly was wrong, for tools and tests
};

template <class T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : error_(std::move(error)) {}
    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    const Error& error() const { return error_; }

private:
    std::optional<T> value_;
    Error error_;
};

}  // namespace codecs
