// The program's sync service: its own thread, its triggers, its messages.
#include "../support/fakeclock.h"
#include "syncfixture.h"
#include "netmodule/netmodule.h"
#include "sync/syncservice.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// What a service told, in order.
struct Told
{
    int started = 0;
    QList<SyncResult> results;
    QList<int> retries; // the pause armed after each sync
    QStringList messages;
    QStringList questions;
    int remoteChanges = 0;
};

void listen(SyncService &service, Told &told)
{
    QObject::connect(&service, &SyncService::syncStarted, &service, [&told] { ++told.started; });
    QObject::connect(&service, &SyncService::syncFinished, &service,
                     [&told, &service](const SyncResult &r) {
                         told.results << r;
                         told.retries << service.retryMs();
                     });
    QObject::connect(&service, &SyncService::messageChanged, &service,
                     [&told](const QString &m) { told.messages << m; });
    QObject::connect(&service, &SyncService::confirmationNeeded, &service,
                     [&told](const QString &q) { told.questions << q; });
    QObject::connect(&service, &SyncService::remoteChangesReceived, &service,
                     [&told] { ++told.remoteChanges; });
}

SyncConfig configFor(const QUrl &server, const QString &calendarPath)
{
    SyncConfig c;
    c.server = server.toString();
    c.user = QString::fromLatin1(kUser);
    c.password = QString::fromLatin1(kPassword);
    c.calendar = calendarPath;
    c.minutes = 0;
    return c;
}

SyncService::Timings shortTimings()
{
    SyncService::Timings t;
    t.debounceMs = 400;
    t.firstRetryMs = 200;
    t.maxRetryMs = 1600;
    t.requestTimeoutMs = 10'000;
    return t;
}

} // namespace

class TestSyncService : public QObject
{
    Q_OBJECT

    FakeClock m_clock{DateTime::encode(2026, 12, 15, 10, 42)};

private Q_SLOTS:
    // The service's syncs go through the network module, as the program's do.
    void initTestCase() { NetModule::setFolder(QStringLiteral(KELVARIN_BIN_DIR)); }

    // A reminder written on A through the store the program writes with
    // reaches B: A's service syncs by itself, once, after the debounce.
    void localChangeReachesTheOtherSide()
    {
        DavServer server(DavServer::Radicale);
        QVERIFY(server.start());
        const QUrl calendar = makeCalendar(server);
        QVERIFY(calendar.isValid());
        Side a, b;
        SyncService serviceA(a.dir.path(), m_clock);
        serviceA.setTimings(shortTimings());
        serviceA.setConfig(configFor(server.url(), calendar.path()));
        a.store->setChangeObserver([&serviceA] { serviceA.noteLocalChange(); });
        Told toldA;
        listen(serviceA, toldA);
        serviceA.start();
        QTRY_COMPARE_WITH_TIMEOUT(toldA.results.size(), 1, 20000);
        QVERIFY(toldA.results.last().ok);

        QElapsedTimer sinceWrite;
        sinceWrite.start();
        a.add(u"Pagare la luce"_qs, day(20));
        a.add(u"Rinnovare il passaporto"_qs, day(21));
        QTRY_COMPARE_WITH_TIMEOUT(toldA.started, 2, 20000);
        QVERIFY2(sinceWrite.elapsed() >= 350, "synced before the debounce");
        QTRY_COMPARE_WITH_TIMEOUT(toldA.results.size(), 2, 20000);
        QVERIFY(toldA.results.last().ok);
        QCOMPARE(toldA.results.last().sent, 2);
        QTest::qWait(1000);
        QCOMPARE(toldA.started, 2); // the sync's own writes start no other
        QVERIFY(serviceA.lastResult().startsWith(u"Sincronizzato alle 10:42: 0 ricevuti, 2 inviati"_qs));

        SyncService serviceB(b.dir.path(), m_clock);
        serviceB.setConfig(configFor(server.url(), calendar.path()));
        Told toldB;
        listen(serviceB, toldB);
        serviceB.syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(toldB.results.size(), 1, 20000);
        QVERIFY(toldB.results.last().ok);
        QCOMPARE(toldB.results.last().received, 2);
        QCOMPARE(toldB.remoteChanges, 1);
        QCOMPARE(b.notes(), (QStringList{u"Pagare la luce"_qs, u"Rinnovare il passaporto"_qs}));
    }

