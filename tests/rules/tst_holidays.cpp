/*
 * Checks the Italian holiday rules from the bottom up: Easter's date, the holiday test that
 * depends on it, and the shift that walks over holidays to a working day. Tables pin known dates,
 * while two loops cover long stretches of the calendar that no table could list. The Saturday
 * option runs through the holiday test and the shift, and it decides whether a Saturday counts as
 * free. The optional names output must not change the yes or no answer.
 */
#include "rules/holidays.h"

#include <QTest>

using namespace kelvarin;

// Makes DateTime known to Qt's meta-type system, through which addColumn and QFETCH pass the
// values of a row.
Q_DECLARE_METATYPE(kelvarin::DateTime)

class TestHolidays : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void easterDay_data();
    void easterDay();
    void easterMethodThreeStaysInSpring();
    void isHoliday_data();
    void isHoliday();
    void namesOnlyWhenAsked();
    void shiftToWorkingDay_data();
    void shiftToWorkingDay();
};

void TestHolidays::easterDay_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("method");
    QTest::addColumn<QDate>("expected");

    QTest::newRow("2008 Gregorian") << 2008 << 3 << QDate(2008, 3, 23);
    QTest::newRow("2011 Gregorian") << 2011 << 3 << QDate(2011, 4, 24);
    QTest::newRow("2024 Gregorian") << 2024 << 3 << QDate(2024, 3, 31);
    QTest::newRow("2025 Gregorian") << 2025 << 3 << QDate(2025, 4, 20);
    QTest::newRow("2038 Gregorian") << 2038 << 3 << QDate(2038, 4, 25);
    // This row and the 1943 one pin both ends of the Gregorian range, 22 March and 25 April, where
    // the exceptions in an Easter calculation matter.
    QTest::newRow("1818 Gregorian, earliest possible") << 1818 << 3 << QDate(1818, 3, 22);
    QTest::newRow("1943 Gregorian, latest possible") << 1943 << 3 << QDate(1943, 4, 25);
    QTest::newRow("2000 Gregorian, century leap year") << 2000 << 3 << QDate(2000, 4, 23);
    // Only 1 and 2 select a Julian result among these rows; 0 and 7 must give the same dates as
    // method 3.
    QTest::newRow("any other method is Gregorian") << 2011 << 0 << QDate(2011, 4, 24);
    QTest::newRow("method 7 is Gregorian") << 2024 << 7 << QDate(2024, 3, 31);
    // Julian Easter: Julian calendar date (method 1) and the same day on the
    // Gregorian calendar (method 2), 13 days later in this century.
    QTest::newRow("2008 Julian") << 2008 << 1 << QDate(2008, 4, 14);
    // The 14 April of method 1 plus 13 days is 27 April, the Sunday on which the feast falls in
    // the Gregorian calendar.
    QTest::newRow("2008 Julian as Gregorian") << 2008 << 2 << QDate(2008, 4, 27);
    QTest::newRow("2024 Julian") << 2024 << 1 << QDate(2024, 4, 22);
    // The shift crosses a month end: 22 April plus 13 would be 35 April, which is 5 May.
    QTest::newRow("2024 Julian as Gregorian, in May") << 2024 << 2 << QDate(2024, 5, 5);
    // In 1600 the two calendars lie 10 days apart, so 23 March in the Julian calendar becomes 2
    // April.
    QTest::newRow("1600 Julian as Gregorian, plain +10") << 1600 << 2 << QDate(1600, 4, 2);
    // In some later years the method's day count runs beyond 31 May (93 here);
    // counting on from 1 March gives a real date instead of "32 May".
    QTest::newRow("5175 Julian as Gregorian, past May") << 5175 << 2 << QDate(5175, 6, 1);
}

void TestHolidays::easterDay()
{
    QFETCH(int, year);
    QFETCH(int, method);
    QFETCH(QDate, expected);

    const DateTime e = EasterDay(year, method);
    QCOMPARE(e.date(), expected);
    // The result must be a plain midnight, so that it can be compared with whole days.
    QCOMPARE(e.msecOfDay(), 0);
    // Method 1 puts a Julian day and month into a Gregorian DateTime, so its weekday means
    // nothing: 14 April 2008 reads as a Monday although the feast was a Sunday.
    if (method != 1)
        QCOMPARE(e.dayOfWeek(), 7);
}

