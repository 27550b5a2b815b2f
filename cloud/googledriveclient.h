#pragma once

#include <QByteArray>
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
    void downloadFile(const GoogleDriveFile& file, DownloadCallback done);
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
    void finishTokenReply(QNetworkReply* reply, bool fromCodeExchange, std::function<void(bool)> done);
    void refreshAccessToken(std::function<void(bool)> done);
    QNetworkReply* postTokenForm(const QList<QPair<QString, QString>>& items);
    void ensureAccessToken(std::function<void(bool)> done);
    void fetchAccountName();
    QString settingKeyForPath(const QString& path, const QString& name) const;
    void performUpload(const QString& path, const QString& idKey, const QString& versionKey);

    // Sends a request made by `send` with the stored access token. A 401
    // renews the token once and sends again. `finished` gets the final
    // reply, or null when no usable token could be had.
    void sendDriveRequest(std::function<QNetworkReply*(const QNetworkRequest& authorized)> send,
                          const QNetworkRequest& request,
                          std::function<void(QNetworkReply*)> finished, bool renewed = false);
    QNetworkRequest authorizedRequest(const QNetworkRequest& request) const;
    void storeTokens(const QString& accessToken, const QString& refreshToken, qint64 expiry);

    QNetworkAccessManager* manager = nullptr;
    QPointer<QTcpServer> server;
    QString codeVerifier;
    QString state;
    qint64 expiresAt = 0;
};
