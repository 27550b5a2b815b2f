#pragma once

// Internals of the suite window shared by its source files and the tests.

#include "app/toolbaricon.h"

#include <QIcon>
#include <QString>

class QMainWindow;
class QToolBar;

// A tool bar icon from the compiled-in picture ":/icons/<name>.svg", rendered
// at 24 and 48 logical pixels for screens of device pixel ratio 2. A missing or
// unreadable picture gives a null icon.
inline QIcon toolbarIcon(const QString& name)
{
    return renderToolbarIcon(name, 2.0, MissingIcon::Null);
}

// A tool bar of the suite's kind added to the window: icons only, 24 x 24,
// fixed in place; `objectName` may be null.
QToolBar* addFixedToolBar(QMainWindow* window, const QString& title, const char* objectName);

// The picture of a shape button in the shapes dock (48 x 36).
QIcon shapeButtonIcon(const QString& key);

// Open and save dialogs of a mode: the name filters, the native suffix.
QString suiteSaveFilter(int mode);
QString suiteOpenFilter(int mode);
QString suiteDefaultSuffix(int mode);
// The file name a save dialog's answer stands for: a name with any suffix
// unchanged; else the name with the suffix of the selected filter's first
// "*.ext" pattern, or the default suffix when it has none.
QString savePathWithSuffix(const QString& chosen, const QString& selectedFilter, const QString& defaultSuffix);
