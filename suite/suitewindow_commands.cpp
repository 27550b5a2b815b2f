// Commands every suite mode shares: editing, zoom, character and paragraph
// formats, the Math formula and symbols, the window list and the about box.
#include "suite/suitewindow.h"

#include "suite/pdfview.h"

#include <QAction>
#include <QColorDialog>
#include <QFontComboBox>
#include <QGraphicsView>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>

namespace {

constexpr double ZoomStep = 1.15;
// The reciprocal of ZoomStep, so one step in and one step out cancel: 100% becomes 115%, then 100%
// again.
constexpr double ZoomOutStep = 0.8695652173913044;  // 1 / 1.15

} // namespace

// The current page editor when its document may be changed: read-only
// documents refuse every command that edits them, and the status bar says
// why nothing happened.
QTextEdit* SuiteWindow::editableTextEditor() const
{
    // Null means either that no page editor is current or that it is read-only, so callers need a
    // single check. Only the second case puts a message in the status bar.
    QTextEdit* editor = textEditor();
    if (editor && editor->isReadOnly()) {
        statusBar()->showMessage(tr("Sola lettura attiva · clicca per modificare"), 3000);
        return nullptr;
    }
    return editor;
}

void SuiteWindow::zoom(double factor)
{
    // The kind of tab decides what zooming means, and the PDF view is asked first. Text has no
    // scale, so there the factor gives only a direction: 1.15 and 2.0 both enlarge the font by one
    // step, and any factor not above 1.0 shrinks it by one.
    if (QPdfView* view = pdfView()) {
        zoomPdfView(view, factor);
    } else if (QGraphicsView* view = diagramView()) {
        view->scale(factor, factor);
    } else if (QTextEdit* editor = textEditor()) {
        if (factor > 1.0)
            editor->zoomIn(1);
        else
            editor->zoomOut(1);
    }
}

void SuiteWindow::zoomIn()
{
    if (QPdfView* view = pdfView())
        zoomPdfView(view, ZoomStep);
    else if (QGraphicsView* view = diagramView())
        view->scale(ZoomStep, ZoomStep);
    else if (QTextEdit* editor = textEditor())
        editor->zoomIn(1);
}

void SuiteWindow::zoomOut()
{
    if (QPdfView* view = pdfView())
        zoomPdfView(view, ZoomOutStep);
    else if (QGraphicsView* view = diagramView())
        view->scale(ZoomOutStep, ZoomOutStep);
    else if (QTextEdit* editor = textEditor())
        editor->zoomOut(1);
}

void SuiteWindow::toggleBold()
{
    // Only the exact weight Bold counts as bold, so demi-bold text becomes Bold on the first use
    // and Normal on the second.
    if (QTextEdit* editor = editableTextEditor())
        editor->setFontWeight(editor->fontWeight() == QFont::Bold ? QFont::Normal : QFont::Bold);
}

void SuiteWindow::toggleItalic()
{
    if (QTextEdit* editor = editableTextEditor())
        editor->setFontItalic(!editor->fontItalic());
}

void SuiteWindow::toggleUnderline()
{
    if (QTextEdit* editor = editableTextEditor())
        editor->setFontUnderline(!editor->fontUnderline());
}

void SuiteWindow::chooseTextColor()
{
    QTextEdit* editor = editableTextEditor();
    if (!editor)
        return;
    const QColor colour = QColorDialog::getColor(editor->textColor(), this, QString());
    // The dialog ran an event loop: the tab may be gone.
    editor = editableTextEditor();
    // A cancelled dialog returns an invalid colour, which leaves the text as it was.
    if (colour.isValid() && editor)
        editor->setTextColor(colour);
}

void SuiteWindow::setAlignment(Qt::Alignment alignment)
{
    if (QTextEdit* editor = editableTextEditor())
        editor->setAlignment(alignment);
}

// The font box chooses a family; the size stays what the text has.
void SuiteWindow::setEditorFontFamily(const QString& family)
{
    if (QTextEdit* editor = editableTextEditor())
        editor->setFontFamily(family);
}

void SuiteWindow::syncFontCombo()
{
    QTextEdit* editor = textEditor();
    if (!editor || !textFontCombo)
        return;
    // Properties the text does not set itself are filled in from the document's default font, so
    // text without a family of its own shows the default family.
    const QFont font = editor->currentCharFormat().font().resolve(editor->document()->defaultFont());
    // Without the blocker, showing the caret's font would signal a font change, as if the user had
    // picked one.
    const QSignalBlocker blocker(textFontCombo);
    textFontCombo->setCurrentFont(font);
}

void SuiteWindow::insertFormula()
{
    // A formula typed for a document that refuses it would be lost.
    if (!editableTextEditor())
        return;
    bool accepted = false;
    const QString formula = QInputDialog::getText(this, tr("Formula"), tr("Espressione matematica (Unicode):"),
                                                  QLineEdit::Normal, QString(), &accepted);
    if (!accepted || formula.isEmpty())
        return;
    // Looked up again after the dialog's event loop; the formula goes into whichever editable
    // editor is current now.
    if (QTextEdit* editor = editableTextEditor())
        editor->insertPlainText(formula);
}

void SuiteWindow::insertSymbol(const QString& symbol)
{
    // insertPlainText() replaces a selection, if there is one.
    if (QTextEdit* editor = editableTextEditor())
        editor->insertPlainText(symbol);
}

void SuiteWindow::fillWindowMenu()
{
    // The list is rebuilt from scratch; clear() also deletes the old actions that belong to the
    // menu, and their connections go with them.
    windowMenu->clear();
    for (int index = 0; index < tabWidget->count(); ++index) {
        QAction* action = windowMenu->addAction(tabWidget->tabText(index));
        action->setCheckable(true);
        action->setChecked(index == tabWidget->currentIndex());
        // The action remembers the page, not its index, which may point at another tab once tabs
        // have moved or closed. If the page is gone, choosing the entry does nothing.
        QPointer<QWidget> page = tabWidget->widget(index);
        connect(action, &QAction::triggered, this, [this, page] {
            if (page)
                tabWidget->setCurrentWidget(page);
        });
    }
}

void SuiteWindow::showAbout()
{
    const QString application = suiteApplicationName(suiteMode());
    // QT_VERSION_MAJOR is fixed when the program is compiled; it does not ask the Qt library
    // loaded at run time.
    QMessageBox::about(this, application,
                       tr("Suite Corvala+ · Qt %1").arg(QT_VERSION_MAJOR));
}