void TestHolidays::easterMethodThreeStaysInSpring()
{
    // The holiday test only computes Easter for days in March and April.
    for (int year = 1; year <= 9999; ++year) {
        // A month outside March and April would make the holiday test miss Easter in that year, so
        // the month is checked for the whole span from 1 to 9999. The weekday is checked just for
        // the years in which the method holds.
        const DateTime e = EasterDay(year, 3);
        if (e.month() != 3 && e.month() != 4)
            QFAIL(qPrintable(QStringLiteral("Easter %1 falls on %2")
                                 .arg(year)
                                 .arg(e.date().toString(Qt::ISODate))));
        // The published method holds from the Gregorian reform to 4099.
        if (year >= 1583 && year <= 4099 && e.dayOfWeek() != 7)
            QFAIL(qPrintable(QStringLiteral("Easter %1 is no Sunday").arg(year)));
    }
}

void TestHolidays::isHoliday_data()
{
    QTest::addColumn<DateTime>("day");
    QTest::addColumn<bool>("saturday");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QString>("names");

    const auto d = [](int y, int m, int dd) { return DateTime::encodeDate(y, m, dd); };

    // Easter 2011 is 24 April, so its Monday meets the fixed feast of 25 April. Both names must
    // appear, the fixed feast first, joined by a hyphen between blanks.
    QTest::newRow("2011-04-25 Easter Monday and Liberazione")
        << d(2011, 4, 25) << false << true
        << QStringLiteral("Liberazione - Luned\u00EC dell'Angelo");
    QTest::newRow("2038-04-25 Easter Sunday and Liberazione")
        << d(2038, 4, 25) << false << true << QStringLiteral("Liberazione - Pasqua");
    // A Sunday has no name of its own, so a feast that falls on one shows the feast's name alone.
    QTest::newRow("2009-11-01 Ognissanti on a Sunday")
        << d(2009, 11, 1) << false << true << QStringLiteral("Ognissanti");
    QTest::newRow("2010-12-26 S. Stefano on a Sunday")
        << d(2010, 12, 26) << false << true << QStringLiteral("S. Stefano");
    // The holiday test must look at the day and ignore the time; comparing full values with
    // Easter's midnight would miss this one.
    QTest::newRow("2011-04-24 Easter at 23:59")
        << DateTime::encode(2011, 4, 24, 23, 59) << false << true << QStringLiteral("Pasqua");
    QTest::newRow("2008-03-24 Easter Monday in March")
        << d(2008, 3, 24) << false << true << QString::fromUtf8("Lunedì dell'Angelo");
    // Easter is 31 March 2024, so its Monday has to be found by adding a day, not by raising the
    // day number within March.
    QTest::newRow("2024-04-01 Easter Monday across month end")
        << d(2024, 4, 1) << false << true << QString::fromUtf8("Lunedì dell'Angelo");
    QTest::newRow("2025-01-01 Primo dell'anno")
        << d(2025, 1, 1) << false << true << QStringLiteral("Primo dell'anno");
    QTest::newRow("2025-01-06 Epifania")
        << d(2025, 1, 6) << false << true << QStringLiteral("Epifania");
    QTest::newRow("2025-05-01 Festa del Lavoro")
        << d(2025, 5, 1) << false << true << QStringLiteral("Festa del Lavoro");
    QTest::newRow("2025-06-02 Festa della Repubblica")
        << d(2025, 6, 2) << false << true << QStringLiteral("Festa della Repubblica");
    QTest::newRow("2025-08-15 Assunzione")
        << d(2025, 8, 15) << false << true << QStringLiteral("Assunzione");
    QTest::newRow("2024-10-04 S. Francesco")
        << d(2024, 10, 4) << false << true << QStringLiteral("S. Francesco");
    QTest::newRow("2024-12-08 Immacolata Concezione on a Sunday")
        << d(2024, 12, 8) << false << true << QStringLiteral("Immacolata Concezione");
    QTest::newRow("2025-12-25 Natale")
        << d(2025, 12, 25) << false << true << QStringLiteral("Natale");
    // An ordinary Sunday is a holiday with an empty name list, so empty names do not mean a
    // working day.
    QTest::newRow("2011-03-20 plain Sunday") << d(2011, 3, 20) << false << true << QString();
    QTest::newRow("2011-03-19 Saturday, option on") << d(2011, 3, 19) << true << true << QString();
    QTest::newRow("2011-03-19 Saturday, option off")
        << d(2011, 3, 19) << false << false << QString();
    QTest::newRow("2025-12-31 Wednesday") << d(2025, 12, 31) << true << false << QString();
    QTest::newRow("2025-01-02 Thursday") << d(2025, 1, 2) << true << false << QString();
    QTest::newRow("2011-04-26 Tuesday after Easter Monday")
        << d(2011, 4, 26) << false << false << QString();
    QTest::newRow("2011-04-23 Saturday before Easter, option off")
        << d(2011, 4, 23) << false << false << QString();
    // The last argument adds one millisecond, so the day must still match although the value is
    // not exactly midnight.
    QTest::newRow("2011-04-25 Easter Monday, wrong Easter of another year would miss it")
        << DateTime::encode(2011, 4, 25, 0, 0, 0, 1) << false << true
        << QStringLiteral("Liberazione - Luned\u00EC dell'Angelo");
}

