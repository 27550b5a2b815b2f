#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

class QPrinter;

// The rectangle an image of `imageSize` takes on a page whose paintable area
// is `paintable`: as large as fits there with the image's proportions (small
// images are enlarged too), centred on the area.
QRect printTargetRect(const QSize& imageSize, const QRect& paintable);

// Prints `image` on one page of `printer`, scaled and centred as above in the
// paintable area of the printer's page layout. False when the printer
// could not be started (its own failures are the print system's).
bool paintImageToPrinter(QPrinter* printer, const QImage& image);
