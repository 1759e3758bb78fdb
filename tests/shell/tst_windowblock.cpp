/*
 * Exercises the window block, four windows laid out two by two whose places follow from the alert
 * window's, and the free windows beside them. Fixture wires a WindowBlock to an injected screen,
 * work area and switches and records the position writes; drag and mouse feed it synthetic events,
 * and the slots compare the resulting places. The offsets are 418 to the right and 298 down, so
 * with the alert at (100, 50) the calendar belongs at (518, 348). The focus tests depend on real
 * window activation and therefore wait for events before they compare.
 */
#include "shell/framelesswindow.h"
#include "shell/windowblock.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMouseEvent>
#include <QTest>

#include <memory>

using namespace kelvarin;

namespace {

// The block with plain windows of the four sizes on an injected 1024 x 768
// screen, recording every position write.
struct Fixture
{
    // Both switches are read through callbacks, so a test may flip them after the block is built.
    bool option = false;
    bool busy = false;
    QList<QPoint> writes;
    // Declared ahead of the windows, so that they are destroyed first and the block outlives them.
    WindowBlock block;
    std::unique_ptr<FramelessWindow> alert, options, editor, calendar;

    // With attachAll false only the alert window exists and the other three pointers stay null.
    // The callbacks are set before the first attach, and they capture this, so the fixture must
    // stay where it was built.
    explicit Fixture(bool attachAll = true)
    {
        block.setKeepInsideOption([this] { return option; });
        block.setAlertBusy([this] { return busy; });
        block.setWritePos([this](int x, int y) { writes.append(QPoint(x, y)); });
        block.setScreenRect([] { return QRect(0, 0, 1024, 768); });
        // 28 pixels shorter than the screen, which lets a test tell the two limits apart: a window
        // 306 high can start no lower than y 462 on the screen, but 434 in the work area.
        block.setWorkArea([] { return QRect(0, 0, 1024, 740); });
        alert = make(WindowKind::Alert);
        if (attachAll) {
            options = make(WindowKind::Options);
            editor = make(WindowKind::Editor);
            calendar = make(WindowKind::Calendar);
        }
    }

    // The block gets a bare pointer and the caller keeps the window, so a window made in a test is
    // declared after the fixture and is destroyed before it.
    std::unique_ptr<FramelessWindow> make(WindowKind kind)
    {
        auto w = std::make_unique<FramelessWindow>(kind);
        block.attach(w.get());
        return w;
    }

    FramelessWindow *get(WindowKind kind)
    {
        switch (kind) {
        case WindowKind::Alert:
            return alert.get();
        case WindowKind::Options:
            return options.get();
        case WindowKind::Editor:
            return editor.get();
        // Stands for the calendar and for any kind outside the block.
        default:
            return calendar.get();
        }
    }
};

// Delivers the event straight to w, at once and without the event queue. The local position is
// taken from the window's place at this moment, so it stays right after an earlier move has
// shifted the window.
void mouse(QWidget *w, QEvent::Type type, QPoint global, Qt::MouseButton button)
{
    // Qt's convention: buttons() no longer holds the button on release, and a move reports no
    // button() of its own but lists the held one.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent ev(type, QPointF(global - w->pos()), QPointF(global),
                   type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

// Presses on the background, moves the window's top-left to `to`, lets go.
void drag(QWidget *w, QPoint to, Qt::MouseButton button = Qt::LeftButton)
{
    // A fixed distance from the top-left corner, so the pointer's target is the wanted corner plus
    // this offset: dragging to (200, 30) lets go at (220, 45).
    const QPoint grip(20, 15);
    mouse(w, QEvent::MouseButtonPress, w->pos() + grip, button);
    // A halfway stop, so that a place passed on the way differs from the final one and a write
    // made there would show up.
    mouse(w, QEvent::MouseMove, (w->pos() + to) / 2 + grip, button);
    mouse(w, QEvent::MouseMove, to + grip, button);
    mouse(w, QEvent::MouseButtonRelease, to + grip, button);
}

// Counts activations as events, because a window that loses the focus again at once may never be
// seen by polling activeWindow().
struct ActivationCounter : QObject
{
    explicit ActivationCounter(QWidget *w) { w->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::WindowActivate)
            ++count;
        // The event is only watched and goes on to the window.
        return false;
    }
    int count = 0;
};

} // namespace

