// The diagram view: sheet, rulers, grid, zoom and the drawing of connectors.
#include "diagrams/diagramview.h"

#include "diagrams/diagramconnector.h"
#include "diagrams/diagramitems.h"

#include <QGraphicsScene>
#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

// Converts ruler and grid steps to pixels, lays out the sheet of a diagram scene, and runs the
// view that shows it and draws connectors on it. Steps are stored with their unit and converted
// only when used; the rulers are painted by the view itself, while the grid is pushed into the
// sheet items. Drawing a connector goes from press to move to release around one preview item,
// which exists only during the drag and then either stays in the scene or is deleted. The sheet
// rectangle is derived from the scene rectangle, so the two must be kept a fixed margin apart.
QStringList diagramUnits()
{
    return {QStringLiteral("mm"), QStringLiteral("cm"), QStringLiteral("px")};
}

// An unknown unit is passed through as pixels, as in pixelsToUnit, so the two stay inverse. 10 mm
// and 1 cm both give about 37.8 pixels.
double unitToPixels(double value, const QString& unit)
{
    if (unit == QLatin1String("mm"))
        return value * PixelsPerMillimetre;
    if (unit == QLatin1String("cm"))
        return value * PixelsPerCentimetre;
    return value;
}

double pixelsToUnit(double pixels, const QString& unit)
{
    if (unit == QLatin1String("mm"))
        return pixels / PixelsPerMillimetre;
    if (unit == QLatin1String("cm"))
        return pixels / PixelsPerCentimetre;
    return pixels;
}

// Goes through pixels, so 10 mm becomes 1 cm. The clamp can change the spacing: 0.5 mm would be
// 0.05 cm and comes back as 0.1 cm, which is 1 mm.
double convertStep(double step, const QString& fromUnit, const QString& toUnit)
{
    return std::clamp(pixelsToUnit(unitToPixels(step, fromUnit), toUnit), MinimumStep, MaximumStep);
}

double gridStepPixels(double step, const QString& unit)
{
    // 0.1 mm is about 0.38 pixels and is raised to 1, so the sheet never gets a zero or negative
    // grid spacing for a numeric step.
    return std::max(unitToPixels(step, unit), 1.0);
}

QString rulerLabel(double value)
{
    // Five significant digits hide binary rounding, so 3 x 0.1 reads "0.3". From 100000 upwards
    // this format switches to an exponent.
    return QString::number(value, 'g', 5);
}

QList<RulerMark> rulerMarks(double length, double step, const QString& unit)
{
    QList<RulerMark> marks;
    const double s = unitToPixels(step, unit);
    // Written as a negation so that NaN is refused along with zero and negative steps; a zero step
    // would otherwise repeat the same mark up to the limit.
    if (!(s > 0))
        return marks;
    // Offsets are multiplied out and not summed, so rounding errors do not build up along the
    // ruler. With 10 mm on 794 pixels i runs from 0 to 21, with labels 0, 50, 100, 150 and 200.
    // With a step of 0.1 pixels the limit ends the marks at 499.9 pixels.
    for (int i = 0; i < MaximumRulerMarks && i * s <= length; ++i) {
        const bool major = i % 5 == 0;
        marks.append({i * s, major, major ? rulerLabel(i * step) : QString()});
    }
    return marks;
}

QSizeF diagramSheetSize(const QString& paper, bool landscape)
{
    // Portrait sizes in whole pixels at 96 dots per inch; landscape swaps them. The paper name is
    // compared exactly, so "a3" gives A4.
    const QSizeF portrait = paper == QLatin1String("A3") ? QSizeF(1123, 1587) : QSizeF(794, 1123);
    return landscape ? portrait.transposed() : portrait;
}

QRectF diagramSheetRect(const QGraphicsScene* scene)
{
    // Undoes the growth applied where the scene rectangle is set: -90 .. 884 across becomes 0 ..
    // 794. The scene pointer must not be null.
    return scene->sceneRect().adjusted(SheetMargin, SheetMargin, -SheetMargin, -SheetMargin);
}

namespace {

// Room for the drawings of a few thousand nodes and labels at any zoom.
constexpr int DiagramPixmapCacheKiB = 128 * 1024;

EditableBoxText* makePageText(const QString& tag, double sheetWidth, const QPointF& position)
{
    auto* text = new EditableBoxText;
    text->setData(0, tag);
    text->setDefaultTextColor(QColor(QStringLiteral("#536b84")));
    text->setFont(QFont(QStringLiteral("Arial"), 11));
    // With the text placed at x = 60, this leaves 60 pixels free on the right as well.
    text->setTextWidth(sheetWidth - 120);
    text->setTextInteractionFlags(Qt::TextEditorInteraction);
    text->setZValue(2);
    text->setPos(position);
    return text;
}

} // namespace

