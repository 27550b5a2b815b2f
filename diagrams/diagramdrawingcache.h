#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRectF>
#include <QTransform>

#include <utility>

// The drawing of one diagram item kept as an image at the resolution of the
// view that shows it, so that a repaint copies the image instead of laying
// out shapes and text again.
//
// The image is drawn again when the item's look changes (the caller passes a
// new stamp), when the view's scale or the item's angle changes, and when the
// item lands on another fraction of a device pixel: it shows what drawing the
// item directly shows, antialiased edges blended once more aside. The image
// is laid on device pixels, so that this holds at any pixel ratio of the
// screen, whole or not. Only views get images: a printer or an exported file
// is drawn directly.
//
// All images together stay within a memory limit: past it, the images not
// used since the last sweep are dropped first.
class DiagramDrawingCache
{
public:
    DiagramDrawingCache() = default;
    ~DiagramDrawingCache();
    DiagramDrawingCache(const DiagramDrawingCache&) = delete;
    DiagramDrawingCache& operator=(const DiagramDrawingCache&) = delete;

    // Draws the item's `area` (item coordinates) through the image; `render`
    // draws the item into the painter it gets. False when the item must be
    // drawn directly instead: a perspective transform, or an image larger
    // than a share of the memory limit.
    template<typename Render>
    bool draw(QPainter* painter, const QRectF& area, quint64 stamp, Render&& render);

    // Drops the image.
    void clear();
    bool hasImage() const { return !image.isNull(); }

    // Memory taken by every image, and the limit it stays within (bytes).
    static qint64 memoryUsed();
    static qint64 memoryLimit();
    static void setMemoryLimit(qint64 bytes);

private:
    enum class Use { Direct, Copy, Redraw };
    // Decides how to draw and, for Copy and Redraw, where the image goes in
    // device pixels (`target`). Redraw leaves a transparent image of the
    // right size. `device` maps the item to device pixels.
    Use prepare(const QTransform& device, qreal pixelRatio, const QRectF& area, quint64 stamp, QRect* target);
    void blit(QPainter* painter, const QRect& target) const;
    void account(qint64 bytes);

    QImage image;          // one image pixel for one device pixel
    QTransform drawnWith;  // the item's device transform when last drawn
    QRect drawnTarget;     // where that drawing went, in device pixels
    qreal drawnRatio = 1;  // the device's pixel ratio then
    QRectF drawnArea;
    quint64 drawnStamp = 0;
    int slot = -1;         // place among all images, -1 without an image
    bool usedLately = false;
    friend struct DiagramDrawingCacheRegistry;
};

template<typename Render>
bool DiagramDrawingCache::draw(QPainter* painter, const QRectF& area, quint64 stamp, Render&& render)
{
    // The device transform holds the painter's own offset and pixel ratio.
    const QTransform device = painter->deviceTransform();
    QRect target;
    const qreal ratio = painter->device()->devicePixelRatio();
    const Use use = prepare(device, ratio, area, stamp, &target);
    if (use == Use::Direct)
        return false;
    if (use == Use::Redraw) {
        // Drawn at the device's pixel ratio, as the item draws on the device,
        // and moved so that the target's corner is the image's.
        image.setDevicePixelRatio(ratio);
        {
            QPainter imagePainter(&image);
            imagePainter.setRenderHints(painter->renderHints());
            imagePainter.setWorldTransform(device * QTransform::fromTranslate(-target.left(), -target.top())
                                           * QTransform::fromScale(1 / ratio, 1 / ratio));
            std::forward<Render>(render)(&imagePainter);
        }
        image.setDevicePixelRatio(1);
    }
    blit(painter, target);
    return true;
}
