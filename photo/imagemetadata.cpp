// The Exif, XMP, IPTC and ICC colour profile of a photo carried into an
// encoded copy of it, through libexiv2, in memory: the file is written once,
// whole.
#include "photo/imagemetadata.h"

#include "photo/photolog.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QStringList>

// libexiv2 0.27 still names std::auto_ptr in its headers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#include <exiv2/webpimage.hpp>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cctype>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace {

// The translation context of this file's texts (a class, so that lupdate
// finds them).
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(CorvistaWindow)
};

std::mutex xmpNamespaces;

void lockXmp(void*, bool lock)
{
    if (lock)
        xmpNamespaces.lock();
    else
        xmpNamespaces.unlock();
}

void logExiv2(int level, const char* text)
{
    Q_UNUSED(level);
    qCDebug(lcPhoto) << "libexiv2:" << QString::fromLocal8Bit(text).trimmed();
}

// The XMP toolkit is set up once, before threads use it, with a lock for the
// namespaces a packet may register; libexiv2's warnings go to the log.
void prepareExiv2()
{
    static const bool ready = [] {
        Exiv2::XmpParser::initialize(lockXmp, nullptr);
        // Not among libexiv2's own namespaces.
        Exiv2::XmpProperties::registerNs("http://ns.adobe.com/xmp/note/", "xmpNote");
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::warn);
        Exiv2::LogMsg::setHandler(logExiv2);
        return true;
    }();
    Q_UNUSED(ready);
}

template <typename Data, typename Key>
void setIfPresent(Data& data, const Key& key, const Exiv2::Value& value)
{
    const auto found = data.findKey(key);
    if (found != data.end())
        found->setValue(&value);
}

// ---- JPEG segments ---------------------------------------------------------

const QByteArray standardXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
const QByteArray extendedXmpSignature("http://ns.adobe.com/xmp/extension/\0", 35);
// Signature, GUID, full length and offset before each chunk's data.
constexpr int extendedXmpHeader = 35 + 32 + 4 + 4;
// What one chunk holds, as Adobe's writers split it.
constexpr int extendedXmpChunk = 65400;
// The largest standard XMP packet one segment holds.
constexpr int standardXmpLimit = 65502;
// The largest extended XMP accepted from a file.
constexpr quint32 extendedXmpLimit = 64 * 1024 * 1024;

quint32 bigEndian32(const QByteArray& bytes, int at)
{
    return quint32(quint8(bytes[at])) << 24 | quint32(quint8(bytes[at + 1])) << 16
           | quint32(quint8(bytes[at + 2])) << 8 | quint32(quint8(bytes[at + 3]));
}

void appendBigEndian(QByteArray& bytes, quint32 value, int width)
{
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xff));
}

// ---- Exif --------------------------------------------------------------

// Tags that describe how the source's own pixels were stored (sizes, strips,
// compression), or that hold what is carried by itself (the ICC profile,
// XMP, IPTC): a copy's writer sets its own.
bool describesSourceEncoding(const Exiv2::Exifdatum& datum)
{
    const std::string group = datum.groupName();
    if (group.rfind("SubImage", 0) == 0 || group.rfind("SubThumb", 0) == 0
        || (group.size() > 5 && group.rfind("Image", 0) == 0 && std::isdigit(static_cast<unsigned char>(group[5]))))
        return true;
    if (group != "Image")
        return false;
    static const std::vector<uint16_t> tags = {
        0x00fe, 0x00ff, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x010a, 0x0111, 0x0115,
        0x0116, 0x0117, 0x011c, 0x013d, 0x0140, 0x0142, 0x0143, 0x0144, 0x0145, 0x014a,
        0x0152, 0x0153, 0x015b, 0x0201, 0x0202, 0x0212, 0x02bc, 0x83bb, 0x8773,
    };
    return std::find(tags.begin(), tags.end(), datum.tag()) != tags.end();
}

// ---- XMP ---------------------------------------------------------------

// The note of a JPEG's standard XMP naming its extended XMP.
const char* const extendedXmpNote = "Xmp.xmpNote.HasExtendedXMP";

