#pragma once

// Reading gpg's colon listing ("--with-colons"): the public keys that can be
// offered as recipients. Fields are counted from 1 as gpg documents them:
// 1 record type, 2 validity, 5 key ID, 10 user ID or fingerprint,
// 12 key capabilities.

#include <QByteArray>
#include <QList>
#include <QString>

namespace editorwindow {

// One public key that may be offered as recipient.
struct PublicKey
{
    QString fingerprint;  // field 10 of the first "fpr" record after the key's "pub"
    QString keyId;        // field 5 of the "pub" record
    QString userId;       // field 10 of the key's first "uid" record, unescaped; empty when none
};

// The usable keys of a listing, in its order: a key counts when its validity
// does not start with "r", "e" or "d" (revoked, expired, disabled), its
// capabilities hold "e" in either case (it, or a subkey, can encrypt) and
// it has a fingerprint. Sub-key fingerprints and later user IDs are ignored.
QList<PublicKey> parseGpgPublicKeys(const QByteArray& listing);

// A colon field with its "\xHH" escapes replaced by the bytes they stand for;
// an escape whose two characters are not hexadecimal, or that runs past the
// end of the field, stays as it is.
QByteArray unescapeGpgColonField(const QByteArray& field);

} // namespace editorwindow
