#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace kelvarin {

// Follows whether the desktop has a notification area. A panel started after
// the program (autostart before the panel) or restarted later must be found,
// and its loss noticed, while the program runs.
class TrayWatcher : public QObject
{
    Q_OBJECT

public:
    // probe answers whether a tray exists now; the desktop is asked by default.
    explicit TrayWatcher(QObject *parent = nullptr, std::function<bool()> probe = {});

    bool isAvailable() const { return m_available; }
    // Whether the desktop tells us of changes (X11); otherwise it is asked
    // every PollMs.
    bool isNotified() const { return m_notified; }
    static constexpr int PollMs = 10'000;

    // Asks again; availabilityChanged follows when the answer differs.
    void recheck();

Q_SIGNALS:
    void availabilityChanged(bool available);

private Q_SLOTS:
    void trayWindowChanged();

private:
    std::function<bool()> m_probe;
    bool m_available = false;
    bool m_notified = false;
    QTimer m_poll;
};

} // namespace kelvarin
