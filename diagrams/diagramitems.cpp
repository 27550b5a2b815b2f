// Diagram items: nodes, text boxes and labels, the sheet, the object menu.
#include "diagrams/diagramitems.h"

#include "diagrams/diagramjson_p.h"
#include "diagrams/diagramshapes.h"

#include "app/htmlnesting.h"
#include "app/textresources.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGraphicsSceneDragDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneMouseEvent>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <cmath>

namespace {

// The translation context of this file's texts (a class, so that lupdate
// finds them).
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(Ideaweb)
};

double degrees(double radians)
{
    return radians * 180.0 / M_PI;
}

double angleOf(const QPointF& vector)
{
    return degrees(std::atan2(vector.y(), vector.x()));
}

// Turns a vector by `degrees` the way the item's rotation does.
QPointF rotated(const QPointF& v, double angleDegrees)
{
    const double r = angleDegrees * M_PI / 180.0;
    return {std::cos(r) * v.x() - std::sin(r) * v.y(), std::sin(r) * v.x() + std::cos(r) * v.y()};
}

// Pointer travel since a press, in the item's parent coordinates when it has
// a parent, turned into the item's own frame.
QPointF travelInItemFrame(const QGraphicsItem* item, const QPointF& pressScene, const QPointF& nowScene,
                          double rotation)
{
    QPointF d = nowScene - pressScene;
    if (const QGraphicsItem* parent = item->parentItem())
        d = parent->mapFromScene(nowScene) - parent->mapFromScene(pressScene);
    return rotated(d, -rotation);
}

// Where an item rotated about its box centre must go when its box changes
// from `oldSize` to `newSize` and its top-left corner moves by `shift` in its
// own frame, so that the rest of the box stays where it is on screen.
QPointF positionAfterResize(const QPointF& oldPos, const QSizeF& oldSize, const QSizeF& newSize,
                            const QPointF& shift, double rotation)
{
    const QPointF originMove((newSize.width() - oldSize.width()) / 2, (newSize.height() - oldSize.height()) / 2);
    return oldPos - originMove + rotated(shift + originMove, rotation);
}

