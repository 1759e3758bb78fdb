/*
 * Tests a date-time held as a double: whole days from 30 December 1899, with the time of day in
 * the fraction. The tables first fix how serials decode and that encode reverses this to the
 * millisecond; the later slots build their inputs with encode, mostly through at(), and so rest on
 * that. Month and year steps, month ends, calendar numbers, part replacement and Qt conversions
 * follow. Many rows sit on leap days, at the edge of midnight or on either side of the epoch,
 * where the sign of the serial changes. Results are mostly compared as date and milliseconds of
 * the day, so a difference in the last bits of a double does not matter.
 */
#include "rules/datetime.h"

#include <QTest>

using namespace kelvarin;

// Registers the type with Qt's meta-type system, which table columns rely on. The macro has to
// stand outside any namespace, hence the full name.
Q_DECLARE_METATYPE(kelvarin::DateTime)

namespace {
// Time parts left out are zero, so at(2011, 1, 31) is midnight at the start of that day.
DateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return DateTime::encode(y, mo, d, h, mi, s, ms);
}
} // namespace

class TestDateTime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serialScale_data();
    void serialScale();
    void roundTripIsMillisecondExact_data();
    void roundTripIsMillisecondExact();
    void everyMinuteReadsBackExactly();
    void addMonths_data();
    void addMonths();
    void addYears_data();
    void addYears();
    void endOfMonth_data();
    void endOfMonth();
    void dayOfWeekAndYear_data();
    void dayOfWeekAndYear();
    void validDate_data();
    void validDate();
    void replaceParts();
    void qtConversionsIgnoreTimeZone();
};

void TestDateTime::serialScale_data()
{
    QTest::addColumn<double>("serial");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");

    QTest::newRow("0 is the epoch") << 0.0 << QDate(1899, 12, 30) << QTime(0, 0);
    QTest::newRow("2 is 1 January 1900") << 2.0 << QDate(1900, 1, 1) << QTime(0, 0);
    QTest::newRow("39469.5 is 22 January 2008 noon")
        << 39469.5 << QDate(2008, 1, 22) << QTime(12, 0);
    QTest::newRow("0.25 is six in the morning") << 0.25 << QDate(1899, 12, 30) << QTime(6, 0);
    // Before the epoch the integer part counts days back and the fraction
    // is still a positive time of day.
    QTest::newRow("-1 is 29 December 1899") << -1.0 << QDate(1899, 12, 29) << QTime(0, 0);
    QTest::newRow("-1.25 is 29 December 1899 06:00") << -1.25 << QDate(1899, 12, 29) << QTime(6, 0);
    // The whole part -2 gives 28 December and .75 of 24 hours gives 18:00. Within a day before the
    // epoch a later time has a lower serial, so raw serials there do not sort by time.
    QTest::newRow("-2.75 is 28 December 1899 18:00")
        << -2.75 << QDate(1899, 12, 28) << QTime(18, 0);
    QTest::newRow("-693593 is 1 January of year 1") << -693593.0 << QDate(1, 1, 1) << QTime(0, 0);
    QTest::newRow("2958465 is 31 December 9999") << 2958465.0 << QDate(9999, 12, 31) << QTime(0, 0);
    // 1e-10 of a day is about 0.009 ms, so the time rounds up to a full 24 hours. That must carry
    // into the date and not show as 24:00 or as the old day.
    QTest::newRow("fraction a hair under a day rounds to next midnight")
        << 39469.0 + 1 - 1e-10 << QDate(2008, 1, 23) << QTime(0, 0);
    // The value is -1.9999999999, so its whole part names 29 December. Rounding reaches -2.0,
    // which is midnight of 28 December; carrying one day forward, as for positive serials, would
    // give 30 December.
    QTest::newRow("negative fraction a hair under a day rounds to that day's midnight")
        << -2.0 + 1e-10 << QDate(1899, 12, 28) << QTime(0, 0);
}

