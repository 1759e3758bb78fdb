/*
 * Makes a font sized in pixels and a 16 by 16 close button already wired to its window.
 */
#include "shell/layout.h"

#include <QCoreApplication>
#include <QToolButton>
#include <algorithm>

namespace kelvarin {

QFont layoutFont(int pixels, bool bold)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setStyleHint(QFont::SansSerif);
    // Qt refuses a pixel size of zero or less, so a computed 0 or -3 becomes 1.
    f.setPixelSize(std::max(1, pixels));
    f.setBold(bold);
    return f;
}

QToolButton *addCloseButton(QWidget *window, QPoint at)
{
    // The window, as parent, owns the button and deletes it.
    auto *close = new QToolButton(window);
    close->setObjectName(QStringLiteral("closebutton"));
    close->setGeometry(at.x(), at.y(), 16, 16);
    close->setAutoRaise(true);
    close->setText(QStringLiteral("\u2715"));
    close->setToolTip(QCoreApplication::translate("CloseButton", "Chiudi"));
    close->setCursor(Qt::PointingHandCursor);
    close->setFocusPolicy(Qt::NoFocus);
    QObject::connect(close, &QToolButton::clicked, window, &QWidget::close);
    return close;
}

} // namespace kelvarin
