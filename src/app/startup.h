#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace kelvarin {

class AlertWindow;
struct AlertStartup;
class Clock;
class EffectSoundPlayer;
class InstanceLock;
class KeyStore;
class ReminderStore;
class Settings;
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

    static QString updatedMessage();

private:
    bool fail(const QString &text, int status);
    void startupBackup(const AlertStartup &keys);
    // On the alert window's message line, or kept until the window exists.
    void reportProblem(const QString &message);

    const Clock &m_clock;
    QString m_programFolder;
    QString m_dataFolder;
    int m_exitStatus = 0;
    QStringList m_pendingProblems; // told on the message line once the window exists

    std::unique_ptr<InstanceLock> m_lock;
    std::unique_ptr<ReminderStore> m_store;
    std::shared_ptr<KeyStore> m_keyStore;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<EffectSoundPlayer> m_sound;
    std::unique_ptr<WindowBlock> m_block;
    std::unique_ptr<AlertWindow> m_alert;
};

} // namespace kelvarin
