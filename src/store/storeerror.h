#pragma once

#include <QString>

namespace kelvarin {

// Why a store operation failed. Start-up and the menu commands show text() to
// the user; detail carries the engine's or the file system's own words.
enum class StoreError {
    None,
    DataFolderNotCreated, // the data folder (or a parent) cannot be created
    TemplateMissing,      // no Zol.mdb in the program folder
    TemplateUnreadable,   // the template is not a readable database with the table
    DatabaseMissing,      // open() on a data folder without Zol.mdb
    ForeignDatabase,      // Zol.mdb is not one of ours (another format, garbage, damaged)
    CannotCreate,         // the copy of the template cannot be written
    CannotOpen,           // the database file exists but cannot be opened
    NotOpen,              // a statement was run with the connection closed
    StatementFailed,      // the engine refused a statement
    BackupFailed,         // a backup step (delete, rename, copy) failed
    CompactFailed,        // the compaction failed; the live file is unchanged
    Busy,                 // another program holds a lock on it past the busy timeout
};

struct StoreResult
{
    StoreError error = StoreError::None;
    QString detail;

    bool ok() const { return error == StoreError::None; }
    explicit operator bool() const { return ok(); }
    // The Italian message for the user: the error's text, then the detail.
    QString message() const;
};

// The Italian text shown for an error (empty for None).
QString storeErrorText(StoreError error);

// A detail that holds the database engine's English words, said in Italian
// first with the engine's words after it in parentheses; any other detail
// as it is.
QString engineDetailInItalian(const QString &detail);

} // namespace kelvarin
