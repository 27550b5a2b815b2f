// The diagram commands of the suite window: nodes, lines, texts, colours,
// sheet and measure controls, templates, and opening diagram files.
#include "app/recentfiles.h"
#include "diagrams/diagramconnector.h"
#include "diagrams/diagramfile.h"
#include "diagrams/diagramitems.h"
#include "diagrams/diagramshapes.h"
#include "diagrams/diagramview.h"
#include "suite/suitewindow.h"
#include "tests/suite/suitewindowtest.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QFontComboBox>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest/QtTest>

#include <memory>

using namespace corvala::test;

namespace {

// Items come from the bottom of the stack to the top, and among siblings of equal z value in the
// order they were added. That is why the tests take last() for the node or line just made. The
// cast compares the type number of the item with T::Type, so T must declare its own.
template<class T> QList<T*> itemsOf(QGraphicsScene* scene)
{
    QList<T*> found;
    for (QGraphicsItem* item : scene->items(Qt::AscendingOrder)) {
        if (auto* t = qgraphicsitem_cast<T*>(item))
            found.append(t);
    }
    return found;
}

// The text is captured by value because the handler runs later, while the dialog is open, when the
// caller's string may be gone. It expects a QInputDialog and does not check the cast.
DialogAnswerer::Handler typeText(const QString& text)
{
    return [text](QWidget* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        input->setTextValue(text);
        input->accept();
    };
}

// Answers a file dialog with this path.
DialogAnswerer::Handler chooseFile(const QString& path)
{
    return [path](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        // The folder is set first, so that the bare file name typed next is taken relative to it.
        files->setDirectory(QFileInfo(path).absolutePath());
        // The name field holds the suggested name: type over it.
        files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QFileInfo(path).fileName());
        // accept() is protected in QFileDialog but public in QDialog, hence the call through the
        // base class.
        static_cast<QDialog*>(files)->accept();
    };
}

// Gives an empty array when the file cannot be opened, so a comparison of two results proves
// something only if one of them is known to have content.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The dialog hands back its current colour when accepted, so the colour is set before accept().
DialogAnswerer::Handler pickColour(const QColor& colour)
{
    return [colour](QWidget* dialog) {
        auto* colours = qobject_cast<QColorDialog*>(dialog);
        colours->setCurrentColor(colour);
        colours->accept();
    };
}

// A shown diagram window with a fresh, unmodified tab.
struct Window
{
    // The window opens with one untitled diagram in tab 0, on which the tests work unless they
    // open or add another.
    SuiteWindow w{SuiteMode::Ideaweb, nullptr};

    Window()
    {
        // The view needs a real size and an exposed window before the tests can map scene points,
        // give items the focus or grab it.
        w.show();
        // A QVERIFY here would only return from the constructor and let the test go on with a
        // hidden window, so a failure ends the whole run.
        if (!QTest::qWaitForWindowExposed(&w))
            qFatal("window not shown");
        QTest::qWait(1); // the deferred sizing of the sheet
    }

    // Asks the window each time, so after a tab switch view(), scene() and page() speak of the
    // diagram now in front. Keep the pointer from page() to look at a tab that is no longer
    // current.
    DiagramView* view() { return dynamic_cast<DiagramView*>(w.diagramView()); }
    QGraphicsScene* scene() { return w.diagramScene(); }
    QWidget* page() { return tabsOf(w)->currentWidget(); }
    // The flag is a dynamic property of the tab's page widget; a property that was never set reads
    // as false.
    bool modified() { return page()->property("modified").toBool(); }
    // Clears the flag without writing a file, then lets the window redo the tab's title. Tests
    // call it after their set-up, so that a later modified() tells only of the step under test. It
    // touches the current tab alone.
    void markSaved()
    {
        page()->setProperty("modified", false);
        w.updateTitle(tabsOf(w)->currentIndex());
    }
    template<class T> T* control(const char* name) { return w.findChild<T*>(QString::fromLatin1(name)); }
    QAction* action(const char* name) { return actionOf(w, name); }

    // Puts a node straight into the scene, past the button and its label dialog, so no answerer is
    // needed. The scene owns the node from addItem on; the returned pointer lives as long as the
    // scene keeps it.
    ShapeItem* nodeWithLabel(const QString& text, const QPointF& pos)
    {
        ShapeItem* node = makeShapeItem(QStringLiteral("process"), Qt::white);
        scene()->addItem(node);
        node->setPos(pos);
        addNodeLabel(node, text, {});
        return node;
    }
};

// Checks the characters from `from` up to but not including `to`; an empty range counts as bold.
// The formats looked at are those of the characters, so callers check the default font of the text
// separately.
bool allBold(QTextDocument* document, int from, int to)
{
    for (int at = from; at < to; ++at) {
        QTextCursor cursor(document);
        // A cursor's charFormat() is that of the character before it, so character `at` is read
        // from position at + 1. For the range 4 to 7 the cursor stands at 5, 6 and 7.
        cursor.setPosition(at + 1);
        if (cursor.charFormat().fontWeight() < QFont::Bold)
            return false;
    }
    return true;
}

} // namespace

