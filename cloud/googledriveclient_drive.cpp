// Drive file operations of the client: listing, downloading into the cache
// folder and uploading. Large files are streamed, never held whole in memory.

#include "cloud/googledriveclient.h"
#include "cloud/googledriveclient_p.h"

#include "app/atomicwrite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTimer>
#include <QUrlQuery>

#include <limits>
#include <memory>

using namespace googledrive;

namespace {

constexpr qint64 transferChunk = 1024 * 1024;

// The body of an upload: fixed bytes before and after a file's content,
// read from the file as the network asks for them. Random access, so the
// network layer never copies the whole body.
class UploadDevice : public QIODevice
{
public:
    UploadDevice(const QByteArray& head, std::shared_ptr<QFile> file, qint64 fileSize, const QByteArray& tail)
        : head(head), tail(tail), file(std::move(file)), fileSize(fileSize)
    {
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return head.size() + fileSize + tail.size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        qint64 position = pos();
        qint64 done = 0;
        const qint64 fileEnd = head.size() + fileSize;
        while (done < maxSize && position < size()) {
            qint64 n = 0;
            if (position < head.size()) {
                n = qMin(maxSize - done, head.size() - position);
                memcpy(data + done, head.constData() + position, size_t(n));
            } else if (position < fileEnd) {
                if (!file->seek(position - head.size()))
                    return -1;
                n = file->read(data + done, qMin(maxSize - done, fileEnd - position));
                if (n <= 0)  // the file shrank or failed under us
                    return -1;
            } else {
                n = qMin(maxSize - done, size() - position);
                memcpy(data + done, tail.constData() + (position - fileEnd), size_t(n));
            }
            done += n;
            position += n;
        }
        return done;
    }

    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray head;
    QByteArray tail;
    std::shared_ptr<QFile> file;
    qint64 fileSize = 0;
};

// Looks for a byte string in a file, a few MiB per turn of the event loop
// so the window stays responsive on large files. `done` gets whether it was
// found, or an error text when the file could not be read.
class FileScan : public QObject
{
public:
    using Done = std::function<void(bool found, const QString& error)>;

    static void start(std::shared_ptr<QFile> file, const QByteArray& needle, QObject* context, Done done)
    {
        auto* scan = new FileScan(context);
        scan->file = std::move(file);
        scan->needle = needle;
        scan->done = std::move(done);
        scan->file->seek(0);
        QTimer::singleShot(0, scan, [scan] { scan->step(); });
    }

private:
    using QObject::QObject;

    void step()
    {
        const QByteArray chunk = file->read(4 * transferChunk);
        if (chunk.isEmpty() && !file->atEnd()) {
            finish(false, file->errorString());
            return;
        }
        carry += chunk;
        if (carry.contains(needle)) {
            finish(true, QString());
            return;
        }
        if (chunk.isEmpty()) {
            finish(false, QString());
            return;
        }
        carry = carry.right(needle.size() - 1);
        QTimer::singleShot(0, this, [this] { step(); });
    }

    void finish(bool found, const QString& error)
    {
        deleteLater();
        done(found, error);
    }

