#pragma once

#include <QColor>
#include <QIcon>

namespace kelvarin {

// The day agenda's step buttons: a day, a month or a year back or forward.
enum class StepIcon
{
    YearBack,
    MonthBack,
    DayBack,
    DayForward,
    MonthForward,
    YearForward
};

// Drawn here in ink, at 12 pixels and twice that: the desktop's icon theme is
// not searched (it cost the agenda's first opening more than its rows) and
// no image file is read.
QIcon stepIcon(StepIcon which, const QColor &ink);

} // namespace kelvarin
