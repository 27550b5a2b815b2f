// Drawings of diagram items kept at the view's resolution.
#include "diagrams/diagramdrawingcache.h"

#include <QtMath>

#include <cmath>
#include <vector>

namespace {

// What every image may take together: the drawings of a few thousand nodes
// at the zoom that shows them all, or of the part of them a zoomed view shows.
constexpr qint64 DefaultMemoryLimit = 128 * 1024 * 1024;
// No image may take more than this share of the limit: an item blown up far
// beyond the view is drawn directly.
constexpr int LargestShare = 16;

// A device translation that differs by whole pixels only, up to rounding.
bool wholePixels(double shift)
{
    return std::abs(shift - std::round(shift)) < 1e-6;
}

} // namespace

// Every cache holding an image. Past the limit the images are swept in turn:
// an image used since the last sweep gets one more round, the others go.
struct DiagramDrawingCacheRegistry
{
    std::vector<DiagramDrawingCache*> entries;
    std::size_t hand = 0;
    qint64 used = 0;
    qint64 limit = DefaultMemoryLimit;

    static DiagramDrawingCacheRegistry& instance()
    {
        // Never destroyed: items may outlive the end of main().
        static auto* registry = new DiagramDrawingCacheRegistry;
        return *registry;
    }

    void add(DiagramDrawingCache* cache)
    {
        cache->slot = int(entries.size());
        entries.push_back(cache);
    }

    void remove(DiagramDrawingCache* cache)
    {
        DiagramDrawingCache* last = entries.back();
        entries[std::size_t(cache->slot)] = last;
        last->slot = cache->slot;
        entries.pop_back();
        cache->slot = -1;
    }

    void trim(const DiagramDrawingCache* keep)
    {
        while (used > limit && !entries.empty() && !(entries.size() == 1 && entries.front() == keep)) {
            if (hand >= entries.size())
                hand = 0;
            DiagramDrawingCache* cache = entries[hand];
            if (cache == keep) {
                ++hand;
            } else if (cache->usedLately) {
                cache->usedLately = false;
                ++hand;
            } else {
                cache->clear(); // another cache now takes this place
            }
        }
    }
};

DiagramDrawingCache::~DiagramDrawingCache()
{
    clear();
}

void DiagramDrawingCache::clear()
{
    if (slot >= 0) {
        DiagramDrawingCacheRegistry& registry = DiagramDrawingCacheRegistry::instance();
        registry.used -= image.sizeInBytes();
        registry.remove(this);
    }
    image = QImage();
    drawnStamp = 0;
    usedLately = false;
}

qint64 DiagramDrawingCache::memoryUsed()
{
    return DiagramDrawingCacheRegistry::instance().used;
}

qint64 DiagramDrawingCache::memoryLimit()
{
    return DiagramDrawingCacheRegistry::instance().limit;
}

void DiagramDrawingCache::setMemoryLimit(qint64 bytes)
{
    DiagramDrawingCacheRegistry& registry = DiagramDrawingCacheRegistry::instance();
    registry.limit = std::max<qint64>(bytes, 0);
    registry.trim(nullptr);
}

void DiagramDrawingCache::account(qint64 bytes)
{
    DiagramDrawingCacheRegistry& registry = DiagramDrawingCacheRegistry::instance();
    registry.used += bytes;
    if (bytes > 0)
        registry.trim(this);
}

DiagramDrawingCache::Use DiagramDrawingCache::prepare(const QTransform& device, qreal pixelRatio, const QRectF& area,
                                                      quint64 stamp, QRect* target)
{
    if (!device.isAffine() || area.isEmpty()) {
        clear();
        return Use::Direct;
    }
    const bool current = !image.isNull() && stamp == drawnStamp && area == drawnArea && pixelRatio == drawnRatio
                         && device.m11() == drawnWith.m11() && device.m12() == drawnWith.m12()
                         && device.m21() == drawnWith.m21() && device.m22() == drawnWith.m22()
                         && wholePixels(device.dx() - drawnWith.dx()) && wholePixels(device.dy() - drawnWith.dy());
    if (current) {
        // The same drawing, moved by whole device pixels.
        *target = drawnTarget.translated(int(std::round(device.dx() - drawnWith.dx())),
                                         int(std::round(device.dy() - drawnWith.dy())));
        usedLately = true;
        return Use::Copy;
    }

    // A pixel of margin for the antialiased edges.
    *target = device.mapRect(area).toAlignedRect().adjusted(-1, -1, 1, 1);
    const qint64 bytes = qint64(target->width()) * target->height() * 4;
    if (bytes > memoryLimit() / LargestShare) {
        clear();
        return Use::Direct;
    }

    const qint64 before = image.isNull() ? 0 : image.sizeInBytes();
    if (image.size() != target->size())
        image = QImage(target->size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) { // out of memory: draw directly
        clear();
        return Use::Direct;
    }
    image.fill(Qt::transparent);
    drawnWith = device;
    drawnTarget = *target;
    drawnRatio = pixelRatio;
    drawnArea = area;
    drawnStamp = stamp;
    usedLately = true;
    if (slot < 0)
        DiagramDrawingCacheRegistry::instance().add(this);
    account(image.sizeInBytes() - before);
    return Use::Redraw;
}

void DiagramDrawingCache::blit(QPainter* painter, const QRect& target) const
{
    // Device pixels straight: the world transform that undoes the painter's
    // own offset and pixel ratio (the device transform is the world one
    // followed by those).
    const QTransform world = painter->worldTransform();
    painter->setWorldTransform(painter->deviceTransform().inverted() * world);
    painter->drawImage(target.topLeft(), image);
    painter->setWorldTransform(world);
}
