/*
 * Shows one reminder at a time, or a grid of them, and keeps the controls and EditorLogic in step.
 * User edits call the setters of m_logic; showRecord() and showState() then copy the outcome back
 * into the controls, so a refused or changed value becomes visible at once. The pickers read and
 * write the date field through the EditorDateTarget methods, and the EditorPeer methods let other
 * code query, save, reload, open and close the window. idle() serves deferred work between events,
 * and closeEvent() may refuse to close while the record cannot be saved.
 */
#include "editor/remindereditor.h"

#include "editor/editoricons.h"
#include "editor/editorlistmodel.h"
#include "editor/timepicker.h"
#include "rules/beforepost.h"
#include "rules/displayformat.h"
#include "rules/recurrencekind.h"
#include "shell/focusmark.h"
#include "shell/layout.h"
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
#include <QTableView>
#include <QToolButton>

namespace kelvarin {

namespace {

// A null rectangle leaves the geometry alone, for widgets that are hidden or placed by the caller.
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
    setFont(layoutFont(11));
    // The logic gets its cycle and prompts before the controls are built and first filled from it.
    m_logic.setAlertCycle(cycle);
    m_logic.setPrompts(&m_prompts);
    buildControls();
    showRecord();
    showState();

    // The requests of the alert cycle are served whenever the queue runs empty.
    if (QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance(thread()))
        connect(d, &QAbstractEventDispatcher::aboutToBlock, this, &ReminderEditor::idle);
    // Passing this as context ends the connection together with the window, so the lambda cannot
    // run on a destroyed editor.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive)
            applicationDeactivated();
    });
}

ReminderEditor::~ReminderEditor()
{
    // The picker is a child of this window and holds it as its target. Left to the QWidget
    // destructor, it would outlive m_logic and the other members that the target methods use.
    delete m_timePicker;
}

TimePicker *ReminderEditor::timePicker() const
{
    return m_timePicker;
}

void ReminderEditor::buildControls()
{
    buildNavigator();
    buildRecordFields();
    buildButtons();
    buildGrid();
    // Hidden fields other windows read.
    m_ggInizialeEdit = named(new QLineEdit(this), "DBEdit2");
    m_ggInizialeEdit->hide();
    // editorId() parses this text, which showState() keeps equal to the ID of the current record.
    m_idform = named(new QLineEdit(this), "idform");
    m_idform->hide();
    m_campovisto = named(new QCheckBox(this), "campovisto");
    m_campovisto->hide();
    new FocusMark(this);
}

void ReminderEditor::buildNavigator()
{
    m_navigator = named(new QWidget(this), "DBNavigator1", QRect(1, 1, 415, 25));
    struct Nav
    {
        const char *name;
        EditorIcon icon;
        QString tip;
    };
    // The order matters twice: a button's index is cast to NavCommand when it is clicked, and
    // showState() enables the buttons from an array in this same order.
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
        // Taking the width from the next button's left edge leaves no gaps from rounding: the last
        // button runs from 368 to 415 and is 47 wide, the others are 46.
        const int width = (i + 1) * 415 / 9 - left;
        auto *b = named(new QToolButton(m_navigator), navs[i].name, QRect(left, 0, width, 25));
        b->setIcon(editorIcon(navs[i].icon));
        b->setToolTip(navs[i].tip);
        m_navButtons[i] = b;
        connect(b, &QToolButton::clicked, this,
                [this, i] { pressNavigator(static_cast<NavCommand>(i)); });
    }
}

