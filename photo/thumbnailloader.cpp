// Film-strip thumbnails, decoded off the GUI thread.
#include "photo/thumbnailloader.h"

#include <QImageReader>
#include <QMetaObject>
#include <QThread>

#include <algorithm>

ThumbnailLoader::ThumbnailLoader(QObject* owner)
    : context(owner)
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

void ThumbnailLoader::waitForDone()
{
    pool.waitForDone();
}

QImage ThumbnailLoader::decode(const QString& path, const QSize& size)
{
    QImageReader reader(path);
    // The orientation recorded by a camera turns the thumbnail as the
    // viewer turns the image.
    reader.setAutoTransform(true);
    reader.setScaledSize(size);
    return reader.read();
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
            QImage image = decode(path, size);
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
