// Saving photos: the metadata a JPEG keeps, the compression each format
// gets, a damaged original that must not be saved over silently, and the
// messages of a failed save and of a batch.
#include "photo/batch.h"
#include "photo/corvistawindow.h"
#include "photo/corvistawindow_p.h"
#include "photo/imageedits.h"
#include "tests/photo/corvistawindowtester.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"
#include "tests/support/writefailures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QtTest>

// libexiv2 0.27 still names std::auto_ptr in its headers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

using corvala::test::DialogAnswerer;
using photofixture::readAll;

namespace {

// Encodes in memory what a plain QImageWriter would write to a file; tests compare saved files
// with it byte for byte. Quality -1 leaves the writer's default in place, and a failed write gives
// an empty array, which callers have to rule out before comparing.
QByteArray encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    return writer.write(image) ? bytes : QByteArray();
}

// Smooth colours with a little noise: compresses as photos do.
QImage photoLike(const QSize& size)
{
    // The fixed seed gives the same pixels on every call, which the byte comparisons rely on. The
    // noise flips only the two lowest bits of red, so the gradients stay smooth.
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 255 / size.width()) ^ int(random.bounded(4)), y * 255 / size.height(),
                                      (x + y) & 0xff));
    return image;
}

// Empty when the tool isn't installed; initTestCase() stops the run in that case, so the other
// helpers don't check again.
QString exiftool()
{
    return QStandardPaths::findExecutable(QStringLiteral("exiftool"));
}

// Waits for the tool to end and returns true only for a normal exit with code 0. The output is
// filled in on success alone; after a failure the caller's array is unchanged and the tool's
// complaint goes to the log.
bool runExiftool(const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess tool;
    tool.start(exiftool(), arguments);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        qWarning() << "exiftool failed:" << tool.readAllStandardError();
        return false;
    }
    if (output)
        *output = tool.readAllStandardOutput();
    return true;
}

// Tags a photo as a camera would: orientation, camera, date, position,
// an Exif thumbnail, an XMP title and IPTC keywords.
bool tagLikeACamera(const QString& path, int orientation, const QString& thumbnail)
{
    // Without -overwrite_original the tool would leave a backup beside the photo, which the folder
    // listing in savedJpegKeepsItsMetadata() would catch. -n makes it take the orientation as a
    // bare number, and <= reads the thumbnail from the named file.
    return runExiftool({QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-n"),
                        QStringLiteral("-Orientation=%1").arg(orientation), QStringLiteral("-Make=Corvala Optics"),
                        QStringLiteral("-Model=CX-100"), QStringLiteral("-DateTimeOriginal=2024:03:05 10:20:30"),
                        QStringLiteral("-GPSLatitude=45.4642"), QStringLiteral("-GPSLatitudeRef=N"),
                        QStringLiteral("-GPSLongitude=9.19"), QStringLiteral("-GPSLongitudeRef=E"),
                        QStringLiteral("-XMP-dc:Title=Duomo"), QStringLiteral("-IPTC:Keywords=Milano"),
                        QStringLiteral("-ThumbnailImage<=") + thumbnail, path});
}

// The tags a test looks at, as exiftool reads them back ("Tag: value").
QMap<QString, QString> readTags(const QString& path)
{
    QByteArray output;
    QMap<QString, QString> tags;
    // -s prints short tag names and -n raw values, which keeps the output independent of
    // exiftool's wording. Tags the file lacks aren't printed, so contains() on the result tells an
    // absent tag from an empty one. A failed run gives an empty map.
    if (!runExiftool({QStringLiteral("-n"), QStringLiteral("-s"), QStringLiteral("-Orientation"),
                      QStringLiteral("-Make"), QStringLiteral("-Model"), QStringLiteral("-DateTimeOriginal"),
                      QStringLiteral("-GPSLatitude"), QStringLiteral("-GPSLongitude"), QStringLiteral("-XMP-dc:Title"),
                      QStringLiteral("-IPTC:Keywords"), QStringLiteral("-ThumbnailLength"),
                      QStringLiteral("-ExifImageWidth"), QStringLiteral("-ExifImageHeight"), path},
                     &output))
        return tags;
    for (const QByteArray& line : output.split('\n')) {
        // Only the first colon separates name and value; a date such as 2024:03:05 10:20:30
        // contains more of them and must stay whole.
        const int colon = line.indexOf(':');
        if (colon > 0)
            tags.insert(QString::fromUtf8(line.left(colon).trimmed()), QString::fromUtf8(line.mid(colon + 1).trimmed()));
    }
    return tags;
}


// What libexiv2 reads in a file: a few tags as text, by key, and the ICC
// profile; `error` holds its complaint when it cannot read the file.
struct Exiv2Reading
{
    // A key is entered only when the file has it, so value() gives a null string for an absent
    // tag. After an error the map holds whatever was read before it.
    QMap<QString, QString> tags;
    QByteArray icc;
    QString error;
};

Exiv2Reading readWithExiv2(const QString& path)
{
    Exiv2Reading reading;
    // libexiv2 reports unreadable files by throwing. Catching it here turns the failure into text
    // that a test can compare, and some tests expect exactly that.
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        for (const char* key : {"Exif.Image.Make", "Exif.Image.Model", "Exif.Photo.DateTimeOriginal"}) {
            const auto found = image->exifData().findKey(Exiv2::ExifKey(key));
            if (found != image->exifData().end())
                reading.tags.insert(QString::fromLatin1(key), QString::fromStdString(found->toString()));
        }
        // The note about extended XMP is collected along with the title and description, because
        // it tells a packet split over several JPEG segments from a single one.
        // longXmpDescriptionsStayWhole() depends on that difference.
        for (const Exiv2::Xmpdatum& datum : image->xmpData()) {
            const QString key = QString::fromStdString(datum.key());
            if (key == QLatin1String("Xmp.dc.title") || key == QLatin1String("Xmp.dc.description")
                || key == QLatin1String("Xmp.xmpNote.HasExtendedXMP"))
                reading.tags.insert(key, QString::fromStdString(datum.toString()));
        }
        const auto keywords = image->iptcData().findKey(Exiv2::IptcKey("Iptc.Application2.Keywords"));
        if (keywords != image->iptcData().end())
            reading.tags.insert(QStringLiteral("Iptc.Application2.Keywords"), QString::fromStdString(keywords->toString()));
        // The bytes are copied, since the image object that owns the profile is gone when this
        // block ends.
        if (image->iccProfileDefined())
            reading.icc = QByteArray(reinterpret_cast<const char*>(image->iccProfile()->pData_),
                                     int(image->iccProfile()->size_));
    } catch (const std::exception& failure) {
        reading.error = QString::fromLocal8Bit(failure.what());
    }
    return reading;
}

