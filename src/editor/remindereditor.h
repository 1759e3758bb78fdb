#pragma once

#include "alerts/editorpeer.h"
#include "calendar/editordatetarget.h"
#include "editor/editorlogic.h"
#include "shell/framelesswindow.h"
#include "shell/userprompts.h"

#include <QPointer>
#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QToolButton;

namespace kelvarin {

class AlertCycle;
class Clock;
class ReminderStore;
class TimePicker;

// The window in which the user adds, changes, duplicates and deletes
// reminders: one record at a time with a navigator, or the read-only grid of
// all of them. EditorLogic decides; this window shows and forwards.
class ReminderEditor final : public FramelessWindow, public EditorPeer, public EditorDateTarget
{
    Q_OBJECT

public:
    // A note is laid out whole at every keystroke: past this length (a
    // megabyte in one paragraph took seconds a key) it is shown in part,
    // read-only, and a save keeps it as stored.
    static constexpr qsizetype kLongestEditableNote = 50'000;
    static constexpr int Width = 417;
    static constexpr int Height = 306;

    ReminderEditor(ReminderStore &store, const Clock &clock, AlertCycle *cycle,
                   QWidget *parent = nullptr);
    ~ReminderEditor() override;

    EditorLogic &logic() { return m_logic; }
    TimePicker *timePicker() const;

    // The date picker comes from the calendar: `open` shows it below the date
    // field, `closeIfOpen` closes it when it is up as the date picker. Until
    // set, the calendar button stays disabled.
    void setDatePicker(std::function<void()> open, std::function<void()> closeIfOpen);

    // One navigator command as the user's press (tests and the window's buttons).
    void pressNavigator(NavCommand cmd);
    void duplicateRecord();     // "Duplica"
    void toggleGrid(bool down); // the grid button was pressed
    void openGridRow(int row);  // a row of the grid
    void pickDate();
    void pickTime();
    // The user switched to another program: both pickers close and write.
    void applicationDeactivated();
    // The application's queue ran empty.
    void idle();

    bool isGridShown() const;

    // EditorPeer
    QWidget *editorWindow() const override;
    bool isEditorShown() const override;
    bool isEditorFocused() const override;
    void focusEditor() override;
    std::optional<qint64> editorId() const override;
    bool isEditing() const override;
    bool saveCurrent() override;
    void cancelAndReload() override;
    void openEditor() override;
    void closeEditor() override;

    // EditorDateTarget
    bool editorShown() const override;
    std::optional<DateTime> dateFieldValue() const override;
    QString dateFieldText() const override;
    bool writeDateField(DateTime value) override;
    QRect dateFieldGlobalRect() const override;
    void startNewReminder() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void wrapNote(const QString &note);
    static QString partOfLongNote(const QString &note);
    void buildControls();
    void buildNavigator(); // the nine record buttons
    void buildRecordFields(); // date, kind, notice, note, "Spuntato"
    void buildButtons(); // "Duplica", the grid's button, "Close"
    void buildGrid();
    void showRecord();  // every bound control from the logic
    void showState();   // enabled states, navigator, ID box
    void setRecordView(bool on);
    void fillGrid();
    void emptyGrid();
    void placeBelowDateField(QWidget *picker) const;

    WindowPrompts m_prompts{this};
    EditorLogic m_logic;
    const Clock &m_clock;
    std::function<void()> m_openDatePicker;
    std::function<void()> m_closeDatePicker;
    QPointer<TimePicker> m_timePicker;
    bool m_inIdle = false;

    QWidget *m_navigator = nullptr;
    std::array<QToolButton *, 9> m_navButtons{};
    QLabel *m_dateLabel = nullptr, *m_noteLabel = nullptr, *m_kindLabel = nullptr,
           *m_ggantLabel = nullptr;
    QLineEdit *m_dateEdit = nullptr;
    QToolButton *m_calendarButton = nullptr, *m_gridButton = nullptr, *m_clockButton = nullptr;
    QComboBox *m_kindBox = nullptr;
    QLineEdit *m_ggantEdit = nullptr;
    QPlainTextEdit *m_noteEdit = nullptr;
    QCheckBox *m_doneBox = nullptr;
    QPushButton *m_duplicateButton = nullptr, *m_closeButton = nullptr;
    QTableView *m_grid = nullptr;
    QLineEdit *m_ggInizialeEdit = nullptr, *m_idform = nullptr;
    QCheckBox *m_campovisto = nullptr;
};

} // namespace kelvarin