// A slot runs once per row added by the slot of the same name ending in _data. Rows do not affect
// one another, since a run builds its windows afresh.
class TestWindowBlock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lookOfBorderlessWindows_data();
    void lookOfBorderlessWindows();
    void moveCursorOnlyOnBackground_data();
    void moveCursorOnlyOnBackground();
    void dragBlockWindow_data();
    void dragBlockWindow();
    void blockWindowArrivingLaterTakesItsPlace();
    void dragFreeWindow_data();
    void dragFreeWindow();
    void controllaOfHiddenWindowDoesNothing();
    void alertShownIsAlwaysBroughtInside_data();
    void alertShownIsAlwaysBroughtInside();
    void datePickerShownPlacesMainCalendar();
    void placeBeforeShow();
    void updateWindowShownAtWorkAreaCorner();
    void pickerClosesWhenLeft_data();
    void pickerClosesWhenLeft();
    void dayAgendaTakesFocusBack();
    void dayAgendaLeavesFocusToOwnQuestion();
    void framedWindowKeptInsideAfterMove_data();
    void framedWindowKeptInsideAfterMove();
    void shownBlockWindowComesInsideWorkArea_data();
    void shownBlockWindowComesInsideWorkArea();
    void firstPlaceOfFreeWindowInsideWorkArea();
    void focusNeverTakenFromAnotherProgram_data();
    void focusNeverTakenFromAnotherProgram();
    void keepersRaisedAboveAlert();
};

void TestWindowBlock::lookOfBorderlessWindows_data()
{
    QTest::addColumn<WindowKind>("kind");
    QTest::addColumn<bool>("moveCursor");
    QTest::newRow("alert window") << WindowKind::Alert << true;
    QTest::newRow("calendar") << WindowKind::Calendar << true;
    QTest::newRow("time picker") << WindowKind::TimePicker << true;
    QTest::newRow("day agenda") << WindowKind::DayAgenda << false;
    QTest::newRow("update window") << WindowKind::Update << false;
    QTest::newRow("date picker") << WindowKind::DatePicker << false;
}

