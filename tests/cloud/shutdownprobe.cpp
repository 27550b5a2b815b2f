// Leaves the Drive client busy (an authorization listener waiting and a
// request in flight) when the program ends, and reports whether the client
// was destroyed while the application object still existed.

#include "cloud/googledriveclient.h"
#include "cloud/googledriveclient_p.h"
#include "tests/cloud/fakegoogleserver.h"
#include "tests/support/testenvironment.h"

#include <QApplication>
#include <QDesktopServices>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSettings>
#include <QTcpServer>
#include <QTimer>

#include <cstdio>
#include <limits>

// A browser that opens nothing.
class SilentBrowser : public QObject
{
    Q_OBJECT
public slots:
    // QDesktopServices calls this handler by its name, given as a string in main, so it has to be
    // a slot taking one QUrl. Doing nothing means that the sign-in page is never answered.
    void openUrl(const QUrl&) {}
};

// Returns 2 if the fake server cannot start, otherwise the event loop's exit code. The verdict
// itself is the text on stdout: one line if the client was busy, one from the client's
// destruction.
int main(int argc, char* argv[])
{
    corvala::test::isolateEnvironment();
    QApplication app(argc, argv);
    corvala::test::configureApplication();
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);

    // Declared after the application object and therefore destroyed before it when main returns.
    FakeGoogleServer fake;
    if (!fake.start())
        return 2;
    googledrive::setEndpointBaseForTesting(fake.base());
    FakeGoogleServer::Reply never;
    // The listing gets no answer, which keeps its request running until the program quits.
    never.hang = true;
    fake.queueReply(QStringLiteral("list"), never);
    {
        QSettings settings;
        settings.setValue(QStringLiteral("cloud/google/clientId"), fake.clientId);
        settings.setValue(QStringLiteral("cloud/google/refreshToken"), fake.refreshToken);
        settings.setValue(QStringLiteral("cloud/google/accessToken"), QStringLiteral("valid"));
        // An expiry this far ahead makes the stored access token count as current. Halving the
        // maximum leaves room for arithmetic: even doubled, the value still fits in a qint64.
        settings.setValue(QStringLiteral("cloud/google/expiresAt"), std::numeric_limits<qint64>::max() / 2);
    }
    SilentBrowser browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "openUrl");

    GoogleDriveClient* client = GoogleDriveClient::instance();
    // QCoreApplication::instance() is null once the application's destructor has cleared it, and
    // that tells the two cases apart. There is no context object whose own destruction could drop
    // the connection first.
    QObject::connect(client, &QObject::destroyed, [] {
        std::printf("%s\n", QCoreApplication::instance() ? "client destroyed while the application exists"
                                                         : "client destroyed after the application");
        std::fflush(stdout);
    });
    client->connectAccount(nullptr);
    client->listFiles([](const QList<GoogleDriveFile>&, const QString&) {});
    QObject::connect(&fake, &FakeGoogleServer::requestHandled, &app, [] {});
    // The 300 ms let both operations get under way. findChildren searches all descendants, so it
    // also finds replies owned by an object below the client. The busy line is printed only if
    // both are active; without it the destruction message proves nothing about a busy client.
    QTimer::singleShot(300, &app, [&app, client] {
        const bool listening = !client->findChildren<QTcpServer*>().isEmpty();
        bool running = false;
        for (QNetworkReply* reply : client->findChildren<QNetworkReply*>())
            running = running || reply->isRunning();
        if (listening && running)
            std::printf("busy: listener and request\n");
        std::fflush(stdout);
        app.quit();
    });
    return app.exec();
}

#include "shutdownprobe.moc"
