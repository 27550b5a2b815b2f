// The diagram view: sheet sizes, units, grid, rulers and zoom.
#include "diagrams/diagramitems.h"
#include "diagrams/diagramview.h"
#include "pages/pageprint.h"
#include "tests/support/testenvironment.h"
#include "tst_diagramsupport.h"

#include <QGraphicsTextItem>
#include <QPainter>
#include <QScrollBar>
#include <QTextCursor>
#include <QWheelEvent>
#include <QtTest/QtTest>

using diagramtest::Diagram;

// Checks the diagram's page setup, its conversions between units, what the grid and rulers draw,
// and zooming, along with what a printed sheet leaves out. Positions and sizes are in scene pixels
// with the sheet's top-left corner at (0, 0), and the tests find the page, header and footer by
// their tags. The unit functions are tested by their numbers alone, while drawing is tested by
// rendering twice, without and with the feature, and comparing pixels. Those tests must take the
// plain image first, because it is their reference.
class TestDiagramView : public QObject
{
    Q_OBJECT

private:
    // Gives the topmost item with the tag, since the scene lists its items from the top down, or
    // null if there is none. Callers that go on to use the item check for null first.
    static QGraphicsItem* tagged(QGraphicsScene& scene, const QString& tag)
    {
        for (QGraphicsItem* item : scene.items()) {
            if (diagramItemTag(item) == tag)
                return item;
        }
        return nullptr;
    }

