/*
 * Converts between packed 32-bit file stamps, broken-down dates and text, and expands printf-like
 * patterns with typed arguments. A QDateTime or a host time is first reduced to local DateTime
 * fields, which one packing routine checks and folds into bits; unpacking runs the same range
 * checks the other way. The packers report bad input as 0, whereas the unpacker and the argument
 * formatter throw EConvertError. Both formatters scan their pattern once to build the output,
 * though the date formatter makes an earlier pass to settle the clock style. Nothing is kept
 * between calls.
 */
#include "sysutils.h"

#include "exception.h"

#include <QVariant>
#include <algorithm>
#include <ctime>
#include <optional>

namespace rtl {

namespace {

bool isLeapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m)
{
    // The table is indexed with m - 1 unchecked, so m must already be 1 to 12. validDate ensures
    // this by testing the month before it calls here.
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

bool validDate(int y, int m, int d)
{
    return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
}

bool validTime(int h, int n, int s)
{
    return h >= 0 && h <= 23 && n >= 0 && n <= 59 && s >= 0 && s <= 59;
}

}  // namespace

DateTime FileDateToDateTime(quint32 stamp)
{
    // The high word packs year, month and day in 7, 4 and 5 bits; the low word packs hour, minute
    // and half-seconds in 5, 6 and 5. For example 0x586F73C5 splits into 0x586F, giving 44 + 1980
    // = 2024, month 3, day 15, and 0x73C5, giving 14:30 and 5 * 2 = 10 seconds.
    const quint32 date = stamp >> 16, time = stamp & 0xFFFF;
    DateTime v;
    v.year = int(date >> 9) + 1980;
    v.month = int((date >> 5) & 0x0F);
    v.day = int(date & 0x1F);
    v.hour = int(time >> 11);
    v.minute = int((time >> 5) & 0x3F);
    v.second = int(time & 0x1F) * 2;
    // The bit fields can hold more than a calendar allows: a month up to 15, a minute up to 63,
    // and 30 or 31 half-seconds, which decode to 60 or 62. Hence the checks after unpacking.
    if (!validDate(v.year, v.month, v.day))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    if (!validTime(v.hour, v.minute, v.second))
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return v;
}

quint32 DateTimeToFileDate(const DateTime& v)
{
    // Seven bits of year reach 1980 + 127 = 2107. The year is tested before the subtraction below,
    // which would otherwise wrap when cast to unsigned.
    if (v.year < 1980 || v.year > 2107 || !validDate(v.year, v.month, v.day) ||
        !validTime(v.hour, v.minute, v.second))
        return 0;
    const quint32 date = quint32(v.year - 1980) << 9 | quint32(v.month) << 5 | quint32(v.day);
    // Five bits cannot hold 59, so seconds are halved and odd ones round down: 59 is stored as 29
    // and comes back as 58.
    const quint32 time = quint32(v.hour) << 11 | quint32(v.minute) << 5 | quint32(v.second / 2);
    return date << 16 | time;
}

quint32 DateTimeToFileDate(const QDateTime& value)
{
    if (!value.isValid())
        return 0;
    // The fields must be read after this conversion, since the value may carry UTC or another zone
    // while the stamp has no room for one.
    const QDateTime local = value.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return DateTimeToFileDate(DateTime{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()});
}

quint32 UnixTimeToFileDate(qint64 secs)
{
    const time_t t = time_t(secs);
    struct tm tm {};
    // localtime_r returns null when the year does not fit its result; that gives the same 0 as an
    // unrepresentable date. Its years count from 1900 and its months from 0, hence the offsets
    // below.
    if (!localtime_r(&t, &tm))
        return 0;
    // A leap second (23:59:60 in a right/ zone) is still in its minute.
    return DateTimeToFileDate(DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                       std::min(tm.tm_sec, 59)});
}

