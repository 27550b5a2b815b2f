// How diagram items reach the screen: nodes drawn through their image with
// their label, lines simplified when the view is far away, and every change
// of look repainted, none left stale.
#include "diagrams/diagramconnector.h"
#include "diagrams/diagramdrawingcache.h"
#include "diagrams/diagramitems.h"
#include "diagrams/diagramview.h"
#include "tests/support/testenvironment.h"
#include "tst_diagramsupport.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionGraphicsItem>
#include <QStyleHints>
#include <QTextCursor>
#include <QWindow>
#include <QtTest/QtTest>

#include <functional>

using diagramtest::Diagram;

namespace {

void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// What the view shows, read from its window's backing store: only what the
// repaints since the window appeared have put there.
QImage onScreen(QGraphicsView& view)
{
    settle();
    QWidget* viewport = view.viewport();
    QWidget* window = viewport->window();
    const QPoint at = viewport->mapTo(window, QPoint(0, 0));
    return window->windowHandle()->screen()->grabWindow(window->winId(), at.x(), at.y(), viewport->width(),
                                                        viewport->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The view's items drawn one by one straight onto an image, at exactly the
// view's transform and for no widget, the way a printer gets them: none
// draws through an image, none is simplified for being far away.
QImage drawnDirectly(QGraphicsView& view)
{
    QImage image(view.viewport()->size(), QImage::Format_RGB32);
    image.fill(view.viewport()->palette().color(view.viewport()->backgroundRole()));
    QPainter painter(&image);
    painter.setRenderHints(view.renderHints());
    for (QGraphicsItem* item : view.scene()->items(Qt::AscendingOrder)) {
        if (!item->isVisible() || (item->flags() & QGraphicsItem::ItemHasNoContents))
            continue;
        QStyleOptionGraphicsItem option;
        option.state = QStyle::State_Enabled;
        if (item->isSelected())
            option.state |= QStyle::State_Selected;
        if (item->hasFocus())
            option.state |= QStyle::State_HasFocus;
        option.exposedRect = item->boundingRect();
        option.rect = option.exposedRect.toRect();
        painter.save();
        painter.setWorldTransform(item->deviceTransform(view.viewportTransform()));
        item->paint(&painter, &option, nullptr);
        painter.restore();
    }
    return image;
}

// Pixels whose colours differ by more than `tolerance` (of 255) in a channel;
// images of different sizes differ everywhere.
int differing(const QImage& a, const QImage& b, int tolerance)
{
    if (a.size() != b.size())
        return std::max(a.width() * a.height(), b.width() * b.height());
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (std::abs(qRed(pa[x]) - qRed(pb[x])) > tolerance || std::abs(qGreen(pa[x]) - qGreen(pb[x])) > tolerance
                || std::abs(qBlue(pa[x]) - qBlue(pb[x])) > tolerance)
                ++count;
        }
    }
    return count;
}

// The largest difference of mean grey between `a` and `b` over squares of
// `block` pixels: small shifts of edges average out, a line missing or
// drawn elsewhere does not.
int blockDifference(const QImage& a, const QImage& b, int block)
{
    int worst = 0;
    for (int y = 0; y + block <= a.height(); y += block) {
        for (int x = 0; x + block <= a.width(); x += block) {
            int sum = 0;
            for (int dy = 0; dy < block; ++dy) {
                for (int dx = 0; dx < block; ++dx)
                    sum += qGray(a.pixel(x + dx, y + dy)) - qGray(b.pixel(x + dx, y + dy));
            }
            worst = std::max(worst, std::abs(sum) / (block * block));
        }
    }
    return worst;
}

// Colour differences of edges blended twice, through an image and onto the
// screen, stay within this.
constexpr int BlendTolerance = 2;

void zoom(Diagram& d, double scale, const QPointF& centre)
{
    d.view.resetTransform();
    d.view.scale(scale, scale);
    d.view.centerOn(centre);
}

ShapeItem* addNode(QGraphicsScene& scene, const QString& key, const QPointF& at, const QString& text)
{
    ShapeItem* node = makeShapeItem(key, QColor(QStringLiteral("#e7f4ff")));
    scene.addItem(node);
    node->setPos(at);
    addNodeLabel(node, text, {});
    return node;
}

// Keeps the memory limit of node images for one test.
struct MemoryLimit
{
    qint64 saved = DiagramDrawingCache::memoryLimit();
    explicit MemoryLimit(qint64 bytes) { DiagramDrawingCache::setMemoryLimit(bytes); }
    ~MemoryLimit() { DiagramDrawingCache::setMemoryLimit(saved); }
};

} // namespace

