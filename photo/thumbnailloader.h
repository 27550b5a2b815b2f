#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

// Decodes thumbnails on worker threads. Each load() starts a new generation:
// results of earlier generations are dropped, never delivered. Results are
// delivered one by one in the thread of `context`, as they are ready.
class ThumbnailLoader
{
public:
    // index: the position of the path in the list given to load(); the
    // image is null when the file could not be decoded.
    using Ready = std::function<void(int index, const QImage& thumbnail)>;

    explicit ThumbnailLoader(QObject* context);
    ~ThumbnailLoader(); // drops pending work and waits for running decodes

    ThumbnailLoader(const ThumbnailLoader&) = delete;
    ThumbnailLoader& operator=(const ThumbnailLoader&) = delete;

    // Decodes each listed path at `size` (the reader's scaled size, so large
    // JPEGs decode at reduced resolution), with the recorded orientation
    // applied. Indexes whose entry in `paths` is empty are skipped.
    void load(const QStringList& paths, const QSize& size, Ready ready);
    // Drops all pending and running work.
    void cancel();
    // Blocks until the workers are idle (results may still be queued).
    void waitForDone();

    // Decodes one thumbnail in the calling thread.
    static QImage decode(const QString& path, const QSize& size);

private:
    struct Shared
    {
        std::atomic<quint64> generation {0};
    };

    // Alive while any worker runs: the destructor waits for them.
    QObject* context;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    QThreadPool pool;
};