void TestDateTime::serialScale()
{
    QFETCH(double, serial);
    QFETCH(QDate, date);
    QFETCH(QTime, time);

    const DateTime x(serial);
    QCOMPARE(x.date(), date);
    QCOMPARE(x.time(), time);
    // Encoding the same fields gives back a value that decodes alike.
    const DateTime back = DateTime::encode(date.year(), date.month(), date.day(), time.hour(),
                                           time.minute(), time.second(), time.msec());
    // The two rows that round start from a serial slightly off the encoded one, so the decoded
    // fields are compared and not the serials.
    QCOMPARE(back.date(), date);
    QCOMPARE(back.time(), time);
}

void TestDateTime::roundTripIsMillisecondExact_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");

    // The dates cover both signs, the epoch itself and the top of the range. Near 31 December 9999
    // neighbouring doubles lie about 0.04 ms apart, still fine enough to recover a millisecond by
    // rounding.
    for (const QDate d : {QDate(2008, 1, 22), QDate(1899, 12, 30), QDate(1899, 12, 29),
                          QDate(1700, 3, 1), QDate(9999, 12, 31)}) {
        for (const QTime t : {QTime(9, 0), QTime(0, 0, 0, 1), QTime(23, 59, 59, 999),
                              QTime(12, 34, 56, 789), QTime(17, 45, 0, 1)}) {
            QTest::addRow("%s %s", qPrintable(d.toString(Qt::ISODate)),
                          qPrintable(t.toString(u"HH:mm:ss.zzz")))
                << d << t;
        }
    }
}

void TestDateTime::roundTripIsMillisecondExact()
{
    QFETCH(QDate, date);
    QFETCH(QTime, time);

    const DateTime x = DateTime::encode(date.year(), date.month(), date.day(), time.hour(),
                                        time.minute(), time.second(), time.msec());
    QCOMPARE(x.date(), date);
    QCOMPARE(x.time(), time);
    QCOMPARE(x.hour(), time.hour());
    QCOMPARE(x.minute(), time.minute());
    QCOMPARE(x.second(), time.second());
    QCOMPARE(x.msec(), time.msec());

    // Through the text a database column may hold, and back.
    const DateTime stored(QString::number(x.serial(), 'g', 17).toDouble());
    // Seventeen significant digits are enough to restore any double exactly, so the text form
    // loses nothing.
    QCOMPARE(stored.date(), date);
    QCOMPARE(stored.time(), time);

    // A value computed the way a caller adding fractions of a day would.
    const double sum = DateTime::fromDate(date).serial() >= 0
                           ? DateTime::fromDate(date).serial() + time.hour() / 24.0 +
                                 time.minute() / 1440.0 + time.second() / 86400.0 +
                                 time.msec() / 86400000.0
                           : x.serial();
    // The sum collects several rounding errors that decoding has to absorb. Dates before the epoch
    // use x.serial() instead, because adding a positive fraction goes the wrong way there: -1 +
    // 0.25 is -0.75, which reads as 30 December 18:00 and not 29 December 06:00.
    QCOMPARE(DateTime(sum).time(), time);

    QCOMPARE(DateTime::fromQDateTime(QDateTime(date, time)).time(), time);
    QCOMPARE(x.datePart().date(), date);
    QCOMPARE(x.datePart().msecOfDay(), 0);
}

void TestDateTime::everyMinuteReadsBackExactly()
{
    // 09:00 must never come back as 08:59:59.999, nor any other minute.
    for (const QDate d : {QDate(2011, 4, 25), QDate(2099, 12, 31)}) {
        const double base = DateTime::fromDate(d).serial();
        for (int m = 0; m < 24 * 60; ++m) {
            // Only multiples of 45 minutes are exact binary fractions of a day. Other sums may
            // land a hair below the minute, so decoding has to round to the millisecond and not
            // truncate.
            const DateTime naive(base + m / 1440.0);
            const DateTime encoded = DateTime::encode(d.year(), d.month(), d.day(), m / 60, m % 60);
            // Minute 540, for example, must read as 32,400,000 ms. One combined test with QFAIL
            // lets the message name the minute and date, and the first failure ends the slot.
            if (naive.msecOfDay() != m * 60'000 || encoded.msecOfDay() != m * 60'000 ||
                naive.date() != d || encoded.date() != d)
                QFAIL(qPrintable(
                    QStringLiteral("minute %1 of %2").arg(m).arg(d.toString(Qt::ISODate))));
        }
    }
}

