// Opening files in the text editor window.
#include "editorwindow/mainwindow.h"

#include "app/messageboxes.h"
#include "app/recentfiles.h"

#include <QFile>
#include <QStringDecoder>
#include <QTabWidget>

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

    // Stateless, so that a sequence cut off at the end of the file counts as invalid.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        showMessageBox(dialogParent(), QMessageBox::Critical, tr("Errore di codifica"),
                       tr("Impossibile leggere il file come %1.").arg(QStringLiteral("UTF-8")));
        return false;
    }

    addDocument(path, text, false, TextEncoding::Utf8);
    rememberRecentFile(path, QStringLiteral("Corvala+"));
    return true;
}