// The tags exiftool reads in a file, named as asked ("EXIF:Make"), by the
// short name it prints ("Make").
QMap<QString, QString> exiftoolTags(const QString& path, const QStringList& names)
{
    // -m lets the tool carry on past minor complaints. The names asked for carry a group, as in
    // EXIF:Make, but -s prints only Make; asking for one tag in two groups at once would leave a
    // single entry in the map.
    QStringList arguments = {QStringLiteral("-n"), QStringLiteral("-s"), QStringLiteral("-m")};
    for (const QString& name : names)
        arguments.append(QLatin1Char('-') + name);
    arguments.append(path);
    QByteArray output;
    QMap<QString, QString> tags;
    if (!runExiftool(arguments, &output))
        return tags;
    for (const QByteArray& line : output.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0)
            tags.insert(QString::fromUtf8(line.left(colon).trimmed()), QString::fromUtf8(line.mid(colon + 1).trimmed()));
    }
    return tags;
}

// The kinds of metadata the copies are checked for.
const QStringList everyKind = {QStringLiteral("Exif"), QStringLiteral("XMP"), QStringLiteral("IPTC"),
                               QStringLiteral("ICC")};

// Checks with libexiv2, and with exiftool unless told not to, that `path`
// holds exactly the `kinds` of the photo tagged by tagPhoto(), its profile
// the bytes of `icc`.
void checkKinds(const QString& path, const QStringList& kinds, const QByteArray& icc, bool withExiftool = true)
{
    // A failed QCOMPARE returns from this helper only, not from the test that called it. A caller
    // that must not go on after a failure has to look at QTest::currentTestFailed().
    const Exiv2Reading exiv2 = readWithExiv2(path);
    QVERIFY2(exiv2.error.isEmpty(), qPrintable(exiv2.error));
    // Each kind is tested both ways: its sample tag must be there when the kind is listed, and
    // absent when it isn't. A copy that kept too much fails just like one that lost something.
    QCOMPARE(exiv2.tags.value(QStringLiteral("Exif.Image.Make")),
             kinds.contains(QStringLiteral("Exif")) ? QStringLiteral("Corvala Optics") : QString());
    // libexiv2 writes the language of an XMP title in front of its text, so the expected string
    // includes the x-default qualifier.
    QCOMPARE(exiv2.tags.value(QStringLiteral("Xmp.dc.title")),
             kinds.contains(QStringLiteral("XMP")) ? QStringLiteral("lang=\"x-default\" Duomo") : QString());
    QCOMPARE(exiv2.tags.value(QStringLiteral("Iptc.Application2.Keywords")),
             kinds.contains(QStringLiteral("IPTC")) ? QStringLiteral("Milano") : QString());
    QCOMPARE(exiv2.icc, kinds.contains(QStringLiteral("ICC")) ? icc : QByteArray());
    // The toolkit reads the colours back as they were meant.
    if (kinds.contains(QStringLiteral("ICC")))
        QCOMPARE(QImageReader(path).read().colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
    if (!withExiftool)
        return;

    // The whole maps are compared at the end, so a tag that survives from a kind not listed is an
    // extra key and fails the check. All the tags are requested each time, whatever the kinds are.
    QMap<QString, QString> expected;
    if (kinds.contains(QStringLiteral("Exif"))) {
        expected.insert(QStringLiteral("Make"), QStringLiteral("Corvala Optics"));
        expected.insert(QStringLiteral("Model"), QStringLiteral("CX-100"));
        expected.insert(QStringLiteral("DateTimeOriginal"), QStringLiteral("2024:03:05 10:20:30"));
        expected.insert(QStringLiteral("GPSLatitude"), QStringLiteral("45.4642"));
    }
    if (kinds.contains(QStringLiteral("XMP")))
        expected.insert(QStringLiteral("Title"), QStringLiteral("Duomo"));
    if (kinds.contains(QStringLiteral("IPTC")))
        expected.insert(QStringLiteral("Keywords"), QStringLiteral("Milano"));
    if (kinds.contains(QStringLiteral("ICC")))
        expected.insert(QStringLiteral("ProfileDescription"), QStringLiteral("Adobe RGB"));
    QCOMPARE(exiftoolTags(path, {QStringLiteral("EXIF:Make"), QStringLiteral("EXIF:Model"),
                                 QStringLiteral("EXIF:DateTimeOriginal"), QStringLiteral("EXIF:GPSLatitude"),
                                 QStringLiteral("XMP-dc:Title"), QStringLiteral("IPTC:Keywords"),
                                 QStringLiteral("ICC_Profile:ProfileDescription")}),
             expected);
}

} // namespace

