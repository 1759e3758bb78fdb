#include "editor/remindereditor.h"

#include "editor/editoricons.h"
#include "editor/timepicker.h"
#include "rules/beforepost.h"
#include "rules/displayformat.h"
#include "rules/recurrencekind.h"
#include "shell/focusmark.h"
#include "shell/rangenote.h"
#include "shell/windowblock.h"
#include "store/reminderstore.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QToolButton>

namespace kelvarin {

namespace {

QFont tahoma(int pixels)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    return f;
}

template <typename W>
W *named(W *w, const char *name, QRect geometry = {})
{
    w->setObjectName(QString::fromLatin1(name));
    if (!geometry.isNull())
        w->setGeometry(geometry);
    return w;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, QPoint at)
{
    auto *l = named(new QLabel(text, parent), name);
    l->move(at);
    l->adjustSize();
    return l;
}

} // namespace

ReminderEditor::ReminderEditor(ReminderStore &store, const Clock &clock, AlertCycle *cycle,
                               QWidget *parent)
    : FramelessWindow(WindowKind::Editor, parent), m_logic(store, clock), m_clock(clock)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(tr("Kelvarin - Inserisci avvisi"));
    setFixedSize(Width, Height);
    setFont(tahoma(11));
    m_logic.setAlertCycle(cycle);
    m_logic.setDialogParent(this);
    buildControls();
    showRecord();
    showState();

    // The requests of the alert cycle are served whenever the queue runs empty.
    if (QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance(thread()))
        connect(d, &QAbstractEventDispatcher::aboutToBlock, this, &ReminderEditor::idle);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive)
            applicationDeactivated();
    });
}

ReminderEditor::~ReminderEditor()
{
    delete m_timePicker;
}

TimePicker *ReminderEditor::timePicker() const
{
    return m_timePicker;
}

