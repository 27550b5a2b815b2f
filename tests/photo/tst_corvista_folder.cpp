// Listing a folder into the film strip, its thumbnails, moving through it,
// the folder tree, and photos turned by their recorded orientation.
#include "photo/corvistawindow.h"
#include "tests/photo/corvistawindowtester.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"

#include <QFileSystemModel>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest/QtTest>

using corvala::test::DialogAnswerer;
using photofixture::writeImage;

class TestCorvistaFolder : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir fixture;
    QString jpg, png, noSuffix, upperB, lowerA;

    static QImage shownImage(CorvistaWindow& w)
    {
        auto* view = w.findChild<QGraphicsView*>(QStringLiteral("imageView"));
        const QList<QGraphicsItem*> items = view->scene()->items();
        if (items.size() != 1)
            return QImage();
        return qgraphicsitem_cast<QGraphicsPixmapItem*>(items.first())->pixmap().toImage();
    }

    static QImage iconImage(QListWidgetItem* item)
    {
        return item->icon().pixmap(filmstripThumbnailSize()).toImage();
    }

    // A folder of `count` PNGs named 00.png, 01.png, ... of one colour each.
    static QStringList writeFolder(const QString& folder, int count, const QColor& colour, const QSize& size)
    {
        QStringList paths;
        QDir().mkpath(folder);
        for (int i = 0; i < count; ++i)
            paths.append(writeImage(QStringLiteral("%1/%2.png").arg(folder).arg(i, 2, 10, QLatin1Char('0')), size,
                                    colour));
        return paths;
    }

