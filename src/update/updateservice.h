#pragma once

#include "update/updatenet.h"
#include "update/updatecommands.h"
#include "update/updatehost.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QThread;
class QTimer;

namespace kelvarin {

class AboutBox;
class Clock;
class ConnectionLayer;
class Settings;
class UpdateWindow;

// The update commands of the program, on the user-interface thread: the
// 30-minute timer and its rule, "&Cerca", "Installa" and whether it shows,
// the start-up announcement, and the installation after a good download.
// Each check runs as an UpdateCheck on a thread of its own.
class UpdateService final : public QObject, public UpdateCommands, private UpdateHost
{
    Q_OBJECT

public:
    static constexpr int TimerIntervalMs = 1'800'000;
    static constexpr int DaysBetweenChecks = 30;

    UpdateService(Settings &settings, const Clock &clock, UpdateWindow &window, AboutBox &about,
                  QString programFolder, QObject *parent = nullptr);
    // The window made when a check first needs it; the About box, null until
    // it is made, told of the packaging then.
    UpdateService(Settings &settings, const Clock &clock, std::function<UpdateWindow &()> window,
                  std::function<AboutBox *()> about, QString programFolder,
                  QObject *parent = nullptr);
    ~UpdateService() override;

    // The trusted release key: the setting, or the one built in.
    QByteArray publicKey() const;

    // Hooks into the windows of other layers.
    void setTray(std::function<bool()> trayVisible,
                 std::function<void(const QString &title, const QString &text, int ms)> balloon);
    void setAboutModal(std::function<void()> showAboutModal);
    void setEditor(std::function<bool()> isEditing, std::function<void()> closeSaving);
    void setConnectionLayer(std::unique_ptr<ConnectionLayer> layer);
    // Starts a program detached; the default is QProcess::startDetached.
    using Launcher = std::function<bool(const QString &program, const QStringList &arguments,
                                        const QProcessEnvironment &environment)>;
    void setLauncher(Launcher launcher) { m_launch = std::move(launcher); }
    // Ends the program; the default leaves the event loop with the status.
    void setQuit(std::function<void(int)> quit) { m_quit = std::move(quit); }
    void setTimings(UpdateTimings timings) { m_timings = timings; }
    // Installed from the system's package (installedByPackage): checks only
    // announce, whatever the mode, and nothing is ever installed.
    void setPackaged(bool packaged);
    // The same, asked when first needed (a look at the package lists costs a start).
    void setPackagedProbe(std::function<bool()> probe);
    bool isPackaged() const;
    bool isWindowMade() const { return m_window != nullptr; }

    // The options window's update commands.
    void setUpdatesOn(bool on) override; // the update switch: runs or stops the timer
    void timerTick();                    // the periodic check
    void search() override;              // "&Cerca": a check whatever the last date
    void install() override;             // "Installa"
    bool installAvailable() const override;
    void announceAtStartup();

    bool isWindowVisible() const override;
    bool isCheckRunning() const { return m_thread != nullptr; }
    bool isTimerActive() const;
    bool checkedThisSession() const { return m_checkedThisSession; }

    // Starts the kept installer silently and ends the program; false (with a
    // message) when it is not signed, the program folder cannot be written
    // or it cannot be started.
    bool runInstaller(bool withIcons);

Q_SIGNALS:
    void searchEnabledChanged(bool enabled); // "&Cerca" is off while the window is up
    void installAvailabilityChanged(bool available);
    void checkFinished();

private:
    UpdateWindow &window();
    void startCheck();
    void workerEnded();
    void noNetwork(const QString &problem);
    void pageLoaded();
    void documentComplete();
    QString installerPath() const;
    QString versionFilePath() const;
    std::optional<QString> installerVersion() const;
    QString newVersionBalloon() const;

    // UpdateHost
    UpdateSnapshot snapshot() override;
    void clearLog() override;
    void addLine(const QString &line) override;
    void replaceLastLine(const QString &line) override;
    void setOkEnabled(bool enabled) override;
    void closeWindow() override;
    void loadPage(const QUrl &url) override;
    void settle() override;
    void writeLastCheck() override;
    void refreshInstallButton() override;
    void announce() override;
    bool isConnected() override;
    bool dial() override;
    void hangUp() override;

    Settings &m_settings;
    const Clock &m_clock;
    std::function<UpdateWindow &()> m_makeWindow;
    UpdateWindow *m_window = nullptr;
    std::function<AboutBox *()> m_about;
    QString m_programFolder;
    QTimer *m_timer = nullptr;
    bool m_checkedThisSession = false;
    std::function<bool()> m_packagedProbe;
    mutable std::optional<bool> m_packaged;
    UpdateTimings m_timings;

    QThread *m_thread = nullptr;
    UpdateRun *m_check = nullptr;
    const UpdateNet *m_net = nullptr;
    bool m_reportingNoNet = false; // the window tells that the module is missing
    bool m_pagePending = false; // a page load waits for the worker to end
    bool m_pageDone = false;
    bool m_checkClosing = false; // the check itself closes the window
    int m_checkConnectionType = 0;

    std::function<bool()> m_trayVisible;
    std::function<void(const QString &, const QString &, int)> m_balloon;
    std::function<void()> m_showAboutModal;
    std::function<bool()> m_editorEditing;
    std::function<void()> m_closeEditor;
    std::unique_ptr<ConnectionLayer> m_connection;
    Launcher m_launch;
    std::function<void(int)> m_quit;
};

} // namespace kelvarin
