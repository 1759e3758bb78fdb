/*
 * Checks on which calendar days a reminder appears, as its stored entry, as a projected recurrence
 * or not at all. The different ways of asking are held against each other: ClassifyOnDay for one
 * row and day, CountOnDay and the OccurrenceRows snapshot for a list, and classifyRange for a run
 * of days packed into bit masks. A row that lacks its initial day has no answer on days its step
 * reaches, and a count then stops and names the row. A random test ties all this to
 * NextOccurrence, so that a tick lands where the calendar shows the reminder.
 */
#include "rules/holidays.h"
#include "rules/nextoccurrence.h"
#include "rules/occurrence.h"

#include <QRandomGenerator>
#include <QTest>

using namespace kelvarin;
using namespace Qt::StringLiterals;

// Lets OnDay travel through QTest's columns, which hold their values by meta-type.
Q_DECLARE_METATYPE(kelvarin::OnDay)

namespace {

// Builds a reminder from the parts that matter for a day's classification. An initialDay of 0
// leaves ggIniziale empty, which the tests on missing initial days depend on.
Reminder row(const QString &kind, QDate stored, int initialDay = 0, int hour = 14, int minute = 30)
{
    Reminder r;
    r.id = 1;
    r.tipo = kind;
    r.data = DateTime::fromDate(stored).replaceTime(hour, minute, 0, 0);
    if (initialDay)
        r.ggIniziale = initialDay;
    return r;
}

} // namespace

class TestOccurrence : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with its table by name: the slot ending in _data runs first and
    // supplies the rows for the one without the ending.
    void preparedDateIsQDates_data();
    void preparedDateIsQDates();
    void classifies_data();
    void classifies();
    void nothingBeforeTheStoredDay_data();
    void nothingBeforeTheStoredDay();
    void missingInitialDayStopsTheCount_data();
    void missingInitialDayStopsTheCount();
    void missingInitialDayOnlyWhereTheStepReaches_data();
    void missingInitialDayOnlyWhereTheStepReaches();
    void rangeIsEachDayAtOnce_data();
    void rangeIsEachDayAtOnce();
    void countsStoredAndProjected();
    void tickLandsOnAProjectedDay();
};