    // No server at the address: one message for the run of failures, each
    // retry twice as late up to the longest pause; the server back, the
    // next retry succeeds and the message goes. Nothing local is lost.
    void unreachableServerIsToldOnceAndRetried()
    {
        const quint16 port = freePort();
        const QUrl url(u"http://127.0.0.1:%1/"_qs.arg(port));
        Side side;
        side.add(u"Dentista"_qs, day(12, 15));
        SyncService service(side.dir.path(), m_clock);
        service.setTimings(shortTimings());
        service.setConfig(configFor(url, u"/anna/kelvarin/"_qs));
        Told told;
        listen(service, told);
        service.start();
        QTRY_VERIFY_WITH_TIMEOUT(told.results.size() >= 5, 30000);
        QCOMPARE(told.retries.mid(0, 5), (QList<int>{200, 400, 800, 1600, 1600}));
        for (const SyncResult &r : std::as_const(told.results))
            QVERIFY(!r.ok);
        QCOMPARE(told.messages.size(), 1);
        QVERIFY2(told.messages.first().startsWith(u"Sincronizzazione non riuscita: "_qs),
                 qPrintable(told.messages.first()));
        QVERIFY(!told.messages.first().contains(QString::fromLatin1(kPassword)));

        DavServer server(DavServer::Radicale);
        QVERIFY(server.start(port));
        QVERIFY(makeCalendar(server).isValid());
        QTRY_VERIFY_WITH_TIMEOUT(!told.results.isEmpty() && told.results.last().ok, 30000);
        QCOMPARE(told.messages.last(), QString());
        QCOMPARE(told.results.last().sent, 1);
        QCOMPARE(service.retryMs(), 0);
        QCOMPARE(side.notes(), QStringList{u"Dentista"_qs});
    }

    // Most of A's reminders gone: the service stops before deleting, says
    // so on the message line, runs no automatic sync past the question,
    // asks in a box only when the user asked for the sync, and deletes only
    // after the user's yes.
    void massDeletionWaitsForTheUser()
    {
        DavServer server(DavServer::Radicale);
        QVERIFY(server.start());
        const QUrl calendar = makeCalendar(server);
        QVERIFY(calendar.isValid());
        Side a, b;
        QList<qint64> ids;
        for (const QString &note : {u"uno"_qs, u"due"_qs, u"tre"_qs, u"quattro"_qs})
            ids << a.add(note, day(10));
        QVERIFY(syncSide(a, server, calendar).ok);
        for (int i = 0; i < 3; ++i)
            QVERIFY(a.store->deleteReminder(ids[i]).ok());

        SyncService service(a.dir.path(), m_clock);
        service.setTimings(shortTimings());
        service.setConfig(configFor(server.url(), calendar.path()));
        a.store->setChangeObserver([&service] { service.noteLocalChange(); });
        Told told;
        listen(service, told);
        service.start();
        QTRY_COMPARE_WITH_TIMEOUT(told.results.size(), 1, 20000);
        QVERIFY(told.results.last().needsConfirmation);
        QVERIFY(!service.pendingQuestion().isEmpty());
        QCOMPARE(told.questions.size(), 0); // nobody asked: no box
        QCOMPARE(told.messages.size(), 1);
        QVERIFY(told.messages.first().contains(service.pendingQuestion()));

        // A later change starts nothing while the question waits.
        a.add(u"cinque"_qs, day(11));
        QTest::qWait(1200);
        QCOMPARE(told.started, 1);

        service.syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(told.results.size(), 2, 20000);
        QVERIFY(told.results.last().needsConfirmation);
        QCOMPARE(told.questions.size(), 1);
        QVERIFY(syncSide(b, server, calendar).ok);
        QCOMPARE(b.notes().size(), 4); // the server still has all four

        service.syncConfirmed();
        QTRY_COMPARE_WITH_TIMEOUT(told.results.size(), 3, 20000);
        QVERIFY(told.results.last().ok);
        QCOMPARE(told.results.last().sent, 4); // three deleted, one added
        QCOMPARE(service.pendingQuestion(), QString());
        QCOMPARE(told.messages.last(), QString());
        QVERIFY(syncSide(b, server, calendar, true).ok);
        QCOMPARE(b.notes(), (QStringList{u"cinque"_qs, u"quattro"_qs}));
    }

