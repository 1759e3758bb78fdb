#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kelvarin {

// A PNG of the program's own (a resource path), read as PNG. Left to find
// the format itself, Qt asks every image plugin in turn, which loads them
// all (GIF, ICO, JPEG and its library) at the program's start.
QPixmap pngPixmap(const QString &path);
QIcon pngIcon(const QString &path);

} // namespace kelvarin
