#include "alertfixture.h"

#include "alerts/alertrules.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QToolButton>

using namespace kelvarin;
using namespace kelvarin::test;
using namespace Qt::StringLiterals;

namespace {
DateTime at(int day, int hour, int minute = 0)
{
    return DateTime::encode(2011, 9, day, hour, minute);
}

QAction *actionNamed(QWidget *w, const QString &name)
{
    return w->findChild<QAction *>(name);
}
} // namespace

class TestAlertWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy)); }
    void init()
    {
        MessageBox::reset();
        MessageBox::setSuppressed(true);
    }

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
        QCOMPARE(f.message(), u"   "_s);
        QCOMPARE(w.trayIcon()->toolTip(), u"Kelvarin"_s);
        QVERIFY(!w.trayIcon()->icon().isNull()); // our pictures are compiled in
        QCOMPARE(actionNamed(&w, u"Action2"_s)->shortcut(), QKeySequence(Qt::Key_F1));

        // Shown, the menu bar keeps to its corner: every menu on it can be
        // reached and the hide button beside it stays on top.
        w.avvisiClick();
        auto *bar = w.findChild<QMenuBar *>(u"ActionMainMenuBar1"_s);
        QCOMPARE(bar->actions().size(), 4);
        for (QAction *a : bar->actions())
            QVERIFY2(bar->rect().contains(bar->actionGeometry(a)), qPrintable(a->text()));
        QCOMPARE(w.childAt(402, 13), w.findChild<QWidget *>(u"SpeedButton1"_s));
        w.SpeedButton1Click();

        QStringList tray;
        for (QAction *a : w.trayMenu()->actions())
            tray << (a->isSeparator() ? u"-"_s : a->text());
        QCOMPARE(tray, QStringList({u"&Gestione promemoria..."_s, u"&Mostra avvisi..."_s,
                                    u"&Calendario..."_s, u"-"_s, u"&Opzioni..."_s, u"-"_s,
                                    u"&Informazioni su Kelvarin..."_s, u"&Manuale"_s, u"-"_s,
                                    u"&Esci"_s}));
    }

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
        w.setCalendar(&calendar, [&] { ++shown; });
        QVERIFY(actionNamed(&w, u"Action5"_s)->isEnabled());
        w.Calendario1Click();
        QCOMPARE(shown, 1);
        QCOMPARE(calendar.pos(), QPoint(100 + 417 + 1, 50 + 297 + 1));

        FakeEditor editor;
        w.setEditor(&editor);
        QVERIFY(actionNamed(&w, u"Action4"_s)->isEnabled());
        w.Inserisciavviso1Click();
        QCOMPARE(editor.opens, 1);
        QCOMPARE(editor.window.pos(), QPoint(100, 50 + 297 + 1));
        editor.window.move(0, 0);
        w.Inserisciavviso1Click(); // already open: neither moved nor reopened
        QCOMPARE(editor.opens, 1);
        QCOMPARE(editor.window.pos(), QPoint(0, 0));
    }

    void showDueListWithNothingDue()
    {
        AlertFixture f(at(14, 10, 1));
        f.window->avvisiClick();
        QVERIFY(f.window->isVisible());
        QVERIFY(!f.window->isTrayVisible());
        QCOMPARE(f.label(), u"Record 0 di 0"_s);
        QVERIFY(!f.window->findChild<QPushButton *>(u"Button1"_s)->isEnabled());
    }

    void showDueListMarksNothingAndPlaysNothing()
    {
        AlertFixture f(at(14, 10, 1));
        const qint64 id = f.add(at(14, 9));
        f.window->TrayIcon1DblClick();
        QCOMPARE(f.shownId(), id);
        QVERIFY(!f.seen(id));
        QVERIFY(f.sound.events.isEmpty());
        QCOMPARE(f.window->findChild<QPlainTextEdit *>(u"DBMemo1"_s)->toPlainText(), u"Singolo"_s);
    }

    void trayClickOrDoubleClickShowsTheDueList_data()
    {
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
        Q_EMIT f.window->trayIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
        QCOMPARE(f.window->isVisible(), shows);
        QCOMPARE(f.label(), shows ? u"Record 1 di 1"_s : u"Record 0 di 0"_s);
    }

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
        f.cycle().Timer1Timer();
        QCOMPARE(f.shownId(), id);
        QCOMPARE(f.sound.events, QStringList({u"load avviso.wav"_s, u"play"_s}));
        f.window->SpeedButton1Click();
        QVERIFY(f.window->isVisible());
    }

    void navigatorMovesAndLabels()
    {
        AlertFixture f(at(14, 10, 1));
        f.add(at(14, 7));
        f.add(at(14, 8));
        f.window->avvisiClick();
        auto *first = f.window->findChild<QToolButton *>(u"DBNavigator1First"_s);
        auto *next = f.window->findChild<QToolButton *>(u"DBNavigator1Next"_s);
        QVERIFY(!first->isEnabled());
        QVERIFY(next->isEnabled());
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(f.label(), u"Record 2 di 2"_s);
        QVERIFY(!next->isEnabled());
        QVERIFY(first->isEnabled());
    }

    void tickOneOffLeavesTheListWithoutMessage()
    {
        AlertFixture f(at(14, 10, 1));
        const qint64 id = f.add(at(14, 9));
        f.add(at(14, 8), u"Settimanale"_s);
        f.window->avvisiClick();
        QCOMPARE(f.shownId(), id);
        QTest::mouseClick(f.window->findChild<QPushButton *>(u"Button1"_s), Qt::LeftButton);
        QVERIFY(f.store->reminder(id)->fatto);
        QVERIFY(!f.cycle().dueList().contains(id));
        QCOMPARE(f.label(), u"Record 1 di 1"_s);
        QCOMPARE(f.message(), u"   "_s);
        QVERIFY(!f.cycle().timerMessaggio().isActive());
        QVERIFY(f.cycle().editorRefresh());
    }

    void tickWeeklyShowsNextAlertForFiveSeconds()
    {
        AlertFixture f(at(20, 9));
        FakeEditor editor;
        f.window->setEditor(&editor);
        // Monday 5 September 2011 14:30, ticked on Tuesday 20 September.
        const qint64 id = f.add(DateTime::encode(2011, 9, 5, 14, 30), u"Settimanale"_s);
        editor.id = id;
        editor.window.show();
        editor.editing = true;
        f.window->avvisiClick();
        f.window->Button1Click();
        QCOMPARE(f.store->reminder(id)->data, DateTime::encode(2011, 9, 26, 14, 30));
        QVERIFY(f.message().startsWith(u"Prossimo avviso: "_s));
        QVERIFY2(f.message().contains(u"14:30:00"_s), qPrintable(f.message()));
        QCOMPARE(f.label(), u"Record 0 di 0"_s);
        QCOMPARE(editor.reloads, 1); // unsaved changes to the ticked reminder dropped
        QVERIFY(f.cycle().timerMessaggio().isActive());
        QCOMPARE(f.cycle().timerMessaggio().interval(), 5000);
        f.cycle().TimerMessaggioTimer();
        QCOMPARE(f.message(), u"   "_s);
        QVERIFY(!f.cycle().timerMessaggio().isActive());
    }

    void tickThatFailsKeepsTheDateAndSaysSo()
    {
        AlertFixture f(at(20, 9));
        // A monthly kind that returns to its initial day, without one.
        const qint64 id = f.add(DateTime::encode(2011, 9, 5, 14, 30), u"Mensile"_s);
        f.window->avvisiClick();
        f.window->Button1Click();
        QCOMPARE(f.store->reminder(id)->data, DateTime::encode(2011, 9, 5, 14, 30));
        QCOMPARE(MessageBox::shownCount(), 1);
        QCOMPARE(f.message(), u"   "_s);
    }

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
        const qint64 doneOneOff = f.add(at(1, 9));
        const qint64 doneWeekly = f.add(at(1, 9), u"Settimanale"_s);
        QVERIFY(f.store->markDone(doneOneOff).ok());
        QVERIFY(f.store->markDone(doneWeekly).ok());
        if (editing)
            MessageBox::setNextAnswer(answer);

        f.window->Action9Execute();
        QCOMPARE(MessageBox::shownCount(), editing ? 1 : 0);
        if (editing)
            QVERIFY(MessageBox::lastText().endsWith(u"l'azione di pulizia verrà annullata."_s));
        QCOMPARE(f.store->reminder(doneOneOff).has_value(), !purged);
        QVERIFY(f.store->reminder(doneWeekly).has_value());
        // The editor was closed (saving) and opened again around the purge.
        QCOMPARE(editor.closes, purged && editorOpen ? 1 : 0);
        QCOMPARE(editor.opens, purged && editorOpen ? 1 : 0);
        QCOMPARE(editor.window.isVisible(), editorOpen);
    }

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
        f.cycle().setFirstCheck(false);
        const qint64 id = f.add(at(20, 8), u"Singolo"_s, false, 0, u"Compattami"_s);
        if (editing)
            MessageBox::setNextAnswer(answer);

        f.window->Action1Execute();
        QCOMPARE(MessageBox::shownCount(), editing ? 1 : 0);
        QCOMPARE(editor.saves, editing && answer ? 1 : 0);
        // A compaction ends with a tick, which brings up the due reminder.
        QCOMPARE(f.window->isVisible(), compacted);
        QVERIFY(!QFileInfo::exists(f.store->dataFolder() + u"/Zol_nw.mdb"_s));
        QVERIFY(f.store->isOpen());
        QCOMPARE(f.store->reminder(id)->note, u"Compattami"_s);
    }

    void manualAndSiteOpenTheirAddresses()
    {
        AlertFixture f(at(14, 10, 1));
        QList<QUrl> opened;
        f.window->setUrlOpener([&](const QUrl &u) { opened << u; });
        f.window->Action2Execute();
        f.window->setSiteHost(u"example.org"_s);
        f.window->Action7Execute();
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened[0], QUrl::fromLocalFile(f.settings->programFolder() + u"/help/intro.html"_s));
        QCOMPARE(opened[1].toString(), u"http://example.org/software/kelvarin.asp"_s);
    }

    void programFolderHasTheManualAndSounds()
    {
        for (const char *file : {"avviso.wav", "rewind.wav", "help/intro.html"})
            QVERIFY2(QFileInfo::exists(QStringLiteral(KELVARIN_BIN_DIR "/") + QString::fromLatin1(file)),
                     file);
    }

    void missingSoundIsReportedOnceAndTheAlertStillShows()
    {
        AlertFixture f(at(14, 10, 1));
        EffectSoundPlayer player;
        QSignalSpy spy(&player, &EffectSoundPlayer::problemFound);
        AlertWindow w(*f.store, *f.settings, f.clock, player);
        connect(&player, &EffectSoundPlayer::problemFound, &w, &AlertWindow::reportProblem);
        w.setTrayAvailable(true);
        w.enterTray();
        f.add(at(14, 9));
        w.cycle().Timer1Timer(); // the program folder holds no avviso.wav
        QVERIFY(w.isVisible());
        QCOMPARE(spy.count(), 1);
        QVERIFY(w.findChild<QLabel *>(u"Messaggio"_s)->text().contains(u"avviso.wav"_s));
        w.avvisiClick();
        w.SpeedButton1Click();
        f.add(at(14, 10));
        w.cycle().Timer1Timer();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(MessageBox::shownCount(), 0); // never a modal box
    }

    void closingRemovesTheTrayIcon()
    {
        AlertFixture f(at(14, 10, 1));
        QSignalSpy spy(f.window.get(), &AlertWindow::closed);
        f.window->avvisiClick();
        f.window->Esci1Click();
        QCOMPARE(spy.count(), 1);
        QVERIFY(!f.window->isVisible());
        QVERIFY(!f.window->isTrayVisible());
    }
};

QTEST_MAIN(TestAlertWindow)
#include "tst_alertwindow.moc"
