#pragma once

// Pieces of the photo viewer that its tests and benchmarks reach directly:
// the pure functions behind the window and the histogram widget.

#include "photo/imagemetadata.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>

// Film-strip item data: true once the item shows its thumbnail (or its
// thumbnail could not be decoded); false while it is being made.
constexpr int FilmstripThumbnailDoneRole = Qt::UserRole + 1;

// The size of a film-strip thumbnail and of its icon cell.
inline QSize filmstripThumbnailSize() { return QSize(110, 80); }

// The filter of the image open chooser: one "*.fmt" pattern per format the
// image reader supports, in the reader's order, without duplicates.
QString imageFilter();

// The regular, not hidden files of `folder`, sorted by name ignoring case in
// plain character order (names equal but for case keep a fixed order).
QFileInfoList folderFileEntries(const QString& folder);

// Whether the path is a photo the viewer lists and takes from a drop: a
// regular file whose suffix names an image format the reader supports, or
// that has no suffix, and whose contents a reader recognises.
bool isReadableImage(const QString& path);

// The position `delta` places after `position` in a list of `count` entries,
// wrapping around in both directions; -1 for an empty list.
int wrappedPosition(int position, int delta, int count);

// The most memory one image of the photo viewer may take: the largest photo
// it opens (a 200-megapixel one fits) and the largest result of an edit.
constexpr qint64 photoMemoryLimit = qint64(1024) * 1024 * 1024;

// Lets the image reader decode photos up to photoMemoryLimit; its own
// default (128 MB) refuses any photo of more than about 33 megapixels. Done
// once, before the viewer's first reading; never lowers a higher limit.
void allowLargePhotos();

// Whether an image of `size` at 32 bits per pixel stays within
// photoMemoryLimit.
bool fitsPhotoMemory(const QSize& size);

// Why the image at `path` could not be read: the reader's error text, or,
// for an image larger than photoMemoryLimit, its size.
QString imageReadFailure(QImageReader& reader);

// The tallest image `format` can hold, or 0 when the format sets no limit of
// its own.
int imageFormatHeightLimit(const QByteArray& format);

// Encodes `image` in the format named by `format` (when empty, by the
// suffix of `path`) and writes it atomically over `path`. The format's
// writer, and the image's height against the format's limit, are checked
// before the file is touched, so a format without a writer leaves the old
// file whole. On failure returns false with the writer's or
// the file system's reason in `error`.
//
// `quality` is given only to the lossy formats (JPEG, WebP); PNG and TIFF
// keep their writer's default compression, as a quality would set theirs.
// An image written with a `metadataSource` carries that file's Exif, XMP,
// IPTC and ICC colour profile (see withSourceMetadata), in the same single
// write. What of them the file cannot carry is said in `loss`; with
// UnkeptMetadata::Refuse nothing is then written.
bool writeImageFile(const QString& path, const QImage& image, int quality, QString* error,
                    const QByteArray& format = QByteArray(), const QString& metadataSource = QString(),
                    UnkeptMetadata unkept = UnkeptMetadata::Refuse, MetadataLoss* loss = nullptr);

// Whether a quality setting means anything to the writer of `format`.
bool isLossyFormat(const QByteArray& format);
bool isJpegFormat(const QByteArray& format);

// Whether a reader recognises the contents of the file at `path` as an
// image, whatever its name says; false with the reason in `reason` when
// none does. The suffix is not asked: a picture dropped on the window may
// be named anyhow (".jfif", ".jpe", "x.dat").
bool isImageByContent(const QString& path, QString* reason);

// `image` as a screen shows it: converted from its colour profile (an Adobe
// RGB photo) to sRGB; `image` itself when it has none or is sRGB.
QImage imageForScreen(const QImage& image);

// The texts of the PNG file at `path` that precede its image data, by key,
// each key whole and each value on one line. False when the file is no
// readable PNG.
bool pngTexts(const QString& path, QMap<QString, QString>* texts);

// The comments of the JPEG file at `path` before its image data, by key as
// the image reader names them ("key: value", else "Description"), each key
// whole and each value on one line. False when the markers are damaged.
bool jpegTexts(const QString& path, QMap<QString, QString>* texts);

// Whether the JPEG file at `path` ends before its image data does: its end
// marker is missing. The image reader decodes such a file without an error,
// the missing part grey. False for any other file.
bool jpegIsCut(const QString& path);

// The status-bar text "W × H px  ·  S MB": the file's size when it exists,
// else the image's size in memory.
QString imageInfoText(const QString& path, const QImage& image);

// The properties panel text: name, folder, size and depth of `image` (as
// edited), then format, size on disk, modification time and the text keys
// of the file at `path` (as stored).
QString imagePropertiesText(const QString& path, const QImage& image);

// The four distributions drawn by the histogram: 256 counts each.
struct HistogramCounts
{
    std::array<int, 256> red {};
    std::array<int, 256> green {};
    std::array<int, 256> blue {};
    std::array<int, 256> luminance {};

    // The largest count of the four tables, at least 1.
    int maximum() const;
};

// Counts every pixel of `image`; luminance is 0.2126 r + 0.7152 g + 0.0722 b
// truncated toward zero, computed exactly.
HistogramCounts countHistogram(const QImage& image);

// Draws the luminance and the red, green and blue curves of `image` on one
// common scale. The window keeps `image` small (at most 512 x 512).
class HistogramWidget : public QWidget
{
public:
    using QWidget::QWidget;
    ~HistogramWidget() override;

    QImage image;

protected:
    void paintEvent(QPaintEvent* event) override;
};
