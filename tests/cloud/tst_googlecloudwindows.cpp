// The Cloud menu as the suite's own windows install it: the text editor
// window and the suite window in its three modes, against the loopback
// stand-in.

#include "editorwindow/mainwindow.h"
#include "suite/suitewindow.h"
#include "tests/cloud/cloudtestsupport.h"
#include "tests/support/dialoganswerer.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>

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
    }
};

CORVALA_TEST_MAIN(TestGoogleCloudWindows)
#include "tst_googlecloudwindows.moc"
