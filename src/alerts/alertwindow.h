#pragma once

#include <optional>

#include "alerts/alertrules.h"
#include "alerts/alertview.h"
#include "alerts/databasemaintenance.h"
#include "rules/putoff.h"
#include "shell/framelesswindow.h"
#include "shell/userprompts.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QRect>
#include <QString>
#include <QTime>
#include <QUrl>
#include <array>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QToolButton;

namespace kelvarin {

class AlertCycle;
class Clock;
class EditorPeer;
class ReminderStore;
class Settings;

// The program's main window: one due reminder at a time, the navigator, the
// "Spunta" button, the menu bar, and the tray icon with its menu while hidden.
// The alert cycle, made by the caller and outliving the window, decides when
// it comes up; this class shows and forwards.
class AlertWindow final : public FramelessWindow, public AlertView
{
    Q_OBJECT

public:
    static constexpr int Width = 417;
    static constexpr int Height = 297;

    AlertWindow(ReminderStore &store, Settings &settings, const Clock &clock, AlertCycle &cycle,
                QWidget *parent = nullptr);
    ~AlertWindow() override;

    AlertCycle &cycle() { return *m_cycle; }
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    // The tray icon's tooltip from the database: how many are due, what comes
    // next. Run at each tick and after each tick or put-off.
    void refreshTrayToolTip();
    QMenu *trayMenu() const { return m_trayMenu; }

    // Windows that arrive later. Each setter enables its command; null disables it.
    void setEditor(EditorPeer *editor);
    // showPlain puts the calendar in its plain (not date-picker) mode, shows it
    // and runs its activation.
    void setCalendar(std::function<QWidget *()> calendar, std::function<void()> showPlain);
    void setOptions(std::function<QWidget *()> options, std::function<void()> show);
    // `about` gives the About box (made at its first call); showModal shows
    // it modally (it is not visible when called).
    void setAbout(std::function<QWidget *()> about, std::function<void()> showModal);

    // The maker's web site for "Sito Internet", as the About box has it;
    // the settings' address by default.
    void setSite(std::function<QUrl()> site) { m_site = std::move(site); }
    QUrl sitePageUrl() const;

    // Shows the time picker below `anchor` (global rect) starting at `initial`;
    // `chosen` gets the time picked (never when the picker closes unchanged).
    using TimeChooser =
        std::function<void(QRect anchor, QTime initial, std::function<void(QTime)> chosen)>;
    // Enables "Rimanda" › "Scegli l'ora...".
    void setTimeChooser(TimeChooser chooser);
    QUrl manualUrl() const;

    // Whether a notification area exists; asked of the desktop by default.
    // Without one the window is an ordinary window with a taskbar entry, so it
    // can be restored when minimised; with one it is a tool window.
    void setTrayAvailable(bool available);
    bool isTrayAvailable() const { return m_trayAvailable; }
    // A notification area appeared or went away while the program runs. When
    // it goes away with the window hidden, the window shows the due list.
    void trayAvailabilityChanged(bool available);

    // The first start of this user: the tray icon, when it first shows, says
    // in a balloon where the program lives.
    // The window, when it shows no reminder at first, says the same.
    void setFirstStart(bool first);
    static QString welcomeText();
    // What the window says when the table holds no reminder at all.
    static QString emptyText();

    // Start-up's last steps: the tray icon shows, or the window itself when
    // the desktop has no notification area, so the program can be reached.
    void enterTray();

    // The program is ending ("Esci", the session's end): closing the window
    // no longer asks or hides to the tray.
    void prepareToQuit() { m_quitting = true; }

    // The desktop's "open" for files and web pages; false when nothing could
    // open it. Tests record it.
    void setUrlOpener(std::function<bool(const QUrl &)> opener) { m_openUrl = std::move(opener); }

    // The note as the memo shows it: long paragraphs are cut into display
    // lines, as the text engine lays out one paragraph as a whole (a megabyte
    // without a blank took minutes, during which no alert could come).
    static QString displayNote(const QString &note);

    // AlertView
    bool isAlertVisible() const override;
    void showAlert(bool pushForward) override;
    void showCurrentRow() override;
    void setMessage(const QString &text) override;
    bool isTrayVisible() const override;
    void setTrayImage(int index) override;
    void clearTrayBalloon() override;

    // The window brought itself up (a tick or the snooze) less than
    // SelfRaiseMs ago and the activation is with it or with no window: a
    // popup losing the activation now loses it to us, not to the user.
    bool isRaisingItself() const;
    static constexpr int SelfRaiseMs = 2'000;