void addNewDiagramItems(QGraphicsScene* scene, const QString& paper, bool landscape)
{
    const QSizeF sheet = diagramSheetSize(paper, landscape);
    // Has to match the rectangle set in configureDiagramPage, since diagramSheetRect relies on the
    // same margin in both.
    scene->setSceneRect(-SheetMargin, -SheetMargin, sheet.width() + 2 * SheetMargin,
                        sheet.height() + 2 * SheetMargin);
    // The scene takes ownership of the three items added here.
    scene->addItem(new PageItem(QRectF(QPointF(0, 0), sheet)));
    scene->addItem(makePageText(DiagramTag::header(), sheet.width(), {60, 28}));
    scene->addItem(makePageText(DiagramTag::footer(), sheet.width(), {60, sheet.height() - 54}));
}

// Serves an existing diagram: it resizes and moves the items already there and creates none. Nodes
// and connectors keep their positions when the paper changes.
void configureDiagramPage(QGraphicsView* view, const QString& paper, bool landscape)
{
    if (!view)
        return;
    const QSizeF sheet = diagramSheetSize(paper, landscape);
    const double w = sheet.width();
    const double h = sheet.height();
    // Stored before the scene is looked at, so the view remembers the format even when it has no
    // scene.
    view->setProperty("paperFormat", paper);
    view->setProperty("landscape", landscape);
    if (QGraphicsScene* scene = view->scene()) {
        scene->setSceneRect(-SheetMargin, -SheetMargin, w + 2 * SheetMargin, h + 2 * SheetMargin);
        // Only top-level items can be the sheet, the header or the footer.
        for (QGraphicsItem* item : scene->items()) {
            if (item->parentItem())
                continue;
            const QString tag = diagramItemTag(item);
            if (tag == DiagramTag::pageBoundary()) {
                if (auto* page = qgraphicsitem_cast<PageItem*>(item))
                    page->setRect(0, 0, w, h);
            } else if (tag == DiagramTag::footer() || tag == DiagramTag::header()) {
                // The same positions and width as in addNewDiagramItems; change both together, or
                // header and footer will jump when the page is next configured.
                item->setPos(60, tag == DiagramTag::header() ? 28 : h - 54);
                if (auto* text = dynamic_cast<QGraphicsTextItem*>(item))
                    text->setTextWidth(w - 120);
            }
        }
    }
    // Shows the sheet with 80 of its 90 margin pixels on each side, which leaves room for the
    // rulers. This replaces whatever zoom the user had set.
    view->fitInView(QRectF(-80, -80, w + 160, h + 160), Qt::KeepAspectRatio);
}

// The pixmap cache is shared by the whole application, so its limit is only raised here and a
// larger one set elsewhere is kept.
DiagramView::DiagramView(QGraphicsScene* scene, QWidget* parent)
    : QGraphicsView(scene, parent)
{
    setObjectName(QStringLiteral("diagramView"));
    setRenderHint(QPainter::Antialiasing);
    setDragMode(QGraphicsView::RubberBandDrag);
    // Every diagram item sets the pen and brush it draws with and restores
    // anything else it changes: saving the painter around each of thousands
    // of items is wasted.
    setOptimizationFlag(QGraphicsView::DontSavePainterState);
    // The view paints every pixel of the viewport (drawBackground): the
    // toolkit need not paint what lies beneath it first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Nodes and texts keep their drawing in the pixmap cache (see ShapeItem):
    // a cache smaller than what one view shows would be refilled on every
    // repaint. The limit only allows the memory; small diagrams use little.
    QPixmapCache::setCacheLimit(std::max(QPixmapCache::cacheLimit(), DiagramPixmapCacheKiB));
}

DiagramView::~DiagramView() = default;

void DiagramView::setRulersVisible(bool visible)
{
    showRulers = visible;
    viewport()->update();
}

void DiagramView::setGridVisible(bool visible)
{
    showGrid = visible;
    // The grid is drawn by the sheet item and not by the view, so repainting the viewport alone
    // would not show the change.
    refreshGrid();
}

void DiagramView::setRuler(double step, const QString& unit)
{
    rulerStepValue = step;
    rulerUnitName = unit;
    viewport()->update();
}

