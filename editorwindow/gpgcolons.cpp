/*
 * Reads gpg's colon-separated key listing into PublicKey entries. The records are flat lines, so a
 * "pub" line opens a key and the "fpr" and "uid" lines after it fill it in until the next "pub" or
 * the end. Keys that are not usable for encryption, or have no fingerprint, are dropped.
 */
#include "editorwindow/gpgcolons.h"

#include <QByteArrayList>

namespace editorwindow {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Field n (counted from 1), empty when the record is shorter.
QByteArray field(const QByteArrayList& fields, int n)
{
    return n >= 1 && n <= fields.size() ? fields.at(n - 1) : QByteArray();
}

} // namespace

QByteArray unescapeGpgColonField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        // An incomplete or malformed escape is copied as it stands. "\x3a" gives 3 * 16 + 10 = 58,
        // a colon, which is why fields are split before they are unescaped.
        if (c == '\\' && i + 3 < field.size() && field.at(i + 1) == 'x') {
            const int high = hexValue(field.at(i + 2));
            const int low = hexValue(field.at(i + 3));
            if (high >= 0 && low >= 0) {
                out.append(char(high * 16 + low));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

QList<PublicKey> parseGpgPublicKeys(const QByteArray& listing)
{
    QList<PublicKey> keys;
    PublicKey current;
    bool usable = false;
    bool started = false;

    const auto closeKey = [&] {
        if (started && usable && !current.fingerprint.isEmpty())
            keys.append(current);
    };

    const QByteArrayList lines = listing.split('\n');
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        const QByteArrayList fields = line.split(':');
        const QByteArray type = fields.first();
        if (type == "pub") {
            closeKey();
            current = PublicKey();
            started = true;
            current.keyId = QString::fromLatin1(field(fields, 5));
            const QByteArray validity = field(fields, 2);
            const bool invalid = !validity.isEmpty() && QByteArray("red").contains(validity.at(0));
            // Capability letters come in both cases, and either one counts.
            usable = !invalid && field(fields, 12).toLower().contains('e');
        } else if (!started) {
            continue;
        } else if (type == "fpr") {
            // The first fingerprint belongs to the primary key; those of its subkeys follow and
            // must not replace it.
            if (current.fingerprint.isEmpty())
                current.fingerprint = QString::fromLatin1(field(fields, 10));
        } else if (type == "uid") {
            // Unescaping comes before the UTF-8 decoding because one character may be spread over
            // several escaped bytes.
            if (current.userId.isEmpty())
                current.userId = QString::fromUtf8(unescapeGpgColonField(field(fields, 10)));
        }
    }
    // No later "pub" line closes the last key.
    closeKey();
    return keys;
}

} // namespace editorwindow
