/*
 * Drives the start-up sequence with fake windows and checks the order in which things happen. Each
 * test passes the factory from fakeWindows to a SuiteStartup; the factory's functions and the fake
 * windows write lines to one shared journal, which the test compares with the expected sequence.
 * Many lines also record whether the launcher was enabled and how many splashes were visible at
 * that moment. Most tests call startUp first, because the launcher pointer behind those lines is
 * set there. The remaining tests cover the choice of application by label and the interface
 * language.
 */
#include "app/localization.h"
#include "app/recentfiles.h"
#include "app/startup.h"
#include "app/welcomewindow.h"
#include "tests/support/testenvironment.h"

#include <QDialogButtonBox>
#include <QLibraryInfo>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSplashScreen>
#include <QTemporaryDir>
#include <QtTest/QtTest>

namespace {

// What the fake windows saw, in order.
struct Journal
{
    QStringList events;
    void add(const QString& e) { events.append(e); }
};

// A window that notes when it is shown.
class FakeWindow : public QWidget
{
public:
    FakeWindow(Journal& journal, const QString& name)
        : journal(journal)
        , name(name)
    {
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        // Noted on every show event, so a window shown twice would leave two lines and break the
        // comparison.
        journal.add(name + " shown");
        QWidget::showEvent(event);
    }

private:
    // Belongs to the test object, which outlives the windows, so a window may still write to it
    // late in a test.
    Journal& journal;
    QString name;
};

// Looks through all top-level widgets, because a launch hands its splash to nobody. Hidden
// splashes that have not been deleted yet are left out, so the count means what the user sees.
QList<QSplashScreen*> visibleSplashes()
{
    QList<QSplashScreen*> result;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        if (auto* s = qobject_cast<QSplashScreen*>(w); s && s->isVisible())
            result.append(s);
    }
    return result;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private:
    Journal journal;
    // The start-up code deletes a window whose file fails to open, and others delete themselves on
    // closing. QPointer turns null in those cases, so the tests can detect it and cleanup cannot
    // delete twice. The editor window is not listed here.
    QList<QPointer<QWidget>> created;
    bool editorOpens = true;
    bool windowOpens = true;
    // Milliseconds for the start splash, then for the splash of a launch. They are short to keep
    // the tests quick; tests that examine timing pass their own.
    StartupDelays shortDelays{40, 60};
    // Refers to the launcher of the SuiteStartup local to the running test, so it is reset before
    // the next one.
    WelcomeWindow* launcher = nullptr;

    // The state of the launch at the moment a window is opened.
    QString launchState() const
    {
        // Gives, for example, "launcher enabled, 0 splash". Without a launcher the text says
        // disabled.
        return QStringLiteral("launcher %1, %2 splash")
            .arg(launcher && launcher->isEnabled() ? "enabled" : "disabled")
            .arg(visibleSplashes().size());
    }

    SuiteWindowFactory fakeWindows()
    {
        // The lambdas keep a pointer to the test object and read editorOpens and windowOpens when
        // called, so a test can set the outcome before or after building the factory.
        SuiteWindowFactory f;
        f.createEditorWindow = [this] { return new FakeWindow(journal, QStringLiteral("editor")); };
        f.newEditorDocument = [this](QWidget*) { journal.add("new document, " + launchState()); };
        f.openEditorFile = [this](QWidget*, const QString& path) {
            journal.add("editor opens " + QFileInfo(path).fileName() + ", " + launchState());
            return editorOpens;
        };
        f.createWindow = [this](int index) {
            auto* w = new FakeWindow(journal, QStringLiteral("window %1").arg(index));
            created.append(w);
            journal.add(QStringLiteral("window %1 created, ").arg(index) + launchState());
            return w;
        };
        f.openInWindow = [this](QWidget* window, int index, const QString& path) {
            // The suffix appears only if the window is already on screen. The expected journals do
            // not contain it, which pins down that a file is opened before its window is shown.
            journal.add(QStringLiteral("window %1 opens %2").arg(index).arg(QFileInfo(path).fileName())
                        + (window->isVisible() ? ", visible" : ""));
            return windowOpens;
        };
        return f;
    }