// The frame of a selected box: its outline dashed, the stem of the rotation
// handle, and the handle squares.
void paintSelectionFrame(QPainter* painter, const QRectF& box, const QList<QRectF>& handles)
{
    painter->save();
    painter->setPen(QPen(QColor(QStringLiteral("#2380bf")), 1.0, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(box);
    painter->drawLine(QPointF(box.center().x(), box.top()), QPointF(box.center().x(), box.top() - 18));
    painter->setPen(QPen(QColor(QStringLiteral("#1670a9")), 1.5, Qt::SolidLine));
    painter->setBrush(Qt::white);
    for (const QRectF& handle : handles)
        painter->drawRect(handle);
    painter->restore();
}

// The item's own painting without the toolkit's dashed selection frame:
// selected items draw their own handles.
QStyleOptionGraphicsItem withoutSelection(const QStyleOptionGraphicsItem* option)
{
    QStyleOptionGraphicsItem plain(*option);
    plain.state &= ~QStyle::State_Selected;
    return plain;
}

// Texts are drawn once into a pixmap of the view's resolution and copied on
// later repaints: diagrams hold hundreds of them, and laying out text is slow.
// The toolkit redraws the pixmap of a turned item on every repaint, and a
// text being edited changes all the time: those are drawn directly. Nodes
// keep their drawing themselves (DiagramDrawingCache), with their label.
void refreshDrawingCache(QGraphicsItem* item)
{
    const bool turned = item->sceneTransform().type() > QTransform::TxScale;
    if (auto* text = dynamic_cast<EditableBoxText*>(item)) {
        const bool editing = text->hasFocus();
        text->setCacheMode(turned || editing ? QGraphicsItem::NoCache : QGraphicsItem::DeviceCoordinateCache);
    }
    for (QGraphicsItem* child : item->childItems())
        refreshDrawingCache(child);
}

DiagramMenuRunner& menuRunner()
{
    static DiagramMenuRunner runner;
    return runner;
}

} // namespace

bool seenFromAfar(const QTransform& world)
{
    return QStyleOptionGraphicsItem::levelOfDetailFromTransform(world) < DiagramFarScale * (1 - 1e-9);
}

// --- DiagramScene -----------------------------------------------------------

DiagramScene::DiagramScene(QObject* parent)
    : QGraphicsScene(parent)
{
    // The index the toolkit sizes by itself grows finer with every item, and
    // a connector or the sheet then sits in thousands of its cells: a repaint
    // of a few thousand items spent more time in the index than in drawing.
    setBspTreeDepth(7);
}

void notifyDiagramChanged(QGraphicsScene* scene)
{
    if (auto* diagram = qobject_cast<DiagramScene*>(scene))
        emit diagram->contentChanged();
}

// --- HandleGrab -------------------------------------------------------------

bool HandleGrab::grab(const QGraphicsItem* item, const QList<QRectF>& handles, const QPointF& itemPos,
                      const QPointF& scenePos, const QSizeF& size)
{
    for (int i = 0; i < handles.size(); ++i) {
        if (handles.at(i).contains(itemPos)) {
            handle = i;
            pressScenePos = scenePos;
            pressPos = item->pos();
            pressSize = size;
            pressRotation = item->rotation();
            return true;
        }
    }
    return false;
}

double HandleGrab::rotationTo(const QPointF& centre, const QPointF& scenePos) const
{
    return pressRotation + angleOf(scenePos - centre) - angleOf(pressScenePos - centre);
}

// --- ShapeItem --------------------------------------------------------------

ShapeItem::ShapeItem(const QString& key, double width, double height, const QColor& fill)
    : shapeKey(key)
    , boxWidth(width)
    , boxHeight(height)
{
    setData(0, key);
    QGraphicsPathItem::setPen(QPen(QColor(QStringLiteral("#24669d")), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    QGraphicsPathItem::setBrush(QBrush(fill, Qt::SolidPattern));
    setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
    setPath(scaledShapePath(key, width, height));
    setTransformOriginPoint(width / 2, height / 2);
    lookChanged();
}

ShapeItem::~ShapeItem() = default;

void ShapeItem::setSize(double width, double height)
{
    prepareGeometryChange();
    boxWidth = width;
    boxHeight = height;
    setPath(scaledShapePath(shapeKey, width, height));
    setTransformOriginPoint(width / 2, height / 2);
    lookChanged();
    // The label may now stick out of the node, or fit in it.
    if (TextBoxItem* box = labelBox())
        box->refreshNodeDrawing();
}

void ShapeItem::setFillColor(const QColor& color)
{
    setBrush(QBrush(color, Qt::SolidPattern));
}

void ShapeItem::setPen(const QPen& pen)
{
    QGraphicsPathItem::setPen(pen);
    lookChanged();
}

void ShapeItem::setBrush(const QBrush& brush)
{
    QGraphicsPathItem::setBrush(brush);
    lookChanged();
}

void ShapeItem::setDrawnLabel(TextBoxItem* label)
{
    ownLabel = label;
    lookChanged();
}

void ShapeItem::lookChanged()
{
    const double halfPen = pen().widthF() / 2 + 1;
    const QRectF outline = path().boundingRect().adjusted(-halfPen, -halfPen, halfPen, halfPen);
    // Handles and the rotation handle lie inside the margins; a few outlines
    // of the catalogue reach beyond their box, so the drawn outline counts too.
    const QRectF frame = QRectF(-20, -36, boxWidth + 40, boxHeight + 56).united(outline);
    if (frame != bounds) {
        prepareGeometryChange();
        bounds = frame;
    }
    drawnArea = outline;
    if (ownLabel) {
        const EditableBoxText* text = ownLabel->text();
        drawnArea |= text->mapRectToItem(this, text->boundingRect());
    }
    ++lookStamp;
    update();
}

TextBoxItem* ShapeItem::labelBox() const
{
    TextBoxItem* found = nullptr;
    for (QGraphicsItem* child : childItems()) {
        auto* box = qgraphicsitem_cast<TextBoxItem*>(child);
        if (box && box->isNodeLabel())
            found = box;
    }
    return found;
}

QRectF ShapeItem::handleHitRect(int index, double w, double h)
{
    switch (index) {
    case 0: return {-12, -12, 24, 24};
    case 1: return {w - 12, -12, 24, 24};
    case 2: return {w - 12, h - 12, 24, 24};
    case 3: return {-12, h - 12, 24, 24};
    default: return {w / 2 - 12, -30, 24, 24};
    }
}

QRectF ShapeItem::handleDrawRect(int index, double w, double h)
{
    switch (index) {
    case 0: return {-6, -6, 12, 12};
    case 1: return {w - 6, -6, 12, 12};
    case 2: return {w - 6, h - 6, 12, 12};
    case 3: return {-6, h - 6, 12, 12};
    default: return {w / 2 - 6, -24, 12, 12};
    }
}

QRectF ShapeItem::boundingRect() const
{
    return bounds;
}

QPainterPath ShapeItem::shape() const
{
    QPainterPath outline = QGraphicsPathItem::shape();
    if (isSelected()) {
        for (int i = 0; i < 5; ++i)
            outline.addRect(handleHitRect(i, boxWidth, boxHeight));
    }
    return outline;
}

void ShapeItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    // A view copies the node, label included, from its image. A turned node
    // is drawn directly as long as the view is near enough to tell the
    // difference of edges blended twice; printers and files get the drawing.
    const bool selected = isSelected();
    const QTransform& world = painter->worldTransform();
    const bool cached = widget && (world.type() <= QTransform::TxScale || seenFromAfar(world));
    // The selection frame and its handles reach out to the bounding rectangle.
    const quint64 stamp = selected ? ~lookStamp : lookStamp;
    if (cached && drawing.draw(painter, selected ? bounds : drawnArea, stamp, [this, option](QPainter* imagePainter) {
            paintNode(imagePainter, option);
        }))
        return;
    paintNode(painter, option);
}

void ShapeItem::paintNode(QPainter* painter, const QStyleOptionGraphicsItem* option)
{
    const QStyleOptionGraphicsItem plain = withoutSelection(option);
    QGraphicsPathItem::paint(painter, &plain, nullptr);
    if (isSelected()) {
        QList<QRectF> handles;
        for (int i = 0; i < 5; ++i)
            handles.append(handleDrawRect(i, boxWidth, boxHeight));
        paintSelectionFrame(painter, QRectF(0, 0, boxWidth, boxHeight), handles);
    }
    paintLabel(painter, &plain);
}

// The label's text as it draws itself, over the node: nothing lies between
// a node and its children in the stacking order.
void ShapeItem::paintLabel(QPainter* painter, const QStyleOptionGraphicsItem* option) const
{
    if (!ownLabel)
        return;
    EditableBoxText* text = ownLabel->text();
    QStyleOptionGraphicsItem textOption(*option);
    textOption.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    textOption.exposedRect = text->boundingRect();
    textOption.rect = textOption.exposedRect.toRect();
    painter->save();
    painter->setWorldTransform(text->itemTransform(this) * painter->worldTransform());
    text->paint(painter, &textOption, nullptr);
    painter->restore();
}

void ShapeItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    showObjectMenu(this, event->screenPos());
    event->accept();
}

void ShapeItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    QList<QRectF> handles;
    for (int i = 0; i < 5; ++i)
        handles.append(handleHitRect(i, boxWidth, boxHeight));
    if (isSelected() && grabbed.grab(this, handles, event->pos(), event->scenePos(), {boxWidth, boxHeight})) {
        event->accept();
        return;
    }
    QGraphicsPathItem::mousePressEvent(event);
}

void ShapeItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    const int handle = grabbed.handle;
    if (handle < 0) {
        QGraphicsPathItem::mouseMoveEvent(event);
        return;
    }
    if (handle == 4) {
        setRotation(grabbed.rotationTo(mapToScene(QPointF(boxWidth / 2, boxHeight / 2)), event->scenePos()));
    } else {
        const QPointF d = travelInItemFrame(this, grabbed.pressScenePos, event->scenePos(), grabbed.pressRotation);
        const bool left = handle == 0 || handle == 3;
        const bool top = handle == 0 || handle == 1;
        const QSizeF was = grabbed.pressSize;
        const double w = std::max(left ? was.width() - d.x() : was.width() + d.x(), MinimumWidth);
        const double h = std::max(top ? was.height() - d.y() : was.height() + d.y(), MinimumHeight);
        const QPointF shift(left ? was.width() - w : 0, top ? was.height() - h : 0);
        setSize(w, h);
        setPos(positionAfterResize(grabbed.pressPos, was, {w, h}, shift, grabbed.pressRotation));
        notifyDiagramChanged(scene());
    }
    event->accept();
}

void ShapeItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (grabbed.handle >= 0) {
        grabbed.handle = -1;
        event->accept();
        return;
    }
    QGraphicsPathItem::mouseReleaseEvent(event);
}