void ReminderEditor::buildRecordFields()
{
    m_dateLabel = label(this, "Label1", tr("Data/Ora"), {8, 30});
    m_dateEdit = named(new QLineEdit(this), "DBEdit1", QRect(7, 47, 122, 21));
    m_dateEdit->setPlaceholderText(tr("gg/mm/aaaa hh:mm"));
    // textEdited is sent for the user's typing but not for setText(), so filling the field from
    // the record does not come back here as an edit.
    connect(m_dateEdit, &QLineEdit::textEdited, this, [this](const QString &t) {
        m_logic.setDateText(t);
        showState();
    });

    m_calendarButton = named(new QToolButton(this), "SpeedButton1", QRect(130, 47, 23, 20));
    m_calendarButton->setIcon(editorIcon(EditorIcon::Calendar));
    m_calendarButton->setToolTip(tr("Scegli la data"));
    connect(m_calendarButton, &QToolButton::clicked, this, &ReminderEditor::pickDate);
    m_clockButton = named(new QToolButton(this), "SpeedButton3", QRect(154, 47, 23, 20));
    m_clockButton->setIcon(editorIcon(EditorIcon::Clock));
    m_clockButton->setToolTip(tr("Imposta l'orario"));
    connect(m_clockButton, &QToolButton::clicked, this, &ReminderEditor::pickTime);

    m_kindLabel = label(this, "Label3", tr("Tipo"), {186, 30});
    m_kindBox = named(new QComboBox(this), "DBComboBox1", QRect(186, 46, 227, 21));
    m_kindBox->setEditable(false);
    m_kindBox->addItems(recurrenceKindTexts());
    m_kindBox->setMaxVisibleItems(20);
    // activated reports a choice by the user, not setCurrentIndex(), so showing a record does not
    // set its kind again.
    connect(m_kindBox, &QComboBox::activated, this, [this](int index) {
        m_logic.setTipo(m_kindBox->itemText(index));
        showState();
    });

    m_ggantLabel =
        label(this, "Label4", tr("N° giorni di preavviso rispetto alla data di scadenza impostata"),
              {8, 76});
    // The caption must end before the field: a smaller font where this
    // desktop's is wider than the layout's.
    for (QFont f = m_ggantLabel->font();
         QFontMetrics(f).horizontalAdvance(m_ggantLabel->text()) > 338 && f.pixelSize() > 8;) {
        f.setPixelSize(f.pixelSize() - 1);
        m_ggantLabel->setFont(f);
    }
    m_ggantLabel->setFixedWidth(338);
    m_ggantEdit = named(new QLineEdit(this), "DBEdit3", QRect(348, 73, 63, 21));
    m_ggantEdit->setValidator(new QIntValidator(0, kMaxNoticeDays, m_ggantEdit));
    auto *ggantNote = new RangeNote(m_ggantEdit, 0, kMaxNoticeDays);
    auto ggantRefused = [ggantNote] { ggantNote->refused(); };
    connect(m_ggantEdit, &QLineEdit::textEdited, this, [this, ggantRefused](const QString &t) {
        // The setter returns false for a text it does not take and the record keeps its former
        // one, which is what the field is restored from.
        if (!m_logic.setGgantText(t)) {
            // Refused at entry: the field goes back to what it held.
            const QSignalBlocker block(m_ggantEdit);
            m_ggantEdit->setText(m_logic.record().ggantText);
            ggantRefused();
        }
        showState();
    });

    m_noteLabel = label(this, "Label2", tr("Note"), {8, 96});
    m_noteEdit = named(new QPlainTextEdit(this), "DBMemo1", QRect(7, 110, 404, 159));
    m_noteEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab goes on to "Spuntato", "Duplica" and "Close" instead of typing a
    // tab that no one sees: a keyboard could not leave the notes otherwise.
    m_noteEdit->setTabChangesFocus(true);
    // Unlike textEdited, textChanged also fires when the program sets the text. That is why
    // showRecord() blocks the signal and calls wrapNote() itself.
    connect(m_noteEdit, &QPlainTextEdit::textChanged, this, [this] {
        const QString note = m_noteEdit->toPlainText();
        wrapNote(note);
        m_logic.setNote(note);
        showState();
    });

    m_doneBox = named(new QCheckBox(tr("Spuntato"), this), "DBCheckBox2", QRect(8, 281, 81, 17));
    connect(m_doneBox, &QCheckBox::clicked, this, [this](bool on) {
        // By the time of the click the box has already changed, so a refusal must set it back to
        // the record's value. setChecked() does not send clicked, so this does not recurse.
        if (!m_logic.setFatto(on))
            m_doneBox->setChecked(m_logic.record().fatto);
        showState();
    });
}

void ReminderEditor::buildButtons()
{
    m_duplicateButton =
        named(new QPushButton(tr("Duplica"), this), "BitBtn1", QRect(225, 273, 75, 25));
    connect(m_duplicateButton, &QPushButton::clicked, this, &ReminderEditor::duplicateRecord);
    m_gridButton = named(new QToolButton(this), "SpeedButton2", QRect(306, 273, 26, 25));
    m_gridButton->setCheckable(true);
    m_gridButton->setIcon(editorIcon(EditorIcon::Grid));
    m_gridButton->setToolTip(tr("Elenco dei promemoria"));
    // The button is checkable, so clicked carries its new state: pressed asks for the grid,
    // released for the record.
    connect(m_gridButton, &QToolButton::clicked, this, &ReminderEditor::toggleGrid);
    m_closeButton = named(new QPushButton(tr("&Close"), this), "BitBtn2", QRect(338, 273, 75, 25));
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);
}

