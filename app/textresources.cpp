// Reading the resources that the suite's text documents name.
#include "app/textresources.h"

#include "app/pngguard.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPixmap>
#include <QTextDocument>
#include <QTextFormat>
#include <QThread>

namespace {

const char MissingPictureKey[] = "corvala-missing-picture";

// The pictures of one document's data URIs decoded so far, by the digest
// of their bytes; a refused one is kept as a null image, so it is not
// decoded again either.
class DataPictures : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    QHash<QByteArray, QImage> byDigest;

    // Those of `document`, found through a property of the document: a
    // search of its children would go over every text object it holds.
    static DataPictures* of(const QTextDocument* document, bool create)
    {
        static const char property[] = "corvalaDataPictures";
        if (!document)
            return nullptr;
        auto* pictures = qobject_cast<DataPictures*>(document->property(property).value<QObject*>());
        if (!pictures && create) {
            auto* owner = const_cast<QTextDocument*>(document);
            pictures = new DataPictures(owner);
            owner->setProperty(property, QVariant::fromValue<QObject*>(pictures));
        }
        return pictures;
    }
};

constexpr QStringView DataScheme = u"data:";

bool isDataUriText(QStringView name)
{
    return name.startsWith(DataScheme, Qt::CaseInsensitive);
}

// The short name under which the toolkit finds the picture of a long data
// URI: the scheme and the digest of the picture's bytes.
constexpr QLatin1String AliasScheme("corvala-picture");

QString pictureAlias(const QByteArray& digest)
{
    return AliasScheme + QLatin1Char(':') + QString::fromLatin1(digest.toHex());
}

// The value of a Base64 digit; -1 for any other character.
int base64Value(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+')
        return 62;
    if (c == u'/')
        return 63;
    return -1;
}

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The length of the white space (written or percent-encoded) that starts
// `text` at `at`; 0 for none. Base64 text may be broken into lines.
qsizetype whiteSpaceAt(QStringView text, qsizetype at)
{
    const char16_t c = text.at(at).unicode();
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f')
        return 1;
    if (c == u'%' && at + 2 < text.size()) {
        const int value = hexValue(text.at(at + 1).unicode()) * 16 + hexValue(text.at(at + 2).unicode());
        if (value == ' ' || value == '\t' || value == '\n' || value == '\r' || value == '\f')
            return 3;
    }
    return 0;
}

// Base64 text, possibly broken by white space, decoded in one piece: its
// digits are counted first, and nothing is allocated beyond `limit`.
bool decodeBase64(QStringView text, QByteArray* bytes, qint64 limit)
{
    qsizetype digits = 0;
    qsizetype padding = 0;
    for (qsizetype at = 0; at < text.size();) {
        if (const qsizetype space = whiteSpaceAt(text, at)) {
            at += space;
            continue;
        }
        const char16_t c = text.at(at).unicode();
        if (c == u'=') {
            ++padding;
        } else if (padding > 0 || base64Value(c) < 0) {
            return false;  // a digit after the padding, or no digit at all
        } else {
            ++digits;
        }
        ++at;
    }
    if (digits % 4 == 1 || padding > 2 || (padding > 0 && (digits + padding) % 4 != 0))
        return false;
    const qint64 size = qint64(digits) / 4 * 3 + (digits % 4 == 0 ? 0 : digits % 4 - 1);
    if (size > limit)
        return false;
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    char* write = out.data();
    quint32 group = 0;
    int bits = 0;
    for (qsizetype at = 0; at < text.size();) {
        if (const qsizetype space = whiteSpaceAt(text, at)) {
            at += space;
            continue;
        }
        const int value = base64Value(text.at(at++).unicode());
        if (value < 0)
            break;  // the padding
        group = (group << 6) | quint32(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *write++ = char((group >> bits) & 0xff);
        }
    }
    Q_ASSERT(write == out.data() + out.size());
    *bytes = std::move(out);
    return true;
}

// Percent-encoded text: each "%XX" one byte, any other character its UTF-8.
bool decodePercentEncoded(QStringView text, QByteArray* bytes, qint64 limit)
{
    qint64 size = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text.at(at) == u'%' && at + 2 < text.size() && hexValue(text.at(at + 1).unicode()) >= 0
            && hexValue(text.at(at + 2).unicode()) >= 0) {
            at += 2;
            ++size;
        } else {
            const char16_t c = text.at(at).unicode();
            size += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        }
        if (size > limit)
            return false;
    }
    QByteArray out;
    out.reserve(qsizetype(size));
    for (qsizetype at = 0; at < text.size(); ++at) {
        const int high = at + 2 < text.size() ? hexValue(text.at(at + 1).unicode()) : -1;
        const int low = at + 2 < text.size() ? hexValue(text.at(at + 2).unicode()) : -1;
        if (text.at(at) == u'%' && high >= 0 && low >= 0) {
            out.append(char(high * 16 + low));
            at += 2;
            continue;
        }
        // A lone surrogate or a pair: written as the UTF-8 of each half
        // would be invalid; a data URI of pictures holds neither.
        out.append(QStringView(text.mid(at, 1)).toUtf8());
    }
    *bytes = std::move(out);
    return true;
}

} // namespace

