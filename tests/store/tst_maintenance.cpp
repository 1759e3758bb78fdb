/*
 * Tests the upkeep of the reminder database: when a start-up backup is due, how backupDatabase()
 * rotates two generations, what compact() must preserve, which cut-off copies removeLeftovers()
 * clears, and how a StoreResult words its error. A storage test typically fills a StoreFixture
 * through addReminders(), runs one operation, then reads the resulting files through a separate
 * raw connection or compares their bytes. The fault tests record what exists first, provoke the
 * failure, and check that the recorded content is still there. A slot ending in _data supplies the
 * rows that its namesake fetches.
 */
#include "storefixture.h"

#include "rules/systemerror.h"

#include <cerrno>
#include <cstring>

#include "../support/smalldisk.h"

#include "store/datafolder.h"
#include "store/reminderstore.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <random>
#include <csignal>
#include <unistd.h>

using namespace kelvarin;
using namespace kelvarin::test;
using namespace Qt::StringLiterals;

namespace {
const DateTime kNow = DateTime::encode(2024, 3, 14, 9, 0);

// Reads through its own raw connection, so the answer comes from the file and not from the store
// under test. A query without a valid result gives -1, which keeps an unreadable file apart from
// an empty table.
int rowsIn(const QString &path)
{
    RawDb raw(path);
    const QVariant v = raw.scalar(QStringLiteral("SELECT count(*) FROM zol"));
    return v.isValid() ? v.toInt() : -1;
}

// A failed QVERIFY in here returns from this helper alone: the calling test is marked as failed
// but runs on with fewer rows.
void addReminders(ReminderStore &store, int n)
{
    for (int i = 0; i < n; ++i) {
        // Dates are spread around kNow, one day apart: n = 4 gives two days before, one day
        // before, kNow itself and one day after. Notice days cycle through 0 to 4, and each third
        // row, starting with the first, is a one-off.
        Reminder r = makeReminder(kNow.addDays(i - n / 2), i % 5, i % 3 ? QStringLiteral("Mensile") : QStringLiteral("Singolo"));
        r.note = QStringLiteral("promemoria %1").arg(i);
        QVERIFY(store.insertReminder(r));
    }
}
} // namespace

// Qt Test finds the tests through the private slots, so a new test has to be declared here as well
// as defined. A _data slot must carry the exact name of the test it feeds.
class TestMaintenance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startupBackupCheck_data();
    void startupBackupCheck();
    void backupKeepsTwoGenerations_data();
    void backupKeepsTwoGenerations();
    void backupFaults_data();
    void backupFaults();
    void backupIntoReadOnlyFolder();
    void failedBackupsOnAFullDiskKeepBothGenerations();

    void compactionKeepsEveryRow_data();
    void compactionKeepsEveryRow();
    void compactionRemovesLeftoverFirst();
    void compactionSurvivesKill();
    void compactionKeepsALinkedDatabase();
    void leftoversOfACompactionRemoved();
    void leftoversOfABackupRemoved_data();
    void leftoversOfABackupRemoved();
    void engineWordsComeAfterItalian_data();
    void engineWordsComeAfterItalian();
};

// The inputs come first (settingsFile to last), the expected decision after them (run to
// writeDate). An invalid QDate stands for a date that was never stored.
void TestMaintenance::startupBackupCheck_data()
{
    QTest::addColumn<bool>("settingsFile");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<bool>("run");
    QTest::addColumn<QString>("expectedFolder");
    QTest::addColumn<bool>("writeDate");

    const QString data = QStringLiteral("/home/u/Documenti/Kelvarin_data");
    const QString other = QStringLiteral("/media/usb/backup");
    // Must stay equal to the date that startupBackupCheck() passes as today, otherwise the day
    // counts in the row names no longer hold.
    const QDate today(2024, 3, 14);
    // Without a settings file the other settings are ignored: the row says disabled and names
    // another folder, yet a backup is expected, into the data folder.
    QTest::newRow("first start: data folder, no date") << false << false << other << QDate() << true << data << false;
    // This row and the next fix the limit: a backup of 8 March is six days old on 14 March and is
    // left alone, one of 7 March is seven days old and is renewed.
    QTest::newRow("on, 6 days ago") << true << true << other << today.addDays(-6) << false << QString() << false;
    QTest::newRow("on, 7 days ago") << true << true << other << today.addDays(-7) << true << other << true;
    QTest::newRow("on, default date 2008-01-01") << true << true << other << QDate(2008, 1, 1) << true << other << true;
    QTest::newRow("on, no valid date") << true << true << other << QDate() << true << other << true;
    QTest::newRow("off, a year ago") << true << false << other << today.addYears(-1) << false << QString() << false;
    // A last date in the future counts as overdue. If it were taken at face value, a clock that
    // was once wrong would hold back backups until that date had passed.
    QTest::newRow("on, last backup tomorrow (a clock once wrong)")
        << true << true << other << today.addDays(1) << true << other << true;
    QTest::newRow("on, last backup years ahead")
        << true << true << other << QDate(2031, 1, 1) << true << other << true;
    // Being switched off wins over the rule for future dates.
    QTest::newRow("off, last backup ahead")
        << true << false << other << today.addDays(3) << false << QString() << false;
    QTest::newRow("on, empty folder means data folder") << true << true << QString() << today.addDays(-8) << true << data << true;
}

