// Text boxes, node labels and the object menu of nodes and boxes.
#include "diagrams/diagramitems.h"
#include "diagrams/diagramview.h"
#include "tests/support/nestedhtml.h"
#include "tests/support/testenvironment.h"
#include "tst_diagramsupport.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QSignalSpy>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest/QtTest>

using diagramtest::Diagram;
using diagramtest::MenuChoice;
using diagramtest::near;

// Checks text boxes and node labels by typing, pasting, dragging, clicking and choosing from
// menus, then reading back size, position, focus and selection. Tests that need a view build their
// own Diagram and place free boxes with addBox or nodes with addNode, so no scene state passes
// from one test to the next; the clipboard is shared, and the paste tests clear it at the end.
// Paste tests start from boxBeingEdited, because keys reach the text only once a click has given
// it the focus. Each _data slot fills the table its namesake fetches by column name, so names and
// types must match on both sides.
class TestDiagramText : public QObject
{
    Q_OBJECT

private:
    // The scene owns the box from addItem on, so tests never delete it. Rotation turns the box
    // about its transform origin, so once it is turned pos is no longer where its top-left corner
    // appears; tests find that corner with mapToScene(0, 0).
    static TextBoxItem* addBox(Diagram& d, const QPointF& pos, double rotation = 0)
    {
        auto* box = new TextBoxItem(250, 105, false);
        d.scene.addItem(box);
        box->setPos(pos);
        box->setRotation(rotation);
        return box;
    }

    // A box holding "parole", clicked on its text to edit it.
    static TextBoxItem* boxBeingEdited(Diagram& d)
    {
        // The word goes in before the click, so the text item already has its final layout when
        // the click point is worked out. Press and release at the same point make a click, not a
        // drag, and the box stays at (200, 200).
        TextBoxItem* box = addBox(d, {200, 200});
        type(box->text(), QStringLiteral("parole"));
        const QPointF onText = box->text()->mapToScene(box->text()->boundingRect().center());
        d.press(onText);
        d.release(onText);
        return box;
    }

    // With no label text the node stays bare and labelBox() is null, which is how the menu test
    // gets a node without "Modifica testo". Labels made here pass an empty JSON object and so take
    // the default geometry, font and colour.
    static ShapeItem* addNode(Diagram& d, const QPointF& pos, const QString& label = QString())
    {
        ShapeItem* node = makeShapeItem("process", Qt::white);
        d.scene.addItem(node);
        node->setPos(pos);
        if (!label.isEmpty())
            addNodeLabel(node, label, {});
        return node;
    }

    // Edits the document through a cursor of its own instead of sending keys, so it works without
    // focus and leaves the item's visible cursor out of it. The document still reports the change,
    // which is what makes a box grow, and each "\n" starts a new paragraph.
    static void type(EditableBoxText* text, const QString& what)
    {
        QTextCursor cursor(text->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(what);
    }

private slots:
    // HTML pasted into a text box may nest to any depth: what lays out
    // quickly keeps its tables and lists, deeper nesting comes in as plain
    // text, and neither freezes nor crashes.
    void pastedHtmlNestedTooDeeplyComesInAsText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("depth");
        // Tells which outcome is expected: true where tables or lists must survive the paste,
        // false where only text may remain. The test compares it directly with hasTablesOrLists.
        QTest::addColumn<bool>("fits");
        for (const corvala::test::NestingCase& c : corvala::test::pasteNestingCases())
            QTest::newRow(c.name.constData()) << int(c.kind) << c.depth << c.fits;
    }

