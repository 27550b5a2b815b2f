// The Cloud menu as the suite's own windows install it: the text editor
// window and the suite window in its three modes, against the loopback
// stand-in.

#include "app/localization.h"
#include "editing/editor.h"
#include "editorwindow/mainwindow.h"
#include "suite/suitewindow.h"
#include "tests/cloud/cloudtestsupport.h"
#include "tests/support/dialoganswerer.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>

#include <memory>

using corvala::test::DialogAnswerer;

namespace {

// Which window to build: -1 the text editor window, else a SuiteMode.
std::unique_ptr<QMainWindow> makeWindow(int kind)
{
    if (kind < 0)
        return std::make_unique<MainWindow>(nullptr, true);
    return std::make_unique<SuiteWindow>(SuiteMode(kind));
}

QString currentPath(QMainWindow* window)
{
    auto* tabs = window->findChild<QTabWidget*>();
    if (!tabs || tabs->currentIndex() < 0)
        return QString();
    if (auto* editor = dynamic_cast<MainWindow*>(window))
        return editor->documentPath(tabs->currentIndex());
    return static_cast<SuiteWindow*>(window)->pathFor(tabs->currentIndex());
}

QAction* action(QMainWindow* window, const char* name)
{
    return window->findChild<QAction*>(QLatin1String(name));
}

// A window of that kind holding one untitled document.
std::unique_ptr<QMainWindow> makeUntitled(int kind)
{
    std::unique_ptr<QMainWindow> window = makeWindow(kind);
    if (auto* editor = dynamic_cast<MainWindow*>(window.get()))
        editor->newDocument();
    return window;
}

// Leaves a change in the window's current document: words in the text
// editors, a template's shapes in a diagram.
void editDocument(QMainWindow* window, const QString& words)
{
    if (auto* editor = dynamic_cast<MainWindow*>(window)) {
        editor->currentEditor()->insertPlainText(words);
        return;
    }
    auto* suite = static_cast<SuiteWindow*>(window);
    if (suite->suiteMode() == SuiteMode::Ideaweb)
        action(window, "template_flow")->trigger();
    else
        suite->textEditor()->insertPlainText(words);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The four document windows and the name typed into each one's save dialog.
void addWindowRows()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::newRow("text editor") << -1 << "appunti.txt";
    QTest::newRow("Ideaweb") << int(SuiteMode::Ideaweb) << "mappa.cvd";
    QTest::newRow("Zuzadivovero") << int(SuiteMode::Zuzadivovero) << "relazione.cvl";
    QTest::newRow("Math") << int(SuiteMode::Math) << "formule.cvx";
}

// Waits until every window has handled the client's next outcome (a spy
// made after the windows runs after their handlers).
bool waitForOutcome(QSignalSpy& spy, int count)
{
    return QTest::qWaitFor([&] { return spy.count() >= count; }, 10000);
}

// Resizes a shown window and waits until its menu bar has followed.
bool resizeTo(QMainWindow* window, int width)
{
    window->resize(width, 600);
    return QTest::qWaitFor([window, width] { return window->menuBar()->width() == width; }, 5000);
}

// Every visible menu of the bar has its own place, left of the corner
// widget, and none went into the bar's overflow button.
bool menusFit(QMainWindow* window)
{
    QMenuBar* bar = window->menuBar();
    auto* overflow = bar->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
    if (!overflow || overflow->isVisible())
        return false;
    QWidget* corner = bar->cornerWidget(Qt::TopRightCorner);
    const int limit = corner && corner->isVisible() ? corner->geometry().left() : bar->width();
    const QList<QAction*> actions = bar->actions();
    for (QAction* a : actions) {
        if (a->isVisible() && bar->actionGeometry(a).right() >= limit)
            return false;
    }
    return true;
}

QStringList menuTitles(QMainWindow* window)
{
    QStringList titles;
    for (QAction* a : window->menuBar()->actions())
        titles << a->text();
    return titles;
}

} // namespace

class TestGoogleCloudWindows : public QObject
{
    Q_OBJECT

private:
    cloudtest::CloudFixture f;

private slots:
    void initTestCase() { cloudtest::CloudFixture::setUpProcess(); }
    void init() { f.reset(); }