void TestWindowBlock::lookOfBorderlessWindows()
{
    QFETCH(WindowKind, kind);
    QFETCH(bool, moveCursor);
    FramelessWindow w(kind);
    QVERIFY(w.isWindow());
    const Qt::WindowFlags f = w.windowFlags();
    QVERIFY(f.testFlag(Qt::FramelessWindowHint));
    QVERIFY(f.testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(f & Qt::WindowType_Mask, Qt::Tool);
    QCOMPARE(w.size(), defaultWindowSize(kind));
    // cursor() alone also reports an inherited or default shape, so the attribute is tested too,
    // to know that the window set one itself.
    QCOMPARE(w.testAttribute(Qt::WA_SetCursor) && w.cursor().shape() == Qt::SizeAllCursor,
             moveCursor);

    const QImage img = w.grab().toImage();
    // Last valid pixel indexes. The samples lie in the middle of the edges, away from the corners
    // where light and dark sides meet.
    const int r = img.width() - 1, b = img.height() - 1;
    const QColor light(255, 136, 0), dark(166, 87, 0);
    QCOMPARE(img.pixelColor(r / 2, 0), light);
    QCOMPARE(img.pixelColor(0, b / 2), light);
    QCOMPARE(img.pixelColor(r, b / 2), dark);
    QCOMPARE(img.pixelColor(r / 2, b), dark);
    QCOMPARE(img.pixelColor(r / 2, b / 2), QApplication::palette().color(QPalette::ToolTipBase));
}

void TestWindowBlock::moveCursorOnlyOnBackground_data()
{
    QTest::addColumn<QString>("child");
    QTest::addColumn<Qt::CursorShape>("shape");
    QTest::newRow("push button") << QStringLiteral("button") << Qt::ArrowCursor;
    QTest::newRow("check box") << QStringLiteral("check") << Qt::ArrowCursor;
    QTest::newRow("button inside a frame") << QStringLiteral("inner") << Qt::ArrowCursor;
    QTest::newRow("button with a cursor of its own") << QStringLiteral("hand") << Qt::PointingHandCursor;
    QTest::newRow("line edit") << QStringLiteral("edit") << Qt::IBeamCursor;
    QTest::newRow("label is background") << QStringLiteral("label") << Qt::SizeAllCursor;
}

// A child without a cursor of its own shows its parent's, so a plain button would inherit the move
// cursor. The line edit and the button with a hand bring their own, which must survive.
void TestWindowBlock::moveCursorOnlyOnBackground()
{
    QFETCH(QString, child);
    QFETCH(Qt::CursorShape, shape);
    FramelessWindow w(WindowKind::Alert);
    (new QPushButton(&w))->setObjectName(QStringLiteral("button"));
    (new QCheckBox(&w))->setObjectName(QStringLiteral("check"));
    auto *frame = new QFrame(&w);
    (new QPushButton(frame))->setObjectName(QStringLiteral("inner"));
    auto *hand = new QPushButton(&w);
    hand->setObjectName(QStringLiteral("hand"));
    hand->setCursor(Qt::PointingHandCursor);
    (new QLineEdit(&w))->setObjectName(QStringLiteral("edit"));
    (new QLabel(&w))->setObjectName(QStringLiteral("label"));
    w.show();
    QWidget *c = w.findChild<QWidget *>(child);
    QVERIFY(c);
    QCOMPARE(c->cursor().shape(), shape);
    // The arrow on the buttons must not have come from changing the window's own cursor.
    QCOMPARE(w.cursor().shape(), Qt::SizeAllCursor);
}

void TestWindowBlock::dragBlockWindow_data()
{
    QTest::addColumn<WindowKind>("dragged");
    QTest::addColumn<bool>("othersVisible");
    QTest::addColumn<bool>("option");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QPoint>("alert");
    QTest::addColumn<QPoint>("editor");
    // Expected number of position writes: one per visible window, so 4 with the whole block shown
    // and 1 for the alert alone.
    QTest::addColumn<int>("writes");

    // The alert's place is the dropped place minus the editor's offset: (-208, 400 - 298) = (-208,
    // 102).
    QTest::newRow("editor half off the left, option off")
        << WindowKind::Editor << true << false << QPoint(-208, 400) << QPoint(-208, 102)
        << QPoint(-208, 400) << 4;
    QTest::newRow("editor half off the left, option on")
        << WindowKind::Editor << true << true << QPoint(-208, 400) << QPoint(0, 102)
        << QPoint(0, 400) << 4;
    // The option keeps to the screen, not the work area: 768 - 306 = 462, and the alert lands at
    // 462 - 298 = 164.
    QTest::newRow("editor to the bottom, option on")
        << WindowKind::Editor << true << true << QPoint(100, 700) << QPoint(100, 164)
        << QPoint(100, 462) << 4;
    // The calendar is 371 wide, so x stops at 1024 - 371 = 653 and the alert goes to 653 - 418 =
    // 235.
    QTest::newRow("calendar to the right, option on")
        << WindowKind::Calendar << true << true << QPoint(900, 300) << QPoint(235, 2)
        << QPoint(235, 300) << 4;
    // Only y is out of range and becomes 0; x is kept and gives the alert 500 - 418 = 82.
    QTest::newRow("options window above the top, option on")
        << WindowKind::Options << true << true << QPoint(500, -40) << QPoint(82, 0)
        << QPoint(82, 298) << 4;
    QTest::newRow("alert window alone, hidden windows follow")
        << WindowKind::Alert << false << true << QPoint(50, 60) << QPoint(50, 60) << QPoint(50, 358)
        << 1;
    QTest::newRow("alert window alone off the right, option off")
        << WindowKind::Alert << false << false << QPoint(1000, 60) << QPoint(1000, 60)
        << QPoint(1000, 358) << 1;
}

void TestWindowBlock::dragBlockWindow()
{
    QFETCH(WindowKind, dragged);
    QFETCH(bool, othersVisible);
    QFETCH(QPoint, to);
    QFETCH(QPoint, alert);
    Fixture f;
    QFETCH(bool, option);
    f.option = option;
    f.alert->show();
    if (othersVisible) {
        f.options->show();
        f.editor->show();
        f.calendar->show();
    }
    // Showing the alert records a write of its own; only those of the drag are counted.
    f.writes.clear();

    // Any button drags.
    drag(f.get(dragged), to, othersVisible ? Qt::LeftButton : Qt::RightButton);

    QCOMPARE(f.alert->pos(), alert);
    QTEST(f.editor->pos(), "editor");
    QCOMPARE(f.options->pos(), alert + QPoint(418, 0));
    QCOMPARE(f.calendar->pos(), f.editor->pos() + QPoint(418, 0));
    QTEST(int(f.writes.size()), "writes");
    // A write from the halfway stop would hold another place, so this also proves that nothing but
    // the final place is recorded.
    for (const QPoint &p : std::as_const(f.writes))
        QCOMPARE(p, alert);
}

void TestWindowBlock::blockWindowArrivingLaterTakesItsPlace()
{
    Fixture f(false);
    f.alert->show();
    drag(f.alert.get(), QPoint(200, 30));
    f.calendar = f.make(WindowKind::Calendar);
    // Attaching is enough to place the window, though it is still hidden: 200 + 418 and 30 + 298.
    QCOMPARE(f.calendar->pos(), QPoint(618, 328));
    // The place is known even for a kind that has no window attached yet.
    QCOMPARE(f.block.place(WindowKind::Options).topLeft(), QPoint(618, 30));
}

void TestWindowBlock::dragFreeWindow_data()
{
    QTest::addColumn<WindowKind>("kind");
    QTest::addColumn<bool>("option");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QPoint>("expected");

    QTest::newRow("day agenda off the left, option on")
        << WindowKind::DayAgenda << true << QPoint(-100, 50) << QPoint(0, 50);
    QTest::newRow("day agenda off the left, option off")
        << WindowKind::DayAgenda << false << QPoint(-100, 50) << QPoint(-100, 50);
    // The window is 304 wide, so x stops at 1024 - 304 = 720.
    QTest::newRow("update window past the right, option on")
        << WindowKind::Update << true << QPoint(1000, 50) << QPoint(720, 50);
    QTest::newRow("date picker cannot be dragged")
        << WindowKind::DatePicker << true << QPoint(300, 300) << QPoint(10, 10);
    QTest::newRow("time picker cannot be dragged")
        << WindowKind::TimePicker << true << QPoint(300, 300) << QPoint(10, 10);
}

void TestWindowBlock::dragFreeWindow()
{
    QFETCH(WindowKind, kind);
    QFETCH(bool, option);
    Fixture f;
    f.option = option;
    auto w = f.make(kind);
    w->show();
    // Moved after show, since showing may itself pick a place, as it does for the update window.
    w->move(10, 10);
    const QPoint blockBefore = f.alert->pos();
    QFETCH(QPoint, to);
    drag(w.get(), to);
    QTEST(w->pos(), "expected");
    QCOMPARE(f.alert->pos(), blockBefore);
    // Dragging a free window records nothing. The alert is never shown here, so the list needs no
    // clearing first.
    QVERIFY(f.writes.isEmpty());
}

void TestWindowBlock::controllaOfHiddenWindowDoesNothing()
{
    Fixture f;
    f.alert->show();
    f.option = true;
    // Far from its place in the block, so that a correction would be noticed.
    f.editor->move(-300, 2000);
    f.writes.clear();
    f.block.controlla(WindowKind::Editor);
    QCOMPARE(f.editor->pos(), QPoint(-300, 2000));
    QVERIFY(f.writes.isEmpty());
    // Called for a visible window, the same method lines up the hidden ones too, and writes once.
    f.block.controlla(WindowKind::Alert);
    QCOMPARE(f.editor->pos(), f.alert->pos() + QPoint(0, 298));
    QCOMPARE(f.writes, QList<QPoint>{f.alert->pos()});
}

void TestWindowBlock::alertShownIsAlwaysBroughtInside_data()
{
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<QPoint>("expected");
    // Into the work area, above the panel: 740 - 297.
    QTest::newRow("left of and below the screen") << QPoint(-500, 2000) << QPoint(0, 443);
    // The alert is 417 wide: 1024 - 417 = 607.
    QTest::newRow("right of and above the screen") << QPoint(3000, -50) << QPoint(607, 0);
    QTest::newRow("inside stays") << QPoint(30, 40) << QPoint(30, 40);
}

void TestWindowBlock::alertShownIsAlwaysBroughtInside()
{
    QFETCH(QPoint, stored);
    QFETCH(QPoint, expected);
    Fixture f;
    // Off on purpose: bringing the alert inside on show must not depend on the option.
    f.option = false;
    f.block.setPlace(WindowKind::Alert, stored);
    f.alert->show();
    QCOMPARE(f.alert->pos(), expected);
    QCOMPARE(f.editor->pos(), expected + QPoint(0, 298));
    QCOMPARE(f.calendar->pos(), expected + QPoint(418, 298));
    // The list was not cleared, so this also shows that setPlace records nothing and that showing
    // writes exactly once, even when the place did not change.
    QCOMPARE(f.writes, QList<QPoint>{expected});
}

void TestWindowBlock::datePickerShownPlacesMainCalendar()
{
    Fixture f;
    f.option = true;
    f.calendar->show();
    f.calendar->move(900, 700);
    f.writes.clear();
    auto picker = f.make(WindowKind::DatePicker);
    picker->move(5, 5);
    picker->show();
    QCOMPARE(picker->pos(), QPoint(5, 5));
    // Kept inside the screen by the option, then above the panel: 740 - 306.
    QCOMPARE(f.calendar->pos(), QPoint(653, 434));
    QCOMPARE(f.alert->pos(), QPoint(235, 136));
    // Two steps, two writes: the calendar's y is first held at 768 - 306 = 462, which puts the
    // alert at 164, then at 434, which puts it at 136.
    QCOMPARE(f.writes, (QList<QPoint>{QPoint(235, 164), QPoint(235, 136)}));
}

void TestWindowBlock::placeBeforeShow()
{
    Fixture f;
    f.block.setPlace(WindowKind::Alert, {100, 50});
    f.options->move(0, 0);
    f.block.placeBeforeShow(f.options.get(), WindowKind::Options);
    QCOMPARE(f.options->pos(), QPoint(518, 50));

    auto agenda = f.make(WindowKind::DayAgenda);
    f.block.placeBeforeShow(agenda.get(), WindowKind::DayAgenda);
    // The agenda, 456 x 280, is centred on the point where the four windows meet: (100 + 418 -
    // 228, 50 + 298 - 140).
    QCOMPARE(agenda->pos(), QPoint(290, 208));

    // A visible editor keeps the place the user gave it.
    f.editor->show();
    f.editor->move(700, 10);
    f.block.placeBeforeShow(f.editor.get(), WindowKind::Editor);
    QCOMPARE(f.editor->pos(), QPoint(700, 10));
}

void TestWindowBlock::updateWindowShownAtWorkAreaCorner()
{
    Fixture f;
    auto w = f.make(WindowKind::Update);
    w->show();
    // Bottom right corner of the work area for a window of 304 x 179: 1024 - 304 and 740 - 179.
    QCOMPARE(w->pos(), QPoint(720, 561));
}

void TestWindowBlock::pickerClosesWhenLeft_data()
{
    QTest::addColumn<WindowKind>("kind");
    QTest::addColumn<bool>("alertBusy");
    QTest::addColumn<bool>("staysVisible");
    QTest::newRow("date picker closes") << WindowKind::DatePicker << false << false;
    QTest::newRow("time picker closes") << WindowKind::TimePicker << false << false;
    QTest::newRow("date picker stays while an alert is raised")
        << WindowKind::DatePicker << true << true;
    QTest::newRow("editor is left alone") << WindowKind::Editor << false << true;
}

void TestWindowBlock::pickerClosesWhenLeft()
{
    QFETCH(WindowKind, kind);
    QFETCH(bool, alertBusy);
    Fixture f;
    f.busy = alertBusy;
    auto w = f.make(kind);
    w->show();
    w->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), w.get());

    ActivationCounter alertActivated(f.alert.get());
    f.alert->show();
    f.alert->activateWindow();
    QTRY_VERIFY(alertActivated.count > 0);
    // Gives a delayed closing or taking back of the focus time to run before the result is read.
    QTest::qWait(20);

    QTEST(w->isVisible(), "staysVisible");
    if (alertBusy)
        QTRY_COMPARE(QApplication::activeWindow(), w.get());
    else
        QVERIFY(QApplication::activeWindow() != w.get());
}

