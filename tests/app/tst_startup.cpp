#include "alerts/alertcycle.h"
#include "programfixture.h"
#include "alerts/alertwindow.h"
#include "app/startup.h"
#include "calendar/dayagenda.h"
#include "calendar/monthcalendar.h"
#include "desktop/autostart.h"
#include "editor/remindereditor.h"
#include "update/aboutbox.h"
#include "rules/clock.h"
#include "shell/instancechannel.h"
#include "settings/inifile.h"
#include "options/optionswindow.h"
#include "rules/clock.h"
#include "settings/inifile.h"
#include "shell/instancechannel.h"
#include "shell/messagebox.h"
#include "store/reminderstore.h"
#include "update/updateservice.h"

#include "../support/fifo.h"
#include "../support/inicounter.h"
#include "../support/smalldisk.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QTimer>
#include <QCryptographicHash>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLockFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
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
    test::ProgramHome m_program;
    FakeClock m_clock{DateTime::encode(2026, 12, 15, 10, 0, 30)};
    // A first start asks one question: whether to start at login.
    static constexpr int kAsked = 1;

    QString dataFolder() const { return m_program.dataFolder(); }
    QString database() const { return dataFolder() + QStringLiteral("/Zol.mdb"); }

    static bool libraryMapped(const char *name)
    {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
    }
    static bool networkLibraryMapped() { return libraryMapped("libQt6Network"); }

    static QByteArray digest(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_program.setUp(), "no home folder or template not built"); }

    void init()
    {
        m_program.reset();
        QFile::remove(autostartEntry());
    }

    // The network library is the network module's: a start maps none, the
    // first update check does. Runs first, before any case opens the module.
    void startMapsNoNetworkLibrary()
    {
        QVERIFY(!networkLibraryMapped());
        Startup startup(m_clock, m_program.programFolder());
        QCOMPARE(startup.run({}), Startup::Running);
        QVERIFY(!networkLibraryMapped());
        // Nor the iCalendar library, which only the sync needs.
        QVERIFY(!libraryMapped("libical"));
        QSignalSpy finished(startup.updateService(), &UpdateService::checkFinished);
        startup.updateService()->search();
        QVERIFY(networkLibraryMapped());
        QVERIFY(finished.wait(30000));
    }

    static QString autostartEntry()
    {
        return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/kelvarin.desktop");
    }

    // Asked at the first start only; Sì writes the desktop's autostart entry.
    void firstStartAsksOnceAboutStartingAtLogin_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Sì") << true;
        QTest::newRow("No") << false;
    }
    void firstStartAsksOnceAboutStartingAtLogin()
    {
        QFETCH(bool, yes);
        {
            MessageBox::setNextAnswer(yes);
            Startup first(m_clock, m_program.programFolder());
            QCOMPARE(first.run({}), Startup::Running);
            QCOMPARE(MessageBox::shownCount(), 1);
            QCOMPARE(MessageBox::lastText(), QStringLiteral("Avviare Kelvarin all'accesso?"));
            QCOMPARE(QFile::exists(autostartEntry()), yes);
            QCOMPARE(Autostart().isEnabled(), yes);
            if (yes) {
                QFile entry(autostartEntry());
                QVERIFY(entry.open(QIODevice::ReadOnly));
                QVERIFY(entry.readAll().contains(
                    QCoreApplication::applicationFilePath().toUtf8()));
            }
        }
        MessageBox::reset();
        MessageBox::setSuppressed(true);
        Startup second(m_clock, m_program.programFolder());
        QCOMPARE(second.run({}), Startup::Running);
        QCOMPARE(MessageBox::shownCount(), 0);
        QCOMPARE(QFile::exists(autostartEntry()), yes);
    }

    void firstStartWithAnEntryAlreadyThereAsksNothing()
    {
        QVERIFY(QDir().mkpath(QFileInfo(autostartEntry()).path()));
        QFile f(autostartEntry());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Desktop Entry]\nType=Application\nExec=kelvarin\nHidden=true\n");
        f.close();
        MessageBox::setNextAnswer(true);
        Startup first(m_clock, m_program.programFolder());
        QCOMPARE(first.run({}), Startup::Running);
        QVERIFY(!Autostart().isEnabled());
        QCOMPARE(MessageBox::shownCount(), 0);
    }

    // The option shows the entry as the desktop reads it and writes or
    // removes it at each click.
    void startAtLoginOptionWritesAndRemovesTheEntry_data()
    {
        QTest::addColumn<QByteArray>("entry"); // empty: none
        QTest::addColumn<bool>("shownOn");
        QTest::newRow("no entry") << QByteArray() << false;
        QTest::newRow("entry")
            << QByteArray("[Desktop Entry]\nType=Application\nExec=kelvarin\n") << true;
        QTest::newRow("entry turned off by the desktop")
            << QByteArray("[Desktop Entry]\nType=Application\nExec=kelvarin\n"
                          "X-GNOME-Autostart-enabled=false\n")
            << false;
    }
    void startAtLoginOptionWritesAndRemovesTheEntry()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, shownOn);
        // Not a first start: no question.
        QVERIFY(QDir().mkpath(dataFolder()));
        QFile ini(dataFolder() + QStringLiteral("/kelvarin.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Varie]\nAgendaDelGiorno=2\n");
        ini.close();
        if (!entry.isEmpty()) {
            QVERIFY(QDir().mkpath(QFileInfo(autostartEntry()).path()));
            QFile f(autostartEntry());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(entry);
        }
        Startup startup(m_clock, m_program.programFolder());
        QCOMPARE(startup.run({}), Startup::Running);
        QCOMPARE(MessageBox::shownCount(), 0);
        startup.optionsWindow()->show();
        auto *box = startup.optionsWindow()->findChild<QCheckBox *>(QStringLiteral("CheckBox13"));
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Avvia Kelvarin all'accesso"));
        QVERIFY(box->isEnabled());
        QCOMPARE(box->isChecked(), shownOn);
        box->click();
        QCOMPARE(Autostart().isEnabled(), !shownOn);
        QCOMPARE(QFile::exists(autostartEntry()), !shownOn);
        box->click();
        QCOMPARE(Autostart().isEnabled(), shownOn);
        startup.optionsWindow()->close();
    }

    void firstStartCreatesEverythingAndArmsTheCycle()
    {
        Startup startup(m_clock, m_program.programFolder());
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
        // The question about starting at login, and nothing else.
        QCOMPARE(MessageBox::shownCount(), kAsked);
        QCOMPARE(MessageBox::lastText(), QStringLiteral("Avviare Kelvarin all'accesso?"));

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
            const int saved = IniCounter::saves();
            Startup first(m_clock, m_program.programFolder());
            QCOMPARE(first.run({}), Startup::Running);
            QCOMPARE(IniCounter::saves() - saved, 1); // the first start creates it in one save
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
                                "[Varie] AgendaDelGiorno FinestreDentroSchermo AltoContrasto "
                                "NotificheDesktop"));
        const QByteArray audioLine = QStringLiteral("Audio file=%1/avviso.wav\n").arg(m_program.programFolder()).toUtf8();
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

        const int loaded = IniCounter::loads();
        const int saved = IniCounter::saves();
        Startup second(m_clock, m_program.programFolder());
        QCOMPARE(second.run({}), Startup::Running);
        QCOMPARE(IniCounter::loads() - loaded, 1);
        QCOMPARE(IniCounter::saves() - saved, saves);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray after = ini.readAll();
        QVERIFY(after.contains("\nDataUltimoBackup=15/12/2026\n"));
        QVERIFY(after.contains(QByteArray(QByteArray("\n") + audioLine)));
        QVERIFY(after.contains("[Suono]\nAbilitato=1\n"));
    }

    void secondProcessGivesWayOnTheLock()
    {
        Startup first(m_clock, m_program.programFolder());
        QCOMPARE(first.run({}), Startup::Running);
        Startup second(m_clock, m_program.programFolder());
        // The same process holds the lock file, as another instance would.
        const Startup::Outcome outcome = second.run({});
        QCOMPARE(outcome, Startup::GiveWay);
        QCOMPARE(second.exitStatus(), 0);
        QCOMPARE(MessageBox::shownCount(), kAsked);
    }

    // A start that gives way either reaches the running program, which shows
    // its window, or says why nothing opens; never silence.
    void givingWayReachesTheRunningProgram()
    {
        Startup first(m_clock, m_program.programFolder());
        QCOMPARE(first.run({}), Startup::Running);
        AlertWindow *alert = first.alertWindow();
        alert->setTrayAvailable(true);
        alert->hideAndCloseDueList();
        Startup second(m_clock, m_program.programFolder());
        QCOMPARE(second.run({}), Startup::GiveWay);
        // The running program answers from this thread's event loop.
        auto answered = std::async(std::launch::async, [&second] { return second.giveWay(2000); });
        QTRY_VERIFY(alert->isVisible());
        QVERIFY(answered.get());
        QCOMPARE(MessageBox::shownCount(), kAsked);
    }

    void givingWayToAHolderThatDoesNotAnswerSaysSo()
    {
        QVERIFY(QDir().mkpath(dataFolder()));
        // Another process keeps the lock (here this one, through its own
        // handle); no program listens on the channel.
        QLockFile holder(dataFolder() + QStringLiteral("/kelvarin.lock"));
        QVERIFY(holder.tryLock(0));
        Startup second(m_clock, m_program.programFolder());
        QCOMPARE(second.run({}), Startup::GiveWay);
        QCOMPARE(second.exitStatus(), 0);
        QVERIFY(!second.giveWay(300));
        QCOMPARE(MessageBox::shownCount(), 1);
        QVERIFY2(MessageBox::lastText().startsWith(QStringLiteral("Kelvarin è già in esecuzione")),
                 qPrintable(MessageBox::lastText()));
    }

    void secondStartShowsTheRunningWindow()
    {
        Startup startup(m_clock, m_program.programFolder());
        QCOMPARE(startup.run({}), Startup::Running);
        AlertWindow *alert = startup.alertWindow();
        alert->setTrayAvailable(true);
        alert->hideAndCloseDueList();
        QVERIFY(!alert->isVisible());
        // The second process blocks until the running one has answered.
        auto asked = std::async(std::launch::async, [] { return InstanceChannel::askToShow(); });
        QTRY_VERIFY(alert->isVisible());
        QVERIFY(asked.get());
        QCOMPARE(alert->findChild<QLabel *>(QStringLiteral("Label1"))->text(),
                 QStringLiteral("Record 0 di 0"));
    }

    // "Esci" ends the program through the event loop, which closes every
    // window: nothing of the settings is written then, not even the options
    // of an options window left open without its OK.
    void theEndWritesNoSettings_data()
    {
        QTest::addColumn<bool>("optionsOpen");
        QTest::newRow("options closed") << false;
        QTest::newRow("options open, a box changed") << true;
    }
    void theEndWritesNoSettings()
    {
        QFETCH(bool, optionsOpen);
        Startup startup(m_clock, m_program.programFolder());
        QCOMPARE(startup.run({}), Startup::Running);
        if (optionsOpen) {
            startup.alertWindow()->openOptions();
            QWidget *options = startup.optionsWindow();
            QVERIFY(options && options->isVisible());
            auto *box = options->findChild<QCheckBox *>(QStringLiteral("CheckBox7"));
            QVERIFY(box);
            box->click();
        }
        const QString path = dataFolder() + QStringLiteral("/kelvarin.ini");
        // A key lost from the file, as if another program had rewritten it.
        QFile ini(path);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QByteArray text = ini.readAll();
        ini.close();
        QVERIFY(text.contains("AgendaDelGiorno=2\n"));
        text.replace("AgendaDelGiorno=2\n", "");
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(text);
        ini.close();
        // Moved without the block, which writes the place when it moves it.
        startup.alertWindow()->move(123, 45);
        QTimer::singleShot(0, startup.alertWindow(), &AlertWindow::quitProgram);
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        guard.start(10000);
        QCOMPARE(QApplication::exec(), 0);
        guard.stop();
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QCOMPARE(ini.readAll(), text);
    }

    // A lock nobody holds (empty, damaged, copied from another computer with
    // the Documents folder) must not keep the program from starting.
    void staleLockIsTakenOver_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbage") << QByteArray("\x01\x02 non un lock");
        QTest::newRow("another machine") << QByteArray("1\nkelvarin\naltro-pc\n");
    }
    void staleLockIsTakenOver()
    {
        QFETCH(QByteArray, content);
        QVERIFY(QDir().mkpath(dataFolder()));
        QFile lock(dataFolder() + QStringLiteral("/kelvarin.lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(content);
        lock.close();
        Startup startup(m_clock, m_program.programFolder());
        QCOMPARE(startup.run({}), Startup::Running);
        QCOMPARE(MessageBox::shownCount(), kAsked);
    }

    // LANG=C.UTF-8 (minimal systems, our own test runs): the backup date must
    // read back, so the weekly backup runs once a week, not at every start.
    void threeStartsUnderTheCLocaleMakeOneBackup()
    {
        QLocale::setDefault(QLocale::c());
        const auto restore =
            qScopeGuard([] { QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy)); });
        const QString newest = dataFolder() + QStringLiteral("/Zol Backup.mdb");
        const QString second = dataFolder() + QStringLiteral("/Zol Backup 2.mdb");
        QByteArray firstBackup;
        for (int start = 1; start <= 3; ++start) {
            FakeClock clock(DateTime::encode(2026, 12, 15, 10 + start, 0, 0));
            Startup startup(clock, m_program.programFolder());
            QCOMPARE(startup.run({}), Startup::Running);
            if (start == 1)
                firstBackup = digest(newest);
        }
        QVERIFY(!firstBackup.isEmpty());
        QCOMPARE(digest(newest), firstBackup);
        QVERIFY(!QFile::exists(second));

        // A week on, the next start makes the second one.
        FakeClock later(DateTime::encode(2026, 12, 22, 9, 0, 0));
        Startup startup(later, m_program.programFolder());
        QCOMPARE(startup.run({}), Startup::Running);
        QVERIFY(QFile::exists(second));
        QCOMPARE(digest(second), firstBackup);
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
        // The autostart question answered before, so the message is the last.
        QVERIFY(QDir().mkpath(QFileInfo(autostartEntry()).path()));
        QFile entry(autostartEntry());
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.close();
        Startup startup(m_clock, m_program.programFolder());
        QCOMPARE(startup.run(arguments), Startup::Running);
        QCOMPARE(MessageBox::shownCount(), shown ? 1 : 0);
        if (shown)
            QCOMPARE(MessageBox::lastText(),
                     QStringLiteral("Kelvarin è stato aggiornato alla versione 1.1.6."));
    }

    void dataFolderThatCannotBeMadeEndsWithStatusOne()
    {
        // Documents is a plain file, so nothing can be created below it.
        QFile blocker(m_program.path() + QStringLiteral("/Documents"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Startup startup(m_clock, m_program.programFolder());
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

        Startup startup(m_clock, m_program.programFolder());
        QCOMPARE(startup.run({}), Startup::Failed);
        QVERIFY(startup.exitStatus() != 0);
        QVERIFY(MessageBox::lastText().contains(QStringLiteral("non è un database di Kelvarin")));
        // The user is told which file, once.
        QCOMPARE(MessageBox::lastText().count(database()), 1);
        QCOMPARE(digest(database()), before);
        QVERIFY(!QFile::exists(dataFolder() + QStringLiteral("/Zol_nw.mdb")));
    }

    // A FIFO is never opened for reading: start-up ends at once with the
    // foreign-file message instead of waiting for a writer for ever.
    void fifoDatabaseIsRefusedAtOnce()
    {
        QVERIFY(QDir().mkpath(dataFolder()));
        test::WatchedFifo fifo(database());
        QVERIFY(fifo.made());
        Startup startup(m_clock, m_program.programFolder());
        QCOMPARE(startup.run({}), Startup::Failed);
        QVERIFY(!fifo.readerBlocked());
        QVERIFY(MessageBox::lastText().contains(QStringLiteral("non è un database di Kelvarin")));
        QVERIFY(!QFileInfo(database()).isFile()); // no new database made in its place
    }

    // Another program holds the database: after the busy timeout start-up
    // says so, not that the file is damaged (which could send the user to
    // restore an old backup over it).
    void databaseInUseIsNotCalledDamaged()
    {
        {
            Startup first(m_clock, m_program.programFolder());
            QCOMPARE(first.run({}), Startup::Running);
        }
        MessageBox::reset();
        MessageBox::setSuppressed(true);
        const QString name = QStringLiteral("other_program");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(database());
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            Startup startup(m_clock, m_program.programFolder());
            QCOMPARE(startup.run({}), Startup::Failed);
            QVERIFY(startup.exitStatus() != 0);
            QVERIFY2(
                MessageBox::lastText().contains(QStringLiteral("in uso da un altro programma")),
                qPrintable(MessageBox::lastText()));
            QVERIFY(!MessageBox::lastText().contains(QStringLiteral("danneggiato")));
            QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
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

    // A start on a full disk: every settings save fails, the file stays as
    // it was and the message line says why.
    void fullDiskKeepsTheSettingsAndSaysSo()
    {
        test::SmallDisk disk(dataFolder());
        const QString iniPath = dataFolder() + QStringLiteral("/kelvarin.ini");
        {
            Startup first(m_clock, m_program.programFolder());
            QCOMPARE(first.run({}), Startup::Running);
        }
        QFile ini(iniPath);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QByteArray before = ini.readAll();
        ini.close();
        QVERIFY(before.contains("\nDataUltimoBackup=15/12/2026\n"));
        // A sound file that is gone: the start has a correction to save (a
        // start with nothing changed does not write the file at all).
        const qsizetype at = before.indexOf("Audio file=");
        QVERIFY(at >= 0);
        before.insert(at + qsizetype(sizeof("Audio file=") - 1), "/nonexistent/");
        // And a weekly backup due, which the full disk makes fail too.
        before.replace("\nDataUltimoBackup=15/12/2026\n", "\nDataUltimoBackup=01/12/2026\n");
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(before);
        ini.close();

        disk.fill();
        Startup startup(m_clock, m_program.programFolder());
        QCOMPARE(startup.run({}), Startup::Running);
        auto *line = startup.alertWindow()->findChild<QLabel *>(QStringLiteral("Messaggio"));
        QVERIFY(line);
        // Both failures are told: neither hides the other. The line starts
        // with the first; the whole text is in its tooltip.
        QVERIFY2(line->text().startsWith(QStringLiteral("Il backup del database non è riuscito.")),
                 qPrintable(line->text()));
        QVERIFY2(line->toolTip().contains(QStringLiteral("kelvarin.ini")), qPrintable(line->toolTip()));
        QVERIFY2(line->toolTip().contains(QStringLiteral("backup")), qPrintable(line->toolTip()));
        disk.release();
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QCOMPARE(ini.readAll(), before);
        QCOMPARE(MessageBox::shownCount(), kAsked);
    }

    // Temporary files of a save cut off by a crash go at the next start.
    void leftoversOfInterruptedSavesRemoved()
    {
        QVERIFY(QDir().mkpath(dataFolder()));
        const QStringList leftovers{QStringLiteral("kelvarin.ini.Ab12Cd"),
                                    QStringLiteral("Zol_nw.mdb"),
                                    QStringLiteral("Zol_nw.mdb-journal"),
                                    QStringLiteral("Zol Backup.mdb.part"),
                                    QStringLiteral("Zol Backup.mdb.part-journal")};
        for (const QString &name : leftovers) {
            QFile f(dataFolder() + u'/' + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("half");
        }
        Startup startup(m_clock, m_program.programFolder());
        QCOMPARE(startup.run({}), Startup::Running);
        for (const QString &name : leftovers)
            QVERIFY2(!QFile::exists(dataFolder() + u'/' + name), qPrintable(name));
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
        Startup startup(m_clock, m_program.programFolder());
        QCOMPARE(startup.run({}), Startup::Running);
        QVERIFY(startup.alertWindow());
        QVERIFY(QFile::exists(database()));
        QCOMPARE(MessageBox::shownCount(), 0);
        // Told without a modal box, on the window's message line.
        auto *line = startup.alertWindow()->findChild<QLabel *>(QStringLiteral("Messaggio"));
        QVERIFY(line);
        QVERIFY2(line->text().contains(QStringLiteral("backup")), qPrintable(line->text()));
    }

    // A start builds what the alert window needs; the other windows are made
    // when first opened, and then work as if made at start.
    void windowsAreMadeWhenFirstOpened()
    {
        QVERIFY(QDir().mkpath(dataFolder()));
        QFile file(dataFolder() + QStringLiteral("/kelvarin.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Varie]\nAgendaDelGiorno=2\n");
        file.close();
        Startup startup(m_clock, m_program.programFolder());
        QCOMPARE(startup.run({}), Startup::Running);
        QVERIFY(!startup.optionsWindowMade());
        QVERIFY(!startup.calendarMade());
        QVERIFY(!startup.dayAgendaMade());
        QVERIFY(!startup.editorMade());
        QVERIFY(!startup.putOffPickerMade());
        QVERIFY(!startup.aboutBoxMade());
        QVERIFY(!startup.updateWindowMade());
        // The editor's commands are there before the editor is.
        auto *editorCommand = startup.alertWindow()->findChild<QAction *>(QStringLiteral("Action4"));
        QVERIFY(editorCommand && editorCommand->isEnabled());

        // A tick asks the editor about its state without making it.
        startup.alertWindow()->cycle().minuteTimerFired();
        QVERIFY(!startup.editorMade());
        editorCommand->trigger();
        QVERIFY(startup.editorMade());
        QVERIFY(startup.editor()->isVisible());
        startup.editor()->close();
        QVERIFY(!startup.editor()->isVisible());

        startup.alertWindow()->openCalendar();
        QVERIFY(startup.calendarMade());
        QVERIFY(startup.calendar()->isVisible());
        QVERIFY(!startup.dayAgendaMade());
        QVERIFY(!startup.optionsWindowMade());
        // A day opened from the calendar makes the agenda, on the calendar's
        // rows (held by the start-up, the calendar, the agenda and this copy).
        startup.calendar()->openAgenda(startup.calendar()->selectedCell());
        QVERIFY(startup.dayAgendaMade());
        QVERIFY(startup.dayAgenda()->isVisible());
        QCOMPARE(startup.dayAgenda()->monthRows().use_count(), 4);
        startup.dayAgenda()->close();

        startup.alertWindow()->openOptions();
        QVERIFY(startup.optionsWindowMade());
        QVERIFY(startup.optionsWindow()->isVisible());
        // Made once: a second click shows the same window.
        OptionsWindow *made = startup.optionsWindow();
        startup.alertWindow()->openOptions();
        QCOMPARE(startup.optionsWindow(), made);
        QVERIFY(!startup.aboutBoxMade());
        QVERIFY(!startup.updateWindowMade());

        // The About box is modal: closed from within its own loop.
        bool aboutShown = false;
        QTimer::singleShot(0, startup.alertWindow(), [&] {
            aboutShown = startup.aboutBoxMade() && startup.aboutBox()->isVisible();
            startup.aboutBox()->close();
        });
        startup.alertWindow()->openAbout();
        QVERIFY(aboutShown);
        QVERIFY(!startup.updateWindowMade());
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
        Startup startup(m_clock, m_program.programFolder());
        QCOMPARE(startup.run({}), Startup::Running);
        DayAgenda *agenda = startup.dayAgenda();
        QVERIFY(agenda && startup.calendar());
        QCOMPARE(agenda->findChild<QLabel *>(QStringLiteral("Label3"))->text(),
                 listed ? QStringLiteral("15/12/2026") : QString());
        QCOMPARE(agenda->isVisible(), shown);
        // The tray's "Calendario..." opens the calendar on this month.
        startup.alertWindow()->openCalendar();
        QVERIFY(startup.calendar()->isVisible());
        QCOMPARE(startup.calendar()->findChild<QLabel *>(QStringLiteral("Label43"))->text(),
                 QStringLiteral("Dicembre 2026"));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
