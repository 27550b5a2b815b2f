// Printing one image on one page.
#include "photo/imageprint.h"

#include <QPainter>
#include <QPrinter>

#include <cmath>

QRect printTargetRect(const QSize& imageSize, const QRect& paintable)
{
    if (imageSize.isEmpty() || paintable.isEmpty())
        return QRect();
    // A 400x300 image on a 1000x1000 area at the origin becomes 1000x750, with its corner at (0,
    // 125).
    const QSize size = imageSize.scaled(paintable.size(), Qt::KeepAspectRatio);
    // QRect::center() works in whole pixels and would give 499, not 500, for a width of 1000
    // starting at 0.
    const QPointF centre(paintable.left() + paintable.width() / 2.0, paintable.top() + paintable.height() / 2.0);
    return QRect(int(std::lround(centre.x() - size.width() / 2.0)), int(std::lround(centre.y() - size.height() / 2.0)),
                 size.width(), size.height());
}

bool paintImageToPrinter(QPrinter* printer, const QImage& image)
{
    // Checked before the painter begins, so a null image starts no print job.
    if (!printer || image.isNull())
        return false;
    QPainter painter;
    if (!painter.begin(printer))
        return false;
    // The painter's origin is the corner of the paintable area.
    const QRect paintable = printer->pageLayout().paintRectPixels(printer->resolution());
    // Only the size is passed on: keeping the area's own offset would add the page margins twice.
    const QRect target = printTargetRect(image.size(), QRect(QPoint(0, 0), paintable.size()));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    return painter.end();
}
