// PDF tabs of the page-layout window: a PDF opens in a tab of its own with a
// view of its pages; the commands that need a page editor are disabled while
// such a tab is current.
#include "suite/suitewindow.h"

#include "app/messageboxes.h"
#include "app/recentfiles.h"
#include "suite/pdfview.h"
#include "suite/suitelog.h"

#include <QAction>
#include <QFileInfo>
#include <QFontComboBox>
#include <QMenu>
#include <QPdfDocument>
#include <QPdfView>
#include <QTabWidget>
#include <QToolBar>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

QPdfView* SuiteWindow::pdfView() const
{
    QWidget* page = tabWidget->currentWidget();
    return page ? page->findChild<QPdfView*>(QStringLiteral("pdfView")) : nullptr;
}

bool SuiteWindow::openPdfTab(const QString& path)
{
    // Reading a large PDF takes a while: it is read off the window's thread.
    QPdfDocument* read = nullptr;
    QString reason;
    QThread* here = thread();
    const bool ran = runPdfWork(tr("Apertura del PDF in corso..."),
                                [&] { read = loadPdfForViewing(path, here, &reason); });
    std::unique_ptr<QPdfDocument> loaded(read);
    if (!ran)
        return false;
    if (!loaded) {
        qCWarning(lcSuite) << "PDF open failed:" << path << reason;
        showMessageBox(this, QMessageBox::Warning, tr("Apertura PDF fallita"),
                       tr("Impossibile aprire %1.\n%2").arg(QFileInfo(path).fileName(), reason));
        return false;
    }
    auto* page = new PdfTabPage;
    QPdfDocument* document = loaded.release();
    document->setParent(page);
    document->setObjectName(QStringLiteral("pdfDocument"));
    page->setStyleSheet(QStringLiteral("background: #e9eef5;"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(createPdfView(document, page));
    page->setProperty("filePath", path);
    page->setProperty("modified", false);
    page->setProperty("tabPinned", false);
    page->setProperty("tabReadOnly", false);

    const int index = tabWidget->addTab(page, QFileInfo(path).fileName());
    installZuzadivoveroTabControls(index);
    tabWidget->setCurrentIndex(index);
    updateTitle(index);
    updateStatus();
    updatePdfTabCommands();
    rememberRecentFile(path, suiteRecentFileLabel(suiteMode()));
    return true;
}

// A PDF tab has no page editor: the commands that edit, format or export a
// page-layout document are disabled while it is current. Zoom, printing,
// the PDF menu, the tabs and the audio commands (which say themselves why
// they need a document) stay.
void SuiteWindow::updatePdfTabCommands()
{
    if (suiteMode() != SuiteMode::Zuzadivovero)
        return;
    const bool pageCommands = pdfView() == nullptr;
    for (QMenu* menu : {editMenu, formatMenu, toolsMenu, findChild<QMenu*>(QStringLiteral("impInsertMenu")),
                        findChild<QMenu*>(QStringLiteral("impReferencesMenu")),
                        findChild<QMenu*>(QStringLiteral("impLayoutMenu"))}) {
        if (menu)
            menu->menuAction()->setEnabled(pageCommands);
    }
    const QList<QAction*> actions = {
        saveAction,      saveAsAction,   undoAction,      redoAction,       cutAction,
        copyAction,      pasteAction,    boldAction,      italicAction,     underlineAction,
        textColorAction, alignLeftAction, alignCenterAction, alignRightAction, justifyAction,
        findChild<QAction*>(QStringLiteral("impExportPdfAction")),
        findChild<QAction*>(QStringLiteral("pdfCreateAction")),
    };
    for (QAction* action : actions) {
        if (action)
            action->setEnabled(pageCommands);
    }
    for (const char* name : {"impTextToolbar", "impInsertToolbar", "impLayoutToolbar", "impParagraphToolbar",
                             "impPageToolbar"}) {
        if (auto* bar = findChild<QToolBar*>(QLatin1String(name)))
            bar->setEnabled(pageCommands);
    }
}
