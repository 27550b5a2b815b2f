// The Exif, XMP and IPTC metadata of a photo carried into an encoded copy of
// it, through libexiv2, in memory: the file is written once, whole.
#include "photo/corvistawindow_p.h"

#include "photo/photolog.h"

#include <QFile>
#include <QFileInfo>

// libexiv2 0.27 still names std::auto_ptr in its headers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <exception>

namespace {

// The XMP toolkit must be set up once before threads use it, and libexiv2's
// own warnings go to the log, not to the terminal.
void prepareExiv2()
{
    static const bool ready = [] {
        Exiv2::XmpParser::initialize();
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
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

} // namespace

bool isJpegFormat(const QByteArray& format)
{
    const QByteArray name = format.toLower();
    return name == "jpg" || name == "jpeg";
}

QByteArray withSourceMetadata(const QByteArray& jpeg, const QString& source, const QSize& size, QString* error)
{
    if (source.isEmpty() || !QFileInfo(source).isFile())
        return jpeg;
    prepareExiv2();
    try {
        const std::string name = QFile::encodeName(source).toStdString();
        // A format libexiv2 does not know (PPM, XPM, ...) has nothing to carry.
        if (Exiv2::ImageFactory::getType(name) == Exiv2::ImageType::none)
            return jpeg;
        auto in = Exiv2::ImageFactory::open(name);
        in->readMetadata();
        Exiv2::ExifData exif = in->exifData();
        Exiv2::XmpData xmp = in->xmpData();
        Exiv2::IptcData iptc = in->iptcData();
        if (exif.empty() && xmp.empty() && iptc.empty())
            return jpeg;

        // The pixels are upright and of their new size now; the old
        // thumbnail would show the picture as it was.
        if (!exif.empty()) {
            Exiv2::ExifThumb(exif).erase();
            setIfPresent(exif, Exiv2::ExifKey("Exif.Image.Orientation"), Exiv2::UShortValue(1));
            Exiv2::ULongValue width, height;
            width.value_.push_back(uint32_t(size.width()));
            height.value_.push_back(uint32_t(size.height()));
            setIfPresent(exif, Exiv2::ExifKey("Exif.Photo.PixelXDimension"), width);
            setIfPresent(exif, Exiv2::ExifKey("Exif.Photo.PixelYDimension"), height);
        }
        if (!xmp.empty()) {
            Exiv2::XmpTextValue one("1");
            setIfPresent(xmp, Exiv2::XmpKey("Xmp.tiff.Orientation"), one);
        }

        auto out = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.constData()), long(jpeg.size()));
        out->setExifData(exif);
        out->setXmpData(xmp);
        out->setIptcData(iptc);
        out->writeMetadata();
        Exiv2::BasicIo& io = out->io();
        if (io.open() != 0)
            throw std::runtime_error("cannot read the encoded image back");
        QByteArray result(qsizetype(io.size()), Qt::Uninitialized);
        const long read = io.read(reinterpret_cast<Exiv2::byte*>(result.data()), long(result.size()));
        io.close();
        if (read != long(result.size()))
            throw std::runtime_error("cannot read the encoded image back");
        return result;
    } catch (const std::exception& failure) {
        qCWarning(lcPhoto) << "metadata of" << source << "not copied:" << failure.what();
        if (error)
            *error = QString::fromLocal8Bit(failure.what());
        return QByteArray();
    }
}
