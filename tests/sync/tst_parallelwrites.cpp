// Writes several at once: a 412 or a server gone in the middle of them
// loses nothing, and the status stays true to what the server took.
#include "syncfixture.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

int objectsOn(const DavServer &server, const QUrl &calendar)
{
    CalDavClient client(server.url(), QString::fromLatin1(kUser), QString::fromLatin1(kPassword));
    const auto listing = client.list(calendar, {});
    if (!listing)
        qWarning("listing: %s", qPrintable(client.lastError()));
    return listing ? int(listing->objects.size()) : -1;
}

bool settled(Side &side, const DavServer &server, const QUrl &calendar)
{
    const SyncResult r = syncSide(side, server, calendar);
    if (!r.ok || r.received != 0 || r.sent != 0 || r.roundTrips != 1) {
        qWarning("not settled: %s, %d requests", qPrintable(r.summary()), r.roundTrips);
        return false;
    }
    return true;
}

} // namespace

class TestParallelWrites : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A slow server gets the writes several at a time, not one after another.
    void writesGoSeveralAtOnce()
    {
        QProcess server;
        server.start(u"/usr/bin/python3"_qs, {QStringLiteral(KELVARIN_SYNC_DATA "/fake_dav.py"),
                                              u"slow"_qs});
        QVERIFY(server.waitForReadyRead(10000));
        const int port = server.readLine().trimmed().toInt();
        QVERIFY(port > 0);
        const QUrl url(u"http://127.0.0.1:%1/"_qs.arg(port));

        Side side;
        for (int i = 0; i < 12; ++i)
            side.add(u"Promemoria %1"_qs.arg(i), day(1 + i));
        CalDavClient client(url, QString::fromLatin1(kUser), QString::fromLatin1(kPassword));
        SyncEngine engine(*side.store, client, url.resolved(QUrl(u"/cal/"_qs)),
                          linkedCalendarCodec());
        SyncOptions options;
        options.now = DateTime::encode(2026, 12, 15, 10, 0);
        QElapsedTimer elapsed;
        elapsed.start();
        const SyncResult r = engine.run(options);
        const qint64 ms = elapsed.elapsed();
        QVERIFY2(r.ok, qPrintable(r.summary()));
        QCOMPARE(r.sent, 12);

        QNetworkAccessManager network;
        QNetworkReply *reply = network.get(QNetworkRequest(url.resolved(QUrl(u"/in-flight"_qs))));
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(10000));
        const int most = reply->readAll().toInt();
        reply->deleteLater();
        qInfo("12 writes of 0.3 s each: %lld ms, %d at once", ms, most);
        QVERIFY2(most >= 4, qPrintable(QString::number(most)));
        server.kill();
        server.waitForFinished();
    }

    // An href of a listing that names another host gets no write, so
    // neither the object nor the credentials leave for it.
    void writeToAnotherHostIsRefused()
    {
        CalDavClient client(QUrl(u"http://127.0.0.1:9/"_qs), QString::fromLatin1(kUser),
                            QString::fromLatin1(kPassword));
        QList<DavWrite> answers;
        client.writeAll({DavWriteRequest{u"http://elsewhere.invalid/cal/a.ics"_qs, "BEGIN:VCALENDAR",
                                         {}, false}},
                        [&](qsizetype, const DavWrite &w) {
                            answers.append(w);
                            return true;
                        });
        QCOMPARE(answers.size(), 1);
        QVERIFY(!answers.first().ok());
        QCOMPARE(client.requests(), 0);
        QVERIFY2(client.lastError().contains(u"elsewhere.invalid): non seguito"_qs),
                 qPrintable(client.lastError()));
    }

    // Both sides edit every reminder; B syncs while A's writes are in
    // flight. Each object is won by exactly one side, the loser keeps its
    // version in its conflicts file, and nothing is left to do afterwards.
    void changedMeanwhileAmongParallelWrites()
    {
        constexpr int count = 20;
        DavServer server(DavServer::Radicale);
        QVERIFY(server.start());
        const QUrl calendar = makeCalendar(server);
        QVERIFY(calendar.isValid());
        Side a, b;
        for (int i = 0; i < count; ++i)
            a.add(u"P%1"_qs.arg(i, 2, 10, QChar(u'0')), day(1 + i));
        QVERIFY(syncSide(a, server, calendar).ok);
        QVERIFY(syncSide(b, server, calendar).ok);
        for (Side *side : {&a, &b})
            for (Reminder r : side->rows()) {
                r.note += side == &a ? u" da A"_qs : u" da B"_qs;
                QVERIFY(side->store->updateReminder(r));
            }

        CalDavClient client(server.url(), QString::fromLatin1(kUser),
                            QString::fromLatin1(kPassword));
        SyncEngine engine(*a.store, client, calendar, linkedCalendarCodec());
        bool bSynced = false;
        SyncResult onB;
        engine.setAfterServerWrite([&] {
            if (!std::exchange(bSynced, true))
                onB = syncSide(b, server, calendar);
        });
        SyncOptions o;
        o.now = DateTime::encode(2026, 12, 15, 10, 0);
        const SyncResult onA = engine.run(o);
        QVERIFY2(onA.ok, qPrintable(onA.summary()));
        QVERIFY2(onB.ok, qPrintable(onB.summary()));
        // B wrote what A had not sent yet, so A met at least one 412.
        QVERIFY(onA.conflicts >= 1);
        QCOMPARE(onA.conflicts + onB.conflicts, count);

        QVERIFY(syncSide(b, server, calendar).ok);
        QCOMPARE(a.notes(), b.notes());
        QCOMPARE(a.notes().size(), count);
        QCOMPARE(objectsOn(server, calendar), count);
        QVERIFY(settled(a, server, calendar));
        QVERIFY(settled(b, server, calendar));
    }

    // The server goes away while writes are in flight: the sync fails with
    // its message; once the server is back the next sync completes with no
    // duplicate, no conflict, and leaves nothing to do.
    void serverLostAmongParallelWrites()
    {
        constexpr int count = 40;
        DavServer server(DavServer::Radicale);
        QVERIFY(server.start());
        const QUrl calendar = makeCalendar(server);
        QVERIFY(calendar.isValid());
        Side a;
        for (int i = 0; i < count; ++i)
            a.add(u"P%1"_qs.arg(i, 2, 10, QChar(u'0')), day(1 + i % 28, 8 + i % 10));

        CalDavClient client(server.url(), QString::fromLatin1(kUser),
                            QString::fromLatin1(kPassword));
        SyncEngine engine(*a.store, client, calendar, linkedCalendarCodec());
        int confirmed = 0;
        engine.setAfterServerWrite([&] {
            if (++confirmed == 3)
                server.stop();
        });
        SyncOptions o;
        o.now = DateTime::encode(2026, 12, 15, 10, 0);
        const SyncResult lost = engine.run(o);
        QVERIFY(!lost.ok);
        QVERIFY2(lost.error.contains(u"server"_qs), qPrintable(lost.error));
        QVERIFY(lost.sent >= 3 && lost.sent < count);

        QVERIFY(server.start());
        const SyncResult again = syncSide(a, server, calendar);
        QVERIFY2(again.ok, qPrintable(again.summary()));
        QCOMPARE(again.conflicts, 0);
        QCOMPARE(objectsOn(server, calendar), count);
        QCOMPARE(a.rows().size(), count);
        QVERIFY(settled(a, server, calendar));
        Side b;
        QVERIFY(syncSide(b, server, calendar).ok);
        QCOMPARE(b.notes(), a.notes());
    }
};

QTEST_GUILESS_MAIN(TestParallelWrites)
#include "tst_parallelwrites.moc"
