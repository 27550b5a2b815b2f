// Reading a PDF for its tab, its view and its printing.
#include "suite/pdfview.h"

#include "suite/pdfpodofo.h"
#include "suite/suitelog.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QThread>

#include <memory>

namespace {

// Reads a PDF into memory, has its structure checked, and gives Qt PDF the bytes to show, zoom or
// print. The check comes first, so Qt PDF parses only what passed it, and the finished document
// then moves to the thread the caller names. The view and the printing work on that same document,
// which the view uses without owning it. The tab page's destructor therefore removes the views
// before the document can go.
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(SuiteWindow)
};

QString reasonOf(QPdfDocument::Error error)
{
    switch (error) {
    case QPdfDocument::Error::IncorrectPassword:
        return Texts::tr("Il PDF è protetto da password.");
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return Texts::tr("Il PDF usa una protezione che Qt PDF non supporta.");
    default:
        return Texts::tr("Il PDF non è leggibile o è danneggiato.");
    }
}

constexpr double MinimumZoom = 0.1;
constexpr double MaximumZoom = 10.0;
constexpr int MaximumPrintDotsPerInch = 300;

} // namespace

PdfTabPage::~PdfTabPage()
{
    // The search is recursive, so views nested inside other child widgets are found too. It runs
    // before QWidget's own destructor deletes the remaining children, the document among them.
    const QList<QPdfView*> views = findChildren<QPdfView*>();
    for (QPdfView* view : views) {
        view->setDocument(nullptr);
        delete view;
    }
}

QPdfDocument* loadPdfForViewing(const QString& path, QThread* target, QString* reason)
{
    // Only regular files: a pipe would block the window, a device never end.
    QByteArray bytes;
    if (!readPdfFile(path, &bytes, reason))
        return nullptr;

    QString found;
    switch (checkPdfStructure(bytes, QFileInfo(path).fileName(), &found)) {
    case PdfStructure::Sound:
        break;
    case PdfStructure::Encrypted:
        *reason = Texts::tr("Il PDF è protetto da password.");
        return nullptr;
    case PdfStructure::Unreadable:
        qCWarning(lcSuite) << "PDF not shown:" << path << found;
        *reason = Texts::tr("Il PDF non è leggibile o è danneggiato.");
        return nullptr;
    // The nesting and page tree findings reach the user in the checker's own words; for an
    // unreadable file those words go only to the log.
    default:
        *reason = found;
        return nullptr;
    }

    // The document reads from the buffer for as long as it lives: the
    // buffer is its child. A buffer holds the whole file, so the load ends
    // before load() returns.
    auto document = std::make_unique<QPdfDocument>();
    auto* buffer = new QBuffer(document.get());
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    document->load(buffer);
    if (document->status() != QPdfDocument::Status::Ready) {
        *reason = reasonOf(document->error());
        return nullptr;
    }
    if (document->pageCount() < 1) {
        *reason = Texts::tr("Il PDF non contiene pagine.");
        return nullptr;
    }
    // The buffer moves along as the document's child. The move works because the document has no
    // parent and still belongs to the calling thread.
    document->moveToThread(target);
    return document.release();
}

QPdfView* createPdfView(QPdfDocument* document, QWidget* parent)
{
    auto* view = new QPdfView(parent);
    view->setObjectName(QStringLiteral("pdfView"));
    view->setPageMode(QPdfView::PageMode::MultiPage);
    view->setZoomMode(QPdfView::ZoomMode::Custom);
    view->setZoomFactor(1.0);
    view->setPageSpacing(12);
    view->setDocument(document);
    return view;
}

void zoomPdfView(QPdfView* view, double factor)
{
    view->setZoomMode(QPdfView::ZoomMode::Custom);
    // The product is clamped: 8.0 times 1.5 gives 12.0, which becomes 10.0.
    view->setZoomFactor(qBound(MinimumZoom, view->zoomFactor() * factor, MaximumZoom));
}

bool printPdfPages(QPdfDocument* document, QPagedPaintDevice* device, int resolution)
{
    QPainter painter;
    if (!painter.begin(device))
        return false;
    // The painter's origin is the printable area's corner.
    const QSizeF area = device->pageLayout().paintRectPixels(resolution).size();
    const int dotsPerInch = qMin(resolution, MaximumPrintDotsPerInch);
    for (int page = 0; page < document->pageCount(); ++page) {
        // The device starts on its first sheet, so a call for page 0 would leave a blank one in
        // front.
        if (page > 0 && !device->newPage())
            return false;
        const QSizeF points = document->pagePointSize(page);
        // The page's sheet has already begun and stays blank.
        if (points.isEmpty())
            continue;
        const QSizeF fitted = points.scaled(area, Qt::KeepAspectRatio);
        const QRectF target(QPointF((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2),
                            fitted);
        // Rendered no finer than the printer needs, nor than 300 dpi.
        const QSize pixels = (points * dotsPerInch / 72.0).toSize().boundedTo(fitted.toSize().expandedTo(QSize(1, 1)))
                                 .expandedTo(QSize(1, 1));
        // At 600 dpi an A4 page of 595 x 842 points is rendered at 300 dpi, as 2479 x 3508 pixels,
        // and stretched to the target when drawn.
        const QImage image = document->render(page, pixels);
        if (image.isNull())
            return false;
        painter.drawImage(target, image);
    }
    return painter.end();
}