private slots:
    void initTestCase()
    {
        // Every kind of entry the listing must tell apart.
        jpg = writeImage(fixture.filePath(QStringLiteral("photo.jpg")), QSize(64, 48), Qt::red, "jpeg");
        png = writeImage(fixture.filePath(QStringLiteral("chart.png")), QSize(32, 32), Qt::green, "png");
        noSuffix = writeImage(fixture.filePath(QStringLiteral("scan")), QSize(20, 30), Qt::blue, "png");
        upperB = writeImage(fixture.filePath(QStringLiteral("B.png")), QSize(10, 10), Qt::cyan, "png");
        lowerA = writeImage(fixture.filePath(QStringLiteral("a.png")), QSize(10, 10), Qt::magenta, "png");
        writeImage(fixture.filePath(QStringLiteral(".hidden.png")), QSize(10, 10), Qt::black, "png");
        corvala::test::writeTestFile(fixture, QStringLiteral("fake.jpg"), "this is text, not a JPEG");
        corvala::test::writeTestFile(fixture, QStringLiteral("notes.txt"), "hello");
        QVERIFY(QDir(fixture.path()).mkdir(QStringLiteral("album.png")));
        for (const QString& p : {jpg, png, noSuffix, upperB, lowerA})
            QVERIFY(!p.isEmpty());
    }

    void init() { corvala::test::clearSettings(); }

    void listingKeepsReadableImagesInNameOrder()
    {
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        t.setFolder(fixture.path(), png);
        const QStringList expected{lowerA, upperB, png, jpg, noSuffix};
        QCOMPARE(t.folderFiles(), expected);
        QCOMPARE(t.filmstripNames(), QStringList({"a.png", "B.png", "chart.png", "photo.jpg", "scan"}));
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(t.filmstrip()->item(i)->data(Qt::UserRole).toString(), expected.at(i));
        QCOMPARE(t.filmstrip()->currentItem()->text(), QStringLiteral("chart.png"));
        auto* tree = w.findChild<QTreeView*>(QStringLiteral("imageFolders"));
        auto* model = static_cast<QFileSystemModel*>(tree->model());
        QCOMPARE(model->filePath(tree->currentIndex()), fixture.path());

        // A missing folder changes nothing, not even the tree.
        t.setFolder(fixture.filePath(QStringLiteral("gone")), QString());
        QCOMPARE(t.folderFiles(), expected);
        QCOMPARE(t.filmstrip()->count(), expected.size());
        QCOMPARE(model->filePath(tree->currentIndex()), fixture.path());

        // A hidden image opened directly is shown but not listed.
        QVERIFY(w.openFile(fixture.filePath(QStringLiteral(".hidden.png"))));
        QCOMPARE(t.folderFiles(), expected);
        QVERIFY(!t.filmstrip()->currentItem());

        // A folder without images lists nothing.
        QTemporaryDir empty;
        corvala::test::writeTestFile(empty, QStringLiteral("readme.txt"), "text");
        t.setFolder(empty.path(), QString());
        QVERIFY(t.folderFiles().isEmpty());
        QCOMPARE(t.filmstrip()->count(), 0);
    }

    void stepWrapsAround_data()
    {
        QTest::addColumn<QString>("start"); // file name, or empty to start from an unlisted image
        QTest::addColumn<int>("delta");
        QTest::addColumn<QString>("expected");
        QTest::newRow("next") << "a.png" << 1 << "B.png";
        QTest::newRow("previous") << "chart.png" << -1 << "B.png";
        QTest::newRow("last to first") << "scan" << 1 << "a.png";
        QTest::newRow("first to last") << "a.png" << -1 << "scan";
        QTest::newRow("more than the count") << "a.png" << 12 << "chart.png";
        QTest::newRow("less than minus the count") << "a.png" << -6 << "scan";
        QTest::newRow("unlisted, forward: the second") << "" << 1 << "B.png";
        QTest::newRow("unlisted, back: the last") << "" << -1 << "scan";
    }

    void stepWrapsAround()
    {
        QFETCH(QString, start);
        QFETCH(int, delta);
        QFETCH(QString, expected);
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        // A hidden image is shown but not listed.
        QVERIFY(w.openFile(fixture.filePath(start.isEmpty() ? QStringLiteral(".hidden.png") : start)));
        t.step(delta);
        QCOMPARE(t.currentPath(), fixture.filePath(expected));
        QCOMPARE(t.filmstrip()->currentItem()->text(), expected);
        QCOMPARE(w.windowTitle(), QStringLiteral("%1 — Corvista+").arg(expected));
    }

    // A listed file that no longer opens (damaged, or gone since the
    // listing) is reported once; the next step goes on beyond it instead of
    // trying it again, so the keys and the slideshow never stick on it.
    void stepGoesPastAFileThatDoesNotOpen_data()
    {
        QTest::addColumn<QString>("trouble"); // "damaged" or "removed"
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("delta");
        QTest::addColumn<QString>("expected");
        QTest::newRow("damaged, forward") << "damaged" << "a.png" << 1 << "c.png";
        QTest::newRow("damaged, back") << "damaged" << "c.png" << -1 << "a.png";
        QTest::newRow("removed since listed, forward") << "removed" << "a.png" << 1 << "c.png";
    }

    void stepGoesPastAFileThatDoesNotOpen()
    {
        QFETCH(QString, trouble);
        QFETCH(QString, start);
        QFETCH(int, delta);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        writeImage(dir.filePath(QStringLiteral("a.png")), QSize(8, 8), Qt::red);
        writeImage(dir.filePath(QStringLiteral("c.png")), QSize(8, 8), Qt::blue);
        const QString b = trouble == QLatin1String("damaged")
                              ? corvala::test::writeTestFile(dir, QStringLiteral("b.png"),
                                                             QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, 'x'))
                              : writeImage(dir.filePath(QStringLiteral("b.png")), QSize(8, 8), Qt::green);
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(w.openFile(dir.filePath(start)));
        QCOMPARE(t.folderFiles().size(), 3);
        if (trouble == QLatin1String("removed"))
            QVERIFY(QFile::remove(b));

        DialogAnswerer answerer;
        t.step(delta);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Apertura fallita"));
        QCOMPARE(t.currentPath(), dir.filePath(start)); // the failure changes nothing shown

        t.step(delta);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(t.currentPath(), dir.filePath(expected));

        // Counting starts from the shown image again once one opened (and
        // the damaged file, tried once more, is reported once more).
        t.step(delta);
        QCOMPARE(t.currentPath(), dir.filePath(start));
    }

    void navigationCommands()
    {
        QTemporaryDir dir;
        const QString only = writeImage(dir.filePath(QStringLiteral("only.png")), QSize(8, 8), Qt::red);
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        w.findChild<QAction*>(QStringLiteral("imageNextAction"))->trigger(); // nothing listed: nothing happens
        QVERIFY(t.currentPath().isEmpty());
        QVERIFY(w.openFile(only));
        for (const char* name : {"imageNextAction", "imagePreviousAction", "imageToolNext", "imageToolPrevious"}) {
            w.findChild<QAction*>(QString::fromLatin1(name))->trigger();
            QCOMPARE(t.currentPath(), only); // one image: it is reopened
        }
        writeImage(dir.filePath(QStringLiteral("second.png")), QSize(8, 8), Qt::green);
        t.setFolder(dir.path(), only);
        w.findChild<QAction*>(QStringLiteral("imageToolNext"))->trigger();
        QCOMPARE(t.currentPath(), dir.filePath(QStringLiteral("second.png")));
        w.findChild<QAction*>(QStringLiteral("imagePreviousAction"))->trigger();
        QCOMPARE(t.currentPath(), only);
    }

    void treeClickListsTheFolder()
    {
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(w.openFile(jpg));
        QTemporaryDir other;
        const QString inner = writeImage(other.filePath(QStringLiteral("x.png")), QSize(8, 8), Qt::red);
        auto* tree = w.findChild<QTreeView*>(QStringLiteral("imageFolders"));
        auto* model = static_cast<QFileSystemModel*>(tree->model());
        emit tree->clicked(model->index(other.path()));
        QCOMPARE(t.folderFiles(), QStringList{inner});
        QVERIFY(!t.filmstrip()->currentItem());
        QCOMPARE(t.currentPath(), jpg); // the shown image stays
        QCOMPARE(model->filePath(tree->currentIndex()), other.path());
    }

    // The tree shows the listed folder, even in a window whose tree has not
    // read the folders on the way to it yet: it scrolls there as they load.
    void treeShowsTheListedFolder()
    {
        QTemporaryDir dir;
        for (int i = 0; i < 60; ++i)
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0'))));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("zz/album")));
        const QString photo = writeImage(dir.filePath(QStringLiteral("zz/album/photo.png")), QSize(8, 8), Qt::red);
        CorvistaWindow w;
        w.resize(900, 500);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.openFile(photo));
        auto* tree = w.findChild<QTreeView*>(QStringLiteral("imageFolders"));
        auto* model = static_cast<QFileSystemModel*>(tree->model());
        QCOMPARE(model->filePath(tree->currentIndex()), dir.filePath(QStringLiteral("zz/album")));
        // Once the 60 folders before it are read, it would lie far below.
        QTRY_COMPARE(model->rowCount(model->index(dir.path())), 61);
        QTRY_VERIFY(tree->viewport()->rect().contains(tree->visualRect(tree->currentIndex())));
    }

    void thumbnailsArriveFromWorkers()
    {
        QTemporaryDir dir;
        const QStringList reds = writeFolder(dir.filePath(QStringLiteral("red")), 12, Qt::red, QSize(300, 200));
        const QStringList greens = writeFolder(dir.filePath(QStringLiteral("green")), 3, Qt::green, QSize(30, 20));
        corvala::test::writeTestFile(dir, QStringLiteral("green/broken.png"),
                                     QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, 'x'));
        CorvistaWindow w;
        CorvistaWindowTester t(w);

        // Listing is immediate; the thumbnails follow.
        t.setFolder(dir.filePath(QStringLiteral("red")));
        QCOMPARE(t.folderFiles(), reds);
        QTRY_VERIFY(t.thumbnailsDone());
        for (int i = 0; i < t.filmstrip()->count(); ++i) {
            const QImage icon = iconImage(t.filmstrip()->item(i));
            QCOMPARE(icon.size(), filmstripThumbnailSize());
            QCOMPARE(icon.pixelColor(55, 40), QColor(Qt::red));
        }

        // Another folder listed while the thumbnails of the one before are
        // still being made: none of those may land on the new items.
        writeFolder(dir.filePath(QStringLiteral("slow")), 24, Qt::red, QSize(900, 600));
        t.setFolder(dir.filePath(QStringLiteral("slow")));
        t.setFolder(dir.filePath(QStringLiteral("green")));
        QCOMPARE(t.filmstrip()->count(), 4); // the broken PNG is recognised, so listed
        QTRY_VERIFY(t.thumbnailsDone());
        t.settleThumbnails();
        QCOMPARE(t.filmstrip()->count(), 4);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(iconImage(t.filmstrip()->item(i)).pixelColor(55, 40), QColor(Qt::green));
        QVERIFY(t.filmstrip()->item(0)->text() == QStringLiteral("00.png"));
        QCOMPARE(t.filmstrip()->item(3)->text(), QStringLiteral("broken.png"));
        QVERIFY(t.filmstrip()->item(3)->icon().isNull()); // could not be decoded: empty icon, still listed
        QCOMPARE(t.folderFiles().size(), greens.size() + 1);
    }

    // Photos of up to a gigabyte open now, and a PNG or TIFF is decoded
    // whole to make its thumbnail: the workers together hold no more such
    // images than their memory budget, and every thumbnail still comes.
    void thumbnailDecodesShareAMemoryBudget_data()
    {
        QTest::addColumn<int>("images"); // whole PNGs the budget holds
        QTest::newRow("one at a time") << 1;
        QTest::newRow("two at a time") << 2;
    }

    void thumbnailDecodesShareAMemoryBudget()
    {
        QFETCH(int, images);
        QTemporaryDir dir;
        const QStringList paths = writeFolder(dir.path(), 10, Qt::red, QSize(300, 200));
        QObject context;
        ThumbnailLoader loader(&context);
        loader.setMemoryBudget(qint64(images) * 300 * 200 * 4);
        std::atomic<int> decoding {0};
        std::atomic<int> peak {0};
        loader.setDecodeObserver([&](bool started) {
            if (!started) {
                --decoding;
                return;
            }
            const int now = ++decoding;
            for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
            }
        });
        QList<int> delivered;
        loader.load(paths, filmstripThumbnailSize(), [&](int index, const QImage& thumbnail) {
            QCOMPARE(thumbnail.size(), filmstripThumbnailSize());
            delivered.append(index);
        });
        QTRY_COMPARE(delivered.size(), paths.size());
        QVERIFY2(peak.load() >= 1 && peak.load() <= images, qPrintable(QString::number(peak.load())));
    }

    void unchangedFolderIsNotListedAgain()
    {
        QTemporaryDir dir;
        const QStringList paths = writeFolder(dir.path(), 4, Qt::blue, QSize(40, 30));
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(w.openFile(paths.at(0)));
        QTRY_VERIFY(t.thumbnailsDone());
        QList<QListWidgetItem*> items;
        for (int i = 0; i < t.filmstrip()->count(); ++i)
            items.append(t.filmstrip()->item(i));

        // Moving to the next image keeps the items and moves the selection.
        t.step(1);
        QCOMPARE(t.currentPath(), paths.at(1));
        QCOMPARE(t.filmstrip()->item(0), items.at(0));
        QCOMPARE(t.filmstrip()->currentItem(), items.at(1));

        // A new file is listed when the next image is opened; the others
        // keep their thumbnails at once.
        writeImage(dir.filePath(QStringLiteral("01b.png")), QSize(40, 30), Qt::yellow);
        t.step(1);
        QCOMPARE(t.currentPath(), paths.at(2));
        QCOMPARE(t.filmstripNames(), QStringList({"00.png", "01.png", "01b.png", "02.png", "03.png"}));
        QCOMPARE(t.filmstrip()->currentItem()->text(), QStringLiteral("02.png"));
        QVERIFY(t.filmstrip()->item(0)->data(FilmstripThumbnailDoneRole).toBool());
        QCOMPARE(iconImage(t.filmstrip()->item(0)).pixelColor(20, 20), QColor(Qt::blue));
        QTRY_VERIFY(t.thumbnailsDone());
        QCOMPARE(iconImage(t.filmstrip()->item(2)).pixelColor(20, 20), QColor(Qt::yellow));

        // A file changed in place gets a new thumbnail.
        QTest::qWait(20);
        writeImage(paths.at(3), QSize(40, 30), Qt::white);
        t.setFolder(dir.path(), QString());
        QTRY_VERIFY(t.thumbnailsDone());
        QCOMPARE(iconImage(t.filmstrip()->item(4)).pixelColor(20, 20), QColor(Qt::white));
        QCOMPARE(iconImage(t.filmstrip()->item(0)).pixelColor(20, 20), QColor(Qt::blue));
    }

    void filmstripClickOpensOnce()
    {
        QTemporaryDir dir;
        const QStringList paths = writeFolder(dir.path(), 3, Qt::gray, QSize(40, 30));
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.openFile(paths.at(0)));

        // A real click, while a new file makes the opening list the folder
        // again and so delete the clicked item.
        writeImage(dir.filePath(QStringLiteral("new.png")), QSize(40, 30), Qt::gray);
        QListWidget* strip = t.filmstrip();
        QTRY_VERIFY(strip->isVisible());
        QListWidgetItem* second = strip->item(1);
        QTest::mouseClick(strip->viewport(), Qt::LeftButton, Qt::NoModifier, strip->visualItemRect(second).center());
        QTRY_COMPARE(t.currentPath(), paths.at(1));
        QCOMPARE(strip->count(), 4);
        QCOMPARE(strip->currentItem()->text(), QStringLiteral("01.png"));

        // A click and an activation of one gesture ask about edits once.
        QImage edited(5, 5, QImage::Format_RGB32);
        edited.fill(Qt::red);
        t.setImage(edited, true);
        DialogAnswerer answerer;
        answerer.answer(QMessageBox::Cancel);
        emit strip->itemClicked(strip->item(2));
        emit strip->itemActivated(strip->item(2));
        QTRY_COMPARE(answerer.count(), 1);
        QTest::qWait(50);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(t.currentPath(), paths.at(1));
        QVERIFY(t.modified());

        // A double click on another image: the click opens it (after the
        // question); the activation that follows finds it shown and does
        // not read it again.
        answerer.answer(QMessageBox::Discard);
        const QString newPath = dir.filePath(QStringLiteral("new.png"));
        const QPoint at = strip->visualItemRect(strip->item(3)).center();
        QTest::mouseClick(strip->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTRY_COMPARE(t.currentPath(), newPath);
        QCOMPARE(answerer.count(), 2);
        QVERIFY(!t.modified());
        writeImage(newPath, QSize(40, 30), Qt::black); // a second reading would show black
        QTest::mousePress(strip->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(strip->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(strip->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(50);
        QCOMPARE(t.currentImage().pixelColor(3, 3), QColor(Qt::gray));
        QCOMPARE(answerer.count(), 2);
    }

    void recordedOrientationIsApplied_data()
    {
        // Quadrants after turning: top-left, top-right, bottom-left,
        // bottom-right (stored: red, green, blue, white).
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("shownSize");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("1: as stored") << 1 << QSize(80, 60) << QByteArray("rgbw");
        QTest::newRow("3: half turn") << 3 << QSize(80, 60) << QByteArray("wbgr");
        QTest::newRow("6: quarter clockwise") << 6 << QSize(60, 80) << QByteArray("brwg");
        QTest::newRow("8: quarter anticlockwise") << 8 << QSize(60, 80) << QByteArray("gwrb");
        QTest::newRow("2: mirrored") << 2 << QSize(80, 60) << QByteArray("grwb");
    }

    void recordedOrientationIsApplied()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, shownSize);
        QFETCH(QByteArray, shown);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("camera.jpg"));
        QVERIFY(photofixture::quadrants(QSize(80, 60)).save(path, "JPEG", 95));
        QVERIFY(photofixture::setExifOrientation(path, orientation));
        QImageReader raw(path);
        raw.setAutoTransform(false);
        QCOMPARE(photofixture::quadrantColours(raw.read()), QByteArray("rgbw")); // stored unturned

        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(w.openFile(path));
        const QImage image = shownImage(w);
        QCOMPARE(image.size(), shownSize);
        QCOMPARE(photofixture::quadrantColours(image), shown);

        // The film strip shows it turned the same way.
        QTRY_VERIFY(t.thumbnailsDone());
        const QImage thumbnail = ThumbnailLoader::decode(path, filmstripThumbnailSize());
        QCOMPARE(thumbnail.size(), shownSize.width() > shownSize.height() ? QSize(110, 80) : QSize(80, 110));
        QCOMPARE(photofixture::quadrantColours(thumbnail), shown);
        const QSize iconSize = t.filmstrip()->item(0)->icon().actualSize(filmstripThumbnailSize());
        QCOMPARE(iconSize.width() > iconSize.height(), shownSize.width() > shownSize.height());
    }

    // Thumbnails of every shape (a wide image, a photo turned upright, a
    // file that gives none) arrive into cells laid out before them: a cell
    // that shrank would leave the placeholder's pixels beside it and the
    // cells after it out of step.
    void filmstripCellsKeepTheirPlace()
    {
        QTemporaryDir dir;
        QVERIFY(!writeImage(dir.filePath(QStringLiteral("a-wide.png")), QSize(300, 100), Qt::red).isEmpty());
        const QString turned = dir.filePath(QStringLiteral("b-camera.jpg"));
        QVERIFY(photofixture::quadrants(QSize(80, 60)).save(turned, "JPEG", 95));
        QVERIFY(photofixture::setExifOrientation(turned, 6));
        corvala::test::writeTestFile(dir, QStringLiteral("c-broken.png"),
                                     QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, 'x'));
        QVERIFY(!writeImage(dir.filePath(QStringLiteral("d-a-rather-long-file-name.png")), QSize(40, 30), Qt::blue)
                     .isEmpty());

        CorvistaWindow w;
        CorvistaWindowTester t(w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        t.setFolder(dir.path());
        QListWidget* strip = t.filmstrip();
        QCOMPARE(strip->count(), 4);
        strip->doItemsLayout();
        QList<QRect> before;
        for (int i = 0; i < strip->count(); ++i)
            before.append(strip->visualItemRect(strip->item(i)));

        QTRY_VERIFY(t.thumbnailsDone());
        t.settleThumbnails();
        QVERIFY(strip->item(2)->icon().isNull());
        strip->doItemsLayout();
        for (int i = 0; i < strip->count(); ++i) {
            QCOMPARE(strip->visualItemRect(strip->item(i)), before.at(i));
            QCOMPARE(before.at(i).size(), before.first().size());
        }
    }

    // The film strip shows photos: a file is listed when its suffix names an
    // image format and a reader takes its contents, or when it has no suffix
    // and its contents are an image. The SVG reader takes any text that
    // opens with "<?xml" or "<!--", so documents of the suite and other
    // files with a suffix of their own stay out, whatever their first bytes.
    void listingShowsOnlyPhotos_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents"); // empty: a 12 x 10 PNG
        QTest::addColumn<bool>("listed");
        const QByteArray svg = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" "
                               "height=\"10\"><rect width=\"12\" height=\"10\" fill=\"red\"/></svg>\n";
        const QByteArray xml = "<?xml version=\"1.0\"?>\n<notes><note>Comprare il latte</note></notes>\n";
        QTest::newRow("page-layout document") << "letter.cvl"
                                              << QByteArray("<!--CORVALA_LAYOUT:{\"pageSize\":\"A4\"}-->\n"
                                                            "<html><body><p>Cara Ada</p></body></html>\n")
                                              << false;
        QTest::newRow("web page opening with a comment")
            << "page.html" << QByteArray("<!-- saved -->\n<html><body>ciao</body></html>\n") << false;
        QTest::newRow("XML data") << "notes.xml" << xml << false;
        QTest::newRow("XML without a suffix") << "notes" << xml << false;
        QTest::newRow("a photo under a suffix of its own") << "photo.png.bak" << QByteArray() << false;
        QTest::newRow("drawing") << "drawing.svg" << svg << true;
        QTest::newRow("drawing without a suffix") << "drawing" << svg << true;
        QTest::newRow("suffix in capitals") << "PHOTO.PNG" << QByteArray() << true;
        QTest::newRow("PNG under another image suffix") << "photo.jpg" << QByteArray() << true;
    }

    void listingShowsOnlyPhotos()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        QFETCH(bool, listed);
        QTemporaryDir dir;
        const QString photo = writeImage(dir.filePath(QStringLiteral("a.png")), QSize(12, 10), Qt::red, "png");
        const QString path = contents.isEmpty() ? writeImage(dir.filePath(name), QSize(12, 10), Qt::green, "png")
                                                : corvala::test::writeTestFile(dir, name, contents);
        QVERIFY(!photo.isEmpty() && !path.isEmpty());
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        t.setFolder(dir.path(), QString());
        const QStringList expected = listed ? QStringList{photo, path} : QStringList{photo};
        QCOMPARE(t.folderFiles(), expected);
        if (listed) { // with the file's picture as its thumbnail
            QTRY_VERIFY(t.thumbnailsDone());
            QVERIFY(!t.filmstrip()->item(1)->icon().isNull());
        }
    }

    void filterNamesEveryReadableFormat()
    {
        const QString filter = imageFilter();
        QVERIFY(filter.startsWith(QStringLiteral("Immagini (*.")));
        QVERIFY(filter.endsWith(QStringLiteral(");;Tutti i file (*)")));
        const QString inner = filter.section(QLatin1Char('('), 1, 1).section(QLatin1Char(')'), 0, 0);
        const QStringList patterns = inner.split(QLatin1Char(' '));
        QCOMPARE(QSet<QString>(patterns.begin(), patterns.end()).size(), patterns.size());
        QStringList expected;
        for (const QByteArray& format : QImageReader::supportedImageFormats())
            expected.append(QStringLiteral("*.") + QString::fromLatin1(format));
        expected.removeDuplicates();
        QCOMPARE(patterns, expected);
        for (const char* needed : {"*.jpg", "*.jpeg", "*.png", "*.gif", "*.webp", "*.tif"})
            QVERIFY2(patterns.contains(QLatin1String(needed)), needed);
    }
};

CORVALA_TEST_MAIN(TestCorvistaFolder)
#include "tst_corvista_folder.moc"