QVariant ShapeItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    if (change == ItemRotationHasChanged)
        refreshDrawingCache(this);
    if (change == ItemChildRemovedChange && ownLabel && value.value<QGraphicsItem*>() == ownLabel)
        setDrawnLabel(nullptr);
    if (change == ItemPositionHasChanged || change == ItemRotationHasChanged)
        notifyDiagramChanged(scene());
    return QGraphicsPathItem::itemChange(change, value);
}

// --- EditableBoxText --------------------------------------------------------

EditableBoxText::EditableBoxText(QGraphicsItem* parent)
    : QGraphicsTextItem(parent)
{
    // A picture the text names is read as a page's is: from a regular file,
    // not too large.
    setDocument(new TextResourceDocument(this));
    refreshDrawingCache(this);
    QObject::connect(document(), &QTextDocument::contentsChanged, this, [this] {
        notifyDiagramChanged(scene());
        lookChanged();
    });
}

EditableBoxText::~EditableBoxText()
{
    // The document outlives this body: its last changes reach no scene.
    QObject::disconnect(document(), nullptr, this, nullptr);
}

bool EditableBoxText::inNodeLabel() const
{
    auto* box = qgraphicsitem_cast<TextBoxItem*>(parentItem());
    return box && box->isNodeLabel();
}

bool EditableBoxText::isFocusItem() const
{
    return scene() && scene()->focusItem() == this;
}

void EditableBoxText::setFont(const QFont& font)
{
    QGraphicsTextItem::setFont(font);
    lookChanged();
}

void EditableBoxText::setDefaultTextColor(const QColor& color)
{
    QGraphicsTextItem::setDefaultTextColor(color);
    lookChanged();
}

void EditableBoxText::setTextWidth(qreal width)
{
    QGraphicsTextItem::setTextWidth(width);
    lookChanged();
}

void EditableBoxText::lookChanged()
{
    auto* box = qgraphicsitem_cast<TextBoxItem*>(parentItem());
    if (box && box->isNodeLabel())
        box->refreshNodeDrawing();
}

void EditableBoxText::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    const bool alt = event->modifiers() & Qt::AltModifier;
    if (inNodeLabel() && event->button() == Qt::LeftButton && (!editing || alt)) {
        QGraphicsItem* box = parentItem();
        QGraphicsItem* target = alt || !box->parentItem() ? box : box->parentItem();
        // A click on a label moves things; it does not start typing into it.
        clearFocus();
        editing = false;
        if (QGraphicsScene* s = scene())
            s->clearSelection();
        target->setSelected(true);
        dragTarget = target;
        pressScenePos = event->scenePos();
        targetPressPos = target->pos();
        event->accept();
        return;
    }
    if (QGraphicsItem* parent = parentItem())
        parent->setSelected(true);
    QGraphicsTextItem::mousePressEvent(event);
}

void EditableBoxText::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!dragTarget) {
        QGraphicsTextItem::mouseMoveEvent(event);
        return;
    }
    QPointF travel = event->scenePos() - pressScenePos;
    if (const QGraphicsItem* parent = dragTarget->parentItem())
        travel = parent->mapFromScene(event->scenePos()) - parent->mapFromScene(pressScenePos);
    dragTarget->setPos(targetPressPos + travel);
    event->accept();
}

void EditableBoxText::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // The middle button pastes the selection where the system has one.
    if (!dragTarget && event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()
        && pasteAsPlainTextWhenTooDeep(QGuiApplication::clipboard()->mimeData(QClipboard::Selection))) {
        event->accept();
        return;
    }
    if (!dragTarget) {
        QGraphicsTextItem::mouseReleaseEvent(event);
        return;
    }
    dragTarget = nullptr;
    event->accept();
}