    // A server that answers each request 2 s late: the thread that runs
    // the windows keeps turning its timers the whole time, from its own
    // loop, not from a wait for the network nested inside it.
    void slowServerNeverHoldsTheWindowThread()
    {
        QProcess fake;
        fake.start(u"/usr/bin/python3"_qs, {QStringLiteral(KELVARIN_SYNC_DATA "/fake_dav.py"),
                                            u"late"_qs});
        QVERIFY(fake.waitForReadyRead(10000));
        const int port = fake.readLine().trimmed().toInt();
        QVERIFY(port > 0);
        Side side;
        SyncService service(side.dir.path(), m_clock);
        service.setTimings(shortTimings());
        service.setConfig(configFor(QUrl(u"http://127.0.0.1:%1/"_qs.arg(port)), u"/cal/"_qs));
        Told told;
        listen(service, told);

        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longestGap = 0;
        int deepestLoop = 0;
        QTimer beat;
        beat.setInterval(20);
        QObject::connect(&beat, &QTimer::timeout, &beat, [&] {
            const qint64 now = clock.elapsed();
            longestGap = std::max(longestGap, now - last);
            last = now;
            deepestLoop = std::max(deepestLoop, QThread::currentThread()->loopLevel());
        });
        clock.start();
        beat.start();
        service.syncNow();
        QVERIFY(service.isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(told.results.size(), 1, 30000);
        beat.stop();
        QVERIFY2(told.results.last().ok, qPrintable(told.results.last().error));
        QVERIFY2(clock.elapsed() >= 2000, "the answer was not late");
        QVERIFY2(longestGap < 500, qPrintable(QString::number(longestGap)));
        QCOMPARE(deepestLoop, 0);
        fake.kill();
        fake.waitForFinished();
    }

    // Without the network module a sync fails with a message that says so,
    // is retried as any failed sync is, and loses nothing.
    void networkModuleMissing()
    {
        const QTemporaryDir empty;
        NetModule::setFolder(empty.path());
        const auto restore =
            qScopeGuard([] { NetModule::setFolder(QStringLiteral(KELVARIN_BIN_DIR)); });
        Side side;
        side.add(u"Dentista"_qs, day(12, 15));
        SyncService service(side.dir.path(), m_clock);
        service.setTimings(shortTimings());
        service.setConfig(configFor(QUrl(u"http://127.0.0.1:9/"_qs), u"/anna/kelvarin/"_qs));
        Told told;
        listen(service, told);
        service.start();
        QTRY_VERIFY_WITH_TIMEOUT(told.results.size() >= 2, 10000);
        QVERIFY(!told.results.first().ok);
        QCOMPARE(told.retries.first(), 200);
        QCOMPARE(told.messages.size(), 1);
        QVERIFY2(told.messages.first().startsWith(
                     u"Sincronizzazione non riuscita: Modulo di rete non disponibile ("_qs),
                 qPrintable(told.messages.first()));
        QCOMPARE(side.notes(), QStringList{u"Dentista"_qs});
    }

    // Without a server the service does nothing and says nothing.
    void notConfiguredDoesNothing()
    {
        Side side;
        SyncService service(side.dir.path(), m_clock);
        service.setTimings(shortTimings());
        Told told;
        listen(service, told);
        side.store->setChangeObserver([&service] { service.noteLocalChange(); });
        service.start();
        service.resumed();
        service.syncNow();
        side.add(u"Dentista"_qs, day(12, 15));
        QTest::qWait(800);
        QCOMPARE(told.started, 0);
        QCOMPARE(told.messages, QStringList());
        QVERIFY(!service.isRunning());
    }
};

QTEST_GUILESS_MAIN(TestSyncService)
#include "tst_syncservice.moc"