QByteArray readRegularFile(const QString& path)
{
    if (path.isEmpty())
        return QByteArray();
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > MaximumResourceFileBytes)
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(MaximumResourceFileBytes);
}

bool isMissingPicture(const QImage& image)
{
    return !image.text(QString::fromLatin1(MissingPictureKey)).isEmpty();
}

QImage missingPicture()
{
    // The toolkit's own sign for a picture it cannot show, where it has one.
    QImage image(QStringLiteral(":/qt-project.org/styles/commonstyle/images/file-16.png"));
    if (image.isNull()) {
        image = QImage(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
    }
    image.setText(QString::fromLatin1(MissingPictureKey), QStringLiteral("1"));
    return image;
}

bool isBuiltInResource(const QUrl& name)
{
    return name.scheme().compare(QLatin1String("qrc"), Qt::CaseInsensitive) == 0;
}

bool isDataUri(const QUrl& name)
{
    return name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0;
}


bool decodeDataUri(QStringView uri, QByteArray* bytes, qint64 limit)
{
    if (!isDataUriText(uri))
        return false;
    const qsizetype comma = uri.indexOf(QLatin1Char(','));
    if (comma < 0)
        return false;
    const QStringView header = uri.first(comma);
    const QStringView data = uri.sliced(comma + 1);
    if (header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive))
        return decodeBase64(data, bytes, limit);
    return decodePercentEncoded(data, bytes, limit);
}

QImage dataUriPicture(QStringView uri)
{
    QByteArray bytes;
    if (!decodeDataUri(uri, &bytes))
        return QImage();
    return imageFromData(bytes);
}

QString localResourcePath(const QTextDocument* document, const QUrl& name)
{
    QUrl url = name;
    // A path written without a scheme is a local path.
    if (url.scheme().isEmpty() && QFileInfo(url.path(QUrl::FullyDecoded)).isAbsolute() && url.host().isEmpty())
        return url.path(QUrl::FullyDecoded);
    if (url.isRelative()) {
        const QUrl base = document ? document->baseUrl() : QUrl();
        // Without a folder of its own a relative name stands for nothing:
        // the working folder of the program is not the document's.
        if (base.isEmpty() || base.isRelative())
            return QString();
        url = base.resolved(url);
    }
    if (url.isLocalFile())
        return url.toLocalFile();
    return QString();
}

namespace {

// The picture of a data URI of `document`, decoded once for all the URIs
// that carry the same bytes; `digest`, when asked for, gets the digest of
// those bytes (empty for a URI that does not decode).
QImage documentDataPicture(QTextDocument* document, QStringView name, QByteArray* digest = nullptr)
{
    QByteArray bytes;
    if (!decodeDataUri(name, &bytes))
        return QImage();
    DataPictures* pictures = DataPictures::of(document, true);
    const QByteArray key = QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_256);
    if (digest)
        *digest = key;
    if (pictures) {
        const auto known = pictures->byDigest.constFind(key);
        if (known != pictures->byDigest.constEnd())
            return known.value();
    }
    const QImage image = imageFromData(bytes);
    if (pictures)
        pictures->byDigest.insert(key, image);
    return image;
}

// A data URI shorter than this costs the toolkit's handler nothing worth
// saving.
constexpr qsizetype LongPictureName = 1024;

// Measures and draws the pictures of a document: those named by a long data
// URI through the toolkit's own handler under a short name (the resource
// "corvala-picture:<digest>"), everything else by the toolkit's handler as
// it is.
class PictureHandler : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    PictureHandler(QAbstractTextDocumentLayout* layout, QTextObjectInterface* toolkit)
        : QObject(layout)
        , toolkit(toolkit)
    {
    }

    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override
    {
        return toolkit->intrinsicSize(document, position, shortNamed(document, format));
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                    const QTextFormat& format) override
    {
        toolkit->drawObject(painter, rect, document, position, shortNamed(document, format));
    }

