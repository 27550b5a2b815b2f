/*
 * Checks the photo viewer's file handling and printing: which new names are accepted, renaming
 * inside a folder, moving to the trash, the list position shown after a removal, and where a
 * picture lands on a printed page. The table-driven tests take their rows from the slot of the
 * same name ending in _data; the rename, trash and print tests work on real files in one temporary
 * folder, each under its own names so that they don't meet. The PDF test reads its output back
 * with pdfinfo, pdfimages and pdftoppm through run().
 */
#include "photo/filemanagement.h"
#include "photo/imageprint.h"
#include "tests/support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QtTest>

namespace {

// An unopenable file gives a marker text instead of an empty array, so a missing file can't pass
// for an empty one in a comparison.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// qFatal ends the whole program, so a missing tool, a run longer than 60 seconds or a non-zero
// exit code stops all the tests. In return, callers may use the output without checking it.
QByteArray run(const QString& program, const QStringList& arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        qFatal("%s is missing: scripts/install-deps installs it", qPrintable(program));
    QProcess process;
    process.start(path, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

} // namespace

class TestPhotoFiles : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and is shared by the tests, so file names must stay
    // distinct between them.
    QTemporaryDir dir;

private slots:
    void newNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("plain") << "holiday.jpg" << true;
        QTest::newRow("spaces and accents") << "città al mare.jpg" << true;
        QTest::newRow("hidden") << ".private.jpg" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        // A slash would turn the rename into a move, so it makes a name unacceptable wherever the
        // path leads.
        QTest::newRow("into a folder") << "sub/holiday.jpg" << false;
        QTest::newRow("up and out") << "../holiday.jpg" << false;
        QTest::newRow("absolute") << "/tmp/holiday.jpg" << false;
    }