    std::shared_ptr<QFile> file;
    QByteArray needle;
    QByteArray carry;
    Done done;
};

// What one download keeps between its reply's signals.
struct DownloadJob
{
    QString localPath;
    QString name;
    qint64 listedSize = 0;  // as the listing gave it; 0: not listed
    qint64 limit = 0;       // the most bytes the file may have
    qint64 received = 0;
    bool cancelled = false;
    QElapsedTimer clock;  // since the request was sent
    std::unique_ptr<AtomicFileWriter> writer;
};

// The bytes a download should bring: the listed size, else the length the
// server announced (unless it compressed the body), else 0 (not known).
qint64 expectedBytes(const DownloadJob& job, QNetworkReply* reply)
{
    if (job.listedSize > 0)
        return job.listedSize;
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (announced.isValid() && (encoding.isEmpty() || encoding == "identity"))
        return announced.toLongLong();
    return 0;
}

// How long a whole download may take: enough for the slowest connection
// worth waiting for, so a server that trickles a byte now and then (which
// never trips the idle time-out) still ends.
qint64 downloadDeadlineMs(qint64 bytes)
{
    const Timeouts& t = timeouts();
    return t.downloadBaseMs + bytes / qMax<qint64>(1, t.downloadMinBytesPerSecond) * 1000;
}

QString incompleteText(const DownloadJob& job, qint64 expected)
{
    return GoogleDriveClient::tr("Google Drive: il download di %1 si è interrotto a %2 byte su %3; la copia già "
                                 "scaricata, se c'è, è stata mantenuta.")
        .arg(job.name)
        .arg(job.received)
        .arg(expected);
}

QString tooSlowText(const DownloadJob& job)
{
    return GoogleDriveClient::tr("Google Drive: il download di %1 è troppo lento ed è stato interrotto; la copia già "
                                 "scaricata, se c'è, è stata mantenuta.")
        .arg(job.name);
}

QString tooLargeText(const DownloadJob& job)
{
    return GoogleDriveClient::tr("Google Drive: %1 supera la dimensione attesa (%2 byte); il download è stato "
                                 "interrotto e il file parziale eliminato.")
        .arg(job.name)
        .arg(job.limit);
}

bool isSuccessStatus(QNetworkReply* reply)
{
    const int status = httpStatus(reply);
    return status >= 200 && status < 300;
}

// Makes the temporary file of a download. False when it cannot be made; the
// reply is then aborted with the reason.
bool openDownloadFile(DownloadJob& job, QNetworkReply* reply)
{
    if (job.writer)
        return true;
    QDir().mkpath(QFileInfo(job.localPath).absolutePath());
    job.writer = std::make_unique<AtomicFileWriter>(job.localPath);
    if (job.writer->open())
        return true;
    failReply(reply, job.writer->errorString());
    return false;
}

// Moves what has arrived of a download into its file. False when the file
// could not be written; the reply is then aborted with the reason.
bool streamDownload(QNetworkReply* reply, DownloadJob& job)
{
    if (!isSuccessStatus(reply)) {
        reply->readAll();  // an error page is never written into the file
        return true;
    }
    // A body announced or grown beyond the file's size is stopped before it
    // fills the disk; the partial file goes with the writer.
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (job.received + reply->bytesAvailable() > job.limit
        || (announced.isValid() && announced.toLongLong() > job.limit)) {
        job.writer.reset();
        failReply(reply, tooLargeText(job));
        return false;
    }
    if (!openDownloadFile(job, reply))
        return false;
    while (reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(transferChunk);
        job.received += chunk.size();
        if (!job.writer->write(chunk)) {
            failReply(reply, job.writer->errorString());
            return false;
        }
    }
    return true;
}

QString invalidReplyText()
{
    return GoogleDriveClient::tr("Google Drive: %1").arg(GoogleDriveClient::tr("risposta non valida del server."));
}

QString noAccountText()
{
    return GoogleDriveClient::tr("Collega prima un account Google Drive.");
}

} // namespace

QNetworkRequest GoogleDriveClient::authorizedRequest(const QNetworkRequest& request) const
{
    QNetworkRequest authorized(request);
    authorized.setRawHeader("Authorization", "Bearer " + QSettings().value(QStringLiteral("cloud/google/accessToken")).toString().toUtf8());
    // The token never follows a redirect to another host.
    authorized.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return authorized;
}

void GoogleDriveClient::sendDriveRequest(std::function<QNetworkReply*(const QNetworkRequest&)> send,
                                         const QNetworkRequest& request,
                                         std::function<void(QNetworkReply*, const QString&)> finished,
                                         bool renewed)
{
    QNetworkReply* reply = send(authorizedRequest(request));
    connect(reply, &QNetworkReply::finished, this, [this, reply, send, request, finished, renewed] {
        reply->deleteLater();
        if (!renewed && httpStatus(reply) == 401) {
            // The token was refused before its announced expiry (revoked,
            // or the clock is off): renew it once and try again.
            expiresAt = 0;
            ensureAccessToken([this, send, request, finished](bool ok, const QString& failure) {
                if (ok)
                    sendDriveRequest(send, request, finished, true);
                else
                    finished(nullptr, failure);
            });
            return;
        }
        finished(reply, QString());
    });
}

