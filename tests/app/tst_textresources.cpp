// The resource loader of the suite's text documents: pictures written into
// the text as data URIs pass the limits and checks of a picture file, are
// decoded once per distinct picture, and show as missing beyond them.

#include "app/pngguard.h"
#include "app/textresources.h"
#include "tests/support/peakmemory.h"
#include "tests/support/pngcrc.h"
#include "tests/support/testenvironment.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTextDocument>
#include <QtEndian>
#include <QtTest/QtTest>

namespace {

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage smallPicture(int width = 12, int height = 9)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(20, 120, 200));
    for (int i = 0; i < qMin(width, height); ++i)
        image.setPixelColor(i, i, Qt::yellow);
    return image;
}

QUrl pngUri(const QByteArray& png)
{
    return QUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
}

// A small PNG whose text chunk declares 2 GiB: a reader would allocate it all.
QByteArray chunkBomb()
{
    QByteArray png = pngOf(smallPicture(8, 8));
    const QByteArray text = QByteArray("\0\0\0\0zTXt", 8) + QByteArray("Comment\0\0", 9) + QByteArray(40, 'x');
    png.insert(33, text);  // after the signature and the header chunk
    qToBigEndian<quint32>(0x7fffffffu, png.data() + 33);
    return png;
}

// A whole PNG whose header, checksum and all, claims 30000 x 30000 pixels.
QByteArray hugeHeader()
{
    QByteArray png = pngOf(smallPicture(8, 8));
    qToBigEndian<quint32>(30000, png.data() + 16);
    qToBigEndian<quint32>(30000, png.data() + 20);
    qToBigEndian<quint32>(corvala::test::pngCrc32(QByteArrayView(png).sliced(12, 17)), png.data() + 29);
    return png;
}

} // namespace

using corvala::test::peakResidentKiB;
using corvala::test::resetPeakResident;

class TestTextResources : public QObject
{
    Q_OBJECT

private slots:
    void dataUrisDecodeWithinTheirLimit_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QByteArray>("bytes");

