// Document tabs of the suite window: creation, titles, status line, closing.
#include "suite/suitewindow.h"
#include "suite/suitewindow_p.h"
#include "pages/pagelayoutsheet.h"
#include "pages/blockwordcount.h"

#include "diagrams/diagramview.h"

#include "audio/dictationcontroller.h"
#include "audio/recordingcontroller.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Builds the tabs of the suite window, keeps their titles and the status line current, and closes
// them. A tab is a page widget in tabWidget that carries its state as dynamic properties
// (filePath, modified, tabPinned, tabReadOnly), while its editor or view is found by object name.
// A text page takes its unsaved state from its QTextDocument, other pages from the modified
// property; isModified hides the difference, and titles and save questions go through it.
// updateStatus describes the current tab and, outside Ideaweb, also switches the document
// commands.
const char HeaderStyle[] = "QLineEdit { border: 0; border-bottom: 1px solid #c7d6e6; background: transparent; "
                           "color: #526b85; padding: 5px 2px; }";
const char FooterStyle[] = "QLineEdit { border: 0; border-top: 1px solid #c7d6e6; background: transparent; "
                           "color: #526b85; padding: 5px 2px; }";

// The scene's QObject parent is expected to be its tab page. Null for a null scene or for a parent
// that is not a widget.
QWidget* pageOfScene(QGraphicsScene* scene)
{
    return scene ? qobject_cast<QWidget*>(scene->parent()) : nullptr;
}

} // namespace

// Finds the window from the scene alone: scene parent, then page, then the page's top-level
// widget. Does nothing if one of these steps fails.
void markDiagramModified(QGraphicsScene* scene)
{
    QWidget* page = pageOfScene(scene);
    if (!page)
        return;
    if (auto* window = dynamic_cast<SuiteWindow*>(page->window()))
        window->markTabModified(page);
}

// For pages without a text document: the property set here is what isModified reads for them.
// While the page's loading property is true, changes do not mark the tab.
void SuiteWindow::markTabModified(QWidget* page)
{
    // Dragging reports every step: a tab already marked keeps its text.
    if (page->property("modified").toBool() || page->property("loading").toBool())
        return;
    const int index = tabWidget->indexOf(page);
    if (index < 0)
        return;
    // Set before updateTitle, which asks isModified whether to add the star.
    page->setProperty("modified", true);
    updateTitle(index);
}

void SuiteWindow::newDocument()
{
    auto* page = new QWidget(tabWidget);
    page->setStyleSheet(QStringLiteral("background: #e9eef5;"));
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);

    // The content is built before the page becomes a tab: a modification signal sent meanwhile
    // reaches updateTitle with index -1 and is ignored there.
    if (suiteMode() == SuiteMode::Ideaweb)
        newDiagramPage(page);
    else
        newPageSheet(page);

    page->setProperty("filePath", QString());
    page->setProperty("modified", false);
    page->setProperty("tabPinned", false);
    page->setProperty("tabReadOnly", false);

    const int index = tabWidget->addTab(page, tr("Senza titolo"));
    if (suiteMode() == SuiteMode::Zuzadivovero)
        installZuzadivoveroTabControls(index);
    // updateStatus describes the current tab, so the new one must be current first.
    tabWidget->setCurrentIndex(index);
    updateStatus();
}

void SuiteWindow::newDiagramPage(QWidget* page)
{
    QGraphicsScene* scene = createDiagramScene(page);
    scene->setBackgroundBrush(QColor(QStringLiteral("#e9eef5")));
    addNewDiagramItems(scene);

    QGraphicsView* view = createDiagramView(scene, page);
    view->setObjectName(QStringLiteral("diagramView"));
    view->setRenderHint(QPainter::Antialiasing);
    view->setDragMode(QGraphicsView::RubberBandDrag);
    copyMindViewControls(view);
    // Without an orientation action the page is portrait.
    configureDiagramPage(view, paperSizeCombo->currentText(),
                         mindOrientationAction && mindOrientationAction->isChecked());
    // Once more when the view has its final size.
    QTimer::singleShot(0, view, [view] {
        // Reads paper and orientation back from the view, not from the window's controls. The view
        // is also the timer's context, so nothing runs if it is destroyed first.
        configureDiagramPage(view, view->property("paperFormat").toString(), view->property("landscape").toBool());
    });
    page->layout()->addWidget(view);

    // The scene's own change signal also reports repaints, selection and
    // hover, so it does not mark the tab: content changes do, through
    // markDiagramModified.
    connect(scene, &QGraphicsScene::selectionChanged, this, [this] { updateMindTextControls(); });
}

