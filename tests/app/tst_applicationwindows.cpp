// The launcher and start-up with the real windows of the suite: what each
// window records in the recent list must bring the file back in a window of
// the same kind, and a file that cannot come back leaves no window behind.

#include "app/applicationwindows.h"
#include "app/localization.h"
#include "app/recentfiles.h"
#include "app/startup.h"
#include "app/welcomewindow.h"
#include "editorwindow/mainwindow.h"
#include "photo/corvistawindow.h"
#include "suite/suitewindow.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using corvala::test::DialogAnswerer;

namespace {

// The visible window that serves an application index: the text editor
// window, a suite window of the index's mode, or a photo viewer.
QWidget* visibleWindowOf(const SuiteStartup& startup, int index)
{
    if (index == 0)
        return startup.editorWindow()->isVisible() ? startup.editorWindow() : nullptr;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        if (!w->isVisible())
            continue;
        if (auto* suite = dynamic_cast<SuiteWindow*>(w); suite && index <= 3 && int(suite->suiteMode()) == index - 1)
            return suite;
        if (index == 4 && dynamic_cast<CorvistaWindow*>(w))
            return w;
    }
    return nullptr;
}

int windowsOfSuiteAndPhoto()
{
    int count = 0;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        if (dynamic_cast<SuiteWindow*>(w) || dynamic_cast<CorvistaWindow*>(w))
            ++count;
    }
    return count;
}

int currentTab(QWidget* window)
{
    auto* tabs = qobject_cast<QTabWidget*>(static_cast<QMainWindow*>(window)->centralWidget());
    return tabs ? tabs->currentIndex() : -1;
}

// The file a window shows in front.
QString shownPath(QWidget* window, int index)
{
    if (index == 0) {
        auto* editor = static_cast<MainWindow*>(window);
        return editor->documentPath(currentTab(editor));
    }
    if (index <= 3) {
        auto* suite = static_cast<SuiteWindow*>(window);
        return suite->pathFor(currentTab(suite));
    }
    return window->windowTitle();
}

QListWidgetItem* listedItem(WelcomeWindow* launcher, const QString& path)
{
    launcher->refreshRecentFiles();
    auto* list = launcher->findChild<QListWidget*>(QStringLiteral("recentFilesList"));
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->data(Qt::UserRole).toString() == path)
            return list->item(row);
    }
    return nullptr;
}

// The launcher with its restart replaced: counts the new instances it
// would start and the quits it would ask for.
class RestartCountingLauncher : public WelcomeWindow
{
public:
    int starts = 0;
    int quits = 0;

protected:
    bool startNewInstance(const QString&, const QStringList&) override
    {
        ++starts;
        return true;
    }
    void quitApplication() override { ++quits; }
};

// Types into the editor of each tab of a document window.
void modifyEveryTab(QMainWindow* window, const QString& text)
{
    auto* tabs = qobject_cast<QTabWidget*>(window->centralWidget());
    for (int i = 0; i < tabs->count(); ++i) {
        QWidget* page = tabs->widget(i);
        auto* editor = qobject_cast<QTextEdit*>(page);
        if (!editor)
            editor = page->findChild<QTextEdit*>(QStringLiteral("pageEditor"));
        tabs->setCurrentIndex(i);
        QTest::keyClicks(editor, text);
    }
}

void activate(WelcomeWindow* launcher, QListWidgetItem* item)
{
    auto* list = launcher->findChild<QListWidget*>(QStringLiteral("recentFilesList"));
    list->setCurrentItem(item);
    QTest::keyClick(list, Qt::Key_Return);
}

} // namespace

class TestApplicationWindows : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir files;
    const StartupDelays shortDelays{0, 20};

    bool startUp(SuiteStartup& startup)
    {
        startup.start();
        return QTest::qWaitFor([&] { return startup.launcher()->isVisible(); }, 5000);
    }

    // Opens the application of `index` from its launcher button.
    QWidget* launch(SuiteStartup& startup, int index)
    {
        startup.launcher()->findChild<QPushButton*>(QStringLiteral("suiteButton%1").arg(index))->click();
        QWidget* window = nullptr;
        if (!QTest::qWaitFor([&] { return (window = visibleWindowOf(startup, index)) != nullptr; }, 5000))
            return nullptr;
        return window;
    }

