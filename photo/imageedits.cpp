// The photo viewer's edits: geometry through the toolkit's transforms, and
// the colour edits walking the scan lines of a 32-bit ARGB copy with tables
// built once per edit.
#include "photo/imageedits.h"

#include <QTransform>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <vector>

namespace {

using ChannelTable = std::array<uchar, 256>;

// Below this many pixels the rows are walked in the calling thread.
constexpr qint64 parallelPixels = 1 << 18;

int limited(int value)
{
    return std::clamp(value, 0, 255);
}

// The image as 32-bit ARGB, not premultiplied, detached from `image`; null
// when `image` is null or there is no memory for the copy.
QImage argbCopy(const QImage& image)
{
    if (image.isNull())
        return QImage();
    QImage copy = image.convertToFormat(QImage::Format_ARGB32);
    if (copy.isNull())
        return QImage();
    // Detach here, once, so the row workers below share one buffer.
    if (!copy.bits())
        return QImage();
    return copy;
}

// Calls `work(firstRow, endRow)` over the rows of `image` in blocks, on the
// thread pool when the image is large. Blocks never share a row.
void forRowBlocks(const QImage& image, const std::function<void(int, int)>& work)
{
    const int height = image.height();
    if (qint64(image.width()) * height < parallelPixels) {
        work(0, height);
        return;
    }
    const int rowsPerBlock = std::max(1, int(parallelPixels / std::max(1, image.width())) / 4);
    std::vector<int> starts;
    for (int y = 0; y < height; y += rowsPerBlock)
        starts.push_back(y);
    QtConcurrent::blockingMap(starts, [&](int start) { work(start, std::min(height, start + rowsPerBlock)); });
}

QRgb* row(QImage& image, int y)
{
    return reinterpret_cast<QRgb*>(image.bits() + qsizetype(y) * image.bytesPerLine());
}

const QRgb* constRow(const QImage& image, int y)
{
    return reinterpret_cast<const QRgb*>(image.constBits() + qsizetype(y) * image.bytesPerLine());
}

// The effects' gray value.
inline int grayOf(QRgb pixel)
{
    return (11 * qRed(pixel) + 16 * qGreen(pixel) + 5 * qBlue(pixel)) / 32;
}

// Replaces each channel through `table`, keeping alpha.
void mapChannels(QImage& image, const ChannelTable& table)
{
    forRowBlocks(image, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            QRgb* line = row(image, y);
            for (int x = 0, width = image.width(); x < width; ++x) {
                const QRgb p = line[x];
                line[x] = qRgba(table[qRed(p)], table[qGreen(p)], table[qBlue(p)], qAlpha(p));
            }
        }
    });
}

// Sets each pixel from its gray value through one table per channel.
void mapGray(QImage& image, const ChannelTable& red, const ChannelTable& green, const ChannelTable& blue)
{
    forRowBlocks(image, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            QRgb* line = row(image, y);
            for (int x = 0, width = image.width(); x < width; ++x) {
                const QRgb p = line[x];
                const int g = grayOf(p);
                line[x] = qRgba(red[g], green[g], blue[g], qAlpha(p));
            }
        }
    });
}

// Changes the HSV saturation of one colour, keeping its hue and value
// exactly: the largest channel stays, the smallest moves to the value the
// new saturation gives, and the middle one keeps its place between them.
// The saturation itself is the 8-bit one, round(255 x (max - min) / max).
inline QRgb resaturated(QRgb pixel, const ChannelTable& newSaturation)
{
    int c[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
    const int hi = std::max({c[0], c[1], c[2]});
    const int lo = std::min({c[0], c[1], c[2]});
    const int spread = hi - lo;
    if (spread == 0)
        return pixel; // no saturation, and no hue to keep: any factor leaves it gray
    const int s = (510 * spread + hi) / (2 * hi);
    const int target = newSaturation[s];
    if (target == s)
        return pixel; // unchanged saturation gives back the very same channels
    const double newLo = double(hi) * (255 - target) / 255.0;
    const double scale = (hi - newLo) / spread;
    for (int& v : c) {
        if (v == hi)
            continue;
        v = int(std::floor(newLo + (v - lo) * scale + 0.5));
    }
    return qRgba(c[0], c[1], c[2], qAlpha(pixel));
}

} // namespace

QImage rotatedImage(const QImage& image, int degrees)
{
    if (image.isNull())
        return QImage();
    return image.transformed(QTransform().rotate(degrees), Qt::SmoothTransformation);
}

QImage mirroredImage(const QImage& image, bool horizontal)
{
    if (image.isNull())
        return QImage();
    return image.mirrored(horizontal, !horizontal);
}

QSize cropViewSize(const QSize& imageSize)
{
    return imageSize.scaled(900, 650, Qt::KeepAspectRatio);
}

