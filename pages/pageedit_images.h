#pragma once

// Pictures in page documents: reading a picture file for insertion, inserting
// it, moving it to a point of the page and replacing it by an edited copy.
// Wrapping is `wrapPageImage` (pageedit.h).

#include "app/pngguard.h"

#include <QImage>
#include <QPoint>
#include <QString>

class QTextCursor;
class QTextDocument;
class QTextEdit;
class QTextFrame;
class QTextImageFormat;

// The largest picture the insert command decodes, in pixels: 64 megapixels
// (256 MiB at four bytes a pixel), as for every picture of a document. A
// larger size, or a header that claims one, is refused before any pixel is
// allocated.
constexpr qint64 MaxPageImagePixels = MaximumPicturePixels;

// Reads a picture file for insertion, the format detected from its content
// and the camera's orientation applied. Only regular files are read. A null
// image with the reason in `error` when the file cannot be used: missing, not
// a regular file, too large, not a picture or damaged beyond decoding. The
// reason is the suite's own sentence; what the image reader said, for the
// log, goes to `detail`.
QImage readPageImageFile(const QString& path, QString* error, QString* detail = nullptr);

// True when the cursor selects exactly one image character (the image test
// of the image commands).
bool isPageImage(const QTextCursor& cursor);

// The widest a floating picture may be on the editor's page:
// max(100, (page width - 2 x page margin) x 0.6), the page being the
// editor's parent with its "margin" property.
double pageImageWidthLimit(const QTextEdit* editor);

// The width of the text column on the editor's page: the page less its
// margins (the editor's parent with its "margin" property, else the editor),
// less the editor's frame, a vertical scroll bar and the document's margins.
// A new picture or chart is never wider.
double pageTextColumnWidth(const QTextEdit* editor);

// Lays out again the text beside a floating frame after the frame changed.
// Qt lays out a changed range and stops where the text after it has not
// moved, so paragraphs beside a new, moved or resized float would keep their
// full-width lines and run under the picture: everything from the frame to
// the first paragraph below it is laid out again.
void relayoutBesideFloat(QTextDocument* document, QTextFrame* frame);

// Inserts `image` at the editor's text cursor, inline at its natural size or,
// when wider than the text column, at the column's width (proportions kept),
// under the name of the file (`fileName` without its folder). A name that
// an image of the document uses, or that an earlier insertion gave (the
// picture may come back with undo), gets "-2", "-3", ... before its suffix,
// so that two pictures never share pixels. Returns the name used.
QString insertPageImage(QTextEdit* editor, const QString& fileName, const QImage& image);

// Moves the selected image to the text position under a viewport point and
// makes it float left or right, 0..24 pixels below that line's top. An image
// without a known size is first sized as wrapping sizes it. Returns the new
// frame, or null when the cursor selects no image.
QTextFrame* movePageImage(QTextEdit* editor, const QTextCursor& image, const QPoint& viewportPoint);

// The pixels of an image character, for editing: its resource, else the
// Base64 of a "data:image/" name, else the file or local-file URL it names.
QImage pageImagePixels(QTextDocument* document, const QTextImageFormat& format);

// Replaces the selected image by `result` under a new "corv-image-<uuid>.png"
// name, shown at the result's size (a floating image no wider than the
// page's limit, its frame following). Makes the cursor after it the editor's.
// A null result or a cursor that selects no image changes nothing.
void replacePageImage(QTextEdit* editor, const QTextCursor& image, QImage result);
