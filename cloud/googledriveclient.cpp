// The client object, its settings, the credentials dialog and the OAuth
// authorization (PKCE, loopback redirect, token exchange and renewal).

#include "cloud/googledriveclient.h"
#include "cloud/googledriveclient_p.h"

#include "app/messageboxes.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

using namespace googledrive;

namespace {

// Keys in the default settings store that link the steps of this code: configure() writes the
// first two, storeTokens() the next three and fetchAccountName() the last two. Methods read them
// back from the store each time instead of keeping members, except for the expiry, which is also
// held in expiresAt. disconnectAccount() removes the last five, so a later connection can reuse
// the credentials.
const QString keyClientId = QStringLiteral("cloud/google/clientId");
const QString keyClientSecret = QStringLiteral("cloud/google/clientSecret");
// authorizedRequest() reads this key by its literal text, so a rename here must be made there too,
// or Drive calls would go out with an empty token.
const QString keyAccessToken = QStringLiteral("cloud/google/accessToken");
const QString keyRefreshToken = QStringLiteral("cloud/google/refreshToken");
const QString keyExpiresAt = QStringLiteral("cloud/google/expiresAt");
const QString keyAccount = QStringLiteral("cloud/google/account");
const QString keyAvatar = QStringLiteral("cloud/google/avatar");

// Gives out the pointer by reference so that instance() and destroyInstance() work on the same
// slot.
GoogleDriveClient*& singleton()
{
    static GoogleDriveClient* client = nullptr;
    return client;
}

QString storedString(const QString& key)
{
    // A key that is not stored gives an empty string, which the callers take as "not set".
    return QSettings().value(key).toString();
}

QString clientId()
{
    // Trimmed on reading as well as on saving, so a value of blanks alone counts as missing.
    return storedString(keyClientId).trimmed();
}

QString clientSecret()
{
    return storedString(keyClientSecret).trimmed();
}

// The settings file holds the OAuth secret and tokens: it is made owner-only
// before they are written (QSettings replaces the file keeping its mode) and
// checked again after.
void restrictSettingsFile()
{
    const QString path = QSettings().fileName();
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // NewOnly makes the open fail if the file has appeared since the check, so existing
        // settings are not truncated. The permissions apply from creation, leaving no moment with
        // wider ones.
        file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Writes the given keys of the settings store owner-only; false when the
// store could not be written.
bool writeSecretSettings(const QList<QPair<QString, QVariant>>& values)
{
    restrictSettingsFile();
    QSettings settings;
    for (const auto& [key, value] : values)
        settings.setValue(key, value);
    // QSettings normally writes later, from the event loop. Forcing the write here lets status()
    // below tell whether it worked.
    settings.sync();
    restrictSettingsFile();
    return settings.status() == QSettings::NoError;
}

// The form items that name the application: its identifier, and its
// secret only when one is stored.
QList<QPair<QString, QString>> credentialItems()
{
    // Both token requests start from this list: exchangeCode() adds the code and verifier,
    // refreshAccessToken() the refresh token.
    QList<QPair<QString, QString>> items{{QStringLiteral("client_id"), clientId()}};
    const QString secret = clientSecret();
    if (!secret.isEmpty())
        items.append({QStringLiteral("client_secret"), secret});
    return items;
}

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

GoogleDriveClient* GoogleDriveClient::instance()
{
    // A reference to the shared slot: the assignment below is what later calls find.
    GoogleDriveClient*& client = singleton();
    if (!client) {
        client = new GoogleDriveClient;
        // Destroyed with the application object, never after it: its
        // network manager and listener need the event dispatcher.
        qAddPostRoutine(&GoogleDriveClient::destroyInstance);
    }
    return client;
}

void GoogleDriveClient::destroyInstance()
{
    delete singleton();
    // Cleared so that no dangling pointer stays behind in the slot.
    singleton() = nullptr;
}

GoogleDriveClient::GoogleDriveClient(QObject* parent)
    : QObject(parent), manager(new QNetworkAccessManager(this))
{
    setObjectName(QStringLiteral("GoogleDriveClient"));
    // With no stored expiry this is 0, which ensureAccessToken() reads as expired, so the first
    // Drive call renews the token.
    expiresAt = QSettings().value(keyExpiresAt, 0).toLongLong();
}

GoogleDriveClient::~GoogleDriveClient() = default;

bool GoogleDriveClient::isConnected() const
{
    // The refresh token decides, not the access token: an account stays connected while its access
    // token is expired, since a new one can be requested.
    return !storedString(keyRefreshToken).isEmpty();
}

QString GoogleDriveClient::accountName() const
{
    return storedString(keyAccount);
}

QByteArray GoogleDriveClient::avatarData() const
{
    // The picture is stored as Base64 text by fetchAccountName(). With none stored the result is
    // an empty array.
    return QByteArray::fromBase64(QSettings().value(keyAvatar).toByteArray());
}

void GoogleDriveClient::connectAccount(QWidget* parent)
{
    // The identifier alone decides whether to ask. A missing secret does not bring up the dialog,
    // as credentialItems() can leave it out.
    if (!clientId().isEmpty()) {
        beginAuthorization(parent);
        return;
    }
    QPointer<QWidget> guard(parent);
    configure(parent, [this, guard, parent](bool saved) {
        if (saved)
            beginAuthorization(guard ? parent : nullptr);
    });
}

void GoogleDriveClient::configure(QWidget* parent, std::function<void(bool)> done)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(tr("Configura Google Drive"));
    dialog.setMinimumWidth(480);  // room for a whole client identifier
    auto* layout = new QVBoxLayout(&dialog);
    auto* intro = new QLabel(tr("Inserisci le credenziali OAuth di tipo Applicazione desktop create per "
                                "Corvala+ in Google Cloud Console."),
                             &dialog);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* form = new QFormLayout;
    auto* idEdit = new QLineEdit(clientId(), &dialog);
    idEdit->setObjectName(QStringLiteral("googleDriveClientId"));
    idEdit->setPlaceholderText(QStringLiteral("000000000000-….apps.googleusercontent.com"));
    auto* secretEdit = new QLineEdit(clientSecret(), &dialog);
    secretEdit->setObjectName(QStringLiteral("googleDriveClientSecret"));
    // The stored secret is filled in but masked, so saving the dialog unchanged keeps it.
    secretEdit->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Client ID:"), idEdit);
    form->addRow(tr("Client secret:"), secretEdit);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    bool saved = false;
    // exec() blocks until the dialog closes, so the whole method is synchronous and `done` runs
    // before it returns. Accepting with a blank identifier counts as not saved and leaves the
    // stored credentials as they were.
    if (dialog.exec() == QDialog::Accepted && !idEdit->text().trimmed().isEmpty()) {
        saved = writeSecretSettings({{keyClientId, idEdit->text().trimmed()},
                                     {keyClientSecret, secretEdit->text().trimmed()}});
        if (!saved)
            showMessageBox(parent, QMessageBox::Warning, tr("Google Drive"),
                           tr("Impossibile salvare le impostazioni di Google Drive."));
    }
    if (done)
        done(saved);
}

void GoogleDriveClient::disconnectAccount()
{
    {
        // The inner scope ends this settings object before the signals go out, so receivers see
        // the account already removed.
        QSettings settings;
        for (const QString& key : {keyAccessToken, keyRefreshToken, keyExpiresAt, keyAccount, keyAvatar})
            settings.remove(key);
    }
    // The copy in memory has to follow the store, or the two would disagree until the next start.
    expiresAt = 0;
    emit connectionChanged(false, QString());
    emit operationFinished(true, tr("Account Google Drive disconnesso."));
}

void GoogleDriveClient::beginAuthorization(QWidget* parent)
{
    // A new attempt replaces one still waiting. The old listener takes with it the sockets that
    // are still its children.
    if (server)
        server->deleteLater();
    auto* listener = new QTcpServer(this);
    server = listener;
    // Port 0 lets the system pick a free port. Listening has to come first because serverPort() is
    // known only afterwards, and the redirect address is built from it.
    if (!listener->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        showMessageBox(parent, QMessageBox::Warning, tr("Google Drive"),
                       tr("Impossibile avviare il collegamento OAuth locale."));
        listener->deleteLater();
        return;
    }
    // Fresh values for each attempt. The verifier stays here until exchangeCode() sends it, while
    // the browser gets just its challenge; the state has to come back unchanged in the redirect.
    // Overwriting both also makes a redirect from an earlier attempt fail the comparison.
    codeVerifier = randomUrlSafeText(64);
    state = randomUrlSafeText(24);
    const QString challenge = pkceChallenge(codeVerifier);
    const QUrl redirectUri(QStringLiteral("http://127.0.0.1:%1/").arg(listener->serverPort()));

    // Connected before the browser opens, so the redirect finds a handler whenever it comes.
    acceptLoopbackConnections(listener, redirectUri);

    QUrl url = endpoints().authorization;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client_id"), clientId());
    query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri.toString());
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("scope"), QStringLiteral("openid email profile ") + driveFileScope());
    query.addQueryItem(QStringLiteral("code_challenge"), challenge);
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    // Offline access asks Google for a refresh token, and forcing the consent page makes it issue
    // one again for an account that has already agreed. Without that token isConnected() would
    // stay false.
    query.addQueryItem(QStringLiteral("access_type"), QStringLiteral("offline"));
    query.addQueryItem(QStringLiteral("prompt"), QStringLiteral("consent"));
    query.addQueryItem(QStringLiteral("state"), state);
    url.setQuery(query);

    // The matching operationFinished comes much later, from readLoopbackRequest() or the steps it
    // starts.
    emit operationStarted(tr("Autorizzazione Google Drive nel browser…"));
    QDesktopServices::openUrl(url);
}