// The top-level property a datum belongs to: "Xmp.dc.subject" for
// "Xmp.dc.subject" and for "Xmp.dc.subject[2]".
std::string topLevelProperty(const Exiv2::Xmpdatum& datum)
{
    const std::string name = datum.tagName();
    return "Xmp." + datum.groupName() + "." + name.substr(0, name.find_first_of("[/"));
}

bool encodeXmp(const Exiv2::XmpData& xmp, std::string* packet, uint16_t flags)
{
    packet->clear();
    if (xmp.empty())
        return true;
    return Exiv2::XmpParser::encode(*packet, xmp, flags) == 0;
}

constexpr uint16_t standardXmpFlags = Exiv2::XmpParser::useCompactFormat | Exiv2::XmpParser::omitAllFormatting;
constexpr uint16_t extendedXmpFlags = Exiv2::XmpParser::omitPacketWrapper | Exiv2::XmpParser::useCompactFormat
                                      | Exiv2::XmpParser::omitAllFormatting;

// Splits `xmp` for a JPEG: the standard packet, which fits one segment, and
// the extended one (empty when all fits), the largest properties moved into
// it first. False when libexiv2 cannot encode them.
bool splitXmpForJpeg(const Exiv2::XmpData& xmp, std::string* standard, std::string* extended)
{
    extended->clear();
    if (!encodeXmp(xmp, standard, standardXmpFlags))
        return false;
    if (standard->size() <= size_t(standardXmpLimit))
        return true;

    // Whole top-level properties move, largest first.
    std::vector<std::string> order;
    QMap<QString, long> sizes;
    for (const Exiv2::Xmpdatum& datum : xmp) {
        const std::string property = topLevelProperty(datum);
        const QString key = QString::fromStdString(property);
        if (!sizes.contains(key))
            order.push_back(property);
        sizes[key] += long(datum.size()) + long(datum.key().size());
    }
    std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
        return sizes.value(QString::fromStdString(a)) > sizes.value(QString::fromStdString(b));
    });

    std::vector<std::string> moved;
    for (const std::string& property : order) {
        if (property == extendedXmpNote)
            continue;
        moved.push_back(property);
        Exiv2::XmpData main;
        Exiv2::XmpData rest;
        for (const Exiv2::Xmpdatum& datum : xmp) {
            if (std::find(moved.begin(), moved.end(), topLevelProperty(datum)) != moved.end())
                rest.add(datum);
            else if (datum.key() != extendedXmpNote)
                main.add(datum);
        }
        if (!encodeXmp(rest, extended, extendedXmpFlags))
            return false;
        const QByteArray digest =
            QCryptographicHash::hash(QByteArray::fromStdString(*extended), QCryptographicHash::Md5).toHex().toUpper();
        main[extendedXmpNote] = digest.toStdString();
        if (!encodeXmp(main, standard, standardXmpFlags))
            return false;
        if (standard->size() <= size_t(standardXmpLimit))
            return true;
    }
    return false;
}

// `jpeg` with the extended XMP `packet` after its standard XMP segment, in
// chunks. Empty when it has no standard XMP segment.
QByteArray withExtendedXmp(const QByteArray& jpeg, const std::string& packet)
{
    QByteArray source = jpeg;
    QBuffer buffer(&source);
    buffer.open(QIODevice::ReadOnly);
    qint64 after = -1;
    walkJpegSegments(buffer, [&](quint8 marker, qint64, qint64 end, const QByteArray& app1) {
        if (marker == 0xe1 && after < 0 && app1.startsWith(standardXmpSignature))
            after = end;
    });
    if (after < 0)
        return QByteArray();
    const QByteArray data = QByteArray::fromStdString(packet);
    const QByteArray guid = QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex().toUpper();
    QByteArray chunks;
    for (qsizetype offset = 0; offset < data.size(); offset += extendedXmpChunk) {
        const QByteArray part = data.mid(offset, extendedXmpChunk);
        chunks.append("\xff\xe1", 2);
        appendBigEndian(chunks, quint32(2 + extendedXmpHeader + part.size()), 2);
        chunks.append(extendedXmpSignature);
        chunks.append(guid);
        appendBigEndian(chunks, quint32(data.size()), 4);
        appendBigEndian(chunks, quint32(offset), 4);
        chunks.append(part);
    }
    return jpeg.left(after) + chunks + jpeg.mid(after);
}

