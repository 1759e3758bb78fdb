/*
 * Runs a notification daemon mock on a private D-Bus session bus, so that a test can read back the
 * calls made to it and send signals in its name. startBus() comes first, because it obtains the
 * bus address and opens the named connection that all later D-Bus traffic uses. startServer() then
 * launches the mock against that address. calls() and emitSignal() talk to the running mock, and
 * stop() takes everything down.
 */
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace kelvarin::test {

// What the mock recorded: (method, arguments) of each call made to it.
struct MockCall
{
    qulonglong time = 0;
    QString method;
    QVariantList args;
};

} // namespace kelvarin::test

Q_DECLARE_METATYPE(kelvarin::test::MockCall)

namespace kelvarin::test {

// The order of the fields fixes the D-Bus signature: 64-bit unsigned, string, list of variants,
// that is (tsav). Both operators must keep the same order.
inline QDBusArgument &operator<<(QDBusArgument &a, const MockCall &c)
{
    a.beginStructure();
    a << c.time << c.method << c.args;
    a.endStructure();
    return a;
}
inline const QDBusArgument &operator>>(const QDBusArgument &a, MockCall &c)
{
    a.beginStructure();
    a >> c.time >> c.method >> c.args;
    a.endStructure();
    return a;
}

// A private session bus and, once started, dbusmock's notification daemon on
// it: no test reaches the machine's own session.
class NotificationMock
{
public:
    // False (with the reason) when dbus-daemon or python3-dbusmock is missing.
    bool startBus(QString *why)
    {
        qDBusRegisterMetaType<MockCall>();
        qDBusRegisterMetaType<QList<MockCall>>();
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty() ||
            !QFile::exists(QStringLiteral("/usr/lib/python3/dist-packages/dbusmock"))) {
            *why = QStringLiteral("dbus-daemon or python3-dbusmock missing");
            return false;
        }
        // With --nofork the daemon stays the direct child of m_bus, so terminate() in stop()
        // reaches it. The printed address is also the sign that it is up.
        m_bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                             QStringLiteral("--print-address")});
        if (!m_bus.waitForReadyRead(5000)) {
            *why = QStringLiteral("dbus-daemon did not start");
            return false;
        }
        m_address = QString::fromUtf8(m_bus.readLine().trimmed());
        return QDBusConnection::connectToBus(m_address, name()).isConnected();
    }

    bool startServer()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Replaces the inherited session address for the child alone; the test's own environment
        // stays as it was.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_mock.setProcessEnvironment(env);
        m_mock.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                      QStringLiteral("notification_daemon")});
        // A started process does not yet own its bus name, so this polls for the name for up to 10
        // seconds.
        return QTest::qWaitFor([this] { return serverUp(); }, 10000);
    }

    bool serverUp() const
    {
        return bus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"));
    }

    QDBusConnection bus() const { return QDBusConnection(name()); }

    // An error reply gives an empty list, just as when nothing was recorded.
    QList<MockCall> calls(const QString &method) const
    {
        QDBusMessage reply = mock().call(QStringLiteral("GetMethodCalls"), method);
        QList<MockCall> result;
        if (reply.type() != QDBusMessage::ReplyMessage)
            return result;
        reply.arguments().value(0).value<QDBusArgument>() >> result;
        return result;
    }

    // The server's signal, as if the user had acted on a notification.
    bool emitSignal(const QString &name, const QString &signature, const QVariantList &args) const
    {
        QDBusReply<void> r = mock().call(QStringLiteral("EmitSignal"),
                                         QStringLiteral("org.freedesktop.Notifications"), name,
                                         signature, args);
        return r.isValid();
    }

    void stop()
    {
        // Clients go before the bus they are connected to. The destructor repeats this after an
        // explicit stop(), which is harmless: waiting on a finished process returns at once.
        QDBusConnection::disconnectFromBus(name());
        m_mock.terminate();
        m_mock.waitForFinished();
        m_bus.terminate();
        m_bus.waitForFinished();
    }

    ~NotificationMock() { stop(); }

private:
    // Qt keeps connections by name for the whole process, so two instances alive together would
    // share one.
    static QString name() { return QStringLiteral("private"); }
    QDBusInterface mock() const
    {
        return QDBusInterface(QStringLiteral("org.freedesktop.Notifications"),
                              QStringLiteral("/org/freedesktop/Notifications"),
                              QStringLiteral("org.freedesktop.DBus.Mock"), bus());
    }

    QProcess m_bus;
    QProcess m_mock;
    QString m_address;
};

} // namespace kelvarin::test