void GoogleDriveClient::acceptLoopbackConnections(QTcpServer* listener, const QUrl& redirectUri)
{
    connect(listener, &QTcpServer::newConnection, this, [this, listener, redirectUri] {
        // One signal can stand for several waiting connections, so the queue is emptied each time.
        // The sockets are children of the listener, and the count below therefore includes the one
        // just taken.
        while (QTcpSocket* socket = listener->nextPendingConnection()) {
            // Browsers open spare connections; a few may wait, the rest are refused.
            if (listener->findChildren<QTcpSocket*>().size() > maxLoopbackConnections) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            // The buffer has to hold more than maxLoopbackLine bytes, or readLoopbackRequest()
            // could not notice that an unfinished line has passed the limit.
            socket->setReadBufferSize(2 * maxLoopbackLine);
            auto* idle = new QTimer(socket);
            idle->setSingleShot(true);
            connect(idle, &QTimer::timeout, socket, [socket] {
                // Marked before abort(), which emits disconnected at once: the handler below then
                // leaves the socket alone, and a late read returns early.
                socket->setProperty("oauthHandled", true);
                socket->abort();
                socket->deleteLater();
            });
            idle->start(timeouts().loopbackIdleMs);
            // Covers a browser that closes a spare connection without sending a line. Once a
            // socket is marked, whoever marked it also deletes it.
            connect(socket, &QTcpSocket::disconnected, socket, [socket] {
                if (!socket->property("oauthHandled").toBool())
                    socket->deleteLater();
            });
            const auto read = [this, socket, listener, redirectUri] {
                readLoopbackRequest(socket, listener, redirectUri);
            };
            connect(socket, &QTcpSocket::readyRead, this, read);
            // Data may have arrived before readyRead was connected, and no new signal would
            // announce it. The socket as context drops this call if the socket is deleted first.
            QTimer::singleShot(0, socket, read);
        }
    });
}