void TestOccurrence::classifies_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QDate>("stored");
    QTest::addColumn<int>("initialDay"); // 0: empty
    QTest::addColumn<QDate>("day");
    QTest::addColumn<bool>("saturday");
    QTest::addColumn<OnDay>("expected");

    const auto P = OnDay::Projected;
    const auto S = OnDay::Stored;
    const auto N = OnDay::None;
    // Takes the kind as plain text and leaves the lookup to the code under test, so that a row can
    // also hold a text that is no known kind.
    auto add = [](const char *name, const char *kind, QDate stored, int initial, QDate day,
                  bool saturday, OnDay expected) {
        QTest::newRow(name) << QString::fromUtf8(kind) << stored << initial << day << saturday
                            << expected;
    };

    add("Singolo on its day", "Singolo", QDate(2011, 3, 1), 0, QDate(2011, 3, 1), false, S);
    add("Singolo the day after", "Singolo", QDate(2011, 3, 1), 0, QDate(2011, 3, 2), false, N);

    add("Giornaliero the next day", "Giornaliero", QDate(2011, 3, 1), 0, QDate(2011, 3, 2), false, P);
    // 4 March 2012 is a Sunday: the plain daily kind takes no notice of holidays, unlike the
    // working-day kind below.
    add("Giornaliero a Sunday a year on", "Giornaliero", QDate(2011, 3, 1), 0, QDate(2012, 3, 4), false, P);

    const char *dw = "Giornaliero (lavorativo)";
    add("lavorativo on a Monday", dw, QDate(2011, 3, 1), 0, QDate(2011, 3, 7), true, P);
    add("lavorativo on a Sunday", dw, QDate(2011, 3, 1), 0, QDate(2011, 3, 6), false, N);
    add("lavorativo on Easter Monday 2011-04-25", dw, QDate(2011, 3, 1), 0, QDate(2011, 4, 25), false, N);
    add("lavorativo on 2011-12-08 Immacolata", dw, QDate(2011, 3, 1), 0, QDate(2011, 12, 8), false, N);
    // The same Saturday is tried with the option on and off, so the option is the one thing that
    // can change the answer.
    add("lavorativo on a Saturday, option on", dw, QDate(2011, 3, 1), 0, QDate(2011, 3, 5), true, N);
    add("lavorativo on a Saturday, option off", dw, QDate(2011, 3, 1), 0, QDate(2011, 3, 5), false, P);

    add("Settimanale same weekday", "Settimanale", QDate(2011, 9, 5), 0, QDate(2011, 9, 12), false, P);
    add("Settimanale other weekday", "Settimanale", QDate(2011, 9, 5), 0, QDate(2011, 9, 13), false, N);
    // The 19th is 14 days after the stored 5 September and 3 October is 28, both multiples of the
    // step. The 12th has the right weekday but is only 7 days on.
    add("Bisettimanale 2011-09-19", "Bisettimanale", QDate(2011, 9, 5), 0, QDate(2011, 9, 19), false, P);
    add("Bisettimanale 2011-10-03", "Bisettimanale", QDate(2011, 9, 5), 0, QDate(2011, 10, 3), false, P);
    add("Bisettimanale not 2011-09-12", "Bisettimanale", QDate(2011, 9, 5), 0, QDate(2011, 9, 12), false, N);

    // The initial day is limited to the length of the month, so 31 shows on 28 February, 31 March
    // and 30 April in turn.
    add("Mensile 31 on 2011-02-28", "Mensile", QDate(2011, 1, 31), 31, QDate(2011, 2, 28), false, P);
    add("Mensile 31 not on 2011-02-27", "Mensile", QDate(2011, 1, 31), 31, QDate(2011, 2, 27), false, N);
    add("Mensile 31 on 2011-03-31", "Mensile", QDate(2011, 1, 31), 31, QDate(2011, 3, 31), false, P);
    add("Mensile 31 on 2011-04-30", "Mensile", QDate(2011, 1, 31), 31, QDate(2011, 4, 30), false, P);
    add("Mensile 31 on leap 2012-02-29", "Mensile", QDate(2011, 1, 31), 31, QDate(2012, 2, 29), false, P);
    // In a leap year the limit is 29, so the 28th must stay empty; otherwise the reminder would
    // show twice in that February.
    add("Mensile 31 not on 2012-02-28", "Mensile", QDate(2011, 1, 31), 31, QDate(2012, 2, 28), false, N);
    // The day the row is stored on shows it as stored, even though the initial day 31 points
    // elsewhere in that month.
    add("Mensile cut back to 28 April is stored there", "Mensile", QDate(2011, 4, 28), 31,
        QDate(2011, 4, 28), false, S);
    // The stored month is also open to projection: the initial 31, limited to 30, lies after the
    // stored 28th. The same month thus shows the reminder twice, once stored and once projected.
    add("Mensile cut back to 28 April is projected on 30 April", "Mensile", QDate(2011, 4, 28), 31,
        QDate(2011, 4, 30), false, P);

    // The test is the distance in months: 3, 6, 9 and 12 are multiples of the step of 3, while the
    // 2 months to March are not.
    add("Trimestrale January to April", "Trimestrale", QDate(2011, 1, 15), 15, QDate(2011, 4, 15), false, P);
    add("Trimestrale January to July", "Trimestrale", QDate(2011, 1, 15), 15, QDate(2011, 7, 15), false, P);
    add("Trimestrale January to October", "Trimestrale", QDate(2011, 1, 15), 15, QDate(2011, 10, 15), false, P);
    add("Trimestrale January to next January", "Trimestrale", QDate(2011, 1, 15), 15, QDate(2012, 1, 15), false, P);
    add("Trimestrale not in March", "Trimestrale", QDate(2011, 1, 15), 15, QDate(2011, 3, 15), false, N);
    // The distance has to count the years too: from month 11 of 2010 to month 1 of 2011 is 12 -
    // 10, so 2 months. Month numbers alone would give -10.
    add("Bimestrale November to January across the year", "Bimestrale", QDate(2010, 11, 20), 20,
        QDate(2011, 1, 20), false, P);

    add("Annuale 29 Feb on 2013-02-28", "Annuale", QDate(2012, 2, 29), 29, QDate(2013, 2, 28), false, P);
    add("Annuale 29 Feb on 2016-02-29", "Annuale", QDate(2012, 2, 29), 29, QDate(2016, 2, 29), false, P);
    // The counterpart of the row above: with a 29th in the month, the cut-back 28th is not a
    // second occurrence.
    add("Annuale 29 Feb not on 2016-02-28", "Annuale", QDate(2012, 2, 29), 29, QDate(2016, 2, 28), false, N);
    add("Annuale not in another month", "Annuale", QDate(2012, 2, 29), 29, QDate(2013, 3, 29), false, N);
    add("Biennale two years on", "Biennale", QDate(2011, 5, 10), 10, QDate(2013, 5, 10), false, P);
    add("Biennale not one year on", "Biennale", QDate(2011, 5, 10), 10, QDate(2012, 5, 10), false, N);

    // End-of-month kinds start in the month after the stored one, so 31 January stays empty though
    // it follows the 15th. NextOccurrence skips the stored month in the same way.
    add("Fine mese 15 January not on 31 January", "Fine mese", QDate(2011, 1, 15), 0, QDate(2011, 1, 31), false, N);
    add("Fine mese 15 January on 28 February", "Fine mese", QDate(2011, 1, 15), 0, QDate(2011, 2, 28), false, P);
    add("Fine mese not on 27 February", "Fine mese", QDate(2011, 1, 15), 0, QDate(2011, 2, 27), false, N);
    add("Semestrale - fine mese six months on", "Semestrale - fine mese", QDate(2011, 1, 31), 0,
        QDate(2011, 7, 31), false, P);
    add("Semestrale - fine mese not three months on", "Semestrale - fine mese", QDate(2011, 1, 31), 0,
        QDate(2011, 4, 30), false, N);
    add("Annuale - fine mese on the leap day", "Annuale - fine mese", QDate(2011, 2, 10), 0,
        QDate(2012, 2, 29), false, P);

    const char *ew = "Fine mese (lavorativo)";
    // 31 July 2011 is a Sunday. With Saturdays free the last working day is Friday the 29th, and
    // with Saturdays working it is the 30th; the calendar end itself is not shown in either case.
    add("Fine mese (lavorativo) Friday 2011-07-29, option on", ew, QDate(2011, 6, 30), 0, QDate(2011, 7, 29), true, P);
    add("Fine mese (lavorativo) not Sunday 2011-07-31", ew, QDate(2011, 6, 30), 0, QDate(2011, 7, 31), true, N);
    add("Fine mese (lavorativo) not Saturday 2011-07-30, option on", ew, QDate(2011, 6, 30), 0,
        QDate(2011, 7, 30), true, N);
    add("Fine mese (lavorativo) Saturday 2011-07-30, option off", ew, QDate(2011, 6, 30), 0,
        QDate(2011, 7, 30), false, P);
    // 31 July 2021 is a Saturday, so with the option on the reminder moves to Friday the 30th. The
    // stored day number 29 plays no part.
    add("Decennale - fine mese (lavorativo) ten years on, option on", "Decennale - fine mese (lavorativo)",
        QDate(2011, 7, 29), 0, QDate(2021, 7, 30), true, P);
    // 29 July 2016 is itself the last working day of its month, so the interval alone rules it
    // out: 60 months are no multiple of 120.
    add("Decennale - fine mese (lavorativo) not five years on", "Decennale - fine mese (lavorativo)",
        QDate(2011, 7, 29), 0, QDate(2016, 7, 29), true, N);

    // Kind texts are matched with their case, so the lower-case form is unknown. Such a row keeps
    // its stored day but has no recurrence to project.
    add("unknown Tipo on its day", "settimanale", QDate(2011, 9, 5), 0, QDate(2011, 9, 5), false, S);
    add("unknown Tipo a week later", "settimanale", QDate(2011, 9, 5), 0, QDate(2011, 9, 12), false, N);
}

