#include "photo/batch.h"
#include "photo/corvistawindow_p.h"
#include "tests/support/testenvironment.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtTest/QtTest>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

// An image whose left half is red and right half blue.
QImage halves(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}

QImage solid(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QByteArray encoded(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    return writer.write(image) ? bytes : QByteArray();
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool isRed(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
}

bool isBlue(QRgb p)
{
    return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60;
}

// Every entry of a folder, hidden ones included: a temporary file left
// behind would show up here.
QStringList entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

} // namespace

class TestBatch : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    QString folder(const QString& name)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    QString writeImage(const QString& path, const QImage& image, const char* format)
    {
        const QByteArray bytes = encoded(image, format, 90);
        QFile file(path);
        if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the fixture %s", qPrintable(path));
        return path;
    }

    // A 40 x 20 JPEG, red on the left and blue on the right as stored, whose
    // Exif orientation (6) says to turn it a quarter clockwise for viewing:
    // upright it is 20 x 40, red on top.
    QString writeTurnedPhoto(const QString& path)
    {
        writeImage(path, halves(40, 20), "JPEG");
        const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
        if (exiftool.isEmpty())
            qFatal("exiftool is missing: scripts/install-deps installs it");
        QProcess tool;
        tool.start(exiftool, {QStringLiteral("-Orientation=6"), QStringLiteral("-n"),
                              QStringLiteral("-overwrite_original"), path});
        if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
            qFatal("exiftool failed: %s", tool.readAllStandardError().constData());
        return path;
    }

    static void checkUpright(const QImage& image, const char* what)
    {
        QVERIFY2(image.height() > image.width(), what);
        QVERIFY2(isRed(image.pixel(image.width() / 2, image.height() / 4)), what);
        QVERIFY2(isBlue(image.pixel(image.width() / 2, 3 * image.height() / 4)), what);
    }

private slots:
    void convertedNames_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("last suffix only") << "/p/photo.tar.jpg" << "png" << "photo.tar.png";
        QTest::newRow("no suffix") << "/p/photo" << "png" << "photo.png";
        QTest::newRow("upper-case suffix") << "/p/IMG_1.JPG" << "webp" << "IMG_1.webp";
        QTest::newRow("same format") << "/p/a.tiff" << "tiff" << "a.tiff";
    }

    void convertedNames()
    {
        QFETCH(QString, source);
        QFETCH(QString, format);
        QFETCH(QString, expected);
        QCOMPARE(convertedFileName(source, format), expected);
        QCOMPARE(conversionOutputs({source}, QStringLiteral("/out"), format),
                 QStringList {QStringLiteral("/out/") + expected});
    }

    // Each readable source becomes a file in the chosen format at quality
    // 92, encoded exactly as the toolkit's writer does; the others are
    // reported in order with a reason, and nothing is written for them.
    void conversion()
    {
        const QString in = folder(QStringLiteral("convert-in"));
        const QString out = folder(QStringLiteral("convert-out"));
        const QImage landscape = halves(60, 30);
        const QStringList sources = {
            writeImage(in + QStringLiteral("/photo.tar.jpg"), landscape, "JPEG"),
            writeImage(in + QStringLiteral("/nosuffix"), solid(8, 6, Qt::green), "PNG"),
            writeTestFileIn(in, QStringLiteral("broken.jpg"), QByteArray("\xFF\xD8\xFF\xE0 not really", 16)),
            in + QStringLiteral("/missing.png"),
        };
        // A file already there is replaced.
        writeImage(out + QStringLiteral("/nosuffix.jpg"), solid(3, 3, Qt::black), "JPEG");
        QCOMPARE(existingFiles(conversionOutputs(sources, out, QStringLiteral("jpg"))),
                 QStringList {out + QStringLiteral("/nosuffix.jpg")});

        const BatchResult result = convertImages(sources, out, QStringLiteral("jpg"));
        QVERIFY(!result.cancelled);
        QCOMPARE(result.written, QStringList({out + QStringLiteral("/photo.tar.jpg"), out + QStringLiteral("/nosuffix.jpg")}));
        QCOMPARE(result.failures.size(), 2);
        QCOMPARE(result.failures.at(0).source, sources.at(2));
        QCOMPARE(result.failures.at(1).source, sources.at(3));
        QVERIFY(!result.failures.at(0).reason.isEmpty());
        QVERIFY(!result.failures.at(1).reason.isEmpty());
        QCOMPARE(entries(out), QStringList({QStringLiteral("nosuffix.jpg"), QStringLiteral("photo.tar.jpg")}));

        for (int i = 0; i < 2; ++i) {
            const QImage decoded = QImage(sources.at(i));
            QCOMPARE(contents(result.written.at(i)), encoded(decoded, "jpg", 92));
        }
    }

    // Turned on, the library's category names each source a batch left out.
    void batchFailuresReachTheLog()
    {
        const QString out = folder(QStringLiteral("log-out"));
        const QString missing = folder(QStringLiteral("log-in")) + QStringLiteral("/assente.png");
        QLoggingCategory::setFilterRules(QStringLiteral("corvala.photo.warning=true"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("batch: \".*assente.png\" : ")));
        const BatchResult result = convertImages({missing}, out, QStringLiteral("png"));
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(result.failures.size(), 1);
    }

    void conversionToEveryOfferedFormat_data()
    {
        QTest::addColumn<QString>("format");
        for (const QString& format : batchConversionFormats())
            QTest::newRow(qPrintable(format)) << format;
    }

    void conversionToEveryOfferedFormat()
    {
        QFETCH(QString, format);
        const QString in = folder(QStringLiteral("formats-in"));
        const QString out = folder(QStringLiteral("formats-out-") + format);
        const QString source = writeImage(in + QStringLiteral("/a.png"), halves(16, 8), "PNG");
        const BatchResult result = convertImages({source}, out, format);
        QCOMPARE(result.failures.size(), 0);
        QCOMPARE(result.written, QStringList {out + QStringLiteral("/a.") + format});
        QImageReader reader(result.written.first());
        QCOMPARE(QString::fromLatin1(reader.format()), format == QStringLiteral("jpg") ? QStringLiteral("jpeg") : format);
        QCOMPARE(reader.read().size(), QSize(16, 8));
    }

    // A format without a writer, or an output name that is a folder, is a
    // failure with a reason; the folder stays a folder.
    void unwritableOutputsAreReported()
    {
        const QString in = folder(QStringLiteral("unwritable-in"));
        const QString out = folder(QStringLiteral("unwritable-out"));
        const QString source = writeImage(in + QStringLiteral("/a.png"), halves(16, 8), "PNG");

        const BatchResult noWriter = convertImages({source}, out, QStringLiteral("xyz"));
        QCOMPARE(noWriter.written.size(), 0);
        QCOMPARE(noWriter.failures.size(), 1);
        QVERIFY(!noWriter.failures.first().reason.isEmpty());

        QDir(out).mkdir(QStringLiteral("a.bmp"));
        const BatchResult onFolder = convertImages({source}, out, QStringLiteral("bmp"));
        QCOMPARE(onFolder.failures.size(), 1);
        QVERIFY(!onFolder.failures.first().reason.isEmpty());
        QVERIFY(QFileInfo(out + QStringLiteral("/a.bmp")).isDir());
        QCOMPARE(entries(out), QStringList {QStringLiteral("a.bmp")});
    }

    // Too tall for JPEG (65500 rows at most): refused with the reason before
    // the old file is touched.
    void tooTallForTheFormat()
    {
        const QString path = writeImage(dir.filePath(QStringLiteral("tall.jpg")), solid(4, 4, Qt::red), "JPEG");
        const QByteArray before = contents(path);
        QString error;
        QVERIFY(!writeImageFile(path, solid(8, 65501, Qt::white), 94, &error));
        QVERIFY2(error.contains(QStringLiteral("65501")) && error.contains(QStringLiteral("65500")), qPrintable(error));
        QCOMPARE(contents(path), before);
        QVERIFY(writeImageFile(path, solid(8, 65500, Qt::white), 94, &error));
        QCOMPARE(QImageReader(path).size(), QSize(8, 65500));
    }

    void resizeSizes_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("4000 x 3000") << QSize(4000, 3000) << QSize(1920, 1440);
        QTest::newRow("1000 x 500 is enlarged") << QSize(1000, 500) << QSize(1920, 960);
    }

    // Scaled to exactly the width, under the source's own name and format,
    // at quality 94.
    void resizeSizes()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, expected);
        const QString in = folder(QStringLiteral("resize-in"));
        const QString out = folder(QStringLiteral("resize-out"));
        const QString path = writeImage(in + QStringLiteral("/shot.jpg"), halves(source.width(), source.height()), "JPEG");
        const BatchResult result = resizeImages({path}, out, 1920);
        QCOMPARE(result.written, QStringList {out + QStringLiteral("/shot.jpg")});
        QImageReader reader(result.written.first());
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size(), expected);
        const QImage scaled = QImage(path).scaledToWidth(1920, Qt::SmoothTransformation);
        QCOMPARE(contents(result.written.first()), encoded(scaled, "jpeg", 94));
    }

    // The width goes up to 50000: a result of gigabytes (50000 x 37500 from a
    // 4 : 3 photo is 7.5 GB) is refused for its file, with its size, before
    // anything is read or allocated; the other files are resized.
    void resizeBeyondTheMemoryLimitIsRefused()
    {
        const QString in = folder(QStringLiteral("toolarge-in"));
        const QString out = folder(QStringLiteral("toolarge-out"));
        const QString photo = writeImage(in + QStringLiteral("/photo.png"), halves(40, 30), "PNG");
        const QString strip = writeImage(in + QStringLiteral("/strip.png"), halves(400, 1), "PNG");
        QElapsedTimer clock;
        clock.start();
        const BatchResult result = resizeImages({photo, strip}, out, 50000);
        QVERIFY2(clock.elapsed() < 20000, "the refused result was made after all");
        QCOMPARE(result.failures.size(), 1);
        QCOMPARE(result.failures.first().source, photo);
        QVERIFY2(result.failures.first().reason.contains(QStringLiteral("50000 × 37500")),
                 qPrintable(result.failures.first().reason));
        QCOMPARE(result.written, QStringList {out + QStringLiteral("/strip.png")});
        QCOMPARE(entries(out), QStringList {QStringLiteral("strip.png")});
        QCOMPARE(QImageReader(result.written.first()).size(), QSize(50000, 125));
    }

    // A photo whose orientation is recorded in the file comes out upright
    // from every batch command.
    void outputsAreUpright()
    {
        const QString in = folder(QStringLiteral("upright-in"));
        const QString out = folder(QStringLiteral("upright-out"));
        const QString photo = writeTurnedPhoto(in + QStringLiteral("/phone.jpg"));
        QCOMPARE(QImageReader(photo).size(), QSize(40, 20)); // as stored

        const BatchResult converted = convertImages({photo}, out, QStringLiteral("png"));
        QCOMPARE(converted.written.size(), 1);
        const QImage png(converted.written.first());
        QCOMPARE(png.size(), QSize(20, 40));
        checkUpright(png, "converted");

        const BatchResult resized = resizeImages({photo}, out, 100);
        QCOMPARE(resized.written.size(), 1);
        const QImage jpeg(resized.written.first());
        QCOMPARE(jpeg.size(), QSize(100, 200));
        checkUpright(jpeg, "resized");

        const ContactSheet sheet = makeContactSheet({photo});
        QCOMPARE(sheet.image.size(), QSize(1200, 230));
        // Upright, the thumbnail is 93 x 185 (fitted into 280 x 185).
        checkUpright(sheet.image.copy(QRect(contactThumbnailPosition(0, QSize(93, 185)), QSize(93, 185))), "contact sheet");
    }

    // Sources that share an output end as the last one in the list, however
    // the work was spread over threads; one thread gives the same bytes.
    void sharedOutputsEndAsTheLastSource()
    {
        const QString a = folder(QStringLiteral("shared-a"));
        const QString b = folder(QStringLiteral("shared-b"));
        const QString out = folder(QStringLiteral("shared-out"));
        QStringList sources;
        for (int i = 0; i < 8; ++i) {
            sources << writeImage(a + QStringLiteral("/p%1.jpg").arg(i), solid(32, 24, Qt::red), "JPEG");
            sources << writeImage(b + QStringLiteral("/p%1.png").arg(i), solid(32, 24, Qt::blue), "PNG");
        }
        BatchResult result = convertImages(sources, out, QStringLiteral("png"));
        QCOMPARE(result.written.size(), 16);
        QStringList produced;
        for (int i = 0; i < 8; ++i) {
            const QString output = out + QStringLiteral("/p%1.png").arg(i);
            QVERIFY2(isBlue(QImage(output).pixel(5, 5)), qPrintable(output));
            produced << QString::fromLatin1(contents(output).toBase64());
        }

        // The other way round, red wins.
        std::reverse(sources.begin(), sources.end());
        result = convertImages(sources, out, QStringLiteral("png"));
        for (int i = 0; i < 8; ++i)
            QVERIFY(isRed(QImage(out + QStringLiteral("/p%1.png").arg(i)).pixel(5, 5)));

        std::reverse(sources.begin(), sources.end());
        QThreadPool* pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        result = convertImages(sources, out, QStringLiteral("png"));
        pool->setMaxThreadCount(threads);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(QString::fromLatin1(contents(out + QStringLiteral("/p%1.png").arg(i)).toBase64()), produced.at(i));
    }

    // Cancelling midway: the files already written are whole, the rest are
    // not written, and no temporary file is left behind.
    void cancellingMidway_data()
    {
        QTest::addColumn<bool>("resize");
        QTest::newRow("conversion") << false;
        QTest::newRow("resizing") << true;
    }

    void cancellingMidway()
    {
        QFETCH(bool, resize);
        const QString in = folder(QStringLiteral("cancel-in"));
        const QString out = folder(resize ? QStringLiteral("cancel-out-resize") : QStringLiteral("cancel-out-convert"));
        QStringList sources;
        for (int i = 0; i < 24; ++i)
            sources << writeImage(in + QStringLiteral("/c%1.png").arg(i, 2, 10, QLatin1Char('0')), halves(400, 300), "PNG");

        BatchMonitor monitor;
        monitor.onFileDone = [&monitor](int finished) {
            if (finished == 3)
                monitor.cancel();
        };
        const BatchResult result = resize ? resizeImages(sources, out, 800, &monitor)
                                          : convertImages(sources, out, QStringLiteral("bmp"), &monitor);
        QVERIFY(result.cancelled);
        QVERIFY2(result.written.size() >= 3 && result.written.size() < sources.size(),
                 qPrintable(QString::number(result.written.size())));
        QCOMPARE(result.failures.size(), 0);

        QStringList writtenNames;
        for (const QString& path : result.written) {
            writtenNames << QFileInfo(path).fileName();
            QImageReader reader(path);
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(path + QStringLiteral(": ") + reader.errorString()));
            QCOMPARE(image.size(), resize ? QSize(800, 600) : QSize(400, 300));
        }
        writtenNames.sort();
        QCOMPARE(entries(out), writtenNames);
    }

    // Damaged, cut, oversized and special sources: each either converts (as
    // far as it decodes) or is reported with a reason; nothing hangs, and a
    // contact sheet of the same files still names every one.
    void badSources_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("mustFail");
        QTest::newRow("empty file") << "empty" << true;
        QTest::newRow("JPEG cut in half") << "cut-jpeg" << false;
        QTest::newRow("PNG cut after its header") << "cut-png" << true;
        QTest::newRow("PNG with garbage after the signature") << "mutated-png" << true;
        QTest::newRow("PNG text chunk declaring 2 GiB") << "bomb-png" << true;
        QTest::newRow("BMP claiming 60000 x 60000") << "oversized-bmp" << true;
        QTest::newRow("named pipe") << "fifo" << true;
        QTest::newRow("folder") << "folder" << true;
    }

    void badSources()
    {
        QFETCH(QString, kind);
        QFETCH(bool, mustFail);
        const QString in = folder(QStringLiteral("bad-in-") + kind);
        const QString out = folder(QStringLiteral("bad-out-") + kind);
        const QString path = in + QStringLiteral("/source.") + (kind.contains(QStringLiteral("png")) ? "png" : kind.contains(QStringLiteral("bmp")) ? "bmp" : "jpg");
        const QByteArray jpeg = encoded(halves(200, 100), "JPEG", 90);
        const QByteArray png = encoded(halves(200, 100), "PNG", 90);
        if (kind == QStringLiteral("empty")) {
            writeTestFileIn(in, QFileInfo(path).fileName(), QByteArray());
        } else if (kind == QStringLiteral("cut-jpeg")) {
            writeTestFileIn(in, QFileInfo(path).fileName(), jpeg.left(jpeg.size() / 2));
        } else if (kind == QStringLiteral("cut-png")) {
            writeTestFileIn(in, QFileInfo(path).fileName(), png.left(40));
        } else if (kind == QStringLiteral("bomb-png")) {
            writeTestFileIn(in, QFileInfo(path).fileName(),
                            png.left(33) + QByteArray("\x7f\xff\xff\xf0tEXt", 8) + QByteArray(300, 'x'));
        } else if (kind == QStringLiteral("mutated-png")) {
            QByteArray bytes = png;
            for (qsizetype i = 8; i < bytes.size(); i += 3)
                bytes[i] = char(bytes[i] ^ 0x5a);
            writeTestFileIn(in, QFileInfo(path).fileName(), bytes);
        } else if (kind == QStringLiteral("oversized-bmp")) {
            QByteArray bytes = encoded(halves(2, 2), "BMP", -1);
            const char huge[4] = {char(0x60), char(0xea), 0, 0}; // 60000, little-endian
            bytes.replace(18, 4, huge, 4);
            bytes.replace(22, 4, huge, 4);
            writeTestFileIn(in, QFileInfo(path).fileName(), bytes);
        } else if (kind == QStringLiteral("fifo")) {
            QVERIFY(QProcess::execute(QStringLiteral("mkfifo"), {path}) == 0);
        } else {
            QVERIFY(QDir().mkpath(path));
        }

        const BatchResult result = convertImages({path}, out, QStringLiteral("png"));
        QCOMPARE(result.written.size() + result.failures.size(), 1);
        if (mustFail)
            QCOMPARE(result.failures.size(), 1);
        if (!result.failures.isEmpty()) {
            QVERIFY(!result.failures.first().reason.isEmpty());
            QCOMPARE(entries(out), QStringList());
        } else {
            QCOMPARE(QImageReader(result.written.first()).size(), QSize(200, 100));
        }

        if (kind == QStringLiteral("bomb-png"))
            QCOMPARE(result.failures.first().reason,
                     QStringLiteral("Il file source.png è danneggiato: un blocco PNG dichiara 2147483632 byte, ma nel "
                                    "file ne restano 300."));

        const ContactSheet sheet = makeContactSheet({path});
        QCOMPARE(sheet.image.size(), QSize(1200, 230));
        QCOMPARE(sheet.failures.size(), result.failures.size());
        if (kind == QStringLiteral("bomb-png"))
            QCOMPARE(sheet.failures.first().reason, result.failures.first().reason);
    }

    void contactSheetGeometry_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QSize>("size");
        QTest::newRow("one") << 1 << QSize(1200, 230);
        QTest::newRow("four") << 4 << QSize(1200, 230);
        QTest::newRow("five") << 5 << QSize(1200, 460);
        QTest::newRow("nine") << 9 << QSize(1200, 690);
    }

    void contactSheetGeometry()
    {
        QFETCH(int, count);
        QFETCH(QSize, size);
        QCOMPARE(contactSheetSize(count), size);
    }

    // Five files: a portrait image fitted to 185 high and centred in its
    // cell, an unreadable file whose cell holds only its name, and the
    // second row holding the fifth.
    void contactSheetCells()
    {
        const QString in = folder(QStringLiteral("sheet-in"));
        const QStringList sources = {
            writeImage(in + QStringLiteral("/wide.png"), solid(400, 200, Qt::red), "PNG"),
            writeImage(in + QStringLiteral("/tall.png"), solid(200, 300, Qt::blue), "PNG"),
            writeTestFileIn(in, QStringLiteral("broken.png"), QByteArray("\x89PNG\r\n\x1a\n garbage", 17)),
            writeImage(in + QStringLiteral("/square.jpg"), solid(50, 50, Qt::green), "JPEG"),
            writeImage(in + QStringLiteral("/fifth.png"), solid(280, 185, Qt::red), "PNG"),
        };
        const ContactSheet sheet = makeContactSheet(sources);
        QVERIFY(!sheet.cancelled);
        QCOMPARE(sheet.image.size(), QSize(1200, 460));
        QCOMPARE(sheet.failures.size(), 1);
        QCOMPARE(sheet.failures.first().source, sources.at(2));

        // The blue portrait: 123 x 185 at x = 300 + (300 - 123) / 2, y = 8.
        QRect blue;
        for (int y = 0; y < 230; ++y)
            for (int x = 300; x < 600; ++x)
                if (isBlue(sheet.image.pixel(x, y)))
                    blue |= QRect(x, y, 1, 1);
        QCOMPARE(blue, QRect(388, 8, 123, 185));

        const auto inkIn = [&](const QRect& area) {
            int ink = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    ink += qGray(sheet.image.pixel(x, y)) < 128;
            return ink;
        };
        for (int i = 0; i < 5; ++i) {
            const QRect nameArea((i % 4) * 300 + 8, (i / 4) * 230 + 199, 284, 24);
            QVERIFY2(inkIn(nameArea) > 10, qPrintable(QStringLiteral("no name in cell %1").arg(i)));
        }
        // The unreadable file's cell is white above its name.
        QCOMPARE(inkIn(QRect(600, 0, 300, 199)), 0);
        // Nothing past the fifth cell.
        QCOMPARE(inkIn(QRect(300, 230, 900, 230)), 0);
        QVERIFY(isRed(sheet.image.pixel(150, 230 + 100)));

        // The same sheet from a single thread.
        QThreadPool* pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        const ContactSheet again = makeContactSheet(sources);
        pool->setMaxThreadCount(threads);
        QVERIFY(again.image == sheet.image);
    }

    // The window paints through the toolkit's shared thread pool (large
    // fills, scaling, conversions wait for it): a batch that kept every
    // thread of that pool busy froze the window, its progress dialog and its
    // cancel button until the batch ended. Here every batch worker is held
    // after its first file while the shared pool must still run a task.
    void batchLeavesTheSharedPoolFree_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("conversion") << 0;
        QTest::newRow("resizing") << 1;
        QTest::newRow("contact sheet") << 2;
    }

    void batchLeavesTheSharedPoolFree()
    {
        QFETCH(int, kind);
        QThreadPool* shared = QThreadPool::globalInstance();
        const int workers = qMax(shared->maxThreadCount(), QThread::idealThreadCount());
        const QString in = folder(QStringLiteral("pool-in"));
        const QString out = folder(QStringLiteral("pool-out-%1").arg(kind));
        QStringList sources;
        for (int i = 0; i < 2 * workers + 2; ++i)
            sources << writeImage(in + QStringLiteral("/p%1.png").arg(i, 2, 10, QLatin1Char('0')), halves(40, 30), "PNG");

        BatchMonitor monitor;
        QSemaphore hold;
        std::atomic<int> held {0};
        monitor.onFileDone = [&](int) {
            ++held;
            hold.acquire();
        };
        std::thread runner([&] {
            if (kind == 0)
                convertImages(sources, out, QStringLiteral("png"), &monitor);
            else if (kind == 1)
                resizeImages(sources, out, 64, &monitor);
            else
                makeContactSheet(sources, &monitor);
        });
        // Whatever the outcome, the workers are let go and the batch ends.
        const auto finish = qScopeGuard([&] {
            monitor.cancel();
            hold.release(int(sources.size()) * 2);
            runner.join();
        });

        // As many workers as the shared pool has threads are held (more
        // than the pool could serve if the batch ran on it).
        QTRY_VERIFY_WITH_TIMEOUT(held.load() >= qMin(workers, shared->maxThreadCount()), 10000);
        std::atomic<bool> ran {false};
        shared->start([&ran] { ran = true; });
        QTRY_VERIFY_WITH_TIMEOUT(ran.load(), 5000);
    }

    // Two windows can run a batch each. A batch started while the other
    // holds every thread of the batch pool runs on its own thread at first
    // and takes the pool's threads as soon as the other batch lets them go;
    // it used to keep to its one thread until its end, and a batch started
    // just as an earlier one was ending did the same.
    void laterBatchTakesThePoolWhenItIsFree()
    {
        const int poolThreads = std::max(1, QThread::idealThreadCount());
        const QString in = folder(QStringLiteral("queue-in"));
        QStringList sources;
        for (int i = 0; i < 2 * poolThreads + 2; ++i)
            sources << writeImage(in + QStringLiteral("/q%1.png").arg(i, 2, 10, QLatin1Char('0')), halves(40, 30), "PNG");

        struct HeldBatch
        {
            BatchMonitor monitor;
            QSemaphore hold;
            std::atomic<int> held {0};
            std::thread runner;
        };
        HeldBatch first;
        HeldBatch second;
        const auto start = [&](HeldBatch& batch, const QString& out) {
            batch.monitor.onFileDone = [&batch](int) {
                ++batch.held;
                batch.hold.acquire();
            };
            batch.runner = std::thread([&batch, &sources, out] {
                convertImages(sources, out, QStringLiteral("png"), &batch.monitor);
            });
        };
        const auto finish = [&](HeldBatch& batch) {
            if (!batch.runner.joinable())
                return;
            batch.monitor.cancel();
            batch.hold.release(int(sources.size()) * 2);
            batch.runner.join();
        };
        const auto cleanup = qScopeGuard([&] {
            finish(first);
            finish(second);
        });

        // The first batch holds its own thread and every thread of the pool.
        start(first, folder(QStringLiteral("queue-out-1")));
        QTRY_VERIFY_WITH_TIMEOUT(first.held.load() >= poolThreads + 1, 10000);
        start(second, folder(QStringLiteral("queue-out-2")));
        QTRY_VERIFY_WITH_TIMEOUT(second.held.load() >= 1, 10000);

        finish(first);
        QTRY_VERIFY_WITH_TIMEOUT(second.held.load() >= poolThreads + 1, 10000);
    }

    // A worker that throws (memory running out) stops the batch: the others
    // take no further file, and the exception reaches the caller only once
    // every worker has ended, never while one still uses the batch's state.
    void aThrowingWorkerEndsTheBatch()
    {
        const QString in = folder(QStringLiteral("throw-in"));
        QStringList sources;
        for (int i = 0; i < 40; ++i)
            sources << writeImage(in + QStringLiteral("/t%1.png").arg(i, 2, 10, QLatin1Char('0')), halves(40, 30), "PNG");
        BatchMonitor monitor;
        std::atomic<int> started {0};
        std::atomic<int> running {0};
        std::atomic<int> runningAtEnd {-1};
        monitor.onFileStarted = [&] {
            ++running;
            if (++started == 3) {
                --running;
                throw std::runtime_error("out of memory");
            }
        };
        monitor.onFileDone = [&](int) { --running; };
        bool thrown = false;
        try {
            convertImages(sources, folder(QStringLiteral("throw-out")), QStringLiteral("png"), &monitor);
        } catch (const std::runtime_error&) {
            thrown = true;
            runningAtEnd = running.load();
        }
        QVERIFY(thrown);
        QCOMPARE(runningAtEnd.load(), 0);
        // Each worker finishes at most the file it held.
        QVERIFY2(started.load() < int(sources.size()), qPrintable(QString::number(started.load())));
    }

    // Photos of up to a gigabyte each may be read: the workers together
    // hold no more decoded images than the batch's memory budget allows,
    // one image larger than the budget still goes through on its own, and
    // the outputs are those of the usual run.
    void batchMemoryIsBounded_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<int>("mostAtOnce");
        const qint64 decoded = qint64(160) * 120 * 4;
        QTest::newRow("conversion, one at a time (an image and its result)") << 0 << 2 * decoded << 1;
        QTest::newRow("resizing, below one image: alone") << 1 << qint64(1) << 1;
        QTest::newRow("contact sheet, two at a time (thumbnails are small)") << 2 << 2 * decoded << 2;
    }

    void batchMemoryIsBounded()
    {
        QFETCH(int, kind);
        QFETCH(qint64, budget);
        QFETCH(int, mostAtOnce);
        const QString in = folder(QStringLiteral("budget-in"));
        const QString out = folder(QStringLiteral("budget-out-%1").arg(QTest::currentDataTag()));
        QStringList sources;
        for (int i = 0; i < 12; ++i)
            sources << writeImage(in + QStringLiteral("/m%1.png").arg(i, 2, 10, QLatin1Char('0')), halves(160, 120), "PNG");

        BatchMonitor monitor;
        monitor.memoryBudget = budget;
        std::atomic<int> reading {0};
        std::atomic<int> peak {0};
        monitor.onFileStarted = [&] {
            const int now = ++reading;
            for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
            }
        };
        monitor.onFileDone = [&](int) { --reading; };
        if (kind == 2) {
            const ContactSheet sheet = makeContactSheet(sources, &monitor);
            QCOMPARE(sheet.image, makeContactSheet(sources).image);
        } else {
            const BatchResult result = kind == 0 ? convertImages(sources, out, QStringLiteral("png"), &monitor)
                                                 : resizeImages(sources, out, 80, &monitor);
            QCOMPARE(result.written.size(), sources.size());
            QVERIFY(result.failures.isEmpty());
        }
        QCOMPARE(monitor.finished(), int(sources.size()));
        QVERIFY2(peak.load() >= 1 && peak.load() <= mostAtOnce, qPrintable(QString::number(peak.load())));
    }

    void contactSheetCancelled()
    {
        BatchMonitor monitor;
        monitor.cancel();
        const ContactSheet sheet = makeContactSheet({dir.filePath(QStringLiteral("none.png"))}, &monitor);
        QVERIFY(sheet.cancelled);
        QVERIFY(sheet.image.isNull());
    }

private:
    QString writeTestFileIn(const QString& folderPath, const QString& name, const QByteArray& bytes)
    {
        const QString path = folderPath + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the fixture %s", qPrintable(path));
        return path;
    }
};

CORVALA_TEST_MAIN(TestBatch)
#include "tst_batch.moc"