void TestWindowBlock::dayAgendaTakesFocusBack()
{
    Fixture f;
    auto agenda = f.make(WindowKind::DayAgenda);
    agenda->show();
    agenda->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), agenda.get());
    ActivationCounter alertActivated(f.alert.get());
    f.alert->show();
    f.alert->activateWindow();
    QTRY_VERIFY(alertActivated.count > 0);
    QTRY_COMPARE(QApplication::activeWindow(), agenda.get());

    // Hidden, it lets the focus go.
    agenda->hide();
    f.alert->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), f.alert.get());
    // Looks again after a pause, so that a late grab by the hidden agenda would be caught.
    QTest::qWait(20);
    QCOMPARE(QApplication::activeWindow(), f.alert.get());
}

void TestWindowBlock::dayAgendaLeavesFocusToOwnQuestion()
{
    Fixture f;
    auto agenda = f.make(WindowKind::DayAgenda);
    agenda->show();
    agenda->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), agenda.get());

    // A modal question of the program (e.g. a delete confirmation) must keep
    // the focus, or it could not be answered.
    QDialog question;
    // Has to be set before show(), as it has no effect on a dialog that is already visible.
    question.setModal(true);
    question.show();
    question.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &question);
    QTest::qWait(20);
    QCOMPARE(QApplication::activeWindow(), &question);
}