void ReminderEditor::buildControls()
{
    m_navigator = named(new QWidget(this), "DBNavigator1", QRect(1, 1, 415, 25));
    struct Nav
    {
        const char *name;
        EditorIcon icon;
        QString tip;
    };
    const std::array<Nav, 9> navs{{
        {"DBNavigator1First", EditorIcon::First, tr("Primo")},
        {"DBNavigator1Prior", EditorIcon::Prior, tr("Precedente")},
        {"DBNavigator1Next", EditorIcon::Next, tr("Successivo")},
        {"DBNavigator1Last", EditorIcon::Last, tr("Ultimo")},
        {"DBNavigator1Insert", EditorIcon::Insert, tr("Inserisci")},
        {"DBNavigator1Delete", EditorIcon::Delete, tr("Elimina")},
        {"DBNavigator1Post", EditorIcon::Post, tr("Salva")},
        {"DBNavigator1Cancel", EditorIcon::Cancel, tr("Annulla")},
        {"DBNavigator1Refresh", EditorIcon::Refresh, tr("Aggiorna")},
    }};
    for (int i = 0; i < 9; ++i) {
        // 415 pixels in nine buttons: the first ones one pixel wider.
        const int left = i * 415 / 9;
        const int width = (i + 1) * 415 / 9 - left;
        auto *b = named(new QToolButton(m_navigator), navs[i].name, QRect(left, 0, width, 25));
        b->setIcon(editorIcon(navs[i].icon));
        b->setToolTip(navs[i].tip);
        m_navButtons[i] = b;
        connect(b, &QToolButton::clicked, this,
                [this, i] { pressNavigator(static_cast<NavCommand>(i)); });
    }

    m_label1 = label(this, "Label1", tr("Data/Ora"), {8, 30});
    m_dbEdit1 = named(new QLineEdit(this), "DBEdit1", QRect(7, 47, 122, 21));
    m_dbEdit1->setPlaceholderText(tr("gg/mm/aaaa hh:mm"));
    connect(m_dbEdit1, &QLineEdit::textEdited, this, [this](const QString &t) {
        m_logic.setDateText(t);
        showState();
    });

    m_speedButton1 = named(new QToolButton(this), "SpeedButton1", QRect(130, 47, 23, 20));
    m_speedButton1->setIcon(editorIcon(EditorIcon::Calendar));
    m_speedButton1->setToolTip(tr("Scegli la data"));
    connect(m_speedButton1, &QToolButton::clicked, this, &ReminderEditor::calendarButtonClick);
    m_speedButton3 = named(new QToolButton(this), "SpeedButton3", QRect(154, 47, 23, 20));
    m_speedButton3->setIcon(editorIcon(EditorIcon::Clock));
    m_speedButton3->setToolTip(tr("Imposta l'orario"));
    connect(m_speedButton3, &QToolButton::clicked, this, &ReminderEditor::clockButtonClick);

    m_label3 = label(this, "Label3", tr("Tipo"), {186, 30});
    m_dbComboBox1 = named(new QComboBox(this), "DBComboBox1", QRect(186, 46, 227, 21));
    m_dbComboBox1->setEditable(false);
    m_dbComboBox1->addItems(recurrenceKindTexts());
    m_dbComboBox1->setMaxVisibleItems(20);
    connect(m_dbComboBox1, &QComboBox::activated, this, [this](int index) {
        m_logic.setTipo(m_dbComboBox1->itemText(index));
        showState();
    });

    m_label4 = label(this, "Label4",
                     tr("N° giorni di preavviso rispetto alla data di scadenza impostata"), {8, 76});
    // The caption must end before the field: a smaller font where this
    // desktop's is wider than the layout's.
    for (QFont f = m_label4->font(); QFontMetrics(f).horizontalAdvance(m_label4->text()) > 338 &&
                                     f.pixelSize() > 8;) {
        f.setPixelSize(f.pixelSize() - 1);
        m_label4->setFont(f);
    }
    m_label4->setFixedWidth(338);
    m_dbEdit3 = named(new QLineEdit(this), "DBEdit3", QRect(348, 73, 63, 21));
    m_dbEdit3->setValidator(new QIntValidator(0, kMaxNoticeDays, m_dbEdit3));
    auto *ggantNote = new RangeNote(m_dbEdit3, 0, kMaxNoticeDays);
    auto ggantRefused = [ggantNote] { ggantNote->refused(); };
    connect(m_dbEdit3, &QLineEdit::textEdited, this, [this, ggantRefused](const QString &t) {
        if (!m_logic.setGgantText(t)) {
            // Refused at entry: the field goes back to what it held.
            const QSignalBlocker block(m_dbEdit3);
            m_dbEdit3->setText(m_logic.record().ggantText);
            ggantRefused();
        }
        showState();
    });

    m_label2 = label(this, "Label2", tr("Note"), {8, 96});
    m_dbMemo1 = named(new QPlainTextEdit(this), "DBMemo1", QRect(7, 110, 404, 159));
    m_dbMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab goes on to "Spuntato", "Duplica" and "Close" instead of typing a
    // tab that no one sees: a keyboard could not leave the notes otherwise.
    m_dbMemo1->setTabChangesFocus(true);
    connect(m_dbMemo1, &QPlainTextEdit::textChanged, this, [this] {
        const QString note = m_dbMemo1->toPlainText();
        wrapNote(note);
        m_logic.setNote(note);
        showState();
    });

    m_dbCheckBox2 = named(new QCheckBox(tr("Spuntato"), this), "DBCheckBox2", QRect(8, 281, 81, 17));
    connect(m_dbCheckBox2, &QCheckBox::clicked, this, [this](bool on) {
        if (!m_logic.setFatto(on))
            m_dbCheckBox2->setChecked(m_logic.record().fatto);
        showState();
    });

    m_bitBtn1 = named(new QPushButton(tr("Duplica"), this), "BitBtn1", QRect(225, 273, 75, 25));
    connect(m_bitBtn1, &QPushButton::clicked, this, &ReminderEditor::duplicateClick);
    m_speedButton2 = named(new QToolButton(this), "SpeedButton2", QRect(306, 273, 26, 25));
    m_speedButton2->setCheckable(true);
    m_speedButton2->setIcon(editorIcon(EditorIcon::Grid));
    m_speedButton2->setToolTip(tr("Elenco dei promemoria"));
    connect(m_speedButton2, &QToolButton::clicked, this, &ReminderEditor::gridButtonClick);
    m_bitBtn2 = named(new QPushButton(tr("&Close"), this), "BitBtn2", QRect(338, 273, 75, 25));
    connect(m_bitBtn2, &QPushButton::clicked, this, &QWidget::close);

    m_dbGrid1 = named(new QTableWidget(this), "DBGrid1", QRect(4, 4, 409, 267));
    m_dbGrid1->setColumnCount(5);
    m_dbGrid1->setHorizontalHeaderLabels(
        {tr("Data"), tr("Memo"), tr("Tipo"), tr("GG di Preavviso"), QStringLiteral("id")});
    m_dbGrid1->setColumnHidden(4, true);
    m_dbGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_dbGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_dbGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    m_dbGrid1->verticalHeader()->setDefaultSectionSize(18);
    m_dbGrid1->verticalHeader()->setVisible(false);
    // Widths in characters, measured on digits so a date fits its 13.
    const std::array<int, 4> widths{13, 40, 12, 2};
    for (int c = 0; c < 4; ++c)
        m_dbGrid1->setColumnWidth(
            c, m_dbGrid1->fontMetrics().horizontalAdvance(QString(widths[c], u'0')) + 12);
    m_dbGrid1->hide();
    connect(m_dbGrid1, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { gridDoubleClick(row); });

    // Hidden fields other windows read.
    m_dbEdit2 = named(new QLineEdit(this), "DBEdit2");
    m_dbEdit2->hide();
    m_idform = named(new QLineEdit(this), "idform");
    m_idform->hide();
    m_campovisto = named(new QCheckBox(this), "campovisto");
    m_campovisto->hide();
    new FocusMark(this);
}

