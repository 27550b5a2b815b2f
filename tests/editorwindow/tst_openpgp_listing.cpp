// Reading gpg's key listing and its error words, without running gpg.
#include "editorwindow/gpgcolons.h"
#include "editorwindow/openpgp_p.h"
#include "tests/support/testenvironment.h"

#include <QtTest/QtTest>

using namespace editorwindow;

namespace {

// A key of gpg 2.2's own listing: its primary key signs and certifies, its
// subkey encrypts (so the primary lists the capabilities "scESC").
const QByteArray kRealListing =
    "tru:o:1:1797103479:1:3:1:5\n"
    "pub:u:3072:1:F1B32F0B95DA1F53:1797103476:::u:::scESC::::::23::0:\n"
    "fpr:::::::::5FD82F3035B538AAC3D1F103F1B32F0B95DA1F53:\n"
    "uid:u::::1797103476::262C28EA5C0A62142AE8AA530BCE0FB7EEDCE4AA::Ada <ada@example.com>::::::::::0:\n"
    "sub:u:3072:1:5D500F5C235DEF57:1797103476::::::e::::::23:\n"
    "fpr:::::::::8F8991A79933D013A8E863305D500F5C235DEF57:\n";

// Builds the records of one key in the order gpg prints them: primary key, its fingerprint, user
// IDs, then a subkey with a fingerprint of its own. Concatenating two results gives a listing of
// two keys.
QByteArray key(const QByteArray& validity, const QByteArray& keyId, const QByteArray& caps, const QByteArray& fpr,
               const QByteArrayList& uids)
{
    // Capabilities sit in the twelfth field, the key ID in the fifth. The one validity letter is
    // reused for the user IDs and the subkey, so a whole key is expired or revoked at once.
    QByteArray out = "pub:" + validity + ":255:22:" + keyId + ":1700000000:::u:::" + caps + ":::::ed25519:::0:\n";
    if (!fpr.isEmpty())
        out += "fpr:::::::::" + fpr + ":\n";
    // The user ID goes into the tenth field as it is. A row that wants a colon in it has to write
    // the escape itself, or the fields after it would shift.
    for (const QByteArray& uid : uids)
        out += "uid:" + validity + "::::1700000000::HASH::" + uid + "::::::::::0:\n";
    out += "sub:" + validity + ":255:18:SUB" + keyId + ":1700000000::::::e:::::cv25519::\n";
    // This second fingerprint follows the primary's. A reader that kept the last one seen would
    // report SUBFPRK1 instead of F1 for key K1.
    out += "fpr:::::::::SUBFPR" + keyId + ":\n";
    return out;
}

// "fingerprint|key id|user id" per offered key.
QStringList describe(const QList<PublicKey>& keys)
{
    QStringList out;
    // All three values are joined into one string, so a single list comparison checks the fields,
    // the number of keys and their order.
    for (const PublicKey& k : keys)
        out << k.fingerprint + QLatin1Char('|') + k.keyId + QLatin1Char('|') + k.userId;
    return out;
}

} // namespace

class TestOpenPgpListing : public QObject
{
    Q_OBJECT

private slots:
    void offersTheUsableKeys_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<QStringList>("offered");