void DiagramView::setGrid(double step, const QString& unit)
{
    gridStepValue = step;
    gridUnitName = unit;
    refreshGrid();
}

// Applies to the next connector started; one already being dragged keeps the colour and width it
// was created with.
void DiagramView::setLineLook(const QColor& color, int width)
{
    drawColor = color;
    drawWidth = width;
}

void DiagramView::startDrawing(int style, const QColor& color, int width)
{
    drawStyle = style;
    setLineLook(color, width);
    viewport()->setCursor(Qt::CrossCursor);
    viewport()->update();
    // Keyboard focus is needed for Escape to reach keyPressEvent, because the mode is usually
    // started from another widget.
    setFocus(Qt::OtherFocusReason);
}

void DiagramView::stopDrawing()
{
    // An unfinished connector is already in the scene, so it is taken out first, which hands
    // ownership back, and then deleted. Calling this outside drawing mode is harmless and leaves
    // the style at -1.
    if (preview) {
        if (QGraphicsScene* s = preview->scene())
            s->removeItem(preview);
        delete preview;
        preview = nullptr;
        gestureAnchors.clear();
    }
    drawStyle = -1;
    viewport()->unsetCursor();
    viewport()->update();
}

// A sheet added to the scene later takes over the settings only when this runs again.
void DiagramView::refreshGrid()
{
    if (!scene())
        return;
    const double step = gridStepPixels(gridStepValue, gridUnitName);
    for (QGraphicsItem* item : scene()->items()) {
        if (auto* page = qgraphicsitem_cast<PageItem*>(item))
            page->setGrid(showGrid, step);
    }
}

QList<QPointF> DiagramView::anchorPoints() const
{
    QList<QPointF> anchors;
    if (!scene())
        return anchors;
    for (QGraphicsItem* item : scene()->items(Qt::DescendingOrder)) {
        // The preview must not offer its own vertices, or its moving end would find itself at
        // distance zero and stick there.
        if (item == preview)
            continue;
        if (auto* connector = qgraphicsitem_cast<ConnectorItem*>(item)) {
            for (const QPointF& point : connector->points())
                anchors.append(connector->mapToScene(point));
        } else if (auto* node = qgraphicsitem_cast<ShapeItem*>(item)) {
            // The points are the corners and side midpoints of the path's bounding rectangle, so
            // for a diamond the four corners lie off the outline itself.
            const QRectF r = node->path().boundingRect();
            const QPointF c = r.center();
            for (const QPointF& point : {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft(),
                                         QPointF(c.x(), r.top()), QPointF(r.right(), c.y()),
                                         QPointF(c.x(), r.bottom()), QPointF(r.left(), c.y())})
                anchors.append(node->mapToScene(point));
        }
    }
    return anchors;
}

QPointF DiagramView::snapped(const QPointF& scenePoint) const
{
    // While a line is drawn nothing else moves: the anchors found at the
    // press serve the whole gesture.
    return nearestAnchor(scenePoint, preview ? gestureAnchors : anchorPoints());
}

// Distances are measured in viewport pixels so that snapping feels the same at any zoom: at double
// size the 14 pixels cover 7 scene units. The comparison is strict, so an anchor exactly 14 pixels
// away is ignored, and of two equally near ones the first in the list, from the topmost item,
// wins.
QPointF DiagramView::nearestAnchor(const QPointF& scenePoint, const QList<QPointF>& anchors) const
{
    const QTransform toViewport = viewportTransform();
    const QPointF here = toViewport.map(scenePoint);
    double best = SnapDistance;
    QPointF result = scenePoint;
    for (const QPointF& anchor : anchors) {
        const double distance = QLineF(toViewport.map(anchor), here).length();
        if (distance < best) {
            best = distance;
            result = anchor;
        }
    }
    return result;
}

void DiagramView::mousePressEvent(QMouseEvent* event)
{
    // Outside drawing mode, and for other buttons, the base class handles selection, moving and
    // the rubber band.
    if (!isDrawing() || event->button() != Qt::LeftButton || !scene()) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    event->accept();
    // A second left press during a drag is swallowed, so there is never more than one preview.
    if (preview)
        return;
    const QPointF point = mapToScene(event->position().toPoint());
    // A press off the sheet is accepted but starts nothing; the later move and release then find
    // no preview and go to the base class.
    if (!diagramSheetRect(scene()).contains(point))
        return;
    // Collected once, before the preview exists, so moves need not walk the whole scene again.
    gestureAnchors = anchorPoints();
    drawStart = nearestAnchor(point, gestureAnchors);
    preview = new ConnectorItem({drawStart, drawStart}, drawStyle, drawColor, drawWidth);
    // Keeps the unfinished line out of the selection until the release decides whether it stays.
    preview->setFlag(QGraphicsItem::ItemIsSelectable, false);
    scene()->addItem(preview);
}