void GoogleDriveClient::readLoopbackRequest(QTcpSocket* socket, QTcpServer* listener, const QUrl& redirectUri)
{
    if (socket->property("oauthHandled").toBool())
        return;
    const auto drop = [socket] {
        socket->setProperty("oauthHandled", true);
        socket->abort();
        socket->deleteLater();
    };
    // A partial line stays in the buffer and the method runs again on the next readyRead. The idle
    // timer bounds how long that can go on.
    if (!socket->canReadLine()) {
        // No line end within the limit: not a browser's request.
        if (socket->bytesAvailable() > maxLoopbackLine)
            drop();
        return;
    }
    // Reads one byte past the limit at most, so a longer line comes back without its newline and
    // is dropped below.
    const QByteArray line = socket->readLine(maxLoopbackLine + 1);
    if (!line.endsWith('\n')) {
        drop();
        return;
    }
    // The request line is all that is needed. Marking the socket now keeps the header lines that
    // follow from being parsed as further requests.
    socket->setProperty("oauthHandled", true);

    const RedirectRequest request = parseRedirectLine(line);
    // An empty state is refused explicitly, since a redirect without one would otherwise compare
    // equal to it.
    const bool accepted = !state.isEmpty() && request.state == state && !request.code.isEmpty();

    // The answer outlives the listener: the socket leaves it and goes once closed.
    socket->setParent(this);
    // The idle timer would otherwise abort the socket while the answer is being sent. The single
    // shot below limits the closing phase instead.
    qDeleteAll(socket->findChildren<QTimer*>());
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(timeouts().loopbackIdleMs, socket, [socket] { socket->abort(); socket->deleteLater(); });
    socket->write(redirectPage(accepted));
    socket->flush();
    // Closes once the pending bytes are written, whereas abort() would discard the page.
    socket->disconnectFromHost();
    // A complete request line ends the attempt whether it was accepted or not; after a refusal the
    // user has to connect again.
    listener->close();
    listener->deleteLater();

    if (accepted) {
        exchangeCode(request.code, redirectUri);
    } else if (!request.error.isEmpty()) {
        emit operationFinished(false, tr("Autorizzazione Google Drive annullata: %1").arg(request.error));
    } else {
        emit operationFinished(false, tr("Autorizzazione Google Drive non valida."));
    }
}

