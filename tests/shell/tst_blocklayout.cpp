#include "shell/blocklayout.h"

#include <QTest>

using namespace kelvarin;

namespace {
const QRect screen1024(0, 0, 1024, 768);
}

class TestBlockLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepInsideScreen_data();
    void keepInsideScreen();
    void placeAround_data();
    void placeAround();
    void controllaOfHiddenAnchorMovesNothing();
    void blockFollowsLastVisibleWindowOfChain();
    void firstPlace_data();
    void firstPlace();
    void bottomRightPlace();
};

void TestBlockLayout::keepInsideScreen_data()
{
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QPoint>("expected");

    const QSize editor(417, 306);
    QTest::newRow("inside stays") << QRect(QPoint(10, 20), editor) << QPoint(10, 20);
    QTest::newRow("half off the left") << QRect(QPoint(-208, 100), editor) << QPoint(0, 100);
    QTest::newRow("above the top") << QRect(QPoint(50, -5), editor) << QPoint(50, 0);
    QTest::newRow("touching the right edge") << QRect(QPoint(607, 0), editor) << QPoint(607, 0);
    QTest::newRow("past the right edge") << QRect(QPoint(900, 10), editor) << QPoint(607, 10);
    QTest::newRow("past the bottom edge") << QRect(QPoint(100, 700), editor) << QPoint(100, 462);
    QTest::newRow("off both far corners") << QRect(QPoint(5000, 5000), editor) << QPoint(607, 462);
    QTest::newRow("off top-left corner") << QRect(QPoint(-3000, -1), editor) << QPoint(0, 0);
}

void TestBlockLayout::keepInsideScreen()
{
    QFETCH(QRect, window);
    QFETCH(QPoint, expected);
    const QRect r = kelvarin::keepInsideScreen(window, screen1024);
    QCOMPARE(r.topLeft(), expected);
    QCOMPARE(r.size(), window.size());
}

void TestBlockLayout::placeAround_data()
{
    QTest::addColumn<WindowKind>("anchor");
    QTest::addColumn<QPoint>("anchorAt");
    QTest::addColumn<QPoint>("alert");
    QTest::addColumn<QPoint>("options");
    QTest::addColumn<QPoint>("editor");
    QTest::addColumn<QPoint>("calendar");

    // One block seen from each of its windows: the same four places.
    const QPoint a(100, 50), o(518, 50), e(100, 348), c(518, 348);
    QTest::newRow("around the alert window") << WindowKind::Alert << a << a << o << e << c;
    QTest::newRow("around the options window") << WindowKind::Options << o << a << o << e << c;
    QTest::newRow("around the editor") << WindowKind::Editor << e << a << o << e << c;
    QTest::newRow("around the calendar") << WindowKind::Calendar << c << a << o << e << c;
    QTest::newRow("editor half off the left edge")
        << WindowKind::Editor << QPoint(-208, 300) << QPoint(-208, 2) << QPoint(210, 2)
        << QPoint(-208, 300) << QPoint(210, 300);
}

void TestBlockLayout::placeAround()
{
    QFETCH(WindowKind, anchor);
    QFETCH(QPoint, anchorAt);
    BlockLayout layout;
    // Scatter the others so a rule that forgets one shows.
    layout[WindowKind::Alert].rect.moveTopLeft({900, 900});
    layout[WindowKind::Options].rect.moveTopLeft({-900, 900});
    layout[WindowKind::Editor].rect.moveTopLeft({900, -900});
    layout[WindowKind::Calendar].rect.moveTopLeft({-900, -900});
    layout[anchor].rect.moveTopLeft(anchorAt);

    layout.placeAround(anchor);

    QTEST(layout[WindowKind::Alert].rect.topLeft(), "alert");
    QTEST(layout[WindowKind::Options].rect.topLeft(), "options");
    QTEST(layout[WindowKind::Editor].rect.topLeft(), "editor");
    QTEST(layout[WindowKind::Calendar].rect.topLeft(), "calendar");
    QCOMPARE(layout[WindowKind::Editor].rect.size(), QSize(417, 306));
}

void TestBlockLayout::controllaOfHiddenAnchorMovesNothing()
{
    BlockLayout layout;
    layout[WindowKind::Editor].rect.moveTopLeft({-500, 5000});
    const QRect alertBefore = layout[WindowKind::Alert].rect;
    QVERIFY(!layout.controlla(WindowKind::Editor, screen1024, true));
    QCOMPARE(layout[WindowKind::Editor].rect.topLeft(), QPoint(-500, 5000));
    QCOMPARE(layout[WindowKind::Alert].rect, alertBefore);
}

void TestBlockLayout::blockFollowsLastVisibleWindowOfChain()
{
    // The editor dragged near the top pushes the visible alert window above
    // the screen; the alert window's own turn pulls it in and the editor
    // follows it down.
    BlockLayout layout;
    layout[WindowKind::Alert].visible = true;
    layout[WindowKind::Editor].visible = true;
    layout[WindowKind::Editor].rect.moveTopLeft({100, 10});
    for (WindowKind k : BlockLayout::chain(WindowKind::Editor))
        layout.controlla(k, screen1024, true);
    QCOMPARE(layout[WindowKind::Alert].rect.topLeft(), QPoint(100, 0));
    QCOMPARE(layout[WindowKind::Editor].rect.topLeft(), QPoint(100, 298));
    QCOMPARE(layout[WindowKind::Options].rect.topLeft(), QPoint(518, 0));
    QCOMPARE(layout[WindowKind::Calendar].rect.topLeft(), QPoint(518, 298));
}

void TestBlockLayout::firstPlace_data()
{
    QTest::addColumn<WindowKind>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("expected");

    QTest::newRow("options right of alert")
        << WindowKind::Options << QSize(371, 297) << QPoint(518, 50);
    QTest::newRow("editor below alert")
        << WindowKind::Editor << QSize(417, 306) << QPoint(100, 348);
    QTest::newRow("calendar diagonal")
        << WindowKind::Calendar << QSize(371, 306) << QPoint(518, 348);
    // 100 + 417 - 456 div 2 + 1 = 290; 50 + 297 - 280 div 2 + 1 = 208
    QTest::newRow("day agenda on the corner")
        << WindowKind::DayAgenda << QSize(456, 280) << QPoint(290, 208);
    // odd sizes round down: 315 div 2 = 157, 217 div 2 = 108
    QTest::newRow("About box on the corner")
        << WindowKind::About << QSize(315, 217) << QPoint(361, 240);
    QTest::newRow("time picker keeps its place")
        << WindowKind::TimePicker << QSize(72, 36) << QPoint(7, 8);
}

void TestBlockLayout::firstPlace()
{
    QFETCH(WindowKind, kind);
    QFETCH(QSize, size);
    const QRect alert(QPoint(100, 50), QSize(417, 297));
    QTEST(kelvarin::firstPlace(kind, alert, size, QPoint(7, 8)), "expected");
}

void TestBlockLayout::bottomRightPlace()
{
    QCOMPARE(kelvarin::bottomRightPlace(QRect(0, 0, 1024, 740), QSize(304, 179)), QPoint(720, 561));
    // A panel on the top or left must not lift the window off the corner.
    QCOMPARE(kelvarin::bottomRightPlace(QRect(48, 30, 976, 738), QSize(304, 179)),
             QPoint(720, 589));
}

QTEST_GUILESS_MAIN(TestBlockLayout)
#include "tst_blocklayout.moc"
