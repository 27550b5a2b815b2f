#include "photo/croplabel_p.h"
#include "photo/imageedits.h"
#include "tests/support/testenvironment.h"

#include <QColor>
#include <QRandomGenerator>
#include <QtTest/QtTest>

Q_DECLARE_METATYPE(ImageEffect)

namespace {

QImage onePixel(QRgb pixel)
{
    QImage image(1, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, pixel);
    return image;
}

// Random opaque and translucent pixels, the same for every run.
QImage noise(int width, int height, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = random.generate();
    }
    return image;
}

QString rgba(QRgb p)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(qRed(p)).arg(qGreen(p)).arg(qBlue(p)).arg(qAlpha(p));
}

} // namespace

class TestImageEdits : public QObject
{
    Q_OBJECT

private slots:
    // Light and colour: each channel through brightness and contrast, then
    // the HSV saturation scaled; alpha stays.
    void lightAndColour_data()
    {
        QTest::addColumn<QRgb>("pixel");
        QTest::addColumn<int>("brightness");
        QTest::addColumn<int>("contrast");
        QTest::addColumn<int>("saturation");
        QTest::addColumn<QRgb>("expected");

        QTest::newRow("contrast -100 flattens to 127") << qRgba(10, 200, 90, 255) << 0 << -100 << 0 << qRgba(127, 127, 127, 255);
        QTest::newRow("contrast -100, brightness 20") << qRgba(250, 3, 90, 255) << 20 << -100 << 0 << qRgba(178, 178, 178, 255);
        QTest::newRow("brightness 100 is white") << qRgba(0, 90, 255, 128) << 100 << 0 << 0 << qRgba(255, 255, 255, 128);
        QTest::newRow("brightness -100 is black") << qRgba(255, 90, 3, 9) << -100 << 0 << 0 << qRgba(0, 0, 0, 9);
        // f = 4: 4 v - 382.5, truncated and limited.
        QTest::newRow("contrast 100") << qRgba(100, 128, 160, 255) << 0 << 100 << 0 << qRgba(17, 129, 255, 255);
        // f = 0.25: 0.25 v + 95.625, and 25.5 for the brightness.
        QTest::newRow("contrast -50 with brightness 10") << qRgba(64, 64, 64, 255) << 10 << -50 << 0 << qRgba(137, 137, 137, 255);
        QTest::newRow("nothing changes nothing") << qRgba(127, 64, 3, 77) << 0 << 0 << 0 << qRgba(127, 64, 3, 77);
        QTest::newRow("saturation -100 is gray at the value") << qRgba(200, 100, 50, 200) << 0 << 0 << -100 << qRgba(200, 200, 200, 200);
        // s = 128 doubles past 255: the smallest channel drops to 0, the
        // middle one keeps its place halfway, so the hue stays 30 degrees.
        QTest::newRow("saturation 100 up to full") << qRgba(200, 150, 100, 255) << 0 << 0 << 100 << qRgba(200, 100, 0, 255);
        // s = 64 doubles to 128.
        QTest::newRow("saturation 100 doubles") << qRgba(150, 175, 200, 255) << 0 << 0 << 100 << qRgba(100, 150, 200, 255);
        QTest::newRow("gray has no saturation to change") << qRgba(90, 90, 90, 255) << 0 << 0 << 100 << qRgba(90, 90, 90, 255);
    }

    void lightAndColour()
    {
        QFETCH(QRgb, pixel);
        QFETCH(int, brightness);
        QFETCH(int, contrast);
        QFETCH(int, saturation);
        QFETCH(QRgb, expected);

        const QImage result = adjustedImage(onePixel(pixel), brightness, contrast, saturation);
        QCOMPARE(result.format(), QImage::Format_ARGB32);
        QCOMPARE(rgba(result.pixel(0, 0)), rgba(expected));
    }

    // Over many colours: the value (largest channel) and hue stay, and the
    // saturation the colour object reads is the scaled one, give or take
    // the rounding of 8-bit channels.
    void saturationKeepsHueAndValue_data()
    {
        QTest::addColumn<int>("saturation");
        QTest::newRow("-60") << -60;
        QTest::newRow("-30") << -30;
        QTest::newRow("+40") << 40;
        QTest::newRow("+100") << 100;
    }