void GoogleDriveClient::exchangeCode(const QString& code, const QUrl& redirectUri)
{
    QList<QPair<QString, QString>> items = credentialItems();
    items.append({QStringLiteral("code"), code});
    items.append({QStringLiteral("code_verifier"), codeVerifier});
    items.append({QStringLiteral("grant_type"), QStringLiteral("authorization_code")});
    items.append({QStringLiteral("redirect_uri"), redirectUri.toString()});
    // Success is not reported here: fetchAccountName() does that once it knows whom to name.
    finishTokenReply(postTokenForm(items), true, [this](bool ok, const QString& failure) {
        if (ok)
            fetchAccountName();
        else
            emit operationFinished(false, failure);
    });
}

void GoogleDriveClient::storeTokens(const QString& accessToken, const QString& refreshToken, qint64 expiry)
{
    QList<QPair<QString, QVariant>> values{{keyAccessToken, accessToken}};
    // An empty refresh token means the reply brought none. Leaving the key out keeps the stored
    // one, which later renewals need.
    if (!refreshToken.isEmpty())
        values.append({keyRefreshToken, refreshToken});
    values.append({keyExpiresAt, expiry});
    // Set even if the write below fails, so ensureAccessToken() works with the expiry of the token
    // just received.
    expiresAt = expiry;
    if (writeSecretSettings(values))
        return;
    // The tokens still serve this session; the user hears once that they
    // will not survive it.
    qCWarning(lcCloud) << "the settings store could not be written";
    // Static, so the notice is given once per process and not at each renewal, while the log line
    // above appears every time.
    static bool told = false;
    if (!told) {
        told = true;
        emit operationFinished(false, tr("Impossibile salvare le impostazioni di Google Drive."));
    }
}

void GoogleDriveClient::finishTokenReply(QNetworkReply* reply, bool fromCodeExchange, TokenCallback done)
{
    // The outcome goes to `done` alone: the connection reports a failure as
    // its own, a Drive call as the reason it could not run, each once.
    connect(reply, &QNetworkReply::finished, this, [this, reply, fromCodeExchange, done] {
        reply->deleteLater();
        // Token requests carry the client's secret, the refresh token, the
        // authorization code and the PKCE verifier: a redirect is never
        // followed, and what it answered is never taken as tokens.
        if (isRedirect(reply)) {
            qCWarning(lcCloud) << "the token endpoint answered with a redirect, status" << httpStatus(reply);
            done(false, tr("Google Drive: %1")
                            .arg(tr("il server di autorizzazione ha risposto con un "
                                    "reindirizzamento, che non viene seguito.")));
            return;
        }
        const QByteArray body = replyBody(reply);
        // Parsed before looking at the failure, because OAuth error replies carry their
        // explanation as JSON. A body that is not JSON gives an empty object, and so an empty
        // access token.
        const QJsonObject object = QJsonDocument::fromJson(body).object();
        const QString accessToken = object.value(QLatin1String("access_token")).toString();
        const QString failure = replyError(reply);
        if (failure.isEmpty() && !accessToken.isEmpty()) {
            const QJsonValue lifetime = object.value(QLatin1String("expires_in"));
            // A lifetime beyond reason is cut to ten years rather than overflowing.
            const qint64 seconds = lifetime.isDouble() ? qint64(qBound(0.0, lifetime.toDouble(), 315360000.0)) : 3600;
            const QString refreshToken =
                fromCodeExchange ? object.value(QLatin1String("refresh_token")).toString() : QString();
            // Expiry is set a minute early so that a token does not run out on its way to the
            // server. A lifetime of 3600 gives now + 3540; a lifetime of 0 gives a time already
            // past, and the next call renews.
            storeTokens(accessToken, refreshToken, nowSeconds() + seconds - 60);
            done(true, QString());
            return;
        }
        const QJsonValue description = object.value(QLatin1String("error_description"));
        // The server's own description comes first, then the network or HTTP failure. The generic
        // text remains for a reply that succeeded but held no access token.
        QString reason = description.isString() ? description.toString() : failure;
        if (reason.isEmpty())
            reason = tr("risposta non valida del server.");
        done(false, driveMessage(reason));
    });
}