private:
    // A long name is found by its characters, which its format shares with
    // every copy of it, never by reading them: it is kept here while a
    // format holds it, so no other text takes its place in memory.
    struct ShortName
    {
        QString name;
        QString alias;
        size_t hash = 0;
    };

    QTextFormat shortNamed(QTextDocument* document, const QTextFormat& format)
    {
        const QString name = format.stringProperty(QTextFormat::ImageName);
        if (name.size() < LongPictureName || !isDataUriText(name))
            return format;
        auto known = byCharacters.constFind(name.constData());
        if (known == byCharacters.constEnd()) {
            // Now and then, not on every new name: the sweep goes over all.
            if (byCharacters.size() >= sweepAt) {
                forgetUnusedNames();
                sweepAt = qMax<qsizetype>(64, 2 * byCharacters.size());
            }
            // Another copy of a text already seen is told by comparing the
            // two, not by decoding it again.
            const size_t hash = qHash(name);
            QString alias;
            for (auto it = byHash.constFind(hash); alias.isEmpty() && it != byHash.cend() && it.key() == hash; ++it) {
                const auto other = byCharacters.constFind(it.value());
                if (other != byCharacters.constEnd() && other->name == name)
                    alias = other->alias;
            }
            if (alias.isEmpty()) {
                QByteArray digest;
                documentDataPicture(document, name, &digest);
                alias = pictureAlias(digest);
            }
            known = byCharacters.insert(name.constData(), {name, alias, hash});
            byHash.insert(hash, name.constData());
        }
        QTextImageFormat named = format.toImageFormat();
        named.setName(known->alias);
        return named;
    }

    // Names that no format holds any more are held by this handler alone.
    void forgetUnusedNames()
    {
        for (auto it = byCharacters.begin(); it != byCharacters.end();) {
            if (it->name.isDetached()) {
                byHash.remove(it->hash, it.key());
                it = byCharacters.erase(it);
            } else {
                ++it;
            }
        }
    }

    QTextObjectInterface* toolkit;
    QHash<const QChar*, ShortName> byCharacters;
    QMultiHash<size_t, const QChar*> byHash;
    qsizetype sweepAt = 64;
};

} // namespace

void installPictureHandler(QTextDocument* document)
{
    QAbstractTextDocumentLayout* layout = document ? document->documentLayout() : nullptr;
    if (!layout)
        return;
    QTextObjectInterface* toolkit = layout->handlerForObject(QTextFormat::ImageObject);
    if (!toolkit || dynamic_cast<PictureHandler*>(toolkit))
        return;
    layout->registerHandler(QTextFormat::ImageObject, new PictureHandler(layout, toolkit));
}

QVariant loadTextResource(QTextDocument* document, int type, const QUrl& name)
{
    if (isBuiltInResource(name))
        return QVariant();
    if (name.scheme() == AliasScheme) {
        // A picture the document decoded from one of its data URIs, drawn
        // by the toolkit as a pixmap, so that it is not converted again for
        // every painting.
        const DataPictures* pictures = DataPictures::of(document, false);
        const QImage picture = pictures ? pictures->byDigest.value(QByteArray::fromHex(name.path().toLatin1())) : QImage();
        const QImage shown = picture.isNull() ? missingPicture() : picture;
        if (type == QTextDocument::ImageResource && QCoreApplication::instance()
            && QThread::currentThread() == QCoreApplication::instance()->thread())
            return QPixmap::fromImage(shown);
        return shown;
    }
    if (isDataUri(name)) {
        // Its text is needed once, to be decoded.
        const QString text = name.toString(QUrl::FullyEncoded);
        if (type != QTextDocument::ImageResource) {
            QByteArray bytes;
            decodeDataUri(text, &bytes);
            return bytes;
        }
        const QImage image = documentDataPicture(document, text);
        return image.isNull() ? missingPicture() : image;
    }
    const QByteArray bytes = readRegularFile(localResourcePath(document, name));
    if (type != QTextDocument::ImageResource)
        return bytes;
    // A picture that cannot be read shows as missing; an empty answer would
    // let the document read the path itself, whatever it is.
    const QImage image = imageFromData(bytes, name.toString());
    return image.isNull() ? missingPicture() : image;
}

TextResourceDocument::TextResourceDocument(QObject* parent)
    : QTextDocument(parent)
{
    installPictureHandler(this);
}

QVariant TextResourceDocument::loadResource(int type, const QUrl& name)
{
    if (isBuiltInResource(name))
        return QTextDocument::loadResource(type, name);
    return loadTextResource(this, type, name);
}

#include "textresources.moc"
