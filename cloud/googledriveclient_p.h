#pragma once

// Pieces of the Drive client that tests reach directly.

#include "cloud/googledriveclient.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QPair>
#include <QString>
#include <QUrl>

class QNetworkReply;

Q_DECLARE_LOGGING_CATEGORY(lcCloud)

namespace googledrive {

// Where the client sends its requests. Google's addresses unless a test
// points them at its own server.
struct Endpoints
{
    QUrl authorization;  // ".../o/oauth2/v2/auth"
    QUrl token;          // ".../token"
    QUrl userInfo;       // ".../v1/userinfo"
    QUrl files;          // ".../drive/v3/files"
    QUrl upload;         // ".../upload/drive/v3/files"
};

Endpoints googleEndpoints();
const Endpoints& endpoints();
// Tests only: sends every request of the client to `base` (scheme, host and
// port) with the same paths.
void setEndpointBaseForTesting(const QUrl& base);

// The Drive scope that reaches only files the application created or opened.
QString driveFileScope();

// Time-outs that tests shorten.
struct Timeouts
{
    int replyIdleMs = 60000;     // a reply that moves no data for this long fails
    int loopbackIdleMs = 30000;  // a redirect connection that sends no request line is dropped
    // A whole download may take this long plus one second for every
    // downloadMinBytesPerSecond bytes of the file; then it is stopped.
    qint64 downloadBaseMs = 120000;
    qint64 downloadMinBytesPerSecond = 16 * 1024;
};
Timeouts& timeouts();

constexpr int maxLoopbackLine = 8192;
constexpr int maxLoopbackConnections = 8;
constexpr qint64 maxJsonReply = 8 * 1024 * 1024;
constexpr qint64 maxAvatarBytes = 2 * 1024 * 1024;

inline QByteArray defaultBoundary() { return QByteArrayLiteral("pytxjmf_pjlqa_rphvmyaa"); }

// `bytes` random bytes from the system's secure generator, as URL-safe Base64
// without padding.
QString randomUrlSafeText(int bytes);
// The S256 PKCE challenge of a verifier.
QString pkceChallenge(const QString& verifier);

// An application/x-www-form-urlencoded body: every key and value is
// percent-encoded, so "+", "&" and "=" inside a value survive.
QByteArray formBody(const QList<QPair<QString, QString>>& items);

// The loopback redirect's first request line, split into the values the
// authorization reads (fully decoded).
struct RedirectRequest
{
    QString state;
    QString code;
    QString error;
};
RedirectRequest parseRedirectLine(const QByteArray& line);
// The complete HTTP answer the loopback listener writes back.
QByteArray redirectPage(bool accepted);

// A Drive id is used in file names and URL paths: only these characters.
bool isSafeDriveId(const QString& id);
// The name of a downloaded file inside the cache folder, at most `maxBytes`
// bytes long as the file system stores it: a longer name is shortened,
// keeping its extension, with a tag of the whole name that keeps it unique.
QString cacheFileName(const QString& id, const QString& driveName, int maxBytes = 255);
QString cacheFolder();
// The longest file name the cache folder's file system takes.
int cacheNameLimit();

// Parses a files listing. False (with nothing appended) when the body is not
// a JSON object or its "files" member is not an array.
bool parseFileList(const QByteArray& body, QList<GoogleDriveFile>* files);

// The multipart body's first part and its closing, around the file bytes.
QByteArray multipartHead(const QByteArray& boundary, const QString& fileName);
QByteArray multipartTail(const QByteArray& boundary);
// A random boundary, for data that holds the usual one.
QByteArray randomBoundary();

// Aborts `reply` when it moves no data for the idle time-out or its body
// grows over `maxBody` bytes (-1: no limit); the reason becomes its error text.
void watchReply(QNetworkReply* reply, qint64 maxBody);
// Aborts `reply`, with `reason` as its error text.
void failReply(QNetworkReply* reply, const QString& reason);
// The reply's failure as text for the user, in the suite's own words (the
// network layer's text goes to the log); empty when it succeeded.
QString replyError(QNetworkReply* reply);
// "Google Drive: " and the reason, unless the reason already starts so.
QString driveMessage(const QString& reason);
// The sentence the user reads for a network error of the given kind and
// HTTP status.
QString networkFailureText(int error, int httpStatus);
// The body of a reply that did not fail (an error page is read too);
// empty after a failure of its own (time-out, size limit).
QByteArray replyBody(QNetworkReply* reply);
int httpStatus(QNetworkReply* reply);
// Whether the reply is a redirect (3xx, or one with a target) rather than an answer.
bool isRedirect(QNetworkReply* reply);

// How much a download may bring: the size the listing gave, or this much
// for a file listed without one. Tests lower it.
struct DownloadLimits
{
    qint64 unlistedBytes = qint64(4) * 1024 * 1024 * 1024;
};
DownloadLimits& downloadLimits();

} // namespace googledrive
