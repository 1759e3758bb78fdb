#include "calendar/dayagenda.h"
#include "calendar/datekeys.h"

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
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

namespace kelvarin {

namespace {

QFont fixedFont(int pixels)
{
    // A fixed-width face every Linux desktop has; the system's fixed font
    // stands in when it is missing.
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    if (!QFontInfo(f).fixedPitch())
        f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(pixels);
    return f;
}

QTextEdit *box(QWidget *parent, const char *name, QRect geometry, const QColor &background)
{
    auto *e = new QTextEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(geometry);
    e->setReadOnly(true);
    e->setFont(fixedFont(11));
    e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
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

DayAgenda::DayAgenda(ReminderStore &store, const Settings &settings, QWidget *parent)
    : FramelessWindow(WindowKind::DayAgenda, parent), m_store(store), m_settings(settings)
{
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("Kelvarin - Dettaglio memo"));
    setFixedSize(Width, Height);
    setFont(layoutFont(11));
    setFocusPolicy(Qt::StrongFocus);
    buildControls();
    m_timesHighContrast = m_settings.highContrast();
    connect(&m_settings, &Settings::changed, this, [this] {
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
        QStyle::StandardPixmap glyph;
        const char16_t *tip;
        int days;
        int months;
    };
    const std::array<Step, 6> steps = {{
        {"SpeedButton6", 124, QStyle::SP_MediaSkipBackward, u"Anno precedente", 0, -12},
        {"SpeedButton5", 140, QStyle::SP_MediaSeekBackward, u"Mese precedente", 0, -1},
        {"SpeedButton2", 156, QStyle::SP_ArrowLeft, u"Giorno precedente", -1, 0},
        {"SpeedButton1", 283, QStyle::SP_ArrowRight, u"Giorno successivo", 1, 0},
        {"SpeedButton3", 301, QStyle::SP_MediaSeekForward, u"Mese successivo", 0, 1},
        {"SpeedButton4", 319, QStyle::SP_MediaSkipForward, u"Anno successivo", 0, 12},
    }};
    for (const Step &st : steps) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(st.name));
        b->setGeometry(st.left, 5, 16, 16);
        b->setIcon(style()->standardIcon(st.glyph));
        b->setIconSize(QSize(12, 12));
        b->setAutoRaise(true);
        b->setToolTip(QString::fromUtf16(st.tip));
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::NoFocus);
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

QColor DayAgenda::timeColour(const QTextEdit *box) const
{
    return contrast::textColour(QColor(255, 255, 0), box->palette().color(QPalette::Base),
                                m_settings.highContrast());
}

void DayAgenda::recolourTimes()
{
    m_timesHighContrast = m_settings.highContrast();
    for (QTextEdit *box : {m_storedText, m_projectedText}) {
        QTextCharFormat f;
        f.setForeground(timeColour(box));
        // The time lines are the underlined ones.
        for (QTextBlock b = box->document()->begin(); b.isValid(); b = b.next()) {
            if (b.begin() == b.end() || !b.begin().fragment().charFormat().fontUnderline())
                continue;
            QTextCursor c(b);
            c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            c.mergeCharFormat(f);
        }
    }
}

void DayAgenda::fillBox(QTextEdit *box, const QList<Reminder> &entries) const
{
    // A busy day lists thousands of entries: they go into a document of
    // their own, in one edit and with no undo, which the box then takes.
    // Inserted one by one into the shown document, each entry was laid out
    // again with all the ones before it (seconds for a busy day).
    auto *doc = new QTextDocument(box);
    doc->setUndoRedoEnabled(false);
    doc->setDefaultFont(box->document()->defaultFont());
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    QTextCharFormat time;
    time.setForeground(timeColour(box));
    time.setFontWeight(QFont::Bold);
    time.setFontUnderline(true);
    const QTextCharFormat plain;
    bool first = true;
    for (const Reminder &r : entries) {
        if (!first)
            cursor.insertBlock();
        first = false;
        cursor.insertText(formatLongTime(r.data.time()), time);
        cursor.insertBlock();
        QString note = r.note;
        note.remove(u'\r');
        cursor.insertText(noteForDisplay(note), plain);
        cursor.insertBlock();
    }
    cursor.endEditBlock();
    box->setDocument(doc); // deletes the one before, also a child of the box
    box->moveCursor(QTextCursor::Start);
}

void DayAgenda::mostra(bool startup, DateTime x)
{
    m_agendaDate = x;
    m_timesHighContrast = m_settings.highContrast();
    m_dateLabel->setText(formatShortDate(x.date()));

    const RowSet rows = m_store.notDoneByTimeOfDay();
    if (const StoreResult read = m_store.lastError(); !read.ok()) {
        fillBox(m_storedText, {});
        fillBox(m_projectedText, {});
        MessageBox::warning(
            this, QStringLiteral("Kelvarin"),
            tr("Non è stato possibile leggere i promemoria:\n%1").arg(read.message()));
        return;
    }
    const AgendaListing listing = listDay(rows.rows(), x, m_settings.saturdayHoliday());
    fillBox(m_storedText, listing.stored);
    fillBox(m_projectedText, listing.projected);
    if (listing.unplaceable) {
        MessageBox::warning(this, QStringLiteral("Kelvarin"),
                            missingInitialDayMessage(*listing.unplaceable));
        return;
    }

    if (isHidden() && block())
        block()->placeBeforeShow(this, WindowKind::DayAgenda);
    const int choice = m_settings.agendaAtStart();
    if (isHidden() && startup && !listing.isEmpty() && choice == AgendaIfNotEmpty) {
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
