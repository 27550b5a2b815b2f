// Find and replace in the current document.
#include "editorwindow/mainwindow.h"

#include "editing/editor.h"
#include "editorwindow/textsearch.h"

#include <QInputDialog>
#include <QPointer>
#include <QStatusBar>
#include <QTextCursor>

void MainWindow::findText()
{
    Editor* editor = currentEditor();
    if (!editor)
        return;
    const QPointer<Editor> target(editor);
    const QString selected = editor->textCursor().selectedText();
    bool ok = false;
    const QString text = QInputDialog::getText(this, tr("Find"), tr("Text to find:"), QLineEdit::Normal,
                                               selected.isEmpty() ? lastSearchText : selected, &ok);
    if (!ok || text.isEmpty() || !target)
        return;
    lastSearchText = text;

    if (target->find(text))
        return;
    // Wrap around: once more from the top.
    target->moveCursor(QTextCursor::Start);
    if (!target->find(text))
        statusBar()->showMessage(tr("Text not found"), 3000);
}

void MainWindow::replaceText()
{
    Editor* editor = currentEditor();
    if (!editor)
        return;
    const QPointer<Editor> target(editor);
    bool ok = false;
    const QString text = QInputDialog::getText(this, tr("Replace All"), tr("Text to find:"), QLineEdit::Normal,
                                               lastSearchText, &ok);
    if (!ok || text.isEmpty())
        return;
    const QString replacement =
        QInputDialog::getText(this, tr("Replace All"), tr("Replace with:"), QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return;
    lastSearchText = text;
    if (!target)
        return;

    // A read-only document is not changed.
    if (target->isReadOnly()) {
        statusBar()->showMessage(tr("Documento in sola lettura: nessuna sostituzione"), 3000);
        return;
    }
    const int count = replaceAllInDocument(target->document(), text, replacement);
    statusBar()->showMessage(tr("Replaced %1 occurrence(s)").arg(count), 3000);
}
