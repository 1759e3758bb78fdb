/*
 * Checks the geometry of a block of four windows with plain rectangles: how the block is laid out
 * around one window, how it is pulled back into a screen's work area, and where single windows
 * first appear. Tables of named rows feed most checks; the two chain and hidden-anchor cases build
 * their state by hand. Block tests create a layout, move one window, call the layout code, then
 * compare top-left corners. Each test builds its own BlockLayout, so nothing carries over between
 * rows.
 */
#include "shell/blocklayout.h"

#include <QTest>

using namespace kelvarin;
using namespace Qt::StringLiterals;

namespace {
const QRect screen1024(0, 0, 1024, 768);

// Screen layouts people use, with their panels.
QList<ScreenArea> screensNamed(const QString &name)
{
    // Each ScreenArea holds the full geometry first and the work area second. A name that matches
    // none of these tests gets the two-screen layout, so the name "two screens" is never compared.
    if (name == QLatin1String("1280x800"))
        return {{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)}};
    // The panel takes the top 24 rows, so the work area starts at y 24 and still ends at 24 + 744
    // = 768.
    if (name == QLatin1String("1366x768 top panel"))
        return {{QRect(0, 0, 1366, 768), QRect(0, 24, 1366, 744)}};
    if (name == QLatin1String("1920x1080 bottom panel"))
        return {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)}};
    // A laptop with a taller monitor to its right, tops not aligned.
    return {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)},
            {QRect(1920, -200, 1280, 1024), QRect(1920, -200, 1280, 1024)}};
}

bool insideSomeWorkArea(const QRect &r, const QList<ScreenArea> &screens)
{
    // The whole rectangle must fit in one work area; edges that touch count as inside, but a
    // window straddling two screens does not.
    for (const ScreenArea &s : screens)
        if (s.workArea.contains(r))
            return true;
    return false;
}

// The windows that placeAround arranges; the alignment check loops over them.
const QList<WindowKind> blockKinds = {WindowKind::Alert, WindowKind::Options, WindowKind::Editor,
                                      WindowKind::Calendar};
} // namespace

// Qt Test runs the private slots through the meta-object. A slot ending in _data fills the table
// for the slot of the same name without the suffix, which then runs once per row, so the two must
// be renamed together.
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
    void shownWindowComesInsideItsWorkArea_data();
    void shownWindowComesInsideItsWorkArea();
    void shownWindowPlaces_data();
    void shownWindowPlaces();
    void screenOfWindow_data();
    void screenOfWindow();
};

void TestBlockLayout::keepInsideScreen_data()
{
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QPoint>("expected");

    // With this size on the 1024x768 screen the largest allowed corner is 1024 - 417 = 607 across
    // and 768 - 306 = 462 down.
    const QSize editor(417, 306);
    QTest::newRow("inside stays") << QRect(QPoint(10, 20), editor) << QPoint(10, 20);
    QTest::newRow("half off the left") << QRect(QPoint(-208, 100), editor) << QPoint(0, 100);
    QTest::newRow("above the top") << QRect(QPoint(50, -5), editor) << QPoint(50, 0);
    // 607 + 417 = 1024 is flush with the edge and must stay put, which catches a limit that is one
    // pixel off.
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
    // The namespace is needed because the test slot of the same name hides the free function here.
    const QRect r = kelvarin::keepInsideScreen(window, screen1024);
    QCOMPARE(r.topLeft(), expected);
    // The window is moved, never shrunk to fit.
    QCOMPARE(r.size(), window.size());
}

// Neighbours sit one pixel past the alert window's 417x297 size, so columns are 418 apart and rows
// 298: 100 + 418 = 518 and 50 + 298 = 348.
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
    // placeAround does no clamping: the editor keeps x -208, the alert window goes to y 300 - 298
    // = 2 and the right column to -208 + 418 = 210.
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
    // Runs after the scattering, since it has to override the anchor's own scattered position.
    layout[anchor].rect.moveTopLeft(anchorAt);

    layout.placeAround(anchor);

    QTEST(layout[WindowKind::Alert].rect.topLeft(), "alert");
    QTEST(layout[WindowKind::Options].rect.topLeft(), "options");
    QTEST(layout[WindowKind::Editor].rect.topLeft(), "editor");
    QTEST(layout[WindowKind::Calendar].rect.topLeft(), "calendar");
    // moveTopLeft keeps the size, so this also pins the size a new layout gives the editor.
    QCOMPARE(layout[WindowKind::Editor].rect.size(), QSize(417, 306));
}

