/*
 * Builds and runs the month window, shown full size as the main calendar or scaled down as the
 * editor's date picker. m_shownDate drives it: navigation changes that date, then recalc()
 * computes a MonthGrid and showGrid() copies it into the cell widgets, whose stored day numbers
 * serve the selection, mouse and keyboard actions. Reminder counts come from a MonthRows that can
 * be shared with the day agenda and is read on another thread when a read ahead is started. A
 * picked day is held in m_chosenDate and m_dateChosen until writeDateBack(), run by each close,
 * puts it into the editor's date field.
 */
#include "calendar/monthcalendar.h"
#include "calendar/datekeys.h"

#include "calendar/agendalisting.h"
#include "calendar/dayagenda.h"
#include "calendar/editordatetarget.h"
#include "calendar/monthrows.h"
#include "rules/clock.h"
#include "rules/occurrence.h"
#include "settings/settings.h"
#include "shell/contrast.h"
#include "shell/layout.h"
#include "shell/messagebox.h"
#include "shell/pngimage.h"
#include "shell/windowblock.h"
#include "store/reminderstore.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

#include <cmath>

// Stands outside the namespace because Q_INIT_RESOURCE declares a global function and fails to
// link when used inside one.
static void initCalendarResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace kelvarin {

namespace {

const QString kMainCaption = QStringLiteral("Kelvarin - Calendario");
const QString kPickerCaption = QStringLiteral("seleziona la data");
const QColor kGridLine(255, 233, 223);
const QColor kNavy(0, 0, 128);
const QColor kRed(255, 0, 0);
const QColor kLime(0, 255, 0);

// Makes a plain coloured child widget, owned by its parent. Without autoFillBackground the Window
// colour set in the palette would not be painted. Day markers and the bars of today's frame are
// both made here.
QWidget *square(QWidget *parent, const QString &name, const QColor &colour)
{
    auto *w = new QWidget(parent);
    w->setObjectName(name);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    return w;
}

// The frame of the day the keyboard acts on: navy, inside the cell, so it
// never meets the red frame of today drawn around it.
class SelectedDayMark final : public QWidget
{
public:
    explicit SelectedDayMark(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("SelectedDay"));
        // The mark lies on top of the day label. If it took the mouse, clicks on the selected day
        // would never reach the label's event filter.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QPen pen(kNavy);
        // A main cell gives a mark 43 pixels wide and so a 2-pixel pen; a picker cell, 44 * 0.59
        // rounded to 26, gives 25 and a 1-pixel pen.
        pen.setWidth(width() > 30 ? 2 : 1);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        // Keeps the whole stroke inside the widget, where it would otherwise be clipped. A 2-pixel
        // pen is centred on the line and needs 1 pixel on each side; a 1-pixel pen needs none at
        // the left and top but 1 at the right and bottom, because drawRect() reaches one pixel
        // past the width.
        const int inset = pen.width() / 2;
        p.drawRect(
            rect().adjusted(inset, inset, -inset - (pen.width() % 2), -inset - (pen.width() % 2)));
    }
};

} // namespace

