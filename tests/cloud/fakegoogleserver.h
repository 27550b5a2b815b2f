#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 that plays Google's OAuth, user
// information and Drive v3 endpoints for the tests and the benchmarks. It
// checks what the client sends (PKCE, redirect URI, form and multipart
// bodies, query items, bearer tokens) and records every request; a failed
// check is answered as Google would refuse it and listed in `problems`.
class FakeGoogleServer : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        QString route;  // "auth", "token", "userinfo", "avatar", "list", "download", "upload", "patch", "unknown"
        QString path;
        QList<QPair<QString, QString>> query;  // decoded, in order
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;                       // empty when streamed
        qint64 bodySize = 0;
        QByteArray bodyDigest;                 // MD5 of the whole body: cheap, to check a transfer
        QString queryValue(const QString& key) const;
    };

    // A canned answer that replaces the route's own for one request.
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json; charset=UTF-8";
        int delayMs = 0;
        bool hang = false;  // never answer
        bool cutShort = false;  // announce twice the body's length, send the body, close
    };

    struct DriveFile
    {
        QString id;
        QString name;
        QString mimeType = QStringLiteral("application/octet-stream");
        QString modifiedTime = QStringLiteral("2024-03-05T10:20:30.000Z");
        QByteArray data;
        qint64 generatedSize = -1;  // >= 0: content made on the fly (see generatedBytes)
        bool sendSize = true;
        int version = 1;
    };

    explicit FakeGoogleServer(QObject* parent = nullptr);
    ~FakeGoogleServer() override;

    bool start();
    QUrl base() const;

    // OAuth.
    QString clientId = QStringLiteral("1234-corvala.apps.googleusercontent.com");
    QString clientSecret;  // empty: the token forms must not carry one
    QString authCode = QStringLiteral("4/0Ab+c/d=e&f g");
    bool denyAuthorization = false;
    QString refreshToken = QStringLiteral("1//refresh+token/1");
    bool exchangeSendsRefreshToken = true;
    bool refreshSendsRefreshToken = false;
    int expiresIn = 3599;  // < 0: left out of token replies
    QString email = QStringLiteral("ada@example.com");
    QString picture;       // empty: the server's own /avatar.png
    QString currentAccessToken() const { return accessToken; }
    // Drive calls are accepted with this token (one a canned reply handed out).
    void acceptAccessToken(const QString& token) { accessToken = token; }
    // The current access token stops working (revoked): the next Drive call gets 401.
    void revokeAccessToken() { accessToken = QStringLiteral("revoked-") + accessToken; }
    QByteArray avatarPng() const { return avatar; }

    // Drive.
    QList<DriveFile> files;
    DriveFile* file(const QString& id);
    // Bodies longer than this are hashed as they arrive, never stored.
    qint64 storeLimit = 64 * 1024 * 1024;

    void queueReply(const QString& route, const Reply& reply);

    QList<Request> requests;
    QList<Request> requestsTo(const QString& route) const;
    QStringList problems;

    // The content of a generated file: a fixed pattern, cheap to check.
    static QByteArray generatedBytes(qint64 offset, qint64 length);

    static QByteArray formDecode(const QByteArray& value);  // "+" is a blank, as in HTML forms

signals:
    void requestHandled(const QString& route);

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void dispatch(QTcpSocket* socket, Request request);
    void respond(QTcpSocket* socket, const QString& route, int status, const QByteArray& body,
                 const QByteArray& contentType = "application/json; charset=UTF-8",
                 const QList<QPair<QByteArray, QByteArray>>& extraHeaders = {});
    void streamGenerated(QTcpSocket* socket, qint64 size);

    void handleAuth(QTcpSocket* socket, const Request& request);
    void handleToken(QTcpSocket* socket, const Request& request);
    void handleUserInfo(QTcpSocket* socket, const Request& request);
    void handleList(QTcpSocket* socket, const Request& request);
    void handleDownload(QTcpSocket* socket, const Request& request);
    void handleUpload(QTcpSocket* socket, const Request& request);
    void handlePatch(QTcpSocket* socket, const Request& request);
    bool checkBearer(QTcpSocket* socket, const Request& request);
    void refuse(QTcpSocket* socket, const Request& request, const QString& problem);
    QByteArray fileJson(const DriveFile& file) const;

    QTcpServer* listener = nullptr;
    QHash<QTcpSocket*, Connection*> connections;
    QHash<QString, QList<Reply>> canned;
    QString accessToken;
    int tokenCount = 0;
    int fileCount = 0;
    QString challenge;
    QString redirectUri;
    QByteArray avatar;
};