    // Runs start() and waits for the launcher to appear.
    bool startUp(SuiteStartup& startup)
    {
        // The event loop has to run for the splash time to pass; qWaitFor does that and returns
        // false if the launcher has not appeared within two seconds.
        startup.start();
        launcher = startup.launcher();
        return QTest::qWaitFor([&] { return launcher->isVisible(); }, 2000);
    }

private slots:
    void init()
    {
        corvala::test::clearSettings();
        // Sets a known language for every test, because some tests change it and the setting is
        // not tied to a SuiteStartup object.
        setSuiteLanguage(QStringLiteral("it"));
        journal.events.clear();
        created.clear();
        editorOpens = true;
        windowOpens = true;
        launcher = nullptr;
    }

    void cleanup()
    {
        for (const QPointer<QWidget>& w : std::as_const(created))
            delete w.data();
        // Objects released with deleteLater normally go when control returns to the event loop.
        // Forcing it here keeps them from showing up among the top-level widgets of the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void labelChoosesApplication_data()
    {
        // A name may stand anywhere in the label and in any case. When several occur, the lowest
        // index wins and not the first in the text: "Corvista Math Ideaweb" gives 1, although
        // Ideaweb comes last. Without a match the result is 0, the text editor.
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("index");
        QTest::newRow("Ideaweb") << "Ideaweb" << 1;
        QTest::newRow("lower case") << "ideaweb" << 1;
        QTest::newRow("Zuzadivovero") << "Zuzadivovero" << 2;
        QTest::newRow("MATH") << "MATH" << 3;
        QTest::newRow("Math inside") << "Corvala+ Math" << 3;
        QTest::newRow("Corvista+") << "Corvista+" << 4;
        QTest::newRow("Corvala+") << "Corvala+" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("unknown") << "Foglio" << 0;
        QTest::newRow("first in order wins") << "Corvista Math Ideaweb" << 1;
        QTest::newRow("Zuzadivovero before Math") << "math zuzadivovero" << 2;
    }

    void labelChoosesApplication()
    {
        QFETCH(QString, label);
        QFETCH(int, index);
        QCOMPARE(applicationIndexForLabel(label), index);
    }

    void startsWithSplashThenLauncher()
    {
        QTemporaryDir dir;
        const QString earlier = dir.filePath("earlier.txt");
        QFile file(earlier);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Recorded before the start-up object exists, as if by an earlier run, so the launcher has
        // to read it from the settings.
        rememberRecentFile(earlier, QStringLiteral("Corvala+"));

        // Started before the object is built, so the measured time cannot be shorter than the
        // splash's own 300 ms.
        QElapsedTimer sinceStart;
        sinceStart.start();
        SuiteStartup startup(fakeWindows(), StartupDelays{300, 60});
        startup.start();
        QSplashScreen* splash = startup.startSplash();
        QVERIFY(splash->isVisible());
        QVERIFY(splash->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(splash->pixmap().toImage(),
                 renderImage(QStringLiteral(":/brand/splash.svg"), QSize(900, 500)).toImage());
        QVERIFY(!startup.launcher()->isVisible());
        QVERIFY(!startup.editorWindow()->isVisible());

        // A click does not take the splash away.
        QTest::mouseClick(splash, Qt::LeftButton);
        // QSplashScreen hides itself on a mouse press by default, so staying visible is something
        // the start-up code has to bring about.
        QVERIFY(splash->isVisible());

        QTRY_VERIFY_WITH_TIMEOUT(startup.launcher()->isVisible(), 10000);
        // The start splash had its whole time first.
        QVERIFY2(sinceStart.elapsed() >= 300, qPrintable(QString::number(sinceStart.elapsed())));
        QTRY_VERIFY(!splash->isVisible());
        QVERIFY(!startup.editorWindow()->isVisible());
        // Files recorded by an earlier run are listed at first sight.
        auto* list = startup.launcher()->findChild<QListWidget*>(QStringLiteral("recentFilesList"));
        QCOMPARE(list->count(), 1);
        QVERIFY(list->isVisible());
    }

    void launchOrder()
    {
        SuiteStartup startup(fakeWindows(), shortDelays);
        QVERIFY(startUp(startup));

        // The path need not exist, since only the fake functions receive it.
        QVERIFY(startup.openRecentFile(QStringLiteral("/tmp/plan.cvd"), QStringLiteral("Ideaweb")));
        // The call returns while the splash is still up and the launcher is locked. The window
        // comes later from the event loop, which is why this line is first in the journal.
        journal.add("handler returned, " + launchState());
        QList<QSplashScreen*> splashes = visibleSplashes();
        QCOMPARE(splashes.size(), 1);
        QSplashScreen* launchSplash = splashes.first();
        QVERIFY(launchSplash->windowFlags() & Qt::WindowStaysOnTopHint);
        // The splash of the application the label chose.
        QCOMPARE(launchSplash->pixmap().toImage(),
                 renderImage(QStringLiteral(":/brand/splash-ideaweb.svg"), QSize(900, 500)).toImage());
        // Without this, the comparison above would also pass if both pictures rendered alike, for
        // instance both as nothing.
        QVERIFY(launchSplash->pixmap().toImage()
                != renderImage(QStringLiteral(":/brand/splash.svg"), QSize(900, 500)).toImage());
        QTest::mouseClick(launchSplash, Qt::LeftButton);
        QVERIFY(launchSplash->isVisible());

        QTRY_COMPARE(created.size(), 1);
        QTRY_VERIFY(created.first() && created.first()->isVisible());
        // The order matters: the splash is gone and the launcher usable before the window is
        // created, and the file is opened before the window is shown.
        QCOMPARE(journal.events, (QStringList{
                                     "handler returned, launcher disabled, 1 splash",
                                     "window 1 created, launcher enabled, 0 splash",
                                     "window 1 opens plan.cvd",
                                     "window 1 shown",
                                 }));
        QVERIFY(created.first()->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(startup.launcher()->isEnabled());
    }

    void failedOpenDeletesTheWindowUnseen()
    {
        windowOpens = false;
        SuiteStartup startup(fakeWindows(), shortDelays);
        QVERIFY(startUp(startup));

        // True only means that the launch has begun. Whether the file opens is decided after the
        // splash, when the caller has long had its answer.
        QVERIFY(startup.openRecentFile(QStringLiteral("/tmp/gone.jpg"), QStringLiteral("Corvista+")));
        QTRY_COMPARE(created.size(), 1);
        QPointer<QWidget> window = created.first();
        QTRY_VERIFY(window.isNull());
        // There is no "shown" line: the window was deleted without ever appearing.
        QCOMPARE(journal.events, (QStringList{
                                     "window 4 created, launcher enabled, 0 splash",
                                     "window 4 opens gone.jpg",
                                 }));
        QVERIFY(startup.launcher()->isEnabled());
    }

    void editorOpensFilesAndDocuments_data()
    {
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("shown");
        QTest::newRow("opened") << true << true;
        QTest::newRow("failed") << false << false;
    }

    void editorOpensFilesAndDocuments()
    {
        QFETCH(bool, opens);
        QFETCH(bool, shown);
        editorOpens = opens;
        SuiteStartup startup(fakeWindows(), shortDelays);
        QVERIFY(startUp(startup));

        QVERIFY(startup.openFile(QStringLiteral("/tmp/notes.txt")));
        QVERIFY(!startup.launcher()->isEnabled());
        QTRY_VERIFY(startup.launcher()->isEnabled());
        // A failed open leaves only the attempt in the journal; a successful one adds the line
        // from the editor window being shown.
        QTRY_COMPARE(journal.events.size(), shown ? 2 : 1);
        QCOMPARE(journal.events.first(), QStringLiteral("editor opens notes.txt, launcher enabled, 0 splash"));
        QCOMPARE(startup.editorWindow()->isVisible(), shown);
        // The editor window exists from the start and is reused, so no further window is created
        // for a text file.
        QVERIFY(created.isEmpty());
    }

    void buttonsOpenTheirApplication_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("expected");
        // The expected lines are joined with a bar, so one string per row holds the whole
        // sequence.
        QTest::newRow("text editor") << 0 << "new document, launcher enabled, 0 splash|editor shown";
        QTest::newRow("Ideaweb") << 1 << "window 1 created, launcher enabled, 0 splash|window 1 shown";
        QTest::newRow("Zuzadivovero") << 2 << "window 2 created, launcher enabled, 0 splash|window 2 shown";
        QTest::newRow("Math") << 3 << "window 3 created, launcher enabled, 0 splash|window 3 shown";
        QTest::newRow("Corvista+") << 4 << "window 4 created, launcher enabled, 0 splash|window 4 shown";
    }

    void buttonsOpenTheirApplication()
    {
        QFETCH(int, button);
        QFETCH(QString, expected);
        SuiteStartup startup(fakeWindows(), shortDelays);
        QVERIFY(startUp(startup));

        auto* b = startup.launcher()->findChild<QPushButton*>(QStringLiteral("suiteButton%1").arg(button));
        b->click();
        QVERIFY(!startup.launcher()->isEnabled());
        b->click();  // ignored while the launch is under way
        QTRY_COMPARE(journal.events.size(), 2);
        // Waits 120 ms, twice the launch splash's time, so that a second launch caused by the
        // extra click would have reached the journal by now.
        QTest::qWait(2 * shortDelays.launchSplashMs);
        QCOMPARE(journal.events.join('|'), expected);
        for (const QPointer<QWidget>& w : std::as_const(created))
            QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
    }

    // A launch splash closed before its time (Alt+F4, the window manager)
    // opens its window at once and gives the launcher back.
    void closingTheSplashEarlyOpensAtOnce_data()
    {
        QTest::addColumn<bool>("recentFile");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("application button") << false
                                            << QStringList{"window 2 created, launcher enabled, 0 splash",
                                                           "window 2 shown"};
        QTest::newRow("recent file") << true
                                     << QStringList{"window 2 created, launcher enabled, 0 splash",
                                                    "window 2 opens page.cvl", "window 2 shown"};
    }
    void closingTheSplashEarlyOpensAtOnce()
    {
        QFETCH(bool, recentFile);
        QFETCH(QStringList, expected);
        // The launch splash would last ten minutes on its own, so a window that appears during the
        // test can only come from closing it.
        SuiteStartup startup(fakeWindows(), StartupDelays{40, 600000});
        QVERIFY(startUp(startup));
        if (recentFile)
            startup.openRecentFile(QStringLiteral("/tmp/page.cvl"), QStringLiteral("Zuzadivovero"));
        else
            startup.openApplication(2);
        const QList<QSplashScreen*> splashes = visibleSplashes();
        QCOMPARE(splashes.size(), 1);
        QVERIFY(!startup.launcher()->isEnabled());

        splashes.first()->close();
        QTRY_VERIFY(!created.isEmpty() && created.first() && created.first()->isVisible());
        QCOMPARE(journal.events, expected);
        QVERIFY(startup.launcher()->isEnabled());
        QVERIFY(visibleSplashes().isEmpty());
    }

    void closingTheLauncherDuringALaunchDoesNotQuit_data()
    {
        QTest::addColumn<bool>("closeSplashEarly");
        QTest::newRow("splash runs its time") << false;
        QTest::newRow("splash closed early") << true;
    }
    void closingTheLauncherDuringALaunchDoesNotQuit()
    {
        // The launcher may be closed (hidden) while the splash is up; the
        // splash closing is then the last window closing, and the chosen
        // window must still open, and the application keep running once
        // the launch lets go of it.
        QFETCH(bool, closeSplashEarly);
        SuiteStartup startup(fakeWindows(), StartupDelays{0, closeSplashEarly ? 600000 : 100});
        // Everything is started from inside the event loop, because quitting when the last window
        // closes only has an effect while exec is running.
        QTimer::singleShot(0, qApp, [&] {
            startup.start();
            // The start splash has no delay here, so 50 ms leave time for the launcher to come up
            // before it is used and closed.
            QTimer::singleShot(50, qApp, [&] {
                startup.openApplication(3);
                startup.launcher()->close();
                if (closeSplashEarly) {
                    for (QSplashScreen* splash : visibleSplashes())
                        splash->close();
                }
            });
        });
        QTimer giveUp;  // stopped with the test, so it cannot end a later event loop
        giveUp.setSingleShot(true);
        // The exit codes tell the outcomes apart: 1 is the expected end, 2 means that no window
        // appeared in three seconds, 3 that it appeared and was gone again, and 0 that the
        // application quit by itself.
        connect(&giveUp, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
        giveUp.start(3000);
        // Once the window shows, a few more turns of the event loop: a quit
        // that the end of the launch posted would be handled first.
        QTimer poll;
        bool opened = false;
        connect(&poll, &QTimer::timeout, qApp, [&] {
            // The timer keeps firing every 10 ms, so the flag makes sure the final check is queued
            // only once.
            if (opened || created.isEmpty() || !created.first() || !created.first()->isVisible())
                return;
            opened = true;
            QTimer::singleShot(0, qApp, [&] {
                QTimer::singleShot(0, qApp, [&] {
                    QCoreApplication::exit(created.first() && created.first()->isVisible() ? 1 : 3);
                });
            });
        });
        poll.start(10);
        const int code = QApplication::exec();
        QCOMPARE(code, 1);
    }

    void translatorOnlyForEnglish_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("en") << "en" << "Cancel";
        QTest::newRow("it") << "it" << "Annulla";
    }

    void translatorOnlyForEnglish()
    {
        QFETCH(QString, language);
        QFETCH(QString, cancel);
        setSuiteLanguage(language);
        {
            // The inner block ends the life of the start-up object before the last check, which
            // needs its translator to be gone.
            SuiteStartup startup(fakeWindows(), shortDelays);
            startup.start();
            // The source texts are Italian. For "it" the text comes back unchanged because no
            // translation is found, and only English needs a translator.
            QCOMPARE(QCoreApplication::translate("MainWindow", "Annulla"), cancel);
        }
        // The translator goes with the start-up objects.
        QCOMPARE(QCoreApplication::translate("MainWindow", "Annulla"), QStringLiteral("Annulla"));
    }

    // Qt's own buttons and dialogs speak the interface language: Italian
    // from Qt's catalogue, English as Qt writes them.
    void qtStandardTextsFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("save");
        QTest::newRow("it") << "it" << "Annulla" << "Salva";
        QTest::newRow("en") << "en" << "Cancel" << "Save";
    }

    void qtStandardTextsFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, cancel);
        QFETCH(QString, save);
        const QString catalogue = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_it.qm");
        // Only the Italian row depends on the catalogue file; English is built into Qt and is
        // tested everywhere.
        if (language == QLatin1String("it") && !QFileInfo::exists(catalogue))
            QSKIP(qPrintable(QStringLiteral("Qt's Italian catalogue is not installed (%1)").arg(catalogue)));
        setSuiteLanguage(language);
        // Builds a new box on each call, so the texts are looked up with the translators installed
        // at that moment. The ampersands that mark keyboard shortcuts are removed, since they may
        // differ between styles and languages.
        const auto buttonTexts = [] {
            QDialogButtonBox box(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
            return QStringList{box.button(QDialogButtonBox::Cancel)->text().remove(u'&'),
                               box.button(QDialogButtonBox::Save)->text().remove(u'&')};
        };
        {
            SuiteStartup startup(fakeWindows(), shortDelays);
            startup.start();
            QCOMPARE(buttonTexts(), (QStringList{cancel, save}));
        }
        // The catalogue goes with the start-up objects.
        QCOMPARE(buttonTexts(), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Save")}));
    }
};

CORVALA_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
