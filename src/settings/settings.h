#pragma once

#include "settings/inifile.h"
#include "settings/passwordcipher.h"
#include "settings/settingkeys.h"

#include <QDate>
#include <QLocale>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTime>
#include <QUrl>

#include <functional>
#include <memory>

namespace kelvarin {

class Clock;
class KeyStore;

enum class SnoozeMode
{
    Interval,
    TimeOfDay
}; // Interval_ck / Time_ck
enum UpdateMode
{
    NotifyOnly = 0,
    DownloadOnly = 1,
    DownloadAndInstall = 2
}; // Aggiornamenti/Modo
enum ConnectionType
{
    Modem = 0,
    ProxyLan = 1
}; // Aggiornamenti/Tipo_conn
enum AgendaAtStart
{
    AgendaAlways = 0,
    AgendaIfNotEmpty = 1,
    AgendaNever = 2
}; // Varie/AgendaDelGiorno

// What the alert window reads from the file while it is created.
struct AlertStartup
{
    bool fileExists = false;
    bool backupOn = false;
    QString backupFolder;             // as stored, empty when missing
    QPoint pos;                       // always inside the primary screen when not stored
    bool posStored = false;           // both Pos keys were present and readable
    QDate lastBackup;                 // 1 January 2008 when missing or unreadable
    int agendaAtStart = AgendaAlways; // 0 without a file, 1 when the key is missing
};

// The typed settings: the live value of every option while the program runs.
// readAll() loads kelvarin.ini (or creates it at a first start), writeAll()
// stores every key; the options window binds its controls to the setters.
class Settings : public QObject
{
    Q_OBJECT

public:
    static constexpr int MinSnoozeMinutes = 5;
    static constexpr int MaxSnoozeMinutes = 3600;
    static constexpr QSize AlertWindowSize{417, 297};

    // dataFolder holds kelvarin.ini; programFolder the default sounds.
    Settings(QString dataFolder, QString programFolder, const Clock &clock,
             std::shared_ptr<KeyStore> keyStore, QLocale locale = QLocale(),
             QObject *parent = nullptr);
    ~Settings() override;

    QString fileName() const; // <dataFolder>/kelvarin.ini
    bool fileExists() const;
    const QString &dataFolder() const { return m_dataFolder; }
    const QString &programFolder() const { return m_programFolder; }
    QString defaultAudioFile() const;  // <programFolder>/avviso.wav
    QString defaultSnoozeFile() const; // <programFolder>/rewind.wav

    // Reads every key with its fallbacks, writing corrected paths back. When
    // the file does not exist (a first start) it is created with the
    // first-start values, Pos taken from alertWindowPos; returns true then.
    bool readAll(QPoint alertWindowPos);
    // Writes every key in the file's order; Pos from alertWindowPos.
    // AutoBackup/DataUltimoBackup is written (today) only when missing or
    // unreadable; Aggiornamenti/DataUltimaRicerca is never touched.
    bool writeAll(QPoint alertWindowPos);
    // Why the last write of the file failed, in Italian.
    QString lastWriteError() const { return m_ini.lastError(); }

    // The checks made before the options window closes: sound off without
    // its files, backup off without its folder, a download mode lowered to
    // "notify only" without a download folder.
    void correctBeforeClose();

    // Start-up reads the file once and saves it at most once: every read and
    // write between these two works on one copy in memory, in the order made,
    // and commitStartup() saves it only when a value changed.
    bool beginStartup() { return m_ini.beginBatch(); }
    bool commitStartup() { return m_ini.inBatch() ? m_ini.commitBatch() : true; }

    // Separate readers and writers used outside the options window.
    AlertStartup readAlertStartup(const QRect &primaryScreen,
                                  QSize alertWindowSize = AlertWindowSize) const;
    bool writeposini(int x, int y);        // creates the file when missing
    bool writeLastBackupDate(QDate date);  // only when the file exists
    QDate readLastUpdateCheck() const;     // 1 January 2008 when missing
    bool writeLastUpdateCheck(QDate date); // only when the file exists

