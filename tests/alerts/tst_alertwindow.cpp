/*
 * Drives the alert window through Qt Test and checks what the user would see: visibility, label,
 * message line, tray tooltip, sounds and pixels, along with what the database holds afterwards. A
 * test builds an AlertFixture at a fixed clock time, adds reminders to its store, then opens the
 * due list or runs a cycle tick and reads the result back through the fixture. Time passes when a
 * test sets the fixture's clock, so due dates do not depend on the day of the run. Changes from
 * outside are made through the store or through a second SQLite connection while the window still
 * holds its list. The message box's answers and counters are shared by the whole program, so they
 * are reset before a test function runs.
 */
#include "alertfixture.h"

#include "alerts/alertrules.h"
#include "rules/displayformat.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <limits>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QStringBuilder>

using namespace kelvarin;
using namespace kelvarin::test;
using namespace Qt::StringLiterals;

namespace {
// Builds a moment in September 2011, where the 14th is a Wednesday and the 20th a Tuesday. Tests
// that depend on weekdays or on which of two dates is newer rely on this fixed month.
DateTime at(int day, int hour, int minute = 0)
{
    return DateTime::encode(2011, 9, day, hour, minute);
}

// Searches the window's children by object name. A name that matches nothing gives a null pointer,
// and callers use the result at once, so the object names are part of what these tests depend on.
QAction *actionNamed(QWidget *w, const QString &name)
{
    return w->findChild<QAction *>(name);
}

// Writes one column of a row behind the store's back, as another program or
// an old build could have left it.
void setColumn(AlertFixture &f, qint64 id, const QString &column, const QVariant &value)
{
    {
        // The extra block destroys the database and query objects before removeDatabase runs. Qt
        // complains that the connection is still in use if one of them outlives that call, and the
        // fixed name "raw" could then not be reused cleanly by the next call.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw"_s);
        db.setDatabaseName(f.store->databasePath());
        QVERIFY(db.open());
        QSqlQuery q(db);
        // An SQL placeholder can stand for a value but not for a column name, so the column is
        // joined into the text and must be a literal from a test. The value and the ID are bound
        // in the order of their question marks.
        QVERIFY(q.prepare(u"UPDATE zol SET "_s + column + u" = ? WHERE ID = ?"_s));
        q.addBindValue(value);
        q.addBindValue(id);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    QSqlDatabase::removeDatabase(u"raw"_s);
}

// Relative luminance as the WCAG contrast ratio uses it.
double luminance(const QColor &c)
{
    // Turns an sRGB channel of 0 to 255 into linear light: small values are divided by 12.92, the
    // rest follow a power curve. For example 136 gives 136 / 255 = 0.533, and ((0.533 + 0.055) /
    // 1.055) to the power 2.4 is about 0.246.
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The three weights add up to 1, so white gives 1.0 and black 0.0. The orange (255, 136, 0)
    // gives 0.2126 + 0.7152 * 0.246 + 0, about 0.389.
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}
} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data fills the
// table for its namesake, which then runs once per row and picks up the columns with QFETCH. State
// is kept out of the class: a test makes its own fixture as a local, so its window and store go
// away even when a failed check returns early.
class TestAlertWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests. The expected texts are Italian, so the default locale is fixed
    // here instead of being taken from the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy)); }
    // Runs before each test function and each data row. Tests compare shownCount with absolute
    // numbers, so a count or a prepared answer left by an earlier row would falsify the next one.
    // With boxes suppressed a test reads the question through lastText and sets the reply
    // beforehand with setNextAnswer.
    void init()
    {
        MessageBox::reset();
        MessageBox::setSuppressed(true);
    }

    // Pins the geometry, window flags and object names. The other tests look controls up by these
    // names, so a rename shows up here with the name in the failure text.
    void layoutAndNames()
    {
        AlertFixture f(at(14, 10, 1));
        AlertWindow &w = *f.window;
        QCOMPARE(w.windowTitle(), u"Kelvarin - Avvisi"_s);
        QCOMPARE(w.size(), QSize(417, 297));
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
        for (const char *name : {"ActionMainMenuBar1", "SpeedButton1", "DBText1", "DBText3", "Shape1",
                                 "DBMemo1", "Label1", "DBNavigator1", "Button1", "Messaggio",
                                 "Shape2", "Shape3", "Shape4", "Shape5"})
            QVERIFY2(w.findChild<QWidget *>(QString::fromLatin1(name)), name);
        QCOMPARE(w.findChild<QWidget *>(u"Button1"_s)->geometry(), QRect(354, 244, 55, 25));
        QCOMPARE(w.findChild<QWidget *>(u"DBMemo1"_s)->geometry(), QRect(8, 49, 401, 169));
        // Three blanks are the idle content of the message line. Later tests compare with this
        // exact string to say that no message is shown, so an empty string would not do.
        QCOMPARE(f.message(), u"   "_s);
        QCOMPARE(w.trayIcon()->toolTip(), u"Kelvarin: nessun promemoria in arrivo"_s);
        QVERIFY(!w.trayIcon()->icon().isNull()); // our pictures are compiled in
        QCOMPARE(actionNamed(&w, u"Action2"_s)->shortcut(), QKeySequence(Qt::Key_F1));

        // Shown, the menu bar keeps to its corner: every menu on it can be
        // reached and the hide button beside it stays on top.
        w.showDueList();
        auto *bar = w.findChild<QMenuBar *>(u"ActionMainMenuBar1"_s);
        QCOMPARE(bar->actions().size(), 4);
        // The bar has to be shown first, because its items are laid out for the size it really
        // has. An item outside the bar's rectangle could not be clicked.
        for (QAction *a : bar->actions())
            QVERIFY2(bar->rect().contains(bar->actionGeometry(a)), qPrintable(a->text()));
        // childAt returns the topmost child at a point. At x = 402 in a window 417 wide the point
        // is 15 pixels from the right edge, so a menu bar stretched over that corner would be
        // returned instead of the button.
        QCOMPARE(w.childAt(402, 13), w.findChild<QWidget *>(u"SpeedButton1"_s));
        w.hideAndCloseDueList();

        // Separators are written as "-", so a single list comparison covers the texts, their order
        // and the grouping.
        QStringList tray;
        for (QAction *a : w.trayMenu()->actions())
            tray << (a->isSeparator() ? u"-"_s : a->text());
        QCOMPARE(tray, QStringList({u"&Gestione promemoria..."_s, u"&Mostra avvisi..."_s,
                                    u"&Calendario..."_s, u"-"_s, u"&Opzioni..."_s, u"-"_s,
                                    u"&Informazioni su Kelvarin..."_s, u"&Manuale"_s, u"-"_s,
                                    u"&Esci"_s}));
    }

    // Commands that open another window stay disabled until that window has been handed over with
    // setCalendar or setEditor. The test also fixes where the two windows are placed relative to
    // the alert window.
    void commandsWaitForTheirWindows()
    {
        AlertFixture f(at(14, 10, 1));
        AlertWindow &w = *f.window;
        for (const char *name : {"Action4", "Action5", "Action8", "Action6"})
            QVERIFY2(!actionNamed(&w, QString::fromLatin1(name))->isEnabled(), name);
        QVERIFY(actionNamed(&w, u"Action9"_s)->isEnabled());
        QVERIFY(actionNamed(&w, u"Action1"_s)->isEnabled());

        w.move(100, 50);
        QWidget calendar;
        calendar.resize(371, 306);
        int shown = 0;
        // The calendar comes as two callbacks, one that returns the widget to be placed and one
        // that shows it. The counter proves that the second is called once for a single
        // openCalendar.
        w.setCalendar([&] { return &calendar; }, [&] { ++shown; });
        QVERIFY(actionNamed(&w, u"Action5"_s)->isEnabled());
        w.openCalendar();
        QCOMPARE(shown, 1);
        // The calendar goes diagonally off the lower right corner with a gap of one pixel: x = 100
        // + 417 + 1 = 518 and y = 50 + 297 + 1 = 348.
        QCOMPARE(calendar.pos(), QPoint(100 + 417 + 1, 50 + 297 + 1));

        FakeEditor editor;
        w.setEditor(&editor);
        QVERIFY(actionNamed(&w, u"Action4"_s)->isEnabled());
        w.openEditor();
        QCOMPARE(editor.opens, 1);
        // The editor goes straight below the alert window: same x of 100, y = 50 + 297 + 1 = 348.
        QCOMPARE(editor.window.pos(), QPoint(100, 50 + 297 + 1));
        // Moved away by hand so that a second openEditor which placed the window again would be
        // noticed.
        editor.window.move(0, 0);
        w.openEditor(); // already open: neither moved nor reopened
        QCOMPARE(editor.opens, 1);
        QCOMPARE(editor.window.pos(), QPoint(0, 0));
    }

    // Opening the list by hand shows the window even when it is empty, and takes the tray icon
    // away meanwhile. The tick button is disabled because there is no row for it to act on.
    void showDueListWithNothingDue()
    {
        AlertFixture f(at(14, 10, 1));
        f.window->showDueList();
        QVERIFY(f.window->isVisible());
        QVERIFY(!f.window->isTrayVisible());
        QCOMPARE(f.label(), u"Record 0 di 0"_s);
        QVERIFY(!f.window->findChild<QPushButton *>(u"Button1"_s)->isEnabled());
    }

    // Opening the list from the tray is a plain look at it. Unlike a tick of the cycle it must
    // leave the reminder unseen and silent, or the real alert for it would be lost.
    void showDueListMarksNothingAndPlaysNothing()
    {
        AlertFixture f(at(14, 10, 1));
        const qint64 id = f.add(at(14, 9));
        f.window->trayActivated();
        QCOMPARE(f.shownId(), id);
        QVERIFY(!f.seen(id));
        QVERIFY(f.sound.events.isEmpty());
        QCOMPARE(f.window->findChild<QPlainTextEdit *>(u"DBMemo1"_s)->toPlainText(), u"Singolo"_s);
    }

