// Documents of the suite window whose files other programs change or remove
// while they are open.
#include "suite/suitewindow.h"

#include "suite/suitelog.h"

#include "app/documentwatcher.h"
#include "app/messageboxes.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

void SuiteWindow::trackDocumentFile(QWidget* page, const QString& path, const QByteArray& bytes)
{
    if (!fileWatcher) {
        fileWatcher = new DocumentFileWatcher(this);
        fileWatcher->setHandler(
            [this](QObject* document, DiskChange change) { documentChangedOnDisk(document, change); });
    }
    if (bytes.isEmpty())
        fileWatcher->trackFile(page, path);
    else
        fileWatcher->track(page, path, bytes);
}

bool SuiteWindow::mayWriteOverDiskChanges(QWidget* page, const QString& path)
{
    if (!fileWatcher || !fileWatcher->isTracked(page)
        || fileWatcher->trackedPath(page) != QFileInfo(path).absoluteFilePath())
        return true;
    switch (fileWatcher->changeOnDisk(page)) {
    case DiskChange::None:
        return true;
    case DiskChange::Modified:
        return askYesNo(this, tr("Salva documento"),
                        tr("Il file %1 è stato modificato da un altro programma dopo l'ultima lettura. "
                           "Sovrascriverlo con questo documento?")
                            .arg(path));
    case DiskChange::Removed:
        return askYesNo(this, tr("Salva documento"),
                        tr("Il file %1 è stato eliminato da un altro programma. Ricrearlo con questo documento?")
                            .arg(path));
    }
    return false;
}

bool SuiteWindow::reloadDocumentFile(QWidget* page)
{
    const QString path = page->property("filePath").toString();
    QByteArray bytes;
    QString reason;
    if (path.isEmpty() || !readDocumentFile(path, &bytes, &reason) || !reloadPage(page, path, bytes, &reason)) {
        qCWarning(lcSuite) << "reload failed:" << path << reason;
        showMessageBox(this, QMessageBox::Warning, tr("Ricaricamento fallito"),
                       tr("Impossibile ricaricare %1: %2").arg(path, reason));
        return false;
    }
    trackDocumentFile(page, path, bytes);
    updateTitle(tabWidget->indexOf(page));
    updateStatus();
    return true;
}

void SuiteWindow::documentChangedOnDisk(QObject* document, DiskChange change)
{
    const QPointer<QWidget> page = qobject_cast<QWidget*>(document);
    const int index = page ? tabWidget->indexOf(page) : -1;
    if (index < 0)
        return;
    const QString path = pathFor(index);

    if (change == DiskChange::Removed) {
        statusBar()->showMessage(tr("%1 è stato eliminato da un altro programma.").arg(path), 8000);
        showMessageBox(this, QMessageBox::Warning, tr("File eliminato"),
                       tr("Il file %1 è stato eliminato o spostato da un altro programma. Il documento resta "
                          "aperto; salvandolo ti verrà chiesto se ricrearlo.")
                           .arg(path));
        return;
    }

    if (!isModified(index)) {
        if (reloadDocumentFile(page))
            statusBar()->showMessage(tr("%1 è stato modificato da un altro programma ed è stato ricaricato.").arg(path),
                                     8000);
        return;
    }

    QMessageBox box(QMessageBox::Question, tr("File modificato"),
                    tr("Il file %1 è stato modificato da un altro programma, ma il documento ha modifiche non "
                       "salvate. Ricaricare il file perdendo le modifiche, o mantenere le modifiche?")
                        .arg(path),
                    QMessageBox::NoButton, this);
    box.setTextFormat(Qt::PlainText);
    QPushButton* reload = box.addButton(tr("Ricarica e perdi le modifiche"), QMessageBox::DestructiveRole);
    QPushButton* keep = box.addButton(tr("Mantieni le modifiche"), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    // The question ran an event loop: the tab may have gone.
    if (!page || tabWidget->indexOf(page) < 0)
        return;
    if (box.clickedButton() == reload) {
        if (reloadDocumentFile(page))
            statusBar()->showMessage(tr("%1 è stato ricaricato.").arg(path), 8000);
        return;
    }
    statusBar()->showMessage(tr("Modifiche mantenute: %1 è diverso dal file su disco.").arg(path), 8000);
}
