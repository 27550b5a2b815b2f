#pragma once

#include <QColor>
#include <QGraphicsView>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

class ConnectorItem;
class QGraphicsScene;

// Sheet, units and rulers of the diagram editor. Scene units are pixels at
// 96 dots per inch; the sheet's top-left corner is the scene origin and the
// scene rectangle is the sheet grown by SheetMargin on every side.
constexpr double SheetMargin = 90;
constexpr double PixelsPerMillimetre = 96.0 / 25.4;
constexpr double PixelsPerCentimetre = 96.0 / 2.54;
constexpr double MinimumStep = 0.1;
constexpr double MaximumStep = 1000;
// Ruler marks drawn along one edge at most, however fine the step.
constexpr int MaximumRulerMarks = 5000;

// The units offered for rulers and grid, in their combo order.
QStringList diagramUnits();
// A length in `unit` ("mm", "cm", anything else pixels) in pixels, and back.
double unitToPixels(double value, const QString& unit);
double pixelsToUnit(double pixels, const QString& unit);
// A step moved from one unit to another with the same spacing on the sheet,
// clamped to MinimumStep .. MaximumStep.
double convertStep(double step, const QString& fromUnit, const QString& toUnit);
// The grid's spacing in pixels: the step in its unit, at least one pixel.
double gridStepPixels(double step, const QString& unit);
// The text of a ruler's long mark.
QString rulerLabel(double value);

// One mark of a ruler: its distance from the sheet's edge in pixels; every
// fifth mark is long and labelled with its distance in the ruler's unit.
struct RulerMark
{
    double offset;
    bool major;
    QString label;
};
// The marks along `length` pixels of sheet, at most MaximumRulerMarks; none
// for a step that is not positive.
QList<RulerMark> rulerMarks(double length, double step, const QString& unit);

// Sheet size for a paper name ("A3", anything else A4) and orientation.
QSizeF diagramSheetSize(const QString& paper, bool landscape);
// The sheet rectangle of a diagram scene: its scene rectangle less the margin.
QRectF diagramSheetRect(const QGraphicsScene* scene);

// Adds the items of a new diagram to `scene`: the sheet, the header and the footer.
void addNewDiagramItems(QGraphicsScene* scene, const QString& paper, bool landscape);

// Sizes the sheet of the view's scene, moves header and footer with it, keeps
// the paper and orientation in the view's properties "paperFormat" and
// "landscape" and fits the sheet into the view. Nothing for a null view.
void configureDiagramPage(QGraphicsView* view, const QString& paper, bool landscape);

class TextBoxItem;
class DiagramView;

// Adds a free text box (250 x 105) near the middle of what the view shows,
// kept on the sheet, selected, with its text focused. Leaves drawing mode first.
TextBoxItem* addDiagramTextBox(DiagramView* view);

// The view of one diagram: zooms with Ctrl and the wheel, draws rulers along
// the sheet, shows the grid, and in drawing mode draws connectors by dragging,
// snapping their ends to anchor points.
class DiagramView : public QGraphicsView
{
public:
    static constexpr double SnapDistance = 14; // viewport pixels
    static constexpr double ZoomStep = 1.15;

    explicit DiagramView(QGraphicsScene* scene, QWidget* parent = nullptr);
    ~DiagramView() override;

    bool rulersVisible() const { return showRulers; }
    void setRulersVisible(bool visible);
    bool gridVisible() const { return showGrid; }
    void setGridVisible(bool visible);
    QString rulerUnit() const { return rulerUnitName; }
    double rulerStep() const { return rulerStepValue; }
    void setRuler(double step, const QString& unit);
    QString gridUnit() const { return gridUnitName; }
    double gridStep() const { return gridStepValue; }
    void setGrid(double step, const QString& unit);

    // Drawing mode: a line style 0..3 draws connectors, -1 selects.
    int lineStyle() const { return drawStyle; }
    bool isDrawing() const { return drawStyle >= 0; }
    QColor lineColor() const { return drawColor; }
    int lineWidth() const { return drawWidth; }
    void setLineLook(const QColor& color, int width);
    // Enters drawing mode with this style, colour and width.
    void startDrawing(int style, const QColor& color, int width);
    // Leaves drawing mode as Escape does, dropping a connector being drawn.
    void stopDrawing();
    ConnectorItem* previewConnector() const { return preview; }

    // Copies the grid settings into every sheet of the scene.
    void refreshGrid();
    // Points connector ends snap to: connector vertices and eight points of
    // each node's outline, in scene coordinates, topmost item first.
    QList<QPointF> anchorPoints() const;
    // The scene point a drawn end goes to for a viewport position: the nearest
    // anchor closer than SnapDistance viewport pixels, else the point itself.
    QPointF snapped(const QPointF& scenePoint) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
    void extendPreview(const QPoint& viewportPos);
    QPointF nearestAnchor(const QPointF& scenePoint, const QList<QPointF>& anchors) const;
    void drawRulers(QPainter* painter);

    bool showRulers = false;
    bool showGrid = false;
    QString rulerUnitName = QStringLiteral("mm");
    QString gridUnitName = QStringLiteral("mm");
    double rulerStepValue = 10;
    double gridStepValue = 10;
    int drawStyle = -1;
    QColor drawColor = QColor(0x4a, 0x74, 0xa0);
    int drawWidth = 2;
    ConnectorItem* preview = nullptr;
    QPointF drawStart;
    QList<QPointF> gestureAnchors;
};
