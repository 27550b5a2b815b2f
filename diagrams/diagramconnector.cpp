// Connectors: free polylines with an optional arrow head, and their menu.
#include "diagrams/diagramconnector.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QInputDialog>
#include <QLineF>
#include <QMenu>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPointer>
#include <QStyleOptionGraphicsItem>

#include <cmath>

namespace {

// The translation context of this file's texts (a class, so that lupdate
// finds them).
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(Ideaweb)
};

// Both distances are compared in item or scene coordinates, not screen pixels, so the area they
// cover on screen shrinks and grows with the view's zoom.
constexpr double VertexHitRadius = 9;
constexpr double DragThreshold = 4;

Qt::PenStyle penStyleFor(int style)
{
    // Bit 2 stands for the arrow head and is masked away, which leaves the dash bit: 1 and 3 both
    // give 1 and are dashed, 0 and 2 give 0 and are solid.
    return (style & ~2) == 1 ? Qt::DashLine : Qt::SolidLine;
}

} // namespace

ConnectorItem::ConnectorItem(const QList<QPointF>& points, int lineStyle, const QColor& color, int width)
    : vertices(points)
    , style(lineStyle)
{
    // Below the default z of 0, so lines pass behind such items even when they are added later.
    setZValue(-1);
    setFlag(ItemIsSelectable);
    // This is the class's own setPen, which also builds the path, the arrow head and the bounds.
    // It reads the points and the style, so both must be set by then.
    setPen(QPen(color, width, penStyleFor(lineStyle), Qt::RoundCap, Qt::RoundJoin));
}

ConnectorItem::~ConnectorItem() = default;

void ConnectorItem::setPoints(const QList<QPointF>& points)
{
    vertices = points;
    rebuild();
}

void ConnectorItem::setLineStyle(int lineStyle)
{
    prepareGeometryChange();
    // The style must change before setPen: the rebuild in there asks it whether an arrow head is
    // due.
    style = lineStyle;
    QPen p = pen();
    p.setStyle(penStyleFor(lineStyle));
    setPen(p);
}

void ConnectorItem::setLineWidth(int width)
{
    QPen p = pen();
    p.setWidth(width);
    setPen(p);
}

void ConnectorItem::setLineColor(const QColor& color)
{
    QPen p = pen();
    p.setColor(color);
    setPen(p);
}

void ConnectorItem::setPen(const QPen& pen)
{
    // The base class must hold the new pen before rebuild, because the arrow head takes its size
    // from lineWidth(), which reads pen().
    QGraphicsPathItem::setPen(pen);
    linePen = pen;
    squarePen = pen;
    squarePen.setCapStyle(Qt::SquareCap);
    rebuild(); // the arrow head grows with the width
}

double ConnectorItem::arrowLength(int penWidth)
{
    // Widths up to 3 share the minimum of 12; a width of 5 gives 20.
    return std::max(4.0 * penWidth, 12.0);
}

QPolygonF ConnectorItem::arrowHead() const
{
    if (!hasArrow(style) || vertices.size() < 2)
        return {};
    const QPointF tip = vertices.last();
    const QPointF from = vertices.at(vertices.size() - 2);
    const double length = QLineF(from, tip).length();
    // Two coinciding points give no direction. The negated test also stops a NaN length, which
    // would pass a plain comparison with zero.
    if (!(length > 0))
        return {};
    // For a line from (0,0) to (100,0) of width 2, u is (1,0) and s is 12: the base lies at
    // (88,0), and the corners 5.04 to either side of it.
    const QPointF u = (tip - from) / length;
    const double s = arrowLength(lineWidth());
    const QPointF base = tip - s * u;
    const QPointF normal(-u.y(), u.x());
    const double half = 0.42 * s;
    return QPolygonF({tip, base + half * normal, base - half * normal});
}

void ConnectorItem::rebuild()
{
    QPainterPath line;
    if (!vertices.isEmpty()) {
        line.moveTo(vertices.first());
        for (int i = 1; i < vertices.size(); ++i)
            line.lineTo(vertices.at(i));
    }
    // The scene must hear of the change while boundingRect() still returns the old bounds, or its
    // index and the repaint would miss the area the line leaves.
    prepareGeometryChange();
    setPath(line);
    segments.clear();
    for (int i = 1; i < vertices.size(); ++i)
        segments.append(QLineF(vertices.at(i - 1), vertices.at(i)));
    // The arrow head can reach further than the margin around the line
    // (wide pens, a last segment shorter than the head): cover it as well,
    // or moving the connector would leave traces of it behind.
    bounds = line.boundingRect().adjusted(-16, -16, 16, 16);
    // arrowHead() reads the points, style and pen directly, so any change to one of them has to
    // end in rebuild, or paint would show a stale head.
    head = arrowHead();
    if (!head.isEmpty())
        bounds = bounds.united(head.boundingRect().adjusted(-2, -2, 2, 2));
    update();
}

