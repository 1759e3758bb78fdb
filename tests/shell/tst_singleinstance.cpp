/*
 * Checks otherInstanceRunning against a process tree built in a temporary folder, so the result
 * does not depend on what the machine is running. The table test turns its rows into process
 * directories through addProcess, then asks for the name kelvarin under that root. A lone match is
 * taken for the caller itself, so the answer is true only from the second match on, and a match
 * needs the same user, the exact file name and a process that has not ended.
 */
#include "shell/singleinstance.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace kelvarin;

// A fake /proc: each process is "exe-target:uid"; uid -1 means the caller's.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    static void addProcess(const QString &root, int pid, const QString &exe, long uid,
                           const QByteArray &state = "S (sleeping)")
    {
        const QString dir = root + u'/' + QString::number(pid);
        QDir().mkpath(dir);
        QFile status(dir + QStringLiteral("/status"));
        QVERIFY(status.open(QIODevice::WriteOnly));
        status.write("Name:\tx\nState:\t" + state + "\nUid:\t" + QByteArray::number(uid) + "\t" +
                     QByteArray::number(uid) + "\t0\t0\n");
        // The target need not exist, since a symbolic link may dangle; what counts is the path
        // stored in it.
        QVERIFY(QFile::link(exe, dir + QStringLiteral("/exe")));
    }

private Q_SLOTS:
    void countsSameUserSameName_data()
    {
        QTest::addColumn<QStringList>("exes");
        // Runs parallel to exes: 0 gives the process the caller's uid, any other value a uid 1000
        // higher.
        QTest::addColumn<QList<int>>("otherUser");
        QTest::addColumn<bool>("expected");

        QTest::newRow("only itself")
            << QStringList{u"/usr/bin/kelvarin"_qs} << QList<int>{0} << false;
        QTest::newRow("two instances")
            << QStringList{u"/usr/bin/kelvarin"_qs, u"/opt/k/kelvarin"_qs} << QList<int>{0, 0}
            << true;
        QTest::newRow("other user's instance does not count")
            << QStringList{u"/usr/bin/kelvarin"_qs, u"/usr/bin/kelvarin"_qs} << QList<int>{0, 1}
            << false;
        QTest::newRow("other letter case does not count")
            << QStringList{u"/usr/bin/kelvarin"_qs, u"/usr/bin/Kelvarin"_qs} << QList<int>{0, 0}
            << false;
        QTest::newRow("renamed copy does not count")
            << QStringList{u"/usr/bin/kelvarin"_qs, u"/usr/bin/kelvarin2"_qs} << QList<int>{0, 0}
            << false;
        // Linux appends " (deleted)" to the exe link once the file is gone, so the name has to
        // match without that suffix.
        QTest::newRow("binary replaced while running still counts")
            << QStringList{u"/usr/bin/kelvarin"_qs, u"/b/kelvarin (deleted)"_qs} << QList<int>{0, 0}
            << true;
    }

    void countsSameUserSameName()
    {
        QFETCH(QStringList, exes);
        QFETCH(QList<int>, otherUser);
        QFETCH(bool, expected);
        QTemporaryDir root;
        const long me = static_cast<long>(getuid());
        for (int i = 0; i < exes.size(); ++i)
            addProcess(root.path(), 100 + i, exes[i], otherUser[i] ? me + 1000 : me);
        // A directory whose name is not a number must be passed over, as the real /proc holds many
        // of them.
        QDir().mkpath(root.path() + QStringLiteral("/self_not_a_pid"));
        QCOMPARE(otherInstanceRunning(QStringLiteral("kelvarin"), root.path()), expected);
    }

    void endedInstanceWaitingToBeReapedDoesNotCount()
    {
        QTemporaryDir root;
        const long me = static_cast<long>(getuid());
        addProcess(root.path(), 100, u"/usr/bin/kelvarin"_qs, me);
        // User and name match the first process, so the state alone keeps this one from counting.
        addProcess(root.path(), 101, u"/usr/bin/kelvarin"_qs, me, "Z (zombie)");
        QVERIFY(!otherInstanceRunning(QStringLiteral("kelvarin"), root.path()));
    }

    void missingProcRootMeansAlone()
    {
        QVERIFY(
            !otherInstanceRunning(QStringLiteral("kelvarin"), QStringLiteral("/nonexistent/proc")));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
