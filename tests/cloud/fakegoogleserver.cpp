/*
 * Plays the service side of sign-in, profile and Drive calls over plain HTTP sockets. onReadyRead
 * turns the bytes of a socket into complete requests, and dispatch names the route, records the
 * request and either plays a queued reply or calls the matching handler. The handlers share state:
 * handleAuth stores the challenge and redirect URI that handleToken later checks, and handleToken
 * issues the access token that checkBearer demands before profile and Drive calls. Answers go out
 * through respond, except for large generated downloads, which streamGenerated feeds out piece by
 * piece as the socket drains, and some faulty canned replies, which are written raw.
 */
#include "tests/cloud/fakegoogleserver.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <limits>
#include <memory>

namespace {

// handleAuth compares the whole string, so the order of the scopes counts as well as their
// presence.
const QString driveScope = QStringLiteral("openid email profile https://www.googleapis.com/auth/drive.file");
// Both upload and patch requests must ask for exactly these fields, which are also the keys that
// fileJson writes; change the two together.
const QString uploadFields = QStringLiteral("id,name,version,modifiedTime");

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Nested error form used by the 401 and 404 answers, for example
// {"error":{"code":404,"message":"Not Found"}}. refuse writes a flat form instead, with "error" as
// a string.
QByteArray errorJson(int code, const QString& message)
{
    QJsonObject error{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), error}}).toJson(QJsonDocument::Compact);
}

// Keeps order and duplicates, so comparing the result with an expected list catches a missing,
// extra, repeated or misplaced key in one test.
QStringList keysOf(const QList<QPair<QString, QString>>& items)
{
    QStringList keys;
    for (const auto& item : items)
        keys << item.first;
    return keys;
}

// The first match wins. A missing key gives a null string, which compares equal to an empty value,
// so callers that must tell them apart check the keys with keysOf first.
QString valueOf(const QList<QPair<QString, QString>>& items, const QString& key)
{
    for (const auto& item : items) {
        if (item.first == key)
            return item.second;
    }
    return QString();
}

} // namespace

// One client connection: the request being read, body hashed as it arrives.
struct FakeGoogleServer::Connection
{
    // Bytes received but not yet consumed; may hold a partial head or the start of the next
    // request.
    QByteArray buffer;
    // False while waiting for a complete head, true from then until the announced body length has
    // been consumed.
    bool inBody = false;
    qint64 remaining = 0;
    // Decided once per request from its Content-Length. When false, the body still goes through
    // the hash and the byte count but is not kept.
    bool storeBody = true;
    std::unique_ptr<QCryptographicHash> hash;
    Request request;
    // A generated download being written.
    qint64 generatedSent = 0;
    // Total size of the running download. A negative value means that none is running, which is
    // what the bytesWritten handler tests before it sends more.
    qint64 generatedSize = -1;
};

QString FakeGoogleServer::Request::queryValue(const QString& key) const
{
    return valueOf(query, key);
}

// The avatar is drawn here, a single-colour 8 by 8 PNG written straight into the member, so the
// picture route needs no file on disk and a test can compare the download with avatarPng().
FakeGoogleServer::FakeGoogleServer(QObject* parent)
    : QObject(parent), listener(new QTcpServer(this))
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 40));
    QBuffer buffer(&avatar);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    connect(listener, &QTcpServer::newConnection, this, &FakeGoogleServer::onNewConnection);
}

// Frees just the per-connection records. The sockets are children of the listener and the listener
// is a child of this object, so Qt's parent chain deletes those.
FakeGoogleServer::~FakeGoogleServer()
{
    qDeleteAll(connections);
}

// Port 0 lets the system pick a free port, so several servers can run at once. Returns false if
// listening fails.
bool FakeGoogleServer::start()
{
    return listener->listen(QHostAddress::LocalHost, 0);
}

// Meaningful after start() has succeeded; before that the listener reports port 0.
QUrl FakeGoogleServer::base() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(listener->serverPort()));
}

