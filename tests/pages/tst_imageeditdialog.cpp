/*
 * Drives the picture dialog both through its setters and through mouse events on its preview, then
 * compares the size boxes, crop, angle and resulting pixels. Tests that need real widget
 * coordinates use a shown dialog; the others work on a hidden one. Each test builds its own
 * dialogs, but the steps inside a test build on each other, so their order matters. Crops are in
 * source pixels, sizes are those of the result before turning, and mouse points are in preview
 * pixels.
 */
#include "pages/imageeditdialog.h"
#include "tests/pages/pagemediafixture.h"
#include "tests/support/testenvironment.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest/QtTest>

#include <cmath>

using namespace corvala::test;

namespace {


// Searches the whole widget tree by object name and type. A missing name or a wrong type ends the
// run, so callers use the result without a null check.
template <typename T>
T* child(const QDialog& dialog, const char* name)
{
    T* found = dialog.findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("missing %s", name);
    return found;
}

// Waits until the dialog is exposed, because the preview's size, and with it the handle positions,
// is settled only by the real layout.
struct ShownDialog
{
    ImageEditDialog dialog;
    // Owned by `dialog`; found once and valid as long as this struct.
    ImageEditDialog::Preview* preview;

    explicit ShownDialog(const QImage& image)
        : dialog(image)
    {
        preview = child<ImageEditDialog::Preview>(dialog, "impImagePreview");
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            qFatal("dialog not shown");
    }

    QPoint centre() const { return QPoint(preview->width() / 2, preview->height() / 2); }

    // The widget point of a source pixel while the whole source is shown.
    QPoint widgetPointOf(const QPoint& source) const
    {
        // Scales the source point and adds the picture's top left corner in the preview. At a
        // scale of 0.5, source (10, 10) lies 5 pixels right of and below that corner. Ask for the
        // point after entering crop mode, since the rectangle depends on what is shown.
        const QRectF shown = preview->shownRect();
        const double k = preview->displayScale();
        return QPoint(int(std::lround(shown.left() + source.x() * k)), int(std::lround(shown.top() + source.y() * k)));
    }

