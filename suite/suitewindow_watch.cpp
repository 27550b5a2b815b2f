// Documents of the suite window whose files other programs change or remove
// while they are open.
#include "suite/suitewindow.h"

#include "suite/suitelog.h"

#include "app/documentwatcher.h"
#include "app/messageboxes.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>

// Keeps open documents in step with their files on disk. trackDocumentFile registers a page with a
// watcher made on first use, whose handler passes changes to documentChangedOnDisk: a removed file
// makes the tab unsaved, an unmodified tab is reloaded, and a modified one is reloaded only if the
// user agrees. After a reload the page is registered again with the bytes just read; empty bytes
// go through trackFile instead.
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
    // The leading :: selects the free function; without it the member of the same name would hide
    // it. fileWatcher is still null if no file has been tracked.
    return ::mayWriteOverDiskChanges(fileWatcher, page, path, this, tr("Salva documento"));
}

bool SuiteWindow::reloadDocumentFile(QWidget* page)
{
    const QString path = page->property("filePath").toString();
    QByteArray bytes;
    QString reason;
    // Stops at the first failure, so the page is reloaded only after a successful read, and
    // tracking is renewed only when both succeed.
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

void SuiteWindow::markTabUnsaved(QWidget* page)
{
    // For a text page the document's modificationChanged signal updates the title; other pages
    // need the property and the title set here.
    if (auto* editor = page->findChild<QTextEdit*>(QStringLiteral("pageEditor"))) {
        editor->document()->setModified(true);
        return;
    }
    page->setProperty("modified", true);
    updateTitle(tabWidget->indexOf(page));
}

void SuiteWindow::documentChangedOnDisk(QObject* document, DiskChange change)
{
    // A QPointer, because the page can be deleted while the question below is open.
    const QPointer<QWidget> page = qobject_cast<QWidget*>(document);
    const int index = page ? tabWidget->indexOf(page) : -1;
    if (index < 0)
        return;
    const QString path = pathFor(index);

    if (change == DiskChange::Removed) {
        // The tab holds the only copy now: it counts as unsaved, so that
        // closing it asks, and a save writes the file again.
        markTabUnsaved(page);
        statusBar()->showMessage(tr("%1 è stato eliminato da un altro programma.").arg(path), 8000);
        tellFileRemoved(this, path);
        return;
    }

    if (!isModified(index)) {
        if (reloadDocumentFile(page))
            statusBar()->showMessage(tr("%1 è stato modificato da un altro programma ed è stato ricaricato.").arg(path),
                                     8000);
        return;
    }

    const bool reload = askReloadOverChanges(this, path);
    // The question ran an event loop: the tab may have gone.
    if (!page || tabWidget->indexOf(page) < 0)
        return;
    if (reload) {
        if (reloadDocumentFile(page))
            statusBar()->showMessage(tr("%1 è stato ricaricato.").arg(path), 8000);
        return;
    }
    // The document stays modified, so closing the tab still asks.
    statusBar()->showMessage(tr("Modifiche mantenute: %1 è diverso dal file su disco.").arg(path), 8000);
}
