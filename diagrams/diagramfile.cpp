// Reading and writing diagram files.
#include "diagrams/diagramfile.h"

#include "diagrams/diagramconnector.h"
#include "diagrams/diagramitems.h"
#include "diagrams/diagramjson_p.h"
#include "diagrams/diagramshapes.h"
#include "diagrams/diagramview.h"

#include "app/htmlnesting.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

using namespace diagramjson;

// The translation context of this file's texts (a class, so that lupdate
// finds them).
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(Ideaweb)
};

// The position the reader gives back to the item: for an item on the scene
// its own position (its origin's scene point differs once it is rotated).
QPointF positionInScene(const QGraphicsItem* item)
{
    // A child's pos() is relative to its parent and has to be mapped; a top-level item's pos() is
    // in scene coordinates already.
    const QGraphicsItem* parent = item->parentItem();
    return parent ? parent->mapToScene(item->pos()) : item->pos();
}

// Builds the label part of a node's object; nodeObject adds the geometry to the same object, so
// the two sets of keys must not overlap.
QJsonObject labelObject(const TextBoxItem* label)
{
    QJsonObject node;
    // A node without a label still gets the label keys, with empty text and an empty box, so that
    // nodes in the file have one layout.
    if (!label) {
        node.insert(QStringLiteral("label"), QString());
        node.insert(QStringLiteral("labelHtml"), QString());
        node.insert(QStringLiteral("labelFontSize"), 12);
        node.insert(QStringLiteral("labelColor"), QString());
        node.insert(QStringLiteral("labelBox"), QJsonObject());
        return node;
    }
    const EditableBoxText* text = label->text();
    node.insert(QStringLiteral("label"), text->toPlainText());
    node.insert(QStringLiteral("labelHtml"), text->toHtml());
    node.insert(QStringLiteral("labelFontSize"), text->font().pointSize());
    node.insert(QStringLiteral("labelColor"), text->defaultTextColor().name());
    // The box stays in the node's own coordinates, unlike the positions of nodes and free text
    // boxes: the label moves and turns with its node.
    node.insert(QStringLiteral("labelBox"), QJsonObject{
                                                {QStringLiteral("x"), label->pos().x()},
                                                {QStringLiteral("y"), label->pos().y()},
                                                {QStringLiteral("width"), label->rect().width()},
                                                {QStringLiteral("height"), label->rect().height()},
                                                {QStringLiteral("rotation"), label->rotation()},
                                            });
    return node;
}

QJsonObject nodeObject(QGraphicsItem* item)
{
    auto* shape = qgraphicsitem_cast<ShapeItem*>(item);
    const TextBoxItem* label = nullptr;
    // Labels are found among the direct children; should a node have several text boxes, the last
    // one is written.
    for (QGraphicsItem* child : item->childItems()) {
        if (auto* box = qgraphicsitem_cast<TextBoxItem*>(child))
            label = box;
    }
    QJsonObject node = labelObject(label);
    const QPointF at = positionInScene(item);
    node.insert(QStringLiteral("shape"), diagramItemTag(item));
    node.insert(QStringLiteral("x"), at.x());
    node.insert(QStringLiteral("y"), at.y());
    node.insert(QStringLiteral("rotation"), item->rotation());
    // An item that is not a ShapeItem has no size or fill to ask for. It gets 160 by 70 and
    // #e7f4ff, the same defaults the reader falls back on.
    node.insert(QStringLiteral("width"), shape ? shape->width() : 160.0);
    node.insert(QStringLiteral("height"), shape ? shape->height() : 70.0);
    node.insert(QStringLiteral("color"), shape ? shape->fillColor().name() : QStringLiteral("#e7f4ff"));
    return node;
}

QJsonObject connectionObject(const ConnectorItem* connector)
{
    QJsonArray points;
    // The points are item coordinates, written unmapped. They equal scene coordinates because a
    // connector's own position stays at the origin.
    for (const QPointF& point : connector->points())
        points.append(QJsonArray{point.x(), point.y()});
    return {
        {QStringLiteral("points"), points},
        {QStringLiteral("type"), connector->lineStyle()},
        {QStringLiteral("width"), connector->lineWidth()},
        {QStringLiteral("color"), connector->lineColor().name()},
    };
}

