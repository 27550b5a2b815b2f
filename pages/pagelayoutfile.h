#pragma once

// The page-layout document file, and the Math document file.
//
// A page-layout file is one UTF-8 file: a header line
//   <!--CORVALA_LAYOUT:{compact JSON, keys sorted}-->\n
// that carries the page settings, the header and footer texts, the image
// wraps and the endnote counter, followed by the document's HTML in which
// every image is inlined as a PNG data URI. Local videos are copied into a
// "<name>_media" folder beside the document. A ".txt" path stores the plain
// text alone. Math files are the editor's HTML without a header.

#include "app/textresources.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

class QTextCursor;
class QTextDocument;
class QTextEdit;
class QTextFrame;
class QWidget;

// The 19 bytes that open a layout header.
extern const char PageLayoutMarker[];

// The layout header's values, as the page and its document hold them.
struct PageLayoutSettings
{
    QString paper = QStringLiteral("A4");
    bool landscape = false;
    int margin = 78;
    bool headerVisible = false;
    bool footerVisible = false;
    bool pageNumbersVisible = false;
    QString headerText;
    QString footerText;
    int endnotes = 0;
    QList<int> imageWrap;              // one ImageWrapMode per image character
    QList<QJsonObject> imageMargins;   // parallel to imageWrap; {} when not framed
};

// The layout object of a page header: the eleven keys, all written.
QJsonObject layoutObject(const PageLayoutSettings& settings);
// The header line: marker, compact JSON with every ">" written as \u003e (so
// no text can end the comment early), "-->" and a line feed.
QByteArray layoutHeaderLine(const QJsonObject& layout);
// The layout object of a file's first line; empty when the bytes carry no
// header, or one whose JSON does not parse or is not an object.
QJsonObject readLayoutHeader(const QByteArray& bytes);
// Reads every key with its default: "paper" is "A3" only for exactly "A3";
// "margin" is 78 unless an integer, then clamped to 20..160; wrong JSON types
// give the key's default.
PageLayoutSettings layoutSettingsFromObject(const QJsonObject& layout);

// One image character of a document, in document order.
struct DocumentImage
{
    int position = 0;      // of its object replacement character
    QString name;          // the image format's name
    int wrap = 0;          // ImageWrapMode: 1 left, 2 right, 0 anything else
    QJsonObject margins;   // {"left","right","top"} of its own frame, else {}
    QTextFrame* frame = nullptr;  // its own frame (not root, not a table), or null
};

// Every image of the document, counted by object replacement characters, so
// that the writer and the reader agree even where equal images share one
// text fragment.
QList<DocumentImage> documentImages(const QTextDocument* document);

// The settings of a page as they are now: the page widget is the editor's
// parent ("pagePaper"), with the line edits "impHeaderEdit"/"impFooterEdit".
PageLayoutSettings pageLayoutSettings(const QTextEdit* editor);

// The pixels of an image source of the document: its image resource (an
// image, or something convertible to one), else the regular file it names,
// relative to the document's folder (readRegularFile, app/textresources.h).
QImage loadDocumentImage(QTextDocument* document, const QString& source);

// The document's HTML export at the editor's unzoomed font size.
QString documentHtml(QTextDocument* document);

// The document's HTML with every image that is not yet a data URI inlined as
// PNG. Each distinct source is encoded once per call.
QString portableHtml(QTextDocument* document);

// The HTML a page-layout file holds after its header: portableHtml, where
// an empty paragraph that follows a table or a floating frame is written out
// (the export of a copy that holds one more there), so that readDocumentHtml
// can tell it from the one the HTML reader adds itself.
QString savedDocumentHtml(QTextDocument* document);
// Fills a document from HTML this suite wrote, as it was saved: text at
// the base size follows the editor's zoom, headings keep the sizes their
// text has, and no empty paragraph appears after a table or a floating frame
// but those the document had. (A plain setHtml gives headings the heading
// tag's size on top of their own, and an empty paragraph after every frame,
// and after a table whose last cell holds text, when a paragraph follows.)
// Anchor names that setHtml would park in a paragraph's look or drop are put
// on characters (pages/htmlanchorplaces.h); no other character or paragraph
// is added to what setHtml makes.
void readDocumentHtml(QTextDocument* document, const QString& html);

