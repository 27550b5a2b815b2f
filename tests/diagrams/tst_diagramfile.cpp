// The diagram file: writing, reading with defaults and limits, round trips,
// and a table of damaged files.
#include "diagrams/diagramconnector.h"
#include "diagrams/diagramfile.h"
#include "diagrams/diagramitems.h"
#include "diagrams/diagramview.h"
#include "tests/pages/pagemediafixture.h"
#include "tests/support/nestedhtml.h"
#include "tests/support/testenvironment.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGraphicsTextItem>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTextCursor>
#include <QtTest/QtTest>

#include <cmath>
#include <memory>

namespace {

// A new diagram as a tab holds it: sheet, header and footer.
struct NewDiagram
{
    // Declared before the view because members are built in this order and destroyed in reverse:
    // the view takes the scene's address and must go first.
    DiagramScene scene;
    DiagramView view{&scene};
    NewDiagram()
    {
        // The sheet, header and footer are put in before the page is configured, with the same
        // paper and orientation in both calls; richDiagram keeps the same order.
        addNewDiagramItems(&scene, "A4", false);
        configureDiagramPage(&view, "A4", false);
    }
};

// Lists the items of one kind from the top of the stack down, so index 0 is the topmost. The cast
// compares type numbers, and child items are in the scene's list too, so asking for TextBoxItem
// returns node labels as well as free text boxes.
template<class T> QList<T*> itemsOf(const QGraphicsScene& scene)
{
    QList<T*> found;
    for (QGraphicsItem* item : scene.items(Qt::DescendingOrder)) {
        if (auto* t = qgraphicsitem_cast<T*>(item))
            found.append(t);
    }
    return found;
}

// Finds the header or footer by its tag. The result is null when no item has the tag or the tagged
// item is not a text item; the tests dereference it directly, so the diagram must already have its
// page items.
QGraphicsTextItem* pageText(const QGraphicsScene& scene, const QString& tag)
{
    for (QGraphicsItem* item : scene.items()) {
        if (diagramItemTag(item) == tag)
            return dynamic_cast<QGraphicsTextItem*>(item);
    }
    return nullptr;
}

// Reads bytes the way opening a file does; null when the file is refused.
std::unique_ptr<NewDiagram> open(const QByteArray& bytes, DiagramFileCheck* check = nullptr, QString* reason = nullptr)
{
    // The check fills local variables and the outcome is copied out before the refusal returns, so
    // a caller that gets null can still read the verdict and the reason.
    QJsonObject object;
    QString why;
    const DiagramFileCheck result = checkDiagramFile(bytes, &object, &why);
    if (check)
        *check = result;
    if (reason)
        *reason = why;
    if (result != DiagramFileCheck::Readable)
        return nullptr;
    // Building starts from an A4 portrait diagram that already has its sheet. An A3 landscape
    // result therefore has to come from the file and not from this starting state.
    auto diagram = std::make_unique<NewDiagram>();
    buildDiagram(object, &diagram->view);
    return diagram;
}

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson();
}

// A coordinate of exactly 1e6 passes: it is the value a far position is brought back to, as the
// "far position" row in readValues shows.
bool finite(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y()) && std::abs(p.x()) <= 1e6 && std::abs(p.y()) <= 1e6;
}

// Whatever the file held, what was built is within the editor's ranges.
void verifyWithinRanges(const NewDiagram& d)
{
    // A failed QVERIFY returns from this helper only. The calling test carries on with its next
    // statement, though the failure is still recorded.
    QVERIFY(d.view.rulerStep() >= 0.1 && d.view.rulerStep() <= 1000);
    QVERIFY(d.view.gridStep() >= 0.1 && d.view.gridStep() <= 1000);
    QVERIFY(diagramUnits().contains(d.view.rulerUnit()));
    QVERIFY(diagramUnits().contains(d.view.gridUnit()));
    const QString paper = d.view.property("paperFormat").toString();
    QVERIFY(paper == "A4" || paper == "A3");
    for (ShapeItem* node : itemsOf<ShapeItem>(d.scene)) {
        QVERIFY(finite(node->pos()));
        QVERIFY(std::isfinite(node->rotation()));
        // 45 by 35 is the smallest node the reader builds and 1e5 the longest side: a file asking
        // for 1e300 by -5 gives 100000 by 35.
        QVERIFY(node->width() >= 45 && node->width() <= 1e5);
        QVERIFY(node->height() >= 35 && node->height() <= 1e5);
        QVERIFY(node->fillColor().isValid());
        QVERIFY(!node->key().isEmpty());
        // A node read from a file must have a label box even if the file gave it none; the checks
        // after this one dereference it.
        QVERIFY(node->labelBox());
        // pointSize() is -1 for a font sized in pixels, so the lower bound also catches a label
        // whose size was not set in points.
        const int size = node->labelBox()->text()->font().pointSize();
        QVERIFY(size >= 1 && size <= 400);
        QVERIFY(finite(node->labelBox()->pos()));
    }
    for (ConnectorItem* connector : itemsOf<ConnectorItem>(d.scene)) {
        // Two points are the least that make a line; with fewer usable ones in the file the reader
        // falls back to x1, y1, x2 and y2.
        QVERIFY(connector->points().size() >= 2);
        for (const QPointF& p : connector->points())
            QVERIFY(finite(p));
        QVERIFY(connector->lineStyle() >= 0 && connector->lineStyle() <= 3);
        QVERIFY(connector->lineWidth() >= 1 && connector->lineWidth() <= 16);
        // A QRectF is valid only when both its width and height are positive. A connector whose
        // two points are both (0, 0), which readValues builds, must therefore still cover some
        // area.
        QVERIFY(connector->boundingRect().isValid());
    }
    for (TextBoxItem* box : itemsOf<TextBoxItem>(d.scene)) {
        QVERIFY(finite(box->pos()));
        // Width has both a lower and an upper limit, while the height need only be finite: a box
        // can grow taller than asked to hold its text.
        QVERIFY(box->rect().width() > 0 && box->rect().width() <= 1e5);
        QVERIFY(std::isfinite(box->rect().height()));
    }
}

} // namespace

