#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace kelvarin {

class AboutBox;
class AlertCycle;
class AlertNotifications;
class AlertWindow;
class Autostart;
struct AlertStartup;
class Clock;
class ClockWatcher;
class DayAgenda;
class MonthRows;
class DesktopNotifier;
class MonthCalendar;
class EffectSoundPlayer;
class InstanceChannel;
class QuitSignals;
class TrayWatcher;
class InstanceLock;
class KeyStore;
class LazyEditor;
class OptionsWindow;
class PutOffTimePicker;
class ReminderEditor;
class ReminderStore;
class Settings;
class SyncService;
class UpdateService;
class UpdateWindow;
class WindowBlock;

// The program's start sequence and the objects that live as long as it runs.
// run() stops at the first failure with the exit status to return; on success
// the alert window exists, the cycle is armed and the caller enters the loop.
class Startup
{
public:
    enum Outcome
    {
        Running,
        GiveWay,
        Failed
    };

    Startup(const Clock &clock, QString programFolder);
    ~Startup();

    Outcome run(const QStringList &arguments);
    int exitStatus() const { return m_exitStatus; }
    AlertWindow *alertWindow() const { return m_alert.get(); }
    // Made at the first call (after run()), as a user's first look makes them.
    ReminderEditor *editor();
    OptionsWindow *optionsWindow();
    MonthCalendar *calendar();
    DayAgenda *dayAgenda();
    AboutBox *aboutBox();
    // Whether a window made on first use exists yet.
    bool optionsWindowMade() const { return m_options != nullptr; }
    bool calendarMade() const { return m_calendar != nullptr; }
    bool dayAgendaMade() const { return m_agenda != nullptr; }
    bool editorMade() const;
    bool aboutBoxMade() const { return m_about != nullptr; }
    bool updateWindowMade() const { return m_updateWindow != nullptr; }
    bool putOffPickerMade() const { return m_putOffPicker != nullptr; }
    UpdateService *updateService() const { return m_updates.get(); }

    static QString updatedMessage();

    // After GiveWay: asks the running program to show its window, waiting up
    // to `waitMs` for one that is still starting; when none answers (the lock
    // is held from another account or another machine) the user is told why
    // nothing opens. True when the running program answered.
    bool giveWay(int waitMs = 3000);

private:
    bool fail(const QString &text, int status);
    // The sound, the window block, the alert cycle and its window with the
    // tray.
    void buildAlertWindow(const AlertStartup &startupKeys);
    // The first tick is armed and the clock followed; the problems of the
    // start go on the message line.
    void startTicking();
    // The editor, made when first opened, with its date picker.
    std::unique_ptr<ReminderEditor> makeEditor();
    // The alert window's way to the calendar.
    void buildCalendars();
    // The rows the calendar and the agenda share.
    std::shared_ptr<MonthRows> monthRows();
    // The update window, the About box, the update service, the autostart
    // entry.
    void buildUpdates();
    // The sync service and what it tells the alert window.
    void buildSync();
    void startupBackup(const AlertStartup &keys);
    // The first start asks once whether to start at login.
    void askStartAtLogin();
    // On the alert window's message line, or kept until the window exists.
    void reportProblem(const QString &message);

    const Clock &m_clock;
    QString m_programFolder;
    QString m_dataFolder;
    int m_exitStatus = 0;
    QStringList m_pendingProblems; // told on the message line once the window exists

    std::unique_ptr<InstanceLock> m_lock;
    bool m_started = false; // the first tick has run: problems go straight to the line
    // Made before the store and dropped after it: the store's change
    // observer points at it.
    std::unique_ptr<SyncService> m_sync;
    std::unique_ptr<ReminderStore> m_store;
    std::shared_ptr<KeyStore> m_keyStore;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<EffectSoundPlayer> m_sound;
    std::unique_ptr<WindowBlock> m_block;
    std::unique_ptr<AlertCycle> m_cycle;
    std::unique_ptr<AlertWindow> m_alert;
    std::unique_ptr<OptionsWindow> m_options;
    std::unique_ptr<LazyEditor> m_editor;
    std::unique_ptr<PutOffTimePicker> m_putOffPicker;
    // The rows the calendar and the agenda share, made with the first of them.
    std::shared_ptr<MonthRows> m_monthRows;
    std::unique_ptr<DayAgenda> m_agenda;
    std::unique_ptr<MonthCalendar> m_calendar;
    std::unique_ptr<MonthCalendar> m_picker;
    std::unique_ptr<TrayWatcher> m_trayWatcher;
    std::unique_ptr<InstanceChannel> m_channel;
    std::unique_ptr<QuitSignals> m_quitSignals;
    std::unique_ptr<UpdateWindow> m_updateWindow;
    std::unique_ptr<AboutBox> m_about;
    std::unique_ptr<UpdateService> m_updates;
    std::unique_ptr<ClockWatcher> m_clockWatcher;
    std::unique_ptr<DesktopNotifier> m_notifier;
    std::unique_ptr<AlertNotifications> m_notifications;
    std::unique_ptr<Autostart> m_autostart;
};

} // namespace kelvarin
