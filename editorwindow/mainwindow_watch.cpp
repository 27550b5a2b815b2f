// Files of the text editor window that other programs change or remove
// while they are open.
#include "editorwindow/mainwindow.h"

#include "app/documentwatcher.h"
#include "app/messageboxes.h"
#include "editing/editor.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextDocument>

namespace {

bool hasUnsavedChanges(const Editor* editor)
{
    return editor->document()->isModified() || editor->encodingChanged;
}

} // namespace

void MainWindow::trackDocumentFile(Editor* editor, const QString& path, const QByteArray& bytes)
{
    if (!fileWatcher) {
        fileWatcher = new DocumentFileWatcher(this);
        fileWatcher->setHandler(
            [this](QObject* document, DiskChange change) { documentChangedOnDisk(document, change); });
    }
    fileWatcher->track(editor, path, bytes);
}

bool MainWindow::mayWriteOverDiskChanges(Editor* editor, const QString& target)
{
    if (!fileWatcher || !fileWatcher->isTracked(editor)
        || fileWatcher->trackedPath(editor) != QFileInfo(target).absoluteFilePath())
        return true;
    switch (fileWatcher->changeOnDisk(editor)) {
    case DiskChange::None:
        return true;
    case DiskChange::Modified:
        return askYesNo(this, tr("Salva file"),
                        tr("Il file %1 è stato modificato da un altro programma dopo l'ultima lettura. "
                           "Sovrascriverlo con questo documento?")
                            .arg(target));
    case DiskChange::Removed:
        return askYesNo(this, tr("Salva file"),
                        tr("Il file %1 è stato eliminato da un altro programma. Ricrearlo con questo documento?")
                            .arg(target));
    }
    return false;
}

void MainWindow::documentChangedOnDisk(QObject* document, DiskChange change)
{
    const QPointer<Editor> editor = dynamic_cast<Editor*>(document);
    const int index = editor ? tabs->indexOf(editor) : -1;
    if (index < 0)
        return;
    const QString path = documentPath(index);

    if (change == DiskChange::Removed) {
        statusBar()->showMessage(tr("%1 è stato eliminato da un altro programma.").arg(path), 8000);
        showMessageBox(dialogParent(), QMessageBox::Warning, tr("File eliminato"),
                       tr("Il file %1 è stato eliminato o spostato da un altro programma. Il documento resta "
                          "aperto; salvandolo ti verrà chiesto se ricrearlo.")
                           .arg(path));
        return;
    }

    if (!hasUnsavedChanges(editor)) {
        if (reloadDocument(index))
            statusBar()->showMessage(tr("%1 è stato modificato da un altro programma ed è stato ricaricato.").arg(path),
                                     8000);
        return;
    }

    QMessageBox box(QMessageBox::Question, tr("File modificato"),
                    tr("Il file %1 è stato modificato da un altro programma, ma il documento ha modifiche non "
                       "salvate. Ricaricare il file perdendo le modifiche, o mantenere le modifiche?")
                        .arg(path),
                    QMessageBox::NoButton, dialogParent());
    box.setTextFormat(Qt::PlainText);
    QPushButton* reload = box.addButton(tr("Ricarica e perdi le modifiche"), QMessageBox::DestructiveRole);
    QPushButton* keep = box.addButton(tr("Mantieni le modifiche"), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    // The question ran an event loop: the tab may have gone or moved.
    const int now = editor ? tabs->indexOf(editor) : -1;
    if (now < 0)
        return;
    if (box.clickedButton() == reload) {
        if (reloadDocument(now))
            statusBar()->showMessage(tr("%1 è stato ricaricato.").arg(path), 8000);
        return;
    }
    statusBar()->showMessage(tr("Modifiche mantenute: %1 è diverso dal file su disco.").arg(path), 8000);
}
