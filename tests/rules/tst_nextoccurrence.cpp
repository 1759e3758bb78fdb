/*
 * Checks how a reminder moves to its next date when it is ticked. NextOccurrence steps from the
 * stored date by the kind's interval until the date less its days of notice lies after the clock,
 * then corrects the day of the month where the kind keeps an initial one. The tables fix the
 * results for daily, weekly, monthly, end-of-month and working-day kinds. The remaining tests
 * cover the clock readings and the errors: no initial day, no recurrence, and dates outside the
 * calendar.
 */
#include "rules/nextoccurrence.h"
#include "../support/fakeclock.h"

#include <QTest>

#include <limits>

using namespace kelvarin;

namespace {

DateTime at(int y, int m, int d, int h = 0, int min = 0, int s = 0, int ms = 0)
{
    return DateTime::encode(y, m, d, h, min, s, ms);
}

// Turns a kind's text into its table entry. An unknown text is a mistake in the test data, so it
// ends the run; QVERIFY cannot be used here because on failure it returns without a value.
const RecurrenceKind &kindOf(const QString &text)
{
    const RecurrenceKind *k = LookupKind(text);
    if (!k)
        qFatal("unknown kind in test data");
    return *k;
}

} // namespace

Q_DECLARE_METATYPE(kelvarin::DateTime)

class TestNextOccurrence : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void advances_data();
    void advances();
    void readsTheClockAtEveryTest();
    void missingInitialDayIsAnError_data();
    void missingInitialDayIsAnError();
    void oneOffHasNoNextOccurrence();
    void stopsAtTheEndOfTheCalendar();
    void refusesDatesOutsideTheCalendar_data();
    void refusesDatesOutsideTheCalendar();
};

