// Listing image folders, the open chooser's filter, writing images safely,
// and the texts of the properties panel and the status bar.
#include "photo/corvistawindow_p.h"

#include "photo/photolog.h"

#include "app/atomicwrite.h"
#include "app/pngguard.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>

#include <algorithm>

namespace {

// The translation context of this file's texts (a class, so that lupdate
// finds them).
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(CorvistaWindow)
};

} // namespace

QString imageFilter()
{
    QStringList patterns;
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    for (const QByteArray& format : formats) {
        const QString pattern = QStringLiteral("*.") + QString::fromLatin1(format);
        if (!patterns.contains(pattern))
            patterns.append(pattern);
    }
    return Texts::tr("Immagini (%1);;Tutti i file (*)").arg(patterns.join(QLatin1Char(' ')));
}

QFileInfoList folderFileEntries(const QString& folder)
{
    QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const int byName = QString::compare(a.fileName(), b.fileName(), Qt::CaseInsensitive);
        if (byName != 0)
            return byName < 0;
        return QString::compare(a.fileName(), b.fileName(), Qt::CaseSensitive) < 0;
    });
    return entries;
}

bool isReadableImage(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    // A suffix of its own marks a file that is no photo (a document of the
    // suite, a web page, a backup), whatever its first bytes look like to
    // a reader: the SVG reader takes any text opening with "<?xml" or "<!--".
    static const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    const QByteArray suffix = info.suffix().toLower().toLatin1();
    if (!suffix.isEmpty() && !formats.contains(suffix))
        return false;
    QImageReader reader(path);
    if (!reader.canRead())
        return false;
    // Without a suffix the contents decide, and a text taken for a drawing
    // must be one: the reader finds its size only in an SVG document.
    if (suffix.isEmpty() && reader.format().startsWith("svg"))
        return reader.size().isValid();
    return true;
}

int wrappedPosition(int position, int delta, int count)
{
    if (count <= 0)
        return -1;
    const long long next = (static_cast<long long>(position) + delta) % count;
    return int(next < 0 ? next + count : next);
}

void allowLargePhotos()
{
    raiseImageReaderLimit(int(photoMemoryLimit / (1024 * 1024)));
}

bool fitsPhotoMemory(const QSize& size)
{
    return size.isValid() && qint64(size.width()) * size.height() * 4 <= photoMemoryLimit;
}

QString imageReadFailure(QImageReader& reader)
{
    // Asked afresh: after a failed read the reader may no longer tell.
    const QSize size = reader.fileName().isEmpty() ? reader.size() : QImageReader(reader.fileName()).size();
    QString reason = reader.errorString();
    if (size.isValid() && !fitsPhotoMemory(size))
        reason = Texts::tr("Immagine troppo grande (%1 × %2 pixel).").arg(size.width()).arg(size.height());
    qCWarning(lcPhoto) << "cannot read" << reader.fileName() << ':' << reason;
    return reason;
}

int imageFormatHeightLimit(const QByteArray& format)
{
    const QByteArray name = format.toLower();
    if (name == "jpg" || name == "jpeg")
        return 65500;
    if (name == "webp")
        return 16383;
    return 0;
}

bool isJpegFormat(const QByteArray& format)
{
    const QByteArray name = format.toLower();
    return name == "jpg" || name == "jpeg";
}

bool isLossyFormat(const QByteArray& format)
{
    const QByteArray name = format.toLower();
    return isJpegFormat(name) || name == "webp";
}