void GoogleDriveClient::listFiles(ListCallback done)
{
    ensureAccessToken([this, done](bool ok, const QString& tokenFailure) {
        if (!ok) {
            done({}, tokenFailure.isEmpty() ? noAccountText() : tokenFailure);
            return;
        }
        QUrl url = endpoints().files;
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("q"), QStringLiteral("trashed = false"));
        query.addQueryItem(QStringLiteral("orderBy"), QStringLiteral("modifiedTime desc"));
        query.addQueryItem(QStringLiteral("pageSize"), QStringLiteral("100"));
        query.addQueryItem(QStringLiteral("fields"), QStringLiteral("files(id,name,modifiedTime,size,mimeType)"));
        url.setQuery(query);
        const auto send = [this](const QNetworkRequest& request) {
            QNetworkReply* reply = manager->get(request);
            watchReply(reply, maxJsonReply);
            return reply;
        };
        sendDriveRequest(send, QNetworkRequest(url), [done](QNetworkReply* reply, const QString& tokenFailure) {
            if (!reply) {
                done({}, tokenFailure.isEmpty() ? noAccountText() : tokenFailure);
                return;
            }
            const QByteArray body = replyBody(reply);
            const QString failure = replyError(reply);
            if (!failure.isEmpty()) {
                done({}, failure);
                return;
            }
            QList<GoogleDriveFile> files;
            if (!parseFileList(body, &files)) {
                done({}, invalidReplyText());
                return;
            }
            done(files, QString());
        });
    });
}