void ReminderEditor::buildGrid()
{
    // The grid's model is made when the grid is shown and deleted when it
    // goes, so the rows read for it do not stay.
    m_grid = named(new QTableView(this), "DBGrid1", QRect(4, 4, 409, 267));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->setDefaultSectionSize(18);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->setVisible(false);
    m_grid->hide();
    connect(m_grid, &QTableView::doubleClicked, this,
            [this](const QModelIndex &index) { openGridRow(index.row()); });
}

// Copies the record into the controls without the copy being taken for an edit. Texts are set only
// when they differ, because setText() and setPlainText() move the cursor and drop the undo
// history.
void ReminderEditor::showRecord()
{
    const EditorRecord &r = m_logic.record();
    {
        const QSignalBlocker b(m_dateEdit);
        if (m_dateEdit->text() != r.dateText)
            m_dateEdit->setText(r.dateText);
    }
    {
        const QSignalBlocker b(m_kindBox);
        // A kind missing from the list gives -1, which leaves the box with nothing selected.
        m_kindBox->setCurrentIndex(m_kindBox->findText(r.tipo, Qt::MatchExactly));
    }
    {
        const QSignalBlocker b(m_ggantEdit);
        if (m_ggantEdit->text() != r.ggantText)
            m_ggantEdit->setText(r.ggantText);
    }
    {
        const QSignalBlocker b(m_noteEdit);
        // A note of 50,000 characters is still editable, one of 50,001 is not. The excerpt is set
        // while signals are blocked and the field is read-only, so it does not reach setNote() and
        // replace the full text in the record.
        const bool tooLong = r.note.size() > kLongestEditableNote;
        const QString shown = tooLong ? partOfLongNote(r.note) : r.note;
        if (m_noteEdit->isReadOnly() != tooLong) {
            m_noteEdit->setReadOnly(tooLong);
            m_noteEdit->setToolTip(tooLong ? shown.section(u'\n', 0, 0) : QString());
        }
        if (m_noteEdit->toPlainText() != shown) {
            // The wrap mode is chosen before the text goes in, so a very long run is not first
            // laid out in the slow mode.
            wrapNote(shown);
            m_noteEdit->setPlainText(shown);
        }
    }
    m_doneBox->setChecked(r.fatto);
    m_ggInizialeEdit->setText(r.ggIniziale ? QString::number(*r.ggIniziale) : QString());
    m_campovisto->setChecked(r.visto);
}

// Derives the enabled states and the ID text from the logic. It changes no record data, so it can
// run after any action and from idle().
void ReminderEditor::showState()
{
    const bool on = m_logic.recordControlsEnabled();
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_dateEdit, m_clockButton, m_kindBox, m_ggantEdit,
                                          m_noteEdit, m_doneBox, m_duplicateButton})
        w->setEnabled(on);
    // The button needs an enabled record and also a date picker supplied through setDatePicker().
    m_calendarButton->setEnabled(on && m_openDatePicker);
    const NavigatorState n = m_logic.navigatorState();
    // Same order as the buttons made in buildNavigator(), since both arrays share one index.
    const std::array<bool, 9> enabled{n.first, n.prior, n.next,   n.last,   n.insert,
                                      n.remove, n.post, n.cancel, n.refresh};
    for (int i = 0; i < 9; ++i)
        m_navButtons[i]->setEnabled(enabled[i]);
    const std::optional<qint64> id = m_logic.currentId();
    const QString idText = id ? QString::number(*id) : QString();
    // idle() comes here each time the queue runs empty while the window is visible, so an
    // unchanged text is left alone.
    if (m_idform->text() != idText)
        m_idform->setText(idText);
}

void ReminderEditor::setDatePicker(std::function<void()> open, std::function<void()> closeIfOpen)
{
    m_openDatePicker = std::move(open);
    m_closeDatePicker = std::move(closeIfOpen);
    // Whether the calendar button is enabled depends on m_openDatePicker, so it is worked out
    // again here.
    showState();
}

void ReminderEditor::pressNavigator(NavCommand cmd)
{
    // A command may move to another record or change this one, so both the fields and the states
    // are shown again after it.
    m_logic.command(cmd, Origin::User);
    showRecord();
    showState();
}

void ReminderEditor::duplicateRecord()
{
    m_logic.duplicate();
    showRecord();
    showState();
}

bool ReminderEditor::isGridShown() const
{
    // isVisibleTo() asks whether the grid would show if this window did, so the answer also holds
    // while the editor itself is hidden.
    return m_grid->isVisibleTo(this);
}

