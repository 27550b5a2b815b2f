/*
 * Opens image files in a real CorvistaWindow and checks what the user then sees: the pixmap in the
 * view, the title, the recent list, the film strip and the message boxes. Helpers write small
 * images to a temporary directory, some of them cut or altered, and the slots hand them to
 * openFile or setFolder. Where messages matter, a DialogAnswerer is created before the open, and
 * its count tells a refusal from a success. Settings are cleared before each test, but the
 * directory is shared by the whole run, so file names must not clash.
 */
#include "app/recentfiles.h"
#include "photo/batch.h"
#include "photo/corvistawindow.h"
#include "tests/photo/corvistawindowtester.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"

#include <QBuffer>
#include <QColorSpace>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <sys/stat.h>

using corvala::test::DialogAnswerer;

// Being a Q_OBJECT class declared in a .cpp file, it needs the moc include at the end; without it
// the slots have no meta-object code and the test does not link.
class TestCorvistaOpen : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and is deleted with its contents. Files of earlier slots
    // and data rows therefore stay in it, so a folder listing taken here has no fixed length.
    QTemporaryDir dir;

    // Gives null when the view or its scene is missing, when the scene holds no item or several,
    // and when the one item is not a pixmap. The scene owns the item, so callers fetch it again
    // after an edit instead of keeping the pointer.
    static QGraphicsPixmapItem* shownItem(CorvistaWindow& w)
    {
        auto* view = w.findChild<QGraphicsView*>(QStringLiteral("imageView"));
        if (!view || !view->scene())
            return nullptr;
        const QList<QGraphicsItem*> items = view->scene()->items();
        return items.size() == 1 ? qgraphicsitem_cast<QGraphicsPixmapItem*>(items.first()) : nullptr;
    }

    // A 40 x 20 JPEG whose Exif orientation (6) says it must be turned a
    // quarter clockwise for viewing.
    QString writeTurnedPhoto(const QString& name)
    {
        // The sides differ so that a quarter turn shows in the size: 40 x 20 becomes 20 x 40.
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "JPEG"))
            return QString();
        // The 34 bytes (0x22) leave out the two marker bytes: 2 for the length itself, 6 for
        // "Exif" and its zeros, 8 of TIFF header, 2 of entry count, 12 for the entry and 4 for the
        // next offset. The literal must stay split before "Exif", because E is a hex digit and
        // would be taken into the \x22 escape.
        static const char exif[] = "\xFF\xE1\x00\x22"                  // APP1, 34 bytes
                                   "Exif\x00\x00"                        //
                                   "MM\x00\x2A\x00\x00\x00\x08"          // big-endian TIFF, IFD at 8
                                   "\x00\x01"                            // one entry:
                                   "\x01\x12\x00\x03\x00\x00\x00\x01"  // Orientation, SHORT, 1 value
                                   "\x00\x06\x00\x00"                    // 6
                                   "\x00\x00\x00\x00";                   // no next IFD
        // Offset 2 is just behind the start-of-image marker, so the segment comes before the
        // others. The explicit length keeps the zero bytes inside the array, and the -1 drops the
        // literal's terminator.
        jpeg.insert(2, QByteArray(exif, sizeof(exif) - 1));
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size())
            return QString();
        return path;
    }

    // Writes the damaged file `name` (see damagedFiles_data) into `folder`.
    QString damagedFixture(const QString& name, const QString& folder = QString())
    {
        const QString path = (folder.isEmpty() ? dir.path() : folder) + QLatin1Char('/') + name;
        // Encodes a 200 x 150 pattern whose channels differ from pixel to pixel. A single colour
        // would compress to so little that cutting or altering the middle might miss the image
        // data.
        const auto encoded = [](const char* format) {
            QImage image(200, 150, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    image.setPixel(x, y, qRgb(x, y, (x * y) & 255));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, format);
            return bytes;
        };
        // Stays empty for a name that no branch below handles. That is how "empty.png" becomes a
        // file of zero bytes; a misspelt name would do the same without an error.
        QByteArray bytes;
        // Folders and pipes return early because the common write at the end is for regular files.
        // Opening the pipe for writing there would block until something reads from it.
        if (name == QLatin1String("folder.png"))
            return QDir().mkpath(path) ? path : QString();
        // mkfifo fails if the path exists, so the pipe can be made once per folder; a second
        // request for the same folder returns an empty path.
        if (name == QLatin1String("pipe.png"))
            return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
        if (name == QLatin1String("cut.png")) {
            bytes = encoded("PNG");
            bytes.truncate(bytes.size() / 2);
        } else if (name == QLatin1String("damaged.png")) {
            bytes = encoded("PNG");
            // Inverts 64 bytes from a third of the way in. The length stays the same, so this is
            // damage to the contents and not a shortened file.
            for (qsizetype i = bytes.size() / 3; i < bytes.size() / 3 + 64; ++i)
                bytes[i] = char(~bytes.at(i));
        } else if (name == QLatin1String("bomb.png")) {
            // A text chunk declaring 2 GiB after the header, 300 bytes left.
            bytes = encoded("PNG").left(33) + QByteArray("\x7f\xff\xff\xf0tEXt", 8) + QByteArray(300, 'x');
        } else if (name == QLatin1String("cut.jpg")) {
            bytes = encoded("JPEG");
            bytes.truncate(bytes.size() / 2);
        } else if (name == QLatin1String("noise.jpg")) {
            // The remainder is at most 250, so the byte 0xFF that starts a JPEG marker never
            // occurs. The sequence is fixed, beginning 13, 151, which makes a failure repeatable.
            for (int i = 0; i < 4096; ++i)
                bytes.append(char((i * 7919 + 13) % 251));
        } else if (name == QLatin1String("huge.jpg")) {
            bytes = encoded("JPEG");
            // The search starts at 2, past the start-of-image marker. Behind the frame marker come
            // 2 bytes of length and 1 of precision, which puts the height at +5 and the width at
            // +7.
            const int frame = int(bytes.indexOf(QByteArray("\xFF\xC0", 2))); // baseline frame header
            if (frame < 0)
                return QString();
            // 30000 is 0x7530, so the bytes are 0x75 and 0x30, high byte first. The header then
            // claims far more pixels than the compressed data holds.
            const char side[2] = {char(30000 >> 8), char(30000 & 0xFF)};
            bytes.replace(frame + 5, 2, side, 2); // height, big-endian
            bytes.replace(frame + 7, 2, side, 2); // width
        } else if (name == QLatin1String("huge.bmp")) {
            bytes = encoded("BMP");
            // 50000 x 50000 is 2.5 billion pixels, more than a signed 32-bit int can count. The
            // bytes are copied in the machine's own order, which matches the file's on a
            // little-endian host.
            const qint32 side = 50000;
            bytes.replace(18, 4, reinterpret_cast<const char*>(&side), 4); // width, little-endian
            bytes.replace(22, 4, reinterpret_cast<const char*>(&side), 4); // height
        }
        QFile file(path);
        // A short write also yields an empty path, so callers need one check to know that the
        // fixture is complete.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

private slots:
    void init() { corvala::test::clearSettings(); }

    void startsEmpty()
    {
        CorvistaWindow w;
        QCOMPARE(w.objectName(), QStringLiteral("corvistaWindow"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Corvista+"));
        QCOMPARE(w.size(), QSize(1320, 840));
        QVERIFY(w.acceptDrops());
        // The view must be the central widget itself, and it must carry the name that shownItem()
        // looks up.
        QCOMPARE(w.centralWidget(), w.findChild<QGraphicsView*>(QStringLiteral("imageView")));
        QVERIFY(!shownItem(w));
    }

    void showsThePhotoTurnedAsRecorded()
    {
        const QString path = writeTurnedPhoto(QStringLiteral("turned.jpg"));
        QVERIFY(!path.isEmpty());
        QImageReader raw(path);
        // Turning is switched off here to prove that the fixture really stores 40 x 20. If the
        // encoder had saved it turned, the 20 x 40 checked below would show nothing about the
        // window.
        raw.setAutoTransform(false);
        QCOMPARE(raw.read().size(), QSize(40, 20));  // the pixels are stored unturned

        // Opened by a relative path: the recent list gets the absolute one.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        CorvistaWindow w;
        DialogAnswerer answerer;
        const bool opened = w.openFile(QStringLiteral("turned.jpg"));
        // Put back before the first check: a failing QVERIFY returns from the slot at once and
        // would leave later tests running in the temporary directory.
        QDir::setCurrent(previous);

        QVERIFY(opened);
        QCOMPARE(answerer.count(), 0);
        QGraphicsPixmapItem* item = shownItem(w);
        QVERIFY(item);
        QCOMPARE(item->pixmap().size(), QSize(20, 40));
        QCOMPARE(w.windowTitle(), QStringLiteral("turned.jpg — Corvista+"));
        const QList<RecentFileEntry> recent = recentFileEntries();
        QCOMPARE(recent.size(), 1);
        // The canonical path is compared because the temporary directory may be reached through a
        // symbolic link, and a path built from the current directory can have that link resolved.
        QCOMPARE(recent.first().path, QFileInfo(path).canonicalFilePath());
        QCOMPARE(recent.first().application, QStringLiteral("Corvista+"));
    }

    void fittedImageFollowsTheViewSize()
    {
        // The launcher opens the file before it shows the window: the image
        // must fill the window once it is laid out, not stay fitted to the
        // size the view had before.
        const QString path = dir.filePath(QStringLiteral("wide.png"));
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QVERIFY(image.save(path));

        CorvistaWindow w;
        QVERIFY(w.openFile(path));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* view = w.findChild<QGraphicsView*>(QStringLiteral("imageView"));
        // Maps the scene rectangle to viewport pixels at the moment of the call, so each use sees
        // the current zoom.
        const auto shownSize = [view] { return view->mapFromScene(view->sceneRect()).boundingRect().size(); };
        const QSize viewport = view->viewport()->size();
        // One side has to fill the view; the other may fall short because the proportions are
        // kept. In a view of 1200 x 700 the scale would be the smaller of 4 and 3.5, giving 1050 x
        // 700, and the height matches. The 3 pixels allow for rounding and a small margin.
        QVERIFY2(qAbs(shownSize().width() - viewport.width()) <= 3 || qAbs(shownSize().height() - viewport.height()) <= 3,
                 qPrintable(QStringLiteral("image %1 x %2 in a view of %3 x %4")
                                .arg(shownSize().width()).arg(shownSize().height())
                                .arg(viewport.width()).arg(viewport.height())));
        // The fit must not overshoot on either side. The extra pixel covers the rounding to whole
        // pixels.
        QVERIFY(shownSize().width() <= viewport.width() + 1 && shownSize().height() <= viewport.height() + 1);

        // Once the user zooms, a new window size keeps the chosen zoom.
        QWheelEvent wheel(QPointF(10, 10), view->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent delivers before it returns, so the next line already reads the new zoom. The
        // event goes to the viewport, where a scroll area receives its wheel input; the 120 is one
        // notch.
        QCoreApplication::sendEvent(view->viewport(), &wheel);
        const double zoomed = view->transform().m11();
        w.resize(900, 600);
        // The resize may reach the view only later, through the event loop. Comparing the zoom
        // before the viewport has shrunk would pass even if the resize went on to refit the image.
        QTRY_COMPARE(view->viewport()->width() < viewport.width(), true);
        QCOMPARE(view->transform().m11(), zoomed);
    }

    // A photo with a colour profile is shown in the screen's (sRGB)
    // colours, in the view, after an edit, in the film strip and on a
    // contact sheet; a photo without one is shown as it is stored.
    void photosAreShownInTheirOwnColours_data()
    {
        // The format serves both as the file suffix and as the name of the writer.
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<bool>("adobe");
        QTest::newRow("Adobe RGB PNG") << QByteArray("png") << true;
        QTest::newRow("Adobe RGB TIFF") << QByteArray("tiff") << true;
        QTest::newRow("PNG without a profile") << QByteArray("png") << false;
    }

    void photosAreShownInTheirOwnColours()
    {
        QFETCH(QByteArray, format);
        QFETCH(bool, adobe);
        const QColor stored(40, 170, 90);
        QImage image(60, 40, QImage::Format_RGB32);
        image.fill(stored);
        if (adobe)
            image.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
        QTemporaryDir work;
        const QString path = work.filePath(QStringLiteral("photo.") + QString::fromLatin1(format));
        QVERIFY(image.save(path, format.constData()));
        const QColor expected =
            adobe ? QColorSpace(QColorSpace::AdobeRgb).transformationToColorSpace(QColorSpace::SRgb).map(stored) : stored;
        // The two differ enough to tell.
        QVERIFY(!adobe || qAbs(expected.red() - stored.red()) + qAbs(expected.green() - stored.green()) > 20);
        // Two steps per channel allow for rounding in the conversions. Red and green can then be
        // off by 4 together, well below the difference of 20 demanded above, so an unconverted
        // Adobe RGB picture cannot pass.
        const auto near = [&expected](QRgb shown) {
            return qAbs(qRed(shown) - expected.red()) <= 2 && qAbs(qGreen(shown) - expected.green()) <= 2
                   && qAbs(qBlue(shown) - expected.blue()) <= 2;
        };

        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(w.openFile(path));
        QGraphicsPixmapItem* item = shownItem(w);
        QVERIFY(item);
        // With a single fill colour one pixel is enough. The centre is used, (30, 20) here and
        // (20, 30) after the turn.
        QVERIFY2(near(item->pixmap().toImage().pixel(30, 20)), qPrintable(QColor(item->pixmap().toImage().pixel(30, 20)).name()));
        // The stored pixels are not touched: edits and saves work on them.
        QCOMPARE(t.currentImage().pixelColor(30, 20), stored);

        w.findChild<QAction*>(QStringLiteral("imageRotateRightAction"))->trigger();
        // Looked up again because the edit may have put a new item into the scene.
        item = shownItem(w);
        QVERIFY(item);
        QCOMPARE(item->pixmap().size(), QSize(40, 60));
        QVERIFY2(near(item->pixmap().toImage().pixel(20, 30)), qPrintable(QColor(item->pixmap().toImage().pixel(20, 30)).name()));

        const QImage thumbnail = ThumbnailLoader::decode(path, filmstripThumbnailSize());
        // The sampled point has to lie on the picture and not on any border around it, so a change
        // of thumbnail size may require another point. The same goes for the contact sheet below.
        QVERIFY(near(thumbnail.pixel(55, 40)));
        const ContactSheet sheet = makeContactSheet({path});
        QVERIFY(near(sheet.image.pixel(150, 100)));
    }

    void unreadableImageKeepsTheShownOne()
    {
        const QString good = dir.filePath(QStringLiteral("good.png"));
        QImage image(8, 6, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(good));
        const QString bad = dir.filePath(QStringLiteral("bad.png"));
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
        // Closing flushes the text to disk before the window reads the file.
        file.close();

        CorvistaWindow w;
        QVERIFY(w.openFile(good));
        // Opening the good file put it on the recent list. Clearing the settings again lets the
        // empty list below prove that the refused file added nothing.
        corvala::test::clearSettings();

        DialogAnswerer answerer;
        QVERIFY(!w.openFile(bad));
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Apertura fallita"));
        QCOMPARE(answerer.last().icon, QMessageBox::Warning);
        QVERIFY(answerer.last().text.startsWith(QStringLiteral("Impossibile aprire l'immagine:\n")));
        // Text must follow the fixed prefix, so the message also gives a reason.
        QVERIFY(answerer.last().text.size() > QStringLiteral("Impossibile aprire l'immagine:\n").size());
        QCOMPARE(w.windowTitle(), QStringLiteral("good.png — Corvista+"));
        QVERIFY(shownItem(w));
        QCOMPARE(shownItem(w)->pixmap().size(), QSize(8, 6));
        QVERIFY(recentFileEntries().isEmpty());

        QVERIFY(!w.openFile(dir.filePath(QStringLiteral("missing.jpg"))));
        QCOMPARE(answerer.count(), 2);
    }

    // Damaged, cut and oversized files, and paths that are no files: each is
    // refused with a message, or shown as far as it can be decoded; never a
    // crash or a hang, and a refusal changes nothing.
    void damagedFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("reason"); // part of the message, when it matters
        QTest::newRow("empty") << "empty.png" << false << QString();
        QTest::newRow("PNG cut in half") << "cut.png" << false << QString();
        QTest::newRow("PNG with damaged data") << "damaged.png" << false << QString();
        // The fixture keeps 33 bytes, the 8-byte signature and the 25-byte header chunk, then
        // declares a text chunk of 0x7ffffff0 bytes. A reader that allocates by the declared
        // length would ask for 2 GiB.
        QTest::newRow("PNG text chunk declaring 2 GiB: refused before it is read")
            << "bomb.png" << false << QStringLiteral("Il file bomb.png è danneggiato");
        QTest::newRow("JPEG cut in half: shown as far as it goes") << "cut.jpg" << true << QString();
        QTest::newRow("random bytes named .jpg") << "noise.jpg" << false << QString();
        QTest::newRow("BMP claiming 50000 x 50000") << "huge.bmp" << false << QString();
        // At 4 bytes a pixel, 30000 x 30000 would need 3.6 GB. The message must name the size, so
        // the user learns that the picture is too large.
        QTest::newRow("JPEG claiming 30000 x 30000: too large, and said so")
            << "huge.jpg" << false << QStringLiteral("30000 × 30000");
        QTest::newRow("a folder") << "folder.png" << false << QString();
        QTest::newRow("a pipe") << "pipe.png" << false << QString();
    }

    void damagedFiles()
    {
        QFETCH(QString, name);
        QFETCH(bool, opens);
        QFETCH(QString, reason);
        const QString path = damagedFixture(name);
        QVERIFY(!path.isEmpty());
        // The row's tag goes into the name, so each row has a good file of its own in the shared
        // directory. Spaces in the tag become underscores.
        const QString good = dir.filePath(QStringLiteral("good-%1.png").arg(QTest::currentDataTag()).replace(' ', '_'));
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(good));

        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(w.openFile(good));
        // Taken after both files were written, so a different listing at the end can come only
        // from the refused open and not from the fixtures.
        const QStringList listed = t.folderFiles();
        const QString title = w.windowTitle();
        DialogAnswerer answerer;
        QCOMPARE(w.openFile(path), opens);
        // An accepted file ends the test here; the checks that follow describe a refusal.
        if (opens) {
            QCOMPARE(answerer.count(), 0);
            QCOMPARE(t.currentPath(), path);
            QVERIFY(!t.currentImage().isNull());
            return;
        }
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Apertura fallita"));
        const QString prefix = QStringLiteral("Impossibile aprire l'immagine:\n");
        QVERIFY(answerer.last().text.startsWith(prefix));
        QVERIFY2(answerer.last().text.size() > prefix.size() + 3, qPrintable(answerer.last().text));
        // Rows without a reason pass here, since any text contains the empty string.
        QVERIFY2(answerer.last().text.contains(reason), qPrintable(answerer.last().text));
        // From here on the good file must still be current in every respect: path, title, film
        // strip listing and image.
        QCOMPARE(t.currentPath(), good);
        QCOMPARE(w.windowTitle(), title);
        QCOMPARE(t.folderFiles(), listed);
        QCOMPARE(t.currentImage().size(), QSize(8, 6));
    }

    // Photos of today's cameras and phones (36 megapixels and more) decode
    // to well over the image reader's default limit of 128 MB: they open,
    // upright, in the view and in the film strip.
    void largePhotosOpen()
    {
        // A folder of its own keeps the film strip listing down to this one photo.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("48mp.jpg"));
        // 8000 x 6000 pixels at 4 bytes each take 192 million bytes, well above the reader's
        // default limit.
        QVERIFY(photofixture::quadrants(QSize(8000, 6000)).save(path, "JPEG", 80));
        QVERIFY(photofixture::setExifOrientation(path, 6));

        CorvistaWindow w;
        CorvistaWindowTester t(w);
        DialogAnswerer answerer;
        QVERIFY(w.openFile(path));
        QCOMPARE(answerer.count(), 0);
        QCOMPARE(t.currentImage().size(), QSize(6000, 8000));
        // The size would be the same after a turn in the wrong direction; the order of the
        // coloured quarters tells the two apart.
        QCOMPARE(photofixture::quadrantColours(t.currentImage()), QByteArray("brwg"));
        QCOMPARE(t.folderFiles(), QStringList{path});
        // Thumbnails may arrive after openFile has returned, so the check keeps the event loop
        // running until they are done or the wait times out.
        QTRY_VERIFY(t.thumbnailsDone());
        QVERIFY(!t.filmstrip()->item(0)->icon().isNull());
    }

    void damagedFilesInTheFilmStrip()
    {
        // The listing neither hangs on the pipe nor waits on the damaged
        // files: those that look like images are listed, without thumbnail.
        QTemporaryDir folder;
        const QStringList names{"bomb.png", "cut.jpg", "cut.png", "damaged.png", "empty.png", "folder.png",
                                "huge.bmp", "noise.jpg", "pipe.png"};
        for (const QString& name : names)
            QVERIFY(!damagedFixture(name, folder.path()).isEmpty());
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        t.setFolder(folder.path());
        // The suffix alone does not get a file listed: noise.jpg and empty.png are left out, as
        // are the folder and the pipe, while damaged files that still begin like an image stay.
        QCOMPARE(t.filmstripNames(), QStringList({"bomb.png", "cut.jpg", "cut.png", "damaged.png", "huge.bmp"}));
        QTRY_VERIFY(t.thumbnailsDone());
        QVERIFY(!t.filmstrip()->item(1)->icon().isNull()); // the cut JPEG still has its upper part
        // In the listing above these are bomb.png, cut.png, damaged.png and huge.bmp; index 1 is
        // the cut JPEG, checked separately.
        for (int i : {0, 2, 3, 4})
            QVERIFY2(t.filmstrip()->item(i)->icon().isNull(), qPrintable(t.filmstrip()->item(i)->text()));
    }
};

CORVALA_TEST_MAIN(TestCorvistaOpen)
#include "tst_corvista_open.moc"