void TestWindowBlock::framedWindowKeptInsideAfterMove_data()
{
    QTest::addColumn<bool>("option");
    QTest::newRow("option on: frame pulled inside") << true;
    QTest::newRow("option off: left where dropped") << false;
}

void TestWindowBlock::framedWindowKeptInsideAfterMove()
{
    QFETCH(bool, option);
    Fixture f;
    f.option = option;
    QDialog about;
    about.resize(defaultWindowSize(WindowKind::About));
    about.show();
    f.block.keepInsideAfterMoves(&about, 50);
    about.move(-100, 700);
    QCoreApplication::processEvents(); // the platform settles the frame
    const QRect dropped = about.frameGeometry();
    // Longer than the 50 passed above, so the delayed correction has run by the time the frame is
    // read.
    QTest::qWait(150);
    const QRect frame = about.frameGeometry();
    if (option) {
        QCOMPARE(frame.left(), 0);
        // QRect::bottom() is top + height - 1, so 767 is the last row of the 768-pixel screen. The
        // panel is not avoided here.
        QCOMPARE(frame.bottom(), 767);
    } else {
        QCOMPARE(frame, dropped);
    }
}

void TestWindowBlock::shownBlockWindowComesInsideWorkArea_data()
{
    QTest::addColumn<WindowKind>("shown");
    QTest::addColumn<QPoint>("alertAt");
    QTest::addColumn<bool>("secondScreen");
    QTest::addColumn<QPoint>("expectedAlert");
    // 1024 x 768 with a 28-pixel panel at the bottom; the option is off.
    QTest::newRow("editor below a centred alert") << WindowKind::Editor << QPoint(303, 235)
                                                  << false << QPoint(303, 136);
    // In x, 303 + 418 = 721 is cut to 653, which gives the alert 235. In y, 235 + 298 = 533 is cut
    // to 434, which gives it 136, as for the editor above.
    QTest::newRow("calendar below a centred alert") << WindowKind::Calendar << QPoint(303, 235)
                                                    << false << QPoint(235, 136);
    // 600 + 418 = 1018 leaves no room for 371 pixels, so the options window goes to 653 and the
    // alert to 235.
    QTest::newRow("options right of an alert at the right edge")
        << WindowKind::Options << QPoint(600, 40) << false << QPoint(235, 40);
    QTest::newRow("alert on the second screen stays there")
        << WindowKind::Alert << QPoint(1300, 100) << true << QPoint(1300, 100);
    // The second screen ends at 1024 + 1280 = 2304, so the options window stops at 2304 - 371 =
    // 1933 and the alert at 1515.
    QTest::newRow("options past the second screen's right edge")
        << WindowKind::Options << QPoint(1900, 100) << true << QPoint(1515, 100);
}

