// Diagram templates laid over the sheet.
#include "diagrams/diagramconnector.h"
#include "diagrams/diagramtemplates.h"
#include "diagrams/diagramview.h"
#include "tests/support/testenvironment.h"

#include <QGraphicsScene>
#include <QtTest/QtTest>

// Inserts each diagram template into a fresh scene and compares the nodes and connectors it made
// with a table. A row lists the nodes in the order they are created, and its edges are pairs of
// indexes into that list, so reordering nodes means renumbering edges. The items are read back
// with itemsOf(), whose order must match creation order for these comparisons to work. Further
// tests cover a repeated insertion, the list of template keys and a null scene.
struct ExpectedNode
{
    QString key;
    QString text;
    QPointF pos;
};
using Nodes = QList<ExpectedNode>;
using Edges = QList<QPair<int, int>>;
// Makes the lists usable as test table columns, which are stored as QVariant. The aliases are
// needed because the comma inside QPair<int, int> would split the macro's argument.
Q_DECLARE_METATYPE(Nodes)
Q_DECLARE_METATYPE(Edges)

class TestDiagramTemplates : public QObject
{
    Q_OBJECT

private:
    // Ascending order puts the bottom item first, and siblings with equal z values come in the
    // order they were inserted. Connectors lie below the nodes and so come earlier in the scene's
    // list, but filtering by type keeps each kind in its own creation order.
    template<class T> static QList<T*> itemsOf(QGraphicsScene& scene)
    {
        QList<T*> found;
        for (QGraphicsItem* item : scene.items(Qt::AscendingOrder)) {
            if (auto* t = qgraphicsitem_cast<T*>(item))
                found.append(t);
        }
        return found;
    }

private slots:
    void eachTemplateBuildsItsDiagram_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("paper");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<Nodes>("nodes");
        QTest::addColumn<Edges>("edges");
        QTest::addColumn<int>("style");

