// The slideshow through the listed folder, and printing the shown image.
#include "photo/corvistawindow.h"

#include "photo/imageprint.h"

#include "app/messageboxes.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QTimer>

void CorvistaWindow::toggleSlideshow()
{
    if (slideshowTimer->isActive()) {
        slideshowTimer->stop();
        if (isFullScreen())
            showNormal();
        statusBar()->showMessage(tr("Presentazione terminata"), 2000);
        return;
    }
    if (folderFiles.isEmpty())
        return;
    bool ok = false;
    const int seconds =
        QInputDialog::getInt(this, tr("Presentazione"), tr("Secondi per immagine:"), 4, 1, 60, 1, &ok);
    if (!ok)
        return;
    showFullScreen();
    slideshowTimer->start(seconds * 1000);
}

void CorvistaWindow::slideshowStep()
{
    // A step that waits for an answer (unsaved edits, a file that no longer
    // opens) keeps the next ticks from piling further boxes on top of it.
    if (slideshowStepping || folderFiles.isEmpty())
        return;
    slideshowStepping = true;
    const QPointer<CorvistaWindow> alive(this);
    step(1);
    if (alive)
        slideshowStepping = false;
}

void CorvistaWindow::printImage()
{
    if (currentImage.isNull())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QFileInfo(currentPath).fileName());
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!paintImageToPrinter(&printer, currentImage))
        showMessageBox(this, QMessageBox::Warning, tr("Stampante"), tr("Impossibile avviare la stampa."));
}
