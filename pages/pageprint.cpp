// Paged printing of page-layout documents, diagram sheets in print, and PDF
// files written whole.
#include "pages/pageprint.h"

#include "app/atomicwrite.h"
#include "app/textresources.h"
#include "pages/pageedit.h"
#include "pages/pagelayoutfile.h"
#include "pages/pagelayoutsheet.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

const char PrintBandFontFamily[] = "Arial";
const char PrintBandColor[] = "#526b85";

namespace {

// The translation context of this file's texts (a class, so that lupdate
// finds them).
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(SuiteWindow)
};

constexpr int PdfResolution = 1200;

} // namespace

PagePrintGeometry pagePrintGeometry(const QRectF& paintRectPixels, double scale, const PageLayoutSettings& settings)
{
    PagePrintGeometry geometry;
    // The painter starts at the printable area's corner already: the area's
    // own offset is the margin, which the device applies itself.
    geometry.area = QRectF(0.0, 0.0, paintRectPixels.width() / scale, paintRectPixels.height() / scale);
    geometry.headerBand = settings.headerVisible ? PrintHeaderBand : 0.0;
    geometry.footerBand = settings.footerVisible || settings.pageNumbersVisible ? PrintFooterBand : 0.0;
    const double height =
        qMax(geometry.area.height() - geometry.headerBand - geometry.footerBand, PrintMinimumContentHeight);
    geometry.content = QRectF(geometry.area.left(), geometry.area.top() + geometry.headerBand,
                              geometry.area.width(), height);
    return geometry;
}

