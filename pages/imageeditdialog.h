#pragma once

#include <QDialog>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

// The modal dialog in which the user resizes, rotates and crops one picture
// of a page document. It works on a copy: the document is never touched, the
// caller takes resultImage() after acceptance.
class ImageEditDialog : public QDialog
{
public:
    // The picture area: shows the result live, with four corner handles that
    // resize, a handle above the picture that rotates and, in crop mode, a
    // rubber band that selects the area to keep.
    class Preview : public QWidget
    {
    public:
        explicit Preview(ImageEditDialog* dialog);

        // Top-left, top-right, bottom-right, bottom-left corner and the
        // rotation handle 28 pixels above the top edge, turned by the angle
        // about the widget's centre.
        QList<QPointF> handles() const;

        // Source pixels per shown pixel: the picture is shown reduced to fit
        // 500 x 310, never enlarged.
        double displayScale() const;
        // Where the picture is shown, unrotated, centred in the widget.
        QRectF shownRect() const;

    protected:
        void mousePressEvent(QMouseEvent* event) override;
        void mouseReleaseEvent(QMouseEvent* event) override;
        void mouseMoveEvent(QMouseEvent* event) override;
        void paintEvent(QPaintEvent* event) override;

    private:
        QPoint toSourcePixel(const QPointF& point) const;
        const QImage& reducedSource() const;

        ImageEditDialog* dialog = nullptr;
        int activeHandle = -1;  // 0..3 corners, 4 rotation, -1 none
        bool dragging = false;  // a crop selection drag is under way
        QPoint pressPoint;      // where the crop drag began, in source pixels

        // The source at the display scale, made once: painting on every
        // mouse move never scales the full picture.
        mutable QImage reduced;
    };

    ImageEditDialog(const QImage& image, QWidget* parent = nullptr);
    ~ImageEditDialog() override;

    // The crop area of the source, scaled to exactly the size boxes' values,
    // then turned by the angle (the picture grows to hold the turned one).
    QImage resultImage() const;

    // Sets both size boxes without their change handlers, then takes their
    // ratio as the one to keep. A size beyond the boxes' limits (16..4000)
    // is brought within them keeping its proportions.
    void setImageSize(const QSize& size);
    // A size dragged with a corner handle; with proportions kept the side
    // that changed more leads.
    void resizeFromHandle(const QSize& size);

    QSize imageSize() const;
    int angle() const;
    QRect cropRect() const;
    // Angles outside -180..180 are brought into it.
    void setAngle(int degrees);
    // The part of the source to keep; an area outside the picture or empty
    // keeps the whole picture. Leaves crop mode.
    void setCropRect(const QRect& rect);
    // Crops to the selection when it spans at least 2 x 2 source pixels.
    void applyCrop();

    bool isCropMode() const { return cropMode; }
    QRect cropSelectionRect() const { return cropSelection; }
    double keptAspectRatio() const { return aspectRatio; }

private:
    void toggleCropMode();
    void resetCrop();
    void widthChanged(int width);
    void heightChanged(int height);
    void repaintPreview();

    QImage sourceImage;
    QRect cropArea;
    QSpinBox* widthBox = nullptr;
    QSpinBox* heightBox = nullptr;
    QSpinBox* angleBox = nullptr;
    QCheckBox* keepAspectBox = nullptr;
    double aspectRatio = 1.0;
    Preview* preview = nullptr;
    bool cropMode = false;
    QRect cropSelection;

    QLabel* hintLabel = nullptr;
    QPushButton* applyCropButton = nullptr;
};
