// The texts stored in PNG and JPEG files, read with their keys whole.
//
// The image reader hands a file's texts over as one "key: value" description
// and cuts the keys again at the first ':', so "date:modify" came out as the
// key "date" with the value "odify: ...", and a PNG's "Creation Time" as part
// of a "Description". PNG text chunks are read with libpng, JPEG comments
// by walking the markers before the image data.
#include "photo/corvistawindow_p.h"
#include "photo/imagemetadata.h"

#include "app/pngguard.h"

#include <QFile>
#include <QFileInfo>

#include <png.h>

#include <csetjmp>

namespace {

struct PngSource
{
    QFile* file = nullptr;
    std::jmp_buf failed;
};

void readBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->file->read(reinterpret_cast<char*>(data), qint64(length)) != qint64(length))
        png_error(png, "truncated");
}

void fail(png_structp png, png_const_charp)
{
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::longjmp(source->failed, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// Reads up to the first image data, as the image reader does, and copies
// the texts found there into `texts`. Only png_read_info can jump back to
// setjmp, and no C++ object is made before it returns.
bool readPngHeaderTexts(QFile* file, QMap<QString, QString>* texts)
{
    PngSource source;
    source.file = file;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, fail, ignoreWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(source.failed)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, readBytes);
    png_read_info(png, info);
    png_textp text = nullptr;
    int count = 0;
    png_get_text(png, info, &text, &count);
    for (int i = 0; i < count; ++i) {
        const QString key = QString::fromLatin1(text[i].key);
        const bool utf8 = text[i].compression == PNG_ITXT_COMPRESSION_NONE
                          || text[i].compression == PNG_ITXT_COMPRESSION_zTXt;
        const QString value = utf8 ? QString::fromUtf8(text[i].text, qsizetype(text[i].itxt_length))
                                   : QString::fromLatin1(text[i].text, qsizetype(text[i].text_length));
        texts->insert(key, value.simplified());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

bool pngTexts(const QString& path, QMap<QString, QString>* texts)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !pngChunksFit(&file, path))
        return false;
    QMap<QString, QString> found;
    if (!readPngHeaderTexts(&file, &found))
        return false;
    *texts = found;
    return true;
}

bool jpegIsCut(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) || file.read(2) != QByteArray("\xff\xd8", 2))
        return false;
    // Usually the end marker closes the file, perhaps followed by padding.
    const qint64 size = file.size();
    const qint64 tailSize = qMin<qint64>(size, 4096);
    if (!file.seek(size - tailSize))
        return false;
    const QByteArray tail = file.read(tailSize);
    qsizetype end = tail.size();
    while (end > 0 && (tail.at(end - 1) == '\0' || tail.at(end - 1) == '\n' || tail.at(end - 1) == '\r'))
        --end;
    if (end >= 2 && tail.at(end - 2) == char(0xff) && tail.at(end - 1) == char(0xd9))
        return false;
    // Else the end marker may stand before data appended to the picture;
    // inside the scans 0xFF 0xD9 means nothing else.
    if (!walkJpegSegments(file, [](quint8, qint64, qint64, const QByteArray&) {}))
        return true;
    char last = 0;
    for (;;) {
        const QByteArray chunk = file.read(1024 * 1024);
        if (chunk.isEmpty())
            return true;
        if ((last == char(0xff) && chunk.at(0) == char(0xd9)) || chunk.contains(QByteArray("\xff\xd9", 2)))
            return false;
        last = chunk.back();
    }
}

bool jpegTexts(const QString& path, QMap<QString, QString>* texts)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(2) != QByteArray("\xff\xd8", 2))
        return false;
    QMap<QString, QString> found;
    for (;;) {
        char byte = 0;
        if (!file.getChar(&byte) || byte != char(0xff))
            return false;
        do { // fill bytes may stand before a marker
            if (!file.getChar(&byte))
                return false;
        } while (byte == char(0xff));
        const auto marker = quint8(byte);
        if (marker == 0xda || marker == 0xd9) // the image data, or the end
            break;
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            continue; // markers without a length
        const QByteArray length = file.read(2);
        if (length.size() != 2)
            return false;
        const int size = (quint8(length[0]) << 8 | quint8(length[1])) - 2;
        if (size < 0)
            return false;
        if (marker != 0xfe) {
            if (!file.seek(file.pos() + size) || file.pos() > file.size())
                return false;
            continue;
        }
        const QByteArray data = file.read(size);
        if (data.size() != size)
            return false;
        // A comment "key: value" names its key, unless a space stands
        // before the first ": " (a sentence); any other is a description.
        const QString comment = QString::fromUtf8(data);
        const qsizetype colon = comment.indexOf(QLatin1String(": "));
        if (colon <= 0 || comment.indexOf(QLatin1Char(' ')) < colon)
            found.insert(QStringLiteral("Description"), comment.simplified());
        else
            found.insert(comment.left(colon), comment.mid(colon + 2).simplified());
    }
    *texts = found;
    return true;
}
