#include "alerts/alertcycle.h"
#include "programfixture.h"
#include "alerts/alertwindow.h"
#include "app/startup.h"
#include "options/optionswindow.h"
#include "rules/clock.h"
#include "shell/messagebox.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace kelvarin;

// The options window as the running program has it: opened from the alert
// window's command, its changes reaching their consumers without a restart.
class TestOptionsWiring : public QObject
{
    Q_OBJECT

private:
    test::ProgramHome m_program;
    // Friday 18 December 2026, 10:00:30.
    FakeClock m_clock{DateTime::encode(2026, 12, 18, 10, 0, 30)};

    QString dataFolder() const { return m_program.dataFolder(); }

    static OptionsWindow *openOptions(Startup &startup)
    {
        startup.alertWindow()->openOptions();
        OptionsWindow *options = startup.optionsWindow();
        if (!options || !options->isVisible())
            qFatal("the options window did not open");
        return options;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_program.setUp(), "no home folder or template not built");
        // Start at login answered before: the first starts here ask nothing.
        QVERIFY(QDir().mkpath(m_program.path() + u"/.config/autostart"_s));
        QFile entry(m_program.path() + u"/.config/autostart/kelvarin.desktop"_s);
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nExec=kelvarin\nHidden=true\n");
    }

    void init() { m_program.reset(); }

    void optionsOpenBesideTheAlertWindow()
    {
        Startup startup(m_clock, m_program.programFolder());
        QCOMPARE(startup.run({}), Startup::Running);
        AlertWindow *alert = startup.alertWindow();
        OptionsWindow *options = openOptions(startup);
        QCOMPARE(options->pos(), QPoint(alert->x() + alert->width() + 1, alert->y()));
    }

    // "Spunta" on a working-day daily reminder due on a Friday: the next
    // occurrence skips Saturday only while the box says it is a holiday.
    void saturdayOptionReachesTheNextTick_data()
    {
        QTest::addColumn<bool>("saturdayHoliday");
        QTest::addColumn<QDate>("next");
        QTest::newRow("Saturday a holiday") << true << QDate(2026, 12, 21);
        QTest::newRow("Saturday a working day") << false << QDate(2026, 12, 19);
    }

    void saturdayOptionReachesTheNextTick()
    {
        QFETCH(bool, saturdayHoliday);
        QFETCH(QDate, next);
        Startup startup(m_clock, m_program.programFolder());
        QCOMPARE(startup.run({}), Startup::Running);
        {
            auto db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"seed"_s);
            db.setDatabaseName(dataFolder() + u"/Zol.mdb"_s);
            QVERIFY(db.open());
            QSqlQuery q(db);
            q.prepare(u"insert into zol (Data, Note, Tipo, Visto, Fatto, ggant) "
                      "values (?, 'Badge', 'Giornaliero (lavorativo)', 0, 0, 0)"_s);
            q.addBindValue(DateTime::encode(2026, 12, 18, 9, 0).serial());
            QVERIFY(q.exec());
        }
        QSqlDatabase::removeDatabase(u"seed"_s);

        OptionsWindow *options = openOptions(startup);
        auto *box = options->findChild<QCheckBox *>(u"CheckBox6"_s);
        QVERIFY(box->isChecked()); // first start: a holiday
        if (!saturdayHoliday)
            box->click();
        // Still open: the option is live before the file is written.
        QVERIFY(options->isVisible());

        AlertCycle &cycle = startup.alertWindow()->cycle();
        cycle.tick();
        QCOMPARE(cycle.dueList().count(), 1);
        const TickResult result = cycle.tickCurrent();
        QCOMPARE(result.outcome, TickResult::Outcome::Moved);
        QVERIFY(result.next);
        QCOMPARE(result.next->date(), next);
    }

    void snoozeOptionsSetTheSnoozeTimerAtClose()
    {
        Startup startup(m_clock, m_program.programFolder());
        QCOMPARE(startup.run({}), Startup::Running);
        QTimer &snoozer = startup.alertWindow()->cycle().snoozer();
        QVERIFY(!snoozer.isActive());

        OptionsWindow *options = openOptions(startup);
        options->findChild<QCheckBox *>(u"CheckBox2"_s)->click();
        auto *arrows = options->findChild<QSpinBox *>(u"UpDown1"_s);
        QTest::keyClick(arrows, Qt::Key_Up);
        QTest::keyClick(arrows, Qt::Key_Up);
        QVERIFY(!snoozer.isActive()); // the timer waits for the close
        options->findChild<QPushButton *>(u"Button4"_s)->click();
        QVERIFY(snoozer.isActive());
        QCOMPARE(snoozer.interval(), 15 * 60'000);

        // Switched off again, the timer stops at the next close.
        openOptions(startup);
        options->findChild<QCheckBox *>(u"CheckBox2"_s)->click();
        options->findChild<QPushButton *>(u"Button4"_s)->click();
        QVERIFY(!snoozer.isActive());
        QCOMPARE(MessageBox::shownCount(), 0);
    }
};

QTEST_MAIN(TestOptionsWiring)
#include "tst_optionswiring.moc"
