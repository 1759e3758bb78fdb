/*
 * Steps an alert cycle by hand through a fixture whose clock, view and sound player the tests
 * control, then checks the window, the sounds, the seen marks, the timers and the tray image. A
 * test sets the time, adds reminders and calls the run it wants (a regular tick, an extra one, a
 * snooze, a clock change, a tray step) instead of waiting for a timer. Time does not move between
 * runs unless the test sets or advances it. Sound events pile up in one list, so a test that looks
 * at a second run clears the list first. Whether a run counts as the first check also decides what
 * is alerted, so several tests switch that off before their first tick.
 */
#include "alertfixture.h"

#include "alerts/alertrules.h"
#include <QSignalSpy>

using namespace kelvarin;
using namespace kelvarin::test;
using namespace Qt::StringLiterals;

namespace {
// Wednesday 14 September 2011, 10:00:01: a tick at second 1.
DateTime at(int hour, int minute, int second = 1)
{
    return DateTime::encode(2011, 9, 14, hour, minute, second);
}
} // namespace

class TestAlertCycle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Set before any fixture exists, because a changed default reaches only the QLocale
        // objects constructed after it.
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
        MessageBox::setSuppressed(true);
    }
    // Runs before each test function and each data row. Suppression is set after the reset, so it
    // holds whatever state the reset leaves.
    void init() { MessageBox::reset(); MessageBox::setSuppressed(true); }

    void firstTickFallsAtSecondOne_data()
    {
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("delayMs");
        // The delay is the distance to the next second 1: from :30 it is 31 s, from :59 it is 2 s.
        // Starting exactly on second 1 waits a full minute, not zero.
        QTest::newRow("second 0") << 0 << 1000;
        QTest::newRow("second 1") << 1 << 60000;
        QTest::newRow("second 30") << 30 << 31000;
        QTest::newRow("second 59") << 59 << 2000;
    }
    void firstTickFallsAtSecondOne()
    {
        QFETCH(int, second);
        QFETCH(int, delayMs);
        CycleFixture f(at(10, 0, second));
        QVERIFY(!f.cycle().minuteTimer().isActive()); // nothing runs before start()
        f.cycle().start();
        QVERIFY(f.cycle().minuteTimer().isActive());
        QCOMPARE(f.cycle().minuteTimer().interval(), delayMs);
        f.clock.set(at(10, 1, 1));
        // Called directly in place of the timeout. With the clock at 10:01:01 the tick is on time,
        // so the next delay is the whole period.
        f.cycle().minuteTimerFired();
        QCOMPARE(f.cycle().minuteTimer().interval(), AlertCycle::TickPeriodMs);
    }

    // An extra run (the editor, the compaction) between two ticks leaves the
    // next regular tick on second 1, and so does a tick the event loop served
    // late or a little early.
    // A laptop closed at 08:55 and opened later, a clock set by hand or by
    // NTP, a new time zone (the local clock jumps): the 09:00 reminder comes
    // up at once when its time has passed, exactly once, and the next tick
    // falls on second 1 of the new time.
    void clockChangesTickAtOnceAndAlertOnce_data()
    {
        QTest::addColumn<DateTime>("jumpTo");
        QTest::addColumn<bool>("alertedAtOnce");
        QTest::newRow("resume at 10:30:17") << at(10, 30, 17) << true;
        QTest::newRow("forward 2 hours") << at(10, 55, 1) << true;
        QTest::newRow("zone Rome to New York: 6 hours back") << at(2, 55, 1) << false;
        QTest::newRow("back 1 hour") << at(7, 55, 1) << false;
        // At 08:59:40 the reminder is still 20 s away, so the run made at once must stay silent
        // and leave the alert to the tick at 09:00:01.
        QTest::newRow("forward to 08:59:40") << at(8, 59, 40) << false;
    }
    void clockChangesTickAtOnceAndAlertOnce()
    {
        QFETCH(DateTime, jumpTo);
        QFETCH(bool, alertedAtOnce);
        CycleFixture f(at(8, 55, 1));
        const qint64 id = f.add(at(9, 0, 0));
        f.cycle().start();
        // Uses up the first check at 08:55:01, while the reminder is not yet due. What follows is
        // then an ordinary run, and the sounds cleared below cannot be counted against the jump.
        f.cycle().minuteTimerFired();
        f.sound.events.clear();
        QVERIFY(!f.seen(id));

        f.clock.set(jumpTo);
        f.cycle().clockChanged();
        QCOMPARE(f.seen(id), alertedAtOnce);
        QCOMPARE(f.sound.events.count(u"play"_s), alertedAtOnce ? 1 : 0);
        // The expected delay depends on the new time alone: a resume at 10:30:17 is 17000 ms into
        // its minute, which leaves 44 s to second 1.
        const int intoMinute = jumpTo.second() * 1000 + jumpTo.msec();
        QCOMPARE(f.cycle().minuteTimer().interval(), AlertRules::nextTickDelayMs(intoMinute));

        // Regular ticks from the new time up to 09:02 of that day: the
        // reminder is alerted once in all.
        QDateTime t = at(jumpTo.hour(), jumpTo.minute(), 1).toQDateTime();
        // After a jump to 10:30 or 10:55 the loop body does not run, so the single alert must
        // already have happened. From 08:59 it ticks at 09:00:01, 09:01:01 and 09:02:01: the first
        // alerts and the other two must add no sound. From 02:55 it makes 367 ticks.
        while (t < at(9, 2, 1).toQDateTime()) {
            t = t.addSecs(60);
            f.clock.set(DateTime::fromQDateTime(t));
            f.cycle().minuteTimerFired();
        }
        QVERIFY(f.seen(id));
        // The list was last cleared before the jump, so this counts the run at the clock change
        // and the regular ticks together.
        QCOMPARE(f.sound.events.count(u"play"_s), 1);
    }

    void ticksKeepSecondOne_data()
    {
        QTest::addColumn<int>("extraAt");   // second of the extra run, -1 for none
        QTest::addColumn<int>("tickedAtMs"); // ms into the minute of the regular tick
        QTest::addColumn<int>("nextMs");
        QTest::newRow("extra run at :32, tick on time") << 32 << 1000 << 60000;
        QTest::newRow("extra run at :32, tick 3 s late") << 32 << 4000 << 57000;
        // At 998 ms second 1 is 2 ms away, yet the delay expected is 61000 - 998 = 60002. This
        // tick already stands for that minute, and a 2 ms delay would run it twice.
        QTest::newRow("tick 2 ms early") << -1 << 998 << 60002;
        QTest::newRow("tick on time") << -1 << 1000 << 60000;
    }
    void ticksKeepSecondOne()
    {
        QFETCH(int, extraAt);
        QFETCH(int, tickedAtMs);
        QFETCH(int, nextMs);
        CycleFixture f(at(10, 0, 25));
        f.cycle().start();
        QCOMPARE(f.cycle().minuteTimer().interval(), 36000);
        if (extraAt >= 0) {
            f.clock.set(at(10, 0, extraAt));
            // A plain tick() does the work without touching the minute timer. Had it restarted the
            // timer at :32, the interval would read 29000 instead of 36000.
            f.cycle().tick();
            // Not restarted: still due 36 s after :25, at 10:01:01.
            QVERIFY(f.cycle().minuteTimer().isActive());
            QCOMPARE(f.cycle().minuteTimer().interval(), 36000);
            // The remaining time follows the machine's real clock, not the fixture's, so it can
            // only be bounded from above.
            QVERIFY2(f.cycle().minuteTimer().remainingTime() <= 36000,
                     qPrintable(QString::number(f.cycle().minuteTimer().remainingTime())));
        }
        // Splits the offset into seconds and milliseconds: 4000 becomes 10:01:04.000 and 998
        // becomes 10:01:00.998.
        f.clock.set(DateTime::encode(2011, 9, 14, 10, 1, tickedAtMs / 1000, tickedAtMs % 1000));
        f.cycle().minuteTimerFired();
        QVERIFY(f.cycle().minuteTimer().isActive());
        QCOMPARE(f.cycle().minuteTimer().interval(), nextMs);
    }

    void noNewReminders_data()
    {
        // The answer is true when each due id is among the shown ones. Order does not matter, and
        // neither do shown ids that are no longer due. The long lists put the odd id last, so a
        // check that stops early would miss it.
        QTest::addColumn<QList<qint64>>("due");
        QTest::addColumn<QList<qint64>>("shown");
        QTest::addColumn<bool>("noNew");
        QList<qint64> many;
        for (qint64 id = 1; id <= 5000; ++id)
            many.append(id);
        QList<qint64> manyPlusOne = many;
        manyPlusOne.append(9999);
        QTest::newRow("window was hidden") << QList<qint64>{1, 2} << QList<qint64>{} << false;
        QTest::newRow("same rows, other order") << QList<qint64>{3, 1, 2} << QList<qint64>{1, 2, 3} << true;
        QTest::newRow("one row gone") << QList<qint64>{1, 3} << QList<qint64>{1, 2, 3} << true;
        QTest::newRow("one row new") << QList<qint64>{1, 2, 4} << QList<qint64>{1, 2, 3} << false;
        QTest::newRow("many rows, last one new") << manyPlusOne << many << false;
        QTest::newRow("many rows, none new") << many << manyPlusOne << true;
    }
    void noNewReminders()
    {
        QFETCH(QList<qint64>, due);
        QFETCH(QList<qint64>, shown);
        QFETCH(bool, noNew);
        QList<DueRow> rows;
        for (qint64 id : due) {
            DueRow r;
            r.id = id;
            rows.append(r);
        }
        const ShownIds shownIds(shown);
        QCOMPARE(AlertRules::noNewReminders(DueList(rows), shownIds), noNew);
        // The same answer from the rows taken one at a time, as the tick reads them.
        DueMarks marks(shownIds, std::nullopt);
        for (qint64 id : due)
            marks.add(id, false);
        // Read after the last id has gone in, since one new id at the end is enough to turn the
        // answer to false.
        QCOMPARE(marks.noNew(), noNew);
    }

    void startupAlertsRemindersSeenInAnEarlierRun()
    {
        CycleFixture f(at(10, 1));
        const qint64 older = f.add(at(8, 0), u"Singolo"_s, true);
        const qint64 newer = f.add(at(9, 0), u"Settimanale"_s, true);
        // Both reminders are already marked seen, so nothing but the first check can make this
        // tick alert them. The tick then clears the flag.
        QVERIFY(f.cycle().firstCheck());
        f.cycle().tick();
        QVERIFY(f.view.isAlertVisible());
        QVERIFY(!f.view.isTrayVisible());
        // Two reminders come up but the sound is loaded and played once: the alert belongs to the
        // run, not to the row.
        QCOMPARE(f.sound.events, QStringList({u"load avviso.wav"_s, u"play"_s}));
        QCOMPARE(f.shownId(), newer); // newest first
        QCOMPARE(f.label(), u"Record 1 di 2"_s);
        QVERIFY(f.seen(older) && f.seen(newer));
        QVERIFY(!f.cycle().firstCheck());
        QVERIFY(f.cycle().editorRefresh());
        QVERIFY(!f.cycle().alertBusy());
    }

    void unreadableDueListIsReportedNotTakenForEmpty()
    {
        CycleFixture f(at(10, 1));
        f.add(at(9, 0), u"Singolo"_s, false);
        f.cycle().showDueList();
        f.store->close(); // every statement now fails
        // Attached after the list was shown and the store closed, so what it records comes from
        // the tick alone.
        QSignalSpy failed(&f.cycle(), &AlertCycle::statementFailed);
        f.cycle().tick();
        QVERIFY(!failed.isEmpty());
        QCOMPARE(f.message(), f.store->lastError().message());
        QVERIFY(!f.message().trimmed().isEmpty());
        // The busy flag must come down on the failing path too, as it does after a successful
        // tick.
        QVERIFY(!f.cycle().alertBusy());
    }

    void hiddenWindowStaysHiddenUntilSomethingNewComesDue()
    {
        CycleFixture f(at(10, 1));
        const qint64 a = f.add(at(8, 0), u"Singolo"_s, true);
        // Without the first check, a due reminder that was already seen is no reason to open the
        // window.
        f.cycle().setFirstCheck(false);
        f.cycle().tick();
        QVERIFY(!f.view.isAlertVisible());
        QVERIFY(f.sound.events.isEmpty());
        QVERIFY(f.cycle().isTrayAnimating()); // the tick still animates the tray

        // Due at 10:01:30, which is still ahead of the first tick at 10:01:01 but past at the next
        // one, 10:02:01.
        const qint64 b = f.add(at(10, 1, 30));
        f.advanceMinutes(1);
        f.cycle().tick();
        QVERIFY(f.view.isAlertVisible());
        QCOMPARE(f.sound.events, QStringList({u"load avviso.wav"_s, u"play"_s}));
        QCOMPARE(f.shownId(), b);
        QVERIFY(f.seen(a) && f.seen(b));
    }

    void visibleWindowKeepsItsRowByIdWhenNothingIsNew()
    {
        CycleFixture f(at(10, 1));
        f.add(at(7, 0));
        const qint64 middle = f.add(at(8, 0));
        f.add(at(9, 0));
        f.cycle().tick();
        // Rows count from 1 and run newest first: 09:00, 08:00, 07:00. Row 2 is therefore the
        // 08:00 reminder.
        QVERIFY(f.cycle().dueList().moveTo(2));
        QCOMPARE(f.shownId(), middle);
        f.sound.events.clear();

        f.advanceMinutes(1);
        f.cycle().tick();
        QVERIFY(f.view.isAlertVisible());
        // The first tick already showed these three ids, so the second finds nothing new: it must
        // find the current row again by its id and play nothing.
        QCOMPARE(f.shownId(), middle);
        QCOMPARE(f.label(), u"Record 2 di 3"_s);
        QVERIFY(f.sound.events.isEmpty());
    }

    void olderReminderComingDueSoundsAndMovesToFirstRow()
    {
        CycleFixture f(at(10, 1));
        f.add(at(7, 0));
        f.add(at(8, 0));
        const qint64 newest = f.add(at(9, 0));
        f.cycle().tick();
        f.cycle().dueList().moveTo(2);
        f.sound.events.clear();

        // Entered just now with a date older than all three: it lists last.
        const qint64 older = f.add(at(6, 0));
        f.advanceMinutes(1);
        f.cycle().tick();
        QCOMPARE(f.sound.events, QStringList({u"load avviso.wav"_s, u"play"_s}));
        // The new reminder is fourth in the list, yet the position goes to row 1, the newest, and
        // not to the row that caused the sound.
        QCOMPARE(f.shownId(), newest);
        QCOMPARE(f.label(), u"Record 1 di 4"_s);
        QVERIFY(f.seen(older));
    }

    void shownReminderDoneElsewhereMovesToFirstRow()
    {
        AlertFixture f(at(10, 1));
        const qint64 a = f.add(at(7, 0));
        const qint64 b = f.add(at(8, 0));
        const qint64 c = f.add(at(9, 0));
        f.cycle().tick();
        f.cycle().dueList().moveTo(2);
        QCOMPARE(f.shownId(), b);

        QVERIFY(f.store->markDone(b).ok()); // ticked in the editor
        f.advanceMinutes(1);
        f.cycle().tick();
        // The id on show has left the list, so there is no row to return to and the position falls
        // back to the first of the two that remain.
        QCOMPARE(f.shownId(), c);
        QCOMPARE(f.label(), u"Record 1 di 2"_s);

        QVERIFY(f.store->markDone(a).ok());
        QVERIFY(f.store->markDone(c).ok());
        f.sound.events.clear();
        f.advanceMinutes(1);
        f.cycle().tick();
        QVERIFY(f.window->isVisible()); // an empty list leaves the window up
        QCOMPARE(f.label(), u"Record 0 di 0"_s);
        QVERIFY(f.sound.events.isEmpty());
        QVERIFY(!f.window->controls().tick);
    }

    void reminderDueAtTheExactInstantIsMarkedOneTickLater()
    {
        const DateTime now = at(10, 1);
        CycleFixture f(now);
        f.cycle().setFirstCheck(false);
        const qint64 id = f.add(now);
        f.cycle().tick();
        QVERIFY(f.view.isAlertVisible());
        QCOMPARE(f.shownId(), id);
        // Being due includes the exact instant while being marked seen does not. At 10:01:01 the
        // reminder is shown but unmarked, and the tick at 10:02:01 marks it. That second tick
        // stays silent because the id was already on show.
        QVERIFY(!f.seen(id)); // the seen-marking compares strictly

        f.sound.events.clear();
        f.advanceMinutes(1);
        f.cycle().tick();
        QVERIFY(f.seen(id));
        QVERIFY(f.sound.events.isEmpty()); // the window already showed it
    }

    void editorOnAReminderThatComesDueIsReloaded()
    {
        CycleFixture f(at(10, 1));
        FakeEditor editor;
        f.cycle().setEditor(&editor);
        f.cycle().setFirstCheck(false);
        const qint64 seenId = f.add(at(8, 0), u"Singolo"_s, true);
        editor.id = seenId;
        editor.window.show();
        const qint64 fresh = f.add(at(9, 0));
        f.cycle().tick();
        QVERIFY(f.cycle().editorRefresh());
        QVERIFY(!f.cycle().editorReload()); // the editor's reminder was seen before

        // Lowered by hand so that the second tick starts from a known state.
        f.cycle().setEditorRefresh(false);
        // The editor now holds a reminder not yet seen. The next tick marks it, so the editor's
        // copy is out of date and a reload is asked for, not just a refresh.
        editor.id = f.add(at(10, 0));
        f.advanceMinutes(1);
        f.cycle().tick();
        QVERIFY(f.cycle().editorReload());
        QVERIFY(f.seen(fresh) && f.seen(*editor.id));
    }

    // The alert window comes up without the keyboard, but over the editor: an
    // editor that had the keyboard gets it back, one that had not is left be.
    void editorKeepsTheKeyboardThroughATick_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<int>("focusings");
        QTest::newRow("editor with the keyboard") << true << true << 1;
        QTest::newRow("editor shown, keyboard elsewhere") << true << false << 0;
        QTest::newRow("editor closed") << false << false << 0;
    }
    void editorKeepsTheKeyboardThroughATick()
    {
        QFETCH(bool, shown);
        QFETCH(bool, focused);
        QFETCH(int, focusings);
        CycleFixture f(at(10, 1));
        FakeEditor editor;
        f.cycle().setEditor(&editor);
        editor.window.setVisible(shown);
        editor.focused = focused;
        f.add(at(9, 0));
        f.cycle().tick();
        QVERIFY(f.view.isAlertVisible());
        QCOMPARE(editor.focusings, focusings);
        f.cycle().snoozeTick(); // the snooze raises the window as well
        // The counter runs on from the tick, so an editor that had the keyboard has now been given
        // it twice, and the others still not at all.
        QCOMPARE(editor.focusings, 2 * focusings);
    }

    // Each reminder dealt with is announced once: the notifications and the
    // tray's tooltip follow these signals, each with a database read.
    void dealingWithAReminderIsAnnouncedOnce_data()
    {
        QTest::addColumn<bool>("putOff");
        QTest::newRow("Spunta") << false;
        QTest::newRow("Rimanda") << true;
    }
    void dealingWithAReminderIsAnnouncedOnce()
    {
        QFETCH(bool, putOff);
        CycleFixture f(at(10, 1));
        const qint64 id = f.add(at(9, 0));
        f.cycle().tick();
        // Both spies are attached after the tick, so the signals of the alert itself are not
        // counted with those of the answer.
        QSignalSpy dealt(&f.cycle(), &AlertCycle::reminderDealtWith);
        QSignalSpy changed(&f.cycle(), &AlertCycle::dueStateChanged);
        const TickResult result =
            putOff ? f.cycle().putOff(id, PutOffChoice::OneHour) : f.cycle().tickReminder(id);
        QVERIFY(result.ok());
        QCOMPARE(dealt.count(), 1);
        QCOMPARE(dealt.first().first().toLongLong(), id);
        QCOMPARE(changed.count(), 1);
    }

    void intervalSnoozeBringsTheWindowBack()
    {
        CycleFixture f(at(10, 1));
        f.settings->setSnoozeOn(true);
        f.settings->setSnoozeMode(SnoozeMode::Interval);
        f.settings->setSnoozeMinutes(5);
        f.cycle().start();
        QVERIFY(f.cycle().snoozer().isActive());
        QCOMPARE(f.cycle().snoozer().interval(), 5 * 60'000);

        // Marked as seen, and still brought back: the snooze goes by what is due, not by what is
        // new. It also loads a different sound from the regular alert.
        const qint64 id = f.add(at(8, 0), u"Singolo"_s, true);
        f.cycle().snoozeTick();
        QVERIFY(f.view.isAlertVisible());
        QCOMPARE(f.sound.events, QStringList({u"load rewind.wav"_s, u"play"_s}));
        QCOMPARE(f.shownId(), id);
        QCOMPARE(f.label(), u"Record 1 di 1"_s);

        // Visible: only brought to the front.
        f.sound.events.clear();
        f.cycle().snoozeTick();
        QVERIFY(f.sound.events.isEmpty());

        // Hidden with nothing due: nothing happens.
        QVERIFY(f.store->markDone(id).ok());
        // Hidden only after the reminder is done, so the next snooze meets an empty list and must
        // not open the window for it.
        f.view.hideToTray();
        f.cycle().snoozeTick();
        QVERIFY(!f.view.isAlertVisible());
        QVERIFY(f.sound.events.isEmpty());
    }

    void snoozeSettingsChangeRestartsOnlyWhenNeeded()
    {
        CycleFixture f(at(10, 1));
        f.cycle().start();
        QVERIFY(!f.cycle().snoozer().isActive()); // off at a first start
        f.settings->setSnoozeOn(true);
        f.cycle().updateSnooze();
        QVERIFY(f.cycle().snoozer().isActive());
        // No mode is set here, so the interval expected below relies on the default being the one
        // that counts minutes: 10 of them make 600000 ms.
        f.settings->setSnoozeMinutes(10);
        f.cycle().updateSnooze();
        QCOMPARE(f.cycle().snoozer().interval(), 10 * 60'000);
        f.settings->setSnoozeOn(false);
        f.cycle().updateSnooze();
        QVERIFY(!f.cycle().snoozer().isActive());
    }

    void fixedTimeSnoozeActsOnlyInItsMinute_data()
    {
        QTest::addColumn<QTime>("now");
        QTest::addColumn<bool>("shown");
        QTest::newRow("12:29:59 before") << QTime(12, 29, 59) << false;
        QTest::newRow("12:30:00 its minute") << QTime(12, 30, 0) << true;
        QTest::newRow("12:30:59 its minute") << QTime(12, 30, 59) << true;
        QTest::newRow("12:31:00 after") << QTime(12, 31, 0) << false;
        // Same minute as 12:30 but another hour, which a comparison of minutes alone would let
        // through.
        QTest::newRow("00:30:00 other hour") << QTime(0, 30, 0) << false;
    }
    void fixedTimeSnoozeActsOnlyInItsMinute()
    {
        QFETCH(QTime, now);
        QFETCH(bool, shown);
        CycleFixture f(DateTime::encode(2011, 9, 14, now.hour(), now.minute(), now.second()));
        f.settings->setSnoozeOn(true);
        f.settings->setSnoozeMode(SnoozeMode::TimeOfDay);
        f.settings->setSnoozeTime(QTime(12, 30));
        f.cycle().setupSnooze();
        // In this mode the timer fires each minute and the snooze itself decides whether the set
        // time has come, so the interval says nothing about 12:30.
        QCOMPARE(f.cycle().snoozer().interval(), 60'000);
        // Dated the day before so that it is overdue in each row, even at 00:30. A hidden window
        // can then be put down to the time check alone.
        f.add(DateTime::encode(2011, 9, 13, 8, 0), u"Singolo"_s, true);
        f.cycle().snoozeTick();
        QCOMPARE(f.view.isAlertVisible(), shown);
        QCOMPARE(f.sound.events.contains(u"play"_s), shown);
    }

    void soundOffShowsSilently()
    {
        CycleFixture f(at(10, 1));
        f.settings->setSoundOn(false);
        f.add(at(8, 0));
        f.cycle().tick();
        QVERIFY(f.view.isAlertVisible());
        // With the sound off a regular tick does not even load its file, unlike the snooze below.
        QVERIFY(f.sound.events.isEmpty());

        f.view.hideToTray();
        f.cycle().snoozeTick();
        QVERIFY(f.view.isAlertVisible());
        // The snooze still gives the player its file, but plays nothing.
        QCOMPARE(f.sound.events, QStringList({u"load rewind.wav"_s}));
    }

    void trayAnimationShowsSixImagesAndRestsOnTheFirst()
    {
        CycleFixture f(at(10, 1));
        f.cycle().setFirstCheck(false);
        f.cycle().tick(); // nothing due: the window stays hidden
        QVERIFY(f.cycle().trayTimer().isActive());
        QCOMPARE(f.cycle().trayTimer().interval(), AlertCycle::TrayStepMs);
        QList<int> images;
        // The bound of 10 keeps a timer that never stops from hanging the test. The expected run
        // takes seven steps: images 1 to 6, then back to 0, where the timer stops.
        for (int i = 0; i < 10 && f.cycle().trayTimer().isActive(); ++i) {
            f.cycle().animateTray();
            images << f.cycle().trayImage();
        }
        QCOMPARE(images, QList<int>({1, 2, 3, 4, 5, 6, 0}));
        QVERIFY(!f.cycle().trayTimer().isActive()); // idle until the next tick
    }

    void trayAnimationPausesWhileTheWindowShows()
    {
        CycleFixture f(at(10, 1));
        f.cycle().setFirstCheck(false);
        f.cycle().tick();
        f.cycle().animateTray();
        f.cycle().animateTray();
        f.cycle().showDueList(); // tray icon hidden
        // A step taken while the window shows must not advance the image: it stays at 2, where the
        // two earlier steps left it, and the timer is stopped.
        f.cycle().animateTray();
        QVERIFY(!f.cycle().trayTimer().isActive());
        QCOMPARE(f.cycle().trayImage(), 2);
        f.view.hideToTray(); // icon back: the animation goes on
        QVERIFY(f.cycle().trayTimer().isActive());
    }
};

// The class is declared in a .cpp file, so the output of moc has to be included after it for the
// slots and the meta-object to be compiled in.
QTEST_MAIN(TestAlertCycle)
#include "tst_alertcycle.moc"