void setupPagePrintDevice(QPagedPaintDevice* device, const PageLayoutSettings& settings)
{
    device->setPageSize(QPageSize(settings.paper == QLatin1String("A3") ? QPageSize::A3 : QPageSize::A4));
    device->setPageOrientation(settings.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    const double millimetres = settings.margin * 25.4 / 96.0;
    device->setPageMargins(QMarginsF(millimetres, millimetres, millimetres, millimetres), QPageLayout::Millimeter);
}

std::unique_ptr<QTextDocument> pagePrintDocument(QTextDocument* source, const QSizeF& pageSize)
{
    // Its pictures, inline as data URIs, are read as the page's are.
    std::unique_ptr<QTextDocument> copy = std::make_unique<TextResourceDocument>();
    // Zooming the editor changes its document's default font: print at the
    // size the document is written at.
    QFont font = source->defaultFont();
    font.setPointSizeF(PageEdit::BasePointSize);
    copy->setDefaultFont(font);
    // Read as a saved file is read, so that the copy is laid out as the
    // page shows the document.
    readDocumentHtml(copy.get(), savedDocumentHtml(source));
    // What the saved form could not inline cannot be read: the copy shows it
    // as missing rather than reading the path itself, whatever it names.
    for (QTextBlock block = copy->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            const QString name = format.isImageFormat() ? format.toImageFormat().name() : QString();
            if (!name.isEmpty() && !name.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
                copy->addResource(QTextDocument::ImageResource, QUrl(name), missingPicture());
        }
    }
    copy->setPageSize(pageSize);
    return copy;
}

int printPageDocument(const QTextEdit* editor, QPagedPaintDevice* device, int resolution)
{
    if (!editor || !device || resolution <= 0)
        return 0;
    const PageLayoutSettings settings = pageLayoutSettings(editor);
    setupPagePrintDevice(device, settings);

    const double scale = resolution / 96.0;
    const PagePrintGeometry geometry =
        pagePrintGeometry(QRectF(device->pageLayout().paintRectPixels(resolution)), scale, settings);
    const QRectF content = geometry.content;
    const std::unique_ptr<QTextDocument> document = pagePrintDocument(editor->document(), content.size());
    const int pages = qMax(document->pageCount(), 1);

    QPainter painter;
    if (!painter.begin(device))
        return 0;
    painter.scale(scale, scale);
    QFont bandFont(QString::fromLatin1(PrintBandFontFamily));
    bandFont.setPixelSize(PrintBandFontPixels);
    painter.setFont(bandFont);
    painter.setPen(QColor(QString::fromLatin1(PrintBandColor)));
    const int bandFlags = Qt::AlignVCenter | Qt::TextSingleLine;

    for (int i = 0; i < pages; ++i) {
        if (i > 0 && !device->newPage()) {
            painter.end();
            return i;
        }
        if (settings.headerVisible)
            painter.drawText(geometry.headerRect(), Qt::AlignLeft | bandFlags, settings.headerText);

        painter.save();
        painter.setClipRect(content, Qt::ReplaceClip);
        painter.translate(content.left(), content.top() - i * content.height());
        document->drawContents(&painter, QRectF(0.0, i * content.height(), content.width(), content.height()));
        painter.restore();

        if (geometry.footerBand > 0.0) {
            const QRectF band = geometry.footerRect();
            if (settings.footerVisible) {
                QRectF footer = band;
                if (settings.pageNumbersVisible)
                    footer.setWidth(band.width() * 0.75);
                painter.drawText(footer, Qt::AlignLeft | bandFlags, settings.footerText);
            }
            if (settings.pageNumbersVisible)
                painter.drawText(band, Qt::AlignRight | bandFlags, Texts::tr("Pagina %1").arg(i + 1));
        }
    }
    return painter.end() ? pages : 0;
}

QSizeF diagramSheetSize(const QGraphicsView* view)
{
    if (!view)
        return QSizeF();
    return QSizeF(pagePaperSize(view->property("paperFormat").toString(), view->property("landscape").toBool()));
}

bool renderDiagramSheet(const QGraphicsView* view, QPainter* painter, const QRectF& target)
{
    QGraphicsScene* scene = view ? view->scene() : nullptr;
    if (!scene || !painter || !painter->isActive())
        return false;
    // The page shows the diagram, not the editing of it: selected items
    // would bring their frames and handles, a text being typed its cursor.
    // Both are given back once the sheet is drawn.
    const QList<QGraphicsItem*> selected = scene->selectedItems();
    QGraphicsItem* focused = scene->focusItem();
    scene->clearSelection();
    if (focused)
        scene->setFocusItem(nullptr);
    scene->render(painter, target, QRectF(QPointF(0.0, 0.0), diagramSheetSize(view)), Qt::KeepAspectRatio);
    if (focused)
        scene->setFocusItem(focused, Qt::OtherFocusReason);
    // Taking the focus back may select the text's box: the selection is the
    // user's, exactly.
    scene->clearSelection();
    for (QGraphicsItem* item : selected)
        item->setSelected(true);
    return true;
}

bool writePdfFile(const QString& path, const std::function<bool(QPdfWriter& writer)>& paint, QString* error)
{
    QByteArray bytes;
    bool painted = false;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(PdfResolution);
        writer.setCreator(QStringLiteral("Corvala+"));
        painted = paint && paint(writer);
    }
    // A whole PDF starts with its header and ends with its end-of-file mark.
    if (!painted || !bytes.startsWith("%PDF-") || !bytes.trimmed().endsWith("%%EOF")) {
        if (error)
            *error = Texts::tr("Il PDF non è stato creato.");
        return false;
    }
    QString writeError;
    if (!writeFileAtomically(path, bytes, &writeError)) {
        if (error)
            *error = Texts::tr("Impossibile salvare %1: %2").arg(path, writeError);
        return false;
    }
    const QFileInfo written(path);
    if (!written.isFile() || written.size() != bytes.size()) {
        if (error)
            *error = Texts::tr("Impossibile salvare %1: %2").arg(path, Texts::tr("Il PDF non è stato creato."));
        return false;
    }
    return true;
}

QString proposedPdfName(const QString& documentPath)
{
    if (documentPath.isEmpty())
        return Texts::tr("Documento.pdf");
    const QFileInfo info(documentPath);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".pdf");
}

QString pdfNameWithSuffix(const QString& chosen)
{
    if (chosen.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return chosen;
    return chosen + QStringLiteral(".pdf");
}
