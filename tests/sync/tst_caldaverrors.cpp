// A server answering wrong: each failure ends the sync with its Italian
// message, nothing of the data folder lost or changed, no password shown.
#include "syncfixture.h"

#include <QElapsedTimer>
#include <QProcess>

using namespace kelvarin;
using namespace kelvarin::test;

// The first test runs a whole sync against a scripted server, one way of failing per row; the
// second only asks CalDavClient about an address and needs no server.
class TestCalDavErrors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serverFailuresLoseNothing_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("message");
        QTest::newRow("401") << u"401"_qs << u"utente o password non accettati dal server"_qs;
        QTest::newRow("403") << u"403"_qs << u"il server non permette l'accesso al calendario"_qs;
        QTest::newRow("500") << u"500"_qs << u"il server ha risposto con un errore (500)"_qs;
        QTest::newRow("garbage XML") << u"garbage"_qs << u"risposta del server non leggibile"_qs;
        QTest::newRow("no answer") << u"silent"_qs << u"il server non risponde"_qs;
        QTest::newRow("412 every time") << u"412"_qs
                                        << u"il calendario cambia sul server mentre lo sincronizzo"_qs;
        // The message names the host the redirect points to, so the row also shows that the target
        // was read from the answer.
        QTest::newRow("redirect to another host")
            << u"redirect"_qs << u"il server rimanda a un altro indirizzo (elsewhere.invalid)"_qs;
    }
    void serverFailuresLoseNothing()
    {
        QFETCH(QString, mode);
        QFETCH(QString, message);
        QProcess server;
        server.start(u"/usr/bin/python3"_qs,
                     {QStringLiteral(KELVARIN_SYNC_DATA "/fake_dav.py"), mode});
        // The script's first line of output is its port; waiting for it avoids connecting before
        // the port is known. Text that is no number becomes 0 and stops at the check below.
        QVERIFY(server.waitForReadyRead(10000));
        const int port = server.readLine().trimmed().toInt();
        QVERIFY(port > 0);
        const QUrl url(u"http://127.0.0.1:%1/"_qs.arg(port));

        Side side;
        side.add(u"Dentista"_qs, day(12, 15), u"Settimanale"_qs);
        const QList<Reminder> before = side.rows();

        CalDavClient client(url, QString::fromLatin1(kUser), QString::fromLatin1(kPassword));
        // Short, so that the "silent" row ends in its error well within the 20 seconds allowed
        // below.
        client.setTimeout(2000);
        SyncEngine engine(*side.store, client, url.resolved(QUrl(u"/cal/"_qs)),
                          linkedCalendarCodec());
        SyncOptions options;
        options.now = DateTime::encode(2026, 12, 15, 10, 0);
        QElapsedTimer elapsed;
        elapsed.start();
        const SyncResult r = engine.run(options);
        QVERIFY(!r.ok);
        // A sync that waits for a yes is also not ok; a server failure must not look like that
        // question.
        QVERIFY(!r.needsConfirmation);
        // Only the start is compared, so the error may go on with further detail.
        QVERIFY2(r.error.startsWith(message), qPrintable(r.error));
        QVERIFY(r.summary().startsWith(u"Sincronizzazione non riuscita: "_qs));
        QVERIFY(!r.summary().contains(QString::fromLatin1(kPassword)));
        QVERIFY(elapsed.elapsed() < 20000);

        const QList<Reminder> after = side.rows();
        // The size comes first: if the row were lost, the test would stop here and not call
        // first() on an empty list.
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after.first().note, before.first().note);
        QCOMPARE(after.first().data, before.first().data);
        server.kill();
        server.waitForFinished();
    }

    // The password goes only over https, or over http to this machine.
    void addressesThatMayCarryThePassword_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("usable");
        QTest::newRow("https") << u"https://dav.example.org/"_qs << true;
        QTest::newRow("http, loopback v4") << u"http://127.0.0.1:5232/"_qs << true;
        QTest::newRow("http, loopback v6") << u"http://[::1]:5232/"_qs << true;
        QTest::newRow("http, localhost") << u"http://localhost:5232/"_qs << true;
        QTest::newRow("http, another host") << u"http://dav.example.org/"_qs << false;
        QTest::newRow("http, a LAN address") << u"http://192.168.1.10/"_qs << false;
        QTest::newRow("ftp") << u"ftp://dav.example.org/"_qs << false;
        // The scheme is right but the three slashes leave the host empty, so there is nothing to
        // connect to.
        QTest::newRow("no host") << u"https:///cal"_qs << false;
    }
    void addressesThatMayCarryThePassword()
    {
        QFETCH(QString, address);
        QFETCH(bool, usable);
        // An empty problem text means the address may be used; the wording of a refusal is not
        // compared.
        QCOMPARE(CalDavClient::addressProblem(QUrl(address)).isEmpty(), usable);
    }
};

// Runs without a GUI, so no display is needed, yet with the application object that Qt's
// networking and processes rely on.
QTEST_GUILESS_MAIN(TestCalDavErrors)
#include "tst_caldaverrors.moc"
