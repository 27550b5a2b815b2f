/*
 * Follows pictures through their life in a page: decoded from a file, inserted, wrapped or moved
 * as floating frames, edited, saved and opened again. Sound files come from real encoders and
 * damaged ones from bytes altered by the helpers, and both go through the reader that the insert
 * command uses. The editing tests find a picture anew by its index after a command, since moving
 * or replacing it changes its place, name or frame. A temporary folder is shared by all tests, and
 * the picture written there at the start feeds the external encoders.
 */
#include "pages/imageeditdialog.h"
#include "pages/pagechart.h"
#include "pages/pageedit.h"
#include "pages/pageedit_images.h"
#include "pages/pagelayoutfile.h"
#include "app/textresources.h"
#include "tests/pages/pagemediafixture.h"
#include "tests/support/peakmemory.h"
#include "tests/support/pngcrc.h"
#include "tests/support/testenvironment.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextFrame>
#include <QtEndian>
#include <QtTest/QtTest>

#include <sys/stat.h>

using namespace corvala::test;


namespace {


// Compares red, green and blue separately and ignores alpha. A tolerance of 0 asks for equal
// colours.
bool closeTo(const QColor& a, const QColor& b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Builds a chunk that a PNG reader accepts as intact, so a refusal has to come from what the chunk
// says.
QByteArray pngChunk(const char* type, const QByteArray& data)
{
    // The length counts the data alone, while the checksum covers type and data. For the 13 bytes
    // of a header chunk the result is 4 + 4 + 13 + 4 = 25 bytes.
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    const QByteArray body = QByteArray(type) + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(corvala::test::pngCrc32(body), crc.data());
    return chunk + body + crc;
}

// A well-formed PNG header that announces a 30,000 x 30,000 picture, with a
// little compressed data after it.
QByteArray hugePngHeader()
{
    // Width and height take the first eight bytes, big-endian. The three bytes after depth and
    // colour type stay zero, the standard values for compression, filter and no interlacing.
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(30000, ihdr.data());
    qToBigEndian<quint32>(30000, ihdr.data() + 4);
    ihdr[8] = 8;  // bit depth
    ihdr[9] = 6;  // RGBA
    // The length is given for the signature so that it is copied as eight raw bytes.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr)
         + pngChunk("IDAT", QByteArray::fromHex("789c63000100000500010d0a2db4"));
}

// Encodes in memory. It is called from helpers and data slots, where a failed check could not stop
// the test that needs the bytes, so a failure ends the program.
QByteArray encodedWithQt(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        qFatal("cannot encode %s: %s", format, qPrintable(writer.errorString()));
    return bytes;
}

// A JPEG whose frame header announces 30,000 x 30,000 pixels.
QByteArray hugeJpegHeader()
{
    // Starts from a real JPEG and changes the announced size alone, so the rest of the header
    // stays valid.
    QByteArray jpeg = encodedWithQt(testPicture(16, 16, Qt::gray), "JPEG");
    // Starts after the two-byte start marker and looks for a baseline (c0) or progressive (c2)
    // frame header. Behind the marker come two bytes of length and one of precision, so the height
    // is at i + 5 and the width at i + 7. The bound i + 8 < size keeps both writes inside the
    // array.
    for (int i = 2; i + 8 < jpeg.size(); ++i) {
        if (quint8(jpeg.at(i)) == 0xff && (quint8(jpeg.at(i + 1)) == 0xc0 || quint8(jpeg.at(i + 1)) == 0xc2)) {
            qToBigEndian<quint16>(30000, jpeg.data() + i + 5);
            qToBigEndian<quint16>(30000, jpeg.data() + i + 7);
            return jpeg;
        }
    }
    // qFatal does not return, so the function needs no value here.
    qFatal("no frame header");
}

// A short first paragraph and a column of one-line ones after it.
void setShortParagraphs(QTextEdit* editor)
{
    // Thirteen paragraphs in all. The test for text beside a picture picks out the twelve that
    // start with "Riga", so the prefix matters.
    QStringList lines{QStringLiteral("Primo paragrafo, breve.")};
    for (int i = 1; i <= 12; ++i)
        lines << QStringLiteral("Riga %1").arg(i);
    editor->setPlainText(lines.join(QLatin1Char('\n')));
}

} // namespace

// The test slots share the folder and write into it under fixed names, so a row may find the file
// of the row before it.
class TestPageImages : public QObject
{
    Q_OBJECT

private:
    // Qt removes the folder with its contents when the test object is destroyed.
    QTemporaryDir dir;
    // Input for the external encoders, filled in by initTestCase.
    QString ppmPath;
    // Built with the object, before any slot runs. Decoded files are compared with it.
    QImage original = quarterPicture(64, 48);

    // Writes the test picture with a real encoder and returns the file.
    QString encodedFile(const QString& format)
    {
        // The format string is both the file's suffix and the choice of the encoder.
        const QString path = dir.filePath(QStringLiteral("foto.") + format);
        // WebP goes through Qt's own writer; the other formats use external programs, so that the
        // reader also meets files that Qt did not write. A file that cannot be written gives an
        // empty path, which the caller checks.
        if (format == QLatin1String("webp")) {
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(encodedWithQt(original, "WEBP")) < 0)
                return QString();
            return path;
        }
        // Anything that is neither jpg nor png falls through to the TIFF encoder, so a new format
        // needs a branch of its own.
        const QString program = format == QLatin1String("jpg")   ? QStringLiteral("pnmtojpeg")
                              : format == QLatin1String("png") ? QStringLiteral("pamtopng")
                                                               : QStringLiteral("pamtotiff");
        // Looks for the program first, so that a missing one is reported by name and not as a
        // failed start.
        if (QStandardPaths::findExecutable(program).isEmpty())
            qFatal("%s is missing: scripts/install-deps installs netpbm", qPrintable(program));
        QProcess encoder;
        // The encoders write the picture to their standard output, which goes straight to the
        // file.
        encoder.setStandardOutputFile(path);
        encoder.start(program, {ppmPath});
        // The wait also fails when the program could not start. Ten seconds are far more than a
        // picture of 64 by 48 needs.
        if (!encoder.waitForFinished(10000) || encoder.exitCode() != 0)
            qFatal("%s failed: %s", qPrintable(program), encoder.readAllStandardError().constData());
        return path;
    }

private slots:
    void initTestCase()
    {
        // An invalid folder stops the run here, before any test tries to write into it.
        QVERIFY(dir.isValid());
        ppmPath = dir.filePath(QStringLiteral("foto.ppm"));
        QVERIFY(original.save(ppmPath, "PPM"));
    }

