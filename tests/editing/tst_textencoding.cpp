/*
 * Checks reading, writing and recognising text encodings with tables of expected bytes and with
 * comparisons against Qt's own converters. Slots ending in _data fill the rows on which the slot
 * of the same name then runs. The first half goes through the public functions, ending with whole
 * files that are detected, decoded and encoded again in the detected encoding. The second half
 * calls the internal conversions once for each code path and holds them against a slow but simple
 * reference. Random input comes from generators with fixed seeds, so a failing round comes back on
 * the next run.
 */
#include "editing/textencoding.h"
#include "editing/textencoding_p.h"
#include "tests/support/testenvironment.h"

#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>
#include <QtTest>

#include <vector>

// Registers the enum with Qt's meta-type system, through which addColumn, the row streaming and
// QFETCH store and hand back a column's value.
Q_DECLARE_METATYPE(TextEncoding)

using textencoding_internal::CodePath;

namespace {

// Takes int so that values above 0x7F need no cast at the call. Zero bytes are kept, whereas a
// plain string literal given to QByteArray would end at the first one.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// The values are UTF-16 code units, not characters: U+1F600 has to be given as 0xD83D, 0xDE00.
// Nothing is checked, so a row can also hold half of a pair.
QString units(std::initializer_list<char16_t> values)
{
    QString out;
    for (char16_t v : values)
        out.append(QChar(v));
    return out;
}

// What the toolkit's decoder makes of the bytes, with nothing dropped: a
// leading U+FEFF kept, a cut-off tail counted as invalid.
struct Reference {
    // When this is false, text holds the decoder's replacement characters, and the callers compare
    // only the verdict.
    bool valid;
    QString text;
};

// The expected side for the UTF-8 paths; it shares no code with the functions under test.
Reference toolkitUtf8(const QByteArray& data)
{
    // Stateless makes a sequence cut off at the end an error at once; otherwise the decoder would
    // hold it back, waiting for a next call. ConvertInitialBom keeps a leading U+FEFF, which the
    // decoder would otherwise drop.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // decode() returns a lazy object, and the bytes are converted only when it becomes a QString.
    // Declaring this auto would leave hasError() below with nothing to report.
    QString text = decoder.decode(data);
    return {!decoder.hasError(), text};
}

// Random pieces of UTF-8, mostly valid, with the invalid forms mixed in.
QByteArray randomUtf8(QRandomGenerator& random, int pieces, int invalidPercent)
{
    // The cut-off forms may be completed by what follows: 0xC3 before a piece starting with 0x80
    // makes a valid U+00C0. The result is therefore not surely invalid, and the caller has to ask
    // the reference instead of counting the pieces taken from here.
    static const QByteArray invalid[] = {
        bytes({0x80}),                   // lone continuation
        bytes({0xBF, 0x80}),             // two lone continuations
        bytes({0xC0, 0xAF}),             // overlong "/"
        bytes({0xC1, 0xBF}),             // overlong
        bytes({0xE0, 0x80, 0xAF}),       // overlong, three bytes
        bytes({0xF0, 0x80, 0x80, 0xAF}), // overlong, four bytes
        bytes({0xED, 0xA0, 0x80}),       // high surrogate
        bytes({0xED, 0xBF, 0xBF}),       // low surrogate
        bytes({0xF4, 0x90, 0x80, 0x80}), // beyond U+10FFFF
        bytes({0xF5, 0x80, 0x80, 0x80}), // never a lead byte
        bytes({0xFF}),
        bytes({0xC3}),                   // cut off before the next piece
        bytes({0xE2, 0x82}),
        bytes({0xF0, 0x9F, 0x98}),
        bytes({0xE2, 0x28, 0xA1}),       // ASCII where a continuation belongs
    };
    QByteArray out;
    for (int i = 0; i < pieces; ++i) {
        // bounded(100) gives 0 to 99, so an invalidPercent of 0 never enters this branch and the
        // whole result is valid UTF-8.
        if (int(random.bounded(100)) < invalidPercent) {
            out += invalid[random.bounded(int(std::size(invalid)))];
            continue;
        }
        char32_t c;
        // Three of the six cases are ASCII and the others give one length each, so about half of
        // the valid pieces are one byte long and two, three and four bytes get a sixth each.
        switch (random.bounded(6)) {
        case 0:
        case 1:
        case 2:
            c = char32_t(random.bounded(0x80));
            break;
        case 3:
            // The bound is exclusive: 0x80 plus 0 to 0x77F gives U+0080 to U+07FF, exactly the
            // two-byte characters.
            c = char32_t(0x80 + random.bounded(0x800 - 0x80));
            break;
        case 4:
            c = char32_t(0x800 + random.bounded(0x10000 - 0x800));
            // Surrogates are not characters and have no valid UTF-8 form. U+FEFF takes their
            // place, which also puts the byte order mark EF BB BF at random places inside the
            // data.
            if (c >= 0xD800 && c <= 0xDFFF)
                c = 0xFEFF;
            break;
        default:
            c = char32_t(0x10000 + random.bounded(0x110000 - 0x10000));
            break;
        }
        // fromUcs4 makes a surrogate pair of anything above U+FFFF, and toUtf8 turns the pair into
        // one four-byte sequence.
        out += QString::fromUcs4(&c, 1).toUtf8();
    }
    return out;
}

// The Windows-1252 characters of the bytes 0x80 to 0x9F.
constexpr char16_t windows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The reference for ANSI, one byte at a time. Only 0x80 to 0x9F go through the table: 0x80 is
// entry 0 and gives U+20AC, 0x9F is entry 31 and gives U+0178. Other bytes equal their code point,
// so 0xE9 gives U+00E9.
char16_t ansiCharacter(uchar b)
{
    return (b >= 0x80 && b <= 0x9F) ? windows1252[b - 0x80] : char16_t(b);
}

// Random UTF-16 text: ASCII stretches, two- and three-byte characters, pairs,
// and now and then an unpaired surrogate.
QString randomUtf16(QRandomGenerator& random, int length, bool unpaired)
{
    QString text;
    // length is a lower bound, not the exact size: a stretch of ASCII added one unit short of it
    // can overshoot by 38 units. A length of 0 gives an empty string.
    while (text.size() < length) {
        switch (random.bounded(8)) {
        case 0:
            text += QChar(char16_t(0x80 + random.bounded(0x800 - 0x80)));
            break;
        case 1:
            // The two ranges, 0x800 to 0xD7FF and 0xE000 to 0xFFFF, leave out the surrogates, so
            // that without the unpaired flag the text stays well formed.
            text += QChar(char16_t(random.bounded(2) ? 0x800 + random.bounded(0xD800 - 0x800)
                                                     : 0xE000 + random.bounded(0x10000 - 0xE000)));
            break;
        case 2: {
            const char32_t c = char32_t(0x10000 + random.bounded(0x110000 - 0x10000));
            text += QString::fromUcs4(&c, 1);
            break;
        }
        case 3:
            // A lone half is added in a quarter of these cases, and only when asked for; otherwise
            // the case falls through to an ASCII stretch.
            if (unpaired && random.bounded(4) == 0) {
                // Gives any value from 0xD800 to 0xDFFF. Two halves added in a row may happen to
                // form a proper pair, so the caller has to look through the text to know whether
                // it is well formed.
                text += QChar(char16_t(0xD800 + random.bounded(0x800)));
                break;
            }
            Q_FALLTHROUGH();
        default:
            // Stretches of 1 to 39 characters, U+0000 included, so that the other characters land
            // at changing distances from each other.
            for (int i = int(random.bounded(1, 40)); i > 0; --i)
                text += QChar(char16_t(random.bounded(0x80)));
            break;
        }
    }
    return text;
}

} // namespace