void TestBlockLayout::controllaOfHiddenAnchorMovesNothing()
{
    BlockLayout layout;
    // Far outside the screen, so a pull-in or a realignment of the block would show. The editor is
    // left hidden, as a new layout has it.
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
    // The order of the chain matters. The editor at y 10 already fits, so its turn puts the alert
    // window at 10 - 298 = -288; the alert window's later turn brings it to 0 and the editor to
    // 298. Were the editor last, the alert window would stay above the screen.
    for (WindowKind k : BlockLayout::chain(WindowKind::Editor))
        layout.controlla(k, screen1024, true);
    QCOMPARE(layout[WindowKind::Alert].rect.topLeft(), QPoint(100, 0));
    QCOMPARE(layout[WindowKind::Editor].rect.topLeft(), QPoint(100, 298));
    // Options and calendar were never made visible, yet they move with the block.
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
    // The picker ignores the alert window and gets back the (7, 8) passed as its current place.
    QTest::newRow("time picker keeps its place")
        << WindowKind::TimePicker << QSize(72, 36) << QPoint(7, 8);
}

void TestBlockLayout::firstPlace()
{
    QFETCH(WindowKind, kind);
    QFETCH(QSize, size);
    // Shared by all rows; the expected corners are worked out from this position and size.
    const QRect alert(QPoint(100, 50), QSize(417, 297));
    QTEST(kelvarin::firstPlace(kind, alert, size, QPoint(7, 8)), "expected");
}

void TestBlockLayout::bottomRightPlace()
{
    // 1024 - 304 = 720 and 740 - 179 = 561.
    QCOMPARE(kelvarin::bottomRightPlace(QRect(0, 0, 1024, 740), QSize(304, 179)), QPoint(720, 561));
    // A panel on the top or left must not lift the window off the corner.
    QCOMPARE(kelvarin::bottomRightPlace(QRect(48, 30, 976, 738), QSize(304, 179)),
             QPoint(720, 589));
}

// Crosses every layout with every alert position and each of the four block windows, so the test
// checks rules rather than listed coordinates.
void TestBlockLayout::shownWindowComesInsideItsWorkArea_data()
{
    QTest::addColumn<QString>("screens");
    QTest::addColumn<QPoint>("alertAt");
    QTest::addColumn<WindowKind>("shown");

    // These strings are the keys screensNamed looks up, so a changed spelling here has to change
    // there too.
    const QStringList layouts = {u"1280x800"_s, u"1366x768 top panel"_s,
                                 u"1920x1080 bottom panel"_s, u"two screens"_s};
    const QList<std::pair<const char *, WindowKind>> kinds = {{"alert window", WindowKind::Alert},
                                                              {"options", WindowKind::Options},
                                                              {"editor", WindowKind::Editor},
                                                              {"calendar", WindowKind::Calendar}};
    for (const QString &name : layouts) {
        // Positions come from the full geometry, so some start under a panel. QRect's right() and
        // bottom() are the last pixel inside: on 1280x800 the right-edge case starts at 1279 - 100
        // = 1179.
        const QRect first = screensNamed(name).first().geometry;
        // The alert window wherever the user left it with the option off.
        QList<std::pair<QString, QPoint>> places = {
            {u"centre"_s, first.center() - QPoint(208, 148)},
            {u"left edge"_s, QPoint(first.left() - 150, 200)},
            {u"right edge"_s, QPoint(first.right() - 100, 200)},
            {u"top edge"_s, QPoint(300, first.top() - 60)},
            {u"bottom edge"_s, QPoint(300, first.bottom() - 40)},
            {u"bottom-right corner"_s, first.bottomRight() - QPoint(150, 150)},
        };
        // Absolute coordinates for the second screen, which spans x 1920 to 3199 and y -200 to
        // 823. At x 1700 the alert window has 220 columns on the first screen and 197 on the
        // second.
        if (name == u"two screens"_s) {
            places.append({u"second screen centre"_s, QPoint(2300, 100)});
            places.append({u"second screen right edge"_s, QPoint(3100, 300)});
            places.append({u"second screen bottom"_s, QPoint(2000, 750)});
            places.append({u"across both screens"_s, QPoint(1700, 500)});
        }
        // qPrintable points into a temporary that lasts only to the end of the full expression, so
        // it is called right in the argument list.
        for (const auto &[where, at] : places)
            for (const auto &[kindName, kind] : kinds)
                QTest::addRow("%s, alert at %s, %s shown", qPrintable(name), qPrintable(where),
                              kindName)
                    << name << at << kind;
    }
}

