/*
 * Exercises the month calendar in its two roles: the main window, and the picker that writes a
 * chosen day into the date field of a reminder editor. make() sets up a fixture at a fixed moment
 * and a calendar over its store, settings and clock; tests then fill a month with recalc(),
 * showPlain() or showPicker() and inspect the child widgets by object name. A fake editor stands
 * in for the form and records what is written to it. Besides the grid, colours, moon phases and
 * markers, the tests pin down when closing writes to the editor, when the window refuses to close,
 * and how often a failure is reported.
 */
#include "calendarfixture.h"

#include "calendar/agendaview.h"
#include "calendar/monthrows.h"
#include "shell/contrast.h"

#include <QKeySequence>
#include <QLabel>
#include <QToolButton>

using namespace kelvarin;
using namespace kelvarin::test;

// Test data columns carry their values in QVariant, which needs the type registered. The macro has
// to stand outside any namespace, hence the full name.
Q_DECLARE_METATYPE(kelvarin::DayColour)

class TestMonthCalendar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void daysFillTheGrid_data();
    void daysFillTheGrid();
    void dayColoursAndHolidayHints_data();
    void dayColoursAndHolidayHints();
    void blankCellsShowAndDoNothing();
    void navigation_data();
    void navigation();
    void todayFrameOnlyInTheCurrentMonth_data();
    void todayFrameOnlyInTheCurrentMonth();
    void moonPhasesFollowTheirOption();
    void markersCountStoredAndProjected();
    void markersFollowWhenTheRowsAreReadApart();
    void optionsOffHideAndReadNothing();
    void missingInitialDayShowsNoCountAndNamesTheReminder();
    void activationShowsChangesMadeElsewhere();
    void markerClickOpensTheAgenda();
    void pickerClickKeepsTheTimeOfDay();
    void pickerOnAnEmptyFieldStartsToday();
    void pickerWriteFailureIsReported();
    void pickerStaysOpenWhileAlertBusy();
    void unreadableFieldIsSaidAndKept_data();
    void unreadableFieldIsSaidAndKept();
    void doubleClickStartsANewReminderOnThatDay();
    void closingWithTheEditorHiddenChangesNothing();
    void keyboard_data();
    void keyboard();
    void dayNumbersFollowTheLook();

private:
    // Declared before the calendar so that it is destroyed after it: the calendar uses the
    // fixture's store, settings and clock.
    std::unique_ptr<CalendarFixture> m_f;
    std::unique_ptr<MonthCalendar> m_cal;

    void make(DateTime now, MonthCalendar::Role role = MonthCalendar::Role::Main)
    {
        // The old calendar goes first; replacing the fixture before it would leave a living window
        // on a destroyed store.
        m_cal.reset();
        m_f = std::make_unique<CalendarFixture>(now);
        m_cal = std::make_unique<MonthCalendar>(role, *m_f->store, *m_f->settings, m_f->clock);
    }
    // Labels 1 to 42 are the day cells, row by row with Monday first; Label43 is the month's
    // caption.
    QLabel *label(int n) const { return m_cal->findChild<QLabel *>(u"Label%1"_s.arg(n)); }
    // The picture of cell n, used for the moon phases.
    QLabel *icon(int n) const { return m_cal->findChild<QLabel *>(u"Image%1"_s.arg(n)); }
    // Markers of cell n (1..42) by their layout names.
    QWidget *marker(int n, bool upper) const
    {
        // The marker names run down the columns, not along the rows: 12 names to a column, two to
        // a cell, the upper one first. Cell 17 is row 2, column 2 counted from 0, so its markers
        // are Shape45 and Shape46; cell 42 has Shape99 and Shape100.
        const int r = (n - 1) / 7, c = (n - 1) % 7;
        return m_cal->findChild<QWidget *>(u"Shape%1"_s.arg(17 + 12 * c + 2 * r + (upper ? 0 : 1)));
    }
    QColor colourOf(int n) const { return label(n)->palette().color(QPalette::WindowText); }
    // Searches the labels' texts, so the answer holds only for the month shown at the moment of
    // the call. It is -1 when that month has no such day.
    int cellOf(int day) const
    {
        for (int n = 1; n <= 42; ++n)
            if (label(n)->text() == QString::number(day))
                return n;
        return -1;
    }
    void click(const char *button)
    {
        m_cal->findChild<QToolButton *>(QString::fromLatin1(button))->click();
    }
};

void TestMonthCalendar::init()
{
    // Window first, then the fixture it depends on, as in make().
    m_cal.reset();
    m_f.reset();
}

void TestMonthCalendar::daysFillTheGrid_data()
{
    QTest::addColumn<QDate>("month");
    // The first cell is the weekday of the 1st, with Monday as 1; the last is that plus the days
    // in the month less one. May 2011 starts on a Sunday and has 31 days: 7 + 31 - 1 = 37.
    QTest::addColumn<int>("firstCell");
    QTest::addColumn<int>("lastCell");

    QTest::newRow("August 2011 starts on a Monday") << QDate(2011, 8, 15) << 1 << 31;
    QTest::newRow("May 2011 starts on a Sunday, ends in cell 37") << QDate(2011, 5, 1) << 7 << 37;
    QTest::newRow("January 2011 starts on a Saturday, ends in 36") << QDate(2011, 1, 31) << 6 << 36;
    QTest::newRow("February 2010, common year from Monday") << QDate(2010, 2, 10) << 1 << 28;
    QTest::newRow("February 2012, leap year") << QDate(2012, 2, 29) << 3 << 31;
}

