// Opening documents in the suite window; the page-layout and Math files and
// the save command are in suitewindow_pagefiles.cpp.
#include "suite/suitewindow.h"

#include "suite/suitelog.h"

#include "app/messageboxes.h"
#include "app/recentfiles.h"
#include "diagrams/diagramfile.h"
#include "pages/pagelayoutfile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QPointer>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

namespace {

void openingFailed(QWidget* parent, const QString& title, const QString& reason)
{
    qCWarning(lcSuite) << "open failed:" << reason;
    showMessageBox(parent, QMessageBox::Warning, title, reason);
}

} // namespace

bool SuiteWindow::openFile(const QString& path)
{
    if (suiteMode() == SuiteMode::Zuzadivovero && path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
        showMessageBox(this, QMessageBox::Warning, tr("PDF non disponibile"),
                       tr("Questa compilazione di Corvala+ non include il modulo Qt PDF."));
        return false;
    }

    // Only regular files are documents: a pipe would block the window in
    // open(), a device would never end.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        openingFailed(this, tr("Apertura fallita"),
                       tr("%1 non è un file normale.").arg(path));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        openingFailed(this, tr("Apertura fallita"), file.errorString());
        return false;
    }
    // A document is never larger than this: a big file picked by mistake (a
    // video, a disk image) is refused before it fills the memory, and a file
    // that grows while it is read is read no further.
    const bool diagram = suiteMode() == SuiteMode::Ideaweb;
    const qint64 limit = diagram ? MaximumDiagramFileBytes : MaximumPageFileBytes;
    if (file.size() > limit) {
        openingFailed(this, tr("Apertura fallita"),
                       diagram ? diagramTooLargeReason(file.size()) : pageFileTooLargeReason(file.size()));
        return false;
    }
    const QByteArray bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError) {
        openingFailed(this, tr("Apertura fallita"), file.errorString());
        return false;
    }
    if (!diagram && bytes.size() > limit) {
        openingFailed(this, tr("Apertura fallita"), pageFileTooLargeReason(bytes.size()));
        return false;
    }

    const bool read = suiteMode() == SuiteMode::Ideaweb ? readDiagram(path, bytes) : readPageDocument(path, bytes);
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

bool SuiteWindow::readDiagram(const QString& path, const QByteArray& bytes)
{
    QJsonObject diagram;
    QString reason;
    switch (checkDiagramFile(bytes, &diagram, &reason, path)) {
    case DiagramFileCheck::NotJson:
        showMessageBox(this, QMessageBox::Warning, tr("Formato non valido"),
                       tr("Il diagramma deve essere un file Ideaweb JSON."));
        return false;
    case DiagramFileCheck::Unreadable:
        openingFailed(this, tr("Apertura fallita"), reason);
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