    // Date and time encodings of the file: written as dd/MM/yyyy and
    // HH:mm:ss whatever the locale; read in that form and in the locale
    // forms earlier builds wrote (two-digit years, ISO, month names, native
    // digits, AM/PM). Invalid when unreadable.
    QString formatDate(QDate date) const;
    QDate parseDate(const QString &text) const;
    QString formatTime(QTime time) const;
    QTime parseTime(const QString &text) const;

    // Snooze timer interval: minutes x 60 000 in interval mode, 60 000 (one
    // look at the clock a minute) in time-of-day mode.
    int snoozeIntervalMs() const;

    // Suono
    bool soundOn() const { return m_soundOn; }
    void setSoundOn(bool on);
    QString audioFile() const { return m_audioFile; }
    void setAudioFile(const QString &path);
    QString snoozeFile() const { return m_snoozeFile; }
    void setSnoozeFile(const QString &path);

    // Snooze
    bool snoozeOn() const { return m_snoozeOn; }
    void setSnoozeOn(bool on);
    int snoozeMinutes() const { return m_snoozeMinutes; }
    void setSnoozeMinutes(int minutes); // kept within 5..3600
    QTime snoozeTime() const { return m_snoozeTime; }
    void setSnoozeTime(QTime time);
    SnoozeMode snoozeMode() const { return m_snoozeMode; }
    void setSnoozeMode(SnoozeMode mode);

    // AutoBackup
    bool backupOn() const { return m_backupOn; }
    void setBackupOn(bool on);
    QString backupFolder() const { return m_backupFolder; }
    void setBackupFolder(const QString &path);

    // Aggiornamenti
    bool updatesOn() const { return m_updatesOn; }
    void setUpdatesOn(bool on);
    bool forceConnect() const { return m_forceConnect; }
    void setForceConnect(bool on);
    int updateMode() const { return m_updateMode; }
    void setUpdateMode(int mode); // 0..2
    QString downloadDir() const { return m_downloadDir; }
    void setDownloadDir(const QString &path);
    int connectionType() const { return m_connectionType; }
    void setConnectionType(int type); // 0..1
    QString proxyUser() const { return m_proxyUser; }
    void setProxyUser(const QString &user);
    QString proxyPassword() const { return m_proxyPassword.plain; }
    void setProxyPassword(const QString &password);
    // Address of the maker's web site (Aggiornamenti/Sito) as the file says
    // it now: the default when the key is missing or empty, otherwise
    // siteAddressFrom's rule (invalid when refused). Only read, never
    // written, so the file holds it only where someone put it. The menu, the
    // About box and the update check all go by it.
    QUrl siteAddress() const;
    // Aggiornamenti/ChiavePubblica as the file says it now; empty when missing.
    QString updatePublicKey() const;
    static QUrl defaultSiteAddress();
    // The rule for that key, shared with the update check so that the menu's
    // site and the updates' site are one: http or https with a host, https
    // when no scheme is given, no credentials, query or fragment; an invalid
    // address when refused.
    static QUrl parseSiteAddress(const QString &text);
    // The key's stored text as an address: the default when it is empty.
    static QUrl siteAddressFrom(const QString &stored);
    // A page of the site (path from the root, "/software/..."), kept on the
    // site's scheme, host and port; invalid when the site is.
    static QUrl sitePage(const QUrl &site, const QString &path);
    // The program's page and the downloads page of the site.
    static QUrl programPage(const QUrl &site);
    static QUrl downloadPage(const QUrl &site);
    // Said wherever a page of the site was asked for and the key cannot make
    // an address.
    static QString badSiteMessage();

    // Calendario
    bool saturdayHoliday() const { return m_saturdayHoliday; }
    void setSaturdayHoliday(bool on);
    bool moonPhases() const { return m_moonPhases; }
    void setMoonPhases(bool on);
    bool summary() const { return m_summary; }
    void setSummary(bool on);