void TestMonthCalendar::daysFillTheGrid()
{
    QFETCH(QDate, month);
    QFETCH(int, firstCell);
    QFETCH(int, lastCell);
    // The clock stands far from every month tested, so a grid built from today instead of the date
    // passed in would fail.
    make(at(2030, 6, 1));
    m_cal->recalc(DateTime::fromDate(month));

    for (int n = 1; n <= 42; ++n) {
        // Cells before the 1st and after the last day are expected empty: the neighbouring months'
        // days are not shown.
        const QString expected =
            n >= firstCell && n <= lastCell ? QString::number(n - firstCell + 1) : QString();
        QCOMPARE(label(n)->text(), expected);
    }
}

// A holiday is lime on a Saturday, fuchsia on a Sunday and red on a working day. Without one,
// Saturdays are green, Sundays red and other days black.
void TestMonthCalendar::dayColoursAndHolidayHints_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<DayColour>("colour");
    QTest::addColumn<QString>("hint");

    QTest::newRow("1 May on a Saturday")
        << QDate(2010, 5, 1) << DayColour::Lime << u"Festa del Lavoro"_s;
    QTest::newRow("1 May on a Sunday")
        << QDate(2011, 5, 1) << DayColour::Fuchsia << u"Festa del Lavoro"_s;
    QTest::newRow("Easter Sunday") << QDate(2012, 4, 8) << DayColour::Fuchsia << u"Pasqua"_s;
    QTest::newRow("Easter Monday")
        << QDate(2012, 4, 9) << DayColour::Red << u"Lunedì dell'Angelo"_s;
    // In 2011 Easter fell on 24 April, so Easter Monday meets the fixed holiday of the 25th and
    // the hint has to name both.
    QTest::newRow("two holidays joined")
        << QDate(2011, 4, 25) << DayColour::Red << u"Liberazione - Lunedì dell'Angelo"_s;
    QTest::newRow("plain Saturday") << QDate(2011, 4, 2) << DayColour::Green << QString();
    QTest::newRow("plain Sunday") << QDate(2011, 4, 3) << DayColour::Red << QString();
    QTest::newRow("plain Wednesday") << QDate(2011, 4, 6) << DayColour::Black << QString();
}

void TestMonthCalendar::dayColoursAndHolidayHints()
{
    QFETCH(QDate, day);
    QFETCH(DayColour, colour);
    QFETCH(QString, hint);
    // The Saturday option plays no part in the colours.
    for (bool saturday : {true, false}) {
        // A new calendar for each value of the setting, so nothing computed under the other one is
        // left over.
        make(at(2030, 6, 1));
        m_f->settings->setSaturdayHoliday(saturday);
        m_cal->recalc(DateTime::fromDate(day));
        const int n = cellOf(day.day());
        // The expected value comes from the calendar's own table, so this checks which kind of
        // colour a day gets and not its exact shade.
        QCOMPARE(colourOf(n), MonthCalendar::colour(colour));
        QCOMPARE(label(n)->toolTip(), hint);
    }
}

void TestMonthCalendar::blankCellsShowAndDoNothing()
{
    // February 2010 leaves cells 29..42 blank; a full moon on 28 February and
    // a daily reminder would mark them if blanks were not skipped.
    make(at(2010, 2, 10, 9), MonthCalendar::Role::DatePicker);
    // Daily since January, it reaches each day of February, so a marker on a blank cell could not
    // be missing merely for lack of a reminder.
    m_f->add(at(2010, 1, 1, 9), u"Giornaliero"_s);
    FakeEditorTarget editor;
    editor.shown = true;
    editor.field = at(2010, 2, 10, 9, 15);
    m_cal->setEditor(&editor);
    m_cal->showPicker();
    QVERIFY(m_cal->isVisible());
    for (int n = 29; n <= 42; ++n) {
        QCOMPARE(label(n)->text(), QString());
        QCOMPARE(label(n)->toolTip(), QString());
        QCOMPARE(label(n)->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(icon(n)->pixmap().isNull());
        QVERIFY(!marker(n, true)->isVisibleTo(m_cal.get()));
        QVERIFY(!marker(n, false)->isVisibleTo(m_cal.get()));
    }
    // The counterpart to the blank cells: the last real day does carry the repeated reminder and
    // does invite a click.
    QVERIFY(marker(28, false)->isVisibleTo(m_cal.get()));
    QCOMPARE(label(28)->cursor().shape(), Qt::PointingHandCursor);

    // Cell 35 is blank. In the picker a click on a real day would write the field and close the
    // window; here neither may happen.
    QTest::mouseClick(label(35), Qt::LeftButton);
    QVERIFY(m_cal->isVisible());
    QVERIFY(editor.writes.isEmpty());

    // The main calendar ignores a double-click on a blank cell.
    MonthCalendar main(MonthCalendar::Role::Main, *m_f->store, *m_f->settings, m_f->clock);
    main.setEditor(&editor);
    main.recalc(at(2010, 2, 1));
    QTest::mouseDClick(main.findChild<QLabel *>(u"Label30"_s), Qt::LeftButton);
    QCOMPARE(editor.newReminders, 0);
}

// Here SpeedButton1 and 2 step a month forward and back, 3 and 4 a year back and forward. The
// agenda window gives the same names to other steps.
void TestMonthCalendar::navigation_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");

    QTest::newRow("> from 31 January")
        << QDate(2011, 1, 31) << u"SpeedButton1"_s << u"Febbraio 2011"_s;
    QTest::newRow("< from 31 March")
        << QDate(2011, 3, 31) << u"SpeedButton2"_s << u"Febbraio 2011"_s;
    QTest::newRow("<< from February 2012")
        << QDate(2012, 2, 29) << u"SpeedButton3"_s << u"Febbraio 2011"_s;
    QTest::newRow(">> from 29 February")
        << QDate(2012, 2, 29) << u"SpeedButton4"_s << u"Febbraio 2013"_s;
    QTest::newRow("> across the year")
        << QDate(2008, 12, 31) << u"SpeedButton1"_s << u"Gennaio 2009"_s;
}