QRect cropRectangle(const QRect& selection, const QSize& viewSize, const QSize& imageSize)
{
    // A click without a drag, or a drag of one pixel, selects nothing.
    if (selection.right() <= selection.left() || selection.bottom() <= selection.top())
        return QRect();
    if (viewSize.isEmpty() || imageSize.isEmpty())
        return QRect();
    const double sx = double(imageSize.width()) / viewSize.width();
    const double sy = double(imageSize.height()) / viewSize.height();
    // std::lround rounds halves away from zero.
    const QRect mapped(int(std::lround(selection.left() * sx)), int(std::lround(selection.top() * sy)),
                       int(std::lround(selection.width() * sx)), int(std::lround(selection.height() * sy)));
    // A small image is shown enlarged: two view pixels can round to no image
    // pixel at all, which is no selection either.
    return mapped.intersected(QRect(QPoint(0, 0), imageSize));
}

QImage croppedImage(const QImage& image, const QRect& selection, const QSize& viewSize)
{
    const QRect area = cropRectangle(selection, viewSize, image.size());
    if (image.isNull() || area.isEmpty())
        return QImage();
    return image.copy(area);
}

int proportionalHeight(int width, const QSize& imageSize)
{
    if (imageSize.width() <= 0)
        return 0;
    return int(std::lround(double(width) * imageSize.height() / imageSize.width()));
}

QImage resizedImage(const QImage& image, const QSize& size, bool keepProportions)
{
    if (image.isNull() || size.isEmpty())
        return QImage();
    return image.scaled(size, keepProportions ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

QImage adjustedImage(const QImage& image, int brightness, int contrast, int saturation)
{
    QImage result = argbCopy(image);
    if (result.isNull())
        return result;

    // brightness x 2.55 + ((v / 255 - 0.5) x f + 0.5) x 255 with
    // f = ((contrast + 100) / 100)^2 is, over 20000,
    // 51000 brightness + (2v - 255)(contrast + 100)^2 + 2550000: computed in
    // whole numbers it is exact, where binary fractions would make
    // 100 x 2.55 fall short of 255 and turn some v into v - 1.
    const qint64 spread = qint64(contrast + 100) * (contrast + 100);
    ChannelTable light;
    for (int v = 0; v < 256; ++v)
        light[v] = uchar(limited(int((51000 * qint64(brightness) + (2 * v - 255) * spread + 2550000) / 20000)));
    ChannelTable newSaturation;
    bool saturationKept = true;
    for (int s = 0; s < 256; ++s) {
        newSaturation[s] = uchar(limited((saturation + 100) * s / 100));
        saturationKept = saturationKept && newSaturation[s] == s;
    }

    forRowBlocks(result, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            QRgb* line = row(result, y);
            for (int x = 0, width = result.width(); x < width; ++x) {
                const QRgb p = line[x];
                const QRgb lit = qRgba(light[qRed(p)], light[qGreen(p)], light[qBlue(p)], qAlpha(p));
                line[x] = saturationKept ? lit : resaturated(lit, newSaturation);
            }
        }
    });
    return result;
}

QImage imageWithEffect(const QImage& image, ImageEffect effect)
{
    QImage result = argbCopy(image);
    if (result.isNull())
        return result;

    switch (effect) {
    case ImageEffect::Negative: {
        ChannelTable inverse;
        for (int v = 0; v < 256; ++v)
            inverse[v] = uchar(255 - v);
        mapChannels(result, inverse);
        break;
    }
    case ImageEffect::Sepia: {
        ChannelTable red, green, blue;
        for (int g = 0; g < 256; ++g) {
            // g x 1.18, 1.02 and 0.78, truncated, in whole numbers.
            red[g] = uchar(std::min(255, g * 118 / 100));
            green[g] = uchar(std::min(255, g * 102 / 100));
            blue[g] = uchar(std::min(255, g * 78 / 100));
        }
        mapGray(result, red, green, blue);
        break;
    }
    case ImageEffect::Grayscale: {
        ChannelTable same;
        for (int g = 0; g < 256; ++g)
            same[g] = uchar(g);
        mapGray(result, same, same, same);
        break;
    }
    case ImageEffect::AutoContrast: {
        std::atomic<int> lo {255};
        std::atomic<int> hi {0};
        forRowBlocks(result, [&](int first, int end) {
            int blockLo = 255, blockHi = 0;
            for (int y = first; y < end; ++y) {
                const QRgb* line = constRow(result, y);
                for (int x = 0, width = result.width(); x < width; ++x) {
                    const int g = grayOf(line[x]);
                    blockLo = std::min(blockLo, g);
                    blockHi = std::max(blockHi, g);
                }
            }
            for (int seen = lo.load(); blockLo < seen && !lo.compare_exchange_weak(seen, blockLo);) {
            }
            for (int seen = hi.load(); blockHi > seen && !hi.compare_exchange_weak(seen, blockHi);) {
            }
        });
        if (lo < hi) {
            ChannelTable stretch;
            for (int v = 0; v < 256; ++v)
                stretch[v] = uchar(limited((v - lo) * 255 / (hi - lo)));
            mapChannels(result, stretch);
        }
        break;
    }
    }
    return result;
}