void TestMaintenance::startupBackupCheck()
{
    QFETCH(bool, settingsFile);
    QFETCH(bool, enabled);
    QFETCH(QString, folder);
    QFETCH(QDate, last);
    QFETCH(bool, run);
    QFETCH(QString, expectedFolder);
    QFETCH(bool, writeDate);
    // The namespace is needed: inside this member function the bare name would find the test slot
    // instead of the function under test.
    const BackupDecision d = kelvarin::startupBackupCheck({settingsFile, enabled, folder, last}, QDate(2024, 3, 14),
                                                QStringLiteral("/home/u/Documenti/Kelvarin_data"));
    QCOMPARE(d.run, run);
    // The folder means something only when a backup is to run, so the rows that expect none leave
    // it unchecked.
    if (run)
        QCOMPARE(d.folder, expectedFolder);
    QCOMPARE(d.writeDate, writeDate);
}

void TestMaintenance::backupKeepsTwoGenerations_data()
{
    QTest::addColumn<bool>("storeOpen");
    QTest::newRow("at start-up, connection closed") << false;
    QTest::newRow("connection open") << true;
}

// One reminder is added per round, so the row count of a file tells which round wrote it. After
// round 3 the newest backup holds 3 rows, the second holds 2, and the copy with 1 row is gone.
void TestMaintenance::backupKeepsTwoGenerations()
{
    QFETCH(bool, storeOpen);
    StoreFixture f;
    QVERIFY(f.setUp());
    QTemporaryDir backups;
    const QString newest = backups.path() + QStringLiteral("/Zol Backup.mdb");
    const QString second = backups.path() + QStringLiteral("/Zol Backup 2.mdb");

    for (int round = 1; round <= 3; ++round) {
        // Reopens the store where the previous round closed it. In the other case the store is
        // still open, and open() has to succeed on it too.
        QVERIFY(f.store->open());
        addReminders(*f.store, 1);
        if (!storeOpen)
            f.store->close();
        const StoreResult r = f.store->backupDatabase(backups.path());
        QVERIFY2(r.ok(), qPrintable(r.message()));
        QCOMPARE(rowsIn(newest), round);
        QCOMPARE(QFileInfo::exists(second), round > 1);
        if (round > 1)
            QCOMPARE(rowsIn(second), round - 1);
    }
    // Hidden files are counted as well, so a working copy or journal left in the folder would
    // raise the number above two.
    QCOMPARE(QDir(backups.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    QVERIFY(hasSqliteHeader(newest));
}

void TestMaintenance::backupFaults_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("backup folder missing") << QStringLiteral("missing");
    QTest::newRow("backup folder under a regular file") << QStringLiteral("underfile");
    QTest::newRow("second generation cannot be deleted") << QStringLiteral("gen2dir");
    QTest::newRow("copy cannot be written") << QStringLiteral("copydir");
}

// Each setup makes a different step of the backup fail. The error code has to be the same in the
// four cases, no finished backup may appear, and the live file must be unchanged byte for byte.
void TestMaintenance::backupFaults()
{
    QFETCH(QString, setup);
    StoreFixture f;
    QVERIFY(f.setUp());
    addReminders(*f.store, 4);
    f.store->close();
    const QByteArray live = fileBytes(f.store->databasePath());

    QTemporaryDir tmp;
    // For "missing" the folder is left uncreated: backupDatabase() has to report that instead of
    // making it.
    QString folder = tmp.path() + QStringLiteral("/backups");
    // A path that runs through a regular file cannot be created by any user, so this case also
    // fails when the tests run as root.
    if (setup == u"underfile") {
        QVERIFY(writeFile(tmp.path() + QStringLiteral("/file"), "x"));
        folder = tmp.path() + QStringLiteral("/file/backups");
    } else if (setup != u"missing") {
        QVERIFY(QDir().mkpath(folder));
        // A name taken by a non-empty folder: no delete can clear it and no
        // file can be written there, even by root.
        const QString blocked = folder + (setup == u"gen2dir" ? QStringLiteral("/Zol Backup 2.mdb/x")
                                                              : QStringLiteral("/Zol Backup.mdb.part/x"));
        QVERIFY(QDir().mkpath(blocked));
    }

    const StoreResult r = f.store->backupDatabase(folder);
    QCOMPARE(r.error, StoreError::BackupFailed);
    QVERIFY(!r.message().isEmpty());
    // isFile() is false for a path that does not exist too, so the check also suits the setups
    // without a folder.
    QVERIFY(!QFileInfo(folder + QStringLiteral("/Zol Backup.mdb")).isFile());
    // The database still opens, unchanged.
    QCOMPARE(fileBytes(f.store->databasePath()), live);
    QVERIFY(f.store->open());
    QCOMPARE(f.store->allReminders().count(), 4);
}

void TestMaintenance::backupIntoReadOnlyFolder()
{
    // File modes do not stop root from writing, so the second backup would succeed and the test
    // would fail for the wrong reason.
    if (::geteuid() == 0)
        QSKIP("root writes into read-only folders; the other backup faults cover a failing step");
    StoreFixture f;
    QVERIFY(f.setUp());
    QTemporaryDir backups;
    QVERIFY(f.store->backupDatabase(backups.path()));
    const QByteArray first = fileBytes(backups.path() + QStringLiteral("/Zol Backup.mdb"));
    // Without the write right no file can be created, renamed or deleted in the folder. The
    // execute right stays, because looking up a file inside needs it.
    QVERIFY(QFile::setPermissions(backups.path(), QFile::ReadOwner | QFile::ExeOwner));
    const StoreResult r = f.store->backupDatabase(backups.path());
    // Given back before the checks: a failing check returns at once, and the temporary folder
    // could then not be emptied when it is destroyed.
    QFile::setPermissions(backups.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(r.error, StoreError::BackupFailed);
    QCOMPARE(fileBytes(backups.path() + QStringLiteral("/Zol Backup.mdb")), first);
    QVERIFY(f.store->isOpen());
}

void TestMaintenance::failedBackupsOnAFullDiskKeepBothGenerations()
{
    StoreFixture f;
    QVERIFY(f.setUp());
    QTemporaryDir tmp;
    const QString folder = tmp.path() + QStringLiteral("/backups");
    // The test does not create the folder itself. A backup into a missing folder fails, so it
    // relies on SmallDisk to provide one at this path.
    SmallDisk disk(folder);
    const QString newest = folder + QStringLiteral("/Zol Backup.mdb");
    const QString second = folder + QStringLiteral("/Zol Backup 2.mdb");
    addReminders(*f.store, 2);
    QVERIFY(f.store->backupDatabase(folder));
    addReminders(*f.store, 3);
    QVERIFY(f.store->backupDatabase(folder));
    const QByteArray newestBefore = fileBytes(newest);
    const QByteArray secondBefore = fileBytes(second);
    // The second backup holds 2 + 3 rows and has pushed the first one, with 2 rows, into second
    // place.
    QCOMPARE(rowsIn(newest), 5);
    QCOMPARE(rowsIn(second), 2);

    addReminders(*f.store, 4);
    f.store->close();
    disk.fill();
    // One failure is not enough to show the danger: an attempt that moved the generations along
    // before its copy was complete would lose one good backup per try, and the second try would
    // lose the last.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const StoreResult r = f.store->backupDatabase(folder);
        QCOMPARE(r.error, StoreError::BackupFailed);
        QCOMPARE(fileBytes(newest), newestBefore);
        QCOMPARE(fileBytes(second), secondBefore);
        // A half-written copy left behind would go on occupying the disk that is already full.
        QVERIFY(!QFileInfo::exists(newest + QStringLiteral(".part")));
    }

    disk.release();
    QVERIFY(f.store->backupDatabase(folder));
    // 2 + 3 + 4 rows. The former newest backup moves to second place byte for byte, so the failed
    // attempts did not count as generations.
    QCOMPARE(rowsIn(newest), 9);
    QCOMPARE(fileBytes(second), newestBefore);
}

void TestMaintenance::compactionKeepsEveryRow_data()
{
    QTest::addColumn<bool>("storeOpen");
    QTest::newRow("open store stays open") << true;
    QTest::newRow("closed store stays closed") << false;
}

void TestMaintenance::compactionKeepsEveryRow()
{
    QFETCH(bool, storeOpen);
    StoreFixture f;
    QVERIFY(f.setUp());
    addReminders(*f.store, 200);
    const RowSet before = f.store->allReminders();
    // The list is ordered by date, and addReminders() gives rising dates to rising IDs, so the
    // highest ID stands at one end of the list. Taking the larger end spares the test from relying
    // on the direction.
    const qint64 lastId = before.rows().last().id > before.rows().first().id ? before.rows().last().id
                                                                             : before.rows().first().id;
    // Deleting leaves free pages: the compaction has something to do.
    for (qint64 id = 1; id <= 100; ++id)
        QVERIFY(f.store->deleteReminder(id * 2));
    // Read while the store is still open; this is what the compacted file is compared with, row by
    // row and in the same order.
    const RowSet kept = f.store->allReminders();
    if (!storeOpen)
        f.store->close();
    // Measured after the optional close and after the deletes, so that the comparison below sees
    // the effect of compact() alone.
    const qint64 sizeBefore = QFileInfo(f.store->databasePath()).size();

    const StoreResult r = f.store->compact();
    QVERIFY2(r.ok(), qPrintable(r.message()));
    // compact() has to leave the connection as it found it, for both rows of the table.
    QCOMPARE(f.store->isOpen(), storeOpen);
    QVERIFY(!QFileInfo::exists(f.dir.path() + QStringLiteral("/Zol_nw.mdb")));
    QVERIFY(QFileInfo(f.store->databasePath()).size() < sizeBefore);

    QVERIFY(f.store->open());
    const RowSet after = f.store->allReminders();
    QCOMPARE(after.count(), 100);
    for (int i = 0; i < after.count(); ++i) {
        QCOMPARE(after.at(i).id, kept.at(i).id);
        QCOMPARE(after.at(i).data, kept.at(i).data);
        QCOMPARE(after.at(i).note, kept.at(i).note);
        QCOMPARE(after.at(i).tipo, kept.at(i).tipo);
        QCOMPARE(after.at(i).ggant, kept.at(i).ggant);
    }
    // Numbers handed out before the compaction are not handed out again.
    const auto id = f.store->insertReminder(makeReminder(kNow));
    // The loop above deleted the even IDs up to 200, so the highest ID in use is 199. A file that
    // had lost its counter would hand out 200 again, and 200 is not greater than lastId.
    QVERIFY(id && *id > lastId);
}

void TestMaintenance::compactionRemovesLeftoverFirst()
{
    StoreFixture f;
    QVERIFY(f.setUp());
    addReminders(*f.store, 10);
    const QString leftover = f.dir.path() + QStringLiteral("/Zol_nw.mdb");
    // The content is not a database, so it cannot be reused as a working copy: it has to be gone
    // before compact() writes its own.
    QVERIFY(writeFile(leftover, QByteArray(10000, 'L')));
    QVERIFY(f.store->compact());
    QVERIFY(!QFileInfo::exists(leftover));
    QCOMPARE(f.store->allReminders().count(), 10);
}

// A separate program compacts the database again and again and is killed at varying moments. After
// each kill the file must open and hold the same reminders, whichever step was cut off.
void TestMaintenance::compactionSurvivesKill()
{
    StoreFixture f;
    QVERIFY(f.setUp());
    addReminders(*f.store, 300);
    const QList<Reminder> expected = f.store->allReminders().rows();
    f.store->close();

    // The fixed seed repeats the series of delays from run to run, though the step each kill
    // interrupts still depends on the machine.
    std::mt19937 random(20240314);
    std::uniform_int_distribution<int> delayMs(0, 120);
    for (int round = 0; round < 20; ++round) {
        QProcess loop;
        loop.start(QStringLiteral(KELVARIN_COMPACTLOOP), {f.dir.path()});
        QVERIFY(loop.waitForStarted());
        if (round % 2)
            QVERIFY(loop.waitForReadyRead(5000)); // half the kills land inside the loop for sure
        QTest::qWait(delayMs(random));
        QCOMPARE(loop.state(), QProcess::Running); // the loop itself never fails
        ::kill(pid_t(loop.processId()), SIGKILL);
        // Waits until the killed process is really gone, so that the store opened next does not
        // meet its locks.
        QVERIFY(loop.waitForFinished());

        ReminderStore store(f.dir.path());
        const StoreResult r = store.open();
        QVERIFY2(r.ok(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(r.message())));
        const QList<Reminder> rows = store.allReminders().rows();
        // Compared before the loop, which indexes both lists with one counter.
        QCOMPARE(rows.size(), expected.size());
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows.at(i).id, expected.at(i).id);
            QCOMPARE(rows.at(i).data, expected.at(i).data);
            QCOMPARE(rows.at(i).note, expected.at(i).note);
        }
    }
}

