#pragma once

#include <QString>

// Whether `name` can be a file's new name inside its own folder: not empty,
// no folder separator, and neither "." nor "..", so a rename never moves the
// file elsewhere.
bool isAcceptableNewName(const QString& name);

// Gives the file at `path` the name `newName` in the same folder. Refuses an
// unacceptable name and never replaces an existing file. On success returns
// true and puts the new absolute path into `newPath`.
bool renameInFolder(const QString& path, const QString& newName, QString* newPath);

// Moves the file at `path` to the desktop trash of the user's data folder
// (or of the file's own disk). The data folder is made first when missing:
// without it the toolkit would put the file in a "files" folder of the
// working folder and still report success; should that happen anyway, the
// file is put back and the move counts as failed.
bool moveFileToTrash(const QString& path);

// The entry of a list shown after the entry at `position` was removed from
// it, `remaining` entries being left: the one that followed it, else the new
// last one; the first when the removed entry was not listed (-1); -1 when
// nothing is left.
int positionAfterRemoval(int position, int remaining);
