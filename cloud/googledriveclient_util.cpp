// Stateless pieces of the Drive client: endpoints, PKCE values, form and
// multipart bodies, the redirect request, listing JSON and reply watching.

#include "cloud/googledriveclient_p.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRandomGenerator64>
#include <QStandardPaths>
#include <QTimer>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcCloud, "corvala.cloud", QtCriticalMsg)

namespace googledrive {

namespace {

Endpoints& currentEndpoints()
{
    static Endpoints table = googleEndpoints();
    return table;
}

const char* const failureProperty = "corvalaFailure";
const char* const limitProperty = "corvalaBodyLimit";

// The translation context of this file's texts (a class, so that lupdate
// finds them).
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(GoogleDriveClient)
};

} // namespace

Endpoints googleEndpoints()
{
    return {QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")),
            QUrl(QStringLiteral("https://oauth2.googleapis.com/token")),
            QUrl(QStringLiteral("https://openidconnect.googleapis.com/v1/userinfo")),
            QUrl(QStringLiteral("https://www.googleapis.com/drive/v3/files")),
            QUrl(QStringLiteral("https://www.googleapis.com/upload/drive/v3/files"))};
}

const Endpoints& endpoints()
{
    return currentEndpoints();
}

void setEndpointBaseForTesting(const QUrl& base)
{
    Endpoints table = googleEndpoints();
    for (QUrl* url : {&table.authorization, &table.token, &table.userInfo, &table.files, &table.upload}) {
        url->setScheme(base.scheme());
        url->setHost(base.host());
        url->setPort(base.port());
    }
    currentEndpoints() = table;
}

QString driveFileScope()
{
    return QStringLiteral("https://www.googleapis.com/auth/drive.file");
}

Timeouts& timeouts()
{
    static Timeouts values;
    return values;
}

QString randomUrlSafeText(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator64* generator = QRandomGenerator64::system();
    for (int i = 0; i < bytes; ++i)
        raw[i] = char(generator->generate() & 0xff);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString pkceChallenge(const QString& verifier)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray formBody(const QList<QPair<QString, QString>>& items)
{
    QByteArray body;
    for (const auto& [key, value] : items) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

RedirectRequest parseRedirectLine(const QByteArray& line)
{
    RedirectRequest request;
    const QList<QByteArray> parts = line.trimmed().split(' ');
    if (parts.size() < 2)
        return request;
    const QUrl url(QStringLiteral("http://127.0.0.1") + QString::fromUtf8(parts.at(1)));
    const QUrlQuery query(url);
    request.state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    request.code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    request.error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    return request;
}

QByteArray redirectPage(bool accepted)
{
    const QByteArray body = accepted
        ? QByteArrayLiteral("<html><body><h2>Corvala+ collegato a Google Drive</h2>Puoi chiudere questa finestra.</body></html>")
        : QByteArrayLiteral("<html><body><h2>Collegamento non riuscito</h2>Torna a Corvala+.</body></html>");
    return QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                             "Connection: close\r\nContent-Length: ")
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

bool isSafeDriveId(const QString& id)
{
    if (id.isEmpty() || id.size() > 256)
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

QString cacheFileName(const QString& id, const QString& driveName)
{
    QString name = QFileInfo(driveName).fileName();
    // Control characters (a NUL above all) never reach a file name.
    for (QChar& c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('_');
    }
    if (name.isEmpty())
        name = QStringLiteral("Documento");
    return id.left(12) + QLatin1Char('_') + name;
}

QString cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/GoogleDriveCache");
}

bool parseFileList(const QByteArray& body, QList<GoogleDriveFile>* files)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject root = document.object();
    // An empty Drive may come back without the member at all.
    if (!root.contains(QLatin1String("files")))
        return true;
    const QJsonValue list = root.value(QLatin1String("files"));
    if (!list.isArray())
        return false;
    const QJsonArray array = list.toArray();
    for (const QJsonValue& value : array) {
        // An entry that is no object or has no id cannot be opened: left out.
        const QJsonObject entry = value.toObject();
        if (entry.value(QLatin1String("id")).toString().isEmpty())
            continue;
        if (entry.value(QLatin1String("mimeType")).toString().startsWith(QLatin1String("application/vnd.google-apps.")))
            continue;
        GoogleDriveFile file;
        file.id = entry.value(QLatin1String("id")).toString();
        file.name = entry.value(QLatin1String("name")).toString();
        file.modifiedTime = entry.value(QLatin1String("modifiedTime")).toString();
        bool ok = false;
        const qint64 size = entry.value(QLatin1String("size")).toString().toLongLong(&ok, 10);
        file.size = ok && size > 0 ? size : 0;
        files->append(file);
    }
    return true;
}

QByteArray multipartHead(const QByteArray& boundary, const QString& fileName)
{
    QJsonObject metadata;
    metadata.insert(QLatin1String("name"), fileName);
    return "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
        + QJsonDocument(metadata).toJson(QJsonDocument::Compact)
        + "\r\n--" + boundary + "\r\nContent-Type: application/octet-stream\r\n\r\n";
}

QByteArray multipartTail(const QByteArray& boundary)
{
    return "\r\n--" + boundary + "--\r\n";
}

QByteArray randomBoundary()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray boundary("corvala_");
    for (int i = 0; i < 32; ++i)
        boundary += alphabet[QRandomGenerator::system()->bounded(62)];
    return boundary;
}

void watchReply(QNetworkReply* reply, qint64 maxBody)
{
    reply->setProperty(limitProperty, maxBody);
    auto* idle = new QTimer(reply);
    idle->setSingleShot(true);
    idle->setInterval(timeouts().replyIdleMs);
    QObject::connect(idle, &QTimer::timeout, reply,
                     [reply] { failReply(reply, Texts::tr("Il server non risponde.")); });
    const auto moved = [idle] { idle->start(); };
    QObject::connect(reply, &QNetworkReply::uploadProgress, idle, moved);
    QObject::connect(reply, &QNetworkReply::downloadProgress, idle,
                     [idle, reply, maxBody](qint64 received, qint64) {
                         idle->start();
                         if (maxBody >= 0 && received > maxBody && reply->isRunning())
                             failReply(reply, Texts::tr("La risposta del server è troppo grande."));
                     });
    QObject::connect(reply, &QNetworkReply::finished, idle, &QTimer::stop);
    idle->start();
}

void failReply(QNetworkReply* reply, const QString& reason)
{
    if (reply->property(failureProperty).toString().isEmpty())
        reply->setProperty(failureProperty, reason);
    if (reply->isRunning())
        reply->abort();
}

QString replyError(QNetworkReply* reply)
{
    // A body that arrived whole between two checks is measured here.
    const QVariant limit = reply->property(limitProperty);
    if (limit.isValid() && limit.toLongLong() >= 0 && reply->isOpen() && reply->bytesAvailable() > limit.toLongLong())
        failReply(reply, Texts::tr("La risposta del server è troppo grande."));
    const QString failure = reply->property(failureProperty).toString();
    if (!failure.isEmpty())
        return failure;
    return reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
}

QByteArray replyBody(QNetworkReply* reply)
{
    replyError(reply);  // measures the body first
    if (!reply->isOpen() || !reply->property(failureProperty).toString().isEmpty())
        return QByteArray();
    return reply->readAll();
}

int httpStatus(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool isRedirect(QNetworkReply* reply)
{
    const int status = httpStatus(reply);
    return (status >= 300 && status < 400) || reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
}

DownloadLimits& downloadLimits()
{
    static DownloadLimits values;
    return values;
}

} // namespace googledrive