// Qt Test runs each private slot once, or once for each row of the slot with the same name and
// "_data". No diagram is kept between runs: every test builds its own, either through the editor's
// classes or from bytes passed to the reader, so the tests can run singly and in any order.
class TestDiagramFile : public QObject
{
    Q_OBJECT

private:
    // One of everything the file keeps: every item kind, every sheet
    // setting, rich labels and text, stacking that differs from creation.
    static QByteArray richDiagram()
    {
        // The scene owns what is added to it, so the whole diagram is freed on return and only the
        // written bytes leave this function.
        DiagramScene scene;
        DiagramView view(&scene);
        addNewDiagramItems(&scene, "A3", true);
        configureDiagramPage(&view, "A3", true);
        // The settings from here on differ from those of a new diagram, which has steps of 10 mm
        // and hidden rulers and grid. One that was lost in writing or reading would come back as
        // its default and be noticed.
        view.setRuler(2.5, "cm");
        view.setGrid(15, "px");
        view.setRulersVisible(true);
        view.setGridVisible(true);
        pageText(scene, "header")->setPlainText(QStringLiteral("Progetto «Alfa»"));
        // Quotes and a tab have to be escaped in JSON, and the header's «» take more than one byte
        // in UTF-8, so both texts exercise the encoding.
        pageText(scene, "footer")->setPlainText(QStringLiteral("Pagina \"1\"\tfine"));

        ShapeItem* process = makeShapeItem("process", QColor("#e7f4ff"));
        scene.addItem(process);
        process->setPos(100, 120);
        // The label starts empty because its content is set as HTML straight afterwards; it is the
        // label with mixed bold and coloured text.
        TextBoxItem* rich = addNodeLabel(process, QString(), {});
        rich->text()->setHtml(QStringLiteral("<p>Avvio <b>rapido</b> <span style=\"color:#aa0000\">rosso</span></p>"));

        ShapeItem* decision = makeShapeItem("decision", QColor("#ffddcc"));
        scene.addItem(decision);
        decision->setPos(180, 150); // overlaps the process node, above it
        // damagedFiles_data searches the written file for this rotation as text, "37.5", to
        // replace it with an overflowing number. Change the two together, or that row silently
        // stops damaging anything.
        decision->setRotation(37.5);
        addNodeLabel(decision, QStringLiteral("Sì o no?"), {});

        // Built directly to get a size of its own with fractions, which must survive the file. The
        // width 200.5 is also text that damagedFiles_data searches for.
        ShapeItem* router = new ShapeItem("net_router", 200.5, 90.25, QColor("#ccffcc"));
        scene.addItem(router);
        router->setPos(600.25, 400);
        TextBoxItem* label = addNodeLabel(router, QStringLiteral("Router"),
                                          {{"labelFontSize", 18}, {"labelColor", "#334455"}});
        // The label is moved and turned relative to its node, so the labelBox object in the file
        // has values that differ from a label left in place.
        label->setPos(20, 30);
        label->setRotation(10);

        ShapeItem* unknown = makeShapeItem("star", QColor("#ffffff"));
        scene.addItem(unknown);
        unknown->setPos(900, 700);
        addNodeLabel(unknown, QStringLiteral("ignoto"), {});
        // Raising the first node makes stacking differ from creation. The z value 1 puts it above
        // the others, which share z 0 and stack with the latest added on top.
        process->setZValue(1); // brought forward: now above the decision

        // The three connectors differ in style, vertex count and width, and the last has the
        // greatest width allowed, 16. The middle one is at index 1 whether counted from the top or
        // the bottom.
        scene.addItem(new ConnectorItem({{10, 10}, {200, 40.5}}, 0, QColor("#4a74a0"), 2));
        scene.addItem(new ConnectorItem({{300, 300}, {350, 420}, {500, 420}, {520, 600}}, 3, QColor("#102030"), 9));
        scene.addItem(new ConnectorItem({{700, 100}, {800, 100}}, 1, QColor("#999999"), 16));

        auto* box = new TextBoxItem(300, 120, false);
        scene.addItem(box);
        box->setPos(1000, 200);
        box->setRotation(-15);
        box->text()->setHtml(QStringLiteral("<h3>Note</h3><ul><li>uno</li><li><i>due</i></li></ul>"));
        box->text()->setDefaultTextColor(QColor("#203040"));
        // A text box left without text, so the file also holds the empty case. Added last, it lies
        // above the rotated box and is written before it.
        auto* plain = new TextBoxItem(250, 105, false);
        scene.addItem(plain);
        plain->setPos(40, 900);
        return writeDiagramFile(&view);
    }

private slots:
    void newDiagramIsWrittenInTheDocumentedForm()
    {
        NewDiagram d;
        // The comparison is exact to the byte: keys in alphabetical order, four spaces of indent,
        // empty arrays over two lines, whole numbers without a decimal point, and a final newline.
        const QByteArray expected = "{\n"
                                    "    \"connections\": [\n"
                                    "    ],\n"
                                    "    \"footer\": \"\",\n"
                                    "    \"format\": \"Corvala+ Ideaweb\",\n"
                                    "    \"gridStep\": 10,\n"
                                    "    \"gridUnit\": \"mm\",\n"
                                    "    \"gridVisible\": false,\n"
                                    "    \"header\": \"\",\n"
                                    "    \"landscape\": false,\n"
                                    "    \"nodes\": [\n"
                                    "    ],\n"
                                    "    \"paper\": \"A4\",\n"
                                    "    \"rulerStep\": 10,\n"
                                    "    \"rulerUnit\": \"mm\",\n"
                                    "    \"rulersVisible\": false,\n"
                                    "    \"textBoxes\": [\n"
                                    "    ]\n"
                                    "}\n";
        QCOMPARE(writeDiagramFile(&d.view), expected);
    }

