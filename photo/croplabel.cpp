// The crop dialog's image with its rubber band.
#include "photo/croplabel_p.h"

#include <QMouseEvent>

#include <algorithm>

CropLabel::CropLabel(QWidget* parent)
    : QLabel(parent)
{
    setCursor(Qt::CrossCursor);
}

CropLabel::~CropLabel() = default;

void CropLabel::mousePressEvent(QMouseEvent* event)
{
    origin = event->position().toPoint();
    selection = QRect(origin, QSize());
    rubberBand.setGeometry(selection);
    rubberBand.show();
}

void CropLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() != Qt::NoButton)
        extendTo(event->position().toPoint());
}

void CropLabel::mouseReleaseEvent(QMouseEvent* event)
{
    extendTo(event->position().toPoint());
}

void CropLabel::extendTo(const QPoint& position)
{
    // Both corners belong to the selection whichever way the drag went
    // (QRect::normalized() would drop them when dragging up or left).
    const QRect spanned(QPoint(std::min(origin.x(), position.x()), std::min(origin.y(), position.y())),
                        QPoint(std::max(origin.x(), position.x()), std::max(origin.y(), position.y())));
    selection = spanned.intersected(rect());
    rubberBand.setGeometry(selection);
}
