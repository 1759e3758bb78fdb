#pragma once

#include <QKeyEvent>
#include <optional>

namespace kelvarin {

// The keys that move through dates in the calendar, the date picker and the
// day agenda: arrows a day or a week, PgUp/PgDn a month, with Ctrl a year.
struct DateStep
{
    int days = 0;
    int months = 0;
};

inline std::optional<DateStep> dateStepForKey(const QKeyEvent &event)
{
    const int year = event.modifiers() & Qt::ControlModifier ? 12 : 1;
    switch (event.key()) {
    case Qt::Key_Left:
        return DateStep{-1, 0};
    case Qt::Key_Right:
        return DateStep{1, 0};
    case Qt::Key_Up:
        return DateStep{-7, 0};
    case Qt::Key_Down:
        return DateStep{7, 0};
    case Qt::Key_PageUp:
        return DateStep{0, -year};
    case Qt::Key_PageDown:
        return DateStep{0, year};
    default:
        return std::nullopt;
    }
}

} // namespace kelvarin
