// kelvarinctl --sincronizza against a Radicale started here: the report, the
// exit statuses, the password from the settings file, and a sync killed
// at any moment.
#include "syncfixture.h"

#include "settings/keystore.h"
#include "settings/passwordcipher.h"

#include <QDir>
#include <QProcess>
#include <QSet>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

struct Run
{
    int status = -1;
    QString out;
    QString err;
};

Run kelvarinctl(const QString &folder, const QStringList &extra = {})
{
    QProcess p;
    p.start(QStringLiteral(KELVARINCTL),
            QStringList{u"--cartella"_qs, folder, u"--sincronizza"_qs} + extra);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class TestSyncCommand : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<DavServer> m_server;
    QUrl m_calendar;

    // The settings of one data folder, the password kept as the options
    // keep it.
    void configure(Side &side, const QString &password = QString::fromLatin1(kPassword))
    {
        const PasswordCipher cipher(std::make_shared<FileKeyStore>(KeyStore::defaultKeyFilePath()));
        QFile ini(side.dir.path() + u"/kelvarin.ini"_qs);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Sincronizzazione]\r\nServer=%1\r\nUtente=%2\r\n"
                                 "Password=%3\r\nCalendario=%4\r\n")
                      .arg(m_server->url().toString(), QString::fromLatin1(kUser),
                           cipher.protect(password), m_calendar.path())
                      .toUtf8());
    }

    // The objects on the server, by a listing of its own.
    int objectsOnServer()
    {
        CalDavClient client(m_server->url(), QString::fromLatin1(kUser),
                            QString::fromLatin1(kPassword));
        const auto l = client.list(m_calendar, {});
        return l ? int(l->objects.size()) : -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The key file lands in a home of our own; no keyring is asked.
        qputenv("HOME", m_home.path().toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        m_server = std::make_unique<DavServer>(DavServer::Radicale);
        QVERIFY(m_server->start());
    }

    void init()
    {
        // Each test its own calendar on the one server.
        CalDavClient client(m_server->url(), QString::fromLatin1(kUser),
                            QString::fromLatin1(kPassword));
        const auto c = client.makeCalendar(u"Kelvarin"_qs);
        QVERIFY2(c, qPrintable(client.lastError()));
        m_calendar = c->url;
    }

    void reportsWhatMoved()
    {
        Side a, b;
        configure(a);
        configure(b);
        a.add(u"Dentista"_qs, day(12, 15));
        a.add(u"Affitto"_qs, day(5), u"Mensile"_qs);
        Run r = kelvarinctl(a.dir.path());
        QCOMPARE(r.err, QString());
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, u"Sincronizzato: 0 ricevuti, 2 inviati\n"_qs);
        r = kelvarinctl(b.dir.path());
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, u"Sincronizzato: 2 ricevuti, 0 inviati\n"_qs);
        QCOMPARE(b.notes(), a.notes());
    }

    void refusesMassDeletionWithoutForce()
    {
        Side a;
        configure(a);
        a.add(u"Uno"_qs, day(1));
        a.add(u"Due"_qs, day(2));
        QCOMPARE(kelvarinctl(a.dir.path()).status, 0);
        QVERIFY(a.store->deleteReminder(a.byNote(u"Uno"_qs).id));
        QVERIFY(a.store->deleteReminder(a.byNote(u"Due"_qs).id));
        Run r = kelvarinctl(a.dir.path());
        QCOMPARE(r.status, 7);
        QVERIFY2(r.err.contains(u"--forza"_qs), qPrintable(r.err));
        QCOMPARE(objectsOnServer(), 2);
        r = kelvarinctl(a.dir.path(), {u"--forza"_qs});
        QCOMPARE(r.status, 0);
        QCOMPARE(objectsOnServer(), 0);
    }

    void wrongPasswordIsToldWithoutShowingIt()
    {
        Side a;
        configure(a, u"Sbagliata-987"_qs);
        a.add(u"Dentista"_qs, day(12));
        const Run r = kelvarinctl(a.dir.path());
        QCOMPARE(r.status, 6);
        QVERIFY2(r.err.contains(u"utente o password non accettati"_qs), qPrintable(r.err));
        QVERIFY(!r.err.contains(u"Sbagliata"_qs));
        QVERIFY(!r.out.contains(u"Sbagliata"_qs));
        QCOMPARE(a.rows().size(), 1);
    }

    // SIGKILL at a moment of the first sync of A, and of B's; each sync run
    // again afterwards ends with every reminder once on both sides and on
    // the server.
    void killedAtAnyMomentLosesNothing_data()
    {
        QTest::addColumn<int>("killAfterMs");
        for (int ms : {30, 120, 250, 400, 700, 1200})
            QTest::addRow("%d ms", ms) << ms;
    }
    void killedAtAnyMomentLosesNothing()
    {
        QFETCH(int, killAfterMs);
        constexpr int count = 150;
        Side a, b;
        configure(a);
        configure(b);
        a.store->close();
        {
            ReminderStore &s = *a.store;
            QVERIFY(s.open());
            QVERIFY(s.beginTransaction());
            for (int i = 0; i < count; ++i)
                a.add(u"Promemoria %1"_qs.arg(i, 3, 10, QChar(u'0')), day(1 + i % 28, 8 + i % 10));
            QVERIFY(s.commit());
        }
        b.add(u"Scritto su B"_qs, day(3));
        for (Side *side : {&a, &b}) {
            QProcess p;
            p.start(QStringLiteral(KELVARINCTL),
                    {u"--cartella"_qs, side->dir.path(), u"--sincronizza"_qs});
            QVERIFY(p.waitForStarted());
            QTest::qWait(killAfterMs);
            p.kill(); // SIGKILL, when it has not finished already
            p.waitForFinished(10000);
            const Run again = kelvarinctl(side->dir.path());
            QVERIFY2(again.status == 0, qPrintable(again.err));
        }
        // A takes B's reminder now.
        QCOMPARE(kelvarinctl(a.dir.path()).status, 0);
        QCOMPARE(objectsOnServer(), count + 1);
        const QStringList onA = a.notes();
        QCOMPARE(onA.size(), count + 1);
        QCOMPARE(QSet<QString>(onA.begin(), onA.end()).size(), count + 1);
        QCOMPARE(b.notes(), onA);
        // A write the server took before the kill is no conflict afterwards.
        for (Side *side : {&a, &b})
            QVERIFY(QDir(side->dir.path()).entryList({u"Conflitti*"_qs}).isEmpty());
        // Nothing left to do on either side.
        QCOMPARE(kelvarinctl(a.dir.path()).out, u"Sincronizzato: 0 ricevuti, 0 inviati\n"_qs);
        QCOMPARE(kelvarinctl(b.dir.path()).out, u"Sincronizzato: 0 ricevuti, 0 inviati\n"_qs);
    }
};

QTEST_GUILESS_MAIN(TestSyncCommand)
#include "tst_synccommand.moc"
