// Connectors: vertices, arrow heads, their menu, and drawing them in the view.
#include "diagrams/diagramconnector.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"
#include "tst_diagramsupport.h"

#include <QColorDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QtTest/QtTest>

using corvala::test::DialogAnswerer;
using diagramtest::Diagram;
using diagramtest::MenuChoice;
using diagramtest::near;

using Points = QList<QPointF>;

// Checks line connectors from three sides: the geometry they compute, the edits made through their
// context menu, and the mouse gestures that move, reshape or draw them. A test builds either its
// own scene with a view or a bare connector, acts on it, then reads back the points, pen, arrow
// head or selection. Slots ending in _data fill the rows that the slot of the same name fetches by
// column name, once per row. Where a signal spy is used it is created after the setup, so that it
// counts what the tested action emits and not the adding of items.
class TestDiagramConnector : public QObject
{
    Q_OBJECT

private:
    // The scene takes ownership in addItem, so callers never delete the returned pointer, and it
    // must not outlive the scene of `d`. The default style 0 draws no arrow head.
    static ConnectorItem* addConnector(Diagram& d, const Points& points, int style = 0, int width = 2)
    {
        auto* connector = new ConnectorItem(points, style, QColor(QStringLiteral("#4a74a0")), width);
        d.scene.addItem(connector);
        return connector;
    }

    // Finds connectors by asking the scene instead of keeping pointers, so it also works after a
    // connector has been deleted or when a gesture has created a new one.
    static QList<ConnectorItem*> connectors(const QGraphicsScene& scene)
    {
        QList<ConnectorItem*> found;
        for (QGraphicsItem* item : scene.items()) {
            if (auto* c = qgraphicsitem_cast<ConnectorItem*>(item))
                found.append(c);
        }
        return found;
    }

private slots:
    void vertexCommands_data()
    {
        QTest::addColumn<Points>("points");
        QTest::addColumn<QString>("command");
        QTest::addColumn<Points>("expected");
        QTest::addColumn<bool>("enabled");

        const Points two = {{0, 0}, {100, 0}};
        const Points four = {{0, 0}, {10, 0}, {20, 0}, {30, 30}};
        QTest::newRow("add on a segment") << two << "Aggiungi vertice" << Points{{0, 0}, {50, 0}, {100, 0}} << true;
        // The new vertex goes into the middle of the last segment only: (100, 0) to (100, 100)
        // gives (100, 50), and the first segment stays whole.
        QTest::newRow("add halves the last segment")
            << Points{{0, 0}, {100, 0}, {100, 100}} << "Aggiungi vertice"
            << Points{{0, 0}, {100, 0}, {100, 50}, {100, 100}} << true;
        // The end point (30, 30) stays where it is; the vertex taken out is (20, 0), the last one
        // between the two ends.
        QTest::newRow("remove drops the one before the last")
            << four << "Rimuovi ultimo vertice" << Points{{0, 0}, {10, 0}, {30, 30}} << true;
        // A line needs its two ends, so with two points the entry is disabled, the points stay and
        // no change is signalled.
        QTest::newRow("remove keeps both ends") << two << "Rimuovi ultimo vertice" << two << false;
    }

    void vertexCommands()
    {
        QFETCH(Points, points);
        QFETCH(QString, command);
        QFETCH(Points, expected);
        QFETCH(bool, enabled);

        Diagram d;
        ConnectorItem* connector = addConnector(d, points);
        QSignalSpy changed(&d.scene, &DiagramScene::contentChanged);
        // Must exist before showEditMenu: the menu is opened and answered within that call, and
        // the checks below read the result straight after it.
        MenuChoice menu(command);
        connector->showEditMenu(QPoint());
        QCOMPARE(menu.disabled.contains(command), !enabled);
        QCOMPARE(connector->points(), expected);
        // One path element per vertex, a move and then lines, shows that the drawn path was
        // rebuilt along with the list of points.
        QCOMPARE(connector->path().elementCount(), expected.size());
        QCOMPARE(changed.isEmpty(), !enabled);
    }