class TestDiagramDrawing : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // A text being edited shows a steady cursor.
        QGuiApplication::styleHints()->setCursorFlashTime(0);
    }

    // A node drawing its label, through its image, shows what the label
    // shows drawing itself, at any zoom, turned or not.
    void nodeDrawsItsLabelAsTheLabelWould_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("shape");
        QTest::addColumn<double>("nodeAngle");
        QTest::addColumn<double>("labelAngle");
        QTest::addColumn<int>("fontSize");
        QTest::newRow("100 %") << 1.0 << "process" << 0.0 << 0.0 << 12;
        QTest::newRow("200 %, ellipse") << 2.0 << "ellipse" << 0.0 << 0.0 << 12;
        QTest::newRow("75 %, turned label") << 0.75 << "decision" << 0.0 << -14.0 << 10;
        QTest::newRow("100 %, turned node") << 1.0 << "terminal" << 23.0 << 0.0 << 12;
        QTest::newRow("from afar") << 0.41 << "process" << 0.0 << 0.0 << 12;
        QTest::newRow("from afar, turned node") << 0.41 << "document" << 31.0 << 0.0 << 14;
    }

    void nodeDrawsItsLabelAsTheLabelWould()
    {
        QFETCH(double, scale);
        QFETCH(QString, shape);
        QFETCH(double, nodeAngle);
        QFETCH(double, labelAngle);
        QFETCH(int, fontSize);
        auto build = [&](Diagram& d) {
            ShapeItem* node = addNode(d.scene, shape, {300.5, 310.25}, QStringLiteral("Etichetta àé\nseconda riga"));
            node->setRotation(nodeAngle);
            TextBoxItem* label = node->labelBox();
            label->setRotation(labelAngle);
            QFont font = label->text()->font();
            font.setPointSize(fontSize);
            label->text()->setFont(font);
            zoom(d, scale, node->sceneBoundingRect().center());
            return node;
        };
        Diagram merged;
        ShapeItem* node = build(merged);
        QVERIFY(node->labelBox()->isDrawnByNode());

        Diagram apart;
        ShapeItem* other = build(apart);
        // The same label taken off its node keeps its place and draws itself.
        TextBoxItem* label = other->labelBox();
        const QTransform placed = label->sceneTransform();
        label->setParentItem(nullptr);
        label->setPos(0, 0);
        label->setRotation(0);
        label->setTransform(placed);
        QVERIFY(!label->isDrawnByNode());
        QVERIFY(qFuzzyCompare(label->sceneTransform(), placed));

        const QImage shown = onScreen(merged.view);
        QCOMPARE(differing(shown, onScreen(apart.view), BlendTolerance), 0);
        // Through the image or not, the node shows the same.
        QCOMPARE(differing(shown, drawnDirectly(merged.view), BlendTolerance), 0);
    }

    // Whatever changes how a node or its label looks reaches the screen, and
    // no image of the old look is left: the screen shows what a fresh
    // drawing shows.
    void changesReachTheScreen_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<std::function<void(Diagram&, ShapeItem*)>>("change");
        QTest::addColumn<bool>("looksChanged");
        using Change = std::function<void(Diagram&, ShapeItem*)>;
        const QList<QPair<const char*, Change>> changes = {
            {"label text", [](Diagram&, ShapeItem* n) { n->labelBox()->text()->setPlainText(QStringLiteral("Altro")); }},
            {"label rich text",
             [](Diagram&, ShapeItem* n) { n->labelBox()->text()->setHtml(QStringLiteral("<b>Forte</b> e <i>corsivo</i>")); }},
            {"label format",
             [](Diagram&, ShapeItem* n) {
                 QTextCursor cursor(n->labelBox()->text()->document());
                 cursor.select(QTextCursor::Document);
                 QTextCharFormat format;
                 format.setForeground(QColor(Qt::red));
                 cursor.mergeCharFormat(format);
             }},
            {"label colour", [](Diagram&, ShapeItem* n) { n->labelBox()->text()->setDefaultTextColor(Qt::darkGreen); }},
            {"label font",
             [](Diagram&, ShapeItem* n) { n->labelBox()->text()->setFont(QFont(QStringLiteral("Arial"), 20)); }},
            {"label moved inside", [](Diagram&, ShapeItem* n) { n->labelBox()->moveBy(6, -4); }},
            {"label moved out and back",
             [](Diagram& d, ShapeItem* n) {
                 n->labelBox()->moveBy(260, 0);
                 QVERIFY(!n->labelBox()->isDrawnByNode());
                 onScreen(d.view);
                 n->labelBox()->moveBy(-260, 0);
             }},
            {"label turned", [](Diagram&, ShapeItem* n) { n->labelBox()->setRotation(20); }},
            {"label selected", [](Diagram&, ShapeItem* n) { n->labelBox()->setSelected(true); }},
            {"label selected, then not",
             [](Diagram& d, ShapeItem* n) {
                 n->labelBox()->setSelected(true);
                 onScreen(d.view);
                 n->labelBox()->setSelected(false);
             }},
            {"label edited",
             [](Diagram& d, ShapeItem* n) {
                 d.view.activateWindow();
                 n->labelBox()->text()->setFocus();
                 QTextCursor cursor = n->labelBox()->text()->textCursor();
                 cursor.insertText(QStringLiteral(" bis"));
             }},
            {"label edited, then left",
             [](Diagram& d, ShapeItem* n) {
                 d.view.activateWindow();
                 n->labelBox()->text()->setFocus();
                 onScreen(d.view);
                 n->labelBox()->text()->textCursor().insertText(QStringLiteral("!"));
                 n->labelBox()->text()->clearFocus();
             }},
            {"label deleted", [](Diagram&, ShapeItem* n) { deleteDiagramItemLater(n->labelBox()); }},
            {"second label",
             [](Diagram&, ShapeItem* n) {
                 TextBoxItem* first = n->labelBox();
                 addNodeLabel(n, QStringLiteral("Nuova"), {});
                 QVERIFY(!first->isDrawnByNode());
                 QVERIFY(n->labelBox()->isDrawnByNode());
             }},
            {"fill", [](Diagram&, ShapeItem* n) { n->setFillColor(QColor(QStringLiteral("#ffe0a0"))); }},
            {"outline", [](Diagram&, ShapeItem* n) { n->setPen(QPen(Qt::darkRed, 5)); }},
            {"size", [](Diagram&, ShapeItem* n) { n->setSize(220, 110); }},
            {"too small for its label", [](Diagram&, ShapeItem* n) { n->setSize(60, 40); }},
            {"node selected", [](Diagram&, ShapeItem* n) { n->setSelected(true); }},
            {"node turned", [](Diagram&, ShapeItem* n) { n->setRotation(35); }},
            {"node moved by a fraction", [](Diagram&, ShapeItem* n) { n->moveBy(0.37, 0.61); }},
            {"view zoomed", [](Diagram& d, ShapeItem*) { d.view.scale(1.25, 1.25); }},
            {"view turned", [](Diagram& d, ShapeItem*) { d.view.rotate(8); }},
        };
        // Changes undone before the end leave the look it started with.
        const QStringList undone = {QStringLiteral("label moved out and back"), QStringLiteral("label selected, then not")};
        for (double scale : {1.0, 0.41}) {
            for (const auto& [name, change] : changes)
                QTest::addRow("%s, %d %%", name, int(scale * 100))
                    << scale << change << !undone.contains(QLatin1String(name));
        }
    }

    void changesReachTheScreen()
    {
        QFETCH(double, scale);
        QFETCH(std::function<void(Diagram&, ShapeItem*)>, change);
        QFETCH(bool, looksChanged);
        Diagram d;
        ShapeItem* node = addNode(d.scene, QStringLiteral("process"), {300, 300}, QStringLiteral("Nodo di prova"));
        addNode(d.scene, QStringLiteral("ellipse"), {420, 330}, QStringLiteral("Vicino"));
        zoom(d, scale, {400, 340});
        const QImage before = onScreen(d.view);

        change(d, node);
        if (QTest::currentTestFailed())
            return;
        const QImage after = onScreen(d.view);
        QCOMPARE(differing(before, after, BlendTolerance) > 0, looksChanged);
        QCOMPARE(differing(after, drawnDirectly(d.view), BlendTolerance), 0);
    }

    // From half size up, lines are drawn on screen as in full; further out
    // those one to two pixels wide get square ends and their dashes may move
    // by a fraction of a pixel: the line keeps its place and its weight.
    void linesFromAfarKeepTheirLook_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("style");
        for (int style : {int(ConnectorItem::Solid), int(ConnectorItem::DashedArrow)}) {
            for (int width : {1, 2, 4, 5, 8}) {
                QTest::addRow("100 %%, width %d, style %d", width, style) << 1.0 << width << style;
                QTest::addRow("50 %%, width %d, style %d", width, style) << 0.5 << width << style;
                QTest::addRow("41 %%, width %d, style %d", width, style) << 0.41 << width << style;
            }
        }
    }

    void linesFromAfarKeepTheirLook()
    {
        QFETCH(double, scale);
        QFETCH(int, width);
        QFETCH(int, style);
        Diagram d;
        for (QGraphicsItem* item : d.scene.items()) {
            if (item->type() == PageItem::Type)
                item->setVisible(false);
        }
        for (int i = 0; i < 6; ++i) {
            const QPointF start(100 + 70 * i, 200 + 9 * i);
            d.scene.addItem(new ConnectorItem({start, start + QPointF(40, 170), start + QPointF(130 - 20 * i, 230)}, style,
                                              QColor(QStringLiteral("#4a74a0")), width));
        }
        zoom(d, scale, {330, 330});
        const QImage shown = onScreen(d.view);
        const QImage full = drawnDirectly(d.view);
        // How much the lines darken the view.
        const int background = qGray(full.pixel(0, 0));
        auto ink = [background](const QImage& image) {
            qint64 sum = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x)
                    sum += std::abs(qGray(image.pixel(x, y)) - background);
            }
            return sum;
        };
        const qint64 fullInk = ink(full);
        QVERIFY(fullInk > 20000);
        if (scale >= DiagramFarScale || width * scale <= 1 || width * scale > 2) {
            QCOMPARE(differing(shown, full, 0), 0);
        } else {
            // One line of the six missing would take a sixth of the ink, one
            // moved by a pixel would change squares of 8 by 30 or more.
            QVERIFY2(std::abs(ink(shown) - fullInk) < fullInk / 12,
                     qPrintable(QStringLiteral("%1 against %2").arg(ink(shown)).arg(fullInk)));
            QVERIFY(blockDifference(shown, full, 8) <= 10);
        }
    }

    // On a screen of any pixel ratio, whole or not, a node copied from its
    // image lands on the device pixels its direct drawing covers, after a
    // shift by whole device pixels (the image is copied) or by a fraction
    // (it is drawn again) as well.
    void nodeImageFollowsThePixelRatio_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("angle");
        for (double ratio : {1.0, 1.25, 1.5, 2.0}) {
            QTest::addRow("ratio %g", ratio) << ratio << 1.0 << 0.0;
            QTest::addRow("ratio %g, 75 %%", ratio) << ratio << 0.75 << 0.0;
            QTest::addRow("ratio %g, from afar, turned", ratio) << ratio << 0.41 << 31.0;
        }
    }

    void nodeImageFollowsThePixelRatio()
    {
        QFETCH(double, ratio);
        QFETCH(double, scale);
        QFETCH(double, angle);
        Diagram d;
        ShapeItem* node = addNode(d.scene, QStringLiteral("decision"), {300.3, 310.7}, QStringLiteral("Rapporto\ndi pixel"));
        node->setRotation(angle);
        QVERIFY(node->labelBox()->isDrawnByNode());
        const QSize size(260, 200);
        // The node drawn at `shift` (logical pixels) for `widget`, as a view
        // draws it when given one and as a printer does without.
        auto draw = [&](const QPointF& shift, QWidget* widget) {
            QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            const QTransform view = QTransform::fromScale(scale, scale)
                                    * QTransform::fromTranslate(shift.x() - 300 * scale + 60, shift.y() - 310 * scale + 50);
            painter.setWorldTransform(node->sceneTransform() * view);
            QStyleOptionGraphicsItem option;
            option.state = QStyle::State_Enabled;
            option.exposedRect = node->boundingRect();
            node->paint(&painter, &option, widget);
            return image.convertToFormat(QImage::Format_RGB32);
        };
        const QList<QPointF> shifts = {{0.37, 0.81}, {0.37 + 3 / ratio, 0.81 - 2 / ratio}, {0.37 + 4 / ratio, 0.81}, {0.52, 0.1}};
        for (const QPointF& shift : shifts) {
            const QImage copied = draw(shift, d.view.viewport());
            QVERIFY(DiagramDrawingCache::memoryUsed() > 0);
            QCOMPARE(differing(copied, draw(shift, nullptr), BlendTolerance), 0);
        }
    }

    // Node images stay within their memory limit, however many nodes a view
    // shows, and give their memory back with their nodes.
    void imagesStayWithinTheirMemory()
    {
        MemoryLimit limit(2 * 1024 * 1024);
        {
            Diagram d;
            for (int i = 0; i < 60; ++i)
                addNode(d.scene, QStringLiteral("process"), QPointF(30 + (i % 4) * 180, 30 + (i / 4) * 75),
                        QStringLiteral("Nodo %1").arg(i));
            zoom(d, 1.0, {380, 580});
            for (int step = 0; step < 6; ++step) {
                d.view.centerOn(380, 200 + step * 120);
                const QImage shown = onScreen(d.view);
                QVERIFY(DiagramDrawingCache::memoryUsed() > 0);
                QVERIFY(DiagramDrawingCache::memoryUsed() <= DiagramDrawingCache::memoryLimit());
                QCOMPARE(differing(shown, drawnDirectly(d.view), BlendTolerance), 0);
            }
            DiagramDrawingCache::setMemoryLimit(64 * 1024);
            QVERIFY(DiagramDrawingCache::memoryUsed() <= 64 * 1024);
            d.view.viewport()->repaint();
            QCOMPARE(differing(onScreen(d.view), drawnDirectly(d.view), BlendTolerance), 0);
        }
        QCOMPARE(DiagramDrawingCache::memoryUsed(), 0);
    }
};

CORVALA_TEST_MAIN(TestDiagramDrawing)
#include "tst_diagramdrawing.moc"
