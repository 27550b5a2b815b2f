#pragma once

// Batch work of the photo viewer on lists of image files: converting them to
// another format, scaling them to one width, and composing a contact sheet.
// Each function works on its own, off the GUI thread if the caller likes
// (the files are spread over a thread pool of the batches' own, never the
// toolkit's shared one, which the window's painting waits for), and can be
// cancelled between files through a BatchMonitor. The outputs are the same
// as if the files were done one after the other in the given order. Every
// source is read with the orientation recorded in it applied, and every
// output is encoded in memory, after its format's writer was found, and then
// replaces its file whole, so a failed or cancelled batch leaves no partial
// file behind.

#include "photo/imagemetadata.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// Two of the largest photos the viewer opens, with their results: what the
// workers of a batch hold at most, however many they are.
constexpr qint64 defaultBatchMemoryBudget = qint64(2) * 1024 * 1024 * 1024;

// The progress of a running batch and its cancel request, shared between the
// threads that do the work and the one that shows it.
class BatchMonitor
{
public:
    // Asks the batch to stop: files not started are left alone and outputs
    // not yet written are not written.
    void cancel() { cancelled.store(true); }
    bool isCancelled() const { return cancelled.load(); }
    // The number of source files dealt with so far.
    int finished() const { return done.load(); }

    // Called after each source file, on the thread that dealt with it, with
    // the count so far.
    std::function<void(int finished)> onFileDone;
    // Called when a source file's reading begins, on the thread that reads it.
    std::function<void()> onFileStarted;

    // How many bytes of decoded images the workers may hold together (each
    // file counts its decoded size and its result's); a file larger than
    // this on its own waits until nothing else is held.
    qint64 memoryBudget = defaultBatchMemoryBudget;

    // For the workers.
    void fileStarted()
    {
        if (onFileStarted)
            onFileStarted();
    }
    void fileDone()
    {
        const int count = done.fetch_add(1) + 1;
        if (onFileDone)
            onFileDone(count);
    }

private:
    std::atomic<bool> cancelled {false};
    std::atomic<int> done {0};
};

// A source file that did not give its output, and why.
struct BatchFailure
{
    QString source;
    QString reason;
};

struct BatchResult
{
    QStringList written;          // output files, in the order of their sources
    QList<BatchFailure> failures; // in the order of the sources
    // Sources whose output was not written because it could not carry their
    // metadata (UnkeptMetadata::Refuse), with what it would lose; in the
    // order of the sources. A source whose output a later one wrote is not
    // among them.
    QList<BatchFailure> unkeptMetadata;
    bool cancelled = false;
};

// The formats offered for conversion, in the offered order.
QStringList batchConversionFormats();

// The name a conversion gives `source`: its complete base name (the name
// without its last suffix), a dot and `format`.
QString convertedFileName(const QString& source, const QString& format);

// The output paths of converting or resizing `sources` into `folder`.
QStringList conversionOutputs(const QStringList& sources, const QString& folder, const QString& format);
QStringList resizeOutputs(const QStringList& sources, const QString& folder);

// The paths among `outputs` that already exist and would be replaced.
QStringList existingFiles(const QStringList& outputs);

// Reads the image at `path` with the orientation recorded in the file
// applied; null with the reader's reason in `error` when it cannot.
QImage readImageUpright(const QString& path, QString* error = nullptr);

// Writes each source into `folder` as `format` ("jpg", "png", "webp",
// "bmp", "tiff") at quality 92 under convertedFileName(); an existing file of
// that name is replaced. Each output carries its source's metadata (see
// writeImageFile); `unkept` says what becomes of an output that cannot.
BatchResult convertImages(const QStringList& sources, const QString& folder, const QString& format,
                          BatchMonitor* monitor = nullptr, UnkeptMetadata unkept = UnkeptMetadata::Refuse);

// Scales each source to exactly `width` pixels wide, the height following its
// proportions (narrower images are enlarged), and writes it into `folder`
// under its own file name, in the format its suffix names, at quality 94,
// with its metadata as convertImages does.
BatchResult resizeImages(const QStringList& sources, const QString& folder, int width,
                         BatchMonitor* monitor = nullptr, UnkeptMetadata unkept = UnkeptMetadata::Refuse);

// The size a batch resize to `width` gives an image of `size` (the height
// rounded up).
QSize resizedToWidth(const QSize& size, int width);

// A contact sheet: rows of four 300 x 230 cells, each with the image fitted
// into 280 x 185 and centred at the top, and its file name below.
struct ContactSheet
{
    QImage image;                 // null when cancelled or too large to make
    QList<BatchFailure> failures; // sources that could not be read (their cells hold the name only)
    bool cancelled = false;
};

// The sheet's size for `count` images: 1200 x 230 per started row of four.
QSize contactSheetSize(int count);

// Where the thumbnail of size `thumbnail` of the image at `index` goes.
QPoint contactThumbnailPosition(int index, const QSize& thumbnail);

ContactSheet makeContactSheet(const QStringList& sources, BatchMonitor* monitor = nullptr);