    // Sincronizzazione: the CalDAV calendar. The password is kept as the
    // proxy password is; syncMinutes 0 means no timed sync.
    QString syncServer() const { return m_syncServer; }
    void setSyncServer(const QString &address);
    QString syncUser() const { return m_syncUser; }
    void setSyncUser(const QString &user);
    QString syncPassword() const { return m_syncPassword.plain; }
    void setSyncPassword(const QString &password);
    QString syncCalendar() const { return m_syncCalendar; }
    void setSyncCalendar(const QString &calendar);
    int syncMinutes() const { return m_syncMinutes; }
    void setSyncMinutes(int minutes); // kept within 0..kMaxSyncMinutes

    // Varie
    int agendaAtStart() const { return m_agendaAtStart; }
    void setAgendaAtStart(int choice); // 0..2
    bool keepInsideScreen() const { return m_keepInsideScreen; }
    void setKeepInsideScreen(bool on);
    // Varie/AltoContrasto: every text of the alert window, its menus, the
    // calendar and the agenda raised to a readable contrast. Missing, it
    // follows the desktop's own high-contrast request.
    bool highContrast() const { return m_highContrast; }
    void setHighContrast(bool on);
    // What asks the desktop (tests put their own answer).
    void setDesktopHighContrastProbe(std::function<bool()> probe)
    {
        m_desktopHighContrast = std::move(probe);
    }
    // Varie/NotificheDesktop: each alert also posted as a desktop
    // notification. Missing, it is on when a notification server answers.
    bool desktopNotifications() const { return m_desktopNotifications; }
    void setDesktopNotifications(bool on);
    void setNotificationServerProbe(std::function<bool()> probe)
    {
        m_notificationServer = std::move(probe);
    }

    // Removes temporary files of settings saves that were cut off.
    void removeLeftovers() const { m_ini.removeLeftovers(); }

Q_SIGNALS:
    // Any option changed, by a setter or by readAll().
    void changed();
    // A save of the file (or of the password) failed; the file on disk is the
    // one before. Told once until a save succeeds again.
    void saveFailed(const QString &message);

private:
    // A password the file holds only protected.
    struct Secret
    {
        QString plain;           // the live value
        QString stored;          // the file's value as read or last written
        QString storedPlain;     // what stored turns back into
        bool keepStored = false; // unreadable and not replaced: write it back as it was
    };
    void readSecret(Secret &secret, const SettingKey<QStringView> &k);
    bool writeSecret(Secret &secret, const SettingKey<QStringView> &k, const QString &unsaved);
    void setSecret(Secret &secret, const QString &password);

    template <typename T> void assign(T &member, const T &value);
    void resetToFirstStart();
    bool askDesktopHighContrast() const;

    QString m_dataFolder;
    QString m_programFolder;
    const Clock &m_clock;
    QLocale m_locale;
    IniFile m_ini;
    PasswordCipher m_cipher;
    QString m_reportedSaveError;

    // Initialised to the first-start values (the controls' design states).
    bool m_soundOn = true;
    QString m_audioFile;
    QString m_snoozeFile;
    bool m_snoozeOn = false;
    int m_snoozeMinutes = 5;
    QTime m_snoozeTime{15, 0, 0};
    SnoozeMode m_snoozeMode = SnoozeMode::Interval;
    bool m_backupOn = true;
    QString m_backupFolder;
    bool m_updatesOn = true;
    bool m_forceConnect = false;
    int m_updateMode = DownloadAndInstall;
    QString m_downloadDir;
    int m_connectionType = Modem;
    QString m_proxyUser;
    Secret m_proxyPassword;
    bool m_saturdayHoliday = true;
    bool m_moonPhases = true;
    bool m_summary = true;
    int m_agendaAtStart = AgendaNever;
    bool m_keepInsideScreen = false;
    bool m_highContrast = false;
    std::function<bool()> m_desktopHighContrast;
    bool m_desktopNotifications = false;
    std::function<bool()> m_notificationServer;
    QString m_syncServer;
    QString m_syncUser;
    Secret m_syncPassword;
    QString m_syncCalendar;
    int m_syncMinutes = key::SyncMinutes.firstStart;
};

} // namespace kelvarin
