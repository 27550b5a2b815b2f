/*
 * Checks PNG chunk lengths before Qt's reader can allocate for them, and decodes pictures held in
 * memory. The path and byte overloads only open a device; the walk itself is in the device
 * overload. imageFromData() runs that walk, raises the reader's limit and checks the pixel count,
 * all before it decodes.
 */
#include "app/pngguard.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtEndian>

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("PngGuard", source);
}

bool failWith(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

} // namespace

bool pngChunksFit(QIODevice* device, const QString& name, QString* error)
{
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    const qint64 start = device->pos();
    // Every return after this point goes through here, so the caller's position is put back
    // whatever the result.
    const auto restore = [device, start](bool result) {
        device->seek(start);
        return result;
    };
    const QString shown = QFileInfo(name).fileName().isEmpty() ? name : QFileInfo(name).fileName();
    if (device->read(8) != QByteArray(signature, 8))
        return restore(true);
    const qint64 end = device->size();
    qint64 position = start + 8;
    for (;;) {
        if (!device->seek(position))
            return restore(failWith(error, text("Impossibile leggere il file %1.").arg(shown)));
        const QByteArray header = device->read(8);
        // Ending without the end marker is a plain truncation: the reader
        // reports it without allocating anything.
        if (header.size() < 8)
            return restore(true);
        const quint32 length = qFromBigEndian<quint32>(header.constData());
        // With 200 bytes and a chunk at 8, 180 are left for data; a length of 13 fits and the next
        // chunk starts at 33. Fewer than 12 bytes make this negative, so even an empty chunk is
        // refused.
        const qint64 left = end - position - 12;  // after the header and the checksum
        if (length > 0x7fffffffu || qint64(length) > left) {
            return restore(failWith(
                error, text("Il file %1 è danneggiato: un blocco PNG dichiara %2 byte, ma nel file ne restano %3.")
                           .arg(shown)
                           .arg(length)
                           .arg(qMax<qint64>(0, end - position - 8))));
        }
        if (header.mid(4) == "IEND")
            return restore(true);
        // Moves on by at least 12 bytes, so the loop must end.
        position += 12 + qint64(length);
    }
}

bool pngChunksFit(const QByteArray& data, const QString& name, QString* error)
{
    // QBuffer wants a non-const pointer; opened read-only, it does not change the bytes.
    QBuffer buffer(const_cast<QByteArray*>(&data));
    if (!buffer.open(QIODevice::ReadOnly))
        return true;
    return pngChunksFit(&buffer, name, error);
}

bool pngChunksFit(const QString& path, QString* error)
{
    QFile file(path);
    // Only regular files are walked: a pipe or a device is left to the caller.
    if (!QFileInfo(path).isFile())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = text("Impossibile leggere il file %1.").arg(QFileInfo(path).fileName());
        return false;
    }
    return pngChunksFit(&file, path, error);
}

void raiseImageReaderLimit(int mib)
{
    const int current = QImageReader::allocationLimit();
    // Qt takes 0 as no limit; without the first test, 0 < mib would impose one.
    if (current != 0 && current < mib)
        QImageReader::setAllocationLimit(mib);
}

void allowPicturesWithinPixelLimit()
{
    // Eight bytes a pixel give 512 MiB; 7900 x 7900 needs about 476.
    raiseImageReaderLimit(int(MaximumPicturePixels * 8 / (1024 * 1024)));
}

QImage imageFromData(const QByteArray& data, const QString& name)
{
    if (!pngChunksFit(data, name))
        return QImage();
    allowPicturesWithinPixelLimit();
    QBuffer buffer(const_cast<QByteArray*>(&data));
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // Widened before multiplying, since 65536 x 65536 overflows an int. An unknown size is left to
    // read().
    if (size.isValid() && qint64(size.width()) * size.height() > MaximumPicturePixels)
        return QImage();
    return reader.read();
}