void TestMonthCalendar::navigation()
{
    QFETCH(QDate, from);
    QFETCH(QString, button);
    QFETCH(QString, caption);
    make(at(2030, 6, 1));
    // Most rows start on a day that the target month lacks. The step has to stop at that month's
    // end: from 31 January it shows February and does not run over into March.
    m_cal->setShownDate(DateTime::fromDate(from));
    m_cal->findChild<QToolButton *>(button)->click();
    QCOMPARE(m_cal->findChild<QLabel *>(u"Label43"_s)->text(), caption);
}

void TestMonthCalendar::todayFrameOnlyInTheCurrentMonth_data()
{
    QTest::addColumn<QDate>("shown");
    QTest::addColumn<bool>("framed");

    // The three rows separate the checks: the day number alone, or the month without its year, is
    // not enough to earn the frame.
    QTest::newRow("current month") << QDate(2011, 4, 1) << true;
    QTest::newRow("next month") << QDate(2011, 5, 13) << false;
    QTest::newRow("same month a year on") << QDate(2012, 4, 13) << false;
}

void TestMonthCalendar::todayFrameOnlyInTheCurrentMonth()
{
    QFETCH(QDate, shown);
    QFETCH(bool, framed);
    for (auto role : {MonthCalendar::Role::Main, MonthCalendar::Role::DatePicker}) {
        make(at(2011, 4, 13, 18), role);
        m_cal->recalc(DateTime::fromDate(shown));
        const QWidget *left = m_cal->findChild<QWidget *>(u"redrect1"_s);
        const QWidget *top = m_cal->findChild<QWidget *>(u"redrect2"_s);
        // The calendar itself is not shown here, so isVisible() would be false throughout.
        // isVisibleTo() tells whether a strip would be seen if its window were.
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(m_cal->findChild<QWidget *>(u"redrect%1"_s.arg(i))->isVisibleTo(m_cal.get()),
                     framed);
        if (!framed)
            continue;
        // Around the label of the 13th, a Wednesday in the third row.
        const QRect day = label(cellOf(13))->geometry();
        // 1 April 2011 is a Friday, cell 5, so the 13th is 5 + 12 = 17.
        QCOMPARE(cellOf(13), 17);
        // The frame sits differently in the two roles: 2 pixels left of the label and 1 above it
        // in the main window, 1 left and level with its top in the picker.
        const int inset = role == MonthCalendar::Role::Main ? 2 : 1;
        QCOMPARE(left->x(), day.left() - inset);
        QCOMPARE(top->y(), role == MonthCalendar::Role::Main ? day.top() - 1 : day.top());
    }
}

void TestMonthCalendar::moonPhasesFollowTheirOption()
{
    make(at(2030, 6, 1));
    m_cal->recalc(at(2008, 1, 1));
    // 22 January 2008: full moon at 13:35:07; the 21st has no phase.
    QVERIFY(!icon(cellOf(22))->pixmap().isNull());
    QCOMPARE(icon(cellOf(22))->toolTip(), u"Luna piena: ore 13:35:07"_s);
    QVERIFY(icon(cellOf(21))->pixmap().isNull());
    QCOMPARE(icon(cellOf(21))->toolTip(), QString());
    QCOMPARE(icon(cellOf(8))->toolTip(), u"Luna nuova: ore 11:37:34"_s);

    // The same calendar is used again with January's pictures still in place, so recalc() has to
    // clear them and their hints, not just skip drawing new ones.
    m_f->settings->setMoonPhases(false);
    m_cal->recalc(at(2008, 1, 1));
    for (int n = 1; n <= 42; ++n) {
        QVERIFY(icon(n)->pixmap().isNull());
        QCOMPARE(icon(n)->toolTip(), QString());
    }
}