void TestNextOccurrence::advances_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<DateTime>("stored");
    // Days of notice: the alert moment is the date minus this number of days, and that moment is
    // what gets compared with the clock.
    QTest::addColumn<int>("ggant");
    QTest::addColumn<int>("initialDay"); // 0: empty
    QTest::addColumn<DateTime>("now");
    QTest::addColumn<bool>("saturday");
    QTest::addColumn<DateTime>("expected");

    const QString daily = QStringLiteral("Giornaliero");
    const QString dailyWorking = QStringLiteral("Giornaliero (lavorativo)");
    const QString weekly = QStringLiteral("Settimanale");
    const QString monthly = QStringLiteral("Mensile");
    const QString yearly = QStringLiteral("Annuale");
    const QString endOfMonth = QStringLiteral("Fine mese");
    const QString endOfMonthWorking = QStringLiteral("Fine mese (lavorativo)");

    // The alert for 11 March falls on 1 March 08:00, already past at 09:00, so one step is due.
    // The alert for 12 March falls on 2 March, which is still ahead.
    QTest::newRow("daily 08:00 with 10 days' notice ticked 1 March 09:00")
        << daily << at(2011, 3, 11, 8) << 10 << 0 << at(2011, 3, 1, 9) << false << at(2011, 3, 12, 8);
    QTest::newRow("daily with 10 days' notice stored long ago")
        << daily << at(2011, 2, 1, 8) << 10 << 0 << at(2011, 3, 1, 9) << false << at(2011, 3, 12, 8);
    // The steps go 5, 12, 19 and 26 September. The result keeps the stored weekday and time and
    // does not count seven days from the moment of the tick.
    QTest::newRow("weekly 2011-09-05 ticked 2011-09-20 steps from the stored date")
        << weekly << at(2011, 9, 5, 14, 30) << 0 << 0 << at(2011, 9, 20, 10) << false
        << at(2011, 9, 26, 14, 30);
    // An alert moment equal to the clock counts as due; a strict comparison would return the
    // stored date again.
    QTest::newRow("due at exactly the alert moment still steps")
        << weekly << at(2011, 9, 5, 14, 30) << 0 << 0 << at(2011, 9, 5, 14, 30) << false
        << at(2011, 9, 12, 14, 30);
    // Two days of notice put the alert on 8 October, after the clock, so no step is taken.
    QTest::newRow("not yet due is returned unchanged")
        << weekly << at(2011, 10, 10, 10) << 2 << 0 << at(2011, 10, 1, 9) << false
        << at(2011, 10, 10, 10);
    QTest::newRow("fortnightly keeps the weekday")
        << QStringLiteral("Bisettimanale") << at(2011, 9, 5, 14, 30) << 0 << 0 << at(2011, 9, 20)
        << false << at(2011, 10, 3, 14, 30);

    // One month on from 31 January is cut back to 28 February, and since February has no 31st the
    // cut-back day stays.
    QTest::newRow("Mensile 2011-01-31 ticked 1 February: cut back to 28 February")
        << monthly << at(2011, 1, 31, 9) << 0 << 31 << at(2011, 2, 1, 10) << false << at(2011, 2, 28, 9);
    // The step itself gives 28 March; the initial day 31 then lifts it to 31 March. Without that
    // stored number the reminder would stay on the 28th for good.
    QTest::newRow("Mensile 2011-02-28 (initial 31) ticked 1 March: back to 31 March")
        << monthly << at(2011, 2, 28, 9) << 0 << 31 << at(2011, 3, 1, 10) << false << at(2011, 3, 31, 9);
    // The steps run 28 February, 28 March, 28 April. The initial day is applied once, after the
    // last step, and 31 April does not exist, so the result stays on the 28th and not on the 30th.
    QTest::newRow("Mensile 2011-01-31 first ticked 15 April keeps the cut-back 28")
        << monthly << at(2011, 1, 31, 9) << 0 << 31 << at(2011, 4, 15, 10) << false << at(2011, 4, 28, 9);
    QTest::newRow("Trimestrale 2011-02-28 (initial 30) ticked 1 March: back to 30 May")
        << QStringLiteral("Trimestrale") << at(2011, 2, 28, 9) << 0 << 30 << at(2011, 3, 1) << false
        << at(2011, 5, 30, 9);

    QTest::newRow("Annuale 2012-02-29 ticked: 2013-02-28")
        << yearly << at(2012, 2, 29, 7) << 0 << 29 << at(2012, 3, 1) << false << at(2013, 2, 28, 7);
    QTest::newRow("Annuale 2013-02-28 (initial 29) ticked: 2014-02-28")
        << yearly << at(2013, 2, 28, 7) << 0 << 29 << at(2013, 3, 1) << false << at(2014, 2, 28, 7);
    QTest::newRow("Annuale 2014-02-28 (initial 29) ticked: 2015-02-28")
        << yearly << at(2014, 2, 28, 7) << 0 << 29 << at(2014, 3, 1) << false << at(2015, 2, 28, 7);
    // The step gives 28 February 2016, and the initial 29 is a valid day in that leap year, so it
    // is restored.
    QTest::newRow("Annuale 2015-02-28 (initial 29) ticked: back to 2016-02-29")
        << yearly << at(2015, 2, 28, 7) << 0 << 29 << at(2015, 3, 1) << false << at(2016, 2, 29, 7);

    // The month is stepped first and its end taken afterwards, so 31 January is not offered
    // although it still lies ahead of the clock.
    QTest::newRow("Fine mese 2011-01-15 ticked 16 January skips the stored month")
        << endOfMonth << at(2011, 1, 15, 9) << 0 << 0 << at(2011, 1, 16) << false << at(2011, 2, 28, 9);
    QTest::newRow("Annuale - fine mese 2011-02-10 lands on the leap day")
        << QStringLiteral("Annuale - fine mese") << at(2011, 2, 10, 9) << 0 << 0 << at(2011, 2, 11)
        << false << at(2012, 2, 29, 9);

    // 31 July 2011 is a Sunday and the 30th a Saturday, so the walk back from the month's end
    // reaches Friday the 29th.
    QTest::newRow("Fine mese (lavorativo) 2011-06-30, Saturday a holiday: Friday 29 July")
        << endOfMonthWorking << at(2011, 6, 30, 18) << 0 << 0 << at(2011, 7, 1) << true
        << at(2011, 7, 29, 18);
    QTest::newRow("Fine mese (lavorativo) 2011-06-30, Saturday working: Saturday 30 July")
        << endOfMonthWorking << at(2011, 6, 30, 18) << 0 << 0 << at(2011, 7, 1) << false
        << at(2011, 7, 30, 18);
    // The clock is compared with the date after the backward shift: 29 July 18:00 is past at noon
    // on the 30th, so the next month's end is taken. Testing the unshifted 31 July would stop too
    // early with a date already gone.
    QTest::newRow("backward shift already past steps on to 31 August")
        << endOfMonthWorking << at(2011, 6, 30, 18) << 0 << 0 << at(2011, 7, 30, 12) << true
        << at(2011, 8, 31, 18);

    QTest::newRow("Giornaliero (lavorativo) 2011-12-23, Saturday a holiday: Tuesday 27")
        << dailyWorking << at(2011, 12, 23, 8) << 0 << 0 << at(2011, 12, 23, 9) << true
        << at(2011, 12, 27, 8);
    QTest::newRow("Giornaliero (lavorativo) 2011-12-23, Saturday working: Saturday 24")
        << dailyWorking << at(2011, 12, 23, 8) << 0 << 0 << at(2011, 12, 23, 9) << false
        << at(2011, 12, 24, 8);
    // Saturday 23 April is a working day here, but its 08:00 is past at 09:00. The next step then
    // passes over Easter Sunday and Monday to reach Tuesday the 26th.
    QTest::newRow("Giornaliero (lavorativo) over Easter Sunday and Monday 2011")
        << dailyWorking << at(2011, 4, 22, 8) << 0 << 0 << at(2011, 4, 23, 9) << false
        << at(2011, 4, 26, 8);
    QTest::newRow("Giornaliero (lavorativo) from Easter Saturday, Saturday a holiday")
        << dailyWorking << at(2011, 4, 22, 8) << 0 << 0 << at(2011, 4, 22, 9) << true
        << at(2011, 4, 26, 8);

    // This takes 4169 daily steps, so a small rounding error in each one would add up and show in
    // the last millisecond.
    QTest::newRow("milliseconds of the time of day survive many steps")
        << daily << at(2000, 1, 1, 23, 59, 59, 999) << 0 << 0 << at(2011, 6, 1, 12) << false
        << at(2011, 6, 1, 23, 59, 59, 999);
}