void SuiteWindow::newPageSheet(QWidget* page)
{
    const bool layoutMode = suiteMode() == SuiteMode::Zuzadivovero;

    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(false);
    scroll->setAlignment(Qt::AlignHCenter);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { border: 0; background: #e9eef5; }"));

    // Has no parent until scroll->setWidget takes ownership of it below.
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("pagePaper"));
    const QString paper = paperSizeCombo->currentText();
    sheet->setProperty("paperFormat", paper);
    sheet->setProperty("landscape", false);
    // The margin goes to all four sides, as a reopened document and the
    // printed page have it.
    const int margin = 78;
    sheet->setProperty("margin", margin);
    sheet->setProperty("headerVisible", false);
    sheet->setProperty("footerVisible", false);
    sheet->setProperty("pageNumbersVisible", false);
    // Any paper name other than A3 gets the 794 by 1123 sheet.
    sheet->setFixedSize(paper == QLatin1String("A3") ? QSize(1123, 1587) : QSize(794, 1123));
    // Each style names the widget it is for: without a selector it would go
    // to every child too, boxing the footer row and its page number and
    // hiding the handle of the editor's scroll bar.
    sheet->setStyleSheet(QStringLiteral("#pagePaper { background: white; border: 1px solid #cad5e2; } "
                                        "#impFooterRow, #impPageNumberLabel { background: white; }"));
    auto* sheetLayout = new QVBoxLayout(sheet);
    // The margins take 2 x 78 = 156 pixels from each dimension: a 794 by 1123 sheet leaves about
    // 638 by 967 for the header, text and footer rows together.
    sheetLayout->setContentsMargins(margin, margin, margin, margin);

    QLineEdit* header = nullptr;
    if (layoutMode) {
        header = new QLineEdit(sheet);
        header->setObjectName(QStringLiteral("impHeaderEdit"));
        header->setPlaceholderText(tr("Scrivi l'intestazione"));
        header->setStyleSheet(QString::fromLatin1(HeaderStyle));
        sheetLayout->addWidget(header);
    }

    QTextEdit* editor = createPageEditor(sheet);
    QTextDocument* document = editor->document();
    document->setProperty("endnoteCount", 0);
    // textEditor and isModified find the editor by this name; under another one the page would
    // pass for a page without text.
    editor->setObjectName(QStringLiteral("pageEditor"));
    editor->setFrameShape(QFrame::NoFrame);
    editor->setStyleSheet(QStringLiteral("#pageEditor { background: white; border: 0; color: #172b47; }"));
    editor->setFont(QFont(QStringLiteral("Arial"), 12));
    editor->setAcceptRichText(true);
    sheetLayout->addWidget(editor);
    // A click on the margins or between the sheet's rows goes to the text,
    // so what the user types next is not lost.
    sheet->setFocusPolicy(Qt::ClickFocus);
    sheet->setFocusProxy(editor);

    if (layoutMode) {
        auto* footerRow = new QWidget(sheet);
        footerRow->setObjectName(QStringLiteral("impFooterRow"));
        auto* footerLayout = new QHBoxLayout(footerRow);
        footerLayout->setContentsMargins(0, 0, 0, 0);
        auto* footer = new QLineEdit(footerRow);
        footer->setObjectName(QStringLiteral("impFooterEdit"));
        footer->setPlaceholderText(tr("Scrivi il piè di pagina"));
        footer->setStyleSheet(QString::fromLatin1(FooterStyle));
        footerLayout->addWidget(footer, 1);
        auto* pageNumber = new QLabel(tr("Pagina 1"), footerRow);
        pageNumber->setObjectName(QStringLiteral("impPageNumberLabel"));
        pageNumber->setStyleSheet(QStringLiteral("color: #526b85; padding: 5px 2px;"));
        footerLayout->addWidget(pageNumber);
        sheetLayout->addWidget(footerRow);
        // Comes after the header, the footer and the page number have their names, and before the
        // connections below, so text it might set does not mark the document.
        refreshZuzadivoveroPageElements(sheet);
        // Header and footer text lives outside the QTextDocument, so typing there must mark the
        // document by hand; its modificationChanged signal then puts the star in the title.
        for (QLineEdit* line : {header, footer})
            connect(line, &QLineEdit::textChanged, document, [document] { document->setModified(true); });
    }

    scroll->setWidget(sheet);
    page->layout()->addWidget(scroll);

    // The index is looked up at each signal, since a tab's position can change after the page is
    // built.
    connect(document, &QTextDocument::modificationChanged, this,
            [this, page] { updateTitle(tabWidget->indexOf(page)); });
    // The word count follows the document's own changes, so it is right even
    // when the editor's signals are blocked.
    DocumentWordCount::of(document);
    // Two signals are needed: edits change the counts, while moving the cursor changes only the
    // paragraph or the line and column.
    connect(editor, &QTextEdit::textChanged, this, [this] { updateStatus(); });
    connect(editor, &QTextEdit::cursorPositionChanged, this, [this] { updateStatus(); });
}

