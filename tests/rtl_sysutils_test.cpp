// Date stamps, date formatting, Format and LowerCase.
#include "rtl/exception.h"
#include "rtl/sysutils.h"

#include <QtTest>
#include <climits>

using namespace rtl;

// Lets a DateTime travel through a QVariant, which the DateTime columns and QFETCH(DateTime, ...)
// below depend on.
Q_DECLARE_METATYPE(rtl::DateTime)

namespace {

// Packs a stamp by bit position: year minus 1980 from bit 25, month from 21, day from 16, hour
// from 11, minute from 5, and seconds in steps of two in the low five bits. Nothing is masked or
// checked, so rows can build impossible dates on purpose, but a value wider than its field would
// spill into the next one. Month 13, hour 31 and minute 63 still fit.
quint32 stamp(int year, int month, int day, int hour, int minute, int twoSeconds)
{
    return quint32(year - 1980) << 25 | quint32(month) << 21 | quint32(day) << 16 | quint32(hour) << 11 |
           quint32(minute) << 5 | quint32(twoSeconds);
}

// The separators stand in quotes so that they come out literally. Minutes are written nn, which
// avoids the double meaning of mm.
const QString kStatusPattern = QStringLiteral("yyyy\"-\"mm\"-\"dd hh\":\"nn");

}  // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data supplies.
// QFETCH looks columns up by name and type, so a renamed column must be changed in both slots.
// leapSecond has no table and runs once.
class RtlSysUtilsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fileDate_data();
    void fileDate();
    void toFileDate_data();
    void toFileDate();
    void leapSecond();
    void formatDateTime_data();
    void formatDateTime();
    void format_data();
    void format();
    void lowerCase_data();
    void lowerCase();
};

void RtlSysUtilsTest::fileDate_data()
{
    QTest::addColumn<quint32>("stamp");
    QTest::addColumn<DateTime>("expected");
    QTest::addColumn<QString>("error");

    const QString date = QStringLiteral("Invalid argument to date encode");
    const QString time = QStringLiteral("Invalid argument to time encode");
    // The low field counts pairs of seconds, so 15 unpacks to 30. An empty third column means that
    // no exception is expected.
    QTest::newRow("ordinary") << stamp(1995, 7, 14, 9, 5, 15) << DateTime{1995, 7, 14, 9, 5, 30} << QString();
    QTest::newRow("first day") << stamp(1980, 1, 1, 0, 0, 0) << DateTime{1980, 1, 1, 0, 0, 0} << QString();
    QTest::newRow("last day") << stamp(2107, 12, 31, 23, 59, 29) << DateTime{2107, 12, 31, 23, 59, 58} << QString();
    QTest::newRow("leap day 1996") << stamp(1996, 2, 29, 12, 0, 0) << DateTime{1996, 2, 29, 12, 0, 0} << QString();
    QTest::newRow("leap day 2000") << stamp(2000, 2, 29, 12, 0, 0) << DateTime{2000, 2, 29, 12, 0, 0} << QString();
    // 2100 divides by 100 but not by 400, so it has no 29 February, while 2000 above has one.
    QTest::newRow("no leap day 2100") << stamp(2100, 2, 29, 12, 0, 0) << DateTime{} << date;
    QTest::newRow("no leap day 1995") << stamp(1995, 2, 29, 12, 0, 0) << DateTime{} << date;
    QTest::newRow("month 0") << stamp(1995, 0, 14, 9, 5, 15) << DateTime{} << date;
    QTest::newRow("month 13") << stamp(1995, 13, 14, 9, 5, 15) << DateTime{} << date;
    QTest::newRow("day 0") << stamp(1995, 7, 0, 9, 5, 15) << DateTime{} << date;
    QTest::newRow("April 31") << stamp(1995, 4, 31, 9, 5, 15) << DateTime{} << date;
    // All bits zero mean 1980 with month 0 and day 0, which fails as a date and not as midnight on
    // the first day.
    QTest::newRow("zero stamp") << quint32(0) << DateTime{} << date;
    QTest::newRow("hour 24") << stamp(1995, 7, 14, 24, 5, 15) << DateTime{} << time;
    QTest::newRow("minute 60") << stamp(1995, 7, 14, 9, 60, 15) << DateTime{} << time;
    // 30 fits the five-bit field but stands for 60 seconds, one step past the highest valid value,
    // 29.
    QTest::newRow("second 60") << stamp(1995, 7, 14, 9, 5, 30) << DateTime{} << time;
    // Date and time are both out of range here; expecting the date message pins the order of the
    // checks.
    QTest::newRow("date checked first") << stamp(1995, 0, 14, 31, 63, 31) << DateTime{} << date;
}