void TestDateTime::addMonths_data()
{
    QTest::addColumn<DateTime>("from");
    QTest::addColumn<int>("months");
    QTest::addColumn<DateTime>("expected");

    QTest::newRow("31 January + 1, common year")
        << at(2011, 1, 31, 9, 15) << 1 << at(2011, 2, 28, 9, 15);
    QTest::newRow("31 January + 1, leap year")
        << at(2012, 1, 31, 9, 15) << 1 << at(2012, 2, 29, 9, 15);
    QTest::newRow("31 January + 1, 1900 is no leap year")
        << at(1900, 1, 31) << 1 << at(1900, 2, 28);
    QTest::newRow("31 January + 1, 2000 is a leap year") << at(2000, 1, 31) << 1 << at(2000, 2, 29);
    QTest::newRow("31 March - 1") << at(2011, 3, 31, 23, 59, 59, 999) << -1
                                  << at(2011, 2, 28, 23, 59, 59, 999);
    QTest::newRow("31 August + 1 to a 30-day month") << at(2011, 8, 31) << 1 << at(2011, 9, 30);
    // November + 3 is month 14, that is February of the next year; day 30 is then cut to 29
    // because 2012 is a leap year.
    QTest::newRow("30 November + 3 across the year")
        << at(2011, 11, 30, 8, 0) << 3 << at(2012, 2, 29, 8, 0);
    QTest::newRow("15 January - 13") << at(2012, 1, 15) << -13 << at(2010, 12, 15);
    // Starting on the last day of a month does not carry over: the result is the 28th, not 31
    // March.
    QTest::newRow("28 February + 1 keeps the 28th") << at(2011, 2, 28) << 1 << at(2011, 3, 28);
    QTest::newRow("zero months") << at(2011, 5, 31, 1, 2, 3, 4) << 0 << at(2011, 5, 31, 1, 2, 3, 4);
    // The serial goes from -1.25 to 60.25. Simply adding the 61 days between the dates would give
    // 59.75, which is 27 February 18:00, so date and time have to be handled apart when the sign
    // changes.
    QTest::newRow("before the epoch") << at(1899, 12, 29, 6, 0) << 2 << at(1900, 2, 28, 6, 0);
}

void TestDateTime::addMonths()
{
    QFETCH(DateTime, from);
    QFETCH(int, months);
    QFETCH(DateTime, expected);

    const DateTime got = from.addMonths(months);
    QCOMPARE(got.date(), expected.date());
    QCOMPARE(got.msecOfDay(), expected.msecOfDay());
}

void TestDateTime::addYears_data()
{
    QTest::addColumn<DateTime>("from");
    QTest::addColumn<int>("years");
    QTest::addColumn<DateTime>("expected");

    QTest::newRow("29 February + 1 year")
        << at(2012, 2, 29, 10, 30) << 1 << at(2013, 2, 28, 10, 30);
    QTest::newRow("29 February + 4 years") << at(2012, 2, 29) << 4 << at(2016, 2, 29);
    QTest::newRow("29 February - 1 year") << at(2012, 2, 29) << -1 << at(2011, 2, 28);
    // 2100 divides by 100 but not by 400, so it has no 29 February although it is four years after
    // a leap year.
    QTest::newRow("29 February 2096 + 4 years, 2100 is common")
        << at(2096, 2, 29) << 4 << at(2100, 2, 28);
    QTest::newRow("10 years") << at(2011, 6, 30) << 10 << at(2021, 6, 30);
}

