/*
 * Tests the lock that keeps a second instance from running, with real processes on both sides. The
 * executable plays two parts: normally it runs the tests, but started with "--hold-lock" it
 * becomes the other process, which takes the lock through QLockFile. So the tests also show that
 * InstanceLock and QLockFile respect each other on the same file. All tests share one temporary
 * folder and one path, which init() clears before each run.
 */
#include "shell/instancelock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace kelvarin;

namespace {

// Run as "--hold-lock <path>": takes the lock, says "locked" and keeps it
// until its input closes, as a running instance would.
int holdLock(const char *path)
{
    // Waits for nothing: if the lock is taken the process ends with 1, the exit code
    // staleLocksAreTakenOver looks for.
    QLockFile lock(QFile::decodeName(path));
    if (!lock.tryLock(0))
        return 1;
    std::puts("locked");
    // Output to a pipe is buffered, so without the flush the parent would wait for "locked" until
    // it gave up.
    std::fflush(stdout);
    char buffer[64];
    // Blocks until read() returns 0, when the parent closes its end or dies, so no holder is left
    // behind. Returning then lets the QLockFile destructor free the lock.
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}

// A lock file's text, one item to a line: pid 1 on host "abc" gives "1\nkelvarin\nabc\n".
QByteArray lockText(qint64 pid, const QString &host)
{
    return QByteArray::number(pid) + "\nkelvarin\n" + host.toUtf8() + '\n';
}

} // namespace

class TestInstanceLock : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_path;

    // Rewrites the file in place instead of replacing it, so a process holding the lock still
    // holds this same file.
    bool put(const QByteArray &bytes)
    {
        QFile f(m_path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }

    // A second process of this program holding the lock.
    bool startHolder(QProcess &holder)
    {
        holder.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--hold-lock"), m_path});
        // Returns only once the child has said it has the lock, so the test cannot get there
        // first. A child that fails to lock ends without a word, and this gives false.
        return holder.waitForReadyRead(10'000) && holder.readAll().startsWith("locked");
    }
    static void stopHolder(QProcess &holder)
    {
        // The end of its input is the holder's signal to stop. Waiting for the exit makes sure the
        // lock is free on return.
        holder.closeWriteChannel();
        holder.waitForFinished(10'000);
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("kelvarin.lock"));
        // QtTest calls init() before every test and every data row, so each starts without a lock
        // file. This removes files only, not a folder at the path.
        QFile::remove(m_path);
    }

    // Locks no running process holds: taken over, whatever they say.
    void staleLocksAreTakenOver_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("empty file") << QStringLiteral("empty");
        QTest::newRow("garbage") << QStringLiteral("garbage");
        QTest::newRow("another machine, a pid running here") << QStringLiteral("otherhost");
        QTest::newRow("a process that has ended") << QStringLiteral("ended");
        QTest::newRow("pid now used by another program") << QStringLiteral("reused");
        QTest::newRow("our own pid from an earlier life") << QStringLiteral("ownpid");
    }
    void staleLocksAreTakenOver()
    {
        QFETCH(QString, kind);
        const QString host = QSysInfo::machineHostName();
        QProcess other;
        if (kind == u"empty") {
            QVERIFY(put({}));
        } else if (kind == u"garbage") {
            // The length is given because of the zero byte inside, where a plain conversion from
            // text would stop.
            QVERIFY(put(QByteArray("\x89\xff\x00kelvarin?\n\n\n\n", 14)));
        } else if (kind == u"otherhost") {
            // Pid 1 always exists on a running Linux, so the pid alone would make this lock look
            // alive.
            QVERIFY(put(lockText(1, QStringLiteral("portatile-di-casa"))));
        } else if (kind == u"ended") {
            // Above the kernel's pid limit: surely not running.
            QVERIFY(put(lockText(4194304 + 17, host)));
        } else if (kind == u"reused") {
            // A live process that has nothing to do with the lock, sleeping long enough to be
            // running during the check. It is killed at the end of the test.
            other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
            QVERIFY(other.waitForStarted());
            QVERIFY(put(lockText(other.processId(), host)));
        } else if (kind == u"ownpid") {
            // A process with this pid is surely running: it is this one, so the number proves no
            // other holder.
            QVERIFY(put(lockText(::getpid(), host)));
        }

        InstanceLock lock(m_path);
        QCOMPARE(lock.acquire(), InstanceLock::Result::Acquired);
        // Taken for real: another process now gives way to us.
        QProcess holder;
        // While lock is in scope the child must fail and exit with 1. If it got the lock it would
        // sit waiting for input, and the wait below would run out.
        holder.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--hold-lock"), m_path});
        QVERIFY(holder.waitForFinished(10'000));
        QCOMPARE(holder.exitCode(), 1);
        if (other.state() != QProcess::NotRunning) {
            other.kill();
            other.waitForFinished();
        }
    }

    void liveLockOfAnotherProcessIsReported()
    {
        QProcess holder;
        QVERIFY(startHolder(holder));
        InstanceLock lock(m_path);
        QCOMPARE(lock.acquire(), InstanceLock::Result::HeldElsewhere);
        QCOMPARE(lock.holderPid(), holder.processId());
        QVERIFY(lock.heldMessage().contains(QStringLiteral("già in esecuzione")));
        QVERIFY(lock.heldMessage().contains(QString::number(holder.processId())));
        // The refused lock object is still in scope when the new one tries, so a failed acquire()
        // must not keep hold of anything.
        stopHolder(holder);
        // Once the holder ends, the next start takes the lock.
        QCOMPARE(InstanceLock(m_path).acquire(), InstanceLock::Result::Acquired);
    }

    // What the file says does not matter while a process holds it.
    void heldLockWithDamagedContentStillCounts()
    {
        QProcess holder;
        QVERIFY(startHolder(holder));
        // The holder's pid can no longer be read from the file, so below only the message's fixed
        // words are checked, not a number.
        QVERIFY(put("rovinato"));
        InstanceLock lock(m_path);
        QCOMPARE(lock.acquire(), InstanceLock::Result::HeldElsewhere);
        QVERIFY(lock.heldMessage().contains(QStringLiteral("già in esecuzione")));
        // A refused start must not delete the file as damaged while its holder lives.
        QVERIFY(QFile::exists(m_path));
        stopHolder(holder);
    }

    void folderInTheWayIsLeftAlone()
    {
        // Makes a folder at the lock's own path, with another inside it, so no lock file can be
        // opened there. That has to be told apart from a lock held by someone.
        QVERIFY(QDir().mkpath(m_path + QStringLiteral("/sub")));
        InstanceLock lock(m_path);
        QCOMPARE(lock.acquire(), InstanceLock::Result::Unavailable);
        QVERIFY(QFileInfo(m_path + QStringLiteral("/sub")).isDir());
        // init() cannot remove a folder, so it has to go here or it would stand in the way of any
        // test run after this one.
        QDir(m_path).removeRecursively();
    }
};

int main(int argc, char **argv)
{
    // Decided before QtTest sees the arguments, which it would reject as an unknown option. Each
    // branch makes its own application object, and only one of them ever runs.
    if (argc == 3 && qstrcmp(argv[1], "--hold-lock") == 0) {
        QCoreApplication app(argc, argv);
        return holdLock(argv[2]);
    }
    QCoreApplication app(argc, argv);
    TestInstanceLock test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_instancelock.moc"