    void trayClickOrDoubleClickShowsTheDueList_data()
    {
        // The activation reason travels as an int, because QFETCH needs the column's exact type
        // and a plain int needs no metatype of its own. It is cast back when the signal is
        // emitted.
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("shows");
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << true;
        QTest::newRow("click on a StatusNotifier tray") << int(QSystemTrayIcon::Trigger) << true;
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << false;
        QTest::newRow("context menu") << int(QSystemTrayIcon::Context) << false;
    }

    void trayClickOrDoubleClickShowsTheDueList()
    {
        QFETCH(int, reason);
        QFETCH(bool, shows);
        AlertFixture f(at(14, 10, 1));
        f.add(at(14, 9));
        f.window->hide();
        // The signal is emitted by hand, so the test needs no real tray to click on.
        Q_EMIT f.window->trayIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
        QCOMPARE(f.window->isVisible(), shows);
        // When the click is ignored the due list is never opened, so the label reads 0 of 0
        // although a reminder is due.
        QCOMPARE(f.label(), shows ? u"Record 1 di 1"_s : u"Record 0 di 0"_s);
    }

    // Without a tray icon a hidden window could not be brought back, so enterTray shows it and
    // hideAndCloseDueList leaves it visible. The reminder is stored as already seen to prove that
    // the first tick of a run still alerts for it.
    void noTrayKeepsTheWindowReachable()
    {
        AlertFixture f(at(14, 10, 1));
        const qint64 id = f.add(at(14, 9), u"Singolo"_s, true); // seen in an earlier run
        f.window->hide();
        f.window->setTrayAvailable(false);
        f.window->enterTray();
        QVERIFY(f.window->isVisible());
        // Nothing is shown or sounded before the first tick, which then alerts
        // with the sound as it would from the tray.
        QCOMPARE(f.label(), u"Record 0 di 0"_s);
        f.cycle().tick();
        QCOMPARE(f.shownId(), id);
        QCOMPARE(f.sound.events, QStringList({u"load avviso.wav"_s, u"play"_s}));
        f.window->hideAndCloseDueList();
        QVERIFY(f.window->isVisible());
    }

    // First and next are enabled according to the position: on row 1 of 2 only next makes sense,
    // on row 2 only first. The label changes with the same click.
    void navigatorMovesAndLabels()
    {
        AlertFixture f(at(14, 10, 1));
        f.add(at(14, 7));
        f.add(at(14, 8));
        f.window->showDueList();
        auto *first = f.window->findChild<QToolButton *>(u"DBNavigator1First"_s);
        auto *next = f.window->findChild<QToolButton *>(u"DBNavigator1Next"_s);
        QVERIFY(!first->isEnabled());
        QVERIFY(next->isEnabled());
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(f.label(), u"Record 2 di 2"_s);
        QVERIFY(!next->isEnabled());
        QVERIFY(first->isEnabled());
    }

    // The list keeps no notes: wherever the navigator or a tick lands in a
    // long list, the window shows that row's own date, kind and note.
    void shownRowMatchesItsRecordAlongALongList()
    {
        // The 300 reminders lie one minute apart, since 1 / 1440 of a day is a minute. They run
        // from 13 September 00:00 to 04:59, so at 10:01 on the 14th the whole list is due.
        AlertFixture f(at(14, 10, 1));
        const QStringList kinds{u"Singolo"_s, u"Settimanale"_s, u"Mensile"_s};
        const int n = 300;
        for (int i = 0; i < n; ++i)
            f.add(DateTime(at(13, 0).serial() + i / 1440.0), kinds.at(i % 3), false, 0,
                  u"Nota %1"_s.arg(i));
        // Reads the four visible parts of a row together, so a date from one record beside a note
        // from another cannot pass.
        auto shown = [&f] {
            return QStringList{f.label(), f.window->findChild<QLabel *>(u"DBText1"_s)->text(),
                               f.window->findChild<QLabel *>(u"DBText3"_s)->text(),
                               f.window->findChild<QPlainTextEdit *>(u"DBMemo1"_s)->toPlainText()};
        };
        // Newest first: row k is the reminder added as number n - k.
        auto expected = [&](int row, int total) {
            // Row 1 gives i = 299, so "Nota 299" and kind 299 % 3 = 2, "Mensile". Row 150 gives i
            // = 150, kind 0, "Singolo". Row 300 gives i = 0.
            const int i = n - row;
            // The same expression as when the reminder was added, so both sides carry the same
            // floating-point rounding and format to the same text.
            const DateTime data(at(13, 0).serial() + i / 1440.0);
            return QStringList{u"Record %1 di %2"_s.arg(row).arg(total),
                               formatShortDate(data.date()) % u' ' % formatLongTime(data.time()),
                               kinds.at(i % 3), u"Nota %1"_s.arg(i)};
        };
        // Sends a real mouse click instead of calling a slot, so a button that is wrongly disabled
        // lets the row stay where it is and the next comparison fails.
        auto click = [&f](const char *name) {
            QTest::mouseClick(f.window->findChild<QToolButton *>(QLatin1StringView(name)),
                              Qt::LeftButton);
        };
        f.window->showDueList();
        QCOMPARE(shown(), expected(1, n));
        // Starting on row 1, 149 steps end on row 150, in the middle of the list.
        for (int k = 0; k < 149; ++k)
            click("DBNavigator1Next");
        QCOMPARE(shown(), expected(150, n));
        click("DBNavigator1Last");
        QCOMPARE(shown(), expected(n, n));
        click("DBNavigator1Prior");
        QCOMPARE(shown(), expected(n - 1, n));
        click("DBNavigator1First");
        QCOMPARE(shown(), expected(1, n));
        for (int k = 0; k < 149; ++k)
            click("DBNavigator1Next");

        // Nothing new: the tick keeps the row, its record read again.
        f.cycle().tick();
        QCOMPARE(shown(), expected(150, n));
        // A new reminder: the list from its first row, the new one.
        f.add(at(14, 9), u"Annuale"_s, false, 0, u"Nota nuova"_s);
        f.cycle().tick();
        // The new date of the 14th at 9:00 is later than the whole first batch, so it takes row 1
        // of 301. The outer parentheses keep the preprocessor from splitting the braced list at
        // its commas.
        QCOMPARE(shown(), (QStringList{u"Record 1 di 301"_s,
                                       formatShortDate(at(14, 9).date()) % u' '
                                           % formatLongTime(at(14, 9).time()),
                                       u"Annuale"_s, u"Nota nuova"_s}));
    }

    // Another program changed or deleted a listed reminder, or the database
    // cannot be read: the window shows the row as stored when it is shown,
    // never the list's old copy or a blank as if it were the reminder.
    void shownRowIsReadAsStoredNow_data()
    {
        // The change column selects what happens to the second of three reminders after the list
        // was opened. The other columns give what Next must then show; an empty message means that
        // the message line is not checked.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("message");
        QTest::newRow("note changed") << u"note"_s << u"Record 2 di 3"_s << u"Settimanale"_s
                                      << u"Nota cambiata"_s << QString();
        QTest::newRow("kind changed") << u"kind"_s << u"Record 2 di 3"_s << u"Mensile"_s
                                      << u"Nota B"_s << QString();
        // The row asked for no longer exists, so the list is read again: A and C remain, and the
        // window starts over at row 1, which is A.
        QTest::newRow("deleted") << u"deleted"_s << u"Record 1 di 2"_s << u"Singolo"_s
                                 << u"Nota A"_s
                                 << u"Il promemoria era già stato spuntato o cambiato: l'elenco è stato riletto."_s;
        // The position still moves to row 2, but the fields are left empty, because nothing could
        // be read for it. The text ends in a colon since the reason from the database follows.
        QTest::newRow("unreadable") << u"closed"_s << u"Record 2 di 3"_s << QString() << QString()
                                    << u"Impossibile rileggere il promemoria: "_s;
    }
    // The list is newest first, so A at 9:00 is row 1, B at 8:00 row 2 and C at 7:00 row 3. The
    // change is made between opening the list and pressing Next, which makes the list's knowledge
    // of B out of date at the moment B is shown.
    void shownRowIsReadAsStoredNow()
    {
        QFETCH(QString, change);
        QFETCH(QString, label);
        QFETCH(QString, kind);
        QFETCH(QString, note);
        QFETCH(QString, message);
        AlertFixture f(at(14, 10, 1));
        f.add(at(14, 9), u"Singolo"_s, false, 0, u"Nota A"_s);
        const qint64 b = f.add(at(14, 8), u"Settimanale"_s, false, 0, u"Nota B"_s);
        f.add(at(14, 7), u"Singolo"_s, false, 0, u"Nota C"_s);
        f.window->showDueList();
        QCOMPARE(f.label(), u"Record 1 di 3"_s);
        if (change == u"note")
            setColumn(f, b, u"Note"_s, u"Nota cambiata"_s);
        else if (change == u"kind")
            setColumn(f, b, u"Tipo"_s, u"Mensile"_s);
        else if (change == u"deleted")
            QVERIFY(f.store->deleteReminder(b).ok());
        else
            f.store->close();
        QTest::mouseClick(f.window->findChild<QToolButton *>(u"DBNavigator1Next"_s), Qt::LeftButton);
        QCOMPARE(f.label(), label);
        QCOMPARE(f.window->findChild<QLabel *>(u"DBText3"_s)->text(), kind);
        QCOMPARE(f.window->findChild<QPlainTextEdit *>(u"DBMemo1"_s)->toPlainText(), note);
        if (change == u"closed")
            QVERIFY(f.window->findChild<QLabel *>(u"DBText1"_s)->text().isEmpty());
        if (!message.isEmpty())
            QVERIFY2(f.message().startsWith(message), qPrintable(f.message()));
        if (change == u"closed") {
            // The reason stays until something reads again.
            QVERIFY(!f.cycle().messageTimer().isActive());
            QVERIFY(f.store->open().ok());
        }
    }

    // Ticking a one-off marks it done and has no next date to announce, so the message line stays
    // idle and its timer is not started. The remaining weekly reminder takes the place in the
    // window, and the cycle's editorRefresh flag is set.
    void tickOneOffLeavesTheListWithoutMessage()
    {
        AlertFixture f(at(14, 10, 1));
        const qint64 id = f.add(at(14, 9));
        f.add(at(14, 8), u"Settimanale"_s);
        f.window->showDueList();
        QCOMPARE(f.shownId(), id);
        QTest::mouseClick(f.window->findChild<QPushButton *>(u"Button1"_s), Qt::LeftButton);
        QVERIFY(f.store->reminder(id)->fatto);
        QVERIFY(!f.cycle().dueList().contains(id));
        QCOMPARE(f.label(), u"Record 1 di 1"_s);
        QCOMPARE(f.message(), u"   "_s);
        QVERIFY(!f.cycle().messageTimer().isActive());
        QVERIFY(f.cycle().editorRefresh());
    }