void TestOccurrence::classifies()
{
    QFETCH(QString, kind);
    QFETCH(QDate, stored);
    QFETCH(int, initialDay);
    QFETCH(QDate, day);
    QFETCH(bool, saturday);
    QFETCH(OnDay, expected);

    const Reminder r = row(kind, stored, initialDay);
    // The caller's time of day plays no part.
    const DateTime midnight = DateTime::fromDate(day);
    // The expected value is wrapped in an optional because the result can also be empty, which is
    // a different answer from None.
    QCOMPARE(ClassifyOnDay(r, midnight, saturday), std::optional<OnDay>(expected));
    QCOMPARE(ClassifyOnDay(r, midnight.replaceTime(23, 59, 59, 999), saturday), std::optional<OnDay>(expected));
}

void TestOccurrence::nothingBeforeTheStoredDay_data()
{
    QTest::addColumn<QString>("kind");
    for (const RecurrenceKind &k : recurrenceKinds())
        QTest::newRow(qPrintable(k.text())) << k.text();
    // The trailing blank makes this an unknown kind; the text is not trimmed before it is looked
    // up.
    QTest::newRow("unknown Tipo") << QStringLiteral("Mensile ");
}

void TestOccurrence::nothingBeforeTheStoredDay()
{
    QFETCH(QString, kind);
    // The initial day is set for every kind, including those that do not use it, so that its
    // absence cannot be what decides a result here.
    const Reminder r = row(kind, QDate(2011, 3, 31), 31);
    // The earlier days fit the patterns when counted backwards: the eve, a month's end, and the
    // same date one and ten years before. A negative distance that is a multiple of the step must
    // still give None.
    for (const QDate day : {QDate(2011, 3, 30), QDate(2011, 2, 28), QDate(2010, 3, 31), QDate(2001, 3, 31)})
        QCOMPARE(ClassifyOnDay(r, DateTime::fromDate(day), false), std::optional<OnDay>(OnDay::None));
    QCOMPARE(ClassifyOnDay(r, DateTime::fromDate(QDate(2011, 3, 31)), true),
             std::optional<OnDay>(OnDay::Stored));
}

