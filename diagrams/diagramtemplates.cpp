// Diagram templates: ready-made diagrams laid over the sheet.
#include "diagrams/diagramtemplates.h"

#include "diagrams/diagramconnector.h"
#include "diagrams/diagramitems.h"
#include "diagrams/diagramview.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QJsonObject>

// Supplies the list for the template menu, builds a chosen template as plain data and then turns
// that data into items on a scene. A menu key goes to insertDiagramTemplate, which works out the
// sheet width from the scene and asks diagramTemplate for nodes and edges. Building the data needs
// no scene, so the layout can be changed without touching the item code. Edges refer to nodes by
// position in the list, so the order of the nodes is part of each template.
const QList<DiagramTemplateEntry>& diagramTemplates()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. Each key except "blocks" has its own branch in diagramTemplate; "blocks"
    // reaches the final else, so a new key without a branch would also give the block diagram.
    static const QList<DiagramTemplateEntry> entries = {
        {"flow", QT_TRANSLATE_NOOP("Ideaweb", "Diagramma di flusso")},
        {"mindmap", QT_TRANSLATE_NOOP("Ideaweb", "Mappa mentale")},
        {"org", QT_TRANSLATE_NOOP("Ideaweb", "Organigramma")},
        {"decision", QT_TRANSLATE_NOOP("Ideaweb", "Albero decisionale")},
        {"process", QT_TRANSLATE_NOOP("Ideaweb", "Diagramma di processo")},
        {"network", QT_TRANSLATE_NOOP("Ideaweb", "Diagramma di rete")},
        {"uml", QT_TRANSLATE_NOOP("Ideaweb", "Diagramma UML")},
        {"blocks", QT_TRANSLATE_NOOP("Ideaweb", "Diagramma a blocchi")},
    };
    return entries;
}

