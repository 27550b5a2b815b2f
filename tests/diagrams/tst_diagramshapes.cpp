// Shape catalogue and diagram nodes: outlines, handles, resizing, rotating.
#include "diagrams/diagramshapes.h"
#include "tests/support/testenvironment.h"
#include "tst_diagramsupport.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

using diagramtest::Diagram;
using diagramtest::near;

// Checks the outlines and dock icons drawn for shape keys, and how a ShapeItem answers the mouse.
// The outline tests call shapePath() directly and compare geometry with tables of expected bounds
// and probe points. The gesture tests build a Diagram, place a node in its scene with addNode()
// and send mouse events through the view, so hit testing and selection take part as they do in
// use. Selection has to come before a resize or rotation, because the handles of an unselected
// node do not react.
class TestDiagramShapes : public QObject
{
    Q_OBJECT

private:
    // Turns a vector by the same convention as QGraphicsItem::setRotation(): y points down, so
    // positive angles look clockwise. For example, (1, 0) turned by 90 degrees becomes (0, 1),
    // which points down the screen.
    static QPointF rotated(const QPointF& v, double degrees)
    {
        const double r = qDegreesToRadians(degrees);
        return {std::cos(r) * v.x() - std::sin(r) * v.y(), std::sin(r) * v.x() + std::cos(r) * v.y()};
    }

    // The scene owns the node once it is added, so the returned pointer is valid only while the
    // Diagram lives. A node turns about its centre, so with a rotation, pos is no longer where its
    // top-left corner appears.
    static ShapeItem* addNode(Diagram& d, const QString& key, const QPointF& pos, double rotation = 0)
    {
        ShapeItem* node = makeShapeItem(key, QColor(QStringLiteral("#e7f4ff")));
        d.scene.addItem(node);
        node->setPos(pos);
        node->setRotation(rotation);
        return node;
    }

private slots:
    void outlineOfEveryKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QRectF>("bounds");
        // QPointF::isNull() is true only when both coordinates are zero, so (0, 0) itself cannot
        // serve as a probe point.
        QTest::addColumn<QPointF>("inside");  // null point: not checked
        QTest::addColumn<QPointF>("outside");