void TestOccurrence::missingInitialDayStopsTheCount_data()
{
    QTest::addColumn<QString>("kind");
    for (const RecurrenceKind &k : recurrenceKinds()) {
        if (k.keepsInitialDay)
            QTest::newRow(qPrintable(k.text())) << k.text();
    }
}

void TestOccurrence::missingInitialDayStopsTheCount()
{
    QFETCH(QString, kind);
    // No initial day is passed, so ggIniziale stays empty although the kind needs it.
    Reminder bad = row(kind, QDate(2011, 1, 31));
    // An id different from that of the good rows, so the count can be seen to name the faulty row
    // and not its neighbours.
    bad.id = 7;
    const Reminder good = row(QStringLiteral("Giornaliero"), QDate(2011, 1, 1));

    // Before and on its stored day the initial day is not needed.
    QCOMPARE(ClassifyOnDay(bad, DateTime::fromDate(QDate(2011, 1, 30)), false), std::optional<OnDay>(OnDay::None));
    QCOMPARE(ClassifyOnDay(bad, DateTime::fromDate(QDate(2011, 1, 31)), false), std::optional<OnDay>(OnDay::Stored));
    // One step on: a month the step reaches.
    const DateTime reached =
        DateTime::fromDate(QDate(2011, 1, 31).addMonths(LookupKind(kind)->stepMonths));
    // For a monthly row this is 28 February, since addMonths cuts the 31st back. Where the
    // reminder would fall cannot be told without its initial day, so the result is empty rather
    // than None.
    QCOMPARE(ClassifyOnDay(bad, reached, false), std::nullopt);

    // A good row stands on either side of the faulty one: a single missing initial day makes the
    // whole count fail instead of leaving that row out.
    const DayCount count = CountOnDay({good, bad, good}, reached, false);
    QVERIFY(!count.ok());
    QCOMPARE(count.missingInitialDayId, std::optional<qint64>(7));

    // On its own day it is counted like any stored row.
    const DayCount own = CountOnDay({good, bad}, DateTime::fromDate(QDate(2011, 1, 31)), false);
    QVERIFY(own.ok());
    // The faulty row counts as stored on its own day, and the daily row from 1 January is the
    // projected one.
    QCOMPARE(own.stored, 1);
    QCOMPARE(own.projected, 1);
}

