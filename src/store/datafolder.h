#pragma once

#include "store/storeerror.h"

#include <QDate>
#include <QString>

namespace kelvarin {

// The user's data folder: the documents folder followed by "/Kelvarin_data",
// without a trailing separator. It is not created here.
QString PathToMyDocuments();

// Creates `folder` with every missing parent. Success when it exists afterwards;
// DataFolderNotCreated otherwise (start-up then shows its message and exits 1).
StoreResult createDataFolder(const QString &folder);

// The program folder's template: applicationDirPath() + "/Zol.mdb".
QString templateDatabasePath();

// File names inside the data folder and the backup folder.
inline constexpr auto kDatabaseFileName = u"Zol.mdb";
inline constexpr auto kCompactFileName = u"Zol_nw.mdb";
inline constexpr auto kBackupFileName = u"Zol Backup.mdb";
inline constexpr auto kBackup2FileName = u"Zol Backup 2.mdb";

// The weekly backup check at start-up, as a pure function of the settings and
// today's date.
struct BackupSettings
{
    bool settingsFileExists = false; // false on the very first start
    bool enabled = false;            // AutoBackup/Abilitato
    QString folder;                  // AutoBackup/Backup file (a folder)
    QDate lastBackup;                // AutoBackup/DataUltimoBackup (invalid: never)
};

struct BackupDecision
{
    bool run = false;        // call ReminderStore::backupDatabase(folder)
    QString folder;          // where the backup goes
    bool writeDate = false;  // store today in AutoBackup/DataUltimoBackup afterwards
};

// First start (no settings file): back up into the data folder at once and write
// no date. Otherwise: back up when enabled and at least 7 days have passed since
// the last backup (or its date lies in the future), then write today's date.
// An empty backup folder means the data folder.
BackupDecision startupBackupCheck(const BackupSettings &settings, QDate today,
                                  const QString &dataFolder);

} // namespace kelvarin