// Qt Test finds the private slots through the meta-object. A slot with a _data partner runs once
// per row, the others run once. The three Paths tests share one set of rows, a row for each code
// path.
class TestTextEncoding : public QObject {
    Q_OBJECT

private slots:
    void names();
    void encode_data();
    void encode();
    void decode_data();
    void decode();
    void detect_data();
    void detect();
    void binaryData_data();
    void binaryData();
    void ansiBytesRoundTrip();
    void fileRoundTrip_data();
    void fileRoundTrip();
    void nullOutput();
    void utf8Paths_data();
    void utf8Paths();
    void utf16ToUtf8Paths_data();
    void utf16ToUtf8Paths();
    void ansiPaths_data();
    void ansiPaths();
};

void TestTextEncoding::names()
{
    QCOMPARE(encodingName(TextEncoding::Ansi), QStringLiteral("ANSI"));
    QCOMPARE(encodingName(TextEncoding::Utf8), QStringLiteral("UTF-8"));
    QCOMPARE(encodingName(TextEncoding::Utf8Bom), QStringLiteral("UTF-8-BOM"));
    QCOMPARE(encodingName(TextEncoding::Utf16BeBom), QStringLiteral("UTF-16 BE BOM"));
    QCOMPARE(encodingName(TextEncoding::Utf16LeBom), QStringLiteral("UTF-16 LE BOM"));
    // The numbers behind the first and the last encoding are fixed too, so a change that shifts
    // either value fails here.
    QCOMPARE(int(TextEncoding::Ansi), 0);
    QCOMPARE(int(TextEncoding::Utf16LeBom), 4);
}

// On success the expected column holds the whole output, byte order mark included; on failure it
// holds the bytes written before the character that could not be encoded.
void TestTextEncoding::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("expected");

    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600

    QTest::newRow("empty ansi") << QString() << TextEncoding::Ansi << true << QByteArray();
    QTest::newRow("empty utf8") << QString() << TextEncoding::Utf8 << true << QByteArray();
    // An empty text still gets its byte order mark, so the three bytes are the whole output;
    // without a mark in the encoding, the output is empty.
    QTest::newRow("empty utf8 bom") << QString() << TextEncoding::Utf8Bom << true << bytes({0xEF, 0xBB, 0xBF});
    QTest::newRow("empty utf16 be") << QString() << TextEncoding::Utf16BeBom << true << bytes({0xFE, 0xFF});
    QTest::newRow("empty utf16 le") << QString() << TextEncoding::Utf16LeBom << true << bytes({0xFF, 0xFE});

    // A plain literal streamed into a row becomes a QString, so "A" fits the text column as it
    // stands.
    QTest::newRow("A utf16 be") << "A" << TextEncoding::Utf16BeBom << true << bytes({0xFE, 0xFF, 0x00, 0x41});
    QTest::newRow("A utf16 le") << "A" << TextEncoding::Utf16LeBom << true << bytes({0xFF, 0xFE, 0x41, 0x00});
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten,
    // 0x200, give 0xDE00. Only the bytes within each unit change places between the two orders;
    // the high half comes first in both.
    QTest::newRow("emoji utf16 be") << emoji << TextEncoding::Utf16BeBom << true
                                    << bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00});
    QTest::newRow("emoji utf16 le") << emoji << TextEncoding::Utf16LeBom << true
                                    << bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE});
    QTest::newRow("emoji utf8") << emoji << TextEncoding::Utf8 << true << bytes({0xF0, 0x9F, 0x98, 0x80});
    QTest::newRow("e acute utf8 bom") << units({0xE9}) << TextEncoding::Utf8Bom << true
                                      << bytes({0xEF, 0xBB, 0xBF, 0xC3, 0xA9});
    // The line and paragraph separators and the no-break space must be written as themselves, not
    // as a newline or a plain space.
    QTest::newRow("separators utf8") << units({0x2028, 0x2029, 0x00A0}) << TextEncoding::Utf8 << true
                                     << bytes({0xE2, 0x80, 0xA8, 0xE2, 0x80, 0xA9, 0xC2, 0xA0});
    QTest::newRow("separators utf16 le") << units({0x2028, 0x00A0}) << TextEncoding::Utf16LeBom << true
                                         << bytes({0xFF, 0xFE, 0x28, 0x20, 0xA0, 0x00});

    QTest::newRow("euro ansi") << units({0x20AC}) << TextEncoding::Ansi << true << bytes({0x80});
    // Byte 0x80 already stands for the euro sign, so U+0080 has no byte of its own. Writing it as
    // 0x80 would read back as U+20AC.
    QTest::newRow("U+0080 ansi") << units({0x0080}) << TextEncoding::Ansi << false << QByteArray();
    // Windows-1252 leaves 0x81 undefined. It is paired with U+0081, so that a file holding this
    // byte can be written back.
    QTest::newRow("U+0081 ansi") << units({0x0081}) << TextEncoding::Ansi << true << bytes({0x81});
    QTest::newRow("U+009D ansi") << units({0x009D}) << TextEncoding::Ansi << true << bytes({0x9D});
    QTest::newRow("U+0178 ansi") << units({0x0178}) << TextEncoding::Ansi << true << bytes({0x9F});
    QTest::newRow("e acute ansi") << units({0xE9}) << TextEncoding::Ansi << true << bytes({0xE9});
    QTest::newRow("no-break space ansi") << units({0xA0}) << TextEncoding::Ansi << true << bytes({0xA0});
    QTest::newRow("U+0100 ansi") << units({0x0100}) << TextEncoding::Ansi << false << QByteArray();
    QTest::newRow("line separator ansi") << units({0x2028}) << TextEncoding::Ansi << false << QByteArray();
    QTest::newRow("emoji ansi") << emoji << TextEncoding::Ansi << false << QByteArray();
    // The euro sign becomes 0x80, U+0100 ends the work, and the 'b' after it is not written
    // although it has a byte. The output keeps the two bytes already made.
    QTest::newRow("ansi stops at the first character without a byte")
        << QString(units({'a', 0x20AC, 0x0100, 'b'})) << TextEncoding::Ansi << false << bytes({'a', 0x80});
}