void TestOccurrence::missingInitialDayOnlyWhereTheStepReaches_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<bool>("reached");

    // All stored on 31 January 2011 without an initial day.
    QTest::newRow("Mensile, next month") << u"Mensile"_s << QDate(2011, 2, 10) << true;
    // February is one month on, no multiple of three, so the answer is None without any need for
    // the initial day.
    QTest::newRow("Trimestrale, skipped month") << u"Trimestrale"_s << QDate(2011, 2, 28) << false;
    // The 5th is not near the end of the month, yet the answer is still missing: once the month is
    // reached, any day in it might be the one.
    QTest::newRow("Trimestrale, reached month") << u"Trimestrale"_s << QDate(2011, 4, 5) << true;
    QTest::newRow("Annuale, other month") << u"Annuale"_s << QDate(2011, 12, 31) << false;
    QTest::newRow("Annuale, next January") << u"Annuale"_s << QDate(2012, 1, 1) << true;
    // Month and day fit, but 12 months are not a multiple of 24; the same date a year later is
    // reached and therefore has no answer.
    QTest::newRow("Biennale, odd year") << u"Biennale"_s << QDate(2012, 1, 31) << false;
    QTest::newRow("Biennale, even year") << u"Biennale"_s << QDate(2013, 1, 31) << true;
    QTest::newRow("Decennale, ninth year") << u"Decennale"_s << QDate(2020, 1, 31) << false;
}

void TestOccurrence::missingInitialDayOnlyWhereTheStepReaches()
{
    QFETCH(QString, kind);
    QFETCH(QDate, day);
    QFETCH(bool, reached);
    Reminder bad = row(kind, QDate(2011, 1, 31));
    bad.id = 9;
    const Reminder good = row(u"Giornaliero"_s, QDate(2011, 1, 1));
    const DateTime d = DateTime::fromDate(day);

    const std::optional<OnDay> on = ClassifyOnDay(bad, d, false);
    // The optional is filled exactly when the month is not reached, so a missing initial day must
    // not be reported too widely.
    QCOMPARE(on.has_value(), !reached);
    if (on)
        QCOMPARE(*on, OnDay::None);

    // A month the row's step does not reach is counted in full, not stopped.
    const DayCount count = OccurrenceRows({good, bad, good}).countOnDay(d, false);
    QCOMPARE(count.ok(), !reached);
    // Both daily rows are projected; a count that stopped at the row between them would give less.
    if (!reached)
        QCOMPARE(count.projected, 2);
}

