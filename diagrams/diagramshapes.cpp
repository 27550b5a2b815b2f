// The shape catalogue: outlines of the flowchart and network shapes.
#include "diagrams/diagramshapes.h"

#include <QPainter>
#include <QPolygonF>
#include <QTransform>

namespace {

// Radii are in the path's own units and Qt caps them at half of each side, so a radius of half the
// height gives fully round ends. The figure becomes a closed subpath of its own, whatever the path
// held before.
void addRounded(QPainterPath& path, double x, double y, double w, double h, double r)
{
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
}

// Needs at least one point, because the first is read unconditionally. List each corner once: the
// closing step adds the edge back to the first point, so repeating that point would only add an
// edge of zero length.
void addClosedPolygon(QPainterPath& path, const QPolygonF& points)
{
    path.moveTo(points.first());
    for (int i = 1; i < points.size(); ++i)
        path.lineTo(points.at(i));
    path.closeSubpath();
}

// An open arc of the ellipse in `rect`, begun with a move to its start.
void addArc(QPainterPath& path, const QRectF& rect, double start, double sweep)
{
    // Angles are in degrees, counter-clockwise from three o'clock. Without this move, arcTo would
    // draw a straight line from the end of the previous subpath to the start of the arc. The
    // outline stays open, but a brush still fills the area between the arc and its chord.
    path.arcMoveTo(rect, start);
    path.arcTo(rect, start, sweep);
}

// Adds an open subpath without area, so only the pen shows it.
void addLine(QPainterPath& path, const QPointF& from, const QPointF& to)
{
    path.moveTo(from);
    path.lineTo(to);
}

// Outlines are laid out on a 160 x 70 grid with y pointing down. Any key without a branch gets the
// plain rectangle: "process" and "predefined" rely on this, and so would an unknown or empty key.
QPainterPath flowShape(const QString& key)
{
    QPainterPath path;
    if (key == QLatin1String("terminal")) {
        // Radius 35 is half the height of 70, which makes both ends semicircles.
        addRounded(path, 0, 0, 160, 70, 35);
    } else if (key == QLatin1String("decision")) {
        addClosedPolygon(path, {{80, 0}, {160, 35}, {80, 70}, {0, 35}});
    } else if (key == QLatin1String("input")) {
        addClosedPolygon(path, {{25, 0}, {160, 0}, {135, 70}, {0, 70}});
    } else if (key == QLatin1String("document")) {
        path.moveTo(0, 0);
        path.lineTo(160, 0);
        path.lineTo(160, 58);
        // The bottom edge runs from right to left as a wave: the first control point, at y 80,
        // pulls it down and the second, at y 45, pulls it up before it ends at (0, 70).
        path.cubicTo(115, 80, 55, 45, 0, 70);
        path.closeSubpath();
    } else if (key == QLatin1String("database")) {
        path.addEllipse(QRectF(0, 0, 160, 24));
        path.addRect(QRectF(0, 12, 160, 48));
        path.addEllipse(QRectF(0, 48, 160, 24));
    } else if (key == QLatin1String("connector")) {
        path.addEllipse(QRectF(45, 0, 70, 70));
    } else if (key == QLatin1String("delay")) {
        path.moveTo(0, 0);
        path.lineTo(115, 0);
        // The arc's box is centred on (120, 35), so 90 degrees is (120, 0). As the current point
        // is (115, 0), arcTo first joins the two with a short line along the top edge, then sweeps
        // clockwise to (120, 70).
        path.arcTo(QRectF(80, 0, 80, 70), 90, -180);
        path.lineTo(0, 70);
        path.closeSubpath();
    } else {
        path.addRect(QRectF(0, 0, 160, 70));
    }
    return path;
}

// Uses the same grid as flowShape. Keys that share a branch get identical outlines, so only their
// catalogue names tell them apart.
QPainterPath networkShape(const QString& key)
{
    QPainterPath path;
    if (key == QLatin1String("net_cloud")) {
        path.addEllipse(QRectF(25, 18, 52, 38));
        path.addEllipse(QRectF(52, 5, 66, 58));
        path.addEllipse(QRectF(95, 22, 43, 35));
        addRounded(path, 30, 35, 105, 28, 12);
    } else if (key == QLatin1String("net_wifi") || key == QLatin1String("net_access_point")) {
        addRounded(path, 32, 45, 96, 20, 7);
        path.addEllipse(QRectF(76, 32, 8, 8));
        // Both arcs are centred on (80, 34) and run from 40 to 140 degrees, symmetrical about
        // straight up. The radius of 33 puts the top of the outer one at y 1.
        for (double r : {20.0, 33.0})
            addArc(path, QRectF(80 - r, 34 - r, 2 * r, 2 * r), 40, 100);
    } else if (key == QLatin1String("net_pc")) {
        addRounded(path, 25, 4, 110, 49, 4);
        path.addRect(QRectF(75, 53, 10, 9));
        addRounded(path, 55, 62, 50, 5, 2);
    } else if (key == QLatin1String("net_server") || key == QLatin1String("net_firewall")
               || key == QLatin1String("net_nas")) {
        addRounded(path, 42, 3, 76, 64, 5);
        // Each slot lies inside the case and each lamp inside its slot. Under the path's default
        // odd-even fill rule the slot is therefore left unfilled and the lamp is filled again.
        for (double y : {16.0, 32.0, 48.0}) {
            addRounded(path, 50, y, 60, 11, 2);
            path.addEllipse(QRectF(55, y + 3, 4, 4));
        }
    } else if (key == QLatin1String("net_laptop")) {
        addRounded(path, 35, 5, 90, 49, 4);
        addClosedPolygon(path, {{30, 58}, {130, 58}, {141, 66}, {19, 66}});
    } else if (key == QLatin1String("net_phone")) {
        addRounded(path, 63, 2, 34, 66, 7);
        path.addEllipse(QRectF(78, 60, 4, 4));
    } else if (key == QLatin1String("net_tablet")) {
        addRounded(path, 46, 2, 68, 66, 7);
        path.addEllipse(QRectF(78, 60, 4, 4));
    } else if (key == QLatin1String("net_printer")) {
        path.addRect(QRectF(46, 3, 68, 20));
        addRounded(path, 30, 22, 100, 35, 5);
        path.addRect(QRectF(47, 46, 66, 21));
    } else if (key == QLatin1String("net_database")) {
        path.addEllipse(QRectF(38, 3, 84, 21));
        path.addRect(QRectF(38, 13, 84, 46));
        path.addEllipse(QRectF(38, 48, 84, 20));
    } else if (key == QLatin1String("net_camera")) {
        addRounded(path, 28, 19, 82, 35, 6);
        addClosedPolygon(path, {{110, 25}, {137, 12}, {137, 61}, {110, 48}});
    } else if (key == QLatin1String("net_antenna")) {
        addClosedPolygon(path, {{80, 17}, {66, 66}, {94, 66}});
        path.addEllipse(QRectF(76, 9, 8, 8));
        // The arcs share the centre of the small ball, (80, 13). The first spans 125 to 235
        // degrees, facing left, and the second -55 to 55, facing right.
        for (double r : {18.0, 30.0}) {
            const QRectF rect(80 - r, 13 - r, 2 * r, 2 * r);
            addArc(path, rect, 125, 110);
            addArc(path, rect, -55, 110);
        }
    } else if (key == QLatin1String("net_cable")) {
        addRounded(path, 15, 25, 40, 24, 3);
        addRounded(path, 105, 25, 40, 24, 3);
        // The cable leaves the right edge of one plug and meets the left edge of the other at y
        // 37. Its control points lie 29 above and 29 below that height, which bends it into an S.
        path.moveTo(55, 37);
        path.cubicTo(70, 8, 90, 66, 105, 37);
    } else if (key == QLatin1String("net_vpn")) {
        addRounded(path, 43, 28, 74, 38, 6);
        addArc(path, QRectF(62, 6, 36, 42), 0, 180);
        path.addEllipse(QRectF(77, 41, 6, 6));
    } else if (key == QLatin1String("net_load_balancer")) {
        addRounded(path, 18, 24, 124, 32, 7);
        for (double x : {43.0, 80.0, 117.0})
            path.addEllipse(QRectF(x - 8, 32, 16, 16));
    } else if (key == QLatin1String("net_gateway") || key == QLatin1String("net_modem")) {
        addRounded(path, 26, 22, 108, 42, 7);
        for (double x : {46.0, 61.0, 76.0})
            path.addEllipse(QRectF(x, 51, 5, 5));
        addLine(path, {80, 22}, {80, 5});
    } else if (key == QLatin1String("net_router")) {
        addRounded(path, 22, 17, 116, 42, 12);
        addLine(path, {47, 39}, {113, 39});
        // Each arrowhead is an open line of three points with its tip in the middle, at x 45 and x
        // 115, just beyond the ends of the shaft.
        path.moveTo(54, 32);
        path.lineTo(45, 39);
        path.lineTo(54, 46);
        path.moveTo(106, 32);
        path.lineTo(115, 39);
        path.lineTo(106, 46);
    } else {
        // The fallback for "net_" keys: "net_switch_l2" has no branch of its own and an unknown
        // network key looks the same. "net_switch_l3" is this drawing plus one line, hence the
        // test inside the branch.
        addRounded(path, 22, 17, 116, 42, 12);
        for (double x : {46.0, 68.0, 90.0, 112.0})
            addRounded(path, x - 6, 32, 12, 11, 2);
        if (key == QLatin1String("net_switch_l3"))
            addLine(path, {68, 24}, {90, 24});
    }
    return path;
}

} // namespace

