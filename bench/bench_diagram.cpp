// A diagram of 5,000 nodes and 5,000 connectors: opening and saving it, one
// full repaint of its view, and dragging one node with 50 connectors ending
// on it.

#include "bench/benchmark.h"

#include "app/atomicwrite.h"
#include "diagrams/diagramconnector.h"
#include "diagrams/diagramfile.h"
#include "diagrams/diagramitems.h"
#include "diagrams/diagramshapes.h"
#include "diagrams/diagramview.h"
#include "suite/suitewindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

struct ShownDiagram
{
    DiagramScene scene;
    DiagramView view{&scene};
    ShownDiagram()
    {
        scene.setBackgroundBrush(QColor(QStringLiteral("#e9eef5")));
        addNewDiagramItems(&scene, QStringLiteral("A3"), false);
        view.resize(1100, 700);
        view.show();
        configureDiagramPage(&view, QStringLiteral("A3"), false);
    }
};

void processUntilIdle()
{
    bench::processUntilIdle(10);
}

using bench::median;

// The file of the diagram: nodes of every shape with labels spread over an A3
// sheet, connectors between neighbouring nodes as diagrams have them; 50
// connectors end on node 0.
QByteArray generatedDiagram()
{
    ShownDiagram d;
    QRandomGenerator random(5000);
    QList<ShapeItem*> nodes;
    const QList<ShapeCatalogueEntry>& catalogue = shapeCatalogue();
    for (int i = 0; i < 5000; ++i) {
        ShapeItem* node = makeShapeItem(QString::fromLatin1(catalogue.at(i % catalogue.size()).key),
                                        QColor(QStringLiteral("#e7f4ff")));
        d.scene.addItem(node);
        node->setPos(random.bounded(1000), random.bounded(1500));
        if (i % 50 == 0) // a few turned nodes, as diagrams have them
            node->setRotation(random.bounded(360));
        addNodeLabel(node, QStringLiteral("Nodo %1").arg(i), {});
        nodes.append(node);
    }
    nodes.first()->setPos(480, 700);
    const QList<QPointF> anchors = {{0, 0}, {160, 0}, {160, 70}, {0, 70}, {80, 0}, {160, 35}, {80, 70}, {0, 35}};
    // Nodes sorted by where they are, so that close indexes are close on the sheet.
    QList<ShapeItem*> byPlace = nodes;
    std::sort(byPlace.begin(), byPlace.end(), [](ShapeItem* a, ShapeItem* b) {
        return std::make_pair(int(a->y() / 150), a->x()) < std::make_pair(int(b->y() / 150), b->x());
    });
    const int first = int(byPlace.indexOf(nodes.first()));
    for (int i = 0; i < 5000; ++i) {
        const int from = i < 50 ? first : i;
        const int to = std::clamp(from + (i < 50 ? i - 25 : random.bounded(1, 12)), 0, 4999);
        const QPointF start = byPlace.at(from)->mapToScene(anchors.at(i % anchors.size()));
        const QPointF end = byPlace.at(to)->mapToScene(anchors.at((i / 8) % anchors.size()));
        QList<QPointF> points = {start, end};
        if (i % 3 == 0)
            points.insert(1, QPointF(start.x(), end.y()));
        d.scene.addItem(new ConnectorItem(points, i % 4, QColor(QStringLiteral("#4a74a0")), 1 + i % 4));
    }
    return writeDiagramFile(&d.view);
}

void sendMouse(QWidget* viewport, QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

} // namespace

CORVALA_BENCHMARK(diagram)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grande.cvd"));
    QString error;
    if (!writeFileAtomically(path, generatedDiagram(), &error))
        qFatal("cannot write the diagram: %s", qPrintable(error));
    processUntilIdle();

    // Opening through the window: reading the file, a new tab, its items.
    SuiteWindow window(SuiteMode::Ideaweb, nullptr);
    window.resize(1300, 900);
    window.show();
    processUntilIdle();
    auto* tabs = qobject_cast<QTabWidget*>(window.centralWidget());
    std::vector<double> opens;
    for (int run = 0; run < 3; ++run) {
        while (tabs->count() > 0)
            window.closeTab(0);
        processUntilIdle();
        QElapsedTimer timer;
        timer.start();
        if (!window.openFile(path))
            qFatal("the generated diagram did not open");
        opens.push_back(timer.nsecsElapsed() / 1e6);
        processUntilIdle();
    }
    report(QStringLiteral("diagram_5000_open"), median(opens), QStringLiteral("ms"));

    std::vector<double> saves;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        if (!window.save(tabs->currentIndex(), false))
            qFatal("the diagram was not saved");
        saves.push_back(timer.nsecsElapsed() / 1e6);
    }
    report(QStringLiteral("diagram_5000_save"), median(saves), QStringLiteral("ms"));

    QGraphicsView* view = window.diagramView();
    QWidget* viewport = view->viewport();
    viewport->repaint(); // the first repaint draws every node and text once
    std::vector<double> repaints;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        viewport->repaint();
        repaints.push_back(timer.nsecsElapsed() / 1e6);
    }
    report(QStringLiteral("diagram_5000_repaint"), median(repaints), QStringLiteral("ms"));

    // Drag node 0 (the last one read, so the topmost) by its middle.
    ShapeItem* node = nullptr;
    for (QGraphicsItem* item : view->scene()->items(Qt::DescendingOrder)) {
        if ((node = qgraphicsitem_cast<ShapeItem*>(item)))
            break;
    }
    const QPoint grab = view->mapFromScene(node->mapToScene(80, 60));
    sendMouse(viewport, QEvent::MouseButtonPress, grab, Qt::LeftButton);
    processUntilIdle();
    std::vector<double> steps;
    for (int i = 1; i <= 60; ++i) {
        QElapsedTimer timer;
        timer.start();
        sendMouse(viewport, QEvent::MouseMove, grab + QPoint(i * 2, i), Qt::LeftButton);
        processUntilIdle(); // the view repaints what the move exposed
        steps.push_back(timer.nsecsElapsed() / 1e6);
    }
    sendMouse(viewport, QEvent::MouseButtonRelease, grab + QPoint(120, 60), Qt::NoButton);
    report(QStringLiteral("diagram_drag_step"), median(steps), QStringLiteral("ms"));
}