        static const char raw[] = "Caff\xc3\xa8 al bar, 1 \xe2\x82\xac.\n\0\xff";
        const QByteArray data(raw, sizeof(raw) - 1);
        const QString base64 = QString::fromLatin1(data.toBase64());
        const qint64 plenty = 1024;
        QTest::newRow("Base64") << "data:image/png;base64," + base64 << plenty << true << data;
        QTest::newRow("Base64 without padding")
            << "data:;base64," + QString::fromLatin1(data.toBase64(QByteArray::OmitTrailingEquals)) << plenty << true
            << data;
        QTest::newRow("Base64 in lines")
            << "data:image/png;BASE64," + base64.left(8) + "%0D%0A" + base64.mid(8, 8) + " \t" + base64.mid(16)
            << plenty << true << data;
        QTest::newRow("percent-encoded text") << "data:text/plain,Caff%C3%A8%20al%20bar" << plenty << true
                                              << QByteArray("Caff\xc3\xa8 al bar");
        QTest::newRow("nothing") << "data:," << plenty << true << QByteArray();
        QTest::newRow("exactly the limit") << "data:;base64," + base64 << qint64(data.size()) << true << data;
        QTest::newRow("a byte over the limit") << "data:;base64," + base64 << qint64(data.size() - 1) << false
                                               << QByteArray();
        QTest::newRow("text a byte over the limit") << "data:,abcd%41" << qint64(4) << false << QByteArray();
        QTest::newRow("cut inside a digit group") << "data:;base64," + base64.left(base64.size() - 3) << plenty
                                                  << false << QByteArray();
        QTest::newRow("a character outside Base64") << "data:;base64," + base64.left(10) + "*" + base64.mid(10)
                                                    << plenty << false << QByteArray();
        QTest::newRow("digits after the padding") << "data:;base64,QQ==QUFB" << plenty << false << QByteArray();
        QTest::newRow("too much padding") << "data:;base64,QQ===" << plenty << false << QByteArray();
        QTest::newRow("no comma") << "data:image/png;base64" << plenty << false << QByteArray();
        QTest::newRow("not a data URI") << "file:///tmp/data.png" << plenty << false << QByteArray();
    }

    void dataUrisDecodeWithinTheirLimit()
    {
        QFETCH(QString, uri);
        QFETCH(qint64, limit);
        QFETCH(bool, decodes);
        QFETCH(QByteArray, bytes);
        QByteArray decoded("left as it was");
        QCOMPARE(decodeDataUri(uri, &decoded, limit), decodes);
        QCOMPARE(decoded, decodes ? bytes : QByteArray("left as it was"));
    }

    // The size is counted on the text: a URI far beyond the limit is
    // refused without decoding, or allocating, any of it.
    void oversizedDataIsRefusedBeforeDecoding()
    {
        const QString uri = QStringLiteral("data:image/png;base64,") + QString(64 * 1024 * 1024, QLatin1Char('A'));
        resetPeakResident();
        const qint64 before = peakResidentKiB();
        QByteArray bytes;
        QVERIFY(!decodeDataUri(uri, &bytes, 1024 * 1024));
        QVERIFY(bytes.isEmpty());
        if (before > 0)
            QVERIFY2(peakResidentKiB() - before < 16 * 1024, qPrintable(QString::number(peakResidentKiB() - before)));
    }

    // A data picture passes the checks a picture file does; beyond them it
    // shows as missing, at no great cost in time or memory.
    void dataPicturesPassTheChecksOfAFile_data()
    {
        QTest::addColumn<QByteArray>("png");
        QTest::addColumn<QSize>("shown");  // invalid: missing

        const QByteArray png = pngOf(smallPicture());
        QTest::newRow("whole") << png << QSize(12, 9);
        QTest::newRow("chunk declaring 2 GiB") << chunkBomb() << QSize();
        QTest::newRow("header claiming 30000 x 30000 pixels") << hugeHeader() << QSize();
        QTest::newRow("cut in the image data") << png.left(png.indexOf("IDAT") + 12) << QSize();
        QTest::newRow("signature only") << png.left(8) << QSize();
        QTest::newRow("text, not a picture") << QByteArray("<svg><p>nessuna immagine</p>") << QSize();
        QByteArray mangled = png;
        for (qsizetype i = 40; i < mangled.size(); i += 5)
            mangled[i] = char(mangled.at(i) ^ 0x5a);
        QTest::newRow("mangled") << mangled << QSize();
    }

    void dataPicturesPassTheChecksOfAFile()
    {
        QFETCH(QByteArray, png);
        QFETCH(QSize, shown);
        TextResourceDocument document;
        document.setHtml(QStringLiteral("<p>prima <img src=\"%1\"/> dopo</p>").arg(pngUri(png).toString()));
        resetPeakResident();
        const qint64 before = peakResidentKiB();
        QElapsedTimer timer;
        timer.start();
        const QVariant resource = document.resource(QTextDocument::ImageResource, pngUri(png));
        // Generous: a busy machine is slow; reading the bomb took half a minute.
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        if (before > 0)
            QVERIFY2(peakResidentKiB() - before < 64 * 1024, qPrintable(QString::number(peakResidentKiB() - before)));
        const QImage image = resource.value<QImage>();
        if (shown.isValid()) {
            QCOMPARE(image.size(), shown);
            QVERIFY(!isMissingPicture(image));
        } else {
            QVERIFY2(image.isNull() || isMissingPicture(image), "damaged data taken as a picture");
        }
        // The page's own decoding of a picture's name is bounded the same way.
        QCOMPARE(dataUriPicture(pngUri(png).toString()).isNull(), !shown.isValid());
    }

    // One picture written many times, in different spellings, is decoded
    // once: every copy shows the same pixels, not a copy of its own.
    void eachDistinctPictureIsDecodedOnce()
    {
        const QByteArray png = pngOf(smallPicture(40, 30));
        const QString base64 = QString::fromLatin1(png.toBase64());
        const QStringList spellings = {
            QStringLiteral("data:image/png;base64,") + base64,
            QStringLiteral("data:image/PNG;base64,") + base64,
            QStringLiteral("data:;base64,") + base64.left(20) + QStringLiteral("%0A") + base64.mid(20),
        };
        QString html = QStringLiteral("<p>");
        for (int i = 0; i < 30; ++i)
            html += QStringLiteral("<img src=\"%1\"/> ").arg(spellings.at(i % spellings.size()));
        TextResourceDocument document;
        document.setHtml(html + QStringLiteral("</p>"));
        document.setTextWidth(400);
        document.size();  // lays out, so the document asks for each picture

        QSet<qint64> keys;
        for (const QString& spelling : spellings) {
            const QImage image = document.resource(QTextDocument::ImageResource, QUrl(spelling)).value<QImage>();
            QCOMPARE(image.size(), QSize(40, 30));
            keys.insert(image.cacheKey());
        }
        QCOMPARE(keys.size(), 1);

        // Another picture is another decoding; another document decodes its own.
        const QUrl different = pngUri(pngOf(smallPicture(40, 31)));
        QCOMPARE(document.resource(QTextDocument::ImageResource, different).value<QImage>().size(), QSize(40, 31));
        TextResourceDocument second;
        second.setHtml(QStringLiteral("<img src=\"%1\"/>").arg(spellings.first()));
        QVERIFY(second.resource(QTextDocument::ImageResource, QUrl(spellings.first())).value<QImage>().cacheKey()
                != *keys.cbegin());
    }

    // Stylesheets and other resources of a data URI are its bytes.
    void otherDataResourcesAreTheirBytes()
    {
        TextResourceDocument document;
        const QUrl css(QStringLiteral("data:text/css;base64,") + QString::fromLatin1(QByteArray("p { color: red }").toBase64()));
        QCOMPARE(loadTextResource(&document, QTextDocument::StyleSheetResource, css).toByteArray(),
                 QByteArray("p { color: red }"));
        QCOMPARE(loadTextResource(&document, QTextDocument::StyleSheetResource, QUrl("data:;base64,Q*")).toByteArray(),
                 QByteArray());
    }
};

CORVALA_TEST_MAIN(TestTextResources)
#include "tst_textresources.moc"
