#pragma once

#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QRubberBand>

// Shows the scaled image in the crop dialog and lets the user drag out the
// area to keep. `selection` is in the label's pixels, limited to the label;
// it starts null, and a press without a move leaves it narrower than two
// pixels, which picks nothing.
class CropLabel : public QLabel
{
public:
    explicit CropLabel(QWidget* parent = nullptr);
    ~CropLabel() override;

    QRect selection;
    QRubberBand rubberBand {QRubberBand::Rectangle, this};
    QPoint origin;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void extendTo(const QPoint& position);
};
