/*
 * Decodes images with the PNG reader alone; a failed read gives a null pixmap.
 */
#include "shell/pngimage.h"

#include <QImageReader>

namespace kelvarin {

QPixmap pngPixmap(const QString &path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

QIcon pngIcon(const QString &path)
{
    return QIcon(pngPixmap(path));
}

} // namespace kelvarin