// Returns a pointer into the list, or null for an unknown id. Adding or removing files can
// invalidate it, and handleUpload does so by prepending, so look the file up again after an
// upload.
FakeGoogleServer::DriveFile* FakeGoogleServer::file(const QString& id)
{
    for (DriveFile& f : files) {
        if (f.id == id)
            return &f;
    }
    return nullptr;
}

// Replies for a route are used first in, first out, one per request; once they run out, the
// route's own handler answers again. The name must be one that dispatch assigns, "unknown"
// included.
void FakeGoogleServer::queueReply(const QString& route, const Reply& reply)
{
    canned[route].append(reply);
}

QList<FakeGoogleServer::Request> FakeGoogleServer::requestsTo(const QString& route) const
{
    QList<Request> found;
    for (const Request& r : requests) {
        if (r.route == route)
            found << r;
    }
    return found;
}

// Each byte depends on its absolute position alone, so any slice can be made or checked without
// the bytes before it. Positions 0, 1 and 2 give 0, 131 and 6 (262 & 255). The shifted term keeps
// the pattern from repeating every 256 bytes: position 2048 gives 7, not 0 again.
QByteArray FakeGoogleServer::generatedBytes(qint64 offset, qint64 length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    for (qint64 i = 0; i < length; ++i) {
        const quint64 n = quint64(offset + i);
        bytes[i] = char((n * 131u + (n >> 11) * 7u) & 0xff);
    }
    return bytes;
}

QByteArray FakeGoogleServer::formDecode(const QByteArray& value)
{
    QByteArray plus = value;
    // Must come before percent decoding, or an encoded plus would become a blank too: "a+b%2Bc"
    // turns into "a b%2Bc" and then "a b+c".
    plus.replace('+', ' ');
    return QByteArray::fromPercentEncoding(plus);
}

void FakeGoogleServer::onNewConnection()
{
    // One newConnection signal can stand for several waiting clients, so take them until none is
    // left.
    while (QTcpSocket* socket = listener->nextPendingConnection()) {
        connections.insert(socket, new Connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Resumes a generated download whenever the socket has passed some bytes on.
        // streamGenerated stops at its backlog limit, and without this call it would never
        // continue.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
            Connection* c = connections.value(socket);
            if (c && c->generatedSize >= 0)
                streamGenerated(socket, c->generatedSize);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // take() removes the entry as it hands it over, so later lookups for this socket give
            // null and the other methods know that the connection is gone.
            delete connections.take(socket);
            // This runs inside one of the socket's own signals, so the socket must not be deleted
            // on the spot.
            socket->deleteLater();
        });
    }
}

// TCP delivers bytes in arbitrary slices: a call may bring half a head, or the end of one request
// and the start of the next. The loop therefore alternates between reading a head and reading a
// body, returns when it needs more bytes, and picks up from the Connection on the next call.
void FakeGoogleServer::onReadyRead(QTcpSocket* socket)
{
    Connection* c = connections.value(socket);
    if (!c)
        return;
    c->buffer += socket->readAll();
    for (;;) {
        if (!c->inBody) {
            const int end = c->buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = c->buffer.left(end);
            // Also drops the four bytes of the blank line, so the buffer now starts with the body.
            c->buffer.remove(0, end + 4);
            const QList<QByteArray> lines = head.split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            Request request;
            request.method = requestLine.value(0);
            // The request line carries just a path and query, such as "/token?x=1"; a host is put
            // in front so that QUrl can parse it as a full URL.
            const QUrl url(QStringLiteral("http://127.0.0.1") + QString::fromUtf8(requestLine.value(1)));
            request.path = url.path();
            // Percent escapes are decoded but a "+" stays a plus, unlike in formDecode, which
            // handles form bodies.
            for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
                request.query.append({key, value});
            for (int i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const int colon = line.indexOf(':');
                if (colon > 0)
                    request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            }
            c->request = request;
            // Without a Content-Length this is 0, and the request is dispatched at once with an
            // empty body. The length is the sole way to mark a body here; chunked request bodies
            // are not decoded.
            c->remaining = request.headers.value("content-length").toLongLong();
            c->storeBody = c->remaining <= storeLimit;
            c->hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Md5);
            c->inBody = true;
        }
        // Takes no more than this request still needs. With 10 bytes remaining and 25 buffered, 10
        // are consumed and 15 stay for the next request.
        const qint64 take = qMin<qint64>(c->remaining, c->buffer.size());
        if (take > 0) {
            const QByteArray part = c->buffer.left(take);
            c->buffer.remove(0, take);
            c->hash->addData(part);
            if (c->storeBody)
                c->request.body += part;
            c->request.bodySize += take;
            c->remaining -= take;
        }
        if (c->remaining > 0)
            return;
        // Back to head mode before dispatching, so that the next pass, or the next call, starts on
        // a new request.
        c->inBody = false;
        c->request.bodyDigest = c->hash->result();
        dispatch(socket, c->request);
        // Answering may close the socket, and its disconnected handler deletes the Connection. In
        // that case c dangles, so check before the loop touches it again.
        if (!connections.contains(socket))
            return;
    }
}

