#pragma once

#include <QFont>
#include <QPoint>

class QToolButton;
class QWidget;

namespace kelvarin {

// The layout's face at a size in pixels. Where Tahoma is missing (most Linux
// desktops) the desktop's sans-serif face stands in.
QFont layoutFont(int pixels, bool bold = false);

// The small "✕" at the top right of a borderless window: closes it, takes no
// focus. Named "closebutton".
QToolButton *addCloseButton(QWidget *window, QPoint at);

} // namespace kelvarin