// Switches between the record's controls and the grid, which cover the same area. The grid button
// and Close stay visible in both views. Callers set the grid button themselves, because this
// method does not touch it.
void ReminderEditor::setRecordView(bool on)
{
    for (QWidget *w : std::initializer_list<QWidget *>{
             m_dateEdit, m_calendarButton, m_clockButton, m_dateLabel, m_kindLabel, m_kindBox,
             m_ggantLabel, m_ggantEdit, m_noteLabel, m_noteEdit, m_doneBox, m_duplicateButton,
             m_navigator})
        w->setVisible(on);
    m_grid->setVisible(!on);
    if (on)
        emptyGrid();
    else
        fillGrid();
}

void ReminderEditor::toggleGrid(bool down)
{
    // The click has already pressed the button, so a refusal has to release it again, or it would
    // show a grid that is not there.
    if (down && !m_logic.gridAllowed()) {
        m_gridButton->setChecked(false);
        return;
    }
    m_gridButton->setChecked(down);
    setRecordView(!down);
}

void ReminderEditor::fillGrid()
{
    // setModel() does not delete the model it replaces, so a former one is freed first.
    emptyGrid();
    m_grid->setModel(m_logic.gridModel(m_grid));
    // The ID stays in the model for openGridRow(), which finds the record by it and not by row
    // number.
    m_grid->setColumnHidden(EditorListModel::IdColumn, true);
    // Widths in characters, measured on digits so a date fits its 13.
    const std::array<int, 4> widths{13, 40, 12, 2};
    // With digits 7 pixels wide the first column would get 13 * 7 + 12 = 103 pixels.
    for (int c = 0; c < 4; ++c)
        m_grid->setColumnWidth(
            c, m_grid->fontMetrics().horizontalAdvance(QString(widths[c], u'0')) + 12);
}

// Frees the grid's model and is harmless to call when none is set, as fillGrid() does on first
// use.
void ReminderEditor::emptyGrid()
{
    QAbstractItemModel *model = m_grid->model();
    // Fetched before the model is detached: QTableView makes a new selection model on setModel()
    // and leaves deleting the old one to the caller.
    QItemSelectionModel *selection = m_grid->selectionModel();
    if (!qobject_cast<EditorListModel *>(model))
        return;
    m_grid->setModel(nullptr);
    delete selection;
    delete model;
}

void ReminderEditor::openGridRow(int row)
{
    const auto *model = qobject_cast<const EditorListModel *>(m_grid->model());
    const qint64 id = model ? model->idAt(row) : 0;
    // An ID of 0 stands for no row. If the record cannot be located either, the grid stays open
    // and nothing changes.
    if (id == 0 || !m_logic.locate(id))
        return;
    m_gridButton->setChecked(false);
    // This deletes the grid's model, so the ID had to be read from it beforehand.
    setRecordView(true);
    showRecord();
    showState();
}

void ReminderEditor::placeBelowDateField(QWidget *picker) const
{
    const QRect r = dateFieldGlobalRect();
    // QRect::bottom() is the last row inside the rectangle: for a field at y 100 and 21 high it is
    // 120, so the picker starts at 121.
    picker->move(r.left(), r.bottom() + 1);
}

void ReminderEditor::pickDate()
{
    m_dateEdit->setFocus();
    if (m_openDatePicker)
        m_openDatePicker();
}

void ReminderEditor::pickTime()
{
    m_dateEdit->setFocus();
    // The picker is made on first use and then kept. It is attached to the window block once,
    // right after it is made.
    if (!m_timePicker) {
        m_timePicker = new TimePicker(*this, m_clock, this);
        if (block())
            block()->attach(m_timePicker);
    }
    m_timePicker->setWindowTitle(tr("Impostazione orario"));
    // Title and place are set before show(), whose show event reads the date field and may fill an
    // empty one with the current time.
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
    // Closing the picker makes it write its time through writeDateField(), so what was picked is
    // kept when the user switches away.
    if (m_timePicker && m_timePicker->isVisible())
        m_timePicker->close();
}

void ReminderEditor::idle()
{
    // Never inside a question of our own, nor again from within itself.
    if (m_inIdle || QApplication::activeModalWidget())
        return;
    // Work done in m_logic.idle() may run an event loop of its own, which would signal an empty
    // queue and enter here again; the flag stops that.
    m_inIdle = true;
    // A true result means the record has to be shown again. The states are refreshed regardless,
    // as long as the window is visible.
    if (m_logic.idle())
        showRecord();
    if (isVisible())
        showState();
    m_inIdle = false;
}