// Method and path together choose the route, so a known path with the wrong method becomes
// "unknown" and ends in a 404. The exact list path is kept apart from the download prefix by the
// trailing slash.
void FakeGoogleServer::dispatch(QTcpSocket* socket, Request request)
{
    const QString& p = request.path;
    const QByteArray& m = request.method;
    if (m == "GET" && p == QLatin1String("/o/oauth2/v2/auth"))
        request.route = QStringLiteral("auth");
    else if (m == "POST" && p == QLatin1String("/token"))
        request.route = QStringLiteral("token");
    else if (m == "GET" && p == QLatin1String("/v1/userinfo"))
        request.route = QStringLiteral("userinfo");
    else if (m == "GET" && p == QLatin1String("/avatar.png"))
        request.route = QStringLiteral("avatar");
    else if (m == "GET" && p == QLatin1String("/drive/v3/files"))
        request.route = QStringLiteral("list");
    else if (m == "GET" && p.startsWith(QLatin1String("/drive/v3/files/")))
        request.route = QStringLiteral("download");
    else if (m == "POST" && p == QLatin1String("/upload/drive/v3/files"))
        request.route = QStringLiteral("upload");
    else if (m == "PATCH" && p.startsWith(QLatin1String("/upload/drive/v3/files/")))
        request.route = QStringLiteral("patch");
    else
        request.route = QStringLiteral("unknown");
    // Recorded before any answer, so requests that are hung, refused or served by a canned reply
    // show up too.
    requests.append(request);

    // A canned reply bypasses the handler completely: nothing is checked, no problem is noted, and
    // no token or file changes. A token invented in such a reply has to be announced with
    // acceptAccessToken.
    QList<Reply>& queue = canned[request.route];
    if (!queue.isEmpty()) {
        const Reply reply = queue.takeFirst();
        if (reply.hang)
            return;
        // A delayed reply may find its client gone. The guarded pointer turns null when the socket
        // is deleted, and the lambda then does nothing.
        QPointer<QTcpSocket> target(socket);
        const QString route = request.route;
        const auto send = [this, target, route, reply] {
            if (!target)
                return;
            // Of the variants in this lambda, just the last one goes through respond, so a test
            // that waits for requestHandled gets no signal for the ones that return early.
            if (reply.cutShort) {
                // For a 10-byte body 21 bytes are announced. The extra one keeps the promise too
                // large even for an empty body, where 1 is announced and none is sent.
                target->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(2 * reply.body.size() + 1)
                              + "\r\n\r\n" + reply.body);
                target->disconnectFromHost();
                return;
            }
            // With no length given, the close of the connection marks the end of the body.
            // disconnectFromHost first lets the pending bytes go out.
            if (reply.closeWithoutLength) {
                target->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + reply.body);
                target->disconnectFromHost();
                return;
            }
            // Sends one complete chunk, its size in hexadecimal (26 bytes give "1a"), and closes
            // without the zero-size chunk that ends a chunked body. The reply needs a non-empty
            // body, as a size of 0 would itself read as that end mark.
            if (reply.chunkedCut) {
                target->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                              + QByteArray::number(reply.body.size(), 16) + "\r\n" + reply.body + "\r\n");
                target->disconnectFromHost();
                return;
            }
            // Announces the full length at once and then writes one byte per tick, so a 50-byte
            // body at 20 ms takes about a second.
            if (reply.trickleMs > 0) {
                target->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(reply.body.size())
                              + "\r\n\r\n");
                // A child of the socket, so the dripping ends with the connection.
                auto* drip = new QTimer(target);
                // The counter is shared because the lambda's own copies are constant between
                // ticks.
                auto sent = std::make_shared<int>(0);
                QObject::connect(drip, &QTimer::timeout, target, [target, drip, sent, reply] {
                    if (*sent >= reply.body.size()) {
                        drip->stop();
                        return;
                    }
                    target->write(reply.body.mid((*sent)++, 1));
                });
                drip->start(reply.trickleMs);
                return;
            }
            QList<QPair<QByteArray, QByteArray>> headers;
            if (!reply.location.isEmpty())
                headers.append({"Location", reply.location});
            respond(target, route, reply.status, reply.body, reply.contentType, headers);
        };
        if (reply.delayMs > 0)
            QTimer::singleShot(reply.delayMs, this, send);
        else
            send();
        return;
    }

    if (request.route == QLatin1String("auth"))
        handleAuth(socket, request);
    else if (request.route == QLatin1String("token"))
        handleToken(socket, request);
    else if (request.route == QLatin1String("userinfo"))
        handleUserInfo(socket, request);
    else if (request.route == QLatin1String("avatar")) {
        // The picture must be fetched without the token. The lapse is noted but the image is still
        // served, so the client's flow goes on and the test finds it in problems.
        if (request.headers.contains("authorization"))
            problems << QStringLiteral("the picture request carries an Authorization header");
        respond(socket, request.route, 200, avatar, "image/png");
    } else if (request.route == QLatin1String("list"))
        handleList(socket, request);
    else if (request.route == QLatin1String("download"))
        handleDownload(socket, request);
    else if (request.route == QLatin1String("upload"))
        handleUpload(socket, request);
    else if (request.route == QLatin1String("patch"))
        handlePatch(socket, request);
    else
        respond(socket, request.route, 404, errorJson(404, QStringLiteral("Not Found")));
}

