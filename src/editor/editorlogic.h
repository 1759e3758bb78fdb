#pragma once

#include "rules/datetime.h"
#include "rules/reminder.h"
#include "store/rowset.h"
#include "store/storeerror.h"

#include <QCoreApplication>
#include <QString>
#include <functional>
#include <optional>

class QObject;
class QWidget;

namespace kelvarin {

class AlertCycle;
class Clock;
class EditorListModel;
class ReminderStore;
class UserPrompts;

// The editor's record navigator commands, in the navigator's order.
enum class NavCommand
{
    First,
    Prior,
    Next,
    Last,
    Insert,
    Delete,
    Post,
    Cancel,
    Refresh
};

// Who pressed a command: the user's commands run an alert cycle afterwards;
// the refreshes and cancels the program itself asks for do not, or a refresh
// requested by the cycle would start the next cycle, and so on forever.
enum class Origin
{
    User,
    Program
};

// The bound fields of the record shown, as they stand in the editor.
struct EditorRecord
{
    std::optional<qint64> id; // empty while inserting
    QString dateText;
    QString note;
    QString tipo;
    QString ggantText;
    bool visto = false;
    bool fatto = false;
    std::optional<int> ggIniziale;
};

struct NavigatorState
{
    bool first = false, prior = false, next = false, last = false, insert = false,
         remove = false, post = false, cancel = false, refresh = false;
};

// The reminder editor without its window: the table (all reminders, latest
// date first, then by ID) with its current record, browsing, editing and
// inserting, the
// rules run before and after each navigator command, the duplicate command,
// the requests of the alert cycle and saving on close. The window shows
// record() and forwards the user's typing and presses.
class EditorLogic
{
    Q_DECLARE_TR_FUNCTIONS(EditorLogic)

public:
    enum class State
    {
        Closed,
        Browse,
        Edit,
        Insert
    };

    EditorLogic(ReminderStore &store, const Clock &clock);

    // The cycle's editorRefresh/editorReload flags and its minute tick.
    void setAlertCycle(AlertCycle *cycle);
    // Replaces what "run one alert cycle" does (tests count the cycles).
    void setCycleRunner(std::function<void()> runner) { m_runCycle = std::move(runner); }
    // The Saturday option, for the working-day kinds (the alert cycle's
    // settings when not set).
    void setSaturdayIsHoliday(std::function<bool()> option) { m_saturdayIsHoliday = std::move(option); }
    // Who is told of a failure and asked the questions (the editor's window).
    // Without one, failures go to the log and every question is answered No,
    // so nothing is changed unasked.
    void setPrompts(UserPrompts *prompts) { m_prompts = prompts; }

    // Opens the table on its first record. False, with a message, when it
    // cannot be read.
    bool open();
    // The window is closing: the date and initial day are settled, a modified
    // record is saved (an unchanged edit dropped), one alert cycle runs and the
    // table closes. False, table still open, when the record cannot be saved.
    bool close();

    State state() const { return m_state; }
    bool isOpen() const { return m_state != State::Closed; }
    bool isEditing() const { return m_state == State::Edit || m_state == State::Insert; }
    bool isModified() const { return m_modified; }
    bool hasRecord() const { return isEditing() || m_current.has_value(); }
    // How many reminders the table holds now (0 when closed).
    int recordCount() const;

    const EditorRecord &record() const { return m_record; }
    // The ID box: the reminder shown, nothing while inserting or when empty.
    std::optional<qint64> currentId() const;

    // A navigator command; false when it was refused or stopped.
    bool command(NavCommand cmd, Origin origin = Origin::User);
    NavigatorState navigatorState() const;
    // The date field, kind, advance notice, note and ticked box, enabled when
    // there is a record to show or one being edited.
    bool recordControlsEnabled() const { return isOpen() && hasRecord(); }

    // Typing into a bound control puts the record into editing.
    void setDateText(const QString &text);
    void setNote(const QString &text);
    void setTipo(const QString &text);
    // False, nothing changed, for anything but a whole number 0..kMaxNoticeDays
    // (or empty while typing).
    bool setGgantText(const QString &text);
    // Ticking a recurring reminder ends all its repetitions, where "Spunta"
    // on the alert moves it on: the user is asked first. False, nothing
    // changed, when the answer was No.
    bool setFatto(bool on);

    // "Duplica": saves a pending change, appends a copy of the record as it
    // stands (not seen, ticked as it was) and shows it; one alert cycle runs
    // whatever happened.
    bool duplicate();

    // Saves a pending change (or drops an unchanged edit); false, still
    // editing, when it could not be saved.
    bool saveCurrent();

    // The grid view may be switched on only while browsing.
    bool gridAllowed() const { return isOpen() && !isEditing(); }
    // The grid's rows, read as the view scrolls to them.
    EditorListModel *gridModel(QObject *parent);
    // Makes the reminder with that ID the record shown.
    bool locate(qint64 id);

    // The application's queue ran empty: a refresh the cycle asked for (it
    // waits while editing), a reload (drops the pending change). True when
    // the record shown may have changed.
    bool idle();

    // The date field read; nullopt when empty or not a date.
    std::optional<DateTime> recordDate() const;
    // The record as the reminder a save writes: fields read and checked, then
    // the rules every save applies first. Nullopt, with a message, when a
    // field cannot be read.
    std::optional<Reminder> recordAsReminder() const;

    static QString invalidDateMessage();
    static QString missingDateMessage();
    static QString invalidGgantMessage();
    static QString stopRepetitionsQuestion();

private:
    bool beforeAction(NavCommand cmd);
    bool settleRecord();
    bool settleWorkingDay(DateTime *date);
    bool write(); // saves the record being edited or inserted
    bool saveOrDrop();
    void dropEdit();
    void refresh();
    void loadCurrent();
    // The rows are read as the record moves, never the whole table: the row
    // next to `from` in the table's order (the first or the last row when
    // none). False, with readError set, when it could not be read.
    bool readRow(std::optional<EditorPlace> from, bool forward, std::optional<Reminder> *row);
    // Makes row the record shown (none: no record) and learns whether rows
    // lie before and after it. False, with readError set, on a failed read.
    bool moveTo(std::optional<Reminder> row);
    // Shows the reminder with that ID, else the first row.
    bool moveToId(qint64 id);
    void beginEdit();
    void setDateTextInternal(const QString &text);
    void runCycle();
    void warn(const QString &text) const;
    bool ask(const QString &question) const;
    std::optional<DateTime> checkedDate() const; // with a message when unreadable

    ReminderStore &m_store;
    const Clock &m_clock;
    AlertCycle *m_cycle = nullptr;
    std::function<void()> m_runCycle;
    std::function<bool()> m_saturdayIsHoliday;
    UserPrompts *m_prompts = nullptr;

    State m_state = State::Closed;
    std::optional<Reminder> m_current; // the row shown, as read
    bool m_hasBefore = false, m_hasAfter = false;
    StoreResult m_readError;
    EditorRecord m_record;
    bool m_modified = false;
};

} // namespace kelvarin
