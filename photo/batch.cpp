// Batch conversion, batch resizing and contact sheets, spread over a thread
// pool of their own.
#include "photo/batch.h"

#include "photo/photolog.h"

#include "app/pngguard.h"

#include "photo/corvistawindow_p.h"
#include "photo/memorygate_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <QThread>
#include <QThreadPool>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The translation context of this file's texts (a class, so that lupdate
// finds them).
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(CorvistaWindow)
};

// The batch workers have a pool of their own. The toolkit's shared pool
// also serves the GUI thread (painting, scaling and converting large images
// wait for it), so a batch that filled it would freeze the window, its
// progress dialog and the cancel button until the batch ended.
QThreadPool* batchPool()
{
    static QThreadPool pool;
    static const bool ready = [] {
        pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        // First used from a worker thread: it belongs with the application.
        if (QCoreApplication::instance()) {
            pool.moveToThread(QCoreApplication::instance()->thread());
            // Its idle workers end with the application, while the
            // per-thread stores they filled (the font cache of the contact
            // sheet's captions) still exist; ended after them, at the
            // program's exit, the workers would leave those behind.
            qAddPostRoutine([] { batchPool()->waitForDone(); });
        }
        return true;
    }();
    Q_UNUSED(ready);
    return &pool;
}

// One worker of forEachOnBatchPool: takes indexes until none is left, then
// says it is done. It is kept by its caller, not deleted by the pool.
class BatchWorker : public QRunnable
{
public:
    explicit BatchWorker(const std::function<void()>& drain)
        : drain(drain)
    {
        setAutoDelete(false);
    }

    void run() override
    {
        drain();
        // Told under the lock: the caller cannot free this worker until the
        // lock is let go, and nothing of it is touched after that.
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        done.notify_all();
    }

    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return finished; });
    }

private:
    const std::function<void()>& drain;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};

// Calls work(i) for every i below count, on the threads of the batch pool and
// on the calling one, and returns when every call has returned. The workers
// are queued, not tried: a thread of the pool still ending an earlier batch
// joins as soon as it is free, where a worker that found no thread free at the
// start would leave the batch to fewer threads for its whole length. A worker
// still queued when the work is over is taken back unrun.
//
// A call that throws (memory running out) stops the others from taking more;
// the first exception is thrown again here once every worker has ended, as it
// would be had the work been done on this thread alone.
void forEachOnBatchPool(int count, const std::function<void(int)>& work)
{
    std::atomic<int> next {0};
    std::mutex failing;
    std::exception_ptr failure;
    const std::function<void()> drain = [&] {
        try {
            for (int i = next++; i < count; i = next++)
                work(i);
        } catch (...) {
            next = count;
            std::lock_guard<std::mutex> lock(failing);
            if (!failure)
                failure = std::current_exception();
        }
    };
    QThreadPool* pool = batchPool();
    std::vector<std::unique_ptr<BatchWorker>> workers;
    const int helpers = std::min(pool->maxThreadCount(), count - 1);
    for (int i = 0; i < helpers; ++i) {
        workers.push_back(std::make_unique<BatchWorker>(drain));
        pool->start(workers.back().get());
    }
    drain();
    for (const auto& worker : workers)
        if (!pool->tryTake(worker.get()))
            worker->wait();
    if (failure)
        std::rethrow_exception(failure);
}

// The size of the image at `path` once turned upright, from its header
// alone; invalid when the header does not tell.
QSize uprightSize(const QString& path)
{
    // A pipe or a device is never opened (reading it could wait for ever).
    if (!QFileInfo(path).isFile() || !pngChunksFit(path))
        return QSize();
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    return reader.transformation().testFlag(QImageIOHandler::TransformationRotate90) ? size.transposed() : size;
}

qint64 imageBytes(const QSize& size)
{
    return size.isValid() ? qint64(size.width()) * size.height() * 4 : 0;
}

// One path per file, however it was named: symbolic links and "..".
QString fileKey(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    // A file not yet written: its folder's real path and its name.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : folder + QLatin1Char('/') + info.fileName();
}

