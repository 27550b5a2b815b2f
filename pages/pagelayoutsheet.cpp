// The page sheet's settings and the layout commands that change them.
#include "pages/pagelayoutsheet.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

namespace {

// Keeps page settings as dynamic properties of the page widget and mirrors them into its fixed
// size, its layout margins and the visibility of its named children. Each layout command changes
// the page first and ends here, where the editor is found by object name and its document is
// flagged as modified. A bare refresh and setPageReadOnly leave that flag alone, because they
// change no setting.
void markModified(QWidget* page)
{
    if (auto* editor = page->findChild<QTextEdit*>(QStringLiteral("pageEditor")))
        editor->document()->setModified(true);
}

template <typename T>
T* pageChild(QWidget* page, const char* name)
{
    return page->findChild<T*>(QLatin1String(name));
}

} // namespace

QSize pagePaperSize(const QString& paper, bool landscape)
{
    const QSize portrait = paper == QLatin1String("A3") ? QSize(1123, 1587) : QSize(794, 1123);
    return landscape ? portrait.transposed() : portrait;
}

void refreshZuzadivoveroPageElements(QWidget* page)
{
    if (!page)
        return;
    // A property that was never set reads as false, so its element starts out hidden.
    const bool header = page->property("headerVisible").toBool();
    const bool footer = page->property("footerVisible").toBool();
    const bool numbers = page->property("pageNumbersVisible").toBool();
    if (auto* edit = pageChild<QLineEdit>(page, "impHeaderEdit"))
        edit->setVisible(header);
    if (auto* edit = pageChild<QLineEdit>(page, "impFooterEdit"))
        edit->setVisible(footer);
    if (auto* label = pageChild<QLabel>(page, "impPageNumberLabel"))
        label->setVisible(numbers);
    // The row goes only when both the footer line and the page number are off.
    if (auto* row = pageChild<QWidget>(page, "impFooterRow"))
        row->setVisible(footer || numbers);
}

void setPageLandscape(QWidget* page, bool landscape, const QString& paper)
{
    if (!page)
        return;
    // `paper` only picks the size here and paperFormat is not written, so it has to name the
    // format already in use.
    page->setProperty("landscape", landscape);
    page->setFixedSize(pagePaperSize(paper, landscape));
    markModified(page);
}

void setPagePaperFormat(QWidget* page, const QString& paper)
{
    if (!page)
        return;
    // The sheet keeps its orientation: "A3" on a landscape page gives 1587 x 1123.
    page->setFixedSize(pagePaperSize(paper, page->property("landscape").toBool()));
    page->setProperty("paperFormat", paper);
    markModified(page);
}

void setPageMargin(QWidget* page, int margin)
{
    if (!page)
        return;
    if (QLayout* layout = page->layout())
        layout->setContentsMargins(margin, margin, margin, margin);
    page->setProperty("margin", margin);
    markModified(page);
}

void setPageElementVisible(QWidget* page, const char* property, bool visible)
{
    if (!page)
        return;
    // The property must be set before the refresh, which reads the visibility back from the page.
    page->setProperty(property, visible);
    refreshZuzadivoveroPageElements(page);
    markModified(page);
}

void setPageReadOnly(QWidget* page, bool readOnly)
{
    if (!page)
        return;
    if (auto* editor = page->findChild<QTextEdit*>(QStringLiteral("pageEditor")))
        editor->setReadOnly(readOnly);
    for (const char* name : {"impHeaderEdit", "impFooterEdit"}) {
        if (auto* edit = pageChild<QLineEdit>(page, name))
            edit->setReadOnly(readOnly);
    }
}
