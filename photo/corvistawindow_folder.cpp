// The folder tree, the film strip and moving through the listed folder.
#include "photo/corvistawindow.h"

#include "photo/corvistawindow_p.h"
#include "photo/thumbnailloader.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QListWidget>
#include <QTimer>
#include <QTreeView>

void CorvistaWindow::setFolder(const QString& folder, const QString& selectFile)
{
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir())
        return;
    const QString absolute = folderInfo.absoluteFilePath();

    const QModelIndex treeIndex = folderModel->index(absolute);
    folderTree->setCurrentIndex(treeIndex);
    folderTree->scrollTo(treeIndex);

    const QFileInfoList entries = folderFileEntries(absolute);
    QStringList names;
    names.reserve(entries.size());
    bool unchanged = absolute == listedFolder;
    for (const QFileInfo& entry : entries) {
        names.append(entry.fileName());
        if (!unchanged)
            continue;
        const auto known = listedFiles.constFind(entry.absoluteFilePath());
        unchanged = known != listedFiles.constEnd() && known->size == entry.size()
                    && known->modifiedAt == entry.lastModified();
    }
    if (unchanged && names == listedNames) {
        selectInFilmstrip(selectFile);
        return;
    }

    // Files seen by the last listing and unchanged since keep what was found
    // out about them: their readability and their thumbnail.
    QHash<QString, ListedFile> previous;
    if (absolute == listedFolder)
        previous.swap(listedFiles);
    listedFiles.clear();
    listedFolder = absolute;
    listedNames = names;

    thumbnails->cancel();
    folderFiles.clear();
    filmstrip->clear();

    const QSize cellSize = filmstripThumbnailSize() + QSize(6, filmstrip->fontMetrics().lineSpacing() + 6);
    QStringList toDecode;
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        ListedFile listed;
        const auto known = previous.constFind(path);
        if (known != previous.constEnd() && known->size == entry.size() && known->modifiedAt == entry.lastModified()) {
            listed = *known;
        } else {
            listed.size = entry.size();
            listed.modifiedAt = entry.lastModified();
            listed.readable = isReadableImage(path);
        }
        listedFiles.insert(path, listed);
        if (!listed.readable)
            continue;

        folderFiles.append(path);
        auto* item = new QListWidgetItem(entry.fileName(), filmstrip);
        item->setData(Qt::UserRole, path);
        item->setToolTip(entry.fileName());
        // Every cell the same size, whatever its thumbnail turns out to be
        // (an upright photo, none at all): a cell that changed size when its
        // thumbnail arrived would leave stale pixels beside it and put the
        // strip out of step. Long names are elided; the tooltip holds them.
        item->setSizeHint(cellSize);
        item->setData(FilmstripThumbnailDoneRole, listed.thumbnailDone);
        item->setIcon(listed.thumbnailDone ? listed.thumbnail : thumbnailPlaceholder);
        toDecode.append(listed.thumbnailDone ? QString() : path);
        if (path == selectFile)
            filmstrip->setCurrentItem(item);
    }
    if (filmstrip->currentItem())
        filmstrip->scrollToItem(filmstrip->currentItem());

    thumbnails->load(toDecode, filmstripThumbnailSize(),
                     [this](int index, const QImage& thumbnail) { showThumbnail(index, thumbnail); });
}

void CorvistaWindow::showThumbnail(int index, const QImage& thumbnail)
{
    QListWidgetItem* item = filmstrip->item(index);
    if (!item)
        return;
    // A file that cannot be decoded stays listed, with an empty icon.
    const QIcon icon = thumbnail.isNull() ? QIcon() : QIcon(QPixmap::fromImage(thumbnail));
    item->setIcon(icon);
    item->setData(FilmstripThumbnailDoneRole, true);
    const auto listed = listedFiles.find(item->data(Qt::UserRole).toString());
    if (listed != listedFiles.end()) {
        listed->thumbnail = icon;
        listed->thumbnailDone = true;
    }
}

void CorvistaWindow::selectInFilmstrip(const QString& path)
{
    const int row = folderFiles.indexOf(path);
    filmstrip->setCurrentRow(row);
    if (row < 0)
        filmstrip->clearSelection();
    else
        filmstrip->scrollToItem(filmstrip->item(row));
}

void CorvistaWindow::step(int delta)
{
    if (folderFiles.isEmpty())
        return;
    // After a listed file failed to open, from that file: stepping again
    // moves on instead of trying it over and over.
    const int failed = stepFrom.isEmpty() ? -1 : int(folderFiles.indexOf(stepFrom));
    const int position = failed >= 0 ? failed : qMax(0, int(folderFiles.indexOf(currentPath)));
    openFile(folderFiles.at(wrappedPosition(position, delta, int(folderFiles.size()))));
}

void CorvistaWindow::requestFilmstripOpen(QListWidgetItem* item)
{
    // The path is copied now and opened on the next turn of the event loop:
    // opening lists the folder again, which deletes the item whose signal is
    // still running. A click and an activation of one gesture open once.
    const QString path = item->data(Qt::UserRole).toString();
    if (path.isEmpty() || path == pendingFilmstripPath)
        return;
    pendingFilmstripPath = path;
    QTimer::singleShot(0, this, [this, path] {
        if (pendingFilmstripPath != path)
            return; // another item was chosen since
        // The activation of a double click finds the image already shown.
        if (path != currentPath || modified || currentImage.isNull())
            openFile(path);
        if (pendingFilmstripPath == path)
            pendingFilmstripPath.clear();
    });
}
