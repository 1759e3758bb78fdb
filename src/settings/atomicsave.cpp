/*
 * Replaces a file by writing a temporary one beside it, flushing it to the disk and renaming it
 * over the target, so a reader sees the old content or the new. saveAtomically() does this in one
 * call, while AtomicFileWriter splits it into steps and remembers an error between them. The
 * temporary file has to be in the target's folder, since rename() does not cross file systems.
 */
#include "settings/atomicsave.h"

#include "rules/systemerror.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvarin {

namespace {

QString systemError(int err)
{
    return systemErrorText(err);
}

// Read, not set and reset, so no other thread can create a file under a
// zero umask meanwhile.
mode_t currentUmask()
{
    // Linux gives the mask in octal there, hence base 8 below: "0022" is 18 in decimal.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        while (!status.atEnd()) {
            const QByteArray line = status.readLine();
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    // The customary mask, for when the line is absent or does not parse; a new file then gets
    // 0644.
    return 022;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // write() may take less than asked: if it takes 4,096 of 10,000 bytes, the next turn
        // starts 4,096 further on with 5,904 left.
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            // A zero return sets no errno, yet the callers read it after a failure. Leaving here
            // also keeps the loop from spinning.
            errno = ENOSPC;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

bool saveAtomically(const QString &path, const QByteArray &bytes, QString *error,
                    std::optional<mode_t> mode)
{
    // Replace a link's target, not the link.
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString resolved = info.canonicalFilePath();
        // The canonical path is empty when the link points to nothing; the file it names is then
        // created.
        target = resolved.isEmpty() ? info.symLinkTarget() : resolved;
    }

    if (!mode) {
        struct stat st;
        if (::stat(QFile::encodeName(target).constData(), &st) == 0)
            mode = st.st_mode & 07777;
        else
            mode = 0666 & ~currentUmask();
    }

    QByteArray tmp = QFile::encodeName(target) + ".XXXXXX";
    // mkostemp() writes the name it chose into tmp, which the later rename and unlink depend on.
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = systemError(errno);
        return false;
    }
    int err = 0;
    // The mode is set before the content goes in, so a private file never
    // holds its content readable by others.
    if (::fchmod(fd, *mode) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0)
        err = errno;
    // close() can be where a network file system reports a failed write.
    if (::close(fd) != 0 && err == 0)
        err = errno;
    // The rename waits for the flush and the close: done earlier, a power cut could leave the
    // target's name on incomplete content.
    if (err == 0 && ::rename(tmp.constData(), QFile::encodeName(target).constData()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(tmp.constData());
        *error = systemError(err);
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

AtomicFileWriter::~AtomicFileWriter()
{
    // After a successful commit() neither test holds; until then the descriptor and the temporary
    // file belong to this object.
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_tmp.isEmpty())
        ::unlink(m_tmp.constData());
}

bool AtomicFileWriter::open(const QString &path)
{
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString resolved = info.canonicalFilePath();
        target = resolved.isEmpty() ? info.symLinkTarget() : resolved;
    }
    m_target = QFile::encodeName(target);
    struct stat st;
    const mode_t mode = ::stat(m_target.constData(), &st) == 0 ? st.st_mode & 07777
                                                               : 0666 & ~currentUmask();
    QByteArray tmp = m_target + ".XXXXXX";
    m_fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (m_fd < 0) {
        m_error = errno;
        return false;
    }
    // Set only once the file exists, so the destructor does not unlink a name that was not
    // created.
    m_tmp = tmp;
    if (::fchmod(m_fd, mode) != 0) {
        m_error = errno;
        return false;
    }
    return true;
}

bool AtomicFileWriter::write(const QByteArray &bytes)
{
    // An error sticks, so a caller may run many writes and check commit() alone.
    if (m_error != 0 || m_fd < 0)
        return false;
    if (!writeAll(m_fd, bytes)) {
        m_error = errno;
        return false;
    }
    return true;
}

bool AtomicFileWriter::commit()
{
    if (m_error != 0 || m_fd < 0)
        return false;
    if (::fsync(m_fd) != 0)
        m_error = errno;
    if (::close(m_fd) != 0 && m_error == 0)
        m_error = errno;
    // Given up even when close() failed: a second close in the destructor could hit a descriptor
    // that another thread has received meanwhile.
    m_fd = -1;
    if (m_error == 0 && ::rename(m_tmp.constData(), m_target.constData()) != 0)
        m_error = errno;
    if (m_error != 0)
        return false;
    m_tmp.clear();
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(m_target)).absolutePath());
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace kelvarin