    // A repeating reminder is moved on instead of being marked done, and the new date is announced
    // for five seconds. The fake editor is open with unsaved changes to the same reminder, which
    // the tick must replace with the stored state.
    void tickWeeklyShowsNextAlertForFiveSeconds()
    {
        AlertFixture f(at(20, 9));
        FakeEditor editor;
        f.window->setEditor(&editor);
        // Monday 5 September 2011 14:30, ticked on Tuesday 20 September.
        const qint64 id = f.add(DateTime::encode(2011, 9, 5, 14, 30), u"Settimanale"_s);
        // The editor is put on the ticked reminder itself, with editing set, so that the reload
        // counted below has unsaved changes to drop.
        editor.id = id;
        editor.window.show();
        editor.editing = true;
        f.window->showDueList();
        f.window->tickShown();
        // Weekly steps from 5 September give the 12th, 19th and 26th at 14:30. The first two are
        // already past on the 20th at 9:00, so the 26th is stored and a single tick skips the
        // missed weeks.
        QCOMPARE(f.store->reminder(id)->data, DateTime::encode(2011, 9, 26, 14, 30));
        QVERIFY(f.message().startsWith(u"Prossimo avviso: "_s));
        QVERIFY2(f.message().contains(u"14:30:00"_s), qPrintable(f.message()));
        // The new date lies in the future, so the reminder leaves the due list at once and nothing
        // else is there to show.
        QCOMPARE(f.label(), u"Record 0 di 0"_s);
        QCOMPARE(editor.reloads, 1); // unsaved changes to the ticked reminder dropped
        QVERIFY(f.cycle().messageTimer().isActive());
        QCOMPARE(f.cycle().messageTimer().interval(), 5000);
        // Called directly instead of waiting out the five seconds; it must clear the text and stop
        // the timer together.
        f.cycle().clearMessage();
        QCOMPARE(f.message(), u"   "_s);
        QVERIFY(!f.cycle().messageTimer().isActive());
    }

