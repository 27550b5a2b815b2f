// The image edit dialog of page documents: resize, rotate and crop.
#include "pages/imageeditdialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTransform>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Lets the user resize, rotate and crop one picture while the source image itself stays unchanged.
// The edit is held as a crop area in source pixels plus the width, height and angle in the spin
// boxes, and the result is built from the source on request. The preview turns mouse drags into
// changes of those same values, and changes in the boxes repaint the preview, so both always show
// one state. Crop mode switches the preview from handles to a rubber band, whose selection counts
// only once it is applied. Several setters block the boxes' signals, since width and height would
// otherwise drive each other through the kept aspect ratio.
constexpr int MinSide = 16;
constexpr int MaxSide = 4000;
constexpr double FitWidth = 500.0;
constexpr double FitHeight = 310.0;
// Distance in preview pixels, not image pixels. It is wider than the drawn squares, which reach 6
// pixels to each side, so a near miss still grabs a handle.
constexpr double HandleReach = 14.0;
// At the minimum preview height of 420, a picture 310 high starts at y = 55, so its unrotated
// rotation handle sits at y = 27, still inside the widget.
constexpr double RotationHandleLift = 28.0;
constexpr double Pi = 3.14159265358979323846;

// The macro only marks the text for translation; tr() looks it up when the label is set. The
// context must stay equal to the class name or the lookup finds nothing.
const char* const ResizeHint = QT_TRANSLATE_NOOP("ImageEditDialog",
                                                 "Trascina gli angoli per ridimensionare; usa il quadratino superiore "
                                                 "per ruotare.");
const char* const CropHint = QT_TRANSLATE_NOOP("ImageEditDialog",
                                               "Trascina sull'immagine per scegliere l'area da conservare.");

// Nearest integer, halves away from zero.
int roundAway(double value)
{
    return int(std::lround(value));
}

// Every side computed from a ratio or a drag passes through here, so it lies within the spin
// boxes' range before it reaches them.
int clampSide(double value)
{
    return qBound(MinSide, roundAway(value), MaxSide);
}

// A size within the boxes' limits with the proportions of `size`: reduced
// until no side is above 4000, then enlarged until none is below 16 (a side
// is cut only when a picture is too thin for both).
QSize fittedSize(const QSize& size)
{
    double w = qMax(1, size.width());
    double h = qMax(1, size.height());
    // For example, 8000 x 2000 is halved to 4000 x 1000 and needs no enlarging. 8000 x 10 becomes
    // 4000 x 5, then grows by 3.2 to 12800 x 16, and the final clamp cuts the width to 4000. Sizes
    // already within the limits come back unchanged.
    const double down = qMin(1.0, MaxSide / qMax(w, h));
    w *= down;
    h *= down;
    const double up = qMax(1.0, MinSide / qMin(w, h));
    return QSize(clampSide(w * up), clampSide(h * up));
}

// With 90 degrees, a point 10 above the centre (dx 0, dy -10) lands 10 to its right. Passing the
// negated angle undoes a turn, which is how a drag is brought back to the picture's own axes.
QPointF rotatedAbout(const QPointF& point, const QPointF& centre, double degrees)
{
    const double radians = degrees * Pi / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    const double dx = point.x() - centre.x();
    const double dy = point.y() - centre.y();
    // y grows downwards, so a positive angle turns clockwise on screen.
    return QPointF(centre.x() + dx * c - dy * s, centre.y() + dx * s + dy * c);
}

// The rectangle whose opposite corners are the two points, whichever way
// they were dragged (QRect::normalized would drop a pixel on each side of
// a rectangle dragged up or to the left).
QRect spanning(const QPoint& a, const QPoint& b)
{
    // Both corners belong to a QRect, so points (10, 10) and (50, 40) give a rectangle 41 wide and
    // 31 high, and two equal points give a single pixel.
    return QRect(QPoint(qMin(a.x(), b.x()), qMin(a.y(), b.y())), QPoint(qMax(a.x(), b.x()), qMax(a.y(), b.y())));
}

