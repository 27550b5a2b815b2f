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
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using corvala::test::DialogAnswerer;
using photofixture::readAll;

namespace {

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
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 255 / size.width()) ^ int(random.bounded(4)), y * 255 / size.height(),
                                      (x + y) & 0xff));
    return image;
}

QString exiftool()
{
    return QStandardPaths::findExecutable(QStringLiteral("exiftool"));
}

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
    if (!runExiftool({QStringLiteral("-n"), QStringLiteral("-s"), QStringLiteral("-Orientation"),
                      QStringLiteral("-Make"), QStringLiteral("-Model"), QStringLiteral("-DateTimeOriginal"),
                      QStringLiteral("-GPSLatitude"), QStringLiteral("-GPSLongitude"), QStringLiteral("-XMP-dc:Title"),
                      QStringLiteral("-IPTC:Keywords"), QStringLiteral("-ThumbnailLength"),
                      QStringLiteral("-ExifImageWidth"), QStringLiteral("-ExifImageHeight"), path},
                     &output))
        return tags;
    for (const QByteArray& line : output.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0)
            tags.insert(QString::fromUtf8(line.left(colon).trimmed()), QString::fromUtf8(line.mid(colon + 1).trimmed()));
    }
    return tags;
}

} // namespace

class TestPhotoSave : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    // A 40 x 20 JPEG, red left and blue right as stored, tagged with
    // orientation 6 (upright it is 20 x 40) and the camera's other tags.
    QString writeTaggedPhoto(const QString& path)
    {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::blue);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                image.setPixel(x, y, qRgb(255, 0, 0));
        const QString thumbnail = dir.filePath(QStringLiteral("thumbnail.jpg"));
        if (!image.scaled(16, 8).save(thumbnail, "JPEG") || !image.save(path, "JPEG", 90)
            || !tagLikeACamera(path, 6, thumbnail))
            return QString();
        return path;
    }

    static void checkCameraTags(const QMap<QString, QString>& tags, const QSize& size)
    {
        QCOMPARE(tags.value(QStringLiteral("Orientation")), QStringLiteral("1"));
        QCOMPARE(tags.value(QStringLiteral("Make")), QStringLiteral("Corvala Optics"));
        QCOMPARE(tags.value(QStringLiteral("Model")), QStringLiteral("CX-100"));
        QCOMPARE(tags.value(QStringLiteral("DateTimeOriginal")), QStringLiteral("2024:03:05 10:20:30"));
        QVERIFY2(qAbs(tags.value(QStringLiteral("GPSLatitude")).toDouble() - 45.4642) < 1e-4,
                 qPrintable(tags.value(QStringLiteral("GPSLatitude"))));
        QVERIFY2(qAbs(tags.value(QStringLiteral("GPSLongitude")).toDouble() - 9.19) < 1e-4,
                 qPrintable(tags.value(QStringLiteral("GPSLongitude"))));
        QCOMPARE(tags.value(QStringLiteral("Title")), QStringLiteral("Duomo"));
        QCOMPARE(tags.value(QStringLiteral("Keywords")), QStringLiteral("Milano"));
        // The old thumbnail showed the picture as it was: gone.
        QVERIFY2(!tags.contains(QStringLiteral("ThumbnailLength")), qPrintable(tags.value(QStringLiteral("ThumbnailLength"))));
        if (tags.contains(QStringLiteral("ExifImageWidth"))) {
            QCOMPARE(tags.value(QStringLiteral("ExifImageWidth")).toInt(), size.width());
            QCOMPARE(tags.value(QStringLiteral("ExifImageHeight")).toInt(), size.height());
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        if (exiftool().isEmpty())
            QFAIL("exiftool is missing: scripts/install-deps installs it (libimage-exiftool-perl)");
    }
    void init() { corvala::test::clearSettings(); }

    // Turned and saved over itself, a camera's photo keeps its tags, its
    // orientation reset since the pixels are upright now.
    void savedJpegKeepsItsMetadata()
    {
        const QString path = writeTaggedPhoto(dir.filePath(QStringLiteral("tagged.jpg")));
        QVERIFY(!path.isEmpty());
        QCOMPARE(readTags(path).value(QStringLiteral("Orientation")), QStringLiteral("6"));

        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(w.openFile(path));
        QCOMPARE(t.currentImage().size(), QSize(20, 40));
        t.applyEdit(rotatedImage(t.currentImage(), 90));
        DialogAnswerer answerer;
        QVERIFY(t.save(false));
        QCOMPARE(answerer.count(), 0);

        checkCameraTags(readTags(path), QSize(40, 20));
        // Read back as it is viewed: upright, turned once more.
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QImage saved = reader.read();
        QCOMPARE(saved.size(), QSize(40, 20));
        QVERIFY(qBlue(saved.pixel(10, 5)) > 200 && qRed(saved.pixel(10, 5)) < 60);  // blue on the left now
        QVERIFY(qRed(saved.pixel(30, 5)) > 200 && qBlue(saved.pixel(30, 5)) < 60);
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("tagged*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("tagged.jpg")});

        // Saved under another name as PNG: no JPEG metadata is forced in,
        // and the picture is written.
        const QString png = dir.filePath(QStringLiteral("tagged-copy.png"));
        QString error;
        QVERIFY2(writeImageFile(png, t.currentImage(), 95, &error, QByteArray(), path), qPrintable(error));
        QCOMPARE(QImageReader(png).size(), QSize(40, 20));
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
        const BatchResult result = resize ? resizeImages({path}, out.path(), 10)
                                          : convertImages({path}, out.path(), QStringLiteral("jpg"));
        QCOMPARE(result.failures.size(), 0);
        QCOMPARE(result.written.size(), 1);
        checkCameraTags(readTags(result.written.first()), resize ? QSize(10, 20) : QSize(20, 40));
    }

    // The source's metadata is read by libexiv2: damaged, cut, oversized or
    // foreign sources give the picture with or without metadata, or a
    // reason; never a crash, never a broken picture.
    void metadataOfDamagedSources_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("keepsTags");
        QTest::newRow("whole") << "none" << true;
        QTest::newRow("cut inside the Exif segment") << "cut:exif+40" << false;
        QTest::newRow("Exif segment mutated") << "mutate:exif" << false;
        QTest::newRow("Exif length past the end") << "length:exif" << false;
        QTest::newRow("cut in the image data") << "cut:half" << true;
        QTest::newRow("text named .jpg") << "text" << false;
        QTest::newRow("PPM, a format without metadata") << "ppm" << false;
        QTest::newRow("missing") << "missing" << false;
        QTest::newRow("a folder") << "folder" << false;
    }

    void metadataOfDamagedSources()
    {
        QFETCH(QString, damage);
        QFETCH(bool, keepsTags);
        QTemporaryDir work;
        const QString path = writeTaggedPhoto(work.filePath(QStringLiteral("source.jpg")));
        QVERIFY(!path.isEmpty());
        QByteArray bytes = readAll(path);
        const qsizetype exif = bytes.indexOf("Exif\0\0", 0);
        QVERIFY(exif > 0);
        if (damage == QLatin1String("cut:exif+40")) {
            bytes.truncate(exif + 40);
        } else if (damage == QLatin1String("mutate:exif")) {
            for (qsizetype i = exif + 14; i < exif + 200 && i < bytes.size(); i += 2)
                bytes[i] = char(bytes[i] ^ 0xa5);
        } else if (damage == QLatin1String("length:exif")) {
            bytes[exif - 2] = char(0xff);
            bytes[exif - 1] = char(0xff);
            bytes.truncate(exif + 300);
        } else if (damage == QLatin1String("cut:half")) {
            bytes.truncate(bytes.size() - 100);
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
        QString error;
        const QByteArray result = withSourceMetadata(jpeg, source, picture.size(), &error);
        if (result.isEmpty()) {
            QVERIFY(!keepsTags);
            QVERIFY(!error.isEmpty());
            return;
        }
        // Whatever was carried, the picture is the one encoded.
        QImage decoded;
        QVERIFY(decoded.loadFromData(result, "JPEG"));
        QCOMPARE(decoded.convertToFormat(QImage::Format_RGB32), QImage::fromData(jpeg, "JPEG").convertToFormat(QImage::Format_RGB32));
        const QString written = corvala::test::writeTestFile(work, QStringLiteral("result.jpg"), result);
        if (keepsTags)
            checkCameraTags(readTags(written), picture.size());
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
        const QByteArray expected = encoded(picture, format == "jpg" ? "jpeg" : format.constData(), lossy ? 92 : -1);
        QVERIFY(!expected.isEmpty());

        // The batch conversion.
        const BatchResult result = convertImages({source}, work.path(), QString::fromLatin1(format));
        QCOMPARE(result.written.size(), 1);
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
        QCOMPARE(answerer.count(), 0);
        auto* name = w.findChild<QLabel*>(QStringLiteral("imageFileName"));
        QVERIFY(name);
        QCOMPARE(name->text(), damaged ? QStringLiteral("photo.jpg — immagine danneggiata: il file è troncato, la parte "
                                                        "mancante è grigia")
                                       : QStringLiteral("photo.jpg"));

        t.applyEdit(rotatedImage(t.currentImage(), 180));
        if (damaged) {
            answerer.answer(QMessageBox::No);
            QVERIFY(!t.save(false));
            QCOMPARE(answerer.count(), 1);
            QCOMPARE(answerer.last().title, QStringLiteral("Immagine danneggiata"));
            QCOMPARE(answerer.last().text,
                     QStringLiteral("Il file photo.jpg è danneggiato: la parte dell'immagine che manca è riempita di "
                                    "grigio. Salvandola sul file originale il danno diventa permanente.\n\nSalvare "
                                    "comunque?"));
            QCOMPARE(readAll(path), bytes);
            QVERIFY(t.modified());
            answerer.answer(QMessageBox::Yes);
        }
        QVERIFY(t.save(false));
        QCOMPARE(answerer.count(), damaged ? 2 : 0);
        QVERIFY(readAll(path) != bytes);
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
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Salvataggio fallito"));
        QCOMPARE(answerer.last().text, QStringLiteral("Impossibile salvare photo.png:\n%1\n\nIl file sul disco è rimasto "
                                                      "com'era.")
                                           .arg(disk.noRoomMessage()));
        QCOMPARE(readAll(path), before);
        QVERIFY(t.modified());
    }
};

CORVALA_TEST_MAIN(TestPhotoSave)
#include "tst_photosave.moc"
