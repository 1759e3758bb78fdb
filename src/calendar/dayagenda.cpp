/*
 * Shows one day's reminders in two boxes, with buttons and keys to move through the dates. Each
 * move goes through mostra(), which has list() fill the boxes and then decides whether the window
 * opens. list() remembers the day, the Saturday setting and the read count of the shared rows, and
 * skips the work while these still match. refresh() calls list() directly and without message
 * boxes, so it never opens the window. m_agendaDate is the date the steps start from.
 */
#include "calendar/dayagenda.h"

#include "calendar/agendaview.h"
#include "calendar/datekeys.h"
#include "calendar/stepicons.h"

#include "rules/displayformat.h"
#include "settings/settings.h"
#include "shell/contrast.h"
#include "shell/layout.h"
#include "shell/messagebox.h"
#include "shell/windowblock.h"
#include "store/reminderstore.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

namespace kelvarin {

namespace {

QFont fixedFont(int pixels)
{
    // A fixed-width face every Linux desktop has; the system's fixed font
    // stands in when it is missing.
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    // QFontInfo describes the font really found, while the QFont holds only the request. Style
    // hint and size are set afterwards, as the fallback replaces the whole font.
    if (!QFontInfo(f).fixedPitch())
        f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(pixels);
    return f;
}

AgendaBox *box(QWidget *parent, const char *name, QRect geometry, const QColor &background)
{
    auto *e = new AgendaBox(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(geometry);
    // Set before the box gets entries, because their notes are cut to the width of this face.
    e->setFont(fixedFont(11));
    // The arrows and page keys step the day; the wheel scrolls a long list.
    e->setFocusPolicy(Qt::NoFocus);
    QPalette pal = e->palette();
    pal.setColor(QPalette::Base, background);
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::PlaceholderText, Qt::black);
    e->setPalette(pal);
    // Drawn over an empty box only, never part of its text.
    e->setPlaceholderText(DayAgenda::tr("Nessun promemoria"));
    return e;
}

} // namespace

DayAgenda::DayAgenda(ReminderStore &store, const Settings &settings, QWidget *parent,
                     std::shared_ptr<MonthRows> rows)
    : FramelessWindow(WindowKind::DayAgenda, parent), m_store(store), m_settings(settings),
      m_rows(rows ? std::move(rows) : std::make_shared<MonthRows>(store))
{
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("Kelvarin - Dettaglio memo"));
    setFixedSize(Width, Height);
    setFont(layoutFont(11));
    setFocusPolicy(Qt::StrongFocus);
    buildControls();
    m_timesHighContrast = m_settings.highContrast();
    connect(&m_settings, &Settings::changed, this, [this] {
        // The flag holds the contrast the times were last coloured for, so other changes to the
        // settings do not repaint them.
        if (m_settings.highContrast() != m_timesHighContrast)
            recolourTimes();
    });
}

DayAgenda::~DayAgenda() = default;

void DayAgenda::buildControls()
{
    auto *label1 = new QLabel(tr("Promemoria già scadenzati"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->move(7, 27);
    m_storedText = box(this, "RichEdit1", QRect(7, 43, 442, 105), QColor(0, 255, 0));
    auto *label2 = new QLabel(tr("Promemoria di prossima scadenzatura"), this);
    label2->setObjectName(QStringLiteral("Label2"));
    label2->move(7, 152);
    m_projectedText = box(this, "RichEdit2", QRect(7, 168, 442, 105), QColor(255, 0, 0));

    m_dateLabel = new QLabel(this);
    m_dateLabel->setObjectName(QStringLiteral("Label3"));
    m_dateLabel->setGeometry(178, 5, 99, 16);
    m_dateLabel->setAlignment(Qt::AlignCenter);
    m_dateLabel->setFont(layoutFont(13, true));

    struct Step
    {
        const char *name;
        int left;
        StepIcon glyph;
        const char16_t *tip;
        int days;
        int months;
    };
    // Each step has either days or months, the other being 0; a year is 12 months. The click
    // handler tests days first and takes months when it is 0.
    const std::array<Step, 6> steps = {{
        {"SpeedButton6", 124, StepIcon::YearBack, u"Anno precedente", 0, -12},
        {"SpeedButton5", 140, StepIcon::MonthBack, u"Mese precedente", 0, -1},
        {"SpeedButton2", 156, StepIcon::DayBack, u"Giorno precedente", -1, 0},
        {"SpeedButton1", 283, StepIcon::DayForward, u"Giorno successivo", 1, 0},
        {"SpeedButton3", 301, StepIcon::MonthForward, u"Mese successivo", 0, 1},
        {"SpeedButton4", 319, StepIcon::YearForward, u"Anno successivo", 0, 12},
    }};
    for (const Step &st : steps) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(st.name));
        b->setGeometry(st.left, 5, 16, 16);
        b->setIcon(stepIcon(st.glyph, palette().color(QPalette::WindowText)));
        b->setIconSize(QSize(12, 12));
        b->setAutoRaise(true);
        b->setToolTip(QString::fromUtf16(st.tip));
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::NoFocus);
        // Copied for the handler, which outlives the local table that st refers to.
        const int days = st.days;
        const int months = st.months;
        connect(b, &QToolButton::clicked, this, [this, days, months] {
            if (days)
                stepDays(days);
            else
                stepMonths(months);
        });
    }

    addCloseButton(this, QPoint(433, 7));
}

