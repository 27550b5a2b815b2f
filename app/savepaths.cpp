/*
 * Proposes a name in the documents folder, or in the home folder when the former is unknown or
 * missing.
 */
#include "app/savepaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString initialDocumentSavePath(bool html)
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        dir = QDir::homePath();
    return QDir(dir).filePath(html ? QStringLiteral("Untitled.html") : QStringLiteral("Untitled.txt"));
}
