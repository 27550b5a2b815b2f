/*
 * Drives the launcher window through its child widgets and checks what it shows, which handler it
 * calls and when it goes through with a restart. Before each test the settings are cleared and the
 * language is stored as "it"; widgets are then looked up by object name, so renaming one in the
 * window breaks the lookups here. The restart tests use a subclass that records starts and quit
 * requests instead of performing them, and plain windows with a switchable close play the open
 * documents. A DialogAnswerer replies to the message boxes and needs its answer before the combo
 * box changes, because the question is asked inside that change.
 */
#include "app/localization.h"
#include "app/recentfiles.h"
#include "app/welcomewindow.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"
#include "tests/support/writefailures.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using corvala::test::DialogAnswerer;
using corvala::test::SettingsFolder;

namespace {

// The launcher with its restart replaced: records what it would start and
// whether it asked to quit.
class RecordingWelcomeWindow : public WelcomeWindow
{
public:
    // What startNewInstance() reports back. False plays a program that could not be started, which
    // must end in a warning and no quit request.
    bool startResult = true;
    QList<QStringList> started;  // program followed by its arguments, per start
    int quitRequests = 0;

protected:
    // The attempt is recorded whatever the result, so a failed start still adds one entry to the
    // list. The program comes first in the entry, which is why a test reads its path with
    // started.first().first().
    bool startNewInstance(const QString& program, const QStringList& arguments) override
    {
        started.append(QStringList{program} + arguments);
        return startResult;
    }
    // Counting instead of quitting keeps the test process and its windows alive, so the state
    // after a restart can still be inspected.
    void quitApplication() override { ++quitRequests; }
};

// A top-level window whose close can be refused, like a document window
// whose save question was cancelled.
class DocumentWindow : public QWidget
{
public:
    using QWidget::QWidget;

    // Read during the close event and after onClose has run, so a test can switch it between two
    // attempts on the same window.
    bool refuseClose = false;
    std::function<void()> onClose;  // told first, as a save question would be asked

protected:
    // An ignored event leaves the window on screen, an accepted one hides it. The object itself
    // lives on in the test function either way, so the tests read the outcome from isVisible().
    void closeEvent(QCloseEvent* event) override
    {
        // Most tests leave onClose empty, and calling an empty std::function would throw.
        if (onClose)
            onClose();
        if (refuseClose)
            event->ignore();
        else
            event->accept();
    }
};

// The index counts from 0 in the order of the launcher's labels, so 0 is Corvala+ and 3 is Math.
// The result is null when no such button exists; buildsTheLauncher() checks for that, the other
// tests use the pointer directly.
QPushButton* suiteButton(WelcomeWindow& w, int i)
{
    return w.findChild<QPushButton*>(QStringLiteral("suiteButton%1").arg(i));
}

QListWidget* recentList(WelcomeWindow& w)
{
    return w.findChild<QListWidget*>(QStringLiteral("recentFilesList"));
}

// Index 0 is Italian and index 1 is English. Since init() stores "it", setCurrentIndex(1) is a
// real change of language in a test that stores nothing else.
QComboBox* languageCombo(WelcomeWindow& w)
{
    return w.findChild<QComboBox*>(QStringLiteral("suiteLanguageCombo"));
}

} // namespace

class TestWelcomeWindow : public QObject
{
    Q_OBJECT

private:
    // Shared by the whole run and removed with its contents when the test object is destroyed. Two
    // tests asking for the same name would write the same file.
    QTemporaryDir files;

    // Creates the file first, because canonicalFilePath() returns an empty string for a path that
    // does not exist. The canonical form matters since the temporary folder may be reached through
    // a symbolic link, while the tests compare paths as exact strings.
    QString makeFile(const QString& name)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        // QVERIFY fails with a plain return, which a function returning a QString cannot use, so a
        // failure here ends the whole run.
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        file.write("x");
        return QFileInfo(path).canonicalFilePath();
    }