bool EditableBoxText::pasteAsPlainTextWhenTooDeep(const QMimeData* data)
{
    if (!data || !(textInteractionFlags() & Qt::TextEditable))
        return false;
    HtmlNesting nesting;
    const std::optional<QTextDocumentFragment> fragment = pastedFragmentWithinLimits(data, document(), true, &nesting);
    if (!fragment || htmlNestingFits(nesting))
        return false;
    // Rich text nested too deeply to lay out comes in as its plain text.
    QTextCursor cursor = textCursor();
    cursor.insertFragment(*fragment);
    setTextCursor(cursor);
    return true;
}

void EditableBoxText::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste) && (textInteractionFlags() & Qt::TextEditable)) {
        // The fragment measured is the one inserted: the text is read once,
        // and comes as plain text when it nests too deeply. As the toolkit
        // does, Ctrl+Shift+Insert pastes the selection where the system has
        // one.
        const QClipboard::Mode mode = QGuiApplication::clipboard()->supportsSelection()
                && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) && event->key() == Qt::Key_Insert
            ? QClipboard::Selection
            : QClipboard::Clipboard;
        if (const std::optional<QTextDocumentFragment> fragment =
                pastedFragmentWithinLimits(QGuiApplication::clipboard()->mimeData(mode), document(), true)) {
            QTextCursor cursor = textCursor();
            cursor.insertFragment(*fragment);
            setTextCursor(cursor);
        }
        event->accept();
        return;
    }
    QGraphicsTextItem::keyPressEvent(event);
}

void EditableBoxText::dropEvent(QGraphicsSceneDragDropEvent* event)
{
    if (pasteAsPlainTextWhenTooDeep(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QGraphicsTextItem::dropEvent(event);
}

void EditableBoxText::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    dragTarget = nullptr;
    editing = true;
    setFocus(Qt::MouseFocusReason);
    QGraphicsTextItem::mouseDoubleClickEvent(event);
}

void EditableBoxText::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    showObjectMenu(parentItem() ? parentItem() : this, event->screenPos());
    event->accept();
}

void EditableBoxText::focusInEvent(QFocusEvent* event)
{
    refreshDrawingCache(this);
    lookChanged();
    if (QGraphicsItem* parent = parentItem())
        parent->setSelected(true);
    QGraphicsTextItem::focusInEvent(event);
}

void EditableBoxText::focusOutEvent(QFocusEvent* event)
{
    editing = false;
    QGraphicsTextItem::focusOutEvent(event);
    refreshDrawingCache(this);
    lookChanged();
}

// --- TextBoxItem ------------------------------------------------------------