// The prefix alone picks the family, so "database" and "net_database" are different outlines. Both
// families end in a fallback, so the path is never empty, even for an unknown key.
QPainterPath shapePath(const QString& key)
{
    return key.startsWith(QLatin1String("net_")) ? networkShape(key) : flowShape(key);
}

// Maps the points rather than scaling a painter, so a pen drawn along the result keeps its own
// width. The two axes scale independently: at twice the design width and unchanged height, the
// circle of "connector" becomes an ellipse twice as wide as it is high, and rounded corners
// stretch likewise.
QPainterPath scaledShapePath(const QString& key, double width, double height)
{
    return QTransform::fromScale(width / ShapeDesignWidth, height / ShapeDesignHeight).map(shapePath(key));
}

// The list is built on the first call and shared afterwards, so the reference stays valid for
// callers to keep. QT_TRANSLATE_NOOP only marks the names for translation; they are stored
// untranslated, and whoever shows one must look it up in the "Ideaweb" context. An entry added
// without a matching branch in flowShape or networkShape is drawn with that family's fallback.
const QList<ShapeCatalogueEntry>& shapeCatalogue()
{
    static const QList<ShapeCatalogueEntry> entries = {
        {ShapeCategory::Flow, "process", QT_TRANSLATE_NOOP("Ideaweb", "Processo")},
        {ShapeCategory::Flow, "terminal", QT_TRANSLATE_NOOP("Ideaweb", "Inizio / fine")},
        {ShapeCategory::Flow, "decision", QT_TRANSLATE_NOOP("Ideaweb", "Decisione")},
        {ShapeCategory::Flow, "input", QT_TRANSLATE_NOOP("Ideaweb", "Input / output")},
        {ShapeCategory::Flow, "document", QT_TRANSLATE_NOOP("Ideaweb", "Documento")},
        {ShapeCategory::Flow, "database", QT_TRANSLATE_NOOP("Ideaweb", "Database")},
        {ShapeCategory::Flow, "connector", QT_TRANSLATE_NOOP("Ideaweb", "Connettore")},
        {ShapeCategory::Flow, "predefined", QT_TRANSLATE_NOOP("Ideaweb", "Sottoprocesso")},
        {ShapeCategory::Flow, "delay", QT_TRANSLATE_NOOP("Ideaweb", "Attesa")},
        {ShapeCategory::Network, "net_router", QT_TRANSLATE_NOOP("Ideaweb", "Router")},
        {ShapeCategory::Network, "net_switch_l2", QT_TRANSLATE_NOOP("Ideaweb", "Switch Layer 2")},
        {ShapeCategory::Network, "net_switch_l3", QT_TRANSLATE_NOOP("Ideaweb", "Switch Layer 3")},
        {ShapeCategory::Network, "net_pc", QT_TRANSLATE_NOOP("Ideaweb", "PC")},
        {ShapeCategory::Network, "net_laptop", QT_TRANSLATE_NOOP("Ideaweb", "Laptop")},
        {ShapeCategory::Network, "net_wifi", QT_TRANSLATE_NOOP("Ideaweb", "Wi-Fi")},
        {ShapeCategory::Network, "net_access_point", QT_TRANSLATE_NOOP("Ideaweb", "Access point")},
        {ShapeCategory::Network, "net_server", QT_TRANSLATE_NOOP("Ideaweb", "Server")},
        {ShapeCategory::Network, "net_firewall", QT_TRANSLATE_NOOP("Ideaweb", "Firewall")},
        {ShapeCategory::Network, "net_cloud", QT_TRANSLATE_NOOP("Ideaweb", "Cloud / Internet")},
        {ShapeCategory::Network, "net_nas", QT_TRANSLATE_NOOP("Ideaweb", "NAS")},
        {ShapeCategory::Network, "net_database", QT_TRANSLATE_NOOP("Ideaweb", "Database")},
        {ShapeCategory::Network, "net_phone", QT_TRANSLATE_NOOP("Ideaweb", "Smartphone")},
        {ShapeCategory::Network, "net_tablet", QT_TRANSLATE_NOOP("Ideaweb", "Tablet")},
        {ShapeCategory::Network, "net_printer", QT_TRANSLATE_NOOP("Ideaweb", "Stampante")},
        {ShapeCategory::Network, "net_camera", QT_TRANSLATE_NOOP("Ideaweb", "Telecamera IP")},
        {ShapeCategory::Network, "net_antenna", QT_TRANSLATE_NOOP("Ideaweb", "Antenna")},
        {ShapeCategory::Network, "net_modem", QT_TRANSLATE_NOOP("Ideaweb", "Modem")},
        {ShapeCategory::Network, "net_gateway", QT_TRANSLATE_NOOP("Ideaweb", "Gateway")},
        {ShapeCategory::Network, "net_vpn", QT_TRANSLATE_NOOP("Ideaweb", "VPN")},
        {ShapeCategory::Network, "net_load_balancer", QT_TRANSLATE_NOOP("Ideaweb", "Load balancer")},
        {ShapeCategory::Network, "net_cable", QT_TRANSLATE_NOOP("Ideaweb", "Cavo / link")},
    };
    return entries;
}

