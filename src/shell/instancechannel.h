#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace kelvarin {

// Lets a second start of the program reach the running one: the second
// process asks it to show its window and leaves at once. The channel is a
// local socket in the user's own runtime folder, so no other user can use it.
class InstanceChannel : public QObject
{
    Q_OBJECT

public:
    explicit InstanceChannel(QObject *parent = nullptr);
    ~InstanceChannel() override;

    static QString defaultPath();

    // Only the single running instance listens: a socket left behind by a
    // crash is replaced. False when the channel cannot be opened.
    bool listen(const QString &path = defaultPath());
    QString path() const;

    // From the second process: true when the running program took the request.
    static bool askToShow(const QString &path = defaultPath(), int timeoutMs = 2000);

Q_SIGNALS:
    void showRequested();

private:
    void accept();

    QLocalServer *m_server = nullptr;
};

} // namespace kelvarin