    void everyDocumentWindowShowsTheOneAccount()
    {
        std::vector<std::unique_ptr<QMainWindow>> windows;
        for (int kind : {-1, 0, 1, 2})
            windows.push_back(makeWindow(kind));
        for (const auto& w : windows) {
            const QStringList titles = menuTitles(w.get());
            const int cloud = titles.indexOf(QStringLiteral("&Cloud"));
            QVERIFY2(cloud >= 0 && titles.value(cloud + 1) == QLatin1String("&Finestra"), qPrintable(titles.join(' ')));
            const QList<QAction*> file = w->menuBar()->actions().first()->menu()->actions();
            QCOMPARE(file.at(file.size() - 2)->objectName(), QStringLiteral("googleDriveOpenAction"));
            QCOMPARE(file.last()->objectName(), QStringLiteral("googleDriveSaveAction"));
            QVERIFY(w->findChild<QWidget*>(QStringLiteral("googleDriveAccountWidget"))->isHidden());
        }

        cloudtest::storeCredentials(f.fake->clientId, QString());
        windows.front()->findChild<QAction*>(QStringLiteral("googleDriveConnectAction"))->trigger();
        QTRY_VERIFY(f.client->isConnected());
        for (const auto& w : windows) {
            // The account's name and picture arrive after the tokens.
            QTRY_VERIFY(!w->findChild<QWidget*>(QStringLiteral("googleDriveAccountWidget"))->isHidden());
            QVERIFY(w->findChild<QAction*>(QStringLiteral("googleDriveOpenAction"))->isEnabled());
            QTRY_COMPARE(w->findChild<QAction*>(QStringLiteral("googleDriveConnectAction"))->text(),
                         QStringLiteral("Google Drive: ada@example.com"));
        }
        windows.back()->findChild<QAction*>(QStringLiteral("googleDriveDisconnectAction"))->trigger();
        for (const auto& w : windows)
            QVERIFY(w->findChild<QWidget*>(QStringLiteral("googleDriveAccountWidget"))->isHidden());
    }