QJsonObject textBoxObject(const TextBoxItem* box)
{
    // The same position that readTextBox hands to setPos, so a rotated box does not wander from
    // one save to the next.
    const QPointF at = positionInScene(box);
    return {
        {QStringLiteral("x"), at.x()},
        {QStringLiteral("y"), at.y()},
        {QStringLiteral("width"), box->rect().width()},
        {QStringLiteral("height"), box->rect().height()},
        {QStringLiteral("rotation"), box->rotation()},
        {QStringLiteral("html"), box->text()->toHtml()},
        {QStringLiteral("color"), box->text()->defaultTextColor().name()},
    };
}

const QStringList& topLevelKeys()
{
    // The keys writeDiagramFile puts at the top level. One of them is enough for checkDiagramFile
    // to accept an object as a diagram, so a new key in the writer belongs here too.
    static const QStringList keys = {
        QStringLiteral("format"),    QStringLiteral("paper"),     QStringLiteral("landscape"),
        QStringLiteral("rulersVisible"), QStringLiteral("gridVisible"), QStringLiteral("rulerUnit"),
        QStringLiteral("rulerStep"), QStringLiteral("gridUnit"),  QStringLiteral("gridStep"),
        QStringLiteral("header"),    QStringLiteral("footer"),    QStringLiteral("nodes"),
        QStringLiteral("connections"), QStringLiteral("textBoxes"),
    };
    return keys;
}

QString unitValue(const QJsonObject& object, const QString& key)
{
    const QString unit = string(object, key);
    // A missing or unknown unit becomes millimetres, which the writer also uses for a view that is
    // not a DiagramView.
    return diagramUnits().contains(unit) ? unit : QStringLiteral("mm");
}

double stepValue(const QJsonObject& object, const QString& key)
{
    return number(object, key, 10, MinimumStep, MaximumStep);
}

QList<QPointF> connectionPoints(const QJsonObject& object)
{
    QList<QPointF> points;
    for (const QJsonValue& element : object.value(QLatin1String("points")).toArray()) {
        const QJsonArray pair = element.toArray();
        // An entry that is not a pair is skipped, and the line goes on with the next point:
        // [[0,0],[5],[9,9]] gives two points.
        if (!element.isArray() || pair.size() != 2)
            continue;
        points.append({number(pair.at(0), 0, -CoordinateLimit, CoordinateLimit),
                       number(pair.at(1), 0, -CoordinateLimit, CoordinateLimit)});
    }
    // Too few usable points, as in a connection given by the keys x1, y1, x2 and y2, are replaced
    // by those two ends. The result therefore has at least two points, which the arrow head and
    // the vertex commands need.
    if (points.size() < 2) {
        points = {{coordinate(object, QStringLiteral("x1"), 0), coordinate(object, QStringLiteral("y1"), 0)},
                  {coordinate(object, QStringLiteral("x2"), 0), coordinate(object, QStringLiteral("y2"), 0)}};
    }
    return points;
}

void readNode(QGraphicsScene* scene, const QJsonObject& object, const QColor& fallbackFill)
{
    // A node must carry a shape key: a missing one, or a tag the editor
    // keeps for other items, would be lost or misread on the next save.
    QString key = string(object, QStringLiteral("shape"));
    if (key.isEmpty() || isReservedDiagramTag(key))
        key = QStringLiteral("process");
    // The shape's own minimum is the lower bound, so a file cannot ask for a node smaller than
    // ShapeItem's limits.
    const double width = number(object, QStringLiteral("width"), 160, ShapeItem::MinimumWidth, SizeLimit);
    const double height = number(object, QStringLiteral("height"), 70, ShapeItem::MinimumHeight, SizeLimit);
    QColor fill(string(object, QStringLiteral("color")));
    // QColor is invalid for a missing or unreadable name; the node is kept and takes the default
    // fill.
    if (!fill.isValid())
        fill = fallbackFill;
    auto* node = new ShapeItem(key, width, height, fill);
    // The scene owns the node from here on.
    scene->addItem(node);
    node->setPos(coordinate(object, QStringLiteral("x"), 0), coordinate(object, QStringLiteral("y"), 0));
    node->setRotation(rotation(object, QStringLiteral("rotation")));
    // The label gets the whole object, because its HTML, font size, colour and box lie beside the
    // plain text under keys of their own.
    addNodeLabel(node, string(object, QStringLiteral("label")), object);
}

