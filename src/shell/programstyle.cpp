/*
 * Supplies the toolbar extension icons from PNG images built into Qt and leaves every other icon
 * to the base style. The path is put together from direction and size, and the images that load
 * become one icon.
 */
#include "shell/programstyle.h"

#include "shell/pngimage.h"

#include <QGuiApplication>
#include <QStyleOption>
#include <array>

namespace kelvarin {

QIcon ProgramStyle::standardIcon(StandardPixmap icon, const QStyleOption *option,
                                 const QWidget *widget) const
{
    const bool extension =
        icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton;
    // Only Qt's own styles draw these from the common style's images.
    const QString base = baseStyle()->name();
    if (!extension || (base != QLatin1String("fusion") && base != QLatin1String("windows")))
        return QProxyStyle::standardIcon(icon, option, widget);

    // Without a style option, the application's layout direction decides.
    const bool rtl =
        (option ? option->direction : QGuiApplication::layoutDirection()) == Qt::RightToLeft;
    const QString folder =
        QStringLiteral(":/qt-project.org/styles/commonstyle/images/toolbar-ext-");
    // Vertical is tested first, as its image has no right-to-left form. A horizontal button in a
    // right-to-left layout at size 16 gives "toolbar-ext-h-rtl-16.png".
    const QString kind = icon == SP_ToolBarVerticalExtensionButton ? QStringLiteral("v-")
                         : rtl                                     ? QStringLiteral("h-rtl-")
                                                                   : QStringLiteral("h-");
    const std::array<int, 3> sizes = icon == SP_ToolBarVerticalExtensionButton
                                         ? std::array<int, 3>{5, 10, 20}
                                         : std::array<int, 3>{8, 16, 32};
    QIcon made;
    for (const int size : sizes) {
        const QPixmap image = pngPixmap(folder + kind + QString::number(size) + u".png");
        if (!image.isNull())
            made.addPixmap(image);
    }
    // A missing size is skipped; only when none loads does the base style make the icon.
    return made.isNull() ? QProxyStyle::standardIcon(icon, option, widget) : made;
}

} // namespace kelvarin