QColor MonthCalendar::colour(DayColour c)
{
    switch (c) {
    case DayColour::Black:
        return QColor(0, 0, 0);
    case DayColour::Green:
        return QColor(0, 128, 0);
    case DayColour::Red:
        return kRed;
    case DayColour::Lime:
        return kLime;
    case DayColour::Fuchsia:
        return QColor(255, 0, 255);
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new DayColour is left out.
    return QColor(0, 0, 0);
}

// The store, settings and clock are kept by reference and must outlive the window. It starts with
// a row classification of its own, which setDayAgenda() may replace with a shared one.
MonthCalendar::MonthCalendar(Role role, ReminderStore &store, const Settings &settings,
                             const Clock &clock, QWidget *parent)
    : FramelessWindow(role == Role::Main ? WindowKind::Calendar : WindowKind::DatePicker, parent),
      m_role(role), m_store(store), m_settings(settings), m_clock(clock),
      m_rows(std::make_shared<MonthRows>(store))
{
    initCalendarResources();
    setObjectName(isPicker() ? QStringLiteral("DatePicker") : QStringLiteral("Form4"));
    // No control takes the keyboard: the window steps through the days itself.
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(isPicker() ? kPickerCaption : kMainCaption);
    // s() depends on m_role, already set in the initialiser list. The main window is 371 by 306,
    // the picker 219 by 181.
    setFixedSize(s(Width), s(Height));
    for (int i = 0; i < 4; ++i)
        m_moonIcons[size_t(i)] = pngPixmap(QStringLiteral(":/icons/moon%1.png").arg(i));
    buildControls();
    m_shownDate = m_clock.now();
    // Only a change of the contrast look is applied at once, since it needs no new grid. Changes
    // to holidays, moon phases or the summary show at the next recalc().
    connect(&m_settings, &Settings::changed, this, [this] {
        if (m_settings.highContrast() != m_coloursHighContrast)
            applyDayColours();
    });
}

MonthCalendar::~MonthCalendar() = default;

// Null removes the agenda but keeps the current rows, so the markers still count. The pointer is
// captured as it is: the agenda must outlive this calendar or be cleared here first.
void MonthCalendar::setDayAgenda(DayAgenda *agenda)
{
    if (!agenda) {
        m_agenda = {};
        return;
    }
    m_agenda = [agenda] { return agenda; };
    m_rows = agenda->monthRows();
}

void MonthCalendar::setDayAgenda(std::function<DayAgenda *()> agenda,
                                 std::shared_ptr<MonthRows> rows)
{
    m_agenda = std::move(agenda);
    if (rows)
        m_rows = std::move(rows);
}

// Rounds each coordinate to the nearest pixel: 35 becomes 20.65, then 21. Scale a finished sum
// rather than its parts, as cellRect() does, or rounding errors add up across the grid.
int MonthCalendar::s(int v) const
{
    return isPicker() ? int(std::lround(v * PickerScale)) : v;
}

// Cells run row by row, seven to a row. Index 9 is row 1, column 2, which in the main window gives
// left 110, top 126, 44 wide and 33 high.
QRect MonthCalendar::cellRect(int index) const
{
    const int row = index / 7;
    const int column = index % 7;
    return QRect(s(8 + 51 * column), s(91 + 35 * row), s(44), s(33));
}

void MonthCalendar::buildControls()
{
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("Label43"));
    m_caption->setGeometry(s(64), s(24), s(240), s(24));
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setFont(layoutFont(s(20)));

    static const std::array<const char16_t *, 7> kHeaders = {u"Lun", u"Mar", u"Mer", u"Gio",
                                                             u"Ven", u"Sab", u"Dom"};
    for (int c = 0; c < 7; ++c) {
        auto *h = new QLabel(QString::fromUtf16(kHeaders[size_t(c)]), this);
        // The headers take Label44 to Label50, after the caption's Label43 and the day cells'
        // numbers, so object names stay distinct.
        h->setObjectName(QStringLiteral("Label%1").arg(44 + c));
        h->setGeometry(s(8 + 51 * c), s(60), s(44), s(20));
        h->setAlignment(Qt::AlignCenter);
        h->setFont(layoutFont(s(15), true));
        QPalette pal = h->palette();
        pal.setColor(QPalette::WindowText, kNavy);
        h->setPalette(pal);
        h->setCursor(Qt::ArrowCursor);
    }

    struct Nav
    {
        const char *name;
        const char16_t *text;
        int left;
        int months;
        const char16_t *tip;
    };
    static const std::array<Nav, 4> kNav = {{
        {"SpeedButton3", u"<<", 7, -12, u"Anno precedente"},
        {"SpeedButton2", u"<", 35, -1, u"Mese precedente"},
        {"SpeedButton1", u">", 310, 1, u"Mese successivo"},
        {"SpeedButton4", u">>", 339, 12, u"Anno successivo"},
    }};
    for (const Nav &n : kNav) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(n.name));
        b->setText(QString::fromUtf16(n.text));
        b->setToolTip(QString::fromUtf16(n.tip));
        b->setGeometry(s(n.left), s(24), s(23), s(22));
        b->setFont(layoutFont(s(12), true));
        b->setCursor(Qt::PointingHandCursor);
        // A button that took the focus on a click would keep the arrow keys and Enter from
        // reaching the window's own keyPressEvent().
        b->setFocusPolicy(Qt::NoFocus);
        const int months = n.months;
        connect(b, &QToolButton::clicked, this, [this, months] { stepMonths(months); });
    }

    m_closeButton = addCloseButton(this, QPoint(348, 2));
    m_closeButton->setVisible(!isPicker());

    // Sibling widgets stack in order of creation, so the icon and markers made after a label lie
    // above it and get their own clicks. Each of them has the event filter installed, which is how
    // eventFilter() learns which cell was hit.
    for (int i = 0; i < MonthGrid::Cells; ++i) {
        Cell &cell = m_cells[size_t(i)];
        const QRect r = cellRect(i);
        cell.label = new QLabel(this);
        cell.label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        cell.label->setGeometry(r);
        cell.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        cell.label->setFont(layoutFont(s(24)));
        cell.label->installEventFilter(this);

        cell.icon = new QLabel(this);
        cell.icon->setObjectName(QStringLiteral("Image%1").arg(i + 1));
        cell.icon->setGeometry(r.left() + 1, r.top() + 1, s(12), s(11));
        cell.icon->setCursor(Qt::ArrowCursor);
        cell.icon->installEventFilter(this);

        // Markers are named as the layout pairs them: column by column, two
        // shapes per row.
        const int upperNumber = 17 + 12 * (i % 7) + 2 * (i / 7);
        // Each column takes 12 numbers, two for each of six rows. Cell 8, in column 1 and row 1,
        // gives 17 + 12 + 2 = 31, hence Shape31 and Shape32.
        cell.upper = square(this, QStringLiteral("Shape%1").arg(upperNumber), kLime);
        cell.upper->setGeometry(r.left() + s(3), r.top() + s(14), s(8), s(8));
        cell.lower = square(this, QStringLiteral("Shape%1").arg(upperNumber + 1), kRed);
        cell.lower->setGeometry(r.left() + s(3), r.top() + s(22), s(8), s(8));
        for (QWidget *m : {cell.upper, cell.lower}) {
            m->setCursor(Qt::PointingHandCursor);
            m->installEventFilter(this);
            m->hide();
        }
    }

    for (int i = 0; i < 4; ++i) {
        m_redrect[size_t(i)] = square(this, QStringLiteral("redrect%1").arg(i + 1), kRed);
        m_redrect[size_t(i)]->hide();
    }
    m_selectedMark = new SelectedDayMark(this);
}

