#pragma once

// The PDF page-editing interface: changes an existing PDF file in place
// (stamps text or an image, inserts, deletes, rotates or moves a page, merges
// another PDF, writes the document information). A back end built on the
// PoDoFo library can serve these functions; this build has none, so
// podofoAvailable() is false and every other function fails with
// "PoDoFo non disponibile" without touching the file.

#include <QString>

// Text stamped on a page.
struct PdfTextOverlay
{
    int page = 1;            // 1-based
    double x = 0.0;
    double y = 0.0;
    double fontSize = 12.0;
    QString text;
};

// An image stamped on a page.
struct PdfImageOverlay
{
    int page = 1;            // 1-based
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    QString imagePath;
};

// The document information of a PDF.
struct PdfMetadataValues
{
    QString title;
    QString author;
    QString subject;
    QString keywords;
};

// Whether a page-editing back end is part of this build.
bool podofoAvailable();

// Each function changes the file `pdf` in place. On failure it returns false
// (podofoPageCount: 0) and, when `error` is not null, puts the reason there.
int podofoPageCount(const QString& pdf, QString* error);
bool podofoAddText(const QString& pdf, const PdfTextOverlay& overlay, QString* error);
bool podofoAddImage(const QString& pdf, const PdfImageOverlay& overlay, QString* error);
bool podofoInsertPage(const QString& pdf, int page, QString* error);
bool podofoDeletePage(const QString& pdf, int page, QString* error);
bool podofoRotatePage(const QString& pdf, int page, int degrees, QString* error);
bool podofoMovePage(const QString& pdf, int from, int to, QString* error);
bool podofoMergePdf(const QString& pdf, const QString& other, QString* error);
bool podofoSetMetadata(const QString& pdf, const PdfMetadataValues& values, QString* error);