void RtlSysUtilsTest::fileDate()
{
    QFETCH(quint32, stamp);
    QFETCH(DateTime, expected);
    QFETCH(QString, error);
    try {
        const DateTime got = FileDateToDateTime(stamp);
        // Reached when the conversion returned normally, so a row that expects an error fails
        // here. An unexpected EConvertError fails in the handler instead, where its message is
        // compared with an empty string.
        QVERIFY2(error.isEmpty(), "no error");
        QCOMPARE(got, expected);
    } catch (const EConvertError& e) {
        QCOMPARE(e.Message(), error);
    }
}

void RtlSysUtilsTest::toFileDate_data()
{
    QTest::addColumn<QDateTime>("local");
    QTest::addColumn<quint32>("expected");
    // 31 seconds halve to 15, dropping the odd second; unpacking that stamp would give 30.
    QTest::newRow("seconds halved") << QDateTime(QDate(1995, 7, 14), QTime(9, 5, 31)) << stamp(1995, 7, 14, 9, 5, 15);
    QTest::newRow("last second") << QDateTime(QDate(2107, 12, 31), QTime(23, 59, 59)) << stamp(2107, 12, 31, 23, 59, 29);
    // The last second before the range and, in the next row, the first moment after it. Seven bits
    // of year end at 1980 + 127 = 2107, and dates outside give 0 rather than an exception.
    QTest::newRow("1979") << QDateTime(QDate(1979, 12, 31), QTime(23, 59, 59)) << quint32(0);
    QTest::newRow("2108") << QDateTime(QDate(2108, 1, 1), QTime(0, 0)) << quint32(0);
    QTest::newRow("invalid") << QDateTime() << quint32(0);
}

void RtlSysUtilsTest::toFileDate()
{
    QFETCH(QDateTime, local);
    QFETCH(quint32, expected);
    QCOMPARE(DateTimeToFileDate(local), expected);
    // The same moment sent through epoch seconds must give the same local wall-clock stamp. An
    // invalid QDateTime has no meaningful epoch value, so it skips this second route.
    if (local.isValid())
        QCOMPARE(UnixTimeToFileDate(local.toSecsSinceEpoch()), expected);
}

void RtlSysUtilsTest::leapSecond()
{
    if (!QFileInfo::exists("/usr/share/zoneinfo/right/UTC"))
        QSKIP("no right/UTC zone (tzdata) on this machine");
    // TZ belongs to the whole process, so the old value is kept for restoring. A null array means
    // the variable was unset, which differs from set but empty.
    const QByteArray old = qgetenv("TZ");
    qputenv("TZ", "right/UTC");
    // Makes the C library reread TZ; it is called again after the restore for the same reason.
    tzset();
    // 1483228826 is 2016-12-31 23:59:60 there; the second is lost, the minute kept.
    const quint32 got = UnixTimeToFileDate(1483228826);
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // later tests in the wrong zone.
    old.isNull() ? qunsetenv("TZ") : qputenv("TZ", old);
    tzset();
    QCOMPARE(got, stamp(2016, 12, 31, 23, 59, 29));
}