void TestTextEncoding::encode()
{
    QFETCH(QString, text);
    QFETCH(TextEncoding, encoding);
    QFETCH(bool, ok);
    QFETCH(QByteArray, expected);

    // The output starts out filled, so a function that appended to it, or left it untouched when
    // it fails, would not pass the comparison below.
    QByteArray out("left over from before");
    QCOMPARE(encodeText(text, encoding, &out), ok);
    QCOMPARE(out, expected);
}

// A row with ok false still has an expected text: decoding goes on past the invalid bytes and
// reports them through the return value.
void TestTextEncoding::decode_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected");

    // U+FFFD, the replacement character. In the invalid UTF-8 rows below, one stands for each byte
    // that belongs to no valid sequence.
    const char16_t bad = 0xFFFD;

    // No bytes at all is valid in each of the encodings, also where a byte order mark would be
    // expected.
    for (TextEncoding e : {TextEncoding::Ansi, TextEncoding::Utf8, TextEncoding::Utf8Bom,
                           TextEncoding::Utf16BeBom, TextEncoding::Utf16LeBom}) {
        QTest::addRow("empty %s", qPrintable(encodingName(e))) << QByteArray() << e << true << QString();
    }

    QTest::newRow("ansi cafe") << QByteArray("caf\xE9") << TextEncoding::Ansi << true << units({'c', 'a', 'f', 0xE9});
    QTest::newRow("ansi euro and undefined") << bytes({0x80, 0x81, 0x9F}) << TextEncoding::Ansi << true
                                             << units({0x20AC, 0x0081, 0x0178});
    // The encoding given is taken at its word: C3 A9 would be one character in UTF-8, but here it
    // is two.
    QTest::newRow("ansi takes utf8 bytes as they are") << bytes({0xC3, 0xA9}) << TextEncoding::Ansi << true
                                                       << units({0xC3, 0xA9});

    // Zero bytes are valid UTF-8 and neither end the text nor get dropped. The rows use bytes()
    // because a literal would stop at the first zero.
    QTest::newRow("utf8 nul characters") << bytes({0x41, 0x00, 0x42, 0x00}) << TextEncoding::Utf8 << true
                                         << units({'A', 0, 'B', 0});
    QTest::newRow("utf8 separators") << bytes({0xE2, 0x80, 0xA8, 0xE2, 0x80, 0xA9, 0xC2, 0xA0}) << TextEncoding::Utf8
                                     << true << units({0x2028, 0x2029, 0x00A0});
    QTest::newRow("utf8 four bytes") << bytes({0xF0, 0x9F, 0x98, 0x80}) << TextEncoding::Utf8 << true
                                     << units({0xD83D, 0xDE00});
    // F4 8F BF BF is U+10FFFF, the last code point, and gives the last pair, 0xDBFF 0xDFFF. The
    // next value up, F4 90 80 80, is among the invalid rows below.
    QTest::newRow("utf8 highest code point") << bytes({0xF4, 0x8F, 0xBF, 0xBF}) << TextEncoding::Utf8 << true
                                             << units({0xDBFF, 0xDFFF});
    // The same four bytes give two characters here and one in the next row: only Utf8Bom takes the
    // mark away. Dropping it under plain Utf8 would lose three bytes when the text is saved.
    QTest::newRow("utf8 keeps a leading bom") << bytes({0xEF, 0xBB, 0xBF, 0x41}) << TextEncoding::Utf8 << true
                                              << units({0xFEFF, 'A'});
    QTest::newRow("utf8 bom skipped") << bytes({0xEF, 0xBB, 0xBF, 0x41}) << TextEncoding::Utf8Bom << true << "A";
    QTest::newRow("utf8 bom missing") << bytes({0xC3, 0xA9}) << TextEncoding::Utf8Bom << true << units({0xE9});
    // Only the first mark is skipped. The second is text, and encoding adds one mark again, so
    // both come back.
    QTest::newRow("utf8 bom then U+FEFF") << bytes({0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, 0x41}) << TextEncoding::Utf8Bom
                                          << true << units({0xFEFF, 'A'});

    // C0 AF would decode to 0x2F, a slash, which must be written as one byte. Both bytes are
    // replaced, and the 'A' after them is read normally.
    QTest::newRow("utf8 overlong two bytes") << bytes({0xC0, 0xAF, 0x41}) << TextEncoding::Utf8 << false
                                             << units({bad, bad, 'A'});
    QTest::newRow("utf8 overlong three bytes") << bytes({0xE0, 0x80, 0xAF}) << TextEncoding::Utf8 << false
                                               << units({bad, bad, bad});
    // ED A0 80 would be U+D800, half of a pair, which UTF-8 does not allow.
    QTest::newRow("utf8 encoded surrogate") << bytes({0x41, 0xED, 0xA0, 0x80}) << TextEncoding::Utf8 << false
                                            << units({'A', bad, bad, bad});
    QTest::newRow("utf8 beyond U+10FFFF") << bytes({0xF4, 0x90, 0x80, 0x80}) << TextEncoding::Utf8 << false
                                          << units({bad, bad, bad, bad});
    QTest::newRow("utf8 lone continuation") << bytes({0x80, 0x41}) << TextEncoding::Utf8 << false << units({bad, 'A'});
    QTest::newRow("utf8 ansi byte") << QByteArray("caf\xE9!") << TextEncoding::Utf8 << false
                                    << units({'c', 'a', 'f', bad, '!'});
    // The mark is skipped before the rest is judged, so it leaves no character, and only 0xFF
    // shows as a replacement.
    QTest::newRow("utf8 bom invalid rest") << bytes({0xEF, 0xBB, 0xBF, 0xFF}) << TextEncoding::Utf8Bom << false
                                           << units({bad});

    // A sequence cut off by the end of the data is invalid and shows as a
    // replacement character: the document is never silently shortened.
    QTest::newRow("utf8 cut after lead byte") << bytes({0x41, 0xC3}) << TextEncoding::Utf8 << false << units({'A', bad});
    // E2 82 are the first two of the three bytes of the euro sign; each gives its own replacement
    // character.
    QTest::newRow("utf8 cut three-byte") << bytes({0x41, 0xE2, 0x82}) << TextEncoding::Utf8 << false
                                         << units({'A', bad, bad});
    QTest::newRow("utf8 bom cut four-byte") << bytes({0xEF, 0xBB, 0xBF, 0x41, 0xF0, 0x9F, 0x98})
                                            << TextEncoding::Utf8Bom << false << units({'A', bad, bad, bad});

    // Long enough for the block and chunk loops.
    QByteArray longText;
    // A line is 34 bytes, so the text has 680. As 34 is two more than twice 16, the sequences move
    // by two bytes against a 16-byte step from one line to the next.
    for (int i = 0; i < 20; ++i)
        longText += "Perch\xC3\xA9 la citt\xC3\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC\n";
    const QString longString = QString::fromUtf8(longText);
    QTest::newRow("utf8 long") << longText << TextEncoding::Utf8 << true << longString;
    // The invalid byte lies past the first 680. The text after it must come out whole, so decoding
    // has to pick up again at the right byte.
    QTest::newRow("utf8 long with an ansi byte inside")
        << longText + "caf\xE9 " + longText << TextEncoding::Utf8 << false
        << longString + units({'c', 'a', 'f', bad, ' '}) + longString;
    QTest::newRow("utf8 long cut tail") << longText + "\xE2\x82" << TextEncoding::Utf8 << false
                                        << longString + units({bad, bad});

    QTest::newRow("utf16 le") << bytes({0xFF, 0xFE, 0x41, 0x00}) << TextEncoding::Utf16LeBom << true << "A";
    // A missing mark is no error: the data is read from its first byte in the order the encoding
    // names.
    QTest::newRow("utf16 le bom missing") << bytes({0x41, 0x00, 0xE9, 0x00}) << TextEncoding::Utf16LeBom << true
                                          << units({'A', 0xE9});
    QTest::newRow("utf16 le bom then U+FEFF") << bytes({0xFF, 0xFE, 0xFF, 0xFE, 0x41, 0x00})
                                              << TextEncoding::Utf16LeBom << true << units({0xFEFF, 'A'});
    QTest::newRow("utf16 be") << bytes({0xFE, 0xFF, 0x00, 0x41, 0x20, 0xAC}) << TextEncoding::Utf16BeBom << true
                              << units({'A', 0x20AC});
    QTest::newRow("utf16 be bom missing") << bytes({0xD8, 0x3D, 0xDE, 0x00}) << TextEncoding::Utf16BeBom << true
                                          << units({0xD83D, 0xDE00});
    QTest::newRow("utf16 be bom then U+FEFF") << bytes({0xFE, 0xFF, 0xFE, 0xFF}) << TextEncoding::Utf16BeBom << true
                                              << units({0xFEFF});
    // Unpaired surrogates pass as they are, so that saving writes them back.
    QTest::newRow("utf16 le lone surrogates") << bytes({0xFF, 0xFE, 0x00, 0xD8, 0x41, 0x00, 0x00, 0xDC})
                                              << TextEncoding::Utf16LeBom << true << units({0xD800, 'A', 0xDC00});
    // The whole units are decoded first, then the left-over byte shows as one replacement
    // character and the result is false.
    QTest::newRow("utf16 le odd final byte") << bytes({0xFF, 0xFE, 0x41, 0x00, 0x42}) << TextEncoding::Utf16LeBom
                                             << false << units({'A', bad});
    QTest::newRow("utf16 be odd final byte") << bytes({0xFE, 0xFF, 0x00, 0x41, 0x00}) << TextEncoding::Utf16BeBom
                                             << false << units({'A', bad});
    QTest::newRow("utf16 le single byte") << bytes({0x41}) << TextEncoding::Utf16LeBom << false << units({bad});
}