void TestOccurrence::countsStoredAndProjected()
{
    // On Friday 29 July with Saturdays free, the two Singolo rows are stored. Four are projected:
    // weekly from the 22nd, the last working day of July, the working-day daily one, and four
    // months on from 29 March. The Mensile row starts later and the unknown kind has no
    // recurrence.
    QList<Reminder> rows{
        row(QStringLiteral("Singolo"), QDate(2011, 7, 29), 0, 9),
        row(QStringLiteral("Singolo"), QDate(2011, 7, 29), 0, 18),
        row(QStringLiteral("Settimanale"), QDate(2011, 7, 22)),
        row(QStringLiteral("Fine mese (lavorativo)"), QDate(2011, 6, 30)),
        row(QStringLiteral("Mensile"), QDate(2011, 8, 29), 29), // later: not yet
        row(QStringLiteral("Giornaliero (lavorativo)"), QDate(2011, 1, 3)),
        row(QStringLiteral("Quadrimestrale"), QDate(2011, 3, 29), 29),
        row(QStringLiteral("nessuno"), QDate(2011, 1, 1)),
    };
    Reminder done = row(QStringLiteral("Singolo"), QDate(2011, 7, 29));
    // Ticked as done, this row would make three stored entries on the 29th if it were counted; the
    // expected number stays at two.
    done.fatto = true;
    rows << done;

    const DateTime friday = DateTime::fromDate(QDate(2011, 7, 29));
    const DayCount onFriday = CountOnDay(rows, friday, true);
    QVERIFY(onFriday.ok());
    QCOMPARE(onFriday.stored, 2);
    QCOMPARE(onFriday.projected, 4);

    // The snapshot gives the same answers for every day of a month view.
    const OccurrenceRows snapshot(rows);
    // Six weeks of seven days, from Monday 27 June to Sunday 7 August, so days from the months on
    // either side are included.
    for (int i = 0; i < 42; ++i) {
        const DateTime day = DateTime::fromDate(QDate(2011, 7, 1).addDays(i - 4));
        int stored = 0, projected = 0;
        for (qsizetype r = 0; r < snapshot.size(); ++r) {
            const std::optional<OnDay> on = snapshot.classifyAt(r, day, true);
            // The snapshot keeps the order of the list, so index r must mean the same reminder in
            // both.
            QCOMPARE(on, ClassifyOnDay(rows[r], day, true));
            // The comparison adds 1 or 0; an empty optional equals neither value and so adds to
            // neither sum.
            stored += on == OnDay::Stored;
            projected += on == OnDay::Projected;
        }
        const DayCount c = snapshot.countOnDay(day, true);
        QCOMPARE(c.stored, stored);
        QCOMPARE(c.projected, projected);
    }

    // An empty list is a valid count of zero, not a failure.
    const DayCount none = CountOnDay({}, friday, false);
    QVERIFY(none.ok());
    QCOMPARE(none.stored, 0);
    QCOMPARE(none.projected, 0);
}

void TestOccurrence::tickLandsOnAProjectedDay()
{
    // Wherever a tick moves a reminder, the calendar must show it there.
    QRandomGenerator rng(20110905);
    const auto &kinds = recurrenceKinds();
    for (int i = 0; i < 20000; ++i) {
        // bounded(37) gives 0 to 36, so indexes 1 to 37 are drawn and the table needs at least 38
        // entries. A one-off kind in that part would fail the ok() check below, since it has no
        // next occurrence; changing the order of the table affects this line.
        const RecurrenceKind &kind = kinds[1 + rng.bounded(37)];
        const QDate storedDate = QDate(1995, 1, 1).addDays(rng.bounded(40 * 365));
        Reminder r;
        r.tipo = kind.text();
        r.data = DateTime::fromDate(storedDate).replaceTime(rng.bounded(24), rng.bounded(60), 0, 0);
        // About one reminder in four gets days of notice, from 0 to 255, which makes the tick step
        // further ahead than the clock alone would.
        r.ggant = rng.bounded(4) == 0 ? rng.bounded(256) : 0;
        if (kind.keepsInitialDay)
            r.ggIniziale = storedDate.day(); // as the editor writes it
        // The clock runs from 30 days before the stored date to almost 4970 days after it. Some
        // reminders are thus not yet due and others need thousands of steps.
        const DateTime now(r.data.serial() - 30 + rng.bounded(5000) + rng.generateDouble());
        const bool saturday = rng.bounded(2) == 1;

        // The clock is passed as a callable; it returns a fixed moment so that a long run of steps
        // compares against one value.
        const NextOccurrenceResult next =
            NextOccurrence(r.data, kind, r.ggant, r.ggIniziale, [now] { return now; }, saturday);
        QVERIFY(next.ok());
        const QDate q = next.date->date();

        // By design the tick returns to the initial day only once, after its
        // last step, while the calendar applies the initial day to every month:
        // a late tick through a short month keeps the cut-back day (28 April for
        // an initial 31) where the calendar shows the month's last day instead.
        if (kind.keepsInitialDay && !isValidDate(q.year(), q.month(), *r.ggIniziale)
            && q.day() != q.daysInMonth())
            continue;

        // A reminder that was not yet due keeps its date, and the calendar must then show it as
        // stored and not as projected.
        const OnDay expected = q == storedDate ? OnDay::Stored : OnDay::Projected;
        // The same Saturday option goes to both sides, since working-day kinds land on other days
        // when it changes.
        const std::optional<OnDay> on = ClassifyOnDay(r, *next.date, saturday);
        if (on != std::optional<OnDay>(expected))
            QFAIL(qPrintable(QStringLiteral("%1 stored %2, now %3, ggant %4: tick gives %5, not shown there")
                                 .arg(r.tipo, r.data.toQDateTime().toString(Qt::ISODate),
                                      now.toQDateTime().toString(Qt::ISODate))
                                 .arg(r.ggant)
                                 .arg(q.toString(Qt::ISODate))));
    }
}