void readTextBox(QGraphicsScene* scene, const QJsonObject& object)
{
    auto* box = new TextBoxItem(number(object, QStringLiteral("width"), 250, 1, SizeLimit),
                                number(object, QStringLiteral("height"), 105, 1, SizeLimit), false);
    scene->addItem(box);
    box->setPos(coordinate(object, QStringLiteral("x"), 0), coordinate(object, QStringLiteral("y"), 0));
    // The file's check refuses text nested too deeply to lay out.
    const QString html = string(object, QStringLiteral("html"));
    // buildDiagram accepts any object, including one that never went through checkDiagramFile, so
    // the depth is tested again. Text that does not fit is left out and the box stays, empty.
    if (htmlNestingFits(html))
        box->text()->setHtml(html);
    box->text()->setDefaultTextColor(color(object, QStringLiteral("color"), "#172b47"));
    box->setRotation(rotation(object, QStringLiteral("rotation")));
}

void readConnection(QGraphicsScene* scene, const QJsonObject& object)
{
    // The bounds reach one past the styles on either side: a number held at -1 or 4 is no style
    // and becomes solid below, instead of turning into the nearest valid one. A fraction is cut
    // off, so 2.7 reads as 2.
    int style = int(number(object, QStringLiteral("type"), 0, -1, 4));
    if (style < ConnectorItem::Solid || style > ConnectorItem::DashedArrow)
        style = ConnectorItem::Solid;
    // The range 1 to 16 is the one the connector's width dialog offers; keep the two together.
    const int width = integer(object, QStringLiteral("width"), 2, 1, 16);
    scene->addItem(new ConnectorItem(connectionPoints(object), style, color(object, QStringLiteral("color"), "#4a74a0"),
                                     width));
}

// The objects of one array, last first: the writer lists items topmost
// first, so adding them in reverse keeps their stacking.
QList<QJsonObject> objectsInReverse(const QJsonObject& diagram, const QString& key)
{
    QList<QJsonObject> objects;
    const QJsonArray array = diagram.value(key).toArray();
    // The index is signed, so an empty array starts at -1 and ends the loop at once. For [A, B, C]
    // the result is C, B, A, and A, added last, is on top again.
    for (qsizetype i = array.size() - 1; i >= 0; --i) {
        const QJsonValue value = array.at(i);
        // Entries that are not objects are dropped here, so the readers need not expect them.
        if (value.isObject())
            objects.append(value.toObject());
    }
    return objects;
}

} // namespace

