// The text chunks of a PNG file, read whole with libpng.
//
// The image reader hands a PNG's texts over as one "key: value" description
// and cuts the keys again at the first ':', so "date:modify" came out as the
// key "date" with the value "odify: ...", and "Creation Time" as part of a
// "Description". Reading the chunks keeps every key whole.
#include "photo/corvistawindow_p.h"

#include <QFile>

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
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QMap<QString, QString> found;
    if (!readPngHeaderTexts(&file, &found))
        return false;
    *texts = found;
    return true;
}