        // The box a shape is designed in. Bounds that differ from it in the rows below belong to
        // outlines that do not fill it or that leave it.
        const QRectF box(0, 0, 160, 70);
        QTest::newRow("process") << "process" << box << QPointF(2, 2) << QPointF();
        QTest::newRow("predefined is a plain box") << "predefined" << box << QPointF(2, 68) << QPointF();
        QTest::newRow("unknown flow key") << "cloud" << box << QPointF(158, 2) << QPointF();
        QTest::newRow("keys are case-sensitive") << "Terminal" << box << QPointF(2, 2) << QPointF();
        QTest::newRow("terminal") << "terminal" << box << QPointF(80, 35) << QPointF(3, 3);
        QTest::newRow("decision") << "decision" << box << QPointF(80, 35) << QPointF(10, 5);
        QTest::newRow("input") << "input" << box << QPointF(80, 35) << QPointF(5, 5);
        // The lower edge is not straight: the bounds still reach y = 70, yet a point at y = 67
        // near the right side is already outside.
        QTest::newRow("document") << "document" << box << QPointF(80, 30) << QPointF(150, 67);
        // Odd-even fill: where an end ellipse overlaps the body there is no fill.
        QTest::newRow("database") << "database" << QRectF(0, 0, 160, 72) << QPointF(80, 35) << QPointF(80, 20);
        // A circle of diameter 70 centred in the wider box: (160 - 70) / 2 = 45 is its left edge.
        QTest::newRow("connector") << "connector" << QRectF(45, 0, 70, 70) << QPointF(80, 35) << QPointF(50, 5);
        QTest::newRow("delay") << "delay" << box << QPointF(150, 35) << QPointF(158, 3);
        QTest::newRow("net_cloud") << "net_cloud" << QRectF(25, 5, 113, 58) << QPointF() << QPointF();
        QTest::newRow("net_wifi") << "net_wifi" << QRectF(32, 1, 96, 64) << QPointF(80, 36) << QPointF();
        QTest::newRow("net_pc") << "net_pc" << QRectF(25, 4, 110, 63) << QPointF() << QPointF();
        QTest::newRow("net_server") << "net_server" << QRectF(42, 3, 76, 64) << QPointF() << QPointF();
        QTest::newRow("net_laptop") << "net_laptop" << QRectF(19, 5, 122, 61) << QPointF() << QPointF();
        QTest::newRow("net_phone") << "net_phone" << QRectF(63, 2, 34, 66) << QPointF() << QPointF();
        QTest::newRow("net_tablet") << "net_tablet" << QRectF(46, 2, 68, 66) << QPointF() << QPointF();
        QTest::newRow("net_printer") << "net_printer" << QRectF(30, 3, 100, 64) << QPointF() << QPointF();
        QTest::newRow("net_database") << "net_database" << QRectF(38, 3, 84, 65) << QPointF() << QPointF();
        QTest::newRow("net_camera") << "net_camera" << QRectF(28, 12, 109, 49) << QPointF() << QPointF();
        // Its waves rise above the design box.
        QTest::newRow("net_antenna") << "net_antenna" << QRectF(50, 13 - 30 * std::sin(qDegreesToRadians(125.0)), 60,
                                                                  53 + 30 * std::sin(qDegreesToRadians(125.0)))
                                     << QPointF(80, 50) << QPointF();
        QTest::newRow("net_cable") << "net_cable" << QRectF(15, 25, 130, 24) << QPointF() << QPointF();
        QTest::newRow("net_vpn") << "net_vpn" << QRectF(43, 6, 74, 60) << QPointF() << QPointF();
        QTest::newRow("net_load_balancer") << "net_load_balancer" << QRectF(18, 24, 124, 32) << QPointF() << QPointF();
        QTest::newRow("net_gateway") << "net_gateway" << QRectF(26, 5, 108, 59) << QPointF() << QPointF();
        QTest::newRow("net_router") << "net_router" << QRectF(22, 17, 116, 42) << QPointF() << QPointF();
        QTest::newRow("net_switch_l2") << "net_switch_l2" << QRectF(22, 17, 116, 42) << QPointF() << QPointF();
        // A key with the network prefix but no drawing of its own gets the layer 2 switch, whereas
        // an unknown key without the prefix gets the plain box.
        QTest::newRow("unknown network key") << "net_satellite" << QRectF(22, 17, 116, 42) << QPointF() << QPointF();
    }

    void outlineOfEveryKey()
    {
        QFETCH(QString, key);
        QFETCH(QRectF, bounds);
        QFETCH(QPointF, inside);
        QFETCH(QPointF, outside);

        const QPainterPath path = shapePath(key);
        QVERIFY(!path.isEmpty());
        // The fill rule decides what contains() answers where subpaths overlap, so the database
        // probe at (80, 20) is outside only under this rule.
        QCOMPARE(path.fillRule(), Qt::OddEvenFill);
        const QRectF got = path.boundingRect();
        // Comparing two opposite corners limits the error of all four edges to half a unit, which
        // the rounded numbers in the table need. An exact comparison of the rectangles would fail
        // on curved outlines.
        QVERIFY2(near(got.topLeft(), bounds.topLeft(), 0.5) && near(got.bottomRight(), bounds.bottomRight(), 0.5),
                 qPrintable(QStringLiteral("bounds %1,%2 %3x%4")
                                .arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
        if (!inside.isNull())
            QVERIFY(path.contains(inside));
        if (!outside.isNull())
            QVERIFY(!path.contains(outside));
    }

    void everyDockKeyHasAnOutlineInItsBox()
    {
        // The dock's keys all draw something near their box; only the
        // database's lower end and the antenna's waves leave it a little.
        QCOMPARE(shapeCatalogue().size(), 31);
        for (const ShapeCatalogueEntry& entry : shapeCatalogue()) {
            const QString key = QString::fromLatin1(entry.key);
            const QRectF bounds = shapePath(key).boundingRect();
            QVERIFY2(!bounds.isEmpty(), entry.key);
            // The allowed area runs from y = -12 to y = 72. That just takes in the antenna's top
            // at about -11.6 and the database's lower end at 72, since contains() accepts touching
            // edges.
            QVERIFY2(QRectF(0, -12, 160, 84).contains(bounds), entry.key);
            // The prefix and the category must agree in both directions: a network key without the
            // prefix fails just as a prefixed key in another category does.
            QCOMPARE(key.startsWith(QLatin1String("net_")), entry.category == ShapeCategory::Network);
        }
    }

    void sharedAndDistinctDrawings()
    {
        // Paths are compared element by element, so equality here means the same drawing and not
        // merely the same bounds. The router and the layer 2 switch show the difference: their
        // bounds match, but their paths must not.
        QCOMPARE(shapePath("net_access_point"), shapePath("net_wifi"));
        QCOMPARE(shapePath("net_firewall"), shapePath("net_server"));
        QCOMPARE(shapePath("net_nas"), shapePath("net_server"));
        QCOMPARE(shapePath("net_modem"), shapePath("net_gateway"));
        QCOMPARE(shapePath("net_whatever"), shapePath("net_switch_l2"));
        QVERIFY(shapePath("net_switch_l3") != shapePath("net_switch_l2"));
        QVERIFY(shapePath("net_router") != shapePath("net_switch_l2"));
        QVERIFY(shapePath("net_database") != shapePath("database"));
    }

    void dockIconsAreDrawnFromTheOutline()
    {
        const QImage process = shapeButtonPixmap("process").toImage();
        const QImage predefined = shapeButtonPixmap("predefined").toImage();
        QCOMPARE(process.size(), QSize(48, 36));
        QCOMPARE(process.pixelColor(0, 0).alpha(), 0);              // transparent outside
        // Row 3 spans y = 3 to 4, so it is marked only if the stroke reaches more than one pixel
        // above the edge.
        QVERIFY(process.pixelColor(24, 3).alpha() > 0);             // top edge at y = 5
        // rgb() leaves the alpha out, so this compares the colour alone.
        QCOMPARE(process.pixelColor(24, 18).rgb(), QColor("#e7f4ff").rgb()); // filled inside
        // The sub-process icon adds two bars at x = 4 + 0.24 * 18 and its mirror.
        QCOMPARE(predefined.pixelColor(8, 18).rgb(), QColor("#24669d").rgb());
        QVERIFY(process.pixelColor(8, 18) != predefined.pixelColor(8, 18));
        QVERIFY(shapeButtonPixmap("net_router").toImage() != process);
    }

    void boundingRectCoversTheOutlineAtEverySize_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QSizeF>("size");
        for (const char* key : {"process", "database", "net_antenna", "document"}) {
            // The sizes are the smallest a resize allows, the design size and a very tall one.
            // Parts drawn outside the box matter most in the last: a rise of 11.6 at height 70,
            // kept in proportion, would be about 149 at height 900.
            for (const QSizeF size : {QSizeF(45, 35), QSizeF(160, 70), QSizeF(200, 900)})
                QTest::addRow("%s %gx%g", key, size.width(), size.height()) << key << size;
        }
    }

    void boundingRectCoversTheOutlineAtEverySize()
    {
        QFETCH(QString, key);
        QFETCH(QSizeF, size);
        ShapeItem node(key, size.width(), size.height(), Qt::white);
        // Qt repaints and hit-tests an item only within its bounding rectangle, so it must cover
        // the stroke too; the extra unit on each side stands for the part of the pen outside the
        // path.
        QVERIFY(node.boundingRect().contains(node.path().boundingRect().adjusted(-1, -1, 1, 1)));
        // Room for the handles: 20 units to the left, right and below, and 36 above, where the
        // rotation handle sits.
        QVERIFY(node.boundingRect().contains(QRectF(-20, -36, size.width() + 40, size.height() + 56)));
        QCOMPARE(node.transformOriginPoint(), QPointF(size.width() / 2, size.height() / 2));
    }

    void resizeKeepsTheOppositeCornerOnScreen_data()
    {
        QTest::addColumn<double>("rotation");
        QTest::addColumn<int>("handle");
        QTest::addColumn<QPointF>("drag"); // in the node's own frame
        QTest::addColumn<QSizeF>("size");

        for (double rotation : {0.0, 90.0, 37.0}) {
            // Each expected size follows from the 160 by 70 start. Dragging the top-left by (-40,
            // -30) moves the left and top edges outwards, giving 160 + 40 = 200 and 70 + 30 = 100,
            // while the top-right by (60, 20) gives 220 and 70 - 20 = 50.
            QTest::addRow("%g deg, top-left", rotation) << rotation << 0 << QPointF(-40, -30) << QSizeF(200, 100);
            QTest::addRow("%g deg, top-right", rotation) << rotation << 1 << QPointF(60, 20) << QSizeF(220, 50);
            QTest::addRow("%g deg, bottom-right", rotation) << rotation << 2 << QPointF(-50, 40) << QSizeF(110, 110);
            QTest::addRow("%g deg, bottom-left", rotation) << rotation << 3 << QPointF(30, 10) << QSizeF(130, 80);
            // The drag would make the size negative, 160 - 400 across, so the node stops at its
            // minimum of 45 by 35 instead of flipping over.
            QTest::addRow("%g deg, top-left past the corner", rotation)
                << rotation << 0 << QPointF(400, 300) << QSizeF(45, 35);
        }
    }

    void resizeKeepsTheOppositeCornerOnScreen()
    {
        QFETCH(double, rotation);
        QFETCH(int, handle);
        QFETCH(QPointF, drag);
        QFETCH(QSizeF, size);

        Diagram d;
        ShapeItem* node = addNode(d, "process", {300, 300}, rotation);
        node->setSelected(true);
        // Indexed by handle, clockwise from the top-left, so entry 0 is the bottom-right corner.
        const QPointF opposite[4] = {{160, 70}, {0, 70}, {0, 0}, {160, 0}};
        const QPointF fixedBefore = node->mapToScene(opposite[handle]);
        QSignalSpy changed(&d.scene, &DiagramScene::contentChanged);

        const QPointF grab = node->mapToScene(ShapeItem::handleHitRect(handle, 160, 70).center());
        // The table gives the drag in the node's frame, so it is turned into scene directions
        // here. This lets the same sizes hold for each rotation.
        d.drag(grab, grab + rotated(drag, rotation));

        QCOMPARE(node->activeHandle(), -1);
        // The pointer travels in whole pixels, so a drag at 37 degrees ends slightly off the
        // computed point. The fixed corner below gets no such allowance, because keeping it in
        // place is arithmetic that does not depend on pixel rounding.
        QVERIFY2(std::abs(node->width() - size.width()) <= 1.0 && std::abs(node->height() - size.height()) <= 1.0,
                 qPrintable(QStringLiteral("%1 x %2").arg(node->width()).arg(node->height())));
        // The same corners as before, but at the new size. A resize also shifts the centre the
        // node turns about, so pos has to be corrected for this corner to stay put: at 0 degrees,
        // growing the top-left by (-40, -30) moves pos to (260, 270) and leaves (460, 370) fixed.
        const QPointF fixedCorner[4] = {{node->width(), node->height()}, {0, node->height()}, {0, 0},
                                        {node->width(), 0}};
        QVERIFY(near(node->mapToScene(fixedCorner[handle]), fixedBefore, 1e-6));
        QCOMPARE(node->rotation(), rotation);
        QCOMPARE(node->path().boundingRect(), QRectF(0, 0, node->width(), node->height()));
        QVERIFY(!changed.isEmpty());
    }

    void rotationHandleTurnsAboutTheCentre()
    {
        Diagram d;
        ShapeItem* node = addNode(d, "decision", {300, 300});
        node->setSelected(true);
        const QPointF centre = node->mapToScene(80, 35);
        // From above the centre to its right: a quarter turn clockwise on screen.
        d.press(node->mapToScene(80, -18));
        d.move(centre + QPointF(40, -40));
        d.move(centre + QPointF(53, 0));
        d.release(centre + QPointF(53, 0));
        // One pixel at a radius of 53 is about 1.1 degrees, which the tolerance has to absorb.
        QVERIFY2(std::abs(node->rotation() - 90) < 1.5, qPrintable(QString::number(node->rotation())));
        QVERIFY(near(node->mapToScene(80, 35), centre, 1e-6));
        QCOMPARE(node->width(), 160.0);
    }

    void handleOfAnUnselectedNodeDragsTheNode()
    {
        Diagram d;
        ShapeItem* node = addNode(d, "process", {300, 300});
        QVERIFY(!node->isSelected());
        // (5, 5) lies in the top-left handle's square and inside the outline.
        d.drag(QPointF(305, 305), QPointF(335, 325));
        // The whole drag of (30, 20) went into the position, and the press selected the node on
        // the way.
        QCOMPARE(node->pos(), QPointF(330, 320));
        QCOMPARE(QSizeF(node->width(), node->height()), QSizeF(160, 70));
        QVERIFY(node->isSelected());
        // Now selected, the same spot grabs the handle.
        d.drag(QPointF(335, 325), QPointF(325, 315));
        // The grab offset is kept: the size grows by the pointer's travel of 10. Had the corner
        // jumped to the pointer at (325, 315), the width would be 490 - 325 = 165.
        QCOMPARE(QSizeF(node->width(), node->height()), QSizeF(170, 80));
        QCOMPARE(node->pos(), QPointF(320, 310));
    }

    void onlyContentChangesAreReported()
    {
        Diagram d;
        ShapeItem* node = addNode(d, "process", {300, 300});
        QSignalSpy changed(&d.scene, &DiagramScene::contentChanged);
        d.press(QPointF(380, 335));
        d.release(QPointF(380, 335));
        QVERIFY(node->isSelected());
        // Events are sent straight to the viewport widget, so the point does not have to be in the
        // visible part of the scene.
        d.press(QPointF(100, 900)); // empty sheet: deselects
        d.release(QPointF(100, 900));
        QVERIFY(!node->isSelected());
        // Selecting and deselecting are not edits, so neither may emit contentChanged.
        QCOMPARE(changed.count(), 0);
        d.drag(QPointF(380, 335), QPointF(390, 335));
        QVERIFY(changed.count() > 0);
    }

    void selectedNodeIsHitOnItsHandles()
    {
        ShapeItem node("terminal", 160, 70, Qt::white);
        const QPointF outsideOutline(-8, -8);
        QVERIFY(!node.shape().contains(outsideOutline));
        // Without this flag setSelected() has no effect.
        node.setFlag(QGraphicsItem::ItemIsSelectable);
        QGraphicsScene scene;
        scene.addItem(&node);
        node.setSelected(true);
        QVERIFY(node.shape().contains(outsideOutline));
        QVERIFY(node.shape().contains(QPointF(80, -20))); // rotation handle
        // A scene deletes the items it still holds when it is destroyed, and this node lives on
        // the stack, so it is taken out first.
        scene.removeItem(&node);
    }
};

// The class is declared in a .cpp file, so the moc output that Q_OBJECT needs is included after
// it.
CORVALA_TEST_MAIN(TestDiagramShapes)
#include "tst_diagramshapes.moc"
