// Renaming files in place and choosing what to show after a deletion.
#include "photo/filemanagement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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

bool moveFileToTrash(const QString& path)
{
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash))
        return false;
    if (QFileInfo(inTrash).isAbsolute())
        return true;
    // No trash could be set up, and the file went to the working folder.
    const QDir current = QDir::current();
    const QString stray = current.absoluteFilePath(inTrash);
    const QFileInfo strayInfo(stray);
    if (!QFile::rename(stray, path))
        return false;
    const QDir trash = strayInfo.dir();
    QFile::remove(trash.absoluteFilePath(QStringLiteral("../info/%1.trashinfo").arg(strayInfo.fileName())));
    current.rmdir(QDir::cleanPath(trash.absoluteFilePath(QStringLiteral("../info"))));
    current.rmdir(trash.absolutePath());
    return false;
}

int positionAfterRemoval(int position, int remaining)
{
    if (remaining <= 0)
        return -1;
    return std::clamp(position, 0, remaining - 1);
}