// The agenda function and the shared rows are handed over as they are now. A later setDayAgenda()
// on this calendar does not reach a picker already made.
std::unique_ptr<MonthCalendar> MonthCalendar::makePicker(EditorDateTarget *editor,
                                                         QWidget *parent) const
{
    auto picker =
        std::make_unique<MonthCalendar>(Role::DatePicker, m_store, m_settings, m_clock, parent);
    picker->setEditor(editor);
    picker->setDayAgenda(m_agenda, m_rows);
    picker->setAlertBusy(m_alertBusy);
    if (block())
        block()->attach(picker.get());
    return picker;
}

// A hidden calendar goes through showEvent() and returns to the present month; one already open
// keeps the month being browsed and is only recomputed.
void MonthCalendar::showPlain()
{
    m_dateChosen = false;
    // Showing recomputes; an open calendar is recomputed as an activation would.
    if (isVisible())
        recalc(m_shownDate);
    else
        show();
    raise();
    activateWindow();
}

void MonthCalendar::showPicker()
{
    m_dateChosen = false;
    // Replacing a mistyped date by now would store a reminder due at once.
    if (m_editor && refuseUnreadableField())
        return;
    if (m_editor) {
        const QRect field = m_editor->dateFieldGlobalRect();
        // QRect::bottom() is the last row inside the field, so one more is the first row below it.
        move(field.left(), field.bottom() + 1);
    }
    show();
    raise();
    activateWindow();
}

