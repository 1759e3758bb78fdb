#pragma once

#include <QString>

namespace kelvarin {

// Whether the desktop asks programs for high contrast. Looked at, in order:
// the GTK_THEME variable, GNOME's accessibility switch and GTK theme (through
// gsettings, when installed), and the theme of GTK 3's settings.ini. A theme
// counts when its name says high contrast ("HighContrast",
// "HighContrastInverse"). Runs a short process: ask only when needed.
bool desktopAsksHighContrast();

bool isHighContrastThemeName(const QString &name);

} // namespace kelvarin