    void newNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, acceptable);
        QCOMPARE(isAcceptableNewName(name), acceptable);
    }

    // A rename stays in the file's folder and never replaces a file; a
    // refused one leaves everything as it was.
    void renaming()
    {
        const QString folder = dir.filePath(QStringLiteral("rename"));
        QDir().mkpath(folder + QStringLiteral("/sub"));
        const QString photo = corvala::test::writeTestFile(dir, QStringLiteral("rename/a.jpg"), "photo a");
        corvala::test::writeTestFile(dir, QStringLiteral("rename/b.jpg"), "photo b");
        // Hidden entries are listed too, so that a temporary dot file left behind by a refused
        // rename would show.
        const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

        // The last entry is a well-formed name, but the folder made above already has it: folders
        // count as taken names just as files do.
        const QStringList refused = {QStringLiteral("b.jpg"), QStringLiteral("sub/a.jpg"), QStringLiteral("../a.jpg"),
                                     QStringLiteral("."), QStringLiteral(".."), QString(), QStringLiteral("sub")};
        for (const QString& name : refused) {
            // The marker text shows that a refusal leaves the caller's string alone.
            QString newPath = QStringLiteral("untouched");
            QVERIFY2(!renameInFolder(photo, name, &newPath), qPrintable(name));
            QCOMPARE(newPath, QStringLiteral("untouched"));
        }
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
        // The listing above doesn't look into subfolders, so a file moved by "sub/a.jpg" would
        // only be noticed here.
        QVERIFY(QDir(folder + QStringLiteral("/sub")).isEmpty());
        QCOMPARE(contents(photo), QByteArray("photo a"));
        QCOMPARE(contents(folder + QStringLiteral("/b.jpg")), QByteArray("photo b"));

        // A link that points nowhere is a name already taken.
        QVERIFY(QFile::link(folder + QStringLiteral("/gone.jpg"), folder + QStringLiteral("/dangling.jpg")));
        // QFile::exists() follows links and says false for this one, so an existence check alone
        // would let the rename replace it. The null pointer shows that the new path is optional.
        QVERIFY(!renameInFolder(photo, QStringLiteral("dangling.jpg"), nullptr));
        QVERIFY(QFileInfo(folder + QStringLiteral("/dangling.jpg")).isSymLink());

        QString newPath;
        QVERIFY(renameInFolder(photo, QStringLiteral("c.jpg"), &newPath));
        QCOMPARE(newPath, QDir(folder).absoluteFilePath(QStringLiteral("c.jpg")));
        QVERIFY(!QFile::exists(photo));
        QCOMPARE(contents(newPath), QByteArray("photo a"));
    }

    // The trash lives in the user's data folder, made when missing; when no
    // trash can be had, the file stays where it was and nothing lands in
    // the working folder.
    void trash()
    {
        // The folder is deleted whole so that the trash has to be created from nothing. This
        // location must therefore be a throwaway one whenever the test runs.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QDir(data).removeRecursively();
        QTemporaryDir work;
        const QString previous = QDir::currentPath();
        // An empty working folder makes a trash created under a relative path visible as new
        // content.
        QVERIFY(QDir::setCurrent(work.path()));
        const QString photo = corvala::test::writeTestFile(dir, QStringLiteral("trash me.jpg"), "photo");

        QVERIFY(moveFileToTrash(photo));
        QVERIFY(!QFile::exists(photo));
        // The freedesktop.org layout: the file goes under files, and a record with the same name
        // plus .trashinfo goes under info.
        QCOMPARE(contents(data + QStringLiteral("/Trash/files/trash me.jpg")), QByteArray("photo"));
        QVERIFY(QFile::exists(data + QStringLiteral("/Trash/info/trash me.jpg.trashinfo")));
        QVERIFY(QDir(work.path()).isEmpty());

        // A file where the data folder should be: no trash at all.
        QDir(data).removeRecursively();
        const QString second = corvala::test::writeTestFile(dir, QStringLiteral("keep me.jpg"), "second");
        {
            // With a plain file in its place the data folder can't be created, whatever rights the
            // user running the tests has.
            QFile blocker(data);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        QVERIFY(!moveFileToTrash(second));
        QCOMPARE(contents(second), QByteArray("second"));
        QVERIFY2(QDir(work.path()).isEmpty(), qPrintable(QDir(work.path()).entryList().join(QLatin1Char(','))));
        // The blocker has to go, or later code would find a file where the data folder belongs.
        // The working folder is restored before the temporary one is deleted.
        QFile::remove(data);
        QVERIFY(QDir::setCurrent(previous));
    }

    void positionAfterRemoval_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("remaining");
        QTest::addColumn<int>("expected");
        // The position is the removed entry's old index and the count is what remains: index 2
        // with two left is past the end, so it falls back to 1.
        QTest::newRow("last of three: the new last") << 2 << 2 << 1;
        QTest::newRow("first of three: the new first") << 0 << 2 << 0;
        QTest::newRow("middle: the one that followed") << 1 << 2 << 1;
        QTest::newRow("not listed: the first") << -1 << 3 << 0;
        QTest::newRow("the only one") << 0 << 0 << -1;
    }

    void positionAfterRemoval()
    {
        QFETCH(int, position);
        QFETCH(int, remaining);
        QFETCH(int, expected);
        // Without the leading colons the name would find this slot, which takes no arguments.
        QCOMPARE(::positionAfterRemoval(position, remaining), expected);
    }

    void printTargets_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QRect>("paintable");
        QTest::addColumn<QRect>("expected");
        // The smaller of the two scales rules: 9000 / 100 = 90 gives 9000 x 9000, and (13000 -
        // 9000) / 2 = 2000 centres it.
        QTest::newRow("small square enlarged") << QSize(100, 100) << QRect(0, 0, 9000, 13000) << QRect(0, 2000, 9000, 9000);
        QTest::newRow("large wide reduced") << QSize(8000, 2000) << QRect(0, 0, 800, 1000) << QRect(0, 400, 800, 200);
        QTest::newRow("tall in landscape") << QSize(300, 600) << QRect(0, 0, 1000, 400) << QRect(400, 0, 200, 400);
        // The area's own origin is added: 60 + (200 - 100) / 2 = 110.
        QTest::newRow("offset area") << QSize(10, 10) << QRect(50, 60, 100, 200) << QRect(50, 110, 100, 100);
        QTest::newRow("no image") << QSize() << QRect(0, 0, 100, 100) << QRect();
    }

    void printTargets()
    {
        QFETCH(QSize, image);
        QFETCH(QRect, paintable);
        QFETCH(QRect, expected);
        QCOMPARE(printTargetRect(image, paintable), expected);
    }

    // A 100 x 100 image printed on A4 to PDF: the embedded picture spans
    // the printable width and sits in the middle of the page.
    void printingToPdf()
    {
        QImage image(100, 100, QImage::Format_RGB32);
        image.fill(Qt::black);
        const QString pdf = dir.filePath(QStringLiteral("print.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        // The side margins leave 210 - 30 = 180 mm and the others 297 - 40 = 257 mm, so the width
        // limits a square picture.
        printer.setPageMargins(QMarginsF(15, 20, 15, 20), QPageLayout::Millimeter);
        QVERIFY(paintImageToPrinter(&printer, image));

        const QString info = QString::fromUtf8(run(QStringLiteral("pdfinfo"), {pdf}));
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("(A4)")), qPrintable(info));

        // pdfimages -list: page num type width height color comp bpc enc interp object ID x-ppi y-ppi ...
        const QStringList rows = QString::fromUtf8(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}))
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 3); // two header lines and one image
        // simplified() folds the column padding into single spaces, and "object ID" fills two
        // fields, which puts x-ppi at index 12. A size still 100 x 100 means that the picture was
        // embedded unscaled.
        const QStringList fields = rows.at(2).simplified().split(QLatin1Char(' '));
        QCOMPARE(fields.at(3), QStringLiteral("100"));
        QCOMPARE(fields.at(4), QStringLiteral("100"));
        // 180 mm of printable width for 100 pixels: 14.1 pixels an inch.
        const double ppi = fields.at(12).toDouble();
        QVERIFY2(qAbs(ppi - 100 / (180 / 25.4)) < 0.2, qPrintable(rows.at(2)));

        // Rendered at 25.4 dpi a page pixel is a millimetre: 180 mm wide,
        // 15 mm in from either side, (297 - 180) / 2 = 58.5 mm from the top.
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("25.4"), QStringLiteral("-png"),
                                         QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("page"))});
        const QImage page(dir.filePath(QStringLiteral("page.png")));
        QCOMPARE(page.width(), 210);
        QVERIFY(page.height() == 297 || page.height() == 298); // 842 points
        // Grows into the bounding box of the dark pixels. QRect::right() is the last pixel inside,
        // hence 15 + 180 - 1 = 194.
        QRect ink;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (qGray(page.pixel(x, y)) < 128)
                    ink |= QRect(x, y, 1, 1);
        QVERIFY2(qAbs(ink.left() - 15) <= 1 && qAbs(ink.right() - 194) <= 1, qPrintable(QStringLiteral("%1..%2").arg(ink.left()).arg(ink.right())));
        QVERIFY2(qAbs(ink.top() - 58) <= 1 && qAbs(ink.bottom() - 238) <= 1, qPrintable(QStringLiteral("%1..%2").arg(ink.top()).arg(ink.bottom())));
    }
};

CORVALA_TEST_MAIN(TestPhotoFiles)
#include "tst_photofiles.moc"
