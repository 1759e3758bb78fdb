// Runs on a real X server (xvfb-run): the activation moves there after the
// tick handler has returned, which the offscreen platform cannot show.
#include "alerts/alertcycle.h"
#include "../support/fakeclock.h"
#include "alerts/alertwindow.h"
#include "app/startup.h"
#include "editor/remindereditor.h"
#include "editor/timepicker.h"
#include "rules/clock.h"
#include "shell/messagebox.h"
#include "store/reminderstore.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

using namespace kelvarin;
using namespace Qt::StringLiterals;

class TestPickerFocus : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    FakeClock m_clock{DateTime::fromQDateTime(QDateTime::currentDateTime())};

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + u"/.config"_s).toUtf8());
        MessageBox::setSuppressed(true);
    }

    // A tick that finds a new due reminder brings the alert window to the
    // front while the time picker is open: the picker stays open and takes
    // the focus back. A window the user activates afterwards still closes it.
    void pickerSurvivesARealTick()
    {
        // A database with one due reminder nobody has seen yet.
        const QString data = m_home.path() + u"/Documents/Kelvarin_data"_s;
        QVERIFY(QDir().mkpath(data));
        {
            ReminderStore seed(data);
            QVERIFY(seed.createDatabase(QStringLiteral(KELVARIN_BIN_DIR) + u"/Zol.mdb"_s).ok());
            QVERIFY(seed.open().ok());
            Reminder r;
            r.data = DateTime(m_clock.now().serial() - 1.0 / 24);
            r.note = u"Scadenza"_s;
            QVERIFY(seed.insertReminder(r));
            r.data = DateTime::encode(2030, 6, 1, 9, 15, 0);
            r.note = u"Futuro"_s;
            QVERIFY(seed.insertReminder(r));
        }

        Startup startup(m_clock, QStringLiteral(KELVARIN_BIN_DIR));
        QCOMPARE(startup.run({}), Startup::Running);
        AlertWindow *alert = startup.alertWindow();
        ReminderEditor *editor = startup.editor();
        QVERIFY(editor);
        // No tick until the test starts one.
        alert->cycle().minuteTimer().stop();

        QAction *open = alert->trayMenu()->findChild<QAction *>(u"Inserisciavviso1"_s);
        QVERIFY(open && open->isEnabled());
        open->trigger();
        QVERIFY(QTest::qWaitForWindowActive(editor));
        QCOMPARE(editor->findChild<QLineEdit *>(u"DBEdit1"_s)->text(), u"01/06/2030 09:15:00"_s);

        editor->findChild<QToolButton *>(u"SpeedButton3"_s)->click();
        TimePicker *picker = editor->timePicker();
        QVERIFY(picker);
        QVERIFY(QTest::qWaitForWindowActive(picker));
        picker->timeEdit()->setTime(QTime(17, 5));

        // The real timer, with its handler run by the event loop.
        bool raised = false;
        connect(&alert->cycle(), &AlertCycle::alertRaised, this, [&] { raised = true; });
        alert->cycle().minuteTimer().start(100);
        QTRY_VERIFY_WITH_TIMEOUT(raised, 5000);
        QVERIFY(!alert->cycle().alertBusy());
        // Past the moment the activation moved, and past the rule's time.
        QTRY_VERIFY_WITH_TIMEOUT(!alert->isRaisingItself(), AlertWindow::SelfRaiseMs + 1000);
        QVERIFY(alert->isVisible());
        QVERIFY(picker->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), picker, 3000);
        QCOMPARE(editor->findChild<QLineEdit *>(u"DBEdit1"_s)->text(), u"01/06/2030 09:15:00"_s);

        // Later the user clicks into the alert window: that closes the
        // picker, which writes its time.
        QTest::qWait(AlertWindow::SelfRaiseMs);
        alert->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(!picker->isVisible(), 3000);
        QCOMPARE(editor->findChild<QLineEdit *>(u"DBEdit1"_s)->text(), u"01/06/2030 17:05:00"_s);
        QVERIFY(editor->isEditing());
        QVERIFY(editor->close());
    }
};

QTEST_MAIN(TestPickerFocus)
#include "x11_pickerfocus.moc"