    void menuOffersItsEntriesInOrder()
    {
        Diagram d;
        ConnectorItem* connector = addConnector(d, {{0, 0}, {100, 0}}, 1);
        MenuChoice menu{QString()};
        connector->showEditMenu(QPoint());
        // The entries are compared as one flat list, with the four line styles directly after
        // "Tipo di linea". The parentheses keep the commas of the braced list from splitting the
        // macro's arguments.
        QCOMPARE(menu.offered, (QStringList{"Aggiungi vertice", "Rimuovi ultimo vertice", "Tipo di linea", "Continua",
                                            "Tratteggiata", "Freccia", "Freccia tratteggiata", "Spessore...",
                                            "Colore...", "Elimina oggetto"}));
    }

    // One connector goes through all the choices in turn, so the steps depend on their order, and
    // deleting has to come last. Each MenuChoice sits in its own block, so that it is gone before
    // the next one is set up.
    void menuChangesTheLook()
    {
        Diagram d;
        ConnectorItem* connector = addConnector(d, {{100, 100}, {300, 100}});
        {
            MenuChoice menu("Freccia tratteggiata");
            connector->showEditMenu(QPoint());
        }
        QCOMPARE(connector->lineStyle(), 3);
        QCOMPARE(connector->pen().style(), Qt::DashLine);
        QVERIFY(!connector->arrowHead().isEmpty());
        {
            MenuChoice menu("Freccia");
            connector->showEditMenu(QPoint());
        }
        QCOMPARE(connector->pen().style(), Qt::SolidLine);

        DialogAnswerer answerer;
        // The answer is handed over before the menu opens, because the dialog runs inside
        // showEditMenu and the new width is checked as soon as that returns.
        answerer.answerWith([](QWidget* dialog) {
            auto* input = qobject_cast<QInputDialog*>(dialog);
            // The limits 1 and 16 are the widths that the bounding rectangle test walks through; a
            // wider range here calls for more rows there.
            QCOMPARE(input->intMinimum(), 1);
            QCOMPARE(input->intMaximum(), 16);
            input->setIntValue(7);
            input->accept();
        });
        {
            MenuChoice menu("Spessore...");
            connector->showEditMenu(QPoint());
        }
        QCOMPARE(answerer.last().title, QStringLiteral("Spessore linea"));
        QCOMPARE(answerer.last().text, QStringLiteral("Pixel:"));
        QCOMPARE(connector->lineWidth(), 7);

        answerer.answerWith([](QWidget* dialog) {
            auto* colours = qobject_cast<QColorDialog*>(dialog);
            colours->setCurrentColor(QColor(QStringLiteral("#aa2200")));
            colours->accept();
        });
        {
            MenuChoice menu("Colore...");
            connector->showEditMenu(QPoint());
        }
        QCOMPARE(connector->lineColor(), QColor(QStringLiteral("#aa2200")));

        // A cancelled colour dialog keeps the colour.
        {
            // No new answer is handed over for this dialog. The colour expected afterwards is the
            // one chosen just above, not the one the connector started with.
            MenuChoice menu("Colore...");
            connector->showEditMenu(QPoint());
        }
        QCOMPARE(connector->lineColor(), QColor(QStringLiteral("#aa2200")));

        {
            // `connector` must not be used after this choice, which is why the check asks the
            // scene what it still holds.
            MenuChoice menu("Elimina oggetto");
            connector->showEditMenu(QPoint());
        }
        QVERIFY(connectors(d.scene).isEmpty());
    }