void TestMonthCalendar::markersCountStoredAndProjected()
{
    make(at(2011, 9, 1));
    for (int h : {8, 12, 17})
        m_f->add(at(2011, 9, 5, h));                      // three on Monday 5
    // On its own date it counts as stored, which makes four on the 5th; 14 days later it is a
    // projected one and belongs to the lower marker.
    m_f->add(at(2011, 9, 5, 14, 30), u"Bisettimanale"_s); // and again on the 19th
    // Already done, so it must not count: the 6th shows no marker although it has a row.
    Reminder done;
    done.data = at(2011, 9, 6, 10);
    done.fatto = true;
    QVERIFY(m_f->store->insertReminder(done));
    m_cal->recalc(at(2011, 9, 1));

    const int fifth = cellOf(5);
    QVERIFY(marker(fifth, true)->isVisibleTo(m_cal.get()));
    QCOMPARE(marker(fifth, true)->toolTip(), u"4"_s);
    QVERIFY(!marker(fifth, false)->isVisibleTo(m_cal.get()));
    QVERIFY(marker(cellOf(19), false)->isVisibleTo(m_cal.get()));
    QCOMPARE(marker(cellOf(19), false)->toolTip(), u"1"_s);
    QVERIFY(!marker(cellOf(19), true)->isVisibleTo(m_cal.get()));
    // The 6th holds only the done reminder, and the 12th is one week after a two-week reminder, so
    // both have to stay unmarked.
    for (int day : {6, 12})
        for (bool upper : {true, false})
            QVERIFY(!marker(cellOf(day), upper)->isVisibleTo(m_cal.get()));

    m_f->add(at(2011, 9, 6, 10));
    m_f->add(at(2011, 9, 6, 11));
    m_f->add(at(2011, 9, 6, 12));
    m_cal->recalc(at(2011, 9, 1));
    // Three and not four: the done reminder on this day is still left out.
    QCOMPARE(marker(cellOf(6), true)->toolTip(), u"3"_s);
}

// A large table is read on another thread: the month shows at once, its
// markers as soon as the rows are in, and counts no stale rows.
void TestMonthCalendar::markersFollowWhenTheRowsAreReadApart()
{
    make(at(2011, 9, 1));
    m_f->add(at(2011, 9, 5, 8));
    m_f->add(at(2011, 9, 5, 14, 30), u"Bisettimanale"_s);
    // Rows object of the test's own, over the fixture's store. A threshold of 0 has even this
    // table of two rows read on the other thread.
    auto rows = std::make_shared<MonthRows>(*m_f->store);
    rows->setReadAheadFrom(0);
    // No agenda is given, only the rows object, so the calendar takes its markers from the one the
    // test can watch.
    m_cal->setDayAgenda({}, rows);
    m_cal->showPlain();
    // Checked straight after showing, before the event loop has run, so the state in between can
    // be seen: day numbers present, markers not yet.
    QVERIFY(rows->readingAhead());
    QCOMPARE(label(cellOf(5))->text(), u"5"_s);
    QVERIFY(!marker(cellOf(5), true)->isVisibleTo(m_cal.get()));
    // Written after the read began: shown all the same.
    m_f->add(at(2011, 9, 5, 20));

    // Keeps processing events while it waits, which lets the result of the other thread reach the
    // calendar.
    QTRY_VERIFY(marker(cellOf(5), true)->isVisibleTo(m_cal.get()));
    // The rows at 08:00 and 14:30 plus the one at 20:00 that was added after reading had begun.
    QCOMPARE(marker(cellOf(5), true)->toolTip(), u"3"_s);
    QCOMPARE(marker(cellOf(19), false)->toolTip(), u"1"_s);
    QVERIFY(!rows->readingAhead());
}

void TestMonthCalendar::optionsOffHideAndReadNothing()
{
    make(at(2011, 9, 1));
    m_f->add(at(2011, 9, 5, 8));
    m_cal->recalc(at(2011, 9, 1));
    QVERIFY(marker(cellOf(5), true)->isVisibleTo(m_cal.get()));

    // This option governs the markers. It is switched off after one has been shown, so the checks
    // below also prove that old markers are removed.
    m_f->settings->setSummary(false);
    m_f->store->close(); // a read would now fail and say so
    m_cal->recalc(at(2011, 9, 1));
    QCOMPARE(MessageBox::shownCount(), 0);
    for (int n = 1; n <= 42; ++n) {
        QVERIFY(!marker(n, true)->isVisibleTo(m_cal.get()));
        QCOMPARE(marker(n, true)->toolTip(), QString());
    }

    // With the option on, a failed read is said, once.
    m_f->settings->setSummary(true);
    m_cal->recalc(at(2011, 9, 1));
    m_cal->recalc(at(2011, 9, 1));
    // Both recalculations above meet the closed store, but only the first speaks.
    QCOMPARE(MessageBox::shownCount(), 1);
    QVERIFY(MessageBox::lastText().startsWith(u"Non è stato possibile leggere i promemoria"_s));
}