void TestBlockLayout::shownWindowComesInsideItsWorkArea()
{
    QFETCH(QString, screens);
    QFETCH(QPoint, alertAt);
    QFETCH(WindowKind, shown);
    const QList<ScreenArea> areas = screensNamed(screens);

    BlockLayout layout;
    layout[WindowKind::Alert].rect.moveTopLeft(alertAt);
    layout.placeAround(WindowKind::Alert);
    layout[WindowKind::Alert].visible = true;
    layout[shown].visible = true;
    // Taken after placeAround, so it is the window's place in the block just before the pull-in.
    const QRect before = layout[shown].rect;

    layout.keepShownInside(shown, areas);

    const QRect r = layout[shown].rect;
    QVERIFY2(insideSomeWorkArea(r, areas),
             qPrintable(u"%1,%2 %3x%4"_s.arg(r.left()).arg(r.top()).arg(r.width()).arg(r.height())));
    // The others follow it as a block.
    BlockLayout aligned = layout;
    // Realigning a copy around the alert window must change nothing; a difference means some
    // window was left behind.
    aligned.placeAround(WindowKind::Alert);
    for (WindowKind k : blockKinds)
        QCOMPARE(layout[k].rect, aligned[k].rect);
    // A window that was inside its screen's work area does not move.
    if (insideSomeWorkArea(before, areas))
        QCOMPARE(layout[shown].rect, before);
}

// The shown window is clamped to the work area and the alert window shifts by the same amount. For
// options at 825 + 418 = 1243, the limit is 1280 - 371 = 909, so the alert window ends at 909 -
// 418 = 491.
void TestBlockLayout::shownWindowPlaces_data()
{
    QTest::addColumn<QString>("screens");
    QTest::addColumn<QPoint>("alertAt");
    QTest::addColumn<WindowKind>("shown");
    QTest::addColumn<QPoint>("expectedAlert");

    // The editor below a centred alert window ended 55 px under the bottom.
    QTest::newRow("1280x800, editor below a centred alert")
        << u"1280x800"_s << QPoint(431, 251) << WindowKind::Editor << QPoint(431, 196);
    // "Opzioni..." with the alert window dragged to the right mapped at 1243.
    QTest::newRow("1280x800, options right of an alert at the right edge")
        << u"1280x800"_s << QPoint(825, 100) << WindowKind::Options << QPoint(491, 100);
    QTest::newRow("1366x768, alert under the top panel")
        << u"1366x768 top panel"_s << QPoint(200, 10) << WindowKind::Alert << QPoint(200, 24);
    // The calendar starts at y 500 + 298 = 798 but may be no lower than 1040 - 306 = 734, so the
    // alert window rises to 734 - 298 = 436.
    QTest::newRow("1920x1080, calendar under the bottom panel")
        << u"1920x1080 bottom panel"_s << QPoint(600, 500) << WindowKind::Calendar
        << QPoint(600, 436);
    QTest::newRow("second screen keeps the block")
        << u"two screens"_s << QPoint(2300, 100) << WindowKind::Calendar << QPoint(2300, 100);
    QTest::newRow("second screen, options past its right edge")
        << u"two screens"_s << QPoint(3000, 100) << WindowKind::Options << QPoint(2411, 100);
    // The second screen's work area ends at -200 + 1024 = 824, so the editor stops at 518 and the
    // alert window at 518 - 298 = 220.
    QTest::newRow("second screen, editor below its bottom")
        << u"two screens"_s << QPoint(2000, 600) << WindowKind::Editor << QPoint(2000, 220);
}

void TestBlockLayout::shownWindowPlaces()
{
    QFETCH(QString, screens);
    QFETCH(QPoint, alertAt);
    QFETCH(WindowKind, shown);
    BlockLayout layout;
    layout[WindowKind::Alert].rect.moveTopLeft(alertAt);
    layout.placeAround(WindowKind::Alert);
    layout[WindowKind::Alert].visible = true;
    layout[shown].visible = true;
    layout.keepShownInside(shown, screensNamed(screens));
    // Only the alert window is compared here; the alignment of the others is covered by
    // shownWindowComesInsideItsWorkArea.
    QTEST(layout[WindowKind::Alert].rect.topLeft(), "expectedAlert");
}

void TestBlockLayout::screenOfWindow_data()
{
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QRect>("workArea");
    // The work area without the bottom panel, not the 1080-high geometry.
    const QRect first(0, 0, 1920, 1040);
    const QRect second(1920, -200, 1280, 1024);
    QTest::newRow("on the first") << QRect(100, 100, 417, 297) << first;
    // 120 columns lie on the first screen and 297 on the second, so the larger share decides.
    QTest::newRow("mostly on the second") << QRect(1800, 100, 417, 297) << second;
    QTest::newRow("mostly on the first") << QRect(1700, 100, 417, 297) << first;
    // From here on the window overlaps no screen, and the nearest one is expected.
    QTest::newRow("past the right of the second") << QRect(3300, 100, 417, 297) << second;
    QTest::newRow("above the first, nearest to it") << QRect(100, -500, 417, 297) << first;
    QTest::newRow("below the second's bottom, in the first's column")
        << QRect(1000, 1200, 417, 297) << first;
}

void TestBlockLayout::screenOfWindow()
{
    QFETCH(QRect, window);
    QTEST(workAreaOf(window, screensNamed(u"two screens"_s)), "workArea");
}

// The tests need only rectangles and no display, so a core application is enough. The moc include
// below is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestBlockLayout)
#include "tst_blocklayout.moc"