// Needs a running preview and a scene. The pointer is first held to the sheet, so dragging outside
// it leaves the end on the nearest edge, and the snap is then searched from that held point.
void DiagramView::extendPreview(const QPoint& viewportPos)
{
    const QRectF sheet = diagramSheetRect(scene());
    const QPointF point = mapToScene(viewportPos);
    const QPointF inside(std::clamp(point.x(), sheet.left(), sheet.right()),
                         std::clamp(point.y(), sheet.top(), sheet.bottom()));
    preview->setPoints({drawStart, snapped(inside)});
}

void DiagramView::mouseMoveEvent(QMouseEvent* event)
{
    if (!preview) {
        QGraphicsView::mouseMoveEvent(event);
        return;
    }
    extendPreview(event->position().toPoint());
    event->accept();
}

void DiagramView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!preview || event->button() != Qt::LeftButton) {
        QGraphicsView::mouseReleaseEvent(event);
        return;
    }
    // The release position may differ from the last move, so the end is updated once more before
    // the length is judged.
    extendPreview(event->position().toPoint());
    ConnectorItem* drawn = preview;
    // Cleared before the selection changes and the notification, so code triggered by them sees no
    // gesture in progress. The drawing style is left alone, so the next press starts another
    // connector.
    preview = nullptr;
    gestureAnchors.clear();
    const QList<QPointF> points = drawn->points();
    // Measured in scene units, so it does not depend on the zoom. A drag of (3, 0) is discarded as
    // a click, while (3, 3), about 4.24 long, is kept.
    if (QLineF(points.first(), points.last()).length() >= 4) {
        // Must come before setSelected, which has no effect on an item that is not selectable.
        drawn->setFlag(QGraphicsItem::ItemIsSelectable, true);
        scene()->clearSelection();
        drawn->setSelected(true);
        notifyDiagramChanged(scene());
    } else {
        // The discarded line leaves without a change notification, since the diagram is as it was
        // before the press.
        scene()->removeItem(drawn);
        delete drawn;
    }
    viewport()->update();
    event->accept();
}

void DiagramView::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    // Zooming out divides by the same factor, so one step in and one step out return to the same
    // scale.
    const double factor = event->angleDelta().y() > 0 ? ZoomStep : 1.0 / ZoomStep;
    scale(factor, factor);
    event->accept();
}

void DiagramView::keyPressEvent(QKeyEvent* event)
{
    // Escape is taken only in drawing mode; otherwise it goes on to the base class like other
    // keys.
    if (isDrawing() && event->key() == Qt::Key_Escape) {
        stopDrawing();
        event->accept();
        return;
    }
    QGraphicsView::keyPressEvent(event);
}

void DiagramView::drawBackground(QPainter* painter, const QRectF& rect)
{
    // Unless a solid background covers the viewport, its own colour does.
    const QBrush sceneBrush = scene() ? scene()->backgroundBrush() : QBrush();
    // Follows the precedence of the base class, where the view's own brush replaces the scene's
    // background.
    const QBrush& covering = backgroundBrush().style() != Qt::NoBrush ? backgroundBrush() : sceneBrush;
    // A pattern, a translucent colour or no brush would leave pixels unpainted, and because the
    // viewport is marked opaque the previous frame would show through them.
    if (covering.style() != Qt::SolidPattern || !covering.isOpaque())
        painter->fillRect(rect, viewport()->palette().brush(viewport()->backgroundRole()));
    QGraphicsView::drawBackground(painter, rect);
}

void DiagramView::drawForeground(QPainter* painter, const QRectF& rect)
{
    QGraphicsView::drawForeground(painter, rect);
    painter->save();
    // From here on coordinates are viewport pixels, so anchors and rulers keep their size at any
    // zoom. The surrounding save and restore give the view its own transform back.
    painter->resetTransform();
    if (isDrawing()) {
        painter->setPen(QPen(QColor(QStringLiteral("#1781c3")), 1.5, Qt::SolidLine));
        painter->setBrush(QColor(236, 248, 255, 225));
        const QTransform toViewport = viewportTransform();
        const QRectF visible = viewport()->rect();
        // Queried afresh on each repaint, so the circles follow the items; those outside the
        // viewport are skipped.
        for (const QPointF& anchor : anchorPoints()) {
            const QPointF at = toViewport.map(anchor);
            if (visible.contains(at))
                painter->drawEllipse(at, 4, 4);
        }
    }
    if (showRulers && scene())
        drawRulers(painter);
    painter->restore();
}