    void saturationKeepsHueAndValue()
    {
        QFETCH(int, saturation);
        const QImage source = noise(64, 64, 7);
        const QImage result = adjustedImage(source, 0, 0, saturation);
        for (int y = 0; y < source.height(); ++y) {
            for (int x = 0; x < source.width(); ++x) {
                const QColor before = QColor::fromRgba(source.pixel(x, y));
                const QColor after = QColor::fromRgba(result.pixel(x, y));
                const QString where = QStringLiteral("%1 -> %2").arg(rgba(before.rgba()), rgba(after.rgba()));
                QVERIFY2(after.value() == before.value(), qPrintable(where));
                QVERIFY2(after.alpha() == before.alpha(), qPrintable(where));
                const int wanted = qBound(0, int((saturation / 100.0 + 1) * before.hsvSaturation()), 255);
                // A channel moves by half a step at most, which weighs more
                // in dark colours; and an 8-bit saturation that falls on a
                // half may round either way before it is scaled.
                const int slack = 2 + (128 + before.value() - 1) / qMax(1, before.value());
                QVERIFY2(qAbs(after.hsvSaturation() - wanted) <= slack, qPrintable(where));
                // Hue only means something where the colour keeps some spread.
                if (before.value() >= 128 && after.hsvSaturation() >= 64 && before.hsvSaturation() >= 64) {
                    const int turn = qAbs(after.hsvHue() - before.hsvHue());
                    QVERIFY2(qMin(turn, 360 - turn) <= 3, qPrintable(where));
                }
            }
        }
    }

    // Saturation 0 keeps the very same channels; every colour of a large
    // image goes through the same tables as a small one.
    void noChangeKeepsEveryPixel()
    {
        const QImage source = noise(700, 500, 11); // large enough to be split over threads
        const QImage result = adjustedImage(source, 0, 0, 0);
        QCOMPARE(result.size(), source.size());
        QVERIFY(result == source);
    }

    void effects_data()
    {
        QTest::addColumn<ImageEffect>("effect");
        QTest::addColumn<QRgb>("pixel");
        QTest::addColumn<QRgb>("expected");

        QTest::newRow("negative") << ImageEffect::Negative << qRgba(10, 20, 30, 40) << qRgba(245, 235, 225, 40);
        QTest::newRow("sepia of white") << ImageEffect::Sepia << qRgba(255, 255, 255, 255) << qRgba(255, 255, 198, 255);
        // g = 100: 118, 102, 78.
        QTest::newRow("sepia of gray") << ImageEffect::Sepia << qRgba(100, 100, 100, 7) << qRgba(118, 102, 78, 7);
        // g = (11 x 255) / 32 = 87, truncated.
        QTest::newRow("grayscale of red") << ImageEffect::Grayscale << qRgba(255, 0, 0, 255) << qRgba(87, 87, 87, 255);
        QTest::newRow("grayscale of blue, translucent") << ImageEffect::Grayscale << qRgba(0, 0, 255, 60) << qRgba(39, 39, 39, 60);
        QTest::newRow("auto contrast of one colour") << ImageEffect::AutoContrast << qRgba(12, 200, 99, 33) << qRgba(12, 200, 99, 33);
    }

    void effects()
    {
        QFETCH(ImageEffect, effect);
        QFETCH(QRgb, pixel);
        QFETCH(QRgb, expected);

        const QImage result = imageWithEffect(onePixel(pixel), effect);
        QCOMPARE(result.format(), QImage::Format_ARGB32);
        QCOMPARE(rgba(result.pixel(0, 0)), rgba(expected));
    }

    // Automatic contrast stretches the gray range 60..160 over 0..255;
    // channels beyond the range are limited.
    void autoContrastStretchesTheGrayRange()
    {
        QImage image(4, 1, QImage::Format_RGB32);
        image.setPixel(0, 0, qRgb(60, 60, 60));
        image.setPixel(1, 0, qRgb(160, 160, 160));
        image.setPixel(2, 0, qRgb(200, 100, 100)); // gray 134
        image.setPixel(3, 0, qRgb(20, 120, 120));  // gray 85
        const QImage result = imageWithEffect(image, ImageEffect::AutoContrast);
        QCOMPARE(result.format(), QImage::Format_ARGB32);
        QCOMPARE(rgba(result.pixel(0, 0)), rgba(qRgb(0, 0, 0)));
        QCOMPARE(rgba(result.pixel(1, 0)), rgba(qRgb(255, 255, 255)));
        QCOMPARE(rgba(result.pixel(2, 0)), rgba(qRgb(255, 102, 102)));
        QCOMPARE(rgba(result.pixel(3, 0)), rgba(qRgb(0, 153, 153)));
    }