void TestWindowBlock::shownBlockWindowComesInsideWorkArea()
{
    QFETCH(WindowKind, shown);
    QFETCH(QPoint, alertAt);
    QFETCH(bool, secondScreen);
    Fixture f;
    f.option = false;
    if (secondScreen)
        f.block.setScreens([] {
            // The second screen has no panel, so its screen and work area are equal.
            return QList<ScreenArea>{{QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 740)},
                                     {QRect(1024, 0, 1280, 1024), QRect(1024, 0, 1280, 1024)}};
        });
    f.block.setPlace(WindowKind::Alert, alertAt);
    // When the alert is the window under test it must not be visible yet, or the show below would
    // do nothing.
    if (shown != WindowKind::Alert)
        f.alert->show();
    f.writes.clear();
    f.get(shown)->show();
    QTEST(f.alert->pos(), "expectedAlert");
    // The shown window is whole on its screen's work area; the block follows.
    const QRect area = secondScreen && f.get(shown)->x() >= 1024 ? QRect(1024, 0, 1280, 1024)
                                                                   : QRect(0, 0, 1024, 740);
    QVERIFY(area.contains(f.get(shown)->geometry()));
    QCOMPARE(f.editor->pos(), f.alert->pos() + QPoint(0, 298));
    QCOMPARE(f.options->pos(), f.alert->pos() + QPoint(418, 0));
    QCOMPARE(f.calendar->pos(), f.alert->pos() + QPoint(418, 298));
    QVERIFY(!f.writes.isEmpty());
    // Earlier writes may hold places on the way; the last has to be where the alert ended up.
    QCOMPARE(f.writes.last(), f.alert->pos());
}