// The link stays a link: its target gets the compacted data, and later
// writes through the link still reach it.
void TestMaintenance::compactionKeepsALinkedDatabase()
{
    StoreFixture real;
    // The real store stays closed: the database is reached through the link, as a user with a
    // linked file would reach it.
    QVERIFY(real.setUp(false));
    const QString target = real.store->databasePath();
    {
        // Deleted rows leave free pages: the compaction has something to do.
        RawDb raw(target);
        // Writes 300 rows with notes of 500 characters; the DELETE that follows leaves the 50 rows
        // with IDs 251 to 300.
        QVERIFY(raw.exec(QStringLiteral(
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 300) "
            "INSERT INTO zol (Data, Note) SELECT 45000 + x, printf('%.500c', 'n') FROM n")));
        QVERIFY(raw.exec(QStringLiteral("DELETE FROM zol WHERE ID <= 250")));
    }
    const qint64 sizeBefore = QFileInfo(target).size();

    QTemporaryDir data;
    ReminderStore store(data.path());
    QVERIFY(QFile::link(target, store.databasePath()));
    QVERIFY(store.open());
    const StoreResult r = store.compact();
    QVERIFY2(r.ok(), qPrintable(r.message()));

    QVERIFY(QFileInfo(store.databasePath()).isSymLink());
    // A compaction that renamed its copy over the link would leave a plain file here and the old
    // data at the target.
    QCOMPARE(QFileInfo(store.databasePath()).symLinkTarget(), target);
    QVERIFY(QFileInfo(target).size() < sizeBefore);
    // The working copy may lie beside the link or beside the target, so both folders are looked
    // at.
    QVERIFY(!QFileInfo::exists(data.path() + QStringLiteral("/Zol_nw.mdb")));
    QVERIFY(!QFileInfo::exists(real.dir.path() + QStringLiteral("/Zol_nw.mdb")));
    QVERIFY(store.insertReminder(makeReminder(kNow)));
    store.close();
    // 50 rows were left after the delete and one was added through the link. Counting them at the
    // target proves that the write went there.
    QCOMPARE(rowsIn(target), 51);
}

