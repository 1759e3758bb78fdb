#include "desktop/desktopnotifier.h"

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
using namespace Qt::StringLiterals;

// What the mock recorded: (method, arguments) of each call made to it.
struct MockCall
{
    qulonglong time = 0;
    QString method;
    QVariantList args;
};
Q_DECLARE_METATYPE(MockCall)
QDBusArgument &operator<<(QDBusArgument &a, const MockCall &c)
{
    a.beginStructure();
    a << c.time << c.method << c.args;
    a.endStructure();
    return a;
}
const QDBusArgument &operator>>(const QDBusArgument &a, MockCall &c)
{
    a.beginStructure();
    a >> c.time >> c.method >> c.args;
    a.endStructure();
    return a;
}

class TestDesktopNotifier : public QObject
{
    Q_OBJECT

    QProcess m_bus;
    QProcess m_mock;
    QString m_address;

    QDBusConnection bus() const { return QDBusConnection(u"private"_s); }
    QDBusInterface mock() const
    {
        return QDBusInterface(u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
                              u"org.freedesktop.DBus.Mock"_s, bus());
    }
    QList<MockCall> calls(const QString &method)
    {
        QDBusMessage reply = mock().call(u"GetMethodCalls"_s, method);
        QList<MockCall> result;
        if (reply.type() != QDBusMessage::ReplyMessage)
            return result;
        reply.arguments().value(0).value<QDBusArgument>() >> result;
        return result;
    }
    void emitSignal(const QString &name, const QString &signature, const QVariantList &args)
    {
        QDBusReply<void> r = mock().call(u"EmitSignal"_s, u"org.freedesktop.Notifications"_s, name,
                                         signature, args);
        QVERIFY2(r.isValid(), qPrintable(r.error().message()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        qDBusRegisterMetaType<MockCall>();
        qDBusRegisterMetaType<QList<MockCall>>();
        const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        if (daemon.isEmpty() || !QFile::exists(u"/usr/lib/python3/dist-packages/dbusmock"_s))
            QSKIP("dbus-daemon or python3-dbusmock missing");
        m_bus.start(daemon, {u"--session"_s, u"--nofork"_s, u"--print-address"_s});
        QVERIFY(m_bus.waitForReadyRead(5000));
        m_address = QString::fromUtf8(m_bus.readLine().trimmed());
        QVERIFY(QDBusConnection::connectToBus(m_address, u"private"_s).isConnected());
    }

    void withoutAServerNothingHappens()
    {
        DesktopNotifier notifier(bus());
        QVERIFY(!notifier.serverAvailable());
        notifier.show(1, u"17/12/2026 09:00"_s, u"Pagare l'affitto"_s);
        notifier.withdraw(1);
        QTest::qWait(100);
    }

    void startServer()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_address);
        m_mock.setProcessEnvironment(env);
        m_mock.start(u"/usr/bin/python3"_s,
                     {u"-m"_s, u"dbusmock"_s, u"--template"_s, u"notification_daemon"_s});
        QTRY_VERIFY_WITH_TIMEOUT(
            bus().interface()->isServiceRegistered(u"org.freedesktop.Notifications"_s), 10000);
    }

    void theCallCarriesTheFieldsAndIsReplacedNotStacked()
    {
        DesktopNotifier notifier(bus());
        QVERIFY(notifier.serverAvailable());
        notifier.show(7, u"17/12/2026 09:00"_s, u"\nPagare l'affitto <subito>\nseconda riga"_s);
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
        for (uint candidate = 1; candidate < 100; ++candidate)
            emitSignal(u"ActionInvoked"_s, u"us"_s, {candidate, action});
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
        QTest::qWait(150);
        notifier.withdraw(5);
        QTRY_COMPARE(calls(u"CloseNotification"_s).size(), before + 1);
        // Withdrawn before the server answered: closed as soon as it does.
        notifier.show(6, u"17/12/2026 09:00"_s, u"Palestra"_s);
        notifier.withdraw(6);
        QTRY_COMPARE(calls(u"CloseNotification"_s).size(), before + 2);
    }

    void cleanupTestCase()
    {
        m_mock.terminate();
        m_mock.waitForFinished();
        m_bus.terminate();
        m_bus.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
