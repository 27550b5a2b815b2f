#pragma once

// A photo's metadata (Exif, XMP, IPTC and its ICC colour profile) carried
// into an encoded copy of it, through libexiv2, in memory: the copy is
// written once, whole, with everything its format can hold, or not at all.

#include <QByteArray>
#include <QFlags>
#include <QSize>
#include <QString>

#include <functional>

enum class MetadataKind
{
    Exif = 0x1,
    Xmp = 0x2,
    Iptc = 0x4,
    ColourProfile = 0x8,
};
Q_DECLARE_FLAGS(MetadataKinds, MetadataKind)
Q_DECLARE_OPERATORS_FOR_FLAGS(MetadataKinds)

// What a copy does with metadata of its source that it cannot carry.
enum class UnkeptMetadata
{
    Refuse,  // no copy: the caller asks the user first
    Drop,    // the copy carries what it can
};

// What of a source's metadata a copy cannot carry, and why.
struct MetadataLoss
{
    MetadataKinds unsupported;  // held by the source, but not by the copy's format
    bool unreadable = false;    // the source's metadata is damaged: what is, is not read
    bool unwritable = false;    // libexiv2 could not write it into the copy
    QString detail;             // libexiv2's own words, for the log

    bool isEmpty() const { return !unsupported && !unreadable && !unwritable; }
};

// `encoded` (an image just encoded, of `size` pixels) carrying the Exif,
// XMP, IPTC and ICC colour profile of the image file `source`: the
// orientation reset to 1 (the pixels are upright), the pixel dimensions set
// to `size`, the Exif thumbnail dropped, the tags that described the
// source's own encoding left out. A JPEG's extended XMP (a packet too large
// for one segment, split over several) is read whole and written again,
// split as the copy's format needs. `encoded` itself when the source has no
// metadata, is no file or is in a format libexiv2 does not read.
//
// When some of it cannot be carried (the copy's format cannot hold it, the
// source's metadata is damaged, libexiv2 fails), `loss` says what and why;
// with UnkeptMetadata::Refuse the result is then empty, with Drop it carries
// what it can. Never throws.
QByteArray withSourceMetadata(const QByteArray& encoded, const QString& source, const QSize& size,
                              UnkeptMetadata unkept, MetadataLoss* loss);

// The question asked before a copy of `sourceName` in `format` is written
// without the metadata `loss` names; it ends in "salvare senza metadati?".
QString metadataLossQuestion(const QString& sourceName, const QByteArray& format, const MetadataLoss& loss);

// A few words naming what `loss` loses, for a list of files.
QString metadataLossSummary(const MetadataLoss& loss);

class QIODevice;

// Calls `visit` with each segment before the first scan of the JPEG in
// `device`: its marker, where it starts (at its 0xFF) and ends, and for
// APP1 segments their contents (nothing for the others, which are skipped).
// Leaves `device` just past the scan's header. False when the markers are
// damaged or missing.
bool walkJpegSegments(QIODevice& device,
                      const std::function<void(quint8 marker, qint64 start, qint64 end, const QByteArray& app1)>& visit);