    void itemsAreWrittenTopmostFirst()
    {
        const QJsonObject file = QJsonDocument::fromJson(richDiagram()).object();
        const QJsonArray nodes = file.value("nodes").toArray();
        QCOMPARE(nodes.size(), 4);
        QStringList shapes;
        for (const QJsonValue& node : nodes)
            shapes.append(node.toObject().value("shape").toString());
        // The process comes first for its z value of 1; the rest share z 0 and follow from the
        // latest added to the earliest: star, net_router, decision.
        QCOMPARE(shapes, (QStringList{"process", "star", "net_router", "decision"}));
        const QJsonObject router = nodes.at(2).toObject();
        // Counting the keys catches one that is added or dropped, which the checks on single
        // values would miss.
        QCOMPARE(router.keys().size(), 12);
        QCOMPARE(router.value("width").toDouble(), 200.5);
        QCOMPARE(router.value("color").toString(), QStringLiteral("#ccffcc"));
        QCOMPARE(router.value("labelFontSize").toInt(), 18);
        QCOMPARE(router.value("labelColor").toString(), QStringLiteral("#334455"));
        QJsonObject labelBox = router.value("labelBox").toObject();
        // Height depends on the font's measurements on the machine, so it is taken out and given
        // only a lower bound; what remains can then be compared exactly.
        QVERIFY(labelBox.take("height").toDouble() >= 44); // 18 points may need more
        QCOMPARE(labelBox, (QJsonObject{{"x", 20}, {"y", 30}, {"width", 140}, {"rotation", 10}}));
        const QJsonObject arrow = file.value("connections").toArray().at(1).toObject();
        // keys() is sorted, so this is the complete set. The x1 to y2 keys that the reader accepts
        // as a fallback are not written.
        QCOMPARE(arrow.keys(), (QStringList{"color", "points", "type", "width"}));
        QCOMPARE(arrow.value("points").toArray().size(), 4);
        QCOMPARE(arrow.value("points").toArray().at(1).toArray(), (QJsonArray{350, 420}));
        // Index 1 is the box turned by -15 degrees, because the plain box was added after it and
        // lies on top.
        QCOMPARE(file.value("textBoxes").toArray().at(1).toObject().value("rotation").toDouble(), -15.0);
        QCOMPARE(file.value("paper").toString(), QStringLiteral("A3"));
        QCOMPARE(file.value("rulerUnit").toString(), QStringLiteral("cm"));
        QCOMPARE(file.value("rulerStep").toDouble(), 2.5);
        QCOMPARE(file.value("header").toString(), QStringLiteral("Progetto «Alfa»"));
    }

    void roundTripKeepsEverythingByteForByte()
    {
        const QByteArray first = richDiagram();
        auto reopened = open(first);
        QVERIFY(reopened);
        // Equal bytes show that writing and reading agree with each other, but a value lost the
        // same way on both sides would go unnoticed. That is why the items themselves are examined
        // next.
        const QByteArray second = writeDiagramFile(&reopened->view);
        QCOMPARE(QString::fromUtf8(second), QString::fromUtf8(first));

        // What was read is the diagram, not only its bytes.
        NewDiagram& d = *reopened;
        QCOMPARE(d.view.property("landscape").toBool(), true);
        // A3 is 420 by 297 mm. At 96 dots per inch that is 1587.4 by 1122.5, rounded to 1587 by
        // 1123, with the long side across because the sheet is landscape.
        QCOMPARE(diagramSheetRect(&d.scene), QRectF(0, 0, 1587, 1123));
        QVERIFY(d.view.rulersVisible() && d.view.gridVisible());
        // The sheet item reports a grid step as well as the view, so the value read has to reach
        // both.
        QCOMPARE(qgraphicsitem_cast<PageItem*>(itemsOf<PageItem>(d.scene).first())->gridStep(), 15.0);
        QCOMPARE(pageText(d.scene, "footer")->toPlainText(), QStringLiteral("Pagina \"1\"\tfine"));
        const QList<ShapeItem*> nodes = itemsOf<ShapeItem>(d.scene);
        // Indexes count from the top, as in the file: 0 is the process and 3 the decision, the
        // lowest of the four.
        QCOMPARE(nodes.at(0)->key(), QStringLiteral("process"));
        QCOMPARE(nodes.at(3)->rotation(), 37.5);
        QCOMPARE(nodes.at(0)->labelBox()->text()->toPlainText(), QStringLiteral("Avvio rapido rosso"));
        // The process node still covers the decision where they overlap.
        QList<ShapeItem*> hit;
        // The point (245, 182) lies inside both nodes even with the decision turned by 37.5
        // degrees. Testing against item shapes, not bounding rectangles, makes the hit depend on
        // the drawn outlines.
        for (QGraphicsItem* item : d.scene.items(QPointF(245, 182), Qt::IntersectsItemShape, Qt::DescendingOrder)) {
            // The sheet lies under the point too, and labels may, so only shapes are kept before
            // the order is compared.
            if (auto* node = qgraphicsitem_cast<ShapeItem*>(item))
                hit.append(node);
        }
        QCOMPARE(hit, (QList<ShapeItem*>{nodes.at(0), nodes.at(3)}));
        QCOMPARE(itemsOf<ConnectorItem>(d.scene).size(), 3);
        QCOMPARE(itemsOf<ConnectorItem>(d.scene).at(1)->lineStyle(), 3);
        QCOMPARE(itemsOf<ConnectorItem>(d.scene).at(1)->pen().style(), Qt::DashLine);
        // With the item at the origin its points are scene coordinates. Any other position would
        // shift the drawn line away from the points in the file.
        QCOMPARE(itemsOf<ConnectorItem>(d.scene).at(1)->pos(), QPointF(0, 0));
    }