// The serials sit where a hand-made calendar calculation tends to slip: around zero, close to
// midnight, at century years and far outside the usual range.
void TestOccurrence::preparedDateIsQDates_data()
{
    QTest::addColumn<double>("serial");
    const auto at = [](int y, int m, int d) { return DateTime::fromDate(QDate(y, m, d)).serial(); };
    QTest::newRow("the epoch") << 0.0;
    // For negative serials, cutting off the fraction and rounding down give different days, so
    // this row and the next show which one is used.
    QTest::newRow("a day before it, in the evening") << -1.75;
    QTest::newRow("a negative serial just before midnight") << -0.9999999;
    // The gap to midnight is 0.864 ms, more than half a millisecond, so rounding to whole
    // milliseconds does not reach the next day.
    QTest::newRow("just before the next day") << 45000.99999999;
    QTest::newRow("1 January 1") << at(1, 1, 1);
    // QDate has no year 0: year -1 is 1 BC and the day after this one is 1 January of year 1.
    QTest::newRow("31 December 1 BC") << at(-1, 12, 31);
    // 1900 and 2100 are no leap years although they divide by 4, while 2000 is one; an error in
    // the century rule shows up in these rows.
    QTest::newRow("28 February 1900") << at(1900, 2, 28);
    QTest::newRow("1 March 1900") << at(1900, 3, 1);
    QTest::newRow("29 February 2000") << at(2000, 2, 29);
    QTest::newRow("1 March 2100") << at(2100, 3, 1);
    QTest::newRow("31 December 9999") << at(9999, 12, 31) + 0.5;
    QTest::newRow("1 January 10000") << at(10000, 1, 1);
    QTest::newRow("far past") << -5e6;
    QTest::newRow("far future") << 5e7;
}

// The date a row is classified by is the one QDate gives for its serial.
void TestOccurrence::preparedDateIsQDates()
{
    QFETCH(double, serial);
    const DateTime data(serial);
    // This form of prepareRow takes the parts of a reminder one by one. The last two are left
    // empty because just the date fields of the result are compared.
    const OccurrenceRows::Row row = OccurrenceRows::prepareRow(7, false, data, std::nullopt, nullptr);
    const QDate expected = data.date();
    QCOMPARE(row.julianDay, expected.toJulianDay());
    QCOMPARE(row.year, expected.year());
    QCOMPARE(row.month, expected.month());
    QCOMPARE(row.day, expected.day());
    // Every day of four centuries and more around the epoch, one at a time.
    if (serial == 0.0) {
        // The loop hangs on the first row's serial, so its 160,000 days, about 438 years, are
        // walked once and not again for each row. Plain comparisons with QFAIL on a mismatch keep
        // it to one report naming the date.
        for (int n = -80'000; n < 80'000; ++n) {
            const DateTime d(n + 0.25);
            const OccurrenceRows::Row r = OccurrenceRows::prepareRow(7, false, d, std::nullopt, nullptr);
            const QDate q = d.date();
            if (r.julianDay != q.toJulianDay() || r.year != q.year() || r.month != q.month() ||
                r.day != q.day())
                QFAIL(qPrintable(q.toString(Qt::ISODate)));
        }
    }
}