void ReminderEditor::showRecord()
{
    const EditorRecord &r = m_logic.record();
    {
        const QSignalBlocker b(m_dbEdit1);
        if (m_dbEdit1->text() != r.dateText)
            m_dbEdit1->setText(r.dateText);
    }
    {
        const QSignalBlocker b(m_dbComboBox1);
        m_dbComboBox1->setCurrentIndex(m_dbComboBox1->findText(r.tipo, Qt::MatchExactly));
    }
    {
        const QSignalBlocker b(m_dbEdit3);
        if (m_dbEdit3->text() != r.ggantText)
            m_dbEdit3->setText(r.ggantText);
    }
    {
        const QSignalBlocker b(m_dbMemo1);
        const bool tooLong = r.note.size() > kLongestEditableNote;
        const QString shown = tooLong ? partOfLongNote(r.note) : r.note;
        if (m_dbMemo1->isReadOnly() != tooLong) {
            m_dbMemo1->setReadOnly(tooLong);
            m_dbMemo1->setToolTip(tooLong ? shown.section(u'\n', 0, 0) : QString());
        }
        if (m_dbMemo1->toPlainText() != shown) {
            wrapNote(shown);
            m_dbMemo1->setPlainText(shown);
        }
    }
    m_dbCheckBox2->setChecked(r.fatto);
    m_dbEdit2->setText(r.ggIniziale ? QString::number(*r.ggIniziale) : QString());
    m_campovisto->setChecked(r.visto);
}

void ReminderEditor::showState()
{
    const bool on = m_logic.recordControlsEnabled();
    for (QWidget *w : std::initializer_list<QWidget *>{m_dbEdit1, m_speedButton3, m_dbComboBox1,
                                                       m_dbEdit3, m_dbMemo1, m_dbCheckBox2,
                                                       m_bitBtn1})
        w->setEnabled(on);
    m_speedButton1->setEnabled(on && m_openDatePicker);
    const NavigatorState n = m_logic.navigatorState();
    const std::array<bool, 9> enabled{n.first, n.prior, n.next,   n.last,   n.insert,
                                      n.remove, n.post, n.cancel, n.refresh};
    for (int i = 0; i < 9; ++i)
        m_navButtons[i]->setEnabled(enabled[i]);
    const std::optional<qint64> id = m_logic.currentId();
    const QString idText = id ? QString::number(*id) : QString();
    if (m_idform->text() != idText)
        m_idform->setText(idText);
}

void ReminderEditor::setDatePicker(std::function<void()> open, std::function<void()> closeIfOpen)
{
    m_openDatePicker = std::move(open);
    m_closeDatePicker = std::move(closeIfOpen);
    showState();
}