void TestMonthCalendar::missingInitialDayShowsNoCountAndNamesTheReminder()
{
    make(at(2011, 1, 1));
    m_f->add(at(2011, 1, 10, 9), u"Singolo"_s);
    // Three months on from 31 January is April, which has no 31st. February lies between two
    // steps, so nothing has to be worked out there.
    m_f->add(at(2011, 1, 31, 9), u"Trimestrale"_s, u"Bolletta del gas"_s); // no initial day

    // February: the step does not reach it, everything is counted.
    m_cal->recalc(at(2011, 2, 1));
    QCOMPARE(MessageBox::shownCount(), 0);
    // In its own month the reminder stands on its stored date and needs no placing, so it is
    // counted without complaint.
    m_cal->recalc(at(2011, 1, 1));
    QVERIFY(marker(cellOf(31), true)->isVisibleTo(m_cal.get()));

    // April: it would have to be placed; no marker rather than a wrong one.
    m_cal->recalc(at(2011, 4, 1));
    QCOMPARE(MessageBox::shownCount(), 1);
    // The message has to name both the note and the kind of repetition, so that the user can find
    // the reminder.
    QVERIFY(MessageBox::lastText().contains(u"Bolletta del gas"_s));
    QVERIFY(MessageBox::lastText().contains(u"Trimestrale"_s));
    for (int n = 1; n <= 42; ++n)
        QVERIFY(!marker(n, true)->isVisibleTo(m_cal.get()) &&
                !marker(n, false)->isVisibleTo(m_cal.get()));
    // Activation recomputes: the same problem is not said again each time.
    m_cal->recalc(at(2011, 4, 1));
    QCOMPARE(MessageBox::shownCount(), 1);
}

void TestMonthCalendar::activationShowsChangesMadeElsewhere()
{
    make(at(2011, 9, 1, 10));
    m_cal->showPlain();
    QVERIFY(QTest::qWaitForWindowExposed(m_cal.get()));
    QVERIFY(!marker(cellOf(20), true)->isVisibleTo(m_cal.get()));
    // Goes straight to the store without a call to the calendar, so only the later activation can
    // bring it into view.
    m_f->add(at(2011, 9, 20, 9));

    // Another window has to take the focus first: activating a window that is already active
    // causes no change and so no recomputation.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    m_cal->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_cal.get()));
    QVERIFY(marker(cellOf(20), true)->isVisibleTo(m_cal.get()));
}

void TestMonthCalendar::markerClickOpensTheAgenda()
{
    make(at(2011, 9, 1, 10));
    m_f->add(at(2011, 9, 5, 8), u"Settimanale"_s, u"Palestra"_s);
    DayAgenda agenda(*m_f->store, *m_f->settings);
    m_cal->setDayAgenda(&agenda);
    m_cal->showPlain();

    // Upper marker of the 5th, then the lower marker of the 12th.
    QTest::mousePress(marker(cellOf(5), true), Qt::LeftButton);
    QVERIFY(agenda.isVisible());
    QCOMPARE(agenda.agendaDate(), at(2011, 9, 5));
    QVERIFY(agenda.storedBox()->toPlainText().contains(u"Palestra"_s));

    // The agenda stays open and is refilled in place. A week after its stored date the same
    // reminder has moved from the upper box to the lower one.
    QTest::mousePress(marker(cellOf(12), false), Qt::LeftButton);
    QCOMPARE(agenda.agendaDate(), at(2011, 9, 12));
    QVERIFY(agenda.storedBox()->toPlainText().isEmpty());
    QVERIFY(agenda.projectedBox()->toPlainText().contains(u"Palestra"_s));
}

void TestMonthCalendar::pickerClickKeepsTheTimeOfDay()
{
    make(at(2011, 9, 1, 10), MonthCalendar::Role::DatePicker);
    QCOMPARE(m_cal->windowTitle(), u"seleziona la data"_s);
    QCOMPARE(m_cal->size(), QSize(219, 181));
    FakeEditorTarget editor;
    editor.shown = true;
    // Seconds are given as well, so that a write which kept only hours and minutes would be
    // caught.
    editor.field = at(2011, 3, 5, 10, 30, 45);
    m_cal->setEditor(&editor);
    m_cal->showPicker();
    // Placed just below the date field, on the field's month.
    QCOMPARE(m_cal->pos(), QPoint(100, 220));
    QCOMPARE(m_cal->findChild<QLabel *>(u"Label43"_s)->text(), u"Marzo 2011"_s);
    QVERIFY(!m_cal->findChild<QWidget *>(u"closebutton"_s)->isVisibleTo(m_cal.get()));

    // One click does it all: the chosen day is joined to the field's time, written once, and the
    // picker closes.
    QTest::mouseClick(label(cellOf(20)), Qt::LeftButton);
    QVERIFY(!m_cal->isVisible());
    QCOMPARE(editor.writes, QList<DateTime>{at(2011, 3, 20, 10, 30, 45)});
    // A successful write clears the pending choice, so that a later close does not write it again.
    QVERIFY(!m_cal->dateChosen());
}

