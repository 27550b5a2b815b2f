// Connecting a Google account: the browser flow through the loopback
// listener, the token exchange and renewal, the stored settings, the
// credentials dialog and disconnection, against the loopback stand-in.

#include "tests/cloud/cloudtestsupport.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/writefailures.h"

#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpSocket>

using cloudtest::settingsString;
using corvala::test::DialogAnswerer;

Q_DECLARE_METATYPE(FakeGoogleServer::Reply)

namespace {

// The listener's answers are compared whole, headers included, so Content-Length has to match the
// body's byte count. This body is 98 bytes; a change to its wording needs a new number here as
// well as in the listener.
const QByteArray successPage =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: 98\r\n\r\n"
    "<html><body><h2>Corvala+ collegato a Google Drive</h2>Puoi chiudere questa finestra.</body></html>";
// Sent for a refusal and for a malformed request alike. The page does not say which it was; the
// tests tell them apart by the client's message.
const QByteArray failurePage =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: 77\r\n\r\n"
    "<html><body><h2>Collegamento non riuscito</h2>Torna a Corvala+.</body></html>";

// The stand-in's authorization code as a browser carries it in the redirect.
const QByteArray encodedCode = "4%2F0Ab%2Bc%2Fd%3De%26f%20g";

// Letters and digits are limited to codes below 128 because isLetterOrNumber also accepts accented
// and non-Latin ones. Padding with '=' is refused. An empty string passes, so callers compare the
// length as well.
bool isUrlSafeBase64(const QString& text)
{
    for (const QChar c : text) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('_'))
            return false;
    }
    return true;
}

// Stands for "no canned reply": the stand-in answers by itself.
FakeGoogleServer::Reply ownAnswer()
{
    // Status 0 is a marker inside the test tables and is not queued. The tests check for it and
    // leave the route without a canned reply.
    FakeGoogleServer::Reply reply;
    reply.status = 0;
    return reply;
}


// Sends raw bytes to the loopback listener and collects what comes back
// until the listener closes the connection.
struct RawRedirect
{
    // The readyRead handler holds a pointer to this object, so a RawRedirect has to stay where it
    // was built while its socket is open.
    QTcpSocket socket;
    QByteArray received;

    // Connects the reader before the socket, so no early bytes are missed. waitForConnected can
    // succeed before the listener has handled the connection, since the system completes it for a
    // listening port by itself.
    bool open(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(2000);
    }
    // Waits for the other side to close and tells whether it did so within the time. A listener
    // that answers but keeps the connection open therefore fails the test. Read received after
    // this call, when it holds the whole answer.
    bool closedByPeer(int timeoutMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        // qWait runs the event loop, which the client's listener needs as well: it lives in this
        // same process. A blocking wait on the socket would keep it from answering.
        while (socket.state() != QAbstractSocket::UnconnectedState && timer.elapsed() < timeoutMs)
            QTest::qWait(5);
        // Takes whatever is still buffered after the last readyRead, so the byte-for-byte
        // comparison does not depend on how the answer was split.
        received += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }
};

// Tells whether something still listens on the port, by really connecting. To a live listener this
// looks like a connection that sends nothing, and abort drops it at once.
bool portAccepts(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    const bool accepted = probe.waitForConnected(1000);
    probe.abort();
    return accepted;
}

} // namespace

class TestGoogleDriveAuth : public QObject
{
    Q_OBJECT

private:
    cloudtest::CloudFixture f;

    // Starts an authorization whose browser only records the address.
    void startPendingAuthorization()
    {
        // Stored credentials let connectAccount go straight to the browser; without them it asks
        // for them in a dialog first.
        cloudtest::storeCredentials(f.fake->clientId, f.fake->clientSecret);
        f.browser.redirect = false;  // the page is shown, the redirect is left to the test
        f.client->connectAccount(nullptr);
        QCOMPARE(f.browser.opened.size(), 1);
        QVERIFY(f.browser.redirectPort() > 0);
        // The page load is waited for so that the browser has finished its part before the test
        // connects to the listener.
        QTRY_COMPARE(f.browser.pagesLoaded, 1);
    }

    // Fills the placeholders in a request template with the current attempt's values. Call it
    // after startPendingAuthorization, because the state is read from the address the browser was
    // given. Templates with no placeholder, such as the malformed ones, come back unchanged.
    QByteArray withAttemptValues(QByteArray bytes) const
    {
        bytes.replace("%STATE%", f.browser.authorizationValue(QStringLiteral("state")).toUtf8());
        bytes.replace("%CODE%", encodedCode);
        // Writes each byte of the state as a percent escape, even those that need none: 'A'
        // becomes %41 and '-' becomes %2D. The listener must decode before it compares.
        QByteArray everyCharEncoded;
        for (const char c : f.browser.authorizationValue(QStringLiteral("state")).toUtf8())
            everyCharEncoded += '%' + QByteArray(1, c).toHex().toUpper();
        bytes.replace("%STATE_ENCODED%", everyCharEncoded);
        return bytes;
    }

private slots:
    void initTestCase() { cloudtest::CloudFixture::setUpProcess(); }
    void init() { f.reset(); }

    void connectsThroughTheBrowserAndStoresTheTokens_data()
    {
        QTest::addColumn<bool>("throughDialog");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<int>("expiresIn");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QByteArray>("expectedBody");
        QTest::addColumn<QString>("message");

        const QByteArray tail = "&code=" + encodedCode + "&code_verifier=%VERIFIER%&grant_type=authorization_code"
                                "&redirect_uri=http%3A%2F%2F127.0.0.1%3A%PORT%%2F";
        // An empty secret leaves the client_secret field out of the form altogether, rather than
        // sending it empty.
        QTest::newRow("no secret") << false << QString() << 3599 << "ada@example.com"
                                   << "client_id=1234-corvala.apps.googleusercontent.com" + tail
                                   << "Google Drive collegato a ada@example.com.";
        // Each character here has a meaning in a form body: a bare '+' would be read back as a
        // space, and '&' or '=' would split the field. The -1 makes the test expect the client's
        // default lifetime of 3600 seconds.
        QTest::newRow("secret with form characters, no lifetime")
            << false << "GOCSPX-a+b/c=d&e f" << -1 << "ada@example.com"
            << "client_id=1234-corvala.apps.googleusercontent.com&client_secret=GOCSPX-a%2Bb%2Fc%3Dd%26e%20f" + tail
            << "Google Drive collegato a ada@example.com.";
        QTest::newRow("no e-mail") << false << QString() << 3599 << QString()
                                   << "client_id=1234-corvala.apps.googleusercontent.com" + tail
                                   << "Google Drive collegato.";
        QTest::newRow("credentials typed in the dialog")
            << true << "s3cret" << 3599 << "ada@example.com"
            << "client_id=1234-corvala.apps.googleusercontent.com&client_secret=s3cret" + tail
            << "Google Drive collegato a ada@example.com.";
    }

