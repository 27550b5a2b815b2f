// Videos of page-layout documents: inserting and playing them.
#include "suite/suitewindow.h"

#include "app/messageboxes.h"
#include "pages/pagevideo.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QTabWidget>
#include <QTextEdit>

// Inserts videos into the current document and plays them from their links. The two choosers, one
// for a file and one for an address, first check that the text may be edited, then hand what the
// user gave to insertZuzadivoveroVideo, which checks again before inserting. Playing is a separate
// path: resolveVideoLink sorts the link by kind, and it ends in the system's URL handler, a player
// dialog or a message.
void SuiteWindow::chooseZuzadivoveroVideoFile()
{
    if (!editableTextEditor())
        return;
    const QString path = QFileDialog::getOpenFileName(this, tr("Inserisci video"), QString(),
                                                      tr("Video (*.mp4 *.mov *.m4v *.webm *.avi *.mkv);;Tutti i file (*)"));
    if (!path.isEmpty())
        insertZuzadivoveroVideo(path, false);
}

void SuiteWindow::askZuzadivoveroYouTubeVideo()
{
    if (!editableTextEditor())
        return;
    bool accepted = false;
    const QString address =
        QInputDialog::getText(this, tr("Video YouTube"), tr("Indirizzo del video:"), QLineEdit::Normal, QString(), &accepted)
            .trimmed();
    if (accepted && !address.isEmpty())
        insertZuzadivoveroVideo(address, true);
}

void SuiteWindow::insertZuzadivoveroVideo(const QString& source, bool online)
{
    // Asked again because the chooser's dialog ran an event loop, during which the current tab or
    // its read-only state can have changed.
    QTextEdit* editor = editableTextEditor();
    if (!editor || source.isEmpty())
        return;
    // InvalidAddress is the one result told to the user here.
    if (insertPageVideo(editor, source, online) == VideoInsertResult::InvalidAddress)
        showMessageBox(this, QMessageBox::Warning, tr("Video YouTube"), tr("Inserisci un indirizzo YouTube valido."));
}

void SuiteWindow::playZuzadivoveroVideo(const QString& link)
{
    const VideoLinkTarget target = resolveVideoLink(link, pathFor(tabWidget->currentIndex()));
    switch (target.kind) {
    case VideoLinkTarget::Online:
        QDesktopServices::openUrl(youTubeWatchUrl(target.id));
        break;
    case VideoLinkTarget::Local: {
        // Only a regular file is played: a pipe or a device would never end.
        if (!QFileInfo(target.path).isFile()) {
            showMessageBox(this, QMessageBox::Warning, tr("Video"), tr("File video non trovato: %1").arg(target.path));
            break;
        }
        // The player lives on the stack and exec() blocks, so it is gone before this method
        // returns.
        VideoPlayerDialog player(target.path, this);
        player.exec();
        break;
    }
    case VideoLinkTarget::Malformed:
        showMessageBox(this, QMessageBox::Warning, tr("Video"), tr("Collegamento video non valido."));
        break;
    case VideoLinkTarget::Other:
        break;
    }
}