void TestHolidays::isHoliday()
{
    QFETCH(DateTime, day);
    QFETCH(bool, saturday);
    QFETCH(bool, expected);
    QFETCH(QString, names);

    // The output string starts filled, so a row that expects empty names proves that the text is
    // replaced and not appended to or left as it was.
    QString got = QStringLiteral("stale text from an earlier call");
    QCOMPARE(IsHoliday(day, saturday, &got), expected);
    QCOMPARE(got, names);
    QCOMPARE(IsHoliday(day, saturday), expected);
}

void TestHolidays::namesOnlyWhenAsked()
{
    // The boolean alone must agree with the full test on every day of a few
    // years, whatever the Saturday option.
    for (bool saturday : {false, true}) {
        // The end is exclusive: the loop covers 2010, 2011 and 2012, 1096 days with the leap day
        // of 2012.
        for (DateTime x = DateTime::encodeDate(2010, 1, 1); x < DateTime::encodeDate(2013, 1, 1);
             x = x.addDays(1)) {
            QString names;
            const bool full = IsHoliday(x, saturday, &names);
            QCOMPARE(IsHoliday(x, saturday), full);
            // The check runs one way on purpose of the rule: a day that is not free must have no
            // names, but a free day may lack one, as plain Sundays and Saturdays do.
            QVERIFY(full || names.isEmpty());
        }
    }
}

void TestHolidays::shiftToWorkingDay_data()
{
    QTest::addColumn<DateTime>("from");
    QTest::addColumn<int>("direction");
    QTest::addColumn<bool>("saturday");
    QTest::addColumn<DateTime>("expected");

    // The 24th is a Saturday, the 25th Natale and the 26th S. Stefano, so the first working day
    // forward is Tuesday the 27th. The 9:30 must come along unchanged.
    QTest::newRow("2011-12-24 forward over Christmas, Saturday on")
        << DateTime::encode(2011, 12, 24, 9, 30) << 1 << true
        << DateTime::encode(2011, 12, 27, 9, 30);
    // The start day is tested before any step is taken: with Saturdays working, the 24th is
    // already a valid answer.
    QTest::newRow("2011-12-24 forward, Saturday off is itself")
        << DateTime::encode(2011, 12, 24, 9, 30) << 1 << false
        << DateTime::encode(2011, 12, 24, 9, 30);
    // The 31st is a Sunday and the 30th a Saturday, so the walk back ends on Friday the 29th. The
    // odd millisecond shows that the time is carried over exactly.
    QTest::newRow("2011-07-31 backward, Saturday on")
        << DateTime::encode(2011, 7, 31, 18, 0, 0, 1) << -1 << true
        << DateTime::encode(2011, 7, 29, 18, 0, 0, 1);
    QTest::newRow("2011-07-31 backward, Saturday off")
        << DateTime::encode(2011, 7, 31, 18, 0) << -1 << false
        << DateTime::encode(2011, 7, 30, 18, 0);
    QTest::newRow("2011-04-24 forward over Easter and Liberazione")
        << DateTime::encode(2011, 4, 24, 8, 0) << 1 << false << DateTime::encode(2011, 4, 26, 8, 0);
    QTest::newRow("working day is returned unchanged")
        << DateTime::encode(2011, 7, 28, 23, 59, 59, 999) << 1 << true
        << DateTime::encode(2011, 7, 28, 23, 59, 59, 999);
    // Direction 0 has no way to leave a holiday, so this Sunday comes back as it is. A caller that
    // passes 0 cannot rely on getting a working day.
    QTest::newRow("direction 0 does not loop")
        << DateTime::encodeDate(2011, 7, 31) << 0 << true << DateTime::encodeDate(2011, 7, 31);
    // Minus 5 does not mean five working days back; the walk moves a day at a time and stops at
    // the same Friday as with minus 1.
    QTest::newRow("larger direction counts by its sign")
        << DateTime::encodeDate(2011, 7, 31) << -5 << true << DateTime::encodeDate(2011, 7, 29);
}

void TestHolidays::shiftToWorkingDay()
{
    QFETCH(DateTime, from);
    QFETCH(int, direction);
    QFETCH(bool, saturday);
    QFETCH(DateTime, expected);

    const DateTime got = ShiftToWorkingDay(from, direction, saturday);
    // Date and time are compared apart, so a failure tells whether the walk stopped on the wrong
    // day or the time of day was altered.
    QCOMPARE(got.date(), expected.date());
    QCOMPARE(got.msecOfDay(), expected.msecOfDay());
}

QTEST_GUILESS_MAIN(TestHolidays)
#include "tst_holidays.moc"