void TestMonthCalendar::pickerOnAnEmptyFieldStartsToday()
{
    make(at(2011, 9, 14, 16, 5), MonthCalendar::Role::DatePicker);
    FakeEditorTarget editor;
    // The field is left without a value. That differs from one holding unreadable text, which is
    // never overwritten.
    editor.shown = true;
    m_cal->setEditor(&editor);
    m_cal->showPicker();
    // Written on opening, before any day is picked, with date and time both from the clock.
    QCOMPARE(editor.writes, QList<DateTime>{at(2011, 9, 14, 16, 5)});
    QCOMPARE(m_cal->findChild<QLabel *>(u"Label43"_s)->text(), u"Settembre 2011"_s);
}

void TestMonthCalendar::pickerWriteFailureIsReported()
{
    make(at(2011, 9, 14, 16, 5), MonthCalendar::Role::DatePicker);
    FakeEditorTarget editor;
    editor.shown = true;
    editor.field = at(2011, 9, 1, 9);
    m_cal->setEditor(&editor);
    m_cal->showPicker();
    // Switched off only after opening, so that the failure meets the write caused by the click.
    editor.writeOk = false;
    QTest::mouseClick(label(cellOf(3)), Qt::LeftButton);
    // A failed write does not hold the window open, unlike a field that cannot be read.
    QVERIFY(!m_cal->isVisible());
    QCOMPARE(MessageBox::lastText(),
             u"Errore durante l'aggiornamento del campo data del form di editing"_s);
    QVERIFY(m_cal->dateChosen()); // the next close tries again
}

// A date field the user mistyped is said and kept: writing now over it would
// store a reminder due at once. The window stays open until the field reads.
void TestMonthCalendar::unreadableFieldIsSaidAndKept_data()
{
    QTest::addColumn<bool>("picker");
    QTest::addColumn<QString>("how"); // "open", "pick", "deactivate", "close"
    QTest::newRow("picker opened on it") << true << u"open"_s;
    QTest::newRow("picker, day picked") << true << u"pick"_s;
    QTest::newRow("picker left") << true << u"deactivate"_s;
    QTest::newRow("main calendar closed") << false << u"close"_s;
}

void TestMonthCalendar::unreadableFieldIsSaidAndKept()
{
    QFETCH(bool, picker);
    QFETCH(QString, how);
    make(at(2027, 1, 14, 16, 5),
         picker ? MonthCalendar::Role::DatePicker : MonthCalendar::Role::Main);
    FakeEditorTarget editor;
    editor.shown = true;
    editor.field = at(2027, 1, 20, 10);
    m_cal->setEditor(&editor);
    const QString typed = u"32/13/2027 10:00"_s;
    // No value but some unread text: that pair tells a mistyped field from an empty one, which the
    // picker would fill with the current moment.
    auto mistype = [&] {
        editor.field.reset();
        editor.unreadText = typed;
    };
    if (how == u"open"_s) {
        mistype();
        // Here the field is already unreadable, so the picker must not appear at all.
        m_cal->showPicker();
        QVERIFY(!m_cal->isVisible());
    } else {
        if (picker)
            m_cal->showPicker();
        else
            m_cal->showPlain();
        QVERIFY(m_cal->isVisible());
        // Only now, with the window up on a readable field, so the trouble is met while leaving
        // and not while opening.
        mistype();
        if (how == u"pick"_s) {
            QTest::mouseClick(label(cellOf(3)), Qt::LeftButton);
        } else if (how == u"deactivate"_s) {
            // The event is sent by hand, so the result does not depend on a window manager moving
            // the focus.
            QEvent deactivate(QEvent::WindowDeactivate);
            QCoreApplication::sendEvent(m_cal.get(), &deactivate);
        } else {
            m_cal->close();
        }
        // Whichever way the user tried to leave, the window is still there and the typed text is
        // not lost.
        QVERIFY(m_cal->isVisible());
    }
    QVERIFY(editor.writes.isEmpty());
    QCOMPARE(MessageBox::shownCount(), 1);
    QVERIFY2(MessageBox::lastText().contains(typed), qPrintable(MessageBox::lastText()));

    // The picker never opened in this case, so there is no close to try again.
    if (how == u"open"_s)
        return;
    // Mended, the next close writes as usual.
    editor.field = at(2027, 2, 1, 10);
    m_cal->close();
    QVERIFY(!m_cal->isVisible());
    QCOMPARE(editor.writes.size(), 1);
}

void TestMonthCalendar::pickerStaysOpenWhileAlertBusy()
{
    make(at(2011, 9, 14, 16, 5), MonthCalendar::Role::DatePicker);
    bool busy = true;
    // The callback refers to the local variable, so changing that below changes the answer the
    // calendar gets.
    m_cal->setAlertBusy([&busy] { return busy; });
    FakeEditorTarget editor;
    editor.shown = true;
    editor.field = at(2011, 9, 1, 9);
    m_cal->setEditor(&editor);
    m_cal->showPicker();

    QEvent deactivate(QEvent::WindowDeactivate);
    // Losing the focus normally closes the picker. While the alert is busy it must neither close
    // nor write.
    QCoreApplication::sendEvent(m_cal.get(), &deactivate);
    QVERIFY(m_cal->isVisible());
    QVERIFY(editor.writes.isEmpty());

    busy = false;
    QCoreApplication::sendEvent(m_cal.get(), &deactivate);
    QVERIFY(!m_cal->isVisible());
    // Closing without a pick writes the field back unchanged.
    QCOMPARE(editor.writes, QList<DateTime>{at(2011, 9, 1, 9)});
}

