#include "shell/instancechannel.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace kelvarin {

namespace {
const QByteArray kShow = QByteArrayLiteral("show\n");
} // namespace

InstanceChannel::InstanceChannel(QObject *parent) : QObject(parent) {}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::defaultPath()
{
    // $XDG_RUNTIME_DIR, or a private folder Qt makes for the user.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
           QStringLiteral("/kelvarin.socket");
}

bool InstanceChannel::listen(const QString &path)
{
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    if (m_server->listen(path))
        return true;
    // Reached only by the one instance that holds the lock, so whatever
    // answers to this name is a leftover.
    QLocalServer::removeServer(path);
    return m_server->listen(path);
}

QString InstanceChannel::path() const
{
    return m_server ? m_server->fullServerName() : QString();
}

void InstanceChannel::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // One short line; anything else is not ours and is dropped.
            if (socket->bytesAvailable() > 64) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine();
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            if (line == kShow)
                Q_EMIT showRequested();
        });
    }
}

bool InstanceChannel::askToShow(const QString &path, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kShow);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine() == "ok\n";
}

} // namespace kelvarin