void ReminderEditor::pressNavigator(NavCommand cmd)
{
    m_logic.command(cmd, Origin::User);
    showRecord();
    showState();
}

void ReminderEditor::duplicateClick()
{
    m_logic.duplicate();
    showRecord();
    showState();
}

bool ReminderEditor::isGridShown() const
{
    return m_dbGrid1->isVisibleTo(this);
}

void ReminderEditor::setRecordView(bool on)
{
    for (QWidget *w : std::initializer_list<QWidget *>{
             m_dbEdit1, m_speedButton1, m_speedButton3, m_label1, m_label3, m_dbComboBox1, m_label4,
             m_dbEdit3, m_label2, m_dbMemo1, m_dbCheckBox2, m_bitBtn1, m_navigator})
        w->setVisible(on);
    m_dbGrid1->setVisible(!on);
    if (on)
        m_dbGrid1->setRowCount(0);
    else
        fillGrid();
}

void ReminderEditor::gridButtonClick(bool down)
{
    if (down && !m_logic.gridAllowed()) {
        m_speedButton2->setChecked(false);
        return;
    }
    m_speedButton2->setChecked(down);
    setRecordView(!down);
}

void ReminderEditor::fillGrid()
{
    const EditorListSet rows = m_logic.gridRows();
    m_dbGrid1->setRowCount(rows.count());
    auto cell = [](const QString &text) {
        auto *item = new QTableWidgetItem(text);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        return item;
    };
    for (int i = 0; i < rows.count(); ++i) {
        const EditorListRow &r = rows.at(i);
        m_dbGrid1->setItem(i, 0, cell(r.data.date().toString(QStringLiteral("dd/MM/yy")) % u' ' %
                                      r.data.time().toString(QStringLiteral("HH:mm"))));
        m_dbGrid1->setItem(i, 1, cell(r.memos));
        m_dbGrid1->setItem(i, 2, cell(r.tipo));
        m_dbGrid1->setItem(i, 3, cell(QString::number(r.ggant)));
        m_dbGrid1->setItem(i, 4, cell(QString::number(r.id)));
    }
}

void ReminderEditor::gridDoubleClick(int row)
{
    const QTableWidgetItem *item = m_dbGrid1->item(row, 4);
    if (!item || !m_logic.locate(item->text().toLongLong()))
        return;
    m_speedButton2->setChecked(false);
    setRecordView(true);
    showRecord();
    showState();
}

void ReminderEditor::placeBelowDateField(QWidget *picker) const
{
    const QRect r = dateFieldGlobalRect();
    picker->move(r.left(), r.bottom() + 1);
}

void ReminderEditor::calendarButtonClick()
{
    m_dbEdit1->setFocus();
    if (m_openDatePicker)
        m_openDatePicker();
}

void ReminderEditor::clockButtonClick()
{
    m_dbEdit1->setFocus();
    if (!m_timePicker) {
        m_timePicker = new TimePicker(*this, m_clock, this);
        if (block())
            block()->attach(m_timePicker);
    }
    m_timePicker->setWindowTitle(tr("Impostazione orario"));
    placeBelowDateField(m_timePicker);
    m_timePicker->show();
    m_timePicker->raise();
    m_timePicker->activateWindow();
}

void ReminderEditor::applicationDeactivated()
{
    // The alert window bringing itself up passes through "no window of ours
    // active" on X11: that is not the user leaving.
    if (block() && block()->alertBusy())
        return;
    if (m_closeDatePicker)
        m_closeDatePicker();
    if (m_timePicker && m_timePicker->isVisible())
        m_timePicker->close();
}

void ReminderEditor::idle()
{
    // Never inside a question of our own, nor again from within itself.
    if (m_inIdle || QApplication::activeModalWidget())
        return;
    m_inIdle = true;
    if (m_logic.idle())
        showRecord();
    if (isVisible())
        showState();
    m_inIdle = false;
}

// ---------------------------------------------------------------- EditorPeer

QWidget *ReminderEditor::editorWindow() const
{
    return const_cast<ReminderEditor *>(this);
}

std::optional<qint64> ReminderEditor::editorId() const
{
    bool ok = false;
    const qint64 id = m_idform->text().toLongLong(&ok);
    return ok ? std::optional(id) : std::nullopt;
}

