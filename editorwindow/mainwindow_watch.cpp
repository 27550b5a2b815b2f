// Files of the text editor window that other programs change or remove
// while they are open.
#include "editorwindow/mainwindow.h"

#include "app/documentwatcher.h"
#include "app/messageboxes.h"
#include "editing/editor.h"

#include <QFileInfo>
#include <QPointer>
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

void MainWindow::trackDocumentFile(Editor* editor, const QString& path, const FileIdentity& identity,
                                   const QByteArray& hash)
{
    if (!fileWatcher) {
        fileWatcher = new DocumentFileWatcher(this);
        fileWatcher->setHandler(
            [this](QObject* document, DiskChange change) { documentChangedOnDisk(document, change); });
    }
    fileWatcher->trackRead(editor, path, identity, hash);
}

bool MainWindow::mayWriteOverDiskChanges(Editor* editor, const QString& target)
{
    return ::mayWriteOverDiskChanges(fileWatcher, editor, target, dialogParent(), tr("Salva file"));
}

void MainWindow::documentChangedOnDisk(QObject* document, DiskChange change)
{
    const QPointer<Editor> editor = dynamic_cast<Editor*>(document);
    const int index = editor ? tabs->indexOf(editor) : -1;
    if (index < 0)
        return;
    const QString path = documentPath(index);

    if (change == DiskChange::Removed) {
        // The tab holds the only copy now: it counts as unsaved, so that
        // closing it asks, and a save writes the file again.
        editor->document()->setModified(true);
        statusBar()->showMessage(tr("%1 è stato eliminato da un altro programma.").arg(path), 8000);
        tellFileRemoved(dialogParent(), path);
        return;
    }

    if (!hasUnsavedChanges(editor)) {
        if (reloadDocument(index))
            statusBar()->showMessage(tr("%1 è stato modificato da un altro programma ed è stato ricaricato.").arg(path),
                                     8000);
        return;
    }

    const bool reload = askReloadOverChanges(dialogParent(), path);
    // The question ran an event loop: the tab may have gone or moved.
    const int now = editor ? tabs->indexOf(editor) : -1;
    if (now < 0)
        return;
    if (reload) {
        if (reloadDocument(now))
            statusBar()->showMessage(tr("%1 è stato ricaricato.").arg(path), 8000);
        return;
    }
    statusBar()->showMessage(tr("Modifiche mantenute: %1 è diverso dal file su disco.").arg(path), 8000);
}