    void pastedHtmlNestedTooDeeplyComesInAsText()
    {
        QFETCH(int, kind);
        QFETCH(int, depth);
        QFETCH(bool, fits);
        Diagram d;
        TextBoxItem* box = boxBeingEdited(d);
        // Ctrl+V is sent to the viewport and travels through the scene to its focus item. Without
        // this check a lost focus would show up later as missing text, which is harder to trace.
        QVERIFY(box->text()->hasFocus());
        auto* mime = new QMimeData;
        mime->setHtml(corvala::test::nestedHtml(corvala::test::Nesting(kind), depth));
        // Both forms are offered at once, as a browser does. Whichever one the box takes, "testo"
        // has to turn up in it, so the check on the text below holds for either outcome. The
        // clipboard takes ownership of mime, so it is not deleted here.
        mime->setText(QStringLiteral("testo"));
        QGuiApplication::clipboard()->setMimeData(mime);
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(d.view.viewport(), Qt::Key_V, Qt::ControlModifier);
        // Grabbing the view paints it, which forces the pasted text to be laid out and drawn while
        // the timer still runs. Without it a slow layout could fall outside the measured time. The
        // limit of 30 seconds is there to catch a freeze, not to measure speed.
        d.view.grab();
        QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(box->text()->toPlainText().contains(QStringLiteral("testo")));
        QCOMPARE(corvala::test::hasTablesOrLists(box->text()->document()), fits);
        QGuiApplication::clipboard()->clear();
    }

    // Pasted HTML crafted to read otherwise in a scan of its own than in the
    // toolkit's reader comes into a text box as plain text (or keeps its
    // structure where it lays out); nothing crashes or freezes.
    void pastedHostileHtmlIsInsertedSafely_data()
    {
        QTest::addColumn<QString>("html");
        for (const corvala::test::HostileHtml& c : corvala::test::hostileHtmlCases())
            QTest::newRow(c.name.constData()) << c.html;
    }

    void pastedHostileHtmlIsInsertedSafely()
    {
        QFETCH(QString, html);
        Diagram d;
        TextBoxItem* box = boxBeingEdited(d);
        QVERIFY(box->text()->hasFocus());
        auto* mime = new QMimeData;
        mime->setHtml(html);
        mime->setText(QStringLiteral("testo"));
        QGuiApplication::clipboard()->setMimeData(mime);
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(d.view.viewport(), Qt::Key_V, Qt::ControlModifier);
        d.view.grab();
        QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
        // The word typed beforehand must stay in one piece: a paste that replaced it, or split it
        // in the middle, fails here even if the new text arrived. No check is made on tables or
        // lists, since either outcome is accepted for these inputs.
        QVERIFY(box->text()->toPlainText().contains(QStringLiteral("parole")));
        QVERIFY(box->text()->toPlainText().contains(QStringLiteral("testo")));
        QGuiApplication::clipboard()->clear();
    }

    void boxGrowsWithItsTextAndNeverShrinks_data()
    {
        QTest::addColumn<double>("rotation");
        QTest::newRow("upright") << 0.0;
        QTest::newRow("turned") << 30.0;
    }

    void boxGrowsWithItsTextAndNeverShrinks()
    {
        QFETCH(double, rotation);
        Diagram d;
        TextBoxItem* box = addBox(d, {200, 200}, rotation);
        // Growth moves the centre, and with it the origin of the rotation, so a turned box would
        // slide unless its position were corrected. At 30 degrees, 40 more pixels of height move
        // the origin by (0, 20), which alone would shift this corner by about (10, 2.7).
        const QPointF topLeft = box->mapToScene(0, 0);
        QSignalSpy changed(&d.scene, &DiagramScene::contentChanged);
        type(box->text(), QStringLiteral("uno\ndue\ntre\nquattro\ncinque\nsei\nsette"));
        const double grown = box->rect().height();
        QVERIFY(grown > 105);
        // The 12 is the room kept above and below the text together; across, it is 16, as the
        // resize test checks. Only the height follows the text: the width stays at 250 and longer
        // lines wrap.
        QCOMPARE(grown, box->text()->boundingRect().height() + 12);
        QCOMPARE(box->rect().width(), 250.0);
        QCOMPARE(box->transformOriginPoint(), box->rect().center());
        QVERIFY(near(box->mapToScene(0, 0), topLeft, 1e-6)); // grows downwards, also when turned
        QVERIFY(changed.count() > 0);

        // Emptying the text removes the need for the extra height, yet the box must keep it. Only
        // dragging a handle makes a box lower, as the resize tests show.
        box->text()->setPlainText(QString());
        QCOMPARE(box->rect().height(), grown);
    }