    // Large images are worked on by several threads: every row exactly once
    // (a row done twice would undo the negative), and the gray range of
    // automatic contrast found over all of them.
    void largeImagesAreWholeAndOnce()
    {
        QImage source = noise(700, 500, 3);
        const QImage negative = imageWithEffect(source, ImageEffect::Negative);
        for (int y = 0; y < source.height(); ++y) {
            for (int x = 0; x < source.width(); ++x) {
                const QRgb a = source.pixel(x, y);
                const QRgb b = negative.pixel(x, y);
                if (qRed(b) != 255 - qRed(a) || qGreen(b) != 255 - qGreen(a) || qBlue(b) != 255 - qBlue(a)
                    || qAlpha(b) != qAlpha(a))
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2: %3 -> %4").arg(x).arg(y).arg(rgba(a), rgba(b))));
            }
        }

        QImage flat(700, 500, QImage::Format_ARGB32);
        flat.fill(qRgba(100, 100, 100, 255));
        flat.setPixel(699, 499, qRgba(150, 150, 150, 255)); // the brightest, in the last row
        flat.setPixel(3, 1, qRgba(50, 50, 50, 255));        // the darkest, in the first rows
        const QImage stretched = imageWithEffect(flat, ImageEffect::AutoContrast);
        QCOMPARE(rgba(stretched.pixel(699, 499)), rgba(qRgb(255, 255, 255)));
        QCOMPARE(rgba(stretched.pixel(3, 1)), rgba(qRgb(0, 0, 0)));
        QCOMPARE(rgba(stretched.pixel(350, 250)), rgba(qRgb(127, 127, 127)));
    }

    void nullImagesGiveNull()
    {
        QVERIFY(adjustedImage(QImage(), 10, 10, 10).isNull());
        QVERIFY(imageWithEffect(QImage(), ImageEffect::Sepia).isNull());
        QVERIFY(rotatedImage(QImage(), 90).isNull());
        QVERIFY(mirroredImage(QImage(), true).isNull());
        QVERIFY(resizedImage(QImage(), QSize(10, 10), true).isNull());
    }

    // Quarter turns: four in either direction give back the image, pixel
    // for pixel; one swaps the sides and moves the corners clockwise.
    void rotation()
    {
        const QImage source = noise(37, 23, 5);
        QImage turned = source;
        QImage back = source;
        for (int i = 0; i < 4; ++i) {
            turned = rotatedImage(turned, 90);
            back = rotatedImage(back, -90);
        }
        QVERIFY(turned == source);
        QVERIFY(back == source);

        const QImage right = rotatedImage(source, 90);
        QCOMPARE(right.size(), QSize(23, 37));
        QCOMPARE(rgba(right.pixel(22, 0)), rgba(source.pixel(0, 0)));
        QCOMPARE(rgba(right.pixel(0, 0)), rgba(source.pixel(0, 22)));
        const QImage left = rotatedImage(source, -90);
        QCOMPARE(rgba(left.pixel(0, 36)), rgba(source.pixel(0, 0)));
    }

