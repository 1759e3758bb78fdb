/*
 * Runs both ends of the channel against each other, and each end against hand-made peers: raw
 * sockets for dead or foreign owners of the path, Qt's local sockets for silent, odd or earlier
 * programs. The channel under test answers from this thread's event loop, so a blocking request to
 * it is made on another thread while the test waits in a QTRY macro. The socket tests each use
 * their own temporary folder, so none sees another's socket. The last test drives the tray watcher
 * through a bool standing for the desktop.
 */
#include "shell/instancechannel.h"
#include "shell/traywatcher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kelvarin;
using namespace Qt::StringLiterals;

namespace {

// The socket address of path (short paths only).
sockaddr_un unixAddress(const QString &path)
{
    // Zeroed first, because the copy below brings no terminator: the zeros left after the name are
    // what end it.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return address;
}

// A stream socket bound to path; listening or not.
int boundSocket(const QString &path, bool listening)
{
    // The caller owns the descriptor returned and closes it; on failure it is closed here and -1
    // comes back.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = unixAddress(path);
    // bind() alone creates the file, but connections to it are refused until listen(). When
    // listening, nobody accepts: callers wait in the queue of 4, and their connect() succeeds all
    // the same.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        (listening && ::listen(fd, 4) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A second start's request, made from another thread as the blocking second
// process makes it, while this event loop lets the channel answer.
void askAndExpectShown(InstanceChannel &channel, const QString &path)
{
    // Set up before the request goes out, or a quick signal would be missed.
    QSignalSpy shown(&channel, &InstanceChannel::showRequested);
    // launch::async forces a real thread. A deferred call would run inside get(), on this thread,
    // and block the very loop that has to answer it.
    auto asked =
        std::async(std::launch::async, [&] { return InstanceChannel::askToShow(path); });
    // Runs the event loop while it waits. If it fails it returns from this helper only, not from
    // the test that called it.
    QTRY_COMPARE(shown.count(), 1);
    QVERIFY(asked.get());
}

} // namespace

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
        // An ordinary empty file, so listen() finds the name taken with no socket behind it. A
        // real dead socket is tried in socketLeftByACrashIsReplaced.
        if (leftover) {
            QFile stale(path);
            QVERIFY(stale.open(QIODevice::WriteOnly));
        }
        InstanceChannel channel;
        QVERIFY(channel.listen(path));
        askAndExpectShown(channel, path);
    }

    // The channel's path in a runtime folder deeper than a socket address holds.
    void secondStartReachesTheRunningProgramByALongPath()
    {
        QTemporaryDir dir;
        // The two folders and the file name make 61 + 61 + 16 = 138 bytes even before the
        // temporary folder's own path, past the 108 that Linux keeps for a socket's name.
        const QString folder = dir.path() + u'/' + QString(60, u'a') + u'/' + QString(60, u'b');
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + u"/kelvarin.socket"_s;
        QVERIFY(QFile::encodeName(path).size() > 108);
        InstanceChannel channel;
        QVERIFY(channel.listen(path));
        // The socket must stand at the full path: one bound under a name cut short would be a
        // different file.
        QVERIFY(QFileInfo(path).exists());
        askAndExpectShown(channel, path);
    }

    void socketIsTheUsersAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + u"/kelvarin.socket"_s;
        InstanceChannel channel;
        QVERIFY(channel.listen(path));
        // Every group and other bit. On Linux, connecting needs write permission on the socket
        // file, so without these other ordinary users cannot ask.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup |
                                          QFile::ExeGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFileInfo(path).permissions() & others, QFile::Permissions());
        // close() must also remove the name, so that a normal end leaves nothing for the next
        // start to clear away.
        channel.close();
        QVERIFY(!QFileInfo::exists(path));
    }

    void socketLeftByACrashIsReplaced()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + u"/kelvarin.socket"_s;
        // Bound and closed without removing its name: nobody answers there.
        const int stale = boundSocket(path, false);
        QVERIFY(stale >= 0);
        ::close(stale);
        InstanceChannel channel;
        // bind() refuses a name that exists, even a dead socket's, so listen() has to get rid of
        // the leftover to succeed.
        QVERIFY(channel.listen(path));
        askAndExpectShown(channel, path);
    }

    void socketThatAnswersIsKept()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + u"/kelvarin.socket"_s;
        // Listening but never accepting: enough to count as a live owner of the path.
        const int live = boundSocket(path, true);
        QVERIFY(live >= 0);
        InstanceChannel channel;
        QVERIFY(!channel.listen(path));
        // Still the other's: a connection reaches it.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = unixAddress(path);
        // A result of 0 shows that the name still leads to the first socket; had it been removed
        // or replaced by one nobody listens on, this would fail.
        QCOMPARE(::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        ::close(probe);
        ::close(live);
    }

    void silentPeerDoesNotBlockTheNext()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + u"/kelvarin.socket"_s;
        InstanceChannel channel;
        QVERIFY(channel.listen(path));
        QLocalSocket silent;
        silent.connectToServer(path);
        QVERIFY(silent.waitForConnected(1000));
        // Gives the channel's event loop time to take in the silent connection, so that it really
        // is ahead of the next one.
        QTest::qWait(50);
        QElapsedTimer clock;
        clock.start();
        askAndExpectShown(channel, path);
        // A failed check inside the helper only leaves the helper, so the test has to stop itself
        // here.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(clock.elapsed() < 1000);
        // And the silent one is let go in the end.
        QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QLocalSocket::UnconnectedState,
                                  InstanceChannel::PeerTimeoutMs + 2000);
    }

    // A program of the earlier kind, on Qt's local sockets, at either end.
    void earlierProgramUnderstandsTheRequest()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + u"/kelvarin.socket"_s;
        QLocalServer server;
        QVERIFY(server.listen(path));
        QByteArray request;
        connect(&server, &QLocalServer::newConnection, this, [&] {
            QLocalSocket *socket = server.nextPendingConnection();
            // The socket pointer is captured by value because the outer lambda's local is gone
            // when data arrives; request outlives both lambdas.
            connect(socket, &QLocalSocket::readyRead, this, [&request, socket] {
                // Data may come in pieces, so nothing is read until the newline is there.
                if (!socket->canReadLine())
                    return;
                request = socket->readLine();
                socket->write("ok\n");
                socket->flush();
                socket->disconnectFromServer();
            });
        });
        auto asked =
            std::async(std::launch::async, [&] { return InstanceChannel::askToShow(path); });
        // The request has to match to the byte, newline included, as the earlier program reads
        // whole lines.
        QTRY_COMPARE(request, "show\n"_ba);
        QVERIFY(asked.get());
    }

    void earlierSecondStartIsAnswered()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + u"/kelvarin.socket"_s;
        InstanceChannel channel;
        QVERIFY(channel.listen(path));
        QSignalSpy shown(&channel, &InstanceChannel::showRequested);
        QLocalSocket socket;
        socket.connectToServer(path);
        QVERIFY(socket.waitForConnected(1000));
        socket.write("show\n");
        socket.flush();
        // Client and channel share this thread, so the wait serves them both.
        QTRY_VERIFY(socket.canReadLine());
        QCOMPARE(socket.readLine(), "ok\n"_ba);
        // Exactly one signal, and already out by the time the answer has been read.
        QCOMPARE(shown.count(), 1);
    }

    void nobodyListeningAnswersAtOnce()
    {
        QTemporaryDir dir;
        QElapsedTimer clock;
        clock.start();
        // Called directly, without a thread: no channel here needs the event loop to answer. There
        // is no file at the path, so connecting fails at once instead of waiting for a timeout.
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
        // The channel may either hang up or send something back; the test accepts both and cares
        // only about the signal.
        QTRY_VERIFY(socket.state() == QLocalSocket::UnconnectedState ||
                    socket.bytesAvailable() > 0);
        // Leaves time for a late signal, which a count taken at once would miss.
        QTest::qWait(50);
        QCOMPARE(shown.count(), 0);
    }

    void trayWatcherFollowsTheDesktop()
    {
        bool tray = false;
        // The watcher asks this function for the state. It refers to tray, which is declared first
        // and so outlives the watcher.
        TrayWatcher watcher(nullptr, [&] { return tray; });
        QSignalSpy changed(&watcher, &TrayWatcher::availabilityChanged);
        QVERIFY(!watcher.isAvailable());
        // Offscreen nothing tells of a new tray: it is asked for now and then.
        QVERIFY(!watcher.isNotified());
        tray = true;
        // Nobody calls recheck() here, so only the watcher's own polling can notice the change.
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, TrayWatcher::PollMs + 2000);
        QVERIFY(watcher.isAvailable());
        watcher.recheck(); // no change, no signal
        QCOMPARE(changed.count(), 1);
        tray = false;
        // Asked directly, the watcher must report within the call: the count is compared with no
        // wait in between.
        watcher.recheck();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.last().first().toBool(), false);
    }
};

QTEST_MAIN(TestInstanceChannel)
#include "tst_instancechannel.moc"
