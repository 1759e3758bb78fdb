#include "shell/layout.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QToolButton>
#include <algorithm>

namespace kelvarin {

QFont layoutFont(int pixels, bool bold)
{
    // The windows are laid out for Tahoma; without it, the desktop's own
    // sans font. Asking for a family that is not there makes the font
    // matching search every installed font for a substitute, at each new
    // size and weight: most of an alert window's construction.
    static const bool hasTahoma = QFontDatabase::hasFamily(QStringLiteral("Tahoma"));
    QFont f = hasTahoma ? QFont(QStringLiteral("Tahoma")) : QFont();
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(std::max(1, pixels));
    f.setBold(bold);
    return f;
}

QToolButton *addCloseButton(QWidget *window, QPoint at)
{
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