QPixmap shapeButtonPixmap(const QString& key)
{
    QPixmap pixmap(48, 36);
    // A new pixmap has undefined contents, so it has to be cleared before the shape is drawn over
    // part of it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(4, 5);
    // 160 x 70 shrinks to 38.4 x 25.2 pixels, which with the offset of (4, 5) leaves a margin for
    // the outline. The pen is scaled too: its width of 7 comes out at about 1.7 pixels on upright
    // edges and 2.5 on level ones.
    painter.scale(0.24, 0.36);
    painter.setPen(QPen(QColor(QStringLiteral("#24669d")), 7.0, Qt::SolidLine));
    painter.setBrush(QColor(QStringLiteral("#e7f4ff")));
    painter.drawPath(shapePath(key));
    // The outline of "predefined" is the plain rectangle, so its two inner bars are drawn here, 18
    // units in from either side (160 - 18 = 142).
    if (key == QLatin1String("predefined")) {
        painter.drawLine(QPointF(18, 2), QPointF(18, 68));
        painter.drawLine(QPointF(142, 2), QPointF(142, 68));
    }
    return pixmap;
}

// A node carries its shape key as its item tag, so a key equal to one of these would make it look
// like a label, text box or page part. The comparison is exact and case-sensitive. The strings
// repeat those of DiagramTag and must be changed together with them.
bool isReservedDiagramTag(const QString& tag)
{
    static const QStringList reserved = {
        QStringLiteral("nodeLabel"), QStringLiteral("textBox"), QStringLiteral("pageBoundary"),
        QStringLiteral("header"),    QStringLiteral("footer"),
    };
    return reserved.contains(tag);
}
