#pragma once

#include "diagrams/diagramdrawingcache.h"

#include <QColor>
#include <QGraphicsPathItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>

#include <functional>

class QAction;
class QMimeData;
class QMenu;
class TextBoxItem;

// Item tags (item data 0) of the diagram editor. A node's tag is its shape key.
namespace DiagramTag {
inline QString nodeLabel() { return QStringLiteral("nodeLabel"); }
inline QString textBox() { return QStringLiteral("textBox"); }
inline QString pageBoundary() { return QStringLiteral("pageBoundary"); }
inline QString header() { return QStringLiteral("header"); }
inline QString footer() { return QStringLiteral("footer"); }
} // namespace DiagramTag

inline QString diagramItemTag(const QGraphicsItem* item) { return item->data(0).toString(); }

// Below half size a view shows the diagram from afar, and a drawing may
// differ from the full one by less than a pixel where that saves time.
constexpr double DiagramFarScale = 0.5;
// Whether a painter with this transform shows the diagram from afar (a
// turned view at half size is not: rounding must not decide it).
bool seenFromAfar(const QTransform& world);

// Item types, so qgraphicsitem_cast tells the diagram's classes apart.
enum DiagramItemType {
    ShapeItemType = QGraphicsItem::UserType + 1,
    ConnectorItemType,
    TextBoxItemType,
    PageItemType,
};

// The scene of one diagram. It tells whoever shows it when the diagram's
// content changes (items added, removed, moved, resized, restyled, text
// edited); selection, hover and repaints are not content.
class DiagramScene : public QGraphicsScene
{
    Q_OBJECT
public:
    explicit DiagramScene(QObject* parent = nullptr);

signals:
    void contentChanged();

private:
    friend void notifyDiagramChanged(QGraphicsScene* scene);
};

// Reports a content change of the diagram in `scene` (nothing for another scene).
void notifyDiagramChanged(QGraphicsScene* scene);

// A resize or rotation handle held by the mouse: which one, and the item as
// it was when the handle was grabbed.
struct HandleGrab
{
    int handle = -1; // -1: none
    QPointF pressScenePos;
    QPointF pressPos;
    QSizeF pressSize;
    double pressRotation = 0;

    // Takes the first of `handles` (item coordinates) that contains the
    // press; false when none does.
    bool grab(const QGraphicsItem* item, const QList<QRectF>& handles, const QPointF& itemPos,
              const QPointF& scenePos, const QSizeF& size);
    // The rotation that turns the item about `centre` (scene coordinates) as
    // far as the pointer went round it since the press.
    double rotationTo(const QPointF& centre, const QPointF& scenePos) const;
};

// A diagram node: the catalogue outline of its shape key scaled to its box,
// resizable with four corner handles and rotatable with a fifth.
//
// A node draws its label too while the label lies inside the node and is
// neither selected nor being edited (see TextBoxItem::isDrawnByNode): a
// view then copies one image per node on a repaint (DiagramDrawingCache)
// instead of laying out every label again.
class ShapeItem : public QGraphicsPathItem
{
public:
    enum { Type = ShapeItemType };
    static constexpr double MinimumWidth = 45;
    static constexpr double MinimumHeight = 35;

    // A node of `key` with the look of a new node and the given fill.
    ShapeItem(const QString& key, double width, double height, const QColor& fill);
    ~ShapeItem() override;

    int type() const override { return Type; }
    QString key() const { return shapeKey; }
    double width() const { return boxWidth; }
    double height() const { return boxHeight; }
    // Sets the box size (no minimum), rebuilding the outline about the new centre.
    void setSize(double width, double height);
    QColor fillColor() const { return brush().color(); }
    void setFillColor(const QColor& color);
    // Outline and fill; these hide the base class's setters so that the
    // node's drawing follows them.
    void setPen(const QPen& pen);
    void setBrush(const QBrush& brush);
    // The node's label box (the last node-label child), or null.
    TextBoxItem* labelBox() const;
    // The label this node draws, or null when its label draws itself.
    TextBoxItem* drawnLabel() const { return ownLabel; }
    // Told by the label box when it starts or stops being drawn by this node,
    // or changes its look while it is (`label` null: the node draws none).
    void setDrawnLabel(TextBoxItem* label);
    int activeHandle() const { return grabbed.handle; }

    // Handle squares in item coordinates: 0 top-left, 1 top-right,
    // 2 bottom-right, 3 bottom-left, 4 rotation.
    static QRectF handleHitRect(int index, double width, double height);
    static QRectF handleDrawRect(int index, double width, double height);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    // Something the node draws changed: new bounds and drawn area, a new
    // stamp for the drawing cache, and a repaint.
    void lookChanged();
    void paintNode(QPainter* painter, const QStyleOptionGraphicsItem* option);
    void paintLabel(QPainter* painter, const QStyleOptionGraphicsItem* option) const;

