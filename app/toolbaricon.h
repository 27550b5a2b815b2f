#pragma once

#include <QIcon>
#include <QString>

// What a tool-bar icon holds when its picture is missing or unreadable.
enum class MissingIcon
{
    Transparent,   // transparent pixmaps of both sizes
    Null,          // a null icon
};

// A tool-bar icon from the compiled-in picture ":/icons/<name>.svg", rendered
// at 24 and 48 logical pixels, in that order, at `devicePixelRatio` (normal
// mode, off state). Each window fixes the ratio and the missing case once.
QIcon renderToolbarIcon(const QString& name, qreal devicePixelRatio, MissingIcon missing);
