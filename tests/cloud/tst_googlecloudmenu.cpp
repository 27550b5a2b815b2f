// The Cloud menu, the account badge and the Drive browser in main windows,
// driven through their actions against the loopback stand-in.

#include "cloud/googlecloudmenu.h"
#include "cloud/googlecloudmenu_p.h"
#include "suite/suitewindow.h"
#include "tests/cloud/cloudtestsupport.h"
#include "tests/support/dialoganswerer.h"

#include <QAction>
#include <QBuffer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>

#include <ctime>
#include <memory>

using corvala::test::DialogAnswerer;

Q_DECLARE_METATYPE(FakeGoogleServer::Reply)

namespace {

// A window as the suite's windows build theirs, with the three providers
// answering from plain fields.
struct TestWindow
{
    // Held by pointer so that a test can destroy the window with reset() while the fields its
    // providers read live on.
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    QAction* finestra = nullptr;
    QString path;
    bool saveResult = true;
    int saves = 0;
    bool openResult = true;
    QStringList opened;
    // When set, it decides the result of opening in place of openResult, for instance by passing
    // the path to a real suite window.
    std::function<bool(const QString&)> openWith;

    // The providers capture this, so a TestWindow has to stay at one address for as long as its
    // window exists. With withBefore false the menu gets a null anchor instead of the Finestra
    // menu's action.
    explicit TestWindow(bool withBefore = true)
    {
        QMenuBar* bar = window->menuBar();
        bar->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("Esci"));
        bar->addMenu(QStringLiteral("&Modifica"));
        finestra = bar->addMenu(QStringLiteral("&Finestra"))->menuAction();
        bar->addMenu(QStringLiteral("?"));
        installGoogleDriveMenu(
            window.get(), withBefore ? finestra : nullptr, [this] { return path; },
            [this] {
                // Counted before the result is returned, so a refused save shows up in saves too.
                ++saves;
                return saveResult;
            },
            [this](const QString& local) {
                // The path is recorded before the result is decided, so opened also lists
                // documents that were then refused.
                opened << local;
                return openWith ? openWith(local) : openResult;
            });
    }

    template<typename T = QAction>
    T* find(const char* name) const
    {
        return window->findChild<T*>(QLatin1String(name));
    }
    QAction* action(const char* name) const { return find<QAction>(name); }
    QWidget* accountWidget() const { return find<QWidget>("googleDriveAccountWidget"); }
    QToolButton* avatar() const { return find<QToolButton>("googleDriveAvatar"); }
    QString status() const { return window->statusBar()->currentMessage(); }
};

// Separators become "|", which lets one list comparison check texts, order and grouping together.
QStringList titles(const QList<QAction*>& actions)
{
    QStringList result;
    for (QAction* a : actions)
        result << (a->isSeparator() ? QStringLiteral("|") : a->text());
    return result;
}

// Coordinates refer to a 64 by 64 rendering: (32, 32) is about the centre and (0, 0) the top left
// corner.
QColor iconPixel(const QIcon& icon, int x, int y)
{
    return icon.pixmap(64, 64).toImage().pixelColor(x, y);
}

// Allows for smoothing and scaling when pixels are compared. Each channel, alpha included, may
// differ by up to 11: red 200 against 211 passes, 200 against 212 does not.
bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) < 12 && qAbs(a.green() - b.green()) < 12 && qAbs(a.blue() - b.blue()) < 12
        && qAbs(a.alpha() - b.alpha()) < 12;
}

QByteArray png(const QSize& size, const QColor& color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Sets only id, name and data. The modification time keeps the fake's default, which the browser
// test sees as 05/03/2024 10:20.
FakeGoogleServer::DriveFile driveFile(const QString& id, const QString& name, const QByteArray& data)
{
    FakeGoogleServer::DriveFile file;
    file.id = id;
    file.name = name;
    file.data = data;
    return file;
}

} // namespace

// Most tests follow one path: store an account, build one or more TestWindows, trigger a menu
// action and wait for the result. Dialogs are handled by a DialogAnswerer, which gives the next
// queued callback to the next dialog and also counts dialogs that have no callback queued. The
// tests share one client and one fake server through the fixture, so init() has to bring both back
// to a known state before each of them.
class TestGoogleCloudMenu : public QObject
{
    Q_OBJECT

private:
    // Holds the client and the fake server used by all tests; a test that changes them relies on
    // init() for the next one.
    cloudtest::CloudFixture f;
    QTemporaryDir dir;