// The exact Content-Length lets the client keep the connection open for its next request.
// requestHandled means that the answer was handed to the socket, not that the client has received
// it.
void FakeGoogleServer::respond(QTcpSocket* socket, const QString& route, int status, const QByteArray& body,
                               const QByteArray& contentType,
                               const QList<QPair<QByteArray, QByteArray>>& extraHeaders)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto& [name, value] : extraHeaders)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    socket->write(head + body);
    emit requestHandled(route);
}

// Writes until the socket holds 1 MiB or more, then returns; the bytesWritten handler calls it
// again with the same size. Since the backlog is tested before each 256 KiB piece, it stays below
// 1.25 MiB, whatever the size of the file.
void FakeGoogleServer::streamGenerated(QTcpSocket* socket, qint64 size)
{
    Connection* c = connections.value(socket);
    if (!c)
        return;
    constexpr qint64 chunk = 256 * 1024;
    while (c->generatedSent < size && socket->bytesToWrite() < 4 * chunk) {
        // The last piece may be shorter: for 600 KiB the pieces are 256, 256 and 88 KiB.
        const qint64 n = qMin(chunk, size - c->generatedSent);
        socket->write(generatedBytes(c->generatedSent, n));
        c->generatedSent += n;
    }
    if (c->generatedSent >= size) {
        // Clearing the size stops the bytesWritten handler from coming back here, so the signal is
        // sent once per download. A size of 0 skips the loop and gets here at once.
        c->generatedSize = -1;
        emit requestHandled(QStringLiteral("download"));
    }
}

// For requests a correct client would not send: the complaint goes into problems under the route's
// name and into the 400 answer. Callers must return straight after it, since the request has then
// been answered.
void FakeGoogleServer::refuse(QTcpSocket* socket, const Request& request, const QString& problem)
{
    problems << request.route + QStringLiteral(": ") + problem;
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_request")},
                                                      {QStringLiteral("error_description"), problem}})
                                .toJson(QJsonDocument::Compact);
    respond(socket, request.route, 400, body);
}

