// Diagram tabs of the suite window and the diagram commands: nodes, lines,
// text boxes, page texts, templates and colours.
#include "suite/suitewindow.h"
#include "suite/suitewindow_p.h"

#include "diagrams/diagramconnector.h"
#include "diagrams/diagramfile.h"
#include "diagrams/diagramitems.h"
#include "diagrams/diagramshapes.h"
#include "diagrams/diagramtemplates.h"
#include "diagrams/diagramview.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QPointer>
#include <QStatusBar>
#include <QTabWidget>

#include <functional>

// Turns the diagram commands into changes on the current tab's scene: nodes, lines, text boxes,
// templates, page texts and colours. shapeColor, lineColor, lineWidth and connectorStyle hold the
// look of what is drawn next; the colour and width commands also restyle the selected items.
// Dialogs run a nested event loop, so objects needed after one are held by guarded pointers or
// looked up again. Commands that know they changed the drawing end in
// markCurrentDiagramModified(), which flags the tab and refreshes the status.
QIcon shapeButtonIcon(const QString& key)
{
    return QIcon(shapeButtonPixmap(key));
}

QGraphicsScene* SuiteWindow::createDiagramScene(QWidget* page)
{
    auto* scene = new DiagramScene(page);
    // The lambda may hold the bare scene pointer because the scene is the sender, so the
    // connection ends with it. reloadPage() cuts this link by naming the window as receiver, which
    // works only while `this` stays the context object.
    connect(scene, &DiagramScene::contentChanged, this, [scene] { markDiagramModified(scene); });
    return scene;
}

QGraphicsView* SuiteWindow::createDiagramView(QGraphicsScene* scene, QWidget* page)
{
    return new DiagramView(scene, page);
}

void SuiteWindow::addNewDiagramItems(QGraphicsScene* scene)
{
    ::addNewDiagramItems(scene, paperSizeCombo->currentText(),
                         mindOrientationAction && mindOrientationAction->isChecked());
}

void SuiteWindow::copyMindViewControls(QGraphicsView* view)
{
    // Carries the tool bar's settings to a view; syncMindViewControls() goes the other way.
    // buildMindControls() creates all the controls read here in one go, so testing rulerStepSpin
    // stands for the rest.
    auto* diagram = dynamic_cast<DiagramView*>(view);
    if (!diagram || !rulerStepSpin)
        return;
    diagram->setRuler(rulerStepSpin->value(), rulerUnitCombo->currentText());
    diagram->setGrid(gridStepSpin->value(), gridUnitCombo->currentText());
    diagram->setRulersVisible(mindRulersAction->isChecked());
    diagram->setGridVisible(mindGridAction->isChecked());
    diagram->setLineLook(lineColor, lineWidth);
}

DiagramView* SuiteWindow::currentDiagramView() const
{
    return dynamic_cast<DiagramView*>(diagramView());
}

void SuiteWindow::markCurrentDiagramModified()
{
    if (QWidget* page = tabWidget->currentWidget())
        markTabModified(page);
    updateStatus();
}

bool SuiteWindow::diagramFileBytes(QWidget* page, QByteArray* bytes)
{
    // The view is found by object name inside the given page, so a tab in the background can be
    // written too. On false, *bytes is left as it was.
    auto* view = page ? page->findChild<QGraphicsView*>(QStringLiteral("diagramView")) : nullptr;
    if (!view)
        return false;
    *bytes = writeDiagramFile(view);
    return true;
}

void SuiteWindow::addNode(const QString& key)
{
    QPointer<QGraphicsScene> scene = diagramScene();
    if (!scene)
        return;
    ShapeItem* node = makeShapeItem(key, shapeColor);
    scene->addItem(node);
    // Every item already there moves the next node further down and right.
    // Before a node would leave the sheet, where nobody could see or reach
    // it, the steps start again at the top-left.
    const QRectF sheet = diagramSheetRect(scene);
    // 80 is the first offset and 20 the margin kept at the far edge. On a sheet 800 by 1100, a
    // node of 120 by 80 leaves 680 - 100 = 580 of room, hence 25 places; the last offset is 80 +
    // 24 * 24 = 656, and the node ends at 776.
    const double room = std::min(sheet.width() - node->width(), sheet.height() - node->height()) - 80 - 20;
    // A node larger than the sheet makes room negative. At least one place must remain, or the
    // modulo below would divide by zero.
    const qsizetype places = std::max<qsizetype>(1, qsizetype(room / 24) + 1);
    const double offset = 80 + 24.0 * double(scene->items().size() % places);
    node->setPos(sheet.topLeft() + QPointF(offset, offset));
    scene->clearSelection();
    node->setSelected(true);

    bool confirmed = false;
    const QString text = QInputDialog::getText(this, tr("Testo della forma"), tr("Etichetta:"), QLineEdit::Normal,
                                               QString(), &confirmed);
    // The dialog ran an event loop: the tab may have gone, with the node.
    if (!scene || !scene->items().contains(node))
        return;
    // Cancelling or leaving the text empty keeps the node without a label. The tab is marked
    // modified all the same, since the node is already in the scene.
    if (confirmed && !text.isEmpty()) {
        TextBoxItem* label = addNodeLabel(node, text, QJsonObject());
        label->text()->setDefaultTextColor(QColor(QStringLiteral("#173652")));
    }
    markCurrentDiagramModified();
}

