// The status fields, the properties text and the histogram.
#include "photo/corvistawindow.h"
#include "photo/corvistawindow_p.h"
#include "tests/photo/corvistawindowtester.h"
#include "tests/support/testenvironment.h"

#include <QBuffer>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest/QtTest>

using photofixture::writeImage;

// Tests each panel at two levels. Histogram counting, histogram drawing and the text readers are
// called directly with made-up input; the window tests then open a file and compare the labels the
// user sees. Expected file sizes and dates are read from the file just written, because encoder
// output can vary.
class TestCorvistaPanels : public QObject
{
    Q_OBJECT

private:
    // The label must exist: the result of findChild is used without a check, so a renamed label
    // ends the test program instead of failing one test.
    static QString label(CorvistaWindow& w, const char* name)
    {
        return w.findChild<QLabel*>(QString::fromLatin1(name))->text();
    }

    static QImage filled(const QSize& size, const QColor& colour)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }

private slots:
    // Runs before each test function and each of its data rows, so no row sees settings left by
    // another.
    void init() { corvala::test::clearSettings(); }

    void counts_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("luminance");
        QTest::newRow("black") << QColor(0, 0, 0) << 0;
        QTest::newRow("white") << QColor(255, 255, 255) << 255;
        // Grays that a floating-point sum of the weights puts one bin low.
        QTest::newRow("gray 5") << QColor(5, 5, 5) << 5;
        QTest::newRow("gray 40") << QColor(40, 40, 40) << 40;
        QTest::newRow("red") << QColor(255, 0, 0) << 54;    // 0.2126 * 255 = 54.2
        QTest::newRow("green") << QColor(0, 255, 0) << 182; // 0.7152 * 255 = 182.4
        QTest::newRow("blue") << QColor(0, 0, 255) << 18;   // 0.0722 * 255 = 18.4
        // The products add up to 151.664 and the expected bin is 151: the fraction is dropped, not
        // rounded. The rows above would not reveal rounding, as their fractions are below one
        // half.
        QTest::newRow("mixed") << QColor(10, 200, 90) << 151; // 2.126 + 143.04 + 6.498
    }

    void counts()
    {
        QFETCH(QColor, colour);
        QFETCH(int, luminance);
        // 7 x 5 gives 35 pixels of one colour, so each table must hold 35 in a single bin.
        const HistogramCounts counts = countHistogram(filled(QSize(7, 5), colour));
        // Checks all 256 bins: the given one holds the 35 pixels and the others nothing, so a
        // pixel counted twice or in a neighbouring bin is noticed.
        const auto spikeAt = [](const std::array<int, 256>& table, int bin) {
            for (int i = 0; i < 256; ++i) {
                if (table[i] != (i == bin ? 35 : 0))
                    return false;
            }
            return true;
        };
        QVERIFY(spikeAt(counts.red, colour.red()));
        QVERIFY(spikeAt(counts.green, colour.green()));
        QVERIFY(spikeAt(counts.blue, colour.blue()));
        // On failure the message gives the fullest bin, which shows at once how far the luminance
        // is off.
        QVERIFY2(spikeAt(counts.luminance, luminance),
                 qPrintable(QString::number(std::max_element(counts.luminance.begin(), counts.luminance.end())
                                            - counts.luminance.begin())));
        QCOMPARE(counts.maximum(), 35);
        // Counts without any pixel report 1 and not 0, so the maximum can serve as a divisor when
        // the curves are scaled.
        QCOMPARE(HistogramCounts().maximum(), 1);
    }

    void histogramDrawsOnOneScale()
    {
        // One colour: four spikes of the same height, the top 8 pixels
        // below the widget's top edge; no curve above it.
        HistogramWidget widget;
        widget.resize(256, 150);
        // The image is a plain member set from outside. grab() renders the widget at once, so it
        // need not be shown or updated first.
        widget.image = filled(QSize(20, 20), QColor(0, 0, 0));
        const QImage black = widget.grab().toImage();
        // Has to equal the widget's own background exactly; otherwise the scan below takes the
        // bare background for something drawn.
        const QColor background(QStringLiteral("#18202a"));
        // Scans from the top through the columns fromX to toX, both included, and returns the
        // first row with a pixel that is not background, or -1 if there is none. Softened curve
        // edges count as drawn.
        const auto topmostDrawnRow = [&](const QImage& image, int fromX, int toX) {
            for (int y = 0; y < image.height(); ++y) {
                for (int x = fromX; x <= toX; ++x) {
                    if (image.pixelColor(x, y) != background)
                        return y;
                }
            }
            return -1;
        };
        // Every curve rises to the top at x = 0 (all pixels in bin 0).
        const int top = topmostDrawnRow(black, 0, 2);
        // The curve's top lies at row 8; the two rows above it allow for the width of the line and
        // its smoothed edge.
        QVERIFY2(top >= 6 && top <= 8, qPrintable(QString::number(top)));
        QVERIFY(topmostDrawnRow(black, 20, 255) > 140); // elsewhere they lie on the bottom

        widget.image = filled(QSize(20, 20), QColor(128, 128, 128));
        const QImage gray = widget.grab().toImage();
        // Bin 128 of 0 to 255 spread over 256 pixels lands at 128.5, rounded to 129. The peak is
        // then sought from column 127 to 131, which leaves room for the rounding.
        const int x = qRound(256.0 * 128 / 255);
        const int peak = topmostDrawnRow(gray, x - 2, x + 2);
        QVERIFY2(peak >= 6 && peak <= 8, qPrintable(QString::number(peak)));
        // Stops 6 columns short of the peak, so the rising flank is not taken for a second spike.
        QVERIFY(topmostDrawnRow(gray, 0, x - 6) > 100);

        // Very narrow: still drawn, compressed into the width.
        widget.resize(20, 150);
        // The gray image is still set. 256 bins share 20 columns, about 13 to a column, and the
        // single filled bin must not get lost between them.
        QVERIFY(topmostDrawnRow(widget.grab().toImage(), 0, 19) <= 8);

        // No image: background only.
        widget.image = QImage();
        // Also shows that the earlier curves are gone once the image is null.
        QCOMPARE(topmostDrawnRow(widget.grab().toImage(), 0, 19), -1);
    }

    // Text keys are shown whole, each with its own value: keys holding ':'
    // (ImageMagick writes "date:create" and "date:modify") or a space, long
    // values (stored compressed) and text beyond Latin-1 (stored as UTF-8).
    void propertyLines_data()
    {
        // One value is used for all the keys of a row. The extra lines are those expected after
        // the fixed ones, in this order.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("keys"); // text keys written into the PNG
        QTest::addColumn<QString>("value");    // the value of every key
        QTest::addColumn<QStringList>("extraLines");
        const QString ada = QStringLiteral("Ada Lovelace");
        QTest::newRow("no text keys") << QStringLiteral("plain.png") << QStringList() << ada << QStringList();
        QTest::newRow("one key") << QStringLiteral("tagged.png") << QStringList{"Author"} << ada
                                 << QStringList{"Author: Ada Lovelace"};
        // The keys are set as Title, then Comment, but expected the other way round: QImage keeps
        // its texts sorted by key, so Comment comes first in the file.
        QTest::newRow("two keys, in the file's order")
            << QStringLiteral("two.png") << QStringList{"Title", "Comment"} << ada
            << QStringList{"Comment: Ada Lovelace", "Title: Ada Lovelace"};
        QTest::newRow("keys holding a colon")
            << QStringLiteral("converted.png") << QStringList{"date:create", "date:modify"}
            << QStringLiteral("2026-12-12T10:20:30+00:00")
            << QStringList{"date:create: 2026-12-12T10:20:30+00:00", "date:modify: 2026-12-12T10:20:30+00:00"};
        // A PNG stores the key apart from its value, so a space in it is unambiguous. In a JPEG
        // both share one comment, which is why the sentence row further down ends differently.
        QTest::newRow("key holding a space") << QStringLiteral("timed.png") << QStringList{"Creation Time"}
                                             << QStringLiteral("12 Dec 2026 10:20:30 +0000")
                                             << QStringList{"Creation Time: 12 Dec 2026 10:20:30 +0000"};
        const QString longValue = QStringLiteral("Scattata al tramonto dal faro: mare calmo, cielo sereno, vento debole");
        QTest::newRow("long value, compressed") << QStringLiteral("long.png") << QStringList{"Description"}
                                                << longValue << QStringList{"Description: " + longValue};
        QTest::newRow("beyond Latin-1") << QStringLiteral("utf8.png") << QStringList{"Title"}
                                        << QStringLiteral("Città ☀ 東京") << QStringList{"Title: Città ☀ 東京"};
        // A JPEG keeps its texts as comments "key: value"; one whose ": "
        // has a space before it is a sentence, shown as the description.
        QTest::newRow("JPEG, keys holding a colon")
            << QStringLiteral("converted.jpg") << QStringList{"date:create", "date:modify"}
            << QStringLiteral("2026-12-12T10:20:30+00:00")
            << QStringList{"date:create: 2026-12-12T10:20:30+00:00", "date:modify: 2026-12-12T10:20:30+00:00"};
        QTest::newRow("JPEG, a sentence") << QStringLiteral("sentence.jpg") << QStringList{"Scattata al faro"}
                                          << QStringLiteral("mare calmo")
                                          << QStringList{"Description: Scattata al faro: mare calmo"};
        // If the panel filled one template by chained arg() calls, the %1 or %3 in this name could
        // be taken for a place to fill, and later values would end up inside the name.
        QTest::newRow("placeholders in the name stay")
            << QStringLiteral("100%1 %3.png") << QStringList() << ada << QStringList();
    }

    void propertyLines()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, keys);
        QFETCH(QString, value);
        QFETCH(QStringList, extraLines);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QImage image(48, 36, QImage::Format_ARGB32);
        image.fill(Qt::darkCyan);
        // The texts are set before saving so that the image writer stores them in the file; the
        // window later sees nothing but that file.
        for (const QString& key : keys)
            image.setText(key, value);
        const bool jpeg = name.endsWith(QLatin1String(".jpg"));
        QVERIFY(image.save(path, jpeg ? "JPEG" : "PNG"));

        CorvistaWindow w;
        QVERIFY(w.openFile(path));
        const QFileInfo info(path);
        // The seven fixed lines, in the panel's order. Each is built with a single arg() call, so
        // a percent sign in the file name is not replaced here either.
        QStringList expected{
            QStringLiteral("Nome: %1").arg(name),
            QStringLiteral("Percorso: %1").arg(dir.path()),
            QStringLiteral("Dimensioni: 48 × 36 px"),
            QStringLiteral("Profondità: 32 bit"),
            jpeg ? QStringLiteral("Formato: JPEG") : QStringLiteral("Formato: PNG"),
            QStringLiteral("Dimensione file: %1 KB").arg(double(info.size()) / 1024.0, 0, 'f', 1),
            QStringLiteral("Modificato: %1").arg(QLocale::system().toString(info.lastModified(), QLocale::ShortFormat)),
        };
        expected += extraLines;
        // Comparing the whole list also catches a line too many, a wrong order, or a value broken
        // over two lines.
        QCOMPARE(label(w, "imageProperties").split(QLatin1Char('\n')), expected);
        QCOMPARE(label(w, "imageFileName"), name);
        // The status field shows the size in units of 1048576 bytes with two decimals, while the
        // properties use 1024 and one decimal.
        QCOMPARE(label(w, "imageInfo"),
                 QStringLiteral("48 × 36 px  ·  %1 MB").arg(double(info.size()) / 1048576.0, 0, 'f', 2));
    }

    // The texts of a damaged PNG or JPEG: cut short, altered, or holding far
    // more text than any photo; nothing crashes or hangs, and a PNG text
    // whose checksum fails is left out.
    void textsOfDamagedFiles_data()
    {
        QTest::addColumn<QByteArray>("format");
        // A small command for the test below. "cut" shortens the file, "flip" changes one byte,
        // "declared" and "length" overwrite a length field; offsets written "text+n" count from
        // the marker of the text chunk or comment. "huge" changes the text before saving, and
        // "text" replaces the whole file.
        QTest::addColumn<QString>("damage");
        // The expected result of the reader: whether it got through the file, not whether it found
        // a text. The altered PNG gives true and no lines.
        QTest::addColumn<bool>("read");
        QTest::addColumn<QStringList>("lines"); // "key: value"
        const QStringList author{"Author: Ada Lovelace"};
        QTest::newRow("PNG whole") << QByteArray("PNG") << "none" << true << author;
        QTest::newRow("PNG signature only") << QByteArray("PNG") << "cut:8" << false << QStringList();
        // Counted from the chunk type, 6 bytes are "tEXt" and the first two letters of "Author",
        // so the file ends inside the key.
        QTest::newRow("PNG cut inside the text") << QByteArray("PNG") << "cut:text+6" << false << QStringList();
        // Offset 10 lies behind the 4 bytes of chunk type and the 6 of "Author": it is the zero
        // that separates key and value. Flipping one bit makes it a space, and the stored checksum
        // no longer fits.
        QTest::newRow("PNG text altered") << QByteArray("PNG") << "flip:text+10" << true << QStringList();
        QTest::newRow("PNG, ten megabytes of text") << QByteArray("PNG") << "huge" << true << QStringList();
        QTest::newRow("PNG text declaring 2 GiB") << QByteArray("PNG") << "declared:2147483632" << false << QStringList();
        QTest::newRow("JPEG whole") << QByteArray("JPEG") << "none" << true << author;
        QTest::newRow("JPEG start only") << QByteArray("JPEG") << "cut:2" << false << QStringList();
        QTest::newRow("JPEG cut inside the comment") << QByteArray("JPEG") << "cut:text+6" << false << QStringList();
        // The length field of a JPEG segment counts its own two bytes, so 2 is the smallest valid
        // value. A reader that subtracts 2 from 1 without checking would get a negative size.
        QTest::newRow("JPEG comment length below its own") << QByteArray("JPEG") << "length:1" << false << QStringList();
        QTest::newRow("JPEG comment length past the end") << QByteArray("JPEG") << "length:65535" << false
                                                          << QStringList();
        QTest::newRow("not an image") << QByteArray("PNG") << "text" << false << QStringList();
    }

    void textsOfDamagedFiles()
    {
        QFETCH(QByteArray, format);
        QFETCH(QString, damage);
        QFETCH(bool, read);
        QFETCH(QStringList, lines);
        const bool png = format == "PNG";
        QImage image(20, 10, QImage::Format_RGB32);
        image.fill(Qt::darkRed);
        image.setText(QStringLiteral("Author"), QStringLiteral("Ada Lovelace"));
        // The long text replaces the short one under the same key, so the file still has a single
        // text.
        if (damage == QLatin1String("huge")) // stored compressed: a few kilobytes
            image.setText(QStringLiteral("Author"), QString(10 * 1024 * 1024, QLatin1Char('a')));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, format.constData()));
        // FF FE starts a JPEG comment. In a PNG the short text is stored plain as tEXt and the
        // long one compressed as zTXt.
        const QByteArray textMarker = !png ? QByteArray("\xff\xfe", 2) : damage == QLatin1String("huge") ? "zTXt" : "tEXt";
        const int text = int(bytes.indexOf(textMarker));
        // The offsets below build on this position, one of them reaching 4 bytes back to the
        // chunk's length field, so a missing marker must end the test here.
        QVERIFY(text > 0);
        // The longer prefix has to be tested first. "cut:text+6" also starts with "cut:", and in
        // that branch "text+6" would convert to 0 and empty the file.
        if (damage.startsWith(QLatin1String("cut:text+")))
            bytes.truncate(text + damage.mid(9).toInt());
        else if (damage.startsWith(QLatin1String("cut:")))
            bytes.truncate(damage.mid(4).toInt());
        else if (damage == QLatin1String("flip:text+10"))
            bytes[text + 10] = char(bytes[text + 10] ^ 0x20);
        else if (damage.startsWith(QLatin1String("declared:")))
            qToBigEndian<quint32>(damage.mid(9).toUInt(), bytes.data() + text - 4);
        else if (damage.startsWith(QLatin1String("length:"))) {
            // The two length bytes follow the marker, high byte first: 65535 becomes FF FF, and 1
            // becomes 00 01.
            const int length = damage.mid(7).toInt();
            bytes[text + 2] = char(length >> 8);
            bytes[text + 3] = char(length & 0xff);
        } else if (damage == QLatin1String("text"))
            bytes = "Author: Ada Lovelace\n";
        QTemporaryDir dir;
        const QString path = corvala::test::writeTestFile(dir, png ? QStringLiteral("damaged.png") : QStringLiteral("damaged.jpg"), bytes);

        QMap<QString, QString> texts;
        // The map is filled as far as the reader keeps texts; its return value is compared
        // separately, so a failed read must also leave no half-read entry.
        QCOMPARE(png ? pngTexts(path, &texts) : jpegTexts(path, &texts), read);
        QStringList found;
        for (auto entry = texts.cbegin(); entry != texts.cend(); ++entry)
            found.append(entry.key() + QStringLiteral(": ") + entry.value());
        QCOMPARE(found, lines);
        // The panel shows the template's lines and the texts read, if any.
        const QStringList shown = imagePropertiesText(path, image).split(QLatin1Char('\n'));
        // Seven is the number of fixed lines listed in propertyLines. The image in memory still
        // carries its Author text, so a panel that took the texts from there and not from the file
        // would show a line too many.
        QCOMPARE(shown.size(), 7 + lines.size());
        QCOMPARE(shown.mid(7), lines);
    }

    void editedImageBesideTheFileOnDisk()
    {
        // The size and depth follow the edits, the format, file size and
        // date the file as stored.
        QTemporaryDir dir;
        const QString path =
            writeImage(dir.filePath(QStringLiteral("shot.jpg")), QSize(1600, 1200), QColor(90, 120, 30), "jpeg");
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(w.openFile(path));
        // Kept from before the edit, to compare the file's own lines with later.
        const QString before = label(w, "imageProperties");
        QVERIFY(before.contains(QStringLiteral("Dimensioni: 1600 × 1200 px\n")));
        QVERIFY(before.contains(QStringLiteral("Formato: JPEG\n")));

        // Differs from the file in size, proportions and depth, so a line that was not updated
        // cannot match by chance.
        QImage edited(600, 1000, QImage::Format_Grayscale8);
        edited.fill(200);
        t.setImage(edited, true);
        const QStringList lines = label(w, "imageProperties").split(QLatin1Char('\n'));
        QCOMPARE(lines.at(2), QStringLiteral("Dimensioni: 600 × 1000 px"));
        QCOMPARE(lines.at(3), QStringLiteral("Profondità: 8 bit"));
        QCOMPARE(lines.at(4), QStringLiteral("Formato: JPEG"));
        // The edit was not saved, so the file size line must be the same as before.
        QCOMPARE(lines.at(5), before.split(QLatin1Char('\n')).at(5));
        QVERIFY(label(w, "imageInfo").startsWith(QStringLiteral("600 × 1000 px  ·  ")));

        // The histogram counts a reduced copy of the edited image.
        auto* histogram = w.findChild<HistogramWidget*>(QStringLiteral("imageHistogram"));
        // The longer side is reduced to 512 and the other follows: 600 * 512 / 1000 is 307.2,
        // giving 307.
        QCOMPARE(histogram->image.size(), QSize(307, 512));
        // The edit is one gray of 200, and equal channels give a luminance of the same value, so
        // bin 200 must hold all the pixels of the reduced copy.
        QCOMPARE(countHistogram(histogram->image).luminance[200], histogram->image.width() * histogram->image.height());
        QCOMPARE(histogram->minimumHeight(), 150);

        t.setZoom(2.5);
        // The label gives the factor as a percentage, so 2.5 reads 250%.
        QCOMPARE(label(w, "imageZoom"), QStringLiteral("250%"));
    }
};

CORVALA_TEST_MAIN(TestCorvistaPanels)
#include "tst_corvista_panels.moc"
