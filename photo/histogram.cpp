// The histogram panel: counting and drawing the four distributions.
#include "photo/corvistawindow_p.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

// The peak is taken over all four tables together, so the curves share one vertical scale;
// starting from 1 keeps it usable as a divisor when every bin is zero.
int HistogramCounts::maximum() const
{
    int m = 1;
    for (const auto* table : {&red, &green, &blue, &luminance})
        m = std::max(m, *std::max_element(table->begin(), table->end()));
    return m;
}

HistogramCounts countHistogram(const QImage& image)
{
    HistogramCounts counts;
    if (image.isNull())
        return counts;
    // The cast to QRgb below relies on this 32-bit layout, whatever format the image came in.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const int r = qRed(line[x]);
            const int g = qGreen(line[x]);
            const int b = qBlue(line[x]);
            ++counts.red[r];
            ++counts.green[g];
            ++counts.blue[b];
            // In integers: the weights sum to exactly one, so a gray pixel
            // lands in its own bin (in floating point many fall one below).
            const int l = (2126 * r + 7152 * g + 722 * b) / 10000;
            // For example (200, 100, 50) sums to 1176500 and lands in bin 117.
            ++counts.luminance[std::clamp(l, 0, 255)];
        }
    }
    return counts;
}

HistogramWidget::~HistogramWidget() = default;

void HistogramWidget::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    // Filled before the null check, so a panel without an image still gets its background.
    painter.fillRect(rect(), QColor(QStringLiteral("#18202a")));
    if (image.isNull())
        return;

    // Counted again on each paint, so the cost grows with the image's pixels, not the panel's
    // size.
    const HistogramCounts counts = countHistogram(image);
    const double m = counts.maximum();
    const double w = width();
    const double h = height();
    // Drawn in this order, luminance lies beneath the channels; the pointers need `counts` to
    // outlive the loop.
    const struct
    {
        const std::array<int, 256>* table;
        QColor colour;
    } curves[] = {
        {&counts.luminance, QColor(225, 225, 225, 170)},
        {&counts.red, QColor(255, 75, 75, 190)},
        {&counts.green, QColor(70, 225, 130, 190)},
        {&counts.blue, QColor(70, 145, 255, 210)},
    };
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (const auto& curve : curves) {
        QPainterPath path(QPointF(0, h));
        // Bin 255 reaches the right edge and the peak stops 8 pixels below the top: with h 108 and
        // m 50, a count of 25 is drawn at y 58.
        for (int i = 0; i < 256; ++i)
            path.lineTo(w * i / 255.0, h - (*curve.table)[i] * (h - 8) / m);
        painter.setPen(QPen(curve.colour, 1.2));
        painter.drawPath(path);
    }
}