// Empty both for a document never saved and for an index without a tab.
QString SuiteWindow::pathFor(int index) const
{
    QWidget* page = tabWidget->widget(index);
    return page ? page->property("filePath").toString() : QString();
}

// Null without a tab and for tabs that hold no page editor, such as a diagram or a PDF;
// updateStatus picks its text by this.
QTextEdit* SuiteWindow::textEditor() const
{
    QWidget* page = tabWidget->currentWidget();
    return page ? page->findChild<QTextEdit*>(QStringLiteral("pageEditor")) : nullptr;
}

QGraphicsView* SuiteWindow::diagramView() const
{
    QWidget* page = tabWidget->currentWidget();
    return page ? page->findChild<QGraphicsView*>(QStringLiteral("diagramView")) : nullptr;
}

QGraphicsScene* SuiteWindow::diagramScene() const
{
    QGraphicsView* view = diagramView();
    return view ? view->scene() : nullptr;
}

bool SuiteWindow::tabIsPinned(int index) const
{
    QWidget* page = tabWidget->widget(index);
    return page && page->property("tabPinned").toBool();
}

// On a text page the document alone decides, so setting the modified property there has no effect
// on the result.
bool SuiteWindow::isModified(int index) const
{
    QWidget* page = tabWidget->widget(index);
    if (!page)
        return false;
    if (auto* editor = page->findChild<QTextEdit*>(QStringLiteral("pageEditor")))
        return editor->document()->isModified();
    return page->property("modified").toBool();
}

QString SuiteWindow::documentName(int index) const
{
    const QString path = pathFor(index);
    return path.isEmpty() ? tr("Senza titolo") : QFileInfo(path).fileName();
}

// Builds the whole text anew, so the star is never added twice: a modified plan.cvd reads
// "plan.cvd *". An index of -1, as indexOf gives for a page that is no tab, is ignored.
void SuiteWindow::updateTitle(int index)
{
    if (index < 0 || index >= tabWidget->count())
        return;
    QString name = documentName(index);
    if (isModified(index))
        name += QStringLiteral(" *");
    tabWidget->setTabText(index, name);
    if (suiteMode() == SuiteMode::Zuzadivovero)
        updateZuzadivoveroTabControls(index);
}

int SuiteWindow::pageWordCount(QTextEdit* editor)
{
    return DocumentWordCount::of(editor->document())->words();
}

// A PDF tab counts as a document here, so this enables commands that updatePdfTabCommands
// disables; that one has to run after updateStatus, as in openPdfTab.
void SuiteWindow::updateDocumentCommands()
{
    // A page or Math window without a tab has nothing to save, edit or
    // format: only the commands that open a document stay on.
    const bool hasDocument = tabWidget->count() > 0;
    for (QAction* action : {saveAction, saveAsAction, printAction, exportPdfAction, closeTabAction, undoAction,
                            redoAction, cutAction, copyAction, pasteAction, zoomInAction, zoomOutAction,
                            boldAction, italicAction, underlineAction, textColorAction, alignLeftAction,
                            alignCenterAction, alignRightAction, justifyAction}) {
        if (action)
            action->setEnabled(hasDocument);
    }
    for (QMenu* menu : {editMenu, formatMenu, toolsMenu}) {
        if (menu)
            menu->menuAction()->setEnabled(hasDocument);
    }
    if (textToolBar)
        textToolBar->setEnabled(hasDocument);
    // Looked up by name, and skipped in a window that has no such bar.
    for (const char* name : {"impPageToolbar", "impAudioToolbar"}) {
        if (auto* bar = findChild<QToolBar*>(QLatin1String(name)))
            bar->setEnabled(hasDocument);
    }
}

