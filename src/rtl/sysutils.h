#pragma once
// Text and date routines of the run-time library.
#include <QDateTime>
#include <QString>
#include <QVariantList>

namespace rtl {

struct DateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// A DOS packed stamp (date in the high word) to its fields. Throws
// EConvertError "Invalid argument to date encode" for an impossible date
// (month 0 or above 12, day 0 or past the month's end, Gregorian leap years),
// checked first, then "Invalid argument to time encode" (hour above 23,
// minute or second above 59).
DateTime FileDateToDateTime(quint32 dosStamp);
// The stamp of a local date and time, seconds halved. A DOS stamp holds the
// years 1980 to 2107 only; any other year, or an invalid value, gives 0 (the
// 0th of the 0th month), which FileDateToDateTime refuses with the date error.
quint32 DateTimeToFileDate(const QDateTime& local);
quint32 DateTimeToFileDate(const DateTime& local);
// The stamp of a host time (seconds since the epoch) in the local time zone.
quint32 UnixTimeToFileDate(qint64 secondsSinceEpoch);

// yyyy, yy (y, yyy), m, mm, mmm, mmmm, d, dd, ddd, dddd, h, hh, n, nn, s, ss,
// am/pm and a/p (12-hour clock), "text" and 'text' copied as they are, every
// other character copied. Letters are recognised in either case. An m or mm
// that follows an h or hh (literals in between allowed) means minutes.
// Separators are never taken from the system.
QString FormatDateTime(const QString& pattern, const DateTime& value);

// %s a string, %d (and %u, %x) an integer of any width, printed in full, in
// plain decimal; %% a percent sign. Between '%' and the letter: an optional
// '-' (left-justify), a width and a ".precision" (minimum digits for
// numbers, maximum characters for strings). Throws EConvertError when a
// conversion is unknown, an argument is missing or of the wrong kind.
QString Format(const QString& pattern, const QVariantList& args);

// The letters A to Z become a to z; everything else stays as it is.
QString LowerCase(const QString& s);
QString UpperCase(const QString& s);   // a to z only

}  // namespace rtl
