#pragma once

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kelvarin::test {

// A FIFO at `path`. Whoever opens it for reading would wait for a writer for
// ever; after `patience` a watchdog opens it for writing, which lets such a
// reader go on (and records that one was waiting), so a test that fails
// fails instead of hanging.
class WatchedFifo
{
public:
    explicit WatchedFifo(const QString &path,
                         std::chrono::milliseconds patience = std::chrono::milliseconds(3000))
        : m_path(QFile::encodeName(path))
    {
        m_made = ::mkfifo(m_path.constData(), 0600) == 0;
        m_watchdog = std::thread([this, patience] {
            const auto end = std::chrono::steady_clock::now() + patience;
            while (!m_done && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            while (!m_done) {
                // Succeeds only while a reader waits on the other end.
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    m_readerBlocked = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~WatchedFifo()
    {
        m_done = true;
        m_watchdog.join();
    }
    WatchedFifo(const WatchedFifo &) = delete;
    WatchedFifo &operator=(const WatchedFifo &) = delete;

    bool made() const { return m_made; }
    bool readerBlocked() const { return m_readerBlocked; }

private:
    QByteArray m_path;
    bool m_made = false;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_readerBlocked{false};
    std::thread m_watchdog;
};

} // namespace kelvarin::test
