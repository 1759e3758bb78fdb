/*
 * Runs the whole program through Startup and drives its real windows, to check that the month
 * calendar, the day agenda, the date picker and the reminder editor are connected. Each case
 * starts from an emptied data folder, opens a window through the alert window's commands, acts
 * with mouse or keys and reads the result from widgets found by object name. The Startup is local
 * to each case, because a second one started while the first holds the lock would give way instead
 * of running. The fixed clock puts the calendar in December 2026.
 */
#include "alerts/alertcycle.h"
#include "alerts/alertwindow.h"
#include "programfixture.h"
#include "app/startup.h"
#include "calendar/agendaview.h"
#include "calendar/dayagenda.h"
#include "calendar/monthcalendar.h"
#include "editor/editorlogic.h"
#include "editor/remindereditor.h"
#include "rules/clock.h"
#include "rules/displayformat.h"
#include "shell/messagebox.h"
#include "store/reminderstore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace kelvarin;

// The month calendar and the editor's date picker as the running program has
// them: talking to the real reminder editor.
class TestCalendarWiring : public QObject
{
    Q_OBJECT

private:
    test::ProgramHome m_program;
    // Tuesday 15 December 2026, 10:20:30.
    FakeClock m_clock{DateTime::encode(2026, 12, 15, 10, 20, 30)};

    // Looks through the 42 day cells, six weeks of seven, by the number they show. The first match
    // wins, so a case should pick a day whose number stands in one cell only. Returns null when no
    // cell shows it.
    static QLabel *dayLabel(QWidget *calendar, int day)
    {
        for (int n = 1; n <= 42; ++n) {
            auto *label = calendar->findChild<QLabel *>(u"Label%1"_s.arg(n));
            if (label && label->text() == QString::number(day))
                return label;
        }
        return nullptr;
    }
    static QLineEdit *dateField(ReminderEditor *editor)
    {
        return editor->findChild<QLineEdit *>(u"DBEdit1"_s);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_program.setUp(), "no home folder or template not built"); }

    // Removes the database of the case before; a reminder left on 22 December would already show
    // the marker that anotherProgramsReminderShowsAtTheNextTick() expects to be hidden.
    void init() { m_program.reset(); }

    void doubleClickOnADayStartsANewReminderInTheEditor()
    {
        Startup startup(m_clock, m_program.programFolder());
        QCOMPARE(startup.run({}), Startup::Running);
        startup.alertWindow()->openCalendar();
        MonthCalendar *calendar = startup.calendar();
        QVERIFY(calendar->isVisible());
        ReminderEditor *editor = startup.editor();
        QVERIFY(!editor->isVisible());

        QLabel *day = dayLabel(calendar, 22);
        QVERIFY(day);
        QTest::mouseDClick(day, Qt::LeftButton);

        QVERIFY(editor->isVisible());
        QCOMPARE(editor->logic().state(), EditorLogic::State::Insert);
        QVERIFY(dateField(editor));
        // Parsed back instead of compared as text, since only the date is fixed by the click; the
        // time is left unchecked.
        const std::optional<DateTime> value = parseDateTime(dateField(editor)->text());
        QVERIFY2(value, qPrintable(dateField(editor)->text()));
        QCOMPARE(value->date(), QDate(2026, 12, 22));
        QVERIFY(calendar->isVisible());
    }

    // Another program (kelvarinctl) adds a reminder while the calendar and
    // the agenda are open: both show it at the next minute tick, not before.
    void anotherProgramsReminderShowsAtTheNextTick()
    {
        Startup startup(m_clock, m_program.programFolder());
        QCOMPARE(startup.run({}), Startup::Running);
        startup.alertWindow()->openCalendar();
        MonthCalendar *calendar = startup.calendar();
        QVERIFY(calendar->isVisible());
        DayAgenda *agenda = startup.dayAgenda();
        agenda->mostra(false, DateTime::encodeDate(2026, 12, 22));
        QVERIFY(agenda->isVisible());
        // The upper marker of 22 December 2026: the month starts on a Tuesday,
        // so the day is in the fourth week's Tuesday column.
        auto *marker = calendar->findChild<QWidget *>(u"Shape%1"_s.arg(17 + 12 * 1 + 2 * 3));
        // The name works out as Shape35: 17 for the first upper marker, 12 for one column to the
        // right and 6 for three weeks down.
        QVERIFY(marker);
        QVERIFY(!marker->isVisible());

        // A second store on the same folder plays the other program. It writes past the running
        // program's own objects, so only a fresh read can bring the row to the windows.
        ReminderStore other(m_program.dataFolder());
        QVERIFY(other.open());
        Reminder r;
        r.data = DateTime::encode(2026, 12, 22, 18, 30);
        r.tipo = u"Singolo"_s;
        r.note = u"scritto da fuori"_s;
        QVERIFY(other.insertReminder(r));
        other.close();
        QVERIFY(!marker->isVisible());
        QVERIFY(agenda->storedBox()->toPlainText().isEmpty());

        // Calls the timer's handler directly, so the case need not wait for a real minute.
        startup.alertWindow()->cycle().minuteTimerFired();
        QVERIFY(marker->isVisible());
        QCOMPARE(marker->toolTip(), u"1"_s);
        QCOMPARE(agenda->storedBox()->toPlainText(), u"18:30:00\nscritto da fuori\n"_s);
    }

    void thePickerWritesThePickedDayKeepingTheTime()
    {
        Startup startup(m_clock, m_program.programFolder());
        QCOMPARE(startup.run({}), Startup::Running);
        startup.alertWindow()->openEditor();
        ReminderEditor *editor = startup.editor();
        QVERIFY(editor->isVisible());
        editor->findChild<QAbstractButton *>(u"DBNavigator1Insert"_s)->click();
        QCOMPARE(editor->logic().state(), EditorLogic::State::Insert);
        QLineEdit *field = dateField(editor);
        QVERIFY(field);
        // The typed text must replace whatever the new record put in the field, not be added to
        // it.
        field->selectAll();
        QTest::keyClicks(field, u"03/12/2026 09:45:00"_s);

        auto *button = editor->findChild<QToolButton *>(u"SpeedButton1"_s);
        QVERIFY(button);
        QVERIFY(button->isEnabled());
        button->click();

        // The picker is looked for among the visible top-level windows; isPicker() tells it from
        // the program's ordinary calendar, which is of the same class.
        MonthCalendar *picker = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *c = qobject_cast<MonthCalendar *>(w);
            if (c && c->isPicker() && c->isVisible())
                picker = c;
        }
        QVERIFY(picker);
        QCOMPARE(picker->windowTitle(), u"seleziona la data"_s);
        QLabel *day = dayLabel(picker, 28);
        QVERIFY(day);
        QTest::mouseClick(day, Qt::LeftButton);

        // Retried through the event loop, so the picker may close shortly after the click.
        QTRY_VERIFY(!picker->isVisible());
        // Only the day changes, from 03 to 28; the typed 09:45:00 must survive.
        QCOMPARE(dateField(editor)->text(), u"28/12/2026 09:45:00"_s);
    }
};

QTEST_MAIN(TestCalendarWiring)
#include "tst_calendarwiring.moc"