TextBoxItem::TextBoxItem(double width, double height, bool nodeLabel)
    : QGraphicsRectItem(0, 0, width, height)
    , label(nodeLabel)
{
    setData(0, nodeLabel ? DiagramTag::nodeLabel() : DiagramTag::textBox());
    if (nodeLabel) {
        setPen(Qt::NoPen);
        setBrush(Qt::NoBrush);
    } else {
        setPen(QPen(QColor(QStringLiteral("#8bb2d3")), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        setBrush(QColor(QStringLiteral("#fbfdff")));
    }
    setZValue(1);
    setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
    setTransformOriginPoint(width / 2, height / 2);

    boxText = new EditableBoxText(this);
    boxText->setPos(8, 6);
    boxText->setTextWidth(width - 16);
    boxText->setFont(QFont(QStringLiteral("Arial"), 12));
    boxText->setDefaultTextColor(QColor(QStringLiteral("#172b47")));
    boxText->setTextInteractionFlags(Qt::TextEditorInteraction);
    contentsConnection = QObject::connect(boxText->document(), &QTextDocument::contentsChanged, [this] { refit(); });
}

TextBoxItem::~TextBoxItem()
{
    // The text is destroyed after this body; its document must not call back.
    QObject::disconnect(contentsConnection);
    // A node drawing this label forgets it and draws without it.
    label = false;
    auto* node = qgraphicsitem_cast<ShapeItem*>(parentItem());
    if (node && node->drawnLabel() == this)
        node->setDrawnLabel(nullptr);
}

bool TextBoxItem::canBeDrawnBy(const ShapeItem* node) const
{
    if (!node || !label || node->labelBox() != this)
        return false;
    if (!isVisible() || !boxText->isVisible() || isSelected() || boxText->isFocusItem())
        return false;
    if (opacity() < 1 || boxText->opacity() < 1 || pen().style() != Qt::NoPen || brush().style() != Qt::NoBrush)
        return false;
    // Inside the node, a repaint of any part of the text repaints the node.
    return node->boundingRect().contains(boxText->mapRectToItem(node, boxText->boundingRect()));
}

void TextBoxItem::refreshNodeDrawing()
{
    auto* node = qgraphicsitem_cast<ShapeItem*>(parentItem());
    const bool byNode = canBeDrawnBy(node);
    if (byNode != drawnByNode) {
        drawnByNode = byNode;
        if (byNode && scene()) {
            // The toolkit forgets the pending repaints of an item without
            // contents, the one of the place it just left included: repaint
            // where the box and its text drew themselves.
            scene()->update(paintedArea | sceneBoundingRect() | boxText->sceneBoundingRect());
            paintedArea = QRectF();
        }
        setFlag(ItemHasNoContents, byNode);
        boxText->setFlag(ItemHasNoContents, byNode);
        if (!byNode) {
            update();
            boxText->update();
        }
    }
    if (!node)
        return;
    TextBoxItem* previous = node->drawnLabel();
    if (byNode || previous == this)
        node->setDrawnLabel(byNode ? this : nullptr);
    // A node draws one label: the one it drew before draws itself again.
    if (byNode && previous && previous != this)
        previous->refreshNodeDrawing();
}

QRectF TextBoxItem::handleRect(int index, double w, double h)
{
    switch (index) {
    case 0: return {-5, -5, 10, 10};
    case 1: return {w / 2 - 5, -5, 10, 10};
    case 2: return {w - 5, -5, 10, 10};
    case 3: return {w - 5, h / 2 - 5, 10, 10};
    case 4: return {w - 5, h - 5, 10, 10};
    case 5: return {w / 2 - 5, h - 5, 10, 10};
    case 6: return {-5, h - 5, 10, 10};
    case 7: return {-5, h / 2 - 5, 10, 10};
    default: return {w / 2 - 5, -23, 10, 10};
    }
}

QRectF TextBoxItem::boundingRect() const
{
    return rect().adjusted(-14, -30, 14, 14);
}

QPainterPath TextBoxItem::shape() const
{
    QPainterPath outline = QGraphicsRectItem::shape();
    if (isSelected()) {
        for (const QRectF& handle : handles())
            outline.addRect(handle);
    }
    return outline;
}

void TextBoxItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    // A node label notes where it is seen, in case its node takes it over.
    if (label && widget)
        paintedArea = sceneBoundingRect() | boxText->sceneBoundingRect();
    const QStyleOptionGraphicsItem plain = withoutSelection(option);
    QGraphicsRectItem::paint(painter, &plain, widget);
    if (isSelected())
        paintSelectionFrame(painter, rect(), handles());
}

QList<QRectF> TextBoxItem::handles() const
{
    QList<QRectF> squares;
    for (int i = 0; i < 9; ++i)
        squares.append(handleRect(i, rect().width(), rect().height()));
    return squares;
}

void TextBoxItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    showObjectMenu(this, event->screenPos());
    event->accept();
}

void TextBoxItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (isSelected() && grabbed.grab(this, handles(), event->pos(), event->scenePos(), rect().size())) {
        event->accept();
        return;
    }
    QGraphicsRectItem::mousePressEvent(event);
}

void TextBoxItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    const int handle = grabbed.handle;
    if (handle < 0) {
        QGraphicsRectItem::mouseMoveEvent(event);
        return;
    }
    if (handle == 8) {
        setRotation(grabbed.rotationTo(mapToScene(rect().center()), event->scenePos()));
    } else {
        const QPointF d = travelInItemFrame(this, grabbed.pressScenePos, event->scenePos(), grabbed.pressRotation);
        const double pressWidth = grabbed.pressSize.width();
        const double pressHeight = grabbed.pressSize.height();
        const bool left = handle == 0 || handle == 6 || handle == 7;
        const bool right = handle == 2 || handle == 3 || handle == 4;
        const bool top = handle == 0 || handle == 1 || handle == 2;
        const bool bottom = handle == 4 || handle == 5 || handle == 6;
        double w = pressWidth;
        if (left)
            w = pressWidth - d.x();
        else if (right)
            w = pressWidth + d.x();
        double h = pressHeight;
        if (top)
            h = pressHeight - d.y();
        else if (bottom)
            h = pressHeight + d.y();
        w = std::max(w, minimumWidth());
        h = std::max(h, minimumHeight());

        fitting = true;
        boxText->setTextWidth(w - 16);
        const double finalHeight = std::max(h, boxText->boundingRect().height() + 12);
        setRect(0, 0, w, finalHeight);
        setTransformOriginPoint(w / 2, finalHeight / 2);
        fitting = false;
        refreshNodeDrawing();

        const QPointF shift(left ? pressWidth - w : 0, top ? pressHeight - finalHeight : 0);
        setPos(positionAfterResize(grabbed.pressPos, grabbed.pressSize, {w, finalHeight}, shift, grabbed.pressRotation));
        notifyDiagramChanged(scene());
    }
    event->accept();
}

void TextBoxItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (grabbed.handle >= 0) {
        grabbed.handle = -1;
        event->accept();
        return;
    }
    QGraphicsRectItem::mouseReleaseEvent(event);
}

QVariant TextBoxItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    if (change == ItemParentChange && drawnByNode) {
        // Leaving the node that draws it: the label draws itself again.
        drawnByNode = false;
        setFlag(ItemHasNoContents, false);
        boxText->setFlag(ItemHasNoContents, false);
        auto* node = qgraphicsitem_cast<ShapeItem*>(parentItem());
        if (node && node->drawnLabel() == this)
            node->setDrawnLabel(nullptr);
    }
    if (change == ItemRotationHasChanged || change == ItemParentHasChanged)
        refreshDrawingCache(this);
    switch (change) {
    case ItemParentHasChanged:
    case ItemPositionHasChanged:
    case ItemRotationHasChanged:
    case ItemScaleHasChanged:
    case ItemTransformHasChanged:
    case ItemTransformOriginPointHasChanged:
    case ItemSelectedHasChanged:
    case ItemVisibleHasChanged:
    case ItemOpacityHasChanged:
        if (label)
            refreshNodeDrawing();
        break;
    default:
        break;
    }
    if (change == ItemPositionHasChanged || change == ItemRotationHasChanged)
        notifyDiagramChanged(scene());
    return QGraphicsRectItem::itemChange(change, value);
}

void TextBoxItem::refit()
{
    if (fitting)
        return;
    const double needed = boxText->boundingRect().height() + 12;
    const QRectF box = rect();
    if (box.height() >= needed)
        return;
    fitting = true;
    boxText->setTextWidth(box.width() - 16);
    const double height = std::max(boxText->boundingRect().height() + 12, needed);
    setRect(0, 0, box.width(), height);
    // Growing moves the rotation centre; keep the top edge where it was.
    setPos(positionAfterResize(pos(), box.size(), {box.width(), height}, {}, rotation()));
    setTransformOriginPoint(box.width() / 2, height / 2);
    fitting = false;
    refreshNodeDrawing();
}

// --- PageItem ---------------------------------------------------------------

PageItem::PageItem(const QRectF& rect)
    : QGraphicsRectItem(rect)
{
    setData(0, DiagramTag::pageBoundary());
    setPen(QPen(QColor(QStringLiteral("#9dacbf")), 1.0, Qt::SolidLine));
    setBrush(Qt::white);
    setZValue(-100);
}

PageItem::~PageItem() = default;

void PageItem::setGrid(bool visible, double stepPixels)
{
    showGrid = visible;
    step = stepPixels;
    update();
}

void PageItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    QGraphicsRectItem::paint(painter, option, widget);
    if (!showGrid || !(step > 0))
        return;
    const QRectF sheet = rect();
    QVector<QLineF> lines;
    for (int i = 1; i * step < sheet.width(); ++i) {
        const double x = sheet.left() + i * step;
        lines.append(QLineF(x, sheet.top(), x, sheet.bottom()));
    }
    for (int i = 1; i * step < sheet.height(); ++i) {
        const double y = sheet.top() + i * step;
        lines.append(QLineF(sheet.left(), y, sheet.right(), y));
    }
    painter->save();
    painter->setPen(QPen(QColor(54, 113, 178, 60), 0));
    painter->drawLines(lines);
    painter->restore();
}

