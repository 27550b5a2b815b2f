#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QPointF>
#include <QString>

class QGraphicsScene;
class ShapeItem;

// The ready-made diagrams of the "Inserisci diagramma" menu.

struct DiagramTemplateEntry
{
    const char* key;
    const char* text; // Italian menu text, translated where it is shown
};
// The eight templates in menu order.
const QList<DiagramTemplateEntry>& diagramTemplates();

struct DiagramTemplateNode
{
    QString key;
    QString text; // translated
    QPointF position;
};

struct DiagramTemplate
{
    QList<DiagramTemplateNode> nodes;
    QList<QPair<int, int>> edges; // indexes into nodes
    int lineStyle = 2;            // of every connector
};

// The nodes and edges of a template for a sheet `sheetWidth` wide; a key that
// names no template gives the block diagram.
DiagramTemplate diagramTemplate(const QString& key, double sheetWidth);

// Lays the template over the diagram in `scene` (its items stay): labelled
// nodes filled with `shapeColor`, joined under them by connectors in
// `lineColor` and `lineWidth`. Selects and returns the first node.
ShapeItem* insertDiagramTemplate(QGraphicsScene* scene, const QString& key, const QColor& shapeColor,
                                 const QColor& lineColor, int lineWidth);