void MonthCalendar::showEvent(QShowEvent *event)
{
    FramelessWindow::showEvent(event);
    // A spontaneous show comes from the window system, for instance on restoring a minimised
    // window. The month in view is then kept instead of jumping back to now.
    if (event->spontaneous())
        return;
    const DateTime now = m_clock.now();
    m_shownDate = now;
    // The picker opens on the field's date. An empty field is filled with now at once, while
    // unreadable text is left alone and the grid falls back to the present month.
    if (isPicker() && m_editor) {
        if (const std::optional<DateTime> field = m_editor->dateFieldValue())
            m_shownDate = *field;
        else if (m_editor->dateFieldText().trimmed().isEmpty())
            m_editor->writeDateField(now);
    }
    m_closeButton->setVisible(!isPicker());
    recalc(m_shownDate);
}

void MonthCalendar::changeEvent(QEvent *event)
{
    FramelessWindow::changeEvent(event);
    // Reminders changed elsewhere show as soon as the calendar comes forward.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && isVisible())
        recalc(m_shownDate);
}

bool MonthCalendar::event(QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate && isPicker() && isVisible() && m_alertBusy &&
        m_alertBusy()) {
        // The alert window came up over the picker: keep it open, and take
        // the focus back from our own windows only, never from another program.
        QTimer::singleShot(0, this, [this] {
            // Looked up from the event loop, once the deactivation has been dealt with. A null
            // active window means the focus went to another program.
            const QWidget *active = QApplication::activeWindow();
            // An open modal dialog keeps the focus, as the picker could not be used behind it.
            if (isVisible() && active && active != this && !QApplication::activeModalWidget()) {
                raise();
                activateWindow();
            }
        });
        // Goes straight to QWidget, passing over FramelessWindow's own handling of the
        // deactivation.
        return QWidget::event(event);
    }
    return FramelessWindow::event(event);
}

void MonthCalendar::closeEvent(QCloseEvent *event)
{
    // Escape, the close button and a picked day all arrive here. A refused field keeps the window
    // open, whereas a failed database write has already been reported and lets it close.
    if (!writeDateBack()) {
        event->ignore();
        return;
    }
    event->accept();
}

// Requires m_editor to be set; callers check it. An empty field is not refused, because it stands
// for now.
bool MonthCalendar::refuseUnreadableField()
{
    const QString text = m_editor->dateFieldText();
    if (text.trimmed().isEmpty() || m_editor->dateFieldValue())
        return false;
    MessageBox::warning(this, QStringLiteral("Kelvarin"),
                        tr("La data \"%1\" non è valida: correggerla nella forma "
                           "gg/mm/aaaa hh:mm:ss.")
                            .arg(text));
    return true;
}

void MonthCalendar::stepMonths(int months)
{
    // The shortened day is stored, not the original one: from 31 January one step gives the end of
    // February, and the next gives that same day number in March, not the 31st.
    m_shownDate = m_shownDate.addMonths(months);
    recalc(m_shownDate);
}

void MonthCalendar::stepDays(int days)
{
    const int month = m_shownDate.month();
    const int year = m_shownDate.year();
    m_shownDate = m_shownDate.addDays(days);
    // Within one month only the frame moves, which avoids recomputing the grid for each arrow key.
    // The year is compared too, since a long step can land in the same month of another year.
    if (m_shownDate.month() != month || m_shownDate.year() != year)
        recalc(m_shownDate);
    else
        markSelected();
}