void RtlSysUtilsTest::formatDateTime_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<DateTime>("value");
    QTest::addColumn<QString>("expected");

    // Guards the escaped quotes in the pattern: 12 letters, one space and three quoted separators
    // of three characters make 22.
    QCOMPARE(kStatusPattern.size(), 22);
    QTest::newRow("status, morning") << kStatusPattern << DateTime{1995, 7, 14, 9, 5, 30} << "1995-07-14 09:05";
    QTest::newRow("status, afternoon") << kStatusPattern << DateTime{1994, 3, 1, 17, 40, 0} << "1994-03-01 17:40";
    // 58 seconds are dropped, not rounded up to 09:06.
    QTest::newRow("status, minutes cut") << kStatusPattern << DateTime{1995, 7, 14, 9, 5, 58} << "1995-07-14 09:05";
    QTest::newRow("status, midnight") << kStatusPattern << DateTime{2000, 1, 1, 0, 0, 0} << "2000-01-01 00:00";
    // mm depends on what precedes it: after hh it gives minutes, while after dd in the next row it
    // gives the month.
    QTest::newRow("mm after hh is minutes") << "hh:mm" << DateTime{1995, 7, 14, 9, 5, 0} << "09:05";
    QTest::newRow("mm after a date is the month") << "dd/mm/yy" << DateTime{1995, 7, 14, 9, 5, 0} << "14/07/95";
    QTest::newRow("short forms") << "d.m.yy h:n:s" << DateTime{2003, 2, 3, 4, 5, 6} << "3.2.03 4:5:6";
    QTest::newRow("upper case letters") << "YYYY-MM-DD HH:NN:SS" << DateTime{2003, 2, 3, 4, 5, 6} << "2003-02-03 04:05:06";
    QTest::newRow("names") << "dddd, mmmm d (ddd, mmm)" << DateTime{1995, 7, 14, 9, 5, 0}
                           << "Friday, July 14 (Fri, Jul)";
    // The marker at the end also changes the hour before it to the 12-hour clock: 17 becomes 5,
    // and hour 0 becomes 12 in the next row. The marker's letter case carries over to the output.
    QTest::newRow("am/pm") << "h:nn am/pm" << DateTime{1994, 3, 1, 17, 40, 0} << "5:40 pm";
    QTest::newRow("AM/PM at midnight") << "hh:nn AM/PM" << DateTime{1994, 3, 1, 0, 7, 0} << "12:07 AM";
    QTest::newRow("a/p at noon") << "h a/p" << DateTime{1994, 3, 1, 12, 0, 0} << "12 p";
    QTest::newRow("quoted letters stay") << "'day' d \"of\" yyyy" << DateTime{1995, 7, 14, 9, 5, 0} << "day 14 of 1995";
    // A quote left open makes the rest of the pattern literal, so hh is not replaced by the hour.
    QTest::newRow("unclosed quote") << "yyyy 'hh" << DateTime{1995, 7, 14, 9, 5, 0} << "1995 hh";
    QTest::newRow("other characters stay") << "[yyyy] ~ #" << DateTime{1995, 7, 14, 9, 5, 0} << "[1995] ~ #";
    QTest::newRow("empty") << "" << DateTime{1995, 7, 14, 9, 5, 0} << "";
}

void RtlSysUtilsTest::formatDateTime()
{
    QFETCH(QString, pattern);
    QFETCH(DateTime, value);
    QFETCH(QString, expected);
    QCOMPARE(FormatDateTime(pattern, value), expected);
}