    void emptyObjectIsANewSheet()
    {
        // An object with no keys is accepted and gets every default, whereas an object holding
        // only another program's keys is refused, as a row of refusedFiles shows.
        auto d = open("{}");
        QVERIFY(d);
        QCOMPARE(d->view.property("paperFormat").toString(), QStringLiteral("A4"));
        QCOMPARE(d->view.property("landscape").toBool(), false);
        QVERIFY(!d->view.rulersVisible() && !d->view.gridVisible());
        QCOMPARE(d->view.rulerUnit(), QStringLiteral("mm"));
        QCOMPARE(d->view.gridStep(), 10.0);
        // The three are the sheet, the header and the footer; building must not add a second set
        // to those already in the scene.
        QCOMPARE(d->scene.items().size(), 3);
        NewDiagram fresh;
        QCOMPARE(writeDiagramFile(&d->view), writeDiagramFile(&fresh.view));
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("check");
        QTest::addColumn<QString>("reason");
        // The two refusals differ in what they tell: NotJson comes with an empty reason,
        // Unreadable with a sentence to show the user.
        const int notJson = int(DiagramFileCheck::NotJson);
        const int unreadable = int(DiagramFileCheck::Unreadable);
        // An array is valid JSON but has no object at its top, so it counts as NotJson. The bytes
        // are wrapped in QByteArray because Qt Test turns a bare literal into a QString, which
        // would not match the column's type.
        QTest::newRow("array") << QByteArray("[]") << notJson << "";
        QTest::newRow("text") << QByteArray("nodes: 3") << notJson << "";
        QTest::newRow("empty file") << QByteArray() << notJson << "";
        QTest::newRow("another program's JSON") << QByteArray("{\"name\": \"pacchetto\", \"version\": 2}")
                                                << unreadable << "Il file non contiene un diagramma Ideaweb.";
        // Five times the limit of 20000 objects; the reason must state both numbers.
        QJsonArray many;
        for (int i = 0; i < 100000; ++i)
            many.append(QJsonObject{{"shape", "process"}});
        QTest::newRow("100,000 nodes") << json({{"nodes", many}}) << unreadable
                                       << "Il diagramma contiene troppi oggetti (100000; al massimo 20000).";
        QJsonArray points;
        for (int i = 0; i < 10000; ++i)
            points.append(QJsonArray{i, i});
        // Vertices are counted over all connectors together. Each has 10000, so 20 would reach
        // exactly 200000 and the 21st takes the total to 210000, past the limit.
        QJsonArray heavy;
        for (int i = 0; i < 21; ++i)
            heavy.append(QJsonObject{{"points", points}});
        QTest::newRow("too many vertices") << json({{"connections", heavy}}) << unreadable
                                           << "Le linee del diagramma hanno troppi vertici (210000; al massimo 200000).";
        // Tables have a much lower limit than other elements, 10 levels against 1000, so 24 nested
        // tables are refused with this reason although they are few elements.
        const QString deepTables =
            "Il diagramma contiene tabelle annidate oltre 10 livelli: non si può aprire senza bloccare la suite.";
        const QString deepElements =
            "Il diagramma contiene elementi annidati oltre 1000 livelli: non si può aprire senza bloccare la suite.";
        using corvala::test::Nesting;
        using corvala::test::nestedHtml;
        QTest::newRow("text box of 24 nested tables")
            << json({{"textBoxes", QJsonArray{QJsonObject{{"html", nestedHtml(Nesting::Tables, 24)}}}}})
            << unreadable << deepTables;
        QTest::newRow("label of 24 nested tables")
            << json({{"nodes", QJsonArray{QJsonObject{{"shape", "process"},
                                                      {"labelHtml", nestedHtml(Nesting::Tables, 24)}}}}})
            << unreadable << deepTables;
        // The node has no shape here, which alone would be no ground for refusal: its label is
        // examined all the same.
        QTest::newRow("label of 5000 nested lists")
            << json({{"nodes", QJsonArray{QJsonObject{{"labelHtml", nestedHtml(Nesting::Lists, 5000)}}}}})
            << unreadable << deepElements;
        QTest::newRow("text box of 200000 nested divs")
            << json({{"textBoxes", QJsonArray{QJsonObject{{"html", nestedHtml(Nesting::Divisions, 200000)}}}}})
            << unreadable << deepElements;
        // Spaces are not JSON, yet the expected verdict is Unreadable, so the size has to be
        // tested before parsing. The file is one byte over the limit, which is why both figures in
        // the reason read 64 MB.
        QTest::newRow("too large") << QByteArray(MaximumDiagramFileBytes + 1, ' ') << unreadable
                                   << "Il file è troppo grande per essere un diagramma (64 MB; al massimo 64 MB).";
    }