void DayAgenda::keyPressEvent(QKeyEvent *event)
{
    // Date keys come first: Ctrl+PgUp arrives as 0 days and -12 months and so goes to
    // stepMonths(). Boxes and buttons take no focus, which leaves the keys to the window.
    if (const auto step = dateStepForKey(*event)) {
        if (step->days)
            stepDays(step->days);
        else
            stepMonths(step->months);
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        break;
    default:
        FramelessWindow::keyPressEvent(event);
        return;
    }
    event->accept();
}

void DayAgenda::stepDays(int days)
{
    mostra(false, m_agendaDate.addDays(days));
}

void DayAgenda::stepMonths(int months)
{
    mostra(false, m_agendaDate.addMonths(months));
}

// Yellow is judged against the box's own background, so the green and the red box can get
// different colours.
QColor DayAgenda::timeColour(const AgendaBox *box) const
{
    return contrast::textColour(QColor(255, 255, 0), box->palette().color(QPalette::Base),
                                m_settings.highContrast());
}

void DayAgenda::recolourTimes()
{
    m_timesHighContrast = m_settings.highContrast();
    for (AgendaBox *box : {m_storedText, m_projectedText})
        box->lines()->setTimeColour(timeColour(box));
}

// Gives true for an empty day, false for one with entries, and no value when the rows could not be
// read or one could not be placed. With `tell` false those two cases pass without a message box.
std::optional<bool> DayAgenda::list(DateTime x, bool tell)
{
    // Set before the reading, so after a failure the next step still starts from the day the label
    // shows.
    m_agendaDate = x;
    recolourTimes();
    m_dateLabel->setText(formatShortDate(x.date()));

    // The same day over the same rows, as when the agenda is opened again:
    // the boxes show it already (a busy day's notes are thousands of reads).
    const bool saturdayIsHoliday = m_settings.saturdayHoliday();
    if (m_listed && m_listed->day == x.date() &&
        m_listed->saturdayIsHoliday == saturdayIsHoliday && m_rows->reads() == m_listedRead &&
        m_rows->isCurrent()) {
        m_storedText->scrollToTop();
        m_projectedText->scrollToTop();
        return m_listed->empty;
    }
    // Forgotten until the listing succeeds, so a failed day is never taken for one already shown.
    m_listed.reset();

    std::optional<DayEntries> listing = m_rows->day(x, saturdayIsHoliday);
    // Taken after day(), so that a read made by that call is counted; taken earlier, the number
    // would not match at the next call.
    m_listedRead = m_rows->reads();
    if (!listing) {
        m_storedText->setEntries({});
        m_projectedText->setEntries({});
        if (tell)
            MessageBox::warning(this, QStringLiteral("Kelvarin"),
                                tr("Non è stato possibile leggere i promemoria:\n%1")
                                    .arg(m_rows->lastError().message()));
        return std::nullopt;
    }
    const bool empty = listing->isEmpty();
    m_storedText->setEntries(std::move(listing->stored));
    m_projectedText->setEntries(std::move(listing->projected));
    // The boxes keep the entries that were found, but m_listed stays unset, so opening the same
    // day again lists it and warns again.
    if (listing->unplaceableId) {
        Reminder named;
        named.id = *listing->unplaceableId;
        if (tell)
            MessageBox::warning(
                this, QStringLiteral("Kelvarin"),
                missingInitialDayMessage(m_rows->reminder(named.id).value_or(named)));
        return std::nullopt;
    }
    m_listed = Listed{x.date(), saturdayIsHoliday, empty};
    return empty;
}

// A hidden agenda is left alone; the next mostra() goes through list(), which notices that the
// rows have changed.
void DayAgenda::refresh()
{
    // The calendar may have read the shared rows again first.
    if (isVisible() && (!m_rows->isCurrent() || m_rows->reads() != m_listedRead))
        list(m_agendaDate, false); // a box once a minute would pile up
}

void DayAgenda::mostra(bool startup, DateTime x)
{
    // Without a full listing the window is not opened; one already open stays as it is, with what
    // list() put in it.
    const std::optional<bool> empty = list(x, true);
    if (!empty)
        return;

    // Only a hidden window is placed, so stepping through days leaves an open one where the user
    // has put it.
    if (isHidden() && block())
        block()->placeBeforeShow(this, WindowKind::DayAgenda);
    const int choice = m_settings.agendaAtStart();
    // At program start the setting decides: with AgendaIfNotEmpty a day with two reminders opens
    // the window and an empty day leaves it hidden, while AgendaAlways opens it for both. Each
    // test asks isHidden() again, so a window shown by one is passed over by the next.
    if (isHidden() && startup && !*empty && choice == AgendaIfNotEmpty) {
        show();
        focusNudge();
    }
    if (isHidden() && startup && choice == AgendaAlways) {
        show();
        focusNudge();
    }
    if (isHidden() && !startup)
        show();
    raise();
    if (isVisible())
        activateWindow();
}

} // namespace kelvarin