void DiagramView::drawRulers(QPainter* painter)
{
    // The same test as in rulerMarks, made before painting so that an unusable step shows no empty
    // bars.
    if (!(unitToPixels(rulerStepValue, rulerUnitName) > 0))
        return;
    const QRectF sheet = diagramSheetRect(scene());
    // The sheet's corners in viewport pixels; all bars, ticks and labels are placed relative to
    // them and so follow scrolling and zoom.
    const QPoint o = mapFromScene(sheet.topLeft());
    const QPoint e = mapFromScene(sheet.bottomRight());

    painter->setPen(QPen(QColor(QStringLiteral("#9db3ca")), 1.0, Qt::SolidLine));
    painter->setBrush(QColor(QStringLiteral("#e9f2fc")));
    painter->drawRect(QRect(QPoint(o.x(), o.y() - 25), QPoint(e.x() - 1, o.y() - 2)));
    painter->drawRect(QRect(QPoint(o.x() - 35, o.y()), QPoint(o.x() - 2, e.y() - 1)));
    // The corner where the two bars meet holds the unit name.
    painter->drawRect(QRect(QPoint(o.x() - 35, o.y() - 25), QPoint(o.x() - 2, o.y() - 2)));

    const QPen ticks(QColor(QStringLiteral("#426480")), 1.0);
    painter->setPen(ticks);
    QFont font = painter->font();
    font.setPixelSize(10);
    painter->setFont(font);
    painter->drawText(QPoint(o.x() - 31, o.y() - 9), rulerUnitName);

    for (const RulerMark& mark : rulerMarks(sheet.width(), rulerStepValue, rulerUnitName)) {
        // The offset is a sheet distance and is mapped through the view, so ticks spread as the
        // zoom grows.
        const int v = mapFromScene(QPointF(sheet.left() + mark.offset, sheet.top())).x();
        // One pixel of tolerance keeps marks at the very edge that rounding has pushed just
        // outside the sheet.
        if (v < o.x() - 1 || v > e.x() + 1)
            continue;
        painter->drawLine(v, o.y() - (mark.major ? 13 : 7), v, o.y() - 1);
        if (mark.major)
            painter->drawText(QPoint(v + 2, o.y() - 14), mark.label);
    }
    for (const RulerMark& mark : rulerMarks(sheet.height(), rulerStepValue, rulerUnitName)) {
        const int v = mapFromScene(QPointF(sheet.left(), sheet.top() + mark.offset)).y();
        if (v < o.y() - 1 || v > e.y() + 1)
            continue;
        // Ticks grow leftwards from the sheet's edge; the label sits below its tick, where the
        // horizontal ruler puts it to the right.
        painter->drawLine(o.x() - 1, v, o.x() - (mark.major ? 13 : 7), v);
        if (mark.major)
            painter->drawText(QPoint(o.x() - 33, v + 11), mark.label);
    }
}

TextBoxItem* addDiagramTextBox(DiagramView* view)
{
    QGraphicsScene* scene = view ? view->scene() : nullptr;
    if (!scene)
        return nullptr;
    view->stopDrawing();
    auto* box = new TextBoxItem(250, 105, false);
    scene->addItem(box);
    const QRectF sheet = diagramSheetRect(scene);
    // Half of 250 x 105 is subtracted, so the middle of the box, not its corner, lands on the
    // centre of the view.
    QPointF at = view->mapToScene(view->viewport()->rect().center()) - QPointF(125, 52);
    // The limits are the box size plus a gap of 20: on a portrait A4 sheet x stays within 20 ..
    // 524 and y within 20 .. 998. The lower limit is applied last, so it wins if the two ever
    // cross.
    at.setX(std::max(std::min(at.x(), sheet.right() - 270), sheet.left() + 20));
    at.setY(std::max(std::min(at.y(), sheet.bottom() - 125), sheet.top() + 20));
    box->setPos(at);
    scene->clearSelection();
    box->setSelected(true);
    box->text()->setFocus(Qt::OtherFocusReason);
    return box;
}
