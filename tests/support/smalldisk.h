#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kelvarin::test {

// A folder on a file system that runs full on demand: a small tmpfs mounted
// there when the system allows it (CI runs as root), else a file-size limit
// of zero for the process, under which every write fails (EFBIG) as on a
// full disk. Unmounted when it goes.
class SmallDisk
{
public:
    explicit SmallDisk(const QString &folder, int kiloBytes = 400) : m_folder(folder)
    {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(kiloBytes) + 'k';
        m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0,
                            options.constData()) == 0;
        if (!m_mounted)
            qInfo("tmpfs refused; a file-size limit stands in for the full disk");
    }
    ~SmallDisk()
    {
        release();
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }

    // From now on no new block can be written.
    void fill()
    {
        if (m_full)
            return;
        m_full = true;
        if (m_mounted) {
            const QByteArray filler = QFile::encodeName(m_folder + QStringLiteral("/.filler"));
            const int fd =
                ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const QByteArray block(4096, 'f');
            while (fd >= 0 && ::write(fd, block.constData(), size_t(block.size())) > 0) {
            }
            char one = 'f';
            while (fd >= 0 && ::write(fd, &one, 1) > 0) {
            }
            if (fd >= 0)
                ::close(fd);
        } else {
            std::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &m_limit);
            rlimit zero = m_limit;
            zero.rlim_cur = 0;
            ::setrlimit(RLIMIT_FSIZE, &zero);
        }
    }

    void release()
    {
        if (!m_full)
            return;
        m_full = false;
        if (m_mounted)
            QFile::remove(m_folder + QStringLiteral("/.filler"));
        else
            ::setrlimit(RLIMIT_FSIZE, &m_limit);
    }

private:
    QString m_folder;
    bool m_mounted = false;
    bool m_full = false;
    rlimit m_limit{};
};

} // namespace kelvarin::test
