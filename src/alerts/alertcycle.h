#pragma once

#include "alerts/ticker.h"
#include "alerts/storetickwriter.h"
#include "store/rowset.h"

#include "alerts/alertrules.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <optional>

namespace kelvarin {

class AlertView;
class Clock;
class EditorPeer;
class ReminderStore;
class Settings;
class SoundPlayer;

// The once-a-minute alert cycle: finds the due reminders, marks them seen,
// plays the sounds and raises the alert window; the snooze; the message line's
// timer; the tray animation. It owns the due list the window shows.
// Every timer handler is public so it can be run directly.
class AlertCycle : public QObject
{
    Q_OBJECT

public:
    static constexpr int TickPeriodMs = 60'000;
    static constexpr int MessageMs = 5'000;
    static constexpr int TrayStepMs = 50;
    static constexpr int TrayImages = 7;

    AlertCycle(ReminderStore &store, Settings &settings, const Clock &clock, SoundPlayer &sound,
               QObject *parent = nullptr);
    ~AlertCycle() override;

    void setView(AlertView *view) { m_view = view; }
    void setEditor(EditorPeer *editor) { m_editor = editor; }
    EditorPeer *editor() const { return m_editor; }
    // The Saturday option as it stands now.
    bool saturdayIsHoliday() const;

    // Called last by the start-up: arms the minute timer for second 1 and
    // sets up the snooze. Nothing runs before it.
    void start();
    bool isStarted() const { return m_started; }

    // The minute's alert check. It may also be run directly (the editor, the
    // compaction): such an extra run leaves the minute timer alone.
    void tick();
    // What the minute timer runs when it fires: the next tick armed for second 1 of the
    // next minute by the clock, then the tick.
    void minuteTimerFired();
    // The wall clock moved under the timer (set by hand or by NTP, a resume
    // from suspend, a new time zone): tick at once and arm the next tick for
    // second 1 of the new time. Before start() it does nothing.
    void clockChanged();
    // The snooze timer fired: the due list comes back when something is due.
    void snoozeTick();
    // The message line's timer: the line is blanked.
    void clearMessage();
    void animateTray(); // one animation step: the handler, then the next image

    void snoozeAlert();

    // The snooze timer from the settings: setupSnooze() when the options are
    // first read (stop, set the period, start when on); updateSnooze() each time
    // they change (restarts only when the period changes or snooze is switched on).
    void setupSnooze();
    void updateSnooze();

    // "Mostra avvisi..." / tray double click: the due list from its first row,
    // shown without sound and without marking anything seen.
    void showDueList();
    // The window was hidden to the tray: the due list is closed.
    void closeDueList();
    // The tray icon became visible again: an unfinished animation resumes.
    void resumeTrayAnimation();

    // "Spunta": ticks the current row, writes the message line, re-reads the
    // due list. Returns what the tick did (Failed carries the error to show).
    TickResult tickCurrent();
    // "Spunta" on one due reminder by ID, shown or not (a notification's
    // button): the same checks and writes as tickCurrent().
    TickResult tickReminder(qint64 id);
    // A notification's "Apri": the due list on that reminder, in the window.
    void showReminder(qint64 id);
    // "Rimanda": puts off the row shown (see putOff()).
    TickResult putOffCurrent(PutOffChoice choice, QTime at = {});
    // Puts off one due reminder by ID, shown or not, as chosen; the others
    // stay due. Writes the message line and re-reads an open due list.
    // Failed carries the error to show.
    TickResult putOff(qint64 id, PutOffChoice choice, QTime at = {});
    // Writes the message line and blanks it MessageMs later.
    void showMessage(const QString &text);
    // Writes a fault on the message line; it stays until the next tick that
    // reads the database without error, or until another message replaces it.
    void reportProblem(const QString &text);
    bool isProblemShown() const { return m_problemShown; }
    // Why the last read of the due list failed; empty after a good read.
    QString readError() const { return m_readError; }

    // The due list the window shows (empty while closed), without notes.
    const DueList &dueList() const { return m_due; }
    DueList &dueList() { return m_due; }
    // The whole record of the row shown, read by ID as it is stored now.
    // Nullopt when no row is shown or the read failed; a failure is said on
    // the message line, so nothing stale passes for the stored reminder. A
    // row deleted meanwhile by another program: the list is read again and
    // the record is that of its new current row.
    std::optional<Reminder> currentReminder();
    bool isDueListOpen() const { return m_dueOpen; }
    QString recordLabel() const;

    bool firstCheck() const { return m_firstCheck; }
    void setFirstCheck(bool on) { m_firstCheck = on; }
    bool editorRefresh() const { return m_editorRefresh; }
    void setEditorRefresh(bool on) { m_editorRefresh = on; }
    bool editorReload() const { return m_editorReload; }
    void setEditorReload(bool on) { m_editorReload = on; }
    bool alertBusy() const { return m_alertBusy; }

    int trayImage() const { return m_trayImage; }
    bool isTrayAnimating() const { return m_trayAnimating; }

    QTimer &minuteTimer() { return m_minuteTimer; }
    QTimer &snoozer() { return m_snoozer; }
    QTimer &messageTimer() { return m_messageTimer; }
    QTimer &trayTimer() { return m_trayTimer; }

Q_SIGNALS:
    // A tick or the snooze raised the window (the lead may nudge the focus).
    void alertRaised(bool pushForward);
    // A database statement of the cycle failed; the tick stopped there.
    void statementFailed(const QString &message);
    // The window came up (or was re-read) showing dueList().
    void dueListShown();
    // A reminder was ticked or put off: it is no longer due.
    void reminderDealtWith(qint64 id);
    // A tick ran, or a tick or put-off changed the database: what is due and
    // next may differ.
    void dueStateChanged();

private:
    // What the window showed before a tick: visible, how many rows, which
    // one, and all their IDs.
    struct ShownRows
    {
        bool visible = false;
        int count = 0;
        std::optional<qint64> id;
        ShownIds ids;
    };
    ShownRows shownRows() const;
    // Marks the due reminders seen, reads the due list with the marks and
    // sets the editor's refresh and reload requests. editorId: the editor's
    // reminder, editorSeen: its Visto before the marking.
    void markSeen(std::optional<qint64> editorId, bool editorSeen);
    std::optional<qint64> editorReminder() const;
    bool viewVisible() const;
    void startTrayAnimation();
    void openDueList();
    QString alertFile() const;
    QString snoozeFile() const;
    bool editorHasFocus() const;
    // The editor is on screen showing that reminder.
    bool editorShows(qint64 id) const;
    void readFailed(const QString &message);
    void reloadDueList();
    void clearProblem();
    void restoreEditorFocus(bool hadFocus);

    ReminderStore &m_store;
    Settings &m_settings;
    const Clock &m_clock;
    SoundPlayer &m_sound;
    StoreTickWriter m_tickWriter;
    Ticker m_ticker;
    AlertView *m_view = nullptr;
    EditorPeer *m_editor = nullptr;

    QTimer m_minuteTimer;
    QTimer m_snoozer;
    QTimer m_messageTimer;
    QTimer m_trayTimer;

    DueList m_due;
    bool m_dueOpen = false;
    bool m_started = false;

    bool m_firstCheck = true; // the first tick after start treats every due reminder as new
    bool m_editorRefresh = false;
    bool m_editorReload = false;
    bool m_alertBusy = false;
    bool m_problemShown = false;
    QString m_readError;

    int m_trayImage = 0;
    bool m_trayAnimating = false;
};

} // namespace kelvarin