void FakeGoogleServer::handleAuth(QTcpSocket* socket, const Request& request)
{
    const QStringList expectedKeys{QStringLiteral("client_id"), QStringLiteral("redirect_uri"),
                                   QStringLiteral("response_type"), QStringLiteral("scope"),
                                   QStringLiteral("code_challenge"), QStringLiteral("code_challenge_method"),
                                   QStringLiteral("access_type"), QStringLiteral("prompt"), QStringLiteral("state")};
    // The items must come in this very order. As all names are then known to be present once, the
    // value checks below can use queryValue freely.
    if (keysOf(request.query) != expectedKeys)
        return refuse(socket, request, QStringLiteral("query items %1").arg(keysOf(request.query).join(',')));
    const QString redirect = request.queryValue(QStringLiteral("redirect_uri"));
    const QUrl redirectUrl(redirect);
    if (request.queryValue(QStringLiteral("client_id")) != clientId
        || request.queryValue(QStringLiteral("response_type")) != QLatin1String("code")
        || request.queryValue(QStringLiteral("scope")) != driveScope
        || request.queryValue(QStringLiteral("code_challenge_method")) != QLatin1String("S256")
        || request.queryValue(QStringLiteral("access_type")) != QLatin1String("offline")
        || request.queryValue(QStringLiteral("prompt")) != QLatin1String("consent"))
        return refuse(socket, request, QStringLiteral("unexpected authorization parameters"));
    if (redirectUrl.scheme() != QLatin1String("http") || redirectUrl.host() != QLatin1String("127.0.0.1")
        || redirectUrl.port() <= 0 || redirect != QStringLiteral("http://127.0.0.1:%1/").arg(redirectUrl.port()))
        return refuse(socket, request, QStringLiteral("redirect URI %1").arg(redirect));
    // Kept for the token request, which has to match both values. Each accepted authorization
    // replaces the previous pair and makes the code usable again.
    challenge = request.queryValue(QStringLiteral("code_challenge"));
    redirectUri = redirect;
    authCodeUsed = false;
    const QString state = request.queryValue(QStringLiteral("state"));
    QUrlQuery answer;
    if (denyAuthorization)
        answer.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
    else
        answer.addQueryItem(QStringLiteral("code"), QString::fromLatin1(QUrl::toPercentEncoding(authCode)));
    // The state goes back with a refusal as well, so the client can match either outcome to its
    // request.
    answer.addQueryItem(QStringLiteral("state"), state);
    const QByteArray location = redirect.toUtf8() + '?' + answer.query(QUrl::FullyEncoded).toUtf8();
    respond(socket, request.route, 302, QByteArray(), "text/html", {{"Location", location}});
}

