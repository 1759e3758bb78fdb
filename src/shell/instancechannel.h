#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace kelvarin {

// Lets a second start of the program reach the running one: the second
// process asks it to show its window and leaves at once. The channel is a
// local stream socket in the user's own runtime folder, so no other user can
// use it. The request is one line, "show", answered by "ok".
class InstanceChannel : public QObject
{
    Q_OBJECT

public:
    // A peer that has not sent its line by then is dropped.
    static constexpr int PeerTimeoutMs = 5000;
    // More peers than this at once are turned away.
    static constexpr int MaxPeers = 8;

    explicit InstanceChannel(QObject *parent = nullptr);
    ~InstanceChannel() override;

    static QString defaultPath();

    // Only the single running instance listens: a socket left behind by a
    // crash is replaced, one that still answers is not. False when the
    // channel cannot be opened.
    bool listen(const QString &path = defaultPath());
    QString path() const;
    // Stops listening; the socket's name goes with it.
    void close();

    // From the second process: true when the running program took the request.
    static bool askToShow(const QString &path = defaultPath(), int timeoutMs = 2000);

Q_SIGNALS:
    void showRequested();

private:
    struct Peer;

    void accept();
    void read(Peer *peer);
    void drop(Peer *peer);

    int m_fd = -1;
    QString m_path;
    QSocketNotifier *m_notifier = nullptr;
    QList<Peer *> m_peers;
};

} // namespace kelvarin