    // Waits until every window has handled the client's next outcome
    // (a spy made after the windows runs after their handlers).
    static bool waitForOutcome(QSignalSpy& spy, int count = 1)
    {
        // The spy's count keeps growing during a test, so waiting for a second outcome means
        // passing 2 and not 1. Gives up with false after 10 seconds.
        return QTest::qWaitFor([&] { return spy.count() >= count; }, 10000);
    }

private slots:
    void initTestCase()
    {
        cloudtest::CloudFixture::setUpProcess();
        // The browser rows show local times, so the expected texts hold only in a fixed time zone.
        // tzset() makes the C library read the changed variable.
        qputenv("TZ", "UTC");
        tzset();
        QVERIFY(dir.isValid());
    }

    void init()
    {
        f.reset();
        // The function returns a reference to a shared setting. Restoring it here keeps the 0 set
        // by the download test from reaching later tests.
        downloadProgressDelayMs() = 800;
    }

    // Checks the state right after installation, with no account stored and the window never
    // shown.
    void buildsTheMenuAndTheBadge()
    {
        TestWindow w;
        QMenuBar* bar = w.window->menuBar();
        // The Cloud menu goes directly before the anchor, so it takes index 2 and moves Finestra
        // to index 3.
        QCOMPARE(titles(bar->actions()), (QStringList{"&File", "&Modifica", "&Cloud", "&Finestra", "?"}));
        auto* menu = w.find<QMenu>("googleDriveMenu");
        QVERIFY(menu);
        QCOMPARE(menu->menuAction(), bar->actions().at(2));
        QStringList names;
        for (QAction* a : menu->actions())
            names << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
        QCOMPARE(names, (QStringList{"googleDriveConnectAction", "googleDriveOpenAction", "googleDriveSaveAction",
                                     "googleDriveSyncAction", "|", "googleDriveConfigureAction",
                                     "googleDriveDisconnectAction"}));
        QCOMPARE(titles(menu->actions()),
                 (QStringList{"Collega Google Drive…", "Apri da Google Drive…", "Salva su Google Drive",
                              "Sincronizza documento", "|", "Configura credenziali OAuth…", "Disconnetti Google Drive"}));
        // The first menu ends with opening and saving, the same actions.
        QMenu* file = bar->actions().first()->menu();
        QCOMPARE(titles(file->actions()), (QStringList{"Esci", "|", "Apri da Google Drive…", "Salva su Google Drive"}));
        // Compares pointers, not texts: sharing one action means that enabling it in the Cloud
        // menu also enables it in the first menu.
        QCOMPARE(file->actions().at(2), w.action("googleDriveOpenAction"));

        // The badge in the corner.
        QCOMPARE(bar->cornerWidget(Qt::TopRightCorner), w.accountWidget());
        auto* layout = qobject_cast<QHBoxLayout*>(w.accountWidget()->layout());
        QVERIFY(layout);
        QCOMPARE(layout->contentsMargins(), QMargins(8, 2, 8, 2));
        QCOMPARE(layout->spacing(), 7);
        auto* label = w.find<QLabel>("googleDriveConnectedLabel");
        QCOMPARE(label->text(), QStringLiteral("Connesso a Google Drive"));
        QCOMPARE(label->styleSheet(), QStringLiteral("color:#335675;font-weight:600"));
        QToolButton* avatar = w.avatar();
        QVERIFY(avatar->autoRaise());
        QCOMPARE(avatar->iconSize(), QSize(28, 28));
        QCOMPARE(avatar->minimumSize(), QSize(34, 34));
        QCOMPARE(avatar->maximumSize(), QSize(34, 34));
        QCOMPARE(avatar->popupMode(), QToolButton::InstantPopup);
        const QList<QAction*> badgeMenu = avatar->menu()->actions();
        QCOMPARE(titles(badgeMenu), (QStringList{"Account Google", "|", "Apri da Google Drive…", "Salva su Google Drive",
                                                 "|", "Disconnetti Google Drive"}));
        // The first entry is only a heading for the account and cannot be chosen.
        QVERIFY(!badgeMenu.first()->isEnabled());

        // Disconnected: no badge, only connecting and configuring.
        QVERIFY(w.accountWidget()->isHidden());
        for (const char* name : {"googleDriveConnectAction", "googleDriveConfigureAction"})
            QVERIFY2(w.action(name)->isEnabled(), name);
        for (const char* name : {"googleDriveOpenAction", "googleDriveSaveAction", "googleDriveSyncAction",
                                 "googleDriveDisconnectAction"})
            QVERIFY2(!w.action(name)->isEnabled(), name);
    }