        QTest::newRow("gpg's own listing: the primary fingerprint, not the subkey's")
            << kRealListing
            << QStringList{"5FD82F3035B538AAC3D1F103F1B32F0B95DA1F53|F1B32F0B95DA1F53|Ada <ada@example.com>"};
        // The capabilities still allow encryption in this row and the next two, so the validity
        // letter alone must rule the key out.
        QTest::newRow("expired") << key("e", "K1", "scESC", "F1", {"A"}) << QStringList{};
        QTest::newRow("revoked") << key("r", "K1", "scESC", "F1", {"A"}) << QStringList{};
        QTest::newRow("disabled") << key("d", "K1", "scESC", "F1", {"A"}) << QStringList{};
        // Neither "e" nor "E" occurs in "scSC", while the validity is good: the capabilities alone
        // decide.
        QTest::newRow("cannot encrypt") << key("u", "K1", "scSC", "F1", {"A"}) << QStringList{};
        // Lower-case letters are the primary key's own abilities, upper-case ones those of the
        // whole key. "scSCE" has only the upper-case E, and that has to be enough.
        QTest::newRow("encrypts through a subkey only (upper case)")
            << key("u", "K1", "scSCE", "F1", {"A"}) << QStringList{"F1|K1|A"};
        QTest::newRow("unknown and full validity count")
            << key("-", "K1", "e", "F1", {"A"}) + key("f", "K2", "E", "F2", {"B"})
            << QStringList{"F1|K1|A", "F2|K2|B"};
        QTest::newRow("the first user ID only")
            << key("u", "K1", "scESC", "F1", {"First <f@x>", "Second <s@x>"}) << QStringList{"F1|K1|First <f@x>"};
        // A missing user ID does not drop the key; the last part of the description is just empty.
        QTest::newRow("no user ID") << key("u", "K1", "scESC", "F1", {}) << QStringList{"F1|K1|"};
        // The two escapes c3 and a8 are one UTF-8 character. Unescaping must therefore come before
        // decoding, or the result would be two wrong characters instead of "è".
        QTest::newRow("escaped colon and UTF-8 in the user ID")
            << key("u", "K1", "scESC", "F1", {"Ada\\x3a Lovelace \\xc3\\xa8"})
            << QStringList{QStringLiteral("F1|K1|Ada: Lovelace è")};
        QTest::newRow("escape that is not hexadecimal stays")
            << key("u", "K1", "scESC", "F1", {"a\\xzz b"}) << QStringList{"F1|K1|a\\xzz b"};
        QTest::newRow("no fingerprint: not offered")
            << QByteArray("pub:u:255:22:K1:1700000000:::u:::scESC::::::::0:\nuid:u::::::::A::::::::::0:\n")
            << QStringList{};
        QTest::newRow("order kept, unusable keys skipped")
            << key("u", "K1", "e", "F1", {"A"}) + key("e", "K2", "e", "F2", {"B"}) + key("u", "K3", "e", "F3", {"C"})
            << QStringList{"F1|K1|A", "F3|K3|C"};
        // No key is open yet when these two records arrive, so they must neither create one nor
        // leak into K1.
        QTest::newRow("records before the first key are ignored")
            << "fpr:::::::::STRAY:\nuid:u::::::::Stray:\n" + key("u", "K1", "e", "F1", {"A"})
            << QStringList{"F1|K1|A"};
        // These lines have fewer fields than the parser looks up, down to none at all, and must
        // not be read past their end.
        QTest::newRow("short records") << QByteArray("pub\npub:u\nfpr\nuid:\n\n\n") << QStringList{};
        // The cut falls at the primary's own fingerprint record, leaving a complete "pub" line
        // with no fingerprint to identify it.
        QTest::newRow("cut before the fingerprint") << kRealListing.left(kRealListing.indexOf("fpr:")) << QStringList{};
        QTest::newRow("empty") << QByteArray() << QStringList{};
        // The length is given because the first byte is zero; without it the array would end there
        // and repeat the empty row.
        QTest::newRow("binary noise") << QByteArray("\x00\xff:\x01pub:::\n\x80\x81", 13) << QStringList{};
    }

    void offersTheUsableKeys()
    {
        QFETCH(QByteArray, listing);
        QFETCH(QStringList, offered);
        QCOMPARE(describe(parseGpgPublicKeys(listing)), offered);
    }

    // Each key takes five records, so the parser goes through 100,000 lines. The last fingerprint
    // shows that the end of the listing was reached with the right pairing.
    void readsAHugeListing()
    {
        QByteArray listing;
        for (int i = 0; i < 20000; ++i)
            listing += key("u", "K" + QByteArray::number(i), "scESC", "F" + QByteArray::number(i), {"U"});
        const QList<PublicKey> keys = parseGpgPublicKeys(listing);
        QCOMPARE(keys.size(), 20000);
        QCOMPARE(keys.last().fingerprint, QStringLiteral("F19999"));
    }

    void unescapesColonFields_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("plain") << QByteArray("Ada <a@x>") << QByteArray("Ada <a@x>");
        // An escape takes exactly two digits: 3a becomes the colon, and the following "b" stays
        // text although it is a hexadecimal digit too.
        QTest::newRow("colon") << QByteArray("a\\x3ab") << QByteArray("a:b");
        QTest::newRow("upper-case digits") << QByteArray("\\x3A") << QByteArray(":");
        // The backslash produced from 5c is output and is not read again as the start of another
        // escape.
        QTest::newRow("backslash itself") << QByteArray("c\\x5cd") << QByteArray("c\\d");
        QTest::newRow("not hexadecimal") << QByteArray("\\xzz") << QByteArray("\\xzz");
        QTest::newRow("one digit good") << QByteArray("\\x4G") << QByteArray("\\x4G");
        // The field ends after one digit, so the lookahead must stop at the end and leave the text
        // as it was.
        QTest::newRow("cut at the end") << QByteArray("ab\\x4") << QByteArray("ab\\x4");
        QTest::newRow("bare backslash at the end") << QByteArray("ab\\") << QByteArray("ab\\");
        QTest::newRow("capital X is no escape") << QByteArray("\\X41") << QByteArray("\\X41");
        // The first backslash is followed by another one, not by "x", and is copied. The second
        // then starts the escape 41, which gives "A".
        QTest::newRow("a backslash before an escape") << QByteArray("\\\\x41") << QByteArray("\\A");
        // The expected value needs its length of 3, since a plain C string would stop after "a".
        QTest::newRow("zero byte") << QByteArray("a\\x00b") << QByteArray("a\0b", 3);
    }

    void unescapesColonFields()
    {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, text);
        QCOMPARE(unescapeGpgColonField(field), text);
    }

    void asksForThePasswordOnlyWhenGpgCouldNot_data()
    {
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<bool>("ask");
        // The text also holds "No secret key", which alone means no prompt (see the row below).
        // The terminal error has to win over it.
        QTest::newRow("no terminal") << "gpg: public key decryption failed: Inappropriate ioctl for device\n"
                                        "gpg: decryption failed: No secret key"
                                     << true;
        QTest::newRow("no pinentry") << "gpg: public key decryption failed: No pinentry" << true;
        QTest::newRow("passphrase, any case") << "gpg: PASSPHRASE required" << true;
        // gpg translates its messages, so looking for the English words alone would miss this one.
        QTest::newRow("Italian gpg") << "gpg: decifratura della chiave pubblica fallita: Bad" << true;
        // A password cannot help when the private key is not there, so asking for one would be
        // pointless.
        QTest::newRow("no secret key") << "gpg: decryption failed: No secret key" << false;
        QTest::newRow("nothing") << "" << false;
    }

    void asksForThePasswordOnlyWhenGpgCouldNot()
    {
        QFETCH(QString, errorText);
        QFETCH(bool, ask);
        QCOMPARE(gpgNeedsTypedPassword(errorText), ask);
    }
};

CORVALA_TEST_MAIN(TestOpenPgpListing)
#include "tst_openpgp_listing.moc"
