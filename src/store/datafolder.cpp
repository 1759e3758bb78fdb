#include "store/datafolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kelvarin {

QString PathToMyDocuments()
{
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        docs = QDir::homePath(); // never fall back to the file system's root
    while (docs.size() > 1 && docs.endsWith(u'/'))
        docs.chop(1);
    return docs % u"/Kelvarin_data";
}

StoreResult createDataFolder(const QString &folder)
{
    if (QDir().mkpath(folder) && QFileInfo(folder).isDir())
        return {};
    return {StoreError::DataFolderNotCreated, QDir::toNativeSeparators(folder)};
}

QString templateDatabasePath()
{
    return QCoreApplication::applicationDirPath() % u'/' % QStringView(kDatabaseFileName);
}

BackupDecision startupBackupCheck(const BackupSettings &settings, QDate today,
                                  const QString &dataFolder)
{
    BackupDecision d;
    if (!settings.settingsFileExists) {
        // First start: one backup into the data folder; the options window
        // writes the date when it creates the settings file.
        d.run = true;
        d.folder = dataFolder;
        return d;
    }
    if (!settings.enabled)
        return d;
    // A date after today is a clock that was once wrong: waiting for it
    // could mean no backup for years.
    const bool due = !settings.lastBackup.isValid() || settings.lastBackup > today ||
                     settings.lastBackup.daysTo(today) >= 7;
    if (!due)
        return d;
    d.run = true;
    // An empty folder setting would put the backup in whatever the current
    // directory happens to be.
    d.folder = settings.folder.isEmpty() ? dataFolder : settings.folder;
    d.writeDate = true;
    return d;
}

} // namespace kelvarin
