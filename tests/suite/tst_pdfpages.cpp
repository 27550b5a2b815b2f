// The PDF page-editing functions on PDFs made by the toolkit's PDF writer,
// each change read back with Qt PDF; failures of every kind (bad pages,
// damaged, empty, encrypted and oversized files, pipes, full disks) leave the
// file byte for byte as it was.

#include "suite/pdfpodofo.h"
#include "tests/suite/pdffixture.h"
#include "tests/support/testenvironment.h"
#include "tests/support/writefailures.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPdfDocument>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <functional>
#include <sys/stat.h>

using namespace corvala::test;

namespace {

// The reason given for a folder, a pipe or a device.
const char NotRegular[] = "non è un file normale (è una cartella, una pipe o un dispositivo).";

using PdfEdit = std::function<bool(const QString& pdf, QString* error)>;

// The fixture's pages as pdfPages() shows them.
const QString One = QStringLiteral("Uno 595x842");
// The word on the page, then width x height in whole points. The three sizes differ, so a page out
// of place shows up even if its word could not be read, and a quarter turn shows as the two
// numbers swapped.
const QString Two = QStringLiteral("Due 420x595");
const QString Three = QStringLiteral("Tre 612x792");
// A new page has no words, so nothing stands before the space. It is expected as 595x842 at every
// position, also between pages of other sizes such as Due and Tre.
const QString Inserted = QStringLiteral(" 595x842");

// Folder entries other than the full-disk filler: a temporary file left
// behind would show up here.
QStringList entries(const QString& folder)
{
    // Hidden takes in names that begin with a dot and System takes in pipes and other special
    // entries. Without the two flags a leftover temporary file of that sort would not be listed
    // and the callers' checks would pass.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral(".filler"));
    return names;
}

// A 40 x 30 image, red with a transparent right half, in a format.
QString writeRedImage(const QTemporaryDir& dir, const QString& name, const char* format)
{
    // ARGB32 has an alpha channel, which setPixelColor needs below to make a pixel transparent.
    // The fill colour is opaque.
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(QColor(220, 0, 0));
    // The JPEG and TIFF images stay red all over, and the caller expects that of their right half.
    if (QByteArray(format) == "png") {
        for (int y = 0; y < image.height(); ++y) {
            // Columns 20 to 39 of 40. Drawn 200 points wide, each column takes 5 points, so the
            // clear part begins 100 points from the image's left edge.
            for (int x = image.width() / 2; x < image.width(); ++x)
                image.setPixelColor(x, y, Qt::transparent);
        }
    }
    const QString path = dir.filePath(name);
    // An empty path tells the caller that the image could not be saved, for example because Qt has
    // no plugin to write that format.
    return image.save(path, format) ? path : QString();
}

// An outline of one entry, `title`, pointing at the first page.
QByteArray pdfWithBookmark(const QByteArray& title, const QByteArray& word)
{
    // The objects are numbered from 1 in list order and refer to each other by those numbers: 1
    // catalog, 2 page tree, 3 page, 4 contents, 5 font, 6 outline, 7 its entry. Adding or moving
    // an object means changing the references too. The title goes between the parentheses as it
    // is, so a parenthesis or backslash in it would have to be escaped by the caller.
    return assemblePdf({"<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>",
                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", rawPage(2, 4, 5), rawContents(word),
                        helveticaObject(), "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>",
                        "<< /Title (" + title + ") /Parent 6 0 R /Dest [3 0 R /Fit] >>"});
}

// The top-level entries of a PDF's outline as qpdf reads them: "title@page"
// (pages from 1).
QStringList bookmarks(const QString& path)
{
    // The outline is read by a program other than the library under test, so a mistake shared by
    // its reading and writing code cannot hide. The qpdf command must be on the path.
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), QStringLiteral("--json-key=outlines"), path});
    // A program that does not start, takes over a minute or exits with anything but 0 ends here;
    // qpdf also exits with a code other than 0 for mere warnings. The marker returned differs from
    // the lists the tests expect, so the comparison fails and shows the cause.
    if (!qpdf.waitForFinished(60000) || qpdf.exitCode() != 0)
        return {QStringLiteral("<qpdf failed>")};
    QStringList entries;
    // Output that is not JSON, or has no "outlines" key, gives an empty array and so an empty
    // list, the same as a PDF without bookmarks.
    const QJsonArray outlines = QJsonDocument::fromJson(qpdf.readAllStandardOutput()).object().value(u"outlines").toArray();
    // Entries nested below these are not visited.
    for (const QJsonValue& entry : outlines) {
        const QJsonObject item = entry.toObject();
        // A destination that is missing or null turns into page 0, which no real page has.
        entries << QStringLiteral("%1@%2").arg(item.value(u"title").toString()).arg(item.value(u"destpageposfrom1").toInt());
    }
    return entries;
}

} // namespace

// The macro has to stand at global scope, outside the unnamed namespace. It makes the type known
// to Qt's meta-type system, which addColumn and QFETCH use to carry the edits from the data
// functions to the tests.
Q_DECLARE_METATYPE(PdfEdit)
Q_DECLARE_METATYPE(PdfMetadataValues)

class TestPdfPages : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Gives a freshly written fixture at the same path for the same name, so a test or row does
    // not see what an earlier one did to the file. The file stays in the shared folder until the
    // test removes it or the folder goes.
    QString threePagePdf(const QString& name = QStringLiteral("atto.pdf"))
    {
        const QString path = dir.filePath(name);
        // The old file goes first, so the edited copy of an earlier row cannot pass for a new
        // fixture.
        QFile::remove(path);
        // QVERIFY returns without a value when it fails, so it cannot be used in a function that
        // returns a QString. A fixture that cannot be written ends the whole program instead.
        if (!writeFixturePdf(path, threePages()))
            qFatal("fixture PDF not written");
        return path;
    }

