#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QIODevice;

// SHA-256 and SHA-512 digests of bytes, devices and files. Files are read in
// chunks of a fixed size, so memory does not grow with the file.
namespace editorwindow {

enum class HashAlgorithm { Sha256, Sha512 };

// How much one read asks for.
constexpr qint64 hashChunkBytes = 1024 * 1024;

// The raw digest of `bytes`.
QByteArray hashBytes(HashAlgorithm algorithm, QByteArrayView bytes);

struct FileHashResult
{
    enum Status {
        Done,
        OpenFailed,   // not opened (missing, unreadable, or not a regular file)
        ReadFailed,   // a read failed part way
    };
    Status status = Done;
    QByteArray digest;      // raw digest; empty unless Done
    qint64 bytesRead = 0;   // bytes hashed, also those before a failure
    QString errorString;    // the device's error text on failure
};

// Hashes everything `device` (open for reading) delivers, `hashChunkBytes`
// at a time, until a read gives no more bytes. A read that fails, or ends
// early while the device reports an error, gives ReadFailed.
FileHashResult hashDevice(QIODevice& device, HashAlgorithm algorithm);

// Hashes the file at `path`. Only regular files are read: a folder, a named
// pipe or a device (which may never end) gives OpenFailed.
FileHashResult hashFile(const QString& path, HashAlgorithm algorithm);

} // namespace editorwindow
