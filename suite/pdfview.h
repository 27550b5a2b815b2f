#pragma once

// A PDF file shown in a tab of the page-layout window: reading it for Qt PDF,
// the view, and printing its pages.

#include <QString>
#include <QWidget>

class QObject;
class QPagedPaintDevice;
class QPdfDocument;
class QPdfView;
class QThread;
class QWidget;

// The page widget of a PDF tab. The view renders pages in a thread of its
// own: it is destroyed, and that thread stopped, before the document and the
// bytes it reads, which are children of the page too.
class PdfTabPage : public QWidget
{
public:
    using QWidget::QWidget;
    ~PdfTabPage() override;
};

// Reads the regular file `path` (at most MaximumPdfFileBytes) into a new
// document without a parent, which keeps the file's bytes. Qt PDF sees only
// a file that PoDoFo's bounded reader found sound (no nesting past its
// bound, a page tree without loops of at most MaximumPdfPageTreeDepth
// levels): on the others its reader could crash, or never return. Runs on
// any thread; the document ends up in `target`'s thread. On failure returns
// null and puts the reason into `reason`.
QPdfDocument* loadPdfForViewing(const QString& path, QThread* target, QString* reason);

// The view of a tab: every page one under the other, at 100 %.
QPdfView* createPdfView(QPdfDocument* document, QWidget* parent);

// Sets the view's zoom to its current one times `factor`, between 10 % and
// 1000 %.
void zoomPdfView(QPdfView* view, double factor);

// Paints the pages one per sheet of `device`, each scaled to fit the
// printable area and centred; rendered at no more than 300 dots per inch.
// False when the device could not be painted on or a page not rendered.
bool printPdfPages(QPdfDocument* document, QPagedPaintDevice* device, int resolution);