void TestTextEncoding::decode()
{
    QFETCH(QByteArray, data);
    QFETCH(TextEncoding, encoding);
    QFETCH(bool, ok);
    QFETCH(QString, expected);

    // Filled beforehand, because the decoded text has to replace what the string held, also when
    // decoding reports a failure.
    QString out = QStringLiteral("left over from before");
    QCOMPARE(decodeText(data, encoding, &out), ok);
    QCOMPARE(out, expected);
}

// The rows fix an order of decision: a byte order mark settles it first, then valid UTF-8 gives
// Utf8, and what remains is Ansi.
void TestTextEncoding::detect_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<TextEncoding>("expected");

    QByteArray longText;
    for (int i = 0; i < 40; ++i)
        longText += "Perch\xC3\xA9 la citt\xC3\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC ";

    // Empty data and plain ASCII are both valid UTF-8, so they count as Utf8 and not as Ansi,
    // though ASCII would read the same either way.
    QTest::newRow("empty") << QByteArray() << TextEncoding::Utf8;
    QTest::newRow("ascii") << QByteArray("int main() { return 0; }\n") << TextEncoding::Utf8;
    QTest::newRow("utf8 bom") << bytes({0xEF, 0xBB, 0xBF, 0x41}) << TextEncoding::Utf8Bom;
    QTest::newRow("utf8 bom alone") << bytes({0xEF, 0xBB, 0xBF}) << TextEncoding::Utf8Bom;
    QTest::newRow("utf8 bom wins over invalid bytes") << bytes({0xEF, 0xBB, 0xBF, 0xFF}) << TextEncoding::Utf8Bom;
    QTest::newRow("utf16 be bom") << bytes({0xFE, 0xFF, 0x00, 0x41}) << TextEncoding::Utf16BeBom;
    QTest::newRow("utf16 le bom") << bytes({0xFF, 0xFE, 0x41, 0x00}) << TextEncoding::Utf16LeBom;
    // These four bytes are also the UTF-32 LE mark. They are taken as a UTF-16 mark followed by a
    // U+0000 character.
    QTest::newRow("utf16 le bom then nul") << bytes({0xFF, 0xFE, 0x00, 0x00}) << TextEncoding::Utf16LeBom;
    // Without a mark there is no guess at UTF-16: zero bytes are valid UTF-8, so this counts as
    // Utf8.
    QTest::newRow("utf16 le without bom") << bytes({0x41, 0x00, 0x42, 0x00}) << TextEncoding::Utf8;
    QTest::newRow("utf8 accents") << QByteArray("perch\xC3\xA9") << TextEncoding::Utf8;
    QTest::newRow("long utf8") << longText << TextEncoding::Utf8;
    // 0xE9 opens a three-byte sequence in UTF-8, and 's' cannot continue it, so the data is not
    // UTF-8.
    QTest::newRow("ansi e acute then letter") << QByteArray("caf\xE9s") << TextEncoding::Ansi;
    // The byte that decides comes after 1360 bytes of valid UTF-8, so looking only at a short
    // beginning would give the wrong answer.
    QTest::newRow("ansi after long utf8") << longText + "caf\xE9s" << TextEncoding::Ansi;
    QTest::newRow("cut two-byte tail") << QByteArray("abc\xC3") << TextEncoding::Ansi;
    QTest::newRow("cut three-byte tail") << bytes({0xE2, 0x82}) << TextEncoding::Ansi;
    QTest::newRow("long utf8 cut tail") << longText + "\xF0\x9F\x98" << TextEncoding::Ansi;
    QTest::newRow("overlong") << bytes({0x41, 0xC0, 0xAF}) << TextEncoding::Ansi;
    // ED B0 80 would be U+DC00, a low surrogate, so the data is not UTF-8.
    QTest::newRow("encoded surrogate") << bytes({0xED, 0xB0, 0x80}) << TextEncoding::Ansi;
}