    QString shapeKey;
    double boxWidth = 160;
    double boxHeight = 70;
    HandleGrab grabbed;
    QRectF bounds;     // boundingRect(), kept with the box and the pen
    QRectF drawnArea;  // what an unselected node draws: outline and own label
    TextBoxItem* ownLabel = nullptr;
    quint64 lookStamp = 1;
    DiagramDrawingCache drawing;
};

// Rich text typed into a text box, a node label, or the sheet's header and
// footer. In a node label a click drags the node, Alt+drag moves the label
// and a double click starts editing until the focus leaves. It keeps the
// text item's type, so code that looks for text items finds it; tell it
// apart with dynamic_cast.
class EditableBoxText : public QGraphicsTextItem
{
public:
    explicit EditableBoxText(QGraphicsItem* parent = nullptr);
    ~EditableBoxText() override;

    bool isEditing() const { return editing; }
    // True while the text has the keyboard focus of its scene, active or not.
    bool isFocusItem() const;

    // These hide the base class's setters, so that a node drawing this text
    // as its label follows them (document edits are followed anyway).
    void setFont(const QFont& font);
    void setDefaultTextColor(const QColor& color);
    void setTextWidth(qreal width);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Pasted or dropped HTML nested too deeply to lay out comes in as plain text.
    void keyPressEvent(QKeyEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;

private:
    bool inNodeLabel() const;
    // Inserts the plain text of `data` when its rich text nests too deeply;
    // false (nothing done) otherwise.
    bool pasteAsPlainTextWhenTooDeep(const QMimeData* data);
    // Tells the label box, if any, that the text's look changed.
    void lookChanged();

    QGraphicsItem* dragTarget = nullptr;
    QPointF pressScenePos;
    QPointF targetPressPos;
    bool editing = false;
};

// A box of text: a framed free text box on the sheet, or the frameless label
// of a node. Eight handles resize it, a ninth rotates it; it grows to fit its
// text and never shrinks by itself.
class TextBoxItem : public QGraphicsRectItem
{
public:
    enum { Type = TextBoxItemType };
    TextBoxItem(double width, double height, bool nodeLabel);
    ~TextBoxItem() override;

    int type() const override { return Type; }
    EditableBoxText* text() const { return boxText; }
    bool isNodeLabel() const { return label; }
    // A node label whose text lies inside its node, neither selected nor
    // being edited, is drawn by the node: the box and its text then draw
    // nothing themselves. Otherwise they draw as any text box does.
    bool isDrawnByNode() const { return drawnByNode; }
    // Works out again who draws the label, after anything that may change
    // the answer or the label's look.
    void refreshNodeDrawing();
    int activeHandle() const { return grabbed.handle; }
    double minimumWidth() const { return label ? 40 : 120; }
    double minimumHeight() const { return label ? 28 : 60; }

    // Handle squares (10 x 10) in item coordinates, 0..7 clockwise from the
    // top-left corner, 8 the rotation handle.
    static QRectF handleRect(int index, double width, double height);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    void refit();
    QList<QRectF> handles() const;
    bool canBeDrawnBy(const ShapeItem* node) const;

    EditableBoxText* boxText = nullptr;
    bool label = false;
    bool drawnByNode = false;
    QRectF paintedArea; // scene area of the label's last painting by itself
    QMetaObject::Connection contentsConnection;
    bool fitting = false;
    HandleGrab grabbed;
};

// The paper sheet, with its optional grid.
class PageItem : public QGraphicsRectItem
{
public:
    enum { Type = PageItemType };
    explicit PageItem(const QRectF& rect);
    ~PageItem() override;

    int type() const override { return Type; }
    bool gridVisible() const { return showGrid; }
    double gridStep() const { return step; }
    void setGrid(bool visible, double stepPixels);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    bool showGrid = false;
    double step = 38;
};

// A new node of `key`, 160 x 70, with the look and flags of every node.
ShapeItem* makeShapeItem(const QString& key, const QColor& fill);

// Makes the label box of `node` from the "label..." keys of `json` (all
// optional): "labelBox" {x, y, width, height, rotation}, "labelFontSize",
// "labelColor" and "labelHtml", which wins over the plain `text`.
TextBoxItem* addNodeLabel(ShapeItem* node, const QString& text, const QJsonObject& json);

// The item itself when it is a text item, else the first text found
// depth-first among its children; null when there is none.
EditableBoxText* editableTextIn(QGraphicsItem* item);

// The context menu of nodes and text boxes: edit text, bring forward, send
// backward, delete.
void showObjectMenu(QGraphicsItem* item, const QPoint& screenPos);

// Removes `item` from its scene now and destroys it on the next turn of the
// event loop (it may be the item whose event is being handled).
void deleteDiagramItemLater(QGraphicsItem* item);

// Runs a context menu at a screen position and returns the chosen action (or
// null). Production code shows the menu; tests install their own runner.
using DiagramMenuRunner = std::function<QAction*(QMenu& menu, const QPoint& screenPos)>;
void setDiagramMenuRunner(DiagramMenuRunner runner);
QAction* runDiagramMenu(QMenu& menu, const QPoint& screenPos);
