// Renaming files in place and choosing what to show after a deletion.
#include "photo/filemanagement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

bool isAcceptableNewName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0))
        && name != QLatin1String(".") && name != QLatin1String("..");
}

bool renameInFolder(const QString& path, const QString& newName, QString* newPath)
{
    if (!isAcceptableNewName(newName))
        return false;
    const QFileInfo info(path);
    const QString target = info.absoluteDir().absoluteFilePath(newName);
    // QFile::rename refuses an existing target; a symbolic link that points
    // nowhere counts as existing too.
    if (QFileInfo(target).exists() || QFileInfo(target).isSymLink())
        return false;
    if (!QFile::rename(info.absoluteFilePath(), target))
        return false;
    if (newPath)
        *newPath = target;
    return true;
}

int positionAfterRemoval(int position, int remaining)
{
    if (remaining <= 0)
        return -1;
    return std::clamp(position, 0, remaining - 1);
}