    void handlesResizeWithinTheirLimits_data()
    {
        QTest::addColumn<bool>("label");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<int>("handle");
        QTest::addColumn<QPointF>("drag"); // in the box's own frame
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QPointF>("fixed"); // a point of the box that stays on screen, relative to the far corner

        // Handles count clockwise from 0 at the top left: 3 is the right edge, 4 the bottom-right
        // corner, 5 the bottom edge and 7 the left edge. Here 105 - 200 would be negative, so the
        // height stops at the free box's minimum of 60; in the next row 250 - 300 stops at 120.
        QTest::newRow("free box, bottom edge up stops at 60") << false << 0.0 << 5 << QPointF(0, -200) << QSizeF(250, 60)
                                                              << QPointF(0, 0);
        QTest::newRow("free box, right edge left stops at 120") << false << 0.0 << 3 << QPointF(-300, 0)
                                                                << QSizeF(120, 105) << QPointF(0, 0);
        QTest::newRow("free box, bottom-right out") << false << 0.0 << 4 << QPointF(50, 30) << QSizeF(300, 135)
                                                    << QPointF(0, 0);
        // Dragging the top-left handle outwards is a negative drag that enlarges the box: 250 + 20
        // = 270 and 105 + 10 = 115. The opposite corner, bottom right, has to stay put, so the
        // box's position must change along with its size.
        QTest::newRow("free box, top-left out") << false << 0.0 << 0 << QPointF(-20, -10) << QSizeF(270, 115)
                                                << QPointF(-1, -1);
        // A label's height is at least its text's (a height of 0 below).
        QTest::newRow("label, top-left past the corner") << true << 0.0 << 0 << QPointF(200, 200) << QSizeF(40, 0)
                                                         << QPointF(-1, -1);
        QTest::newRow("turned free box, bottom-right out") << false << 90.0 << 4 << QPointF(50, 30)
                                                           << QSizeF(300, 135) << QPointF(0, 0);
        QTest::newRow("turned free box, top-left out") << false << 37.0 << 0 << QPointF(-20, -10)
                                                       << QSizeF(270, 115) << QPointF(-1, -1);
        // A side handle ignores the part of the drag that runs along its edge: 30 to the right
        // makes the width 140 - 30 = 110, while the 50 downwards changes nothing and the height
        // stays at 44.
        QTest::newRow("label, left edge keeps the height") << true << 0.0 << 7 << QPointF(30, 50) << QSizeF(110, 44)
                                                           << QPointF(-1, -1);
    }

    void handlesResizeWithinTheirLimits()
    {
        QFETCH(bool, label);
        QFETCH(double, rotation);
        QFETCH(int, handle);
        QFETCH(QPointF, drag);
        QFETCH(QSizeF, size);
        QFETCH(QPointF, fixed);

        Diagram d;
        TextBoxItem* box = nullptr;
        if (label) {
            // The rotation column is applied to free boxes only, so rows for labels must leave it
            // at 0; otherwise the drag would be turned while the label is not.
            ShapeItem* node = addNode(d, {200, 200});
            box = addNodeLabel(node, QStringLiteral("x"), {});
        } else {
            box = addBox(d, {200, 200}, rotation);
        }
        // fixed (0, 0) is the top-left corner, (-1, -1) the bottom-right one.
        auto anchor = [&](const QSizeF& s) {
            // Called once before and once after the drag, each time with the size of that moment,
            // so the far corner is found again even though its local coordinates have changed.
            return fixed == QPointF(0, 0) ? QPointF(0, 0) : QPointF(s.width(), s.height());
        };
        const QPointF before = box->mapToScene(anchor(box->rect().size()));
        box->setSelected(true);
        const QRectF grip = TextBoxItem::handleRect(handle, box->rect().width(), box->rect().height());
        const QPointF from = box->mapToScene(grip.center());
        const double r = qDegreesToRadians(rotation);
        // Turns the drag from the box's frame into scene directions, so that a row means the same
        // at any angle. At 90 degrees (50, 30) becomes (-30, 50): what is rightwards for the box
        // runs down the screen, and the size still becomes 300 by 135.
        const QPointF turned(std::cos(r) * drag.x() - std::sin(r) * drag.y(),
                             std::sin(r) * drag.x() + std::cos(r) * drag.y());
        d.drag(from, from + turned);

        // A height of 0 marks a row whose limit depends on the font. It becomes the label's
        // minimum of 28 or the text's height plus 12, whichever is larger, read after the drag
        // because a narrower label may wrap its text onto more lines.
        if (size.height() == 0)
            size.setHeight(std::max(28.0, box->text()->boundingRect().height() + 12));
        // The size may be off by up to 1, but the fixed corner below must hold to 1e-6: wherever
        // the pointer ends up, the corner opposite must not drift.
        QVERIFY2(std::abs(box->rect().width() - size.width()) <= 1 && std::abs(box->rect().height() - size.height()) <= 1,
                 qPrintable(QStringLiteral("%1 x %2").arg(box->rect().width()).arg(box->rect().height())));
        QCOMPARE(box->text()->textWidth(), box->rect().width() - 16);
        QVERIFY(near(box->mapToScene(anchor(box->rect().size())), before, 1e-6));
    }

