// Renaming and deleting the shown file, and showing its folder.
#include "photo/corvistawindow.h"

#include "photo/filemanagement.h"

#include "app/messageboxes.h"
#include "app/recentfiles.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QInputDialog>
#include <QLabel>
#include <QUrl>

void CorvistaWindow::renameFile()
{
    if (currentPath.isEmpty())
        return;
    bool ok = false;
    const QString name = QInputDialog::getText(this, tr("Rinomina"), tr("Nuovo nome:"), QLineEdit::Normal,
                                               QFileInfo(currentPath).fileName(), &ok);
    if (!ok || name.isEmpty())
        return;
    // A name that would leave the folder, or one already taken, is refused
    // and nothing changes.
    QString newPath;
    if (!renameInFolder(currentPath, name, &newPath))
        return;
    currentPath = newPath;
    setFolder(QFileInfo(newPath).absolutePath(), newPath);
    updatePanels();
    updateTitle();
}

void CorvistaWindow::revealFile()
{
    if (currentPath.isEmpty())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(currentPath).absolutePath()));
}

void CorvistaWindow::deleteFile()
{
    if (currentPath.isEmpty())
        return;
    if (!askYesNo(this, tr("Elimina file"), tr("Spostare questa immagine nel cestino?")))
        return;

    const QString path = currentPath;
    if (!moveFileToTrash(path))
        return;
    forgetRecentFile(path);
    modified = false; // the edits of an image that is gone
    const int position = int(folderFiles.indexOf(path));
    folderFiles.removeAll(path);

    const int next = positionAfterRemoval(position, int(folderFiles.size()));
    if (next >= 0 && openFile(folderFiles.at(next)))
        return;
    // Nothing left to show (or the next image no longer opens): the window
    // shows no image, names no file, and lists the folder as it now is.
    clearShownImage();
    if (!listedFolder.isEmpty())
        setFolder(listedFolder, QString());
}

void CorvistaWindow::clearShownImage()
{
    currentPath.clear();
    currentImage = QImage();
    loadedImage = QImage();
    loadedDamaged = false;
    modified = false;
    scene->clear();
    pixmapItem = nullptr;
    updatePanels();
    zoomLabel->clear();
    setWindowTitle(tr("Corvista+"));
}