void SuiteWindow::updateStatus()
{
    const QString application = suiteApplicationName(suiteMode());
    // An Ideaweb window skips both steps: its commands are left as they are, and without a tab it
    // still shows the paper and orientation text at the end.
    if (suiteMode() != SuiteMode::Ideaweb) {
        updateDocumentCommands();
        if (tabWidget->count() == 0) {
            statusLabel->clear();
            return;
        }
    }
    if (QTextEdit* editor = textEditor()) {
        QTextDocument* document = editor->document();
        const QTextCursor cursor = editor->textCursor();
        if (suiteMode() == SuiteMode::Zuzadivovero) {
            // characterCount includes the closing paragraph separator: an empty document has 1 and
            // shows 0, "ciao" has 5 and shows 4. Block numbers start at 0, hence the + 1.
            statusLabel->setText(tr("%1   |   Parole: %2   Caratteri: %3   Paragrafi: %4   |   Paragrafo %5")
                                     .arg(application)
                                     .arg(pageWordCount(editor))
                                     .arg(document->characterCount() - 1)
                                     .arg(document->blockCount())
                                     .arg(cursor.blockNumber() + 1));
        } else {
            // A line here is a text block, so a long line that wraps on screen counts once. A
            // cursor before the first character of a block is in column 1.
            statusLabel->setText(tr("%1   |   Lunghezza: %2   Righe: %3   Linea: %4   Colonna: %5   |   UTF-8")
                                     .arg(application)
                                     .arg(document->characterCount() - 1)
                                     .arg(document->blockCount())
                                     .arg(cursor.blockNumber() + 1)
                                     .arg(cursor.positionInBlock() + 1));
        }
        return;
    }
    if (QPdfView* view = pdfView()) {
        statusLabel->setText(tr("%1   |   PDF   |   Pagine: %2").arg(application).arg(view->document()->pageCount()));
        return;
    }
    const bool landscape = mindOrientationAction && mindOrientationAction->isChecked();
    statusLabel->setText(tr("%1   |   %2 %3   |   Trascina le forme; Ctrl+rotella per lo zoom")
                             .arg(application, paperSizeCombo->currentText(),
                                  landscape ? tr("orizzontale") : tr("verticale")));
}

// True means the caller may go on: nothing to save, changes discarded, or saved. False means the
// user cancelled or the save did not succeed. An index without a tab counts as nothing to save.
bool SuiteWindow::maybeSave(int index)
{
    if (index < 0 || index >= tabWidget->count())
        return true;
    if (!isModified(index))
        return true;

    QMessageBox box(QMessageBox::Question, tr("Modifiche non salvate"),
                    tr("Salvare le modifiche a %1?").arg(documentName(index)),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    // The text contains a file name, which must not be read as rich text if it has markup
    // characters in it.
    box.setTextFormat(Qt::PlainText);
    box.exec();
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Discard: return true;
    case QMessageBox::Save: return save(index, false);
    default: return false;
    }
}

// True only if the tab was removed. A pinned tab is refused before any question about its changes.
bool SuiteWindow::closeTab(int index)
{
    if (index < 0 || index >= tabWidget->count())
        return false;
    if (tabIsPinned(index)) {
        statusBar()->showMessage(tr("Rimuovi il pin dalla scheda prima di chiuderla"), 3500);
        return false;
    }
    // The question runs an event loop of its own: find the tab again after it.
    QPointer<QWidget> page = tabWidget->widget(index);
    if (!maybeSave(index) || !page || tabWidget->indexOf(page) < 0)
        return false;
    // Other tabs may have been closed or moved during the question, so the old index could now
    // name a different page.
    index = tabWidget->indexOf(page);
    // The page outlives its tab until deleteLater takes effect; a selection change in its scene
    // must no longer reach the window's text controls.
    if (auto* scene = page->findChild<QGraphicsScene*>())
        QObject::disconnect(scene, nullptr, this, nullptr);
    // Only a recording whose target lies inside this page is stopped; one that belongs to another
    // tab goes on.
    if (recorder && recordingTarget && page->isAncestorOf(recordingTarget))
        recorder->stop();
    // removeTab does not delete the page, so deleteLater has to. The updates below come after the
    // removal to describe the tab that is current now, or none.
    tabWidget->removeTab(index);
    page->deleteLater();
    updateStatus();
    updateMindTextControls();
    return true;
}

void SuiteWindow::closeEvent(QCloseEvent* event)
{
    // A PDF job runs to its end before the window may go.
    if (pdfWorkRunning) {
        event->ignore();
        return;
    }
    // Dictation and recording stop before the questions, and stay stopped if the user then cancels
    // the closing.
    if (dictation)
        dictation->stop();
    if (recorder)
        recorder->stop();
    // No tab is removed here, so a refusal at any of them keeps the window with its tabs.
    // Documents already saved stay saved; discarded ones are still marked and are asked about
    // again next time. Pinned tabs are asked about too.
    for (int index = tabWidget->count() - 1; index >= 0; --index) {
        if (!maybeSave(index)) {
            event->ignore();
            return;
        }
    }
    event->accept();
}