// ---- The source ----------------------------------------------------------

// What the markers of a source JPEG hold beside what libexiv2 reads.
struct JpegSource
{
    bool exif = false;      // it has an Exif segment
    int exifEntries = -1;   // the entries its first directory declares; -1 when it cannot tell
    QList<QByteArray> extendedXmp;  // extended XMP chunks, from their GUID on
    qint64 size = 0;
};

// The number of entries the first directory of the TIFF structure `tiff`
// declares (an empty Exif block has none); -1 when its header is damaged.
int exifDirectoryEntries(const QByteArray& tiff)
{
    if (tiff.size() < 8)
        return -1;
    const bool little = tiff.startsWith("II");
    if (!little && !tiff.startsWith("MM"))
        return -1;
    const auto number = [&](int at, int width) {
        quint32 value = 0;
        for (int i = 0; i < width; ++i)
            value |= quint32(quint8(tiff[at + i])) << (8 * (little ? i : width - 1 - i));
        return value;
    };
    const quint32 directory = number(4, 4);
    if (directory < 8 || qint64(directory) + 2 > tiff.size())
        return -1;
    return int(number(int(directory), 2));
}

JpegSource scanJpegSource(const QString& path)
{
    JpegSource found;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return found;
    found.size = file.size();
    walkJpegSegments(file, [&](quint8 marker, qint64, qint64, const QByteArray& app1) {
        if (marker != 0xe1)
            return;
        if (app1.startsWith(QByteArray("Exif\0\0", 6))) {
            found.exif = true;
            found.exifEntries = exifDirectoryEntries(app1.mid(6));
        } else if (app1.startsWith(extendedXmpSignature) && app1.size() >= extendedXmpHeader) {
            found.extendedXmp.append(app1.mid(extendedXmpSignature.size()));
        }
    });
    return found;
}

// The extended XMP packet of `jpeg` whose GUID is `guid`, its chunks put
// together and checked against their declared length; empty when there is
// none. False with the reason in `detail` when chunks are missing, overlap,
// disagree or declare more than the file can hold.
bool assembleExtendedXmp(const JpegSource& jpeg, const QByteArray& guid, QByteArray* packet, QString* detail)
{
    packet->clear();
    struct Chunk
    {
        quint32 offset;
        QByteArray data;
    };
    std::vector<Chunk> chunks;
    quint32 declared = 0;
    bool consistent = true;
    constexpr int header = extendedXmpHeader - 35;  // after the signature: GUID, length, offset
    for (const QByteArray& chunk : jpeg.extendedXmp) {
        // Chunks of another packet are not this file's: a reader ignores them.
        if (chunk.left(32) != guid)
            continue;
        const quint32 length = bigEndian32(chunk, 32);
        if (chunks.empty())
            declared = length;
        if (length != declared)
            consistent = false;
        chunks.push_back({bigEndian32(chunk, 36), chunk.mid(header)});
    }
    if (chunks.empty())
        return true;
    // Chunks cannot hold more than the file does.
    if (!consistent || declared > extendedXmpLimit || qint64(declared) > jpeg.size) {
        *detail = QStringLiteral("the extended XMP declares %1 bytes").arg(declared);
        return false;
    }
    std::sort(chunks.begin(), chunks.end(), [](const Chunk& a, const Chunk& b) { return a.offset < b.offset; });
    QByteArray whole;
    whole.reserve(qsizetype(declared));
    for (const Chunk& chunk : chunks) {
        if (chunk.offset != quint32(whole.size()) || quint64(chunk.offset) + quint64(chunk.data.size()) > declared) {
            *detail = QStringLiteral("the extended XMP chunks leave a gap or overlap at byte %1").arg(chunk.offset);
            return false;
        }
        whole.append(chunk.data);
    }
    if (quint32(whole.size()) != declared) {
        *detail = QStringLiteral("the extended XMP ends after %1 of its %2 bytes").arg(whole.size()).arg(declared);
        return false;
    }
    *packet = whole;
    return true;
}

