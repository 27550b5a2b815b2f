#pragma once

// Pieces of the text editor window shared by its source files and reached by
// the tests: pure logic without dialogs or widgets.

#include "app/toolbaricon.h"
#include "editorwindow/mainwindow.h"

#include <QCollator>
#include <QIcon>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

class QWidget;

// In a namespace of their own: other windows have helpers of the same names.
namespace editorwindow {

// Dynamic properties of a tab's editor set by the file commands: the
// convention of its file's line breaks (a LineEnding value; none: LF), and
// whether its file holds line breaks that the editor cannot give back (a save
// over that file asks first).
inline constexpr char lineEndingProperty[] = "lineEnding";
inline constexpr char unkeptLineBreaksProperty[] = "unkeptLineBreaks";

// A tool-bar icon rendered from ":/icons/<name>.svg" at 24 and 48 pixels; a
// missing picture gives transparent pixmaps.
inline QIcon toolbarIcon(const QString& name)
{
    return renderToolbarIcon(name, 1.0, MissingIcon::Transparent);
}

// One submenu of the language menu: its letter and the catalogue indices of
// the languages it holds, in catalogue order.
struct LanguageMenuGroup
{
    QString letter;
    QList<int> indices;
};

// Groups the language names by their upper-cased first character: a new group
// starts whenever the letter differs from the previous name's, so a letter
// that comes back after another one gets a group of its own again.
QList<LanguageMenuGroup> languageMenuGroups(const QStringList& names);

// What a tab sort knows about one tab.
struct TabInfo
{
    QWidget* widget = nullptr;
    QString name;
    QString path;
    QString type;
    qint64 size = 0;       // bytes
    qint64 modified = 0;   // milliseconds since the epoch
};

// The collator for tab names, paths and types: case-insensitive with numeric
// ordering (file2 before file10). The C locale collates by code point, ignoring
// both, so a real locale stands in for it.
QCollator tabSortCollator(const QLocale& locale);

// Sorts stably by one field; equal records keep their order. No second key.
void sortTabInfos(QList<TabInfo>& tabs, MainWindow::TabSortField field, bool ascending,
                  const QCollator& collator);

} // namespace editorwindow