// Each test builds its own Window, so tests share no diagram, only the temporary folder. A slot
// ending in _data supplies the rows for the slot of the same name without that ending, which then
// runs once per row.
class TestDiagramWindow : public QObject
{
    Q_OBJECT

private:
    // One folder serves all tests and is removed with the object, so tests that leave files in it
    // must use different names.
    QTemporaryDir dir;

private slots:
    // Runs before each test and each data row. Without it, the recent files and other settings
    // stored by one row would show up in the next.
    void init() { clearSettings(); }

    // A label is made only when the dialog is confirmed with some text; cancelling it and
    // confirming it empty both leave a bare node.
    void newNodeAsksForItsLabel_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("labelled");
        QTest::newRow("confirmed") << true << "Avvio" << true;
        QTest::newRow("cancelled") << false << "Avvio" << false;
        QTest::newRow("confirmed empty") << true << "" << false;
    }

    void newNodeAsksForItsLabel()
    {
        QFETCH(bool, confirm);
        QFETCH(QString, text);
        QFETCH(bool, labelled);

        Window win;
        DialogAnswerer answerer;
        // With no handler set, the answerer cancels the dialog, which is the "cancelled" row.
        if (confirm)
            answerer.answerWith(typeText(text));
        win.control<QToolButton>("shape_decision")->click();

        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Testo della forma"));
        QCOMPARE(answerer.last().text, QStringLiteral("Etichetta:"));
        const QList<ShapeItem*> nodes = itemsOf<ShapeItem>(win.scene());
        QCOMPARE(nodes.size(), 1);
        ShapeItem* node = nodes.first();
        QCOMPARE(node->key(), QStringLiteral("decision"));
        // Sheet, header, footer and the node itself: four items.
        QCOMPARE(node->pos(), QPointF(80 + 24 * 4, 80 + 24 * 4));
        QCOMPARE(QSizeF(node->width(), node->height()), QSizeF(160, 70));
        QCOMPARE(node->fillColor(), QColor(QStringLiteral("#e7f4ff")));
        QCOMPARE(win.scene()->selectedItems(), QList<QGraphicsItem*>{node});
        // labelBox() is null for a node without a label, so the pointer itself tells whether one
        // was made.
        QCOMPARE(bool(node->labelBox()), labelled);
        if (labelled) {
            QCOMPARE(node->labelBox()->text()->toPlainText(), text);
            QCOMPARE(node->labelBox()->text()->defaultTextColor(), QColor(QStringLiteral("#173652")));
        }
        QVERIFY(win.modified());
        QCOMPARE(tabsOf(win.w)->tabText(0), QStringLiteral("Senza titolo *"));

        // The next node goes one step further: the label counts as items too.
        DialogAnswerer second;
        win.control<QToolButton>("shape_net_router")->click();
        // Four items stood there before the first node, which makes five, and a label adds two
        // more. The second node is thus expected at 80 + 24 * 7 = 248 with a label and at 80 + 24
        // * 5 = 200 without.
        const double n = labelled ? 7 : 5;
        QCOMPARE(itemsOf<ShapeItem>(win.scene()).last()->pos(), QPointF(80 + 24 * n, 80 + 24 * n));
    }

    // However full the diagram, a new node lands on the sheet, where it can
    // be seen and reached: the steps down and right start again at the top.
    void newNodesStayOnTheSheet()
    {
        Window win;
        win.action("template_mindmap")->trigger();
        // An upright A4 sheet at 96 units per inch: 210 mm gives 794 and 297 mm gives 1123,
        // rounded.
        const QRectF sheet(0, 0, 794, 1123);
        QList<QPointF> places;
        // Forty nodes are enough to force a restart: a cancelled label leaves one item per node,
        // so plain steps would reach x = 80 + 24 * 40 = 1040, beyond the sheet's 794, even without
        // counting the template's items.
        for (int i = 0; i < 40; ++i) {
            DialogAnswerer answerer; // the label dialog is cancelled
            win.control<QToolButton>("shape_process")->click();
            ShapeItem* node = itemsOf<ShapeItem>(win.scene()).last();
            // The node's rectangle is first drawn in by 20 at the sides and bottom and by 36 at
            // the top, so it is this inner part that must lie wholly on the sheet.
            QVERIFY2(sheet.contains(node->sceneBoundingRect().adjusted(20, 36, -20, -20)),
                     qPrintable(QStringLiteral("node %1 at %2, %3").arg(i).arg(node->x()).arg(node->y())));
            places.append(node->pos());
        }
        // The first ones follow one another 24 units apart, as always.
        QCOMPARE(places.at(1) - places.at(0), QPointF(24, 24));
    }

    void textControlsFollowTheCurrentText()
    {
        Window win;
        // Widgets and actions have no common base but QObject, so the list holds that and reads
        // their "enabled" property by name.
        const QList<QObject*> controls = {win.control<QFontComboBox>("mindFontCombo"),
                                          win.control<QSpinBox>("mindFontSize"),
                                          win.action("mindGrowTextAction"),
                                          win.action("mindShrinkTextAction"),
                                          win.action("mindBoldAction"),
                                          win.action("mindItalicAction"),
                                          win.action("mindUnderlineAction"),
                                          win.action("mindStrikeAction"),
                                          win.action("mindTextColorAction")};
        // Counts instead of giving a yes or no, so the checks can demand that none or all of the
        // controls are on, and a failure shows how many were.
        auto enabled = [&] {
            int on = 0;
            for (QObject* control : controls)
                on += control->property("enabled").toBool();
            return on;
        };
        QCOMPARE(enabled(), 0);

        ShapeItem* plain = makeShapeItem(QStringLiteral("process"), Qt::white);
        win.scene()->addItem(plain);
        plain->setSelected(true);
        QCOMPARE(enabled(), 0); // a node without a label has no text

        ShapeItem* node = win.nodeWithLabel(QStringLiteral("Nome"), {300, 300});
        // Family, size and slant are set apart from a new label's look (its size is 12), so the
        // controls can show them only by having read this text.
        QFont font(QStringLiteral("DejaVu Serif"), 20);
        font.setItalic(true);
        node->labelBox()->text()->setFont(font);
        // The set-up may have marked the diagram as modified. Cleared here, the flag can later be
        // raised only by the selection, for instance if a control filled with the text's size took
        // that for a user's change and applied it.
        win.markSaved();
        win.scene()->clearSelection();
        node->setSelected(true);
        QCOMPARE(enabled(), int(controls.size()));
        QCOMPARE(win.control<QSpinBox>("mindFontSize")->value(), 20);
        QCOMPARE(win.control<QFontComboBox>("mindFontCombo")->currentFont().family(), QStringLiteral("DejaVu Serif"));
        QVERIFY(win.action("mindItalicAction")->isChecked());
        QVERIFY(!win.action("mindBoldAction")->isChecked());
        QVERIFY(!win.modified()); // showing a text's look changes nothing

        // The header is no diagram text.
        win.scene()->clearSelection();
        for (QGraphicsItem* item : win.scene()->items()) {
            if (diagramItemTag(item) == QLatin1String("header"))
                item->setFocus();
        }
        QCOMPARE(enabled(), 0);

        // A free box's text counts once it has the focus.
        auto* box = new TextBoxItem(250, 105, false);
        win.scene()->addItem(box);
        box->text()->setFocus();
        // Giving the text the focus also selects its box, and the controls come on without a
        // setSelected() from the test.
        QVERIFY(box->isSelected());
        QCOMPARE(enabled(), int(controls.size()));
    }

    // The stacking order is set against the order of creation: in one row they disagree, in the
    // other they agree, so choosing by creation order alone fails one of them.
    void theTopmostSelectedLabelIsTheOneFormatted_data()
    {
        QTest::addColumn<bool>("topmostFirst");
        QTest::newRow("topmost made first") << true;
        QTest::newRow("topmost made last") << false;
    }

    void theTopmostSelectedLabelIsTheOneFormatted()
    {
        QFETCH(bool, topmostFirst);
        Window win;
        ShapeItem* first = win.nodeWithLabel(QStringLiteral("primo"), {100, 100});
        ShapeItem* second = win.nodeWithLabel(QStringLiteral("secondo"), {140, 120});
        ShapeItem* top = topmostFirst ? first : second;
        ShapeItem* below = topmostFirst ? second : first;
        // Other nodes stay at z value 0, so 1 is enough to lift this one above its neighbour,
        // whichever was added first.
        top->setZValue(1);
        QFont big = top->labelBox()->text()->font();
        big.setPointSize(30);
        top->labelBox()->text()->setFont(big);
        // Selected in order of creation, not of stacking, so the label last selected is the
        // topmost one in only one of the rows.
        for (ShapeItem* node : {first, second})
            node->setSelected(true);
        QCOMPARE(win.control<QSpinBox>("mindFontSize")->value(), 30);
        win.action("mindGrowTextAction")->trigger();
        // One step up from 30 for the topmost label, while the other keeps the 12 points it was
        // made with, although it is selected too.
        QCOMPARE(top->labelBox()->text()->font().pointSize(), 31);
        QCOMPARE(below->labelBox()->text()->font().pointSize(), 12);
    }

    void boldGoesToTheSelectionOrTheWholeText()
    {
        Window win;
        ShapeItem* node = win.nodeWithLabel(QStringLiteral("uno due"), {300, 300});
        EditableBoxText* text = node->labelBox()->text();
        node->setSelected(true);

        // Nothing selected in the text: all of it, and its default font.
        win.action("mindBoldAction")->trigger();
        // "uno due" has seven characters, so 0 to 7 is the whole text.
        QVERIFY(allBold(text->document(), 0, 7));
        QCOMPARE(text->font().weight(), QFont::Bold);
        QVERIFY(win.modified());
        // The same command is a toggle: a second run takes the weight off the characters and the
        // default font alike.
        win.action("mindBoldAction")->trigger();
        QVERIFY(!allBold(text->document(), 0, 1));
        QCOMPARE(text->font().weight(), QFont::Normal);

        // A selection: only the selection; the rest keeps its look.
        ShapeItem* other = win.nodeWithLabel(QStringLiteral("uno due"), {300, 500});
        EditableBoxText* second = other->labelBox()->text();
        win.scene()->clearSelection();
        other->setSelected(true);
        QTextCursor cursor(second->document());
        // Positions 4 to 7 enclose "due". The first call sets the anchor and the position; the
        // second moves only the position, which makes the selection.
        cursor.setPosition(4);
        cursor.setPosition(7, QTextCursor::KeepAnchor);
        second->setTextCursor(cursor);
        win.action("mindBoldAction")->trigger();
        QVERIFY(allBold(second->document(), 4, 7));
        QVERIFY(!allBold(second->document(), 0, 3));
        // A partial change must leave the default font alone, or the characters without a weight
        // of their own would turn bold with it.
        QCOMPARE(second->font().weight(), QFont::Normal);
        // The selection outlives the command, so a further command can act on the same words.
        QVERIFY(second->textCursor().hasSelection());

        // Typing after the bold word takes the default look again.
        QTextCursor end(second->document());
        end.setPosition(0);
        end.insertText(QStringLiteral("zero "));
        QVERIFY(!allBold(second->document(), 0, 4));
    }

    // Each row starts one step from a limit: 95 grows to 96 and stays there, 9 shrinks to 8 and
    // stays there.
    void fontSizeStepsStopAtTheirLimits_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("once");
        QTest::addColumn<int>("twice");
        QTest::newRow("grow") << 95 << "mindGrowTextAction" << 96 << 96;
        QTest::newRow("shrink") << 9 << "mindShrinkTextAction" << 8 << 8;
    }

    void fontSizeStepsStopAtTheirLimits()
    {
        QFETCH(int, start);
        QFETCH(QString, command);
        QFETCH(int, once);
        QFETCH(int, twice);
        Window win;
        ShapeItem* node = win.nodeWithLabel(QStringLiteral("testo"), {300, 300});
        node->setSelected(true);
        auto* size = win.control<QSpinBox>("mindFontSize");
        // Setting the spin box acts on the selected label just as a user's change would, which the
        // next check confirms before the steps begin.
        size->setValue(start);
        QCOMPARE(node->labelBox()->text()->font().pointSize(), start);
        win.action(qPrintable(command))->trigger();
        QCOMPARE(size->value(), once);
        QCOMPARE(node->labelBox()->text()->font().pointSize(), once);
        win.action(qPrintable(command))->trigger();
        QCOMPARE(size->value(), twice);
        QCOMPARE(node->labelBox()->text()->font().pointSize(), twice);
    }

    void lineWidthAndColourGoToSelectedLinesAndTheNextOne()
    {
        Window win;
        win.action("template_flow")->trigger();
        const QList<ConnectorItem*> lines = itemsOf<ConnectorItem>(win.scene());
        QCOMPARE(lines.size(), 3);
        win.scene()->clearSelection();
        lines.at(0)->setSelected(true);
        lines.at(2)->setSelected(true);
        win.markSaved();

        win.control<QSpinBox>("connectionWidth")->setValue(6);
        QCOMPARE(lines.at(0)->lineWidth(), 6);
        QCOMPARE(lines.at(1)->lineWidth(), 2);
        QCOMPARE(lines.at(2)->lineWidth(), 6);
        QVERIFY(win.modified());

        DialogAnswerer answerer;
        answerer.answerWith(pickColour(QColor(QStringLiteral("#aa3300"))));
        win.w.findChild<QAction*>(QStringLiteral("lineColorAction"))->trigger();
        QCOMPARE(answerer.last().title, QStringLiteral("Colore dei collegamenti"));
        QCOMPARE(lines.at(0)->lineColor(), QColor(QStringLiteral("#aa3300")));
        QCOMPARE(lines.at(1)->lineColor(), QColor(QStringLiteral("#4a74a0")));

        // The next line drawn has both.
        win.action("addLineAction")->trigger();
        QCOMPARE(win.view()->lineWidth(), 6);
        // Mouse events take viewport coordinates, while the ends of the line are given in scene
        // units.
        const QPoint from = win.view()->mapFromScene(QPointF(100, 900));
        const QPoint to = win.view()->mapFromScene(QPointF(300, 950));
        QTest::mousePress(win.view()->viewport(), Qt::LeftButton, {}, from);
        // The drag needs press, move and release on the viewport, which is the widget that
        // receives a graphics view's mouse events.
        QTest::mouseMove(win.view()->viewport(), to);
        QTest::mouseRelease(win.view()->viewport(), Qt::LeftButton, {}, to);
        const QList<ConnectorItem*> after = itemsOf<ConnectorItem>(win.scene());
        QCOMPARE(after.size(), 4);
        QCOMPARE(after.last()->lineWidth(), 6);
        QCOMPARE(after.last()->lineColor(), QColor(QStringLiteral("#aa3300")));
        // No style was chosen in this test, so addLineAction draws with the starting one, 0.
        QCOMPARE(after.last()->lineStyle(), 0);
    }

    // The colour chosen with a node selected does two things: it fills that node, and it becomes
    // the colour for nodes made later by button or template. A node that was there but not
    // selected keeps its own.
    void shapeColourGoesToSelectedNodesAndLaterOnes()
    {
        Window win;
        ShapeItem* chosen = win.nodeWithLabel(QStringLiteral("a"), {100, 100});
        ShapeItem* other = win.nodeWithLabel(QStringLiteral("b"), {400, 100});
        chosen->setSelected(true);
        DialogAnswerer answerer;
        answerer.answerWith(pickColour(QColor(QStringLiteral("#ff8800"))));
        win.control<QPushButton>("shapeColorButton")->click();
        QCOMPARE(answerer.last().title, QStringLiteral("Colore delle forme"));
        QCOMPARE(chosen->fillColor(), QColor(QStringLiteral("#ff8800")));
        QCOMPARE(other->fillColor(), QColor(Qt::white));

        // The shape button asks for a label, which is of no interest here, so the dialog is turned
        // down; the node is made all the same.
        answerer.answerWith([](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); });
        win.control<QToolButton>("shape_terminal")->click();
        QCOMPARE(itemsOf<ShapeItem>(win.scene()).last()->fillColor(), QColor(QStringLiteral("#ff8800")));
        win.action("template_uml")->trigger();
        QCOMPARE(itemsOf<ShapeItem>(win.scene()).last()->fillColor(), QColor(QStringLiteral("#ff8800")));
    }

    // Each row names a control, the value to give it, where to look for the effect and what to
    // find there. For actions the value is not used: they are triggered once, which turns them on
    // from their off state.
    void sheetAndMeasureControls_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("effect");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("landscape") << "mindOrientationAction" << QVariant(true) << "sheet"
                                   << QVariant(QRectF(0, 0, 1123, 794));
        // A3 is 297 by 420 mm, which at 96 units per inch gives 1123 by 1587.
        QTest::newRow("A3") << "paperSizeCombo" << QVariant("A3") << "sheet" << QVariant(QRectF(0, 0, 1123, 1587));
        QTest::newRow("rulers") << "mindRulersAction" << QVariant(true) << "rulers" << QVariant(true);
        // The grid step reaches the sheet in scene units: 96 / 2.54 = 37.795..., one centimetre.
        QTest::newRow("grid") << "mindGridAction" << QVariant(true) << "grid" << QVariant(37.795275590551185);
        QTest::newRow("grid step") << "gridStep" << QVariant(5.0) << "gridStep" << QVariant(5.0);
        QTest::newRow("ruler in cm") << "rulerUnit" << QVariant("cm") << "ruler" << QVariant("1 cm");
        // Changing the unit keeps the length and converts the number: one centimetre is 37.795 px,
        // which the spin box shows as 37.8.
        QTest::newRow("grid in px") << "gridUnit" << QVariant("px") << "gridSpin" << QVariant(37.8);
    }

    void sheetAndMeasureControls()
    {
        QFETCH(QString, control);
        QFETCH(QVariant, value);
        QFETCH(QString, effect);
        QFETCH(QVariant, expected);

        Window win;
        QObject* target = win.w.findChild<QObject*>(control);
        QVERIFY(target);
        if (auto* action = qobject_cast<QAction*>(target))
            action->trigger();
        else if (auto* combo = qobject_cast<QComboBox*>(target))
            combo->setCurrentText(value.toString());
        else
            qobject_cast<QDoubleSpinBox*>(target)->setValue(value.toDouble());

        // The result is read from the scene or the view, not from the control that was set.
        // "gridSpin" is the exception: it checks that the step's spin box follows a change made in
        // the unit's combo box.
        QVariant got;
        if (effect == "sheet")
            got = diagramSheetRect(win.scene());
        else if (effect == "rulers")
            got = win.view()->rulersVisible();
        else if (effect == "grid")
            got = itemsOf<PageItem>(win.scene()).first()->gridVisible()
                      ? QVariant(itemsOf<PageItem>(win.scene()).first()->gridStep())
                      : QVariant(false);
        else if (effect == "gridStep")
            got = win.view()->gridStep();
        else if (effect == "ruler")
            got = QStringLiteral("%1 %2").arg(win.view()->rulerStep()).arg(win.view()->rulerUnit());
        else if (effect == "gridSpin")
            got = win.control<QDoubleSpinBox>("gridStep")->value();
        QCOMPARE(got, expected);
        QVERIFY(win.modified());
        QCOMPARE(tabsOf(win.w)->tabText(0), QStringLiteral("Senza titolo *"));
    }

    void orientationShowsInTheStatusLine()
    {
        Window win;
        win.action("mindOrientationAction")->trigger();
        QVERIFY(statusText(win.w).contains(QStringLiteral("A4 orizzontale")));
        // The header and footer follow the sheet.
        for (QGraphicsItem* item : win.scene()->items()) {
            // The lying sheet is 794 high, so the footer must stand at y = 740, 54 above its lower
            // edge.
            if (diagramItemTag(item) == QLatin1String("footer"))
                QCOMPARE(item->pos(), QPointF(60, 794 - 54));
        }
    }

    void tabSwitchShowsEachDiagramsSettingsAndChangesNothing()
    {
        Window win;
        win.action("mindOrientationAction")->trigger();
        win.action("mindRulersAction")->trigger();
        win.control<QComboBox>("rulerUnit")->setCurrentText(QStringLiteral("cm"));
        // The commands above count as changes. Both tabs are marked saved before the switching
        // starts, each while it is current.
        win.markSaved();
        QWidget* first = win.page();

        win.action("suiteNewAction")->trigger();
        QWidget* second = win.page();
        QVERIFY(second != first);
        // A new diagram starts from the controls as they stand.
        QVERIFY(win.view()->rulersVisible());
        // The new diagram took over rulers and orientation as switched on, so each trigger here
        // turns one off and makes the two tabs differ in every setting checked below.
        win.action("mindRulersAction")->trigger();
        win.control<QComboBox>("rulerUnit")->setCurrentText(QStringLiteral("px"));
        win.action("mindOrientationAction")->trigger();
        win.markSaved();

        QTabWidget* tabs = tabsOf(win.w);
        // Two rounds, so that each tab is also shown again after the other has filled the
        // controls; a setting leaking from one to the other would show by then.
        for (int round = 0; round < 2; ++round) {
            // Switching loads the diagram's settings into the controls. If their change signals
            // were taken for user input, they would write to the diagram and set its modified
            // flag, which the checks after the loop would catch.
            tabs->setCurrentWidget(first);
            QVERIFY(win.action("mindOrientationAction")->isChecked());
            QVERIFY(win.action("mindRulersAction")->isChecked());
            QCOMPARE(win.control<QComboBox>("rulerUnit")->currentText(), QStringLiteral("cm"));
            QCOMPARE(win.control<QDoubleSpinBox>("rulerStep")->value(), 1.0);
            tabs->setCurrentWidget(second);
            QVERIFY(!win.action("mindOrientationAction")->isChecked());
            QVERIFY(!win.action("mindRulersAction")->isChecked());
            QCOMPARE(win.control<QComboBox>("rulerUnit")->currentText(), QStringLiteral("px"));
            // The same ruler step as 1 cm, in pixels: 37.795 rounded to one decimal.
            QCOMPARE(win.control<QDoubleSpinBox>("rulerStep")->value(), 37.8);
        }
        QCOMPARE(first->property("modified").toBool(), false);
        QCOMPARE(second->property("modified").toBool(), false);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Senza titolo"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Senza titolo"));
        // Each sheet kept its own orientation.
        QCOMPARE(diagramSheetRect(win.scene()), QRectF(0, 0, 794, 1123));
    }

    void drawingAndSelectTools()
    {
        Window win;
        auto* connection = win.control<QToolButton>("connectionButton");
        // An entry's place in the menu equals its style number, as the next check shows; moving
        // entries about breaks this test.
        connection->menu()->actions().at(3)->trigger(); // dashed arrow
        QCOMPARE(win.view()->lineStyle(), 3);
        QCOMPARE(win.w.statusBar()->currentMessage(),
                 QStringLiteral("Trascina sul foglio per disegnare la linea. Esc per tornare alla selezione."));
        // The view must have the keyboard focus for the Esc named in the message to reach it.
        QVERIFY(win.view()->hasFocus());
        win.action("addLineAction")->trigger(); // the window's current style
        QCOMPARE(win.view()->lineStyle(), 3);

        win.action("selectDiagramTool")->trigger();
        QVERIFY(!win.view()->isDrawing());
        QCOMPARE(win.w.statusBar()->currentMessage(), QStringLiteral("Selezione attiva"));
        // Choosing tools is no change to the diagram; only adding the box below is.
        QVERIFY(!win.modified());

        win.action("addMindTextBoxAction")->trigger();
        const QList<TextBoxItem*> boxes = itemsOf<TextBoxItem>(win.scene());
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes.first()->isSelected());
        QVERIFY(win.modified());
    }

    // The key serves twice: with "Button" added it names the button, and alone it is the tag of
    // the item in the scene.
    void pageTextButtons_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("title");
        QTest::newRow("header") << "header" << "Intestazione";
        QTest::newRow("footer") << "footer" << "Piè di pagina";
    }

    void pageTextButtons()
    {
        QFETCH(QString, key);
        QFETCH(QString, title);
        Window win;
        DialogAnswerer answerer;
        answerer.answerWith(typeText(QStringLiteral("Relazione annuale")));
        QCOMPARE(win.control<QPushButton>(qPrintable(key + "Button"))->text(), title + QStringLiteral("..."));
        win.control<QPushButton>(qPrintable(key + "Button"))->click();
        QCOMPARE(answerer.last().title, title);
        QCOMPARE(answerer.last().text, QStringLiteral("Testo:"));
        QGraphicsTextItem* text = nullptr;
        for (QGraphicsItem* item : win.scene()->items()) {
            if (diagramItemTag(item) == key)
                text = dynamic_cast<QGraphicsTextItem*>(item);
        }
        QCOMPARE(text->toPlainText(), QStringLiteral("Relazione annuale"));
        QVERIFY(win.modified());

        // Confirming the same text again is no change.
        win.markSaved();
        // Accepts the dialog without typing, so its prefilled text comes back. This also shows
        // that the dialog starts with the current text: an empty field would change the header or
        // footer.
        answerer.answerWith([](QWidget* dialog) { qobject_cast<QInputDialog*>(dialog)->accept(); });
        win.control<QPushButton>(qPrintable(key + "Button"))->click();
        QCOMPARE(answerer.count(), 2);
        QVERIFY(!win.modified());
    }

    void shapeButtonsShowTheirOutline()
    {
        Window win;
        for (const ShapeCatalogueEntry& entry : shapeCatalogue()) {
            auto* button = win.control<QToolButton>(qPrintable(QStringLiteral("shape_") + entry.key));
            QVERIFY2(button, entry.key);
            // Images of different formats never compare equal, even when they look the same, so
            // both are brought to ARGB32 first.
            QCOMPARE(button->icon().pixmap(48, 36).toImage().convertToFormat(QImage::Format_ARGB32),
                     shapeButtonPixmap(QString::fromLatin1(entry.key)).toImage().convertToFormat(QImage::Format_ARGB32));
        }
    }

    void savedDiagramOpensAsItWasSaved()
    {
        // A diagram made with the window's own commands, saved under a name.
        const QString path = dir.filePath(QStringLiteral("albero.cvd"));
        {
            // The inner block destroys this window before the file is opened, so the second window
            // can know the diagram only from the file and the settings.
            Window maker;
            maker.action("template_decision")->trigger();
            maker.action("mindRulersAction")->trigger();
            maker.control<QComboBox>("gridUnit")->setCurrentText(QStringLiteral("cm"));
            maker.action("mindOrientationAction")->trigger();
            DialogAnswerer answerer;
            // An untitled diagram has no path yet, so saving it opens a file dialog, which this
            // handler answers.
            answerer.answerWith(chooseFile(path));
            QVERIFY(maker.w.save(0, false));
            QVERIFY(!maker.modified());
            QCOMPARE(tabsOf(maker.w)->tabText(0), QStringLiteral("albero.cvd"));
        }
        const QByteArray saved = bytesOf(path);
        // Pins the layout of the file, indented by four spaces with "connections" as the first
        // key. It also proves that the bytes are not empty, without which the comparison at the
        // end could pass on two failed reads.
        QVERIFY(saved.startsWith("{\n    \"connections\": [\n"));

        Window win;
        DialogAnswerer answerer;
        QVERIFY(win.w.openFile(path));
        QCOMPARE(answerer.count(), 0);
        QTabWidget* tabs = tabsOf(win.w);
        // The opened file gets a tab of its own beside the untitled one and becomes current.
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->currentIndex(), 1);
        QCOMPARE(itemsOf<ShapeItem>(win.scene()).size(), 4);
        QCOMPARE(itemsOf<ConnectorItem>(win.scene()).size(), 4);
        QVERIFY(win.action("mindRulersAction")->isChecked());
        QVERIFY(win.action("mindOrientationAction")->isChecked());
        QCOMPARE(win.control<QComboBox>("gridUnit")->currentText(), QStringLiteral("cm"));
        // Loading may end only once the event loop has run, so this waits for it; checked earlier,
        // modified() could miss a change made by late work.
        QTRY_COMPARE(win.page()->property("loading").toBool(), false);
        QVERIFY(!win.modified());
        QCOMPARE(tabs->tabText(1), QStringLiteral("albero.cvd"));
        QCOMPARE(recentFileEntries().value(0).application, QStringLiteral("Ideaweb"));

        // Saving it again, unchanged, writes the same bytes, without asking.
        QVERIFY(win.w.save(1, false));
        // The diagram now has a path, so saving needs no dialog.
        QCOMPARE(answerer.count(), 0);
        QCOMPARE(bytesOf(path), saved);
    }

    // An opened diagram finds the pictures its texts name relatively beside
    // its file, and opening them leaves it unmodified.
    void openedDiagramFindsPicturesBesideItsFile()
    {
        // The picture and the diagram lie in a subfolder, where the bare name "foto.png" leads
        // only if it is looked up from the diagram's own folder.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("accanto")));
        // An unusual size that serves as a mark: finding 7 by 3 below shows that this very picture
        // was loaded.
        QImage picture(7, 3, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(dir.filePath(QStringLiteral("accanto/foto.png"))));
        const QString html = QStringLiteral("<p><img src=\"foto.png\"/> testo</p>");
        const QString path = dir.filePath(QStringLiteral("accanto/schema.cvd"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The same text goes into a node's label and into a free box, so both ways of reading it
        // are tried. A label is held in a TextBoxItem too, hence the two boxes expected below.
        file.write(QJsonDocument(QJsonObject{{"nodes", QJsonArray{QJsonObject{{"shape", "process"}, {"labelHtml", html}}}},
                                             {"textBoxes", QJsonArray{QJsonObject{{"html", html}}}}})
                       .toJson());
        // Closing writes out what is still buffered, before the window reads the file.
        file.close();

        Window win;
        QVERIFY(win.w.openFile(path));
        // Painting the view makes the texts lay out and ask for their images.
        win.view()->grab();
        const QList<TextBoxItem*> boxes = itemsOf<TextBoxItem>(win.scene());
        QCOMPARE(boxes.size(), 2);
        for (TextBoxItem* box : boxes) {
            const QVariant shown = box->text()->document()->resource(QTextDocument::ImageResource, QUrl("foto.png"));
            QCOMPARE(shown.value<QImage>().size(), QSize(7, 3));
        }
        QTRY_COMPARE(win.page()->property("loading").toBool(), false);
        QVERIFY(!win.modified());
    }

    // The rows fail at successive stages: text that is no JSON, JSON that is no object, an object
    // with nothing of a diagram in it, and a proper diagram with more nodes than allowed. The
    // first two share a message.
    void openingRefusesWhatItCannotRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("cut short") << QByteArray("{\"nodes\": [{\"shape\": \"process\", \"x\": 1") << "Formato non valido"
                                   << "Il diagramma deve essere un file Ideaweb JSON.";
        QTest::newRow("a list") << QByteArray("[]") << "Formato non valido"
                                << "Il diagramma deve essere un file Ideaweb JSON.";
        QTest::newRow("another program's settings") << QByteArray("{\"editor.fontSize\": 14}") << "Apertura fallita"
                                                     << "Il file non contiene un diagramma Ideaweb.";
        QJsonArray nodes;
        for (int i = 0; i < 100000; ++i)
            nodes.append(QJsonObject{{"shape", "process"}, {"x", i}});
        QTest::newRow("100,000 nodes") << QJsonDocument(QJsonObject{{"nodes", nodes}}).toJson(QJsonDocument::Compact)
                                       << "Apertura fallita"
                                       << "Il diagramma contiene troppi oggetti (100000; al massimo 20000).";
    }

    void openingRefusesWhatItCannotRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, title);
        QFETCH(QString, text);
        const QString path = writeTestFile(dir, QStringLiteral("rifiutato.cvd"), bytes);
        Window win;
        DialogAnswerer answerer;
        QVERIFY(!win.w.openFile(path));
        // Exactly one message: a refusal must neither pass in silence nor be reported twice.
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, title);
        QCOMPARE(answerer.last().text, text);
        QCOMPARE(answerer.last().icon, QMessageBox::Warning);
        QCOMPARE(tabsOf(win.w)->count(), 1);
        // A refused file must not enter the recent files; the list starts empty because init()
        // cleared it.
        QVERIFY(recentFileEntries().isEmpty());
    }

    // A file picked by mistake from "all files" (a disk image, a device) is
    // refused without being read into memory.
    void openingRefusesWhatIsFarTooLarge_data()
    {
        // An empty path stands for the large file, which the test creates itself.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        // 3 GiB is 3 * 1024 = 3072 MB in the message.
        QTest::newRow("3 GiB file") << QString() << "Il file è troppo grande per essere un diagramma (3072 MB; al massimo 64 MB).";
        QTest::newRow("endless device") << "/dev/zero" << "/dev/zero non è un file normale.";
    }

    void openingRefusesWhatIsFarTooLarge()
    {
        QFETCH(QString, path);
        QFETCH(QString, text);
        if (path.isEmpty()) {
            path = dir.filePath(QStringLiteral("disco.json"));
            QFile image(path);
            // The shift is done in 64 bits because 3 << 30 = 3221225472 does not fit a 32-bit int.
            QVERIFY(image.open(QIODevice::WriteOnly) && image.resize(qint64(3) << 30)); // sparse: no disk used
        }
        // Reads the highest resident memory of this process so far, which Linux gives in kB: a
        // line with 204800 kB yields 200. Returns -1 when there is no such line, which the check
        // on `before` catches.
        auto peakMiB = [] {
            QFile status(QStringLiteral("/proc/self/status"));
            status.open(QIODevice::ReadOnly);
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("VmHWM:"))
                    return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
            }
            return -1LL;
        };
        QFile refs(QStringLiteral("/proc/self/clear_refs")); // the peak starts from here
        QVERIFY(refs.open(QIODevice::WriteOnly) && refs.write("5") == 1);
        // The write may still sit in the buffer; closing sends it to the kernel, so the peak is
        // reset before it is first read.
        refs.close();
        const qint64 before = peakMiB();
        QVERIFY(before > 0);

        Window win;
        DialogAnswerer answerer;
        QVERIFY(!win.w.openFile(path));
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Apertura fallita"));
        QCOMPARE(answerer.last().text, text);
        QCOMPARE(tabsOf(win.w)->count(), 1);
        // The window is built after `before` was taken, so its own memory counts as well; 512 MiB
        // leaves room for that and stays far below the 3 GiB file.
        QVERIFY2(peakMiB() - before < 512, qPrintable(QStringLiteral("%1 MiB more").arg(peakMiB() - before)));
    }

    void commandsWithoutADiagramDoNothing()
    {
        Window win;
        // The tab is unmodified, so it closes without a question and leaves a window with no
        // diagram at all.
        QVERIFY(win.w.closeTab(0));
        DialogAnswerer answerer;
        for (const char* name : {"template_flow", "addLineAction", "selectDiagramTool", "addMindTextBoxAction",
                                 "mindOrientationAction", "mindRulersAction", "mindGridAction", "mindBoldAction",
                                 "mindGrowTextAction", "mindTextColorAction"})
            win.action(name)->trigger();
        // With a diagram open, this button and the next one bring up a dialog; the count of 0
        // below shows that neither does so now.
        win.control<QToolButton>("shape_process")->click();
        win.control<QPushButton>("headerButton")->click();
        win.control<QComboBox>("rulerUnit")->setCurrentText(QStringLiteral("cm"));
        win.control<QSpinBox>("connectionWidth")->setValue(9);
        QCOMPARE(tabsOf(win.w)->count(), 0);
        QCOMPARE(answerer.count(), 0);
        // There is no tab 0 any more, so saving reports failure and does not ask for a file name.
        QVERIFY(!win.w.save(0, false));
    }
};

CORVALA_TEST_MAIN(TestDiagramWindow)
#include "tst_diagramwindow.moc"
