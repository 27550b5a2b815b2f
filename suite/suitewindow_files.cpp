// Opening documents in the suite window; the page-layout and Math files and
// the save command are in suitewindow_pagefiles.cpp.
#include "suite/suitewindow.h"

#include "app/messageboxes.h"
#include "app/recentfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

bool SuiteWindow::openFile(const QString& path)
{
    if (suiteMode() == SuiteMode::Zuzadivovero && path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
        showMessageBox(this, QMessageBox::Warning, tr("PDF non disponibile"),
                       tr("Questa compilazione di Corvala+ non include il modulo Qt PDF."));
        return false;
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showMessageBox(this, QMessageBox::Warning, tr("Apertura fallita"), file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        showMessageBox(this, QMessageBox::Warning, tr("Apertura fallita"), file.errorString());
        return false;
    }

    const bool read = suiteMode() == SuiteMode::Ideaweb ? readDiagram(bytes) : readPageDocument(path, bytes);
    if (!read)
        return false;

    const int index = tabWidget->currentIndex();
    QWidget* page = tabWidget->currentWidget();
    page->setProperty("filePath", path);
    page->setProperty("modified", false);
    updateTitle(index);
    updateStatus();
    rememberRecentFile(path, suiteRecentFileLabel(suiteMode()));
    return true;
}

bool SuiteWindow::readDiagram(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject()) {
        showMessageBox(this, QMessageBox::Warning, tr("Formato non valido"),
                       tr("Il diagramma deve essere un file Ideaweb JSON."));
        return false;
    }

    newDocument();
    QPointer<QWidget> page = tabWidget->currentWidget();
    page->setProperty("loading", true);
    // The scene reports the items added while reading only after control
    // returns to the event loop; the tab stays unmodified until then.
    QTimer::singleShot(0, page, [this, page] {
        page->setProperty("loading", false);
        page->setProperty("modified", false);
        updateTitle(tabWidget->indexOf(page));
    });
    return true;
}