void TestTextEncoding::detect()
{
    QFETCH(QByteArray, data);
    QFETCH(TextEncoding, expected);

    QCOMPARE(detectEncoding(data), expected);
}

void TestTextEncoding::binaryData_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("binary");

    // Text of every kind, control characters of text included.
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("plain lines") << QByteArray("uno\r\ndue\tfine\n") << false;
    // The bytes above 0x7F are no sign of binary data, not even 0x81 and 0x9D, which Windows-1252
    // leaves undefined.
    QTest::newRow("Windows-1252") << QByteArray("caff\xE8 \x80\xA0\x81\x9D\r\n") << false;
    QTest::newRow("terminal colours and page breaks")
        << QByteArray("\x1B[1mtitolo\x1B[0m\n\x0Cpagina\vdue\b_\n") << false;
    // One control character among 21 is still text; the row with eight among 11 further down is
    // binary. The limit lies somewhere between the two.
    QTest::newRow("a few stray controls") << QByteArray("abcdefghijklmnopqrs\x01t") << false;
    // The size is given because the literal holds zeros, at which a QByteArray made without one
    // would stop. The literal is split after \xFE because the 'a' would otherwise be read as
    // another hex digit.
    QTest::newRow("UTF-16 LE: its zero halves are no NULs") << QByteArray("\xFF\xFE" "a\0\r\0\n\0b\0", 10) << false;
    QTest::newRow("UTF-16 BE") << QByteArray("\xFE\xFF\0x\0\n", 6) << false;
    QTest::newRow("UTF-16 LE, odd final byte") << QByteArray("\xFF\xFE" "a\0b", 5) << false;
    // Binary data.
    QTest::newRow("one NUL") << QByteArray("testo\0testo", 11) << true;
    QTest::newRow("NUL after a BOM") << QByteArray("\xEF\xBB\xBF" "a\0", 5) << true;
    QTest::newRow("ELF header") << QByteArray("\x7F" "ELF\x02\x01\x01\0\0\0", 10) << true;
    QTest::newRow("many controls, no NUL") << QByteArray("\x01\x02\x03\x04" "abc" "\x05\x06\x10\x11", 11) << true;
    // Here a whole unit is zero, a real U+0000, unlike the zero halves of ordinary letters in the
    // rows above.
    QTest::newRow("UTF-16 LE holding a NUL character") << QByteArray("\xFF\xFE" "a\0\0\0", 6) << true;
    QTest::newRow("UTF-16 BE of control characters") << QByteArray("\xFE\xFF\0\x01\0\x02\0\x03", 8) << true;
    // Only the first 64 KiB are looked at.
    QTest::newRow("NUL beyond 64 KiB") << QByteArray(64 * 1024, 'a') + QByteArray(1, '\0') << false;
    // The NUL is at index 65535, the last byte that counts. In the row before, it is at index
    // 65536, one too far.
    QTest::newRow("NUL at the end of 64 KiB") << QByteArray(64 * 1024 - 1, 'a') + QByteArray(1, '\0') << true;
}