    void mirroring()
    {
        const QImage source = noise(5, 3, 9);
        const QImage across = mirroredImage(source, true);
        const QImage down = mirroredImage(source, false);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                QCOMPARE(across.pixel(4 - x, y), source.pixel(x, y));
                QCOMPARE(down.pixel(x, 2 - y), source.pixel(x, y));
            }
        }
    }

    void cropRectangles_data()
    {
        QTest::addColumn<QRect>("selection");
        QTest::addColumn<QSize>("view");
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QRect>("expected");

        QTest::newRow("nothing selected") << QRect() << QSize(900, 600) << QSize(900, 600) << QRect();
        QTest::newRow("a click") << QRect(QPoint(10, 10), QSize()) << QSize(900, 600) << QSize(900, 600) << QRect();
        QTest::newRow("one pixel wide") << QRect(10, 10, 1, 50) << QSize(900, 600) << QSize(900, 600) << QRect();
        QTest::newRow("one pixel high") << QRect(10, 10, 50, 1) << QSize(900, 600) << QSize(900, 600) << QRect();
        QTest::newRow("two by two") << QRect(0, 0, 2, 2) << QSize(900, 600) << QSize(900, 600) << QRect(0, 0, 2, 2);
        QTest::newRow("reduced view") << QRect(10, 20, 100, 50) << QSize(900, 650) << QSize(3600, 2600) << QRect(40, 80, 400, 200);
        // 1.5 image pixels per view pixel: 1.5 and 4.5 round away from zero.
        QTest::newRow("halves round up") << QRect(1, 1, 3, 3) << QSize(2, 2) << QSize(3, 3) << QRect(2, 2, 1, 1);
        QTest::newRow("limited to the image") << QRect(800, 500, 100, 100) << QSize(900, 600) << QSize(450, 300) << QRect(400, 250, 50, 50);
        // A 10 x 10 image is shown at 650 x 650: two view pixels are no image pixel.
        QTest::newRow("enlarged small image") << QRect(0, 0, 2, 2) << QSize(650, 650) << QSize(10, 10) << QRect();
    }

    void cropRectangles()
    {
        QFETCH(QRect, selection);
        QFETCH(QSize, view);
        QFETCH(QSize, image);
        QFETCH(QRect, expected);

        const QRect rect = cropRectangle(selection, view, image);
        if (expected.isNull())
            QVERIFY2(rect.isEmpty(), qPrintable(QStringLiteral("got %1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height())));
        else
            QCOMPARE(rect, expected);
    }

    void croppingCopiesTheArea()
    {
        const QImage source = noise(40, 30, 1);
        const QImage part = croppedImage(source, QRect(10, 5, 20, 10), QSize(40, 30));
        QVERIFY(part == source.copy(10, 5, 20, 10));
        // Nothing picked is no crop at all, not an empty image.
        QVERIFY(croppedImage(source, QRect(0, 0, 2, 2), QSize(4000, 3000)).isNull());
        QCOMPARE(cropViewSize(QSize(10, 10)), QSize(650, 650));
        QCOMPARE(cropViewSize(QSize(4000, 1000)), QSize(900, 225));
    }

    // The rubber band follows a drag with any button; a drag past the label
    // stops at its edges and a click leaves a selection that picks nothing.
    void cropLabelSelection()
    {
        CropLabel label;
        label.setFixedSize(200, 100);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        QVERIFY(label.selection.isNull());

        QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(150, 60));
        QVERIFY(label.rubberBand.isVisible());
        QMouseEvent move(QEvent::MouseMove, QPointF(40, 20), label.mapToGlobal(QPointF(40, 20)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&label, &move);
        QCOMPARE(label.selection, QRect(QPoint(40, 20), QPoint(150, 60)));
        QCOMPARE(label.rubberBand.geometry(), label.selection);
        QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(260, 180));
        QCOMPARE(label.selection, QRect(QPoint(150, 60), QPoint(199, 99)));
        QCOMPARE(label.rubberBand.geometry(), label.selection);

        // A move without a button held does not change the selection.
        QMouseEvent hover(QEvent::MouseMove, QPointF(5, 5), label.mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&label, &hover);
        QCOMPARE(label.selection, QRect(QPoint(150, 60), QPoint(199, 99)));

        QTest::mouseClick(&label, Qt::RightButton, {}, QPoint(30, 30));
        QVERIFY(cropRectangle(label.selection, label.size(), QSize(2000, 1000)).isEmpty());
    }

    void resizing()
    {
        QCOMPARE(proportionalHeight(1000, QSize(4000, 3000)), 750);
        QCOMPARE(proportionalHeight(333, QSize(1000, 501)), 167); // 166.833
        const QImage source = noise(400, 300, 2);
        // Proportions kept: the height typed smaller than the proportional one rules.
        QCOMPARE(resizedImage(source, QSize(400, 150), true).size(), QSize(200, 150));
        QCOMPARE(resizedImage(source, QSize(100, 600), true).size(), QSize(100, 75));
        QCOMPARE(resizedImage(source, QSize(400, 150), false).size(), QSize(400, 150));
    }
};

CORVALA_TEST_MAIN(TestImageEdits)
#include "tst_imageedits.moc"