struct SourceMetadata
{
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
    QByteArray icc;

    MetadataKinds kinds() const
    {
        MetadataKinds held;
        if (!exif.empty())
            held |= MetadataKind::Exif;
        if (!xmp.empty())
            held |= MetadataKind::Xmp;
        if (!iptc.empty())
            held |= MetadataKind::Iptc;
        if (!icc.isEmpty())
            held |= MetadataKind::ColourProfile;
        return held;
    }
};

// Reads the metadata of `source`. False, with the reason in `detail`,
// when it is damaged; then `metadata` holds what could be read.
bool readSourceMetadata(const std::string& source, int type, SourceMetadata* metadata, QString* detail)
{
    auto image = Exiv2::ImageFactory::open(source);
    image->readMetadata();
    metadata->exif = image->exifData();
    metadata->xmp = image->xmpData();
    metadata->iptc = image->iptcData();
    if (image->iccProfileDefined()) {
        const Exiv2::DataBuf* icc = image->iccProfile();
        metadata->icc = QByteArray(reinterpret_cast<const char*>(icc->pData_), int(icc->size_));
    }

    // A JPEG's XMP too large for one segment goes on in further ones, named
    // by this note; copies get notes of their own.
    QByteArray guid;
    const auto note = metadata->xmp.findKey(Exiv2::XmpKey(extendedXmpNote));
    if (note != metadata->xmp.end()) {
        guid = QByteArray::fromStdString(note->toString());
        metadata->xmp.erase(note);
    }
    if (type != Exiv2::ImageType::jpeg)
        return true;
    const JpegSource jpeg = scanJpegSource(QFile::decodeName(QByteArray::fromStdString(source)));
    // libexiv2 drops an Exif block it cannot make sense of without a word;
    // only one whose first directory declares no entry is truly empty.
    if (jpeg.exif && metadata->exif.empty() && jpeg.exifEntries != 0) {
        *detail = QStringLiteral("the Exif segment cannot be decoded");
        return false;
    }
    if (guid.isEmpty())
        return true;
    QByteArray packet;
    if (!assembleExtendedXmp(jpeg, guid, &packet, detail))
        return false;
    if (packet.isEmpty())
        return true;
    Exiv2::XmpData extended;
    if (Exiv2::XmpParser::decode(extended, packet.toStdString()) != 0) {
        *detail = QStringLiteral("the extended XMP packet cannot be parsed");
        return false;
    }
    for (const Exiv2::Xmpdatum& datum : extended) {
        if (metadata->xmp.findKey(Exiv2::XmpKey(datum.key())) == metadata->xmp.end())
            metadata->xmp.add(datum);
    }
    return true;
}

// What the writer of an image of `type` keeps.
MetadataKinds heldBy(int type)
{
    MetadataKinds held;
    if (type == Exiv2::ImageType::none)
        return held;
    const auto writes = [type](Exiv2::MetadataId id) {
        return (Exiv2::ImageFactory::checkMode(type, id) & Exiv2::amWrite) != 0;
    };
    if (writes(Exiv2::mdExif))
        held |= MetadataKind::Exif;
    if (writes(Exiv2::mdXmp))
        held |= MetadataKind::Xmp;
    if (writes(Exiv2::mdIptc))
        held |= MetadataKind::Iptc;
    // libexiv2 writes a profile into these, though its table does not say so.
    if (type == Exiv2::ImageType::jpeg || type == Exiv2::ImageType::png || type == Exiv2::ImageType::tiff
        || type == Exiv2::ImageType::webp)
        held |= MetadataKind::ColourProfile;
    return held;
}