namespace {

QChar lowerAscii(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ? QChar(c.unicode() + 32) : c;
}

// Only s is folded, so what must be passed in lower case. Text too short to hold what at that
// position is a mismatch, which keeps the indexing in bounds.
bool startsWithNoCase(const QString& s, qsizetype at, QLatin1StringView what)
{
    if (at + what.size() > s.size())
        return false;
    for (qsizetype k = 0; k < what.size(); ++k)
        if (lowerAscii(s[at + k]) != QLatin1Char(what[k]))
            return false;
    return true;
}

QString twoDigits(int v)
{
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}

const char* const kMonthShort[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthLong[12] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
const char* const kDayShort[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kDayLong[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

int dayOfWeek(const DateTime& v)   // 0 = Sunday
{
    const QDate d(v.year, v.month, v.day);
    // Qt numbers Monday 1 to Sunday 7, so the remainder moves Sunday to 0 to suit the name tables.
    // An invalid date also yields 0, keeping the index in range.
    return d.isValid() ? d.dayOfWeek() % 7 : 0;
}

}  // namespace

QString FormatDateTime(const QString& pattern, const DateTime& v)
{
    const qsizetype n = pattern.size();
    // A 12-hour clock when the pattern holds an am/pm part outside quotes.
    bool twelve = false;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype close = pattern.indexOf(c, i + 1);
            // An unclosed quote runs to the end of the pattern, here and in the main loop, so a
            // marker behind it does not count.
            i = close < 0 ? n : close;
        } else if (startsWithNoCase(pattern, i, QLatin1StringView("am/pm")) ||
                   startsWithNoCase(pattern, i, QLatin1StringView("a/p"))) {
            twelve = true;
        }
    }

    QString out;
    // Set by an hour field and cleared by the next date or time field. Literals, quoted text and
    // am/pm markers skip the update at the loop's end, so in "d/m h:mm" the first m is the month
    // and mm the minutes.
    bool afterHour = false;
    const bool pm = v.hour >= 12;
    for (qsizetype i = 0; i < n;) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype close = pattern.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? n : close;
            out += QStringView(pattern).mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        // The markers are matched before single letters; otherwise the a would be copied and the m
        // after it taken for a month. The case of the marker's first letter decides the case of
        // the output.
        if (startsWithNoCase(pattern, i, QLatin1StringView("am/pm"))) {
            const bool upper = pattern[i].isUpper();
            out += upper ? QLatin1StringView(pm ? "PM" : "AM") : QLatin1StringView(pm ? "pm" : "am");
            i += 5;
            continue;
        }
        if (startsWithNoCase(pattern, i, QLatin1StringView("a/p"))) {
            const bool upper = pattern[i].isUpper();
            out += QLatin1Char(upper ? (pm ? 'P' : 'A') : (pm ? 'p' : 'a'));
            i += 3;
            continue;
        }
        const QChar l = lowerAscii(c);
        if (l != QLatin1Char('y') && l != QLatin1Char('m') && l != QLatin1Char('d') && l != QLatin1Char('h') &&
            l != QLatin1Char('n') && l != QLatin1Char('s')) {
            out += c;
            ++i;
            continue;
        }
        qsizetype run = 1;
        while (i + run < n && lowerAscii(pattern[i + run]) == l)
            ++run;
        i += run;
        switch (l.unicode()) {
        case 'y':
            out += run <= 2 ? twoDigits(v.year % 100) : QString::number(v.year).rightJustified(4, QLatin1Char('0'));
            break;
        case 'm':
            // Three or more letters mean a month name even right after an hour.
            if (afterHour && run <= 2) {
                out += run == 1 ? QString::number(v.minute) : twoDigits(v.minute);
            } else if (run == 1) {
                out += QString::number(v.month);
            } else if (run == 2) {
                out += twoDigits(v.month);
            } else if (v.month >= 1 && v.month <= 12) {
                out += QLatin1StringView(run == 3 ? kMonthShort[v.month - 1] : kMonthLong[v.month - 1]);
            }
            break;
        case 'd':
            if (run == 1)
                out += QString::number(v.day);
            else if (run == 2)
                out += twoDigits(v.day);
            else
                out += QLatin1StringView(run == 3 ? kDayShort[dayOfWeek(v)] : kDayLong[dayOfWeek(v)]);
            break;
        case 'h': {
            int h = v.hour;
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            if (twelve)
                h = h % 12 == 0 ? 12 : h % 12;
            out += run == 1 ? QString::number(h) : twoDigits(h);
            break;
        }
        case 'n':
            out += run == 1 ? QString::number(v.minute) : twoDigits(v.minute);
            break;
        case 's':
            out += run == 1 ? QString::number(v.second) : twoDigits(v.second);
            break;
        }
        afterHour = l == QLatin1Char('h');
    }
    return out;
}

namespace {

[[noreturn]] void badFormat(const QString& pattern)
{
    throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(pattern));
}

struct Integer {
    bool negative = false;
    quint64 magnitude = 0;
    int bits = 64;   // the argument's width, for %u and %x of negative values
    qint64 raw = 0;
};

