#pragma once

#include <QObject>

class QSocketNotifier;

namespace kelvarin {

// Turns SIGTERM, SIGHUP and SIGINT (the session ending, a logout, a service
// manager stopping the program) into a signal in the event loop, so the
// program quits the way "Esci" does and saves what it holds.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

Q_SIGNALS:
    void quitRequested(int signalNumber);

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace kelvarin