void TestDateTime::addYears()
{
    QFETCH(DateTime, from);
    QFETCH(int, years);
    QFETCH(DateTime, expected);

    const DateTime got = from.addYears(years);
    QCOMPARE(got.date(), expected.date());
    QCOMPARE(got.msecOfDay(), expected.msecOfDay());
    // A year step must land on the same date as twelve month steps taken at once, including the
    // cut from 29 to 28 February.
    QCOMPARE(got.date(), from.addMonths(12 * years).date());
}

void TestDateTime::endOfMonth_data()
{
    QTest::addColumn<DateTime>("from");
    QTest::addColumn<QDate>("lastDay");

    QTest::newRow("February, common year") << at(2011, 2, 1) << QDate(2011, 2, 28);
    QTest::newRow("February, leap year") << at(2012, 2, 29, 23, 59, 59, 999) << QDate(2012, 2, 29);
    QTest::newRow("February 1900") << at(1900, 2, 10, 12, 0) << QDate(1900, 2, 28);
    QTest::newRow("April") << at(2011, 4, 30, 0, 0, 0, 1) << QDate(2011, 4, 30);
    QTest::newRow("December") << at(2011, 12, 25, 7, 0) << QDate(2011, 12, 31);
    // This month contains the epoch: the input has a negative serial and the result a positive
    // one.
    QTest::newRow("December 1899, before the epoch")
        << at(1899, 12, 1, 7, 0) << QDate(1899, 12, 31);
}

void TestDateTime::endOfMonth()
{
    QFETCH(DateTime, from);
    QFETCH(QDate, lastDay);

    const DateTime e = from.endOfMonth();
    QCOMPARE(e.date(), lastDay);
    QCOMPARE(e.time(), QTime(23, 59, 59, 999));
    // The last millisecond must stay below the next midnight; a result rounded up would belong to
    // the next month.
    QVERIFY(e < DateTime::fromDate(lastDay.addDays(1)));
    // Equality is allowed because the leap-year February row already starts at the last
    // millisecond of its month.
    QVERIFY(e >= from);
    QCOMPARE(daysInMonth(lastDay.year(), lastDay.month()), lastDay.day());
}

void TestDateTime::dayOfWeekAndYear_data()
{
    QTest::addColumn<DateTime>("day");
    QTest::addColumn<int>("dayOfWeek");
    QTest::addColumn<int>("dayOfYear");

    // Weekdays count from Monday = 1 to Sunday = 7, and 1 January is day 1 of the year.
    QTest::newRow("2001-01-01 Monday") << at(2001, 1, 1) << 1 << 1;
    QTest::newRow("2000-02-29 Tuesday") << at(2000, 2, 29, 23, 59) << 2 << 60;
    // 31 + 29 + 1 = 61; the same date in a common year, in the next row, is day 60.
    QTest::newRow("2012-03-01 Thursday after a leap day") << at(2012, 3, 1) << 4 << 61;
    QTest::newRow("2011-03-01 Tuesday, common year") << at(2011, 3, 1) << 2 << 60;
    QTest::newRow("2011-12-24 Saturday") << at(2011, 12, 24) << 6 << 358;
    QTest::newRow("2011-12-31 Saturday, common year") << at(2011, 12, 31) << 6 << 365;
    QTest::newRow("2012-12-31 Monday, leap year") << at(2012, 12, 31, 12, 0) << 1 << 366;
    QTest::newRow("2023-12-31 Sunday") << at(2023, 12, 31) << 7 << 365;
    QTest::newRow("1899-12-30 Saturday, the epoch") << DateTime(0.0) << 6 << 364;
    // -1.75 is 29 December at 18:00. Rounding the serial down to -2 would name the 28th, a
    // Thursday.
    QTest::newRow("1899-12-29 Friday, before the epoch") << DateTime(-1.75) << 5 << 363;
}

void TestDateTime::dayOfWeekAndYear()
{
    QFETCH(DateTime, day);
    QFETCH(int, dayOfWeek);
    QFETCH(int, dayOfYear);

    QCOMPARE(day.dayOfWeek(), dayOfWeek);
    QCOMPARE(day.dayOfYear(), dayOfYear);
}

