// The PDF page-editing functions of a build without a page-editing back end:
// each one reports that the library is missing and leaves the file alone.
#include "suite/pdfpodofo.h"

#include <QCoreApplication>

namespace {

bool unavailable(QString* error)
{
    if (error)
        *error = QCoreApplication::translate("SuiteWindow", "PoDoFo non disponibile");
    return false;
}

} // namespace

bool podofoAvailable()
{
    return false;
}

int podofoPageCount(const QString& pdf, QString* error)
{
    Q_UNUSED(pdf);
    unavailable(error);
    return 0;
}

bool podofoAddText(const QString& pdf, const PdfTextOverlay& overlay, QString* error)
{
    Q_UNUSED(pdf);
    Q_UNUSED(overlay);
    return unavailable(error);
}

bool podofoAddImage(const QString& pdf, const PdfImageOverlay& overlay, QString* error)
{
    Q_UNUSED(pdf);
    Q_UNUSED(overlay);
    return unavailable(error);
}

bool podofoInsertPage(const QString& pdf, int page, QString* error)
{
    Q_UNUSED(pdf);
    Q_UNUSED(page);
    return unavailable(error);
}

bool podofoDeletePage(const QString& pdf, int page, QString* error)
{
    Q_UNUSED(pdf);
    Q_UNUSED(page);
    return unavailable(error);
}

bool podofoRotatePage(const QString& pdf, int page, int degrees, QString* error)
{
    Q_UNUSED(pdf);
    Q_UNUSED(page);
    Q_UNUSED(degrees);
    return unavailable(error);
}

bool podofoMovePage(const QString& pdf, int from, int to, QString* error)
{
    Q_UNUSED(pdf);
    Q_UNUSED(from);
    Q_UNUSED(to);
    return unavailable(error);
}

bool podofoMergePdf(const QString& pdf, const QString& other, QString* error)
{
    Q_UNUSED(pdf);
    Q_UNUSED(other);
    return unavailable(error);
}

bool podofoSetMetadata(const QString& pdf, const PdfMetadataValues& values, QString* error)
{
    Q_UNUSED(pdf);
    Q_UNUSED(values);
    return unavailable(error);
}
