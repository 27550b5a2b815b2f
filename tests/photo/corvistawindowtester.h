#pragma once

// Reaches the private state of a photo viewer window for the tests, and
// writes real image files with real encoders.

#include "photo/corvistawindow.h"
#include "photo/corvistawindow_p.h"
#include "photo/thumbnailloader.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QListWidget>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest/QtTest>

class CorvistaWindowTester
{
public:
    explicit CorvistaWindowTester(CorvistaWindow& window)
        : w(window)
    {
    }

    void setZoom(double zoom) { w.setZoom(zoom); }
    void fitImage() { w.fitImage(); }
    void fitWidth() { w.fitWidth(); }
    void actualSize() { w.actualSize(); }
    double zoomFactor() const { return w.zoomFactor; }
    bool fitMode() const { return w.fitMode; }
    bool modified() const { return w.modified; }
    QString currentPath() const { return w.currentPath; }
    QStringList folderFiles() const { return w.folderFiles; }
    QImage currentImage() const { return w.currentImage; }
    QImage loadedImage() const { return w.loadedImage; }
    void setImage(const QImage& image, bool modified) { w.setImage(image, modified); }
    void setFolder(const QString& folder, const QString& selectFile = QString()) { w.setFolder(folder, selectFile); }
    void step(int delta) { w.step(delta); }
    bool save(bool saveAs) { return w.save(saveAs); }
    bool maybeSave() { return w.maybeSave(); }
    void applyEdit(const QImage& result) { w.applyEdit(result); }

    QListWidget* filmstrip() const { return w.filmstrip; }

    QStringList filmstripNames() const
    {
        QStringList names;
        for (int i = 0; i < w.filmstrip->count(); ++i)
            names.append(w.filmstrip->item(i)->text());
        return names;
    }

    bool thumbnailsDone() const
    {
        for (int i = 0; i < w.filmstrip->count(); ++i) {
            if (!w.filmstrip->item(i)->data(FilmstripThumbnailDoneRole).toBool())
                return false;
        }
        return true;
    }

    // Waits until no worker decodes any more and every queued result has
    // been delivered (stale ones included, which must be dropped).
    void settleThumbnails()
    {
        w.thumbnails->waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

private:
    CorvistaWindow& w;
};

namespace photofixture {

// A `size` image filled with `colour`, written by Qt's encoder for `format`.
inline QString writeImage(const QString& path, const QSize& size, const QColor& colour, const char* format = nullptr)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QImageWriter writer(path, format ? QByteArray(format) : QByteArray());
    writer.setQuality(95);
    if (!writer.write(image)) {
        qWarning() << "cannot write fixture" << path << writer.errorString();
        return QString();
    }
    return path;
}

// An image whose four quadrants have different colours, so that any turn or
// mirror shows: red top-left, green top-right, blue bottom-left, white
// bottom-right.
inline QImage quadrants(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    const int hw = size.width() / 2;
    const int hh = size.height() / 2;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            QRgb c = x < hw ? (y < hh ? qRgb(255, 0, 0) : qRgb(0, 0, 255)) : (y < hh ? qRgb(0, 255, 0) : qRgb(255, 255, 255));
            image.setPixel(x, y, c);
        }
    }
    return image;
}

// The quadrant colour nearest to `c` as a letter (r, g, b, w), or '?'.
inline char quadrantColour(QRgb c)
{
    const struct
    {
        char letter;
        QRgb rgb;
    } known[] = {{'r', qRgb(255, 0, 0)}, {'g', qRgb(0, 255, 0)}, {'b', qRgb(0, 0, 255)}, {'w', qRgb(255, 255, 255)}};
    for (const auto& k : known) {
        if (qAbs(qRed(c) - qRed(k.rgb)) < 60 && qAbs(qGreen(c) - qGreen(k.rgb)) < 60
            && qAbs(qBlue(c) - qBlue(k.rgb)) < 60)
            return k.letter;
    }
    return '?';
}

// The colours of the four quadrants of `image`, read near their centres:
// top-left, top-right, bottom-left, bottom-right.
inline QByteArray quadrantColours(const QImage& image)
{
    const int w = image.width();
    const int h = image.height();
    QByteArray letters;
    for (const QPoint& at : {QPoint(w / 4, h / 4), QPoint(3 * w / 4, h / 4), QPoint(w / 4, 3 * h / 4),
                             QPoint(3 * w / 4, 3 * h / 4)})
        letters.append(quadrantColour(image.pixel(at)));
    return letters;
}

// Sets the Exif orientation tag of a JPEG with exiftool.
inline bool setExifOrientation(const QString& path, int orientation)
{
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty()) {
        qWarning() << "exiftool is missing (package libimage-exiftool-perl)";
        return false;
    }
    QProcess process;
    process.start(exiftool, {QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-n"),
                             QStringLiteral("-Orientation=%1").arg(orientation), path});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << "exiftool failed:" << process.readAllStandardError();
        return false;
    }
    return true;
}

// A GIF of one colour, made by netpbm's encoder from a PPM that Qt writes
// (Qt has no GIF writer). Empty when the encoder is missing or fails.
inline QByteArray encodeGif(const QSize& size, const QColor& colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray ppm;
    QBuffer buffer(&ppm);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PPM"))
        return QByteArray();
    const QString encoder = QStandardPaths::findExecutable(QStringLiteral("ppmtogif"));
    if (encoder.isEmpty()) {
        qWarning() << "ppmtogif is missing (package netpbm)";
        return QByteArray();
    }
    QProcess process;
    process.start(encoder, {});
    process.write(ppm);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace photofixture