std::optional<Integer> toInteger(const QVariant& v)
{
    Integer r;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong: {
        const qint64 x = v.toLongLong();
        r.negative = x < 0;
        // Negating in unsigned arithmetic also works for the lowest 64-bit value, whose magnitude,
        // 2 to the power 63, does not fit qint64.
        r.magnitude = x < 0 ? quint64(0) - quint64(x) : quint64(x);
        // Short counts as 32 bits too, so a short -1 prints under %x as FFFFFFFF.
        r.bits = v.typeId() == QMetaType::LongLong || (v.typeId() == QMetaType::Long && sizeof(long) == 8) ? 64 : 32;
        r.raw = x;
        return r;
    }
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        r.magnitude = v.toULongLong();
        r.raw = qint64(r.magnitude);
        return r;
    // Other types, such as bool and double, are not converted; the caller turns the empty result
    // into a format error.
    default:
        return std::nullopt;
    }
}

std::optional<QString> toText(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());
    case QMetaType::QChar:
        return QString(v.toChar());
    case QMetaType::Char:
        return QString(QLatin1Char(v.value<char>()));
    default:
        return std::nullopt;
    }
}

}  // namespace

QString Format(const QString& pattern, const QVariantList& args)
{
    QString out;
    qsizetype next = 0;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern[i];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        if (++i >= n)
            badFormat(pattern);
        if (pattern[i] == QLatin1Char('%')) {
            out += c;
            continue;
        }
        bool left = false;
        if (pattern[i] == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        auto number = [&](int& value) {
            bool any = false;
            value = 0;
            // isDigit also accepts digits of other scripts, whose codes would break the
            // subtraction of '0', so only ASCII ones pass.
            while (i < n && pattern[i].isDigit() && pattern[i].unicode() < 0x80) {
                value = value * 10 + (pattern[i].unicode() - '0');
                // Checked after every digit, so value is at most 100000 before the next
                // multiplication and cannot overflow an int.
                if (value > 100000)
                    badFormat(pattern);
                ++i;
                any = true;
            }
            return any;
        };
        // A precision of -1 means no dot was given. A dot without digits means 0, so "%.s" yields
        // empty text while "%s" yields all of it.
        int width = 0, precision = -1;
        number(width);
        if (i < n && pattern[i] == QLatin1Char('.')) {
            ++i;
            if (!number(precision))
                precision = 0;
        }
        if (i >= n || next >= args.size())
            badFormat(pattern);
        // Arguments are taken strictly in order, one per conversion; "%%" takes none, and surplus
        // arguments are ignored.
        const QVariant& arg = args[next++];
        QString piece;
        switch (lowerAscii(pattern[i]).unicode()) {
        case 'd': {
            const auto v = toInteger(arg);
            if (!v)
                badFormat(pattern);
            QString digits = QString::number(v->magnitude);
            // Zeros go in before the sign, so the precision counts digits only: "%.3d" of -5 gives
            // -005.
            if (precision > digits.size())
                digits = digits.rightJustified(precision, QLatin1Char('0'));
            piece = v->negative ? QLatin1Char('-') + digits : digits;
            break;
        }
        case 'u':
        case 'x': {
            const auto v = toInteger(arg);
            if (!v)
                badFormat(pattern);
            quint64 u = quint64(v->raw);
            // The raw value was sign-extended to 64 bits. Dropping the upper half makes an int -1
            // print as 4294967295 under %u; a 64-bit -1 keeps all its bits.
            if (v->negative && v->bits == 32)
                u &= 0xFFFFFFFFu;
            const bool hex = lowerAscii(pattern[i]) == QLatin1Char('x');
            piece = hex ? QString::number(u, 16).toUpper() : QString::number(u);
            if (precision > piece.size())
                piece = piece.rightJustified(precision, QLatin1Char('0'));
            break;
        }
        case 's': {
            const auto v = toText(arg);
            if (!v)
                badFormat(pattern);
            piece = precision >= 0 ? v->left(precision) : *v;
            break;
        }
        default:
            badFormat(pattern);
        }
        // The width only pads: a longer piece is not cut.
        out += left ? piece.leftJustified(width, QLatin1Char(' ')) : piece.rightJustified(width, QLatin1Char(' '));
    }
    return out;
}

QString LowerCase(const QString& s)
{
    // Works on a copy, which detaches when written to, so the caller's string keeps its letters.
    // The ASCII range test makes the result independent of the locale.
    QString out = s;
    for (QChar& c : out)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return out;
}

QString UpperCase(const QString& s)
{
    QString out = s;
    for (QChar& c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    return out;
}

}  // namespace rtl
