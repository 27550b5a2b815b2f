#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

class QSvgRenderer;

// Renders an SVG resource into a pixmap of `size` logical pixels at the given
// device pixel ratio (2.0 keeps launcher pictures sharp on dense screens). A
// picture that cannot be read leaves the pixmap transparent.
QPixmap renderSvgPixmap(const QString& resource, const QSize& size, qreal devicePixelRatio);

// The same from a renderer already loaded, for several sizes of one picture.
QPixmap renderSvgPixmap(QSvgRenderer& renderer, const QSize& size, qreal devicePixelRatio);
