#include "editorwindow/filehash.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <openssl/evp.h>

#include <memory>

namespace editorwindow {

namespace {

// The toolkit's own SHA-2 code runs at about 60 % of the speed of the
// system's sha256sum here; libcrypto's uses the processor's SHA instructions
// where it has them.
class Digest
{
public:
    explicit Digest(HashAlgorithm algorithm)
        : context(EVP_MD_CTX_new(), &EVP_MD_CTX_free)
    {
        const EVP_MD* md = algorithm == HashAlgorithm::Sha256 ? EVP_sha256() : EVP_sha512();
        ok = context && EVP_DigestInit_ex(context.get(), md, nullptr) == 1;
    }

    void add(const char* data, qint64 size)
    {
        if (ok && size > 0)
            ok = EVP_DigestUpdate(context.get(), data, std::size_t(size)) == 1;
    }

    // The digest, or empty when the library failed (out of memory).
    QByteArray result()
    {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!ok || EVP_DigestFinal_ex(context.get(), out, &length) != 1)
            return QByteArray();
        return QByteArray(reinterpret_cast<const char*>(out), int(length));
    }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context;
    bool ok = false;
};

// The translation context of this file's texts (a class, so that lupdate
// finds them).
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(MainWindow)
};

} // namespace

QByteArray hashBytes(HashAlgorithm algorithm, QByteArrayView bytes)
{
    Digest digest(algorithm);
    digest.add(bytes.data(), bytes.size());
    return digest.result();
}

FileHashResult hashDevice(QIODevice& device, HashAlgorithm algorithm)
{
    FileHashResult result;
    Digest digest(algorithm);
    QByteArray buffer(hashChunkBytes, Qt::Uninitialized);
    auto* file = qobject_cast<QFileDevice*>(&device);
    for (;;) {
        const qint64 n = device.read(buffer.data(), hashChunkBytes);
        if (n > 0) {
            digest.add(buffer.constData(), n);
            result.bytesRead += n;
            continue;
        }
        // No bytes: the end, unless the read failed. A file says so through
        // its error state; any device through a negative count.
        if (n < 0 || (file && file->error() != QFileDevice::NoError)) {
            result.status = FileHashResult::ReadFailed;
            result.errorString = device.errorString();
            return result;
        }
        break;
    }
    result.digest = digest.result();
    if (result.digest.isEmpty()) {
        result.status = FileHashResult::ReadFailed;
        result.errorString = Texts::tr("Memoria insufficiente");
    }
    return result;
}

FileHashResult hashFile(const QString& path, HashAlgorithm algorithm)
{
    FileHashResult result;
    QFile file(path);
    // Only a regular file is known to end: a pipe may wait for a writer for
    // ever and a device such as /dev/zero never runs out.
    const QFileInfo info(path);
    if (!path.isEmpty() && info.exists() && !info.isFile()) {
        result.status = FileHashResult::OpenFailed;
        result.errorString = Texts::tr("Non è un file regolare");
        return result;
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        result.status = FileHashResult::OpenFailed;
        result.errorString = file.errorString();
        return result;
    }
    // Between the check and the opening the name may have come to name
    // something else.
    if (file.isSequential()) {
        result.status = FileHashResult::OpenFailed;
        result.errorString = Texts::tr("Non è un file regolare");
        return result;
    }
    return hashDevice(file, algorithm);
}

} // namespace editorwindow
