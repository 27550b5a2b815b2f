#pragma once

#include "photo/memorygate_p.h"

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

    // Most bytes the decodes of the workers hold at once. A format that
    // cannot decode at a reduced size (PNG, TIFF, ...) holds the whole
    // image while its thumbnail is made; larger ones wait their turn.
    void setMemoryBudget(qint64 bytes);
    // Called on the worker thread as each decode starts (true) and ends
    // (false).
    void setDecodeObserver(std::function<void(bool started)> observer);

private:
    struct Shared
    {
        explicit Shared(qint64 budget)
            : gate(budget)
        {
        }
        std::atomic<quint64> generation {0};
        MemoryGate gate;
        std::function<void(bool)> observer;
    };

    // Alive while any worker runs: the destructor waits for them.
    QObject* context;
    std::shared_ptr<Shared> shared;
    QThreadPool pool;
};