// Tagged sources come from writeTaggedPhoto() or tagPhoto() and go through a viewer window, a
// batch function or withSourceMetadata() directly; the results are read back by exiftool and
// libexiv2, two readers independent of each other. A DialogAnswerer supplies the answers to
// message boxes and counts them, so a count of 0 shows that a save went through without a
// question.
class TestPhotoSave : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    // Empty until writeTaggedPhoto() has tagged its first photo; later calls write these bytes out
    // again.
    QByteArray taggedPhoto;
    // The same photo with a 70,000-character description added, filled by the first row of
    // metadataOfDamagedSources() that needs extended XMP.
    QByteArray longTaggedPhoto;

    // A 40 x 20 JPEG, red left and blue right as stored, tagged with
    // orientation 6 (upright it is 20 x 40) and the camera's other tags.
    QString writeTaggedPhoto(const QString& path)
    {
        // exiftool is slow to start: the photo is tagged once, then copied.
        if (!taggedPhoto.isEmpty()) {
            // Gives back the path when every byte was written and a null string otherwise, so
            // callers check just the returned path.
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(taggedPhoto) == taggedPhoto.size() ? path : QString();
        }
        // The two colours show which way the picture is turned. Orientation 6 asks for a quarter
        // turn clockwise, so red, on the left as stored, is at the top once the photo is upright.
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::blue);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                image.setPixel(x, y, qRgb(255, 0, 0));
        const QString thumbnail = dir.filePath(QStringLiteral("thumbnail.jpg"));
        // The thumbnail must be on disk before the tagging step reads it; the chained conditions
        // run in that order and stop at the first failure.
        if (!image.scaled(16, 8).save(thumbnail, "JPEG") || !image.save(path, "JPEG", 90)
            || !tagLikeACamera(path, 6, thumbnail))
            return QString();
        taggedPhoto = readAll(path);
        return path;
    }

    static void checkCameraTags(const QMap<QString, QString>& tags, const QSize& size)
    {
        // The saved pixels are upright, so a tag still saying 6 would make viewers turn them
        // again. A file that lost the tag fails here too.
        QCOMPARE(tags.value(QStringLiteral("Orientation")), QStringLiteral("1"));
        QCOMPARE(tags.value(QStringLiteral("Make")), QStringLiteral("Corvala Optics"));
        QCOMPARE(tags.value(QStringLiteral("Model")), QStringLiteral("CX-100"));
        QCOMPARE(tags.value(QStringLiteral("DateTimeOriginal")), QStringLiteral("2024:03:05 10:20:30"));
        // Compared as numbers with a small tolerance, because Exif stores positions as fractions
        // and the decimals may not come back digit for digit.
        QVERIFY2(qAbs(tags.value(QStringLiteral("GPSLatitude")).toDouble() - 45.4642) < 1e-4,
                 qPrintable(tags.value(QStringLiteral("GPSLatitude"))));
        QVERIFY2(qAbs(tags.value(QStringLiteral("GPSLongitude")).toDouble() - 9.19) < 1e-4,
                 qPrintable(tags.value(QStringLiteral("GPSLongitude"))));
        QCOMPARE(tags.value(QStringLiteral("Title")), QStringLiteral("Duomo"));
        QCOMPARE(tags.value(QStringLiteral("Keywords")), QStringLiteral("Milano"));
        // The old thumbnail showed the picture as it was: gone.
        QVERIFY2(!tags.contains(QStringLiteral("ThumbnailLength")), qPrintable(tags.value(QStringLiteral("ThumbnailLength"))));
        // The size tags may be absent, but when present they have to give the size of the new
        // picture, not that of the source.
        if (tags.contains(QStringLiteral("ExifImageWidth"))) {
            QCOMPARE(tags.value(QStringLiteral("ExifImageWidth")).toInt(), size.width());
            QCOMPARE(tags.value(QStringLiteral("ExifImageHeight")).toInt(), size.height());
        }
    }

    // A 48 x 32 photo in `format` with an Adobe RGB profile (put in by the
    // toolkit's encoder), tagged by exiftool as a camera would: make, model,
    // date and position, an XMP title and IPTC keywords (not in WebP, which
    // cannot hold them). `description`, when given, is the XMP description.
    static QString tagPhoto(const QString& path, const QByteArray& format, const QString& description = QString())
    {
        // exiftool is slow to start: each kind of photo is tagged once, then copied.
        static QMap<QString, QByteArray> tagged;
        // The key joins the format and the length of the description, such as jpg0 or jpg70000.
        // Two different descriptions of equal length would share one entry, so a new test needs a
        // text of another length.
        const QString kind = QString::fromLatin1(format) + QString::number(description.size());
        if (tagged.contains(kind)) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(tagged.value(kind)) == tagged.value(kind).size() ? path
                                                                                                            : QString();
        }
        // The profile is set on the image before writing because the encoder is what embeds it;
        // the exiftool arguments below don't add one.
        QImage image = photoLike(QSize(48, 32));
        image.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
        QImageWriter writer(path, format == "jpg" ? QByteArray("jpeg") : format);
        if (!writer.write(image))
            return QString();
        QStringList arguments = {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("-overwrite_original"),
                                 QStringLiteral("-n"), QStringLiteral("-Make=Corvala Optics"),
                                 QStringLiteral("-Model=CX-100"), QStringLiteral("-DateTimeOriginal=2024:03:05 10:20:30"),
                                 QStringLiteral("-GPSLatitude=45.4642"), QStringLiteral("-GPSLatitudeRef=N"),
                                 QStringLiteral("-XMP-dc:Title=Duomo")};
        if (format != "webp")
            arguments.append(QStringLiteral("-IPTC:Keywords=Milano"));
        if (!description.isEmpty()) {
            QFile text(path + QStringLiteral(".txt"));
            if (!text.open(QIODevice::WriteOnly) || text.write(description.toUtf8()) < 0)
                return QString();
            // QFile buffers its writes, so the text has to be closed before exiftool opens it, or
            // the description could arrive cut short.
            text.close();
            arguments.append(QStringLiteral("-XMP-dc:Description<=") + text.fileName());
        }
        arguments.append(path);
        if (!runExiftool(arguments))
            return QString();
        // Stored only after the tagging succeeded, so a failed attempt isn't handed out to later
        // tests.
        tagged.insert(kind, readAll(path));
        return path;
    }

    // A description of 70,000 characters: too long for one JPEG segment.
    static QString longDescription()
    {
        // A JPEG segment has a two-byte length, so it holds less than 65,536 bytes; 70,000
        // characters exceed that even before the accented letters take two bytes each in UTF-8.
        // The running number makes each line different, so a lost or swapped chunk changes the
        // text.
        QString text;
        for (int i = 0; text.size() < 70000; ++i)
            text += QStringLiteral("Riga %1 lungo il Naviglio, àèìòù. ").arg(i);
        return text.left(70000);
    }

    static QString exiftoolDescription(const QString& path)
    {
        QByteArray output;
        // -b prints the bare value without a tag name or padding, so the result can be compared
        // with the original text directly. A failed run gives a null string, which matches no
        // description.
        if (!runExiftool({QStringLiteral("-b"), QStringLiteral("-XMP-dc:Description"), path}, &output))
            return QString();
        return QString::fromUtf8(output);
    }

