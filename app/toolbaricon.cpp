/*
 * Reads an SVG resource once and draws both icon sizes from the same renderer, leaving early only
 * for callers that want a null icon.
 */
#include "app/toolbaricon.h"

#include "app/svgpixmap.h"

#include <QSvgRenderer>

QIcon renderToolbarIcon(const QString& name, qreal devicePixelRatio, MissingIcon missing)
{
    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(name));
    if (!renderer.isValid() && missing == MissingIcon::Null)
        return QIcon();
    QIcon icon;
    for (const int size : {24, 48})
        icon.addPixmap(renderSvgPixmap(renderer, QSize(size, size), devicePixelRatio), QIcon::Normal, QIcon::Off);
    return icon;
}
