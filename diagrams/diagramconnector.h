#pragma once

#include "diagrams/diagramitems.h"

#include <QGraphicsPathItem>
#include <QList>
#include <QPointF>
#include <QPolygonF>

// A free polyline on the diagram sheet: solid or dashed, with or without an
// arrow head at its last point. Its own position stays at the origin; moving
// the line moves its points.
//
// A view zoomed out below half size draws a line one to two pixels wide on
// screen segment by segment with square ends: the rounding of its ends and
// corners is a fraction of a pixel there, and the drawing is several times
// faster. Other widths, every line from half size up, and whatever is
// printed or exported are drawn in full.
class ConnectorItem : public QGraphicsPathItem
{
public:
    enum { Type = ConnectorItemType };
    enum Style { Solid = 0, Dashed = 1, Arrow = 2, DashedArrow = 3 };

    // A connector through `points` in a pen of `color` and `width`, round cap
    // and join, dashed for the dashed styles; z -1, selectable.
    ConnectorItem(const QList<QPointF>& points, int style, const QColor& color, int width);
    ~ConnectorItem() override;

    int type() const override { return Type; }

    QList<QPointF> points() const { return vertices; }
    void setPoints(const QList<QPointF>& points);
    int lineStyle() const { return style; }
    void setLineStyle(int style);
    int lineWidth() const { return pen().width(); }
    void setLineWidth(int width);
    QColor lineColor() const { return pen().color(); }
    void setLineColor(const QColor& color);
    // Hides the base class's setter, so that the drawing follows the pen.
    void setPen(const QPen& pen);

    static bool hasArrow(int style) { return style == Arrow || style == DashedArrow; }
    // Length of the arrow head for a pen width.
    static double arrowLength(int penWidth);
    // The arrow head's triangle (tip first), empty when none is drawn.
    QPolygonF arrowHead() const;

    // Menu commands, also reached through showEditMenu.
    void addVertex();          // midpoint of the last segment, before the last point
    bool removeLastVertex();   // the point before the last one; false with two points or fewer
    void showEditMenu(const QPoint& screenPos);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void rebuild();

    QList<QPointF> vertices;
    QList<QLineF> segments;  // between consecutive vertices
    QPolygonF head;          // arrowHead(), kept with the points and the pen
    QPen linePen;            // pen(), kept to spare a copy on every repaint
    QPen squarePen;          // the pen with square ends, for lines zoomed far out
    QList<QPointF> pressPoints;
    int style = Solid;
    int draggedVertex = -1;
    QPointF pressScenePos;
    bool moved = false;
    bool leftPress = false;
    QRectF bounds;
};
