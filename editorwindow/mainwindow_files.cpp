// Files of the text editor window: open, save, encodings, languages,
// printing and PDF export.
#include "editorwindow/mainwindow.h"

#include "app/messageboxes.h"
#include "app/recentfiles.h"
#include "audio/audiolinks.h"
#include "editing/editor.h"
#include "editing/textencoding.h"

#include <QAction>
#include <QFile>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>

bool MainWindow::openFile(const QString& path)
{
    if (path.isEmpty())
        return false;

    for (int i = 0; i < tabs->count(); ++i) {
        if (documentPath(i) == path) {
            tabs->setCurrentIndex(i);
            rememberRecentFile(path, QStringLiteral("Corvala+"));
            return true;
        }
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showMessageBox(dialogParent(), QMessageBox::Critical, tr("Open failed"), file.errorString());
        forgetRecentFile(path);
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        showMessageBox(dialogParent(), QMessageBox::Critical, tr("Open failed"), file.errorString());
        return false;
    }

    const TextEncoding encoding = detectEncoding(bytes);
    QString text;
    if (!decodeText(bytes, encoding, &text)) {
        showMessageBox(dialogParent(), QMessageBox::Critical, tr("Errore di codifica"),
                       tr("Impossibile leggere il file come %1.").arg(encodingName(encoding)));
        return false;
    }

    // Older documents link their recordings inline; they open with labels
    // instead, and the tab shows the change as unsaved.
    QString migrated = text;
    QString error;
    if (migrateLegacyAudioLinks(path, &migrated, &error)) {
        if (migrated != text) {
            const int index = addDocument(path, migrated, false, encoding);
            if (auto* editor = qobject_cast<QTextEdit*>(tabs->widget(index)))
                editor->document()->setModified(true);
            updateTabTitle(index);
            rememberRecentFile(path, QStringLiteral("Corvala+"));
            return true;
        }
    } else if (!error.isEmpty()) {
        statusBar()->showMessage(error, 8000);
    }

    addDocument(path, text, false, encoding);
    rememberRecentFile(path, QStringLiteral("Corvala+"));
    return true;
}

// The commands below are wired to their menus but not built yet: each does
// nothing, and the ones that report a result report failure.

void MainWindow::openDocument()
{
}

bool MainWindow::saveDocument(int index, bool saveAs)
{
    Q_UNUSED(index);
    Q_UNUSED(saveAs);
    return false;
}

void MainWindow::saveAllDocuments()
{
}

void MainWindow::refreshRecentFilesMenu()
{
}

void MainWindow::selectEncoding(TextEncoding encoding)
{
    Q_UNUSED(encoding);
    // The action the user checked goes back to the document's encoding.
    updateEncodingControls();
}

void MainWindow::convertEncoding(TextEncoding encoding)
{
    Q_UNUSED(encoding);
}

void MainWindow::selectLanguage(int index)
{
    Q_UNUSED(index);
    // The action the user checked goes back to the document's language.
    updateLanguageControls();
}

void MainWindow::printDocument()
{
}

void MainWindow::exportPdf()
{
}

void MainWindow::updateEncodingControls()
{
    const Editor* editor = currentEditor();
    for (int value = 0; value < encodingActions.size(); ++value) {
        QAction* action = encodingActions.at(value);
        action->setEnabled(editor);
        if (editor && int(editor->encoding) == value)
            action->setChecked(true);
    }
}

void MainWindow::updateLanguageControls()
{
    const Editor* editor = currentEditor();
    plainTextAction->setEnabled(editor);
    plainTextAction->setChecked(editor && editor->languageIndex < 0);
    for (int index = 0; index < languageActions.size(); ++index) {
        QAction* action = languageActions.at(index);
        action->setEnabled(editor);
        action->setChecked(editor && editor->languageIndex == index);
    }
}
