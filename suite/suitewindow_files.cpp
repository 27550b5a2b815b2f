// Opening documents in the suite window; the page-layout and Math files and
// the save command are in suitewindow_pagefiles.cpp.
#include "suite/suitewindow.h"

#include "suite/suitelog.h"

#include "app/messageboxes.h"
#include "app/recentfiles.h"
#include "diagrams/diagramfile.h"
#include "pages/pageedit.h"
#include "pages/pagelayoutfile.h"

#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QJsonObject>
#include <QLayout>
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
    if (suiteMode() == SuiteMode::Zuzadivovero && path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return openPdfTab(path);

    QByteArray bytes;
    QString reason;
    if (!readDocumentFile(path, &bytes, &reason)) {
        openingFailed(this, tr("Apertura fallita"), reason);
        return false;
    }

    const bool read = suiteMode() == SuiteMode::Ideaweb ? readDiagram(path, bytes) : readPageDocument(path, bytes);
    if (!read)
        return false;

    const int index = tabWidget->currentIndex();
    QWidget* page = tabWidget->currentWidget();
    page->setProperty("filePath", path);
    page->setProperty("modified", false);
    trackDocumentFile(page, path, bytes);
    updateTitle(index);
    updateStatus();
    rememberRecentFile(path, suiteRecentFileLabel(suiteMode()));
    return true;
}

bool SuiteWindow::readDocumentFile(const QString& path, QByteArray* bytes, QString* reason)
{
    // Only regular files are documents: a pipe would block the window in
    // open(), a device would never end.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        *reason = tr("%1 non è un file normale.").arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return false;
    }
    // A document is never larger than this: a big file picked by mistake (a
    // video, a disk image) is refused before it fills the memory, and a file
    // that grows while it is read is read no further.
    const bool diagram = suiteMode() == SuiteMode::Ideaweb;
    const qint64 limit = diagram ? MaximumDiagramFileBytes : MaximumPageFileBytes;
    if (file.size() > limit) {
        *reason = diagram ? diagramTooLargeReason(file.size()) : pageFileTooLargeReason(file.size());
        return false;
    }
    *bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError) {
        *reason = file.errorString();
        return false;
    }
    if (!diagram && bytes->size() > limit) {
        *reason = pageFileTooLargeReason(bytes->size());
        return false;
    }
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
    buildDiagram(diagram, diagramView(), path);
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

bool SuiteWindow::reloadPage(QWidget* page, const QString& path, const QByteArray& bytes, QString* reason)
{
    if (suiteMode() != SuiteMode::Ideaweb) {
        auto* editor = page->findChild<QTextEdit*>(QStringLiteral("pageEditor"));
        if (!editor)
            return false;
        if (!loadPageDocument(
                editor, suiteMode() == SuiteMode::Zuzadivovero, path, bytes,
                [editor](const QTextCursor& image, int mode) { return wrapPageImage(editor, image, mode); },
                reason))
            return false;
        editor->document()->setModified(false);
        page->setProperty("modified", false);
        if (page == tabWidget->currentWidget())
            syncZuzadivoveroPageControls();
        return true;
    }

    QJsonObject diagram;
    switch (checkDiagramFile(bytes, &diagram, reason, path)) {
    case DiagramFileCheck::NotJson:
        *reason = tr("Il diagramma deve essere un file Ideaweb JSON.");
        return false;
    case DiagramFileCheck::Unreadable:
        return false;
    case DiagramFileCheck::Readable:
        break;
    }
    // The old drawing goes with its scene and view; the file is built into a
    // new pair, as an opened file is.
    page->setProperty("loading", true);
    if (auto* oldView = page->findChild<QGraphicsView*>(QStringLiteral("diagramView"))) {
        if (QGraphicsScene* oldScene = oldView->scene()) {
            QObject::disconnect(oldScene, nullptr, this, nullptr);
            oldScene->setParent(nullptr);
            oldScene->deleteLater();
        }
        page->layout()->removeWidget(oldView);
        oldView->hide();
        oldView->setParent(nullptr);
        oldView->deleteLater();
    }
    newDiagramPage(page);
    buildDiagram(diagram, page->findChild<QGraphicsView*>(QStringLiteral("diagramView")), path);
    if (page == tabWidget->currentWidget())
        syncMindViewControls();
    QPointer<QWidget> guard(page);
    QTimer::singleShot(0, page, [this, guard] {
        guard->setProperty("loading", false);
        guard->setProperty("modified", false);
        updateTitle(tabWidget->indexOf(guard));
    });
    page->setProperty("modified", false);
    return true;
}
