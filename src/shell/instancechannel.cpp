#include "shell/instancechannel.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// A plain socket rather than Qt's local sockets: those live in the network
// library, which the program would otherwise load at every start for this
// alone. The bytes on the wire are what a Qt local socket sends, so a running
// program of either kind understands a second start of the other.

namespace kelvarin {

namespace {

const QByteArray kShow = QByteArrayLiteral("show\n");
const QByteArray kOk = QByteArrayLiteral("ok\n");
constexpr qsizetype kMaxLine = 64;

// The socket address of a path. A path too long for sun_path is reached
// through its folder's descriptor, so a deep runtime folder still works.
class UnixAddress
{
public:
    explicit UnixAddress(const QString &path)
    {
        std::memset(&m_address, 0, sizeof m_address);
        m_address.sun_family = AF_UNIX;
        QByteArray name = QFile::encodeName(path);
        if (name.isEmpty() || name.contains('\0'))
            return;
        if (size_t(name.size()) >= sizeof m_address.sun_path) {
            const qsizetype slash = name.lastIndexOf('/');
            if (slash < 0)
                return;
            const QByteArray folder = slash == 0 ? QByteArray("/") : name.left(slash);
            m_folder = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (m_folder < 0)
                return;
            name = "/proc/self/fd/" + QByteArray::number(m_folder) + name.mid(slash);
            if (size_t(name.size()) >= sizeof m_address.sun_path)
                return;
        }
        std::memcpy(m_address.sun_path, name.constData(), size_t(name.size()));
        m_length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size()) + 1);
    }
    ~UnixAddress()
    {
        if (m_folder >= 0)
            ::close(m_folder);
    }
    UnixAddress(const UnixAddress &) = delete;
    UnixAddress &operator=(const UnixAddress &) = delete;

    bool isValid() const { return m_length > 0; }
    const sockaddr *address() const { return reinterpret_cast<const sockaddr *>(&m_address); }
    socklen_t length() const { return m_length; }

private:
    sockaddr_un m_address;
    socklen_t m_length = 0;
    int m_folder = -1;
};

int streamSocket()
{
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

// Connects without ever blocking; a full backlog is tried again until the
// deadline. errno tells why it failed.
bool connectTo(int fd, const UnixAddress &address, const QDeadlineTimer &deadline)
{
    while (::connect(fd, address.address(), address.length()) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN || deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

// Someone accepts connections at the address.
bool answers(const UnixAddress &address)
{
    const int fd = streamSocket();
    if (fd < 0)
        return false;
    const bool connected = connectTo(fd, address, QDeadlineTimer(0));
    const bool listening = connected || errno == EAGAIN;
    ::close(fd);
    return listening;
}

int remainingMs(const QDeadlineTimer &deadline)
{
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX));
}

} // namespace

struct InstanceChannel::Peer
{
    int fd = -1;
    QByteArray received;
    QSocketNotifier *notifier = nullptr;
    QTimer *timer = nullptr;
};

InstanceChannel::InstanceChannel(QObject *parent) : QObject(parent) {}

InstanceChannel::~InstanceChannel()
{
    close();
}

QString InstanceChannel::defaultPath()
{
    // $XDG_RUNTIME_DIR, or a private folder Qt makes for the user.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
           QStringLiteral("/kelvarin.socket");
}

void InstanceChannel::close()
{
    while (!m_peers.isEmpty())
        drop(m_peers.first());
    if (m_fd < 0)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
    QFile::remove(m_path);
    m_path.clear();
}

bool InstanceChannel::listen(const QString &path)
{
    close();
    const UnixAddress address(path);
    if (!address.isValid())
        return false;
    const int fd = streamSocket();
    if (fd < 0)
        return false;
    const QByteArray file = QFile::encodeName(path);
    bool bound = ::bind(fd, address.address(), address.length()) == 0;
    // A name nobody answers on is a leftover of a crash; one that answers
    // belongs to a running program and stays.
    if (!bound && errno == EADDRINUSE && !answers(address) &&
        (::unlink(file.constData()) == 0 || errno == ENOENT))
        bound = ::bind(fd, address.address(), address.length()) == 0;
    if (!bound) {
        ::close(fd);
        return false;
    }
    // The runtime folder is the user's alone already; the socket is too.
    if (::chmod(file.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, MaxPeers) != 0) {
        ::close(fd);
        ::unlink(file.constData());
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InstanceChannel::accept);
    return true;
}

QString InstanceChannel::path() const
{
    return m_path;
}

void InstanceChannel::accept()
{
    while (true) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        if (m_peers.size() >= MaxPeers) {
            ::close(fd);
            continue;
        }
        auto *peer = new Peer;
        peer->fd = fd;
        peer->notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        connect(peer->notifier, &QSocketNotifier::activated, this, [this, peer] { read(peer); });
        // A peer that connects and says nothing must not hold a place forever.
        peer->timer = new QTimer(this);
        peer->timer->setSingleShot(true);
        connect(peer->timer, &QTimer::timeout, this, [this, peer] { drop(peer); });
        peer->timer->start(PeerTimeoutMs);
        m_peers.append(peer);
    }
}

void InstanceChannel::read(Peer *peer)
{
    char buffer[kMaxLine + 1];
    while (true) {
        const ssize_t n = ::recv(peer->fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) {
            drop(peer);
            return;
        }
        peer->received.append(buffer, n);
        if (peer->received.contains('\n'))
            break;
        // One short line; anything else is not ours and is dropped.
        if (peer->received.size() > kMaxLine) {
            drop(peer);
            return;
        }
    }
    const qsizetype end = peer->received.indexOf('\n');
    if (end < 0)
        return;
    const QByteArray line = peer->received.left(end + 1);
    // Fits the empty send buffer of a fresh socket whole.
    (void)::send(peer->fd, kOk.constData(), size_t(kOk.size()), MSG_NOSIGNAL);
    drop(peer);
    if (line == kShow)
        Q_EMIT showRequested();
}

void InstanceChannel::drop(Peer *peer)
{
    m_peers.removeOne(peer);
    // Off before the descriptor closes; deleted later, as this may run from
    // its own signal.
    peer->notifier->setEnabled(false);
    peer->notifier->deleteLater();
    peer->timer->stop();
    peer->timer->deleteLater();
    ::close(peer->fd);
    delete peer;
}

bool InstanceChannel::askToShow(const QString &path, int timeoutMs)
{
    const UnixAddress address(path);
    if (!address.isValid())
        return false;
    const int fd = streamSocket();
    if (fd < 0)
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    const auto wait = [&](short events) {
        pollfd p{fd, events, 0};
        int ready;
        do
            ready = ::poll(&p, 1, remainingMs(deadline));
        while (ready < 0 && errno == EINTR);
        return ready > 0;
    };
    bool ok = connectTo(fd, address, deadline);
    qsizetype sent = 0;
    while (ok && sent < kShow.size()) {
        const ssize_t n = ::send(fd, kShow.constData() + sent, size_t(kShow.size() - sent),
                                 MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && errno == EAGAIN)
            ok = wait(POLLOUT);
        else
            ok = false;
    }
    QByteArray answer;
    while (ok && !answer.contains('\n') && answer.size() <= kMaxLine) {
        char buffer[kMaxLine];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0)
            answer.append(buffer, n);
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && errno == EAGAIN)
            ok = wait(POLLIN);
        else
            ok = false;
    }
    ::close(fd);
    return ok && answer.left(answer.indexOf('\n') + 1) == kOk;
}

} // namespace kelvarin