quint64 GoogleDriveClient::downloadFile(const GoogleDriveFile& file, DownloadCallback done, ProgressCallback progress)
{
    // The id becomes part of a path and a URL: anything else is refused.
    if (!isSafeDriveId(file.id)) {
        done(QString(), tr("Google Drive: %1").arg(tr("identificativo del file non valido.")));
        return 0;
    }
    const quint64 number = ++lastDownload;
    auto job = std::make_shared<DownloadJob>();
    job->localPath = cacheFolder() + QLatin1Char('/') + cacheFileName(file.id, file.name, cacheNameLimit());
    job->name = file.name;
    job->listedSize = qMax<qint64>(0, file.size);
    job->limit = file.size > 0 ? file.size : downloadLimits().unlistedBytes;
    auto reply = std::make_shared<QPointer<QNetworkReply>>();
    downloadCancels.insert(number, [job, reply] {
        job->cancelled = true;
        if (*reply)
            failReply(*reply, cancelledDownloadText());
    });
    // Every end of the download goes through here, once.
    const auto finish = [this, number, job, done](const QString& path, const QString& failure) {
        downloadCancels.remove(number);
        job->writer.reset();
        done(path, job->cancelled ? cancelledDownloadText() : failure);
    };

    ensureAccessToken([this, file, finish, job, reply, progress](bool ok, const QString& tokenFailure) {
        if (!ok || job->cancelled) {
            finish(QString(), tokenFailure.isEmpty() ? noAccountText() : tokenFailure);
            return;
        }
        QUrl url = endpoints().files;
        url.setPath(url.path() + QLatin1Char('/') + file.id);
        url.setQuery(QStringLiteral("alt=media"));

        const auto send = [this, job, reply, progress](const QNetworkRequest& request) {
            job->writer.reset();
            job->received = 0;
            QNetworkReply* sent = manager->get(request);
            *reply = sent;
            sent->setReadBufferSize(4 * transferChunk);
            watchReply(sent, -1);
            auto* deadline = new QTimer(sent);
            deadline->setSingleShot(true);
            deadline->setInterval(int(qMin<qint64>(downloadDeadlineMs(job->limit), std::numeric_limits<int>::max())));
            connect(deadline, &QTimer::timeout, sent, [sent, job] { failReply(sent, tooSlowText(*job)); });
            deadline->start();
            job->clock.start();
            // Once the server announces the length of an unlisted file, the
            // deadline follows that length instead of the cap.
            connect(sent, &QNetworkReply::metaDataChanged, deadline, [sent, job, deadline] {
                const qint64 expected = expectedBytes(*job, sent);
                if (job->listedSize == 0 && expected > 0 && expected <= job->limit)
                    deadline->start(int(qBound(qint64(0), downloadDeadlineMs(expected) - job->clock.elapsed(),
                                                qint64(std::numeric_limits<int>::max()))));
            });
            connect(sent, &QNetworkReply::readyRead, this, [sent, job, progress] {
                if (streamDownload(sent, *job) && progress && isSuccessStatus(sent))
                    progress(job->received, expectedBytes(*job, sent));
            });
            return sent;
        };
        emit operationStarted(tr("Download di %1 da Google Drive…").arg(file.name));
        sendDriveRequest(send, QNetworkRequest(url), [this, file, finish, job](QNetworkReply* reply, const QString& tokenFailure) {
            if (!reply) {
                finish(QString(), tokenFailure.isEmpty() ? noAccountText() : tokenFailure);
                return;
            }
            QString failure = replyError(reply);
            if (failure.isEmpty() && !isSuccessStatus(reply))
                failure = invalidReplyText();
            if (failure.isEmpty() && !streamDownload(reply, *job))
                failure = replyError(reply);
            // Only every byte the file has is a download: a server that
            // closes early without a length, or ends a chunked body too
            // soon, is not taken for the file.
            const qint64 expected = expectedBytes(*job, reply);
            if (failure.isEmpty() && expected > 0 && job->received != expected)
                failure = incompleteText(*job, expected);
            if (failure.isEmpty() && !(openDownloadFile(*job, reply) && job->writer->commit())) {
                failure = replyError(reply);
                if (failure.isEmpty())
                    failure = job->writer ? job->writer->errorString() : invalidReplyText();
            }
            if (!failure.isEmpty()) {
                finish(QString(), failure);
                return;
            }
            const QString key = settingKeyForPath(job->localPath, QStringLiteral("id"));
            if (!key.isEmpty())
                QSettings().setValue(key, file.id);
            emit operationFinished(true, tr("%1 aperto da Google Drive.").arg(file.name));
            finish(job->localPath, QString());
        });
    });
    return number;
}

void GoogleDriveClient::cancelDownload(quint64 download)
{
    const std::function<void()> cancel = downloadCancels.value(download);
    if (cancel)
        cancel();
}

QString GoogleDriveClient::cancelledDownloadText()
{
    return tr("Download annullato: la copia già scaricata, se c'è, è stata mantenuta.");
}

void GoogleDriveClient::uploadFile(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        emit operationFinished(false, tr("Salva prima il documento sul computer."));
        return;
    }
    // The link is keyed by the path as it is now, before anything is sent.
    const QString idKey = settingKeyForPath(path, QStringLiteral("id"));
    const QString versionKey = settingKeyForPath(path, QStringLiteral("version"));
    ensureAccessToken([this, path, idKey, versionKey](bool ok, const QString& tokenFailure) {
        if (!ok) {
            emit operationFinished(false, tokenFailure.isEmpty() ? noAccountText() : tokenFailure);
            return;
        }
        performUpload(path, idKey, versionKey);
    });
}