// Makes the output of every source, one file at a time per output path.
// Sources that share an output path are done together in their order, so the
// last one that succeeds owns the file, as it would one after the other; a
// source is always the output of its own group when it is anyone's output at
// all, so no group reads what another is writing.
//
// `resultSize` gives the size of the result for an upright source of a
// size: a result the viewer could not hold (see fitsPhotoMemory) is refused
// before anything is read.
BatchResult runBatch(const QStringList& sources, const QStringList& outputs,
                     const std::function<QImage(const QImage&)>& transform,
                     const std::function<QSize(const QSize&)>& resultSize, int quality, const QByteArray& format,
                     UnkeptMetadata unkept, BatchMonitor* monitor)
{
    allowLargePhotos();
    const int count = int(sources.size());
    std::vector<QString> reasons(count);
    std::vector<QString> unkeptReasons(count);
    std::vector<char> written(count, 0);

    QHash<QString, int> groupOf;
    std::vector<std::vector<int>> groups;
    for (int i = 0; i < count; ++i) {
        const QString key = fileKey(outputs.at(i));
        auto found = groupOf.constFind(key);
        if (found == groupOf.constEnd()) {
            groupOf.insert(key, int(groups.size()));
            groups.push_back({i});
        } else {
            groups[*found].push_back(i);
        }
    }

    std::atomic<bool> stopped {false};
    const auto cancelled = [&] {
        if (monitor && monitor->isCancelled())
            stopped = true;
        return stopped.load();
    };

    MemoryGate gate(monitor ? monitor->memoryBudget : defaultBatchMemoryBudget);
    forEachOnBatchPool(int(groups.size()), [&](int groupIndex) {
        const std::vector<int>& group = groups[groupIndex];
        for (int i : group) {
            if (cancelled())
                return;
            const QSize upright = uprightSize(sources.at(i));
            const QSize expected = upright.isValid() ? resultSize(upright) : QSize();
            if (expected.isValid() && !fitsPhotoMemory(expected)) {
                reasons[i] = Texts::tr("Immagine troppo grande (%1 × %2 pixel).").arg(expected.width()).arg(expected.height());
                if (monitor)
                    monitor->fileDone();
                continue;
            }
            const MemoryReservation reserved(gate, std::max<qint64>(1, imageBytes(upright) + imageBytes(expected)));
            if (cancelled())
                return;
            if (monitor)
                monitor->fileStarted();
            QString error;
            QImage image = readImageUpright(sources.at(i), &error);
            if (!image.isNull())
                image = transform(image);
            if (image.isNull() && error.isEmpty())
                error = Texts::tr("Memoria insufficiente");
            // Checked again after the slow part: a cancel stops the write.
            if (cancelled())
                return;
            MetadataLoss loss;
            if (!image.isNull()
                && writeImageFile(outputs.at(i), image, quality, &error, format, sources.at(i), unkept, &loss)) {
                written[i] = 1;
                // Done one after the other, this output would replace the
                // earlier ones refused for their metadata.
                for (int earlier : group) {
                    if (earlier == i)
                        break;
                    unkeptReasons[earlier].clear();
                }
            } else if (!image.isNull() && !loss.isEmpty() && unkept == UnkeptMetadata::Refuse) {
                unkeptReasons[i] = error;
            } else {
                reasons[i] = error;
            }
            if (monitor)
                monitor->fileDone();
        }
    });

    BatchResult result;
    result.cancelled = stopped;
    for (int i = 0; i < count; ++i) {
        if (written[i])
            result.written.append(outputs.at(i));
        else if (!unkeptReasons[i].isEmpty())
            result.unkeptMetadata.append({sources.at(i), unkeptReasons[i]});
        else if (!reasons[i].isEmpty()) {
            qCWarning(lcPhoto) << "batch:" << sources.at(i) << ':' << reasons[i];
            result.failures.append({sources.at(i), reasons[i]});
        }
    }
    return result;
}

} // namespace

QStringList batchConversionFormats()
{
    return {QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("webp"), QStringLiteral("bmp"),
            QStringLiteral("tiff")};
}

QString convertedFileName(const QString& source, const QString& format)
{
    return QFileInfo(source).completeBaseName() + QLatin1Char('.') + format;
}

QStringList conversionOutputs(const QStringList& sources, const QString& folder, const QString& format)
{
    QStringList outputs;
    const QDir dir(folder);
    for (const QString& source : sources)
        outputs.append(dir.absoluteFilePath(convertedFileName(source, format)));
    return outputs;
}

QStringList resizeOutputs(const QStringList& sources, const QString& folder)
{
    QStringList outputs;
    const QDir dir(folder);
    for (const QString& source : sources)
        outputs.append(dir.absoluteFilePath(QFileInfo(source).fileName()));
    return outputs;
}

QStringList existingFiles(const QStringList& outputs)
{
    QStringList existing;
    for (const QString& output : outputs) {
        if (QFileInfo::exists(output) && !existing.contains(output))
            existing.append(output);
    }
    return existing;
}