private slots:
    // Qt Test runs this before the other slots and skips them if it fails. The last comparison
    // proves that the fixture and its reader agree with the constants above, on which the later
    // expectations rest.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(podofoAvailable());
        QCOMPARE(pdfPages(threePagePdf()), (QStringList{One, Two, Three}));
    }

    void pageCount()
    {
        QString error;
        // A count that succeeds must leave the error string untouched or empty, as the next line
        // checks.
        QCOMPARE(podofoPageCount(threePagePdf(), &error), 3);
        QVERIFY(error.isEmpty());
    }

    // Each command's effect on the pages, as a reader sees them.
    void editsChangeThePages_data()
    {
        // An edit is stored as a function of a path and an error pointer, so one test body can run
        // every command. The fixed arguments, such as the page number, are written inside each
        // lambda.
        QTest::addColumn<PdfEdit>("edit");
        QTest::addColumn<QStringList>("pages");
        // Taking the edit as a PdfEdit turns each lambda into that type before it is streamed.
        // Streaming the lambda itself would not match the column's type.
        const auto row = [](const char* name, PdfEdit edit, const QStringList& pages) {
            QTest::newRow(name) << edit << pages;
        };
        using E = QString*;
        // The number is the place the new page takes, not the page it follows: 1 puts it before
        // Uno, and 2 between Uno and Due.
        row("insert first", [](const QString& p, E e) { return podofoInsertPage(p, 1, e); },
            {Inserted, One, Two, Three});
        row("insert second", [](const QString& p, E e) { return podofoInsertPage(p, 2, e); },
            {One, Inserted, Two, Three});
        row("insert last", [](const QString& p, E e) { return podofoInsertPage(p, 3, e); },
            {One, Two, Inserted, Three});
        // One past the last page is a valid place to insert, and the way to append. The same
        // number is refused as a page to delete or rotate.
        row("insert after the end", [](const QString& p, E e) { return podofoInsertPage(p, 4, e); },
            {One, Two, Three, Inserted});
        row("delete first", [](const QString& p, E e) { return podofoDeletePage(p, 1, e); }, {Two, Three});
        row("delete middle", [](const QString& p, E e) { return podofoDeletePage(p, 2, e); }, {One, Three});
        row("delete last", [](const QString& p, E e) { return podofoDeletePage(p, 3, e); }, {One, Two});
        // A quarter turn swaps the size, 420x595 to 595x420, and the word is still read in its
        // normal order.
        row("rotate 90", [](const QString& p, E e) { return podofoRotatePage(p, 2, 90, e); },
            {One, QStringLiteral("Due 595x420"), Three});
        // Upside down, the reader takes the word from right to left.
        row("rotate 180 keeps the size", [](const QString& p, E e) { return podofoRotatePage(p, 1, 180, e); },
            {QStringLiteral("onU 595x842"), Two, Three});
        // Negative angles are accepted. The size swaps as it does for +90.
        row("rotate -90", [](const QString& p, E e) { return podofoRotatePage(p, 3, -90, e); },
            {One, Two, QStringLiteral("Tre 792x612")});
        // A full turn is a valid request that succeeds and leaves the page looking as before.
        row("rotate 360", [](const QString& p, E e) { return podofoRotatePage(p, 3, 360, e); }, {One, Two, Three});
        // The second number is where the page ends up once it has been taken out: Uno goes to
        // place 3, and Due and Tre each move up by one.
        row("move first to last", [](const QString& p, E e) { return podofoMovePage(p, 1, 3, e); },
            {Two, Three, One});
        row("move last to first", [](const QString& p, E e) { return podofoMovePage(p, 3, 1, e); },
            {Three, One, Two});
        // This row tells the two ways of counting the target apart. If 2 meant "before the present
        // page 2", Uno would stay where it is; as a final place it gives Due, Uno, Tre.
        row("move first to second", [](const QString& p, E e) { return podofoMovePage(p, 1, 2, e); },
            {Two, One, Three});
        // Moving a page to its own place counts as success, not as a bad argument.
        row("move onto itself", [](const QString& p, E e) { return podofoMovePage(p, 2, 2, e); }, {One, Two, Three});
        // The same path is read from and written to. Three pages become six, so the pages to
        // append must be those the file had at the start.
        row("merge itself", [](const QString& p, E e) { return podofoMergePdf(p, p, e); },
            {One, Two, Three, One, Two, Three});
        // The fields are page, x, y, font size and text. The stamp is real text, so the reader
        // finds it after the page's own word.
        row("stamp text", [](const QString& p, E e) {
                return podofoAddText(p, PdfTextOverlay{2, 100, 200, 12, QStringLiteral("Approvato")}, e);
            },
            {One, QStringLiteral("Due Approvato 420x595"), Three});
        // The euro sign is not in Latin-1 but can be written, unlike the Greek and Chinese letters
        // that badArgumentsLeaveTheFile expects to be refused.
        row("stamp accented text", [](const QString& p, E e) {
                return podofoAddText(p, PdfTextOverlay{3, 300, 100, 30, QStringLiteral("Città € è")}, e);
            },
            {One, Two, QStringLiteral("Tre Città € è 612x792")});
        // The fields are title, author, subject and keywords, in the order metadataIsWritten reads
        // them back.
        row("metadata leaves the pages", [](const QString& p, E e) {
                return podofoSetMetadata(p, PdfMetadataValues{"T", "A", "S", "K"}, e);
            },
            {One, Two, Three});
    }

    // Each row is checked from three sides: Qt PDF for words, sizes and order, the library's own
    // count, and qpdf for the soundness of the file. The last check needs the shared folder to
    // hold just the one fixture, so a test that runs before this one must remove any other file it
    // puts there.
    void editsChangeThePages()
    {
        QFETCH(PdfEdit, edit);
        QFETCH(QStringList, pages);
        // Each row writes the fixture anew, so the rows do not depend on their order.
        const QString pdf = threePagePdf();
        QString error;
        // The edit runs first and QVERIFY2 shows its error text as the reason if it returns false.
        QVERIFY2(edit(pdf, &error), qPrintable(error));
        QVERIFY(error.isEmpty());
        QCOMPARE(pdfPages(pdf), pages);
        // A null error pointer is allowed, also on success.
        QCOMPARE(podofoPageCount(pdf, nullptr), pages.size());
        QCOMPARE(qpdfCheckProblems(pdf), QString());
        // Nothing is left beside the file.
        QVERIFY2(entries(dir.path()).size() == 1, qPrintable(entries(dir.path()).join(QLatin1Char(' '))));
    }

    // Two turns add up; a turned page keeps its words.
    void rotationsAddUp()
    {
        // The angle given is added to the page's present rotation and does not replace it. The
        // same call four times goes through 90, 180, 270 and 360 degrees.
        const QString pdf = threePagePdf();
        QVERIFY(podofoRotatePage(pdf, 1, 90, nullptr));
        QVERIFY(podofoRotatePage(pdf, 1, 90, nullptr));
        // After two turns the page is upside down: the size is the first one again and the word is
        // read backwards.
        QCOMPARE(pdfPages(pdf).value(0), QStringLiteral("onU 595x842"));
        QVERIFY(podofoRotatePage(pdf, 1, 90, nullptr));
        // At 270 degrees the sides are swapped, and the word reads forwards again.
        QCOMPARE(pdfPages(pdf).value(0), QStringLiteral("Uno 842x595"));
        QVERIFY(podofoRotatePage(pdf, 1, 90, nullptr));
        // The fourth turn must bring back the starting look. The whole list is compared, which
        // also shows that the other two pages were not turned along.
        QCOMPARE(pdfPages(pdf), (QStringList{One, Two, Three}));
    }

    // x and y are points from the page's bottom-left corner, whatever the
    // page's own content left its drawing state in; the size is the font's.
    void textStandsWhereAsked_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("size");
        // One row is near the bottom left and the other near the top right, on pages of different
        // heights, so a y measured from the wrong edge or from another page's height would miss.
        QTest::newRow("A4 low left") << 1 << 72.0 << 100.0 << 12.0;
        // At 36 points the word is about 80 points wide, so from x 250 it ends near 330, inside
        // the page's 420.
        QTest::newRow("A5 top right, large") << 2 << 250.0 << 500.0 << 36.0;
    }

    void textStandsWhereAsked()
    {
        QFETCH(int, page);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, size);
        const QString pdf = threePagePdf();
        QVERIFY(podofoAddText(pdf, PdfTextOverlay{page, x, y, size, QStringLiteral("Visto")}, nullptr));
        // The editing functions count pages from 1 and this reader's helper counts from 0.
        const QRectF box = pdfWordBox(pdf, page - 1, QStringLiteral("Visto"));
        QVERIFY(!box.isNull());
        // The box is measured downwards from the top of the page, while y goes up from the bottom.
        // On the 595-point page y 500 therefore lies 95 points below the top.
        const double height = threePages()[page - 1].points.height();
        // The place and size found, printed if one of the checks below fails.
        const QString where = QStringLiteral("%1,%2 %3x%4").arg(box.left()).arg(box.top()).arg(box.width()).arg(
            box.height());
        // The two points of slack leave room for the small gap that a font puts before its first
        // letter.
        QVERIFY2(qAbs(box.left() - x) < 2.0, qPrintable(where));
        // The baseline is y: the letters stand above it.
        QVERIFY2(qAbs(box.bottom() - (height - y)) < size * 0.3, qPrintable(where));
        // The height of the letters depends on the font but stays within these bounds: for size
        // 36, between 18 and 43.2 points. A scale left over from the page's own content would push
        // the box out of them.
        QVERIFY2(box.height() > size * 0.5 && box.height() < size * 1.2, qPrintable(where));
    }

    // An image is drawn at x, y with the given size in points; a PNG's
    // transparent part lets the page show through.
    void imageIsStampedAtItsPlace_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("png with transparency") << "png";
        QTest::newRow("jpeg") << "jpeg";
        QTest::newRow("tiff") << "tiff";
    }

    void imageIsStampedAtItsPlace()
    {
        QFETCH(QString, format);
        // The file's extension and the format it is written in are the same word, so name and
        // content agree.
        const QString image = writeRedImage(dir, QStringLiteral("timbro.") + format, format.toLatin1().constData());
        QVERIFY(!image.isEmpty());
        const QString pdf = threePagePdf();
        QString error;
        // The fields are page, x, y, width, height and the path of the image. The point x, y is
        // the image's bottom-left corner.
        QVERIFY2(podofoAddImage(pdf, PdfImageOverlay{1, 50, 500, 200, 150, image}, &error), qPrintable(error));
        // The image goes before the PDF is opened, so the picture seen below can come from nowhere
        // but the PDF.
        QFile::remove(image);

        QPdfDocument document;
        QCOMPARE(document.load(pdf), QPdfDocument::Error::None);
        QCOMPARE(document.pageCount(), 3);
        // Rendered at one pixel per point: the image covers x 50..250 and,
        // from the top, 842 - 650 .. 842 - 500.
        const QImage rendered = document.render(0, QSize(595, 842));
        // The source colour is 220, 0, 0. The limits leave room for JPEG loss and for smoothing,
        // yet white paper fails them because its green and blue are high.
        const auto isRed = [&](int x, int y) {
            const QColor c = rendered.pixelColor(x, y);
            return c.red() > 180 && c.green() < 60 && c.blue() < 60;
        };
        // Ten points inside the left and top edges. Together with the next point, ten above the
        // bottom edge and ten left of the middle at x 150, it lies in the half that is red in
        // every format.
        QVERIFY(isRed(60, 842 - 640));
        QVERIFY(isRed(140, 842 - 510));
        QVERIFY(!isRed(40, 842 - 580));   // left of it
        QVERIFY(!isRed(100, 842 - 660));  // above it
        QVERIFY(!isRed(100, 842 - 490));  // below it
        // x 240 is 190 of 200 points into the image, which is column 38 of 40. In the PNG that
        // column is transparent and the paper shows; the other formats have red there.
        QCOMPARE(isRed(240, 842 - 580), format != QLatin1String("png"));
    }

    void metadataIsWritten_data()
    {
        QTest::addColumn<PdfMetadataValues>("values");
        QTest::newRow("plain") << PdfMetadataValues{"Bilancio", "Mario Rossi", "Conti 2026", "bilancio, conti"};
        // The last field has characters that no single-byte PDF encoding holds, so this row fails
        // if text is written in one byte per character.
        QTest::newRow("accents and symbols") << PdfMetadataValues{"Perché è così", "Zoë Ñúñez", "€ 100 — ok",
                                                                  "città; 東京"};
        // Empty values are written too: they must replace what the file had.
        QTest::newRow("empty fields") << PdfMetadataValues{"", "", "", ""};
    }

    void metadataIsWritten()
    {
        QFETCH(PdfMetadataValues, values);
        const QString pdf = threePagePdf();
        // The four fields are filled with another text first. Without this the row of empty fields
        // would pass even if empty values were ignored, because the fields might have been empty
        // from the start.
        QVERIFY(podofoSetMetadata(pdf, PdfMetadataValues{"vecchio", "vecchio", "vecchio", "vecchio"}, nullptr));
        QString error;
        QVERIFY2(podofoSetMetadata(pdf, values, &error), qPrintable(error));
        // The helper's list has the order title, author, subject, keywords, so the values must be
        // listed the same way.
        QCOMPARE(pdfInformation(pdf), (QStringList{values.title, values.author, values.subject, values.keywords}));
        QCOMPARE(pdfPages(pdf), (QStringList{One, Two, Three}));
    }

    // The other PDF's pages come after the last page, in their order.
    void mergeAppendsTheOtherPages()
    {
        const QString pdf = threePagePdf();
        const QString other = dir.filePath(QStringLiteral("allegato.pdf"));
        // Words and sizes that the first file does not have, so an appended page cannot be taken
        // for one of its own.
        QVERIFY(writeFixturePdf(other, {{QSizeF(300, 300), QStringLiteral("Quattro")},
                                        {QSizeF(400, 200), QStringLiteral("Cinque")}}));
        // Kept to show, after the merge, that the second file is read and not rewritten.
        const QByteArray otherBytes = fixtureBytes(other);
        QString error;
        QVERIFY2(podofoMergePdf(pdf, other, &error), qPrintable(error));
        QCOMPARE(pdfPages(pdf), (QStringList{One, Two, Three, QStringLiteral("Quattro 300x300"),
                                             QStringLiteral("Cinque 400x200")}));
        QCOMPARE(fixtureBytes(other), otherBytes);
        QFile::remove(other);
    }

    // A PDF whose owner password limits what may be done, but that opens
    // without a password, is changed and stays encrypted.
    void ownerPasswordPdfIsEdited()
    {
        const QString plain = threePagePdf(QStringLiteral("chiaro.pdf"));
        const QString pdf = dir.filePath(QStringLiteral("limitato.pdf"));
        QVERIFY(writeEncryptedCopy(plain, pdf, std::string()));
        QFile::remove(plain);
        QString error;
        // Deleting a page means reading the encrypted objects and writing them again, so both
        // directions are tried.
        QVERIFY2(podofoDeletePage(pdf, 1, &error), qPrintable(error));
        QCOMPARE(pdfPages(pdf), (QStringList{Two, Three}));
        // The entry that points to the encryption settings is itself not encrypted, so it can be
        // looked for in the raw bytes. If the edit had saved the file in the clear it would be
        // gone.
        QVERIFY(fixtureBytes(pdf).contains("/Encrypt"));
        QFile::remove(pdf);
    }

    // Wrong pages and arguments are refused with a reason; the file is not
    // rewritten.
    void badArgumentsLeaveTheFile_data()
    {
        QTest::addColumn<PdfEdit>("edit");
        QTest::addColumn<QString>("reason");
        // The reasons are fragments, compared with contains, so a row names just the part that
        // tells its refusal from the others. They hold accented letters, hence fromUtf8.
        const auto row = [](const char* name, PdfEdit edit, const char* reason) {
            QTest::newRow(name) << edit << QString::fromUtf8(reason);
        };
        using E = QString*;
        const QString page4 = QStringLiteral("La pagina 4 non esiste: il PDF ha 3 pagine.");
        // With three pages the valid places are 1 to 4. The rows 0 and 5 stand just outside both
        // ends.
        row("insert at 0", [](const QString& p, E e) { return podofoInsertPage(p, 0, e); }, "da 1 a 4");
        row("insert at 5", [](const QString& p, E e) { return podofoInsertPage(p, 5, e); }, "da 1 a 4");
        row("delete 0", [](const QString& p, E e) { return podofoDeletePage(p, 0, e); }, "La pagina 0 non esiste");
        row("delete 4", [](const QString& p, E e) { return podofoDeletePage(p, 4, e); }, "La pagina 4 non esiste");
        row("rotate 4", [](const QString& p, E e) { return podofoRotatePage(p, 4, 90, e); }, "La pagina 4 non esiste");
        row("rotate by 45", [](const QString& p, E e) { return podofoRotatePage(p, 1, 45, e); }, "multiplo di 90");
        row("move from 4", [](const QString& p, E e) { return podofoMovePage(p, 4, 1, e); }, "La pagina 4 non esiste");
        // The target of a move is checked like its source, and the message names the number that
        // is wrong.
        row("move to 0", [](const QString& p, E e) { return podofoMovePage(p, 1, 0, e); }, "La pagina 0 non esiste");
        row("text on page 4", [](const QString& p, E e) {
                return podofoAddText(p, PdfTextOverlay{4, 0, 0, 12, QStringLiteral("x")}, e);
            }, "La pagina 4 non esiste");
        row("empty text", [](const QString& p, E e) { return podofoAddText(p, PdfTextOverlay{1, 0, 0, 12, {}}, e); },
            "Non c'è testo");
        // The message lists just the characters that cannot be written, in the order of the text
        // and without the letters between them: "Ωmega 東" gives Ω and 東.
        row("text Helvetica cannot write", [](const QString& p, E e) {
                return podofoAddText(p, PdfTextOverlay{1, 0, 0, 12, QStringLiteral("Ωmega 東")}, e);
            }, "questi caratteri: Ω東");
        row("font size zero", [](const QString& p, E e) {
                return podofoAddText(p, PdfTextOverlay{1, 0, 0, 0, QStringLiteral("x")}, e);
            }, "dimensione del carattere");
        // A value that is not a number makes every ordinary comparison false, so a check such as
        // "less than zero" would let it through. It has to be refused by a test of its own.
        row("position not a number", [](const QString& p, E e) {
                return podofoAddText(p, PdfTextOverlay{1, qQNaN(), 0, 12, QStringLiteral("x")}, e);
            }, "Posizione non valida");
        // The image itself is good, so the page number is the one thing wrong here. The lambda
        // takes `this` for the shared folder.
        row("image on page 4", [this](const QString& p, E e) {
                const QString image = writeRedImage(dir, QStringLiteral("p4.png"), "png");
                return podofoAddImage(p, PdfImageOverlay{4, 50, 500, 200, 150, image}, e);
            }, "La pagina 4 non esiste");
        row("image of no size", [this](const QString& p, E e) {
                const QString image = writeRedImage(dir, QStringLiteral("zero.png"), "png");
                return podofoAddImage(p, PdfImageOverlay{1, 50, 500, 0, 150, image}, e);
            }, "dimensioni dell'immagine non valide");
        row("image missing", [this](const QString& p, E e) {
                return podofoAddImage(p, PdfImageOverlay{1, 50, 500, 200, 150, dir.filePath("manca.png")}, e);
            }, "Impossibile leggere manca.png");
        // The name ends in .png but the content is plain text: what counts is the content.
        row("image not an image", [this](const QString& p, E e) {
                const QString image = writeTestFile(dir, QStringLiteral("finto.png"), "non sono un'immagine");
                return podofoAddImage(p, PdfImageOverlay{1, 50, 500, 200, 150, image}, e);
            }, "finto.png non è un'immagine PNG, JPEG o TIFF.");
        // Half of the file keeps the PNG signature, so it is recognised as an image and fails
        // later, when it is decoded. That is why the reason differs from the row above.
        row("image truncated", [this](const QString& p, E e) {
                const QString whole = writeRedImage(dir, QStringLiteral("tronca.png"), "png");
                QFile file(whole);
                // Opening with WriteOnly would empty the file before it could be halved.
                file.open(QIODevice::ReadWrite);
                file.resize(file.size() / 2);
                // The file is closed before the edit, so the library reads the shortened file from
                // disk.
                file.close();
                return podofoAddImage(p, PdfImageOverlay{1, 50, 500, 200, 150, whole}, e);
            }, "L'immagine tronca.png non è leggibile");
        row("image is a folder", [this](const QString& p, E e) {
                return podofoAddImage(p, PdfImageOverlay{1, 50, 500, 200, 150, dir.path()}, e);
            }, NotRegular);
        // The first two deletions succeed and leave Tre alone; the third is the one refused. The
        // && stops at the first failure, so the error is the one of that call.
        row("delete the only page", [](const QString& p, E e) {
                return podofoDeletePage(p, 1, e) && podofoDeletePage(p, 1, e) && podofoDeletePage(p, 1, e);
            }, "L'unica pagina del PDF non può essere eliminata.");
    }

    void badArgumentsLeaveTheFile()
    {
        QFETCH(PdfEdit, edit);
        QFETCH(QString, reason);
        const QString pdf = threePagePdf();
        // In this row the file does change, by two successful deletions, so it cannot be compared
        // byte for byte with the original.
        const bool lastPageRow = QByteArray(QTest::currentDataTag()) == "delete the only page";
        const QByteArray original = fixtureBytes(pdf);
        QString error;
        QVERIFY(!edit(pdf, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        // The refused third deletion must leave the page that the first two left.
        if (lastPageRow)
            QCOMPARE(pdfPages(pdf), QStringList{Three});
        else
            QCOMPARE(fixtureBytes(pdf), original);
        // For the row that deletes pages the file now has one page, so its very first deletion is
        // refused.
        QVERIFY(!edit(pdf, nullptr));  // no error pointer: the same refusal
    }

    // Files that are no good PDF: every function refuses them with a reason
    // naming the file and leaves them byte for byte.
    void unreadableInputsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");   // empty name below: a special file
        QTest::addColumn<QString>("special");
        QTest::addColumn<QString>("reason");
        // A good PDF that is cut short or altered for some of the rows. It is removed at the end
        // of this function, since the rows carry their own copies of the bytes.
        const QString pdf = threePagePdf(QStringLiteral("fonte.pdf"));
        const QByteArray whole = fixtureBytes(pdf);
        QTest::newRow("empty") << QByteArray() << "" << "è vuoto";
        QTest::newRow("not a PDF") << QByteArray("Caro Mario,\nci vediamo domani.\n") << "" << "non è un file PDF";
        QTest::newRow("header only") << QByteArray("%PDF-1.4\n%%EOF\n") << "" << "non è leggibile o è danneggiato";
        // The header is still there, so the file passes as a PDF and must be found damaged
        // instead.
        QTest::newRow("first tenth") << whole.left(whole.size() / 10) << "" << "non è leggibile o è danneggiato";
        // Turns each " obj" into " xbj". The length stays the same, so the offsets in the file's
        // index still point at the right places and the objects there are what cannot be read. The
        // space in the search text leaves "endobj" alone.
        QByteArray noObjects = whole;
        for (qsizetype at = noObjects.indexOf(" obj"); at >= 0; at = noObjects.indexOf(" obj", at + 1))
            noObjects[at + 1] = 'x';
        QTest::newRow("objects mangled") << noObjects << "" << "non è leggibile o è danneggiato";
        QTest::newRow("missing") << QByteArray() << "missing" << "Impossibile leggere";
        QTest::newRow("folder") << QByteArray() << "folder" << NotRegular;
        QTest::newRow("pipe") << QByteArray() << "pipe" << NotRegular;
        // A value that begins with a slash is used as the path itself. Reading this device would
        // not come to an end, so it must be refused by its type before its content is read.
        QTest::newRow("device") << QByteArray() << "/dev/zero" << NotRegular;
        QTest::newRow("larger than the limit") << QByteArray() << "huge" << "è troppo grande";
        QTest::newRow("user password") << QByteArray() << "encrypted" << "è protetto da password";
        QFile::remove(pdf);
    }

    void unreadableInputsAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, special);
        QFETCH(QString, reason);
        // Each row has its own folder for the bad file, so folders and pipes with that name do not
        // get in the way of the next row.
        QTemporaryDir here;
        QString path = here.filePath(QStringLiteral("rotto.pdf"));
        if (special.isEmpty()) {
            writeTestFile(here, QStringLiteral("rotto.pdf"), bytes);
        } else if (special == QLatin1String("folder")) {
            // The folder takes the name of the PDF, so the message can be checked for the same
            // file name as in the other rows.
            QVERIFY(QDir(here.path()).mkdir(QStringLiteral("rotto.pdf")));
        } else if (special == QLatin1String("pipe")) {
            // Opening a pipe for reading waits for a writer, and here there is none. A function
            // that opened it before checking its type would hang the test.
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (special.startsWith(QLatin1Char('/'))) {
            path = special;
        } else if (special == QLatin1String("huge")) {
            // A sparse file: a start of a PDF, then nothing past the limit.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("%PDF-1.4\n");
            // Resizing sets the length without writing the bytes between, so the row needs hardly
            // any disk space. One byte above the limit is the smallest size that must be refused.
            QVERIFY(file.resize(MaximumPdfFileBytes + 1));
        } else if (special == QLatin1String("encrypted")) {
            const QString plain = dir.filePath(QStringLiteral("da-cifrare.pdf"));
            QVERIFY(writeFixturePdf(plain, threePages()));
            QVERIFY(writeEncryptedCopy(plain, path, "segreto"));
            QFile::remove(plain);
        }
        const QFileInfo before(path);
        // The content is kept just for ordinary files below 1 MiB. Reading the pipe would wait and
        // the device has no end, and the oversized file would fill memory for nothing. An empty
        // value here means that the comparison below is skipped.
        const QByteArray original = before.isFile() && before.size() < 1024 * 1024 ? fixtureBytes(path) : QByteArray();
        // A good file, used first as the one to merge from and later as the one to merge into.
        const QString other = dir.filePath(QStringLiteral("altro.pdf"));
        QVERIFY(writeFixturePdf(other, threePages()));

        // Every argument is valid for a three-page PDF, so a refusal must be about the file. The
        // count is made to look like an edit: a failed count is 0 and gives false.
        const std::pair<const char*, PdfEdit> edits[] = {
            {"count", [](const QString& p, QString* e) { return podofoPageCount(p, e) > 0; }},
            {"text", [](const QString& p, QString* e) { return podofoAddText(p, {1, 10, 10, 12, "x"}, e); }},
            {"image", [this](const QString& p, QString* e) {
                 // The image is a good one and is written again at each call, into the shared
                 // folder and not beside the bad PDF.
                 return podofoAddImage(p, {1, 10, 10, 20, 20, writeRedImage(dir, "i.png", "png")}, e);
             }},
            {"insert", [](const QString& p, QString* e) { return podofoInsertPage(p, 1, e); }},
            {"delete", [](const QString& p, QString* e) { return podofoDeletePage(p, 1, e); }},
            {"rotate", [](const QString& p, QString* e) { return podofoRotatePage(p, 1, 90, e); }},
            {"move", [](const QString& p, QString* e) { return podofoMovePage(p, 1, 1, e); }},
            {"merge into it", [&other](const QString& p, QString* e) { return podofoMergePdf(p, other, e); }},
            {"metadata", [](const QString& p, QString* e) { return podofoSetMetadata(p, {"T", "A", "S", "K"}, e); }},
        };
        for (const auto& [name, edit] : edits) {
            QString error;
            QVERIFY2(!edit(path, &error), name);
            QVERIFY2(error.contains(reason), qPrintable(QStringLiteral("%1: %2").arg(name, error)));
            // The device row keeps its own path, so its message cannot have the usual file name.
            if (!path.startsWith(QLatin1String("/dev/")))
                QVERIFY2(error.contains(QLatin1String("rotto.pdf")), qPrintable(error));
            // The comparison runs after each edit and not once at the end, so a failure belongs to
            // the edit that caused it.
            if (!original.isEmpty())
                QCOMPARE(fixtureBytes(path), original);
        }
        QCOMPARE(podofoPageCount(path, nullptr), 0);

        // Merging it into a good PDF fails with a reason about it.
        QString error;
        // The roles change: now the good file is the one that would be written, and it must stay
        // as it was when the other cannot be read.
        const QByteArray good = fixtureBytes(other);
        QVERIFY(!podofoMergePdf(other, path, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QCOMPARE(fixtureBytes(other), good);
        QFile::remove(other);
        QFile::remove(dir.filePath(QStringLiteral("i.png")));
    }

    // Bytes changed here and there in a good PDF: each edit either succeeds
    // with a PDF Qt PDF reads, or fails and leaves the file alone. Never a
    // crash or a hang.
    void mutatedInputsNeverCorruptTheFile()
    {
        const QByteArray whole = fixtureBytes(threePagePdf(QStringLiteral("sano.pdf")));
        QTemporaryDir here;
        const QString path = here.filePath(QStringLiteral("mutato.pdf"));
        for (int step = 0; step < 40; ++step) {
            // Each step starts from the good bytes, so the damage of one step does not add to the
            // next.
            QByteArray bytes = whole;
            // Deterministic spots all over the file.
            const qsizetype at = (qsizetype(step) * 7919) % bytes.size();
            // Flips one bit, a different one at each of eight steps in turn. Step 0 hits the first
            // byte and turns "%" into "$".
            bytes[at] = char(bytes[at] ^ (1 << (step % 8)));
            // At every third step 17 bytes are also cut out. What follows moves forward, so
            // offsets in the file's index no longer match. At step 0 this takes away the start of
            // the file with its header.
            if (step % 3 == 0)
                bytes.remove(at, 17);
            writeTestFile(here, QStringLiteral("mutato.pdf"), bytes);
            QString error;
            // Either outcome is accepted, since many changed bytes do no harm. What is checked is
            // that the outcome and the file agree.
            const bool rotated = podofoRotatePage(path, 1, 90, &error);
            if (rotated)
                QVERIFY2(pdfPages(path).size() == 3, qPrintable(QString::number(step)));
            else
                QCOMPARE(fixtureBytes(path), bytes);
        }
    }

    // Hostile files built here, each read and edited by every function:
    // refused with the reason and left byte for byte, or edited into a file
    // qpdf finds sound; never a crash or a hang. Each row runs in a child
    // process, where a crash or a hang fails the row instead of ending this
    // program.
    void hostilePdfsAreRefusedOrEdited_data() { hostilePdfRows(); }

    void hostilePdfsAreRefusedOrEdited()
    {
        // The child runs the slot below with the same row. Both data functions use the same rows,
        // so the row's name finds the same bytes there. An empty answer means that the row passed.
        const QString problem = runRowInChild("hostilePdfInChild");
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // A row of hostilePdfsAreRefusedOrEdited, in its child process.
    void hostilePdfInChild_data() { hostilePdfRows(); }

    void hostilePdfInChild()
    {
        // Qt Test also runs this slot in the main program, where a crash would end everything.
        // There it is skipped.
        if (!inChildRow())
            QSKIP("runs in a child process of hostilePdfsAreRefusedOrEdited");
        // An empty refusal means that the edits must succeed. treeSound says whether the structure
        // check passes; a file can pass it and still be refused by the edits.
        QFETCH(QByteArray, bytes);
        QFETCH(QString, refusal);
        QFETCH(bool, treeSound);
        QTemporaryDir here;
        const QString hostile = here.filePath(QStringLiteral("ostile.pdf"));
        const QString good = here.filePath(QStringLiteral("buono.pdf"));
        QVERIFY(writeFixturePdf(good, threePages()));
        const QByteArray goodBytes = fixtureBytes(good);

        QString reason;
        // The check works on bytes in memory and opens no file, so the name for its message is
        // passed in.
        const PdfStructure structure = checkPdfStructure(bytes, QStringLiteral("ostile.pdf"), &reason);
        QCOMPARE(structure == PdfStructure::Sound, treeSound);
        if (!treeSound)
            QVERIFY2(reason.contains(refusal) && reason.contains(QLatin1String("ostile.pdf")), qPrintable(reason));

        const std::pair<const char*, PdfEdit> edits[] = {
            {"count", [](const QString& p, QString* e) { return podofoPageCount(p, e) > 0; }},
            {"rotate", [](const QString& p, QString* e) { return podofoRotatePage(p, 1, 90, e); }},
            {"text", [](const QString& p, QString* e) { return podofoAddText(p, {1, 72, 72, 12, "Visto"}, e); }},
            {"insert", [](const QString& p, QString* e) { return podofoInsertPage(p, 1, e); }},
            {"metadata", [](const QString& p, QString* e) { return podofoSetMetadata(p, {"T", "A", "S", "K"}, e); }},
            {"merge itself", [](const QString& p, QString* e) { return podofoMergePdf(p, p, e); }},
            {"merge a good one in", [&good](const QString& p, QString* e) { return podofoMergePdf(p, good, e); }},
        };
        for (const auto& [name, edit] : edits) {
            // The file is written anew for each edit, because an edit that succeeds changes it and
            // the next one must meet the hostile bytes again.
            writeTestFile(here, QStringLiteral("ostile.pdf"), bytes);
            QString error;
            const bool done = edit(hostile, &error);
            const QString where = QStringLiteral("%1: %2").arg(QLatin1String(name), error);
            const bool counting = QByteArray(name) == "count";
            // Counting needs no more than a sound page tree, so it has to succeed even for files
            // whose refusal holds for the edits.
            if (refusal.isEmpty() || (counting && treeSound)) {
                QVERIFY2(done, qPrintable(where));
                // Counting writes nothing, so the file is still the hostile input, which qpdf may
                // object to. The check makes sense just for files that an edit wrote.
                const QString problems = counting ? QString() : qpdfCheckProblems(hostile);
                QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name), problems)));
            } else {
                // A refusal must give the row's reason and name the hostile file, also when a good
                // file takes part in the merge.
                QVERIFY2(!done, name);
                QVERIFY2(error.contains(refusal) && error.contains(QLatin1String("ostile.pdf")), qPrintable(where));
            }
            if (!done)
                QCOMPARE(fixtureBytes(hostile), bytes);
        }

        // Appended to a good file, it joins it, or is refused in its own name.
        writeTestFile(here, QStringLiteral("ostile.pdf"), bytes);
        QString error;
        // Here the hostile file is the one read, so the message must name it and not the good file
        // that would be written.
        const bool merged = podofoMergePdf(good, hostile, &error);
        if (refusal.isEmpty()) {
            QVERIFY2(merged, qPrintable(error));
            // Three pages of the good file and one more: a row that expects no refusal must have
            // one page.
            QCOMPARE(pdfPages(good).size(), 4);
            QCOMPARE(qpdfCheckProblems(good), QString());
        } else {
            QVERIFY(!merged);
            QVERIFY2(error.contains(refusal) && error.contains(QLatin1String("ostile.pdf")), qPrintable(error));
            QCOMPARE(fixtureBytes(good), goodBytes);
        }
    }

    // What PoDoFo cannot read is told in the suite's own sentences, never in
    // the library's names or English texts.
    void failuresAreToldInTheSuitesWords_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("sentence");
        const QByteArray whole = manyPagesPdf(3);
        // The last "startxref" is the one a reader begins from. The two rows below keep everything
        // before it and write another offset after it.
        const qsizetype start = whole.lastIndexOf("startxref");
        const QString objects = QStringLiteral("rotto.pdf non è leggibile o è danneggiato: contiene oggetti non validi.");
        QByteArray trailerKey = whole;
        // Puts a number where the dictionary's first key should be. The trailer comes after the
        // objects and their table, so the added bytes do not move what the offsets point at.
        trailerKey.replace("trailer\n<<", "trailer\n<< 1.5");
        QTest::newRow("trailer key that is no name") << trailerKey << objects;
        QByteArray catalog = whole;
        catalog.replace("<< /Type /Catalog", "<< 5 /Catalog");
        QTest::newRow("catalog that is no dictionary") << catalog << objects;
        // Offset 0 is the file's first line, where there is no table to read.
        QTest::newRow("cross-reference table not where it says")
            << whole.left(start) + "startxref\n0\n%%EOF\n"
            << QStringLiteral("rotto.pdf non è leggibile o è danneggiato: il suo indice degli oggetti non è valido.");
        // The offset lies far behind the last byte of this small file, so reading there meets the
        // end of the file and gives another sentence.
        QTest::newRow("cross-reference table past the end")
            << whole.left(start) + "startxref\n999999\n%%EOF\n"
            << QStringLiteral("rotto.pdf non è leggibile o è danneggiato: il file finisce prima del previsto.");
    }

    void failuresAreToldInTheSuitesWords()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, sentence);
        QTemporaryDir here;
        const QString path = writeTestFile(here, QStringLiteral("rotto.pdf"), bytes);
        // One function that only reads, one that changes a page and one that changes the metadata:
        // the sentence must be the same whichever meets the damage.
        const std::pair<const char*, PdfEdit> edits[] = {
            {"count", [](const QString& p, QString* e) { return podofoPageCount(p, e) > 0; }},
            {"rotate", [](const QString& p, QString* e) { return podofoRotatePage(p, 1, 90, e); }},
            {"metadata", [](const QString& p, QString* e) { return podofoSetMetadata(p, {"T", "A", "S", "K"}, e); }},
        };
        for (const auto& [name, edit] : edits) {
            QString error;
            QVERIFY2(!edit(path, &error), name);
            // The whole text is compared, not a part of it, so a library message added before or
            // after the sentence fails the test.
            QCOMPARE(error, sentence);
        }
        QCOMPARE(fixtureBytes(path), bytes);
    }

    // Appending takes one pass over each file: the other file's objects are
    // numbered after every number in use, and its pages keep what they
    // inherit from their own tree, not from the root they join.
    void mergeKeepsEveryPageAsItWas_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");   // empty: the first file into itself
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("pages");   // "<index>=<page as pdfPages shows it>"
        // The pages on both sides of the seam are looked at: index 999 is the last of the first
        // copy and 1000 the first of the second.
        QTest::newRow("1,000 pages into itself")
            << manyPagesPdf(1000) << QByteArray() << 2000
            << QStringList{"0=Pagina1 595x842", "999=Pagina1000 595x842", "1000=Pagina1 595x842",
                           "1999=Pagina1000 595x842"};
        // The first file's numbers stop at 4, then 700: the 803 objects of
        // the second must not take 700.
        QTest::newRow("numbers in use beyond the count")
            << sparselyNumberedPdf(700, "Sparso") << manyPagesPdf(400) << 401
            << QStringList{"0=Sparso 595x842", "1=Pagina1 595x842", "400=Pagina400 595x842"};
        // The page has no rotation or crop of its own and takes both from the root of its tree: a
        // 300 x 400 crop, turned by 90 degrees, shows as 400x300. Pages that joined this root and
        // took on its values would be turned and cropped too.
        const QByteArray turned =
            assemblePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                         "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 90 /CropBox [0 0 300 400] >>",
                         rawPage(2, 4, 5), rawContents("Radice1"), helveticaObject()});
        // The word "fixture" is no PDF but a sign for the test to write the usual three pages,
        // which need a path to be written to.
        QTest::newRow("the root turns and crops its own pages only")
            << turned << QByteArray("fixture") << 4
            << QStringList{"0=Radice1 400x300", "1=Uno 595x842", "2=Due 420x595", "3=Tre 612x792"};
    }

    void mergeKeepsEveryPageAsItWas()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(int, count);
        QFETCH(QStringList, pages);
        QTemporaryDir here;
        const QString pdf = writeTestFile(here, QStringLiteral("primo.pdf"), first);
        // With no second file the path stays the same, and the file is merged into itself.
        QString other = pdf;
        if (second == "fixture") {
            other = here.filePath(QStringLiteral("secondo.pdf"));
            QVERIFY(writeFixturePdf(other, threePages()));
        } else if (!second.isEmpty()) {
            other = writeTestFile(here, QStringLiteral("secondo.pdf"), second);
        }
        QString error;
        QVERIFY2(podofoMergePdf(pdf, other, &error), qPrintable(error));
        QCOMPARE(podofoPageCount(pdf, nullptr), count);
        const QStringList shown = pdfPages(pdf);
        // The sizes are compared before the pages, so a wrong number of pages is reported as such.
        QCOMPARE(shown.size(), count);
        for (const QString& page : pages) {
            // The part before the first "=" is the index from 0 and what follows it is the page.
            // An index past the end gives an empty string and so a failed comparison, not a crash.
            const int index = page.section(QLatin1Char('='), 0, 0).toInt();
            QCOMPARE(shown.value(index), page.section(QLatin1Char('='), 1));
        }
        QCOMPARE(qpdfCheckProblems(pdf), QString());
    }

    // The other file's bookmarks follow the file's own.
    void mergeKeepsBothOutlines()
    {
        QTemporaryDir here;
        // The two files use the same object numbers, 1 to 7, so the merge has to renumber the
        // second file's outline together with its links to page and parent.
        const QString pdf = writeTestFile(here, QStringLiteral("primo.pdf"), pdfWithBookmark("Capitolo A", "Primo"));
        const QString other =
            writeTestFile(here, QStringLiteral("secondo.pdf"), pdfWithBookmark("Capitolo B", "Secondo"));
        QString error;
        QVERIFY2(podofoMergePdf(pdf, other, &error), qPrintable(error));
        QCOMPARE(pdfPages(pdf), (QStringList{"Primo 595x842", "Secondo 595x842"}));
        // The second bookmark pointed at page 1 of its own file. That page is now the second, and
        // the bookmark must have moved with it.
        QCOMPARE(bookmarks(pdf), (QStringList{"Capitolo A@1", "Capitolo B@2"}));
        QCOMPARE(qpdfCheckProblems(pdf), QString());
        // Into a file without bookmarks they come whole.
        const QString plain = here.filePath(QStringLiteral("semplice.pdf"));
        // The fixture has no outline, so the merge cannot hang the entries on an existing one.
        QVERIFY(writeFixturePdf(plain, threePages()));
        QVERIFY2(podofoMergePdf(plain, other, &error), qPrintable(error));
        // The bookmarked page comes after the fixture's three, hence page 4.
        QCOMPARE(bookmarks(plain), QStringList{"Capitolo B@4"});
    }

    // The four fields as the file has them; empty when it has none.
    void metadataIsReadBack()
    {
        const QString pdf = threePagePdf();
        // Filled beforehand, so an empty author below shows that the field was set and not merely
        // left alone.
        PdfMetadataValues values{"x", "x", "x", "x"};
        QString error;
        QVERIFY2(podofoMetadata(pdf, &values, &error), qPrintable(error));
        QCOMPARE(values.author, QString());
        const PdfMetadataValues written{"Perché è così", "Zoë Ñúñez", "€ 100 — ok", "città; 東京"};
        QVERIFY(podofoSetMetadata(pdf, written, nullptr));
        // The same struct is used again, so the values of the first reading must be replaced.
        QVERIFY(podofoMetadata(pdf, &values, &error));
        QCOMPARE((QStringList{values.title, values.author, values.subject, values.keywords}),
                 (QStringList{written.title, written.author, written.subject, written.keywords}));
        // A file that does not exist is a failure with a reason, not four empty fields.
        QVERIFY(!podofoMetadata(dir.filePath(QStringLiteral("manca.pdf")), &values, &error));
        QVERIFY2(error.contains(QLatin1String("manca.pdf")), qPrintable(error));
    }

    // A field given as the file has it is not written again: a title kept
    // in the file's own single-byte encoding stays in it.
    void metadataLeavesUnchangedFieldsAsStored()
    {
        // "\\340" reaches the PDF as \340, the octal form of byte E0, which is "à" in PDF's
        // single-byte encoding. The last object is number 6 and holds the fields.
        const QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  rawPage(2, 4, 5), rawContents("Pagina"), helveticaObject(),
                                  "<< /Title (Citt\\340 vecchia) /Author (Anna) >>"};
        QByteArray pdf = assemblePdf(objects);
        // The trailer is made to point at object 6; without this the fields would not be found.
        // The trailer follows the table of offsets, so the longer text moves no object.
        pdf.replace("/Root 1 0 R", "/Root 1 0 R /Info 6 0 R");
        QTemporaryDir here;
        const QString path = writeTestFile(here, QStringLiteral("info.pdf"), pdf);
        PdfMetadataValues values;
        QVERIFY(podofoMetadata(path, &values, nullptr));
        QCOMPARE(values.title, QStringLiteral("Città vecchia"));
        // One field changes and the other three go back as they were read. The title must then
        // keep its stored bytes while the author is written.
        values.author = QStringLiteral("Bruno");
        QString error;
        QVERIFY2(podofoSetMetadata(path, values, &error), qPrintable(error));
        QCOMPARE(pdfInformation(path), (QStringList{"Città vecchia", "Bruno", "", ""}));
        // PoDoFo writes the bytes of a single-byte string as they are.
        QVERIFY(fixtureBytes(path).contains(QByteArray("/Title(Citt\xe0 vecchia)")));
    }

    // The in-place edits on a full disk: each fails with the system's reason
    // and the old file stays whole, with nothing left beside it.
    void fullDiskKeepsThePdf_data()
    {
        // These columns come first, and newFullDiskRow fills them. The edit is streamed after it,
        // so its column has to be added last.
        addFullDiskColumns();
        QTest::addColumn<PdfEdit>("edit");
        using E = QString*;
        const std::pair<const char*, PdfEdit> edits[] = {
            {"text", [](const QString& p, E e) { return podofoAddText(p, {1, 10, 10, 12, "Visto"}, e); }},
            {"insert", [](const QString& p, E e) { return podofoInsertPage(p, 2, e); }},
            {"delete", [](const QString& p, E e) { return podofoDeletePage(p, 2, e); }},
            {"rotate", [](const QString& p, E e) { return podofoRotatePage(p, 2, 90, e); }},
            {"move", [](const QString& p, E e) { return podofoMovePage(p, 1, 3, e); }},
            {"merge", [](const QString& p, E e) { return podofoMergePdf(p, p, e); }},
            {"metadata", [](const QString& p, E e) { return podofoSetMetadata(p, {"T", "A", "S", "K"}, e); }},
        };
        // Each edit gets two rows, one on a full file system and one under a limit on the size of
        // a file, because writing can fail in either way.
        for (const auto& [name, edit] : edits) {
            newFullDiskRow(qPrintable(QStringLiteral("tmpfs, %1").arg(QLatin1String(name))), FullDisk::Kind::Tmpfs, 0)
                << edit;
            newFullDiskRow(qPrintable(QStringLiteral("size limit, %1").arg(QLatin1String(name))),
                           FullDisk::Kind::FileSizeLimit, 1024)
                << edit;
        }
    }

    void fullDiskKeepsThePdf()
    {
        QFETCH(PdfEdit, edit);
        CORVALA_FULL_DISK_OF_ROW(disk);
        const QString pdf = disk.path() + QStringLiteral("/pratica.pdf");
        QVERIFY(writeFixturePdf(pdf, threePages()));
        const QByteArray original = fixtureBytes(pdf);
        // Under the limit of 1024 bytes a smaller file might still be written whole and the edit
        // would succeed, so the fixture must be larger for the row to mean anything.
        QVERIFY(original.size() > 1024);
        // The disk is filled after the PDF is written and its bytes are kept, so the edit is the
        // first thing that finds no room.
        QVERIFY(disk.fill());
        QString error;
        QVERIFY(!edit(pdf, &error));
        // The message opens with the suite's own sentence and the file's name; the system's reason
        // is looked for after it.
        QVERIFY2(error.startsWith(QLatin1String("Impossibile scrivere pratica.pdf")), qPrintable(error));
        QVERIFY2(error.contains(disk.noRoomMessage()), qPrintable(error));
        // The limit or filling is lifted before the file is read and the folder listed. The checks
        // then concern what the edit left.
        disk.release();
        QCOMPARE(fixtureBytes(pdf), original);
        // Writing new content beside the old file is a way to keep the old one whole, but a
        // half-written copy must not stay there.
        QCOMPARE(entries(disk.path()), QStringList{QStringLiteral("pratica.pdf")});
    }

    // A file that cannot be replaced (its folder refuses new files) is left
    // alone with the reason.
    void lockedFolderKeepsThePdf()
    {
        QTemporaryDir here;
        const QString pdf = here.filePath(QStringLiteral("bloccato.pdf"));
        QVERIFY(writeFixturePdf(pdf, threePages()));
        const QByteArray original = fixtureBytes(pdf);
        {
            // The inner block ends the lock's life before the file is compared and before the
            // temporary folder has to be deleted.
            LockedFolder locked(here.path());
            // Folder permissions do not hold back every user, root for one. There the edit would
            // succeed and prove nothing, so the test is skipped.
            if (!locked.refusesNewFiles())
                QSKIP("this file system lets every user add files");
            QString error;
            // Reading the PDF is still possible, so the failure must come from writing and be told
            // that way.
            QVERIFY(!podofoRotatePage(pdf, 1, 90, &error));
            QVERIFY2(error.startsWith(QLatin1String("Impossibile scrivere bloccato.pdf")), qPrintable(error));
        }
        QCOMPARE(fixtureBytes(pdf), original);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the code that moc makes for it is included below,
// after the class is complete. Without it the program would not link.
CORVALA_TEST_MAIN(TestPdfPages)
#include "tst_pdfpages.moc"
