// Opening, saving and closing images, and drops on the window.
#include "photo/corvistawindow.h"

#include "photo/corvistawindow_p.h"

#include "app/messageboxes.h"
#include "app/pngguard.h"
#include "app/recentfiles.h"

#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

// Moves pictures between disk and window while guarding unsaved edits. Choosers and drops lead to
// openFile(), which first asks maybeSave() and replaces the window's state only after a successful
// decode. save() writes currentImage and then makes the written file the loaded one. Both keep
// currentPath, loadedImage, loadedFormat, loadedDamaged and modified in step, and closeEvent()
// asks the same maybeSave() before letting the window go.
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
    QByteArray format;
    // Preset for an existing path that is no regular file: the test below then stops before
    // anything else can give a reason.
    QString reason = tr("Non è un file normale");
    if ((!info.exists() || info.isFile()) && pngChunksFit(path, &reason)) {
        QImageReader reader(path);
        // Applies the orientation stored in the file, so the pixels are upright from here on.
        reader.setAutoTransform(true);
        format = reader.format();
        image = reader.read();
        if (image.isNull())
            reason = imageReadFailure(reader);
    }
    if (image.isNull()) {
        // currentPath still names the picture on show, so a listed file that failed is noted in
        // stepFrom instead; the next successful opening clears it.
        if (folderFiles.contains(QFileInfo(path).absoluteFilePath()))
            stepFrom = QFileInfo(path).absoluteFilePath();
        showMessageBox(dialogParent(), QMessageBox::Warning, tr("Apertura fallita"),
                       tr("Impossibile aprire l'immagine:\n%1").arg(reason));
        return false;
    }

    // Nothing of the old picture was changed before this point. loadedDamaged must be set before
    // updatePanels(), which shows it beside the file name.
    currentPath = QFileInfo(path).absoluteFilePath();
    stepFrom.clear();
    loadedFormat = format;
    loadedImage = image;
    loadedDamaged = jpegIsCut(currentPath);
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
    // Done before openFile(), whose own setFolder() call is reached only on success: the chosen
    // folder is set even when the file fails to open or the user keeps unsaved edits.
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

// Returns true only once the file is written; a cancelled chooser, a refused question and a failed
// write all give false, which maybeSave() passes on to stop an opening or a closing.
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

    // A picture decoded from a cut file has its missing part filled in:
    // written over that file, the damage would stay for good.
    if (loadedDamaged && QFileInfo(target).absoluteFilePath() == currentPath
        && !askSaveOverDamaged(QFileInfo(currentPath).fileName()))
        return false;

    // Saved over itself, a picture named by no writable suffix (".jfif",
    // "x.dat") keeps the format it was read in.
    QByteArray format = QFileInfo(target).suffix().toLower().toLatin1();
    // For example, "x.dat" read as JPEG gives the suffix "dat", which has no writer, so
    // loadedFormat "jpeg" is used. Under a new name the suffix alone decides.
    if (QFileInfo(target).absoluteFilePath() == currentPath && !QImageWriter::supportedImageFormats().contains(format))
        format = loadedFormat;

    // Taken before writing, as afterwards the target may exist either way; the failure text
    // depends on it.
    const bool existed = QFileInfo::exists(target);
    QString error;
    MetadataLoss loss;
    bool written = writeImageFile(target, currentImage, 95, &error, format, currentPath, UnkeptMetadata::Refuse, &loss);
    // Metadata the file cannot take along is dropped only when the user says so.
    if (!written && !loss.isEmpty()) {
        if (!askSaveWithoutMetadata(tr("Salva immagine"),
                                    metadataLossQuestion(QFileInfo(currentPath).fileName(), format, loss)))
            return false;
        // The second attempt differs only in UnkeptMetadata::Drop, and can still fail for another
        // reason, which the check below reports.
        written = writeImageFile(target, currentImage, 95, &error, format, currentPath, UnkeptMetadata::Drop);
    }
    if (!written) {
        showMessageBox(dialogParent(), QMessageBox::Warning, tr("Salvataggio fallito"),
                       saveFailureText(target, error, existed));
        return false;
    }

    // After a save under another name the window goes on with the new file, and the saved picture
    // becomes the loaded one.
    currentPath = QFileInfo(target).absoluteFilePath();
    loadedFormat = format;
    loadedImage = currentImage;
    loadedDamaged = false;
    modified = false;
    rememberRecentFile(currentPath, QStringLiteral("Corvista+"));
    setFolder(QFileInfo(currentPath).absolutePath(), currentPath);
    updatePanels();
    updateTitle();
    return true;
}

QString CorvistaWindow::saveFailureText(const QString& target, const QString& reason, bool existed)
{
    const QString name = QFileInfo(target).fileName();
    // arg() with both texts at once fills them in a single pass, so a file name that contains "%2"
    // is not itself replaced.
    return existed ? tr("Impossibile salvare %1:\n%2\n\nIl file sul disco è rimasto com'era.").arg(name, reason)
                   : tr("Impossibile salvare %1:\n%2\n\nNessun file è stato scritto.").arg(name, reason);
}

bool CorvistaWindow::askSaveWithoutMetadata(const QString& title, const QString& question)
{
    return askYesNo(dialogParent(), title, question);
}

bool CorvistaWindow::askSaveOverDamaged(const QString& name)
{
    return askYesNo(dialogParent(), tr("Immagine danneggiata"),
                    tr("Il file %1 è danneggiato: la parte dell'immagine che manca è riempita di grigio. "
                       "Salvandola sul file originale il danno diventa permanente.\n\nSalvare comunque?")
                        .arg(name));
}

QMessageBox::StandardButton CorvistaWindow::askToSave()
{
    QMessageBox box(QMessageBox::Warning, tr("Modifiche non salvate"),
                    tr("Salvare le modifiche all'immagine corrente?"),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, dialogParent());
    box.setDefaultButton(static_cast<QPushButton*>(nullptr));
    // Esc and closing the box count as Cancel, so neither loses edits.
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

// True means the caller may go on. After Save that holds only if the save succeeded.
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
    // Copied now, because the event's data is gone when the delayed call runs.
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    // Handled once the drop is over: a question about unsaved edits must not
    // hold the program the files were dragged from.
    QTimer::singleShot(0, this, [this, urls] { openDropped(urls); });
}

void CorvistaWindow::openDropped(const QList<QUrl>& urls)
{
    // A picture is known by its contents, whatever its name: the first file
    // that is one opens. When none is, the window says why for the first.
    QString refused;
    for (const QUrl& url : urls) {
        // Links that are not local files are skipped without a message.
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        // Entries are tried in order and the first folder or image ends the search: a text file
        // followed by a photo opens the photo and reports nothing.
        if (info.isDir()) {
            setFolder(info.absoluteFilePath(), QString());
            return;
        }
        QString reason;
        if (isImageByContent(info.absoluteFilePath(), &reason)) {
            openFile(info.absoluteFilePath());
            return;
        }
        if (refused.isEmpty())
            refused = reason;
    }
    if (!refused.isEmpty())
        showMessageBox(dialogParent(), QMessageBox::Warning, tr("Apertura fallita"),
                       tr("Impossibile aprire l'immagine:\n%1").arg(refused));
}