// Expects a stored refresh token, which ensureAccessToken() checks before calling. The reply's
// outcome reaches `done` through finishTokenReply().
void GoogleDriveClient::refreshAccessToken(TokenCallback done)
{
    QList<QPair<QString, QString>> items = credentialItems();
    items.append({QStringLiteral("refresh_token"), storedString(keyRefreshToken)});
    items.append({QStringLiteral("grant_type"), QStringLiteral("refresh_token")});
    finishTokenReply(postTokenForm(items), false, std::move(done));
}

QNetworkReply* GoogleDriveClient::postTokenForm(const QList<QPair<QString, QString>>& items)
{
    QNetworkRequest request(endpoints().token);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // The form goes to the token endpoint and nowhere else.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = manager->post(request, formBody(items));
    // Caps the size of the answer. The reply is deleted by finishTokenReply(), to which both
    // callers pass it.
    watchReply(reply, maxJsonReply);
    return reply;
}

void GoogleDriveClient::ensureAccessToken(TokenCallback done)
{
    // With a current token `done` runs before this method returns; after a renewal it runs later,
    // from the event loop. Callers must cope with both. sendDriveRequest() sets expiresAt to 0
    // after a 401 to make this test fail and force the renewal.
    if (!storedString(keyAccessToken).isEmpty() && nowSeconds() < expiresAt) {
        done(true, QString());
        return;
    }
    if (!storedString(keyRefreshToken).isEmpty()) {
        refreshAccessToken(std::move(done));
        return;
    }
    // The empty reason tells callers that no account is connected, and they put their own text in
    // its place.
    done(false, QString());
}

// Last step of a connection. A failed lookup does not undo it, as the tokens are already stored:
// the account is then reported as connected with an empty name.
void GoogleDriveClient::fetchAccountName()
{
    QNetworkRequest request(endpoints().userInfo);
    request.setRawHeader("Authorization", "Bearer " + storedString(keyAccessToken).toUtf8());
    // Redirects are followed within the same origin, so the bearer token does not reach another
    // host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply* reply = manager->get(request);
    watchReply(reply, maxJsonReply);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const QJsonObject object = QJsonDocument::fromJson(replyBody(reply)).object();
        const QString email = object.value(QLatin1String("email")).toString();
        if (!email.isEmpty())
            QSettings().setValue(keyAccount, email);

        // Only a web address: a file: or qrc: picture would copy local data into the settings.
        const QUrl picture(object.value(QLatin1String("picture")).toString());
        const QString scheme = picture.scheme().toLower();
        if (picture.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
            && !picture.host().isEmpty()) {
            // A new request without the Authorization header, since the picture may live on a
            // different host. Its redirect policy refuses a step from https down to http.
            QNetworkRequest pictureRequest(picture);
            pictureRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                        QNetworkRequest::NoLessSafeRedirectPolicy);
            QNetworkReply* pictureReply = manager->get(pictureRequest);
            watchReply(pictureReply, maxAvatarBytes);
            connect(pictureReply, &QNetworkReply::finished, this, [this, pictureReply] {
                pictureReply->deleteLater();
                const QByteArray data = replyBody(pictureReply);
                // A failed or empty picture leaves the stored one in place and emits nothing.
                if (!replyError(pictureReply).isEmpty() || data.isEmpty())
                    return;
                QSettings().setValue(keyAvatar, data.toBase64());
                emit avatarChanged(data);
            });
        }

        // Sent without waiting for the picture, which follows by avatarChanged if it arrives.
        emit connectionChanged(true, email);
        emit operationFinished(true, email.isEmpty() ? tr("Google Drive collegato.")
                                                     : tr("Google Drive collegato a %1.").arg(email));
    });
}

QString GoogleDriveClient::settingKeyForPath(const QString& path, const QString& name) const
{
    // Resolves symbolic links and relative parts, so different paths to one file share a key. It
    // is empty for a file that does not exist, which is why downloadFile() asks for the key after
    // committing the file.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return QString();
    // A slash separates groups in QSettings keys, so the path itself would nest. Its digest is a
    // flat name of 64 hex digits, giving cloud/google/files/<digest>/id for the name "id".
    const QByteArray digest = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("cloud/google/files/") + QString::fromLatin1(digest) + QLatin1Char('/') + name;
}