    // Without an anchor the menu is appended, here after the "?" menu.
    void placesTheMenuWithoutAnchor()
    {
        TestWindow appended(false);
        QCOMPARE(titles(appended.window->menuBar()->actions()).last(), QStringLiteral("&Cloud"));

        // A bar with no menus: the Cloud menu is its first and gets no copies.
        QMainWindow bare;
        // All three providers are empty functions, so installing the menu must not call them.
        installGoogleDriveMenu(&bare, nullptr, {}, {}, {});
        auto* menu = bare.findChild<QMenu*>(QStringLiteral("googleDriveMenu"));
        QCOMPARE(bare.menuBar()->actions(), QList<QAction*>{menu->menuAction()});
        // Six actions and one separator.
        QCOMPARE(menu->actions().size(), 7);
    }

    // Connects from window a and disconnects from window b, and expects both windows to change
    // each time, since they listen to the same client.
    void everyWindowFollowsTheOneAccount()
    {
        TestWindow a;
        TestWindow b;
        a.window->show();
        b.window->show();
        const QColor blue(QStringLiteral("#4285f4"));
        // Near the top edge the disc shows its plain colour; the centre would hit the letter drawn
        // on it.
        QVERIFY(near(iconPixel(a.avatar()->icon(), 32, 6), blue));

        QSignalSpy avatarChanged(f.client, &GoogleDriveClient::avatarChanged);
        // Only the client id is stored, with an empty refresh token, so the connect action has to
        // go through the whole sign-in.
        cloudtest::storeCredentials(f.fake->clientId, QString());
        a.action("googleDriveConnectAction")->trigger();
        QTRY_VERIFY(f.client->isConnected());
        // The picture may arrive while the test is still waiting for the connection. Calling
        // wait() in that case would time out, so the count is looked at first.
        QVERIFY(avatarChanged.count() == 1 || avatarChanged.wait(5000));
        for (TestWindow* w : {&a, &b}) {
            QVERIFY(!w->accountWidget()->isHidden());
            QVERIFY(w->accountWidget()->isVisible());
            QCOMPARE(w->action("googleDriveConnectAction")->text(), QStringLiteral("Google Drive: ada@example.com"));
            QCOMPARE(w->avatar()->menu()->actions().first()->text(), QStringLiteral("ada@example.com"));
            for (const char* name : {"googleDriveConnectAction", "googleDriveOpenAction", "googleDriveSaveAction",
                                     "googleDriveSyncAction", "googleDriveConfigureAction", "googleDriveDisconnectAction"})
                QVERIFY2(w->action(name)->isEnabled(), name);
            // The centre now has the colour of the account picture, while the corner stays
            // transparent because the picture is cut to a circle.
            QVERIFY(near(iconPixel(w->avatar()->icon(), 32, 32), QColor(200, 30, 40)));
            QCOMPARE(iconPixel(w->avatar()->icon(), 1, 1).alpha(), 0);
            QCOMPARE(w->status(), QStringLiteral("Google Drive collegato a ada@example.com."));
        }

        // Nothing is awaited after this trigger, so both windows must have been updated by the
        // time it returns.
        b.action("googleDriveDisconnectAction")->trigger();
        for (TestWindow* w : {&a, &b}) {
            QVERIFY(w->accountWidget()->isHidden());
            QCOMPARE(w->action("googleDriveConnectAction")->text(), QStringLiteral("Collega Google Drive…"));
            QVERIFY(!w->action("googleDriveOpenAction")->isEnabled());
            QVERIFY(near(iconPixel(w->avatar()->icon(), 32, 6), blue));
            QCOMPARE(w->status(), QStringLiteral("Account Google Drive disconnesso."));
        }
    }

