// Opening files in the text editor window.
#include "editorwindow/mainwindow.h"

#include "app/messageboxes.h"
#include "app/recentfiles.h"
#include "audio/audiolinks.h"
#include "editing/textencoding.h"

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
