// The walk over a PNG's chunk headers that every PNG reader of the suite
// makes first: a chunk longer than the rest of the file is refused before a
// reader allocates what it declares.

#include "app/pngguard.h"
#include "tests/support/testenvironment.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest/QtTest>

namespace {

// Lays a chunk out as PNG does: four bytes of big-endian length, a four-letter type, the data and
// a four-byte checksum. The length counts the data alone, so 300 bytes of data make a chunk of
// 312.
QByteArray chunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(data.size()), bytes.data());
    return bytes + type + data + QByteArray(4, '\0');  // the checksum is not the walk's business
}

// A small real PNG with a text chunk, as the toolkit writes it.
QByteArray encodedPng()
{
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    // The text entry makes the encoder write a tEXt chunk, which the data rows look up by name.
    image.setText(QStringLiteral("Author"), QStringLiteral("Ada"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// `png` with the length of its first chunk of `type` replaced.
QByteArray withDeclaredLength(QByteArray png, const QByteArray& type, quint32 length)
{
    // The length field sits in the four bytes before the type. The type must occur in the data:
    // with no match the offset would be negative.
    const qsizetype at = png.indexOf(type) - 4;
    // Writes into the function's own copy, so the caller's bytes stay as they were.
    qToBigEndian<quint32>(length, png.data() + at);
    return png;
}

const QByteArray signature("\x89PNG\r\n\x1a\n", 8);

} // namespace

class TestPngGuard : public QObject
{
    Q_OBJECT

private slots:
    void chunkHeaders_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("fits");
        // "*" stands for a refusal whose numbers depend on the encoder; only the start of its
        // message is compared.
        QTest::addColumn<QString>("message");  // the refusal, when refused

        const QByteArray png = encodedPng();
        const qsizetype text = png.indexOf("tEXt") - 4;
        const QByteArray header = chunk("IHDR", QByteArray(13, '\1'));
        // Behind the header of the text chunk lie 300 data bytes and a 4-byte checksum, hence the
        // 304 in the messages below.
        const QByteArray bomb = signature + header + chunk("tEXt", QByteArray(300, 'x'));
        QTest::newRow("whole PNG") << png << true << QString();
        QTest::newRow("text chunk declaring 2 GiB, 300 bytes left")
            << withDeclaredLength(bomb, "tEXt", 0x7ffffff0u) << false
            << QStringLiteral("Il file bomb.png è danneggiato: un blocco PNG dichiara 2147483632 byte, ma nel file ne "
                              "restano 304.");
        // The top bit is set, so a length read as a signed 32-bit number would be negative and
        // could slip past the comparison.
        QTest::newRow("length beyond what PNG allows")
            << withDeclaredLength(bomb, "tEXt", 0x80000000u) << false
            << QStringLiteral("Il file bomb.png è danneggiato: un blocco PNG dichiara 2147483648 byte, ma nel file ne "
                              "restano 304.");
        // The checksum has to be counted too. If 100 bytes remain from the start of the chunk, 88
        // bytes of data fit. The row declares 89, which is less than the 92 left after the header
        // but needs 93 with the checksum.
        QTest::newRow("text chunk one byte longer than the file")
            << withDeclaredLength(png, "tEXt", quint32(png.size() - text - 12 + 1)) << false
            << QStringLiteral("Il file bomb.png è danneggiato: un blocco PNG dichiara %1 byte, ma nel file ne restano %2.")
                   .arg(png.size() - text - 12 + 1)
                   .arg(png.size() - text - 8);
        QTest::newRow("last chunk ending exactly at the file's end")
            << signature + header + chunk("tEXt", "k\0v") << true << QString();
        // Leaves the type and six bytes of image data, fewer than the chunk declares.
        QTest::newRow("cut inside the image data") << png.left(png.indexOf("IDAT") + 10) << false
                                                   << QStringLiteral("*");
        QTest::newRow("cut between two chunks") << png.left(png.indexOf("IEND") - 4) << true << QString();
        // Two bytes of the length field remain. An incomplete header declares nothing, so the walk
        // ends there and accepts the file.
        QTest::newRow("cut inside a chunk header") << png.left(png.indexOf("IEND") - 2) << true << QString();
        QTest::newRow("signature only") << signature << true << QString();
        QTest::newRow("empty file") << QByteArray() << true << QString();
        QTest::newRow("not a PNG") << QByteArray("GIF89a\x80\0\0\0", 10) << true << QString();
        // The header after IEND declares one byte and would need five with its checksum, but four
        // follow. The row passes only because the walk stops at IEND.
        QTest::newRow("huge chunk after the end marker") << png + chunk("tEXt", "x").left(8) + "\x7f\xff\xff\xff"
                                                         << true << QString();
        // An empty chunk still takes 12 bytes, so the walk has to move on at zero length and get
        // through about 12 MB of headers.
        QTest::newRow("a million empty chunks, then whole")
            << signature + header + chunk("teXt", QByteArray()).repeated(1000000) + chunk("IEND", QByteArray())
            << true << QString();
    }

    void chunkHeaders()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, fits);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = corvala::test::writeTestFile(dir, QStringLiteral("bomb.png"), bytes);

        // A preset text shows that the error string is left alone when the file is accepted.
        QString error = QStringLiteral("untouched");
        QCOMPARE(pngChunksFit(path, &error), fits);
        if (fits) {
            QCOMPARE(error, QStringLiteral("untouched"));
        } else if (message == QLatin1String("*")) {
            QVERIFY2(error.startsWith(QStringLiteral("Il file bomb.png è danneggiato: ")), qPrintable(error));
        } else {
            QCOMPARE(error, message);
        }

        // On a device: the same answer, from where it stands, which is kept.
        QByteArray prefixed = "leading bytes" + bytes;
        QBuffer buffer(&prefixed);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        // The prefix is 13 bytes long, so the PNG starts here. Both the walk and its count of
        // remaining bytes have to begin at the current position, and a reader can then start from
        // the same place.
        QVERIFY(buffer.seek(13));
        QCOMPARE(pngChunksFit(&buffer, path), fits);
        QCOMPARE(buffer.pos(), qint64(13));
        QString inMemory;
        // The full path goes in, but the expected message names only "bomb.png", the same as for
        // the file on disk.
        QCOMPARE(pngChunksFit(bytes, QStringLiteral("/some/where/bomb.png"), &inMemory), fits);
        if (!fits && message != QLatin1String("*"))
            QCOMPARE(inMemory, message);
        // Decoding from memory walks first: what does not fit never reaches
        // the reader.
        if (!fits)
            QVERIFY(imageFromData(bytes, QStringLiteral("bomb.png")).isNull());
    }

    void picturesInMemoryDecodeWhenTheyFit()
    {
        const QImage image = imageFromData(encodedPng());
        QCOMPARE(image.size(), QSize(16, 12));
        // PNG is lossless, so the colour must match exactly.
        QCOMPARE(image.pixelColor(3, 3), QColor(Qt::darkGreen));
    }

    // A directory and a missing file are accepted without an error text: a true result means that
    // no oversized chunk was found, not that the path can be read.
    void onlyRegularFilesAreWalked()
    {
        QTemporaryDir dir;
        QString error;
        QVERIFY(pngChunksFit(dir.path(), &error));
        QVERIFY(error.isEmpty());
        QVERIFY(pngChunksFit(dir.filePath(QStringLiteral("missing.png")), &error));
        QVERIFY(error.isEmpty());
    }
};

CORVALA_TEST_MAIN(TestPngGuard)
#include "tst_pngguard.moc"