void TestTextEncoding::binaryData()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, binary);
    // The encoding comes from detectEncoding, so the UTF-16 rows depend on their mark being
    // recognised; read as single bytes, their zero halves would be NULs.
    QCOMPARE(looksBinary(data, detectEncoding(data)), binary);
}

void TestTextEncoding::ansiBytesRoundTrip()
{
    QByteArray all;
    // The counter is an int because a uchar would wrap from 255 to 0 and the loop would not end.
    for (int b = 0; b < 256; ++b)
        all.append(char(b));

    QString text;
    QVERIFY(decodeText(all, TextEncoding::Ansi, &text));
    QCOMPARE(text.size(), 256);
    QCOMPARE(text.at(0x41), QChar(u'A'));
    QCOMPARE(text.at(0x80), QChar(0x20AC));
    QCOMPARE(text.at(0x8A), QChar(0x0160));
    QCOMPARE(text.at(0x9F), QChar(0x0178));
    QCOMPARE(text.at(0xA0), QChar(0x00A0));
    QCOMPARE(text.at(0xFF), QChar(0x00FF));
    // These are the five bytes Windows-1252 leaves undefined; each gives the code point of the
    // same value.
    for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        QCOMPARE(text.at(b).unicode(), char16_t(b));
    // 256 different characters from 256 bytes means that no two bytes share one. Without that,
    // encoding could not know which byte to write back.
    const QSet<QChar> distinct(text.begin(), text.end());
    QCOMPARE(distinct.size(), 256);

    QByteArray back;
    QVERIFY(encodeText(text, TextEncoding::Ansi, &back));
    QCOMPARE(back, all);

    // One byte at a time as well, so no byte leans on its neighbours.
    for (int b = 0; b < 256; ++b) {
        const QByteArray one(1, char(b));
        QString character;
        QByteArray again;
        QVERIFY(decodeText(one, TextEncoding::Ansi, &character));
        QVERIFY2(encodeText(character, TextEncoding::Ansi, &again), qPrintable(QString::number(b, 16)));
        QCOMPARE(again, one);
    }
}

// The rows hold what a round trip would easily lose: separators, no-break spaces, a second U+FEFF,
// half of a pair, undefined ANSI bytes and a cut-off sequence.
void TestTextEncoding::fileRoundTrip_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TextEncoding>("detected");

    // The literal is cut before b, c and d because these letters are hex digits and would become
    // part of the escape before them.
    QTest::newRow("utf8 separators and no-break spaces")
        << QByteArray("a\xC2\xA0" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d\r\n\te\xF0\x9F\x98\x80\n") << TextEncoding::Utf8;
    QTest::newRow("utf8 bom then U+FEFF") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx\xC2\xA0") << TextEncoding::Utf8Bom;
    QTest::newRow("utf16 le with a lone surrogate")
        << bytes({0xFF, 0xFE, 0xFF, 0xFE, 0x28, 0x20, 0xA0, 0x00, 0x00, 0xD8, 0x0A, 0x00}) << TextEncoding::Utf16LeBom;
    QTest::newRow("utf16 be") << bytes({0xFE, 0xFF, 0x20, 0x29, 0x00, 0xA0, 0xD8, 0x3D, 0xDE, 0x00})
                              << TextEncoding::Utf16BeBom;
    QTest::newRow("ansi no-break space") << QByteArray("caf\xE9\xA0\x80\x81\x9D\n") << TextEncoding::Ansi;
    // Because 0xC3 at the end is not valid UTF-8, the file is read as ANSI, where the byte is a
    // character of its own and is saved unchanged.
    QTest::newRow("ansi cut utf8 tail") << QByteArray("abc\xC3") << TextEncoding::Ansi;
}

// Opening a file and saving it unchanged writes the same bytes.
void TestTextEncoding::fileRoundTrip()
{
    QFETCH(QByteArray, file);
    QFETCH(TextEncoding, detected);

    // The same encoding has to serve for both ways: decoding takes the byte order mark off and
    // encoding puts it back.
    const TextEncoding encoding = detectEncoding(file);
    QCOMPARE(encoding, detected);
    QString text;
    QVERIFY(decodeText(file, encoding, &text));
    QByteArray saved;
    QVERIFY(encodeText(text, encoding, &saved));
    QCOMPARE(saved, file);
}

// A null output pointer must be refused with false, in each encoding, before anything is written
// through it.
void TestTextEncoding::nullOutput()
{
    for (TextEncoding e : {TextEncoding::Ansi, TextEncoding::Utf8, TextEncoding::Utf8Bom, TextEncoding::Utf16BeBom,
                           TextEncoding::Utf16LeBom}) {
        QVERIFY(!encodeText(QStringLiteral("abc"), e, nullptr));
        QVERIFY(!decodeText(QByteArray("abc"), e, nullptr));
    }
}

