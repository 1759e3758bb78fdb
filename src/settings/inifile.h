#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>

namespace kelvarin {

// A small INI file reader and writer. Every call goes to the disk: a read opens
// and parses the file, a write rewrites it through a temporary file and an
// atomic rename, so a crash or a full disk never leaves half a file. Section
// and key names compare without regard to letter case and may contain spaces;
// lines the caller does not touch (comments, unknown keys, their order) stay
// as they are.
// The file is read as UTF-8, or as Windows-1252 when it is not valid UTF-8,
// and always written as UTF-8.
struct IniFileText; // the file as lines

class IniFile
{
public:
    explicit IniFile(QString path);

    const QString &path() const { return m_path; }
    bool exists() const;

    // The value as stored (surrounding blanks trimmed), or nothing when the
    // file, the section or the key is missing.
    std::optional<QString> value(QStringView section, QStringView key) const;
    QString readString(QStringView section, QStringView key, const QString &def = {}) const;
    // A whole number; anything else reads as def.
    int readInt(QStringView section, QStringView key, int def) const;
    // Any non-zero whole number is true; anything else reads as def.
    bool readBool(QStringView section, QStringView key, bool def) const;

    // Writes one key, creating the file and the section when missing. Line
    // breaks in the value become spaces. False when the disk refused it.
    bool write(QStringView section, QStringView key, const QString &value);
    bool writeInt(QStringView section, QStringView key, int value);
    bool writeBool(QStringView section, QStringView key, bool value);

    // Groups the writes made until commitBatch() into one atomic save, so a
    // full write costs one disk flush instead of one per key. Reads inside a
    // batch see its pending writes and never go to the disk. Batches nest: only
    // the outermost commit saves, and only when a write changed the text.
    // False when the file could not be read.
    bool beginBatch();
    bool commitBatch();
    bool inBatch() const { return m_batch != nullptr; }

    // Told of each load and save of any IniFile in this process (tests count
    // them); a plain function, called on the thread that reads or writes.
    enum class Access
    {
        Load,
        Save
    };
    using AccessObserver = void (*)(Access);
    static void setAccessObserver(AccessObserver observer);


    // Why the last save failed; empty after a successful one.
    const QString &lastError() const { return m_lastError; }
    // Told after every save: an empty text on success, else the reason.
    void setSaveObserver(std::function<void(const QString &error)> observer);

    // Removes the temporary files "<name>.XXXXXX" of saves that were cut
    // off. Call only while no other process can be saving this file.
    void removeLeftovers() const;

    // Exposed for tests: text of the file as decoded, and the decoder itself.
    static QString decode(const QByteArray &bytes);

private:
    IniFileText current() const;
    bool save(const IniFileText &p);

    QString m_path;
    std::shared_ptr<IniFileText> m_batch; // pending writes of a batch, or null
    QString m_lastError;
    int m_batchDepth = 0;
    bool m_batchDirty = false;
    bool m_batchExists = false; // the file existed when the batch began, or a write made it
    std::function<void(const QString &)> m_saveObserver;
};

} // namespace kelvarin
