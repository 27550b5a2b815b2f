#pragma once

// Internals of the suite window shared by its source files and the tests.

#include <QIcon>
#include <QString>

// A tool bar icon from the compiled-in picture ":/icons/<name>.svg", rendered
// at 24 and 48 logical pixels for screens of device pixel ratio 2. A missing or
// unreadable picture gives a null icon.
QIcon toolbarIcon(const QString& name);

// The number of words of a plain text: the pieces left after splitting it at
// every run of white space (blank, tab, line feed, vertical tab, form feed,
// carriage return).
int countWords(const QString& text);

// The picture of a shape button in the shapes dock (48 x 36).
QIcon shapeButtonIcon(const QString& key);