void TestWindowBlock::firstPlaceOfFreeWindowInsideWorkArea()
{
    // The agenda centred on the corner of an alert window near the bottom
    // right would hang past both edges.
    Fixture f;
    f.block.setPlace(WindowKind::Alert, {600, 440});
    auto agenda = f.make(WindowKind::DayAgenda);
    f.block.placeBeforeShow(agenda.get(), WindowKind::DayAgenda);
    // Centred, it would start at (600 + 418 - 228, 440 + 298 - 140) = (790, 598); the limits are
    // 568 and 460.
    QCOMPARE(agenda->pos(), QPoint(1024 - 456, 740 - 280));
}

void TestWindowBlock::focusNeverTakenFromAnotherProgram_data()
{
    QTest::addColumn<WindowKind>("kind");
    QTest::addColumn<bool>("alertBusy");
    QTest::newRow("day agenda") << WindowKind::DayAgenda << false;
    QTest::newRow("time picker while an alert is raised") << WindowKind::TimePicker << true;
    QTest::newRow("date picker while an alert is raised") << WindowKind::DatePicker << true;
}

void TestWindowBlock::focusNeverTakenFromAnotherProgram()
{
    QFETCH(WindowKind, kind);
    QFETCH(bool, alertBusy);
    Fixture f;
    f.busy = alertBusy;
    auto w = f.make(kind);
    w->show();
    w->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), w.get());

    // Another program takes the focus: no window of ours is active. The
    // window neither comes forward nor asks for the focus.
    struct RaiseCounter : QObject
    {
        int raised = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            // raise() sends this event to the widget it is called on; the comparison adds 1 or 0.
            raised += e->type() == QEvent::ZOrderChange;
            return false;
        }
    } counter;
    // Installed only now, so that raises during show and activation are not counted.
    w->installEventFilter(&counter);
    // Plays the part of the other program: Qt is told that no window of this application is
    // active.
    QApplication::setActiveWindow(nullptr);
    QTest::qWait(50);
    QCOMPARE(QApplication::activeWindow(), nullptr);
    QCOMPARE(counter.raised, 0);
    QVERIFY(w->isVisible());

    // Our own alert window taking it: taken back.
    f.alert->show();
    f.alert->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), w.get());
}

void TestWindowBlock::keepersRaisedAboveAlert()
{
    Fixture f;
    auto agenda = f.make(WindowKind::DayAgenda);
    auto picker = f.make(WindowKind::TimePicker);
    auto plain = f.make(WindowKind::Update);
    QDialog about;
    // The dialog is no FramelessWindow; this property marks it as one that keeps the focus.
    about.setProperty("kelvarinKeepsFocus", true);
    struct RaiseSpy : QObject
    {
        QList<QObject *> raised;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::ZOrderChange)
                raised.append(o);
            return false;
        }
    } spy;
    for (QWidget *w : {static_cast<QWidget *>(agenda.get()), static_cast<QWidget *>(picker.get()),
                       static_cast<QWidget *>(plain.get()), static_cast<QWidget *>(&about)}) {
        w->show();
        w->installEventFilter(&spy);
    }
    f.alert->show();
    f.alert->raise();
    raiseFocusKeepers(f.alert.get());
    QVERIFY(spy.raised.contains(agenda.get()));
    QVERIFY(spy.raised.contains(picker.get()));
    QVERIFY(spy.raised.contains(&about));
    // The update window does not hold on to the focus, so it must be left where it is in the
    // stack.
    QVERIFY(!spy.raised.contains(plain.get()));
}

// Widgets and focus need a QApplication, which this macro creates.
QTEST_MAIN(TestWindowBlock)
#include "tst_windowblock.moc"