void GoogleDriveClient::performUpload(const QString& path, const QString& idKey, const QString& versionKey)
{
    auto file = std::make_shared<QFile>(path);
    // Only regular files: opening a pipe would block the window.
    if (!QFileInfo(path).isFile() || !file->open(QIODevice::ReadOnly)) {
        emit operationFinished(false, tr("Impossibile leggere %1.").arg(path));
        return;
    }
    const qint64 fileSize = file->size();
    const QString fileName = QFileInfo(path).fileName();
    const QString knownId = QSettings().value(idKey).toString();

    const auto sendUpload = [this, file, fileSize, fileName, idKey, versionKey](
                                const QNetworkRequest& request, const QByteArray& verb, const QByteArray& head,
                                const QByteArray& tail) {
        const auto send = [this, file, fileSize, verb, head, tail](const QNetworkRequest& authorized) {
            auto* device = new UploadDevice(head, file, fileSize, tail);
            device->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
            QNetworkRequest sized(authorized);
            sized.setHeader(QNetworkRequest::ContentLengthHeader, device->size());
            QNetworkReply* reply = manager->sendCustomRequest(sized, verb, device);
            device->setParent(reply);
            watchReply(reply, maxJsonReply);
            return reply;
        };
        emit operationStarted(tr("Caricamento di %1 su Google Drive…").arg(fileName));
        sendDriveRequest(send, request, [this, fileName, idKey, versionKey](QNetworkReply* reply,
                                                                            const QString& tokenFailure) {
            if (!reply) {
                emit operationFinished(false, tokenFailure.isEmpty() ? noAccountText() : tokenFailure);
                return;
            }
            const QJsonObject object = QJsonDocument::fromJson(replyBody(reply)).object();
            const QString failure = replyError(reply);
            const QString id = object.value(QLatin1String("id")).toString();
            if (failure.isEmpty() && isSafeDriveId(id)) {
                QSettings settings;
                settings.setValue(idKey, id);
                settings.setValue(versionKey, object.value(QLatin1String("version")).toVariant());
                emit operationFinished(true, tr("%1 salvato su Google Drive.").arg(fileName));
                return;
            }
            QString reason = object.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
            if (reason.isEmpty())
                reason = failure;
            if (reason.isEmpty())
                reason = tr("risposta non valida del server.");
            emit operationFinished(false, driveMessage(reason));
        });
    };

    QUrl url = endpoints().upload;
    if (!knownId.isEmpty()) {
        if (!isSafeDriveId(knownId)) {
            emit operationFinished(false, tr("Google Drive: %1").arg(tr("identificativo del file non valido.")));
            return;
        }
        url.setPath(url.path() + QLatin1Char('/') + knownId);
        url.setQuery(QStringLiteral("uploadType=media&fields=id,name,version,modifiedTime"));
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
        sendUpload(request, "PATCH", QByteArray(), QByteArray());
        return;
    }

    url.setQuery(QStringLiteral("uploadType=multipart&fields=id,name,version,modifiedTime"));
    // The usual boundary, unless the data holds it: then a random one that it does not hold.
    auto chooseAndSend = std::make_shared<std::function<void(QByteArray)>>();
    *chooseAndSend = [this, file, fileName, url, sendUpload, path, chooseAndSend](const QByteArray& boundary) {
        const QByteArray head = multipartHead(boundary, fileName);
        if (head.count(boundary) != 2) {
            (*chooseAndSend)(randomBoundary());
            return;
        }
        FileScan::start(file, boundary, this,
                        [this, boundary, head, url, sendUpload, path, chooseAndSend](bool found, const QString& error) {
                            if (!error.isEmpty()) {
                                *chooseAndSend = nullptr;
                                emit operationFinished(false, tr("Impossibile leggere %1.").arg(path));
                                return;
                            }
                            if (found) {
                                (*chooseAndSend)(randomBoundary());
                                return;
                            }
                            *chooseAndSend = nullptr;  // ends the cycle that keeps it alive
                            QNetworkRequest request(url);
                            request.setHeader(QNetworkRequest::ContentTypeHeader,
                                              QByteArray("multipart/related; boundary=" + boundary));
                            sendUpload(request, "POST", head, multipartTail(boundary));
                        });
    };
    (*chooseAndSend)(defaultBoundary());
}
