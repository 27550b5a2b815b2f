#pragma once

// Photo-like test pictures for the photo viewer's benchmarks, made at run
// time so that no image file is shipped.

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QStringList>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

// A landscape-like picture: a sky gradient, hills, a sun, scattered shapes
// and sensor-like noise, so that a JPEG of it holds as much detail as a photo.
inline QImage makeSamplePhoto(int index, const QSize& size)
{
    QRandomGenerator random(quint32(index) * 7919u + 17u);
    QImage image(size, QImage::Format_RGB32);
    const double sx = size.width() / 4000.0;
    const double sy = size.height() / 3000.0;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(sx, sy);
    const int hue = (index * 37) % 360;
    QLinearGradient sky(0, 0, 0, 3000);
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 240));
    sky.setColorAt(0.55, QColor::fromHsv((hue + 30) % 360, 60, 250));
    sky.setColorAt(1, QColor::fromHsv((hue + 90) % 360, 150, 110));
    painter.fillRect(QRect(0, 0, 4000, 3000), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 240, 200, 220));
    painter.drawEllipse(QPointF(600 + random.bounded(2800), 500 + random.bounded(400)), 220, 220);
    for (int layer = 0; layer < 4; ++layer) {
        QPainterPath hills(QPointF(0, 3000));
        const double base = 1500 + layer * 350;
        const double phase = random.bounded(6.28);
        for (int x = 0; x <= 4000; x += 40)
            hills.lineTo(x, base + 180 * std::sin(x / (300.0 + 120 * layer) + phase)
                                + 60 * std::sin(x / 57.0 + phase * 3));
        hills.lineTo(4000, 3000);
        painter.setBrush(QColor::fromHsv((hue + 100 + layer * 15) % 360, 110 + layer * 25, 150 - layer * 25));
        painter.drawPath(hills);
    }
    for (int i = 0; i < 250; ++i) {
        painter.setBrush(QColor::fromHsv(random.bounded(360), 80 + random.bounded(150), 60 + random.bounded(190),
                                         120 + random.bounded(120)));
        painter.drawEllipse(QPointF(random.bounded(4000), 1700 + random.bounded(1300)), 10 + random.bounded(90),
                            10 + random.bounded(60));
    }
    painter.end();
    quint32 state = quint32(index) * 2654435761u + 1u;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            const int n = int((state >> 24) & 15) - 8;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                           std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    return image;
}

// Writes one sample photo of `size` to each of `paths` as a JPEG of
// quality 90, on all cores.
inline void writeSamplePhotos(const QStringList& paths, const QSize& size)
{
    std::vector<int> indexes(size_t(paths.size()));
    for (int i = 0; i < int(paths.size()); ++i)
        indexes[size_t(i)] = i;
    QtConcurrent::blockingMap(indexes, [&](int index) { makeSamplePhoto(index, size).save(paths.at(index), "JPEG", 90); });
}

// Makes `folder` and fills it with `count` sample photos of `size` named
// "<prefix><number>.jpg", numbered from `first`; says what it made under
// `tag`. Returns the paths in order.
inline QStringList writeSamplePhotoFolder(const QString& folder, const QString& prefix, int first, int count,
                                          const QSize& size, const char* tag)
{
    QDir().mkpath(folder);
    QStringList files;
    for (int i = 0; i < count; ++i)
        files.append(QStringLiteral("%1/%2%3.jpg").arg(folder, prefix).arg(first + i));
    QElapsedTimer generation;
    generation.start();
    writeSamplePhotos(files, size);
    qint64 bytes = 0;
    for (const QString& file : files)
        bytes += QFileInfo(file).size();
    std::printf("%s: %d generated %dx%d JPEGs, %.0f MB, in %.1f s\n", tag, count, size.width(), size.height(),
                double(bytes) / 1048576.0, generation.elapsed() / 1000.0);
    return files;
}