void TestMaintenance::leftoversOfACompactionRemoved()
{
    StoreFixture real;
    QVERIFY(real.setUp(false));
    QTemporaryDir data;
    ReminderStore store(data.path());
    QVERIFY(QFile::link(real.store->databasePath(), store.databasePath()));
    const QString here = data.path() + QStringLiteral("/Zol_nw.mdb");
    const QString there = real.dir.path() + QStringLiteral("/Zol_nw.mdb");
    QVERIFY(writeFile(here, "half"));
    QVERIFY(writeFile(there, "half"));
    QVERIFY(QDir().mkpath(data.path() + QStringLiteral("/sub/Zol_nw.mdb")));
    // Has to clear the copy next to the link as well as the one next to the file it points to.
    store.removeLeftovers();
    QVERIFY(!QFileInfo::exists(here));
    QVERIFY(!QFileInfo::exists(there));
    QVERIFY(store.open());
}

// A backup or compaction cut off leaves its copy, as large as the database,
// and SQLite's journal of it; the live file, its own journal and the finished
// backups stay.
void TestMaintenance::leftoversOfABackupRemoved_data()
{
    QTest::addColumn<QString>("where"); // "data" or "backup"
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("removed");
    QTest::newRow("copy of a backup") << u"data"_s << u"Zol Backup.mdb.part"_s << true;
    QTest::newRow("journal of a backup copy") << u"data"_s << u"Zol Backup.mdb.part-journal"_s << true;
    QTest::newRow("copy in the backup folder") << u"backup"_s << u"Zol Backup.mdb.part"_s << true;
    QTest::newRow("journal in the backup folder")
        << u"backup"_s << u"Zol Backup.mdb.part-journal"_s << true;
    QTest::newRow("journal of a compaction copy") << u"data"_s << u"Zol_nw.mdb-journal"_s << true;
    QTest::newRow("journal of a creation copy") << u"data"_s << u".Zol.mdb.new-journal"_s << true;
    // SQLite needs this journal to roll back a transaction that was cut off; deleting it would
    // leave the half-written pages in the database.
    QTest::newRow("live journal") << u"data"_s << u"Zol.mdb-journal"_s << false;
    QTest::newRow("newest backup") << u"backup"_s << u"Zol Backup.mdb"_s << false;
    QTest::newRow("older backup") << u"backup"_s << u"Zol Backup 2.mdb"_s << false;
    QTest::newRow("journal of a backup") << u"backup"_s << u"Zol Backup.mdb-journal"_s << false;
}

