#pragma once

#include "options/optionsenabling.h"
#include "shell/framelesswindow.h"

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTimeEdit;

namespace kelvarin {

class Settings;
class SyncService;
struct SyncConfig;
class UpdateCommands;
class UpdateService;

// The options window: every control edits the one Settings object at once, so
// the rest of the program sees a change without waiting for the close. The
// close corrects what cannot work (missing sound files or folders), writes
// the whole file and switches the update timer; the snooze timer is the
// listener's to apply (closed()).
class OptionsWindow final : public FramelessWindow
{
    Q_OBJECT

public:
    static constexpr int Width = 371;
    static constexpr int Height = 297;

    explicit OptionsWindow(Settings &settings, QWidget *parent = nullptr);
    ~OptionsWindow() override;

    // The update commands of the page "Aggiornamenti": "&Cerca", "Installa",
    // the update timer's switch, and the state that enables them. The
    // service's changes of that state re-run the enabling here.
    void attachUpdates(UpdateService &service);
    // The commands alone (tests put a fake; its changes are not followed).
    void setUpdates(UpdateCommands *commands) { m_updates = commands; }
    // The page "Sincronizzazione" drives the sync service: the calendars'
    // discovery, "Crea calendario Kelvarin", "Sincronizza ora" (with the
    // question before a mass deletion) and the last result.
    void attachSync(SyncService &service);
    // What the sync options ask of the service.
    static SyncConfig syncConfigOf(const Settings &settings);

    // "Avvia Kelvarin all'accesso": not a key of the file but the desktop's
    // autostart entry, read when the window shows and written at each click.
    // write returns false with the reason in *error when nothing changed.
    void setStartAtLogin(std::function<bool()> read,
                         std::function<bool(bool on, QString *error)> write);

    // The enabled state of every control from the current options; run again
    // when the update window opens or closes.
    void applyEnabling();
    OptionsEnabling enabling() const;
    // Shows "Installa" only while an installer waits.
    void refreshInstall();
    // The program is ending: a close from now on is not a confirmation, so
    // what was changed in the open window is not saved.
    void setEnding() { m_ending = true; }

    // Handlers.
    void chooseAlertSound();     // "..." beside Edit1
    void chooseSnoozeSound();    // "..." beside Edit2
    void chooseBackupFolder();   // "..." beside Edit4
    void chooseDownloadFolder(); // "..." beside Edit5

Q_SIGNALS:
    // The window closed and the file was written (or the failure reported):
    // the snooze timer now follows the options.
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildAvvisi(QWidget *page);
    void buildBackup(QWidget *page);
    void buildAggiornamenti(QWidget *page);
    void buildCalendario(QWidget *page);
    void buildVarie(QWidget *page);
    void buildSincronizzazione(QWidget *page);
    void findCalendars();
    void createCalendar();
    void syncNow();
    void showCalendars(const QList<std::pair<QString, QString>> &calendars);
    void setSyncBusy(bool busy, const QString &text);
    void connectControls();
    void load();
    void push(const std::function<void()> &change);
    void chooseWave(QLineEdit *field);
    void chooseFolder(QLineEdit *field, const QString &title);
    QPoint alertWindowPos() const;
    bool updateWindowVisible() const;

    Settings &m_settings;
    bool m_loading = false;
    bool m_pushing = false;
    bool m_ending = false;

    UpdateCommands *m_updates = nullptr;

    QTabWidget *m_pages = nullptr;
    QPushButton *m_okButton = nullptr;

    // Avvisi
    QCheckBox *m_soundBox = nullptr;
    QFrame *m_soundPanel = nullptr;
    QLineEdit *m_alertSoundEdit = nullptr;
    QPushButton *m_alertSoundButton = nullptr;
    QLineEdit *m_snoozeSoundEdit = nullptr;
    QPushButton *m_snoozeSoundButton = nullptr;
    QCheckBox *m_snoozeBox = nullptr;
    QFrame *m_snoozePanel = nullptr;
    QRadioButton *m_intervalButton = nullptr;
    QSpinBox *m_minutesBox = nullptr; // its read-only line is Edit3
    QRadioButton *m_timeOfDayButton = nullptr;
    QTimeEdit *m_snoozeTimeEdit = nullptr;

    // Backup
    QCheckBox *m_backupBox = nullptr;
    QFrame *m_backupPanel = nullptr;
    QLineEdit *m_backupFolderEdit = nullptr;
    QPushButton *m_backupFolderButton = nullptr;

    // Aggiornamenti
    QCheckBox *m_updatesBox = nullptr;
    QCheckBox *m_forceConnectBox = nullptr;
    QGroupBox *m_modeGroup = nullptr;
    QButtonGroup *m_modes = nullptr;
    QPushButton *m_searchButton = nullptr;
    QPushButton *m_installButton = nullptr;
    QLineEdit *m_downloadDirEdit = nullptr;
    QPushButton *m_downloadDirButton = nullptr;
    QGroupBox *m_connectionGroup = nullptr;
    QButtonGroup *m_connections = nullptr;
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;

    // Calendario
    QCheckBox *m_saturdayBox = nullptr;
    QCheckBox *m_moonBox = nullptr;
    QCheckBox *m_summaryBox = nullptr;

    // Varie
    QGroupBox *m_agendaGroup = nullptr;
    QButtonGroup *m_agenda = nullptr;
    QCheckBox *m_insideScreenBox = nullptr;
    QCheckBox *m_highContrastBox = nullptr; // high-contrast colours
    QCheckBox *m_desktopNotificationsBox = nullptr; // desktop notifications
    QCheckBox *m_startAtLoginBox = nullptr; // start at login
    std::function<bool()> m_startAtLoginRead;
    std::function<bool(bool, QString *)> m_startAtLoginWrite;

    // Sincronizzazione
    SyncService *m_sync = nullptr;
    bool m_syncBusy = false;
    QLineEdit *m_syncServer = nullptr;
    QLineEdit *m_syncUser = nullptr;
    QLineEdit *m_syncPassword = nullptr;
    QComboBox *m_syncCalendar = nullptr; // item data: the calendar's path
    QPushButton *m_findCalendars = nullptr;
    QPushButton *m_createCalendar = nullptr;
    QSpinBox *m_syncMinutes = nullptr;
    QPushButton *m_syncNow = nullptr;
    QLabel *m_syncState = nullptr;
};

} // namespace kelvarin