    // Sends the event straight to the viewport and returns once it is handled, so the new zoom or
    // scroll position can be read at once. A delta of 120 is one notch of an ordinary wheel, and a
    // negative one turns it towards the user.
    static void wheel(QWidget* viewport, int delta, Qt::KeyboardModifiers modifiers)
    {
        const QPointF centre = viewport->rect().center();
        QWheelEvent event(centre, viewport->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    }

private slots:
    void sheetFollowsPaperAndOrientation_data()
    {
        QTest::addColumn<QString>("paper");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<QSizeF>("sheet");
        // Sizes are the paper's millimetres at 96 pixels per inch, rounded: 210 / 25.4 * 96 =
        // 793.7 gives 794 and 297 gives 1123. Landscape swaps the two.
        QTest::newRow("A4") << "A4" << false << QSizeF(794, 1123);
        QTest::newRow("A4 landscape") << "A4" << true << QSizeF(1123, 794);
        QTest::newRow("A3") << "A3" << false << QSizeF(1123, 1587);
        QTest::newRow("A3 landscape") << "A3" << true << QSizeF(1587, 1123);
        QTest::newRow("other names are A4") << "Letter" << false << QSizeF(794, 1123);
    }

    void sheetFollowsPaperAndOrientation()
    {
        QFETCH(QString, paper);
        QFETCH(bool, landscape);
        QFETCH(QSizeF, sheet);

        // Built as A4 portrait, then changed: header and footer follow the sheet.
        Diagram d;
        configureDiagramPage(&d.view, paper, landscape);
        // The name is kept as it was given, even "Letter", which is laid out as A4. So this
        // property alone does not tell the size of the sheet; diagramSheetRect does.
        QCOMPARE(d.view.property("paperFormat").toString(), paper);
        QCOMPARE(d.view.property("landscape").toBool(), landscape);
        // The scene reaches 90 pixels beyond the sheet on every side, so A4 portrait gives 974 by
        // 1303, starting at (-90, -90).
        QCOMPARE(d.scene.sceneRect(), QRectF(-90, -90, sheet.width() + 180, sheet.height() + 180));
        QCOMPARE(diagramSheetRect(&d.scene), QRectF(QPointF(0, 0), sheet));
        auto* page = qgraphicsitem_cast<PageItem*>(tagged(d.scene, "pageBoundary"));
        QVERIFY(page);
        QCOMPARE(page->rect(), QRectF(QPointF(0, 0), sheet));
        QCOMPARE(page->zValue(), -100.0);
        auto* header = dynamic_cast<QGraphicsTextItem*>(tagged(d.scene, "header"));
        auto* footer = dynamic_cast<QGraphicsTextItem*>(tagged(d.scene, "footer"));
        QVERIFY(header && footer);
        QCOMPARE(header->pos(), QPointF(60, 28));
        QCOMPARE(footer->pos(), QPointF(60, sheet.height() - 54));
        QCOMPARE(header->textWidth(), sheet.width() - 120);
        QCOMPARE(footer->textWidth(), sheet.width() - 120);
        // The whole sheet is in view, with little room to spare in one direction.
        const QRectF shown = d.view.mapToScene(d.view.viewport()->rect()).boundingRect();
        QVERIFY(shown.contains(QRectF(QPointF(0, 0), sheet)));
        // The sheet and the view seldom have the same proportions, so only one direction can fit
        // closely. The scene's border takes up 180 of the 200 allowed, which leaves 20 to spare.
        QVERIFY(shown.width() < sheet.width() + 200 || shown.height() < sheet.height() + 200);
        configureDiagramPage(nullptr, paper, landscape); // nothing happens
    }

    void unitChangesKeepTheSpacing_data()
    {
        QTest::addColumn<double>("step");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<double>("expected");
        QTest::newRow("mm to cm") << 10.0 << "mm" << "cm" << 1.0;
        QTest::newRow("mm to px") << 10.0 << "mm" << "px" << 37.795275590551185;
        QTest::newRow("cm to mm") << 2.5 << "cm" << "mm" << 25.0;
        // Results are kept between 0.1 and 1000 in the new unit: 0.05 px is about 0.001 cm and
        // becomes 0.1, and in the next row 5000 px is about 1323 mm and becomes 1000. Such a
        // change does not keep the spacing, and converting back does not restore the old step.
        QTest::newRow("px to cm, kept at 0.1") << 0.05 << "px" << "cm" << 0.1;
        QTest::newRow("px to mm, kept at 1000") << 5000.0 << "px" << "mm" << 1000.0;
        QTest::newRow("same unit") << 7.5 << "px" << "px" << 7.5;
    }

    void unitChangesKeepTheSpacing()
    {
        QFETCH(double, step);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(double, expected);
        QCOMPARE(convertStep(step, from, to), expected);
    }

    void gridSpacing_data()
    {
        QTest::addColumn<double>("step");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("pixels");
        QTest::newRow("10 mm") << 10.0 << "mm" << 37.795275590551185;
        QTest::newRow("1 cm") << 1.0 << "cm" << 37.795275590551185;
        // Lines are never drawn closer together than 1 pixel, whatever the step. The limit applies
        // to the drawn grid only: the ruler marks further down do use a step of 0.1 px.
        QTest::newRow("0.1 px drawn at 1 px") << 0.1 << "px" << 1.0;
        QTest::newRow("unknown unit is pixels") << 12.0 << "in" << 12.0;
    }

    void gridSpacing()
    {
        QFETCH(double, step);
        QFETCH(QString, unit);
        QFETCH(double, pixels);
        QCOMPARE(gridStepPixels(step, unit), pixels);

        Diagram d;
        d.view.setGrid(step, unit);
        auto* page = qgraphicsitem_cast<PageItem*>(tagged(d.scene, "pageBoundary"));
        // Setting the spacing must not switch the grid on; that takes a call of its own. The page
        // then holds the spacing already converted to pixels, with the lower limit applied.
        QVERIFY(!page->gridVisible());
        d.view.setGridVisible(true);
        QVERIFY(page->gridVisible());
        QCOMPARE(page->gridStep(), pixels);
    }

    void gridIsDrawnInsideTheSheet()
    {
        Diagram d;
        auto* page = qgraphicsitem_cast<PageItem*>(tagged(d.scene, "pageBoundary"));
        auto* header = tagged(d.scene, "header");
        auto* footer = tagged(d.scene, "footer");
        // The header starts at (60, 28), inside the area rendered below, so both texts are hidden
        // to leave only the page and its grid in the images.
        header->hide();
        footer->hide();
        auto render = [&] {
            QImage image(200, 100, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            // Source and target are the same size, so a pixel in the image is the scene point with
            // the same coordinates. A grid line at 37.8 may colour column 37 or 38 depending on
            // rounding, which is why the checks accept either.
            d.scene.render(&painter, QRectF(0, 0, 200, 100), QRectF(0, 0, 200, 100));
            return image;
        };
        const QImage plain = render();
        d.view.setGrid(10, "mm");
        d.view.setGridVisible(true);
        const QImage grid = render();
        QVERIFY(page->gridVisible());
        // A line 37.8 px from the left edge, none between.
        QVERIFY(grid.pixelColor(38, 50) != plain.pixelColor(38, 50) || grid.pixelColor(37, 50) != plain.pixelColor(37, 50));
        QCOMPARE(grid.pixelColor(20, 50), plain.pixelColor(20, 50));
        QCOMPARE(grid.pixelColor(20, 20), plain.pixelColor(20, 20));
        QVERIFY(grid.pixelColor(20, 38) != plain.pixelColor(20, 38) || grid.pixelColor(20, 37) != plain.pixelColor(20, 37));
    }

    void rulerMarks_data()
    {
        QTest::addColumn<double>("length");
        QTest::addColumn<double>("step");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QStringList>("firstLabels");
        QTest::addColumn<int>("count");
        // Counts include the mark at 0. Here a step is 37.795 px and 794 / 37.795 = 21.01, so 21
        // marks follow the first, and 22 in all; at 2.5 mm it is 84 + 1. A step of 0.1 px would
        // need over 15000 marks and is cut off at 5000.
        QTest::newRow("mm, step 10") << 794.0 << 10.0 << "mm" << QStringList{"0", "50", "100"} << 22;
        QTest::newRow("mm, step 2.5") << 794.0 << 2.5 << "mm" << QStringList{"0", "12.5", "25"} << 85;
        QTest::newRow("cm, step 1") << 1123.0 << 1.0 << "cm" << QStringList{"0", "5", "10"} << 30;
        QTest::newRow("px, step 100") << 1587.0 << 100.0 << "px" << QStringList{"0", "500", "1000"} << 16;
        QTest::newRow("a fine step stops at 5000 marks") << 1587.0 << 0.1 << "px" << QStringList{"0", "0.5", "1"}
                                                          << 5000;
        QTest::newRow("no marks without a step") << 794.0 << 0.0 << "mm" << QStringList{} << 0;
        QTest::newRow("no marks for a negative step") << 794.0 << -5.0 << "mm" << QStringList{} << 0;
    }

    void rulerMarks()
    {
        QFETCH(double, length);
        QFETCH(double, step);
        QFETCH(QString, unit);
        QFETCH(QStringList, firstLabels);
        QFETCH(int, count);

        // The leading :: picks the free function. Without it the name would mean this test method,
        // which takes no arguments.
        const QList<RulerMark> marks = ::rulerMarks(length, step, unit);
        QCOMPARE(marks.size(), count);
        QStringList labels;
        for (int i = 0; i < marks.size(); ++i) {
            // Every fifth mark is a major one, starting with the first, and labels count in the
            // ruler's unit while offsets are in pixels. With a step of 2.5 mm the second label is
            // therefore 5 * 2.5 = 12.5.
            QCOMPARE(marks.at(i).major, i % 5 == 0);
            QCOMPARE(marks.at(i).offset, i * unitToPixels(step, unit));
            QVERIFY(marks.at(i).offset <= length);
            if (marks.at(i).major && labels.size() < 3)
                labels.append(marks.at(i).label);
        }
        QCOMPARE(labels, firstLabels);
    }

    void rulersAreDrawnAlongTheSheet()
    {
        Diagram d;
        d.view.centerOn(300, 200);
        d.view.setRuler(10, "mm");
        // The sheet's corner in viewport pixels. The points checked below are offsets from it in
        // screen pixels, not scene units, so they do not depend on the zoom. Centring near the
        // corner brings the strips above and to the left of the sheet into view.
        const QPoint o = d.view.mapFromScene(QPointF(0, 0));
        const QImage plain = d.view.viewport()->grab().toImage();
        d.view.setRulersVisible(true);
        const QImage rulers = d.view.viewport()->grab().toImage();
        const QColor band(QStringLiteral("#e9f2fc"));
        // Proves that the colour is not there beforehand, so that finding it afterwards shows that
        // the ruler was drawn.
        QVERIFY(plain.pixelColor(o.x() + 20, o.y() - 20) != band);
        QCOMPARE(rulers.pixelColor(o.x() + 20, o.y() - 20), band);
        QCOMPARE(rulers.pixelColor(o.x() - 20, o.y() + 60), band);
        // A short tick 1 cm in: from 7 pixels above the sheet down to it.
        const int tick = d.view.mapFromScene(QPointF(37.795, 0)).x();
        QVERIFY(rulers.pixelColor(tick, o.y() - 3) != band);
        QCOMPARE(rulers.pixelColor(tick, o.y() - 11), band);
    }

    void ctrlWheelZooms()
    {
        Diagram d;
        const double before = d.view.transform().m11();
        wheel(d.view.viewport(), 120, Qt::ControlModifier);
        QCOMPARE(d.view.transform().m11(), before * 1.15);
        wheel(d.view.viewport(), -120, Qt::ControlModifier);
        wheel(d.view.viewport(), -120, Qt::ControlModifier);
        // Each notch multiplies or divides by 1.15, so one up and two down leave the starting zoom
        // divided by 1.15 once. The comparison is approximate because the repeated scaling leaves
        // rounding errors.
        QVERIFY(qFuzzyCompare(d.view.transform().m11(), before / 1.15));
        const int scrolled = d.view.verticalScrollBar()->value();
        // Without Ctrl the wheel must scroll as usual and leave the zoom alone; turning it towards
        // the user moves down the sheet, which raises the scroll bar's value.
        wheel(d.view.viewport(), -120, Qt::NoModifier);
        QVERIFY(qFuzzyCompare(d.view.transform().m11(), before / 1.15));
        QVERIFY(d.view.verticalScrollBar()->value() > scrolled);
    }

    void newDiagramItems()
    {
        QGraphicsScene scene;
        addNewDiagramItems(&scene, "A3", true);
        // The three items are the page, the header and the footer. They are added to a bare scene
        // with no view, so the scene rectangle must be set here too: 1587 + 180 = 1767 by 1123 +
        // 180 = 1303 for A3 landscape.
        QCOMPARE(scene.items().size(), 3);
        auto* header = dynamic_cast<EditableBoxText*>(tagged(scene, "header"));
        QVERIFY(header);
        QVERIFY(header->toPlainText().isEmpty());
        QCOMPARE(header->font().pointSize(), 11);
        QCOMPARE(header->defaultTextColor(), QColor(QStringLiteral("#536b84")));
        QCOMPARE(header->zValue(), 2.0);
        QCOMPARE(header->textInteractionFlags(), Qt::TextEditorInteraction);
        QCOMPARE(tagged(scene, "footer")->pos(), QPointF(60, 1123 - 54));
        QCOMPARE(scene.sceneRect(), QRectF(-90, -90, 1767, 1303));
    }

    // Printing and PDF export draw the diagram, not the editing around it:
    // no selection frames, handles or text cursor; the user's selection and
    // the text being typed into are there again afterwards.
    void printedSheetLeavesOutTheEditing()
    {
        Diagram d;
        ShapeItem* node = makeShapeItem(QStringLiteral("decision"), Qt::white);
        d.scene.addItem(node);
        node->setPos(100, 100);
        auto* box = new TextBoxItem(250, 105, false);
        d.scene.addItem(box);
        box->setPos(100, 300);
        box->text()->setPlainText(QStringLiteral("Nota"));
        auto render = [&] {
            // Half of an A4 sheet of 794 by 1123, rounded up. The fill is needed because a new
            // image holds undefined pixels, and two such images could differ where nothing is
            // drawn.
            QImage image(397, 562, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            // A failure is reported with qWarning because QVERIFY returns without a value, which a
            // lambda that returns an image does not allow.
            if (!renderDiagramSheet(&d.view, &painter, QRectF(image.rect())))
                qWarning("sheet not rendered");
            return image;
        };
        const QImage plain = render();

        node->setSelected(true);
        box->setSelected(true);
        // The view takes the focus before the text does, so the text is being edited for real,
        // cursor included, when the sheet is rendered again. The check on focusItem() confirms it;
        // otherwise the images could match simply because there was no cursor to leave out.
        d.view.setFocus();
        box->text()->setFocus();
        QTextCursor end(box->text()->document());
        end.movePosition(QTextCursor::End);
        box->text()->setTextCursor(end);
        QCOMPARE(d.scene.focusItem(), box->text());
        // Compares whole images, so a single pixel of a frame, handle or cursor fails the test.
        // The checks after it make sure that the rendering put back the selection and focus it had
        // to set aside.
        QCOMPARE(render(), plain);
        QCOMPARE(d.scene.selectedItems().size(), 2);
        QVERIFY(node->isSelected() && box->isSelected());
        QCOMPARE(d.scene.focusItem(), box->text());
    }
};

CORVALA_TEST_MAIN(TestDiagramView)
#include "tst_diagramview.moc"
