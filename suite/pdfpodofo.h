#pragma once

// The PDF page-editing interface: changes an existing PDF file in place
// (stamps text or an image, inserts, deletes, rotates or moves a page, merges
// another PDF, writes the document information), served by the PoDoFo
// library.
//
// Every function reads the whole file itself (a regular file of at most
// MaximumPdfFileBytes; PoDoFo never sees a path, a pipe or a device), makes
// the change in memory and writes the new file through the shared atomic
// writer: on any failure the file stays exactly as it was. They may run on
// any thread.
//
// Units: x, y, width and height are PDF points (1/72 inch) from the
// bottom-left corner of the page's media box, before the page's rotation.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Text stamped on a page (Helvetica; only the characters of its Western
// European encoding can be written).
struct PdfTextOverlay
{
    int page = 1;            // 1-based
    double x = 0.0;
    double y = 0.0;
    double fontSize = 12.0;
    QString text;
};

// An image stamped on a page (PNG, JPEG or TIFF), scaled to width x height.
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

// The largest PDF the page-editing functions (and the PDF tab) read.
constexpr qint64 MaximumPdfFileBytes = qint64(256) * 1024 * 1024;
// How deep PoDoFo may nest what it reads (dictionaries and arrays inside
// each other). Its reader calls itself once per level: a file nesting deeper
// is refused long before the stack could run out. Below the 256 calls
// PoDoFo allows some of those paths itself, so that this bound is the one
// that fails, and is noticed.
constexpr int MaximumPdfNesting = 200;
// How many levels of page nodes a page tree may have. Qt PDF's reader takes
// minutes, or never ends, on deeper trees, and PoDoFo's own page lookup
// gives up before 256 levels.
constexpr int MaximumPdfPageTreeDepth = 128;
// The largest image file stamped on a page.
constexpr qint64 MaximumPdfImageFileBytes = qint64(64) * 1024 * 1024;

// The size of an inserted page, in points: A4.
constexpr double InsertedPageWidth = 595.0;
constexpr double InsertedPageHeight = 842.0;

// Reads the whole of the regular file `path`, refusing folders, pipes,
// devices, empty files and files larger than MaximumPdfFileBytes with a
// reason naming the file.
bool readPdfFile(const QString& path, QByteArray* bytes, QString* error);

// Whether a page-editing back end is part of this build (and can read
// files safely: its nesting bound is in force).
bool podofoAvailable();

// What PoDoFo's reader finds in a PDF before any other reader sees it.
enum class PdfStructure
{
    Sound,
    Unreadable,       // damaged, not a PDF, or PoDoFo cannot read it
    Encrypted,        // needs a password
    TooDeeplyNested,  // objects nested deeper than MaximumPdfNesting
    PageTreeLoops,    // a page node reached twice: the tree loops or shares a node
    PageTreeTooDeep,  // more than MaximumPdfPageTreeDepth levels of page nodes
};

// Reads `bytes`, the content of the file `name`, with PoDoFo (its nesting
// bounded) and walks its page tree, each node once. Anything but Sound puts
// the reason, naming the file, into `reason`. Safe on any thread.
PdfStructure checkPdfStructure(const QByteArray& bytes, const QString& name, QString* reason);

// Each function changes the file `pdf` in place. On failure it returns false
// (podofoPageCount: 0) and, when `error` is not null, puts the reason there.
int podofoPageCount(const QString& pdf, QString* error);
bool podofoAddText(const QString& pdf, const PdfTextOverlay& overlay, QString* error);
bool podofoAddImage(const QString& pdf, const PdfImageOverlay& overlay, QString* error);
// Inserts an empty A4 page so that it becomes page `page` (1 to count + 1).
bool podofoInsertPage(const QString& pdf, int page, QString* error);
// Deletes page `page`; the only page of a PDF is never deleted.
bool podofoDeletePage(const QString& pdf, int page, QString* error);
// Turns the page clockwise by `degrees`, a multiple of 90 (negative turns
// anticlockwise).
bool podofoRotatePage(const QString& pdf, int page, int degrees, QString* error);
// Moves page `from` so that it becomes page `to`.
bool podofoMovePage(const QString& pdf, int from, int to, QString* error);
// Appends every page of `other` after the last page of `pdf`.
bool podofoMergePdf(const QString& pdf, const QString& other, QString* error);
// Writes the four fields into the document information (an empty text
// empties its field). A field whose text equals the file's is left as it is
// stored.
bool podofoSetMetadata(const QString& pdf, const PdfMetadataValues& values, QString* error);
// Reads the four fields of the document information (empty when missing).
bool podofoMetadata(const QString& pdf, PdfMetadataValues* values, QString* error);