// A count of 0 means up to the end of the month, so that the length can follow the month; other
// values are a fixed number of days.
void TestOccurrence::rangeIsEachDayAtOnce_data()
{
    QTest::addColumn<int>("firstDay");
    QTest::addColumn<int>("count");
    QTest::newRow("whole months") << 1 << 0;
    QTest::newRow("from the middle of a month") << 17 << 0;
    // 21 days from 20 January end on 9 February, so the range spans two months with different
    // lengths and step distances.
    QTest::newRow("over the end of a month") << 20 << 21;
    QTest::newRow("a few days") << 9 << 5;
}

// Every kind, stored on days around the range, with and without an initial
// day, ticked or not: the range's masks are what classify() gives day by day.
void TestOccurrence::rangeIsEachDayAtOnce()
{
    QFETCH(int, firstDay);
    QFETCH(int, count);
    QRandomGenerator rng(7);
    const auto &kinds = recurrenceKinds();
    // The 30 months run from January 2023 to June 2025 and include the leap February of 2024.
    for (int m = 0; m < 30; ++m) {
        const QDate month = QDate(2023, 1, 1).addMonths(m);
        const QDate first(month.year(), month.month(),
                          std::min(firstDay, month.daysInMonth()));
        // Counts both ends: from 17 January that is 31 - 17 + 1 = 15 days. The length stays at 31
        // or less, so one bit for each day fits into a 32-bit mask.
        const int days = count ? count : month.daysInMonth() - first.day() + 1;
        for (const bool saturday : {false, true}) {
            // The prepared days already carry the Saturday option, so they are built anew for each
            // setting and then shared by all kinds and rows.
            std::vector<OccurrenceRows::Day> range;
            for (int i = 0; i < days; ++i)
                range.push_back(
                    OccurrenceRows::prepareDay(DateTime::fromDate(first.addDays(i)), saturday));
            for (const RecurrenceKind &kind : kinds) {
                for (int n = 0; n < 12; ++n) {
                    // The upper bound is exclusive, so stored dates reach from 800 days before the
                    // first day to three days after the last. Rows that begin inside the range or
                    // after it are therefore covered too.
                    const QDate stored = first.addDays(rng.bounded(-800, days + 3));
                    // Samples 0, 4 and 8 have no initial day; the others get 1 to 31. The number
                    // is drawn apart from the stored date, so it can also lie before the stored
                    // day of the month.
                    const int initialDay = n % 4 == 0 ? 0 : rng.bounded(1, 32);
                    Reminder r = row(kind.text(), stored, initialDay);
                    // Sample 5 is ticked as done and does have an initial day, so the done mark is
                    // not mixed up with a missing one.
                    r.fatto = n == 5;
                    const OccurrenceRows::Row prepared = OccurrenceRows::prepareRow(r);

                    // Builds the expected masks from the single-day answers; missingAt keeps its
                    // starting value when each day has an answer.
                    OccurrenceRows::Range expected;
                    for (int i = 0; i < days; ++i) {
                        const std::optional<OnDay> on =
                            OccurrenceRows::classify(prepared, range[size_t(i)]);
                        if (!on) {
                            // The first day without an answer ends the range: its index is noted,
                            // the bits of earlier days stay and those of later days remain clear.
                            // classifyRange must stop in the same place.
                            expected.missingAt = i;
                            break;
                        }
                        // Day i sets bit i, so a weekly row projected on days 0 and 7 adds 1 and
                        // 128 to give 129. A day can be in one of the masks but not in both.
                        expected.stored |= quint32(*on == OnDay::Stored) << i;
                        expected.projected |= quint32(*on == OnDay::Projected) << i;
                    }
                    const OccurrenceRows::Range got =
                        OccurrenceRows::classifyRange(prepared, range.data(), days);
                    // Names the kind, stored date, initial day and start of the range, which
                    // together identify the failing sample among the nested loops.
                    const QByteArray what = (kind.text() + u' ' + stored.toString(Qt::ISODate) +
                                             u" initial "_s + QString::number(initialDay) +
                                             u" from "_s + first.toString(Qt::ISODate))
                                                .toUtf8();
                    QVERIFY2(got.stored == expected.stored, what);
                    QVERIFY2(got.projected == expected.projected, what);
                    QVERIFY2(got.missingAt == expected.missingAt, what);
                }
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestOccurrence)
#include "tst_occurrence.moc"