    // Three cases for each of the two actions, six rows in all. An upload needs both a successful
    // save and a path; a refused save ends silently, while a missing path brings up a message.
    void savesTheCurrentDocumentToDrive_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<bool>("saveResult");
        QTest::addColumn<bool>("hasPath");
        QTest::addColumn<QString>("box");  // empty: none
        QTest::addColumn<bool>("uploaded");
        for (const QByteArray& action : {QByteArray("googleDriveSaveAction"), QByteArray("googleDriveSyncAction")}) {
            QTest::addRow("%s, saving refused", action.constData()) << action << false << true << QString() << false;
            QTest::addRow("%s, never saved to disk", action.constData())
                << action << true << false << "Salva prima il documento sul computer." << false;
            QTest::addRow("%s, saved", action.constData()) << action << true << true << QString() << true;
        }
    }

    // Both actions first ask the window to save and only then use its path. The refused row has a
    // valid path and still must not upload, which shows that the save result alone stops it.
    void savesTheCurrentDocumentToDrive()
    {
        QFETCH(QByteArray, action);
        QFETCH(bool, saveResult);
        QFETCH(bool, hasPath);
        QFETCH(QString, box);
        QFETCH(bool, uploaded);

        f.storeConnectedAccount();
        TestWindow w;
        w.saveResult = saveResult;
        w.path = hasPath ? corvala::test::writeTestFile(dir, QStringLiteral("doc.cvl"), "<html>doc</html>") : QString();
        // Created after the window, so that by the time the spy counts an outcome the window has
        // already set its status text.
        QSignalSpy finished(f.client, &GoogleDriveClient::operationFinished);
        DialogAnswerer answerer;
        w.action(action.constData())->trigger();
        QCOMPARE(w.saves, 1);
        if (uploaded) {
            QVERIFY(waitForOutcome(finished));
            QCOMPARE(finished.first().at(1).toString(), QStringLiteral("doc.cvl salvato su Google Drive."));
            QCOMPARE(w.status(), QStringLiteral("doc.cvl salvato su Google Drive."));
            QCOMPARE(f.fake->files.first().data, QByteArray("<html>doc</html>"));
        }
        QCOMPARE(answerer.count(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty()) {
            QCOMPARE(answerer.last().title, QStringLiteral("Google Drive"));
            QCOMPARE(answerer.last().text, box);
            QCOMPARE(answerer.last().icon, QMessageBox::Information);
        }
        // Counts the requests that reached the server, so an upload started despite a refusal
        // would be noticed.
        QCOMPARE(f.fake->requestsTo(QStringLiteral("upload")).size(), uploaded ? 1 : 0);
    }

    // An operation started in window a fails twice: once with a still open, once after it has
    // closed. Both windows show the status, but only one message box may appear each time.
    void failureIsToldOnceInTheWindowThatStartedIt()
    {
        f.storeConnectedAccount();
        TestWindow a;
        TestWindow b;
        a.window->show();
        b.window->show();
        a.path = corvala::test::writeTestFile(dir, QStringLiteral("a.cvl"), "a");
        b.path = a.path;
        QSignalSpy finished(f.client, &GoogleDriveClient::operationFinished);
        DialogAnswerer answerer;
        QList<QWidget*> parents;
        // Two boxes are expected; the third callback would catch a surplus one. The parent is
        // noted inside the callback, while the box still exists.
        for (int i = 0; i < 3; ++i) {
            answerer.answerWith([&parents](QWidget* box) {
                parents << box->parentWidget();
                qobject_cast<QDialog*>(box)->reject();
            });
        }
        // The message inside the JSON body is what the user sees, with "Google Drive: " in front
        // of it, instead of the bare status 500.
        FakeGoogleServer::Reply failed;
        failed.status = 500;
        failed.body = "{\"error\":{\"message\":\"Backend Error\"}}";
        f.fake->queueReply(QStringLiteral("upload"), failed);

        a.action("googleDriveSaveAction")->trigger();
        QVERIFY(waitForOutcome(finished));
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().text, QStringLiteral("Google Drive: Backend Error"));
        QCOMPARE(answerer.last().icon, QMessageBox::Warning);
        QCOMPARE(parents, QList<QWidget*>{a.window.get()});
        QCOMPARE(b.status(), QStringLiteral("Google Drive: Backend Error"));  // status in every window

        // The starting window closes before the outcome: one box, elsewhere.
        failed.delayMs = 300;
        f.fake->queueReply(QStringLiteral("upload"), failed);
        a.action("googleDriveSyncAction")->trigger();
        // The total includes the first upload, so 2 means that the second request has arrived.
        // Closing the window before that would test a different situation.
        QTRY_COMPARE(f.fake->requestsTo(QStringLiteral("upload")).size(), 2);
        // Destroys the window only. The fields of a remain, so its providers never point at a dead
        // object.
        a.window.reset();
        QVERIFY(waitForOutcome(finished, 2));
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(parents.last(), b.window.get());
    }

    // Opens two files in turn, the first through the Open button with the window refusing it, the
    // second by double click with the window accepting it.
    void browsesTheDriveAndOpensTheChosenFile()
    {
        f.storeConnectedAccount();
        FakeGoogleServer::DriveFile tiny = driveFile(QStringLiteral("tinyFile0001"), QStringLiteral("vuoto.txt"), "");
        // The slash in the name must not create a folder in the cache. The local name is the first
        // 12 characters of the id, an underscore and the last part of the name: chosenFile0002 and
        // piano/bilancio.txt give chosenFile00_bilancio.txt.
        FakeGoogleServer::DriveFile chosen = driveFile(QStringLiteral("chosenFile0002"), QStringLiteral("piano/bilancio.txt"),
                                                       QByteArray(3000, 'b'));
        chosen.modifiedTime = QStringLiteral("2023-12-31T23:59:00Z");
        f.fake->files = {tiny, chosen};
        TestWindow w;
        w.openResult = false;  // then a second time, opening works

        DialogAnswerer answerer;
        QStringList items;
        QList<int> heights;
        bool openEnabled = false;
        QString title, heading, headingStyle;
        QSize size;
        bool alternating = false;
        // Everything is copied into local variables here, because the dialog may no longer exist
        // once the callback has closed it.
        answerer.answerWith([&](QWidget* dialog) {
            title = dialog->windowTitle();
            size = dialog->size();
            auto* list = dialog->findChild<QListWidget*>(QStringLiteral("googleDriveFileList"));
            alternating = list->alternatingRowColors();
            for (int i = 0; i < list->count(); ++i) {
                items << list->item(i)->text();
                heights << list->item(i)->sizeHint().height();
            }
            heading = dialog->findChild<QLabel*>()->text();
            headingStyle = dialog->findChild<QLabel*>()->styleSheet();
            auto* open = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
            openEnabled = open->isEnabled();
            // Picks the second row, to show that the selected file is fetched and not just the
            // first one.
            list->setCurrentRow(1);
            open->click();
        });
        w.action("googleDriveOpenAction")->trigger();
        // The listing is still running when trigger() returns, so its progress text is visible at
        // this point.
        QCOMPARE(w.status(), QStringLiteral("Lettura dei documenti Google Drive…"));
        QVERIFY(answerer.waitForDialogs(2));  // the browser, then the refusal
        QCOMPARE(answerer.seen().first().className, QStringLiteral("QDialog"));
        QCOMPARE(title, QStringLiteral("Apri da Google Drive"));
        QCOMPARE(size, QSize(650, 430));
        QCOMPARE(heading, QStringLiteral("Documenti disponibili per Corvala+"));
        QCOMPARE(headingStyle, QStringLiteral("font-size:17px;font-weight:650"));
        QVERIFY(alternating);
        // Sizes are whole kilobytes, at least 1: the 3000 bytes of the second file give 3000 /
        // 1024 = 2, and the empty file is shown as 1 KB.
        QCOMPARE(items, (QStringList{QStringLiteral("vuoto.txt\n05/03/2024 10:20   ·   1 KB"),
                                     QStringLiteral("piano/bilancio.txt\n31/12/2023 23:59   ·   2 KB")}));
        QCOMPARE(heights, (QList<int>{48, 48}));
        QVERIFY(openEnabled);
        const QString cached = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/GoogleDriveCache/chosenFile00_bilancio.txt");
        QCOMPARE(w.opened, QStringList{cached});
        QCOMPARE(answerer.last().text, QStringLiteral("Il formato del documento non può essere aperto."));
        QCOMPARE(answerer.last().title, QStringLiteral("Google Drive"));
        QCOMPARE(answerer.count(), 2);

        // Double-clicking a row opens it too.
        w.openResult = true;
        // Starts the count again, so that the final check covers only the dialogs of the second
        // round.
        answerer.clear();
        answerer.answerWith([](QWidget* dialog) {
            auto* list = dialog->findChild<QListWidget*>(QStringLiteral("googleDriveFileList"));
            list->setCurrentRow(0);
            // Emits the signal directly, so the Open button takes no part in this choice.
            emit list->itemDoubleClicked(list->item(0));
        });
        w.action("googleDriveOpenAction")->trigger();
        // The list of opened paths still holds the refused file from the first round, hence 2.
        QTRY_COMPARE(w.opened.size(), 2);
        QVERIFY(w.opened.last().endsWith(QLatin1String("/tinyFile0001_vuoto.txt")));
        QCOMPARE(w.status(), QStringLiteral("vuoto.txt aperto da Google Drive."));
        QCOMPARE(answerer.count(), 1);
    }

    // The list shows a placeholder row in place of files. Double-clicking that row closes the
    // dialog as accepted, and still nothing may be downloaded or reported.
    void emptyDriveOffersNothingToOpen()
    {
        f.storeConnectedAccount();
        TestWindow w;
        DialogAnswerer answerer;
        QStringList items;
        bool openEnabled = true;
        // Neither Accepted (1) nor Rejected (0), so the wait below ends only when the dialog has
        // really finished.
        int result = -1;
        answerer.answerWith([&](QWidget* dialog) {
            auto* list = dialog->findChild<QListWidget*>(QStringLiteral("googleDriveFileList"));
            for (int i = 0; i < list->count(); ++i)
                items << list->item(i)->text();
            openEnabled = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->isEnabled();
            connect(qobject_cast<QDialog*>(dialog), &QDialog::finished, dialog, [&result](int r) { result = r; });
            list->setCurrentRow(0);
            emit list->itemDoubleClicked(list->item(0));
        });
        QSignalSpy finished(f.client, &GoogleDriveClient::operationFinished);
        w.action("googleDriveOpenAction")->trigger();
        QTRY_COMPARE(result, int(QDialog::Accepted));
        QCOMPARE(items, QStringList{QStringLiteral("Nessun documento disponibile")});
        QVERIFY(!openEnabled);
        // Gives already queued events a chance to run, so that a download started late would be
        // counted.
        QTest::qWait(0);
        QCOMPARE(f.fake->requestsTo(QStringLiteral("download")).size(), 0);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(answerer.count(), 1);
        QVERIFY(w.opened.isEmpty());
    }

    // Opening needs a fresh access token first. When the renewal is refused, the user should get
    // one box with the server's reason and not a second one for the listing that could not take
    // place.
    void failedRenewalIsToldOnceAsTheReason()
    {
        f.storeConnectedAccount();
        f.fake->refreshToken = QStringLiteral("revoked");  // the stored one is refused
        TestWindow w;
        DialogAnswerer answerer;
        w.action("googleDriveOpenAction")->trigger();
        QVERIFY(answerer.waitForDialogs(1));
        QCOMPARE(answerer.seen().at(0).text, QStringLiteral("Google Drive: Token has been expired or revoked."));
        QTRY_COMPARE(cloudtest::runningReplies(f.client), 0);
        // Waits a little longer after the last reply has ended, so that a second, delayed box
        // would still be counted.
        QTest::qWait(50);
        QCOMPARE(answerer.count(), 1);
    }

    // Follows a slow download until its progress is visible, cancels it, and then checks that no
    // reply, dialog or cached file is left.
    void downloadShowsItsProgressAndCanBeCancelled()
    {
        f.storeConnectedAccount();
        // With the normal 800 ms the download could be over before the progress dialog appears.
        downloadProgressDelayMs() = 0;
        const QString id = QStringLiteral("slowFile0001");
        f.fake->files = {driveFile(id, QStringLiteral("lento.txt"), QByteArray(3000, 's'))};
        FakeGoogleServer::Reply trickle;
        // Same length as the stored file, but sent piece by piece, so the progress can be seen at
        // a value between start and end.
        trickle.body = QByteArray(3000, 's');
        trickle.trickleMs = 20;
        f.fake->queueReply(QStringLiteral("download"), trickle);
        TestWindow w;
        DialogAnswerer answerer;
        answerer.answerWith([](QWidget* dialog) {
            auto* list = dialog->findChild<QListWidget*>(QStringLiteral("googleDriveFileList"));
            list->setCurrentRow(0);
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
        });
        w.action("googleDriveOpenAction")->trigger();

        QProgressDialog* progress = nullptr;
        // The dialog appears at some later time, so each attempt searches again and stores what it
        // finds. A value above 0 shows that data has been received before the cancel.
        QTRY_VERIFY((progress = w.window->findChild<QProgressDialog*>(QStringLiteral("googleDriveDownloadProgress")))
                    && progress->isVisible() && progress->value() > 0);
        QCOMPARE(progress->labelText(), QStringLiteral("Download di lento.txt da Google Drive…"));
        // The range is a fixed 1000 steps and not the file's 3000 bytes.
        QCOMPARE(progress->maximum(), 1000);
        QPushButton* cancel = progress->findChild<QPushButton*>();
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("Annulla"));
        cancel->click();

        QTRY_COMPARE(w.status(), GoogleDriveClient::cancelledDownloadText());
        QVERIFY(!w.window->findChild<QProgressDialog*>(QStringLiteral("googleDriveDownloadProgress")));
        QTRY_COMPARE(cloudtest::runningReplies(f.client), 0);
        QVERIFY(w.opened.isEmpty());
        QCOMPARE(answerer.count(), 1);  // the browser only: a cancel is no failure
        const QString cacheFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/GoogleDriveCache");
        // The pattern takes in any name starting with the id, hidden files included, so a partly
        // written file under a temporary name would also be found.
        QCOMPARE(QDir(cacheFolder).entryList({id + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System),
                 QStringList());
    }

    // The answer to the listing arrives after the window and its providers are gone. It has to be
    // dropped without opening a dialog.
    void closingTheWindowDuringAListingIsSafe()
    {
        f.storeConnectedAccount();
        f.fake->files = {driveFile(QStringLiteral("someFile0001"), QStringLiteral("a.txt"), "a")};
        FakeGoogleServer::Reply late;
        late.delayMs = 200;
        late.body = "{\"files\":[{\"id\":\"someFile0001\",\"name\":\"a.txt\",\"size\":\"1\"}]}";
        f.fake->queueReply(QStringLiteral("list"), late);
        auto w = std::make_unique<TestWindow>();
        DialogAnswerer answerer;
        bool listed = false;
        // Remembers that the list route was reached at least once; requests to other routes do not
        // reset it.
        connect(f.fake.get(), &FakeGoogleServer::requestHandled, this,
                [&listed](const QString& route) { listed = listed || route == QLatin1String("list"); });
        w->action("googleDriveOpenAction")->trigger();
        // Destroys the whole TestWindow, so a late call to one of its providers would reach a dead
        // object.
        w.reset();
        QTRY_VERIFY(listed);
        QTRY_COMPARE(cloudtest::runningReplies(f.client), 0);
        // Runs what the finished reply may have queued before the absence of dialogs is checked.
        QCoreApplication::processEvents();
        QCOMPARE(answerer.count(), 0);
    }

    // Sizes are divided by 1024 and rounded down, with a minimum of 1: 2047 gives 1 and 2048 gives
    // 2. There is no larger unit, so 1048576 bytes appear as 1024 KB.
    void browserRowText_data()
    {
        QTest::addColumn<QString>("modified");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty file") << "2024-03-05T10:20:30.000Z" << qint64(0) << "f\n05/03/2024 10:20   ·   1 KB";
        QTest::newRow("just under 2 KB") << "2024-03-05T10:20:30Z" << qint64(2047) << "f\n05/03/2024 10:20   ·   1 KB";
        QTest::newRow("2 KB") << "2024-03-05T10:20:30Z" << qint64(2048) << "f\n05/03/2024 10:20   ·   2 KB";
        QTest::newRow("1 MB") << "2024-03-05T10:20:30Z" << qint64(1048576) << "f\n05/03/2024 10:20   ·   1024 KB";
        // Converted to local time, which is UTC here: 10:20 at +02:00 becomes 08:20.
        QTest::newRow("time with an offset") << "2024-03-05T10:20:30+02:00" << qint64(5000)
                                             << "f\n05/03/2024 08:20   ·   4 KB";
        // An unreadable time leaves the date blank but keeps the separator and the size, so the
        // row can still be used.
        QTest::newRow("time that cannot be read") << "ieri" << qint64(4096) << "f\n   ·   4 KB";
    }

    void browserRowText()
    {
        QFETCH(QString, modified);
        QFETCH(qint64, size);
        QFETCH(QString, text);
        GoogleDriveFile file;
        file.name = QStringLiteral("f");
        file.modifiedTime = modified;
        file.size = size;
        QCOMPARE(driveFileItemText(file), text);
    }

    // Only the first row yields a picture; the other three have to fall back to the drawn letter
    // badge.
    void accountBadge_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("picture");
        QTest::newRow("picture") << png(QSize(40, 20), QColor(200, 30, 40)) << true;
        QTest::newRow("none") << QByteArray() << false;
        // Begins like a PNG but cannot be decoded, so looking at the first bytes alone would not
        // be enough.
        QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\nnot really") << false;
        // A valid image that is refused for its width of 5000 pixels, although it holds very
        // little data.
        QTest::newRow("absurd dimensions") << png(QSize(5000, 1), QColor(200, 30, 40)) << false;
    }

    // Either kind of badge is round, so opposite corners must be transparent. The remaining checks
    // differ by kind.
    void accountBadge()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, picture);
        const QIcon icon = accountIcon(data);
        QCOMPARE(icon.pixmap(64, 64).size(), QSize(64, 64));
        QCOMPARE(iconPixel(icon, 0, 0).alpha(), 0);
        QCOMPARE(iconPixel(icon, 63, 63).alpha(), 0);
        if (picture) {
            QVERIFY(near(iconPixel(icon, 32, 32), QColor(200, 30, 40)));
            // The 40 by 20 picture must be enlarged to cover the circle and cropped at the sides.
            // Fitted by width it would be 64 by 32, covering only rows 16 to 47, and row 2 would
            // be empty.
            QVERIFY(near(iconPixel(icon, 32, 2), QColor(200, 30, 40)));  // the picture fills the circle
        } else {
            QVERIFY(near(iconPixel(icon, 32, 6), QColor(QStringLiteral("#4285f4"))));
            QCOMPARE(iconPixel(icon, 32, 0).alpha(), 0);  // the disc is inset
            QImage image = icon.pixmap(64, 64).toImage();
            int white = 0;
            // Looks at the middle 24 by 24 pixels, 576 in all, and asks for more than 40 white
            // ones. That shows a letter without depending on the exact shape the font gives it.
            for (int y = 20; y < 44; ++y)
                for (int x = 20; x < 44; ++x)
                    white += near(image.pixelColor(x, y), Qt::white) ? 1 : 0;
            QVERIFY2(white > 40, "the letter is drawn");
        }
    }

    // Takes a document from Drive through the cache into a real suite window and back. The menu
    // belongs to the TestWindow, while the suite window only receives the path.
    void opensADriveLayoutDocumentInTheSuiteWindow()
    {
        f.storeConnectedAccount();
        const QByteArray layout = "<!--CORVALA_LAYOUT:{\"paperFormat\":\"A4\"}-->\n"
                                  "<html><body><p>Relazione trimestrale</p></body></html>";
        f.fake->files = {driveFile(QStringLiteral("layoutDoc0001"), QStringLiteral("relazione.cvl"), layout)};
        // Declared before the TestWindow whose openWith refers to it, so it outlives that
        // reference.
        SuiteWindow suite(SuiteMode::Zuzadivovero);
        TestWindow w;
        w.openWith = [&suite](const QString& path) { return suite.openFile(path); };
        DialogAnswerer answerer;
        answerer.answerWith([](QWidget* dialog) {
            dialog->findChild<QListWidget*>(QStringLiteral("googleDriveFileList"))->setCurrentRow(0);
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
        });
        w.action("googleDriveOpenAction")->trigger();
        QTRY_COMPARE(w.opened.size(), 1);
        QCOMPARE(answerer.count(), 1);  // the browser only: the document opened
        const QString cached = w.opened.first();
        QVERIFY(cached.endsWith(QLatin1String("/GoogleDriveCache/layoutDoc000_relazione.cvl")));
        auto* tabs = suite.findChild<QTabWidget*>();
        QCOMPARE(suite.pathFor(tabs->currentIndex()), cached);
        QVERIFY(suite.textEditor()->toPlainText().contains(QLatin1String("Relazione trimestrale")));
        // The Drive id is stored in the settings under the cached path. This link is what lets a
        // later save find the file it came from.
        QCOMPARE(cloudtest::settingsString(cloudtest::fileKey(cached, QStringLiteral("id"))),
                 QStringLiteral("layoutDoc0001"));

        // Saved back to Drive, the same Drive file is updated.
        w.path = cached;
        w.action("googleDriveSaveAction")->trigger();
        QTRY_COMPARE(f.fake->requestsTo(QStringLiteral("patch")).size(), 1);
        // The id in the path shows that the existing file is updated; a separate upload would
        // leave a second copy on Drive.
        QCOMPARE(f.fake->requestsTo(QStringLiteral("patch")).first().path,
                 QStringLiteral("/upload/drive/v3/files/layoutDoc0001"));
    }
};

CORVALA_TEST_MAIN(TestGoogleCloudMenu)
#include "tst_googlecloudmenu.moc"