QImage readImageUpright(const QString& path, QString* error)
{
    // A pipe or a device would keep a worker waiting for ever.
    if (!QFileInfo(path).isFile()) {
        if (error)
            *error = QFileInfo::exists(path) ? Texts::tr("Non è un file normale") : Texts::tr("Il file non esiste");
        return QImage();
    }
    if (!pngChunksFit(path, error))
        return QImage();
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull() && error)
        *error = imageReadFailure(reader);
    return image;
}

BatchResult convertImages(const QStringList& sources, const QString& folder, const QString& format,
                          BatchMonitor* monitor, UnkeptMetadata unkept)
{
    return runBatch(
        sources, conversionOutputs(sources, folder, format), [](const QImage& image) { return image; },
        [](const QSize& size) { return size; }, 92, format.toLatin1(), unkept, monitor);
}

BatchResult resizeImages(const QStringList& sources, const QString& folder, int width, BatchMonitor* monitor,
                         UnkeptMetadata unkept)
{
    return runBatch(
        sources, resizeOutputs(sources, folder),
        [width](const QImage& image) { return image.scaledToWidth(width, Qt::SmoothTransformation); },
        [width](const QSize& size) { return resizedToWidth(size, width); }, 94, QByteArray(), unkept, monitor);
}

QSize resizedToWidth(const QSize& size, int width)
{
    if (size.isEmpty() || width <= 0)
        return QSize();
    // The height rounded up: the toolkit's result is this or a pixel less.
    return QSize(width, qMax(1, int((qint64(size.height()) * width + size.width() - 1) / size.width())));
}

QSize contactSheetSize(int count)
{
    return QSize(1200, 230 * ((std::max(0, count) + 3) / 4));
}

QPoint contactThumbnailPosition(int index, const QSize& thumbnail)
{
    const int left = (index % 4) * 300;
    const int top = (index / 4) * 230;
    return QPoint(left + (300 - thumbnail.width()) / 2, top + 8);
}

ContactSheet makeContactSheet(const QStringList& sources, BatchMonitor* monitor)
{
    allowLargePhotos();
    ContactSheet result;
    const int count = int(sources.size());
    QImage sheet(contactSheetSize(count), QImage::Format_RGB32);
    if (sheet.isNull())
        return result;
    sheet.fill(Qt::white);

    std::vector<QString> reasons(count);
    std::atomic<bool> stopped {false};
    QMutex painting;

    // Cells do not overlap and the names are clipped to their cells, so the
    // order in which the workers paint does not change a pixel.
    MemoryGate gate(monitor ? monitor->memoryBudget : defaultBatchMemoryBudget);
    forEachOnBatchPool(count, [&](int i) {
        if (stopped || (monitor && monitor->isCancelled())) {
            stopped = true;
            return;
        }
        const MemoryReservation reserved(gate, std::max<qint64>(1, imageBytes(uprightSize(sources.at(i)))));
        if (monitor && monitor->isCancelled()) {
            stopped = true;
            return;
        }
        if (monitor)
            monitor->fileStarted();
        QString error;
        const QImage image = readImageUpright(sources.at(i), &error);
        QImage thumbnail;
        // The sheet is in sRGB: each picture is drawn in its own colours.
        if (!image.isNull())
            thumbnail = imageForScreen(image.scaled(280, 185, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        if (thumbnail.isNull())
            reasons[i] = error.isEmpty() ? Texts::tr("Memoria insufficiente") : error;

        const int left = (i % 4) * 300;
        const int top = (i / 4) * 230;
        {
            QMutexLocker lock(&painting);
            QPainter painter(&sheet);
            if (!thumbnail.isNull())
                painter.drawImage(contactThumbnailPosition(i, thumbnail.size()), thumbnail);
            painter.setPen(Qt::black);
            painter.drawText(QRect(QPoint(left + 8, top + 199), QPoint(left + 291, top + 222)), Qt::AlignCenter,
                             QFileInfo(sources.at(i)).fileName());
        }
        if (monitor)
            monitor->fileDone();
    });

    if (stopped) {
        result.cancelled = true;
        return result;
    }
    for (int i = 0; i < count; ++i) {
        if (!reasons[i].isEmpty()) {
            qCWarning(lcPhoto) << "contact sheet:" << sources.at(i) << ':' << reasons[i];
            result.failures.append({sources.at(i), reasons[i]});
        }
    }
    result.image = sheet;
    return result;
}