    void shrinkingStopsAtTheText()
    {
        Diagram d;
        TextBoxItem* box = addBox(d, {200, 200});
        type(box->text(), QStringLiteral("a\nb\nc\nd"));
        const double needed = box->text()->boundingRect().height() + 12;
        // Makes sure the text is what stops the drag. With fewer lines the general minimum of 60
        // would stop it first, and the test would prove nothing about the text.
        QVERIFY(needed > 60);
        box->setSelected(true);
        const QPointF from = box->mapToScene(TextBoxItem::handleRect(5, 250, box->rect().height()).center());
        d.drag(from, from - QPointF(0, 300));
        QCOMPARE(box->rect().height(), needed);
    }

    void objectMenuStacksAndDeletes()
    {
        Diagram d;
        ShapeItem* plain = addNode(d, {100, 100});
        ShapeItem* labelled = addNode(d, {300, 100}, QStringLiteral("Nome"));
        QSignalSpy changed(&d.scene, &DiagramScene::contentChanged);

        {
            // The choice is set up before the menu opens and lives in its own block, so it is gone
            // before the next one is made. Its offered list holds the entries the menu showed; a
            // node without a label gets no "Modifica testo".
            MenuChoice menu(QStringLiteral("Porta avanti"));
            showObjectMenu(plain, QPoint());
            QCOMPARE(menu.offered, (QStringList{"Porta avanti", "Porta indietro", "Elimina oggetto"}));
        }
        QCOMPARE(plain->zValue(), 1.0);
        QVERIFY(plain->isSelected());
        // Shows that -10 is the lowest level: the first round goes from -9.5 to -10 and the second
        // stays there. However often a node is sent back, it thus remains above the sheet, which
        // lies at -100.
        plain->setZValue(-9.5);
        for (int i = 0; i < 2; ++i) {
            MenuChoice menu(QStringLiteral("Porta indietro"));
            showObjectMenu(plain, QPoint());
            QCOMPARE(plain->zValue(), -10.0);
        }
        {
            MenuChoice menu(QStringLiteral("Modifica testo"));
            showObjectMenu(labelled, QPoint());
            QCOMPARE(menu.offered.first(), QStringLiteral("Modifica testo"));
        }
        QVERIFY(labelled->labelBox()->text()->hasFocus());
        QVERIFY(changed.count() >= 3);

        // Fetched while the node still exists. After the deletion both pointers may refer to
        // destroyed items, so they are only compared as addresses with what the scene holds and
        // never followed.
        TextBoxItem* label = labelled->labelBox();
        {
            MenuChoice menu(QStringLiteral("Elimina oggetto"));
            showObjectMenu(labelled, QPoint());
        }
        QVERIFY(!d.scene.items().contains(labelled));
        QVERIFY(!d.scene.items().contains(label)); // the label leaves with its node
        QVERIFY(d.scene.items().contains(plain));

        // A label deleted from its own menu leaves its node behind.
        ShapeItem* third = addNode(d, {500, 100}, QStringLiteral("Solo"));
        {
            MenuChoice menu(QStringLiteral("Elimina oggetto"));
            showObjectMenu(third->labelBox(), QPoint());
        }
        // The node forgets its label at once, although the label itself is destroyed later. Code
        // that asks the node for its label in between gets null and not an item about to vanish.
        QCOMPARE(third->labelBox(), nullptr);
        QVERIFY(d.scene.items().contains(third));
        QTest::qWait(1); // the label is destroyed on the next turn
        QCOMPARE(third->childItems().size(), 0);
    }