    void refusedFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, check);
        QFETCH(QString, reason);
        // Left unset because open() writes it before any return when given a pointer.
        DiagramFileCheck result;
        QString why;
        QVERIFY(!open(bytes, &result, &why));
        QCOMPARE(int(result), check);
        QCOMPARE(why, reason);
    }

    // The text of boxes and labels is HTML a file may nest to any depth:
    // what lays out quickly is built, the rest refused naming the file, and
    // nothing freezes or crashes.
    void nestedTextIsBuiltOrRefused_data()
    {
        // The enumeration travels as an int, which needs no metatype registration, and is cast
        // back when the row is run.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("fits");
        for (const corvala::test::NestingCase& c : corvala::test::nestingCases())
            QTest::newRow(c.name.constData()) << int(c.kind) << c.depth << c.fits;
    }

    void nestedTextIsBuiltOrRefused()
    {
        QFETCH(int, kind);
        QFETCH(int, depth);
        QFETCH(bool, fits);
        const QString html = corvala::test::nestedHtml(corvala::test::Nesting(kind), depth);
        // The same HTML goes into a text box and a node's label, so one row covers both places
        // where a file can hold it.
        const QByteArray bytes = json({{"textBoxes", QJsonArray{QJsonObject{{"html", html}}}},
                                       {"nodes", QJsonArray{QJsonObject{{"labelHtml", html}}}}});
        QElapsedTimer timer;
        timer.start();
        QJsonObject object;
        QString reason;
        // The check is called directly because open() passes no path. The content comes from the
        // bytes; the path serves to name the file in the reason.
        const DiagramFileCheck check = checkDiagramFile(bytes, &object, &reason, "/tmp/annidato.cvd");
        QCOMPARE(check == DiagramFileCheck::Readable, fits);
        if (fits) {
            NewDiagram d;
            buildDiagram(object, &d.view);
            // Painting the view forces the text to be laid out, which is where deep nesting costs
            // time. Without it the timer could miss that cost.
            d.view.grab();
            const QList<TextBoxItem*> boxes = itemsOf<TextBoxItem>(d.scene);
            // Two, from one text box and one node, because the node's label is a TextBoxItem as
            // well.
            QCOMPARE(boxes.size(), 2);
            for (TextBoxItem* box : boxes)
                QVERIFY(box->text()->toPlainText().contains("testo"));
        } else {
            QVERIFY2(reason.contains("annidato.cvd"), qPrintable(reason));
        }
        QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
    }

    // Text crafted to read otherwise in a scan of its own than in the
    // toolkit's reader, as a text box's HTML and as a node's label: the file
    // is refused naming the file, before anything reads the text into a
    // document that a layout or the reader's own slowness would freeze.
    void hostileTextIsRefused_data()
    {
        QTest::addColumn<bool>("label");
        QTest::addColumn<QString>("html");
        for (const corvala::test::HostileHtml& c : corvala::test::hostileHtmlCases()) {
            // The joined name is a temporary that lasts until the end of the statement; that is
            // long enough, since newRow copies it.
            QTest::newRow(("text box, " + c.name).constData()) << false << c.html;
            QTest::newRow(("label, " + c.name).constData()) << true << c.html;
        }
    }

    void hostileTextIsRefused()
    {
        QFETCH(bool, label);
        QFETCH(QString, html);
        // The text goes into one place per row, unlike in the nesting test, so a refusal shows
        // that this very place was examined.
        const QByteArray bytes = label ? json({{"nodes", QJsonArray{QJsonObject{{"labelHtml", html}}}}})
                                       : json({{"textBoxes", QJsonArray{QJsonObject{{"html", html}}}}});
        QElapsedTimer timer;
        timer.start();
        QJsonObject object;
        QString reason;
        const DiagramFileCheck check = checkDiagramFile(bytes, &object, &reason, "/tmp/ostile.cvd");
        // Text that passes the check is built and painted before anything is asserted, so the time
        // measured includes what accepting it would cost.
        if (check == DiagramFileCheck::Readable) {
            NewDiagram d;
            buildDiagram(object, &d.view);
            d.view.grab();
        }
        // The timer cannot interrupt a hang; it is read once the work has ended. It comes before
        // the verdict so that slowness is reported first.
        QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(check, DiagramFileCheck::Unreadable);
        QVERIFY2(reason.contains("ostile.cvd"), qPrintable(reason));
    }

    // A picture named by the text of a box or a label is read as a page's
    // is: from a regular file only, so a pipe cannot block the window nor a
    // device fill the memory.
    void picturesOfTextAreReadOnlyFromRegularFiles_data()
    {
        QTest::addColumn<bool>("label");
        QTest::addColumn<QString>("source");  // "pipe", "regular" or a path
        QTest::newRow("text box, pipe") << false << "pipe";
        QTest::newRow("label, pipe") << true << "pipe";
        QTest::newRow("text box, device") << false << "/dev/zero";
        QTest::newRow("label, folder") << true << "/";
        QTest::newRow("text box, regular file") << false << "regular";
        QTest::newRow("label, regular file") << true << "regular";
    }

    void picturesOfTextAreReadOnlyFromRegularFiles()
    {
        QFETCH(bool, label);
        QFETCH(QString, source);
        // Declared before the pipe's writer, so the folder is still there when the writer is
        // destroyed, even if a check returns early.
        QTemporaryDir dir;
        QImage picture(6, 5, QImage::Format_ARGB32);
        picture.fill(Qt::blue);
        // The encoded picture is what the pipe offers. If the pipe were read, the result would be
        // a valid image of 6 by 5, which the last checks can recognise.
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
        // Optional, so that only the pipe rows create a pipe and its writer; in the device and
        // folder rows the path is the source itself.
        std::optional<corvala::test::PicturePipe> writer;
        QString path = source;
        if (source == "pipe") {
            path = dir.filePath("tubo.png");
            writer.emplace(path, png);
            QVERIFY(writer->isMade());
        } else if (source == "regular") {
            path = dir.filePath("vera.png");
            QVERIFY(picture.save(path));
        }
        const QString html = "<p><img src=\"" + path.toHtmlEscaped() + "\"/> testo</p>";
        const QJsonObject file = label ? QJsonObject{{"nodes", QJsonArray{QJsonObject{{"labelHtml", html}}}}}
                                       : QJsonObject{{"textBoxes", QJsonArray{QJsonObject{{"html", html}}}}};
        // A picture that cannot be used is no reason to refuse the file: the diagram opens in
        // every row, and only the image shown differs.
        auto d = open(json(file));
        QVERIFY(d);
        d->view.grab();
        const QList<TextBoxItem*> boxes = itemsOf<TextBoxItem>(d->scene);
        QCOMPARE(boxes.size(), 1);
        QTextDocument* document = boxes.first()->text()->document();
        // resource() returns the image the document holds under this URL, or has the document load
        // it if there is none yet, so the answer comes through the document's own loading.
        const QImage shown = document->resource(QTextDocument::ImageResource, QUrl(path)).value<QImage>();
        // The writer is ended before the results are judged, while its folder still exists.
        writer.reset();
        if (source == "regular") {
            QCOMPARE(shown.size(), QSize(6, 5));
        } else {
            QVERIFY2(shown.size() != QSize(6, 5), "the pipe was read");
            // An empty image would also differ in size, so the placeholder for a missing picture
            // is asked for explicitly.
            QVERIFY(isMissingPicture(shown));
        }
    }

    void readValues_data()
    {
        // Each row gives a file, the name of the property to look at and its expected value;
        // readValues picks the property by comparing that name.
        QTest::addColumn<QJsonObject>("file");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QVariant>("expected");

        // These wrap one object in the array it belongs to, leaving every other key of the file
        // out and so at its default.
        const auto connection = [](const QJsonObject& c) { return QJsonObject{{"connections", QJsonArray{c}}}; };
        const auto node = [](const QJsonObject& n) { return QJsonObject{{"nodes", QJsonArray{n}}}; };
        using Points = QList<QPointF>;
        // A single point makes no line, so the list is dropped as a whole and the line runs from
        // (5, 5) to (50, 50).
        QTest::newRow("one point falls back to x1..y2")
            << connection({{"points", QJsonArray{QJsonArray{0, 0}}}, {"x1", 5}, {"y1", 5}, {"x2", 50}, {"y2", 50}})
            << "points" << QVariant::fromValue(Points{{5, 5}, {50, 50}});
        QTest::newRow("no points at all") << connection({}) << "points"
                                          << QVariant::fromValue(Points{{0, 0}, {0, 0}});
        // Only arrays of exactly two entries count: [3], "a" and [4, 5, 6] are skipped. In ["x",
        // 8] the entry that is no number reads as 0, giving (0, 8), so three points remain.
        QTest::newRow("malformed points are skipped")
            << connection({{"points", QJsonArray{QJsonArray{1, 2}, QJsonArray{3}, "a", QJsonArray{4, 5, 6},
                                                 QJsonArray{"x", 8}, QJsonArray{7, 8}}}})
            << "points" << QVariant::fromValue(Points{{1, 2}, {0, 8}, {7, 8}});
        // An unknown style becomes 0 and is not moved to the nearest style, 3, because styles are
        // choices. Widths are amounts, so 99 becomes 16 and 0 becomes 1.
        QTest::newRow("style out of range") << connection({{"type", 7}}) << "type" << QVariant(0);
        QTest::newRow("width above 16") << connection({{"width", 99}}) << "width" << QVariant(16);
        QTest::newRow("width 0") << connection({{"width", 0}}) << "width" << QVariant(1);
        QTest::newRow("connector colour that is none") << connection({{"color", "blu"}}) << "connectorColor"
                                                       << QVariant(QColor("#4a74a0"));
        QTest::newRow("small node") << node({{"width", 10}, {"height", 10}}) << "size" << QVariant(QSizeF(45, 35));
        QTest::newRow("node size taken as read") << node({{"width", 300.5}, {"height", 90}}) << "size"
                                                 << QVariant(QSizeF(300.5, 90));
        QTest::newRow("huge node") << node({{"width", 1e300}, {"height", -5}}) << "size"
                                   << QVariant(QSizeF(1e5, 35));
        QTest::newRow("missing shape is a process") << node({}) << "shape" << QVariant("process");
        // "header" and "nodeLabel" are tags of items the editor makes itself. A node that kept one
        // could be taken for that item in a search by tag such as pageText.
        QTest::newRow("reserved shape is a process") << node({{"shape", "header"}}) << "shape" << QVariant("process");
        QTest::newRow("label box tag is a process") << node({{"shape", "nodeLabel"}}) << "shape"
                                                    << QVariant("process");
        QTest::newRow("unknown shape is kept") << node({{"shape", "hexagon"}}) << "shape" << QVariant("hexagon");
        // Plain labels are not interpreted, so the tags appear as typed.
        QTest::newRow("label as plain text") << node({{"label", "<b>uno</b>"}}) << "label" << QVariant("<b>uno</b>");
        // The presence of labelHtml decides, not its content: an empty string still takes
        // precedence over label.
        QTest::newRow("empty label HTML wins") << node({{"label", "uno"}, {"labelHtml", ""}}) << "label"
                                               << QVariant("");
        // Neither three nor six digits follow the sign, so this is no colour and the default fill
        // is used.
        QTest::newRow("fill that is no colour") << node({{"color", "#12"}}) << "fill" << QVariant(QColor("#e7f4ff"));
        QTest::newRow("far position") << node({{"x", 1e300}, {"y", -1e300}}) << "pos"
                                      << QVariant(QPointF(1e6, -1e6));
        QTest::newRow("label font size 0") << node({{"labelFontSize", 0}}) << "labelFontSize" << QVariant(1);
        // QSizeF serves here only as a pair, ruler step then grid step; both values are too small
        // and rise to 0.1.
        QTest::newRow("zero steps") << QJsonObject{{"rulerStep", 0}, {"gridStep", -3}} << "steps"
                                    << QVariant(QSizeF(0.1, 0.1));
        // A number out of range goes to the nearest limit, 1000, while a value of the wrong type
        // gives the default, 10.
        QTest::newRow("huge steps") << QJsonObject{{"rulerStep", 1e9}, {"gridStep", "fine"}} << "steps"
                                    << QVariant(QSizeF(1000, 10));
        QTest::newRow("unknown units") << QJsonObject{{"rulerUnit", "in"}, {"gridUnit", 3}} << "units"
                                       << QVariant(QStringList{"mm", "mm"});
        // Paper names are case sensitive, and a string does not count as true, so both fall back:
        // A4 and portrait.
        QTest::newRow("paper names") << QJsonObject{{"paper", "a3"}, {"landscape", "yes"}} << "paper"
                                     << QVariant("A4 false");
        QTest::newRow("A3 landscape") << QJsonObject{{"paper", "A3"}, {"landscape", true}} << "paper"
                                      << QVariant("A3 true");
        QTest::newRow("header text") << QJsonObject{{"header", "Titolo"}, {"footer", 5}} << "pageTexts"
                                     << QVariant(QStringList{"Titolo", ""});
    }

    void readValues()
    {
        QFETCH(QJsonObject, file);
        QFETCH(QString, what);
        QFETCH(QVariant, expected);

        auto d = open(json(file));
        QVERIFY(d);
        verifyWithinRanges(*d);
        const QList<ShapeItem*> nodes = itemsOf<ShapeItem>(d->scene);
        const QList<ConnectorItem*> connectors = itemsOf<ConnectorItem>(d->scene);
        // A name that matches no branch leaves this invalid, which equals none of the expected
        // values, so a misspelt row fails instead of passing unnoticed.
        QVariant got;
        if (what == "points")
            got = QVariant::fromValue(connectors.value(0)->points());
        else if (what == "type")
            got = connectors.value(0)->lineStyle();
        else if (what == "width")
            got = connectors.value(0)->lineWidth();
        else if (what == "connectorColor")
            got = connectors.value(0)->lineColor();
        else if (what == "size")
            got = QSizeF(nodes.value(0)->width(), nodes.value(0)->height());
        else if (what == "shape")
            got = nodes.value(0)->key();
        else if (what == "label")
            got = nodes.value(0)->labelBox()->text()->toPlainText();
        else if (what == "fill")
            got = nodes.value(0)->fillColor();
        else if (what == "pos")
            got = nodes.value(0)->pos();
        else if (what == "labelFontSize")
            got = nodes.value(0)->labelBox()->text()->font().pointSize();
        else if (what == "steps")
            got = QSizeF(d->view.rulerStep(), d->view.gridStep());
        else if (what == "units")
            got = QStringList{d->view.rulerUnit(), d->view.gridUnit()};
        else if (what == "paper")
            got = d->view.property("paperFormat").toString() + ' '
                  + (d->view.property("landscape").toBool() ? "true" : "false");
        else if (what == "pageTexts")
            got = QStringList{pageText(d->scene, "header")->toPlainText(), pageText(d->scene, "footer")->toPlainText()};
        QCOMPARE(got, expected);
        if (what == "shape") // the key a node was read with is the key it is saved with
            QCOMPARE(diagramItemTag(nodes.value(0)), expected.toString());
    }

    void unlabelledNodeGainsAStableLabel()
    {
        NewDiagram d;
        ShapeItem* node = makeShapeItem("terminal", QColor("#e7f4ff"));
        d.scene.addItem(node);
        const QByteArray first = writeDiagramFile(&d.view);
        // The key must be present with an empty object; an absent key would give an undefined
        // value, which does not compare equal.
        QCOMPARE(QJsonDocument::fromJson(first).object().value("nodes").toArray().at(0).toObject().value("labelBox"),
                 QJsonValue(QJsonObject()));
        // Reading gives the node a label, so the second file may differ from the first. Stability
        // is therefore required from the second file to the third.
        auto second = open(first);
        QVERIFY(itemsOf<ShapeItem>(second->scene).first()->labelBox());
        const QByteArray secondBytes = writeDiagramFile(&second->view);
        auto third = open(secondBytes);
        QCOMPARE(writeDiagramFile(&third->view), secondBytes);
    }

    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = richDiagram();
        // A constant seed gives the same mutations in every run, so a failing row can be repeated.
        // All rows draw from the one generator, so a change to an early row alters those after it.
        QRandomGenerator random(20240515);

        for (int i = 0; i < 48; ++i) {
            // Cuts are evenly spaced from 0, the empty file, to just short of the end: 4800 bytes
            // would be cut at 0, 100 and so on up to 4700. The product is computed in 64 bits so
            // it cannot overflow.
            const int at = int(qint64(good.size()) * i / 48);
            QTest::addRow("cut at %d", at) << good.left(at);
        }
        for (int i = 0; i < 60; ++i) {
            QByteArray mutated = good;
            // One to four bytes are replaced, by row: row 5 gets 1 + 5 % 4 = 2. A draw may leave
            // the file readable, and damagedFiles accepts either outcome.
            for (int flips = 0; flips < 1 + i % 4; ++flips)
                mutated[random.bounded(int(mutated.size()))] = char(random.bounded(256));
            QTest::addRow("mutation %d", i) << mutated;
        }

        const QJsonObject sample = QJsonDocument::fromJson(good).object();
        // The numbers are the right type for many keys and test the ranges instead: negative,
        // zero, near the largest double, and 1e-320, which is too small for full precision.
        const QList<QJsonValue> wrongValues = {QJsonValue(), true, -1, 0, 1e308, -1e308, 1e-320, "x",
                                               QJsonArray{1, 2}, QJsonObject{{"a", 1}}};
        // Every key of every kind of object, given every wrong type.
        const QStringList nested = {"nodes", "connections", "textBoxes"};
        for (const QString& key : sample.keys()) {
            for (int v = 0; v < wrongValues.size(); ++v) {
                QJsonObject file = sample;
                file.insert(key, wrongValues.at(v));
                QTest::addRow("%s = value %d", qPrintable(key), v) << json(file);
            }
        }
        for (const QString& array : nested) {
            // The first item of each array serves as the pattern, so its keys decide which rows
            // are made; an empty array in richDiagram would leave that kind untested.
            const QJsonObject first = sample.value(array).toArray().at(0).toObject();
            for (const QString& key : first.keys()) {
                for (int v = 0; v < wrongValues.size(); ++v) {
                    QJsonObject item = first;
                    item.insert(key, wrongValues.at(v));
                    QJsonObject file = sample;
                    // The wrong value also stands as a second entry beside the altered item, so
                    // the reader meets array entries that are not objects at all.
                    file.insert(array, QJsonArray{item, wrongValues.at(v)});
                    QTest::addRow("%s.%s = value %d", qPrintable(array), qPrintable(key), v) << json(file);
                }
            }
        }
        // The loop above replaces labelBox as a whole; this one keeps it an object and damages one
        // number inside it at a time.
        for (const char* key : {"x", "y", "width", "height", "rotation"}) {
            for (int v = 0; v < wrongValues.size(); ++v) {
                QJsonObject node = sample.value("nodes").toArray().at(0).toObject();
                QJsonObject box = node.value("labelBox").toObject();
                box.insert(QLatin1String(key), wrongValues.at(v));
                node.insert("labelBox", box);
                QTest::addRow("labelBox.%s = value %d", key, v) << json({{"nodes", QJsonArray{node}}});
            }
        }
        // Numbers the JSON parser itself turns into infinities.
        QByteArray overflow = good;
        // Edited into the text because QJsonDocument writes an infinite number as null. 1e400 is
        // beyond the largest double, about 1.8e308.
        overflow.replace("\"rotation\": 37.5", "\"rotation\": 1e400");
        overflow.replace("\"width\": 200.5", "\"width\": -1e400");
        QTest::newRow("overflowing numbers") << overflow;
        QJsonArray points;
        // The remainders scatter the points within 800 by 1100: point 801 is at (1, 107), since
        // 5607 % 1100 is 107.
        for (int i = 0; i < 10000; ++i)
            points.append(QJsonArray{i % 800, (i * 7) % 1100});
        QTest::newRow("connector of 10,000 points")
            << json({{"connections", QJsonArray{QJsonObject{{"points", points}, {"type", 3}}}}});
        QTest::newRow("connector of no points") << json({{"connections", QJsonArray{QJsonObject{{"points", QJsonArray{}}}}}});
        // This must end in a refusal without exhausting the stack. Even if it were parsed, the top
        // level is an array, which is NotJson.
        QTest::newRow("deeply nested") << QByteArray(5000, '[') + QByteArray(5000, ']');
    }

    void damagedFiles()
    {
        QFETCH(QByteArray, bytes);
        DiagramFileCheck check;
        QString reason;
        auto d = open(bytes, &check, &reason);
        // Refusal is a valid outcome for any row, provided that an Unreadable file comes with a
        // reason.
        if (!d) {
            QVERIFY(check == DiagramFileCheck::NotJson || !reason.isEmpty());
            return;
        }
        verifyWithinRanges(*d);
        // What was read can be written and read again to the same diagram.
        const QByteArray saved = writeDiagramFile(&d->view);
        auto again = open(saved);
        QVERIFY(again);
        QCOMPARE(writeDiagramFile(&again->view), saved);
    }
};

// Q_OBJECT is used in a source file here, so the .moc file included after this line must be
// compiled with it; without it the class's meta-object would be missing at link time.
CORVALA_TEST_MAIN(TestDiagramFile)
#include "tst_diagramfile.moc"