void TestNextOccurrence::advances()
{
    QFETCH(QString, kind);
    QFETCH(DateTime, stored);
    QFETCH(int, ggant);
    QFETCH(int, initialDay);
    QFETCH(DateTime, now);
    QFETCH(bool, saturday);
    QFETCH(DateTime, expected);

    // Turns the table's 0 into an empty optional; a real day of the month starts at 1, so 0 is
    // free to mark that.
    const std::optional<int> initial = initialDay ? std::optional<int>(initialDay) : std::nullopt;
    const FakeClock clock(now);
    const NextOccurrenceResult r = NextOccurrence(stored, kindOf(kind), ggant, initial, clock, saturday);
    QVERIFY(r.ok());
    // Comparing as QDateTime first makes a failure print both dates in readable form; the second
    // comparison then holds the DateTime values themselves to equality.
    QCOMPARE(r.date->toQDateTime(), expected.toQDateTime());
    QCOMPARE(*r.date, expected);
}

void TestNextOccurrence::readsTheClockAtEveryTest()
{
    // The clock jumps two days after the first reading; the steps must follow it.
    int calls = 0;
    // Stands in for the clock and counts its readings. With the first at 1 March 09:00 and the
    // later ones at 3 March 09:00, the dates tried are 1, 2, 3 and 4 March at 08:00. The first
    // three are due and the fourth is not, which makes four readings.
    auto now = [&calls] { return ++calls == 1 ? at(2011, 3, 1, 9) : at(2011, 3, 3, 9); };
    const NextOccurrenceResult r = NextOccurrence(at(2011, 3, 1, 8), kindOf(QStringLiteral("Giornaliero")),
                                                  0, std::nullopt, now, false);
    QVERIFY(r.ok());
    QCOMPARE(*r.date, at(2011, 3, 4, 8));
    QCOMPARE(calls, 4);
}