// --- Free functions ---------------------------------------------------------

ShapeItem* makeShapeItem(const QString& key, const QColor& fill)
{
    return new ShapeItem(key, 160, 70, fill);
}

TextBoxItem* addNodeLabel(ShapeItem* node, const QString& text, const QJsonObject& json)
{
    using namespace diagramjson;
    const QJsonObject box = json.value(QLatin1String("labelBox")).toObject();
    const double width = number(box, QStringLiteral("width"), 140, 1, SizeLimit);
    const double height = number(box, QStringLiteral("height"), 44, 1, SizeLimit);
    auto* label = new TextBoxItem(width, height, true);
    label->setParentItem(node);
    label->setPos(coordinate(box, QStringLiteral("x"), 10), coordinate(box, QStringLiteral("y"), 12));
    EditableBoxText* labelText = label->text();
    QFont font = labelText->font();
    font.setPointSize(integer(json, QStringLiteral("labelFontSize"), 12, 1, 400));
    labelText->setFont(font);
    labelText->setDefaultTextColor(color(json, QStringLiteral("labelColor"), "#173652"));
    const QString html = json.value(QLatin1String("labelHtml")).toString();
    // The file's check refuses a label nested too deeply to lay out; one
    // that comes another way keeps its plain text.
    if (json.contains(QLatin1String("labelHtml")) && htmlNestingFits(html))
        labelText->setHtml(html);
    else
        labelText->setPlainText(text);
    label->setRotation(rotation(box, QStringLiteral("rotation")));
    return label;
}

EditableBoxText* editableTextIn(QGraphicsItem* item)
{
    if (!item)
        return nullptr;
    if (auto* text = dynamic_cast<EditableBoxText*>(item))
        return text;
    for (QGraphicsItem* child : item->childItems()) {
        if (EditableBoxText* text = editableTextIn(child))
            return text;
    }
    return nullptr;
}

void deleteDiagramItemLater(QGraphicsItem* item)
{
    if (!item)
        return;
    if (QGraphicsScene* scene = item->scene())
        scene->removeItem(item);
    QTimer::singleShot(0, QCoreApplication::instance(), [item] { delete item; });
}

void setDiagramMenuRunner(DiagramMenuRunner runner)
{
    menuRunner() = std::move(runner);
}

QAction* runDiagramMenu(QMenu& menu, const QPoint& screenPos)
{
    if (menuRunner())
        return menuRunner()(menu, screenPos);
    return menu.exec(screenPos);
}

void showObjectMenu(QGraphicsItem* item, const QPoint& screenPos)
{
    if (!item || !item->scene())
        return;
    QPointer<QGraphicsScene> scene = item->scene();
    scene->clearSelection();
    item->setSelected(true);

    QMenu menu;
    EditableBoxText* text = editableTextIn(item);
    QAction* editText = nullptr;
    if (text) {
        editText = menu.addAction(Texts::tr("Modifica testo"));
        menu.addSeparator();
    }
    QAction* forward = menu.addAction(Texts::tr("Porta avanti"));
    QAction* backward = menu.addAction(Texts::tr("Porta indietro"));
    menu.addSeparator();
    QAction* remove = menu.addAction(Texts::tr("Elimina oggetto"));

    QAction* chosen = runDiagramMenu(menu, screenPos);
    // The menu ran an event loop: the item may have left with its tab.
    if (!chosen || !scene || item->scene() != scene)
        return;
    if (chosen == editText) {
        text->setFocus(Qt::OtherFocusReason);
    } else if (chosen == forward) {
        item->setZValue(item->zValue() + 1);
        notifyDiagramChanged(scene);
    } else if (chosen == backward) {
        item->setZValue(std::max(item->zValue() - 1, -10.0));
        notifyDiagramChanged(scene);
    } else if (chosen == remove) {
        notifyDiagramChanged(scene);
        deleteDiagramItemLater(item);
    }
}
