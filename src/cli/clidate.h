#pragma once

#include "rules/datetime.h"

#include <QDate>
#include <QString>
#include <optional>

namespace kelvarin {

// A date and time typed on the command line: the Italian form the program
// shows (gg/mm/aaaa [hh:mm[:ss]]) or ISO 8601 (2026-12-20, 2026-12-20T09:00,
// also with a blank for the T). No time means midnight. Nothing for anything
// else, including impossible dates and times.
std::optional<DateTime> parseCliDateTime(const QString &text);

// A month: aaaa-mm or mm/aaaa. The first of that month, or nothing.
std::optional<QDate> parseCliMonth(const QString &text);

} // namespace kelvarin
