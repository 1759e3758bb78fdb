#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace kelvarin {

// Replaces `path` with `bytes` through a temporary file "<name>.XXXXXX" in the
// same folder and a rename. Every write, the flush to the disk and the close
// are checked; on any failure the temporary file goes and the old file stays
// as it was. A symbolic link is followed: its target is replaced. The file
// gets `mode` when given, else the old file's permissions (0666 less the
// umask for a new one). On failure *error holds the system's words.
bool saveAtomically(const QString &path, const QByteArray &bytes, QString *error,
                    std::optional<mode_t> mode = std::nullopt);

// The same replacement for a file written in pieces: open(), write() as
// often as needed, commit(). Until commit() succeeds the old file stays; a
// writer destroyed before it removes its temporary file. error() is the
// errno of the first failure.
class AtomicFileWriter
{
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

    bool open(const QString &path);
    bool write(const QByteArray &bytes);
    bool commit();
    int error() const { return m_error; }

private:
    QByteArray m_target;
    QByteArray m_tmp;
    int m_fd = -1;
    int m_error = 0;
};

} // namespace kelvarin