    // The rows give the action to trigger and the moment the reminder must come back. Seconds are
    // dropped: ten minutes after 10:01:30 is stored as 10:11:00, not 10:11:30.
    void putOffTakesOnlyTheShownReminderAway_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<DateTime>("until");
        // Now is Wednesday 14 September 2011, 10:01:30.
        QTest::newRow("10 minuti") << u"Rimanda10"_s << at(14, 10, 11);
        QTest::newRow("1 ora") << u"Rimanda60"_s << at(14, 11, 1);
        QTest::newRow("domani alla stessa ora") << u"RimandaDomani"_s << at(15, 10, 1);
        // The chosen time decides the day. At 10:01:30 a choice of 17:45 is still ahead and means
        // today, while 9:30 in the next row has passed and means the 15th.
        QTest::newRow("a time still to come today") << u"RimandaOra"_s << at(14, 17, 45);
        QTest::newRow("a time already past: tomorrow") << u"RimandaOra"_s << at(15, 9, 30);
    }
    void putOffTakesOnlyTheShownReminderAway()
    {
        QFETCH(QString, action);
        QFETCH(DateTime, until);
        AlertFixture f(DateTime::encode(2011, 9, 14, 10, 1, 30));
        QTime initial;
        // Replaces the time dialog: it notes the time the window proposes and answers at once with
        // the row's time. The proposal is the current time without seconds, checked below as
        // 10:01.
        f.window->setTimeChooser([&](QRect, QTime start, std::function<void(QTime)> chosen) {
            initial = start;
            chosen(until.time());
        });
        const DateTime weeklyDate = at(7, 9); // a Wednesday
        // The weekly reminder of the 7th is newer than the one of the 1st, so it is the first row
        // and the one the action applies to. The second exists to show that it is left alone.
        const qint64 weekly = f.add(weeklyDate, u"Settimanale"_s);
        const qint64 other = f.add(at(1, 8));
        f.cycle().tick();
        QCOMPARE(f.shownId(), weekly);
        // The first tick has played the alert. Clearing the record means that a "play" found at
        // the end must belong to the reminder's return.
        f.sound.events.clear();

        actionNamed(f.window.get(), action)->trigger();
        // The put-off time is kept beside the reminder's date, not written over it. If the date
        // itself moved, a weekly reminder would lose its weekday and hour.
        QCOMPARE(f.store->putOffUntil(weekly), std::optional<DateTime>(until));
        QCOMPARE(f.store->reminder(weekly)->data, weeklyDate); // date and kind untouched
        QCOMPARE(f.store->reminder(weekly)->tipo, u"Settimanale"_s);
        QVERIFY2(f.message().startsWith(u"Rimandato a "_s), qPrintable(f.message()));
        QVERIFY2(f.message().endsWith(until.time().toString(u"HH:mm"_s)), qPrintable(f.message()));
        if (action == u"RimandaOra")
            QCOMPARE(initial, QTime(10, 1));
        // The other reminder stays due and shown, here and from the tray.
        QVERIFY(f.window->isVisible());
        QCOMPARE(f.shownId(), other);
        QCOMPARE(f.label(), u"Record 1 di 1"_s);
        // Closing and opening reads the list afresh, which proves that the put-off is stored and
        // not just a row taken out of the current list.
        f.window->hideAndCloseDueList();
        f.window->showDueList();
        QVERIFY(!f.cycle().dueList().contains(weekly));
        f.window->hideAndCloseDueList();

        // It comes back, with the alert sound, in the minute it was put off to.
        f.clock.set(DateTime(until.serial() - 1.0 / 1440));
        // One minute before the set time, 1 / 1440 of a day. The other reminder is still due here,
        // yet the window stays hidden, since a reminder that has already been alerted does not
        // raise it again.
        f.cycle().tick();
        QVERIFY(!f.window->isVisible());
        // One second past the set time, 1 / 86400 of a day, so the reminder is due again whatever
        // the rounding of the serial number.
        f.clock.set(DateTime(until.serial() + 1.0 / 86400));
        f.cycle().tick();
        QVERIFY(f.window->isVisible());
        QVERIFY(f.cycle().dueList().contains(weekly));
        QCOMPARE(f.shownId(), weekly);
        QVERIFY(f.sound.events.contains(u"play"_s));
    }

    // The tray's tooltip is read from the database at each tick and after each
    // "Spunta" or "Rimanda", never left saying what was true before.
    void trayToolTipFollowsTicksAndChanges()
    {
        // Tuesday 15 December 2026, 10:00:30.
        AlertFixture f(DateTime::encode(2026, 12, 15, 10, 0, 30));
        // Asks the tray icon for its tooltip at the moment of the comparison, so a text that was
        // not refreshed after the last step is caught.
        auto tip = [&] { return f.window->trayIcon()->toolTip(); };
        QCOMPARE(tip(), u"Kelvarin: nessun promemoria in arrivo"_s);
        const DateTime thursday = DateTime::encode(2026, 12, 17, 9, 0);
        f.add(DateTime::encode(2026, 12, 14, 9, 0), u"Singolo"_s, false, 0, u"Dentista"_s);
        f.add(DateTime::encode(2026, 12, 15, 9, 0), u"Singolo"_s, false, 0, u"Palestra"_s);
        f.add(thursday, u"Singolo"_s, false, 0, u"Pagare l'affitto\nentro le 12"_s);
        f.add(DateTime::encode(2026, 12, 20, 9, 0), u"Singolo"_s, false, 0, u"Cena"_s);
        const qint64 done =
            f.add(DateTime::encode(2026, 12, 16, 9, 0), u"Singolo"_s, false, 0, u"Fatto"_s);
        // This reminder of the 16th is earlier than Thursday's but already done, so it must not be
        // announced as the next one.
        QVERIFY(f.store->markDone(done).ok());
        // Of a note with several lines the tooltip shows the first one; "entre le 12" style second
        // lines stay out of it.
        const QString next = u"Prossimo: gio 17/12 09:00 — Pagare l'affitto"_s;

        f.cycle().tick();
        // Two are past at 10:00:30 on the 15th: the one of the 14th and the one of 9:00 that
        // morning. The count takes the plural here and the singular after one of them is ticked.
        QCOMPARE(tip(), u"Kelvarin\n2 promemoria scaduti\n"_s + next);
        f.window->tickShown(); // the newest: Palestra
        QCOMPARE(tip(), u"Kelvarin\n1 promemoria scaduto\n"_s + next);
        f.window->putOffClick(PutOffChoice::OneHour);
        // The put-off reminder returns within the hour, before Thursday's, but the next one
        // announced is still Thursday's: a put-off time does not count as coming up. With nothing
        // due, the line with the count disappears.
        QCOMPARE(tip(), u"Kelvarin\n"_s + next);

        // A change elsewhere (the editor runs a tick after its save).
        f.add(DateTime::encode(2026, 12, 16, 8, 30), u"Singolo"_s, false, 0, u"Treno"_s);
        f.cycle().tick();
        QCOMPARE(tip(), u"Kelvarin\nProssimo: mer 16/12 08:30 — Treno"_s);

        // Thursday at 09:00:01 three are due (the one put off is back) and
        // Sunday's is next.
        f.clock.set(DateTime::encode(2026, 12, 17, 9, 0, 1));
        f.cycle().tick();
        // The three are Dentista, back after its hour, Treno of the 16th and the rent of the 17th
        // at 9:00, one second ago.
        QCOMPARE(tip(), u"Kelvarin\n3 promemoria scaduti\nProssimo: dom 20/12 09:00 — Cena"_s);
    }

    // Putting off the only due reminder leaves nothing to show, so the window goes back to the
    // tray. Hiding may come a little later than the call, hence the retrying check.
    void putOffOfTheLastReminderHidesTheWindowAndSpuntaEndsIt()
    {
        AlertFixture f(DateTime::encode(2011, 9, 14, 10, 1, 30));
        const qint64 id = f.add(at(14, 9));
        f.window->showDueList();
        f.window->putOffClick(PutOffChoice::OneHour);
        QTRY_VERIFY(!f.window->isVisible() && f.window->isTrayVisible());
        f.clock.set(at(14, 11, 1));
        // An hour from 10:01:30 is stored as 11:01:00, and the clock stands on exactly that
        // moment. The reminder is due again at the boundary itself, not just after it.
        f.cycle().tick();
        QCOMPARE(f.shownId(), id);
        f.window->tickShown();
        QVERIFY(f.store->reminder(id)->fatto);
        // Ticking also removes the put-off time, so no leftover of it can bring the finished
        // reminder back.
        QCOMPARE(f.store->putOffUntil(id), std::nullopt);
    }

    // Goes the whole way from Alt+R through the menu to the stored put-off time. The window must
    // be active first, because shortcuts are not delivered to an inactive one.
    void rimandaOpensItsChoicesFromTheKeyboard()
    {
        AlertFixture f(DateTime::encode(2011, 9, 14, 10, 1, 30));
        const qint64 id = f.add(at(14, 9));
        f.window->showDueList();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        auto *button = f.window->findChild<QPushButton *>(u"ButtonRimanda"_s);
        QVERIFY(button && button->isEnabled());
        QCOMPARE(button->text(), u"&Rimanda"_s);
        // The button has to fit inside the fixed window height and must not cover the navigator,
        // which shares the space with it.
        QVERIFY(button->geometry().bottom() < AlertWindow::Height &&
                !button->geometry().intersects(f.window->findChild<QWidget *>(u"DBNavigator1"_s)->geometry()));
        // Alt+R opens the menu, whose first choice is "&10 minuti".
        // The menu runs its own loop: a timer looks for it and answers.
        bool menuShown = false;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, f.window.get(), [&] {
            QMenu *menu = f.window->putOffMenu();
            if (!menu->isVisible())
                return;
            // Stopped before the choice is triggered, so a further timeout during the menu's own
            // loop cannot pick the choice twice.
            poll.stop();
            menuShown = true;
            // Offscreen the menu cannot grab the keyboard: its first choice
            // is picked by hand (the end-to-end test types "1").
            menu->actions().constFirst()->trigger();
            menu->close();
        });
        // Started before the key is sent: the key press may not return until the menu is closed,
        // and the timer is what closes it.
        poll.start();
        QTest::keyClick(f.window.get(), Qt::Key_R, Qt::AltModifier);
        QTRY_VERIFY(menuShown);
        QTRY_COMPARE(f.store->putOffUntil(id), std::optional<DateTime>(at(14, 10, 11)));
    }

    // When the next date cannot be worked out, the tick must leave the stored date as it was and
    // explain itself in one message box. The message line stays idle, so nobody reads an
    // announcement of a date that was not stored.
    void tickThatFailsKeepsTheDateAndSaysSo()
    {
        AlertFixture f(at(20, 9));
        // A monthly kind that returns to its initial day, without one.
        const qint64 id = f.add(DateTime::encode(2011, 9, 5, 14, 30), u"Mensile"_s);
        f.window->showDueList();
        f.window->tickShown();
        QCOMPARE(f.store->reminder(id)->data, DateTime::encode(2011, 9, 5, 14, 30));
        QCOMPARE(MessageBox::shownCount(), 1);
        QCOMPARE(f.message(), u"   "_s);
    }

    // The question protects unsaved changes in the editor. It is asked when the editor is editing;
    // with the editor closed, or open with nothing pending, the purge goes ahead without it.
    void purgeAsksOnlyWhileTheEditorEdits_data()
    {
        QTest::addColumn<bool>("editorOpen");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("purged");
        QTest::newRow("editor closed") << false << false << false << true;
        QTest::newRow("editor open, nothing pending") << true << false << false << true;
        QTest::newRow("editing, answer No") << true << true << false << false;
        QTest::newRow("editing, answer Yes") << true << true << true << true;
    }
    void purgeAsksOnlyWhileTheEditorEdits()
    {
        QFETCH(bool, editorOpen);
        QFETCH(bool, editing);
        QFETCH(bool, answer);
        QFETCH(bool, purged);
        AlertFixture f(at(20, 9));
        FakeEditor editor;
        f.window->setEditor(&editor);
        if (editorOpen)
            editor.window.show();
        editor.editing = editing;
        // Two finished reminders of the same date, one single and one weekly. The purge may delete
        // only the single one, so the weekly one must survive in each row of the table.
        const qint64 doneOneOff = f.add(at(1, 9));
        const qint64 doneWeekly = f.add(at(1, 9), u"Settimanale"_s);
        QVERIFY(f.store->markDone(doneOneOff).ok());
        QVERIFY(f.store->markDone(doneWeekly).ok());
        if (editing)
            MessageBox::setNextAnswer(answer);

        f.window->purgeTickedOneOffs();
        QCOMPARE(MessageBox::shownCount(), editing ? 1 : 0);
        if (editing)
            QVERIFY(MessageBox::lastText().endsWith(u"l'azione di pulizia verrà annullata."_s));
        // Purged means that the reminder can no longer be read, hence the negation. After the
        // answer No it must still be there.
        QCOMPARE(f.store->reminder(doneOneOff).has_value(), !purged);
        QVERIFY(f.store->reminder(doneWeekly).has_value());
        // The editor was closed (saving) and opened again around the purge.
        QCOMPARE(editor.closes, purged && editorOpen ? 1 : 0);
        QCOMPARE(editor.opens, purged && editorOpen ? 1 : 0);
        QCOMPARE(editor.window.isVisible(), editorOpen);
    }

    // The same rule as for the purge: compacting asks when the editor is editing and otherwise
    // goes ahead. Here the editor is open in each row, so editing alone decides.
    void compactionAsksOnlyWhileTheEditorEdits_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("compacted");
        QTest::newRow("nothing pending") << false << false << true;
        QTest::newRow("editing, answer No") << true << false << false;
        QTest::newRow("editing, answer Yes") << true << true << true;
    }
    void compactionAsksOnlyWhileTheEditorEdits()
    {
        QFETCH(bool, editing);
        QFETCH(bool, answer);
        QFETCH(bool, compacted);
        AlertFixture f(at(20, 9));
        FakeEditor editor;
        editor.window.show();
        editor.editing = editing;
        f.window->setEditor(&editor);
        // Tells the cycle that its first check is behind it, so the tick at the end of the
        // compaction runs as an ordinary one.
        f.cycle().setFirstCheck(false);
        const qint64 id = f.add(at(20, 8), u"Singolo"_s, false, 0, u"Compattami"_s);
        if (editing)
            MessageBox::setNextAnswer(answer);

        f.window->compactDatabase();
        QCOMPARE(MessageBox::shownCount(), editing ? 1 : 0);
        // The editor is asked to save once after the answer Yes. After No, or with nothing
        // pending, it is left alone.
        QCOMPARE(editor.saves, editing && answer ? 1 : 0);
        // A compaction ends with a tick, which brings up the due reminder.
        QCOMPARE(f.window->isVisible(), compacted);
        // Whether compacted or refused, no Zol_nw.mdb may be left in the data folder, the store
        // must be open again and the note must read back unchanged.
        QVERIFY(!QFileInfo::exists(f.store->dataFolder() + u"/Zol_nw.mdb"_s));
        QVERIFY(f.store->isOpen());
        QCOMPARE(f.store->reminder(id)->note, u"Compattami"_s);
    }

    // The manual is an empty file, which is enough since the opener is replaced by one that
    // records the address and reports success. The file has to exist, because the window reports a
    // missing manual instead of opening it.
    void manualAndSiteOpenTheirAddresses()
    {
        AlertFixture f(at(14, 10, 1));
        QDir(f.settings->programFolder()).mkpath(u"help"_s);
        QFile manual(f.settings->programFolder() + u"/help/intro.html"_s);
        QVERIFY(manual.open(QIODevice::WriteOnly));
        manual.close();
        QList<QUrl> opened;
        f.window->setUrlOpener([&](const QUrl &u) {
            opened << u;
            return true;
        });
        f.window->openManual();
        // The site as the About box has it: its scheme and port kept.
        f.window->setSite([] { return Settings::parseSiteAddress(u"https://example.org:8443"_s); });
        f.window->openSite();
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened[0], QUrl::fromLocalFile(f.settings->programFolder() + u"/help/intro.html"_s));
        // The page's path is added after the host and port of the setting. Port 8443 must survive,
        // or a site on an unusual port would open at the wrong place.
        QCOMPARE(opened[1].toString(), u"https://example.org:8443/software/kelvarin.asp"_s);
        QCOMPARE(f.message(), u"   "_s); // nothing to say when it worked
    }

    // A site setting that makes no address opens no host-less page; the
    // message is the About box's.
    void siteSettingWithoutAnAddressSaysSo()
    {
        // The setting holds a scheme but no host. The opener must not be called at all, and the
        // user is told why.
        AlertFixture f(at(14, 10, 1));
        QList<QUrl> opened;
        f.window->setUrlOpener([&](const QUrl &u) {
            opened << u;
            return true;
        });
        f.window->setSite([] { return Settings::parseSiteAddress(u"http://"_s); });
        f.window->showDueList();
        f.window->openSite();
        QVERIFY(opened.isEmpty());
        // A message too wide for the line is shortened there and kept whole in its tooltip. The
        // full text is therefore read from the tooltip when there is one, otherwise from the line,
        // and the test does not depend on the font.
        QCOMPARE(f.messageTip().isEmpty() ? f.message() : f.messageTip(),
                 Settings::badSiteMessage());
    }

    // The first row makes the opener fail for both addresses. In the second the opener works but
    // the manual is not on disk, so the manual is reported and the site opens without a message,
    // shown as three blanks.
    void manualOrSiteThatCannotOpenSaysSo_data()
    {
        QTest::addColumn<bool>("manualExists");
        QTest::addColumn<bool>("openerWorks");
        QTest::addColumn<QString>("manualMessage");
        QTest::addColumn<QString>("siteMessage");
        QTest::newRow("no program for the address")
            << true << false << u"Nessun programma ha potuto aprire il manuale."_s
            << u"Nessun programma ha potuto aprire il sito Internet."_s;
        QTest::newRow("manual missing from the program folder")
            << false << true << u"Manuale non trovato: help/intro.html"_s << u"   "_s;
    }
    void manualOrSiteThatCannotOpenSaysSo()
    {
        QFETCH(bool, manualExists);
        QFETCH(bool, openerWorks);
        QFETCH(QString, manualMessage);
        QFETCH(QString, siteMessage);
        AlertFixture f(at(14, 10, 1));
        if (manualExists) {
            QDir(f.settings->programFolder()).mkpath(u"help"_s);
            QFile manual(f.settings->programFolder() + u"/help/intro.html"_s);
            QVERIFY(manual.open(QIODevice::WriteOnly));
        }
        f.window->setUrlOpener([&](const QUrl &) { return openerWorks; });
        f.window->showDueList();
        f.window->openManual();
        QVERIFY2(f.message().startsWith(manualMessage), qPrintable(f.message()));
        auto *line = f.window->findChild<QLabel *>(u"Messaggio"_s);
        // The text is measured in the label's own font: a message wider than the line would lose
        // its end.
        QVERIFY(line->fontMetrics().horizontalAdvance(f.message()) <= line->width());
        // Clears the manual's message first. Otherwise it could still be there in the row where
        // the site opens without one.
        f.cycle().clearMessage();
        f.window->openSite();
        QCOMPARE(f.message(), siteMessage);
    }

    // Here no opener is set, so the window uses its default way and the outcome is the exit status
    // of the desktop's xdg-open. The answer comes from another process, so the checks wait for it.
    void desktopHandlerThatFailsIsSaidInTheWindow_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("manualMessage");
        QTest::addColumn<QString>("siteMessage");
        QTest::newRow("no handler for the address (xdg-open exits 3)")
            << 3 << u"Nessun programma ha potuto aprire il manuale."_s
            << u"Nessun programma ha potuto aprire il sito Internet."_s;
        QTest::newRow("handler opens it") << 0 << u"   "_s << u"   "_s;
    }
    void desktopHandlerThatFailsIsSaidInTheWindow()
    {
        QFETCH(int, status);
        QFETCH(QString, manualMessage);
        QFETCH(QString, siteMessage);
        // A stand-in for the desktop's opener that records what it was asked.
        QTemporaryDir bin;
        const QString asked = bin.filePath(u"asked"_s);
        QFile script(bin.filePath(u"xdg-open"_s));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script appends the address it was given to the file "asked" and exits with the
        // status of the row. The file shows that it ran and how often.
        script.write(u"#!/bin/sh\necho \"$1\" >> '%1'\nexit %2\n"_s.arg(asked).arg(status).toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        const QByteArray oldPath = qgetenv("PATH");
        // Put in front of the old path, so this xdg-open is found before the desktop's own.
        qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);
        // A failed check returns from the test at once. The guard restores PATH on that way out
        // too, so later tests do not find the script of a deleted folder.
        auto restore = qScopeGuard([&] { qputenv("PATH", oldPath); });

        AlertFixture f(at(14, 10, 1));
        QDir(f.settings->programFolder()).mkpath(u"help"_s);
        QFile manual(f.settings->programFolder() + u"/help/intro.html"_s);
        QVERIFY(manual.open(QIODevice::WriteOnly));
        manual.close();
        f.window->showDueList();
        f.window->openManual();
        QTRY_VERIFY(QFile::exists(asked));
        QTRY_COMPARE(f.message(), manualMessage);
        // In the successful row the expected text is the idle one, which is there from the start.
        // The pause gives a failure message that arrives late the time to show up before the
        // second comparison.
        QTest::qWait(100);
        QCOMPARE(f.message(), manualMessage);
        f.cycle().clearMessage();
        f.window->setSite([] { return QUrl(u"https://example.org"_s); });
        f.window->openSite();
        QTRY_COMPARE(f.message(), siteMessage);
        // Counts the lines written so far. The script ends its line with a newline, and skipping
        // empty parts keeps that from counting as one more.
        auto askedLines = [&] {
            QFile log(asked);
            return log.open(QIODevice::ReadOnly)
                       ? QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts).size()
                       : 0;
        };
        // Two lines mean one call for the manual and one for the site. The wait is needed because
        // in the successful row the message is already right before the second script has run.
        QTRY_COMPARE(askedLines(), 2);
    }

    // Tells an empty table from a table with nothing due: the first gets a panel explaining how to
    // begin, the second the usual view. The middle row adds a first start on which the tray
    // appears late.
    void emptyTableSaysHowToBegin_data()
    {
        QTest::addColumn<bool>("anyReminder");
        QTest::addColumn<bool>("firstStart");
        QTest::addColumn<bool>("trayLate");
        QTest::newRow("empty table") << false << false << false;
        QTest::newRow("empty table, first start, tray comes later") << false << true << true;
        QTest::newRow("reminders, none due") << true << false << false;
    }
    void emptyTableSaysHowToBegin()
    {
        QFETCH(bool, anyReminder);
        QFETCH(bool, firstStart);
        QFETCH(bool, trayLate);
        AlertFixture f(at(14, 10, 1));
        if (anyReminder)
            f.add(at(20, 9)); // not due yet
        FakeEditor editor;
        f.window->setEditor(&editor);
        // Tray and first start are set before enterTray, which acts on both.
        f.window->setTrayAvailable(!trayLate);
        f.window->setFirstStart(firstStart);
        f.window->enterTray();
        f.window->showDueList();
        auto *panel = f.window->findChild<QWidget *>(u"EmptyPanel"_s);
        QVERIFY(panel);
        QCOMPARE(panel->isVisible(), !anyReminder);
        QCOMPARE(f.window->findChild<QLabel *>(u"Label1"_s)->isVisible(), anyReminder);
        if (anyReminder)
            return;
        auto *note = f.window->findChild<QLabel *>(u"EmptyNote"_s);
        QVERIFY(note->text().startsWith(
            u"Nessun promemoria. Aggiungine uno con Agenda › Gestione promemoria..."_s));
        // The welcome text says where the program lives, so it must wait until there is a tray,
        // even on a first start.
        QVERIFY(!note->text().contains(AlertWindow::welcomeText()));
        if (trayLate) {
            // The tray appears with the window up: it says where Kelvarin lives.
            f.window->trayAvailabilityChanged(true);
            QVERIFY(note->text().contains(AlertWindow::welcomeText()));
        }
        // The panel's button is enabled because an editor was handed over above, and a click opens
        // that editor once.
        auto *button = f.window->findChild<QPushButton *>(u"EmptyEditor"_s);
        QVERIFY(button->isVisible() && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(editor.opens, 1);
        // The first reminder saved: the usual panel is back at the next reading.
        f.add(at(14, 9));
        f.window->showDueList();
        QVERIFY(!panel->isVisible());
        QCOMPARE(f.label(), u"Record 1 di 1"_s);
    }

    // Checks the build's output and not the window: the sounds and the manual have to be copied
    // next to the program. The folder is a string literal from the build, so the slash is joined
    // to it at compile time.
    void programFolderHasTheManualAndSounds()
    {
        for (const char *file : {"avviso.wav", "rewind.wav", "help/intro.html"})
            QVERIFY2(QFileInfo::exists(QStringLiteral(KELVARIN_BIN_DIR "/") + QString::fromLatin1(file)),
                     file);
    }

    // A missing sound file must not hold back the alert, nor nag: the problem is reported once on
    // the message line, and the second alert with the same missing file adds no further report.
    void missingSoundIsReportedOnceAndTheAlertStillShows()
    {
        AlertFixture f(at(14, 10, 1));
        EffectSoundPlayer player;
        QSignalSpy spy(&player, &EffectSoundPlayer::problemFound);
        // A second cycle and window are built on the fixture's store so that they use the real
        // player instead of the recording one. They hold references to what is declared above
        // them, so the order of declaration also keeps the order of destruction right.
        AlertCycle cycle(*f.store, *f.settings, f.clock, player);
        AlertWindow w(*f.store, *f.settings, f.clock, cycle);
        // The player knows nothing of the window, so its report reaches the message line through
        // this connection.
        connect(&player, &EffectSoundPlayer::problemFound, &w, &AlertWindow::reportProblem);
        w.setTrayAvailable(true);
        w.enterTray();
        f.add(at(14, 9));
        w.cycle().tick(); // the program folder holds no avviso.wav
        QVERIFY(w.isVisible());
        QCOMPARE(spy.count(), 1);
        QVERIFY(w.findChild<QLabel *>(u"Messaggio"_s)->text().contains(u"avviso.wav"_s));
        w.showDueList();
        w.hideAndCloseDueList();
        // A second reminder makes a second alert, which looks for the same absent file. The
        // counter has to stay at 1.
        f.add(at(14, 10));
        w.cycle().tick();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(MessageBox::shownCount(), 0); // never a modal box
    }

    // Kinds are matched exactly, so a trailing blank or a small first letter makes a kind unknown.
    // The message puts the stored text in quotes to make the blank visible, and an empty kind gets
    // its own wording.
    void unknownKindSaysSoOnTheMessageLine_data()
    {
        QTest::addColumn<QVariant>("tipo");
        QTest::addColumn<QString>("shown");
        QTest::newRow("trailing blank") << QVariant(u"Singolo "_s) << u"\"Singolo \""_s;
        QTest::newRow("other letter case") << QVariant(u"settimanale"_s) << u"\"settimanale\""_s;
        QTest::newRow("empty") << QVariant(u""_s) << u"Promemoria senza tipo"_s;
    }
    void unknownKindSaysSoOnTheMessageLine()
    {
        QFETCH(QVariant, tipo);
        QFETCH(QString, shown);
        AlertFixture f(at(14, 10, 1));
        const qint64 id = f.add(at(14, 9));
        // The kind is written directly into the table, then the list is opened on it. The row
        // still counts as due; it is the tick that meets the unknown kind.
        setColumn(f, id, u"Tipo"_s, tipo);
        f.window->showDueList();
        f.window->tickShown();
        QVERIFY2(f.message().contains(shown), qPrintable(f.message()));
        // The whole message fits the line.
        auto *line = f.window->findChild<QLabel *>(u"Messaggio"_s);
        QVERIFY(line->fontMetrics().horizontalAdvance(f.message()) <= line->width());
        QCOMPARE(MessageBox::shownCount(), 0);
        const Reminder stored = f.store->reminder(id).value();
        // The tick must change nothing: not done, same date, and no message box either.
        QVERIFY(!stored.fatto);
        QCOMPARE(stored.data, at(14, 9));
    }

    // Dates so far back that stepping day by day cannot reach the present. At -1e300, adding one
    // day does not even change a double, and minus infinity plus one is still minus infinity, so a
    // simple loop would run forever.
    void impossibleDateIsRefusedInsteadOfStepped_data()
    {
        QTest::addColumn<double>("serial");
        QTest::newRow("-1e300") << -1e300;
        QTest::newRow("-Inf") << -std::numeric_limits<double>::infinity();
        QTest::newRow("before the year 100") << -700'000.0;
    }
    void impossibleDateIsRefusedInsteadOfStepped()
    {
        QFETCH(double, serial);
        AlertFixture f(at(14, 10, 1));
        const qint64 id = f.add(at(14, 9), u"Giornaliero"_s);
        setColumn(f, id, u"Data"_s, serial);
        f.window->showDueList();
        // The bad date is smaller than now, so the reminder is listed as due and can be ticked.
        QCOMPARE(f.shownId(), id);
        QElapsedTimer clock;
        clock.start();
        f.window->tickShown();
        // The time limit catches a tick that does step through the days but takes too long over
        // it.
        QVERIFY(clock.elapsed() < 1000);
        QCOMPARE(MessageBox::shownCount(), 1);
        QVERIFY2(MessageBox::lastText().contains(u"non è valida"_s), qPrintable(MessageBox::lastText()));
        // The refusal leaves the stored value as it was, so nothing is lost by trying to tick the
        // reminder.
        QCOMPARE(f.store->reminder(id)->data.serial(), serial);
    }

    // Both notes have about 2 to the power 20 characters, 1,048,576, in one paragraph. The first
    // has no place to break a line, the second has a blank after each word.
    void longNoteDoesNotFreezeTheWindow_data()
    {
        QTest::addColumn<QString>("note");
        QTest::newRow("1 MB without blanks") << QString(1 << 20, u'x');
        QString words;
        while (words.size() < (1 << 20))
            words += u"promemoria "_s;
        QTest::newRow("1 MB of words in one paragraph") << words;
    }
    void longNoteDoesNotFreezeTheWindow()
    {
        QFETCH(QString, note);
        AlertFixture f(at(14, 10, 1));
        f.add(at(14, 9), u"Singolo"_s, false, 0, note);
        QElapsedTimer clock;
        clock.start();
        f.window->showDueList();
        auto *memo = f.window->findChild<QPlainTextEdit *>(u"DBMemo1"_s);
        // Showing the window may postpone layout and painting. Grabbing forces both to happen
        // inside the measured time.
        memo->grab(); // laid out and painted
        // It took minutes; an alert must not wait behind one note.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        // Only line breaks were added; not a character is lost.
        const QString shown = memo->toPlainText();
        // Undoes the breaks to compare with the original. In the note with words a break took the
        // place of a blank, so turning it back into a blank is enough. In the note without blanks
        // the breaks were inserted, so the blanks made from them are removed.
        QString joined = shown;
        joined.replace(u'\n', u' ');
        QString original = note;
        if (!note.contains(u' '))
            joined.remove(u' ');
        QCOMPARE(joined, original);
        // The limit that keeps layout fast: no line longer than 2000 characters. The note without
        // blanks thus becomes 525 lines, 524 full ones and a rest of 576 characters.
        for (const QString &line : shown.split(u'\n'))
            QVERIFY(line.size() <= 2000);
    }

    // Short lines and their own breaks stay untouched. A line of 3001 characters is broken at its
    // blank, which the break replaces, although that leaves 1500 instead of 2000. Without a blank
    // the cut falls at the limit: 4500 becomes 2000, 2000 and 500.
    void displayNoteKeepsShortNotesAndBreaksAtBlanks()
    {
        QCOMPARE(AlertWindow::displayNote(u"Pagare la bolletta\nentro lunedì"_s),
                 u"Pagare la bolletta\nentro lunedì"_s);
        const QString line = QString(1500, u'a') + u' ' + QString(1500, u'b');
        QCOMPARE(AlertWindow::displayNote(line), QString(1500, u'a') + u'\n' + QString(1500, u'b'));
        QCOMPARE(AlertWindow::displayNote(QString(4500, u'c')),
                 QString(2000, u'c') + u'\n' + QString(2000, u'c') + u'\n' + QString(500, u'c'));
    }

    // An alert may appear in the middle of typing. If it took the focus, the next Space or Enter
    // could tick a reminder that nobody has read.
    void alertComesUpWithoutTakingTheKeyboard()
    {
        AlertFixture f(at(14, 10, 1));
        QLineEdit other; // the program the user is typing in
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        const qint64 id = f.add(at(14, 9));
        f.cycle().tick();
        QVERIFY(f.window->isVisible());
        QVERIFY(f.window->testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(QApplication::activeWindow(), &other);
        // Sent to whatever has the focus after the alert. The reminder stays unticked, and the
        // blank in the text field shows where the Space went; Enter adds no text there.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(f.window->isVisible());
        QVERIFY(!f.store->reminder(id)->fatto);
        QCOMPARE(other.text(), u" "_s);
    }

    // Closing through the window manager hides to the tray if there is one. Without a tray it
    // would end the program and its alerts, so it asks first, and No leaves the window where it
    // was.
    void windowManagerCloseHidesOrAsks_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("ends");
        QTest::newRow("with a tray: hidden to the tray") << true << false << false;
        QTest::newRow("no tray, answer No") << false << false << false;
        QTest::newRow("no tray, answer Yes") << false << true << true;
    }
    void windowManagerCloseHidesOrAsks()
    {
        QFETCH(bool, tray);
        QFETCH(bool, answer);
        QFETCH(bool, ends);
        AlertFixture f(at(14, 10, 1));
        f.add(at(14, 9));
        f.window->setTrayAvailable(tray);
        f.window->showDueList();
        QSignalSpy closed(f.window.get(), &AlertWindow::closed);
        if (!tray)
            MessageBox::setNextAnswer(answer);
        f.window->close(); // what Alt+F4 does
        QCOMPARE(MessageBox::shownCount(), tray ? 0 : 1);
        if (!tray)
            QCOMPARE(MessageBox::lastText(), u"Chiudere Kelvarin? Gli avvisi non verranno più mostrati."_s);
        QCOMPARE(closed.count(), ends ? 1 : 0);
        // Still visible in one case only: no tray and the answer No. With a tray it is hidden, and
        // after Yes the program ends.
        QCOMPARE(f.window->isVisible(), !tray && !ends);
        QCOMPARE(f.window->isTrayVisible(), tray);
        if (tray) // hidden like minimising: the due list stays open
            QVERIFY(f.cycle().isDueListOpen());
    }

    // Unlike closing the window, the Esci command states the wish to quit, so it ends the program
    // without a question, tray or not.
    void esciQuitsWithoutAsking_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("with a tray") << true;
        QTest::newRow("without a tray") << false;
    }
    void esciQuitsWithoutAsking()
    {
        QFETCH(bool, tray);
        AlertFixture f(at(14, 10, 1));
        f.window->setTrayAvailable(tray);
        f.window->showDueList();
        QSignalSpy closed(f.window.get(), &AlertWindow::closed);
        f.window->quitProgram();
        QCOMPARE(closed.count(), 1);
        QCOMPARE(MessageBox::shownCount(), 0);
    }

    // With a tray the window is a tool window, which normally has no taskbar entry. Without one it
    // becomes an ordinary window so that it can be found there, and its frameless and on-top flags
    // must survive the change.
    void withoutTrayTheWindowIsOnTheTaskbar()
    {
        AlertFixture f(at(14, 10, 1));
        // The type is compared as a whole under the mask. Qt::Tool contains the bit of Qt::Window,
        // so testing for that bit alone would be true in both states.
        const auto type = [&] { return f.window->windowFlags() & Qt::WindowType_Mask; };
        QCOMPARE(type(), Qt::Tool);
        f.window->setTrayAvailable(false);
        f.window->enterTray();
        QCOMPARE(type(), Qt::Window);
        QVERIFY(f.window->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(f.window->windowFlags() & Qt::WindowStaysOnTopHint);
        // Minimised it stays on the taskbar, and the next alert restores it.
        f.window->showMinimized();
        // A minimised window still counts as visible in Qt, so isMinimized is what shows that the
        // tick restored it.
        QVERIFY(f.window->isVisible());
        f.add(at(14, 9));
        f.cycle().tick();
        QVERIFY(!f.window->isMinimized());
        f.window->setTrayAvailable(true);
        // Qt hides a window whose flags are changed, so the switch has to show it again if it was
        // up.
        QCOMPARE(type(), Qt::Tool);
        QVERIFY(f.window->isVisible()); // changing the type does not hide it
    }

    // Follows a tray that appears or vanishes while the program runs. Its arrival leaves an open
    // window alone but allows it to be hidden again; its loss brings the window back.
    void trayThatComesOrGoesIsFollowed()
    {
        AlertFixture f(at(14, 10, 1));
        f.window->hide();
        f.window->setTrayAvailable(false);
        f.window->enterTray();
        QVERIFY(f.window->isVisible());
        f.window->trayAvailabilityChanged(true);
        QVERIFY(f.window->isVisible()); // left as it was
        f.window->hideAndCloseDueList();
        QVERIFY(!f.window->isVisible());
        QVERIFY(f.window->isTrayVisible());
        // The tray goes: the window is the only way back to the program.
        const qint64 id = f.add(at(14, 9));
        // The reminder was added without a tick. That it is shown means the returning window has
        // read the due list again.
        f.window->trayAvailabilityChanged(false);
        QVERIFY(f.window->isVisible());
        QVERIFY(!f.window->isTrayVisible());
        QCOMPARE(f.shownId(), id);
        f.window->hideAndCloseDueList();
        QVERIFY(f.window->isVisible());
    }

    // The balloon comes once, on a first start, as soon as there is an icon for it. Later starts
    // stay quiet.
    void firstStartBalloonSaysWhereKelvarinLives_data()
    {
        QTest::addColumn<bool>("firstStart");
        QTest::addColumn<bool>("trayAtStart");
        QTest::addColumn<int>("balloons");
        QTest::newRow("first start with a tray") << true << true << 1;
        QTest::newRow("first start, the tray comes later") << true << false << 1;
        QTest::newRow("later start") << false << true << 0;
    }
    void firstStartBalloonSaysWhereKelvarinLives()
    {
        QFETCH(bool, firstStart);
        QFETCH(bool, trayAtStart);
        QFETCH(int, balloons);
        AlertFixture f(at(14, 10, 1));
        f.window->hide();
        // The icon is hidden at the start, so that its first appearance happens after the spy is
        // in place.
        f.window->trayIcon()->hide();
        QSignalSpy spy(f.window.get(), &AlertWindow::balloonShown);
        f.window->setFirstStart(firstStart);
        f.window->setTrayAvailable(trayAtStart);
        f.window->enterTray();
        if (!trayAtStart) {
            QCOMPARE(spy.count(), 0); // no icon to speak from
            // The tray's arrival leaves the window open, so hiding it is what brings the icon into
            // view, and with it the balloon.
            f.window->trayAvailabilityChanged(true);
            f.window->hideAndCloseDueList();
        }
        f.window->showDueList();
        f.window->hideAndCloseDueList(); // the icon shows again: said only once
        QCOMPARE(spy.count(), balloons);
        if (balloons)
            QCOMPARE(spy.first().first().toString(),
                     u"Kelvarin è attivo nell'area di notifica: gli avvisi compariranno qui."_s);
    }

    // If the due list cannot be read, the old row must go, or the user could tick something that
    // is no longer known to be true. The tick button is disabled along with it, and the reason
    // takes the message line.
    void failedReadDropsTheStaleRowAndSaysWhy()
    {
        AlertFixture f(at(14, 10, 1));
        const qint64 id = f.add(at(14, 9));
        f.window->showDueList();
        QCOMPARE(f.shownId(), id);
        // The tick under test is to run as an ordinary one, not as the first check of a run.
        f.cycle().setFirstCheck(false);
        f.store->close(); // statement 4 fails
        f.cycle().tick();
        QCOMPARE(f.label(), u"Record 0 di 0"_s);
        QVERIFY(!f.window->findChild<QPushButton *>(u"Button1"_s)->isEnabled());
        QVERIFY(f.window->findChild<QPlainTextEdit *>(u"DBMemo1"_s)->toPlainText().isEmpty());
        QCOMPARE(f.message(), f.cycle().readError());
        QVERIFY(!f.message().trimmed().isEmpty());
        // The reason stays (it is no 5-second note) until a tick reads again.
        QVERIFY(!f.cycle().messageTimer().isActive());
        QVERIFY(f.store->open().ok());
        // The first tick that can read again removes the reason and brings the reminder back
        // without further help.
        f.cycle().tick();
        QCOMPARE(f.message(), u"   "_s);
        QCOMPARE(f.label(), u"Record 1 di 1"_s);
    }

    // The line is one text line high: a message of several lines (an error
    // with its detail, two problems at start) must not be cut through the
    // middle of its lines, nor lose its start when it is long.
    void multiLineMessageReadsOnOneLine_data()
    {
        // The shown column is just the beginning of the expected line, because the place where a
        // long text is cut depends on the font. Line breaks turn into " — ".
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("error with detail")
            << u"Errore del database.\ndisk I/O error"_s << u"Errore del database. — disk I/O error"_s;
        QTest::newRow("long")
            << (u"Il backup del database non è riuscito.\ndatabase or disk is full\n"_s
                + u"Impostazioni non salvate: kelvarin.ini è rimasto com'era."_s)
            << u"Il backup del database non è riuscito. — database"_s;
    }
    void multiLineMessageReadsOnOneLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        AlertFixture f(at(14, 10, 1));
        f.window->reportProblem(text);
        auto *line = f.window->findChild<QLabel *>(u"Messaggio"_s);
        QVERIFY2(f.message().startsWith(shown), qPrintable(f.message()));
        QVERIFY(!f.message().contains(u'\n'));
        QVERIFY(line->fontMetrics().horizontalAdvance(f.message()) <= line->contentsRect().width());
        // The tooltip keeps the original text with its line breaks, so what is cut from the line
        // can still be read.
        QCOMPARE(f.messageTip(), text);
    }

    // The reminder changes after the list was opened, so the window still offers it when the tick
    // comes. The tick must look at the database first and not act on the list's old state. The
    // first three changes share one message, since in each the reminder is no longer due.
    void spuntaActsOnWhatTheDatabaseHolds_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        QTest::newRow("ticked elsewhere") << u"done"_s << u"Il promemoria era già stato spuntato"_s;
        QTest::newRow("deleted elsewhere") << u"deleted"_s << u"Il promemoria era già stato spuntato"_s;
        QTest::newRow("moved to a later date elsewhere") << u"moved"_s << u"Il promemoria era già stato spuntato"_s;
        QTest::newRow("database unreadable") << u"closed"_s << u"Impossibile rileggere il promemoria"_s;
    }
    void spuntaActsOnWhatTheDatabaseHolds()
    {
        QFETCH(QString, change);
        QFETCH(QString, message);
        AlertFixture f(at(14, 10, 1));
        const qint64 id = f.add(at(14, 9), u"Settimanale"_s);
        f.window->showDueList();
        if (change == u"done")
            QVERIFY(f.store->markDone(id).ok());
        else if (change == u"deleted")
            QVERIFY(f.store->deleteReminder(id).ok());
        else if (change == u"moved")
            QVERIFY(f.store->moveToDate(id, at(30, 9)).ok());
        else
            f.store->close();
        f.window->tickShown();
        QVERIFY2(f.message().startsWith(message), qPrintable(f.message()));
        if (change != u"closed") { // a database error is as long as the database makes it
            auto *line = f.window->findChild<QLabel *>(u"Messaggio"_s);
            QVERIFY(line->fontMetrics().horizontalAdvance(f.message()) <= line->width());
        }
        QCOMPARE(MessageBox::shownCount(), 0);
        if (change == u"closed")
            QVERIFY(f.store->open().ok());
        // Had the tick gone by the old list, the weekly reminder would have been stepped on from a
        // date already moved. The 30th must stay.
        if (change == u"moved") // not stepped a second time
            QCOMPARE(f.store->reminder(id)->data, at(30, 9));
        // With the database closed the list cannot be read again, so this is checked for the other
        // three changes.
        if (change != u"closed") {
            QCOMPARE(f.label(), u"Record 0 di 0"_s); // the list was read again
            QVERIFY(!f.window->findChild<QPushButton *>(u"Button1"_s)->isEnabled());
        }
    }

    // Sets two kinds of message apart: a problem stays without a timer until a tick reads the
    // database successfully, while a plain note starts the five-second timer.
    void problemStaysUntilTheNextGoodTick()
    {
        AlertFixture f(at(14, 10, 1));
        f.cycle().setFirstCheck(false);
        f.window->reportProblem(u"Nessun dispositivo audio"_s);
        QCOMPARE(f.message(), u"Nessun dispositivo audio"_s);
        QVERIFY(!f.cycle().messageTimer().isActive());
        f.cycle().tick(); // nothing due, the database answers
        QCOMPARE(f.message(), u"   "_s);
        // A plain note still goes after five seconds.
        f.cycle().showMessage(u"Database compattato"_s);
        QVERIFY(f.cycle().messageTimer().isActive());
    }

    // The rows pair a control and a key with an effect. Enter on the main keyboard and on the
    // keypad are different key codes in Qt, so both are tried.
    void keysPressTheFocusedButton_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("effect");
        QTest::newRow("Enter on Spunta") << u"Button1"_s << int(Qt::Key_Return) << u"ticked"_s;
        QTest::newRow("keypad Enter on Spunta") << u"Button1"_s << int(Qt::Key_Enter) << u"ticked"_s;
        QTest::newRow("Space on Spunta") << u"Button1"_s << int(Qt::Key_Space) << u"ticked"_s;
        QTest::newRow("Enter on next") << u"DBNavigator1Next"_s << int(Qt::Key_Return) << u"second row"_s;
        QTest::newRow("Space on next") << u"DBNavigator1Next"_s << int(Qt::Key_Space) << u"second row"_s;
        QTest::newRow("Enter on the hide button") << u"SpeedButton1"_s << int(Qt::Key_Return) << u"hidden"_s;
        // Sent to the note field, which handles many keys itself, to show that Escape still gets
        // through to the window.
        QTest::newRow("Escape anywhere") << u"DBMemo1"_s << int(Qt::Key_Escape) << u"hidden"_s;
    }
    void keysPressTheFocusedButton()
    {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(QString, effect);
        AlertFixture f(at(14, 10, 1));
        const qint64 newer = f.add(at(14, 9));
        f.add(at(14, 8));
        f.window->showDueList();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        auto *target = f.window->findChild<QWidget *>(control);
        target->setFocus(Qt::TabFocusReason);
        // The key goes to the control that has just received the focus, as it would from the
        // keyboard. Row 1 is the newer reminder, so that is the one a press on Spunta ticks.
        QTest::keyClick(target, Qt::Key(key));
        if (effect == u"ticked")
            QTRY_VERIFY(f.store->reminder(newer)->fatto);
        else if (effect == u"second row")
            QTRY_COMPARE(f.label(), u"Record 2 di 2"_s);
        else
            QTRY_VERIFY(!f.window->isVisible() && f.window->isTrayVisible());
    }

    // Someone using the keyboard must see where the focus is. The test walks the tab order and
    // compares pictures of the window with and without the focus on a control.
    void everyControlInTheTabOrderShowsItsFocus()
    {
        AlertFixture f(at(14, 10, 1));
        f.add(at(14, 9));
        f.add(at(14, 8));
        f.add(at(14, 7));
        f.window->showDueList();
        f.window->findChild<QToolButton *>(u"DBNavigator1Next"_s)->click(); // all four enabled
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        QList<QWidget *> chain;
        // The focus chain is a ring that leads back to the window, which ends the loop. Hidden or
        // disabled controls and those Tab does not stop at are left out.
        for (QWidget *w = f.window->nextInFocusChain(); w != f.window.get(); w = w->nextInFocusChain()) {
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(f.window.get()) && w->isEnabled())
                chain << w;
        }
        QCOMPARE(chain.first()->objectName(), u"DBMemo1"_s); // Space there only scrolls
        QVERIFY(chain.size() >= 7);
        for (QWidget *w : chain) {
            // The first picture needs the focus somewhere else: on the last control of the chain,
            // or on the first when the last is the one being examined.
            chain.last() == w ? chain.first()->setFocus() : chain.last()->setFocus();
            const QImage without = f.window->grab().toImage();
            w->setFocus(Qt::TabFocusReason);
            const QImage with = f.window->grab().toImage();
            // The ring of pixels around the control changes.
            const QRect r = QRect(w->mapTo(f.window.get(), QPoint(0, 0)), w->size()).adjusted(-1, -1, 0, 0);
            int changed = 0;
            for (int x = r.left(); x <= r.right() + 1; ++x)
                for (int y : {r.top(), r.bottom() + 1})
                    changed += with.pixel(x, y) != without.pixel(x, y);
            // More than four changed pixels are required, so a few stray ones are not taken for a
            // focus frame.
            QVERIFY2(changed > 4, qPrintable(w->objectName()));
        }
    }

    // The wording follows the number: plural, singular and a sentence of its own for none. The
    // done weekly reminder is kept and must not enter the count, so twelve singles give 12 and not
    // 13.
    void purgeAndCompactionSayWhatTheyDid_data()
    {
        QTest::addColumn<int>("doneOneOffs");
        QTest::addColumn<QString>("message");
        QTest::newRow("twelve") << 12 << u"Eliminati 12 eventi singoli spuntati"_s;
        QTest::newRow("one") << 1 << u"Eliminato 1 evento singolo spuntato"_s;
        QTest::newRow("none") << 0 << u"Nessun evento singolo spuntato da eliminare"_s;
    }
    void purgeAndCompactionSayWhatTheyDid()
    {
        QFETCH(int, doneOneOffs);
        QFETCH(QString, message);
        AlertFixture f(at(20, 9));
        for (int i = 0; i < doneOneOffs; ++i)
            QVERIFY(f.store->markDone(f.add(at(1, 9))).ok());
        QVERIFY(f.store->markDone(f.add(at(1, 9), u"Settimanale"_s)).ok()); // kept, not counted
        f.window->showDueList();
        f.window->purgeTickedOneOffs();
        QCOMPARE(f.message(), message);
        QVERIFY(f.cycle().messageTimer().isActive());
        // The purge's note is still on the line with its timer running. The compaction's own note
        // has to replace it, even though the compaction ends with a tick.
        f.window->compactDatabase();
        QCOMPARE(f.message(), u"Database compattato"_s);
    }

    // Judges the menus by the pixels drawn, since a style can ignore a palette that looks right
    // when asked.
    void menusAreReadableAndSitOnTheWindow()
    {
        AlertFixture f(at(14, 10, 1));
        f.window->showDueList();
        const QColor background = f.window->palette().color(QPalette::Window);
        auto *bar = f.window->findChild<QMenuBar *>(u"ActionMainMenuBar1"_s);
        const QImage barImage = bar->grab().toImage();
        // Outside the menu titles' letters the bar is the window's own colour:
        // no grey strip, no box behind a title.
        for (QAction *a : bar->actions()) {
            // One pixel inside the corner of an item lies outside the letters, so a box drawn
            // behind the title would show there.
            const QRect item = bar->actionGeometry(a);
            QCOMPARE(QColor(barImage.pixel(item.left() + 1, item.top() + 1)), background);
        }
        for (int x = 0; x < barImage.width(); ++x)
            QCOMPARE(QColor(barImage.pixel(x, barImage.height() - 1)), background);

        // "Gestione promemoria..." is disabled until the editor exists.
        QAction *agendaMenu = bar->actions().at(1);
        QMenu *agenda = agendaMenu->menu();
        QAction *editor = actionNamed(f.window.get(), u"Action4"_s);
        QVERIFY(!editor->isEnabled());
        // popup returns at once, unlike exec, so the test can wait for the menu and take its
        // picture while it is open.
        agenda->popup(f.window->mapToGlobal(QPoint(20, 25)));
        QVERIFY(QTest::qWaitForWindowExposed(agenda));
        const QImage menuImage = agenda->grab().toImage();
        const QRect item = agenda->actionGeometry(editor);
        const QColor menuBackground(menuImage.pixel(item.left() + 2, item.top() + 1));
        // Letter edges are blended with the background, so the darkest pixel stands for the text
        // colour. The search starts at 1.0, the luminance of white. It needs dark text on a
        // lighter ground.
        double darkest = 1.0;
        for (int x = item.left(); x <= item.right(); ++x)
            for (int y = item.top(); y <= item.bottom(); ++y)
                darkest = std::min(darkest, luminance(QColor(menuImage.pixel(x, y))));
        // The contrast ratio is (lighter + 0.05) / (darker + 0.05), from 1 for equal colours to 21
        // for black on white. The item is disabled here, so even its paler text has to reach 4.5.
        const double contrast = (luminance(menuBackground) + 0.05) / (darkest + 0.05);
        QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
        agenda->hide();
    }

    // Contrast of the darkest pixel of rect in image against the background.
    static double pixelContrast(const QImage &image, const QRect &rect, const QColor &background)
    {
        // The orange (255, 136, 0) on white would give 1.05 / 0.439, about 2.4. If no pixel is
        // darker than the background, the result is at most 1, so text that was not drawn also
        // fails the 4.5 limit.
        double darkest = 1.0;
        for (int x = rect.left(); x <= rect.right(); ++x)
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                darkest = std::min(darkest, luminance(QColor(image.pixel(x, y))));
        return (luminance(background) + 0.05) / (darkest + 0.05);
    }

    // The layout's orange by default; every text raised to 4.5:1 in the
    // high-contrast look, measured on the pixels drawn.
    void textsFollowTheLook_data()
    {
        QTest::addColumn<bool>("high");
        QTest::newRow("default look") << false;
        QTest::newRow("high contrast") << true;
    }

    // Runs the same measurements in both looks, on labels, note, menu bar and an open menu. The
    // default look is checked as well, so that raising the contrast cannot quietly change the
    // normal colours.
    void textsFollowTheLook()
    {
        QFETCH(bool, high);
        AlertFixture f(at(14, 10, 1));
        f.add(at(14, 9), u"Singolo"_s, false, 0, u"Dentista alle nove"_s);
        f.settings->setHighContrast(high);
        f.window->showDueList();
        const QColor tip = f.window->palette().color(QPalette::ToolTipBase);
        // The default look must stay below 3.0 and high contrast must reach 4.5. A failed check
        // inside the lambda returns from the lambda alone: the test is marked as failed but goes
        // on to the next control.
        auto check = [&](const char *what, const QImage &image, const QRect &rect,
                         const QColor &background) {
            const double ratio = pixelContrast(image, rect, background);
            if (high)
                QVERIFY2(ratio >= 4.5, qPrintable(u"%1: %2"_s.arg(QLatin1String(what)).arg(ratio)));
            else
                QVERIFY2(ratio < 3.0, qPrintable(u"%1: %2"_s.arg(QLatin1String(what)).arg(ratio)));
        };
        for (const char *name : {"DBText1", "DBText3", "Label1"}) {
            auto *l = f.window->findChild<QLabel *>(QLatin1String(name));
            QVERIFY(!l->text().trimmed().isEmpty());
            if (!high)
                QCOMPARE(l->palette().color(QPalette::WindowText), QColor(255, 136, 0));
            check(name, l->grab().toImage(), l->rect(), tip);
        }
        auto *memo = f.window->findChild<QPlainTextEdit *>(u"DBMemo1"_s);
        // The note's text is drawn on the viewport of the text field, so that is grabbed; the
        // frame around it would disturb the search for the darkest pixel.
        check("DBMemo1", memo->viewport()->grab().toImage(), memo->viewport()->rect(), tip);

        auto *bar = f.window->findChild<QMenuBar *>(u"ActionMainMenuBar1"_s);
        const QImage barImage = bar->grab().toImage();
        check("menu bar", barImage, bar->actionGeometry(bar->actions().at(0)), tip);
        QMenu *file = bar->actions().at(0)->menu();
        file->popup(f.window->mapToGlobal(QPoint(20, 25)));
        QVERIFY(QTest::qWaitForWindowExposed(file));
        const QImage menuImage = file->grab().toImage();
        const QRect item = file->actionGeometry(actionNamed(f.window.get(), u"Action3"_s));
        // A menu has its own background, so it is read from a pixel near the item's corner instead
        // of from the palette.
        check("menu item", menuImage, item,
              QColor(menuImage.pixel(item.left() + 2, item.top() + 1)));
        file->hide();

        // Switched while the window is up: the texts follow at once.
        f.settings->setHighContrast(!high);
        auto *label1 = f.window->findChild<QLabel *>(u"Label1"_s);
        // After the switch the orange must be there exactly if the test began in high contrast, so
        // the comparison with the old value of high covers both directions.
        QCOMPARE(label1->palette().color(QPalette::WindowText) == QColor(255, 136, 0), high);
    }

    // Quitting has to remove the icon as well as the window. An icon left behind would offer a
    // program that is no longer there.
    void closingRemovesTheTrayIcon()
    {
        AlertFixture f(at(14, 10, 1));
        QSignalSpy spy(f.window.get(), &AlertWindow::closed);
        f.window->showDueList();
        f.window->quitProgram();
        QCOMPARE(spy.count(), 1);
        QVERIFY(!f.window->isVisible());
        QVERIFY(!f.window->isTrayVisible());
    }
};

QTEST_MAIN(TestAlertWindow)
#include "tst_alertwindow.moc"
