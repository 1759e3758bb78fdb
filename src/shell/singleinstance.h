#pragma once

#include <QString>

namespace kelvarin {

// True when more than one running process of the current user has the
// executable file name `name` (the calling process counts itself). Processes
// of other users are ignored so that a second user can run the program too.
// Any failure reading /proc ends the count quietly with what was found.
bool otherInstanceRunning(const QString &name, const QString &procRoot = QStringLiteral("/proc"));

} // namespace kelvarin