// Sorts the scene's items into the file's arrays by tag and type, then adds the page and view
// settings. A view without a scene still gives a complete file, with empty arrays and texts.
QByteArray writeDiagramFile(const QGraphicsView* view)
{
    QJsonArray nodes;
    QJsonArray connections;
    QJsonArray textBoxes;
    QString header;
    QString footer;
    if (QGraphicsScene* scene = view->scene()) {
        // Topmost first, the order objectsInReverse counts on. The list includes child items, so
        // the branches below have to sort out the parts that belong to a node.
        for (QGraphicsItem* item : scene->items(Qt::DescendingOrder)) {
            const QString tag = diagramItemTag(item);
            auto* box = qgraphicsitem_cast<TextBoxItem*>(item);
            // The type alone is not enough, since a node's label is a TextBoxItem too; the tag
            // tells the free boxes apart.
            if (box && tag == DiagramTag::textBox()) {
                textBoxes.append(textBoxObject(box));
            } else if (tag == DiagramTag::header() || tag == DiagramTag::footer()) {
                // The cast decides between page text and node: an item with the header or footer
                // tag that holds no text is saved as a node rather than lost.
                if (auto* text = dynamic_cast<QGraphicsTextItem*>(item))
                    (tag == DiagramTag::header() ? header : footer) = text->toPlainText();
                else
                    nodes.append(nodeObject(item));
            } else if (tag == DiagramTag::pageBoundary() || tag == DiagramTag::nodeLabel()) {
                // The page frame is not part of the drawing, and labels are already written inside
                // their node's object; writing them again would double them on the next load.
                continue;
            } else if (auto* connector = qgraphicsitem_cast<ConnectorItem*>(item)) {
                // Connectors must be picked out before the last branch, which takes any item with
                // a tag for a node.
                connections.append(connectionObject(connector));
            } else if (!tag.isEmpty()) {
                // An item without a tag is not saved on its own.
                nodes.append(nodeObject(item));
            }
        }
    }

    // Null for a plain QGraphicsView: the rulers and grid are then written as hidden, with steps
    // of 10 mm.
    const auto* diagramView = dynamic_cast<const DiagramView*>(view);
    QJsonObject diagram;
    diagram.insert(QStringLiteral("format"), QStringLiteral("Corvala+ Ideaweb"));
    // Paper and orientation are read from properties of the view, so they do not depend on its
    // being a DiagramView.
    diagram.insert(QStringLiteral("paper"), view->property("paperFormat").toString());
    diagram.insert(QStringLiteral("landscape"), view->property("landscape").toBool());
    diagram.insert(QStringLiteral("rulersVisible"), diagramView && diagramView->rulersVisible());
    diagram.insert(QStringLiteral("gridVisible"), diagramView && diagramView->gridVisible());
    diagram.insert(QStringLiteral("rulerUnit"), diagramView ? diagramView->rulerUnit() : QStringLiteral("mm"));
    diagram.insert(QStringLiteral("rulerStep"), diagramView ? diagramView->rulerStep() : 10.0);
    diagram.insert(QStringLiteral("gridUnit"), diagramView ? diagramView->gridUnit() : QStringLiteral("mm"));
    diagram.insert(QStringLiteral("gridStep"), diagramView ? diagramView->gridStep() : 10.0);
    diagram.insert(QStringLiteral("header"), header);
    diagram.insert(QStringLiteral("footer"), footer);
    diagram.insert(QStringLiteral("nodes"), nodes);
    diagram.insert(QStringLiteral("connections"), connections);
    diagram.insert(QStringLiteral("textBoxes"), textBoxes);
    // QJsonObject sorts its keys, so the order of the insertions above does not show in the file.
    return QJsonDocument(diagram).toJson(QJsonDocument::Indented);
}

QString diagramTooLargeReason(qint64 bytes)
{
    // Both figures are whole megabytes, rounded down: a file of 5.5 MB is reported as 5.
    return Texts::tr("Il file è troppo grande per essere un diagramma (%1 MB; al massimo %2 MB).")
        .arg(bytes / (1024 * 1024))
        .arg(MaximumDiagramFileBytes / (1024 * 1024));
}

// Tests from cheap to costly and stops at the first failure. `diagram` is set only for Readable
// and `reason` only for Unreadable; after NotJson both are as the caller left them.
DiagramFileCheck checkDiagramFile(const QByteArray& bytes, QJsonObject* diagram, QString* reason,
                                  const QString& path)
{
    // The size comes first, so that an oversized file is never parsed.
    if (bytes.size() > MaximumDiagramFileBytes) {
        *reason = diagramTooLargeReason(bytes.size());
        return DiagramFileCheck::Unreadable;
    }
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON whose top level is an array counts as NotJson as well, since a diagram is an
    // object.
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return DiagramFileCheck::NotJson;
    const QJsonObject object = json.object();

    // Another program's JSON is not an empty diagram: saving it would replace the file.
    if (!object.isEmpty()) {
        // An empty object skips this test and passes as an empty diagram; anything else needs at
        // least one known key.
        const QStringList keys = object.keys();
        const bool known = std::any_of(keys.cbegin(), keys.cend(),
                                       [](const QString& key) { return topLevelKeys().contains(key); });
        if (!known) {
            *reason = Texts::tr("Il file non contiene un diagramma Ideaweb.");
            return DiagramFileCheck::Unreadable;
        }
    }

    qint64 objects = 0;
    qint64 points = 0;
    // A key that is missing or holds no array counts as zero, because toArray() then gives an
    // empty one.
    for (const char* key : {"nodes", "connections", "textBoxes"})
        objects += object.value(QLatin1String(key)).toArray().size();
    // Raw entries are counted, including those connectionPoints would skip, so the limit holds for
    // the work of reading too.
    for (const QJsonValue& connection : object.value(QLatin1String("connections")).toArray())
        points += connection.toObject().value(QLatin1String("points")).toArray().size();
    if (objects > MaximumDiagramObjects) {
        *reason = Texts::tr("Il diagramma contiene troppi oggetti (%1; al massimo %2).")
                      .arg(objects)
                      .arg(MaximumDiagramObjects);
        return DiagramFileCheck::Unreadable;
    }
    if (points > MaximumDiagramPoints) {
        *reason = Texts::tr("Le linee del diagramma hanno troppi vertici (%1; al massimo %2).")
                      .arg(points)
                      .arg(MaximumDiagramPoints);
        return DiagramFileCheck::Unreadable;
    }
    // Text whose HTML nests too deeply would freeze or crash the suite as
    // soon as it is laid out.
    const QString name = path.isEmpty() ? Texts::tr("Il diagramma") : QFileInfo(path).fileName();
    // Tests one HTML text of one object and writes the reason on failure. A missing key or an
    // entry that is no object yields an empty string.
    const auto fits = [&](const QJsonValue& value, const char* key) {
        const HtmlNesting nesting = checkHtmlNesting(value.toObject().value(QLatin1String(key)).toString());
        if (htmlNestingFits(nesting))
            return true;
        *reason = htmlTooDeepReason(name, nesting);
        return false;
    };
    // Only the HTML is tested: a node's plain label has no markup to nest.
    for (const QJsonValue& node : object.value(QLatin1String("nodes")).toArray()) {
        if (!fits(node, "labelHtml"))
            return DiagramFileCheck::Unreadable;
    }
    for (const QJsonValue& box : object.value(QLatin1String("textBoxes")).toArray()) {
        if (!fits(box, "html"))
            return DiagramFileCheck::Unreadable;
    }
    *diagram = object;
    return DiagramFileCheck::Readable;
}