private slots:
    // When this slot fails, Qt Test runs none of the test functions, so a missing tool is reported
    // once instead of by every test.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        if (exiftool().isEmpty())
            QFAIL("exiftool is missing: scripts/install-deps installs it (libimage-exiftool-perl)");
    }
    // Qt Test calls this before each test function and each data row, so settings stored by one
    // window don't reach the next.
    void init() { corvala::test::clearSettings(); }

    // Turned and saved over itself, a camera's photo keeps its tags, its
    // orientation reset since the pixels are upright now.
    void savedJpegKeepsItsMetadata()
    {
        const QString path = writeTaggedPhoto(dir.filePath(QStringLiteral("tagged.jpg")));
        QVERIFY(!path.isEmpty());
        // The starting value has to be 6, or finding 1 after the save would prove nothing.
        QCOMPARE(readTags(path).value(QStringLiteral("Orientation")), QStringLiteral("6"));

        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(w.openFile(path));
        // The file stores 40 x 20 pixels; the viewer has applied the orientation and shows 20 x
        // 40. The quarter turn that follows makes it 40 x 20 again, this time in the pixels
        // themselves.
        QCOMPARE(t.currentImage().size(), QSize(20, 40));
        t.applyEdit(rotatedImage(t.currentImage(), 90));
        DialogAnswerer answerer;
        QVERIFY(t.save(false));
        QCOMPARE(answerer.count(), 0);

        checkCameraTags(readTags(path), QSize(40, 20));
        // Read back as it is viewed: upright, turned once more.
        QImageReader reader(path);
        // With this set the reader obeys the orientation tag, as a viewer does. A leftover 6 would
        // turn the picture and give 20 x 40.
        reader.setAutoTransform(true);
        const QImage saved = reader.read();
        QCOMPARE(saved.size(), QSize(40, 20));
        // Red went from the left as stored to the top when upright, and the extra turn takes it to
        // the right. The samples sit in the middle of each half and the limits are loose, since
        // JPEG changes colours slightly, most of all near the edge between them.
        QVERIFY(qBlue(saved.pixel(10, 5)) > 200 && qRed(saved.pixel(10, 5)) < 60);  // blue on the left now
        QVERIFY(qRed(saved.pixel(30, 5)) > 200 && qBlue(saved.pixel(30, 5)) < 60);
        // Hidden files are included, so a temporary file or backup left by the save would show up.
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("tagged*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("tagged.jpg")});

        // Saved under another name as PNG, it carries the same tags.
        const QString png = dir.filePath(QStringLiteral("tagged-copy.png"));
        QString error;
        // The last argument names the photo whose tags go into the new file; the image passed in
        // is only pixels.
        QVERIFY2(writeImageFile(png, t.currentImage(), 95, &error, QByteArray(), path), qPrintable(error));
        QCOMPARE(QImageReader(png).size(), QSize(40, 20));
        checkCameraTags(readTags(png), QSize(40, 20));
    }

    void batchJpegOutputsKeepTheirMetadata_data()
    {
        QTest::addColumn<bool>("resize");
        QTest::newRow("conversion to JPEG") << false;
        QTest::newRow("resizing a JPEG") << true;
    }

    void batchJpegOutputsKeepTheirMetadata()
    {
        QFETCH(bool, resize);
        QTemporaryDir out;
        const QString path = writeTaggedPhoto(dir.filePath(QStringLiteral("batch-%1.jpg").arg(resize)));
        QVERIFY(!path.isEmpty());
        // Both calls get the upright 20 x 40 picture. Resizing to a width of 10 halves it to 10 x
        // 20, while the conversion leaves the size as it is, and the size tags are checked against
        // these.
        const BatchResult result = resize ? resizeImages({path}, out.path(), 10)
                                          : convertImages({path}, out.path(), QStringLiteral("jpg"));
        QCOMPARE(result.failures.size(), 0);
        QCOMPARE(result.written.size(), 1);
        checkCameraTags(readTags(result.written.first()), resize ? QSize(10, 20) : QSize(20, 40));
    }

    // The source's metadata is read by libexiv2 and, for extended XMP, from
    // the JPEG's own segments: damaged, cut, oversized or foreign sources
    // give the picture with or without metadata, or a reason; never a crash,
    // never a broken picture.
    void metadataOfDamagedSources_data()
    {
        // The text names the damage, and the test function turns it into an edit of the bytes.
        // Rows starting with xmp: work on the photo with the long description, the others on the
        // plain tagged one.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("refused");     // the copy is refused until the user agrees
        QTest::addColumn<bool>("keepsTags");
        QTest::newRow("whole") << "none" << false << true;
        QTest::newRow("cut inside the Exif segment") << "cut:exif+40" << true << false;
        QTest::newRow("Exif segment mutated") << "mutate:exif" << true << false;
        QTest::newRow("Exif length past the end") << "length:exif" << true << false;
        QTest::newRow("Exif's TIFF header damaged") << "header:exif" << true << false;
        // Nothing can be lost from a block without entries, so the copy isn't refused, yet there
        // are no camera tags to find afterwards.
        QTest::newRow("an empty Exif block, as some editors write") << "empty:exif" << false << false;
        // The metadata segments come before the image data, so they can still be read in full.
        QTest::newRow("cut in the image data") << "cut:half" << false << true;
        QTest::newRow("extended XMP: a chunk missing") << "xmp:missing" << true << false;
        QTest::newRow("extended XMP: 4 GiB declared") << "xmp:oversized" << true << false;
        QTest::newRow("extended XMP: chunks overlap") << "xmp:overlap" << true << false;
        QTest::newRow("extended XMP: lengths disagree") << "xmp:lengths" << true << false;
        QTest::newRow("extended XMP of another packet, ignored") << "xmp:guid" << false << true;
        QTest::newRow("text named .jpg") << "text" << true << false;
        QTest::newRow("PPM, a format without metadata") << "ppm" << false << false;
        // A source that isn't there has no metadata to lose: the copy is made without tags and
        // without a refusal. The folder row expects the same.
        QTest::newRow("missing") << "missing" << false << false;
        QTest::newRow("a folder") << "folder" << false << false;
    }

    void metadataOfDamagedSources()
    {
        QFETCH(QString, damage);
        QFETCH(bool, refused);
        QFETCH(bool, keepsTags);
        QTemporaryDir work;
        const QString path = writeTaggedPhoto(work.filePath(QStringLiteral("source.jpg")));
        QVERIFY(!path.isEmpty());
        if (damage.startsWith(QLatin1String("xmp:"))) {
            // exiftool splits the long description over several segments once; later rows reuse
            // the stored bytes. The write after this block puts them in place of the plain photo
            // made above.
            if (longTaggedPhoto.isEmpty()) {
                QVERIFY(runExiftool({QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                     QStringLiteral("-XMP-dc:Description=") + longDescription(), path}));
                longTaggedPhoto = readAll(path);
            }
            corvala::test::writeTestFile(work, QStringLiteral("source.jpg"), longTaggedPhoto);
        }
        QByteArray bytes = readAll(path);
        // Points at the E of the Exif identifier. The two bytes before it are the segment's
        // length, and the TIFF header starts six bytes after it; the edits below count from here.
        const qsizetype exif = bytes.indexOf("Exif\0\0", 0);
        QVERIFY(exif > 0);
        // The extended XMP chunks: where each segment starts (at its 0xFF).
        QList<qsizetype> chunks;
        // The identifier follows the two marker bytes and the two length bytes, so the segment
        // starts four bytes before it. indexOf() gives -1 after the last one, which ends the loop.
        for (qsizetype at = bytes.indexOf("http://ns.adobe.com/xmp/extension/"); at > 0;
             at = bytes.indexOf("http://ns.adobe.com/xmp/extension/", at + 1))
            chunks.append(at - 4);
        // The xmp: edits change the second chunk, so at least two must exist. The plain photo must
        // have none, or its rows would be testing something else.
        QVERIFY(damage.startsWith(QLatin1String("xmp:")) ? chunks.size() >= 2 : chunks.isEmpty());
        // Skips marker and length (4), the identifier with its closing zero (35) and the 32-digit
        // GUID. Offset 0 is then the full length, offset 4 the place of this chunk in the whole
        // text, and negative offsets reach back into the GUID. For a segment at 100, offset 0 is
        // byte 171.
        const auto chunkField = [&](int chunk, int offset) { return chunks.at(chunk) + 4 + 35 + 32 + offset; };
        if (damage == QLatin1String("cut:exif+40")) {
            bytes.truncate(exif + 40);
        } else if (damage == QLatin1String("mutate:exif")) {
            // Starts 14 bytes in, past the identifier and the TIFF header, so the block still
            // looks like Exif and only its directory is wrong. A non-zero XOR value changes every
            // byte it touches.
            for (qsizetype i = exif + 14; i < exif + 200 && i < bytes.size(); i += 2)
                bytes[i] = char(bytes[i] ^ 0xa5);
        } else if (damage == QLatin1String("length:exif")) {
            // The segment now claims 65,535 bytes while the file ends 300 bytes after the
            // identifier, so a reader trusting the length would run past the end.
            bytes[exif - 2] = char(0xff);
            bytes[exif - 1] = char(0xff);
            bytes.truncate(exif + 300);
        } else if (damage == QLatin1String("empty:exif")) {
            // The length is stored high byte first and counts its own two bytes, so replacing that
            // many from exif - 2 swaps the whole segment body. 0x16 is 22, the size of the
            // replacement, which keeps the next marker where it is expected. The literal is split
            // because the E would otherwise be read as part of the hex escape.
            const int length = quint8(bytes[exif - 2]) << 8 | quint8(bytes[exif - 1]);
            bytes.replace(exif - 2, length, QByteArray("\x00\x16" "Exif\0\0II*\0\x08\0\0\0\0\0\0\0\0\0", 22));
        } else if (damage == QLatin1String("header:exif")) {
            bytes.replace(exif + 6, 4, QByteArray("XX*\0", 4));
        } else if (damage == QLatin1String("cut:half")) {
            bytes.truncate(bytes.size() - 100);
        } else if (damage == QLatin1String("xmp:missing")) {
            // The stored length leaves out the two marker bytes, so the whole segment is 2 +
            // length bytes.
            const int length = quint8(bytes[chunks.at(1) + 2]) << 8 | quint8(bytes[chunks.at(1) + 3]);
            bytes.remove(chunks.at(1), 2 + length);
        } else if (damage == QLatin1String("xmp:oversized")) {
            // Every chunk gets the same full length, just below 4 GiB. They agree with one
            // another, so only a comparison with the data really present shows that it's wrong.
            for (int chunk = 0; chunk < chunks.size(); ++chunk)
                bytes.replace(chunkField(chunk, 0), 4, QByteArray("\xff\xff\xff\xf0", 4));
        } else if (damage == QLatin1String("xmp:overlap")) {
            // Byte 7 is the lowest byte of the chunk's place in the text. Lowering it by ten makes
            // the second chunk claim bytes that the first already covers.
            bytes[chunkField(1, 7)] = char(bytes[chunkField(1, 7)] - 10);
        } else if (damage == QLatin1String("xmp:lengths")) {
            // Only the second chunk's full length changes, by one, so the chunks contradict each
            // other.
            bytes[chunkField(1, 3)] = char(bytes[chunkField(1, 3)] + 1);
        } else if (damage == QLatin1String("xmp:guid")) {
            // The first GUID digit changes in all chunks alike, so they still belong together but
            // no longer to the photo's main packet. They have to be ignored, and the tags of the
            // main packet kept.
            for (int chunk = 0; chunk < chunks.size(); ++chunk)
                bytes[chunkField(chunk, -32)] = bytes[chunkField(chunk, -32)] == '0' ? '1' : '0';
        } else if (damage == QLatin1String("text")) {
            bytes = "Exif: not a picture\n";
        } else if (damage == QLatin1String("ppm")) {
            bytes = encoded(QImage(4, 4, QImage::Format_RGB32), "PPM");
        }
        QString source = path;
        if (damage == QLatin1String("missing")) {
            QFile::remove(path);
        } else if (damage == QLatin1String("folder")) {
            source = work.filePath(QStringLiteral("folder.jpg"));
            QVERIFY(QDir().mkpath(source));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
        }

        const QImage picture = photoLike(QSize(64, 48));
        const QByteArray jpeg = encoded(picture, "JPEG", 90);
        // The reference is the decoded JPEG, not the picture before encoding, because the
        // compression already changed the pixels. Metadata has to be added without encoding a
        // second time.
        const QImage expected = QImage::fromData(jpeg, "JPEG").convertToFormat(QImage::Format_RGB32);
        MetadataLoss loss;
        const QByteArray result = withSourceMetadata(jpeg, source, picture.size(), UnkeptMetadata::Refuse, &loss);
        // The two outputs mirror each other: either there are bytes and no loss, or a loss is
        // described and the array is empty.
        QCOMPARE(result.isEmpty(), !loss.isEmpty());
        QCOMPARE(result.isEmpty(), refused);
        // Asked to, the copy is made whatever the source: the picture is the one encoded.
        MetadataLoss dropped;
        const QByteArray copy = withSourceMetadata(jpeg, source, picture.size(), UnkeptMetadata::Drop, &dropped);
        // Dropping still reports what was lost, so both calls must agree on whether there was a
        // loss.
        QCOMPARE(dropped.isEmpty(), loss.isEmpty());
        QImage decoded;
        QVERIFY(decoded.loadFromData(copy, "JPEG"));
        QCOMPARE(decoded.convertToFormat(QImage::Format_RGB32), expected);
        // With nothing lost, the choice between refusing and dropping must make no difference,
        // down to the last byte.
        if (!result.isEmpty())
            QCOMPARE(result, copy);
        const QString written = corvala::test::writeTestFile(work, QStringLiteral("result.jpg"), copy);
        if (keepsTags)
            checkCameraTags(readTags(written), picture.size());
    }

    // Sources mutated byte by byte and cut anywhere (a camera photo with
    // extended XMP and a colour profile): no crash, and the copy asked for
    // is always made, its picture the one encoded.
    void mutatedSourcesNeverBreakTheCopy()
    {
        QTemporaryDir work;
        const QString path = tagPhoto(work.filePath(QStringLiteral("source.jpg")), "jpg", longDescription());
        QVERIFY(!path.isEmpty());
        const QByteArray original = readAll(path);
        const QImage picture = photoLike(QSize(40, 30));
        const QByteArray jpeg = encoded(picture, "JPEG", 90);
        const QImage expected = QImage::fromData(jpeg, "JPEG").convertToFormat(QImage::Format_RGB32);
        // The fixed seed makes every run go through the same 240 sources, so a round that fails
        // can be repeated by its number.
        QRandomGenerator random(39);
        const QString source = work.filePath(QStringLiteral("mutated.jpg"));
        for (int round = 0; round < 240; ++round) {
            QByteArray bytes = original;
            // Rounds 3, 7, 11 and so on cut the file at a random length, possibly to nothing; the
            // other 180 overwrite between one and seven bytes. Round 5, for example, makes 1 + 5 %
            // 7 = 6 changes.
            if (round % 4 == 3) {
                bytes.truncate(random.bounded(int(bytes.size())));
            } else {
                // Mutations in the metadata segments, where the readers look.
                for (int i = 0; i < 1 + round % 7; ++i)
                    bytes[random.bounded(qMin(int(bytes.size()), 80000))] = char(random.bounded(256));
            }
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
            file.close();
            MetadataLoss loss;
            const QByteArray refused = withSourceMetadata(jpeg, source, picture.size(), UnkeptMetadata::Refuse, &loss);
            // Whether a given mutation costs metadata isn't predicted; the rule checked is that
            // bytes are withheld exactly when a loss is reported.
            QCOMPARE(refused.isEmpty(), !loss.isEmpty());
            const QByteArray copy = withSourceMetadata(jpeg, source, picture.size(), UnkeptMetadata::Drop, &loss);
            QImage decoded;
            QVERIFY2(decoded.loadFromData(copy, "JPEG"), qPrintable(QString::number(round)));
            // The same pixels, whatever profile came along.
            decoded.setColorSpace(QColorSpace());
            QCOMPARE(decoded.convertToFormat(QImage::Format_RGB32), expected);
        }
    }

    // Every save and every batch output carries the photo's Exif, XMP, IPTC
    // and colour profile where its format can hold them; checked with
    // exiftool and libexiv2. A copy that cannot hold some is not made
    // unless asked for, and then carries the rest.
    void everyCopyKeepsItsMetadata_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");        // empty: saved over itself in the viewer
        QTest::addColumn<QStringList>("unkept");   // what `to` cannot hold
        QTest::addColumn<QString>("reason");
        QTest::newRow("JPEG saved") << QByteArray("jpg") << QByteArray() << QStringList() << QString();
        QTest::newRow("PNG saved") << QByteArray("png") << QByteArray() << QStringList() << QString();
        QTest::newRow("TIFF saved") << QByteArray("tiff") << QByteArray() << QStringList() << QString();
        QTest::newRow("WebP saved") << QByteArray("webp") << QByteArray() << QStringList() << QString();
        QTest::newRow("JPEG to PNG") << QByteArray("jpg") << QByteArray("png") << QStringList() << QString();
        QTest::newRow("JPEG to TIFF") << QByteArray("jpg") << QByteArray("tiff") << QStringList() << QString();
        QTest::newRow("PNG to JPEG") << QByteArray("png") << QByteArray("jpg") << QStringList() << QString();
        QTest::newRow("WebP to PNG") << QByteArray("webp") << QByteArray("png") << QStringList() << QString();
        // The reason is the text shown to the user, compared whole, so rewording it or changing
        // the order of the kinds breaks this row.
        QTest::newRow("TIFF to WebP") << QByteArray("tiff") << QByteArray("webp") << QStringList{"IPTC"}
                                      << "I metadati di photo.tiff non si possono conservare: IPTC.";
        QTest::newRow("JPEG to BMP") << QByteArray("jpg") << QByteArray("bmp") << everyKind
                                     << "I metadati di photo.jpg non si possono conservare: Exif, XMP, IPTC, "
                                        "profilo colore ICC.";
    }

    void everyCopyKeepsItsMetadata()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QStringList, unkept);
        QFETCH(QString, reason);
        QTemporaryDir work;
        const QString source = tagPhoto(work.filePath(QStringLiteral("photo.") + QString::fromLatin1(from)), from);
        QVERIFY(!source.isEmpty());
        // The profile's bytes are taken from the source and must equal the toolkit's own; the
        // copies are then compared with the same bytes.
        const QByteArray icc = readWithExiv2(source).icc;
        QCOMPARE(icc, QColorSpace(QColorSpace::AdobeRgb).iccProfile());
        // What the source really holds: tagPhoto() leaves the IPTC keywords out of WebP, so they
        // can't be expected in a copy of it either.
        QStringList held = everyKind;
        if (from == "webp")
            held.removeAll(QStringLiteral("IPTC"));
        checkKinds(source, held, icc, false);  // the fixture holds what it should
        // checkKinds() can't end this test by itself. Going on with a bad fixture would blame the
        // save for tags that weren't there to begin with.
        if (QTest::currentTestFailed())
            return;

        if (to.isEmpty()) {
            CorvistaWindow w;
            CorvistaWindowTester t(w);
            QVERIFY(w.openFile(source));
            t.applyEdit(rotatedImage(t.currentImage(), 90));
            DialogAnswerer answerer;
            QVERIFY(t.save(false));
            QCOMPARE(answerer.count(), 0);
            // 48 x 32 after a quarter turn, which shows that the edited picture was saved and not
            // the old one.
            QCOMPARE(QImageReader(source).size(), QSize(32, 48));
            // The metadata went in beside the pixels, which stay whole.
            if (!isLossyFormat(from))
                QCOMPARE(QImage(source).convertToFormat(QImage::Format_RGB32),
                         t.currentImage().convertToFormat(QImage::Format_RGB32));
            checkKinds(source, held, icc);
            return;
        }

        QTemporaryDir out;
        // Without a policy argument the conversion refuses to lose metadata. Such a photo is
        // listed under unkeptMetadata and not under failures, so it can be offered again with
        // Drop.
        const BatchResult first = convertImages({source}, out.path(), QString::fromLatin1(to));
        QCOMPARE(first.failures.size(), 0);
        BatchResult result = first;
        if (!unkept.isEmpty()) {
            QCOMPARE(first.written.size(), 0);
            QCOMPARE(first.unkeptMetadata.size(), 1);
            QCOMPARE(first.unkeptMetadata.first().source, source);
            QCOMPARE(first.unkeptMetadata.first().reason, reason);
            // A refused copy leaves nothing in the output folder, not even a hidden partial file.
            QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
            result = convertImages({source}, out.path(), QString::fromLatin1(to), nullptr, UnkeptMetadata::Drop);
        }
        QCOMPARE(result.unkeptMetadata.size(), 0);
        QCOMPARE(result.written.size(), 1);
        QCOMPARE(QImageReader(result.written.first()).size(), QSize(48, 32));
        // What the source held minus what the target can't hold: TIFF to WebP leaves Exif, XMP and
        // ICC, and BMP leaves nothing, which checkKinds() verifies as the absence of each kind.
        QStringList kept = held;
        for (const QString& kind : unkept)
            kept.removeAll(kind);
        checkKinds(result.written.first(), kept, icc);
    }

    // A description too long for one JPEG segment lives in extended XMP:
    // saved over itself, converted to PNG (one block) and from there back to
    // JPEG (split again), it stays whole.
    void longXmpDescriptionsStayWhole()
    {
        QTemporaryDir work;
        const QString description = longDescription();
        const QString source = tagPhoto(work.filePath(QStringLiteral("long.jpg")), "jpg", description);
        QVERIFY(!source.isEmpty());
        QCOMPARE(exiftoolDescription(source), description);
        // libexiv2 alone sees only the standard packet and its note.
        QVERIFY(readWithExiv2(source).tags.contains(QStringLiteral("Xmp.xmpNote.HasExtendedXMP")));
        QVERIFY(!readWithExiv2(source).tags.contains(QStringLiteral("Xmp.dc.description")));

        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(w.openFile(source));
        t.applyEdit(rotatedImage(t.currentImage(), 90));
        DialogAnswerer answerer;
        QVERIFY(t.save(false));
        QCOMPARE(answerer.count(), 0);
        QCOMPARE(exiftoolDescription(source), description);
        checkKinds(source, everyKind, QColorSpace(QColorSpace::AdobeRgb).iccProfile());
        QByteArray warnings;
        // -validate has exiftool check the file's structure and -a shows repeated warnings as
        // well, so chunks joined wrongly would be named. Warnings on other subjects are let
        // through.
        QVERIFY(runExiftool({QStringLiteral("-validate"), QStringLiteral("-warning"), QStringLiteral("-a"), source},
                            &warnings));
        QVERIFY2(!warnings.contains("XMP"), warnings.constData());

        QTemporaryDir png;
        const BatchResult toPng = convertImages({source}, png.path(), QStringLiteral("png"));
        QCOMPARE(toPng.written.size(), 1);
        QCOMPARE(exiftoolDescription(toPng.written.first()), description);
        // Contained, not equal, since libexiv2 puts the language qualifier before the text.
        // Finding the description here at all shows that it's in one packet, which the JPEG above
        // didn't allow.
        QVERIFY(readWithExiv2(toPng.written.first()).tags.value(QStringLiteral("Xmp.dc.description")).contains(description));
        QVERIFY(!readWithExiv2(toPng.written.first()).tags.contains(QStringLiteral("Xmp.xmpNote.HasExtendedXMP")));

        QTemporaryDir jpeg;
        const BatchResult back = convertImages(toPng.written, jpeg.path(), QStringLiteral("jpg"));
        QCOMPARE(back.written.size(), 1);
        QCOMPARE(exiftoolDescription(back.written.first()), description);
        QVERIFY(readWithExiv2(back.written.first()).tags.contains(QStringLiteral("Xmp.xmpNote.HasExtendedXMP")));
        checkKinds(back.written.first(), everyKind, QColorSpace(QColorSpace::AdobeRgb).iccProfile());
    }

    // What a save cannot keep (a damaged Exif block, a format without room
    // for metadata) is dropped only after the user said so, in the suite's
    // words; No leaves everything as it was.
    void unkeepableMetadataIsDroppedOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("damaged");       // the Exif block's TIFF header is broken
        QTest::addColumn<QString>("target");     // chosen with "Salva con nome..."; empty: saved over itself
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("kept");   // what the file holds once saved after Yes
        // Only the colour profile is expected to survive a broken Exif header: the XMP title and
        // IPTC keywords go with it, although their own data is intact.
        QTest::newRow("damaged Exif block, saved over itself")
            << true << QString()
            << "I metadati di photo.jpg sono danneggiati e non si possono copiare per intero: salvare senza metadati?"
            << QStringList{"ICC"};
        QTest::newRow("a BMP copy") << false << "copy.bmp"
                                    << "photo.jpg contiene metadati che il formato BMP non può conservare (Exif, XMP, "
                                       "IPTC, profilo colore ICC): salvare senza metadati?"
                                    << QStringList();
        QTest::newRow("a WebP copy") << false << "copy.webp"
                                     << "photo.jpg contiene metadati che il formato WEBP non può conservare (IPTC): "
                                        "salvare senza metadati?"
                                     << QStringList{"Exif", "XMP", "ICC"};
    }

    void unkeepableMetadataIsDroppedOnlyWhenAsked()
    {
        QFETCH(bool, damaged);
        QFETCH(QString, target);
        QFETCH(QString, question);
        QFETCH(QStringList, kept);
        QTemporaryDir work;
        const QString source = tagPhoto(work.filePath(QStringLiteral("photo.jpg")), "jpg");
        QVERIFY(!source.isEmpty());
        if (damaged) {
            QByteArray bytes = readAll(source);
            const qsizetype exif = bytes.indexOf("Exif\0\0", 0);
            QVERIFY(exif > 0);
            // Overwrites the byte-order mark at the start of the TIFF header, six bytes after the
            // identifier, and leaves the segment's length as it was.
            bytes.replace(exif + 6, 4, QByteArray("XX*\0", 4));
            corvala::test::writeTestFile(work, QStringLiteral("photo.jpg"), bytes);
            // libexiv2's own words: kept for the log, never shown.
            QCOMPARE(readWithExiv2(source).error, QStringLiteral("This does not look like a TIFF image"));
        }
        const QByteArray before = readAll(source);
        const QString saved = target.isEmpty() ? source : work.filePath(target);

        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(w.openFile(source));
        t.applyEdit(rotatedImage(t.currentImage(), 90));
        // No comes first, in the same window: the edit must still be pending afterwards, so that
        // Yes saves the very same change.
        for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
            DialogAnswerer answerer;
            // Saving under a new name opens the file dialog before the question, so the file
            // choice has to be queued ahead of the button.
            if (!target.isEmpty())
                answerer.answerWith(DialogAnswerer::chooseFile(saved));
            answerer.answer(answer);
            // The log line is expected in one round only. QTest::ignoreMessage() also fails the
            // test when the message doesn't come, so it must not be set where none is awaited.
            const bool logged = damaged && answer == QMessageBox::No;
            if (logged) {
                QLoggingCategory::setFilterRules(QStringLiteral("corvala.photo.warning=true"));
                QTest::ignoreMessage(QtWarningMsg,
                                     QRegularExpression(QStringLiteral("photo\\.jpg.*This does not look like a TIFF image")));
            }
            QCOMPARE(t.save(!target.isEmpty()), answer == QMessageBox::Yes);
            // The logging rules hold for the whole program and would otherwise stay switched on
            // for the tests that follow.
            if (logged)
                QLoggingCategory::setFilterRules(QString());
            // The answerer is new in each round, so the count starts from zero: the question
            // alone, or the file dialog and the question.
            QCOMPARE(answerer.count(), target.isEmpty() ? 1 : 2);
            QCOMPARE(answerer.last().title, QStringLiteral("Salva immagine"));
            QCOMPARE(answerer.last().icon, QMessageBox::Question);
            QCOMPARE(answerer.last().text, question);
            if (answer == QMessageBox::No) {
                // After No the source has its old bytes, the chosen target hasn't been created,
                // and the window still counts the edit as unsaved.
                QCOMPARE(readAll(source), before);
                QVERIFY(target.isEmpty() || !QFileInfo::exists(saved));
                QVERIFY(t.modified());
            }
        }
        QVERIFY(!t.modified());
        // Saving under a new name makes that file the current one, so a later plain save goes
        // there and not to the original.
        QCOMPARE(t.currentPath(), saved);
        QCOMPARE(QImageReader(saved).size(), QSize(32, 48));
        checkKinds(saved, kept, QColorSpace(QColorSpace::AdobeRgb).iccProfile());
        if (!target.isEmpty())
            QCOMPARE(readAll(source), before);
    }

    // Quality is a lossy setting: PNG and TIFF are written with their
    // writer's default compression, the same pixels either way.
    void qualityGoesOnlyToLossyFormats_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<bool>("lossy");
        QTest::newRow("png") << QByteArray("png") << false;
        QTest::newRow("tiff") << QByteArray("tiff") << false;
        QTest::newRow("bmp") << QByteArray("bmp") << false;
        QTest::newRow("jpg") << QByteArray("jpg") << true;
        QTest::newRow("webp") << QByteArray("webp") << true;
    }

    void qualityGoesOnlyToLossyFormats()
    {
        QFETCH(QByteArray, format);
        QFETCH(bool, lossy);
        const QImage picture = photoLike(QSize(300, 200));
        QTemporaryDir work;
        const QString source = work.filePath(QStringLiteral("source.png"));
        QVERIFY(picture.save(source));
        // Both paths are tied to fixed settings: 92 for a batch conversion and 95 for the viewer,
        // for lossy formats only. The others must match the writer's default, -1.
        const QByteArray expected = encoded(picture, format == "jpg" ? "jpeg" : format.constData(), lossy ? 92 : -1);
        QVERIFY(!expected.isEmpty());

        // The batch conversion.
        const BatchResult result = convertImages({source}, work.path(), QString::fromLatin1(format));
        QCOMPARE(result.written.size(), 1);
        // Identical bytes are possible only because the source was made without Exif, XMP or a
        // profile; any metadata carried over would change the file.
        QCOMPARE(readAll(result.written.first()), expected);
        if (!lossy)
            QCOMPARE(QImage(result.written.first()).convertToFormat(QImage::Format_RGB32), picture);

        // "Salva" in the viewer, over a file of that format.
        const QString target = work.filePath(QStringLiteral("saved.") + QString::fromLatin1(format));
        QVERIFY(QFile::copy(result.written.first(), target));
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(w.openFile(target));
        t.applyEdit(mirroredImage(t.currentImage(), true));
        QVERIFY(t.save(false));
        // The reference is built from the picture in the window. Opening a JPEG or WebP gives
        // pixels already changed by its compression, so the original picture wouldn't match.
        QCOMPARE(readAll(target), encoded(t.currentImage(), format == "jpg" ? "jpeg" : format.constData(),
                                          lossy ? 95 : -1));
    }

    // A JPEG cut short opens as far as it goes, the rest grey: the window
    // says so, and asks before that picture replaces the file.
    void cutJpegIsFlaggedBeforeItIsSavedOver_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("cut in half") << "half" << true;
        QTest::newRow("only the end marker missing") << "no-end" << true;
        QTest::newRow("whole") << "whole" << false;
        QTest::newRow("whole, padded with zeros") << "padded" << false;
        QTest::newRow("whole, data appended after it") << "trailer" << false;
    }

    void cutJpegIsFlaggedBeforeItIsSavedOver()
    {
        QFETCH(QString, shape);
        QFETCH(bool, damaged);
        QByteArray bytes = encoded(photoLike(QSize(200, 150)), "JPEG", 90);
        // The end marker of a JPEG is its last two bytes, which is all that "no-end" removes. The
        // padded and trailer shapes keep the marker but not at the end of the file, so looking
        // only at the last two bytes would wrongly call them cut.
        if (shape == QLatin1String("half"))
            bytes.truncate(bytes.size() / 2);
        else if (shape == QLatin1String("no-end"))
            bytes.chop(2);
        else if (shape == QLatin1String("padded"))
            bytes += QByteArray(300, '\0');
        else if (shape == QLatin1String("trailer"))
            bytes += QByteArray("TRAILER") + QByteArray(5000, '\x11');
        QTemporaryDir work;
        const QString path = corvala::test::writeTestFile(work, QStringLiteral("photo.jpg"), bytes);
        QCOMPARE(jpegIsCut(path), damaged);

        CorvistaWindow w;
        CorvistaWindowTester t(w);
        DialogAnswerer answerer;
        QVERIFY(w.openFile(path));
        // Opening a damaged photo asks nothing; the notice beside the file name is the only sign
        // until a save is tried.
        QCOMPARE(answerer.count(), 0);
        auto* name = w.findChild<QLabel*>(QStringLiteral("imageFileName"));
        QVERIFY(name);
        QCOMPARE(name->text(), damaged ? QStringLiteral("photo.jpg — immagine danneggiata: il file è troncato, la parte "
                                                        "mancante è grigia")
                                       : QStringLiteral("photo.jpg"));

        t.applyEdit(rotatedImage(t.currentImage(), 180));
        if (damaged) {
            // One answerer serves the whole test, so its count adds up: 1 after No, 2 after Yes,
            // and still 2 after the last save.
            answerer.answer(QMessageBox::No);
            QVERIFY(!t.save(false));
            QCOMPARE(answerer.count(), 1);
            QCOMPARE(answerer.last().title, QStringLiteral("Immagine danneggiata"));
            QCOMPARE(answerer.last().text,
                     QStringLiteral("Il file photo.jpg è danneggiato: la parte dell'immagine che manca è riempita di "
                                    "grigio. Salvandola sul file originale il danno diventa permanente.\n\nSalvare "
                                    "comunque?"));
            // Refusing leaves the damaged file byte for byte as it was, so whatever it still holds
            // isn't lost.
            QCOMPARE(readAll(path), bytes);
            QVERIFY(t.modified());
            answerer.answer(QMessageBox::Yes);
        }
        QVERIFY(t.save(false));
        QCOMPARE(answerer.count(), damaged ? 2 : 0);
        QVERIFY(readAll(path) != bytes);
        // The new file is complete, grey part included, so the damage can't be seen from the file
        // any longer. That's why the question has to come before the save.
        QVERIFY(!jpegIsCut(path));
        QCOMPARE(name->text(), QStringLiteral("photo.jpg"));
        // Saved once, the file is whole: no more questions.
        t.applyEdit(rotatedImage(t.currentImage(), 90));
        QVERIFY(t.save(false));
        QCOMPARE(answerer.count(), damaged ? 2 : 0);
    }

    // A save that fails names the file and says the one on disk is kept.
    void failedSaveNamesTheFileAndKeepsIt_data()
    {
        corvala::test::addFullDiskRows(4096, 4096);
    }

    void failedSaveNamesTheFileAndKeepsIt()
    {
        CORVALA_FULL_DISK_OF_ROW(disk);
        const QString path = disk.path() + QStringLiteral("/photo.png");
        // The small picture must be written and opened while there's still room; the disk is
        // filled only after the large edit is ready in memory.
        QVERIFY(QImage(photoLike(QSize(16, 16))).save(path));
        const QByteArray before = readAll(path);
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(w.openFile(path));
        t.applyEdit(photoLike(QSize(400, 300)));  // far more than the room left
        QVERIFY(disk.fill());
        DialogAnswerer answerer;
        QVERIFY(!t.save(false));
        disk.release();
        // One message and no question. It names the file without its folder and quotes the
        // system's reason for the failure.
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Salvataggio fallito"));
        QCOMPARE(answerer.last().text, QStringLiteral("Impossibile salvare photo.png:\n%1\n\nIl file sul disco è rimasto "
                                                      "com'era.")
                                           .arg(disk.noRoomMessage()));
        // The old bytes must be intact after the failed write, and the edit still counts as
        // unsaved so that the user can try again elsewhere.
        QCOMPARE(readAll(path), before);
        QVERIFY(t.modified());
    }
};

CORVALA_TEST_MAIN(TestPhotoSave)
#include "tst_photosave.moc"
