#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QSaveFile;

// Every file written for the user goes through here: the data lands in a
// temporary file beside the target, which replaces the target only once all
// of it is on disk. A failure (full disk, read-only folder, ...) leaves the
// old file as it was and reports the reason.
//
// QSaveFile alone is not enough: opened buffered, a write that fails while
// commit() flushes is not noticed and an empty file replaces the good one.
// The writer below is unbuffered and checks every write.
class AtomicFileWriter
{
public:
    explicit AtomicFileWriter(const QString& path);
    ~AtomicFileWriter(); // discards the temporary file unless committed
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    bool open();
    // Writes all of `size` bytes or fails; after a failure every later call
    // fails and commit() leaves the target untouched.
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& data) { return write(data.constData(), data.size()); }
    bool commit();
    void cancel();

    // The reason of the first failure, in the system's words.
    QString errorString() const { return error; }
    QString fileName() const { return path; }

private:
    bool fail(const QString& reason);

    QString path;
    std::unique_ptr<QSaveFile> file;
    QString error;
    bool failed = false;
};

// Writes `data` as the whole new content of `path`. On failure returns false,
// leaves any existing file unchanged and puts the reason into `error`.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

// Copies the regular file `source` to `destination` through the writer above:
// the copy appears only once complete, and a failure leaves any existing
// destination unchanged. A source that is no regular file (a folder, a pipe,
// a device) is refused without being read.
bool copyFileAtomically(const QString& source, const QString& destination);