void TestMonthCalendar::doubleClickStartsANewReminderOnThatDay()
{
    make(at(2011, 9, 14, 16, 5));
    FakeEditorTarget editor; // hidden until the double-click opens it
    m_cal->setEditor(&editor);
    m_cal->showPlain();

    // A new record whose field is empty takes the current time of day.
    QTest::mouseDClick(label(cellOf(22)), Qt::LeftButton);
    QCOMPARE(editor.newReminders, 1);
    // The day comes from the cell and the time from the clock.
    QCOMPARE(editor.writes, QList<DateTime>{at(2011, 9, 22, 16, 5)});
    // Unlike the picker, the main calendar stays open after handing over a day.
    QVERIFY(m_cal->isVisible());

    // One that comes with a time keeps it; the shown month counts, not today's.
    editor.writes.clear();
    // The value the fake editor's field holds once a new record has been started.
    editor.newRecordField = at(2011, 9, 14, 9, 30);
    m_cal->findChild<QToolButton *>(u"SpeedButton1"_s)->click();
    QTest::mouseDClick(label(cellOf(3)), Qt::LeftButton);
    // The button moved the calendar from September to October, so cell 3 means 3 October. The hour
    // is the new record's 09:30 and not the clock's 16:05.
    QCOMPARE(editor.writes, QList<DateTime>{at(2011, 10, 3, 9, 30)});
    QVERIFY(!m_cal->dateChosen());
}

void TestMonthCalendar::closingWithTheEditorHiddenChangesNothing()
{
    make(at(2011, 9, 14, 16, 5));
    FakeEditorTarget editor;
    // The field has a value, so the absence of a write can only be due to the editor being hidden.
    editor.field = at(2011, 9, 1, 9);
    m_cal->setEditor(&editor);
    m_cal->showPlain();
    m_cal->findChild<QToolButton *>(u"closebutton"_s)->click();
    QVERIFY(!m_cal->isVisible());
    QVERIFY(editor.writes.isEmpty());

    // With the editor shown every close writes the field back, unchanged.
    editor.shown = true;
    m_cal->showPlain();
    m_cal->close();
    QCOMPARE(editor.writes, QList<DateTime>{at(2011, 9, 1, 9)});
}

void TestMonthCalendar::keyboard_data()
{
    QTest::addColumn<bool>("picker");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("selected"); // 0: the window closed
    // A null date means that the agenda must stay closed.
    QTest::addColumn<QDate>("agendaDay");
    // Picker rows expect a write even on Escape, because closing with the editor shown writes the
    // field back.
    QTest::addColumn<QList<DateTime>>("writes");

    const QList<DateTime> none;
    // Main calendar on Wednesday 14 September 2011.
    QTest::newRow("right") << false << u"Right"_s << u"Settembre 2011"_s << 15 << QDate() << none;
    QTest::newRow("left into the month before")
        << false << u"Left,Left,Left,Left,Left,Left,Left,Left,Left,Left,Left,Left,Left,Left"_s
        << u"Agosto 2011"_s << 31 << QDate() << none;
    QTest::newRow("down a week") << false << u"Down"_s << u"Settembre 2011"_s << 21 << QDate()
                                 << none;
    // Two weeks back from the 14th is the day before 1 September, so the shown month has to change
    // along with the day.
    QTest::newRow("up two weeks") << false << u"Up,Up"_s << u"Agosto 2011"_s << 31 << QDate()
                                  << none;
    QTest::newRow("page down a month")
        << false << u"PgDown"_s << u"Ottobre 2011"_s << 14 << QDate() << none;
    QTest::newRow("ctrl page up a year")
        << false << u"Ctrl+PgUp"_s << u"Settembre 2010"_s << 14 << QDate() << none;
    QTest::newRow("ctrl page down a year")
        << false << u"Ctrl+PgDown"_s << u"Settembre 2012"_s << 14 << QDate() << none;
    // Enter depends on the role: in the main calendar it opens the agenda on the selected day, in
    // the picker it takes that day and closes.
    QTest::newRow("enter opens the day's agenda")
        << false << u"Right,Return"_s << u"Settembre 2011"_s << 15 << QDate(2011, 9, 15) << none;
    QTest::newRow("escape closes")
        << false << u"Escape"_s << u"Settembre 2011"_s << 0 << QDate() << none;
    // Picker on a field of 31 January 2011 10:30.
    QTest::newRow("picker: page down cuts to the month's end, enter picks")
        << true << u"PgDown,Enter"_s << u"Febbraio 2011"_s << 0 << QDate()
        << QList<DateTime>{at(2011, 2, 28, 10, 30)};
    QTest::newRow("picker: right into February")
        << true << u"Right,Return"_s << u"Febbraio 2011"_s << 0 << QDate()
        << QList<DateTime>{at(2011, 2, 1, 10, 30)};
    // Left moves the mark to the 30th, yet the 31st is written: moving the mark is not choosing a
    // day.
    QTest::newRow("picker: escape keeps the field")
        << true << u"Left,Escape"_s << u"Gennaio 2011"_s << 0 << QDate()
        << QList<DateTime>{at(2011, 1, 31, 10, 30)};
}