    void opensADriveFileInEachWindow_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text editor") << -1 << "appunti.txt" << QByteArray("testo semplice\n");
        QTest::newRow("Ideaweb") << int(SuiteMode::Ideaweb) << "mappa.cvd" << QByteArray("{}");
        QTest::newRow("Zuzadivovero") << int(SuiteMode::Zuzadivovero) << "relazione.cvl"
                                      << QByteArray("<!--CORVALA_LAYOUT:{}-->\n<html><body><p>Relazione</p></body></html>");
        QTest::newRow("Math") << int(SuiteMode::Math) << "formule.cvx"
                              << QByteArray("<html><body><p>x = 1</p></body></html>");
    }

    void opensADriveFileInEachWindow()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(QByteArray, content);

        f.storeConnectedAccount();
        FakeGoogleServer::DriveFile file;
        file.id = QStringLiteral("driveFile0001");
        file.name = name;
        file.data = content;
        f.fake->files = {file};
        const std::unique_ptr<QMainWindow> window = makeWindow(kind);
        DialogAnswerer answerer;
        answerer.answerWith([](QWidget* dialog) {
            dialog->findChild<QListWidget*>(QStringLiteral("googleDriveFileList"))->setCurrentRow(0);
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
        });
        window->findChild<QAction*>(QStringLiteral("googleDriveOpenAction"))->trigger();
        QTRY_VERIFY(currentPath(window.get()).endsWith(QStringLiteral("/GoogleDriveCache/driveFile000_") + name));
        QCOMPARE(answerer.count(), 1);  // the browser, and no failure

        // Changed and synchronised, it goes back into the Drive file it came from.
        const QString cached = currentPath(window.get());
        QSignalSpy finished(f.client, &GoogleDriveClient::operationFinished);
        editDocument(window.get(), QStringLiteral("aggiunta"));
        action(window.get(), "googleDriveSyncAction")->trigger();
        QVERIFY(waitForOutcome(finished, 1));
        QCOMPARE(finished.last().at(0).toBool(), true);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(f.fake->requestsTo(QStringLiteral("upload")).size(), 0);
        const QList<FakeGoogleServer::Request> updates = f.fake->requestsTo(QStringLiteral("patch"));
        QCOMPARE(updates.size(), 1);
        QCOMPARE(updates.first().path, QStringLiteral("/upload/drive/v3/files/driveFile0001"));
        QCOMPARE(f.fake->files.size(), 1);
        QVERIFY(f.fake->files.first().data != content);
        QCOMPARE(f.fake->files.first().data, fileBytes(cached));
    }

    // An untitled document goes through the window's own save, named in its
    // save dialog, then to Drive; later saves and syncs update that Drive file.
    void savesAnUntitledDocumentAndUpdatesItsDriveFile_data() { addWindowRows(); }

    void savesAnUntitledDocumentAndUpdatesItsDriveFile()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);

        f.storeConnectedAccount();
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        const std::unique_ptr<QMainWindow> window = makeUntitled(kind);
        QSignalSpy finished(f.client, &GoogleDriveClient::operationFinished);
        DialogAnswerer answerer;
        answerer.answerWith(DialogAnswerer::chooseFile(path));

        editDocument(window.get(), QStringLiteral("prima stesura"));
        action(window.get(), "googleDriveSaveAction")->trigger();
        QVERIFY(waitForOutcome(finished, 1));
        QCOMPARE(finished.last().at(1).toString(), QStringLiteral("%1 salvato su Google Drive.").arg(name));
        QCOMPARE(finished.last().at(0).toBool(), true);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().className, QStringLiteral("QFileDialog"));
        QCOMPARE(currentPath(window.get()), path);
        QCOMPARE(f.fake->requestsTo(QStringLiteral("upload")).size(), 1);
        QCOMPARE(f.fake->files.size(), 1);
        const QString id = f.fake->files.first().id;
        QCOMPARE(f.fake->files.first().name, name);
        QCOMPARE(cloudtest::settingsString(cloudtest::fileKey(path, QStringLiteral("id"))), id);
        QByteArray uploaded = f.fake->files.first().data;
        QCOMPARE(uploaded, fileBytes(path));
        if (kind != int(SuiteMode::Ideaweb))
            QVERIFY2(uploaded.contains("prima stesura"), uploaded.constData());

        // Saved again and then synchronised: written to disk without a
        // dialog, and the same Drive file takes the new content each time.
        int outcomes = 1;
        for (const char* command : {"googleDriveSaveAction", "googleDriveSyncAction"}) {
            editDocument(window.get(), QStringLiteral(" ritocco"));
            action(window.get(), command)->trigger();
            QVERIFY(waitForOutcome(finished, ++outcomes));
            QCOMPARE(finished.last().at(0).toBool(), true);
            QCOMPARE(answerer.count(), 1);
            QCOMPARE(f.fake->files.size(), 1);
            QCOMPARE(f.fake->requestsTo(QStringLiteral("upload")).size(), 1);
            const QList<FakeGoogleServer::Request> updates = f.fake->requestsTo(QStringLiteral("patch"));
            QCOMPARE(updates.size(), outcomes - 1);
            QCOMPARE(updates.last().path, QStringLiteral("/upload/drive/v3/files/") + id);
            QVERIFY2(f.fake->files.first().data != uploaded, command);
            uploaded = f.fake->files.first().data;
            QCOMPARE(uploaded, fileBytes(path));
            QCOMPARE(cloudtest::settingsString(cloudtest::fileKey(path, QStringLiteral("id"))), id);
        }
        QVERIFY2(f.fake->problems.isEmpty(), qPrintable(f.fake->problems.join(QLatin1Char('\n'))));
    }

    // Cancelling the save dialog ends the command: no request, no file, no box.
    void cancelledSaveUploadsNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("command");
        for (int kind : {-1, 0, 1, 2}) {
            for (const char* command : {"googleDriveSaveAction", "googleDriveSyncAction"})
                QTest::addRow("%s, %s", kind < 0 ? "text editor" : qPrintable(suiteApplicationName(SuiteMode(kind))),
                              command)
                    << kind << QByteArray(command);
        }
    }

    void cancelledSaveUploadsNothing()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, command);

        f.storeConnectedAccount();
        const std::unique_ptr<QMainWindow> window = makeUntitled(kind);
        editDocument(window.get(), QStringLiteral("bozza"));
        QSignalSpy started(f.client, &GoogleDriveClient::operationStarted);
        QSignalSpy finished(f.client, &GoogleDriveClient::operationFinished);
        DialogAnswerer answerer;
        answerer.answerWith([](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); });
        action(window.get(), command.constData())->trigger();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().className, QStringLiteral("QFileDialog"));
        // An upload would have asked for a token at once.
        QCOMPARE(cloudtest::runningReplies(f.client), 0);
        QVERIFY(currentPath(window.get()).isEmpty());
        QCOMPARE(started.count(), 0);
        QCOMPARE(finished.count(), 0);
    }

    // With every document window open, a refused upload is told once, in
    // the window it was started from; the others only show the status.
    void failedUploadIsToldOnceInItsWindow_data() { addWindowRows(); }

    void failedUploadIsToldOnceInItsWindow()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);

        f.storeConnectedAccount();
        QTemporaryDir dir;
        std::vector<std::unique_ptr<QMainWindow>> windows;
        QMainWindow* starter = nullptr;
        for (int k : {-1, 0, 1, 2}) {
            windows.push_back(makeUntitled(k));
            windows.back()->show();
            if (k == kind)
                starter = windows.back().get();
        }
        // Another window is the active one when the answer comes.
        QMainWindow* other = windows.at(kind == 2 ? 0 : 3).get();
        FakeGoogleServer::Reply failed;
        failed.status = 500;
        failed.body = "{\"error\":{\"message\":\"Backend Error\"}}";
        f.fake->queueReply(QStringLiteral("upload"), failed);
        QSignalSpy finished(f.client, &GoogleDriveClient::operationFinished);
        DialogAnswerer answerer;
        answerer.answerWith(DialogAnswerer::chooseFile(dir.filePath(name)));
        QWidget* boxParent = nullptr;
        answerer.answerWith([&boxParent](QWidget* box) {
            boxParent = box->parentWidget();
            qobject_cast<QDialog*>(box)->reject();
        });

        action(starter, "googleDriveSaveAction")->trigger();
        other->activateWindow();
        QVERIFY(waitForOutcome(finished, 1));
        QCOMPARE(finished.last().at(0).toBool(), false);
        // Every window's box would have been answered before the spy heard.
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(answerer.last().title, QStringLiteral("Google Drive"));
        QCOMPARE(answerer.last().text, QStringLiteral("Google Drive: Backend Error"));
        QCOMPARE(answerer.last().icon, QMessageBox::Warning);
        QCOMPARE(boxParent, starter);
        for (const auto& w : windows)
            QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("Google Drive: Backend Error"));
        QVERIFY(f.fake->files.isEmpty());
        QVERIFY(QFileInfo::exists(dir.filePath(name)));  // the local save stands
    }

    // The account badge never pushes a menu into the bar's overflow button:
    // where its label would crowd the menus, the picture is shown alone.
    void badgeLeavesEveryMenuInTheBar_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("english");
        for (bool english : {false, true}) {
            for (int kind : {-1, 0, 1, 2})
                QTest::addRow("%s, %s", kind < 0 ? "text editor" : qPrintable(suiteApplicationName(SuiteMode(kind))),
                              english ? "English" : "Italian")
                    << kind << english;
        }
    }

    void badgeLeavesEveryMenuInTheBar()
    {
        QFETCH(int, kind);
        QFETCH(bool, english);

        CorvTranslator translator;
        if (english)
            qApp->installTranslator(&translator);
        const auto removeTranslator = qScopeGuard([&translator] { qApp->removeTranslator(&translator); });
        const std::unique_ptr<QMainWindow> window = makeWindow(kind);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* badge = window->findChild<QWidget*>(QStringLiteral("googleDriveAccountWidget"));
        auto* label = window->findChild<QLabel*>(QStringLiteral("googleDriveConnectedLabel"));
        auto* picture = window->findChild<QToolButton*>(QStringLiteral("googleDriveAvatar"));
        QVERIFY(resizeTo(window.get(), 1000));
        QVERIFY(badge->isHidden());
        QVERIFY2(menusFit(window.get()), qPrintable(menuTitles(window.get()).join(' ')));

        f.connectAccount();
        QVERIFY(badge->isVisible());
        QVERIFY(picture->isVisible());
        QVERIFY2(menusFit(window.get()), qPrintable(menuTitles(window.get()).join(' ')));

        // The label comes back once there is room for it beside the menus,
        // and at the narrowest such widths it still crowds none out.
        int narrow = 500;
        int wide = 1600;
        QVERIFY(resizeTo(window.get(), wide));
        QVERIFY(label->isVisible());
        QVERIFY(resizeTo(window.get(), narrow));
        QVERIFY(!label->isVisible());
        QVERIFY(picture->isVisible());
        while (wide - narrow > 1) {
            const int middle = (narrow + wide) / 2;
            QVERIFY(resizeTo(window.get(), middle));
            (label->isVisible() ? wide : narrow) = middle;
        }
        for (int width = wide; width < wide + 4; ++width) {
            QVERIFY(resizeTo(window.get(), width));
            QVERIFY(label->isVisible());
            QVERIFY2(menusFit(window.get()), qPrintable(QString::number(width)));
        }

        // Made narrow while connected, widened while disconnected: the
        // next connection shows the label again.
        QVERIFY(resizeTo(window.get(), narrow));
        f.client->disconnectAccount();
        QVERIFY(badge->isHidden());
        QVERIFY(resizeTo(window.get(), 1000));
        QVERIFY(menusFit(window.get()));
        QVERIFY(resizeTo(window.get(), wide + 50));
        f.connectAccount();
        QVERIFY(label->isVisible());
        QVERIFY(menusFit(window.get()));
    }
};

CORVALA_TEST_MAIN(TestGoogleCloudWindows)
#include "tst_googlecloudwindows.moc"
