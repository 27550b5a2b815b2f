// Opening documents in the suite window.
#include "suite/suitewindow.h"

#include "app/messageboxes.h"
#include "app/recentfiles.h"
#include "suite/diagramfile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QPointer>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

namespace {

// Word (OLE2 compound file) and OpenDocument/Office Open XML (ZIP) files are
// binary: read as text they would fill the page with garbage.
bool isBinaryOfficeFile(const QByteArray& bytes)
{
    static const QByteArray ole2("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    static const QByteArray zip("PK\x03\x04", 4);
    static const QByteArray emptyZip("PK\x05\x06", 4);
    return bytes.startsWith(ole2) || bytes.startsWith(zip) || bytes.startsWith(emptyZip);
}

bool opensAsHtml(const QString& path)
{
    static const QStringList htmlSuffixes = {
        QStringLiteral("html"), QStringLiteral("htm"), QStringLiteral("cvl"),
        QStringLiteral("doc"), QStringLiteral("ods"), QStringLiteral("cvx"),
    };
    return htmlSuffixes.contains(QFileInfo(path).suffix().toLower());
}

} // namespace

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
    QJsonObject diagram;
    QString reason;
    switch (checkDiagramFile(bytes, &diagram, &reason)) {
    case DiagramFileCheck::NotJson:
        showMessageBox(this, QMessageBox::Warning, tr("Formato non valido"),
                       tr("Il diagramma deve essere un file Ideaweb JSON."));
        return false;
    case DiagramFileCheck::Unreadable:
        showMessageBox(this, QMessageBox::Warning, tr("Apertura fallita"), reason);
        return false;
    case DiagramFileCheck::Readable:
        break;
    }

    newDocument();
    QPointer<QWidget> page = tabWidget->currentWidget();
    page->setProperty("loading", true);
    buildDiagram(diagram, diagramView());
    syncMindViewControls();
    // What reading added reaches the tab while "loading" holds; the tab
    // starts unmodified once control is back in the event loop.
    QTimer::singleShot(0, page, [this, page] {
        page->setProperty("loading", false);
        page->setProperty("modified", false);
        updateTitle(tabWidget->indexOf(page));
    });
    return true;
}

bool SuiteWindow::readPageDocument(const QString& path, const QByteArray& bytes)
{
    if (isBinaryOfficeFile(bytes)) {
        showMessageBox(this, QMessageBox::Warning, tr("Apertura fallita"),
                       tr("%1 è un documento binario (Word o OpenDocument): aprirlo come testo lo "
                          "danneggerebbe.")
                           .arg(QFileInfo(path).fileName()));
        return false;
    }

    newDocument();
    QTextEdit* editor = textEditor();
    const QString text = QString::fromUtf8(bytes);
    if (opensAsHtml(path))
        editor->setHtml(text);
    else
        editor->setPlainText(text);
    editor->document()->setModified(false);
    return true;
}

// The open and save commands and their dialogs are not built yet: "Apri..."
// changes nothing and no document is saved, which callers see as a refusal.
void SuiteWindow::openDocument() {}

bool SuiteWindow::save(int index, bool saveAs)
{
    Q_UNUSED(index);
    Q_UNUSED(saveAs);
    return false;
}
