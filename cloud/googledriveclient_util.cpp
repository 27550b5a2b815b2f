// Stateless pieces of the Drive client: endpoints, PKCE values, form and
// multipart bodies, the redirect request, listing JSON and reply watching.

#include "cloud/googledriveclient_p.h"

#include <QCoreApplication>
#include <QFile>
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

#include <unistd.h>

// The default threshold is critical, so the warning that replyError writes appears only when a
// logging rule turns warnings on for this category.
Q_LOGGING_CATEGORY(lcCloud, "corvala.cloud", QtCriticalMsg)

namespace googledrive {

namespace {

// Built from Google's addresses on first use. endpoints() returns a reference to this same object,
// so a change made by setEndpointBaseForTesting is also seen through references taken earlier.
Endpoints& currentEndpoints()
{
    static Endpoints table = googleEndpoints();
    return table;
}

// Both values live on the reply as dynamic properties, so they need no table of their own and go
// away with the reply. failReply writes the first, watchReply the second; replyError reads both.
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
    // The order must follow the fields of Endpoints: all five are QUrl, so two swapped entries
    // would still compile and send requests to the wrong address.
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
    // Starting from Google's table rather than the current one makes repeated calls independent of
    // each other. A base without a port gives -1, which clears the port and leaves the scheme's
    // default.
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
    // One shared, changeable object: a value set by a test stays for the rest of the process,
    // until it is set back.
    static Timeouts values;
    return values;
}

QString randomUrlSafeText(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator64* generator = QRandomGenerator64::system();
    // The buffer starts uninitialised, so the loop has to fill every byte; each takes the low 8
    // bits of a fresh number. 32 bytes become 43 characters of text.
    for (int i = 0; i < bytes; ++i)
        raw[i] = char(generator->generate() & 0xff);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString pkceChallenge(const QString& verifier)
{
    // The hash is taken over the verifier's text as it is sent, not over the bytes it was encoded
    // from. The 32-byte digest always gives 43 characters.
    const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray formBody(const QList<QPair<QString, QString>>& items)
{
    QByteArray body;
    for (const auto& [key, value] : items) {
        // Even an item with an empty key and value adds "=", so an empty body reliably means the
        // first item. The pairs (a, x+y) and (b, 1&2) give "a=x%2By&b=1%262".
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
    // The request line holds only a path and query, so a fixed host is put in front to make a full
    // URL. "GET /?state=abc&code=4%2F0x HTTP/1.1" gives state "abc" and code "4/0x". A line of
    // fewer than two parts, or a missing parameter, leaves the values empty.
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
    // The status is 200 for both pages, as the outcome is told only in the text. Content-Length
    // counts the bytes of the encoded body, not its characters.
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
        // The ASCII ranges are spelled out because QChar's letter tests would also accept letters
        // of other alphabets. Dots, slashes and percent signs fail, so an id cannot change the
        // folder or the URL path it is put into.
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

QString cacheFileName(const QString& id, const QString& driveName, int maxBytes)
{
    // Only the part after the last slash is kept: "a/b.pdf" gives "b.pdf". A name that ends in a
    // slash gives an empty one and takes the fallback below.
    QString name = QFileInfo(driveName).fileName();
    // Control characters (a NUL above all) never reach a file name.
    for (QChar& c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('_');
    }
    if (name.isEmpty())
        name = QStringLiteral("Documento");
    const QString prefix = id.left(12) + QLatin1Char('_');
    // Lengths are measured in encoded bytes because that is what the limit counts: an accented
    // letter takes two or more in UTF-8.
    const auto bytes = [](const QString& text) { return qint64(QFile::encodeName(text).size()); };
    if (bytes(prefix + name) <= maxBytes)
        return prefix + name;

    // Too long for the file system: the start of the name, a tag of the
    // whole Drive name (two long names alike in their start stay apart) and
    // the extension, so the file still opens in the right window.
    const QString tag = QLatin1Char('~')
        + QString::fromLatin1(QCryptographicHash::hash(driveName.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
    QString base = name;
    QString extension;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place starts a hidden name, not an extension. An ending over 32 bytes is
    // treated as ordinary text, since keeping it whole would use up the room for the name's start.
    if (dot > 0 && bytes(name.mid(dot)) <= 32) {
        base = name.left(dot);
        extension = name.mid(dot);
    }
    // With a limit of 255, a prefix of 13 bytes, the tag of 9 and ".pdf" of 4, 229 bytes are left
    // for the start of the name. At zero or less the loop adds nothing.
    qint64 room = maxBytes - bytes(prefix) - bytes(tag) - bytes(extension);
    QString kept;
    for (int i = 0; i < base.size() && room > 0;) {
        // A surrogate pair is taken or left as a whole, because half of one is not a valid
        // character and could not be encoded.
        const int length = base.at(i).isHighSurrogate() && i + 1 < base.size() ? 2 : 1;
        const qint64 size = bytes(base.mid(i, length));
        if (size > room)
            break;
        kept += base.mid(i, length);
        room -= size;
        i += length;
    }
    return prefix + kept + tag + extension;
}

QString cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/GoogleDriveCache");
}

int cacheNameLimit()
{
    // Asked of the nearest folder that exists: the cache folder may not yet.
    QString folder = cacheFolder();
    // Climbs one folder at a time. At the top, path() returns its own argument, so the string is
    // emptied there to end the loop.
    while (!folder.isEmpty() && !QFileInfo(folder).isDir())
        folder = QFileInfo(folder).path() == folder ? QString() : QFileInfo(folder).path();
    long limit = folder.isEmpty() ? -1 : pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    // pathconf gives -1 on an error and also when there is no fixed limit; both fall back to 255,
    // and larger limits are cut to it. The usual 255 leads to a result of 248.
    if (limit <= 0 || limit > 255)
        limit = 255;
    // Room for the suffix of the temporary file the download is written to.
    return int(qMax(32L, limit - 7));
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
    // Entries are added to the caller's list without clearing it, so the results of several calls
    // can build up in one list.
    const QJsonValue list = root.value(QLatin1String("files"));
    if (!list.isArray())
        return false;
    const QJsonArray array = list.toArray();
    for (const QJsonValue& value : array) {
        // An entry that is no object or has no id cannot be opened: left out.
        const QJsonObject entry = value.toObject();
        if (entry.value(QLatin1String("id")).toString().isEmpty())
            continue;
        // Google's own types, such as folders and Docs, have no stored bytes that could be
        // downloaded as they are.
        if (entry.value(QLatin1String("mimeType")).toString().startsWith(QLatin1String("application/vnd.google-apps.")))
            continue;
        GoogleDriveFile file;
        file.id = entry.value(QLatin1String("id")).toString();
        file.name = entry.value(QLatin1String("name")).toString();
        file.modifiedTime = entry.value(QLatin1String("modifiedTime")).toString();
        bool ok = false;
        // The size is read as a JSON string holding decimal digits. A missing, negative,
        // overflowing or non-string value becomes 0, so 0 can mean an unknown size as well as an
        // empty file.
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
    // The JSON writer escapes quotes and line breaks in the name, so it cannot end its part early.
    // The file's bytes must follow the last blank line directly, and multipartTail must get the
    // same boundary.
    return "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
        + QJsonDocument(metadata).toJson(QJsonDocument::Compact)
        + "\r\n--" + boundary + "\r\nContent-Type: application/octet-stream\r\n\r\n";
}

QByteArray multipartTail(const QByteArray& boundary)
{
    // The leading line break belongs to the delimiter, not to the file, so the stored content does
    // not grow by two bytes. The closing "--" marks the end of the body.
    return "\r\n--" + boundary + "--\r\n";
}

QByteArray randomBoundary()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray boundary("corvala_");
    // 62 is the number of letters and digits, leaving out the array's closing NUL. The result has
    // 40 characters, within the 70 that multipart allows.
    for (int i = 0; i < 32; ++i)
        boundary += alphabet[QRandomGenerator::system()->bounded(62)];
    return boundary;
}

void watchReply(QNetworkReply* reply, qint64 maxBody)
{
    reply->setProperty(limitProperty, maxBody);
    // The reply owns the timer, so both are destroyed together. The interval is read here, so
    // later changes to timeouts() do not affect a reply already being watched.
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
                         // With a limit of 100, a body of 100 bytes passes and 101 stops the
                         // reply. A finished reply is left alone here; replyError measures it
                         // again.
                         if (maxBody >= 0 && received > maxBody && reply->isRunning())
                             failReply(reply, Texts::tr("La risposta del server è troppo grande."));
                     });
    // Without this the timer could still fire on a finished reply that has not been deleted yet,
    // and mark a good answer as timed out.
    QObject::connect(reply, &QNetworkReply::finished, idle, &QTimer::stop);
    // Started at once, so the wait for the connection and the first byte counts as idle time too.
    idle->start();
}

void failReply(QNetworkReply* reply, const QString& reason)
{
    // The first reason wins. It has to be stored before abort(), which emits finished() before it
    // returns: slots that call replyError from there must already find it.
    if (reply->property(failureProperty).toString().isEmpty())
        reply->setProperty(failureProperty, reason);
    if (reply->isRunning())
        reply->abort();
}

QString driveMessage(const QString& reason)
{
    // Filling the placeholder with nothing yields the translated prefix itself, so a reason that
    // already went through here is not prefixed twice.
    const QString prefix = Texts::tr("Google Drive: %1").arg(QString());
    return reason.startsWith(prefix) ? reason : Texts::tr("Google Drive: %1").arg(reason);
}

QString networkFailureText(int error, int httpStatus)
{
    QString reason;
    // Failures of the connection itself are told apart by Qt's error code. HTTP errors reach the
    // default branch, where the status decides: 404 says the file is gone, 503 asks to try later,
    // and 0, when no answer came, gives the general text.
    switch (error) {
    case QNetworkReply::InsecureRedirectError:
        reason = Texts::tr("il server ha reindirizzato la richiesta verso un altro indirizzo, che non viene seguito.");
        break;
    case QNetworkReply::TooManyRedirectsError:
        reason = Texts::tr("il server ha reindirizzato la richiesta troppe volte.");
        break;
    case QNetworkReply::RemoteHostClosedError:
        reason = Texts::tr("il server ha chiuso la connessione prima di completare la risposta.");
        break;
    case QNetworkReply::TimeoutError:
        reason = Texts::tr("il server non risponde.");
        break;
    case QNetworkReply::SslHandshakeFailedError:
        reason = Texts::tr("la connessione sicura con il server non è riuscita.");
        break;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        reason = Texts::tr("impossibile raggiungere il server: controlla la connessione a Internet.");
        break;
    case QNetworkReply::OperationCanceledError:
        reason = Texts::tr("la richiesta è stata interrotta.");
        break;
    default:
        if (httpStatus == 401 || httpStatus == 403)
            reason = Texts::tr("il server ha rifiutato l'accesso (errore HTTP %1).").arg(httpStatus);
        else if (httpStatus == 404 || httpStatus == 410)
            reason = Texts::tr("il file non si trova più su Google Drive (errore HTTP %1).").arg(httpStatus);
        else if (httpStatus == 429)
            reason = Texts::tr("il server ha ricevuto troppe richieste: riprova più tardi (errore HTTP %1).")
                         .arg(httpStatus);
        else if (httpStatus >= 500 && httpStatus < 600)
            reason = Texts::tr("il server ha avuto un problema: riprova più tardi (errore HTTP %1).").arg(httpStatus);
        else if (httpStatus >= 400)
            reason = Texts::tr("il server ha rifiutato la richiesta (errore HTTP %1).").arg(httpStatus);
        else
            reason = Texts::tr("errore di rete.");
    }
    return driveMessage(reason);
}

QString replyError(QNetworkReply* reply)
{
    // A body that arrived whole between two checks is measured here.
    const QVariant limit = reply->property(limitProperty);
    // Only unread bytes are counted, so this check works on a body that has not been read yet.
    if (limit.isValid() && limit.toLongLong() >= 0 && reply->isOpen() && reply->bytesAvailable() > limit.toLongLong())
        failReply(reply, Texts::tr("La risposta del server è troppo grande."));
    // The stored reason comes before Qt's own error, because an aborted reply reports just a
    // cancelled operation and would hide the time-out or the size limit.
    const QString failure = reply->property(failureProperty).toString();
    if (!failure.isEmpty())
        return failure;
    if (reply->error() == QNetworkReply::NoError)
        return QString();
    qCWarning(lcCloud).noquote() << "request to" << reply->url().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)
                                 << "failed:" << reply->errorString();
    return networkFailureText(reply->error(), httpStatus(reply));
}

QByteArray replyBody(QNetworkReply* reply)
{
    replyError(reply);  // measures the body first
    if (!reply->isOpen() || !reply->property(failureProperty).toString().isEmpty())
        return QByteArray();
    // Reading empties the reply, so a second call returns nothing: callers must keep the result.
    return reply->readAll();
}

int httpStatus(QNetworkReply* reply)
{
    // When no HTTP answer arrived the attribute is missing and this gives 0.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool isRedirect(QNetworkReply* reply)
{
    const int status = httpStatus(reply);
    // A redirect that Qt does not follow under its manual policy is no error to it, so an empty
    // replyError alone does not prove that a real answer came.
    return (status >= 300 && status < 400) || reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
}

DownloadLimits& downloadLimits()
{
    static DownloadLimits values;
    return values;
}

} // namespace googledrive