QByteArray writeMetadata(const QByteArray& encoded, SourceMetadata& metadata, MetadataKinds kinds, const QSize& size)
{
    auto out = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(encoded.constData()), long(encoded.size()));
    const int type = out->imageType();
    // What the image writer put in (a TIFF's own tags, a profile) stays.
    out->readMetadata();

    if (kinds & MetadataKind::Exif) {
        Exiv2::ExifData exif = out->exifData();
        // The pixels are upright and of their new size now; the old
        // thumbnail would show the picture as it was.
        Exiv2::ExifThumb(metadata.exif).erase();
        setIfPresent(metadata.exif, Exiv2::ExifKey("Exif.Image.Orientation"), Exiv2::UShortValue(1));
        Exiv2::ULongValue width, height;
        width.value_.push_back(uint32_t(size.width()));
        height.value_.push_back(uint32_t(size.height()));
        setIfPresent(metadata.exif, Exiv2::ExifKey("Exif.Photo.PixelXDimension"), width);
        setIfPresent(metadata.exif, Exiv2::ExifKey("Exif.Photo.PixelYDimension"), height);
        for (const Exiv2::Exifdatum& datum : metadata.exif) {
            if (describesSourceEncoding(datum))
                continue;
            const auto found = exif.findKey(Exiv2::ExifKey(datum.key()));
            if (found != exif.end())
                found->setValue(&datum.value());
            else
                exif.add(datum);
        }
        out->setExifData(exif);
    }
    if (kinds & MetadataKind::Iptc)
        out->setIptcData(metadata.iptc);
    if (kinds & MetadataKind::ColourProfile) {
        Exiv2::DataBuf icc(reinterpret_cast<const Exiv2::byte*>(metadata.icc.constData()), long(metadata.icc.size()));
        out->setIccProfile(icc, false);
    }

    std::string extended;
    if (kinds & MetadataKind::Xmp) {
        setIfPresent(metadata.xmp, Exiv2::XmpKey("Xmp.tiff.Orientation"), Exiv2::XmpTextValue("1"));
        if (type == Exiv2::ImageType::jpeg) {
            std::string standard;
            if (!splitXmpForJpeg(metadata.xmp, &standard, &extended))
                throw std::runtime_error("the XMP packet cannot be encoded");
            out->setXmpPacket(standard);
            out->writeXmpFromPacket(true);
        } else {
            out->setXmpData(metadata.xmp);
        }
    }

    out->writeMetadata();
    Exiv2::BasicIo& io = out->io();
    if (io.open() != 0)
        throw std::runtime_error("cannot read the encoded image back");
    QByteArray result(qsizetype(io.size()), Qt::Uninitialized);
    const long read = io.read(reinterpret_cast<Exiv2::byte*>(result.data()), long(result.size()));
    io.close();
    if (read != long(result.size()))
        throw std::runtime_error("cannot read the encoded image back");
    if (!extended.empty()) {
        result = withExtendedXmp(result, extended);
        if (result.isEmpty())
            throw std::runtime_error("the standard XMP segment is missing");
    }
    return result;
}

} // namespace

// Calls `visit` with each segment before the first scan of the JPEG in
// `device`: its marker, where it starts (at its 0xFF) and ends, and for
// APP1 segments their contents (nothing for the others, which are skipped).
// False when the markers are damaged.
bool walkJpegSegments(QIODevice& device,
                      const std::function<void(quint8 marker, qint64 start, qint64 end, const QByteArray& app1)>& visit)
{
    if (!device.seek(0) || device.read(2) != QByteArray("\xff\xd8", 2))
        return false;
    const qint64 size = device.size();
    for (;;) {
        const qint64 start = device.pos();
        char byte = 0;
        if (!device.getChar(&byte) || byte != char(0xff))
            return false;
        do {
            if (!device.getChar(&byte))
                return false;
        } while (byte == char(0xff));
        const auto marker = quint8(byte);
        if (marker == 0xd9)
            return false;
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            continue;
        const QByteArray length = device.read(2);
        if (length.size() != 2)
            return false;
        const int payload = (quint8(length[0]) << 8 | quint8(length[1])) - 2;
        if (payload < 0 || device.pos() + payload > size)
            return false;
        QByteArray contents;
        if (marker == 0xe1) {
            contents = device.read(payload);
            if (contents.size() != payload)
                return false;
        } else if (!device.seek(device.pos() + payload)) {
            return false;
        }
        visit(marker, start, device.pos(), contents);
        if (marker == 0xda)
            return true;
    }
}

