#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

class QIODevice;

// A PNG names the length of each of its chunks before their data, and a PNG
// reader (libpng, so the toolkit's image reader too) allocates and clears
// that much before it reads a byte of it: a text chunk declaring 2 GiB in a
// file of a few hundred bytes took seconds and gigabytes. Every place that
// hands a PNG file to a reader walks its chunk headers here first.
//
// True when `path` holds no PNG (its first bytes are no PNG signature: other
// readers decide), or when every chunk up to the end marker fits in what is
// left of the file. False, with a message naming the file in `error`, when a
// chunk declares more bytes than remain, or a length PNG does not allow, or
// the file cannot be read. Only the 8-byte headers are read.
bool pngChunksFit(const QString& path, QString* error = nullptr);

// The same walk over a device open for reading, from its current position
// to its end, which is restored after; `name` goes into the message.
bool pngChunksFit(QIODevice* device, const QString& name, QString* error = nullptr);

// The same walk over bytes held in memory (a picture inside a document).
bool pngChunksFit(const QByteArray& data, const QString& name, QString* error = nullptr);

// The largest picture decoded from bytes held in memory, in pixels: 64
// megapixels, 256 MiB at four bytes a pixel.
constexpr qint64 MaximumPicturePixels = qint64(64) * 1024 * 1024;

// Lets the toolkit's image reader decode every picture within
// MaximumPicturePixels, whatever bytes a pixel its format takes (up to
// eight, with 16-bit channels): the reader's own allocation limit, 128 MiB
// by default, refused pictures the suite accepts, such as 7900 x 7900. The
// limit is the process's; it is only ever raised. Every reader of document
// pictures calls this first and checks the pixel limit itself.
void allowPicturesWithinPixelLimit();

// Raises the image reader's process-wide allocation limit to `mib` MiB
// (never lowers it, nor sets one where there is none): every reader that
// calls it checks the picture's size itself before reading it.
void raiseImageReaderLimit(int mib);

// A picture decoded from bytes held in memory (a picture inside a
// document, a file's bytes already read), with the chunk walk above first:
// a null image for a PNG whose chunks do not fit, or whose header claims
// more than MaximumPicturePixels, as for any unreadable data. A picture
// within that limit decodes whatever bytes a pixel its format takes.
QImage imageFromData(const QByteArray& data, const QString& name = QString());
