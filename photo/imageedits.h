#pragma once

// The photo viewer's edits as plain functions of an image: each takes the
// image and returns the edited copy, leaving its argument alone. A null
// result means the edit could not be made (no image, or no memory for the
// result); the window then keeps the image it has.
//
// The colour edits work on the image converted to 32-bit ARGB (not
// premultiplied) and keep every pixel's alpha.

#include <QImage>
#include <QRect>
#include <QSize>

// The effects of the "Effetti" menu, chosen by value so that a translated
// label never decides which effect runs.
enum class ImageEffect
{
    Grayscale,
    Sepia,
    Negative,
    AutoContrast,
};

// Turns the image by `degrees` clockwise with smooth transformation; a
// quarter turn swaps width and height.
QImage rotatedImage(const QImage& image, int degrees);

// Mirrors left-right when `horizontal`, else top-bottom.
QImage mirroredImage(const QImage& image, bool horizontal);

// The size at which the crop dialog shows an image: the largest of the same
// proportions that fits inside 900 x 650.
QSize cropViewSize(const QSize& imageSize);

// The image rectangle picked by `selection`, a rectangle in the pixels of a
// view of `viewSize` showing the whole image scaled. A selection narrower or
// lower than 2 view pixels picks nothing; the result is limited to the
// image and is empty when nothing is picked.
QRect cropRectangle(const QRect& selection, const QSize& viewSize, const QSize& imageSize);

// The part of the image picked by `selection` (as for cropRectangle); null
// when nothing is picked.
QImage croppedImage(const QImage& image, const QRect& selection, const QSize& viewSize);

// The height that keeps the image's proportions at `width`, rounded.
int proportionalHeight(int width, const QSize& imageSize);

// Scales the image to `size` with smooth transformation. Keeping the
// proportions gives the largest image of the same proportions that fits
// inside `size`; otherwise the image is stretched to exactly `size`.
QImage resizedImage(const QImage& image, const QSize& size, bool keepProportions);

// "Luce e colore": brightness, contrast and saturation, each -100..100.
// Each channel becomes brightness x 2.55 + ((v / 255 - 0.5) x f + 0.5) x 255
// with f = ((contrast + 100) / 100) squared, computed exactly, truncated and
// limited to 0..255; then the colour's HSV saturation s (0..255) becomes
// (saturation / 100 + 1) x s, truncated and limited, its hue and value kept.
QImage adjustedImage(const QImage& image, int brightness, int contrast, int saturation);

// Grayscale, sepia, negative or automatic contrast, on the gray value
// (11 r + 16 g + 5 b) / 32. Automatic contrast stretches the image's range of
// gray values to 0..255; a uniform image keeps its pixels.
QImage imageWithEffect(const QImage& image, ImageEffect effect);