bool writeImageFile(const QString& path, const QImage& image, int quality, QString* error, const QByteArray& format,
                    const QString& metadataSource, UnkeptMetadata unkept, MetadataLoss* loss)
{
    if (loss)
        *loss = MetadataLoss();
    const QByteArray chosen = format.isEmpty() ? QFileInfo(path).suffix().toLower().toLatin1() : format;
    // The writer would only say "Unknown error" about an image taller than
    // its format can hold.
    const int limit = imageFormatHeightLimit(chosen);
    if (limit > 0 && image.height() > limit) {
        if (error) {
            *error = Texts::tr("L'immagine è alta %1 pixel; il formato %2 ne ammette al massimo %3.")
                         .arg(image.height())
                         .arg(QString::fromLatin1(chosen).toUpper())
                         .arg(limit);
        }
        return false;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, chosen);
    // For PNG the toolkit turns a quality into its compression level: 92
    // meant almost none, and files many times larger than needed.
    if (isLossyFormat(chosen))
        writer.setQuality(quality);
    // The writer is asked first: a format it cannot write never reaches the file.
    if (chosen.isEmpty() || !writer.canWrite() || !writer.write(image)) {
        if (error) {
            const QString reason = writer.errorString();
            *error = chosen.isEmpty() || reason.isEmpty() ? Texts::tr("Formato di immagine non supportato") : reason;
        }
        return false;
    }
    buffer.close();
    if (!metadataSource.isEmpty()) {
        MetadataLoss found;
        const QByteArray tagged = withSourceMetadata(bytes, metadataSource, image.size(), unkept, &found);
        if (loss)
            *loss = found;
        if (tagged.isEmpty()) {
            if (error)
                *error = Texts::tr("I metadati di %1 non si possono conservare: %2.")
                             .arg(QFileInfo(metadataSource).fileName(), metadataLossSummary(found));
            return false;
        }
        bytes = tagged;
    }
    return writeFileAtomically(path, bytes, error);
}

bool isImageByContent(const QString& path, QString* reason)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        *reason = info.exists() ? Texts::tr("Non è un file normale") : Texts::tr("Il file non esiste");
        return false;
    }
    if (!pngChunksFit(path, reason))
        return false;
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // A text taken for a drawing must be one: the reader finds its size
    // only in an SVG document.
    if (reader.canRead() && (!reader.format().startsWith("svg") || reader.size().isValid()))
        return true;
    *reason = Texts::tr("%1 non è un'immagine in un formato che Corvista+ sa leggere.").arg(info.fileName());
    return false;
}

QImage imageForScreen(const QImage& image)
{
    const QColorSpace space = image.colorSpace();
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb))
        return image;
    QImage shown = image.convertedToColorSpace(QColorSpace::SRgb);
    return shown.isNull() ? image : shown;
}

QString imageInfoText(const QString& path, const QImage& image)
{
    const QFileInfo info(path);
    const qint64 bytes = !path.isEmpty() && info.exists() ? info.size() : image.sizeInBytes();
    return Texts::tr("%1 × %2 px  ·  %3 MB")
        .arg(image.width())
        .arg(image.height())
        .arg(double(bytes) / 1048576.0, 0, 'f', 2);
}

QString imagePropertiesText(const QString& path, const QImage& image)
{
    const QFileInfo info(path);
    // Read for the format and the text keys only; the pixels are not decoded.
    // A PNG whose chunks overrun the file is not handed to a reader at all.
    const bool readable = pngChunksFit(path);
    QImageReader reader(readable ? path : QString());
    const QString format = QString::fromLatin1(reader.format()).toUpper();
    // One pass over all placeholders: a "%N" inside a file name stays as it is.
    QString text = Texts::tr("Nome: %1\nPercorso: %2\nDimensioni: %3 × %4 px\nProfondità: %5 bit\nFormato: %6\n"
                      "Dimensione file: %7 KB\nModificato: %8")
                       .arg(info.fileName(), info.absolutePath(), QString::number(image.width()),
                            QString::number(image.height()), QString::number(image.depth()), format,
                            QString::number(double(info.size()) / 1024.0, 'f', 1),
                            QLocale::system().toString(info.lastModified(), QLocale::ShortFormat));
    QMap<QString, QString> texts;
    const QByteArray stored = reader.format();
    const bool whole = stored == "png" ? pngTexts(path, &texts) : (stored == "jpeg" || stored == "jpg") && jpegTexts(path, &texts);
    if (!whole && readable) {
        const QStringList keys = reader.textKeys();
        for (const QString& key : keys)
            texts.insert(key, reader.text(key));
    }
    for (auto entry = texts.cbegin(); entry != texts.cend(); ++entry)
        text += QStringLiteral("\n%1: %2").arg(entry.key(), entry.value());
    return text;
}
