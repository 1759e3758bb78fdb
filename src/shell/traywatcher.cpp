#include "shell/traywatcher.h"

#include <QGuiApplication>
#include <QMetaMethod>
#include <QSystemTrayIcon>

namespace kelvarin {

TrayWatcher::TrayWatcher(QObject *parent, std::function<bool()> probe)
    : QObject(parent),
      m_probe(probe ? std::move(probe) : [] { return QSystemTrayIcon::isSystemTrayAvailable(); })
{
    m_available = m_probe();

    // The X11 platform announces a tray taking or leaving the screen's tray
    // selection. Its interface is not public API: it is found by name, and
    // where it is missing the desktop is asked now and then instead.
    auto *native = reinterpret_cast<QObject *>(QGuiApplication::platformNativeInterface());
    if (native) {
        const int signal = native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)");
        const int slot = metaObject()->indexOfSlot("trayWindowChanged()");
        if (signal >= 0 && slot >= 0)
            m_notified = bool(QMetaObject::connect(native, signal, this, slot));
    }
    if (!m_notified) {
        m_poll.setInterval(PollMs);
        connect(&m_poll, &QTimer::timeout, this, &TrayWatcher::recheck);
        m_poll.start();
    }
}

void TrayWatcher::trayWindowChanged()
{
    recheck();
    // The tray may still be setting itself up when its selection changes hands.
    QTimer::singleShot(1000, this, &TrayWatcher::recheck);
}

void TrayWatcher::recheck()
{
    const bool now = m_probe();
    if (now == m_available)
        return;
    m_available = now;
    Q_EMIT availabilityChanged(now);
}

} // namespace kelvarin