DiagramTemplate diagramTemplate(const QString& key, double sheetWidth)
{
    // Left edges of three columns for nodes as wide as the 160 design box. On a sheet 794 wide
    // they are 60, 317 and 574: the middle node is centred on 397 and the right one ends at 734,
    // leaving 60 on both sides. The y values are fixed and do not depend on the sheet's height.
    const double xl = 60;
    const double xc = sheetWidth / 2 - 80;
    const double xr = sheetWidth - 220;
    auto node = [](const char* shape, const char* text, double x, double y) {
        // QT_TRANSLATE_NOOP only marks the literals for extraction; the lookup happens here at run
        // time, so a node gets the language active when the template is built. The context must
        // stay "Ideaweb" in both places or the text is not found.
        return DiagramTemplateNode{QString::fromLatin1(shape), QCoreApplication::translate("Ideaweb", text),
                                   QPointF(x, y)};
    };

    DiagramTemplate t;
    if (key == QLatin1String("flow")) {
        t.nodes = {node("terminal", QT_TRANSLATE_NOOP("Ideaweb", "Inizio"), xc, 110),
                   node("process", QT_TRANSLATE_NOOP("Ideaweb", "Processo"), xc, 265),
                   node("decision", QT_TRANSLATE_NOOP("Ideaweb", "Decisione"), xc, 420),
                   node("terminal", QT_TRANSLATE_NOOP("Ideaweb", "Fine"), xc, 575)};
        // Each pair holds positions in the list just above, so inserting or reordering nodes means
        // renumbering the edges: {1, 2} joins "Processo" to "Decisione".
        t.edges = {{0, 1}, {1, 2}, {2, 3}};
    } else if (key == QLatin1String("mindmap")) {
        t.nodes = {node("terminal", QT_TRANSLATE_NOOP("Ideaweb", "Idea centrale"), xc, 310),
                   node("process", QT_TRANSLATE_NOOP("Ideaweb", "Tema 1"), xl, 135),
                   node("process", QT_TRANSLATE_NOOP("Ideaweb", "Tema 2"), xr, 135),
                   node("process", QT_TRANSLATE_NOOP("Ideaweb", "Tema 3"), xl, 490),
                   node("process", QT_TRANSLATE_NOOP("Ideaweb", "Tema 4"), xr, 490)};
        t.edges = {{0, 1}, {0, 2}, {0, 3}, {0, 4}};
    } else if (key == QLatin1String("org")) {
        t.nodes = {node("terminal", QT_TRANSLATE_NOOP("Ideaweb", "Direzione"), xc, 125),
                   node("process", QT_TRANSLATE_NOOP("Ideaweb", "Reparto A"), xl, 350),
                   node("process", QT_TRANSLATE_NOOP("Ideaweb", "Reparto B"), xc, 350),
                   node("process", QT_TRANSLATE_NOOP("Ideaweb", "Reparto C"), xr, 350)};
        t.edges = {{0, 1}, {0, 2}, {0, 3}};
    } else if (key == QLatin1String("decision")) {
        t.nodes = {node("decision", QT_TRANSLATE_NOOP("Ideaweb", "Condizione?"), xc, 125),
                   node("process", QT_TRANSLATE_NOOP("Ideaweb", "Sì"), xl, 350),
                   node("process", QT_TRANSLATE_NOOP("Ideaweb", "No"), xr, 350),
                   node("terminal", QT_TRANSLATE_NOOP("Ideaweb", "Risultato"), xc, 570)};
        // Both answers lead on to the same result, so the edges form a closed diamond and not a
        // tree.
        t.edges = {{0, 1}, {0, 2}, {1, 3}, {2, 3}};
    } else if (key == QLatin1String("process")) {
        t.nodes = {node("input", QT_TRANSLATE_NOOP("Ideaweb", "Input"), xl, 300),
                   node("process", QT_TRANSLATE_NOOP("Ideaweb", "Elaborazione"), xc, 300),
                   node("database", QT_TRANSLATE_NOOP("Ideaweb", "Dati"), xr, 300),
                   node("document", QT_TRANSLATE_NOOP("Ideaweb", "Output"), xc, 520)};
        t.edges = {{0, 1}, {1, 2}, {1, 3}};
    } else if (key == QLatin1String("network")) {
        t.nodes = {node("connector", QT_TRANSLATE_NOOP("Ideaweb", "Nodo centrale"), xc, 305),
                   node("connector", QT_TRANSLATE_NOOP("Ideaweb", "Nodo A"), xl, 125),
                   node("connector", QT_TRANSLATE_NOOP("Ideaweb", "Nodo B"), xr, 125),
                   node("connector", QT_TRANSLATE_NOOP("Ideaweb", "Nodo C"), xl, 505),
                   node("connector", QT_TRANSLATE_NOOP("Ideaweb", "Nodo D"), xr, 505)};
        t.edges = {{0, 1}, {0, 2}, {0, 3}, {0, 4}};
        // Replaces the default line style 2 for all connectors of this template.
        t.lineStyle = 0;
    } else if (key == QLatin1String("uml")) {
        t.nodes = {node("predefined", QT_TRANSLATE_NOOP("Ideaweb", "Classe base"), xc, 125),
                   node("predefined", QT_TRANSLATE_NOOP("Ideaweb", "Classe A"), xl, 355),
                   node("predefined", QT_TRANSLATE_NOOP("Ideaweb", "Classe B"), xr, 355)};
        t.edges = {{0, 1}, {0, 2}};
    } else {
        t.nodes = {node("process", QT_TRANSLATE_NOOP("Ideaweb", "Blocco A"), xl, 300),
                   node("process", QT_TRANSLATE_NOOP("Ideaweb", "Blocco B"), xc, 300),
                   node("process", QT_TRANSLATE_NOOP("Ideaweb", "Blocco C"), xr, 300)};
        t.edges = {{0, 1}, {1, 2}};
    }
    return t;
}

ShapeItem* insertDiagramTemplate(QGraphicsScene* scene, const QString& key, const QColor& shapeColor,
                                 const QColor& lineColor, int lineWidth)
{
    if (!scene)
        return nullptr;
    // The scene rectangle must already be the sheet plus its margins: 974 wide less 2 x 90 gives a
    // 794 sheet.
    const DiagramTemplate t = diagramTemplate(key, scene->sceneRect().width() - 2 * SheetMargin);
    scene->clearSelection();
    // Filled in the order of t.nodes, so the edge indexes apply to it unchanged.
    QList<ShapeItem*> nodes;
    for (const DiagramTemplateNode& n : t.nodes) {
        ShapeItem* node = makeShapeItem(n.key, shapeColor);
        scene->addItem(node);
        node->setPos(n.position);
        addNodeLabel(node, n.text, QJsonObject());
        nodes.append(node);
    }
    // Runs after all nodes are placed, because the ends are taken from their final scene
    // positions. The ends are the centres of the nodes, so part of each line lies within both node
    // boxes.
    for (const auto& [from, to] : t.edges) {
        const QList<QPointF> ends = {nodes.at(from)->sceneBoundingRect().center(),
                                     nodes.at(to)->sceneBoundingRect().center()};
        scene->addItem(new ConnectorItem(ends, t.lineStyle, lineColor, lineWidth));
    }
    // Guards first(), which must not be called on an empty list, should a template ever have no
    // nodes.
    if (nodes.isEmpty())
        return nullptr;
    nodes.first()->setSelected(true);
    return nodes.first();
}
