/*
 * Tests the choice of Qt platform for a desktop session as a plain table: the session's settings
 * are passed in as arguments, so nothing has to be set in the process environment. The answer is
 * xcb when a Wayland display or session type comes with an X display and the user has chosen no
 * platform; in the other rows it is empty and names no platform.
 */
#include "shell/xwayland.h"

#include <QTest>

using namespace kelvarin;

class TestXWayland : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void platformForSession_data();
    void platformForSession();
};

void TestXWayland::platformForSession_data()
{
    QTest::addColumn<QByteArray>("qpa");
    QTest::addColumn<bool>("argument");
    QTest::addColumn<QByteArray>("waylandDisplay");
    QTest::addColumn<QByteArray>("sessionType");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("wayland display with X")
        << QByteArray() << false << QByteArray("wayland-0") << QByteArray() << QByteArray(":0")
        << QByteArray("xcb");
    QTest::newRow("wayland session type with X")
        << QByteArray() << false << QByteArray() << QByteArray("wayland") << QByteArray(":1")
        << QByteArray("xcb");
    // Without an X display there is nothing for xcb to connect to.
    QTest::newRow("wayland without X") << QByteArray() << false << QByteArray("wayland-0")
                                       << QByteArray("wayland") << QByteArray() << QByteArray();
    QTest::newRow("user chose a platform")
        << QByteArray("wayland") << false << QByteArray("wayland-0") << QByteArray("wayland")
        << QByteArray(":0") << QByteArray();
    // The same session as in the first row; the flag alone changes the answer.
    QTest::newRow("user passed -platform") << QByteArray() << true << QByteArray("wayland-0")
                                           << QByteArray() << QByteArray(":0") << QByteArray();
    QTest::newRow("plain X11 session") << QByteArray() << false << QByteArray() << QByteArray("x11")
                                       << QByteArray(":0") << QByteArray();
}

void TestXWayland::platformForSession()
{
    QFETCH(QByteArray, qpa);
    QFETCH(bool, argument);
    QFETCH(QByteArray, waylandDisplay);
    QFETCH(QByteArray, sessionType);
    QFETCH(QByteArray, display);
    QTEST(kelvarin::platformForSession(qpa, argument, waylandDisplay, sessionType, display),
          "expected");
}

// The function works on plain values, so no display is needed to run it.
QTEST_GUILESS_MAIN(TestXWayland)
#include "tst_xwayland.moc"