QByteArray withSourceMetadata(const QByteArray& encoded, const QString& source, const QSize& size,
                              UnkeptMetadata unkept, MetadataLoss* loss)
{
    MetadataLoss found;
    const auto finish = [&](const QByteArray& result) {
        if (!found.isEmpty())
            qCWarning(lcPhoto) << "metadata of" << source << "not carried whole:" << found.detail;
        if (loss)
            *loss = found;
        return found.isEmpty() || unkept == UnkeptMetadata::Drop ? result : QByteArray();
    };
    if (source.isEmpty() || !QFileInfo(source).isFile())
        return finish(encoded);
    prepareExiv2();

    SourceMetadata metadata;
    const std::string name = QFile::encodeName(source).toStdString();
    try {
        // A format libexiv2 does not know (PPM, XPM, ...) has nothing to carry.
        const int type = Exiv2::ImageFactory::getType(name);
        if (type == Exiv2::ImageType::none)
            return finish(encoded);
        if (!readSourceMetadata(name, type, &metadata, &found.detail))
            found.unreadable = true;
    } catch (const std::exception& failure) {
        found.unreadable = true;
        found.detail = QString::fromLocal8Bit(failure.what());
        metadata = SourceMetadata();
    }
    if (found.unreadable && unkept == UnkeptMetadata::Refuse)
        return finish(QByteArray());

    MetadataKinds kinds = metadata.kinds();
    if (!kinds)
        return finish(encoded);
    try {
        const int type = Exiv2::ImageFactory::getType(reinterpret_cast<const Exiv2::byte*>(encoded.constData()),
                                                      long(encoded.size()));
        found.unsupported = kinds & ~heldBy(type);
        if (found.unsupported) {
            if (unkept == UnkeptMetadata::Refuse)
                return finish(QByteArray());
            kinds &= heldBy(type);
            if (!kinds)
                return finish(encoded);
        }
        return finish(writeMetadata(encoded, metadata, kinds, size));
    } catch (const std::exception& failure) {
        found.unwritable = true;
        found.detail = QString::fromLocal8Bit(failure.what());
        return finish(encoded);
    }
}

QString metadataLossSummary(const MetadataLoss& loss)
{
    if (loss.unreadable)
        return Texts::tr("metadati danneggiati");
    if (loss.unwritable)
        return Texts::tr("metadati che non si possono scrivere");
    QStringList kinds;
    if (loss.unsupported & MetadataKind::Exif)
        kinds.append(QStringLiteral("Exif"));
    if (loss.unsupported & MetadataKind::Xmp)
        kinds.append(QStringLiteral("XMP"));
    if (loss.unsupported & MetadataKind::Iptc)
        kinds.append(QStringLiteral("IPTC"));
    if (loss.unsupported & MetadataKind::ColourProfile)
        kinds.append(Texts::tr("profilo colore ICC"));
    return kinds.join(QStringLiteral(", "));
}

QString metadataLossQuestion(const QString& sourceName, const QByteArray& format, const MetadataLoss& loss)
{
    const QString formatName = QString::fromLatin1(format).toUpper();
    if (loss.unreadable)
        return Texts::tr("I metadati di %1 sono danneggiati e non si possono copiare per intero: salvare senza "
                         "metadati?")
            .arg(sourceName);
    if (loss.unwritable)
        return Texts::tr("I metadati di %1 non si possono scrivere in un file %2: salvare senza metadati?")
            .arg(sourceName, formatName);
    return Texts::tr("%1 contiene metadati che il formato %2 non può conservare (%3): salvare senza metadati?")
        .arg(sourceName, formatName, metadataLossSummary(loss));
}