// Sets up the page, then the rulers and grid, then the header and footer, and adds the items last.
// Values are corrected one by one rather than refused, so a damaged entry does not stop the rest.
void buildDiagram(const QJsonObject& diagram, QGraphicsView* view)
{
    QGraphicsScene* scene = view->scene();
    if (!scene)
        return;
    // Only the exact text A3 selects that format; a missing or different one means A4.
    const QString paper = string(diagram, QStringLiteral("paper")) == QLatin1String("A3") ? QStringLiteral("A3")
                                                                                          : QStringLiteral("A4");
    configureDiagramPage(view, paper, diagram.value(QLatin1String("landscape")).toBool(false));

    if (auto* diagramView = dynamic_cast<DiagramView*>(view)) {
        // Step and unit are set together and before the visibility, so the rulers and grid have
        // their spacing when they are switched on.
        diagramView->setRuler(stepValue(diagram, QStringLiteral("rulerStep")),
                              unitValue(diagram, QStringLiteral("rulerUnit")));
        diagramView->setGrid(stepValue(diagram, QStringLiteral("gridStep")),
                             unitValue(diagram, QStringLiteral("gridUnit")));
        diagramView->setRulersVisible(diagram.value(QLatin1String("rulersVisible")).toBool(false));
        diagramView->setGridVisible(diagram.value(QLatin1String("gridVisible")).toBool(false));
    }

    // The header and footer are not created here: their text goes into items already on the scene,
    // which is why the page is configured first.
    for (QGraphicsItem* item : scene->items()) {
        const QString tag = diagramItemTag(item);
        if (tag != DiagramTag::header() && tag != DiagramTag::footer())
            continue;
        // The tag doubles as the key in the file, so the header and footer tags must stay equal to
        // the keys the writer uses.
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item))
            text->setPlainText(string(diagram, tag));
    }

    // The fill the writer stores for nodes without one of their own.
    const QColor defaultFill(QStringLiteral("#e7f4ff"));
    // Each kind is restored in its own order, but the file does not record how kinds overlap. At
    // equal z, text boxes end up above nodes because they are added later.
    for (const QJsonObject& node : objectsInReverse(diagram, QStringLiteral("nodes")))
        readNode(scene, node, defaultFill);
    for (const QJsonObject& box : objectsInReverse(diagram, QStringLiteral("textBoxes")))
        readTextBox(scene, box);
    // Connectors come last and still lie behind items at z 0, because their constructor sets z to
    // -1.
    for (const QJsonObject& connection : objectsInReverse(diagram, QStringLiteral("connections")))
        readConnection(scene, connection);
}