    void realFilesDecode_data()
    {
        // JPEG loses some colour and WebP may too, so their rows accept a difference of 40 per
        // channel. PNG and TIFF must give back the exact colours.
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("jpeg") << QStringLiteral("jpg") << 40;
        QTest::newRow("png") << QStringLiteral("png") << 0;
        QTest::newRow("tiff") << QStringLiteral("tiff") << 0;
        QTest::newRow("webp") << QStringLiteral("webp") << 40;
    }
    void realFilesDecode()
    {
        QFETCH(QString, format);
        QFETCH(int, tolerance);
        const QString path = encodedFile(format);
        QVERIFY(!path.isEmpty());
        QString error;
        const QImage image = readPageImageFile(path, &error);
        QVERIFY2(!image.isNull(), qPrintable(error));
        QCOMPARE(image.size(), original.size());
        // One point from each quarter of the 64 by 48 picture, away from the borders between
        // colours, where lossy compression smears them. Swapped or mirrored halves would show
        // here.
        for (const QPoint& point : {QPoint(10, 10), QPoint(50, 10), QPoint(10, 40), QPoint(50, 40)})
            QVERIFY2(closeTo(image.pixelColor(point), original.pixelColor(point), tolerance),
                     qPrintable(image.pixelColor(point).name()));
        // A misleading suffix does not matter: the content decides.
        const QString renamed = dir.filePath(QStringLiteral("scambiata.bmp"));
        // QFile::copy does not overwrite, and every row uses this name, so the copy of the row
        // before has to go first.
        QFile::remove(renamed);
        QVERIFY(QFile::copy(path, renamed));
        QCOMPARE(readPageImageFile(renamed, &error).size(), original.size());
    }