void TestMaintenance::leftoversOfABackupRemoved()
{
    QFETCH(QString, where);
    QFETCH(QString, name);
    QFETCH(bool, removed);
    StoreFixture f;
    QVERIFY(f.setUp(false));
    QTemporaryDir backup;
    const QString path = (where == u"data"_s ? f.dir.path() : backup.path()) + u'/' + name;
    QVERIFY(writeFile(path, QByteArray(4096, 'L')));
    // The folder is passed with a trailing slash here, so the names must be joined correctly in
    // that form.
    f.store->removeLeftovers(backup.path() + u"/"_s);
    QCOMPARE(!QFileInfo::exists(path), removed);
    QVERIFY(QFileInfo::exists(f.store->databasePath()));
}

// The engine and the C library speak English; the messages around them are
// Italian, so their words come second, in parentheses.
void TestMaintenance::engineWordsComeAfterItalian_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("expected");
    const int failed = int(StoreError::StatementFailed);
    // The detail is recognised by its English words: the Italian sentence is put in front and the
    // engine's text is kept whole in parentheses.
    QTest::newRow("read-only database")
        << failed << u"attempt to write a readonly database Unable to fetch row"_s
        << u"Errore del database.\nil database è in sola lettura "
           "(attempt to write a readonly database Unable to fetch row)"_s;
    QTest::newRow("full disk") << failed << u"database or disk is full"_s
                               << u"Errore del database.\ndisco pieno (database or disk is full)"_s;
    // A detail that is already Italian passes through as it is, without parentheses.
    QTest::newRow("our own Italian detail")
        << int(StoreError::BackupFailed) << u"il numero di promemoria non corrisponde"_s
        << u"Il backup del database non è riuscito.\nil numero di promemoria non corrisponde"_s;
    QTest::newRow("permission, from the system")
        << int(StoreError::BackupFailed) << systemErrorText(EACCES)
        << u"Il backup del database non è riuscito.\npermesso negato"_s;
    QTest::newRow("read-only disk, from the system")
        << int(StoreError::CompactFailed) << systemErrorText(EROFS)
        << u"La compattazione del database non è riuscita; il database è rimasto com'era."
           "\nil disco è in sola lettura"_s;
    // EPROTO has no Italian wording of its own, so the general one is followed by the C library's
    // text. The expected value calls strerror() as well, because that text depends on the library
    // and the locale.
    QTest::newRow("an error without Italian words")
        << int(StoreError::BackupFailed) << systemErrorText(EPROTO)
        << u"Il backup del database non è riuscito.\nerrore di sistema (%1)"_s.arg(
               QString::fromLocal8Bit(std::strerror(EPROTO)));
}

void TestMaintenance::engineWordsComeAfterItalian()
{
    QFETCH(int, error);
    QFETCH(QString, detail);
    QFETCH(QString, expected);
    // The extra parentheses are needed: the preprocessor does not see braces as a group and would
    // split the macro's argument at the comma between the two members.
    QCOMPARE((StoreResult{StoreError(error), detail}.message()), expected);
}

QTEST_GUILESS_MAIN(TestMaintenance)
#include "tst_maintenance.moc"
