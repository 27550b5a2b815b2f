/*
 * Paints SVG pictures onto transparent pixmaps; the overload taking a resource name only loads a
 * renderer for the other.
 */
#include "app/svgpixmap.h"

#include <QPainter>
#include <QSvgRenderer>

QPixmap renderSvgPixmap(const QString& resource, const QSize& size, qreal devicePixelRatio)
{
    QSvgRenderer renderer(resource);
    return renderSvgPixmap(renderer, size, devicePixelRatio);
}

QPixmap renderSvgPixmap(QSvgRenderer& renderer, const QSize& size, qreal devicePixelRatio)
{
    // Sized in device pixels, while the painter below works in logical ones: 14 x 14 at ratio 2.0
    // gives 28 x 28.
    QPixmap pixmap(qRound(devicePixelRatio * size.width()), qRound(devicePixelRatio * size.height()));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size.width(), size.height()));
    }
    return pixmap;
}
