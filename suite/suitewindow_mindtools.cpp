// Diagram tools of the suite window and the view of diagram tabs. The
// diagram commands are not built yet: their members exist and change nothing.
// A new diagram tab shows its sheet with the header and footer lines.
#include "suite/suitewindow.h"
#include "suite/suitewindow_p.h"

#include <QBrush>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QPen>
#include <QTextDocument>

namespace {

// Lays out the sheet of a diagram tab and its two editable page texts. addNewDiagramItems puts the
// items into the scene, and configureDiagramPage later finds them by the tag in data slot 0, then
// sizes and places them. That tag is the only link between the two, so both must use the same
// strings. Edits to the page texts reach markDiagramModified through a signal.
QSizeF sheetSize(const QString& paper, bool landscape)
{
    // The match is exact: any name other than "A3" gets the A4 size. A3 in landscape gives 1587 x
    // 1123.
    const QSizeF portrait = paper == QLatin1String("A3") ? QSizeF(1123, 1587) : QSizeF(794, 1123);
    return landscape ? portrait.transposed() : portrait;
}

QGraphicsTextItem* addPageText(QGraphicsScene* scene, const char* tag)
{
    auto* text = scene->addText(QString());
    text->setData(0, QString::fromLatin1(tag));
    text->setTextInteractionFlags(Qt::TextEditorInteraction);
    text->setDefaultTextColor(QColor(QStringLiteral("#526b85")));
    text->setZValue(1);
    // The scene is the context object, so the connection ends with it and the lambda cannot run on
    // a deleted scene.
    QObject::connect(text->document(), &QTextDocument::contentsChanged, scene,
                     [scene] { markDiagramModified(scene); });
    return text;
}

} // namespace

QGraphicsView* SuiteWindow::createDiagramView(QGraphicsScene* scene, QWidget* page)
{
    // The page becomes the view's parent and deletes it; the view does not take ownership of the
    // scene.
    return new QGraphicsView(scene, page);
}

void SuiteWindow::addNewDiagramItems(QGraphicsScene* scene)
{
    auto* sheet = scene->addRect(QRectF(QPointF(0, 0), sheetSize(QStringLiteral("A4"), false)),
                                 QPen(QColor(QStringLiteral("#cad5e2"))), QBrush(Qt::white));
    sheet->setData(0, QStringLiteral("pageBoundary"));
    // The low value keeps the sheet behind the page texts, which have 1, and behind items at the
    // default 0.
    sheet->setZValue(-1000);
    addPageText(scene, "header");
    addPageText(scene, "footer");
}

// Can be called again for another format: it moves the tagged items instead of adding new ones,
// and leaves untagged items where they are.
void configureDiagramPage(QGraphicsView* view, const QString& paper, bool landscape)
{
    if (!view || !view->scene())
        return;
    const QSizeF size = sheetSize(paper, landscape);
    const qreal width = size.width();
    const qreal height = size.height();
    view->setProperty("paperFormat", paper);
    view->setProperty("landscape", landscape);
    QGraphicsScene* scene = view->scene();
    scene->setSceneRect(-90, -90, width + 180, height + 180);
    const QList<QGraphicsItem*> items = scene->items();
    for (QGraphicsItem* item : items) {
        const QString tag = item->data(0).toString();
        if (tag == QLatin1String("pageBoundary")) {
            if (auto* rect = qgraphicsitem_cast<QGraphicsRectItem*>(item))
                rect->setRect(0, 0, width, height);
        } else if (tag == QLatin1String("header") || tag == QLatin1String("footer")) {
            // On portrait A4 the footer lands at y = 1123 - 54 = 1069, and the text width 794 -
            // 120 = 674 leaves 60 on both sides.
            item->setPos(60, tag == QLatin1String("header") ? 28 : height - 54);
            if (auto* text = qgraphicsitem_cast<QGraphicsTextItem*>(item))
                text->setTextWidth(width - 120);
        }
    }
    view->fitInView(QRectF(-80, -80, width + 160, height + 160), Qt::KeepAspectRatio);
}

QIcon shapeButtonIcon(const QString& key)
{
    Q_UNUSED(key);
    return QIcon();
}

void SuiteWindow::copyMindViewControls(QGraphicsView* view)
{
    Q_UNUSED(view);
}

void SuiteWindow::connectMindControls() {}

void SuiteWindow::diagramPaperChanged(const QString& paper)
{
    Q_UNUSED(paper);
}

void SuiteWindow::addDiagramTemplate(const QString& key)
{
    Q_UNUSED(key);
}

void SuiteWindow::addConnection(int style)
{
    Q_UNUSED(style);
}

void SuiteWindow::addTextBox() {}

void SuiteWindow::setLineColor() {}

void SuiteWindow::setShapeColor() {}

void SuiteWindow::addNode(const QString& key)
{
    Q_UNUSED(key);
}

void SuiteWindow::editPageText(const QString& key)
{
    Q_UNUSED(key);
}

void SuiteWindow::updateMindTextControls() {}

void SuiteWindow::syncMindViewControls() {}

// The diagram file is written by the diagram tools; until they are built a
// diagram cannot be saved, and saving says so by returning false.
bool SuiteWindow::diagramFileBytes(QWidget* page, QByteArray* bytes)
{
    Q_UNUSED(page);
    Q_UNUSED(bytes);
    // writeDocument stops on this before it writes, so the file on disk and the tab's modified
    // mark stay as they were.
    return false;
}