QPen outlinePen(const QColor& color, double width, Qt::PenStyle style)
{
    return QPen(color, width, style, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

// ---------------------------------------------------------------- Preview

ImageEditDialog::Preview::Preview(ImageEditDialog* owner)
    : QWidget(owner)
    , dialog(owner)
{
}

// Preview pixels per image pixel, at most 1 so small pictures are not enlarged. It depends on the
// source alone, not on the size in the boxes: a 2000 x 620 source gives min(0.25, 0.5) = 0.25. A
// scale that followed the boxes would hide every resize, and would shift under the pointer during
// a drag.
double ImageEditDialog::Preview::displayScale() const
{
    const QImage& source = dialog->sourceImage;
    const double s = qMin(FitWidth / qMax(1, source.width()), FitHeight / qMax(1, source.height()));
    return s <= 1.0 ? s : 1.0;
}

// Where the picture lies before rotation, centred in the widget. Crop mode uses the full source
// size, so that positions in it map straight to source pixels; otherwise the size in the boxes is
// used.
QRectF ImageEditDialog::Preview::shownRect() const
{
    const double k = displayScale();
    const QSizeF size = dialog->cropMode ? QSizeF(dialog->sourceImage.size()) : QSizeF(dialog->imageSize());
    const double w = size.width() * k;
    const double h = size.height() * k;
    return QRectF(width() * 0.5 - w * 0.5, height() * 0.5 - h * 0.5, w, h);
}

// The order is a contract with the mouse and paint code: 0 to 3 are the corners clockwise from the
// top left, 4 is the rotation handle. They turn about the widget centre, which is also the centre
// of shownRect, so they stay on the rotated picture.
QList<QPointF> ImageEditDialog::Preview::handles() const
{
    const QRectF r = shownRect();
    const QPointF centre(width() * 0.5, height() * 0.5);
    const double a = dialog->angle();
    const QPointF points[] = {
        r.topLeft(),
        QPointF(r.left() + r.width(), r.top()),
        QPointF(r.left() + r.width(), r.top() + r.height()),
        QPointF(r.left(), r.top() + r.height()),
        QPointF(r.left() + r.width() / 2, r.top() - RotationHandleLift),
    };
    QList<QPointF> result;
    for (const QPointF& point : points)
        result.append(rotatedAbout(point, centre, a));
    return result;
}

// Meaningful only in crop mode, where the shown rectangle covers the whole unrotated source. With
// a scale of 0.5, a point 250 preview pixels from the left edge gives x = 500. Points outside are
// held to the border, and the upper bound is the width or height itself, one past the last pixel;
// applying the crop cuts that off.
QPoint ImageEditDialog::Preview::toSourcePixel(const QPointF& point) const
{
    const double k = displayScale();
    const QRectF r = shownRect();
    const QSize source = dialog->sourceImage.size();
    const int x = qBound(0, roundAway((point.x() - r.left()) / k), source.width());
    const int y = qBound(0, roundAway((point.y() - r.top()) / k), source.height());
    return QPoint(x, y);
}

const QImage& ImageEditDialog::Preview::reducedSource() const
{
    const double k = displayScale();
    // Scaled once and kept, because smooth scaling of a large source on every repaint would make
    // dragging slow. The cache relies on the source not changing during the preview's life.
    if (reduced.isNull() && !dialog->sourceImage.isNull()) {
        if (k >= 1.0)
            reduced = dialog->sourceImage;
        else
            reduced = dialog->sourceImage.scaled(qMax(1, roundAway(dialog->sourceImage.width() * k)),
                                                 qMax(1, roundAway(dialog->sourceImage.height() * k)),
                                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return reduced;
}

void ImageEditDialog::Preview::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF point = event->position();
    // A press in crop mode starts a new selection and discards the previous one. The pressed
    // corner is stored in source pixels, so it stays put whatever the drag does.
    if (dialog->cropMode) {
        pressPoint = toSourcePixel(point);
        dialog->cropSelection = QRect(pressPoint, pressPoint);
        dragging = true;
        update();
        return;
    }
    const QList<QPointF> points = handles();
    for (int i = 0; i < points.size(); ++i) {
        // The first handle in reach wins, so where handles crowd together on a tiny picture a
        // corner is taken before the rotation handle.
        if (QLineF(points.at(i), point).length() <= HandleReach) {
            activeHandle = i;
            event->accept();
            return;
        }
    }
}

void ImageEditDialog::Preview::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    const QPointF centre(width() * 0.5, height() * 0.5);
    if (dragging) {
        dialog->cropSelection = spanning(pressPoint, toSourcePixel(point));
    } else if (activeHandle == 4) {
        // atan2 gives 0 for a pointer to the right of the centre, while the handle at rest points
        // up, hence the added 90. Straight above gives -90 + 90 = 0. Straight left gives 180 + 90
        // = 270, which folds to -90 to fit the angle box.
        int a = roundAway(std::atan2(point.y() - centre.y(), point.x() - centre.x()) * 180.0 / Pi + 90.0);
        if (a > 180)
            a -= 360;
        if (a < -180)
            a += 360;
        dialog->angleBox->setValue(a);
    } else if (activeHandle >= 0 && activeHandle <= 3) {
        // The pointer is turned back by the current angle so that its offsets run along the
        // picture's own width and height. The picture is centred, so each offset is half a side:
        // 100 preview pixels at scale 0.5 mean a width of 400.
        const QPointF turned = rotatedAbout(point, centre, -dialog->angle());
        const double k = displayScale();
        const double u = turned.x() - centre.x();
        const double v = turned.y() - centre.y();
        dialog->resizeFromHandle(QSize(clampSide(2 * std::abs(u) / k), clampSide(2 * std::abs(v) / k)));
    }
    update();
}

// Ends the drag but leaves the crop selection in place, ready to be applied.
void ImageEditDialog::Preview::mouseReleaseEvent(QMouseEvent*)
{
    dragging = false;
    activeHandle = -1;
}

void ImageEditDialog::Preview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), QColor(QStringLiteral("#e9eef5")));

    painter.setPen(outlinePen(QColor(QStringLiteral("#cbd8e6")), 1.0, Qt::SolidLine));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(8, 8, width() - 16, height() - 16), 8, 8);

    const double k = displayScale();
    const QRectF shown = shownRect();
    const QImage& picture = reducedSource();
    // Taken from the reduced picture's real width, since rounding can make it differ slightly from
    // the display scale. It converts the crop area from source pixels to those of the reduced
    // picture.
    const double pictureScale = dialog->sourceImage.width() > 0
                                    ? double(picture.width()) / dialog->sourceImage.width()
                                    : 1.0;
    const QRect area = dialog->cropMode ? dialog->sourceImage.rect() : dialog->cropArea;
    const QRectF pictureArea(area.x() * pictureScale, area.y() * pictureScale, area.width() * pictureScale,
                             area.height() * pictureScale);

    painter.save();
    if (!dialog->cropMode) {
        // Rotates about the picture's centre rather than the painter's origin. The angle and
        // centre match those used for the handles, so both turn together. Crop mode shows the
        // source unrotated.
        painter.translate(shown.center());
        painter.rotate(dialog->angle());
        painter.translate(-shown.center());
    }
    painter.drawImage(shown, picture, pictureArea);
    painter.setPen(outlinePen(QColor(QStringLiteral("#2380bf")), 1.5, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(shown);
    painter.restore();

    if (!dialog->cropMode) {
        const QList<QPointF> points = handles();
        const QPointF centre(width() * 0.5, height() * 0.5);
        const QPointF topMiddle = rotatedAbout(QPointF(shown.left() + shown.width() / 2, shown.top()), centre,
                                               dialog->angle());
        painter.setPen(outlinePen(QColor(QStringLiteral("#1670a9")), 1.5, Qt::SolidLine));
        painter.setBrush(Qt::white);
        painter.drawLine(topMiddle, points.at(4));
        for (const QPointF& handle : points)
            painter.drawRect(QRectF(handle - QPointF(6, 6), QSizeF(12, 12)));
    } else {
        const QRect selection = dialog->cropSelection;
        // A default QRect has its right edge at -1 and its left at 0, so no band is drawn until a
        // press has made a selection.
        if (selection.left() <= selection.right() && selection.top() <= selection.bottom()) {
            const QRectF band(shown.left() + selection.left() * k, shown.top() + selection.top() * k,
                              selection.width() * k, selection.height() * k);
            painter.fillRect(band, QColor(35, 128, 191, 55));
            painter.setPen(outlinePen(QColor(QStringLiteral("#1670a9")), 2.0, Qt::DashLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(band);
        }
    }
}

// ---------------------------------------------------------------- Dialog

ImageEditDialog::ImageEditDialog(const QImage& image, QWidget* parent)
    : QDialog(parent)
    , sourceImage(image)
    , cropArea(image.rect())
    , cropSelection()
{
    setObjectName(QStringLiteral("impImageEditDialog"));
    setWindowTitle(tr("Modifica immagine"));

    auto* layout = new QVBoxLayout(this);
    hintLabel = new QLabel(tr(ResizeHint), this);
    hintLabel->setObjectName(QStringLiteral("impImageHint"));
    hintLabel->setWordWrap(true);
    layout->addWidget(hintLabel);

    preview = new Preview(this);
    preview->setObjectName(QStringLiteral("impImagePreview"));
    preview->setMinimumSize(640, 420);
    preview->setMouseTracking(true);
    layout->addWidget(preview, 1);

    auto* sizeRow = new QHBoxLayout;
    // A picture beyond the limits starts at the nearest size with its own
    // proportions: accepting the untouched dialog never distorts it.
    const QSize start = fittedSize(image.size());
    const auto sideBox = [this](const char* name, int value) {
        auto* box = new QSpinBox(this);
        // The range has to come before the value: a new QSpinBox stops at 99 and would cut a
        // larger starting size.
        box->setObjectName(QLatin1String(name));
        box->setRange(MinSide, MaxSide);
        box->setSuffix(QStringLiteral(" px"));
        box->setValue(value);
        return box;
    };
    widthBox = sideBox("impImageWidth", start.width());
    heightBox = sideBox("impImageHeight", start.height());
    keepAspectBox = new QCheckBox(tr("Mantieni proporzioni"), this);
    keepAspectBox->setObjectName(QStringLiteral("impImageKeepAspectRatio"));
    keepAspectBox->setChecked(true);
    angleBox = new QSpinBox(this);
    angleBox->setObjectName(QStringLiteral("impImageAngle"));
    angleBox->setRange(-180, 180);
    angleBox->setSuffix(QStringLiteral("°"));
    angleBox->setValue(0);
    sizeRow->addWidget(new QLabel(tr("Larghezza"), this));
    sizeRow->addWidget(widthBox);
    sizeRow->addWidget(new QLabel(tr("Altezza"), this));
    sizeRow->addWidget(heightBox);
    sizeRow->addWidget(keepAspectBox);
    sizeRow->addWidget(new QLabel(tr("Angolo"), this));
    sizeRow->addWidget(angleBox);
    layout->addLayout(sizeRow);
    // Width divided by height. The boxes hold at least 16, so neither this nor the later divisions
    // by the ratio can meet a zero.
    aspectRatio = double(widthBox->value()) / double(heightBox->value());

    auto* cropRow = new QHBoxLayout;
    auto* cropButton = new QPushButton(tr("Ritaglia"), this);
    cropButton->setObjectName(QStringLiteral("impCropImageAction"));
    applyCropButton = new QPushButton(tr("Applica ritaglio"), this);
    applyCropButton->setObjectName(QStringLiteral("impApplyCropAction"));
    applyCropButton->setEnabled(false);
    auto* resetCropButton = new QPushButton(tr("Ripristina ritaglio"), this);
    resetCropButton->setObjectName(QStringLiteral("impResetCropAction"));
    for (QPushButton* button : {cropButton, applyCropButton, resetCropButton}) {
        // Push buttons in a dialog are auto-default, so without this Enter could trigger a crop
        // action instead of OK.
        button->setAutoDefault(false);
        cropRow->addWidget(button);
    }
    cropRow->addStretch();
    layout->addLayout(cropRow);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after the starting values are set, so filling the boxes does not run the handlers
    // before the ratio is known.
    connect(widthBox, qOverload<int>(&QSpinBox::valueChanged), this, [this](int value) { widthChanged(value); });
    connect(heightBox, qOverload<int>(&QSpinBox::valueChanged), this, [this](int value) { heightChanged(value); });
    connect(angleBox, qOverload<int>(&QSpinBox::valueChanged), this, [this] { repaintPreview(); });
    // While the box is unchecked, typed sizes leave the ratio alone. Checking it again adopts the
    // proportions the boxes show at that moment.
    connect(keepAspectBox, &QCheckBox::toggled, this, [this](bool checked) {
        if (checked)
            aspectRatio = double(widthBox->value()) / double(heightBox->value());
    });
    connect(cropButton, &QPushButton::clicked, this, [this] { toggleCropMode(); });
    connect(applyCropButton, &QPushButton::clicked, this, [this] { applyCrop(); });
    connect(resetCropButton, &QPushButton::clicked, this, [this] { resetCrop(); });
}

ImageEditDialog::~ImageEditDialog() = default;

// The order matters: the crop area is in source pixels, and the boxes give the size before
// rotation. A 400 x 200 result turned by 90 degrees therefore comes out as 200 x 400. Each call
// starts from the source, so repeated edits do not pile up scaling losses.
QImage ImageEditDialog::resultImage() const
{
    QImage result = sourceImage.copy(cropArea);
    result = result.scaled(imageSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (angle() != 0)
        result = result.transformed(QTransform().rotate(angle()), Qt::SmoothTransformation);
    return result;
}

void ImageEditDialog::setImageSize(const QSize& size)
{
    const QSize fitted = fittedSize(size);
    {
        // Without the blockers, setting the width would recompute the height from the old ratio.
        // With them the handlers stay silent, so the ratio and the repaint are done here by hand.
        const QSignalBlocker widthBlocker(widthBox);
        const QSignalBlocker heightBlocker(heightBox);
        widthBox->setValue(fitted.width());
        heightBox->setValue(fitted.height());
    }
    aspectRatio = double(widthBox->value()) / double(heightBox->value());
    repaintPreview();
}

void ImageEditDialog::resizeFromHandle(const QSize& size)
{
    if (!keepAspectBox->isChecked()) {
        setImageSize(size);
        return;
    }
    const double rw = double(size.width()) / widthBox->value();
    const double rh = double(size.height()) / heightBox->value();
    // setImageSize takes the ratio of the boxes again; the one kept must not
    // drift with the rounding of every drag step.
    const double kept = aspectRatio;
    // The side that changed more, in proportion, leads, and the width wins a tie. From 400 x 200
    // with ratio 2, a drag to 600 x 220 gives factors 1.5 and 1.1, so the width leads and the size
    // becomes 600 x 300.
    if (std::abs(rw - 1.0) >= std::abs(rh - 1.0))
        setImageSize(QSize(size.width(), clampSide(size.width() / kept)));
    else
        setImageSize(QSize(clampSide(size.height() * kept), size.height()));
    aspectRatio = kept;
}

QSize ImageEditDialog::imageSize() const
{
    return QSize(widthBox->value(), heightBox->value());
}

int ImageEditDialog::angle() const
{
    return angleBox->value();
}

QRect ImageEditDialog::cropRect() const
{
    return cropArea;
}

void ImageEditDialog::setAngle(int degrees)
{
    // Brings an angle into the box's range by one full turn, so 270 becomes -90. Without it the
    // box would stop at 180, a different rotation.
    if (degrees > 180)
        degrees -= 360;
    if (degrees < -180)
        degrees += 360;
    angleBox->setValue(degrees);
}

// Accepts corners in either order and cuts the area to the picture; if nothing is left, the whole
// picture is used. The size boxes keep their values, so the result scales the new area to the size
// already set.
void ImageEditDialog::setCropRect(const QRect& rect)
{
    const QRect kept = rect.normalized() & sourceImage.rect();
    cropArea = kept.isEmpty() ? sourceImage.rect() : kept;
    cropMode = false;
    cropSelection = QRect();
    repaintPreview();
}

void ImageEditDialog::applyCrop()
{
    // Needs at least two columns and two rows, so a plain click, which selects one pixel, does not
    // crop.
    if (cropSelection.right() > cropSelection.left() && cropSelection.bottom() > cropSelection.top()) {
        // A drag to the far border includes the column one past the end: on a source 1000 wide,
        // 100 to 1000 spans 901 columns and the intersection leaves 900.
        const QRect kept = cropSelection.normalized() & sourceImage.rect();
        cropArea = kept.isEmpty() ? sourceImage.rect() : kept;
        cropMode = false;
        cropSelection = QRect();
        repaintPreview();
        // The output size starts again from the cropped area's own pixels, within the limits, and
        // the kept ratio becomes that of the new area.
        setImageSize(cropArea.size());
    }
    applyCropButton->setEnabled(false);
}

void ImageEditDialog::toggleCropMode()
{
    // The selection is dropped on entering and on leaving, while the applied crop area stays.
    // Leaving without applying therefore brings back the earlier crop.
    cropSelection = QRect();
    cropMode = !cropMode;
    applyCropButton->setEnabled(cropMode);
    hintLabel->setText(cropMode ? tr(CropHint) : tr(ResizeHint));
    repaintPreview();
}

void ImageEditDialog::resetCrop()
{
    cropArea = sourceImage.rect();
    cropMode = false;
    cropSelection = QRect();
    // Returns the size to that of the whole picture, within the limits, and the ratio with it. The
    // angle is kept.
    setImageSize(sourceImage.size());
    applyCropButton->setEnabled(false);
    repaintPreview();
}

void ImageEditDialog::widthChanged(int width)
{
    if (keepAspectBox->isChecked()) {
        // Without the blocker the rounded height would rewrite the width being typed: with ratio
        // 3, a width of 100 gives height 33, which would turn the width into 99. The ratio itself
        // is not recomputed here, so rounding does not build up over edits. At the limits the
        // proportions give way: ratio 2 and width 20 give height 16, not 10.
        const QSignalBlocker blocker(heightBox);
        heightBox->setValue(clampSide(width / aspectRatio));
    }
    repaintPreview();
}

void ImageEditDialog::heightChanged(int height)
{
    if (keepAspectBox->isChecked()) {
        // The mirror case: the width follows silently, so the height just entered stays as it is.
        const QSignalBlocker blocker(widthBox);
        widthBox->setValue(clampSide(height * aspectRatio));
    }
    repaintPreview();
}

void ImageEditDialog::repaintPreview()
{
    if (preview)
        preview->update();
}
