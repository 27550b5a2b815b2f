#pragma once

// Paged printing of page-layout documents, the paper sheet of a diagram in
// print, and PDF files written whole.
//
// A page-layout document is laid out once more, in a private copy sized to
// the content area of the printed page, and every printed page shows the next
// slice of that one layout between the header band and the footer band. All
// geometry is in pixels at 96 dots per inch; the painter is scaled by the
// device's resolution / 96.

#include "pages/pagelayoutfile.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

class QGraphicsView;
class QPagedPaintDevice;
class QPainter;
class QPdfWriter;
class QTextDocument;
class QTextEdit;

// Band heights, the smallest content height, the band texts' look.
constexpr double PrintHeaderBand = 28.0;
constexpr double PrintFooterBand = 28.0;
constexpr double PrintMinimumContentHeight = 50.0;
constexpr int PrintBandFontPixels = 13;
extern const char PrintBandFontFamily[];
extern const char PrintBandColor[];

// Where things go on every printed page, in 96-dpi pixels relative to the
// printable area (the paper inside its margins).
struct PagePrintGeometry
{
    QRectF area;              // the printable area: 0, 0, W, H
    double headerBand = 0.0;  // 28 with a header, else 0
    double footerBand = 0.0;  // 28 with a footer or page numbers, else 0
    QRectF content;           // the document's slice: below the header, above the footer, at least 50 high
    QRectF headerRect() const { return QRectF(area.left(), area.top(), area.width(), PrintHeaderBand); }
    QRectF footerRect() const
    {
        return QRectF(area.left(), content.top() + content.height(), area.width(), PrintFooterBand);
    }
};
// `paintRectPixels` is the device's printable area in device pixels at its
// resolution, `scale` that resolution / 96.
PagePrintGeometry pagePrintGeometry(const QRectF& paintRectPixels, double scale, const PageLayoutSettings& settings);

// Paper ("A3" exactly, else A4), orientation and the four margins of the page
// (margin x 25.4 / 96 millimetres) on the device. The page's settings come
// from pageLayoutSettings(editor).
void setupPagePrintDevice(QPagedPaintDevice* device, const PageLayoutSettings& settings);

// The copy of a document that a print lays out: its content as portable HTML
// (every image inlined), the source's default font at the unzoomed size, and
// `pageSize` as its page size. The source is not changed.
std::unique_ptr<QTextDocument> pagePrintDocument(QTextDocument* source, const QSizeF& pageSize);

// Prints the page-layout document of `editor` on `device` (whose resolution
// in dots per inch is `resolution`): paper, orientation and margins from the
// page, every page with its header, footer and "Pagina N". Returns the number
// of pages printed; 0 when nothing was, for a missing editor or device or a
// device that cannot be painted on.
int printPageDocument(const QTextEdit* editor, QPagedPaintDevice* device, int resolution);

// The sheet of a diagram view: A3 1123 x 1587 for "paperFormat" "A3", else
// A4 794 x 1123, exchanged when its "landscape" is true.
QSizeF diagramSheetSize(const QGraphicsView* view);
// Draws the scene's sheet (scene rectangle 0, 0 and the sheet size) into
// `target`, keeping its aspect ratio, without selection frames, handles or a
// text cursor (the selection and focus stay). False without a view or scene.
bool renderDiagramSheet(const QGraphicsView* view, QPainter* painter, const QRectF& target);

// Writes a PDF file whole: `paint` draws the document on a PDF writer at 1200
// dots per inch and says whether it did; the PDF is made in memory, checked
// to be complete, written atomically over `path` and checked on disk. On any
// failure the old file stays as it was, false is returned and `error` says why.
bool writePdfFile(const QString& path, const std::function<bool(QPdfWriter& writer)>& paint, QString* error);

// The name the PDF export proposes: beside the document with its base name
// and ".pdf", or "Documento.pdf" for an untitled one.
QString proposedPdfName(const QString& documentPath);
// The export's file name: the chosen one, with ".pdf" appended unless it ends
// so in any case.
QString pdfNameWithSuffix(const QString& chosen);