// ---------------------------------------------------------------- EditorPeer

QWidget *ReminderEditor::editorWindow() const
{
    // The interface asks for a non-const widget from a const method, hence the cast.
    return const_cast<ReminderEditor *>(this);
}

bool ReminderEditor::isEditorShown() const
{
    return isVisible();
}

bool ReminderEditor::isEditorFocused() const
{
    return isVisible() && isActiveWindow();
}

void ReminderEditor::focusEditor()
{
    raise();
    activateWindow();
}

std::optional<qint64> ReminderEditor::editorId() const
{
    bool ok = false;
    const qint64 id = m_idform->text().toLongLong(&ok);
    // With no current record the ID text is empty, toLongLong() fails and the result is nullopt.
    return ok ? std::optional(id) : std::nullopt;
}

bool ReminderEditor::isEditing() const
{
    return m_logic.isEditing();
}

bool ReminderEditor::saveCurrent()
{
    const bool ok = m_logic.saveCurrent();
    // Shown again after a failure too, so the controls match whatever the logic now holds.
    showRecord();
    showState();
    return ok;
}

void ReminderEditor::cancelAndReload()
{
    // The pending change is cancelled first and the refresh follows. Both carry Origin::Program to
    // tell them from the user's own presses.
    m_logic.command(NavCommand::Cancel, Origin::Program);
    m_logic.command(NavCommand::Refresh, Origin::Program);
    showRecord();
    showState();
}

void ReminderEditor::openEditor()
{
    // A window already visible keeps its record and any change in progress, and is not raised;
    // focusEditor() does that.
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

// Lets the logic finish first, since it alone can refuse. Only after that are the grid, the
// pickers and the controls put back, and the base class gets the event last.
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
        m_gridButton->setChecked(false);
        // Going back to the record view frees the grid's model and makes the next opening start on
        // a record.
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
    // Handled even when nothing is being edited, so the key is then simply swallowed.
    if (event->matches(QKeySequence::Save)) {
        if (m_logic.isEditing())
            pressNavigator(NavCommand::Post);
        event->accept();
        return;
    }
    FramelessWindow::keyPressEvent(event);
}

// Builds a notice line followed by the start of the note; showRecord() uses that first line as the
// tooltip. The note must hold at least kLongestEditableNote characters, because the code reads
// that far without checking.
QString ReminderEditor::partOfLongNote(const QString &note)
{
    qsizetype shown = kLongestEditableNote;
    // A character outside the basic plane takes two QChars. If position 50,000 holds the first
    // half of such a pair, 49,999 are shown, so the pair is not cut apart.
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
    // A note this short cannot contain a longer run, so the scan is skipped.
    if (note.size() > kLongestRun) {
        qsizetype run = 0;
        for (const QChar c : note) {
            // Any blank starts the count anew: two words of 1,500 characters with a space between
            // them keep word wrapping, while a single word of 2,001 switches it off.
            run = c.isSpace() ? 0 : run + 1;
            if (run > kLongestRun) {
                longRun = true;
                break;
            }
        }
    }
    const QTextOption::WrapMode mode =
        longRun ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    // A new wrap mode lays out the whole note again, and this runs at each change of the text, so
    // it is set only when it differs.
    if (m_noteEdit->wordWrapMode() != mode)
        m_noteEdit->setWordWrapMode(mode);
}

// ---------------------------------------------------------------- EditorDateTarget

bool ReminderEditor::editorShown() const
{
    // The pickers check this before writing. The window can still be visible while the logic is
    // already closed, as happens inside closeEvent(), so both are tested.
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

// Takes the same path as typing: the value becomes text and goes to setDateText(). It returns
// false, with nothing changed, once the logic is closed.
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
    // The pickers are placed in screen coordinates, so the field's position is mapped from this
    // window to the screen.
    return QRect(m_dateEdit->mapToGlobal(QPoint(0, 0)), m_dateEdit->size());
}

// The steps build on each other: leave the grid, place a hidden window before it appears, open it,
// and only then insert, so that the new record is not replaced by the loading done in
// openEditor().
void ReminderEditor::startNewReminder()
{
    if (isGridShown()) {
        m_gridButton->setChecked(false);
        setRecordView(true);
    }
    if (!isVisible() && block())
        block()->placeBeforeShow(this, WindowKind::Editor);
    openEditor();
    m_dateEdit->setFocus();
    pressNavigator(NavCommand::Insert);
}

} // namespace kelvarin