private slots:
    void init()
    {
        corvala::test::clearSettings();
        setSuiteLanguage(QStringLiteral("it"));
    }

    void cleanup()
    {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows) {
            if (dynamic_cast<SuiteWindow*>(w) || dynamic_cast<CorvistaWindow*>(w))
                w->deleteLater();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void savedFilesComeBackInTheirWindow_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("label");
        QTest::newRow("text editor") << 0 << "note.txt" << "Corvala+";
        QTest::newRow("diagram") << 1 << "plan.cvd" << "Ideaweb";
        QTest::newRow("page layout") << 2 << "page.cvl" << "Zuzadivovero";
        QTest::newRow("Math") << 3 << "formula.cvx" << "Math";
        QTest::newRow("photo viewer") << 4 << "photo.png" << "Corvista+";
    }

    void savedFilesComeBackInTheirWindow()
    {
        QFETCH(int, index);
        QFETCH(QString, fileName);
        QFETCH(QString, label);
        const QString path = QDir(files.path()).filePath(QString::number(index) + fileName);

        SuiteStartup startup(applicationWindows(), shortDelays);
        QVERIFY(startUp(startup));
        QPointer<QWidget> window = launch(startup, index);
        QVERIFY(window);

        DialogAnswerer answerer;
        answerer.answerWith(DialogAnswerer::chooseFile(path));
        if (index == 0) {
            auto* editor = static_cast<MainWindow*>(window.data());
            QVERIFY(editor->saveDocument(currentTab(editor), true));
        } else if (index <= 3) {
            auto* suite = static_cast<SuiteWindow*>(window.data());
            QVERIFY(suite->save(currentTab(suite), true));
        } else {
            // The photo viewer records the images it opens.
            QImage image(24, 16, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            QVERIFY(image.save(path));
            QVERIFY(static_cast<CorvistaWindow*>(window.data())->openFile(path));
        }
        QVERIFY(QFileInfo::exists(path));

        // Listed under the application that brings it back.
        QListWidgetItem* item = listedItem(startup.launcher(), path);
        QVERIFY2(item, qPrintable(path));
        QCOMPARE(item->data(Qt::UserRole + 1).toString(), label);
        QCOMPARE(item->text(), QStringLiteral("%1 (%2)\n%3").arg(QFileInfo(path).fileName(), label, path));

        // Closing: the text editor window only hides; the others are deleted.
        QVERIFY(window->close());
        QVERIFY(!window->isVisible());
        if (index == 0) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(window);
        } else {
            QTRY_VERIFY(window.isNull());
        }

        activate(startup.launcher(), listedItem(startup.launcher(), path));
        QVERIFY(!startup.launcher()->isEnabled());
        QWidget* reopened = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (reopened = visibleWindowOf(startup, index)) != nullptr; }, 5000));
        if (index == 4)
            QVERIFY2(shownPath(reopened, index).contains(QFileInfo(path).fileName()), qPrintable(shownPath(reopened, index)));
        else
            QCOMPARE(shownPath(reopened, index), path);
        QVERIFY(startup.launcher()->isEnabled());
        // The save dialog only (the photo viewer asked nothing): nothing went wrong.
        QCOMPARE(answerer.count(), index == 4 ? 0 : 1);
    }

    // "Crea PDF" records the PDF for the page-layout application: picked in
    // the launcher, it opens there in a PDF tab.
    void pdfOfAPageLayoutDocumentOpensInAPdfTab()
    {
        const QString pdf = QDir(files.path()).filePath(QStringLiteral("page.pdf"));
        SuiteStartup startup(applicationWindows(), shortDelays);
        QVERIFY(startUp(startup));
        QPointer<QWidget> window = launch(startup, 2);
        QVERIFY(window);

        DialogAnswerer answerer;
        answerer.answerWith(DialogAnswerer::chooseFile(pdf));
        auto* create = window->findChild<QAction*>(QStringLiteral("pdfCreateAction"));
        QVERIFY(create);
        create->trigger();
        QTRY_VERIFY(QFileInfo(pdf).size() > 0);
        QFile written(pdf);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.read(5) == "%PDF-");
        QListWidgetItem* item = listedItem(startup.launcher(), pdf);
        QVERIFY(item);
        QCOMPARE(item->data(Qt::UserRole + 1).toString(), QStringLiteral("Zuzadivovero"));

        QVERIFY(window->close());
        QTRY_VERIFY(window.isNull());
        QCOMPARE(windowsOfSuiteAndPhoto(), 0);
        answerer.clear();
        activate(startup.launcher(), item);
        QWidget* reopened = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (reopened = visibleWindowOf(startup, 2)) != nullptr; }, 5000));
        auto* suite = static_cast<SuiteWindow*>(reopened);
        QCOMPARE(shownPath(reopened, 2), pdf);
        QVERIFY(suite->pdfView());
        QCOMPARE(answerer.count(), 0);
        QVERIFY(startup.launcher()->isEnabled());
    }

    // A listed file that is gone by the time it is picked: the window that
    // was to show it says so, none stays behind, and the entry leaves the list.
    void missingRecentFileIsToldAndDropped_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("title");
        QTest::newRow("text editor") << "gone.txt" << "Corvala+" << "Apertura fallita";
        QTest::newRow("diagram") << "gone.cvd" << "Ideaweb" << "Apertura fallita";
        QTest::newRow("page layout") << "gone.cvl" << "Zuzadivovero" << "Apertura fallita";
        QTest::newRow("Math") << "gone.cvx" << "Math" << "Apertura fallita";
        QTest::newRow("photo viewer") << "gone.png" << "Corvista+" << "Apertura fallita";
    }

    void missingRecentFileIsToldAndDropped()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, label);
        QFETCH(QString, title);
        const QString path = corvala::test::writeTestFile(files, fileName, "x");
        rememberRecentFile(path, label);

        SuiteStartup startup(applicationWindows(), shortDelays);
        QVERIFY(startUp(startup));
        QVERIFY(listedItem(startup.launcher(), path));
        QVERIFY(QFile::remove(path));

        DialogAnswerer answerer;
        startup.launcher()->openPath(path, label);  // picked just before the list caught up
        QVERIFY(answerer.waitForDialogs(1));
        QCOMPARE(answerer.last().title, title);
        QTRY_COMPARE(windowsOfSuiteAndPhoto(), 0);
        QVERIFY(!startup.editorWindow()->isVisible());
        QVERIFY(!listedItem(startup.launcher(), path));
        QVERIFY(startup.launcher()->isEnabled());
    }

    // A change of language with unsaved documents in real windows: every
    // window asks about its own documents; one Cancel keeps that window and
    // its documents and nothing restarts; once all agree, the suite restarts.
    void languageChangeAsksEveryWindow()
    {
        const SuiteWindowFactory windows = applicationWindows();
        std::unique_ptr<QWidget> editorWindow(windows.createEditorWindow());
        auto* editor = static_cast<MainWindow*>(editorWindow.get());
        editor->newDocument();
        editor->show();
        QPointer<SuiteWindow> pages = static_cast<SuiteWindow*>(windows.createWindow(2));
        pages->setAttribute(Qt::WA_DeleteOnClose);
        pages->newDocument();  // two documents: the first and this one
        pages->show();
        modifyEveryTab(editor, QStringLiteral("testo"));
        modifyEveryTab(pages, QStringLiteral("pagina"));

        RestartCountingLauncher launcher;
        launcher.show();
        auto* combo = launcher.findChild<QComboBox*>(QStringLiteral("suiteLanguageCombo"));

        // Yes to the restart, then Cancel to the first save question.
        DialogAnswerer answerer;
        answerer.answer(QMessageBox::Yes);
        answerer.answer(QMessageBox::Cancel);
        combo->setCurrentIndex(1);
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(launcher.starts, 0);
        QCOMPARE(launcher.quits, 0);
        QVERIFY(pages && editor);
        const bool pagesAsked = answerer.last().title == QStringLiteral("Modifiche non salvate");
        QVERIFY(pagesAsked ? pages->isVisible() : editor->isVisible());
        auto* pageTabs = qobject_cast<QTabWidget*>(pages->centralWidget());
        QCOMPARE(pageTabs->count(), 2);
        for (int i = 0; i < pageTabs->count(); ++i)
            QVERIFY(pageTabs->tabText(i).endsWith(QStringLiteral(" *")));
        QVERIFY(qobject_cast<QTabWidget*>(editor->centralWidget())->tabText(0).endsWith(QStringLiteral(" *")));

        // Yes again, and Discard to every question: three documents, then
        // the restart.
        pages->show();
        editor->show();
        answerer.clear();
        answerer.answer(QMessageBox::Yes);
        for (int i = 0; i < 3; ++i)
            answerer.answer(QMessageBox::Discard);
        combo->setCurrentIndex(0);
        QCOMPARE(answerer.count(), 4);
        QCOMPARE(launcher.starts, 1);
        QCOMPARE(launcher.quits, 1);
        QVERIFY(!editor->isVisible());
        QCOMPARE(qobject_cast<QTabWidget*>(editor->centralWidget())->count(), 1);  // hidden, kept
        QTRY_VERIFY(pages.isNull());
    }
};

CORVALA_TEST_MAIN(TestApplicationWindows)
#include "tst_applicationwindows.moc"