void SuiteWindow::addConnection(int style)
{
    DiagramView* view = currentDiagramView();
    if (!view)
        return;
    connectorStyle = style;
    view->startDrawing(style, lineColor, lineWidth);
    statusBar()->showMessage(tr("Trascina sul foglio per disegnare la linea. Esc per tornare alla selezione."), 5000);
}

void SuiteWindow::addTextBox()
{
    if (addDiagramTextBox(currentDiagramView()))
        markCurrentDiagramModified();
}

void SuiteWindow::editPageText(const QString& key)
{
    QGraphicsScene* scene = diagramScene();
    if (!scene)
        return;
    QPointer<QGraphicsTextItem> text;
    // An item with the right tag that is not a text item leaves `text` null, and the search goes
    // on below it.
    for (QGraphicsItem* item : scene->items(Qt::DescendingOrder)) {
        if (diagramItemTag(item) == key && (text = dynamic_cast<QGraphicsTextItem*>(item)))
            break;
    }
    if (!text)
        return;
    bool confirmed = false;
    const QString answer = QInputDialog::getText(this, key == DiagramTag::header() ? tr("Intestazione") : tr("Piè di pagina"),
                                                 tr("Testo:"), QLineEdit::Normal, text->toPlainText(), &confirmed);
    // An empty answer is accepted and clears the text, unlike in addNode(). An unchanged one does
    // not touch the item.
    if (confirmed && text && answer != text->toPlainText())
        text->setPlainText(answer);
}

void SuiteWindow::addDiagramTemplate(const QString& key)
{
    if (insertDiagramTemplate(diagramScene(), key, shapeColor, lineColor, lineWidth))
        markCurrentDiagramModified();
}

namespace {

// A null scene gives an empty list, so callers can pass diagramScene() unchecked.
// qgraphicsitem_cast compares type() numbers, so Item has to declare a Type of its own.
template<class Item> QList<Item*> selectedOf(QGraphicsScene* scene)
{
    QList<Item*> found;
    if (!scene)
        return found;
    for (QGraphicsItem* item : scene->selectedItems()) {
        if (auto* typed = qgraphicsitem_cast<Item*>(item))
            found.append(typed);
    }
    return found;
}

// The next line drawn in `view` gets the colour and width; the selected ones
// are restyled. True when a line changed.
bool restyleLines(DiagramView* view, const QColor& color, int width, const std::function<void(ConnectorItem*)>& restyle)
{
    if (!view)
        return false;
    // Done before the selection is looked at: with no line selected the next line still gets the
    // new look, while false tells the caller that the drawing itself did not change.
    view->setLineLook(color, width);
    const QList<ConnectorItem*> lines = selectedOf<ConnectorItem>(view->scene());
    for (ConnectorItem* line : lines)
        restyle(line);
    return !lines.isEmpty();
}

} // namespace

void SuiteWindow::setShapeColor()
{
    const QColor chosen = QColorDialog::getColor(shapeColor, this, tr("Colore delle forme"));
    if (!chosen.isValid())
        return;
    shapeColor = chosen;
    const QList<ShapeItem*> nodes = selectedOf<ShapeItem>(diagramScene());
    for (ShapeItem* node : nodes)
        node->setFillColor(chosen);
    if (!nodes.isEmpty())
        markCurrentDiagramModified();
}

void SuiteWindow::setLineColor()
{
    const QColor chosen = QColorDialog::getColor(lineColor, this, tr("Colore dei collegamenti"));
    if (!chosen.isValid())
        return;
    lineColor = chosen;
    // Selected lines receive the colour alone and keep their own widths; lineWidth is passed only
    // for the next line drawn. setConnectionWidth() does the reverse.
    if (restyleLines(currentDiagramView(), lineColor, lineWidth,
                     [chosen](ConnectorItem* line) { line->setLineColor(chosen); }))
        markCurrentDiagramModified();
}

void SuiteWindow::setConnectionWidth(int width)
{
    lineWidth = width;
    if (restyleLines(currentDiagramView(), lineColor, lineWidth,
                     [width](ConnectorItem* line) { line->setLineWidth(width); }))
        markCurrentDiagramModified();
}
