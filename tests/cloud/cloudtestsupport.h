#pragma once

// What the cloud tests share: the loopback stand-in for Google, a browser
// that follows the authorization page to the client's redirect listener,
// and a client reset to a clean state for each test.

#include "cloud/googledriveclient.h"
#include "cloud/googledriveclient_p.h"
#include "tests/cloud/fakegoogleserver.h"
#include "tests/support/testenvironment.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest/QtTest>

#include <memory>

namespace cloudtest {

// Stands in for the desktop's browser: records every address the client
// opens and, while `follow` is set, loads it, following the provider's
// redirect to the loopback listener as a browser would unless `redirect`
// is off.
class FakeBrowser : public QObject
{
    Q_OBJECT

public:
    bool follow = true;
    bool redirect = true;
    QList<QUrl> opened;
    QByteArray lastPage;
    int pagesLoaded = 0;

    // A query value of the latest authorization address.
    QString authorizationValue(const QString& key) const
    {
        return opened.isEmpty() ? QString()
                                : QUrlQuery(opened.last()).queryItemValue(key, QUrl::FullyDecoded);
    }
    quint16 redirectPort() const { return quint16(QUrl(authorizationValue(QStringLiteral("redirect_uri"))).port()); }

public slots:
    void openUrl(const QUrl& url)
    {
        opened << url;
        if (!follow)
            return;
        QNetworkRequest request(url);
        if (!redirect)
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = network.get(request);
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            lastPage = reply->readAll();
            ++pagesLoaded;
            reply->deleteLater();
        });
    }

private:
    QNetworkAccessManager network;
};

// Requests of the client still on their way.
inline int runningReplies(QObject* client)
{
    int running = 0;
    for (QNetworkReply* reply : client->findChildren<QNetworkReply*>()) {
        if (reply->isRunning())
            ++running;
    }
    return running;
}

inline QString settingsString(const QString& key)
{
    return QSettings().value(key).toString();
}

inline void storeCredentials(const QString& id, const QString& secret)
{
    QSettings settings;
    settings.setValue(QStringLiteral("cloud/google/clientId"), id);
    settings.setValue(QStringLiteral("cloud/google/clientSecret"), secret);
}

inline QString fileKey(const QString& path, const QString& name)
{
    const QByteArray digest = QCryptographicHash::hash(QFileInfo(path).canonicalFilePath().toUtf8(),
                                                       QCryptographicHash::Sha256)
                                  .toHex();
    return QStringLiteral("cloud/google/files/") + QString::fromLatin1(digest) + QLatin1Char('/') + name;
}

// A fresh stand-in server for each test, the client pointed at it, and
// nothing left of the previous test's account or settings.
class CloudFixture
{
public:
    GoogleDriveClient* client = GoogleDriveClient::instance();
    std::unique_ptr<FakeGoogleServer> fake;
    FakeBrowser browser;

    ~CloudFixture()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    static void setUpProcess()
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    void reset()
    {
        client->disconnectAccount();
        corvala::test::clearSettings();
        googledrive::timeouts() = googledrive::Timeouts();
        googledrive::downloadLimits() = googledrive::DownloadLimits();
        fake = std::make_unique<FakeGoogleServer>();
        QVERIFY(fake->start());
        googledrive::setEndpointBaseForTesting(fake->base());
        browser.follow = true;
        browser.redirect = true;
        browser.opened.clear();
        browser.lastPage.clear();
        browser.pagesLoaded = 0;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "openUrl");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "openUrl");
    }

    // Runs the whole authorization against the stand-in until the client
    // reports the connection.
    void connectAccount()
    {
        if (settingsString(QStringLiteral("cloud/google/clientId")).isEmpty())
            storeCredentials(fake->clientId, fake->clientSecret);
        QSignalSpy connected(client, &GoogleDriveClient::connectionChanged);
        client->connectAccount(nullptr);
        QVERIFY(connected.wait(5000));
        QCOMPARE(connected.last().at(0).toBool(), true);
        QVERIFY2(fake->problems.isEmpty(), qPrintable(fake->problems.join(QLatin1Char('\n'))));
    }

    // A connected account without running the authorization: tokens as a
    // code exchange with the stand-in would have stored them.
    void storeConnectedAccount()
    {
        storeCredentials(fake->clientId, fake->clientSecret);
        QSettings settings;
        settings.setValue(QStringLiteral("cloud/google/refreshToken"), fake->refreshToken);
        settings.setValue(QStringLiteral("cloud/google/account"), fake->email);
        settings.sync();
        // The access token is fetched by the first operation's renewal.
    }
};

} // namespace cloudtest