void MonthCalendar::markSelected()
{
    // Searches the day numbers left by the last showGrid(). Cells without a day hold 0, which no
    // date matches, so before the first grid the result stays -1 and the mark is hidden.
    m_selectedCell = -1;
    for (int i = 0; i < MonthGrid::Cells; ++i)
        if (m_cells[size_t(i)].day == m_shownDate.day())
            m_selectedCell = i;
    if (m_selectedCell < 0) {
        m_selectedMark->hide();
        return;
    }
    m_selectedMark->setGeometry(cellRect(m_selectedCell).adjusted(1, 0, 0, 0));
    m_selectedMark->show();
    // showGrid() has just raised the bars of today's frame; the mark must come after them to stay
    // visible when today is the selected day.
    m_selectedMark->raise();
}

void MonthCalendar::keyPressEvent(QKeyEvent *event)
{
    if (const auto step = dateStepForKey(*event)) {
        // A step carries either days or months; zero days means that the months count.
        if (step->days)
            stepDays(step->days);
        else
            stepMonths(step->months);
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // m_selectedCell may be -1 here. Both actions check the index themselves and then do
        // nothing.
        if (isPicker())
            pickDay(m_selectedCell);
        else
            openAgenda(m_selectedCell);
        break;
    case Qt::Key_Escape:
        close();
        break;
    default:
        FramelessWindow::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Does not set m_shownDate, yet the selection mark and the cell actions take their day, month and
// year from it. Set it to the same date first, or a click would act on a month other than the one
// displayed.
void MonthCalendar::recalc(DateTime date)
{
    showGrid(computeGrid(date, m_clock.now()));
}

void MonthCalendar::refresh()
{
    if (isVisible())
        recalc(m_shownDate);
}

MonthGrid MonthCalendar::computeGrid(DateTime date, DateTime now)
{
    MonthGrid grid(date, now);
    if (m_settings.moonPhases())
        grid.addMoonPhases();
    // With the summary off the rows are not read at all, and the grid keeps no counts.
    if (!m_settings.summary())
        return grid;
    // A large table's first read runs on another thread: the month shows at
    // once, its markers as soon as the rows are in.
    if (m_rows->readingAhead() || m_rows->readAhead(this, [this] { refresh(); }))
        return grid;

    const MonthRows::Month *counts = m_rows->month(date, m_settings.saturdayHoliday());
    if (!counts) {
        reportOnce(tr("Non è stato possibile leggere i promemoria per il calendario:\n%1")
                       .arg(m_rows->lastError().message()));
        return grid;
    }
    // One reminder that cannot be placed leaves the whole month without markers, rather than
    // showing counts that miss it.
    if (counts->unplaceableId) {
        Reminder named;
        named.id = *counts->unplaceableId;
        // If the full record cannot be fetched, the message is built from one that holds only the
        // id.
        reportOnce(missingInitialDayMessage(m_rows->reminder(named.id).value_or(named)));
        return grid;
    }
    // Days count from 1 but the count arrays from 0: day 1 is read from element 0.
    for (int d = 1; d <= counts->days; ++d)
        grid.setCounts(d, counts->stored[size_t(d - 1)], counts->projected[size_t(d - 1)]);
    // After a successful count the same problem may be reported again should it return.
    m_lastReport.clear();
    return grid;
}

void MonthCalendar::reportOnce(const QString &text)
{
    // Activation recomputes: a message box would re-activate the calendar
    // on closing and come back for ever.
    if (text == m_lastReport)
        return;
    // Recorded before the box opens, so that the recompute caused by its closing finds the text
    // already there and stops.
    m_lastReport = text;
    MessageBox::warning(this, QStringLiteral("Kelvarin"), text);
}

void MonthCalendar::showGrid(const MonthGrid &grid)
{
    m_caption->setText(grid.caption());
    const QSize iconSize(s(12), s(11));
    for (int i = 0; i < MonthGrid::Cells; ++i) {
        const CalendarCell &c = grid.cell(i);
        Cell &w = m_cells[size_t(i)];
        // The cell keeps its day because pickDay(), openAgenda() and the others work from the cell
        // index alone and take 0 as no day.
        w.day = c.day;
        w.colour = c.colour;
        w.label->setText(c.isBlank() ? QString() : QString::number(c.day));
        w.label->setToolTip(c.holidays);
        w.label->setCursor(isPicker() && !c.isBlank() ? Qt::PointingHandCursor : Qt::ArrowCursor);

        // Phases 1 to 4 use icons 0 to 3. Any other value clears the icon, which may remain from
        // the month shown before.
        if (c.moonPhase >= 1 && c.moonPhase <= 4) {
            w.icon->setPixmap(m_moonIcons[size_t(c.moonPhase - 1)].scaled(
                iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        } else {
            w.icon->clear();
        }
        w.icon->setToolTip(c.moonHint);

        w.upper->setToolTip(c.stored > 0 ? QString::number(c.stored) : QString());
        w.upper->setVisible(c.stored > 0);
        w.lower->setToolTip(c.projected > 0 ? QString::number(c.projected) : QString());
        w.lower->setVisible(c.projected > 0);
    }
    if (grid.todayCell() >= 0) {
        const QRect r = m_cells[size_t(grid.todayCell())].label->geometry();
        rettangolo(r.left(), r.top(), true);
    } else {
        rettangolo(-50, -50, false);
    }
    // Must follow the loop above, which stores the colours it reads. markSelected() comes last so
    // that its mark ends up above the frame drawn by rettangolo().
    applyDayColours();
    markSelected();
}

void MonthCalendar::applyDayColours()
{
    // Remembers the look applied, which the Settings::changed handler compares with the new one to
    // skip needless recolouring.
    m_coloursHighContrast = m_settings.highContrast();
    const QColor background = palette().color(QPalette::ToolTipBase);
    for (Cell &w : m_cells) {
        QPalette pal = w.label->palette();
        pal.setColor(QPalette::WindowText,
                     contrast::textColour(colour(w.colour), background, m_coloursHighContrast));
        w.label->setPalette(pal);
    }
}

// left and top are the corner of today's cell, and the four bars are its left, top, right and
// bottom edges. In the picker a cell is 33 * 0.59 = 19.47, so 19 pixels high, and the bottom bar
// at top + 18 covers its last row. A change to the cell size or PickerScale needs these numbers
// changed as well.
void MonthCalendar::rettangolo(int left, int top, bool visible)
{
    // The picker's frame is thinner and fixed, not a scaled copy.
    const std::array<QRect, 4> bars =
        isPicker()
            ? std::array<QRect, 4>{QRect(left - 1, top, 1, 19), QRect(left - 1, top, 28, 1),
                                   QRect(left + 27, top, 1, 19), QRect(left - 1, top + 18, 28, 1)}
            : std::array<QRect, 4>{QRect(left - 2, top - 2, 2, 36), QRect(left - 2, top - 1, 51, 2),
                                   QRect(left + 46, top - 2, 2, 36),
                                   QRect(left - 2, top + 31, 51, 2)};
    for (size_t i = 0; i < 4; ++i) {
        m_redrect[i]->setGeometry(bars[i]);
        m_redrect[i]->setVisible(visible);
        m_redrect[i]->raise();
    }
}

void MonthCalendar::pickDay(int cell)
{
    if (!isPicker() || cell < 0 || cell >= MonthGrid::Cells || m_cells[size_t(cell)].day == 0)
        return;
    m_chosenDate = m_chosenDate.replaceDate(m_shownDate.year(), m_shownDate.month(),
                                            m_cells[size_t(cell)].day);
    // Must be set before close(), which runs writeDateBack() through closeEvent(). If the close is
    // refused, the pick stays pending for the next one.
    m_dateChosen = true;
    close();
}

void MonthCalendar::newReminderOnDay(int cell)
{
    if (isPicker() || cell < 0 || cell >= MonthGrid::Cells || m_cells[size_t(cell)].day == 0 ||
        !m_editor)
        return;
    // The editor has to be open on the new record first: writeDateBack() does nothing while
    // editorShown() is false, and earlier it would write into the record edited before.
    m_editor->startNewReminder();
    m_chosenDate =
        DateTime::encodeDate(m_shownDate.year(), m_shownDate.month(), m_cells[size_t(cell)].day);
    m_dateChosen = true;
    writeDateBack();
}

void MonthCalendar::openAgenda(int cell)
{
    if (!m_agenda || cell < 0 || cell >= MonthGrid::Cells || m_cells[size_t(cell)].day == 0)
        return;
    // The agenda function is called only here, so an agenda made on demand is not built until a
    // day is opened. It must return a valid pointer.
    m_agenda()->mostra(false, DateTime::encodeDate(m_shownDate.year(), m_shownDate.month(),
                                                 m_cells[size_t(cell)].day));
}

bool MonthCalendar::writeDateBack()
{
    if (!m_editor || !m_editor->editorShown())
        return true;
    if (refuseUnreadableField())
        return false;
    // Unreadable text was refused above, so now stands in only for an empty field. With the field
    // at 10 March 14:30 and the 21st picked, the value written is 21 March 14:30.
    const DateTime current = m_editor->dateFieldValue().value_or(m_clock.now());
    const DateTime value =
        m_dateChosen
            ? current.replaceDate(m_chosenDate.year(), m_chosenDate.month(), m_chosenDate.day())
            : current;
    if (!m_editor->writeDateField(value)) {
        MessageBox::warning(
            this, QStringLiteral("Kelvarin"),
            tr("Errore durante l'aggiornamento del campo data del form di editing"));
        // True despite the failure: the user has been told, and the window may close.
        return true;
    }
    m_dateChosen = false;
    return true;
}

bool MonthCalendar::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return FramelessWindow::eventFilter(watched, event);

    for (int i = 0; i < MonthGrid::Cells; ++i) {
        const Cell &cell = m_cells[size_t(i)];
        if (watched == cell.upper || watched == cell.lower) {
            // Markers act on the press, with any button. The release and double-click are
            // swallowed too, so they do not reach the window underneath.
            if (type == QEvent::MouseButtonPress)
                openAgenda(i);
            return true;
        }
        if (watched == cell.label) {
            // A click on a day is the day's, not the start of a window drag.
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // A release outside the label cancels the click. Qt sends press, release,
            // double-click, release, so in the main calendar the first release selects the day
            // before the double-click starts a reminder on it.
            if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton &&
                cell.label->rect().contains(mouse->position().toPoint())) {
                if (!isPicker() && cell.day != 0) {
                    m_shownDate =
                        m_shownDate.replaceDate(m_shownDate.year(), m_shownDate.month(), cell.day);
                    markSelected();
                }
                // Does nothing in the main calendar; in the picker it takes the day and closes the
                // window.
                pickDay(i);
            } else if (type == QEvent::MouseButtonDblClick && mouse->button() == Qt::LeftButton)
                newReminderOnDay(i);
            return true;
        }
        if (watched == cell.icon)
            return true;
    }
    return FramelessWindow::eventFilter(watched, event);
}

void MonthCalendar::paintEvent(QPaintEvent *event)
{
    FramelessWindow::paintEvent(event);
    QPainter p(this);
    p.setPen(kGridLine);
    // The lines run in the gaps between cells: columns repeat every 51 and rows every 35, as in
    // cellRect(). Column 0 ends at 51 and column 1 starts at 59, with the line at 56 between them.
    // A new cell spacing needs both lists changed.
    for (int x : {56, 107, 158, 209, 260, 311})
        p.drawLine(s(x), s(83), s(x), s(83 + 218));
    for (int y : {83, 124, 159, 194, 229, 264})
        p.drawLine(s(8), s(y), s(8 + 357), s(y));
}

} // namespace kelvarin