    // A sound or backup that failed: on the message line until the next good
    // tick, and in a balloon while the window is hidden; never a modal box.
    void reportProblem(const QString &message);
    // A balloon from the tray icon.
    void showBalloon(const QString &text, bool warning = false);

    // The commands of the window, its menus and the tray menu.
    void tickShown();                                     // "Spunta"
    void putOffClick(PutOffChoice choice, QTime at = {}); // "Rimanda"
    void putOffAtChosenTime();                            // "Rimanda" › "Scegli l'ora..."
    QPushButton *putOffButton() const { return m_putOffButton; }
    QMenu *putOffMenu() const { return m_putOffMenu; }
    void hideAndCloseDueList(); // hide to the tray, closing the due list
    void minimized();           // hide to the tray, the due list stays open
    void showDueList();         // "Mostra avvisi..."
    void trayActivated();
    void navigated();
    void openEditor();
    void openCalendar();
    void openOptions();
    void openAbout();
    void openManual();
    void openSite();
    void quitProgram(); // "Esci"
    void compactDatabase();
    void purgeTickedOneOffs();

    AlertControls controls() const;

Q_SIGNALS:
    // The window was closed ("Esci"): the program ends.
    void closed();
    void balloonShown(const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildControls();
    void buildMenus();
    void buildTray();
    // Texts and menus in the designed colours, or raised for high contrast.
    void applyColours();
    void applyControls();
    void hideToTray();
    void showTrayIcon();
    void applyWindowType();
    void showWelcomeAtIcon(int triesLeft);
    // Opens the address; `failure` goes on the message line (and in a
    // balloon while hidden) when nothing could open it, also later.
    void openUrl(const QUrl &url, const QString &failure);
    void reportOpenFailure(const QString &failure);
    void placeRelative(QWidget *window, WindowKind kind);
    QAction *action(const char *name, const QString &text, void (AlertWindow::*handler)());

    ReminderStore &m_store;
    Settings &m_settings;
    const Clock &m_clock;
    AlertCycle *m_cycle = nullptr;
    WindowPrompts m_prompts{this};
    DatabaseMaintenance m_maintenance;
    EditorPeer *m_editor = nullptr;
    std::function<QWidget *()> m_calendar; // made at its first call
    std::function<void()> m_showCalendar;
    std::function<QWidget *()> m_options; // made at its first call
    std::function<void()> m_showOptions;
    std::function<QWidget *()> m_about;
    std::function<void()> m_showAbout;
    std::function<QUrl()> m_site;
    bool m_trayAvailable = false;
    bool m_welcomePending = false;
    bool m_firstStart = false;
    bool m_quitting = false;
    std::function<bool(const QUrl &)> m_openUrl;

    QMenuBar *m_menuBar = nullptr;
    std::optional<bool> m_coloursHighContrast; // the look applied last
    QToolButton *m_hideButton = nullptr;
    QLabel *m_dateLabel = nullptr;
    QLabel *m_kindLabel = nullptr;
    QPlainTextEdit *m_noteView = nullptr;
    QLabel *m_recordLabel = nullptr;
    QWidget *m_navigator = nullptr;
    std::array<QToolButton *, 4> m_navButtons{};
    QPushButton *m_tickButton = nullptr;
    QPushButton *m_putOffButton = nullptr;
    QMenu *m_putOffMenu = nullptr;
    QAction *m_putOffAtTime = nullptr;
    TimeChooser m_chooseTime;
    QLabel *m_messageLine = nullptr;
    QWidget *m_emptyPanel = nullptr;
    QLabel *m_emptyNote = nullptr;
    QPushButton *m_emptyEditor = nullptr;

    QAction *m_compactAction = nullptr, *m_manualAction = nullptr, *m_quitAction = nullptr,
            *m_editorAction = nullptr, *m_calendarAction = nullptr, *m_aboutAction = nullptr,
            *m_siteAction = nullptr, *m_optionsAction = nullptr, *m_purgeAction = nullptr,
            *m_hideAction = nullptr;
    QAction *m_trayEditor = nullptr, *m_trayShow = nullptr, *m_trayCalendar = nullptr,
            *m_trayOptions = nullptr, *m_trayAbout = nullptr, *m_trayQuit = nullptr;

    QSystemTrayIcon *m_tray = nullptr;
    QMenu *m_trayMenu = nullptr;
    std::array<QIcon, 7> m_trayIcons;
    QElapsedTimer m_raisedItself;
};

} // namespace kelvarin
