/*
 * Measures the costly picture work of a page: inserting a large camera picture, rendering a chart
 * with many points, and opening one paragraph that holds thousands of pictures. Input is generated
 * before the timer starts, and each measurement is repeated three times with the median reported.
 * The insert benchmark also follows the process memory through the Linux VmRSS and VmHWM values,
 * resetting the peak at the start of each round. The paragraph benchmark has a bare QTextDocument
 * as its floor.
 */
#include "bench/benchmark.h"
#include "pages/pagechart.h"
#include "pages/pageedit_images.h"
#include "pages/pagelayoutfile.h"
#include "tests/pages/pagefixture.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtMath>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "bench_pagemedia: %s\n", what);
        std::exit(1);
    }
}

using bench::resetPeakMemory;
using bench::statusMiB;

// A 6000 x 4000 photograph-like picture: gradients, shapes and grain, so
// that it compresses like a camera's JPEG and not like a flat colour.
QByteArray cameraJpeg()
{
    // 24 million pixels at four bytes each take about 92 MiB uncompressed, which sets the scale
    // for the memory figures of the insert benchmark.
    QImage image(6000, 4000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 4000);
    sky.setColorAt(0, QColor(70, 130, 200));
    sky.setColorAt(0.6, QColor(220, 200, 160));
    sky.setColorAt(1, QColor(60, 90, 40));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    // The fixed seed makes repeated runs of one build work on the same picture, so their times can
    // be compared.
    QRandomGenerator random(24);
    for (int i = 0; i < 400; ++i) {
        painter.setBrush(QColor::fromHsv(random.bounded(360), 90 + random.bounded(120), 80 + random.bounded(170)));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(random.bounded(6000), random.bounded(4000)), 20 + random.bounded(300),
                            20 + random.bounded(200));
    }
    // The painter must be finished before the pixels are changed directly through scanLine below.
    painter.end();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Gives a value from -8 to 8, added equally to red, green and blue so that the
            // brightness changes rather than the tint. The clamp keeps a channel in range: 250 + 8
            // becomes 255 instead of spilling into the neighbouring channel.
            const int grain = int(random.bounded(17)) - 8;
            const QRgb p = line[x];
            line[x] = qRgb(qBound(0, qRed(p) + grain, 255), qBound(0, qGreen(p) + grain, 255),
                           qBound(0, qBlue(p) + grain, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(90);
    require(writer.write(image), "cannot encode the picture");
    return bytes;
}

} // namespace

// The insert command on a 24-megapixel camera picture: the file is read and
// decoded, the picture goes into the document and the page is laid out and
// painted once.
CORVALA_BENCHMARK(page_insert_24mp_jpeg)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("foto.jpg"));
    {
        // The inner scope closes the file, which flushes what is still buffered before the first
        // round reads it.
        QFile file(path);
        require(file.open(QIODevice::WriteOnly) && file.write(cameraJpeg()) > 0, "cannot write the picture");
    }

    QList<double> times;
    double peak = 0;
    double growth = 0;
    for (int round = 0; round < 3; ++round) {
        corvala::test::PageFixture page;
        page.editor->setPlainText(QStringLiteral("Le foto della gita.\n"));
        // The text ends in a line break, so the picture is inserted into the empty last paragraph
        // and not into the sentence.
        page.editor->moveCursor(QTextCursor::End);
        // The resident size is taken with the fixture already built, so the growth below leaves
        // out what the page itself uses.
        const double before = statusMiB("VmRSS:");
        // Must come before the work: otherwise the peak would still include encoding the test
        // picture or an earlier round.
        resetPeakMemory();

        QElapsedTimer timer;
        timer.start();
        QString error;
        const QImage image = readPageImageFile(path, &error);
        require(!image.isNull(), "the picture did not decode");
        insertPageImage(page.editor, path, image);
        page.document()->documentLayout()->documentSize();
        // The target image and the painting are part of both the time and the peak, since a
        // picture is not visible until it has been painted once.
        QImage shown(page.sheet->size(), QImage::Format_ARGB32_Premultiplied);
        page.sheet->render(&shown);
        times << timer.nsecsElapsed() / 1e6;

        // Memory keeps the worst of the three rounds, while time uses the median. If a round
        // starts at 150 MiB and peaks at 400, the peak is 400 and the growth 250.
        peak = qMax(peak, statusMiB("VmHWM:"));
        growth = qMax(growth, statusMiB("VmHWM:") - before);
    }
    report(QStringLiteral("page_insert_24mp_jpeg"), bench::median(times), QStringLiteral("ms"));
    report(QStringLiteral("page_insert_24mp_jpeg_peak_memory"), peak, QStringLiteral("MiB"));
    report(QStringLiteral("page_insert_24mp_jpeg_peak_growth"), growth, QStringLiteral("MiB"));
}

