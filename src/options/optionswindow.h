#pragma once

#include "options/optionsenabling.h"
#include "shell/framelesswindow.h"

#include <functional>

class QButtonGroup;
class QCheckBox;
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
    QPushButton *m_button4 = nullptr;

    // Avvisi
    QCheckBox *m_checkBox1 = nullptr;
    QFrame *m_panel1 = nullptr;
    QLineEdit *m_edit1 = nullptr;
    QPushButton *m_button1 = nullptr;
    QLineEdit *m_edit2 = nullptr;
    QPushButton *m_button2 = nullptr;
    QCheckBox *m_checkBox2 = nullptr;
    QFrame *m_panel2 = nullptr;
    QRadioButton *m_radioButton1 = nullptr;
    QSpinBox *m_upDown1 = nullptr; // its read-only line is Edit3
    QRadioButton *m_radioButton2 = nullptr;
    QTimeEdit *m_dateTimePicker2 = nullptr;

    // Backup
    QCheckBox *m_checkBox3 = nullptr;
    QFrame *m_panel3 = nullptr;
    QLineEdit *m_edit4 = nullptr;
    QPushButton *m_button3 = nullptr;

    // Aggiornamenti
    QCheckBox *m_checkBox4 = nullptr;
    QCheckBox *m_checkBox5 = nullptr;
    QGroupBox *m_radioGroup1 = nullptr;
    QButtonGroup *m_modes = nullptr;
    QPushButton *m_button6 = nullptr;
    QPushButton *m_button7 = nullptr;
    QLineEdit *m_edit5 = nullptr;
    QPushButton *m_button5 = nullptr;
    QGroupBox *m_radioGroup2 = nullptr;
    QButtonGroup *m_connections = nullptr;
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;

    // Calendario
    QCheckBox *m_checkBox6 = nullptr;
    QCheckBox *m_checkBox7 = nullptr;
    QCheckBox *m_checkBox9 = nullptr;

    // Varie
    QGroupBox *m_radioGroup3 = nullptr;
    QButtonGroup *m_agenda = nullptr;
    QCheckBox *m_checkBox10 = nullptr;
    QCheckBox *m_checkBox11 = nullptr; // high-contrast colours
    QCheckBox *m_checkBox12 = nullptr; // desktop notifications
    QCheckBox *m_checkBox13 = nullptr; // start at login
    std::function<bool()> m_startAtLoginRead;
    std::function<bool(bool, QString *)> m_startAtLoginWrite;
};

} // namespace kelvarin