    void nodeLabels_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QRectF>("geometry"); // position and size in the node
        QTest::addColumn<int>("pointSize");
        QTest::addColumn<QString>("color");

        // Without stored values the label sits at (10, 12) and is 140 wide, which leaves 10 free
        // on either side of the node's 160. The rows that follow show that a missing, empty or
        // mistyped value falls back by itself, without rejecting the label.
        QTest::newRow("defaults") << QJsonObject() << "Testo" << QRectF(10, 12, 140, 44) << 12 << "#173652";
        QTest::newRow("stored label")
            << QJsonObject{{"labelBox", QJsonObject{{"x", 4}, {"y", 6}, {"width", 150}, {"height", 50}}},
                           {"labelFontSize", 20},
                           {"labelColor", "#aa0000"},
                           {"labelHtml", "<p>Da <b>HTML</b></p>"}}
            << "Da HTML" << QRectF(4, 6, 150, 50) << 20 << "#aa0000";
        QTest::newRow("empty HTML is no HTML: the text shows")
            << QJsonObject{{"labelHtml", ""}} << "Testo" << QRectF(10, 12, 140, 44) << 12 << "#173652";
        QTest::newRow("mistyped values take defaults")
            << QJsonObject{{"labelBox", "box"}, {"labelFontSize", "big"}, {"labelColor", "no colour"}}
            << "Testo" << QRectF(10, 12, 140, 44) << 12 << "#173652";
        QTest::newRow("font size kept within 1 to 400")
            << QJsonObject{{"labelFontSize", 100000}} << "Testo" << QRectF(10, 12, 140, 44) << 400 << "#173652";
    }

    void nodeLabels()
    {
        QFETCH(QJsonObject, json);
        QFETCH(QString, plain);
        QFETCH(QRectF, geometry);
        QFETCH(int, pointSize);
        QFETCH(QString, color);

        ShapeItem node("process", 160, 70, Qt::white);
        TextBoxItem* label = addNodeLabel(&node, QStringLiteral("Testo"), json);
        QCOMPARE(label->parentItem(), &node);
        QCOMPARE(node.labelBox(), label);
        QVERIFY(label->isNodeLabel());
        QCOMPARE(diagramItemTag(label), QStringLiteral("nodeLabel"));
        QCOMPARE(label->text()->toPlainText(), plain);
        QCOMPARE(label->pos(), geometry.topLeft());
        QCOMPARE(label->rect().width(), geometry.width());
        // The stored height is only a lower bound, because a label grows to hold its text. At 400
        // points "Testo" cannot fit into 44, so an exact comparison would fail there.
        QVERIFY(label->rect().height() >= geometry.height());
        QCOMPARE(label->text()->font().pointSize(), pointSize);
        QCOMPARE(label->text()->defaultTextColor(), QColor(color));
        QCOMPARE(label->pen().style(), Qt::NoPen);
    }

    void clickOnALabelMovesItsNode()
    {
        Diagram d;
        ShapeItem* node = addNode(d, {200, 200}, QStringLiteral("Etichetta"));
        TextBoxItem* label = node->labelBox();
        const QPointF onText = label->text()->mapToScene(label->text()->boundingRect().center());

        // The whole drag goes to the node: (200, 200) + (40, 30) = (240, 230). The label's
        // position is relative to its node, so it stays (10, 12) although the label has moved on
        // screen.
        d.drag(onText, onText + QPointF(40, 30));
        QCOMPARE(node->pos(), QPointF(240, 230));
        QCOMPARE(label->pos(), QPointF(10, 12));
        QVERIFY(node->isSelected());
        QVERIFY(!label->text()->hasFocus()); // a click does not start typing

        // Alt+drag moves the label inside its node.
        const QPointF onMovedText = onText + QPointF(40, 30);
        d.drag(onMovedText, onMovedText + QPointF(5, 8), Qt::AltModifier);
        QCOMPARE(node->pos(), QPointF(240, 230));
        QCOMPARE(label->pos(), QPointF(15, 20));
        QVERIFY(label->isSelected());

        // A double click edits it.
        const QPointF now = label->text()->mapToScene(label->text()->boundingRect().center());
        // The point is worked out again because the Alt+drag has shifted the label by (5, 8)
        // within its node. The double click must start editing without moving the node.
        d.doubleClick(now);
        QVERIFY(label->text()->isEditing());
        QVERIFY(label->text()->hasFocus());
        QVERIFY(label->text()->textCursor().hasSelection()); // the word under the pointer
        QCOMPARE(node->pos(), QPointF(240, 230));
        label->text()->clearFocus();
        QVERIFY(!label->text()->isEditing());
    }

    // The counterpart of the label test: in a free box a single click on the text selects the box
    // and starts typing at once, while a label needs a double click. The unchanged position shows
    // that the click was not taken for a drag.
    void pressInAFreeBoxTextSelectsTheBox()
    {
        Diagram d;
        TextBoxItem* box = boxBeingEdited(d);
        QVERIFY(box->isSelected());
        QVERIFY(box->text()->hasFocus());
        QCOMPARE(box->pos(), QPointF(200, 200));
    }

    // With two labels on one node the one added first wins. A text item passed in is its own
    // answer, and both a node without text and a null item give null, so callers have to check the
    // result.
    void editableTextInSearchesDepthFirst()
    {
        ShapeItem node("process", 160, 70, Qt::white);
        QCOMPARE(editableTextIn(&node), nullptr);
        TextBoxItem* first = addNodeLabel(&node, QStringLiteral("uno"), {});
        addNodeLabel(&node, QStringLiteral("due"), {});
        QCOMPARE(editableTextIn(&node), first->text());
        QCOMPARE(editableTextIn(first->text()), first->text());
        QCOMPARE(editableTextIn(nullptr), nullptr);
    }

    void newTextBoxStaysOnTheSheet_data()
    {
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<QPointF>("position"); // null: centred on what the view shows
        QTest::newRow("middle of the sheet") << QPointF(400, 500) << QPointF();
        // A margin of 20 is kept on the sheet: the box's left edge can go no further than 794 -
        // 250 - 20 = 524 and its top no further than 1123 - 105 - 20 = 998. Near the other corner
        // both stop at 20.
        QTest::newRow("far bottom-right corner") << QPointF(860, 1200) << QPointF(794 - 270, 1123 - 125);
        QTest::newRow("far top-left corner") << QPointF(-60, -60) << QPointF(20, 20);
    }

    void newTextBoxStaysOnTheSheet()
    {
        QFETCH(QPointF, centre);
        QFETCH(QPointF, position);
        Diagram d;
        d.view.resize(400, 300);
        d.view.centerOn(centre);
        // Drawing mode is switched on first so that the check on isDrawing() proves something:
        // adding a box has to end it.
        d.view.startDrawing(1, Qt::black, 2);
        // Read back from the view instead of reusing centre, since a view cannot scroll past the
        // edges of its scene and may show another point in the middle.
        const QPointF shown = d.view.mapToScene(d.view.viewport()->rect().center());
        TextBoxItem* box = addDiagramTextBox(&d.view);
        QVERIFY(box);
        QVERIFY(!d.view.isDrawing());
        QCOMPARE(box->rect(), QRectF(0, 0, 250, 105));
        QCOMPARE(diagramItemTag(box), QStringLiteral("textBox"));
        QCOMPARE(box->pen().color(), QColor(QStringLiteral("#8bb2d3")));
        QCOMPARE(box->zValue(), 1.0);
        // A null position stands for "centred": half of 250 by 105, with 52.5 rounded down to 52.
        // No row can expect a real (0, 0), but the margin of 20 rules that position out anyway.
        QCOMPARE(box->pos(), position.isNull() ? shown - QPointF(125, 52) : position);
        QVERIFY(box->isSelected());
        QVERIFY(box->text()->hasFocus());
    }
};

CORVALA_TEST_MAIN(TestDiagramText)
#include "tst_diagramtext.moc"
