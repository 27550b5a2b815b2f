/*
 * Writes files through a temporary one and latches the first failure: fail() records it, and later
 * calls of open(), write() and commit() return false at once. The order is open(), write() as
 * often as needed, then commit(). Leaving early is enough to drop the data, since the destructor
 * cancels. The two free functions run that sequence for a byte array and for a copy in chunks.
 */
#include "atomicwrite.h"

#include "app/applog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

namespace {

// QFileDevice reports "Unknown error" for a short write; the system's reason
// comes with the next call, so a short write is retried until it fails.
QString systemError(const QFileDevice& file)
{
    const QString text = file.errorString();
    if (file.error() != QFileDevice::NoError && !text.isEmpty())
        return text;
    // write() and commit() zero errno before their calls, so a value left by older work is not
    // taken for the reason.
    return errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : text;
}

} // namespace

AtomicFileWriter::AtomicFileWriter(const QString& target)
    : path(target), file(std::make_unique<QSaveFile>(target))
{
}

AtomicFileWriter::~AtomicFileWriter()
{
    // After a successful commit the file is closed, and this does nothing.
    cancel();
}

bool AtomicFileWriter::fail(const QString& reason)
{
    if (!failed) {
        failed = true;
        error = reason;
        qCWarning(lcApp) << "cannot write" << path << ':' << reason;
    }
    // This only marks the save as abandoned; the temporary file goes when cancel() commits it.
    if (file && file->isOpen())
        file->cancelWriting();
    return false;
}

bool AtomicFileWriter::open()
{
    if (failed)
        return false;
    if (path.isEmpty())
        return fail(QCoreApplication::translate("AtomicFileWriter", "Nessun nome di file"));
    // A device, pipe or folder is never replaced by a regular file.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return fail(QCoreApplication::translate("AtomicFileWriter", "Non è un file normale"));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(systemError(*file));
    return true;
}

bool AtomicFileWriter::write(const char* data, qint64 size)
{
    if (failed)
        return false;
    if (!file->isOpen())
        return fail(QCoreApplication::translate("AtomicFileWriter", "File non aperto"));
    // One call may take fewer bytes than offered: of 10 bytes with 6 taken, the next round offers
    // the last 4. A size of 0 succeeds without writing.
    qint64 done = 0;
    while (done < size) {
        errno = 0;
        const qint64 n = file->write(data + done, size - done);
        // Zero counts as a failure too, or the loop could spin forever.
        if (n <= 0)
            return fail(systemError(*file));
        done += n;
    }
    return true;
}

bool AtomicFileWriter::commit()
{
    if (failed)
        return false;
    if (!file->isOpen())
        return fail(QCoreApplication::translate("AtomicFileWriter", "File non aperto"));
    errno = 0;
    if (!file->flush())
        return fail(systemError(*file));
    if (!file->commit()) {
        failed = true;
        error = systemError(*file);
        qCWarning(lcApp) << "cannot replace" << path << ':' << error;
        return false;
    }
    return true;
}

void AtomicFileWriter::cancel()
{
    if (file && file->isOpen()) {
        file->cancelWriting();
        file->commit(); // with writing cancelled this only removes the temporary file
    }
}

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error)
{
    AtomicFileWriter writer(path);
    if (writer.open() && writer.write(data) && writer.commit())
        return true;
    if (error)
        *error = writer.errorString();
    return false;
}

bool copyFileAtomically(const QString& source, const QString& destination)
{
    QFile in(source);
    if (!QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly))
        return false;
    AtomicFileWriter out(destination);
    if (!out.open())
        return false;
    QByteArray chunk;
    while (!in.atEnd()) {
        chunk = in.read(1 << 20);
        // Nothing read before the end means a failed read; returning destroys `out`, which
        // discards the partial copy.
        if (chunk.isEmpty() || !out.write(chunk))
            return false;
    }
    return in.error() == QFileDevice::NoError && out.commit();
}
