#include "alerts/alertcycle.h"
#include "alerts/alertwindow.h"
#include "app/startup.h"
#include "calendar/dayagenda.h"
#include "calendar/monthcalendar.h"
#include "rules/clock.h"
#include "shell/instancechannel.h"
#include "settings/inifile.h"
#include "shell/messagebox.h"
#include "store/reminderstore.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <future>

using namespace kelvarin;

// Start-up against a temporary HOME: what it creates, and how every failure
// ends (a message, a non-zero status, user files untouched).
class TestStartup : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QString m_programFolder;
    FakeClock m_clock{DateTime::encode(2026, 12, 15, 10, 0, 30)};

    QString dataFolder() const
    {
        return m_home.path() + QStringLiteral("/Documents/Kelvarin_data");
    }
    QString database() const { return dataFolder() + QStringLiteral("/Zol.mdb"); }

    static QByteArray digest(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/.config")).toUtf8());
        // The instance channel lives here; other test runs must not share it.
        QDir().mkpath(m_home.path() + QStringLiteral("/run"));
        QFile::setPermissions(m_home.path() + QStringLiteral("/run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", (m_home.path() + QStringLiteral("/run")).toUtf8());
        m_programFolder = QStringLiteral(KELVARIN_BIN_DIR);
        QVERIFY2(QFile::exists(m_programFolder + QStringLiteral("/Zol.mdb")), "template not built");
        MessageBox::setSuppressed(true);
    }

    void init()
    {
        MessageBox::reset();
        MessageBox::setSuppressed(true);
        QDir(m_home.path() + QStringLiteral("/Documents")).removeRecursively();
        QFile::remove(m_home.path() + QStringLiteral("/Documents"));
    }

    void firstStartCreatesEverythingAndArmsTheCycle()
    {
        Startup startup(m_clock, m_programFolder);
        QCOMPARE(startup.run({}), Startup::Running);
        for (const char *name : {"Zol.mdb", "Zol Backup.mdb", "kelvarin.ini"})
            QVERIFY2(QFile::exists(dataFolder() + u'/' + QLatin1String(name)), name);
        AlertWindow *alert = startup.alertWindow();
        QVERIFY(alert);
        QVERIFY(alert->cycle().isStarted());
        QVERIFY(alert->cycle().firstCheck());
        // Offscreen there is no notification area: the window must stay reachable.
        QVERIFY(alert->isVisible());
        QCOMPARE(alert->windowTitle(), QStringLiteral("Kelvarin - Avvisi"));
        QCOMPARE(MessageBox::shownCount(), 0);

        // The first start's values, even though the shown window saved its place.
        QFile ini(dataFolder() + QStringLiteral("/kelvarin.ini"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        for (const char *line : {"[Suono]\nAbilitato=1\n", "[Calendario]\nSabato=1\n",
                                 "\nDataUltimoBackup=15/12/2026\n", "\nAgendaDelGiorno=2\n"})
            QVERIFY2(text.contains(line), line);
    }

    void settingsFileIsReadOnceAndSavedAtMostOnce_data()
    {
        // After a first start, the file is changed by hand; the next start
        // loads it once and saves it only when it has something to correct.
        QTest::addColumn<bool>("backupDue");
        QTest::addColumn<bool>("soundFileGone");
        QTest::addColumn<int>("saves");
        QTest::newRow("nothing to change") << false << false << 0;
        QTest::newRow("weekly backup due") << true << false << 1;
        QTest::newRow("sound file gone and backup due") << true << true << 1;
    }

    void settingsFileIsReadOnceAndSavedAtMostOnce()
    {
        QFETCH(bool, backupDue);
        QFETCH(bool, soundFileGone);
        QFETCH(int, saves);
        const QString iniPath = dataFolder() + QStringLiteral("/kelvarin.ini");
        {
            const int saved = IniFile::saveCount();
            Startup first(m_clock, m_programFolder);
            QCOMPARE(first.run({}), Startup::Running);
            QCOMPARE(IniFile::saveCount() - saved, 1); // the first start creates it in one save
        }
        QFile ini(iniPath);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QByteArray text = ini.readAll();
        ini.close();
        // Every key in the settings model's order of writing, the backup date last.
        QStringList names;
        for (const QByteArray &line : text.split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (!line.trimmed().isEmpty())
                names.append(QString::fromUtf8(eq < 0 ? line : line.left(eq)));
        }
        QCOMPARE(names.join(u' '),
                 QStringLiteral("[Suono] Abilitato Audio file Snooze file "
                                "[Snooze] Abilitato Minuti Ora Interval_ck Time_ck "
                                "[AutoBackup] Abilitato Backup file DataUltimoBackup "
                                "[Pos] x y "
                                "[Aggiornamenti] Attivo Force Modo download_dir Tipo_conn User Password "
                                "[Calendario] Sabato Lune Riepilogo "
                                "[Varie] AgendaDelGiorno FinestreDentroSchermo"));
        const QByteArray audioLine = QStringLiteral("Audio file=%1/avviso.wav\n").arg(m_programFolder).toUtf8();
        auto change = [&text](const QByteArray &from, const QByteArray &to) {
            QVERIFY(text.contains(from));
            text.replace(from, to);
        };
        if (backupDue)
            change("DataUltimoBackup=15/12/2026", "DataUltimoBackup=01/12/2026");
        if (soundFileGone)
            change(audioLine, "Audio file=/no/such/avviso.wav\n");
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(text);
        ini.close();

        const int loaded = IniFile::loadCount();
        const int saved = IniFile::saveCount();
        Startup second(m_clock, m_programFolder);
        QCOMPARE(second.run({}), Startup::Running);
        QCOMPARE(IniFile::loadCount() - loaded, 1);
        QCOMPARE(IniFile::saveCount() - saved, saves);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray after = ini.readAll();
        QVERIFY(after.contains("\nDataUltimoBackup=15/12/2026\n"));
        QVERIFY(after.contains(QByteArray(QByteArray("\n") + audioLine)));
        QVERIFY(after.contains("[Suono]\nAbilitato=1\n"));
    }

    void secondProcessGivesWayOnTheLock()
    {
        Startup first(m_clock, m_programFolder);
        QCOMPARE(first.run({}), Startup::Running);
        Startup second(m_clock, m_programFolder);
        // The same process holds the lock file, as another instance would.
        const Startup::Outcome outcome = second.run({});
        QCOMPARE(outcome, Startup::GiveWay);
        QCOMPARE(second.exitStatus(), 0);
        QCOMPARE(MessageBox::shownCount(), 0);
    }

    void secondStartShowsTheRunningWindow()
    {
        Startup startup(m_clock, m_programFolder);
        QCOMPARE(startup.run({}), Startup::Running);
        AlertWindow *alert = startup.alertWindow();
        alert->setTrayAvailable(true);
        alert->SpeedButton1Click();
        QVERIFY(!alert->isVisible());
        // The second process blocks until the running one has answered.
        auto asked = std::async(std::launch::async, [] { return InstanceChannel::askToShow(); });
        QTRY_VERIFY(alert->isVisible());
        QVERIFY(asked.get());
        QCOMPARE(alert->findChild<QLabel *>(QStringLiteral("Label1"))->text(),
                 QStringLiteral("Record 0 di 0"));
    }

    void endOfTheSessionSavesSettingsAndPlace()
    {
        Startup startup(m_clock, m_programFolder);
        QCOMPARE(startup.run({}), Startup::Running);
        const QString path = dataFolder() + QStringLiteral("/kelvarin.ini");
        // A key lost from the file, as if another program had rewritten it.
        QFile ini(path);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QByteArray text = ini.readAll();
        ini.close();
        text.replace("AgendaDelGiorno=2\n", "");
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(text);
        ini.close();
        startup.alertWindow()->move(123, 45);
        startup.shutdown();
        QVERIFY(ini.open(QIODevice::ReadOnly));
        text = ini.readAll();
        QVERIFY(text.contains("AgendaDelGiorno=2\n"));
        QVERIFY(text.contains("[Pos]\nx=123\ny=45\n"));
    }

    void updatedArgumentShowsTheMessage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("shown");
        QTest::newRow("exact") << QStringList{u"/updated"_qs} << true;
        QTest::newRow("other case") << QStringList{u"/Updated"_qs} << false;
        QTest::newRow("no slash") << QStringList{u"updated"_qs} << false;
        QTest::newRow("second argument") << QStringList{u"x"_qs, u"/updated"_qs} << false;
        QTest::newRow("none") << QStringList{} << false;
    }

    void updatedArgumentShowsTheMessage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, shown);
        Startup startup(m_clock, m_programFolder);
        QCOMPARE(startup.run(arguments), Startup::Running);
        QCOMPARE(MessageBox::shownCount(), shown ? 1 : 0);
        if (shown)
            QCOMPARE(MessageBox::lastText(),
                     QStringLiteral("Kelvarin è stato aggiornato alla versione 1.1.6."));
    }

    void dataFolderThatCannotBeMadeEndsWithStatusOne()
    {
        // Documents is a plain file, so nothing can be created below it.
        QFile blocker(m_home.path() + QStringLiteral("/Documents"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Startup startup(m_clock, m_programFolder);
        QCOMPARE(startup.run({}), Startup::Failed);
        QCOMPARE(startup.exitStatus(), 1);
        QCOMPARE(MessageBox::lastText(),
                 QStringLiteral("Non posso creare la directory! Il programma non può "
                                "proseguire e verrà chiuso"));
        QVERIFY(!startup.alertWindow());
    }

    void foreignOrDamagedDatabaseIsReportedAndLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("content");
        QByteArray jet(2048, '\0');
        jet.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB", 19));
        QTest::newRow("Jet file") << jet;
        QTest::newRow("garbage") << QByteArray(4096, 'x');
        QTest::newRow("empty file") << QByteArray();
    }

    void foreignOrDamagedDatabaseIsReportedAndLeftAlone()
    {
        QFETCH(QByteArray, content);
        QVERIFY(QDir().mkpath(dataFolder()));
        QFile f(database());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        const QByteArray before = digest(database());

        Startup startup(m_clock, m_programFolder);
        QCOMPARE(startup.run({}), Startup::Failed);
        QVERIFY(startup.exitStatus() != 0);
        QVERIFY(MessageBox::lastText().contains(QStringLiteral("non è un database di Kelvarin")));
        QCOMPARE(digest(database()), before);
        QVERIFY(!QFile::exists(dataFolder() + QStringLiteral("/Zol_nw.mdb")));
    }

    void missingTemplateIsReportedAndLeavesNothingBehind()
    {
        QTemporaryDir emptyProgramFolder;
        Startup startup(m_clock, emptyProgramFolder.path());
        QCOMPARE(startup.run({}), Startup::Failed);
        QVERIFY(startup.exitStatus() != 0);
        QVERIFY(MessageBox::lastText().contains(QStringLiteral("modello")));
        QVERIFY(!QFile::exists(database()));
    }

    void failingBackupDoesNotKeepTheDatabaseClosed()
    {
        // A settings file that asks for a weekly backup into a folder that
        // cannot exist, last done long ago.
        QVERIFY(QDir().mkpath(dataFolder()));
        QFile ini(dataFolder() + QStringLiteral("/kelvarin.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[AutoBackup]\nAbilitato=1\nBackup file=/proc/no/such/folder\n"
                  "DataUltimoBackup=01/01/2020\n");
        ini.close();
        Startup startup(m_clock, m_programFolder);
        QCOMPARE(startup.run({}), Startup::Running);
        QVERIFY(startup.alertWindow());
        QVERIFY(QFile::exists(database()));
        QCOMPARE(MessageBox::shownCount(), 0);
        // Told without a modal box, on the window's message line.
        auto *line = startup.alertWindow()->findChild<QLabel *>(QStringLiteral("Messaggio"));
        QVERIFY(line);
        QVERIFY2(line->text().contains(QStringLiteral("backup")), qPrintable(line->text()));
    }

    void agendaAtStart_data()
    {
        QTest::addColumn<QByteArray>("ini"); // empty: no settings file
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("shown");

        QTest::newRow("first start: listed, never shown") << QByteArray() << true << false;
        QTest::newRow("always") << QByteArray("[Varie]\nAgendaDelGiorno=0\n") << true << true;
        QTest::newRow("only if not empty, empty day")
            << QByteArray("[Varie]\nAgendaDelGiorno=1\n") << true << false;
        QTest::newRow("never: not even listed")
            << QByteArray("[Varie]\nAgendaDelGiorno=2\n") << false << false;
    }

    void agendaAtStart()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, listed);
        QFETCH(bool, shown);
        if (!ini.isEmpty()) {
            QVERIFY(QDir().mkpath(dataFolder()));
            QFile file(dataFolder() + QStringLiteral("/kelvarin.ini"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(ini);
        }
        Startup startup(m_clock, m_programFolder);
        QCOMPARE(startup.run({}), Startup::Running);
        DayAgenda *agenda = startup.dayAgenda();
        QVERIFY(agenda && startup.calendar());
        QCOMPARE(agenda->findChild<QLabel *>(QStringLiteral("Label3"))->text(),
                 listed ? QStringLiteral("15/12/2026") : QString());
        QCOMPARE(agenda->isVisible(), shown);
        // The tray's "Calendario..." opens the calendar on this month.
        startup.alertWindow()->Calendario1Click();
        QVERIFY(startup.calendar()->isVisible());
        QCOMPARE(startup.calendar()->findChild<QLabel *>(QStringLiteral("Label43"))->text(),
                 QStringLiteral("Dicembre 2026"));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