void TestMonthCalendar::keyboard()
{
    QFETCH(bool, picker);
    QFETCH(QString, keys);
    QFETCH(QString, caption);
    QFETCH(int, selected);
    QFETCH(QDate, agendaDay);
    QFETCH(QList<DateTime>, writes);
    make(at(2011, 9, 14, 10), picker ? MonthCalendar::Role::DatePicker : MonthCalendar::Role::Main);
    DayAgenda agenda(*m_f->store, *m_f->settings);
    m_cal->setDayAgenda(&agenda);
    FakeEditorTarget editor;
    // For the main calendar the fake editor is neither shown nor connected, so the list of writes
    // has to stay empty.
    editor.shown = picker;
    editor.field = at(2011, 1, 31, 10, 30);
    if (picker) {
        m_cal->setEditor(&editor);
        m_cal->showPicker();
    } else {
        m_cal->showPlain();
    }
    QWidget *mark = m_cal->findChild<QWidget *>(u"SelectedDay"_s);
    QVERIFY(mark);
    // Opened on the day it starts from, marked.
    const int startDay = picker ? 31 : 14;
    QVERIFY(mark->isVisible());
    // The mark's centre has to lie within the day's label, which leaves its exact size and margins
    // open.
    QVERIFY(label(cellOf(startDay))->geometry().contains(mark->geometry().center()));

    // Keys are sent one by one to the calendar window, so each starts from the day the one before
    // it reached.
    for (const QString &k : keys.split(u',')) {
        const QKeyCombination combo = QKeySequence(k)[0];
        QTest::keyClick(m_cal.get(), combo.key(), combo.keyboardModifiers());
    }
    // The caption is read even after the window has closed, so rows that end with a pick still
    // prove which month was reached.
    QCOMPARE(m_cal->findChild<QLabel *>(u"Label43"_s)->text(), caption);
    QCOMPARE(m_cal->isVisible(), selected != 0);
    if (selected) {
        QCOMPARE(m_cal->shownDate().day(), selected);
        QVERIFY(mark->isVisible());
        QVERIFY(label(cellOf(selected))->geometry().contains(mark->geometry().center()));
    }
    QCOMPARE(agenda.isVisible(), agendaDay.isValid());
    if (agendaDay.isValid())
        QCOMPARE(agenda.agendaDate(),
                 DateTime::encodeDate(agendaDay.year(), agendaDay.month(), agendaDay.day()));
    QCOMPARE(editor.writes, writes);
}

void TestMonthCalendar::dayNumbersFollowTheLook()
{
    // April 2009: Easter on the 12th (fuchsia), Easter Monday (red), the 25th a
    // Saturday holiday (lime), plain Saturdays (green), Sundays (red).
    make(at(2009, 4, 1, 10));
    m_cal->showPlain();
    // The contrast checks below measure the day numbers against this palette colour.
    const QColor background = m_cal->palette().color(QPalette::ToolTipBase);
    // Colours as they are before the first switch, stored under n - 1 because cells count from 1.
    QList<QColor> designed;
    for (int n = 1; n <= 42; ++n)
        designed << colourOf(n);
    QCOMPARE(colourOf(cellOf(25)), QColor(0, 255, 0));

    for (bool high : {true, false, true}) {
        // Switched while the calendar is up: the days follow at once.
        m_f->settings->setHighContrast(high);
        for (int n = 1; n <= 42; ++n) {
            if (label(n)->text().isEmpty())
                continue;
            // Each number is checked by itself, since the cells of this month carry several
            // different colours.
            const QColor c = colourOf(n);
            if (!high) {
                QCOMPARE(c, designed[n - 1]);
                continue;
            }
            QVERIFY2(contrast::ratio(c, background) >= contrast::Minimum,
                     qPrintable(label(n)->text() + u' ' + c.name()));
            // Black has no saturation and so no meaningful hue; only coloured numbers are held to
            // their own. Within 0.01 of the colour circle a number may grow darker but not change
            // colour.
            if (designed[n - 1].hslSaturation() > 0)
                QVERIFY(std::abs(c.hslHueF() - designed[n - 1].hslHueF()) < 0.01);
        }
        // Kept over a recomputation.
        click("SpeedButton1");
        // Forward and back again ends in April 2009 with the cells filled anew, so the look must
        // be applied in the computation as well and not only when the setting changes.
        click("SpeedButton2");
        // Pure lime may appear only in the normal look; in high contrast the same Saturday holiday
        // has to have another shade.
        QCOMPARE(colourOf(cellOf(25)) == QColor(0, 255, 0), !high);
    }
}

QTEST_MAIN(TestMonthCalendar)
#include "tst_monthcalendar.moc"
