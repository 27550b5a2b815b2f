#pragma once

// The page sheet of a page-layout or Math tab: the fixed-size white widget
// "pagePaper" that holds the header line, the page editor and the footer row.
// Its dynamic properties are the one source of the page settings:
// "paperFormat", "landscape", "margin", "headerVisible", "footerVisible",
// "pageNumbersVisible".

#include <QSize>
#include <QString>

class QWidget;

// Portrait A4 794 x 1123 or A3 1123 x 1587 pixels (every text but "A3" is
// A4), exchanged in landscape.
QSize pagePaperSize(const QString& paper, bool landscape);

// Margin presets of the "Margini" menu, in pixels.
constexpr int PageMarginNarrow = 40;
constexpr int PageMarginNormal = 78;
constexpr int PageMarginWide = 110;

// Shows or hides the header line, the footer line, the page number and the
// footer row from the page's properties. A null page or a missing child is
// skipped.
void refreshZuzadivoveroPageElements(QWidget* page);

// The layout commands on one page (each also marks its document modified):
// orientation with the portrait size of `paper` (the paper box's text);
void setPageLandscape(QWidget* page, bool landscape, const QString& paper);
// a new paper size in the page's orientation;
void setPagePaperFormat(QWidget* page, const QString& paper);
// a margin preset on all four sides;
void setPageMargin(QWidget* page, int margin);
// "headerVisible", "footerVisible" or "pageNumbersVisible".
void setPageElementVisible(QWidget* page, const char* property, bool visible);

// Read-only pages refuse typing in the text and in the header and footer lines.
void setPageReadOnly(QWidget* page, bool readOnly);