bool ReminderEditor::isEditing() const
{
    return m_logic.isEditing();
}

bool ReminderEditor::saveCurrent()
{
    const bool ok = m_logic.saveCurrent();
    showRecord();
    showState();
    return ok;
}

void ReminderEditor::cancelAndReload()
{
    m_logic.command(NavCommand::Cancel, Origin::Program);
    m_logic.command(NavCommand::Refresh, Origin::Program);
    showRecord();
    showState();
}

void ReminderEditor::openEditor()
{
    if (isVisible())
        return;
    show();
    m_logic.open();
    showRecord();
    showState();
    raise();
    activateWindow();
}

void ReminderEditor::closeEditor()
{
    if (isVisible())
        close();
}

void ReminderEditor::closeEvent(QCloseEvent *event)
{
    if (!m_logic.close()) {
        // The record could not be saved: the window stays with it.
        event->ignore();
        showRecord();
        showState();
        return;
    }
    if (isGridShown()) {
        m_speedButton2->setChecked(false);
        setRecordView(true);
    }
    // The table is closed now, so the pickers write nothing back.
    if (m_closeDatePicker)
        m_closeDatePicker();
    if (m_timePicker && m_timePicker->isVisible())
        m_timePicker->close();
    showRecord();
    showState();
    FramelessWindow::closeEvent(event);
}

void ReminderEditor::keyPressEvent(QKeyEvent *event)
{
    // Keys the focused control left alone: Escape abandons the change being
    // made, or closes the window when there is none; Ctrl+S saves.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (m_logic.isEditing())
            pressNavigator(NavCommand::Cancel);
        else
            close();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Save)) {
        if (m_logic.isEditing())
            pressNavigator(NavCommand::Post);
        event->accept();
        return;
    }
    FramelessWindow::keyPressEvent(event);
}

QString ReminderEditor::partOfLongNote(const QString &note)
{
    qsizetype shown = kLongestEditableNote;
    if (note.at(shown - 1).isHighSurrogate())
        --shown;
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    return tr("[Nota di %1 caratteri, troppo lunga per modificarla qui: ne sono mostrati i "
              "primi %2. Salvando resta com'è.]")
               .arg(italian.toString(note.size()), italian.toString(shown))
        % u'\n' % QStringView(note).first(shown);
}

void ReminderEditor::wrapNote(const QString &note)
{
    // Breaking lines at blanks only, a run of a few hundred thousand
    // characters without one is laid out whole and takes minutes; such a note
    // is broken anywhere instead (shown so, stored as it is). Ordinary notes
    // keep their words whole.
    constexpr qsizetype kLongestRun = 2000;
    bool longRun = false;
    if (note.size() > kLongestRun) {
        qsizetype run = 0;
        for (const QChar c : note) {
            run = c.isSpace() ? 0 : run + 1;
            if (run > kLongestRun) {
                longRun = true;
                break;
            }
        }
    }
    const QTextOption::WrapMode mode =
        longRun ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (m_dbMemo1->wordWrapMode() != mode)
        m_dbMemo1->setWordWrapMode(mode);
}

// ---------------------------------------------------------------- EditorDateTarget

bool ReminderEditor::editorShown() const
{
    return isVisible() && m_logic.isOpen();
}

std::optional<DateTime> ReminderEditor::dateFieldValue() const
{
    return m_logic.recordDate();
}

QString ReminderEditor::dateFieldText() const
{
    return m_logic.record().dateText;
}

bool ReminderEditor::writeDateField(DateTime value)
{
    if (!m_logic.isOpen())
        return false;
    m_logic.setDateText(formatDateTime(value));
    showRecord();
    showState();
    return true;
}

QRect ReminderEditor::dateFieldGlobalRect() const
{
    return QRect(m_dbEdit1->mapToGlobal(QPoint(0, 0)), m_dbEdit1->size());
}

void ReminderEditor::startNewReminder()
{
    if (isGridShown()) {
        m_speedButton2->setChecked(false);
        setRecordView(true);
    }
    if (!isVisible() && block())
        block()->placeBeforeShow(this, WindowKind::Editor);
    openEditor();
    m_dbEdit1->setFocus();
    pressNavigator(NavCommand::Insert);
}

} // namespace kelvarin