void FakeGoogleServer::handleToken(QTcpSocket* socket, const Request& request)
{
    if (request.headers.value("content-type") != "application/x-www-form-urlencoded")
        return refuse(socket, request, QStringLiteral("content type"));
    QList<QPair<QString, QString>> form;
    // Splitting comes before decoding, so an encoded "&" or "=" inside a value does not break the
    // form apart. An empty body gives one empty item and is refused for lacking "=".
    for (const QByteArray& pair : request.body.split('&')) {
        const int eq = pair.indexOf('=');
        if (eq < 0)
            return refuse(socket, request, QStringLiteral("form item without '='"));
        form.append({QString::fromUtf8(formDecode(pair.left(eq))), QString::fromUtf8(formDecode(pair.mid(eq + 1)))});
    }
    const QString grant = valueOf(form, QStringLiteral("grant_type"));
    // Builds the exact key order for the grant. With a secret, a code exchange must send
    // client_id, client_secret, code, code_verifier, grant_type, redirect_uri; without one, a form
    // that carries client_secret fails this comparison. Any other grant is held to the refresh
    // form first and is rejected by name further down.
    QStringList expectedKeys{QStringLiteral("client_id")};
    if (!clientSecret.isEmpty())
        expectedKeys << QStringLiteral("client_secret");
    if (grant == QLatin1String("authorization_code"))
        expectedKeys << QStringLiteral("code") << QStringLiteral("code_verifier") << QStringLiteral("grant_type")
                     << QStringLiteral("redirect_uri");
    else
        expectedKeys << QStringLiteral("refresh_token") << QStringLiteral("grant_type");
    if (keysOf(form) != expectedKeys)
        return refuse(socket, request, QStringLiteral("form items %1").arg(keysOf(form).join(',')));
    if (valueOf(form, QStringLiteral("client_id")) != clientId)
        return refuse(socket, request, QStringLiteral("client id"));
    if (!clientSecret.isEmpty() && valueOf(form, QStringLiteral("client_secret")) != clientSecret)
        return refuse(socket, request, QStringLiteral("client secret"));

    QJsonObject reply;
    if (grant == QLatin1String("authorization_code")) {
        const QString verifier = valueOf(form, QStringLiteral("code_verifier"));
        // The S256 rule of PKCE: SHA-256 of the verifier, in URL-safe base64 without padding, must
        // equal the challenge from the authorization request.
        const QString computed = QString::fromLatin1(
            QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        if (valueOf(form, QStringLiteral("code")) != authCode)
            return refuse(socket, request, QStringLiteral("code"));
        // A real server takes an authorization code once.
        if (authCodeUsed) {
            problems << QStringLiteral("token: authorization code used twice");
            return respond(socket, request.route, 400,
                           R"({"error":"invalid_grant","error_description":"Malformed auth code."})");
        }
        // Spent before the verifier and redirect URI are checked, so a failure there still uses
        // the code up and the client has to authorize again. A wrong code, refused above, does not
        // spend it.
        authCodeUsed = true;
        if (verifier.size() != 86 || computed != challenge)
            return refuse(socket, request, QStringLiteral("PKCE verifier"));
        if (valueOf(form, QStringLiteral("redirect_uri")) != redirectUri)
            return refuse(socket, request, QStringLiteral("redirect URI"));
        if (exchangeSendsRefreshToken)
            reply.insert(QStringLiteral("refresh_token"), refreshToken);
    } else if (grant == QLatin1String("refresh_token")) {
        if (valueOf(form, QStringLiteral("refresh_token")) != refreshToken) {
            problems << QStringLiteral("token: refresh token");
            return respond(socket, request.route, 400,
                           R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})");
        }
        // The refreshToken member stays as it was, so later refreshes are still compared with the
        // old value.
        if (refreshSendsRefreshToken)
            reply.insert(QStringLiteral("refresh_token"), QStringLiteral("1//another-refresh-token"));
    } else {
        return refuse(socket, request, QStringLiteral("grant type"));
    }
    // Just the newest token is valid: the second grant issues "ya29.token-2", and from then on
    // "ya29.token-1" gets a 401.
    accessToken = QStringLiteral("ya29.token-%1").arg(++tokenCount);
    reply.insert(QStringLiteral("access_token"), accessToken);
    reply.insert(QStringLiteral("token_type"), QStringLiteral("Bearer"));
    if (expiresIn >= 0)
        reply.insert(QStringLiteral("expires_in"), expiresIn);
    respond(socket, request.route, 200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

// On false the 401 has already been sent and the caller must simply return. The failure is not
// added to problems, so a test can let a token lapse and watch the client refresh it. Before the
// first token is issued, everything is rejected.
bool FakeGoogleServer::checkBearer(QTcpSocket* socket, const Request& request)
{
    if (!accessToken.isEmpty() && request.headers.value("authorization") == "Bearer " + accessToken.toUtf8())
        return true;
    respond(socket, request.route, 401, errorJson(401, QStringLiteral("Request had invalid authentication credentials.")));
    return false;
}

void FakeGoogleServer::handleUserInfo(QTcpSocket* socket, const Request& request)
{
    if (!checkBearer(socket, request))
        return;
    QJsonObject reply;
    if (!email.isEmpty())
        reply.insert(QStringLiteral("email"), email);
    reply.insert(QStringLiteral("picture"),
                 picture.isEmpty() ? base().toString() + QStringLiteral("/avatar.png") : picture);
    respond(socket, request.route, 200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

// The version is written as a string, not a number, so clients must parse it.
QByteArray FakeGoogleServer::fileJson(const DriveFile& file) const
{
    QJsonObject object{{QStringLiteral("id"), file.id},
                       {QStringLiteral("name"), file.name},
                       {QStringLiteral("version"), QString::number(file.version)},
                       {QStringLiteral("modifiedTime"), file.modifiedTime}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void FakeGoogleServer::handleList(QTcpSocket* socket, const Request& request)
{
    if (!checkBearer(socket, request))
        return;
    // Names, values and order all have to match. The answer, however, is not sorted by the query:
    // it lists the files in their stored order.
    const QList<QPair<QString, QString>> expected{
        {QStringLiteral("q"), QStringLiteral("trashed = false")},
        {QStringLiteral("orderBy"), QStringLiteral("modifiedTime desc")},
        {QStringLiteral("pageSize"), QStringLiteral("100")},
        {QStringLiteral("fields"), QStringLiteral("files(id,name,modifiedTime,size,mimeType)")}};
    if (request.query != expected)
        return refuse(socket, request, QStringLiteral("listing query"));
    QJsonArray array;
    for (const DriveFile& f : std::as_const(files)) {
        QJsonObject object{{QStringLiteral("id"), f.id},
                           {QStringLiteral("name"), f.name},
                           {QStringLiteral("modifiedTime"), f.modifiedTime},
                           {QStringLiteral("mimeType"), f.mimeType}};
        // Sizes are strings in the reply. A generated size takes precedence over the length of
        // data, and the field can be left out to test a client that is not told the size.
        if (f.sendSize)
            object.insert(QStringLiteral("size"),
                          QString::number(f.generatedSize >= 0 ? f.generatedSize : f.data.size()));
        array.append(object);
    }
    respond(socket, request.route, 200,
            QJsonDocument(QJsonObject{{QStringLiteral("files"), array}}).toJson(QJsonDocument::Compact));
}

void FakeGoogleServer::handleDownload(QTcpSocket* socket, const Request& request)
{
    if (!checkBearer(socket, request))
        return;
    const QString id = request.path.mid(QStringLiteral("/drive/v3/files/").size());
    if (request.query != QList<QPair<QString, QString>>{{QStringLiteral("alt"), QStringLiteral("media")}})
        return refuse(socket, request, QStringLiteral("download query"));
    // An unknown id is a plain 404 and no entry in problems, since a file may rightly have gone.
    DriveFile* f = file(id);
    if (!f)
        return respond(socket, request.route, 404, errorJson(404, QStringLiteral("File not found: %1.").arg(id)));
    if (f->endless) {
        // No length: the body ends only when the client closes the connection.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
        Connection* c = connections.value(socket);
        c->generatedSent = 0;
        // A size that will not be reached in practice, so the usual streaming code keeps going
        // until the connection is dropped. For the same reason requestHandled is not to be
        // expected for such a file.
        c->generatedSize = std::numeric_limits<qint64>::max();
        streamGenerated(socket, c->generatedSize);
        return;
    }
    if (f->generatedSize < 0)
        return respond(socket, request.route, 200, f->data, "application/octet-stream");
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                  + QByteArray::number(f->generatedSize) + "\r\n\r\n");
    // The counters are set before streaming starts because the bytesWritten handler reads them to
    // continue. Sent goes back to 0 as the same connection may have served an earlier download.
    Connection* c = connections.value(socket);
    c->generatedSent = 0;
    c->generatedSize = f->generatedSize;
    streamGenerated(socket, f->generatedSize);
}

void FakeGoogleServer::handleUpload(QTcpSocket* socket, const Request& request)
{
    if (!checkBearer(socket, request))
        return;
    if (request.query != QList<QPair<QString, QString>>{{QStringLiteral("uploadType"), QStringLiteral("multipart")},
                                                        {QStringLiteral("fields"), uploadFields}})
        return refuse(socket, request, QStringLiteral("upload query"));
    const QByteArray type = request.headers.value("content-type");
    const QByteArray prefix = "multipart/related; boundary=";
    if (!type.startsWith(prefix) || type.size() == prefix.size())
        return refuse(socket, request, QStringLiteral("content type %1").arg(QString::fromLatin1(type)));
    // Taken literally to the end of the header, so quotes or further parameters would count as
    // part of the boundary.
    const QByteArray boundary = type.mid(prefix.size());

    DriveFile created;
    // The same limit decided in onReadyRead whether to keep the body, so here it is empty and
    // cannot be parsed.
    if (request.bodySize > storeLimit) {
        // Too large to keep: only its length and digest are checked by the caller.
        created.name = QStringLiteral("streamed");
    } else {
        // Split as a MIME reader does: each part ends at the first delimiter.
        const QByteArray& body = request.body;
        // The line break belongs to the delimiter, not to the content before it. With boundary
        // "abc" the parts are separated by "\r\n--abc"; the first one opens the body and so has no
        // line break in front.
        const QByteArray delimiter = "\r\n--" + boundary;
        const QByteArray firstHead = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
        if (!body.startsWith(firstHead))
            return refuse(socket, request, QStringLiteral("first part header"));
        const int metaEnd = body.indexOf(delimiter, firstHead.size());
        if (metaEnd < 0)
            return refuse(socket, request, QStringLiteral("no second part"));
        const QJsonDocument metadata = QJsonDocument::fromJson(body.mid(firstHead.size(), metaEnd - firstHead.size()));
        // The name must be the sole key; any further metadata is refused.
        if (!metadata.isObject() || metadata.object().keys() != QStringList{QStringLiteral("name")})
            return refuse(socket, request, QStringLiteral("metadata"));
        const QByteArray secondHead = delimiter + "\r\nContent-Type: application/octet-stream\r\n\r\n";
        if (body.mid(metaEnd, secondHead.size()) != secondHead)
            return refuse(socket, request, QStringLiteral("second part header"));
        const int dataStart = metaEnd + secondHead.size();
        const int dataEnd = body.indexOf(delimiter, dataStart);
        // The first delimiter after the data has to be the closing one, with nothing behind it. If
        // the file's own bytes contain the delimiter, the search stops there and the upload is
        // refused, which shows that the client chose a bad boundary.
        if (dataEnd < 0 || body.mid(dataEnd) != delimiter + "--\r\n")
            return refuse(socket, request, QStringLiteral("closing delimiter"));
        created.name = metadata.object().value(QStringLiteral("name")).toString();
        created.data = body.mid(dataStart, dataEnd - dataStart);
    }
    ++fileCount;
    // Unique for each upload: the first id is "drv1_Zx-7919", the second "drv2_Zx-15838".
    created.id = QStringLiteral("drv%1_Zx-%2").arg(fileCount).arg(fileCount * 7919);
    // In front, so that a listing shows the newest upload first.
    files.prepend(created);
    respond(socket, request.route, 200, fileJson(created));
}

void FakeGoogleServer::handlePatch(QTcpSocket* socket, const Request& request)
{
    if (!checkBearer(socket, request))
        return;
    if (request.query != QList<QPair<QString, QString>>{{QStringLiteral("uploadType"), QStringLiteral("media")},
                                                        {QStringLiteral("fields"), uploadFields}})
        return refuse(socket, request, QStringLiteral("update query"));
    if (request.headers.value("content-type") != "application/octet-stream")
        return refuse(socket, request, QStringLiteral("update content type"));
    const QString id = request.path.mid(QStringLiteral("/upload/drive/v3/files/").size());
    DriveFile* f = file(id);
    if (!f)
        return respond(socket, request.route, 404, errorJson(404, QStringLiteral("File not found: %1.").arg(id)));
    // Replaces the content and raises the version, from 1 to 2 on the first update, so a client
    // can notice the change. Name, id and modifiedTime stay as they were.
    f->data = request.body;
    ++f->version;
    respond(socket, request.route, 200, fileJson(*f));
}
