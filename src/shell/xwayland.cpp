/*
 * Works out from the environment and the command line whether to run through XWayland, then stores
 * the choice where Qt looks for it when the application object is built. The decision itself takes
 * plain values and touches no environment.
 */
#include "shell/xwayland.h"

#include <cstring>

namespace kelvarin {

QByteArray platformForSession(const QByteArray &qpaPlatform, bool platformArgument,
                              const QByteArray &waylandDisplay, const QByteArray &sessionType,
                              const QByteArray &display)
{
    if (!qpaPlatform.isEmpty() || platformArgument || display.isEmpty())
        return {};
    if (!waylandDisplay.isEmpty() || sessionType.toLower() == "wayland")
        return QByteArrayLiteral("xcb");
    return {};
}

void preferXWayland(int argc, char **argv)
{
    bool platformArgument = false;
    for (int i = 1; i < argc && argv[i]; ++i) {
        // Whole-word comparison keeps longer options such as -platformtheme from counting; the
        // third test needs the equals sign for the same reason.
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0 ||
            std::strncmp(argv[i], "-platform=", 10) == 0)
            platformArgument = true;
    }
    const QByteArray choice =
        platformForSession(qgetenv("QT_QPA_PLATFORM"), platformArgument, qgetenv("WAYLAND_DISPLAY"),
                           qgetenv("XDG_SESSION_TYPE"), qgetenv("DISPLAY"));
    if (!choice.isEmpty())
        qputenv("QT_QPA_PLATFORM", choice);
}

} // namespace kelvarin