// Files that are Word binaries (OLE2) or ZIP packages (OpenDocument, Office
// Open XML): they are never loaded as text.
// Page-layout and Math documents are opened up to this size; a bigger file
// picked from "all files" (a video, a disk image) is refused unread.
constexpr qint64 MaximumPageFileBytes = qint64(256) * 1024 * 1024;
QString pageFileTooLargeReason(qint64 bytes);

bool isBinaryOfficeFile(const QByteArray& bytes);
// Why such a file is not opened.
QString binaryOfficeFileReason(const QString& path);
// html, htm, cvl, doc, ods and cvx files load as HTML; anything else as text.
bool opensAsHtml(const QString& path);
// True for a path ending in ".txt" (any case): the plain text alone is stored.
bool savesAsPlainText(const QString& path);

// Local video links: "corv-video:local:" + URL-safe Base64 (no padding) of
// the UTF-8 path. Decoding is strict: anything malformed gives false.
extern const char LocalVideoPrefix[];
QString localVideoLink(const QString& path);
bool decodeLocalVideoLink(const QString& href, QString* path);

// A video link of the document that a save rewrites.
struct VideoLinkChange
{
    int position = 0;
    QString oldHref;
    QString newHref;
};

// Copies every local video of the document into "<folder of newPath>/
// <complete base name>_media" (a video already there stays where it is) and
// tells the new links, relative to the new document's folder. The document
// is not touched. False with the message on the first failure.
bool copyLocalVideos(const QTextDocument* document, const QString& oldPath, const QString& newPath,
                     QList<VideoLinkChange>* changes, QString* error);
// Puts the new links into the document.
void applyVideoLinkChanges(QTextDocument* document, const QList<VideoLinkChange>& changes);

// Why a save did not happen: the box title and its text.
struct PageFileFailure
{
    QString title;
    QString text;
};

// Writes the editor's document to newPath: for the page-layout mode the
// layout file (plain text for ".txt"), for Math its HTML (plain text for
// ".txt"). oldPath is the tab's path before this save (empty when untitled):
// relative videos resolve against it, and recordings follow the document to
// a new path. The file is replaced atomically; on any failure it keeps its
// old content, the document is unchanged and false is returned.
bool writePageDocument(QTextEdit* editor, bool layoutMode, const QString& oldPath, const QString& newPath,
                       PageFileFailure* failure);
// The bytes of such a save without writing them (video links still to be
// applied through `changes`).
bool pageDocumentBytes(QTextEdit* editor, bool layoutMode, const QString& oldPath, const QString& newPath,
                       QByteArray* bytes, QList<VideoLinkChange>* changes, PageFileFailure* failure);

// Applies a wrap mode to the image selected by the cursor and returns the
// image's frame, or null when none was made.
using ImageWrapFunction = std::function<QTextFrame*(const QTextCursor& image, int mode)>;

// The text of a page-layout or Math file's bytes, checked before anything
// reaches the toolkit. HTML is decoded by its byte-order mark or declared
// charset, anything else as UTF-8; the layout header, a comment every save
// writes anew, is not checked. False, with a reason naming the file, for a
// binary office file, binary data (NUL bytes, mostly invalid UTF-8), text
// not valid in its encoding (saving it would write the damage back) and
// HTML nested too deeply to lay out.
bool readPageText(const QString& path, const QByteArray& bytes, QString* text, QString* reason);

// Fills an editor from a file's bytes. In the page-layout mode the layout
// header's settings go to the page, the image wraps are re-created through
// `wrap` and their margins restored; in the Math mode a header is only a
// comment. Relative resource names resolve against the file's folder.
// Clears the document's modified flag. False, with the reason, for what
// readPageText refuses; the editor is then left as it was.
bool loadPageDocument(QTextEdit* editor, bool layoutMode, const QString& path, const QByteArray& bytes,
                      const ImageWrapFunction& wrap, QString* error);
// Puts the settings on the page (properties, line edits, margins, size) and
// the endnote counter on the document.
void applyPageLayoutSettings(QTextEdit* editor, const PageLayoutSettings& settings);
