// Opening, saving and closing images, and drops on the window.
#include "photo/corvistawindow.h"

#include "photo/corvistawindow_p.h"

#include "app/messageboxes.h"
#include "app/recentfiles.h"

#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

QWidget* CorvistaWindow::dialogParent()
{
    // The launcher opens a file before it shows the window.
    return isVisible() ? this : nullptr;
}

bool CorvistaWindow::openFile(const QString& path)
{
    if (!maybeSave())
        return false;

    // A pipe or a device is never read: opening a pipe would wait for a
    // writer forever.
    const QFileInfo info(path);
    QImage image;
    QString reason = tr("Non è un file normale");
    if (!info.exists() || info.isFile()) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        image = reader.read();
        if (image.isNull())
            reason = imageReadFailure(reader);
    }
    if (image.isNull()) {
        if (folderFiles.contains(QFileInfo(path).absoluteFilePath()))
            stepFrom = QFileInfo(path).absoluteFilePath();
        showMessageBox(dialogParent(), QMessageBox::Warning, tr("Apertura fallita"),
                       tr("Impossibile aprire l'immagine:\n%1").arg(reason));
        return false;
    }

    currentPath = QFileInfo(path).absoluteFilePath();
    stepFrom.clear();
    loadedImage = image;
    currentImage = image;
    modified = false;
    refreshView();
    updatePanels();
    setFolder(QFileInfo(currentPath).absolutePath(), currentPath);
    rememberRecentFile(currentPath, QStringLiteral("Corvista+"));
    return true;
}

void CorvistaWindow::openImages()
{
    const QString start = currentPath.isEmpty() ? QDir::homePath() : QFileInfo(currentPath).absolutePath();
    const QStringList files = QFileDialog::getOpenFileNames(this, tr("Apri immagini"), start, imageFilter());
    if (files.isEmpty())
        return;
    const QString first = QFileInfo(files.first()).absoluteFilePath();
    setFolder(QFileInfo(first).absolutePath(), first);
    openFile(first);
}

void CorvistaWindow::openFolder()
{
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Apri cartella"), QString(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        setFolder(folder, QString());
}

bool CorvistaWindow::save(bool saveAs)
{
    if (currentImage.isNull())
        return false;
    QString target = currentPath;
    if (saveAs || target.isEmpty()) {
        target = QFileDialog::getSaveFileName(this, tr("Salva immagine"), currentPath,
                                              tr("JPEG (*.jpg *.jpeg);;PNG (*.png);;WebP (*.webp);;"
                                                 "TIFF (*.tif *.tiff);;BMP (*.bmp)"));
        if (target.isEmpty())
            return false;
    }

    QString error;
    if (!writeImageFile(target, currentImage, 95, &error)) {
        showMessageBox(dialogParent(), QMessageBox::Warning, tr("Salvataggio fallito"), error);
        return false;
    }

    currentPath = QFileInfo(target).absoluteFilePath();
    loadedImage = currentImage;
    modified = false;
    rememberRecentFile(currentPath, QStringLiteral("Corvista+"));
    setFolder(QFileInfo(currentPath).absolutePath(), currentPath);
    updatePanels();
    updateTitle();
    return true;
}

QMessageBox::StandardButton CorvistaWindow::askToSave()
{
    QMessageBox box(QMessageBox::Warning, tr("Modifiche non salvate"),
                    tr("Salvare le modifiche all'immagine corrente?"),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, dialogParent());
    box.setDefaultButton(static_cast<QPushButton*>(nullptr));
    box.setEscapeButton(QMessageBox::Cancel);
    const int answer = box.exec();
    switch (answer) {
    case QMessageBox::Save:
    case QMessageBox::Discard:
        return QMessageBox::StandardButton(answer);
    default:
        return QMessageBox::Cancel;
    }
}

bool CorvistaWindow::maybeSave()
{
    if (!modified)
        return true;
    switch (askToSave()) {
    case QMessageBox::Discard:
        return true;
    case QMessageBox::Save:
        return save(false);
    default:
        return false;
    }
}

void CorvistaWindow::closeEvent(QCloseEvent* event)
{
    if (maybeSave())
        event->accept();
    else
        event->ignore();
}

void CorvistaWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void CorvistaWindow::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    // Handled once the drop is over: a question about unsaved edits must not
    // hold the program the files were dragged from.
    QTimer::singleShot(0, this, [this, urls] { openDropped(urls); });
}

void CorvistaWindow::openDropped(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (info.isDir()) {
            setFolder(info.absoluteFilePath(), QString());
            return;
        }
        if (isReadableImage(info.absoluteFilePath())) {
            openFile(info.absoluteFilePath());
            return;
        }
    }
}