void TestNextOccurrence::missingInitialDayIsAnError_data()
{
    QTest::addColumn<QString>("kind");
    // The rows come from the kind table itself, so a kind added later with an initial day is
    // tested without a change here.
    for (const RecurrenceKind &k : recurrenceKinds()) {
        if (k.keepsInitialDay)
            QTest::newRow(qPrintable(k.text())) << k.text();
    }
}

void TestNextOccurrence::missingInitialDayIsAnError()
{
    QFETCH(QString, kind);
    const FakeClock clock(at(2011, 6, 1));
    // The stored date is long past, so steps are due; the missing initial day must still give an
    // error and not a date with a guessed day.
    const NextOccurrenceResult r =
        NextOccurrence(at(2011, 1, 31, 9), kindOf(kind), 0, std::nullopt, clock, false);
    QVERIFY(!r.ok());
    QCOMPARE(r.error, NextOccurrenceError::MissingInitialDay);
}

void TestNextOccurrence::oneOffHasNoNextOccurrence()
{
    const FakeClock clock(at(2011, 6, 1));
    const NextOccurrenceResult r =
        NextOccurrence(at(2011, 1, 31, 9), kindOf(QStringLiteral("Singolo")), 0, std::nullopt, clock, false);
    QVERIFY(!r.ok());
    QCOMPARE(r.error, NextOccurrenceError::NotRecurring);
}

void TestNextOccurrence::stopsAtTheEndOfTheCalendar()
{
    // With 255 days of notice the date would have to pass September 10000 before its alert lies
    // after the clock. The steps run out of calendar first and must end in an error.
    const FakeClock clock(at(9999, 12, 25));
    const NextOccurrenceResult r = NextOccurrence(at(9999, 12, 20, 8), kindOf(QStringLiteral("Giornaliero")),
                                                  255, std::nullopt, clock, false);
    QVERIFY(!r.ok());
    QCOMPARE(r.error, NextOccurrenceError::OutOfRange);
}

void TestNextOccurrence::refusesDatesOutsideTheCalendar_data()
{
    QTest::addColumn<double>("serial");
    QTest::addColumn<bool>("refused");
    const double inf = std::numeric_limits<double>::infinity();
    // Adding 7 to -1e300 leaves a double unchanged, so stepping from it would never come nearer to
    // the clock. Such values must be refused before the first step.
    QTest::newRow("-1e300") << -1e300 << true;
    QTest::newRow("-Inf") << -inf << true;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << true;
    // Plus infinity lies after any clock and would need no step, yet it must be refused too and
    // not returned as not yet due.
    QTest::newRow("+Inf") << inf << true;
    // One day before the first accepted date, which the next row holds: the calendar starts on 1
    // January 100.
    QTest::newRow("31 December 99") << DateTime::encode(100, 1, 1).serial() - 1 << true;
    QTest::newRow("1 January 100") << DateTime::encode(100, 1, 1, 9).serial() << false;
}

void TestNextOccurrence::refusesDatesOutsideTheCalendar()
{
    QFETCH(double, serial);
    QFETCH(bool, refused);
    const FakeClock clock(at(2011, 6, 1));
    // Weekly: from the year 100 on, about 100 000 steps.
    const NextOccurrenceResult r = NextOccurrence(DateTime(serial), kindOf(QStringLiteral("Settimanale")),
                                                  0, std::nullopt, clock, false);
    // The error is read and the date dereferenced only after this line has settled which of the
    // two the result should hold.
    QCOMPARE(!r.ok(), refused);
    if (refused)
        QCOMPARE(r.error, NextOccurrenceError::InvalidDate);
    else
        QVERIFY(*r.date > clock.now() && r.date->hour() == 9);
}

QTEST_GUILESS_MAIN(TestNextOccurrence)
#include "tst_nextoccurrence.moc"