    void damagedFilesGiveAClearMessage_data()
    {
        // The last column permits a decoded picture and does not demand one: a row with true
        // passes either way, a row with false passes only on a refusal.
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("mayDecode");

        struct Source { const char* format; const char* qtFormat; };
        for (const Source& source : {Source{"png", "PNG"}, Source{"jpg", "JPEG"}, Source{"tiff", "TIFF"}, Source{"webp", "WEBP"}}) {
            // The sound file is made by Qt's writer here, so this table does not depend on the
            // external encoders.
            const QByteArray whole = encodedWithQt(quarterPicture(64, 48), source.qtFormat);
            const bool jpeg = QByteArray(source.format) == "jpg";
            // The fixed cuts fall in the headers, 33 being the end of a PNG's header chunk, and
            // the others depend on the size. Of a JPEG of 900 bytes, the cut at 300 must be
            // refused, since 300 > 300 is false, while those at 450 and 899 may decode. The 12 in
            // the condition is the size of a PNG's end chunk: length, type and checksum without
            // data.
            for (int cut : {0, 4, 12, 33, int(whole.size() / 3), int(whole.size() / 2), int(whole.size() - 1)}) {
                // A cut JPEG shows what arrived; a file cut in its last
                // bytes (a PNG's end chunk) may have lost nothing.
                QTest::addRow("%s cut at %d", source.format, cut) << QString::fromLatin1(source.format) << whole.left(cut)
                                                                  << ((jpeg && cut > whole.size() / 3) || cut >= whole.size() - 12);
            }
            // Changes every seventh byte after the first quarter, so the file is still recognised.
            // XOR with a value other than zero alters the byte in any case. Not every format can
            // notice this, so the row may decode.
            QByteArray mangled = whole;
            for (int i = int(whole.size() / 4); i < whole.size(); i += 7)
                mangled[i] = char(mangled.at(i) ^ 0x5a);
            QTest::addRow("%s mangled", source.format) << QString::fromLatin1(source.format) << mangled << true;
        }
        // Both headers are well formed and announce far more pixels than the file could hold, so
        // these rows must end in a refusal.
        QTest::newRow("30000 x 30000 png header") << QStringLiteral("png") << hugePngHeader() << false;
        QTest::newRow("30000 x 30000 jpeg header") << QStringLiteral("jpg") << hugeJpegHeader() << false;
        QTest::newRow("text") << QStringLiteral("png") << QByteArray("not a picture at all\n") << false;
        // A text chunk that declares 2 GiB with a few hundred bytes left.
        QByteArray bomb = encodedWithQt(quarterPicture(64, 48), "PNG");
        // Explicit lengths keep the zero bytes in these strings, which would otherwise end them
        // early.
        const QByteArray text = QByteArray("\0\0\0\0tEXt", 8) + QByteArray("Comment\0", 8) + QByteArray(300, 'x');
        // The signature takes 8 bytes and the header chunk 25, so 33 is the first place where
        // another chunk may stand.
        bomb.insert(33, text);  // after the signature and the header chunk
        // Overwrites the four zero bytes at the start of the inserted chunk, its length field,
        // with the largest value a PNG permits.
        qToBigEndian<quint32>(0x7fffffffu, bomb.data() + 33);
        QTest::newRow("png chunk declaring 2 GiB") << QStringLiteral("png") << bomb << false;
    }
    void damagedFilesGiveAClearMessage()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, mayDecode);
        const QString path = corvala::test::writeTestFile(dir, QStringLiteral("rotta.") + format, bytes);
        // The peak is reset first, so the difference measured below belongs to this read and not
        // to an earlier row.
        resetPeakResident();
        const qint64 before = peakResidentKiB();
        QElapsedTimer timer;
        timer.start();
        QString error;
        const QImage image = readPageImageFile(path, &error);
        // The time is taken before any other check, so a slow refusal fails just as a slow decode
        // does.
        QVERIFY(timer.elapsed() < 5000);
        // A header may promise anything: memory stays bounded.
        if (before > 0)
            QVERIFY2(peakResidentKiB() - before < 64 * 1024, qPrintable(QString::number(peakResidentKiB() - before)));
        // Two outcomes are fine: no picture with a reason, or a picture where the row permits one.
        // A refusal with an empty or blank message fails.
        if (image.isNull())
            QVERIFY2(!error.trimmed().isEmpty(), "a refusal says why");
        else
            QVERIFY2(mayDecode, "a damaged file was taken as whole");
    }

    void truncatedJpegIsCalledDamaged_data()
    {
        // A whole file is among the rows, so a reader that refused all JPEGs would not pass.
        QTest::addColumn<int>("percent");  // of the file that arrived
        QTest::newRow("half") << 50;
        QTest::newRow("two thirds") << 66;
        QTest::newRow("whole") << 100;
    }

    // A JPEG cut short decodes with its lower part grey: it is refused with
    // a message that names it damaged, and a whole one still opens.
    void truncatedJpegIsCalledDamaged()
    {
        QFETCH(int, percent);
        // At 400 by 300 the picture data far outweighs the header, so half of the file still has
        // an intact header and part of the picture.
        const QByteArray whole = encodedWithQt(quarterPicture(400, 300), "JPEG");
        const QString path = corvala::test::writeTestFile(dir, QStringLiteral("tagliata.jpg"),
                                                          whole.left(whole.size() * percent / 100));
        QString error;
        const QImage image = readPageImageFile(path, &error);
        if (percent == 100) {
            // The whole file must also leave the message empty, so an error text is a dependable
            // sign of failure.
            QCOMPARE(image.size(), QSize(400, 300));
            QVERIFY(error.isEmpty());
        } else {
            QVERIFY(image.isNull());
            // The message must name the damage and the file, the two things a user needs to find
            // the bad copy.
            QVERIFY2(error.contains(QStringLiteral("danneggiata")) && error.contains(path), qPrintable(error));
        }
    }

    void hugeHeadersAreRefusedBeforeDecoding()
    {
        const QString path = corvala::test::writeTestFile(dir, QStringLiteral("enorme.png"), hugePngHeader());
        QString error;
        QVERIFY(readPageImageFile(path, &error).isNull());
        // Quoting the size shows that it was read from the header. The sign between the numbers is
        // the multiplication sign, not the letter x.
        QVERIFY2(error.contains(QStringLiteral("30000 × 30000")), qPrintable(error));
    }

    void onlyRegularFilesAreRead()
    {
        const QString fifo = dir.filePath(QStringLiteral("tubo.png"));
        // Creates a named pipe that looks like a picture by its name. Zero is the success value of
        // mkfifo.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QString error;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(readPageImageFile(fifo, &error).isNull());  // would wait for a writer forever
        // Opening a pipe for reading blocks until someone opens it for writing, and nobody does
        // here. The kind of file must therefore be checked before it is opened.
        QVERIFY(timer.elapsed() < 2000);
        QVERIFY(error.contains(fifo));
        // The message is cleared between the calls, so that each one has to supply its own.
        error.clear();
        QVERIFY(readPageImageFile(dir.path(), &error).isNull());
        QVERIFY(!error.isEmpty());
        error.clear();
        QVERIFY(readPageImageFile(dir.filePath(QStringLiteral("assente.png")), &error).isNull());
        QVERIFY(!error.isEmpty());
    }

    // The image reader's words are English and technical: the insert
    // command says what went wrong in the suite's own sentence, naming the
    // file, and keeps the reader's words for the log.
    void readerFailuresAreToldInTheSuitesWords_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("sentence");
        const QByteArray png = encodedWithQt(quarterPicture(64, 48), "PNG");
        // Two sentences cover the table: content that is no known picture, and a known picture
        // that is broken. They are compared as parts of the message, which also holds the path.
        const QString unknown = QStringLiteral("non è un'immagine in un formato che Corvala+ sa leggere");
        const QString damaged = QStringLiteral("è danneggiata o incompleta.");
        QTest::newRow("text named as a picture") << QByteArray("solo testo, nessuna immagine\n") << unknown;
        QTest::newRow("empty file") << QByteArray() << unknown;
        QByteArray mangled = png;
        // "IDAT" is found at the chunk's type, so + 8 skips the type and the first four data
        // bytes. "IEND" is preceded by its own length and by the checksum of the chunk before it,
        // four bytes each, so - 8 stops short of both. The file stays recognisable and just its
        // picture data is spoiled.
        for (qsizetype i = png.indexOf("IDAT") + 8; i < png.indexOf("IEND") - 8; i += 3)
            mangled[i] = char(mangled.at(i) ^ 0x5a);
        QTest::newRow("PNG with mangled image data") << mangled << damaged;
        const QByteArray jpeg = encodedWithQt(quarterPicture(64, 48), "JPEG");
        // Sixty bytes are enough to recognise the file as a JPEG but hold no picture.
        QTest::newRow("JPEG cut in its header") << jpeg.left(60) << damaged;
        // Six bytes of signature and seven of screen description make 13. The length is written
        // out because of the zero bytes among them.
        QTest::newRow("GIF with a header only") << QByteArray("GIF89a\x10\0\x10\0\x80\0\0", 13) << damaged;
    }

    void readerFailuresAreToldInTheSuitesWords()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, sentence);
        // All rows use the suffix png, also those with JPEG, GIF or text content, so the sentence
        // has to follow from the content.
        const QString path = corvala::test::writeTestFile(dir, QStringLiteral("prova.png"), bytes);
        // A reader of the test's own, set to judge by content, supplies the words that the message
        // must not show.
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        QVERIFY(reader.read().isNull());
        const QString readerWords = reader.errorString();
        QVERIFY(!readerWords.isEmpty());

        QString error;
        QString detail;
        QVERIFY(readPageImageFile(path, &error, &detail).isNull());
        QVERIFY2(error.contains(sentence) && error.contains(path), qPrintable(error));
        QVERIFY2(!error.contains(readerWords), qPrintable(error));
        // The technical words are not lost: they come back through the third argument, unchanged.
        QCOMPARE(detail, readerWords);
    }

    void largePicturesWithinTheLimitOpen_data()
    {
        QTest::addColumn<int>("side");
        // At four bytes a pixel this picture takes 249,640,000 bytes, about 238 MiB, and the next
        // one 244 MiB. Both are above the reader's default limit, so they open only if that limit
        // is raised.
        QTest::newRow("7900 x 7900") << 7900;
        QTest::newRow("8000 x 8000") << 8000;
    }

    // A picture within the suite's pixel limit opens, whatever the image
    // reader's own allocation limit (128 MiB by default) would say: inserted
    // from its file and read from a document that holds it as a data URI.
    void largePicturesWithinTheLimitOpen()
    {
        QFETCH(int, side);
        const QString path = dir.filePath(QStringLiteral("grande.png"));
        {
            // The inner block frees this picture, a quarter of a gigabyte, before the file is
            // decoded again.
            QImage picture(side, side, QImage::Format_RGB32);
            picture.fill(QColor(10, 120, 40));
            QVERIFY(picture.save(path, "PNG"));
        }
        QString error;
        const QImage inserted = readPageImageFile(path, &error);
        QVERIFY2(!inserted.isNull(), qPrintable(error));
        QCOMPARE(inserted.size(), QSize(side, side));
        // The last pixel in the last row shows that the picture was decoded to its end.
        QCOMPARE(inserted.pixelColor(side - 1, side - 1), QColor(10, 120, 40));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString uri = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(file.readAll().toBase64());
        // The same bytes take the second way in, as a data URI, which has to permit the same size.
        QCOMPARE(dataUriPicture(uri).size(), QSize(side, side));
    }

    void widePicturesStartAsWideAsTheColumn_data()
    {
        // A width of 0 sends the row through the chart dialog and not through a photo.
        QTest::addColumn<int>("width");  // 0: a chart
        QTest::addColumn<int>("height");
        QTest::newRow("720 px photo") << 720 << 480;
        QTest::newRow("tall 2000 px photo") << 2000 << 3000;
        QTest::newRow("chart") << 0 << 0;
    }

    // A picture or chart wider than the text column starts at the column's
    // width, proportions kept: the text never scrolls sideways.
    void widePicturesStartAsWideAsTheColumn()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        ShownSheet page;
        QStringList lines;
        // The lines are there before the picture, so the insertion meets a page that is already
        // long.
        for (int line = 0; line < 80; ++line)
            lines << QStringLiteral("Una riga di testo della pagina numero %1").arg(line);
        page.editor->setPlainText(lines.join(QLatin1Char('\n')));
        page.editor->moveCursor(QTextCursor::Start);
        // The proportions of a chart with the dialog's default options, 0.68. The photo rows
        // replace it with their own: 480 / 720 is about 0.667, 3000 / 2000 is 1.5.
        double ratio = 428.4 / 630.0;
        if (width > 0) {
            insertPageImage(page.editor, QStringLiteral("foto.jpg"), testPicture(width, height, Qt::darkGreen));
            ratio = double(height) / width;
        } else {
            // The dialog is not shown; it only supplies its default options.
            PageChartDialog dialog;
            insertPageChart(page.editor, dialog.options());
        }
        const QTextImageFormat format = imageFormat(page.document(), 0);
        QVERIFY(format.width() > 0);
        QVERIFY(qAbs(format.height() / format.width() - ratio) < 1e-6);
        // The text column is the viewport less the document margin on both sides. It is measured
        // after the insertion, so a scroll bar that appeared meanwhile is taken into account.
        const double column = page.editor->viewport()->width() - 2 * page.document()->documentMargin();
        QVERIFY2(format.width() <= column, qPrintable(QStringLiteral("%1 > %2").arg(format.width()).arg(column)));
        // The lower bound keeps the picture from passing by being much too small: it may fall
        // short of the column by less than 30 px.
        QVERIFY(format.width() > column - 30);
        // No sideways scrolling is left over, neither from the picture nor from its frame.
        QCOMPARE(page.editor->horizontalScrollBar()->maximum(), 0);
    }

    void insertedPicturesAreInlineAndKeepTheirOwnPixels()
    {
        PageFixture page;
        page.editor->setPlainText(QStringLiteral("ab"));
        // The caret goes between the two letters, so text on both sides shows whether the pictures
        // came in at the right place.
        QTextCursor cursor(page.document());
        cursor.setPosition(1);
        page.editor->setTextCursor(cursor);

        const QImage first = testPicture(30, 20, Qt::red);
        const QImage second = testPicture(40, 10, Qt::blue);
        // The name in the document is the file's name without its folder, and the return value is
        // the name actually used.
        QCOMPARE(insertPageImage(page.editor, QStringLiteral("/a/foto.png"), first), QStringLiteral("foto.png"));
        QCOMPARE(page.editor->textCursor().position(), 2);  // the caret is after the picture
        // Another folder but the same file name: a number goes in before the suffix, so the second
        // picture does not replace the pixels of the first.
        QCOMPARE(insertPageImage(page.editor, QStringLiteral("/b/foto.png"), second), QStringLiteral("foto-2.png"));
        // "foto" without a suffix differs from "foto.png" and is still free; the next one with
        // that name gets its number at the end.
        QCOMPARE(insertPageImage(page.editor, QStringLiteral("/c/foto"), second), QStringLiteral("foto"));
        QCOMPARE(insertPageImage(page.editor, QStringLiteral("/d/foto"), first), QStringLiteral("foto-2"));

        const QTextImageFormat format = imageFormat(page.document(), 0);
        QCOMPARE(format.name(), QStringLiteral("foto.png"));
        // At 30 px the picture fits the column, so no width is stored and the pixels decide.
        QVERIFY(!format.hasProperty(QTextFormat::ImageWidth));  // natural size
        QCOMPARE(page.document()->resource(QTextDocument::ImageResource, QUrl("foto.png")).value<QImage>(), first);
        QCOMPARE(page.document()->resource(QTextDocument::ImageResource, QUrl("foto-2.png")).value<QImage>(), second);
        // Each insertion leaves the caret after its picture, so the four stand in a row between
        // the letters.
        QCOMPARE(page.editor->toPlainText(), QStringLiteral("a") + QString(4, QChar::ObjectReplacementCharacter) + "b");
        QCOMPARE(documentImages(page.document()).at(1).wrap, 0);

        // A deleted picture may come back with undo: its name is not given
        // again, so it comes back with its own pixels.
        QTextCursor all(page.document());
        all.select(QTextCursor::Document);
        all.removeSelectedText();
        // Both foto.png and foto-2.png have left the text, but undo can bring them back, so the
        // next free number is 3.
        QCOMPARE(insertPageImage(page.editor, QStringLiteral("/e/foto.png"), testPicture(5, 5, Qt::green)),
                 QStringLiteral("foto-3.png"));
        // The first undo takes out the new picture, the second brings back the deleted text.
        page.document()->undo();
        page.document()->undo();
        QCOMPARE(imageFormat(page.document(), 0).name(), QStringLiteral("foto.png"));
        // Had the name been given away again, the restored picture would show the green pixels.
        QCOMPARE(pageImagePixels(page.document(), imageFormat(page.document(), 0)), first);
    }

    void movePlacesTheImageWhereItIsDropped_data()
    {
        // The word in the first column is turned into a point by the test, because the viewport's
        // width and the place of the line are not known yet.
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("position");   // QTextFrameFormat::Position
        QTest::addColumn<int>("top");        // -1: any
        QTest::newRow("left half") << "left" << int(QTextFrameFormat::FloatLeft) << -1;
        QTest::newRow("just left of the middle") << "middle-1" << int(QTextFrameFormat::FloatLeft) << -1;
        // The exact middle belongs to the right half, one pixel less to the left.
        QTest::newRow("exactly the middle") << "middle" << int(QTextFrameFormat::FloatRight) << -1;
        QTest::newRow("right edge") << "right" << int(QTextFrameFormat::FloatRight) << -1;
        // The top margin is the distance of the drop below the top of its line, as the row for ten
        // pixels shows. However far below the text the drop is, it stays at 24.
        QTest::newRow("far below the last line") << "below" << int(QTextFrameFormat::FloatLeft) << 24;
        QTest::newRow("above the first line") << "above" << int(QTextFrameFormat::FloatLeft) << 0;
        QTest::newRow("ten pixels into a line") << "into" << int(QTextFrameFormat::FloatLeft) << 10;
    }
    void movePlacesTheImageWhereItIsDropped()
    {
        QFETCH(QString, where);
        QFETCH(int, position);
        QFETCH(int, top);
        ShownSheet page;
        page.editor->setPlainText(QStringLiteral("Prima riga del testo\nSeconda riga\nTerza riga"));
        QTextCursor cursor(page.document());
        cursor.movePosition(QTextCursor::End);
        insertTestImage(cursor, QStringLiteral("foto.png"), testPicture(100, 50, Qt::red));
        page.document()->setModified(false);

        // The halves, the edges and the expected margins below all follow from this width.
        const int vw = page.editor->viewport()->width();
        QTextCursor second(page.document());
        second.setPosition(page.editor->toPlainText().indexOf(QStringLiteral("Seconda")));
        const QRect line = page.editor->cursorRect(second);
        // The rows that change x keep a height of 5 px into the second line, and the others keep x
        // at 60, in the left half.
        QPoint point(60, line.top() + 5);
        if (where == "middle-1")
            point.setX(vw / 2 - 1);
        else if (where == "middle")
            point.setX(vw / 2);
        else if (where == "right")
            point.setX(vw - 5);
        else if (where == "below")
            point.setY(page.editor->viewport()->height() - 5);
        else if (where == "above")
            point.setY(0);
        else if (where == "into")
            point.setY(line.top() + 10);

        QTextFrame* frame = movePageImage(page.editor, imageCursor(page.document(), 0), point);
        QVERIFY(frame);
        const QTextFrameFormat format = frame->frameFormat();
        QCOMPARE(int(format.position()), position);
        // The picture is 100 wide and below the limit for floating pictures, so the frame takes
        // its own width.
        QCOMPARE(format.width(), QTextLength(QTextLength::FixedLength, 100));
        if (top >= 0)
            QCOMPARE(format.topMargin(), double(top));
        // The picture is centred on the drop point and kept inside the viewport. A drop at x = 60
        // gives 60 - 50 = 10. At the right edge, vw - 5 - 50 is more than the bound vw - 116, so
        // left becomes vw - 116 and the right margin below 16.
        const double left = qBound(0.0, point.x() - 50.0, vw - 100.0 - 16);
        // A floating frame is placed from its own side, so one margin carries the offset and the
        // other is zero.
        if (position == QTextFrameFormat::FloatLeft) {
            QCOMPARE(format.leftMargin(), left);
            QCOMPARE(format.rightMargin(), 0.0);
        } else {
            QCOMPARE(format.rightMargin(), qMax(0.0, vw - left - 100));
            QCOMPARE(format.leftMargin(), 0.0);
        }
        // One picture, in its frame, the caret just after it.
        QCOMPARE(page.editor->toPlainText().count(QChar::ObjectReplacementCharacter), 1);
        QCOMPARE(imageCursor(page.document(), 0).currentFrame(), frame);
        // The caret is outside the frame, so typing goes on in the text and not beside the
        // picture.
        QCOMPARE(page.editor->textCursor().position(), frame->lastPosition() + 1);
        QVERIFY(page.document()->isModified());
        // The text around it is all there (a frame may split a paragraph).
        QString letters = page.editor->toPlainText().remove(QChar::ObjectReplacementCharacter);
        // All white space is dropped before comparing, since new paragraph breaks are permitted
        // but lost or doubled letters are not.
        letters.remove(QRegularExpression(QStringLiteral("\\s")));
        QCOMPARE(letters, QStringLiteral("PrimarigadeltestoSecondarigaTerzariga"));
    }

    void movingAgainAndOntoItself()
    {
        ShownSheet page;
        page.editor->setPlainText(QStringLiteral("Uno\nDue\nTre\nQuattro"));
        QTextCursor cursor(page.document());
        cursor.setPosition(2);
        insertTestImage(cursor, QStringLiteral("foto.png"), testPicture(80, 40, Qt::red));

        // The first move puts the inline picture into a frame, which is the starting point for the
        // real case below.
        QTextFrame* frame = movePageImage(page.editor, imageCursor(page.document(), 0), QPoint(50, 2));
        QVERIFY(frame);
        const int framesBefore = int(page.document()->rootFrame()->childFrames().size());
        // Dropped onto its own frame: it lands just after that frame.
        const QRect inside = page.editor->cursorRect(imageCursor(page.document(), 0));
        // The target lies in the very frame that the move is about to remove, so the place has to
        // survive that removal.
        QTextFrame* again = movePageImage(page.editor, imageCursor(page.document(), 0), inside.center());
        QVERIFY(again);
        QCOMPARE(int(page.document()->rootFrame()->childFrames().size()), framesBefore);  // the old frame went
        QCOMPARE(page.editor->toPlainText().count(QChar::ObjectReplacementCharacter), 1);
        // The words must also keep their order; simplified turns the breaks between them into
        // single spaces.
        QCOMPARE(page.editor->toPlainText().remove(QChar::ObjectReplacementCharacter).simplified(),
                 QStringLiteral("Uno Due Tre Quattro"));

        // Moving needs an image.
        QTextCursor text(page.document());
        text.setPosition(0);
        text.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        // A selected letter and a null cursor are both turned down with a null result.
        QVERIFY(!movePageImage(page.editor, text, QPoint(10, 10)));
        QVERIFY(!movePageImage(page.editor, QTextCursor(), QPoint(10, 10)));
    }

    void imageCommandsNeedExactlyOnePicture_data()
    {
        // The cursors that touch the picture without selecting it are the telling rows: the search
        // for a picture near the caret would accept them, but these commands must not.
        QTest::addColumn<QString>("selection");
        QTest::newRow("caret just after the picture") << "after";
        QTest::newRow("caret just before the picture") << "before";
        QTest::newRow("picture and a letter") << "wide";
        QTest::newRow("a letter") << "letter";
        QTest::newRow("null cursor") << "null";
    }
    void imageCommandsNeedExactlyOnePicture()
    {
        QFETCH(QString, selection);
        ShownSheet page;
        page.editor->setPlainText(QStringLiteral("ab"));
        QTextCursor cursor(page.document());
        cursor.setPosition(1);
        insertTestImage(cursor, QStringLiteral("foto.png"), testPicture(40, 30, Qt::red));
        // The complete document as HTML is the reference, so a change of any format counts as well
        // as one of text.
        const QString html = page.document()->toHtml();
        QTextCursor given(page.document());
        // The picture is at 1, between the letters: caret 1 is before it, caret 2 after it, 1 to 3
        // takes in the picture and "b", and 2 to 3 just "b".
        if (selection == "after") {
            given.setPosition(2);
        } else if (selection == "before") {
            given.setPosition(1);
        } else if (selection == "wide") {
            given.setPosition(1);
            given.setPosition(3, QTextCursor::KeepAnchor);
        } else if (selection == "letter") {
            given.setPosition(2);
            given.setPosition(3, QTextCursor::KeepAnchor);
        } else {
            given = QTextCursor();
        }
        QVERIFY(!isPageImage(given));
        // None of them adds a second picture or changes the first.
        QVERIFY(!wrapPageImage(page.editor, given, 1));
        QVERIFY(!movePageImage(page.editor, given, QPoint(300, 10)));
        // This command returns nothing, so its refusal shows only in the unchanged document.
        replacePageImage(page.editor, given, testPicture(10, 10, Qt::blue));
        QCOMPARE(page.document()->toHtml(), html);
        // The picture itself, properly selected, is still accepted, so the refusals above were due
        // to the cursor.
        QVERIFY(isPageImage(imageCursor(page.document(), 0)));
    }

    void textBesideAFloatFlowsAroundIt_data()
    {
        // The words are looked at by start and end, so "move reopen" does both steps while
        // "reopen" alone skips the move.
        QTest::addColumn<QString>("change");
        QTest::newRow("wrapped left") << "wrap";
        QTest::newRow("moved") << "move";
        QTest::newRow("edited larger") << "edit";
        QTest::newRow("reopened") << "reopen";
        QTest::newRow("moved, then reopened") << "move reopen";
    }
    void textBesideAFloatFlowsAroundIt()
    {
        QFETCH(QString, change);
        // Held by pointer because opening the saved file gives a new page, which takes the place
        // of this one.
        auto page = std::make_unique<ShownSheet>();
        setShortParagraphs(page->editor);
        QTextCursor at(page->document());
        at.setPosition(page->editor->toPlainText().indexOf(QStringLiteral("Primo")));
        page->editor->setTextCursor(at);
        insertPageImage(page->editor, QStringLiteral("foto.png"), testPicture(200, 150, Qt::red));
        // The common start: a picture of 200 by 150 at the top, floating left, with the short
        // lines running beside it.
        QVERIFY(wrapPageImage(page->editor, imageCursor(page->document(), 0), 1));
        if (change.startsWith("move")) {
            QVERIFY(movePageImage(page->editor, imageCursor(page->document(), 0), QPoint(150, 12)));
        } else if (change == "edit") {
            wrapPageImage(page->editor, imageCursor(page->document(), 0), 0);  // inline, then
            // The edited picture is larger, 300 by 250. It is replaced while inline and wrapped
            // afterwards, so the frame has to take its size from the new picture.
            replacePageImage(page->editor, imageCursor(page->document(), 0), testPicture(300, 250, Qt::green));
            QVERIFY(wrapPageImage(page->editor, imageCursor(page->document(), 0), 1));
        }
        if (change.endsWith("reopen"))
            page = saveAndReopen(*page, dir.filePath(QStringLiteral("accanto.cvl")));
        QTextFrame* frame = imageCursor(page->document(), 0).currentFrame();
        QVERIFY(frame && frame != page->document()->rootFrame());
        // Qt lays out long documents bit by bit. Asking for the size completes the layout, so the
        // rectangles read below are final.
        page->document()->documentLayout()->documentSize();
        const QRectF picture = page->document()->documentLayout()->frameBoundingRect(frame);
        // Every paragraph that starts beside the picture starts right of it.
        int beside = 0;
        for (QTextBlock block = page->document()->begin(); block.isValid(); block = block.next()) {
            if (!block.text().startsWith(QStringLiteral("Riga")))
                continue;
            // The line's rectangle is relative to its paragraph and has to be shifted by the
            // paragraph's place before it can be compared with the frame's.
            const QRectF line = block.layout()->lineAt(0).rect().translated(
                page->document()->documentLayout()->blockBoundingRect(block).topLeft());
            // A line that starts below the picture is free to use the full width.
            if (line.top() >= picture.bottom())
                continue;
            ++beside;
            // One pixel of slack allows for rounding in the layout.
            QVERIFY2(line.left() >= picture.right() - 1,
                     qPrintable(QStringLiteral("%1 at %2, picture ends at %3").arg(block.text()).arg(line.left()).arg(picture.right())));
        }
        // Makes sure the loop has checked something: if no line stood beside the picture, the
        // check inside would not have run.
        QVERIFY(beside >= 2);
    }

    void movingAnUnsizedPictureSizesIt()
    {
        ShownSheet page;
        page.editor->setPlainText(QStringLiteral("Testo"));
        page.editor->moveCursor(QTextCursor::End);
        // A picture without a size, as a document written elsewhere has it
        // (a new picture gets the column's width).
        page.document()->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("grande.png")),
                                     testPicture(2000, 1000, Qt::red));
        QTextImageFormat unsized;
        unsized.setName(QStringLiteral("grande.png"));
        // The format holds a name and no size, so the move has to work from the picture's 2000 by
        // 1000 pixels.
        page.editor->textCursor().insertImage(unsized);
        QTextFrame* frame = movePageImage(page.editor, imageCursor(page.document(), 0), QPoint(40, 5));
        QVERIFY(frame);
        // The frame and the picture agree: the limit of a floating picture.
        const double limit = (794 - 2 * 78) * 0.6;
        // (794 - 156) * 0.6 = 382.8, and half of it, 191.4, is the height. The move writes both
        // into the picture's format; otherwise the picture would be drawn at full size in a
        // narrower frame.
        const QTextImageFormat format = imageFormat(page.document(), 0);
        QCOMPARE(format.width(), limit);
        QCOMPARE(format.height(), limit / 2);
        QCOMPARE(frame->frameFormat().width().rawValue(), limit);
    }

    void wrapsAndMarginsSurviveSaveAndReopen_data()
    {
        // Mode 0 stands for a picture that was wrapped once and then put back into the line, which
        // is not the same as one that never had a frame.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("moved");
        QTest::newRow("left") << 1 << false;
        QTest::newRow("right") << 2 << false;
        QTest::newRow("left, then moved") << 1 << true;
        QTest::newRow("right, then moved") << 2 << true;
        QTest::newRow("wrapped, then back inline") << 0 << false;
    }
    void wrapsAndMarginsSurviveSaveAndReopen()
    {
        QFETCH(int, mode);
        QFETCH(bool, moved);
        ShownSheet page;
        page.editor->setPlainText(QStringLiteral("Un paragrafo di testo che scorre accanto alla foto.\nAltro testo."));
        page.editor->moveCursor(QTextCursor::Start);
        QString error;
        // The photo is a file from the external encoder, so this test covers the whole way from a
        // file on disk to a reopened document.
        const QImage photo = readPageImageFile(encodedFile(QStringLiteral("png")), &error);
        QVERIFY(!photo.isNull());
        insertPageImage(page.editor, QStringLiteral("foto.png"), photo);

        // Mode 0 is wrapped on the left first, because it needs a frame to return from.
        QTextFrame* frame = wrapPageImage(page.editor, imageCursor(page.document(), 0), mode == 0 ? 1 : mode);
        QVERIFY(frame);
        if (mode == 0)
            frame = wrapPageImage(page.editor, imageCursor(page.document(), 0), 0);
        // The drop point is 90 px from the edge on the side the picture already has, so the move
        // changes the margins and not the side.
        if (moved)
            frame = movePageImage(page.editor, imageCursor(page.document(), 0),
                                  QPoint(mode == 1 ? 90 : page.editor->viewport()->width() - 90, 12));
        QVERIFY(frame);
        // Frame format and shown size are copied before saving, since the reopened page has its
        // own objects.
        const QTextFrameFormat before = frame->frameFormat();
        const QSizeF shown(imageFormat(page.document(), 0).width(), imageFormat(page.document(), 0).height());

        const auto reopened = saveAndReopen(page, dir.filePath(QStringLiteral("contorno.cvl")));
        const QList<DocumentImage> images = documentImages(reopened->document());
        QCOMPARE(images.size(), 1);
        // The side is read from the frame and not from the mode, so the row still holds if the
        // move chose the side.
        const int expectedWrap = mode == 0 ? 0 : int(before.position());
        QCOMPARE(images.at(0).wrap, expectedWrap);
        QCOMPARE(QSizeF(imageFormat(reopened->document(), 0).width(), imageFormat(reopened->document(), 0).height()),
                 shown);
        // An inline picture has no margins worth keeping, and its frame need not come back from
        // the file.
        if (expectedWrap != 0) {
            QVERIFY(images.at(0).frame);
            const QTextFrameFormat after = images.at(0).frame->frameFormat();
            QCOMPARE(after.leftMargin(), before.leftMargin());
            QCOMPARE(after.rightMargin(), before.rightMargin());
            QCOMPARE(after.topMargin(), before.topMargin());
            QCOMPARE(after.width(), before.width());
        }
        // The pixels came back through the file.
        const QImage pixels = pageImagePixels(reopened->document(), imageFormat(reopened->document(), 0));
        // Both are brought to one pixel format first, because equal pixels in different formats
        // may not compare as equal.
        QCOMPARE(pixels.convertToFormat(QImage::Format_RGB32), photo.convertToFormat(QImage::Format_RGB32));
        // Opening a file must not count as a change, or the user would be asked to save an
        // untouched document.
        QVERIFY(!reopened->document()->isModified());
    }

    void repeatedSavesKeepTheDocument()
    {
        auto page = std::make_unique<ShownSheet>();
        setShortParagraphs(page->editor);
        QTextCursor at(page->document());
        at.setPosition(page->editor->toPlainText().indexOf(QStringLiteral("Riga 3")));
        page->editor->setTextCursor(at);
        insertPageImage(page->editor, QStringLiteral("foto.png"), testPicture(120, 90, Qt::red));
        // A moved picture has a frame with margins of its own, which gives the saves more to get
        // wrong than an inline one.
        QVERIFY(movePageImage(page->editor, imageCursor(page->document(), 0), QPoint(400, 30)));
        const QString path = dir.filePath(QStringLiteral("ripetuto.cvl"));
        // The reference is taken after the first round and not from the edited page, as the first
        // pass through the file may settle details such as paragraph breaks. From then on nothing
        // may change.
        page = saveAndReopen(*page, path);
        const QString text = page->editor->toPlainText();
        const int blocks = page->document()->blockCount();
        const QList<DocumentImage> images = documentImages(page->document());
        // A save that added one empty paragraph or one pixel of margin each time would show in the
        // first of these rounds; the others catch changes that take longer.
        for (int round = 0; round < 3; ++round) {
            page = saveAndReopen(*page, path);
            QCOMPARE(page->editor->toPlainText(), text);
            QCOMPARE(page->document()->blockCount(), blocks);
            const QList<DocumentImage> again = documentImages(page->document());
            QCOMPARE(again.size(), 1);
            QCOMPARE(again.at(0).wrap, images.at(0).wrap);
            QCOMPARE(again.at(0).margins, images.at(0).margins);
        }
    }

    void pixelsAreFoundWhereverTheNamePoints_data()
    {
        // The name of a picture may be a key into the document's resources, a data URI, a file URL
        // or a path. The last three rows must end in a null picture.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("found");
        QTest::newRow("image resource") << "image" << true;
        QTest::newRow("pixmap resource") << "pixmap" << true;
        QTest::newRow("data uri of a reopened document") << "data" << true;
        QTest::newRow("local file url") << "url" << true;
        QTest::newRow("file path") << "path" << true;
        QTest::newRow("missing file") << "missing" << false;
        QTest::newRow("folder") << "folder" << false;
        QTest::newRow("damaged data uri") << "baddata" << false;
    }
    void pixelsAreFoundWhereverTheNamePoints()
    {
        QFETCH(QString, kind);
        QFETCH(bool, found);
        PageFixture page;
        const QImage picture = testPicture(12, 8, Qt::magenta);
        // The file name has a space in it, so both the URL and the path are tried with one.
        const QString onDisk = dir.filePath(QStringLiteral("sul disco.png"));
        QVERIFY(picture.save(onDisk));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");

        // Stays in force for the two resource rows; the others put their own name in its place.
        QString name = QStringLiteral("risorsa.png");
        if (kind == "image")
            page.document()->addResource(QTextDocument::ImageResource, QUrl(name), picture);
        else if (kind == "pixmap")
            page.document()->addResource(QTextDocument::ImageResource, QUrl(name), QPixmap::fromImage(picture));
        else if (kind == "data")
            name = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
        else if (kind == "url")
            name = QUrl::fromLocalFile(onDisk).toString();
        else if (kind == "path")
            name = onDisk;
        else if (kind == "missing")
            name = dir.filePath(QStringLiteral("assente.png"));
        else if (kind == "folder")
            name = dir.path();
        else if (kind == "baddata")
            name = QStringLiteral("data:image/png;base64,iVBORw0KGgo%%%");
        // Carries a name and nothing else, so the lookup has no size or other hint to go by.
        QTextImageFormat format;
        format.setName(name);
        const QImage pixels = pageImagePixels(page.document(), format);
        // For the rows that find nothing, the null picture is the whole answer; there is no
        // message to check.
        QCOMPARE(!pixels.isNull(), found);
        if (found)
            QCOMPARE(pixels.convertToFormat(picture.format()), picture);
    }

    void editedPicturesGetNewNamesAndSizes()
    {
        ShownSheet page;
        page.editor->setPlainText(QStringLiteral("ab"));
        QTextCursor cursor(page.document());
        cursor.setPosition(1);
        insertTestImage(cursor, QStringLiteral("foto.png"), testPicture(300, 200, Qt::red));
        page.document()->setModified(false);

        // The new picture has other dimensions than the old one, so name, size and pixels can all
        // be told apart from before.
        replacePageImage(page.editor, imageCursor(page.document(), 0), testPicture(150, 100, Qt::green));
        const QTextImageFormat first = imageFormat(page.document(), 0);
        // An edited picture does not keep its file name: between the prefix and the suffix are 36
        // characters, which the length check below counts.
        QVERIFY(first.name().startsWith(QStringLiteral("corv-image-")));
        QVERIFY(first.name().endsWith(QStringLiteral(".png")));
        QCOMPARE(first.name().size(), int(qstrlen("corv-image-")) + 36 + 4);
        QCOMPARE(QSizeF(first.width(), first.height()), QSizeF(150, 100));
        QCOMPARE(pageImagePixels(page.document(), first).size(), QSize(150, 100));
        // The picture is at 1, so the caret is right after it.
        QCOMPARE(page.editor->textCursor().position(), 2);
        QVERIFY(page.document()->isModified());
        // The old pixels stay for undo.
        QVERIFY(!page.document()->resource(QTextDocument::ImageResource, QUrl("foto.png")).isNull());

        replacePageImage(page.editor, imageCursor(page.document(), 0), testPicture(150, 100, Qt::green));
        // The pixels are the same as before and the name is new all the same: names are not
        // derived from the content.
        QVERIFY(imageFormat(page.document(), 0).name() != first.name());

        // One undo gives the previous picture back.
        page.document()->undo();
        // The replacement is a single undo step. If removing and inserting were two, one undo
        // would leave the text without a picture.
        QCOMPARE(imageFormat(page.document(), 0).name(), first.name());

        // A null result or no image changes nothing.
        const QString text = page.editor->toPlainText();
        // A null picture is turned down, so a failed edit leaves the old picture in place.
        replacePageImage(page.editor, imageCursor(page.document(), 0), QImage());
        QCOMPARE(imageFormat(page.document(), 0).name(), first.name());
        QTextCursor letter(page.document());
        letter.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        replacePageImage(page.editor, letter, testPicture(10, 10, Qt::blue));
        QCOMPARE(page.editor->toPlainText(), text);
    }

    void editedFloatingPicturesStayWithinThePage()
    {
        ShownSheet page;
        page.editor->setPlainText(QStringLiteral("Testo accanto"));
        page.editor->moveCursor(QTextCursor::Start);
        insertPageImage(page.editor, QStringLiteral("foto.png"), testPicture(200, 100, Qt::red));
        // Floating right this time, with 200 px still below the limit.
        QTextFrame* frame = wrapPageImage(page.editor, imageCursor(page.document(), 0), 2);
        QVERIFY(frame);

        // At 1000 px the edited picture exceeds the limit of 382.8, which is rounded to 383 for
        // whole pixels.
        replacePageImage(page.editor, imageCursor(page.document(), 0), testPicture(1000, 500, Qt::green));
        const int limit = int(std::lround((794 - 2 * 78) * 0.6));  // 383
        const QTextImageFormat format = imageFormat(page.document(), 0);
        QCOMPARE(format.width(), double(limit));
        // The pixels themselves are scaled down, not just the size they are shown at.
        QCOMPARE(pageImagePixels(page.document(), format).width(), limit);
        QCOMPARE(frame->frameFormat().width(), QTextLength(QTextLength::FixedLength, limit));
        // The picture is replaced inside its frame, which stays the same object and takes the new
        // width.
        QCOMPARE(imageCursor(page.document(), 0).currentFrame(), frame);

        // Inline pictures keep the edited size, however large.
        frame = wrapPageImage(page.editor, imageCursor(page.document(), 0), 0);
        // Back in the line, the same picture keeps its 1000 px, so the limit comes from the
        // floating and not from the edit.
        replacePageImage(page.editor, imageCursor(page.document(), 0), testPicture(1000, 500, Qt::green));
        QCOMPARE(imageFormat(page.document(), 0).width(), 1000.0);
    }

    void fourQuarterTurnsInTheDocumentAreTheIdentity()
    {
        ShownSheet page;
        const QImage photo = quarterPicture(60, 40);
        insertPageImage(page.editor, QStringLiteral("foto.png"), photo);
        // Each turn starts from what the one before left in the document, so an error would add
        // up: 60 by 40 becomes 40 by 60, and after four turns is 60 by 40 again.
        for (int turn = 0; turn < 4; ++turn) {
            const QTextCursor image = imageCursor(page.document(), 0);
            const QTextImageFormat format = image.charFormat().toImageFormat();
            ImageEditDialog dialog(pageImagePixels(page.document(), format));
            // A freshly inserted picture that fits has no stored size and reports 0; the dialog
            // then goes by the pixels. After the first turn a size is stored and handed over.
            if (format.width() > 0)
                dialog.setImageSize(QSize(int(std::lround(format.width())), int(std::lround(format.height()))));
            dialog.setAngle(90);
            replacePageImage(page.editor, image, dialog.resultImage());
        }
        const QTextImageFormat format = imageFormat(page.document(), 0);
        QCOMPARE(QSizeF(format.width(), format.height()), QSizeF(60, 40));
        // The pixels must be exactly those of the start, so a quarter turn may move them but not
        // blend them.
        QCOMPARE(pageImagePixels(page.document(), format).convertToFormat(photo.format()), photo);
    }
};

CORVALA_TEST_MAIN(TestPageImages)
#include "tst_pageimages.moc"
