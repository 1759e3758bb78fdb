#pragma once

#include <QByteArray>

namespace kelvarin {

// The platform plug-in to force for this session, or empty to leave Qt's
// choice: "xcb" on a Wayland session that also offers an X display, unless the
// user chose a platform (QT_QPA_PLATFORM or -platform). A Wayland client cannot
// place its own windows, and the window block depends on placing them.
QByteArray platformForSession(const QByteArray &qpaPlatform, bool platformArgument,
                              const QByteArray &waylandDisplay, const QByteArray &sessionType,
                              const QByteArray &display);

// Applies platformForSession() to this process's environment. Call before the
// QApplication is constructed.
void preferXWayland(int argc, char **argv);

} // namespace kelvarin
