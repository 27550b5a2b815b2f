#pragma once

#include <QList>
#include <QPainterPath>
#include <QPixmap>
#include <QString>

// The shape catalogue of the diagram editor. Every node, every shape button of
// the "Forme" dock and every template node is drawn from shapePath().

// Design box in which every catalogue outline is drawn.
constexpr double ShapeDesignWidth = 160.0;
constexpr double ShapeDesignHeight = 70.0;

// The outline of a shape key inside the 160 x 70 design box. Keys are
// compared exactly; a key starting with "net_" is a network icon (unknown
// ones draw the generic switch), any other unknown key the plain rectangle.
QPainterPath shapePath(const QString& key);

// shapePath(key) scaled to a node box of width x height.
QPainterPath scaledShapePath(const QString& key, double width, double height);

enum class ShapeCategory { Flow, Network };

struct ShapeCatalogueEntry
{
    ShapeCategory category;
    const char* key;
    const char* label; // Italian, translated where it is shown
};

// The keys the shapes dock offers, in dock order.
const QList<ShapeCatalogueEntry>& shapeCatalogue();

// The 48 x 36 picture of a shape button: the outline in its dock colours.
QPixmap shapeButtonPixmap(const QString& key);

// Item tags (item data 0) that are not shape keys: a node never carries one.
bool isReservedDiagramTag(const QString& tag);
