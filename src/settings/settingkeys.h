#pragma once

#include "settings/inifile.h"

#include <QString>
#include <QStringView>

namespace kelvarin {

// Section names of kelvarin.ini.
namespace ini {
inline constexpr QStringView Suono = u"Suono";
inline constexpr QStringView Snooze = u"Snooze";
inline constexpr QStringView AutoBackup = u"AutoBackup";
inline constexpr QStringView Pos = u"Pos";
inline constexpr QStringView Aggiornamenti = u"Aggiornamenti";
inline constexpr QStringView Calendario = u"Calendario";
inline constexpr QStringView Varie = u"Varie";
inline constexpr QStringView Sincronizzazione = u"Sincronizzazione";
} // namespace ini

// One key of kelvarin.ini: where it lives, the value read when it is missing
// or unreadable, and the value a first start (no file yet) gives it. Path
// keys start from the data or program folder, so they have no constant here.
template <typename T> struct SettingKey
{
    QStringView section;
    QStringView name;
    T missing;
    T firstStart;
};

// Every key of the file, in the file's order. Whoever reads the file (the
// typed settings, the update check, the command line) goes through these.
namespace key {
inline constexpr SettingKey<bool> SoundOn{ini::Suono, u"Abilitato", false, true};
inline constexpr SettingKey<QStringView> AudioFile{ini::Suono, u"Audio file", {}, {}};
inline constexpr SettingKey<QStringView> SnoozeFile{ini::Suono, u"Snooze file", {}, {}};
inline constexpr SettingKey<bool> SnoozeOn{ini::Snooze, u"Abilitato", false, false};
inline constexpr SettingKey<int> SnoozeMinutes{ini::Snooze, u"Minuti", 5, 5};
inline constexpr SettingKey<QStringView> SnoozeTime{ini::Snooze, u"Ora", {}, u"15:00:00"};
inline constexpr SettingKey<bool> SnoozeInterval{ini::Snooze, u"Interval_ck", false, true};
inline constexpr SettingKey<bool> SnoozeTimeOfDay{ini::Snooze, u"Time_ck", false, false};
inline constexpr SettingKey<bool> BackupOn{ini::AutoBackup, u"Abilitato", false, true};
inline constexpr SettingKey<QStringView> BackupFolder{ini::AutoBackup, u"Backup file", {}, {}};
inline constexpr SettingKey<QStringView> LastBackup{ini::AutoBackup, u"DataUltimoBackup", {}, {}};
inline constexpr SettingKey<int> PosX{ini::Pos, u"x", 0, 0};
inline constexpr SettingKey<int> PosY{ini::Pos, u"y", 0, 0};
inline constexpr SettingKey<bool> UpdatesOn{ini::Aggiornamenti, u"Attivo", false, true};
inline constexpr SettingKey<bool> ForceConnect{ini::Aggiornamenti, u"Force", false, false};
inline constexpr SettingKey<int> UpdateMode{ini::Aggiornamenti, u"Modo", 0, 2};
inline constexpr SettingKey<QStringView> DownloadDir{ini::Aggiornamenti, u"download_dir", {}, {}};
inline constexpr SettingKey<int> ConnectionType{ini::Aggiornamenti, u"Tipo_conn", 0, 0};
inline constexpr SettingKey<QStringView> ProxyUser{ini::Aggiornamenti, u"User", {}, {}};
inline constexpr SettingKey<QStringView> ProxyPassword{ini::Aggiornamenti, u"Password", {}, {}};
inline constexpr SettingKey<QStringView> LastUpdateCheck{
    ini::Aggiornamenti, u"DataUltimaRicerca", {}, {}};
// Only read, never written: the file holds them only where someone put them.
inline constexpr SettingKey<QStringView> Site{ini::Aggiornamenti, u"Sito", {}, {}};
inline constexpr SettingKey<QStringView> PublicKey{ini::Aggiornamenti, u"ChiavePubblica", {}, {}};
inline constexpr SettingKey<bool> SaturdayHoliday{ini::Calendario, u"Sabato", false, true};
inline constexpr SettingKey<bool> MoonPhases{ini::Calendario, u"Lune", false, true};
inline constexpr SettingKey<bool> Summary{ini::Calendario, u"Riepilogo", false, true};
inline constexpr SettingKey<int> AgendaAtStart{ini::Varie, u"AgendaDelGiorno", 1, 2};
inline constexpr SettingKey<bool> KeepInsideScreen{ini::Varie, u"FinestreDentroSchermo", true,
                                                   false};
inline constexpr SettingKey<bool> HighContrast{ini::Varie, u"AltoContrasto", false, false};
// Missing, it follows whether a notification server answers.
inline constexpr SettingKey<bool> DesktopNotifications{ini::Varie, u"NotificheDesktop", false,
                                                       false};
// The CalDAV calendar shared with other computers. Password is stored as
// the proxy password is (PasswordCipher form); an empty Server means no sync.
inline constexpr SettingKey<QStringView> SyncServer{ini::Sincronizzazione, u"Server", {}, {}};
inline constexpr SettingKey<QStringView> SyncUser{ini::Sincronizzazione, u"Utente", {}, {}};
inline constexpr SettingKey<QStringView> SyncPassword{ini::Sincronizzazione, u"Password", {}, {}};
// A path on the server or an address; empty: the calendar named "Kelvarin".
inline constexpr SettingKey<QStringView> SyncCalendar{ini::Sincronizzazione, u"Calendario", {},
                                                      {}};
// Minutes between timed syncs; 0: only at start, after a change and on demand.
inline constexpr SettingKey<int> SyncMinutes{ini::Sincronizzazione, u"Minuti", 15, 15};
inline constexpr int kMaxSyncMinutes = 24 * 60;
} // namespace key

inline bool readKey(const IniFile &file, const SettingKey<bool> &k)
{
    return file.readBool(k.section, k.name, k.missing);
}
inline int readKey(const IniFile &file, const SettingKey<int> &k)
{
    return file.readInt(k.section, k.name, k.missing);
}
inline QString readKey(const IniFile &file, const SettingKey<QStringView> &k)
{
    return file.readString(k.section, k.name, k.missing.toString());
}

template <typename T> bool writeKey(IniFile &file, const SettingKey<T> &k, const QString &value)
{
    return file.write(k.section, k.name, value);
}

// The sync keys as the file holds them (the password still protected), for
// whoever syncs: the program through Settings, kelvarinctl straight.
struct SyncKeys
{
    QString server;
    QString user;
    QString storedPassword;
    QString calendar;
    int minutes = key::SyncMinutes.missing;
};

// An interval out of range (a hand-edited file) falls back to the default
// rather than hammering the server or never syncing.
inline int syncMinutesWithin(int minutes)
{
    return minutes < 0 || minutes > key::kMaxSyncMinutes ? key::SyncMinutes.missing : minutes;
}

inline SyncKeys readSyncKeys(const IniFile &file)
{
    SyncKeys k;
    k.server = readKey(file, key::SyncServer).trimmed();
    k.user = readKey(file, key::SyncUser);
    k.storedPassword = readKey(file, key::SyncPassword);
    k.calendar = readKey(file, key::SyncCalendar).trimmed();
    k.minutes = syncMinutesWithin(readKey(file, key::SyncMinutes));
    return k;
}

// The settings file of a data folder.
inline QString iniFileIn(const QString &dataFolder)
{
    return dataFolder + QStringLiteral("/kelvarin.ini");
}

// Saturday counted as a holiday, read only: a missing file is a first start
// and stays missing.
inline bool saturdayHolidayIn(const QString &dataFolder)
{
    const IniFile file(iniFileIn(dataFolder));
    return file.exists() ? readKey(file, key::SaturdayHoliday) : key::SaturdayHoliday.firstStart;
}

} // namespace kelvarin
