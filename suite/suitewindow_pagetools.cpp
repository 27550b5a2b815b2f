// Page-layout tools of the suite window and the page editor of page-layout
// and Math tabs. The page-layout commands, the tab controls and the page
// settings are not built yet: their members exist and change nothing.
#include "suite/suitewindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QWidget>

// The text area of a page sheet; the window names and styles it.
QTextEdit* SuiteWindow::createPageEditor(QWidget* sheet)
{
    return new QTextEdit(sheet);
}

void SuiteWindow::setupZuzadivoveroTools(QMenu* fileMenu, QMenu* editMenu, QMenu* formatMenu, QMenu* toolsMenu,
                                         QToolBar* textToolBar)
{
    Q_UNUSED(fileMenu);
    Q_UNUSED(editMenu);
    Q_UNUSED(formatMenu);
    Q_UNUSED(toolsMenu);
    Q_UNUSED(textToolBar);
}

void SuiteWindow::installZuzadivoveroTabControls(int index)
{
    Q_UNUSED(index);
}

void SuiteWindow::updateZuzadivoveroTabControls(int index)
{
    Q_UNUSED(index);
}

void SuiteWindow::syncZuzadivoveroPageControls() {}

void SuiteWindow::pagePaperChanged(const QString& paper)
{
    Q_UNUSED(paper);
}

// Shows the header line, the footer line and the page number of a page sheet
// as its properties say; the footer row shows while either of its parts does.
void SuiteWindow::refreshZuzadivoveroPageElements(QWidget* page)
{
    if (!page)
        return;
    const bool header = page->property("headerVisible").toBool();
    const bool footer = page->property("footerVisible").toBool();
    const bool pageNumbers = page->property("pageNumbersVisible").toBool();
    if (auto* edit = page->findChild<QLineEdit*>(QStringLiteral("impHeaderEdit")))
        edit->setVisible(header);
    if (auto* edit = page->findChild<QLineEdit*>(QStringLiteral("impFooterEdit")))
        edit->setVisible(footer);
    if (auto* label = page->findChild<QLabel*>(QStringLiteral("impPageNumberLabel")))
        label->setVisible(pageNumbers);
    if (auto* row = page->findChild<QWidget*>(QStringLiteral("impFooterRow")))
        row->setVisible(footer || pageNumbers);
}
