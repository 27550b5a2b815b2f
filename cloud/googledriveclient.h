#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QTcpServer;
class QTcpSocket;
class QWidget;

// One Drive file as the listing gives it.
struct GoogleDriveFile
{
    QString id;
    QString name;          // may contain a slash
    QString modifiedTime;  // ISO 8601 text exactly as the service sends it
    qint64 size = 0;       // bytes; 0 when the service sends none
};

// The one connection of the process to a Google account and its Drive:
// OAuth 2.0 authorization with PKCE through the system browser and a
// loopback redirect on 127.0.0.1, token renewal, and the Drive calls. Runs
// in the GUI thread and reports through its signals; everything persistent
// lives under "cloud/google/" in the default settings store.
class GoogleDriveClient : public QObject
{
    Q_OBJECT

public:
    using ListCallback = std::function<void(const QList<GoogleDriveFile>& files, const QString& error)>;
    using DownloadCallback = std::function<void(const QString& localPath, const QString& error)>;
    // Bytes of a download received so far and the bytes expected (0: not known).
    using ProgressCallback = std::function<void(qint64 received, qint64 total)>;
    // Why a Drive call could not run: empty when no account is connected.
    using TokenCallback = std::function<void(bool ok, const QString& failure)>;

    // The single client, made on first use; it is destroyed while the
    // application object still exists.
    static GoogleDriveClient* instance();

    bool isConnected() const;
    QString accountName() const;
    QByteArray avatarData() const;

    // Asks for the OAuth credentials first when none are stored, then opens
    // the authorization page in the browser.
    void connectAccount(QWidget* parent);
    // The credentials dialog; `done` (when set) receives whether they were saved.
    void configure(QWidget* parent, std::function<void(bool)> done);
    // Forgets the account locally; credentials and file links stay.
    void disconnectAccount();

    // Drive operations; each callback is called exactly once.
    void listFiles(ListCallback done);
    // Returns a number that cancelDownload() takes; `progress`, when set, is
    // called as bytes arrive.
    quint64 downloadFile(const GoogleDriveFile& file, DownloadCallback done, ProgressCallback progress = {});
    // Stops a running download: its callback gets cancelledDownloadText() and
    // the copy already in the cache stays. Nothing happens once it has ended.
    void cancelDownload(quint64 download);
    static QString cancelledDownloadText();
    // Reports only through operationStarted/operationFinished.
    void uploadFile(const QString& path);

signals:
    void connectionChanged(bool connected, const QString& account);
    void avatarChanged(const QByteArray& data);
    void operationStarted(const QString& message);
    void operationFinished(bool success, const QString& message);

private:
    explicit GoogleDriveClient(QObject* parent = nullptr);
    ~GoogleDriveClient() override;
    static void destroyInstance();

    void beginAuthorization(QWidget* parent);
    void acceptLoopbackConnections(QTcpServer* listener, const QUrl& redirectUri);
    void readLoopbackRequest(QTcpSocket* socket, QTcpServer* listener, const QUrl& redirectUri);
    void exchangeCode(const QString& code, const QUrl& redirectUri);
    void finishTokenReply(QNetworkReply* reply, bool fromCodeExchange, TokenCallback done);
    void refreshAccessToken(TokenCallback done);
    QNetworkReply* postTokenForm(const QList<QPair<QString, QString>>& items);
    // done(true) once a usable access token is stored. done(false, reason)
    // when a renewal failed (the caller reports the reason as its own
    // outcome), done(false, empty) when no account is connected.
    void ensureAccessToken(TokenCallback done);
    void fetchAccountName();
    QString settingKeyForPath(const QString& path, const QString& name) const;
    void performUpload(const QString& path, const QString& idKey, const QString& versionKey);

    // Sends a request made by `send` with the stored access token. A 401
    // renews the token once and sends again. `finished` gets the final
    // reply, or null and the reason (empty: no account) when no usable
    // token could be had.
    void sendDriveRequest(std::function<QNetworkReply*(const QNetworkRequest& authorized)> send,
                          const QNetworkRequest& request,
                          std::function<void(QNetworkReply*, const QString& failure)> finished,
                          bool renewed = false);
    QNetworkRequest authorizedRequest(const QNetworkRequest& request) const;
    void storeTokens(const QString& accessToken, const QString& refreshToken, qint64 expiry);

    QNetworkAccessManager* manager = nullptr;
    QPointer<QTcpServer> server;
    QString codeVerifier;
    QString state;
    qint64 expiresAt = 0;
    quint64 lastDownload = 0;
    // Running downloads by number: what cancelDownload() stops.
    QHash<quint64, std::function<void()>> downloadCancels;
};