void TestTextEncoding::utf8Paths_data()
{
    // The other two Paths tests call this function for their rows, so a path added here is tested
    // by all three.
    QTest::addColumn<CodePath>("path");
    QTest::newRow("best") << CodePath::Best;
    QTest::newRow("portable") << CodePath::Portable;
    QTest::newRow("wide") << CodePath::Wide;
}

// Every way of checking and decoding UTF-8 agrees with the toolkit's decoder,
// wherever in the blocks and chunks a sequence falls.
void TestTextEncoding::utf8Paths()
{
    QFETCH(CodePath, path);
    // Must come before the first conversion, since a path may need instructions this processor
    // lacks. In a test with rows, QSKIP passes over the current row only.
    if (!textencoding_internal::pathAvailable(path))
        QSKIP("this processor cannot take this way");

    // Returns what went wrong, or nothing.
    auto check = [path](const QByteArray& data, const char* what) -> QString {
        const Reference reference = toolkitUtf8(data);
        const QString context = QStringLiteral("%1 (%2 bytes): %3")
                                    .arg(QLatin1String(what))
                                    .arg(data.size())
                                    .arg(QString::fromLatin1(data.left(300).toHex(' ')));
        if (textencoding_internal::isValidUtf8(data.constData(), data.size(), path) != reference.valid)
            return QStringLiteral("check disagrees, ") + context;
        // One unit per byte is enough room: sequences of one, two or three bytes give one unit and
        // four bytes give two. The extra unit at the end keeps its 0xAAAA unless the conversion
        // writes too far.
        std::vector<char16_t> buffer(size_t(data.size()) + 1, 0xAAAA);
        const qsizetype count = textencoding_internal::utf8ToUtf16(data.constData(), data.size(), buffer.data(), path);
        // For invalid input only the -1 is required; what the buffer holds by then is not looked
        // at.
        if (!reference.valid)
            return count == -1 ? QString() : QStringLiteral("invalid bytes decoded, ") + context;
        // The count is tested first because a QStringView must not be made with a negative length.
        if (count < 0 || QStringView(buffer.data(), count) != reference.text)
            return QStringLiteral("decoded text differs, ") + context;
        if (buffer[size_t(data.size())] != 0xAAAA)
            return QStringLiteral("written past the room of one unit per byte, ") + context;
        return QString();
    };
    // The QFAIL and QVERIFY macros return from the function they stand in, which here would be the
    // lambda alone. So the failure is recorded by hand, and the bool tells the loops to stop.
    auto require = [](const QString& error) {
        if (!error.isEmpty())
            QTest::qFail(qPrintable(error), __FILE__, __LINE__);
        return error.isEmpty();
    };

    // Every troublesome form at every offset of the first three chunks, and
    // cut off at the very end of data of every length around a chunk.
    const QByteArray forms[] = {
        bytes({0xC3, 0xA9}),             bytes({0xE2, 0x82, 0xAC}),       bytes({0xF0, 0x9F, 0x98, 0x80}),
        bytes({0xF4, 0x8F, 0xBF, 0xBF}), bytes({0xEF, 0xBB, 0xBF}),       bytes({0xED, 0x9F, 0xBF}),
        bytes({0xEE, 0x80, 0x80}),       bytes({0x80}),                   bytes({0xC0, 0x80}),
        bytes({0xC1, 0xBF}),             bytes({0xE0, 0x9F, 0xBF}),       bytes({0xED, 0xA0, 0x80}),
        bytes({0xF0, 0x8F, 0xBF, 0xBF}), bytes({0xF4, 0x90, 0x80, 0x80}), bytes({0xF8, 0x88, 0x80, 0x80, 0x80}),
        bytes({0xC3, 0x41}),             bytes({0xE2, 0x82, 0x41}),       bytes({0xF0, 0x9F, 0x98, 0x41}),
        bytes({0xC3, 0xA9, 0xA9}),       bytes({0xF0, 0x9F, 0x98, 0x80, 0x80}),
    };
    for (const QByteArray& form : forms) {
        // The padding after the form shrinks as the offset grows, so the data keeps one length,
        // 200 bytes plus the form, and only the position changes.
        for (int offset = 0; offset < 200; ++offset) {
            QByteArray data(offset, 'x');
            data += form;
            data += QByteArray(200 - offset, 'y');
            // Each form is tried inside, at the end and without its last byte. The last is not
            // always invalid: C3 A9 A9 becomes a valid C3 A9, and the lone 0x80 disappears. The
            // reference decides in each case.
            if (!require(check(data, "form inside"))
                || !require(check(QByteArray(offset, 'x') + form, "form at the end"))
                || !require(check(QByteArray(offset, 'x') + form.left(form.size() - 1), "form cut at the end")))
                return;
        }
    }

    // Random text, mostly valid, of many lengths.
    QRandomGenerator random(20261212);
    // The first 2900 rounds take 1 to 119 pieces, the last 100 up to 2999, enough for long runs
    // without making the test slow.
    for (int round = 0; round < 3000; ++round) {
        const int pieces = int(random.bounded(1, round < 2900 ? 120 : 3000));
        // Two rounds in three are wholly valid, because a single bad piece would make the expected
        // result -1 and the decoded text would go unchecked.
        const int invalidPercent = round % 3 == 0 ? 2 : 0;
        if (!require(check(randomUtf8(random, pieces, invalidPercent), "random")))
            return;
    }
}

void TestTextEncoding::utf16ToUtf8Paths_data()
{
    utf8Paths_data();
}