void ConnectorItem::addVertex()
{
    if (vertices.size() < 2)
        return;
    const QPointF last = vertices.last();
    const QPointF before = vertices.at(vertices.size() - 2);
    // The end point keeps its place, and so does the arrow's direction: (0,0), (100,0) becomes
    // (0,0), (50,0), (100,0), and a second call adds (75,0).
    vertices.insert(vertices.size() - 1, (before + last) / 2);
    rebuild();
}

bool ConnectorItem::removeLastVertex()
{
    // A line never shrinks below two points here. Otherwise the inner point nearest the end goes,
    // while the end itself stays.
    if (vertices.size() <= 2)
        return false;
    vertices.removeAt(vertices.size() - 2);
    rebuild();
    return true;
}

QRectF ConnectorItem::boundingRect() const
{
    return bounds;
}

QPainterPath ConnectorItem::shape() const
{
    QPainterPathStroker stroker;
    // Thin lines get a band 14 wide to be hit with the mouse; from width 7 up the band is the line
    // plus 8.
    stroker.setWidth(std::max(lineWidth() + 8, 14));
    QPainterPath area = stroker.createStroke(path());
    // The handles count as part of the item only while they are drawn, one unit larger on each
    // side than their painted squares.
    if (isSelected()) {
        for (const QPointF& point : vertices)
            area.addRect(QRectF(point.x() - 6, point.y() - 6, 12, 12));
    }
    return area;
}

void ConnectorItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    const bool selected = isSelected();
    const QTransform& world = painter->worldTransform();
    // The line's width in view pixels: width 4 at a scale of 0.4 gives 1.6. The selected state is
    // kept out of both quick branches below.
    const double onScreen = linePen.widthF() * QStyleOptionGraphicsItem::levelOfDetailFromTransform(world);
    if (widget && !selected && onScreen > 1 && onScreen <= 2 && seenFromAfar(world)) {
        painter->setPen(squarePen);
        painter->drawLines(segments);
    } else if (!selected && onScreen <= 1) {
        // One pixel wide whatever its ends; a solid line is the same drawn
        // segment by segment, only dashes must run on round the corners.
        painter->setPen(linePen);
        if (linePen.style() == Qt::SolidLine) {
            painter->drawLines(segments);
        } else {
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(path());
        }
    } else {
        // Without the selected state the base class leaves out its own dashed frame; the handles
        // below show the selection instead. The option is const, hence the copy.
        QStyleOptionGraphicsItem plain(*option);
        plain.state &= ~QStyle::State_Selected;
        QGraphicsPathItem::paint(painter, &plain, widget);
    }

    if (!head.isEmpty()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(linePen.color());
        painter->drawPolygon(head);
    }
    if (selected) {
        painter->save();
        painter->setPen(QPen(QColor(QStringLiteral("#1670a9")), 1.5, Qt::SolidLine));
        painter->setBrush(Qt::white);
        for (const QPointF& point : vertices)
            painter->drawRect(QRectF(point.x() - 5, point.y() - 5, 10, 10));
        painter->restore();
    }
}

void ConnectorItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    // Everything else is deselected first, so the menu's commands visibly concern this connector
    // alone.
    if (QGraphicsScene* s = scene())
        s->clearSelection();
    setSelected(true);
    event->accept();
    showEditMenu(event->screenPos());
}

void ConnectorItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // The base class's handler is not called: selection and dragging are handled here, and other
    // selected items stay selected.
    setSelected(true);
    leftPress = event->button() == Qt::LeftButton;
    pressScenePos = event->scenePos();
    // Moves are measured from this copy, so that a drag adds the whole travel once instead of
    // piling up small steps.
    pressPoints = vertices;
    moved = false;
    draggedVertex = -1;
    for (int i = 0; i < vertices.size(); ++i) {
        // The first vertex in reach wins where several overlap; without one, draggedVertex stays
        // -1 and the drag moves the whole line.
        if (QLineF(vertices.at(i), event->pos()).length() <= VertexHitRadius) {
            draggedVertex = i;
            break;
        }
    }
    event->accept();
}

void ConnectorItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!leftPress) {
        event->accept();
        return;
    }
    // A grabbed vertex follows the mouse at once, without the threshold. The upper bound guards
    // against a list that became shorter during the drag.
    if (draggedVertex >= 0 && draggedVertex < vertices.size()) {
        vertices[draggedVertex] = event->pos();
        moved = true;
    } else if (QLineF(pressScenePos, event->scenePos()).length() >= DragThreshold) {
        const QPointF travel = event->scenePos() - pressScenePos;
        for (int i = 0; i < vertices.size() && i < pressPoints.size(); ++i)
            vertices[i] = pressPoints.at(i) + travel;
        moved = true;
    }
    rebuild();
    if (moved)
        notifyDiagramChanged(scene());
    event->accept();
}

void ConnectorItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // A click needs the left button, no vertex under the press and less than 4 units of travel:
    // (3,2) is about 3.6 and counts, (3,3) is about 4.2 and does not.
    const bool click = leftPress && draggedVertex < 0 && QLineF(pressScenePos, event->scenePos()).length() < DragThreshold;
    // The press state is reset before the menu opens, since the connector may be gone when the
    // menu returns.
    draggedVertex = -1;
    leftPress = false;
    event->accept();
    if (click)
        showEditMenu(event->screenPos());
}

void ConnectorItem::showEditMenu(const QPoint& screenPos)
{
    QPointer<QGraphicsScene> owner = scene();
    QMenu menu;
    QAction* addPoint = menu.addAction(Texts::tr("Aggiungi vertice"));
    QAction* removePoint = menu.addAction(Texts::tr("Rimuovi ultimo vertice"));
    removePoint->setEnabled(vertices.size() > 2);
    QMenu* types = menu.addMenu(Texts::tr("Tipo di linea"));
    // The order follows ConnectorItem::Style, because the index serves as the style both for the
    // check mark and when an entry is chosen.
    const char* typeNames[] = {QT_TRANSLATE_NOOP("Ideaweb", "Continua"), QT_TRANSLATE_NOOP("Ideaweb", "Tratteggiata"),
                               QT_TRANSLATE_NOOP("Ideaweb", "Freccia"),
                               QT_TRANSLATE_NOOP("Ideaweb", "Freccia tratteggiata")};
    QList<QAction*> typeActions;
    for (int i = 0; i < 4; ++i) {
        QAction* action = types->addAction(Texts::tr(typeNames[i]));
        action->setCheckable(true);
        action->setChecked(i == style);
        typeActions.append(action);
    }
    QAction* width = menu.addAction(Texts::tr("Spessore..."));
    QAction* colour = menu.addAction(Texts::tr("Colore..."));
    menu.addSeparator();
    QAction* remove = menu.addAction(Texts::tr("Elimina oggetto"));

    // Remembers whether there was a scene at all, so that a scene destroyed meanwhile can be told
    // from a connector that never had one.
    const bool inScene = owner;
    QAction* chosen = runDiagramMenu(menu, screenPos);
    // The menu ran an event loop: the connector may have gone with its tab.
    if (!chosen || (inScene && !owner))
        return;
    QWidget* dialogParent = owner && !owner->views().isEmpty() ? owner->views().first() : nullptr;
    if (chosen == addPoint) {
        addVertex();
    } else if (chosen == removePoint) {
        if (!removeLastVertex())
            return;
    } else if (typeActions.contains(chosen)) {
        setLineStyle(int(typeActions.indexOf(chosen)));
    } else if (chosen == width) {
        bool ok = false;
        const int value = QInputDialog::getInt(dialogParent, Texts::tr("Spessore linea"), Texts::tr("Pixel:"),
                                               lineWidth(), 1, 16, 1, &ok);
        // The dialog runs an event loop too. With the scene gone the connector may be gone as
        // well, so no member is touched after this test.
        if (!ok || !owner)
            return;
        setLineWidth(value);
    } else if (chosen == colour) {
        const QColor picked = QColorDialog::getColor(lineColor(), dialogParent);
        if (!picked.isValid() || !owner)
            return;
        setLineColor(picked);
    } else if (chosen == remove) {
        // Removal reports its change itself and returns, so the connector is not touched after it
        // has been handed over for deletion.
        notifyDiagramChanged(owner);
        deleteDiagramItemLater(this);
        return;
    } else {
        return;
    }
    // The branches that changed something meet here for one notification; cancelled dialogs and
    // refused removals have returned before.
    notifyDiagramChanged(owner);
}