// A line chart of 10,000 points (one series over 10,000 categories), drawn
// and rendered into the page's picture.
CORVALA_BENCHMARK(chart_10k_points)
{
    PageChartOptions options;
    options.type = int(PageChartType::Lines);
    options.title = QStringLiteral("Misure");
    options.data.seriesNames = {QStringLiteral("Sensore")};
    QList<double> values;
    // Each value gets its own category, so both lists end up with 10,000 entries. A slow sine with
    // a small sawtooth on top keeps the line from being smooth; the first value is 50.
    for (int i = 0; i < 10000; ++i) {
        options.data.categories << QString::number(i + 1);
        values << 50 + 40 * qSin(i / 300.0) + (i % 17);
    }
    // The outer list holds one list per series and so has a single entry here, matching the one
    // series name.
    options.data.values = {values};
    // Dereferencing the result needs a list that is not empty, which the loop above ensures.
    options.data.maxValue = *std::max_element(values.cbegin(), values.cend());
    const PageChartSizes sizes = pageChartSizes(794, 1123, 78);

    QList<double> times;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        const QImage picture = renderPageChart(options, sizes);
        times << timer.nsecsElapsed() / 1e6;
        // Compared after the time is taken; a picture of another size would mean that a different
        // amount of work was measured.
        require(picture.size() == QSize(sizes.pixelWidth, sizes.pixelHeight), "wrong picture size");
    }
    report(QStringLiteral("chart_10k_points"), bench::median(times), QStringLiteral("ms"));
}

namespace {

constexpr int PicturesInOneParagraph = 10000;

// A page-layout file as the editor saves it, with `count` small pictures in
// one paragraph, each its own PNG data URI.
QByteArray onePictureParagraphFile(int count)
{
    QByteArray html = "<html><body><p>Le foto: ";
    for (int i = 0; i < count; ++i) {
        QImage image(12, 12, QImage::Format_ARGB32);
        // Varies hue, saturation and brightness with the index, so that the pictures do not all
        // share one data URI.
        image.fill(QColor::fromHsv((i * 7) % 360, 150 + i % 100, 120 + (i / 360) % 120));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        html += "<img src=\"data:image/png;base64," + png.toBase64() + "\" width=\"12\" height=\"12\" />";
    }
    html += " fine.</p></body></html>";
    // The default settings carry no wrap entries, as these pictures stand inline in the text and
    // not in floating frames.
    return layoutHeaderLine(layoutObject(PageLayoutSettings())) + html;
}

} // namespace

// Opening a paragraph of 10,000 pictures into a page shown on screen, whose
// editor lays out and reads every picture as a window's tab does; the floor
// is the toolkit alone, the same bytes into a bare document of the page's
// width.
CORVALA_BENCHMARK(page_open_10000_pictures_one_paragraph)
{
    const QByteArray bytes = onePictureParagraphFile(PicturesInOneParagraph);
    const QString path = QDir::temp().filePath(QStringLiteral("galleria.cvl"));

    QList<double> opens;
    QList<double> floors;
    QElapsedTimer timer;
    for (int round = 0; round < 3; ++round) {
        {
            corvala::test::PageFixture page;
            page.sheet->show();
            // Lets the window finish showing the empty page first, so that this does not count as
            // part of the open.
            bench::processUntilIdle();
            timer.start();
            require(loadPageDocument(page.editor, true, path, bytes,
                                     [&page](const QTextCursor& image, int mode) {
                                         return wrapPageImage(page.editor, image, mode);
                                     },
                                     nullptr),
                    "open failed");
            page.document()->documentLayout()->documentSize();
            opens << timer.nsecsElapsed() / 1e6;
            // In plain text each inline picture appears as one object replacement character, so
            // counting these counts the pictures that arrived.
            require(page.editor->toPlainText().count(QChar::ObjectReplacementCharacter) == PicturesInOneParagraph,
                    "pictures lost");
        }
        {
            QTextDocument document;
            document.setTextWidth(794 - 2 * 78);
            timer.start();
            document.setHtml(QString::fromUtf8(bytes));
            document.documentLayout()->documentSize();
            floors << timer.nsecsElapsed() / 1e6;
        }
    }
    report(QStringLiteral("page_open_10000_pictures_one_paragraph"), bench::median(opens), QStringLiteral("ms"));
    report(QStringLiteral("page_open_10000_pictures_one_paragraph_floor"), bench::median(floors), QStringLiteral("ms"));
}
