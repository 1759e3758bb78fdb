#include "shell/instancechannel.h"
#include "shell/traywatcher.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <future>

using namespace kelvarin;
using namespace Qt::StringLiterals;

// The channel by which a second start reaches the running program, and the
// watch over the notification area.
class TestInstanceChannel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondStartReachesTheRunningProgram_data()
    {
        QTest::addColumn<bool>("leftover");
        QTest::newRow("fresh folder") << false;
        QTest::newRow("socket file left by a crash") << true;
    }
    void secondStartReachesTheRunningProgram()
    {
        QFETCH(bool, leftover);
        QTemporaryDir dir;
        const QString path = dir.path() + u"/kelvarin.socket"_s;
        if (leftover) {
            QFile stale(path);
            QVERIFY(stale.open(QIODevice::WriteOnly));
        }
        InstanceChannel channel;
        QVERIFY(channel.listen(path));
        QSignalSpy shown(&channel, &InstanceChannel::showRequested);
        // The asking side blocks, as the second process does; the running
        // side answers from its event loop.
        auto asked =
            std::async(std::launch::async, [&] { return InstanceChannel::askToShow(path); });
        QTRY_COMPARE(shown.count(), 1);
        QVERIFY(asked.get());
    }

    void nobodyListeningAnswersAtOnce()
    {
        QTemporaryDir dir;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!InstanceChannel::askToShow(dir.path() + u"/kelvarin.socket"_s));
        QVERIFY(clock.elapsed() < 1000);
    }

    void strangerTextShowsNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + u"/kelvarin.socket"_s;
        InstanceChannel channel;
        QVERIFY(channel.listen(path));
        QSignalSpy shown(&channel, &InstanceChannel::showRequested);
        QLocalSocket socket;
        socket.connectToServer(path);
        QVERIFY(socket.waitForConnected(1000));
        socket.write("quit\n");
        socket.flush();
        QTRY_VERIFY(socket.state() == QLocalSocket::UnconnectedState ||
                    socket.bytesAvailable() > 0);
        QTest::qWait(50);
        QCOMPARE(shown.count(), 0);
    }

    void trayWatcherFollowsTheDesktop()
    {
        bool tray = false;
        TrayWatcher watcher(nullptr, [&] { return tray; });
        QSignalSpy changed(&watcher, &TrayWatcher::availabilityChanged);
        QVERIFY(!watcher.isAvailable());
        // Offscreen nothing tells of a new tray: it is asked for now and then.
        QVERIFY(!watcher.isNotified());
        tray = true;
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, TrayWatcher::PollMs + 2000);
        QVERIFY(watcher.isAvailable());
        watcher.recheck(); // no change, no signal
        QCOMPARE(changed.count(), 1);
        tray = false;
        watcher.recheck();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.last().first().toBool(), false);
    }
};

QTEST_MAIN(TestInstanceChannel)
#include "tst_instancechannel.moc"