    // Runs one whole connection with the fake browser following the redirect, then checks it from
    // the outside inwards: the request sent, the page shown, the stored settings, the order of
    // signals and the settings file's permissions.
    void connectsThroughTheBrowserAndStoresTheTokens()
    {
        QFETCH(bool, throughDialog);
        QFETCH(QString, secret);
        QFETCH(int, expiresIn);
        QFETCH(QString, email);
        QFETCH(QByteArray, expectedBody);
        QFETCH(QString, message);

        f.fake->clientSecret = secret;
        f.fake->expiresIn = expiresIn;
        f.fake->email = email;
        // A settings file that already exists readable by everyone.
        QSettings().setValue(QStringLiteral("ui/language"), QStringLiteral("it"));
        // Forces the file onto disk before the client writes to it. Without this the permission
        // check further down would cover only a file the client creates itself.
        QSettings().sync();

        // One list takes the text of three signals, so their order relative to each other can be
        // compared. The picture has its own spy because it arrives at a less certain moment.
        QStringList events;
        QObject context;
        connect(f.client, &GoogleDriveClient::connectionChanged, &context,
                [&](bool on, const QString& account) { events << QStringLiteral("connection %1 %2").arg(on).arg(account); });
        connect(f.client, &GoogleDriveClient::operationStarted, &context,
                [&](const QString& text) { events << QStringLiteral("started ") + text; });
        connect(f.client, &GoogleDriveClient::operationFinished, &context,
                [&](bool ok, const QString& text) { events << QStringLiteral("finished %1 ").arg(ok) + text; });
        QSignalSpy avatar(f.client, &GoogleDriveClient::avatarChanged);

        DialogAnswerer answerer;
        if (throughDialog) {
            // The answer is queued before connectAccount because the dialog opens inside that
            // call. The blanks around the values are deliberate: the settings and the token
            // request must later hold them trimmed.
            answerer.answerWith([&](QWidget* dialog) {
                dialog->findChild<QLineEdit*>(QStringLiteral("googleDriveClientId"))->setText(QStringLiteral("  ") + f.fake->clientId + QStringLiteral(" "));
                dialog->findChild<QLineEdit*>(QStringLiteral("googleDriveClientSecret"))->setText(QStringLiteral(" ") + secret);
                dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
            });
        } else {
            cloudtest::storeCredentials(f.fake->clientId, secret);
        }

        // The times before and after the connection bracket the moment at which the client worked
        // out the expiry, so the later check allows for a slow run without using a fixed
        // tolerance.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        QSignalSpy connected(f.client, &GoogleDriveClient::connectionChanged);
        f.client->connectAccount(nullptr);
        QVERIFY(connected.wait(5000));
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        QVERIFY2(f.fake->problems.isEmpty(), qPrintable(f.fake->problems.join('\n')));
        // With credentials already stored no dialog may appear at all.
        QCOMPARE(answerer.count(), throughDialog ? 1 : 0);

        // The PKCE values and the request the stand-in received, byte for byte.
        const QString state = f.browser.authorizationValue(QStringLiteral("state"));
        const QString challenge = f.browser.authorizationValue(QStringLiteral("code_challenge"));
        // The lengths follow from base64 without padding: 24 bytes give 32 characters, and the 32
        // bytes of a SHA-256 digest give 43.
        QCOMPARE(state.size(), 32);
        QCOMPARE(challenge.size(), 43);
        QVERIFY(isUrlSafeBase64(state) && isUrlSafeBase64(challenge));
        const QList<FakeGoogleServer::Request> tokens = f.fake->requestsTo(QStringLiteral("token"));
        QCOMPARE(tokens.size(), 1);
        const QByteArray body = tokens.first().body;
        // 14 is the length of "code_verifier=". The value runs to the next '&', which is there
        // because grant_type follows it in the expected form.
        const int verifierAt = body.indexOf("code_verifier=") + 14;
        const QByteArray verifier = body.mid(verifierAt, body.indexOf('&', verifierAt) - verifierAt);
        // 86 characters is what 64 bytes take in unpadded base64, and lies within the 43 to 128
        // that PKCE allows.
        QCOMPARE(verifier.size(), 86);
        QVERIFY(isUrlSafeBase64(QString::fromLatin1(verifier)));
        // The verifier is random, so it is taken from the request itself; this comparison then
        // proves the order of the fields and the encoding of everything else.
        expectedBody.replace("%VERIFIER%", verifier);
        expectedBody.replace("%PORT%", QByteArray::number(f.browser.redirectPort()));
        QCOMPARE(body, expectedBody);

        // The browser was shown the success page.
        QTRY_COMPARE(f.browser.pagesLoaded, 1);
        QVERIFY(f.browser.lastPage.contains("Corvala+ collegato a Google Drive"));

        // The settings.
        QVERIFY(f.client->isConnected());
        QCOMPARE(settingsString(QStringLiteral("cloud/google/accessToken")), QStringLiteral("ya29.token-1"));
        QCOMPARE(settingsString(QStringLiteral("cloud/google/refreshToken")), f.fake->refreshToken);
        QCOMPARE(settingsString(QStringLiteral("cloud/google/clientId")), f.fake->clientId);
        QCOMPARE(settingsString(QStringLiteral("cloud/google/clientSecret")), secret);
        // The client stores the expiry one minute early, so a token is renewed before the server
        // drops it. A reply of 3599 gives 3539 seconds from now, and one without a lifetime gives
        // 3600 - 60 = 3540.
        const qint64 lifetime = (expiresIn < 0 ? 3600 : expiresIn) - 60;
        const qint64 expiresAt = QSettings().value(QStringLiteral("cloud/google/expiresAt")).toLongLong();
        QVERIFY2(expiresAt >= before + lifetime && expiresAt <= after + lifetime, qPrintable(QString::number(expiresAt - before)));
        QCOMPARE(f.client->accountName(), email);

        // Signals: the connection, then its message; the picture arrives after.
        QCOMPARE(events, (QStringList{QStringLiteral("started Autorizzazione Google Drive nel browser…"),
                                      QStringLiteral("connection 1 ") + email, QStringLiteral("finished 1 ") + message}));
        // The picture may already have come while the earlier checks were waiting. A plain wait
        // would then look for a second signal and time out.
        QVERIFY(avatar.count() == 1 || avatar.wait(5000));
        QCOMPARE(avatar.first().first().toByteArray(), f.fake->avatarPng());
        QCOMPARE(f.client->avatarData(), f.fake->avatarPng());
        // The settings hold the picture as base64 text, while avatarData gives the decoded bytes.
        QCOMPARE(QSettings().value(QStringLiteral("cloud/google/avatar")).toByteArray(), f.fake->avatarPng().toBase64());

        // Tokens live in a file only its owner can read, and it stays so.
        const QString settingsFile = QSettings().fileName();
        // Covers the group and everyone else, and leaves the owner's own bits out, so the test
        // does not depend on what the owner may do.
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFileInfo(settingsFile).permissions() & others, QFileDevice::Permissions());
        // A later write to an unrelated key rewrites the same file, which must not make the tokens
        // readable to others again.
        QSettings().setValue(QStringLiteral("ui/language"), QStringLiteral("en"));
        QSettings().sync();
        QCOMPARE(QFileInfo(settingsFile).permissions() & others, QFileDevice::Permissions());
    }

    void loopbackListenerAnswersOneRequestLine_data()
    {
        // Each piece is written on its own. An empty list stands for a connection that is opened
        // and then stays silent.
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QByteArray>("page");  // empty: the connection is dropped unanswered
        QTest::addColumn<QString>("message");

        const QString invalid = QStringLiteral("Autorizzazione Google Drive non valida.");
        const QString connected = QStringLiteral("Google Drive collegato a ada@example.com.");
        // The break falls inside the word "code", so the listener has to keep the first piece
        // until the rest of the line arrives.
        QTest::newRow("request line in two pieces")
            << QList<QByteArray>{"GET /?state=%STATE%&co", "de=%CODE% HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}
            << successPage << connected;
        QTest::newRow("state sent percent-encoded")
            << QList<QByteArray>{"GET /?code=%CODE%&state=%STATE_ENCODED% HTTP/1.1\r\n\r\n"} << successPage << connected;
        // The code is a good one, so the state alone decides: a redirect that does not belong to
        // this attempt ends it as invalid.
        QTest::newRow("wrong state") << QList<QByteArray>{"GET /?state=forged&code=%CODE% HTTP/1.1\r\n\r\n"}
                                     << failurePage << invalid;
        QTest::newRow("missing code") << QList<QByteArray>{"GET /?state=%STATE% HTTP/1.1\r\n\r\n"} << failurePage
                                      << invalid;
        QTest::newRow("refused by the user")
            << QList<QByteArray>{"GET /?error=access_denied&state=%STATE% HTTP/1.1\r\n\r\n"} << failurePage
            << QStringLiteral("Autorizzazione Google Drive annullata: access_denied");
        // An error is reported even without a state, since it grants nothing. Its value is decoded
        // and passed on as plain characters: %3Cb%3E arrives as <b>, so whoever shows the message
        // must not treat it as markup.
        QTest::newRow("error value with markup")
            << QList<QByteArray>{"GET /?error=%3Cb%3Eno%3C%2Fb%3E HTTP/1.1\r\n\r\n"} << failurePage
            << QStringLiteral("Autorizzazione Google Drive annullata: <b>no</b>");
        QTest::newRow("icon request") << QList<QByteArray>{"GET /favicon.ico HTTP/1.1\r\n\r\n"} << failurePage
                                      << invalid;
        QTest::newRow("no request line") << QList<QByteArray>{"\r\n"} << failurePage << invalid;
        // The listener judges the request at the first line break and does not wait for headers,
        // which this row and the one above leave out.
        QTest::newRow("only a method") << QList<QByteArray>{"GET\r\n"} << failurePage << invalid;
        QTest::newRow("broken percent-encoding")
            << QList<QByteArray>{"GET /?state=%ZZ%&code=%E0%A4%&%%=1 HTTP/1.1\r\n\r\n"} << failurePage << invalid;
        // The length of 13 is given because the data begins with a zero byte; built from the bare
        // literal, the array would be empty.
        QTest::newRow("binary garbage") << QList<QByteArray>{QByteArray("\x00\xff\xfe GET \x01/?\x7f\n", 13)}
                                        << failurePage << invalid;
        // No line break ever comes, so the listener must give up on size alone instead of
        // collecting without end.
        QTest::newRow("100 KiB request line") << QList<QByteArray>{"GET /?state=" + QByteArray(100 * 1024, 'a')}
                                              << QByteArray() << QString();
        // This line does end, but only after more than 9000 bytes. It is dropped like an endless
        // one, with no page sent.
        QTest::newRow("long line ended too late")
            << QList<QByteArray>{"GET /?x=" + QByteArray(9000, 'b') + " HTTP/1.1\r\n\r\n"} << QByteArray() << QString();
        QTest::newRow("connection that never sends") << QList<QByteArray>{} << QByteArray() << QString();
    }

    // Plays the browser by hand for one table row. The two outcomes differ in what happens to the
    // attempt: an answered request line ends it, whether good or bad, while a dropped connection
    // leaves the same port open for the real redirect.
    void loopbackListenerAnswersOneRequestLine()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QByteArray, page);
        QFETCH(QString, message);

        if (pieces.isEmpty())
            googledrive::timeouts().loopbackIdleMs = 300;  // the silent connection's row
        // The shorter idle time is set before the listener exists, so it applies to the connection
        // made below.
        startPendingAuthorization();
        const quint16 port = f.browser.redirectPort();
        QSignalSpy finished(f.client, &GoogleDriveClient::operationFinished);

        RawRedirect raw;
        QVERIFY(raw.open(port));
        for (const QByteArray& piece : std::as_const(pieces)) {
            // The bytes are pushed out at once and the event loop then runs briefly. Without both,
            // two pieces could reach the listener together and the split would go untested.
            raw.socket.write(withAttemptValues(piece));
            QVERIFY(raw.socket.waitForBytesWritten(1000));
            QTest::qWait(20);  // let each piece arrive on its own
        }
        QVERIFY(raw.closedByPeer());
        // An empty page means that not a single byte may come back before the close.
        QCOMPARE(raw.received, page);

        if (!page.isEmpty()) {
            // For a good redirect the page comes back while the token exchange may still be
            // running, so the outcome has to be waited for.
            QTRY_COMPARE(finished.count(), 1);
            QCOMPARE(finished.first().at(1).toString(), message);
            QCOMPARE(finished.first().at(0).toBool(), page == successPage);
            QVERIFY(!portAccepts(port));  // one request line ends the attempt
            QCOMPARE(f.client->isConnected(), page == successPage);
            return;
        }
        // A dropped connection leaves the attempt waiting for the browser.
        QCOMPARE(finished.count(), 0);
        RawRedirect browser;
        QVERIFY(browser.open(port));
        // The same port and state must still work after the dropped connection, which shows that a
        // stray client cannot end the user's attempt.
        browser.socket.write(withAttemptValues("GET /?state=%STATE%&code=%CODE% HTTP/1.1\r\n\r\n"));
        QVERIFY(browser.closedByPeer());
        QCOMPARE(browser.received, successPage);
        QTRY_VERIFY(f.client->isConnected());
    }

    // Browsers may open an extra connection in advance and send nothing on it. It is opened first
    // here, so a listener that served connections strictly in turn would hang on it.
    void spareConnectionDoesNotBlockTheBrowser()
    {
        startPendingAuthorization();
        const quint16 port = f.browser.redirectPort();
        RawRedirect spare;
        QVERIFY(spare.open(port));
        RawRedirect browser;
        QVERIFY(browser.open(port));
        browser.socket.write(withAttemptValues("GET /?state=%STATE%&code=%CODE% HTTP/1.1\r\n\r\n"));
        QVERIFY(browser.closedByPeer());
        QCOMPARE(browser.received, successPage);
        // Once the real redirect has been answered, the idle connection is closed as well, without
        // receiving a page.
        QVERIFY(spare.closedByPeer());
        QCOMPARE(spare.received, QByteArray());
        QTRY_VERIFY(f.client->isConnected());
    }

    // Calling connectAccount again while one attempt waits starts over with a new state and closes
    // the old listener, so the earlier browser page can no longer complete anything.
    void newAttemptReplacesTheWaitingListener()
    {
        startPendingAuthorization();
        const quint16 firstPort = f.browser.redirectPort();
        const QString firstState = f.browser.authorizationValue(QStringLiteral("state"));
        f.client->connectAccount(nullptr);
        QCOMPARE(f.browser.opened.size(), 2);
        QVERIFY(f.browser.redirectPort() != firstPort || f.browser.authorizationValue(QStringLiteral("state")) != firstState);
        QVERIFY(f.browser.authorizationValue(QStringLiteral("state")) != firstState);
        // Retried because the old port may take a turn of the event loop to close.
        QTRY_VERIFY(!portAccepts(firstPort));
        QVERIFY(portAccepts(f.browser.redirectPort()));
    }

    void tokenRenewalReplies_data()
    {
        // QFETCH can carry a Reply because the type is declared as a metatype at the top.
        QTest::addColumn<FakeGoogleServer::Reply>("reply");  // status 0: the stand-in's own answer
        QTest::addColumn<bool>("renewed");
        QTest::addColumn<QString>("message");  // the renewal's failure, when it fails
        QTest::addColumn<qint64>("lifetime");

        using Reply = FakeGoogleServer::Reply;
        // Builds one canned answer. The delay is left at zero except in the row for a server that
        // stays silent.
        const auto reply = [](int status, const QByteArray& body, int delayMs = 0) {
            Reply r;
            r.status = status;
            r.body = body;
            r.delayMs = delayMs;
            return r;
        };
        // The network layer's own English never reaches the user.
        const QString refusedText = QStringLiteral("Google Drive: il server ha rifiutato la richiesta (errore HTTP 400).");
        QTest::newRow("renewed") << ownAnswer() << true << QString() << qint64(3539);
        // A lifetime that is not a number counts as missing, so the default applies: 3600 - 60 =
        // 3540.
        QTest::newRow("lifetime not a number")
            << reply(200, "{\"access_token\":\"ya29.fresh\",\"expires_in\":\"soon\"}") << true << QString() << qint64(3540);
        // A huge value is cut to 315360000 seconds, which is 3650 days, before the margin is taken
        // off. Converting 1e300 to an integer without that limit would be undefined.
        QTest::newRow("lifetime beyond reason")
            << reply(200, "{\"access_token\":\"ya29.fresh\",\"expires_in\":1e300}") << true << QString()
            << qint64(315360000 - 60);
        // Below zero counts as zero, so the stored expiry lies 60 seconds in the past. The listing
        // that asked for the token still goes through with it.
        QTest::newRow("negative lifetime")
            << reply(200, "{\"access_token\":\"ya29.fresh\",\"expires_in\":-5000}") << true << QString() << qint64(-60);
        // Here the provider's own sentence is passed on. The two rows after it show when the
        // client falls back to its own wording: the description is not a string, or there is none.
        QTest::newRow("provider's description")
            << reply(400, "{\"error\":\"invalid_grant\",\"error_description\":\"Token has been expired or revoked.\"}")
            << false << "Google Drive: Token has been expired or revoked." << qint64(0);
        QTest::newRow("description not text") << reply(400, "{\"error\":\"invalid_grant\",\"error_description\":5}")
                                              << false << refusedText << qint64(0);
        QTest::newRow("error without description") << reply(400, "{\"error\":\"x\"}") << false << refusedText
                                                   << qint64(0);
        QTest::newRow("server error page")
            << reply(500, "<html>oops</html>") << false
            << "Google Drive: il server ha avuto un problema: riprova più tardi (errore HTTP 500)." << qint64(0);
        QTest::newRow("not JSON") << reply(200, "{not json") << false
                                  << "Google Drive: risposta non valida del server." << qint64(0);
        QTest::newRow("cut short") << reply(200, "{\"access_token\":\"ya29") << false
                                   << "Google Drive: risposta non valida del server." << qint64(0);
        QTest::newRow("no access token") << reply(200, "{\"expires_in\":3599}") << false
                                         << "Google Drive: risposta non valida del server." << qint64(0);
        QTest::newRow("access token not text") << reply(200, "{\"access_token\":[\"a\"]}") << false
                                               << "Google Drive: risposta non valida del server." << qint64(0);
        // 9 MiB of token is valid JSON, so it is the client's limit on reply size that rejects it,
        // not the parser.
        QTest::newRow("oversized") << reply(200, "{\"access_token\":\"" + QByteArray(9 * 1024 * 1024, 'a') + "\"}")
                                   << false << "Google Drive: La risposta del server è troppo grande." << qint64(0);
        // The answer is held back for 5000 ms while the test lowers the client's patience to 300
        // ms, so the timeout comes first and the body does not matter.
        QTest::newRow("no answer") << reply(200, "{}", 5000) << false << "Google Drive: Il server non risponde."
                                   << qint64(0);
    }

    void tokenRenewalReplies()
    {
        QFETCH(FakeGoogleServer::Reply, reply);
        QFETCH(bool, renewed);
        QFETCH(QString, message);
        QFETCH(qint64, lifetime);

        if (reply.delayMs > 0)
            googledrive::timeouts().replyIdleMs = 300;  // the silent server's row
        f.fake->refreshSendsRefreshToken = true;  // never taken by a renewal
        if (reply.status != 0) {
            f.fake->queueReply(QStringLiteral("token"), reply);
            f.fake->acceptAccessToken(QStringLiteral("ya29.fresh"));
        }
        f.storeConnectedAccount();
        // Written after the account is stored, so this value replaces the working token. It also
        // serves as a marker: if it is still there at the end, nothing was renewed.
        QSettings().setValue(QStringLiteral("cloud/google/accessToken"), QStringLiteral("stale"));

        QStringList failures;
        QObject context;
        connect(f.client, &GoogleDriveClient::operationFinished, &context,
                [&](bool ok, const QString& text) { if (!ok) failures << text; });
        bool called = false;
        QString listError;
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        // The check inside the callback catches a listing that reports twice, for instance once
        // for the renewal and once for itself.
        f.client->listFiles([&](const QList<GoogleDriveFile>&, const QString& error) {
            QVERIFY(!called);
            called = true;
            listError = error;
        });
        QTRY_VERIFY_WITH_TIMEOUT(called, 10000);
        const qint64 after = QDateTime::currentSecsSinceEpoch();

        QCOMPARE(QSettings().value(QStringLiteral("cloud/google/refreshToken")).toString(), f.fake->refreshToken);
        if (renewed) {
            QCOMPARE(listError, QString());
            QCOMPARE(failures, QStringList());
            QVERIFY(settingsString(QStringLiteral("cloud/google/accessToken")) != QLatin1String("stale"));
            const qint64 expiresAt = QSettings().value(QStringLiteral("cloud/google/expiresAt")).toLongLong();
            // With a negative lifetime the range lies just before the current time, so the next
            // call would renew again.
            QVERIFY(expiresAt >= before + lifetime && expiresAt <= after + lifetime);
            QVERIFY2(f.fake->problems.isEmpty(), qPrintable(f.fake->problems.join('\n')));
            return;
        }
        // The listing fails for the renewal's reason, told once, by the listing.
        QCOMPARE(failures, QStringList());
        QCOMPARE(listError, message);
        // A failed renewal keeps what was stored; the account stays.
        QCOMPARE(settingsString(QStringLiteral("cloud/google/accessToken")), QStringLiteral("stale"));
        QVERIFY(f.client->isConnected());
    }

    void tokenRequestsFollowNoRedirect_data()
    {
        // Both kinds of token request are covered, because they carry different secrets: the code
        // with its verifier, or the refresh token.
        QTest::addColumn<bool>("codeExchange");  // else a renewal
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sameOrigin");    // the redirect points back at the token endpoint itself

        QTest::newRow("exchange, 307 to another origin") << true << 307 << false;
        // 307 and 308 ask the sender to repeat the same POST, body included, which would hand the
        // form to the new address. A 302 is usually followed with a GET instead.
        QTest::newRow("exchange, 308 to the same endpoint") << true << 308 << true;
        QTest::newRow("renewal, 307 to another origin") << false << 307 << false;
        QTest::newRow("renewal, 302 to another origin") << false << 302 << false;
        QTest::newRow("renewal, 307 to the same endpoint") << false << 307 << true;
    }

    void tokenRequestsFollowNoRedirect()
    {
        QFETCH(bool, codeExchange);
        QFETCH(int, status);
        QFETCH(bool, sameOrigin);

        // Another origin that would answer any form it gets with tokens.
        FakeGoogleServer elsewhere;
        QVERIFY(elsewhere.start());
        // The same-origin rows show that the refusal does not depend on the target being a foreign
        // server.
        const QUrl target = (sameOrigin ? f.fake->base() : elsewhere.base()).toString() + QStringLiteral("/token");
        FakeGoogleServer::Reply redirect;
        redirect.status = status;
        redirect.location = target.toEncoded();
        f.fake->queueReply(QStringLiteral("token"), redirect);

        QStringList failures;
        QObject context;
        connect(f.client, &GoogleDriveClient::operationFinished, &context,
                [&](bool ok, const QString& text) { if (!ok) failures << text; });
        QSignalSpy connected(f.client, &GoogleDriveClient::connectionChanged);
        if (codeExchange) {
            cloudtest::storeCredentials(f.fake->clientId, QStringLiteral("s3cret"));
            f.fake->clientSecret = QStringLiteral("s3cret");
            f.client->connectAccount(nullptr);
            QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 10000);
            QVERIFY(!f.client->isConnected());
            QCOMPARE(connected.count(), 0);
        } else {
            f.storeConnectedAccount();
            QSettings().setValue(QStringLiteral("cloud/google/accessToken"), QStringLiteral("stale"));
            // Starts with a text the client does not produce, because an empty error means success
            // and could not be told apart from no answer yet.
            QString listError = QStringLiteral("pending");
            f.client->listFiles([&](const QList<GoogleDriveFile>&, const QString& error) { listError = error; });
            QTRY_VERIFY_WITH_TIMEOUT(listError != QLatin1String("pending"), 10000);
            // The listing says why it could not run, not that no account is connected.
            failures << listError;
            QCOMPARE(settingsString(QStringLiteral("cloud/google/accessToken")), QStringLiteral("stale"));
            QCOMPARE(settingsString(QStringLiteral("cloud/google/refreshToken")), f.fake->refreshToken);
        }
        QTest::qWait(200);  // room for a redirected request to arrive, were one sent
        // Both branches must end with exactly one entry: the exchange reports through
        // operationFinished, the renewal through the listing's callback. A renewal that also
        // raised the signal would leave two.
        QCOMPARE(failures, QStringList{QStringLiteral("Google Drive: il server di autorizzazione ha risposto con un "
                                                      "reindirizzamento, che non viene seguito.")});
        // The form went to the token endpoint once and nowhere else; no
        // Drive call carried a token.
        QCOMPARE(elsewhere.requests.size(), 0);
        QCOMPARE(f.fake->requestsTo(QStringLiteral("token")).size(), 1);
        QCOMPARE(f.fake->requestsTo(QStringLiteral("list")).size(), 0);
        QCOMPARE(f.fake->requestsTo(QStringLiteral("userinfo")).size(), 0);
    }

    void tokensThatCannotBeSavedAreToldOnce()
    {
        f.storeConnectedAccount();
        // The settings file stays readable but its folder takes no new file.
        const QString folder = QFileInfo(QSettings().fileName()).absolutePath();
        // The folder is locked after the account is stored, since storing it needs to write there.
        // A new file is what gets refused, so the existing settings can still be read.
        corvala::test::LockedFolder locked(folder);
        // Some users, such as root, are not held back by folder permissions; the test would prove
        // nothing for them and is skipped.
        if (!locked.refusesNewFiles())
            QSKIP("this user can write into any folder and cannot mark one immutable");
        QStringList failures;
        QObject context;
        connect(f.client, &GoogleDriveClient::operationFinished, &context,
                [&](bool ok, const QString& text) { if (!ok) failures << text; });
        // Two rounds are needed: each renewal fails to save, and the second must not repeat the
        // message.
        for (int i = 0; i < 2; ++i) {
            f.fake->revokeAccessToken();  // every listing renews the token
            QString listError = QStringLiteral("pending");
            f.client->listFiles([&](const QList<GoogleDriveFile>&, const QString& error) { listError = error; });
            QTRY_VERIFY(listError != QLatin1String("pending"));
            QCOMPARE(listError, QString());  // the session goes on with the token in memory
        }
        QCOMPARE(failures, QStringList{QStringLiteral("Impossibile salvare le impostazioni di Google Drive.")});
    }

    void codeExchangeWithoutRefreshTokenKeepsTheStoredOne()
    {
        // The exchange may come back without a refresh token. Overwriting the stored one with
        // nothing would leave the account unable to renew later.
        QSettings().setValue(QStringLiteral("cloud/google/refreshToken"), QStringLiteral("1//older"));
        f.fake->exchangeSendsRefreshToken = false;
        f.connectAccount();
        QCOMPARE(settingsString(QStringLiteral("cloud/google/refreshToken")), QStringLiteral("1//older"));
        QCOMPARE(settingsString(QStringLiteral("cloud/google/accessToken")), QStringLiteral("ya29.token-1"));
    }

    void accessTokenIsRenewedWhenItExpiresOrIsRefused()
    {
        // 60 seconds less the one minute margin leaves zero, so the token is out of date as soon
        // as it is stored.
        f.fake->expiresIn = 60;  // counts as expired at once
        f.connectAccount();
        QCOMPARE(f.fake->requestsTo(QStringLiteral("token")).size(), 1);

        // Runs one listing to its end and returns its error: empty for success, "no answer" after
        // five seconds of silence. This lets each step below be written as a single comparison.
        const auto list = [this] {
            QString result = QStringLiteral("pending");
            f.client->listFiles([&result](const QList<GoogleDriveFile>&, const QString& error) { result = error; });
            if (!QTest::qWaitFor([&result] { return result != QLatin1String("pending"); }, 5000))
                result = QStringLiteral("no answer");
            return result;
        };
        // Set before the listing, because the renewal it triggers takes its lifetime from here.
        // Left at 60, the second listing would renew again and the count would not stay at 2.
        f.fake->expiresIn = 3599;
        QCOMPARE(list(), QString());
        QCOMPARE(f.fake->requestsTo(QStringLiteral("token")).size(), 2);  // renewed before listing
        QCOMPARE(list(), QString());
        QCOMPARE(f.fake->requestsTo(QStringLiteral("token")).size(), 2);  // still valid

        // Refused before its expiry: renewed once, and the listing sent again.
        f.fake->revokeAccessToken();
        // The client still believes its token is valid, so it learns of the refusal from the
        // server. Clearing the log leaves just the requests of this listing.
        f.fake->requests.clear();
        QCOMPARE(list(), QString());
        QStringList routes;
        for (const FakeGoogleServer::Request& r : std::as_const(f.fake->requests))
            routes << r.route;
        QCOMPARE(routes, (QStringList{QStringLiteral("list"), QStringLiteral("token"), QStringLiteral("list")}));
        // The connection got token-1 and the first renewal token-2, so the repeated listing must
        // carry token-3 and not the refused one.
        QCOMPARE(f.fake->requests.last().headers.value("authorization"), "Bearer ya29.token-3");

        // Refused again after the renewal: the failure is reported, no loop.
        FakeGoogleServer::Reply refused;
        refused.status = 401;
        refused.body = "{\"error\":{\"code\":401,\"message\":\"Invalid Credentials\"}}";
        f.fake->revokeAccessToken();
        f.fake->queueReply(QStringLiteral("list"), refused);
        f.fake->queueReply(QStringLiteral("list"), refused);
        f.fake->requests.clear();
        QCOMPARE(list(), QStringLiteral("Google Drive: il server ha rifiutato l'accesso (errore HTTP 401)."));
        // The three are a listing, a renewal and one more listing. A client that kept trying would
        // send more.
        QCOMPARE(f.fake->requests.size(), 3);
    }

    void withoutRefreshTokenNothingIsSent()
    {
        cloudtest::storeCredentials(f.fake->clientId, QString());
        // An access token on its own does not make a connected account; the refresh token decides.
        QSettings().setValue(QStringLiteral("cloud/google/accessToken"), QStringLiteral("orphan"));
        QSignalSpy finished(f.client, &GoogleDriveClient::operationFinished);
        QString listError;
        f.client->listFiles([&](const QList<GoogleDriveFile>&, const QString& error) { listError = error; });
        // Compared without waiting: the callback runs inside listFiles, before any request is
        // made.
        QCOMPARE(listError, QStringLiteral("Collega prima un account Google Drive."));
        QCOMPARE(finished.count(), 0);
        QVERIFY(f.fake->requests.isEmpty());
    }

    void accountInformationReplies_data()
    {
        QTest::addColumn<QByteArray>("userInfo");  // %BASE% is the stand-in's address
        QTest::addColumn<FakeGoogleServer::Reply>("picture");  // status 0: the stand-in's picture
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("hasAvatar");
        QTest::addColumn<QString>("message");

        using Reply = FakeGoogleServer::Reply;
        Reply huge;
        // 3 MiB with an image type, so it is refused for its size and not for what it claims to
        // be.
        huge.body = QByteArray(3 * 1024 * 1024, 'x');
        huge.contentType = "image/png";
        Reply missing;
        missing.status = 404;
        const QString named = QStringLiteral("Google Drive collegato a ada@example.com.");
        const QString anonymous = QStringLiteral("Google Drive collegato.");
        QTest::newRow("e-mail and picture")
            << QByteArray("{\"email\":\"ada@example.com\",\"picture\":\"%BASE%/avatar.png\"}") << ownAnswer()
            << "ada@example.com" << true << named;
        // A bad e-mail does not spoil the rest of the reply: the account stays unnamed, but the
        // picture is still fetched.
        QTest::newRow("e-mail not text") << QByteArray("{\"email\":5,\"picture\":\"%BASE%/avatar.png\"}") << ownAnswer()
                                         << QString() << true << anonymous;
        QTest::newRow("not JSON") << QByteArray("<html>sign in</html>") << ownAnswer() << QString() << false << anonymous;
        // This row and the next two give addresses that are not on the web. They must be neither
        // fetched nor opened from the local machine, and the connection still counts as a success.
        QTest::newRow("local file as picture")
            << QByteArray("{\"email\":\"ada@example.com\",\"picture\":\"file:///etc/hostname\"}") << ownAnswer()
            << "ada@example.com" << false << named;
        QTest::newRow("resource as picture")
            << QByteArray("{\"email\":\"ada@example.com\",\"picture\":\"qrc:/brand/logo.svg\"}") << ownAnswer()
            << "ada@example.com" << false << named;
        QTest::newRow("data address as picture")
            << QByteArray("{\"email\":\"ada@example.com\",\"picture\":\"data:image/png;base64,iVBORw0KGgo=\"}") << ownAnswer()
            << "ada@example.com" << false << named;
        QTest::newRow("oversized picture")
            << QByteArray("{\"email\":\"ada@example.com\",\"picture\":\"%BASE%/avatar.png\"}") << huge
            << "ada@example.com" << false << named;
        QTest::newRow("missing picture")
            << QByteArray("{\"email\":\"ada@example.com\",\"picture\":\"%BASE%/avatar.png\"}") << missing
            << "ada@example.com" << false << named;
    }

    // Connects an account with altered profile replies. Whatever they contain, the account ends up
    // connected; just its name, picture and message change.
    void accountInformationReplies()
    {
        QFETCH(QByteArray, userInfo);
        QFETCH(FakeGoogleServer::Reply, picture);
        QFETCH(QString, account);
        QFETCH(bool, hasAvatar);
        QFETCH(QString, message);

        FakeGoogleServer::Reply info;
        info.body = userInfo.replace("%BASE%", f.fake->base().toString().toUtf8());
        f.fake->queueReply(QStringLiteral("userinfo"), info);
        if (picture.status != 0)
            f.fake->queueReply(QStringLiteral("avatar"), picture);
        QSignalSpy finished(f.client, &GoogleDriveClient::operationFinished);
        f.connectAccount();
        QCOMPARE(finished.last().at(1).toString(), message);
        QCOMPARE(f.client->accountName(), account);
        // Waits until no request is running. Checked earlier, the rows that expect no picture
        // would pass simply because it had not arrived yet.
        QTRY_COMPARE(cloudtest::runningReplies(f.client), 0);
        QCOMPARE(f.client->avatarData().isEmpty(), !hasAvatar);
        // An empty picture alone would not prove that nothing was asked for, so the requests are
        // counted too.
        if (!userInfo.contains("avatar.png"))
            QCOMPARE(f.fake->requestsTo(QStringLiteral("avatar")).size(), 0);
    }

    void disconnectForgetsTheAccountButNotTheCredentials()
    {
        f.fake->clientSecret = QStringLiteral("s3cret");
        f.connectAccount();
        // The picture has to be there first, or its removal would not be tested.
        QTRY_VERIFY(!f.client->avatarData().isEmpty());
        // Links a local file to a Drive file in the settings. This record belongs to the document,
        // not to the account, and must outlast the disconnection.
        QSettings().setValue(cloudtest::fileKey(QCoreApplication::applicationFilePath(), QStringLiteral("id")),
                             QStringLiteral("kept"));

        QStringList events;
        QObject context;
        connect(f.client, &GoogleDriveClient::connectionChanged, &context,
                [&](bool on, const QString& account) { events << QStringLiteral("connection %1 [%2]").arg(on).arg(account); });
        connect(f.client, &GoogleDriveClient::operationFinished, &context,
                [&](bool ok, const QString& text) { events << QStringLiteral("finished %1 ").arg(ok) + text; });
        f.client->disconnectAccount();
        // Both signals are sent during disconnectAccount itself, the state change before the
        // message.
        QCOMPARE(events, (QStringList{QStringLiteral("connection 0 []"),
                                      QStringLiteral("finished 1 Account Google Drive disconnesso.")}));
        QVERIFY(!f.client->isConnected());
        QCOMPARE(f.client->accountName(), QString());
        QCOMPARE(f.client->avatarData(), QByteArray());
        QSettings settings;
        // These five keys describe the account. The client identifier and secret are left out, as
        // they stay for the next connection.
        for (const char* key : {"accessToken", "refreshToken", "expiresAt", "account", "avatar"})
            QVERIFY2(!settings.contains(QStringLiteral("cloud/google/") + QLatin1String(key)), key);
        QCOMPARE(settings.value(cloudtest::fileKey(QCoreApplication::applicationFilePath(), QStringLiteral("id"))).toString(),
                 QStringLiteral("kept"));

        // The next operation does not use the forgotten token.
        QString listError;
        f.client->listFiles([&](const QList<GoogleDriveFile>&, const QString& error) { listError = error; });
        QCOMPARE(listError, QStringLiteral("Collega prima un account Google Drive."));

        // The credentials dialog still shows the stored identifier and secret.
        DialogAnswerer answerer;
        QString shownId, shownSecret;
        QLineEdit::EchoMode echo = QLineEdit::Normal;
        QString placeholder;
        // Reads the fields while the dialog is open, since they are gone afterwards, then cancels
        // so nothing is stored.
        answerer.answerWith([&](QWidget* dialog) {
            auto* id = dialog->findChild<QLineEdit*>(QStringLiteral("googleDriveClientId"));
            auto* secret = dialog->findChild<QLineEdit*>(QStringLiteral("googleDriveClientSecret"));
            shownId = id->text();
            placeholder = id->placeholderText();
            shownSecret = secret->text();
            echo = secret->echoMode();
            qobject_cast<QDialog*>(dialog)->reject();
        });
        // Starts at the opposite of what is expected, so false at the end can only have come from
        // the callback.
        bool outcome = true;
        f.client->configure(nullptr, [&](bool saved) { outcome = saved; });
        QCOMPARE(answerer.last().title, QStringLiteral("Configura Google Drive"));
        QCOMPARE(shownId, f.fake->clientId);
        QCOMPARE(shownSecret, QStringLiteral("s3cret"));
        // The stored secret is in the field but is shown masked.
        QCOMPARE(echo, QLineEdit::Password);
        QVERIFY(placeholder.startsWith(QLatin1String("000000000000-")));
        QVERIFY(placeholder.endsWith(QLatin1String(".apps.googleusercontent.com")));
        QVERIFY(!outcome);
    }

    void credentialsDialogStoresOnlyAnAcceptedIdentifier_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("saved");
        QTest::newRow("saved, trimmed") << "  my-id  " << "  sec  " << true << true;
        QTest::newRow("empty secret is stored too") << "my-id" << "" << true << true;
        // An identifier of blanks is empty once trimmed. Accepting the dialog then counts as not
        // saved, and the secret typed next to it is dropped too.
        QTest::newRow("blank identifier") << "   " << "sec" << true << false;
        QTest::newRow("cancelled") << "my-id" << "sec" << false << false;
    }

    void credentialsDialogStoresOnlyAnAcceptedIdentifier()
    {
        QFETCH(QString, id);
        QFETCH(QString, secret);
        QFETCH(bool, accept);
        QFETCH(bool, saved);

        // Old values are stored first, so a rejected dialog can be seen to leave them as they
        // were.
        cloudtest::storeCredentials(QStringLiteral("old-id"), QStringLiteral("old-secret"));
        DialogAnswerer answerer;
        answerer.answerWith([&](QWidget* dialog) {
            dialog->findChild<QLineEdit*>(QStringLiteral("googleDriveClientId"))->setText(id);
            dialog->findChild<QLineEdit*>(QStringLiteral("googleDriveClientSecret"))->setText(secret);
            auto* box = dialog->findChild<QDialogButtonBox*>();
            box->button(accept ? QDialogButtonBox::Save : QDialogButtonBox::Cancel)->click();
        });
        int calls = 0;
        // Begins as the wrong result, so a callback that is not called fails the comparison.
        bool outcome = !saved;
        f.client->configure(nullptr, [&](bool result) {
            ++calls;
            outcome = result;
        });
        QCOMPARE(calls, 1);
        QCOMPARE(outcome, saved);
        // Identifier and secret change together or not at all: "  my-id  " is stored as "my-id",
        // while a rejected row keeps both old values.
        QCOMPARE(settingsString(QStringLiteral("cloud/google/clientId")), saved ? id.trimmed() : QStringLiteral("old-id"));
        QCOMPARE(settingsString(QStringLiteral("cloud/google/clientSecret")),
                 saved ? secret.trimmed() : QStringLiteral("old-secret"));
    }

    // Uses a separate program because it concerns the end of the application object, which this
    // test process still needs. The program must exit normally and report on its output what it
    // did.
    void clientGoesBeforeTheApplicationObject()
    {
        QProcess probe;
        probe.start(corvala::test::helperProgramDir() + QStringLiteral("/corvala_cloud_shutdown_probe"));
        QVERIFY(probe.waitForFinished(20000));
        const QByteArray out = probe.readAllStandardOutput();
        const QByteArray err = probe.readAllStandardError();
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QVERIFY2(probe.exitCode() == 0, err.constData());
        // Shows that the client had a listener and a request open when it was taken down. An idle
        // client would leave cleanly and prove little.
        QVERIFY2(out.contains("busy: listener and request"), out.constData());
        QVERIFY2(out.contains("client destroyed while the application exists"), out.constData());
        // Qt prints warnings naming these classes when sockets, timers or threads outlive the
        // application object, even if the program then exits with code 0.
        QVERIFY2(!err.contains("QObject") && !err.contains("QSocketNotifier") && !err.contains("QThread"), err.constData());
    }
};

CORVALA_TEST_MAIN(TestGoogleDriveAuth)
#include "tst_googledriveauth.moc"