        // A4 portrait: columns at 60, 317 and 574.
        QTest::newRow("flow") << "flow" << "A4" << false
                              << Nodes{{"terminal", "Inizio", {317, 110}}, {"process", "Processo", {317, 265}},
                                       {"decision", "Decisione", {317, 420}}, {"terminal", "Fine", {317, 575}}}
                              << Edges{{0, 1}, {1, 2}, {2, 3}} << 2;
        QTest::newRow("mindmap") << "mindmap" << "A4" << false
                                 << Nodes{{"terminal", "Idea centrale", {317, 310}}, {"process", "Tema 1", {60, 135}},
                                          {"process", "Tema 2", {574, 135}}, {"process", "Tema 3", {60, 490}},
                                          {"process", "Tema 4", {574, 490}}}
                                 << Edges{{0, 1}, {0, 2}, {0, 3}, {0, 4}} << 2;
        // Only the columns follow the paper; the y values equal those of the A4 row. The middle
        // column lies half way between the outer ones: (60 + 1367) / 2 = 713.5 here, and (60 +
        // 574) / 2 = 317 on A4.
        QTest::newRow("mindmap on A3 landscape")
            << "mindmap" << "A3" << true
            << Nodes{{"terminal", "Idea centrale", {713.5, 310}}, {"process", "Tema 1", {60, 135}},
                     {"process", "Tema 2", {1367, 135}}, {"process", "Tema 3", {60, 490}},
                     {"process", "Tema 4", {1367, 490}}}
            << Edges{{0, 1}, {0, 2}, {0, 3}, {0, 4}} << 2;
        QTest::newRow("org") << "org" << "A4" << false
                             << Nodes{{"terminal", "Direzione", {317, 125}}, {"process", "Reparto A", {60, 350}},
                                      {"process", "Reparto B", {317, 350}}, {"process", "Reparto C", {574, 350}}}
                             << Edges{{0, 1}, {0, 2}, {0, 3}} << 2;
        // The two branches meet again: nodes 1 and 2 both lead to node 3.
        QTest::newRow("decision") << "decision" << "A4" << false
                                  << Nodes{{"decision", "Condizione?", {317, 125}}, {"process", "Sì", {60, 350}},
                                           {"process", "No", {574, 350}}, {"terminal", "Risultato", {317, 570}}}
                                  << Edges{{0, 1}, {0, 2}, {1, 3}, {2, 3}} << 2;
        QTest::newRow("process") << "process" << "A4" << false
                                 << Nodes{{"input", "Input", {60, 300}}, {"process", "Elaborazione", {317, 300}},
                                          {"database", "Dati", {574, 300}}, {"document", "Output", {317, 520}}}
                                 << Edges{{0, 1}, {1, 2}, {1, 3}} << 2;
        // The only row that expects line style 0; the others expect 2.
        QTest::newRow("network without arrows")
            << "network" << "A4" << false
            << Nodes{{"connector", "Nodo centrale", {317, 305}}, {"connector", "Nodo A", {60, 125}},
                     {"connector", "Nodo B", {574, 125}}, {"connector", "Nodo C", {60, 505}},
                     {"connector", "Nodo D", {574, 505}}}
            << Edges{{0, 1}, {0, 2}, {0, 3}, {0, 4}} << 0;
        QTest::newRow("uml") << "uml" << "A4" << false
                             << Nodes{{"predefined", "Classe base", {317, 125}}, {"predefined", "Classe A", {60, 355}},
                                      {"predefined", "Classe B", {574, 355}}}
                             << Edges{{0, 1}, {0, 2}} << 2;
        // Shared by two rows, because an unknown key must give exactly the same diagram as the
        // blocks key.
        const Nodes blocks = {{"process", "Blocco A", {60, 300}}, {"process", "Blocco B", {317, 300}},
                              {"process", "Blocco C", {574, 300}}};
        QTest::newRow("blocks") << "blocks" << "A4" << false << blocks << Edges{{0, 1}, {1, 2}} << 2;
        QTest::newRow("unknown key gives blocks") << "gantt" << "A4" << false << blocks << Edges{{0, 1}, {1, 2}} << 2;
    }

    void eachTemplateBuildsItsDiagram()
    {
        QFETCH(QString, key);
        QFETCH(QString, paper);
        QFETCH(bool, landscape);
        QFETCH(Nodes, nodes);
        QFETCH(Edges, edges);
        QFETCH(int, style);

        QGraphicsScene scene;
        // The sheet has to be in the scene first: insertDiagramTemplate() is not told the paper,
        // yet its columns depend on it.
        addNewDiagramItems(&scene, paper, landscape);
        // Unusual colours and a width of 4 show that the caller's values reach the items.
        const QColor fill(QStringLiteral("#ffeedd"));
        const QColor line(QStringLiteral("#123456"));
        ShapeItem* first = insertDiagramTemplate(&scene, key, fill, line, 4);

        const QList<ShapeItem*> made = itemsOf<ShapeItem>(scene);
        // The sizes are checked before the loop, since made.at(i) needs a valid index.
        QCOMPARE(made.size(), nodes.size());
        for (int i = 0; i < nodes.size(); ++i) {
            ShapeItem* node = made.at(i);
            QCOMPARE(node->key(), nodes.at(i).key);
            QCOMPARE(node->pos(), nodes.at(i).pos);
            QCOMPARE(QSizeF(node->width(), node->height()), QSizeF(160, 70));
            QCOMPARE(node->fillColor(), fill);
            // Stops the test before the next lines use a null label.
            QVERIFY(node->labelBox());
            QCOMPARE(node->labelBox()->text()->toPlainText(), nodes.at(i).text);
            QCOMPARE(node->labelBox()->text()->defaultTextColor(), QColor(QStringLiteral("#173652")));
        }
        QCOMPARE(first, made.first());
        // The first node is the only selected item, so the other nodes and the connectors must be
        // left unselected.
        QCOMPARE(scene.selectedItems(), QList<QGraphicsItem*>{first});

        const QList<ConnectorItem*> lines = itemsOf<ConnectorItem>(scene);
        QCOMPARE(lines.size(), edges.size());
        for (int i = 0; i < edges.size(); ++i) {
            // From centre to centre of the nodes' handle-inclusive bounds.
            const QPointF a = nodes.at(edges.at(i).first).pos + QPointF(80, 27);
            const QPointF b = nodes.at(edges.at(i).second).pos + QPointF(80, 27);
            QCOMPARE(lines.at(i)->points(), (QList<QPointF>{a, b}));
            QCOMPARE(lines.at(i)->lineStyle(), style);
            QCOMPARE(lines.at(i)->lineColor(), line);
            QCOMPARE(lines.at(i)->lineWidth(), 4);
            // Below the default of 0, so the ends of a line that runs from centre to centre do not
            // cover items at that level.
            QCOMPARE(lines.at(i)->zValue(), -1.0);
            QVERIFY(lines.at(i)->flags() & QGraphicsItem::ItemIsSelectable);
        }
    }

    void insertingTwiceLaysACopyOnTop()
    {
        QGraphicsScene scene;
        addNewDiagramItems(&scene, "A4", false);
        insertDiagramTemplate(&scene, "flow", Qt::white, Qt::black, 2);
        insertDiagramTemplate(&scene, "flow", Qt::white, Qt::black, 2);
        const QList<ShapeItem*> nodes = itemsOf<ShapeItem>(scene);
        const QList<ConnectorItem*> lines = itemsOf<ConnectorItem>(scene);
        QCOMPARE(nodes.size(), 8);
        QCOMPARE(lines.size(), 6);
        // The second insertion follows the first in each list, so copy and original are 4 nodes
        // and 3 connectors apart. Equal positions show that a template takes no account of what is
        // already on the sheet.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(nodes.at(i + 4)->pos(), nodes.at(i)->pos());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(lines.at(i + 3)->points(), lines.at(i)->points());
        // The sheet, header and footer are still there.
        QCOMPARE(scene.items().size(), 3 + 8 * 2 /* nodes and labels */ + 8 /* label texts */ + 6);
        // Index 4 is the first node of the second copy, so a new insertion also clears the earlier
        // selection.
        QCOMPARE(scene.selectedItems(), QList<QGraphicsItem*>{nodes.at(4)});
    }

    void menuListsTheEightTemplates()
    {
        QStringList keys;
        for (const DiagramTemplateEntry& entry : diagramTemplates())
            keys.append(QString::fromLatin1(entry.key));
        // Compares the order as well as the keys, so moving an entry in the list fails here.
        QCOMPARE(keys, (QStringList{"flow", "mindmap", "org", "decision", "process", "network", "uml", "blocks"}));
        // Without a scene nothing can be inserted, and the result is null.
        QCOMPARE(insertDiagramTemplate(nullptr, "flow", Qt::white, Qt::black, 2), nullptr);
    }
};

CORVALA_TEST_MAIN(TestDiagramTemplates)
#include "tst_diagramtemplates.moc"