// Every way of writing UTF-8 gives the toolkit's bytes, and refuses a text
// with an unpaired surrogate (which encodeText then leaves to the toolkit).
void TestTextEncoding::utf16ToUtf8Paths()
{
    QFETCH(CodePath, path);
    if (!textencoding_internal::pathAvailable(path))
        QSKIP("this processor cannot take this way");

    auto check = [path](const QString& text) -> QString {
        const auto* units = reinterpret_cast<const char16_t*>(text.constData());
        bool unpaired = false;
        // A high half followed by a low one is stepped over as a pair; any other half is unpaired.
        // For DC00 D800 both halves count as unpaired, as the low one comes first.
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ++i;
            else if (text.at(i).isSurrogate())
                unpaired = true;
        }
        // Three bytes per unit is the most that can be needed: a single unit takes one to three,
        // and a pair takes four for two units. The last byte is the guard, read again below.
        std::vector<char> buffer(size_t(3 * text.size()) + 1, char(0x5A));
        const qsizetype count = textencoding_internal::utf16ToUtf8(units, text.size(), buffer.data(), path);
        const QString context = QStringLiteral(" (%1 units): %2")
                                    .arg(text.size())
                                    .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(units), 2 * qMin<qsizetype>(text.size(), 150)).toHex(' ')));
        // A single unpaired half makes the whole text refused with -1, wherever it stands.
        if (unpaired)
            return count == -1 ? QString() : QStringLiteral("unpaired surrogate written") + context;
        if (count < 0 || QByteArray(buffer.data(), count) != text.toUtf8())
            return QStringLiteral("bytes differ") + context;
        if (buffer.back() != char(0x5A))
            return QStringLiteral("written past the room of three bytes per unit") + context;
        // The same text also goes through the public function, which has to give the same bytes as
        // the path under test.
        QByteArray viaEncode;
        if (!encodeText(text, TextEncoding::Utf8, &viaEncode) || viaEncode != text.toUtf8())
            return QStringLiteral("encodeText differs") + context;
        return QString();
    };

    // A pair, an unpaired half and a three-byte character at every offset
    // around the 16-unit steps, and cut at the end.
    const QString forms[] = {units({0xD83D, 0xDE00}), units({0xD800}), units({0xDFFF}), units({0xDC00, 0xD800}), units({0xDC00, 0xDC00}),
                             units({0x20AC}), units({0xE9, 0x7FF})};
    for (const QString& form : forms) {
        for (int offset = 0; offset < 70; ++offset) {
            // left(1) cuts the pair down to its high half, which then ends the text and must be
            // refused. For a form of one unit it changes nothing.
            for (const QString& text : {QString(offset, u'a') + form + QString(70 - offset, u'b'),
                                        QString(offset, u'a') + form, QString(offset, u'a') + form.left(1)}) {
                const QString error = check(text);
                // QFAIL can be used directly here because the loop stands in the test function
                // itself, so its return ends the test.
                if (!error.isEmpty())
                    QFAIL(qPrintable(error));
            }
        }
    }
    QRandomGenerator random(4242);
    for (int round = 0; round < 1500; ++round) {
        // The first 1450 rounds ask for up to 199 units, the last 50 for up to 4999. One round in
        // four may hold unpaired halves, so both the written bytes and the refusal are tried.
        const QString error = check(randomUtf16(random, int(random.bounded(0, round < 1450 ? 200 : 5000)), round % 4 == 0));
        if (!error.isEmpty())
            QFAIL(qPrintable(error));
    }
}

void TestTextEncoding::ansiPaths_data()
{
    utf8Paths_data();
}

// Every way of reading and writing ANSI agrees with the table, one character
// at a time, and stops writing at the first character without a byte.
void TestTextEncoding::ansiPaths()
{
    QFETCH(CodePath, path);
    if (!textencoding_internal::pathAvailable(path))
        QSKIP("this processor cannot take this way");

    QRandomGenerator random(1252);
    for (int round = 0; round < 600; ++round) {
        // A size of 0 is possible and is wanted for the two conversions below; the part after them
        // needs at least one character.
        const qsizetype size = qsizetype(random.bounded(0, round < 580 ? 160 : 4000));
        QByteArray data(size, Qt::Uninitialized);
        const bool mostlyAscii = round % 2 == 0;
        // In even rounds seven bytes in eight are surely ASCII and the eighth is drawn from all
        // 256 values, so about one in 16 is above 0x7F. Odd rounds draw evenly from all values.
        for (char& b : data)
            b = char(mostlyAscii && random.bounded(8) != 0 ? random.bounded(0x80) : random.bounded(0x100));

        // Exactly one unit for each byte; ANSI has no sequences, and each byte value has a
        // character, so no failure is expected.
        std::vector<char16_t> text(static_cast<size_t>(size));
        textencoding_internal::ansiToUtf16(data.constData(), size, text.data(), path);
        for (qsizetype i = 0; i < size; ++i)
            QCOMPARE(text[size_t(i)], ansiCharacter(uchar(data.at(i))));

        QByteArray back(size, Qt::Uninitialized);
        // The result is the number of bytes written, which equals the size only when no character
        // was refused.
        QCOMPARE(textencoding_internal::utf16ToAnsi(text.data(), size, back.data(), path), size);
        QCOMPARE(back, data);

        // A character without a byte somewhere: the bytes before it are written.
        if (size == 0)
            continue;
        // Needs the check for an empty text above: with no characters there is no index to pick.
        const qsizetype at = qsizetype(random.bounded(int(size)));
        // U+0080 lies in the byte range but has no byte, U+0100 is the first value past it, 0xD83D
        // is half of a pair, and the others are far outside.
        const char16_t stranger[] = {0x0080, 0x0100, 0x2028, 0xD83D, 0xFFFD};
        text[size_t(at)] = stranger[random.bounded(int(std::size(stranger)))];
        QByteArray partial(size, char(0x5A));
        // The count has to be the index of the replaced character: at 5, five bytes are written
        // and the sixth character ends the work. Only those five are compared, so the rest of the
        // buffer is left open.
        QCOMPARE(textencoding_internal::utf16ToAnsi(text.data(), size, partial.data(), path), at);
        QCOMPARE(partial.left(at), data.left(at));
    }
}

// The class with Q_OBJECT stands in a .cpp file, so the moc output has to be included after it, or
// its meta-object would be missing at link time.
CORVALA_TEST_MAIN(TestTextEncoding)

#include "tst_textencoding.moc"
