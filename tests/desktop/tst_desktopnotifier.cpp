/*
 * Sends reminders to a notification server over D-Bus and follows the answers back to the reminder
 * they belong to. A mock server on a private bus records the calls and emits signals on request.
 * The tests share that mock and depend on their order: Qt Test runs slots as declared, so the case
 * without a server comes before startServer, and the rest need it running. Calls and replies are
 * asynchronous, hence the waits between steps.
 */
#include "desktop/desktopnotifier.h"

#include "../support/notificationmock.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace kelvarin;
using namespace kelvarin::test;
using namespace Qt::StringLiterals;

class TestDesktopNotifier : public QObject
{
    Q_OBJECT

    NotificationMock m_mock;

    QDBusConnection bus() const { return m_mock.bus(); }
    QList<MockCall> calls(const QString &method) { return m_mock.calls(method); }
    void emitSignal(const QString &name, const QString &signature, const QVariantList &args)
    {
        QVERIFY(m_mock.emitSignal(name, signature, args));
    }

private Q_SLOTS:
    // A skip in initTestCase skips the whole class, so a machine without the needed tools reports
    // no failures.
    void initTestCase()
    {
        QString why;
        if (!m_mock.startBus(&why))
            QSKIP(qPrintable(why));
    }

    void withoutAServerNothingHappens()
    {
        DesktopNotifier notifier(bus());
        QVERIFY(!notifier.serverAvailable());
        notifier.show(1, u"17/12/2026 09:00"_s, u"Pagare l'affitto"_s);
        notifier.withdraw(1);
        // Gives late error replies a chance to be handled while the notifier still exists.
        QTest::qWait(100);
    }

    // A step in the form of a test: the slots below find a server only because this one has run.
    void startServer() { QVERIFY(m_mock.startServer()); }

    void theCallCarriesTheFieldsAndIsReplacedNotStacked()
    {
        DesktopNotifier notifier(bus());
        QVERIFY(notifier.serverAvailable());
        // The leading line break, the angle brackets and the second line of text each test a rule:
        // the body takes the first line that is not empty, escapes it as markup and drops what
        // follows.
        notifier.show(7, u"17/12/2026 09:00"_s, u"\nPagare l'affitto <subito>\nseconda riga"_s);
        // An absolute count works here because this is the first test to reach the server. Later
        // ones compare with a count taken beforehand.
        QTRY_COMPARE(calls(u"Notify"_s).size(), 1);
        const QVariantList first = calls(u"Notify"_s).first().args;
        QCOMPARE(first.value(0).toString(), u"Kelvarin"_s); // app name
        QCOMPARE(first.value(1).toUInt(), 0u);              // new
        QCOMPARE(first.value(2).toString(), u"kelvarin"_s); // icon
        QCOMPARE(first.value(3).toString(), u"Kelvarin"_s); // summary
        QCOMPARE(first.value(4).toString(), u"17/12/2026 09:00\nPagare l'affitto &lt;subito&gt;"_s);
        const QStringList actions = first.value(5).toStringList();
        for (const QString &label : {u"Spunta"_s, u"Rimanda 10 minuti"_s, u"Apri"_s})
            QVERIFY2(actions.contains(label), qPrintable(actions.join(u',')));

        // The next tick replaces the same notification.
        QTest::qWait(100);
        notifier.show(7, u"17/12/2026 09:00"_s, u"Pagare l'affitto"_s);
        QTRY_COMPARE(calls(u"Notify"_s).size(), 2);
        // Argument 1 is the ID to replace, and 0 would ask for a new notification. The notifier
        // can know it only from the reply to the first call, which is why the test waited.
        QVERIFY(calls(u"Notify"_s).at(1).args.value(1).toUInt() != 0u);
    }

    void actionsReachTheirReminder_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<int>("putOffs");
        QTest::addColumn<int>("opens");
        QTest::newRow("Spunta") << u"spunta"_s << 1 << 0 << 0;
        QTest::newRow("Rimanda 10 minuti") << u"rimanda"_s << 0 << 1 << 0;
        QTest::newRow("Apri") << u"apri"_s << 0 << 0 << 1;
        // "default" is the action key the notification specification reserves for a click on the
        // notification itself. It must do the same as Apri.
        QTest::newRow("click on the body") << u"default"_s << 0 << 0 << 1;
    }
    void actionsReachTheirReminder()
    {
        QFETCH(QString, action);
        QFETCH(int, ticks);
        QFETCH(int, putOffs);
        QFETCH(int, opens);
        DesktopNotifier notifier(bus());
        QSignalSpy tick(&notifier, &DesktopNotifier::tickRequested);
        QSignalSpy putOff(&notifier, &DesktopNotifier::putOffRequested);
        QSignalSpy open(&notifier, &DesktopNotifier::openRequested);
        const int before = calls(u"Notify"_s).size();
        notifier.show(42, u"17/12/2026 09:00"_s, u"Rata del mutuo"_s);
        QTRY_COMPARE(calls(u"Notify"_s).size(), before + 1);
        QTest::qWait(100); // the reply with the notification's ID
        // Another program's notification is not ours; of the IDs the mock
        // has handed out, only ours answers.
        emitSignal(u"ActionInvoked"_s, u"us"_s, {9999u, action});
        // The test does not know which ID the mock gave, so it tries 1 to 99. The notification's
        // ID must lie in that range for the action to arrive.
        for (uint candidate = 1; candidate < 100; ++candidate)
            emitSignal(u"ActionInvoked"_s, u"us"_s, {candidate, action});
        // The sum over the three spies shows that one signal came in total. The comparisons after
        // it show that it was the right one.
        QTRY_COMPARE(tick.size() + putOff.size() + open.size(), 1);
        QCOMPARE(tick.size(), ticks);
        QCOMPARE(putOff.size(), putOffs);
        QCOMPARE(open.size(), opens);
        const QList<QVariant> args = tick.size() ? tick.first() : putOff.size() ? putOff.first() : open.first();
        QCOMPARE(args.value(0).toInt(), 42);
    }

    void withdrawingClosesTheNotification()
    {
        DesktopNotifier notifier(bus());
        const int before = calls(u"CloseNotification"_s).size();
        notifier.show(5, u"17/12/2026 09:00"_s, u"Dentista"_s);
        // After this wait the ID is known, so withdraw can close the notification directly. The
        // second half leaves the wait out to reach the other path.
        QTest::qWait(150);
        notifier.withdraw(5);
        QTRY_COMPARE(calls(u"CloseNotification"_s).size(), before + 1);
        // Withdrawn before the server answered: closed as soon as it does.
        notifier.show(6, u"17/12/2026 09:00"_s, u"Palestra"_s);
        notifier.withdraw(6);
        QTRY_COMPARE(calls(u"CloseNotification"_s).size(), before + 2);
    }

    void cleanupTestCase() { m_mock.stop(); }
};

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
