// Find and replace in the current document.
#include "editorwindow/mainwindow.h"

#include "editing/editor.h"
#include "editorwindow/textsearch.h"

#include <QInputDialog>
#include <QPointer>
#include <QStatusBar>
#include <QTextCursor>

// Asks for a text in a modal prompt, then either selects the next match or replaces all matches in
// the current editor's document. Both methods share lastSearchText, so a text confirmed in one
// prompt can be offered by the other. Each holds the editor in a QPointer, because a prompt runs
// its own event loop in which the editor may be deleted.
void MainWindow::findText()
{
    Editor* editor = currentEditor();
    if (!editor)
        return;
    const QPointer<Editor> target(editor);
    const QString selected = selectedLineText(editor->textCursor());
    bool ok = false;
    const QString text = QInputDialog::getText(this, tr("Trova"), tr("Testo da cercare:"), QLineEdit::Normal,
                                               selected.isEmpty() ? lastSearchText : selected, &ok);
    if (!ok || text.isEmpty() || !target)
        return;
    lastSearchText = text;

    // A line shown cut into display pieces is searched whole.
    QTextCursor found = findInDocument(target->document(), text, target->textCursor());
    if (found.isNull()) {
        // Wrap around: once more from the top.
        target->moveCursor(QTextCursor::Start);
        // The cursor is read again because moveCursor has just changed it; the start position of
        // the first search is no longer the right one.
        found = findInDocument(target->document(), text, target->textCursor());
    }
    if (found.isNull()) {
        statusBar()->showMessage(tr("Testo non trovato"), 3000);
        return;
    }
    target->setTextCursor(found);
    target->ensureCursorVisible();
}

void MainWindow::replaceText()
{
    Editor* editor = currentEditor();
    if (!editor)
        return;
    const QPointer<Editor> target(editor);
    bool ok = false;
    const QString text = QInputDialog::getText(this, tr("Sostituisci tutto"), tr("Testo da cercare:"), QLineEdit::Normal,
                                               lastSearchText, &ok);
    if (!ok || text.isEmpty())
        return;
    const QString replacement =
        QInputDialog::getText(this, tr("Sostituisci tutto"), tr("Sostituisci con:"), QLineEdit::Normal, QString(), &ok);
    // Only a cancel stops here. An empty replacement goes on, unlike an empty search text, so that
    // matches can be deleted.
    if (!ok)
        return;
    // Stored before the checks below, so the text is offered next time even when nothing gets
    // replaced.
    lastSearchText = text;
    if (!target)
        return;

    // A read-only document is not changed.
    if (target->isReadOnly()) {
        statusBar()->showMessage(tr("Documento in sola lettura: nessuna sostituzione"), 3000);
        return;
    }
    const int count = replaceAllInDocument(target->document(), text, replacement);
    statusBar()->showMessage(tr("Occorrenze sostituite: %1").arg(count), 3000);
}
