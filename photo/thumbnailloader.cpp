// Film-strip thumbnails, decoded off the GUI thread.
#include "photo/thumbnailloader.h"

#include "photo/corvistawindow_p.h"

#include "app/pngguard.h"

#include <QImageReader>
#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace {

// What decoding a thumbnail of `path` at `size` holds: the thumbnail when
// the decoder itself works at the reduced size (JPEG, WebP), the whole image
// when the reader scales after decoding it all (PNG, TIFF, ...).
qint64 decodeBytes(const QString& path, const QSize& size)
{
    const qint64 thumbnail = qint64(size.width()) * size.height() * 4;
    if (!pngChunksFit(path))
        return thumbnail;  // never decoded
    QImageReader reader(path);
    const QByteArray format = reader.format();
    if (format == "jpeg" || format == "webp")
        return thumbnail;
    const QSize full = reader.size();
    return full.isValid() ? std::max(thumbnail, qint64(full.width()) * full.height() * 4) : thumbnail;
}

} // namespace

ThumbnailLoader::ThumbnailLoader(QObject* owner)
    : context(owner)
    , shared(std::make_shared<Shared>(photoMemoryLimit))
{
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

ThumbnailLoader::~ThumbnailLoader()
{
    cancel();
    pool.waitForDone();
}

void ThumbnailLoader::cancel()
{
    ++shared->generation;
    pool.clear();
}

void ThumbnailLoader::setMemoryBudget(qint64 bytes)
{
    shared->gate.setBudget(bytes);
}

void ThumbnailLoader::setDecodeObserver(std::function<void(bool started)> observer)
{
    pool.waitForDone();
    shared->observer = std::move(observer);
}

void ThumbnailLoader::waitForDone()
{
    pool.waitForDone();
}

QImage ThumbnailLoader::decode(const QString& path, const QSize& size)
{
    // A PNG whose chunks overrun the file stays without a thumbnail.
    if (!pngChunksFit(path))
        return QImage();
    QImageReader reader(path);
    // The orientation recorded by a camera turns the thumbnail as the
    // viewer turns the image.
    reader.setAutoTransform(true);
    reader.setScaledSize(size);
    return imageForScreen(reader.read());
}

void ThumbnailLoader::load(const QStringList& paths, const QSize& size, Ready ready)
{
    cancel();
    const quint64 generation = shared->generation.load();
    auto deliver = std::make_shared<Ready>(std::move(ready));
    for (int index = 0; index < paths.size(); ++index) {
        const QString path = paths.at(index);
        if (path.isEmpty())
            continue;
        pool.start([shared = shared, generation, path, size, index, deliver, target = context] {
            if (shared->generation.load() != generation)
                return;
            QImage image;
            {
                const MemoryReservation reserved(shared->gate, decodeBytes(path, size));
                if (shared->generation.load() != generation)
                    return;
                if (shared->observer)
                    shared->observer(true);
                image = decode(path, size);
                if (shared->observer)
                    shared->observer(false);
            }
            if (shared->generation.load() != generation)
                return;
            QMetaObject::invokeMethod(
                target,
                [shared, generation, index, deliver, image = std::move(image)] {
                    if (shared->generation.load() == generation)
                        (*deliver)(index, image);
                },
                Qt::QueuedConnection);
        });
    }
}