void TestDateTime::validDate_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<bool>("valid");

    QTest::newRow("2011-02-29 common year") << 2011 << 2 << 29 << false;
    QTest::newRow("2012-02-29 leap year") << 2012 << 2 << 29 << true;
    QTest::newRow("1900-02-29 century") << 1900 << 2 << 29 << false;
    QTest::newRow("2000-02-29 fourth century") << 2000 << 2 << 29 << true;
    QTest::newRow("2011-04-31") << 2011 << 4 << 31 << false;
    QTest::newRow("2011-12-31") << 2011 << 12 << 31 << true;
    QTest::newRow("month 13") << 2011 << 13 << 1 << false;
    QTest::newRow("month 0") << 2011 << 0 << 1 << false;
    QTest::newRow("day 0") << 2011 << 1 << 0 << false;
    // Years 1 to 9999 are valid, the same span as the outermost serials in serialScale_data.
    QTest::newRow("year 0") << 0 << 1 << 1 << false;
    QTest::newRow("year 1") << 1 << 1 << 1 << true;
    QTest::newRow("9999-12-31") << 9999 << 12 << 31 << true;
    QTest::newRow("year 10000") << 10000 << 1 << 1 << false;
}

void TestDateTime::validDate()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(bool, valid);

    QCOMPARE(isValidDate(year, month, day), valid);
    // QDate serves as an independent reference. Rows with a year or month out of range skip this,
    // so the test sets no result for daysInMonth there.
    if (year >= 1 && year <= 9999 && month >= 1 && month <= 12)
        QCOMPARE(daysInMonth(year, month), QDate(year, month, 1).daysInMonth());
}

void TestDateTime::replaceParts()
{
    const DateTime x = at(2011, 4, 25, 9, 0);
    const DateTime t = x.replaceTime(23, 59, 59, 999);
    QCOMPARE(t.date(), QDate(2011, 4, 25));
    QCOMPARE(t.time(), QTime(23, 59, 59, 999));

    const DateTime d = x.replaceDate(2038, 2, 28);
    QCOMPARE(d.date(), QDate(2038, 2, 28));
    QCOMPARE(d.time(), QTime(9, 0));

    // The serial has to go from -1.25 to -1.75. Adding the twelve hours as +0.5 would give -0.75,
    // which falls on 30 December.
    const DateTime before = DateTime(-1.25).replaceTime(18, 0, 0, 0);
    QCOMPARE(before.date(), QDate(1899, 12, 29));
    QCOMPARE(before.time(), QTime(18, 0));

    // Goes back 40,908 days, from serial 40658.375 across the epoch to 24 April 1899. Plain
    // subtraction gives -249.625, which reads as 15:00; keeping 09:00 takes -250.375.
    QCOMPARE(x.addDays(-365 * 112 - 28).time(), QTime(9, 0));
    QVERIFY(x.addDays(1) > x);
    QCOMPARE(x.addDays(1).serial() - x.serial(), 1.0);
}

void TestDateTime::qtConversionsIgnoreTimeZone()
{
    // Wall-clock fields pass through unchanged whatever TZ the tests run under.
    const QDateTime utc(QDate(2011, 3, 27), QTime(2, 30), Qt::UTC);
    // In central Europe clocks jumped from 02:00 to 03:00 on this day, so 02:30 did not exist
    // there as local time. Converting the UTC value to local time on the way in would change the
    // hour in such a zone.
    const DateTime x = DateTime::fromQDateTime(utc);
    QCOMPARE(x.date(), QDate(2011, 3, 27));
    QCOMPARE(x.time(), QTime(2, 30));

    const DateTime y = at(2008, 1, 22, 13, 35, 7, 772);
    QCOMPARE(y.toQDateTime().date(), QDate(2008, 1, 22));
    QCOMPARE(y.toQDateTime().time(), QTime(13, 35, 7, 772));
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDateTime)
#include "tst_datetime.moc"