    // The expected lengths follow max(12, 4 * width): width 1 would give 4 and is raised to 12,
    // width 5 gives 20, width 16 gives 64. Styles 0 and 1 have no head, 2 and 3 have one.
    void arrowHead_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("length");
        QTest::newRow("solid has none") << 0 << 2 << 0.0;
        QTest::newRow("dashed has none") << 1 << 2 << 0.0;
        QTest::newRow("width 2") << 2 << 2 << 12.0;
        QTest::newRow("width 1 keeps the minimum") << 3 << 1 << 12.0;
        QTest::newRow("width 5") << 2 << 5 << 20.0;
        QTest::newRow("width 16") << 3 << 16 << 64.0;
    }

    void arrowHead()
    {
        QFETCH(int, style);
        QFETCH(int, width);
        QFETCH(double, length);
        // The first segment is diagonal and the last one horizontal, so a head aimed along the
        // wrong segment, or along the line from end to end, would miss the expected corners.
        ConnectorItem connector({{0, 0}, {50, 50}, {200, 50}}, style, Qt::black, width);
        const QPolygonF head = connector.arrowHead();
        if (length == 0) {
            QVERIFY(head.isEmpty());
            return;
        }
        QCOMPARE(head.size(), 3);
        // The order of the corners matters: the tip first, then the base corner on the side of
        // larger y, then the other. With width 5 the base corners are (180, 58.4) and (180, 41.6).
        QCOMPARE(head.at(0), QPointF(200, 50));
        // Base across the last segment, `length` back from the tip, 0.42 * length each side.
        QVERIFY(near(head.at(1), QPointF(200 - length, 50 + 0.42 * length), 1e-9));
        QVERIFY(near(head.at(2), QPointF(200 - length, 50 - 0.42 * length), 1e-9));
    }

    void noArrowOnAZeroLengthEnd()
    {
        // Two equal points give the end no direction to aim a head along, even though style 2 asks
        // for one. The bounds still need some extent, because QRectF::contains is false for a
        // rectangle without width.
        ConnectorItem connector({{10, 10}, {10, 10}}, 2, Qt::black, 2);
        QVERIFY(connector.arrowHead().isEmpty());
        QVERIFY(connector.boundingRect().contains(QPointF(10, 10)));
    }

    void boundingRectCoversTheArrowHead_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<Points>("points");
        // Covers every width the menu's dialog accepts. The short end is 5 units long, from (200,
        // 0) to (203, 4), while the head is at least 12.
        for (int width = 1; width <= 16; ++width) {
            QTest::addRow("width %d, long end", width) << width << Points{{0, 0}, {300, 120}};
            // A last segment shorter than the head: its base lies behind the segment.
            QTest::addRow("width %d, short end", width) << width << Points{{0, 0}, {200, 0}, {203, 4}};
        }
    }

    void boundingRectCoversTheArrowHead()
    {
        QFETCH(int, width);
        QFETCH(Points, points);
        // Style 3 has a head at every width, so the corner loop below always has something to
        // check.
        ConnectorItem connector(points, 3, Qt::black, width);
        const QPolygonF head = connector.arrowHead();
        QVERIFY(!head.isEmpty());
        const QRectF bounds = connector.boundingRect();
        for (const QPointF& corner : head)
            QVERIFY2(bounds.contains(corner), qPrintable(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y())));
        // Half the width on each side would hold the stroke itself; the test asks for a full width
        // of margin around the path.
        QVERIFY(bounds.contains(connector.path().boundingRect().adjusted(-width, -width, width, width)));
        // The wider pen keeps it covered after a change too.
        connector.setLineWidth(16);
        // Head and bounds are both asked for again, since at width 16 the head is 64 long and the
        // values read before the change no longer apply.
        for (const QPointF& corner : connector.arrowHead())
            QVERIFY(connector.boundingRect().contains(corner));
    }

    void dragMovesTheLineAndAClickOpensItsMenu()
    {
        Diagram d;
        ConnectorItem* connector = addConnector(d, {{100, 100}, {300, 100}});
        QSignalSpy changed(&d.scene, &DiagramScene::contentChanged);
        {
            // Has to live until the release: the menu opens when the button comes up without a
            // drag, not when it goes down.
            MenuChoice menu{QString()};
            d.press({200, 100});
            d.move({202, 101}); // under 4 units: nothing moves
            QCOMPARE(connector->points(), (Points{{100, 100}, {300, 100}}));
            d.release({202, 101});
            QVERIFY(!menu.offered.isEmpty());
            QVERIFY(connector->isSelected());
        }
        // Selecting the connector and opening its menu do not count as a change of content.
        QCOMPARE(changed.count(), 0);
        {
            MenuChoice menu{QString()};
            // Both points shift by the drag's (30, 20), and a release after a real drag opens no
            // menu.
            d.drag({200, 100}, {230, 120});
            QVERIFY(menu.offered.isEmpty());
        }
        QCOMPARE(connector->points(), (Points{{130, 120}, {330, 120}}));
        // Moving rewrites the points and leaves the item at the origin, so points() can be read
        // directly as scene coordinates.
        QCOMPARE(connector->pos(), QPointF(0, 0));
        QVERIFY(changed.count() > 0);
    }

    void dragAVertex()
    {
        Diagram d;
        ConnectorItem* connector = addConnector(d, {{100, 100}, {200, 100}, {300, 200}});
        MenuChoice menu{QString()};
        // Within 9 of the middle vertex.
        d.drag({206, 104}, {250, 40});
        // The press is about 7.2 units off the vertex (200, 100), yet the vertex ends exactly at
        // the release point (250, 40); the offset is not carried along, which would give (244,
        // 36). The other two vertices stay.
        QCOMPARE(connector->points(), (Points{{100, 100}, {250, 40}, {300, 200}}));
        QVERIFY(menu.offered.isEmpty());
    }

    void drawingGesture_data()
    {
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<Points>("expected"); // empty: no connector
        QTest::newRow("press outside the sheet") << QPointF(-40, 100) << QPointF(300, 300) << Points{};
        QTest::newRow("click without moving") << QPointF(100, 100) << QPointF(102, 101) << Points{};
        QTest::newRow("drag on the sheet") << QPointF(100, 100) << QPointF(400, 250)
                                           << Points{{100, 100}, {400, 250}};
        // Only x is cut back, from 900 to the sheet's edge at 794; y keeps the 200 of the release
        // point.
        QTest::newRow("leaving the sheet ends on its edge") << QPointF(100, 100) << QPointF(900, 200)
                                                            << Points{{100, 100}, {794, 200}};
        // The press is about 12.1 pixels from (500, 300) and the release 10 from (580, 370), both
        // within the reach of 14. The next two rows close in on that limit with 13 and 15.
        QTest::newRow("both ends snap to node anchors") << QPointF(511, 305) << QPointF(588, 376)
                                                        << Points{{500, 300}, {580, 370}};
        QTest::newRow("snaps closer than 14 pixels") << QPointF(100, 100) << QPointF(513, 300)
                                                     << Points{{100, 100}, {500, 300}};
        QTest::newRow("no snap at 15 pixels") << QPointF(100, 100) << QPointF(515, 300)
                                              << Points{{100, 100}, {515, 300}};
        // (208, 705) is about 9.4 pixels from (200, 700), the end of the connector that the test
        // puts in the scene beforehand.
        QTest::newRow("snaps to another connector's vertex") << QPointF(100, 600) << QPointF(208, 705)
                                                             << Points{{100, 600}, {200, 700}};
    }

    void drawingGesture()
    {
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(Points, expected);

        Diagram d;
        // The node's position and the end of `other` are the snap targets the rows rely on; moving
        // either one means working out the expected points again.
        ShapeItem* node = makeShapeItem("process", Qt::white);
        d.scene.addItem(node);
        node->setPos(500, 300);
        ConnectorItem* other = addConnector(d, {{150, 750}, {200, 700}});
        d.view.startDrawing(2, QColor(QStringLiteral("#112233")), 3);
        QSignalSpy changed(&d.scene, &DiagramScene::contentChanged);

        d.drag(from, to);

        QList<ConnectorItem*> drawn = connectors(d.scene);
        // `other` was there before the gesture, so it is taken out and what remains is only what
        // the drag has drawn.
        drawn.removeOne(other);
        QVERIFY(!d.view.previewConnector());
        QVERIFY(d.view.isDrawing()); // the next drag draws another one
        if (expected.isEmpty()) {
            QVERIFY(drawn.isEmpty());
            QCOMPARE(changed.count(), 0);
            return;
        }
        QCOMPARE(drawn.size(), 1);
        ConnectorItem* connector = drawn.first();
        QCOMPARE(connector->points(), expected);
        QCOMPARE(connector->lineStyle(), 2);
        QCOMPARE(connector->lineWidth(), 3);
        QCOMPARE(connector->lineColor(), QColor(QStringLiteral("#112233")));
        QCOMPARE(connector->pen().capStyle(), Qt::RoundCap);
        // Below the default z of 0, so that the line passes behind items left at that value.
        QCOMPARE(connector->zValue(), -1.0);
        QVERIFY(connector->isSelected());
        QCOMPARE(d.scene.selectedItems().size(), 1);
        QVERIFY(changed.count() > 0);
    }

    // The reach of snapping is a distance in pixels while snapped() takes and returns scene
    // points, so zooming in shrinks the reach in scene units. A point with no anchor in reach
    // comes back unchanged.
    void snappingIsMeasuredOnScreen()
    {
        Diagram d;
        ShapeItem* node = makeShapeItem("process", Qt::white);
        d.scene.addItem(node);
        node->setPos(500, 300);
        d.view.scale(2, 2);
        d.view.centerOn(500, 300);
        // 10 scene units are 20 pixels at this zoom: too far to snap.
        QCOMPARE(d.view.snapped({510, 300}), QPointF(510, 300));
        // 6 scene units are 12 pixels here, which is within reach.
        QCOMPARE(d.view.snapped({506, 300}), QPointF(500, 300));
    }

    void escapeDropsTheLineBeingDrawn()
    {
        Diagram d;
        d.view.startDrawing(0, Qt::black, 2);
        QCOMPARE(d.view.viewport()->cursor().shape(), Qt::CrossCursor);
        d.press({100, 100});
        d.move({300, 300});
        QVERIFY(d.view.previewConnector());
        // sendEvent delivers at once and does not take ownership, so the event can live on the
        // stack and the checks below already see its effect.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&d.view, &escape);
        QVERIFY(!d.view.previewConnector());
        QVERIFY(!d.view.isDrawing());
        // Outside drawing mode the view reports -1, which is none of the line styles 0 to 3.
        QCOMPARE(d.view.lineStyle(), -1);
        QCOMPARE(d.view.viewport()->cursor().shape(), Qt::ArrowCursor);
        // The button is still down when Escape arrives, so its release follows later and must not
        // bring the dropped line back.
        d.release({300, 300});
        QVERIFY(connectors(d.scene).isEmpty());
        // Out of drawing mode a drag on the empty sheet draws nothing.
        d.drag({100, 100}, {300, 300});
        QVERIFY(connectors(d.scene).isEmpty());
    }

    void anchorPoints()
    {
        Diagram d;
        ShapeItem* node = makeShapeItem("connector", Qt::white); // outline (45, 0, 70, 70)
        d.scene.addItem(node);
        node->setPos(300, 300);
        // The turn makes the test tell anchors mapped to the scene from anchors merely shifted by
        // the node's position.
        node->setRotation(90);
        auto* box = new TextBoxItem(250, 105, false);
        d.scene.addItem(box);
        box->setPos(100, 100);
        ConnectorItem* line = addConnector(d, {{10, 20}, {30, 40}, {50, 60}});
        line->setZValue(5); // topmost: listed first

        const Points anchors = d.view.anchorPoints();
        // Three vertices of the line and eight points of the node; the text box adds none. Items
        // are listed from the top down, so the line's vertices come first.
        QCOMPARE(anchors.size(), 3 + 8);
        QCOMPARE(anchors.mid(0, 3), (Points{{10, 20}, {30, 40}, {50, 60}}));
        // Turned a quarter about the box centre (380, 335): local (x, y) goes
        // to (380 - (y - 35), 335 + (x - 80)).
        const Points expected = {{415, 300}, {415, 370}, {345, 370}, {345, 300},
                                 {415, 335}, {380, 370}, {345, 335}, {380, 300}};
        // Four corners, then four side middles, each group starting at the top of the unturned
        // outline. The corner (45, 0) goes to (380 + 35, 335 - 35) = (415, 300), the top middle
        // (80, 0) to (415, 335).
        for (int i = 0; i < 8; ++i)
            QVERIFY2(near(anchors.at(3 + i), expected.at(i), 1e-6), qPrintable(QString::number(i)));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated moc code has to be included
// after it, below.
CORVALA_TEST_MAIN(TestDiagramConnector)
#include "tst_diagramconnector.moc"