private slots:
    // Runs before each test function and each data row. The language is stored after the clearing,
    // which would otherwise wipe it again.
    void init()
    {
        corvala::test::clearSettings();
        setSuiteLanguage(QStringLiteral("it"));
    }

    // Hides top-level windows that are still alive after a test, so that they do not stay on
    // screen while the next one works with activation and closing.
    void cleanup()
    {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows)
            w->hide();
    }

    void buildsTheLauncher()
    {
        WelcomeWindow w;
        QCOMPARE(w.objectName(), QStringLiteral("welcomeWindow"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Benvenuto in Corvala+"));
        // Equal minimum and maximum sizes mean that the user cannot resize the window.
        QCOMPARE(w.minimumSize(), QSize(1080, 690));
        QCOMPARE(w.maximumSize(), QSize(1080, 690));
        QCOMPARE(w.findChildren<QLabel*>(QStringLiteral("recentHeading")).size(), 2);

        // The position in this list is the button index, the same number that the suite handler
        // receives.
        const QStringList labels = {"Corvala+", "Ideaweb", "Zuzadivovero", "Math", "Corvista+"};
        auto* grid = w.findChild<QGridLayout*>();
        QVERIFY(grid);
        for (int i = 0; i < labels.size(); ++i) {
            QPushButton* b = suiteButton(w, i);
            QVERIFY2(b, qPrintable(QString::number(i)));
            QCOMPARE(b->text(), labels[i]);
            // A button that is neither default nor auto-default and takes no focus cannot be
            // triggered by Enter, so the key stays free for the list of recent files.
            QVERIFY(!b->autoDefault());
            QVERIFY(!b->isDefault());
            QCOMPARE(b->focusPolicy(), Qt::NoFocus);
            QCOMPARE(b->minimumHeight(), 56);
            QCOMPARE(b->maximumHeight(), 56);
            QCOMPARE(b->minimumWidth(), 180);
            QCOMPARE(b->iconSize(), QSize(28, 28));
            int row, column, rowSpan, columnSpan;
            grid->getItemPosition(grid->indexOf(b), &row, &column, &rowSpan, &columnSpan);
            // The grid is three columns wide and filled row by row: button 4, Corvista+, belongs
            // in row 4 / 3 = 1 and column 4 % 3 = 1.
            QCOMPARE(row, i / 3);
            QCOMPARE(column, i % 3);
        }

        QComboBox* combo = languageCombo(w);
        QCOMPARE(combo->count(), 2);
        // The language codes sit in the item data because the visible names are translated along
        // with the rest of the window.
        QCOMPARE(combo->itemData(0).toString(), QStringLiteral("it"));
        QCOMPARE(combo->itemData(1).toString(), QStringLiteral("en"));
        QCOMPARE(combo->currentIndex(), 0);
    }

    void styleStaysOnTheLauncher()
    {
        // The launcher's boxes (language question, restart warning) have it
        // as parent and inherit its style sheet; its large left-aligned
        // application buttons must not turn their Yes and No into lookalikes.
        WelcomeWindow w;
        w.show();
        // Style sheet fonts are settled when a widget is polished, which showing the window brings
        // about. Reading them earlier could give the default font.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QPushButton* application = suiteButton(w, 0);
        QCOMPARE(application->font().pixelSize(), 15);
        QCOMPARE(application->font().weight(), QFont::DemiBold);

        QMessageBox box(QMessageBox::Question, QStringLiteral("Cambia lingua"), QStringLiteral("?"),
                        QMessageBox::Yes | QMessageBox::No, &w);
        // The box is never shown, so it and its buttons are polished by hand; without that the
        // inherited style sheet would not have been applied yet and the checks would prove
        // nothing.
        box.ensurePolished();
        for (QAbstractButton* b : box.buttons()) {
            b->ensurePolished();
            QVERIFY(b->font().pixelSize() != 15);
            QVERIFY(b->font().weight() != QFont::DemiBold);
        }
    }

    // The stored language stays "it" throughout; the installed translator alone supplies the
    // English texts. That is why choosing English further down still counts as a change and raises
    // the question.
    void showsEnglishTexts()
    {
        CorvTranslator translator;
        QCoreApplication::installTranslator(&translator);
        {
            // Built after the translator is installed, so the texts are English from the start,
            // and destroyed by the inner block before the translator is removed again.
            WelcomeWindow w;
            QCOMPARE(w.windowTitle(), QStringLiteral("Welcome to Corvala+"));
            const QList<QPair<const char*, QString>> labels = {
                {"welcomeHeading", "Welcome to Corvala+"},
                {"welcomeSubtitle", "Choose a suite application."},
                {"suiteLanguageLabel", "Language"},
                {"emptyRecentLabel", "Recently opened documents will appear here."},
                {"welcomeFooter", "Recent files open automatically in the correct application."},
            };
            for (const auto& [name, text] : labels)
                QCOMPARE(w.findChild<QLabel*>(QLatin1String(name))->text(), text);
            QStringList headings;
            for (QLabel* heading : w.findChildren<QLabel*>(QStringLiteral("recentHeading")))
                headings << heading->text();
            QCOMPARE(headings, (QStringList{"THE CORVALA+ SUITE", "RECENT FILES"}));
            QCOMPARE(languageCombo(w)->itemText(0), QStringLiteral("Italian"));
            QCOMPARE(languageCombo(w)->itemText(1), QStringLiteral("English"));
            QCOMPARE(suiteButton(w, 3)->text(), QStringLiteral("Math"));

            DialogAnswerer answerer;
            // The answer has to be No: this is the plain WelcomeWindow, whose restart is not
            // replaced, so agreeing would act on the real process.
            answerer.answer(QMessageBox::No);
            languageCombo(w)->setCurrentIndex(1);
            QCOMPARE(answerer.count(), 1);
            QCOMPARE(answerer.last().title, QStringLiteral("Change language"));
            QCOMPARE(answerer.last().text,
                     QStringLiteral("Corvala+ will restart to apply the new language throughout the suite. "
                                    "Save any open documents first. Continue?"));
        }
        QCoreApplication::removeTranslator(&translator);
    }

    // With a suite handler, each button reports its own index and nothing else happens. Without
    // one, button 0 asks for a new document and the others do nothing: the row for button 3
    // expects the index to stay at -1 and no document.
    void buttonRouting_data()
    {
        QTest::addColumn<bool>("withSuiteHandler");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("suiteIndex");   // -1: suite handler not called
        QTest::addColumn<int>("newDocuments");
        for (int i = 0; i < 5; ++i)
            QTest::addRow("suite handler, button %d", i) << true << i << i << 0;
        QTest::newRow("no suite handler, button 0") << false << 0 << -1 << 1;
        for (int i = 1; i < 5; ++i)
            QTest::addRow("no suite handler, button %d", i) << false << i << -1 << 0;
    }

    void buttonRouting()
    {
        QFETCH(bool, withSuiteHandler);
        QFETCH(int, button);
        QFETCH(int, suiteIndex);
        QFETCH(int, newDocuments);

        WelcomeWindow w;
        int documents = 0;
        int opened = 0;
        // Starts at -1, which is no button's index, so a handler that was not called can be told
        // from one called for button 0.
        int received = -1;
        // The open handler is counted only to show that no button ends up opening a path.
        w.setHandlers([&] { ++documents; }, [&](const QString&) { ++opened; return true; });
        if (withSuiteHandler)
            w.setSuiteHandler([&](int index) { received = index; });
        suiteButton(w, button)->click();
        QCOMPARE(received, suiteIndex);
        QCOMPARE(documents, newDocuments);
        QCOMPARE(opened, 0);
    }

    void clicksWhileDisabledAreIgnored()
    {
        // A launch disables the launcher at once; a second signal of the same
        // click (itemClicked and itemActivated) or a late button signal must
        // not start a second launch.
        const QString path = makeFile(QStringLiteral("twice.txt"));
        rememberRecentFile(path, QStringLiteral("Corvala+"));
        WelcomeWindow w;
        int launches = 0;
        // Disables the window from inside the handler, so the next signal meets a launcher that is
        // already busy.
        auto launch = [&] {
            ++launches;
            w.setEnabled(false);
        };
        w.setSuiteHandler([&](int) { launch(); });
        w.setRecentFileHandler([&](const QString&, const QString&) { launch(); return true; });

        QListWidget* list = recentList(w);
        // The entry is there although no event loop has run, so the list does not depend on the
        // first poll to be filled.
        QCOMPARE(list->count(), 1);
        QListWidgetItem* item = list->item(0);
        // The signals are emitted directly because a disabled widget would not react to a
        // simulated click. What is tested is the check made when the signal arrives.
        emit list->itemClicked(item);
        emit list->itemActivated(item);
        QCOMPARE(launches, 1);

        emit suiteButton(w, 3)->clicked();
        QCOMPARE(launches, 1);

        // Enabling the window again must bring the buttons back, which shows that the check
        // follows the enabled state and is not a flag set once.
        w.setEnabled(true);
        emit suiteButton(w, 3)->clicked();
        QCOMPARE(launches, 2);
    }

    // A path can leave the launcher by two routes: the open handler, which gets the path alone,
    // and the recent-file handler, which also gets the application's label. Once the second is
    // set, the first must no longer be called.
    void openPathPrefersTheRecentFileHandler()
    {
        const QString path = makeFile(QStringLiteral("notes.txt"));
        WelcomeWindow w;
        QStringList calls;
        // Reports failure on purpose; the call must still be made exactly once, and the label
        // "Math" has no place in it.
        w.setHandlers({}, [&](const QString& p) { calls << "open:" + p; return false; });
        w.openPath(path, QStringLiteral("Math"));
        QCOMPARE(calls, QStringList{"open:" + path});

        calls.clear();
        w.setRecentFileHandler([&](const QString& p, const QString& a) {
            calls << "recent:" + p + "|" + a;
            rememberRecentFile(p, a);  // what a window does on success
            return true;
        });
        w.openPath(path, QStringLiteral("Math"));
        QCOMPARE(calls, QStringList{"recent:" + path + "|Math"});
        // The list is refreshed right after the handler.
        QCOMPARE(recentList(w)->count(), 1);

        WelcomeWindow bare;
        bare.openPath(path, QStringLiteral("Math"));  // no handler: nothing happens, no crash
    }

    // Begins with no entries to see the placeholder text, then records one file and expects list
    // and placeholder to swap their visibility.
    void listsRecentFiles()
    {
        WelcomeWindow w;
        w.show();
        QListWidget* list = recentList(w);
        auto* empty = w.findChild<QLabel*>(QStringLiteral("emptyRecentLabel"));
        QVERIFY(!list->isVisible());
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->text(), QStringLiteral("I documenti aperti di recente compariranno qui."));

        // A file recorded by any window appears within one poll.
        const QString path = makeFile(QStringLiteral("plan.json"));
        rememberRecentFile(path, QStringLiteral("Ideaweb"));
        // Two periods are allowed because the next poll may be almost a full period away and a
        // busy machine can deliver the timer late.
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, 2 * WelcomeWindow::PollIntervalMs);
        QVERIFY(list->isVisible());
        QVERIFY(!empty->isVisible());

        QListWidgetItem* item = list->item(0);
        QCOMPARE(item->text(), QStringLiteral("plan.json (Ideaweb)\n") + path);
        // The path and the application's label are stored apart from the visible text, so neither
        // has to be cut out of the two-line label.
        QCOMPARE(item->data(Qt::UserRole).toString(), path);
        QCOMPARE(item->data(Qt::UserRole + 1).toString(), QStringLiteral("Ideaweb"));
        QCOMPARE(item->toolTip(), path);
        QCOMPARE(item->sizeHint(), QSize(0, 56));
    }

    // Tells a rebuild from a skipped refresh by marking an item: the mark survives only as long as
    // the same item object stays in the list. A needless rebuild would cost the user the selected
    // row at every poll.
    void refreshRebuildsOnlyOnChange()
    {
        const QString a = makeFile(QStringLiteral("a.txt"));
        const QString b = makeFile(QStringLiteral("b.txt"));
        rememberRecentFile(a, QStringLiteral("Corvala+"));
        rememberRecentFile(b, QStringLiteral("Corvala+"));
        WelcomeWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.refreshRecentFiles();  // the list becomes visible: one rebuild
        QListWidget* list = recentList(w);
        QCOMPARE(list->count(), 2);
        // The second row is selected so that a list falling back to its first row would also be
        // noticed.
        list->setCurrentRow(1);
        // A mark that only the item objects now shown carry.
        const int markRole = Qt::UserRole + 10;
        list->item(0)->setData(markRole, true);

        // Unchanged: the same items, the selection kept.
        w.refreshRecentFiles();
        QVERIFY(list->item(0)->data(markRole).toBool());
        QCOMPARE(list->currentRow(), 1);

        // Same files, new order: rebuilt.
        rememberRecentFile(a, QStringLiteral("Corvala+"));
        w.refreshRecentFiles();
        QCOMPARE(list->item(0)->data(Qt::UserRole).toString(), a);
        QCOMPARE(list->item(1)->data(Qt::UserRole).toString(), b);
        // A rebuild creates new items and so drops the selection; -1 means that there is no
        // current row.
        QCOMPARE(list->currentRow(), -1);

        QVERIFY(!list->item(0)->data(markRole).isValid());

        // Only a label changed: rebuilt too.
        list->item(0)->setData(markRole, true);
        // a is already at the top, so paths and order stay the same and the label is the only
        // difference the refresh can notice.
        rememberRecentFile(a, QStringLiteral("Zuzadivovero"));
        w.refreshRecentFiles();
        QVERIFY(!list->item(0)->data(markRole).isValid());
        QCOMPARE(list->item(0)->data(Qt::UserRole + 1).toString(), QStringLiteral("Zuzadivovero"));
        QCOMPARE(list->item(0)->text(), QStringLiteral("a.txt (Zuzadivovero)\n") + a);
    }

    void enterOpensTheCurrentItem()
    {
        const QString path = makeFile(QStringLiteral("enter.txt"));
        rememberRecentFile(path, QStringLiteral("Corvala+"));
        WelcomeWindow w;
        QStringList opened;
        w.setRecentFileHandler([&](const QString& p, const QString& a) { opened << p + "|" + a; return true; });
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QListWidget* list = recentList(w);
        // Enter acts on the current item, so one has to be chosen first.
        list->setCurrentRow(0);
        QTest::keyClick(list, Qt::Key_Return);
        // Compares the whole list, so one key press that opened the file twice would fail as well.
        QCOMPARE(opened, QStringList{path + "|Corvala+"});
    }

    void comboStartsOnTheStoredLanguage_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("index");
        QTest::newRow("it") << "it" << 0;
        QTest::newRow("en") << "en" << 1;
    }

    void comboStartsOnTheStoredLanguage()
    {
        QFETCH(QString, stored);
        QFETCH(int, index);
        setSuiteLanguage(stored);
        // Created before the window, so that a question raised during construction would be
        // counted too.
        DialogAnswerer answerer;
        RecordingWelcomeWindow w;
        QCOMPARE(languageCombo(w)->currentIndex(), index);
        // Gives posted events and short timers a chance to run, in case the question were asked
        // late instead of in the constructor.
        QTest::qWait(30);
        // Setting the stored language is no change of language.
        QCOMPARE(answerer.count(), 0);
        QCOMPARE(suiteLanguage(), stored);
    }

    void sameLanguageAsksNothing()
    {
        RecordingWelcomeWindow w;
        DialogAnswerer answerer;
        // setCurrentIndex(0) would emit nothing, as the combo is already there. Emitting the
        // signal by hand reaches the launcher's own comparison with the stored language.
        emit languageCombo(w)->currentIndexChanged(0);  // "it", already stored
        QTest::qWait(50);
        QCOMPARE(answerer.count(), 0);
        QVERIFY(w.started.isEmpty());
    }

    // NoButton stands for a box closed without pressing a button and must count as No. When the
    // start fails, the new language stays stored and the one attempt is recorded, but no quit is
    // requested, so the user keeps a running program and sees the warning.
    void languageChange_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("startWorks");
        QTest::addColumn<QString>("storedAfter");
        QTest::addColumn<int>("comboAfter");
        QTest::addColumn<int>("starts");
        QTest::addColumn<int>("quits");
        QTest::addColumn<QString>("warning");

        QTest::newRow("no") << int(QMessageBox::No) << true << "it" << 0 << 0 << 0 << "";
        QTest::newRow("closed box") << int(QMessageBox::NoButton) << true << "it" << 0 << 0 << 0 << "";
        QTest::newRow("yes") << int(QMessageBox::Yes) << true << "en" << 1 << 1 << 1 << "";
        QTest::newRow("yes, start fails") << int(QMessageBox::Yes) << false << "en" << 1 << 1 << 0
                                          << "Impossibile riavviare Corvala+ automaticamente.";
    }

    void languageChange()
    {
        QFETCH(int, answer);
        QFETCH(bool, startWorks);
        QFETCH(QString, storedAfter);
        QFETCH(int, comboAfter);
        QFETCH(int, starts);
        QFETCH(int, quits);
        QFETCH(QString, warning);

        RecordingWelcomeWindow w;
        w.startResult = startWorks;
        w.show();
        DialogAnswerer answerer;
        bool defaultIsNo = false;
        // A callback is used instead of a fixed answer because the default button can only be read
        // while the box is open.
        answerer.answerWith([&](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            defaultIsNo = box && box->defaultButton() == box->button(QMessageBox::No);
            if (box && answer != QMessageBox::NoButton)
                box->button(QMessageBox::StandardButton(answer))->click();
            else if (box)
                box->reject();
        });
        // Question, storing, start and quit request all happen inside this call, so the checks
        // below see the finished result.
        languageCombo(w)->setCurrentIndex(1);
        QVERIFY(defaultIsNo);  // Enter alone never restarts the program

        QVERIFY(answerer.count() >= 1);
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Cambia lingua"));
        QCOMPARE(answerer.seen().first().text,
                 QStringLiteral("Per applicare la nuova lingua a tutta la suite, Corvala+ verrà riavviato. "
                                "Salvare prima eventuali documenti aperti. Continuare?"));
        QCOMPARE(suiteLanguage(), storedAfter);
        QCOMPARE(languageCombo(w)->currentIndex(), comboAfter);
        QCOMPARE(int(w.started.size()), starts);
        // Guarded because first() must not be called on an empty list. The program started has to
        // be the running one.
        if (starts)
            QCOMPARE(w.started.first().first(), QCoreApplication::applicationFilePath());
        QCOMPARE(w.quitRequests, quits);
        if (warning.isEmpty()) {
            QCOMPARE(answerer.count(), 1);
        } else {
            QCOMPARE(answerer.count(), 2);
            QCOMPARE(answerer.last().title, QStringLiteral("Cambia lingua"));
            QCOMPARE(answerer.last().text, warning);
            QCOMPARE(answerer.last().icon, QMessageBox::Warning);
        }

        // After No, the combo is back on the stored language without asking again.
        if (answer != QMessageBox::Yes) {
            // Putting the combo back changes its index once more, which could raise the question
            // again. The wait gives a delayed one time to appear.
            QTest::qWait(50);
            QCOMPARE(answerer.count(), 1);
        }
    }

    // A choice that cannot be stored (a full disk) is told, and nothing
    // restarts: the new instance would come back in the old language. Nor
    // does the choice reach the store later, once there is room again.
    void unsavedLanguageDoesNotRestart_data()
    {
        corvala::test::addFullDiskRows(0, 16);
    }
    void unsavedLanguageDoesNotRestart()
    {
        CORVALA_FULL_DISK_OF_ROW(disk);
        // Sends the settings to the disk that will be filled. It is declared after the disk and
        // therefore destroyed before it.
        const SettingsFolder redirected(disk.path());
        // Stored while there is still room, so the final checks compare with a value that was
        // really written.
        QVERIFY(setSuiteLanguage(QStringLiteral("it")));
        const QString fileName = QSettings().fileName();
        // Makes sure that the settings file lies on the disk to be filled; anywhere else the later
        // write would simply succeed.
        QVERIFY(fileName.startsWith(disk.path()));

        RecordingWelcomeWindow w;
        w.show();
        DialogAnswerer answerer;
        answerer.answer(QMessageBox::Yes);
        // Filled only now, so that the language choice is what meets the full disk and not the
        // preparation above.
        QVERIFY(disk.fill());
        languageCombo(w)->setCurrentIndex(1);
        // Room is given back before the checks, so that a value left waiting in memory would now
        // be able to reach the file.
        disk.release();

        // The first box is the question, the second tells that the choice could not be saved.
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(answerer.last().title, QStringLiteral("Cambia lingua"));
        QCOMPARE(answerer.last().text, QStringLiteral("Impossibile salvare la lingua scelta in %1: il file non è "
                                                      "scrivibile o il disco è pieno. Corvala+ non verrà riavviato.")
                                           .arg(fileName));
        QCOMPARE(answerer.last().icon, QMessageBox::Warning);
        QVERIFY(w.started.isEmpty());
        QCOMPARE(w.quitRequests, 0);
        QCOMPARE(languageCombo(w)->currentIndex(), 0);
        // Writes out whatever is still pending. If the rejected "en" had been left in the
        // settings, it would be stored here and the two checks below would find it.
        QSettings().sync();
        QCOMPARE(suiteLanguage(), QStringLiteral("it"));
        QCOMPARE(QSettings(fileName, QSettings::IniFormat).value(QStringLiteral("ui/language")).toString(),
                 QStringLiteral("it"));
    }

    void quittingCanBeRefusedByAWindow()
    {
        // Qt's quit request closes the windows one by one and is dropped as
        // soon as one refuses: the application goes on running. Starting the
        // new instance before quitting would leave two of them.
        DocumentWindow document;
        document.refuseClose = true;
        document.show();
        QVERIFY(QTest::qWaitForWindowExposed(&document));
        QEvent quit(QEvent::Quit);
        // The event is sent straight to the application and its result read from the event. It
        // starts out accepted, so finding it ignored proves that the refusal was noticed.
        QCoreApplication::sendEvent(qApp, &quit);
        QVERIFY(!quit.isAccepted());
        QVERIFY(document.isVisible());
    }

    // The restart may go ahead only when all document windows have closed. One refusal must stop
    // both the start and the quit request, while the launcher stays open with the new language
    // already stored.
    void restartWaitsForEveryWindow()
    {
        DocumentWindow saved;
        DocumentWindow unsaved;
        unsaved.refuseClose = true;
        saved.show();
        unsaved.show();

        RecordingWelcomeWindow w;
        w.show();
        DialogAnswerer answerer;
        answerer.answer(QMessageBox::Yes);
        languageCombo(w)->setCurrentIndex(1);

        QVERIFY(unsaved.isVisible());
        // Whether the agreeing window has closed by now depends on the order of asking, so only
        // the refusing one is checked.
        QVERIFY(w.started.isEmpty());
        QCOMPARE(w.quitRequests, 0);
        QCOMPARE(suiteLanguage(), QStringLiteral("en"));  // kept for the next start
        QCOMPARE(languageCombo(w)->currentIndex(), 1);
        QVERIFY(w.isVisible());

        // Once the document window agrees, the restart goes through.
        unsaved.refuseClose = false;
        answerer.answer(QMessageBox::Yes);
        // The combo stands on English after the first attempt, so going back to index 0 is a
        // second real change and asks again.
        languageCombo(w)->setCurrentIndex(0);
        QCOMPARE(suiteLanguage(), QStringLiteral("it"));
        QVERIFY(!unsaved.isVisible());
        QVERIFY(!saved.isVisible());
        // One start over both attempts: the refused one left nothing behind.
        QCOMPARE(w.started.size(), 1);
        QCOMPARE(w.quitRequests, 1);
    }

    // The windows asked before a restart: each comes to the front, out of
    // its minimized state, before its save questions; a window that belongs
    // to another (a floating dock) is left to its owner, so a refusal leaves
    // it as it was.
    void restartAsksEachWindowInFront()
    {
        DocumentWindow saved;
        DocumentWindow unsaved;
        unsaved.refuseClose = true;
        // A tool window is top-level for Qt but has the document window as parent, which is what
        // marks it as belonging to another.
        DocumentWindow dock(&unsaved, Qt::Tool);
        QList<QWidget*> asked;
        // Gets one entry for each entry in asked, so comparing the two lists as a whole shows that
        // every window was the active one at its own question.
        QList<QWidget*> activeWhenAsked;
        QList<QWidget*> minimizedWhenAsked;
        for (DocumentWindow* window : {&saved, &unsaved, &dock}) {
            // A save question runs an event loop of its own, in which the
            // window system's activation arrives.
            window->onClose = [&asked, &activeWhenAsked, &minimizedWhenAsked, window] {
                asked.append(window);
                if (window->isMinimized())
                    minimizedWhenAsked.append(window);
                (void)QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 1000);
                activeWhenAsked.append(QApplication::activeWindow());
            };
        }

        RecordingWelcomeWindow w;
        // The casts give the list a single element type, since the launcher and the document
        // windows are of different classes.
        for (QWidget* window : {static_cast<QWidget*>(&saved), static_cast<QWidget*>(&unsaved),
                                static_cast<QWidget*>(&dock), static_cast<QWidget*>(&w)}) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
        }
        // One window starts out minimized, so that its restoring before the question can be
        // observed.
        saved.showMinimized();
        QTRY_VERIFY(saved.isMinimized());
        // The launcher is made active first, so a document window found active later was brought
        // forward by the restart and not left over from being shown.
        w.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &w);

        DialogAnswerer answerer;
        answerer.answer(QMessageBox::Yes);
        languageCombo(w)->setCurrentIndex(1);
        // Only the refusing window is certain to be asked in this round; the refusal may come
        // before the other one has had its turn.
        QVERIFY(asked.contains(&unsaved));
        QVERIFY(unsaved.isVisible());
        QVERIFY(dock.isVisible());
        QVERIFY(w.started.isEmpty());

        // Once every document window agrees, the restart goes through; the
        // dock is never asked on its own.
        unsaved.refuseClose = false;
        answerer.answer(QMessageBox::Yes);
        languageCombo(w)->setCurrentIndex(0);
        QCOMPARE(w.started.size(), 1);
        QVERIFY(!saved.isVisible() && !unsaved.isVisible());
        // The list spans both attempts, so the dock was left alone in the refused round as well as
        // in the successful one.
        QVERIFY(!asked.contains(&dock));
        QVERIFY(asked.contains(&saved));
        QCOMPARE(activeWhenAsked, asked);
        QVERIFY(minimizedWhenAsked.isEmpty());
    }
};

CORVALA_TEST_MAIN(TestWelcomeWindow)
#include "tst_welcomewindow.moc"
