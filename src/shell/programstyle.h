#pragma once

#include <QProxyStyle>

namespace kelvarin {

// The desktop's style as Qt chooses it, with one change: the icons Qt's own
// styles make from image files by name (QMenuBar asks for one when it is
// made) are read as PNG. Made from a file name, an icon has Qt ask every
// image plugin for the format, which loads them all (GIF, ICO, JPEG and its
// library: 2-3 ms and 0.7 MB at the start).
class ProgramStyle final : public QProxyStyle
{
public:
    ProgramStyle() = default;

    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};

} // namespace kelvarin
