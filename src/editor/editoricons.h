#pragma once

#include <QIcon>

namespace kelvarin {

// The editor's button pictures, drawn here so the program carries no image
// files of anyone else's.
enum class EditorIcon
{
    First,
    Prior,
    Next,
    Last,
    Insert,
    Delete,
    Post,
    Cancel,
    Refresh,
    Calendar,
    Clock,
    Grid
};

QIcon editorIcon(EditorIcon which);

} // namespace kelvarin
