/*
 * Checks the moon phase shown for a calendar day and the calculations beneath it. A day yields a
 * phase number and a hint with the local name and time, or 0 and an empty hint when no phase falls
 * on it. The instant itself comes from phaseInstant as a Julian day, which fromJulianDay turns
 * into a DateTime. Further checks cover the locale's time format without a zone and the same-day
 * comparison on fractional serials.
 */
#include "rules/moonphase.h"

#include <QTest>

using namespace kelvarin;

class TestMoonPhase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void phaseOnDay_data();
    void phaseOnDay();
    void januaryHasNoOtherPhases();
    void phaseInstantPicksLunationOfOffsetDay_data();
    void phaseInstantPicksLunationOfOffsetDay();
    void timeFormatShowsNoZone_data();
    void timeFormatShowsNoZone();
    void sameCalendarDay_data();
    void sameCalendarDay();

private:
    // Serves both as the default locale of the run and as the explicit argument, so the hints in
    // the tables can be fixed Italian texts.
    QLocale m_italian{QLocale::Italian, QLocale::Italy};
};

void TestMoonPhase::initTestCase()
{
    QLocale::setDefault(m_italian);
}

void TestMoonPhase::phaseOnDay_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<int>("phase");
    QTest::addColumn<QString>("hint");

    // The phase numbers run 1 new moon, 2 first quarter, 3 full moon and 4 last quarter; 0 stands
    // for a day without a phase.
    QTest::newRow("2008-01-08 new moon")
        << QDate(2008, 1, 8) << 1 << QStringLiteral("Luna nuova: ore 11:37:34");
    QTest::newRow("2008-01-15 first quarter")
        << QDate(2008, 1, 15) << 2 << QStringLiteral("Primo quarto: ore 19:45:57");
    // Nearest-second rounding would show 13:35:08 here.
    QTest::newRow("2008-01-22 full moon, found only through negative offsets")
        << QDate(2008, 1, 22) << 3 << QStringLiteral("Luna piena: ore 13:35:07");
    QTest::newRow("2008-01-30 last quarter")
        << QDate(2008, 1, 30) << 4 << QStringLiteral("Ultimo quarto: ore 05:03:20");
    QTest::newRow("1999-08-26 full moon late in the day")
        << QDate(1999, 8, 26) << 3 << QStringLiteral("Luna piena: ore 23:49:48");
    // The full moon came about ten minutes before this day began, so it must not spill over into
    // it.
    QTest::newRow("1999-08-27 day after a late full moon") << QDate(1999, 8, 27) << 0 << QString();
}

void TestMoonPhase::phaseOnDay()
{
    QFETCH(QDate, day);
    QFETCH(int, phase);
    QFETCH(QString, hint);

    const MoonPhase got = moonPhaseOnDay(DateTime::fromDate(day), m_italian);
    QCOMPARE(got.phase, phase);
    QCOMPARE(got.hint, hint);
}

void TestMoonPhase::januaryHasNoOtherPhases()
{
    const QList<int> phaseDays{8, 15, 22, 30};
    for (int d = 1; d <= 31; ++d) {
        if (phaseDays.contains(d))
            continue;
        const MoonPhase got = moonPhaseOnDay(DateTime::encodeDate(2008, 1, d), m_italian);
        // The message carries the day number, since a failure inside the loop would not otherwise
        // say which day of January broke.
        QVERIFY2(got.phase == 0 && got.hint.isEmpty(), qPrintable(QString::number(d)));
    }
}

void TestMoonPhase::phaseInstantPicksLunationOfOffsetDay_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QDate>("fullMoonOn");

    // The lunation is picked from the decimal year of the offset day, so the
    // full moon of 22 January 2008 is reached only from earlier days.
    QTest::newRow("offset -30") << -30 << QDate(2008, 1, 22);
    QTest::newRow("offset -20") << -20 << QDate(2008, 1, 22);
    QTest::newRow("offset -10") << -10 << QDate(2008, 1, 22);
    // From the day itself the calculation already picks the next full moon, 30 days later. A
    // search that tried offset 0 alone would therefore miss the phase of 22 January.
    QTest::newRow("offset 0") << 0 << QDate(2008, 2, 21);
}

void TestMoonPhase::phaseInstantPicksLunationOfOffsetDay()
{
    QFETCH(int, offset);
    QFETCH(QDate, fullMoonOn);

    // The 0.5 asks for the full moon, half way through a lunation.
    const DateTime instant =
        fromJulianDay(phaseInstant(0.5, offset, DateTime::encodeDate(2008, 1, 22)));
    QCOMPARE(instant.date(), fullMoonOn);
}

void TestMoonPhase::timeFormatShowsNoZone_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("Italian") << QLocale(QLocale::Italian, QLocale::Italy);
    QTest::newRow("English US") << QLocale(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany);
    QTest::newRow("C") << QLocale::c();
}

void TestMoonPhase::timeFormatShowsNoZone()
{
    QFETCH(QLocale, locale);
    const QString format = longTimeFormatWithoutZone(locale);
    // In Qt time formats the letter t stands for the time zone, so none may be left; the seconds
    // must still be there.
    QVERIFY2(!format.contains(u't'), qPrintable(format));
    QVERIFY2(format.contains(u's'), qPrintable(format));
    // Cutting the zone out of a format can leave the blank that stood beside it, hence the
    // comparison with the trimmed text.
    QCOMPARE(format, format.trimmed());
    // The hint never ends in a blank or carries a zone name, whatever TZ is.
    const MoonPhase got = moonPhaseOnDay(DateTime::encodeDate(2008, 1, 22), locale);
    QCOMPARE(got.phase, 3);
    // The full moon is at 13:35:07, so a 24-hour hint ends in 7 and a 12-hour one in the M of AM
    // or PM.
    QVERIFY2(got.hint.endsWith(u'7') || got.hint.endsWith(u'M'), qPrintable(got.hint));
}

void TestMoonPhase::sameCalendarDay_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<bool>("expected");

    // A serial counts days, with the time of day as a fraction: 0.999 of a day is 23:58:33.6,
    // still the same date.
    const double day = DateTime::encodeDate(2008, 1, 22).serial();
    QTest::newRow("midnight and late evening") << day << day + 0.999 << true;
    // The value is still below the next midnight, but 0.4 ms is less than half a millisecond, so
    // rounding to whole milliseconds carries it into the next day.
    QTest::newRow("0.4 ms before midnight rounds to the next day")
        << day << day + 1 - 0.4 / 86'400'000 << false;
    QTest::newRow("next day") << day << day + 1 << false;
    QTest::newRow("previous evening") << day << day - 0.01 << false;
    QTest::newRow("same day a century apart")
        << day << DateTime::encodeDate(1908, 1, 22).serial() << false;
}

void TestMoonPhase::sameCalendarDay()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(bool, expected);
    // The test method has the same name and hides the free function inside the class, so the call
    // needs the namespace in front.
    QCOMPARE(kelvarin::sameCalendarDay(DateTime(a), DateTime(b)), expected);
}

QTEST_GUILESS_MAIN(TestMoonPhase)
#include "tst_moonphase.moc"
