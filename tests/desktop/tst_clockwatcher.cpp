/*
 * Tells real clock jumps and resumes from suspend apart from the ordinary passing of time. The
 * detector is fed made-up wall and monotonic readings, so its rule is checked without waiting. The
 * watcher is run against a private message bus with a mock logind, where the bus must be up and
 * its address exported before the mock and the watcher connect. The last test points the address
 * at nothing and checks that the clock comparison still answers.
 */
#include "desktop/clockwatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace kelvarin;
using namespace Qt::StringLiterals;

class TestClockWatcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Readings as pairs of (wall, monotonic) milliseconds after a first one at (1e12, 0).
    void jumpsAgainstTheMonotonicClock_data()
    {
        QTest::addColumn<qint64>("wall");
        QTest::addColumn<qint64>("monotonic");
        QTest::addColumn<bool>("jumped");
        const qint64 t0 = 1'000'000'000'000;
        QTest::newRow("a minute on both clocks") << t0 + 60'000 << qint64(60'000) << false;
        // The wall clock gains 61,500 ms against 60,000 on the monotonic one. The 1,500 ms between
        // them must stay below the detector's limit.
        QTest::newRow("small NTP slew") << t0 + 61'500 << qint64(60'000) << false;
        // The wall clock moves 7,260,000 ms while the monotonic one moves 60,000, so the offset
        // between them changes by 7,200,000 ms.
        QTest::newRow("forward 2 hours") << t0 + 60'000 + 7'200'000 << qint64(60'000) << true;
        QTest::newRow("back 1 hour") << t0 + 60'000 - 3'600'000 << qint64(60'000) << true;
        // The monotonic reading stands almost still during a suspend: 1,000 ms against 5,700,000
        // on the wall, a change of 5,699,000 ms that counts as a jump.
        QTest::newRow("suspended 95 minutes") << t0 + 5'700'000 << qint64(1'000) << true;
    }
    void jumpsAgainstTheMonotonicClock()
    {
        QFETCH(qint64, wall);
        QFETCH(qint64, monotonic);
        QFETCH(bool, jumped);
        ClockJumpDetector detector;
        QVERIFY(!detector.jumped(1'000'000'000'000, 0)); // the first reading sets the base
        QCOMPARE(detector.jumped(wall, monotonic), jumped);
        // Once seen, the new offset is the base: no second report.
        QVERIFY(!detector.jumped(wall + 60'000, monotonic + 60'000));
    }

    // logind on a private system bus (python3-dbusmock): the resume after a
    // suspend reaches the watcher; going to sleep does not count.
    void resumeFromLogindIsReported()
    {
        const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        if (daemon.isEmpty() || !QFile::exists(u"/usr/lib/python3/dist-packages/dbusmock"_s))
            QSKIP("dbus-daemon or python3-dbusmock missing");
        QProcess bus;
        // With --nofork the daemon stays a direct child that can be terminated below, and
        // --print-address sends its address to standard output, where readLine picks it up.
        bus.start(daemon, {u"--session"_s, u"--nofork"_s, u"--print-address"_s});
        QVERIFY(bus.waitForReadyRead(5000));
        const QByteArray address = bus.readLine().trimmed();
        // This must come before the first call of systemBus(), because Qt opens that connection
        // once and then hands out the same one.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);

        QProcess mock;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, QString::fromUtf8(address));
        mock.setProcessEnvironment(env);
        mock.start(u"/usr/bin/python3"_s, {u"-m"_s, u"dbusmock"_s, u"--template"_s, u"logind"_s});
        QDBusConnection system = QDBusConnection::systemBus();
        QVERIFY(system.isConnected());
        // The mock takes the name only after Python has started and loaded the template, so the
        // control calls below would find no service without this wait.
        QTRY_VERIFY_WITH_TIMEOUT(system.interface()->isServiceRegistered(u"org.freedesktop.login1"_s),
                                 10000);

        ClockWatcher watcher;
        QVERIFY(watcher.start());
        QSignalSpy resumed(&watcher, &ClockWatcher::resumed);
        QDBusInterface control(u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s,
                               u"org.freedesktop.DBus.Mock"_s, system);
        // logind sends PrepareForSleep with true before the suspend and false after the resume.
        // Both are sent, in that order, and together they must give one resumed signal.
        for (bool sleeping : {true, false}) {
            QDBusReply<void> reply = control.call(u"EmitSignal"_s, u"org.freedesktop.login1.Manager"_s,
                                                  u"PrepareForSleep"_s, u"b"_s,
                                                  QVariantList{sleeping});
            QVERIFY2(reply.isValid(), qPrintable(reply.error().message()));
        }
        QTRY_COMPARE(resumed.count(), 1);
        // The count may reach 1 while another signal is still on its way. The extra wait gives a
        // wrong second report time to show.
        QTest::qWait(200);
        QCOMPARE(resumed.count(), 1);

        mock.terminate();
        mock.waitForFinished();
        bus.terminate();
        bus.waitForFinished();
    }

    void withoutASystemBusTheWatcherStillRuns()
    {
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        ClockWatcher watcher;
        watcher.start(); // logind unreachable: no crash, the clock checks remain
        // Hardly any time passes on either clock since the start, so no jump may be reported.
        QVERIFY(!watcher.checkForJump());
    }
};

QTEST_GUILESS_MAIN(TestClockWatcher)
#include "tst_clockwatcher.moc"