void RtlSysUtilsTest::format_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("expected");   // empty: EConvertError

    const QString status = QStringLiteral("%s %s %d bytes");
    QTest::newRow("status line") << status
                                 << QVariantList{QStringLiteral("c:\\pictures\\house.bmp"), QStringLiteral("1995-07-14 09:05"), 12345}
                                 << "c:\\pictures\\house.bmp 1995-07-14 09:05 12345 bytes";
    QTest::newRow("0 bytes") << status << QVariantList{QStringLiteral("a"), QStringLiteral("b"), 0} << "a b 0 bytes";
    QTest::newRow("1 bytes") << status << QVariantList{QStringLiteral("a"), QStringLiteral("b"), 1} << "a b 1 bytes";
    QTest::newRow("3 GB") << status << QVariantList{QStringLiteral("a"), QStringLiteral("b"), qint64(3000000000)}
                          << "a b 3000000000 bytes";
    QTest::newRow("no thousands separator") << "%d" << QVariantList{1234567} << "1234567";
    QTest::newRow("negative") << "%d" << QVariantList{-42} << "-42";
    QTest::newRow("INT_MIN") << "%d" << QVariantList{INT_MIN} << "-2147483648";
    QTest::newRow("INT64_MIN") << "%d" << QVariantList{std::numeric_limits<qint64>::min()} << "-9223372036854775808";
    // The argument's own type decides the sign, so %d prints an unsigned 64-bit maximum in full
    // instead of -1.
    QTest::newRow("UINT64_MAX") << "%d" << QVariantList{std::numeric_limits<quint64>::max()} << "18446744073709551615";
    // An int argument stays 32 bits wide under %u, so -1 becomes 2^32 - 1.
    QTest::newRow("unsigned") << "%u" << QVariantList{-1} << "4294967295";
    QTest::newRow("hex") << "%x" << QVariantList{255} << "FF";
    QTest::newRow("percent") << "100%% %s" << QVariantList{QStringLiteral("sure")} << "100% sure";
    QTest::newRow("width") << "[%5d|%-5s]" << QVariantList{42, QStringLiteral("ab")} << "[   42|ab   ]";
    // Precision means minimum digits for a number, padding 7 to 007, but maximum length for a
    // string, cutting abc to ab.
    QTest::newRow("precision") << "%.3d %.2s" << QVariantList{7, QStringLiteral("abc")} << "007 ab";
    QTest::newRow("upper-case letters") << "%S %D" << QVariantList{QStringLiteral("x"), 1} << "x 1";
    QTest::newRow("extra arguments") << "%s" << QVariantList{QStringLiteral("x"), 1} << "x";
    QTest::newRow("non-ascii text") << "%s" << QVariantList{QStringLiteral("Füße")} << "Füße";
    // Argument types must match the conversion: even text that reads as a number is refused, and
    // the next two rows refuse a number for %s and a double for %d.
    QTest::newRow("%d of a string") << "%d" << QVariantList{QStringLiteral("1")} << QString();
    QTest::newRow("%s of a number") << "%s" << QVariantList{1} << QString();
    QTest::newRow("%d of a double") << "%d" << QVariantList{1.5} << QString();
    QTest::newRow("missing argument") << "%s %d" << QVariantList{QStringLiteral("x")} << QString();
    QTest::newRow("unknown conversion") << "%q" << QVariantList{1} << QString();
    QTest::newRow("trailing percent") << "50%" << QVariantList{} << QString();
    // An excessive width must raise the error rather than produce a string of that length.
    QTest::newRow("huge width") << "%99999999d" << QVariantList{1} << QString();
}

void RtlSysUtilsTest::format()
{
    QFETCH(QString, pattern);
    QFETCH(QVariantList, args);
    QFETCH(QString, expected);
    // Empty text marks an error row, so this table cannot express a pattern that correctly formats
    // to nothing.
    if (expected.isEmpty()) {
        try {
            Format(pattern, args);
            QFAIL("no error");
        } catch (const EConvertError& e) {
            // The pattern goes in through a single arg call, so percent signs inside it are not
            // taken as further placeholders.
            QCOMPARE(e.Message(), QStringLiteral("Format '%1' invalid or incompatible with argument").arg(pattern));
        }
    } else {
        QCOMPARE(Format(pattern, args), expected);
    }
}

void RtlSysUtilsTest::lowerCase_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("lower");
    QTest::newRow("path") << "C:\\PICTURES\\HOUSE.BMP" << "c:\\pictures\\house.bmp";
    // The characters @, [, ` and { sit directly beside the ASCII letter ranges, so an off-by-one
    // range check would alter them.
    QTest::newRow("mixed") << "MiXeD 123 @[`{" << "mixed 123 @[`{";
    // Only A to Z change: the l, a and n of Élan are already lower case, and the accented and
    // Greek capitals keep their form.
    QTest::newRow("accented stay") << "ÄÖÜ Élan ŸΣ" << "ÄÖÜ Élan ŸΣ";
    QTest::newRow("empty") << "" << "";
}

void RtlSysUtilsTest::lowerCase()
{
    QFETCH(QString, text);
    QFETCH(QString, lower);
    QCOMPARE(LowerCase(text), lower);
    // Going up and back down must restore the text, which also requires UpperCase to leave those
    // accented letters intact.
    QCOMPARE(LowerCase(UpperCase(lower)), lower);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(RtlSysUtilsTest)
#include "rtl_sysutils_test.moc"