    // Both points are in the preview's own coordinates. The move comes before the release so that
    // the preview sees the pointer travel with the button down.
    void drag(const QPoint& from, const QPoint& to)
    {
        QTest::mousePress(preview, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(preview, to);
        QTest::mouseRelease(preview, Qt::LeftButton, Qt::NoModifier, to);
    }

    // QPushButton ignores click() while disabled, so the button must be enabled for this to have
    // an effect.
    void click(const char* button) { child<QPushButton>(dialog, button)->click(); }
};

} // namespace

class TestImageEditDialog : public QObject
{
    Q_OBJECT

private slots:
    // `boxes` is the size offered for the result, between 16 and 4000 a side, and `scale` is
    // preview pixels per source pixel. The 10 x 8 source is doubled because its height of 8 must
    // reach 16.
    void opensAtTheSourceSizeWithinTheLimits_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("boxes");
        QTest::addColumn<double>("aspect");
        QTest::addColumn<double>("scale");
        // Beyond the limits the proportions are kept: OK on the untouched
        // dialog must not distort the picture.
        QTest::newRow("tiny source enlarged to the lower limit") << QSize(10, 8) << QSize(20, 16) << 20.0 / 16.0 << 1.0;
        QTest::newRow("huge source reduced to the upper limit") << QSize(5000, 3000) << QSize(4000, 2400)
                                                                << 4000.0 / 2400.0 << 0.1;
        // 4000 * 4000 / 6000 = 2666.7 rounds to 2667. The preview has room for 500 x 310, and here
        // the height decides: 310 / 4000 = 0.0775 is less than 500 / 6000 = 0.083.
        QTest::newRow("camera picture") << QSize(6000, 4000) << QSize(4000, 2667) << 4000.0 / 2667.0 << 310.0 / 4000.0;
        // The one row that cannot keep its proportions: reducing 9000 to 4000 would leave a height
        // of 4.4, which is raised to 16. The kept ratio is then that of the boxes, 250, not the
        // source's 900.
        QTest::newRow("thin strip") << QSize(9000, 10) << QSize(4000, 16) << 4000.0 / 16.0 << 500.0 / 9000.0;
        QTest::newRow("reduced to fit both ways") << QSize(1000, 620) << QSize(1000, 620) << 1000.0 / 620.0 << 0.5;
        QTest::newRow("small source never enlarged") << QSize(200, 100) << QSize(200, 100) << 2.0 << 1.0;
    }
    void opensAtTheSourceSizeWithinTheLimits()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, boxes);
        QFETCH(double, aspect);
        QFETCH(double, scale);
        ImageEditDialog dialog(quarterPicture(source.width(), source.height()));
        QCOMPARE(dialog.imageSize(), boxes);
        QCOMPARE(dialog.keptAspectRatio(), aspect);
        // The crop stays in source pixels even when the boxes were enlarged or reduced.
        QCOMPARE(dialog.cropRect(), QRect(QPoint(0, 0), source));
        QCOMPARE(dialog.angle(), 0);
        QCOMPARE(child<ImageEditDialog::Preview>(dialog, "impImagePreview")->displayScale(), scale);
        QVERIFY(!child<QPushButton>(dialog, "impApplyCropAction")->isEnabled());
        QVERIFY(child<QCheckBox>(dialog, "impImageKeepAspectRatio")->isChecked());
    }

    void largePicturesKeepTheirProportions()
    {
        const QImage source = quarterPicture(4500, 1500);
        ImageEditDialog dialog(source);
        QCOMPARE(dialog.imageSize(), QSize(4000, 1333));
        QImage result = dialog.resultImage();
        QCOMPARE(result.size(), QSize(4000, 1333));
        // Moves crop and size away from their opening values, so that the reset below has both to
        // restore.
        dialog.setCropRect(QRect(0, 0, 100, 100));
        dialog.setImageSize(QSize(100, 100));
        child<QPushButton>(dialog, "impResetCropAction")->click();
        QCOMPARE(dialog.imageSize(), QSize(4000, 1333));
        // The ratio comes from the rounded boxes, so it is 4000 / 1333 and not exactly 3.
        QCOMPARE(dialog.keptAspectRatio(), 4000.0 / 1333.0);
    }

    void sizeBoxesKeepTheProportions()
    {
        ImageEditDialog dialog(quarterPicture(400, 200));
        auto* width = child<QSpinBox>(dialog, "impImageWidth");
        auto* height = child<QSpinBox>(dialog, "impImageHeight");
        width->setValue(301);  // 150.5 rounds away from zero
        QCOMPARE(height->value(), 151);
        height->setValue(20);
        QCOMPARE(width->value(), 40);
        // The height is clamped to 16, so the boxes no longer show the 2 : 1 ratio.
        width->setValue(16);  // 8 is below the limit
        QCOMPARE(height->value(), 16);

        // Without proportions each box is free; checking the box again keeps
        // the ratio the boxes show then.
        auto* keep = child<QCheckBox>(dialog, "impImageKeepAspectRatio");
        keep->setChecked(false);
        width->setValue(300);
        QCOMPARE(height->value(), 16);
        height->setValue(100);
        keep->setChecked(true);
        QCOMPARE(dialog.keptAspectRatio(), 3.0);
        width->setValue(600);
        QCOMPARE(height->value(), 200);
    }

    void resultIsCroppedScaledThenTurned()
    {
        const QImage source = quarterPicture(400, 300);
        ImageEditDialog dialog(source);
        QCOMPARE(dialog.resultImage().size(), QSize(400, 300));
        // QImage equality also looks at the format, so the result is converted before the pixels
        // are compared.
        QCOMPARE(dialog.resultImage().convertToFormat(source.format()), source);

        // A QRect made from two points includes both, so this is 200 x 150. Scaled up to the
        // untouched 400 x 300 boxes, it must be red from corner to corner.
        dialog.setCropRect(QRect(QPoint(0, 0), QPoint(199, 149)));  // the red quarter
        QCOMPARE(dialog.imageSize(), QSize(400, 300));              // the boxes are not touched
        QImage result = dialog.resultImage();
        QCOMPARE(result.size(), QSize(400, 300));
        QCOMPARE(result.pixelColor(10, 10), QColor(Qt::red));
        QCOMPARE(result.pixelColor(390, 290), QColor(Qt::red));

        dialog.setCropRect(QRect());
        QCOMPARE(dialog.cropRect(), source.rect());  // an empty crop keeps everything
        dialog.setCropRect(QRect(500, 500, 20, 20));
        QCOMPARE(dialog.cropRect(), source.rect());  // so does one outside the picture
        dialog.setCropRect(QRect(350, 250, 100, 100));
        QCOMPARE(dialog.cropRect(), QRect(350, 250, 50, 50));  // cut at the picture's edges
        dialog.setCropRect(source.rect());

        dialog.setImageSize(QSize(200, 100));  // ignores the source's ratio
        result = dialog.resultImage();
        QCOMPARE(result.size(), QSize(200, 100));
        QCOMPARE(result.pixelColor(190, 90), QColor(Qt::yellow));

        // A quarter turn clockwise swaps the sides: 200 x 100 becomes 100 x 200.
        dialog.setAngle(90);
        result = dialog.resultImage();
        QCOMPARE(result.size(), QSize(100, 200));
        QCOMPARE(result.pixelColor(90, 10), QColor(Qt::red));  // top-left went to the top right

        dialog.setAngle(30);
        result = dialog.resultImage();
        // The result grows to the box around the turned picture: 200 * cos 30 + 100 * sin 30 is
        // about 223 wide, and the height is about 187.
        QVERIFY(result.width() > 200 && result.height() > 100);
    }

    // Whole turns are added or taken away until the angle lies within half a turn either way: 270
    // - 360 = -90 and -200 + 360 = 160. A half turn stays at plus 180.
    void anglesAreBroughtIntoRange_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("shown");
        QTest::newRow("in range") << -45 << -45;
        QTest::newRow("above") << 270 << -90;
        QTest::newRow("below") << -200 << 160;
        QTest::newRow("half turn") << 180 << 180;
    }
    void anglesAreBroughtIntoRange()
    {
        QFETCH(int, set);
        QFETCH(int, shown);
        ImageEditDialog dialog(quarterPicture(40, 40));
        dialog.setAngle(set);
        QCOMPARE(dialog.angle(), shown);
    }

    // Each round feeds the result to a new dialog, so the size alternates between 120 x 80 and 80
    // x 120. The exact comparison holds only if a quarter turn moves pixels without blending them.
    void fourQuarterTurnsGiveThePictureBack()
    {
        const QImage source = quarterPicture(120, 80);
        QImage picture = source;
        for (int turn = 0; turn < 4; ++turn) {
            ImageEditDialog dialog(picture);
            dialog.setAngle(90);
            picture = dialog.resultImage();
        }
        QCOMPARE(picture.size(), source.size());
        QCOMPARE(picture.convertToFormat(source.format()), source);
    }

    // Directions are in screen coordinates, where y grows downwards. Angles count clockwise from
    // straight up.
    void rotationHandleFollowsThePointer_data()
    {
        QTest::addColumn<QPoint>("direction");
        QTest::addColumn<int>("angle");
        QTest::newRow("right") << QPoint(1, 0) << 90;
        QTest::newRow("below") << QPoint(0, 1) << 180;
        QTest::newRow("left") << QPoint(-1, 0) << -90;
        QTest::newRow("above") << QPoint(0, -1) << 0;
    }
    void rotationHandleFollowsThePointer()
    {
        QFETCH(QPoint, direction);
        QFETCH(int, angle);
        ShownDialog shown(quarterPicture(200, 100));
        // Handle 4 turns the picture. It sits 28 pixels beyond the middle of the top edge, so 50 +
        // 28 = 78 from the centre at scale 1.
        const QPointF handle = shown.preview->handles().at(4);
        QCOMPARE(handle, QPointF(shown.centre().x(), shown.centre().y() - 50 - 28));
        // The pointer ends 120 pixels from the centre, not 78: its direction sets the angle, and
        // the distance must not change the size.
        shown.drag(handle.toPoint(), shown.centre() + direction * 120);
        QCOMPARE(shown.dialog.angle(), angle);
        QCOMPARE(shown.dialog.imageSize(), QSize(200, 100));

        // The handles turn with the picture.
        const QPointF turned = shown.preview->handles().at(4);
        const QPointF expected = QPointF(shown.centre()) + QPointF(direction) * 78;
        // Half a pixel of tolerance absorbs the rounding of the rotation.
        QVERIFY2(QLineF(turned, expected).length() < 0.5, qPrintable(QStringLiteral("%1,%2").arg(turned.x()).arg(turned.y())));
    }

    void cornerDragResizesAboutTheCentre()
    {
        ShownDialog shown(quarterPicture(200, 100));
        const QPoint corner = shown.preview->handles().at(2).toPoint();  // bottom right
        // Further to the right: the width leads and the height follows.
        shown.drag(corner, corner + QPoint(50, 5));
        // The centre stays fixed, so 50 pixels at the corner add 100 to the width. The width grew
        // by half and the height only by a tenth (50 to 55 from the centre), so the width leads
        // and 300 / 2 gives 150.
        QCOMPARE(shown.dialog.imageSize(), QSize(300, 150));

        // Turned a quarter, a drag along the screen's y axis changes the width.
        shown.dialog.setAngle(90);
        // With the proportions free, the next drag can change one side alone.
        child<QCheckBox>(shown.dialog, "impImageKeepAspectRatio")->setChecked(false);
        const QPointF turnedCorner = shown.preview->handles().at(2);
        // Turning the corner (150, 75) clockwise by 90 degrees gives (-75, 150).
        QCOMPARE(turnedCorner.toPoint(), shown.centre() + QPoint(-75, 150));
        // The distance along the turned width drops from 150 to 100, so the width becomes 200
        // while the height stays at 150.
        shown.drag(turnedCorner.toPoint(), shown.centre() + QPoint(-75, 100));
        QCOMPARE(shown.dialog.imageSize(), QSize(200, 150));

        // A press away from every handle changes nothing.
        shown.drag(QPoint(5, 5), QPoint(300, 300));
        QCOMPARE(shown.dialog.imageSize(), QSize(200, 150));
        QCOMPARE(shown.dialog.angle(), 90);
    }

    void handleDragsNeverLoseTheProportions()
    {
        // A drag down to the smallest size clamps one side; the proportions
        // kept must survive it, as if the corner had never gone so far.
        ShownDialog shown(quarterPicture(400, 100));
        QCOMPARE(shown.dialog.keptAspectRatio(), 4.0);
        shown.dialog.resizeFromHandle(QSize(20, 5));
        // The boxes now show 1.25, but the kept ratio must remain 4 for the next step to reach 400
        // / 4 = 100.
        QCOMPARE(shown.dialog.imageSize(), QSize(20, 16));
        shown.dialog.resizeFromHandle(QSize(400, 16));
        QCOMPARE(shown.dialog.imageSize(), QSize(400, 100));
        // The height leads when it changed more.
        shown.dialog.resizeFromHandle(QSize(400, 50));
        QCOMPARE(shown.dialog.imageSize(), QSize(200, 50));
    }

    void cropSelectionByDrag()
    {
        const QImage source = quarterPicture(400, 300);
        ShownDialog shown(source);
        auto* apply = child<QPushButton>(shown.dialog, "impApplyCropAction");
        auto* hint = child<QLabel>(shown.dialog, "impImageHint");
        const QString resizeHint = hint->text();

        shown.click("impCropImageAction");
        QVERIFY(shown.dialog.isCropMode());
        QVERIFY(apply->isEnabled());
        QVERIFY(hint->text() != resizeHint);

        // One source pixel wide: nothing is cropped and the button gives up.
        shown.drag(shown.widgetPointOf(QPoint(10, 10)), shown.widgetPointOf(QPoint(10, 40)));
        QCOMPARE(shown.dialog.cropSelectionRect(), QRect(QPoint(10, 10), QPoint(10, 40)));
        apply->click();
        QCOMPARE(shown.dialog.cropRect(), source.rect());
        QVERIFY(shown.dialog.isCropMode());
        QVERIFY(!apply->isEnabled());

        // "Ritaglia" twice enables it again; a drag from the bottom right
        // selects the same area as one from the top left.
        shown.click("impCropImageAction");
        // The first click leaves crop mode and the second enters it again.
        shown.click("impCropImageAction");
        QVERIFY(apply->isEnabled());
        shown.drag(shown.widgetPointOf(QPoint(299, 149)), shown.widgetPointOf(QPoint(100, 50)));
        apply->click();
        QCOMPARE(shown.dialog.cropRect(), QRect(QPoint(100, 50), QPoint(299, 149)));
        QVERIFY(!shown.dialog.isCropMode());
        // Applying a selection also sets the boxes to its size, unlike setCropRect(), which leaves
        // them alone. The result is therefore unscaled and can be compared with a plain copy of
        // the source.
        QCOMPARE(shown.dialog.imageSize(), QSize(200, 100));
        QCOMPARE(shown.dialog.resultImage().convertToFormat(source.format()),
                 source.copy(QRect(QPoint(100, 50), QPoint(299, 149))));

        // Dragging past the picture stops at its edges.
        shown.click("impCropImageAction");
        // These are coordinates of the whole source, although a crop is already applied: crop mode
        // goes back to showing the full picture.
        shown.drag(shown.widgetPointOf(QPoint(350, 250)), shown.widgetPointOf(QPoint(900, 900)));
        // The selection may end on the edge point (400, 300), one past the last pixel. Applying it
        // cuts the crop to (399, 299), which leaves 50 x 50.
        QCOMPARE(shown.dialog.cropSelectionRect(), QRect(QPoint(350, 250), QPoint(400, 300)));
        apply->click();
        QCOMPARE(shown.dialog.cropRect(), QRect(QPoint(350, 250), QPoint(399, 299)));

        shown.click("impResetCropAction");
        QCOMPARE(shown.dialog.cropRect(), source.rect());
        QCOMPARE(shown.dialog.imageSize(), QSize(400, 300));
        QVERIFY(!apply->isEnabled());
    }

    void previewShowsTheTurnedResult()
    {
        // A wide red bar, turned a quarter, stands upright in the preview.
        QImage bar(200, 40, QImage::Format_ARGB32);
        bar.fill(Qt::red);
        ShownDialog shown(bar);
        // The probes lie 80 pixels from the centre. The bar reaches 100 pixels along its length
        // but only 20 across, so one probe hits it and the other misses until it turns.
        const QPoint c = shown.centre();
        // grab() renders the widget at once, so no wait for a repaint is needed after a change.
        QImage grabbed = shown.preview->grab().toImage();
        QCOMPARE(grabbed.pixelColor(c + QPoint(80, 0)), QColor(Qt::red));
        QVERIFY(grabbed.pixelColor(c + QPoint(0, 80)) != QColor(Qt::red));

        shown.dialog.setAngle(90);
        grabbed = shown.preview->grab().toImage();
        QVERIFY(grabbed.pixelColor(c + QPoint(80, 0)) != QColor(Qt::red));
        QCOMPARE(grabbed.pixelColor(c + QPoint(0, 80)), QColor(Qt::red));

        // In crop mode the whole source shows, unturned, under the selection.
        shown.click("impCropImageAction");
        grabbed = shown.preview->grab().toImage();
        // The angle is still 90 here, yet the bar lies flat again.
        QCOMPARE(grabbed.pixelColor(c + QPoint(80, 0)), QColor(Qt::red));
    }
};

// The test class is declared in a .cpp file, so its generated meta-object code has to be included
// below it.
CORVALA_TEST_MAIN(TestImageEditDialog)
#include "tst_imageeditdialog.moc"
