// Document tabs of the text editor window: buttons, titles, pinning, the
// "Finestra" menu, sorting and closing with the save question.
#include "app/recentfiles.h"
#include "audio/recordingcontroller.h"
#include "editing/editor.h"
#include "editorwindow/mainwindow.h"
#include "editorwindow/mainwindow_p.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/fakeaudioinput.h"
#include "tests/support/testenvironment.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest/QtTest>

using corvala::test::DialogAnswerer;
using namespace editorwindow;

// Drives the editor window through its own widgets and members and checks what becomes of the
// document tabs. Tests build a window, fill it through addDocument or openFile, then click tab
// buttons, trigger menu entries or call the window directly, and read back contents, titles,
// status messages and questions. Because tabs move, the helpers tell them apart by text rather
// than by index. Save questions block inside the call that asks them, so a DialogAnswerer has to
// exist and hold its answers before that call. Settings are cleared before each test, while the
// temporary folder is shared by the whole run.
class TestMainWindowTabs : public QObject
{
    Q_OBJECT

private:
    // QtTest runs the test functions on one object, so files written here stay for later tests
    // until that object is destroyed. Tests keep apart by using different file names.
    QTemporaryDir dir;

    static QTabWidget* tabs(MainWindow& w) { return w.tabs; }
    // Gives null when the index has no page or the page is not an Editor, so callers that
    // dereference the result directly need a valid index.
    static Editor* editorAt(MainWindow& w, int index) { return dynamic_cast<Editor*>(w.tabs->widget(index)); }

    // Titles in tab order, including the " *" of changed documents.
    static QStringList titles(MainWindow& w)
    {
        QStringList list;
        for (int i = 0; i < w.tabs->count(); ++i)
            list << w.tabs->tabText(i);
        return list;
    }

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        return corvala::test::writeTestFile(dir, name, bytes);
    }

    // A window with one untitled tab per name, each holding its name as
    // text, so a tab can be told by its contents after it moved.
    static void addUntitled(MainWindow& w, const QStringList& texts)
    {
        for (const QString& text : texts) {
            // An empty path makes the document untitled, and the false asks for plain text, so
            // markup in the text would stay as typed.
            const int index = w.addDocument(QString(), text, false, TextEncoding::Utf8);
            // A failing QCOMPARE returns from this helper only. The failure is recorded, but the
            // calling test runs on with the tabs added so far.
            QCOMPARE(index, w.tabs->count() - 1);
        }
    }

    // Untitled-looking tabs with a file name each (the files need not exist),
    // changed, so that every question names its tab.
    static void addNamed(MainWindow& w, const QStringList& texts)
    {
        for (const QString& text : texts) {
            const int index = w.addDocument(QString(), text, false, TextEncoding::Utf8);
            // The path lives in a dynamic property of the page. It is set before the modified
            // flag, so the title rebuilt on that change already has the file name: "a" ends up as
            // "a.txt *".
            w.tabs->widget(index)->setProperty("filePath", QStringLiteral("/nessuna/cartella/%1.txt").arg(text));
            editorAt(w, index)->document()->setModified(true);
            QCOMPARE(w.tabs->tabText(index), text + QStringLiteral(".txt *"));
        }
    }

    // The documents the save questions were about, in asking order.
    static QStringList questionsAbout(const DialogAnswerer& answerer)
    {
        QStringList names;
        // Captures the name between the fixed question and ".txt?", so "Salvare le modifiche a
        // c.txt?" becomes "c".
        static const QRegularExpression question(QStringLiteral("^Salvare le modifiche a (.*)\\.txt\\?$"));
        for (const DialogAnswerer::Seen& seen : answerer.seen()) {
            const QRegularExpressionMatch match = question.match(seen.text);
            // Text that does not match is kept whole, so an unexpected dialog shows up in the
            // comparison instead of being dropped.
            names << (match.hasMatch() ? match.captured(1) : seen.text);
        }
        return names;
    }

    // Editor texts in tab order. This is how tests follow tabs that share the title "Senza
    // titolo".
    static QStringList contents(MainWindow& w)
    {
        QStringList list;
        for (int i = 0; i < w.tabs->count(); ++i)
            list << editorAt(w, i)->toPlainText();
        return list;
    }

    // Finds a tab's button by object name, or gives null. Both sides are searched, because the
    // read-only button is itself the left tab button while pin and close sit inside a container on
    // the right.
    static QToolButton* button(MainWindow& w, int index, const char* objectName)
    {
        QTabBar* bar = w.tabs->tabBar();
        for (QTabBar::ButtonPosition side : {QTabBar::LeftSide, QTabBar::RightSide}) {
            QWidget* widget = bar->tabButton(index, side);
            if (!widget)
                continue;
            if (widget->objectName() == QLatin1String(objectName))
                return qobject_cast<QToolButton*>(widget);
            // Reached for the right side, where the tab button is a plain container and the wanted
            // button is its child.
            if (auto* child = widget->findChild<QToolButton*>(QString::fromLatin1(objectName)))
                return child;
        }
        return nullptr;
    }

    // The menu is refilled when it is about to show. Emitting the signal does this without opening
    // a popup; tests look their entries up again afterwards rather than keep old action pointers.
    static void rebuildWindowMenu(MainWindow& w) { emit w.windowMenu->aboutToShow(); }

    // Returns the first entry with exactly this text, or null. Where several tabs share a title,
    // that is the leftmost of them.
    static QAction* windowMenuEntry(MainWindow& w, const QString& text)
    {
        for (QAction* action : w.windowMenu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

private slots:
    // QtTest calls this before each test function and again before each data row. The recent files
    // test compares the whole list with a single entry, which needs this blank start.
    void init() { corvala::test::clearSettings(); }

    void newDocumentMakesAnEditorTab()
    {
        // With true as the second argument the window starts without tabs, so the first document
        // gets index 0. With false it starts with one untitled tab.
        MainWindow w(nullptr, true);
        // The third argument asks for rich text: the tags are parsed, and the plain text read back
        // below is just "grassetto".
        const int index = w.addDocument(QString(), QStringLiteral("<b>grassetto</b>"), true, TextEncoding::Utf16LeBom);
        QCOMPARE(index, 0);
        Editor* editor = editorAt(w, 0);
        QVERIFY(editor);
        QCOMPARE(editor->toPlainText(), QStringLiteral("grassetto"));
        QVERIFY(editor->richText);
        QCOMPARE(editor->encoding, TextEncoding::Utf16LeBom);
        // An encoding given at creation is not a pending conversion, so a fresh document counts as
        // unchanged and closes without a question.
        QVERIFY(!editor->encodingChanged);
        QVERIFY(!editor->document()->isModified());
        QVERIFY(editor->audioLinkHandler);
        QCOMPARE(editor->property("filePath").toString(), QString());
        QCOMPARE(editor->property("tabPinned").toBool(), false);
        QCOMPARE(editor->property("tabReadOnly").toBool(), false);
        QCOMPARE(w.encodingLabel->text(), encodingName(TextEncoding::Utf16LeBom));
        // The actions are indexed by the numeric value of TextEncoding, so their order has to
        // follow the enum.
        QVERIFY(w.encodingActions.at(int(TextEncoding::Utf16LeBom))->isChecked());

        // A new document becomes the current tab, and the checked encoding has to move along with
        // it.
        w.newDocument();
        QCOMPARE(tabs(w)->currentIndex(), 1);
        Editor* second = editorAt(w, 1);
        QVERIFY(!second->richText);
        QCOMPARE(second->encoding, TextEncoding::Utf8);
        QVERIFY(w.encodingActions.at(int(TextEncoding::Utf8))->isChecked());
        // Going back to the first tab must bring its own encoding back into the menu, since the
        // encoding belongs to the editor and not to the window.
        tabs(w)->setCurrentIndex(0);
        QVERIFY(w.encodingActions.at(int(TextEncoding::Utf16LeBom))->isChecked());
    }

    // The three buttons of a tab, as drawn.
    void tabButtons()
    {
        MainWindow w(nullptr, false);
        QTabBar* bar = tabs(w)->tabBar();
        auto* readOnly = qobject_cast<QToolButton*>(bar->tabButton(0, QTabBar::LeftSide));
        QWidget* right = bar->tabButton(0, QTabBar::RightSide);
        QVERIFY(readOnly && right);
        QCOMPARE(readOnly->objectName(), QStringLiteral("tabReadOnlyButton"));
        QCOMPARE(right->objectName(), QStringLiteral("tabRightControls"));
        auto* layout = qobject_cast<QHBoxLayout*>(right->layout());
        QVERIFY(layout);
        // A default QMargins is zero on all four sides, so the two right-hand buttons touch each
        // other and the edge of their container.
        QCOMPARE(layout->contentsMargins(), QMargins());
        QCOMPARE(layout->spacing(), 0);
        QCOMPARE(layout->itemAt(0)->widget()->objectName(), QStringLiteral("tabPinButton"));
        QCOMPARE(layout->itemAt(1)->widget()->objectName(), QStringLiteral("tabCloseButton"));

        // One row per button, with the state expected on a fresh tab. Pinning and locking change
        // some of these tool tips, as the tests further down check.
        const struct
        {
            const char* name;
            bool checkable;
            const char* accessible;
            const char* toolTip;
        } expected[] = {
            {"tabReadOnlyButton", true, "Sola lettura", "Clicca per rendere il documento in sola lettura"},
            {"tabPinButton", true, "Fissa scheda", "Fissa la scheda"},
            {"tabCloseButton", false, "Chiudi documento", "Chiudi documento"},
        };
        for (const auto& e : expected) {
            QToolButton* b = button(w, 0, e.name);
            QVERIFY2(b, e.name);
            QVERIFY(b->autoRaise());
            QCOMPARE(b->isCheckable(), e.checkable);
            QCOMPARE(b->iconSize(), QSize(14, 14));
            // Equal minimum and maximum fix the button at 22 by 22, which leaves 4 pixels on each
            // side of the 14 pixel icon.
            QCOMPARE(b->minimumSize(), QSize(22, 22));
            QCOMPARE(b->maximumSize(), QSize(22, 22));
            QCOMPARE(b->accessibleName(), QString::fromUtf8(e.accessible));
            QCOMPARE(b->toolTip(), QString::fromUtf8(e.toolTip));
            QVERIFY(!b->icon().isNull());
            QVERIFY(b->styleSheet().contains(QStringLiteral("border-radius: 4px")));
        }
    }

    void readOnlyButton()
    {
        MainWindow w(nullptr, false);
        Editor* editor = w.currentEditor();
        QToolButton* lock = button(w, 0, "tabReadOnlyButton");
        // click() toggles the checkable button and emits its signals as a user's click would, so
        // button state and editor state are tested together.
        lock->click();
        QVERIFY(editor->isReadOnly());
        QVERIFY(editor->property("tabReadOnly").toBool());
        QVERIFY(lock->isChecked());
        QCOMPARE(lock->toolTip(), QStringLiteral("Sola lettura attiva · clicca per modificare"));
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Documento impostato in sola lettura"));
        // QTest sends the keys straight to the editor, so neither a shown window nor focus is
        // needed. An empty text afterwards means the editor itself refused them.
        QTest::keyClicks(editor, QStringLiteral("abc"));
        QCOMPARE(editor->toPlainText(), QString());

        lock->click();
        QVERIFY(!editor->isReadOnly());
        QVERIFY(!lock->isChecked());
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Documento nuovamente modificabile"));
        QTest::keyClicks(editor, QStringLiteral("abc"));
        QCOMPARE(editor->toPlainText(), QStringLiteral("abc"));

        // Nothing happens for a widget that is not one of the tabs.
        Editor stranger;
        // Both calls have to return without effect: the first editor is in no tab, the second
        // pointer is null.
        w.toggleTabReadOnly(&stranger);
        w.toggleTabReadOnly(nullptr);
        QVERIFY(!stranger.isReadOnly());
    }

    // Pinning moves a tab to the end of the pinned group; removing the pin
    // puts it right after the tabs still pinned.
    void pinningMovesTabs()
    {
        MainWindow w(nullptr, true);
        addUntitled(w, {"1", "2", "3", "4", "5"});
        // Looks the button up by index at every call, since the previous call may have moved the
        // tabs.
        const auto pin = [&w](int index) { button(w, index, "tabPinButton")->click(); };

        // Nothing is pinned yet, so the pinned group ends at index 0 and "5" travels there from
        // index 4.
        pin(4);
        QCOMPARE(contents(w), (QStringList{"5", "1", "2", "3", "4"}));
        // The tab whose pin was toggled becomes the current one at its new place. The next two
        // steps show the same with index 1.
        QCOMPARE(tabs(w)->currentIndex(), 0);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Scheda fissata"));
        QVERIFY(button(w, 0, "tabPinButton")->isChecked());
        QCOMPARE(button(w, 0, "tabPinButton")->toolTip(), QStringLiteral("Rimuovi il pin dalla scheda"));
        QCOMPARE(button(w, 0, "tabCloseButton")->toolTip(), QStringLiteral("Rimuovi il pin prima di chiudere"));

        // Index 3 now holds "3". One tab is pinned, so it lands at index 1, behind "5" and before
        // "1".
        pin(3);
        QCOMPARE(contents(w), (QStringList{"5", "3", "1", "2", "4"}));
        QCOMPARE(tabs(w)->currentIndex(), 1);
        QVERIFY(w.tabIsPinned(0) && w.tabIsPinned(1) && !w.tabIsPinned(2));

        // This click removes the pin of "5". Only "3" is still pinned, so "3" moves up to 0 and
        // "5" becomes the first unpinned tab at 1.
        pin(0);
        QCOMPARE(contents(w), (QStringList{"3", "5", "1", "2", "4"}));
        QCOMPARE(tabs(w)->currentIndex(), 1);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Pin rimosso dalla scheda"));
        QVERIFY(!button(w, 1, "tabPinButton")->isChecked());
        QCOMPARE(button(w, 1, "tabCloseButton")->toolTip(), QStringLiteral("Chiudi documento"));
        QVERIFY(w.tabIsPinned(0) && !w.tabIsPinned(1));

        // A pinned tab refuses to close, from its button and from the menu.
        DialogAnswerer answerer;
        button(w, 0, "tabCloseButton")->click();
        QVERIFY(!w.closeDocument(0));
        QCOMPARE(tabs(w)->count(), 5);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Rimuovi il pin dalla scheda prima di chiuderla"));
        // The refusal comes before the save check, so no dialog appears, only the status message.
        QCOMPARE(answerer.count(), 0);
    }

    // The buttons hold their tab, not an index: after tabs moved, a close
    // button still closes its own tab.
    void closeButtonClosesItsOwnTabAfterMoves()
    {
        MainWindow w(nullptr, true);
        addUntitled(w, {"a", "b", "c"});
        // Kept as a pointer across the moves, because the tab bar carries a tab's buttons along
        // with it.
        QToolButton* closeC = button(w, 2, "tabCloseButton");
        // Takes "c" from index 2 to 0. Removing the pin in the next step leaves it at 0, since no
        // pinned tab remains in front of it.
        button(w, 2, "tabPinButton")->click();
        button(w, 0, "tabPinButton")->click();   // "c" again, now at 0
        QCOMPARE(contents(w), (QStringList{"c", "a", "b"}));
        QCOMPARE(button(w, 0, "tabCloseButton"), closeC);
        // Closes "a". An index remembered when the button was made would have been 0 here and
        // would have hit "c" instead.
        button(w, 1, "tabCloseButton")->click();
        QCOMPARE(contents(w), (QStringList{"c", "b"}));
        // The button made for index 2 now closes the tab at index 0.
        closeC->click();
        QCOMPARE(contents(w), (QStringList{"b"}));
    }

    void titleAndModifiedMark()
    {
        const QString path = writeFile(QStringLiteral("nota.txt"), "riga\n");
        MainWindow w(nullptr, false);
        QCOMPARE(tabs(w)->tabText(0), QStringLiteral("Senza titolo"));
        QCOMPARE(tabs(w)->tabToolTip(0), QStringLiteral("Senza titolo"));
        Editor* untitled = w.currentEditor();
        QTest::keyClicks(untitled, QStringLiteral("x"));
        QCOMPARE(tabs(w)->tabText(0), QStringLiteral("Senza titolo *"));
        // Undoing back to the unmodified state removes the mark, so the title follows the
        // document's modified state and not the mere fact that something was typed.
        untitled->undo();
        QCOMPARE(tabs(w)->tabText(0), QStringLiteral("Senza titolo"));

        QVERIFY(w.openFile(path));
        // The file opens in a second tab; the empty untitled one is not reused.
        QCOMPARE(tabs(w)->tabText(1), QStringLiteral("nota.txt"));
        QCOMPARE(tabs(w)->tabToolTip(1), path);
        Editor* file = w.currentEditor();
        // A pending conversion marks the tab although the text is unchanged,
        // and the save question is asked for it.
        file->encodingChanged = true;
        // Setting the field does not change the document's modified state, so the title is
        // refreshed by an explicit call.
        w.updateTabTitle(1);
        QCOMPARE(tabs(w)->tabText(1), QStringLiteral("nota.txt *"));
        QVERIFY(!file->document()->isModified());
        DialogAnswerer answerer;
        // Starts with a value other than the expected one, so the comparison below fails if the
        // callback never ran.
        Qt::TextFormat format = Qt::AutoText;
        answerer.answerWith([&format](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            format = box->textFormat();   // file names are never markup
            box->button(QMessageBox::Cancel)->click();
        });
        // False means the caller must not go on. Cancel gives that, and the tab stays.
        QVERIFY(!w.maybeSave(1));
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Modifiche non salvate"));
        QCOMPARE(answerer.last().text, QStringLiteral("Salvare le modifiche a nota.txt?"));
        QCOMPARE(answerer.last().icon, QMessageBox::Question);

        // Untouched documents are let go without a question.
        QVERIFY(w.maybeSave(0));
        // There are two tabs, so index 7 does not exist. It counts as nothing to save and gives
        // true, unlike closeDocument, which returns false for a missing tab.
        QVERIFY(w.maybeSave(7));
        QCOMPARE(answerer.count(), 1);
    }

    // An "&" in a file name is shown as written, in the tab, in the
    // "Finestra" list and in the save question, and makes no shortcut.
    void ampersandInAFileName()
    {
        const QString odd = writeFile(QStringLiteral("R&D.txt"), "ricerca\n");
        const QString plain = writeFile(QStringLiteral("piano.txt"), "piano\n");
        MainWindow w(nullptr, true);
        w.show();
        w.activateWindow();
        // Shortcuts are delivered in the active window. Without this wait, the Alt+D check below
        // would pass even if the shortcut existed.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QVERIFY(w.openFile(odd));
        QVERIFY(w.openFile(plain));
        // Changes the first file, so its title gets the mark and closing it later raises the
        // question.
        QTest::keyClicks(editorAt(w, 0), QStringLiteral("!"));

        // Qt resolves mnemonic ampersands in a tab's accessible name, so this reads the text as
        // the user sees it, while tabText() returns the raw string.
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(tabs(w)->tabBar());
        QVERIFY(bar && bar->childCount() >= 2);
        QCOMPARE(bar->child(0)->text(QAccessible::Name), QStringLiteral("R&D.txt *"));
        rebuildWindowMenu(w);
        // The tab list starts after 14 actions: 2 to switch tabs, a separator, 10 sort entries and
        // another separator. An entry added above it shifts this number here and in windowMenu().
        const QList<QAction*> entries = w.windowMenu->actions().mid(14);
        QCOMPARE(entries.size(), 2);
        // With no icon text of its own, an action derives it from its text with the mnemonic marks
        // taken out, so this too is the visible wording.
        QCOMPARE(entries.at(0)->iconText(), QStringLiteral("R&D.txt *"));

        // Alt+D is no shortcut to that tab.
        QCOMPARE(tabs(w)->currentIndex(), 1);
        // A lone "&" before the D would make Alt+D select tab 0. Tab 1 is current, so a switch
        // would show.
        QTest::keyClick(&w, Qt::Key_D, Qt::AltModifier);
        QCOMPARE(tabs(w)->currentIndex(), 1);

        DialogAnswerer answerer;
        answerer.answer(QMessageBox::Cancel);
        QVERIFY(!w.closeDocument(0));
        QCOMPARE(answerer.last().text, QStringLiteral("Salvare le modifiche a R&D.txt?"));
    }

    // The title follows the editor wherever its tab has moved when the
    // document's modified state changes.
    void titleFollowsAMovedTab()
    {
        MainWindow w(nullptr, true);
        addUntitled(w, {"a", "b", "c"});
        // The pointer stays valid while the tab moves, so the test can type into "c" wherever it
        // is.
        Editor* c = editorAt(w, 2);
        button(w, 2, "tabPinButton")->click();
        QCOMPARE(tabs(w)->indexOf(c), 0);
        QTest::keyClicks(c, QStringLiteral("!"));
        // "c" was added at index 2 and sits at 0 since it was pinned. The mark has to appear at 0,
        // so the index is looked up when the change happens.
        QCOMPARE(titles(w), (QStringList{"Senza titolo *", "Senza titolo", "Senza titolo"}));
        c->document()->undo();
        QCOMPARE(titles(w), (QStringList{"Senza titolo", "Senza titolo", "Senza titolo"}));

        // The order is "c", "a", "b", so closing index 1 brings "b" from 2 down to 1, and its next
        // change has to mark that title.
        w.closeDocument(1);   // "a"
        Editor* b = editorAt(w, 1);
        QTest::keyClicks(b, QStringLiteral("?"));
        QCOMPARE(titles(w), (QStringList{"Senza titolo", "Senza titolo *"}));
    }

    void setDocumentPathRetitlesAndRemembers()
    {
        MainWindow w(nullptr, false);
        // Makes tab 1 current, so the path set next goes to a tab in the background and must not
        // retitle the current one.
        w.newDocument();
        const QString path = writeFile(QStringLiteral("salvato.md"), "# titolo\n");
        w.setDocumentPath(0, path);
        QCOMPARE(w.documentPath(0), path);
        QCOMPARE(tabs(w)->tabText(0), QStringLiteral("salvato.md"));
        QCOMPARE(tabs(w)->tabToolTip(0), path);
        // The list holds canonical paths. The temporary folder may be reached through a symbolic
        // link, so the expected path is resolved the same way.
        QCOMPARE(recentFiles(), QStringList{QFileInfo(path).canonicalFilePath()});
        QCOMPARE(recentFileEntries().first().application, QStringLiteral("Corvala+"));
        // An index without a tab gives an empty path and counts as not pinned, so callers may ask
        // without checking the range.
        QCOMPARE(w.documentPath(5), QString());
        QVERIFY(!w.tabIsPinned(5));
    }

    void windowMenu()
    {
        MainWindow w(nullptr, false);
        rebuildWindowMenu(w);
        const QStringList sorts = {"Nome dalla A alla Z",     "Nome dalla Z alla A",     "Percorso dalla A alla Z",
                                   "Percorso dalla Z alla A", "Tipo dalla A alla Z",     "Tipo dalla Z alla A",
                                   "Dimensione crescente",    "Dimensione decrescente",  "Data modifica crescente",
                                   "Data modifica decrescente"};
        // Separators are written as "-" so that one list comparison covers both the order and the
        // grouping of the menu.
        QStringList expected = QStringList{"Scheda successiva", "Scheda precedente", "-"} + sorts
                               + QStringList{"-", "Senza titolo"};
        QStringList got;
        for (QAction* action : w.windowMenu->actions())
            got << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(got, expected);
        // With a single tab there is nothing to switch to or to sort, so all entries but the one
        // for the tab itself are disabled.
        for (QAction* action : w.windowMenu->actions()) {
            if (!action->isSeparator() && action->text() != QLatin1String("Senza titolo"))
                QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
        }
        QVERIFY(windowMenuEntry(w, QStringLiteral("Senza titolo"))->isChecked());

        addUntitled(w, {"b", "c"});
        // The cursor of a fresh editor is at the start, so "b" becomes "!b". The mark also makes
        // this the one title that can be looked up without doubt.
        QTest::keyClicks(editorAt(w, 1), QStringLiteral("!"));
        tabs(w)->setCurrentIndex(2);
        rebuildWindowMenu(w);
        for (const QString& text : sorts)
            QVERIFY(windowMenuEntry(w, text)->isEnabled());
        // The rebuilt menu holds one copy of each entry, and the tab list
        // shows the titles with their marks.
        QCOMPARE(w.windowMenu->actions().size(), 2 + 1 + 10 + 1 + 3);
        const QList<QAction*> entries = w.windowMenu->actions().mid(14);
        QCOMPARE(entries.at(1)->text(), QStringLiteral("Senza titolo *"));
        // The check mark belongs to the current tab, which is the third.
        QVERIFY(entries.at(2)->isChecked() && !entries.at(0)->isChecked());

        // From the last of three tabs "next" wraps round to index 0, and "previous" below wraps
        // from 0 back to 2.
        windowMenuEntry(w, QStringLiteral("Scheda successiva"))->trigger();
        QCOMPARE(tabs(w)->currentIndex(), 0);
        rebuildWindowMenu(w);
        windowMenuEntry(w, QStringLiteral("Scheda precedente"))->trigger();
        QCOMPARE(tabs(w)->currentIndex(), 2);
        rebuildWindowMenu(w);
        windowMenuEntry(w, QStringLiteral("Senza titolo *"))->trigger();
        QCOMPARE(tabs(w)->currentIndex(), 1);
        rebuildWindowMenu(w);
        // The three tabs share one name, and the " *" does not count as part of it, so the order
        // stays as it was.
        windowMenuEntry(w, QStringLiteral("Nome dalla Z alla A"))->trigger();
        QCOMPARE(contents(w), (QStringList{"", "!b", "c"}));   // equal names keep their order
        QCOMPARE(tabs(w)->currentIndex(), 1);
    }

    // One fixture, every sort: three files (b.txt, A10.txt, a2.md), one of
    // them edited and one pinned, and two untitled documents.
    void sortTabs_data()
    {
        // The numbers are cast to MainWindow::TabSortField: 0 name, 1 path, 2 type, 3 size, 4
        // modification date.
        QTest::addColumn<int>("field");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("order");
        // "a2" comes before "A10" because 2 is less than 10 and case is ignored. Untitled tabs
        // sort by their shown name, "Senza titolo", and so come after "b.txt".
        QTest::newRow("name ascending") << 0 << true << QStringList{"a2", "A10", "b", "U1", "U2"};
        // Descending is not the ascending list read backwards: U1 and U2 have equal names and keep
        // their order in both directions.
        QTest::newRow("name descending") << 0 << false << QStringList{"U1", "U2", "b", "A10", "a2"};
        // Untitled documents have an empty path and come first. The files share one folder, so
        // their order is that of their names.
        QTest::newRow("path ascending") << 1 << true << QStringList{"U1", "U2", "a2", "A10", "b"};
        QTest::newRow("path descending") << 1 << false << QStringList{"b", "A10", "a2", "U1", "U2"};
        // No suffix comes first, then "md", then "txt". The two .txt files tie and stay in opening
        // order, "b" before "A10", which shows that ties are not settled by name.
        QTest::newRow("type ascending") << 2 << true << QStringList{"U1", "U2", "a2", "b", "A10"};
        QTest::newRow("type descending") << 2 << false << QStringList{"b", "A10", "a2", "U1", "U2"};
        // A10.txt has 10 bytes on disk but holds 40 characters in the editor.
        QTest::newRow("size ascending") << 3 << true << QStringList{"U2", "U1", "a2", "b", "A10"};
        QTest::newRow("size descending") << 3 << false << QStringList{"A10", "b", "a2", "U1", "U2"};
        // Untitled documents have no date and come first; the files then follow their days 0, 1
        // and 2.
        QTest::newRow("date ascending") << 4 << true << QStringList{"U1", "U2", "A10", "a2", "b"};
        QTest::newRow("date descending") << 4 << false << QStringList{"b", "a2", "A10", "U1", "U2"};
    }

    void sortTabs()
    {
        QFETCH(int, field);
        QFETCH(bool, ascending);
        QFETCH(QStringList, order);
        QTemporaryDir folder;
        // Three days back, so that even the file with day 2 is dated in the past.
        const QDateTime base = QDateTime::currentDateTime().addDays(-3);
        const auto makeFile = [&folder, &base](const QString& name, qsizetype size, int day, const char* suffix) {
            const QString path = folder.filePath(name + QLatin1String(suffix));
            QFile file(path);
            // The data is flushed before the time is set, because a buffered write done at closing
            // would renew the modification time.
            if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, 'x')) != size || !file.flush()
                || !file.setFileTime(base.addDays(day), QFileDevice::FileModificationTime))
                qFatal("cannot write %s", qPrintable(path));
            return path;
        };
        const QString b = makeFile(QStringLiteral("b"), 30, 2, ".txt");
        const QString a10 = makeFile(QStringLiteral("A10"), 10, 0, ".txt");
        const QString a2 = makeFile(QStringLiteral("a2"), 20, 1, ".md");

        MainWindow w(nullptr, true);
        // Maps paths back to the short labels used in the expected orders.
        const QMap<QString, QString> files = {{b, "b"}, {a10, "A10"}, {a2, "a2"}};
        for (const QString& path : {b, a10, a2})
            QVERIFY(w.openFile(path));
        addUntitled(w, {"U1-", "U2"});   // 3 and 2 bytes
        // Tab 1 is A10.txt. Its 10 characters are replaced by 40 in the editor, while the file on
        // disk keeps its 10 bytes.
        editorAt(w, 1)->selectAll();
        editorAt(w, 1)->insertPlainText(QString(40, QLatin1Char('y')));
        QVERIFY(editorAt(w, 1)->document()->isModified());
        button(w, 0, "tabPinButton")->click();   // b.txt: pinned, still sorted like the others
        // Selects "U1-", which changes its index in several rows, so the checks on the current tab
        // mean something.
        tabs(w)->setCurrentIndex(3);
        QWidget* current = tabs(w)->currentWidget();

        w.sortTabs(MainWindow::TabSortField(field), ascending);
        QStringList got;
        for (int i = 0; i < tabs(w)->count(); ++i) {
            const QString path = w.documentPath(i);
            // left(2) cuts "U1-" down to the label "U1"; the extra character is there to give the
            // two untitled texts different sizes.
            got << (path.isEmpty() ? editorAt(w, i)->toPlainText().left(2) : files.value(path));
        }
        QCOMPARE(got, order);
        // The current document is compared as a widget, since its index may have changed. The
        // length of 3 is that of "U1-", so the status bar still describes the same document.
        QCOMPARE(tabs(w)->currentWidget(), current);
        QCOMPARE(w.currentEditor(), current);
        QCOMPARE(w.lengthLabel->text(), QStringLiteral("Lunghezza: 3"));
    }

    // The tab collator: numbers by value and letters without case, also when
    // the process runs in the C locale.
    void collatorSortsNumbersAndIgnoresCase_data()
    {
        QTest::addColumn<QLocale>("locale");
        // The C locale compares by character code, which would put capitals first and "10" before
        // "2". The collator has to give the same order here as for real languages.
        QTest::newRow("C") << QLocale::c();
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("Italian") << QLocale(QLocale::Italian, QLocale::Italy);
    }

    void collatorSortsNumbersAndIgnoresCase()
    {
        QFETCH(QLocale, locale);
        QList<TabInfo> infos;
        // Mixed case, numbers and order. Compared by character code, "A10.txt" and "File2" would
        // both come before "a2.txt".
        for (const char* name : {"b.txt", "file10", "A10.txt", "File2", "a2.txt"}) {
            TabInfo info;
            info.name = QString::fromLatin1(name);
            infos.append(info);
        }
        // Sorts the list in place. Only the names are filled in, which is enough when sorting by
        // name.
        sortTabInfos(infos, MainWindow::SortByName, true, tabSortCollator(locale));
        QStringList names;
        for (const TabInfo& info : infos)
            names << info.name;
        QCOMPARE(names, (QStringList{"a2.txt", "A10.txt", "b.txt", "File2", "file10"}));
    }

    // Sorting a single tab, or none, is no edit: the tab keeps its editor,
    // text, selection, undo history, changed mark and pin, and nothing is
    // asked.
    void sortingOneTabLeavesItAsItWas_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<bool>("ascending");
        QTest::newRow("name") << int(MainWindow::SortByName) << true;
        QTest::newRow("path") << int(MainWindow::SortByPath) << false;
        QTest::newRow("type") << int(MainWindow::SortByType) << true;
        QTest::newRow("size") << int(MainWindow::SortBySize) << false;
        QTest::newRow("modified") << int(MainWindow::SortByModified) << true;
    }

    void sortingOneTabLeavesItAsItWas()
    {
        QFETCH(int, field);
        QFETCH(bool, ascending);
        const auto sortField = MainWindow::TabSortField(field);
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        // With no tabs at all the call has to return quietly and add nothing.
        w.sortTabs(sortField, ascending);
        QCOMPARE(w.tabs->count(), 0);

        addNamed(w, {"zeta"});
        Editor* editor = editorAt(w, 0);
        // Typing starts at the end, so the text becomes "zeta uno" and leaves steps to undo.
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QStringLiteral(" uno"));
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(1);
        // Anchor 1 and position 3 select "et". Both ends are compared later, since setting the
        // text anew would reset them.
        cursor.setPosition(3, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
        // Pinned before the titles are noted, so the comparison covers a tab that is changed and
        // pinned at once.
        w.toggleTabPinned(editor);
        const QStringList titlesBefore = titles(w);
        const QString tipBefore = w.tabs->tabToolTip(0);

        w.sortTabs(sortField, ascending);
        QCOMPARE(w.tabs->count(), 1);
        QCOMPARE(editorAt(w, 0), editor);
        QCOMPARE(w.tabs->currentWidget(), editor);
        QCOMPARE(editor->toPlainText(), QStringLiteral("zeta uno"));
        QCOMPARE(editor->textCursor().anchor(), 1);
        QCOMPARE(editor->textCursor().position(), 3);
        QVERIFY(editor->document()->isModified());
        QVERIFY(w.tabIsPinned(0));
        QCOMPARE(titles(w), titlesBefore);
        QCOMPARE(w.tabs->tabToolTip(0), tipBefore);
        QCOMPARE(answerer.count(), 0);
        // Undoing all the way must lead back to "zeta". With a replaced editor or lost history the
        // text would stay "zeta uno".
        while (editor->document()->isUndoAvailable())
            editor->undo();
        QCOMPARE(editor->toPlainText(), QStringLiteral("zeta"));
    }

    // Closing one tab: unchanged ones go at once; changed ones ask, and only
    // Discard or a successful save lets them go.
    void closeDocumentAsks_data()
    {
        QTest::addColumn<bool>("modified");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        // NoButton means that no answer is queued: here because no question is expected, and in
        // the escape row because the dialog goes away without a choice.
        QTest::newRow("unchanged") << false << int(QMessageBox::NoButton) << true;
        QTest::newRow("discard") << true << int(QMessageBox::Discard) << true;
        QTest::newRow("cancel") << true << int(QMessageBox::Cancel) << false;
        QTest::newRow("closed with escape") << true << int(QMessageBox::NoButton) << false;
        // The file cannot be written: its folder is a regular file.
        QTest::newRow("save fails") << true << int(QMessageBox::Save) << false;
    }

    void closeDocumentAsks()
    {
        QFETCH(bool, modified);
        QFETCH(int, answer);
        QFETCH(bool, closed);
        // This regular file is used as the folder of the document's path, so nothing can be
        // written at that path.
        const QString blocker = writeFile(QStringLiteral("not-a-folder"), "x");
        MainWindow w(nullptr, false);
        // The tab under test is the second one. The first stays, so the window does not run empty
        // in the rows that close it.
        w.newDocument();
        Editor* editor = w.currentEditor();
        editor->setProperty("filePath", blocker + QStringLiteral("/nota.txt"));
        if (modified)
            QTest::keyClicks(editor, QStringLiteral("testo"));
        DialogAnswerer answerer;
        // Queued before closeDocument, because the question is shown and answered inside that
        // call.
        if (answer != int(QMessageBox::NoButton))
            answerer.answer(QMessageBox::StandardButton(answer));

        QCOMPARE(w.closeDocument(1), closed);
        // Checks only that something was asked, and the title below is read from the first dialog,
        // so a further message after a failed save does not break the row.
        QCOMPARE(answerer.count() > 0, modified);
        if (modified)
            QCOMPARE(answerer.seen().first().title, QStringLiteral("Modifiche non salvate"));
        QCOMPARE(tabs(w)->count(), closed ? 1 : 2);
        if (!closed) {
            // A refused close must leave the same editor with its text, not a new one in its
            // place.
            QCOMPARE(tabs(w)->widget(1), editor);
            QCOMPARE(editor->toPlainText(), QStringLiteral("testo"));
        }
        // Indexes outside the tabs return false, since nothing was closed.
        QVERIFY(!w.closeDocument(-1));
        QVERIFY(!w.closeDocument(9));
    }

    void closeActionAndCloseRequestCloseTheirTab()
    {
        MainWindow w(nullptr, true);
        addUntitled(w, {"a", "b", "c"});
        tabs(w)->setCurrentIndex(1);
        QAction* closeTab = nullptr;
        for (QAction* action : w.findChildren<QAction*>()) {
            // The text is compared with its mnemonic "&", as the action stores it.
            if (action->text() == QLatin1String("&Chiudi scheda"))
                closeTab = action;
        }
        QVERIFY(closeTab);
        closeTab->trigger();
        QCOMPARE(contents(w), (QStringList{"a", "c"}));
        // Emitted by hand to stand for a close request from the tab widget itself, which takes a
        // different way in than the button and the action.
        emit tabs(w)->tabCloseRequested(1);
        QCOMPARE(contents(w), QStringList{"a"});
        // "a" has taken over as current document, and the status bar has to show its length. When
        // that last tab goes too, the label says that no document is left.
        QCOMPARE(w.lengthLabel->text(), QStringLiteral("Lunghezza: 1"));
        w.closeDocument(0);
        QCOMPARE(w.languageLabel->text(), QStringLiteral("Nessun documento"));
    }

    void typingGoesOnAfterATabCloses_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("its close button") << "button";
        QTest::newRow("Chiudi scheda") << "action";
        QTest::newRow("Chiudi tutte le schede, one pinned") << "all";
    }

    // Closing the document being typed in leaves the keyboard with the
    // document shown in its place.
    void typingGoesOnAfterATabCloses()
    {
        QFETCH(QString, how);
        MainWindow w(nullptr, true);
        addUntitled(w, {"a", "b", "c"});
        w.show();
        w.activateWindow();
        // Keyboard focus is given in the active window, so the focus checks below depend on this
        // wait.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Pinning "a" leaves one tab for the focus to go to. It also makes that tab current, which
        // is why the third tab is selected only afterwards.
        if (how == QLatin1String("all"))
            w.toggleTabPinned(editorAt(w, 0));
        tabs(w)->setCurrentIndex(2);
        editorAt(w, 2)->setFocus();
        QTRY_VERIFY(editorAt(w, 2)->hasFocus());

        if (how == QLatin1String("button")) {
            // A real mouse click rather than click(), because pressing a button with the mouse can
            // also move the focus.
            QTest::mouseClick(button(w, 2, "tabCloseButton"), Qt::LeftButton);
        } else if (how == QLatin1String("action")) {
            for (QAction* action : w.findChildren<QAction*>()) {
                if (action->text() == QLatin1String("&Chiudi scheda"))
                    action->trigger();
            }
        } else {
            // Returns true although the pinned tab stays open: a pin is not a cancelled close.
            QVERIFY(w.closeAllDocuments());
        }
        QCOMPARE(tabs(w)->count(), how == QLatin1String("all") ? 1 : 2);
        QTRY_VERIFY(w.currentEditor()->hasFocus());
        const QString before = w.currentEditor()->toPlainText();
        // The key goes to whatever widget has the focus, not straight to the editor. Comparing the
        // length leaves open where the cursor stands.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z);
        QCOMPARE(w.currentEditor()->toPlainText().size(), before.size() + 1);
    }

    // "Chiudi tutte le schede" walks from the last tab, skips pinned ones,
    // and stops at the first Cancel with the tabs behind it already closed.
    void closeAllDocuments_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("pinned");   // index, -1 none
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("asked");
        // Asked from the end: "c", then "a". The pinned "b" is passed over without a question and
        // stays, and the result is still true.
        QTest::newRow("pinned in the middle")
            << QStringList{"a", "b", "c"} << 1 << QList<int>{QMessageBox::Discard, QMessageBox::Discard} << true
            << QStringList{"b"} << QStringList{"c", "a"};
        // "d" is discarded and gone when Cancel is chosen for "c", so "a" and "b" are not asked
        // about and three tabs remain.
        QTest::newRow("cancel half-way")
            << QStringList{"a", "b", "c", "d"} << -1 << QList<int>{QMessageBox::Discard, QMessageBox::Cancel}
            << false << QStringList{"a", "b", "c"} << QStringList{"d", "c"};
        QTest::newRow("nothing to close") << QStringList{} << -1 << QList<int>{} << true << QStringList{}
                                          << QStringList{};
    }

    void closeAllDocuments()
    {
        QFETCH(QStringList, texts);
        QFETCH(int, pinned);
        QFETCH(QList<int>, answers);
        QFETCH(bool, result);
        QFETCH(QStringList, left);
        QFETCH(QStringList, asked);
        MainWindow w(nullptr, true);
        addNamed(w, texts);
        if (pinned >= 0) {
            // Pinning moves the tab to index 0, where the walk would meet it last.
            w.toggleTabPinned(w.tabs->widget(pinned));
            // Moving it through the tab bar does not regroup pinned tabs, so the walk has to step
            // over a pinned tab and go on to "a" behind it.
            w.tabs->tabBar()->moveTab(0, pinned);   // back to its place in the middle
            QVERIFY(w.tabIsPinned(pinned));
        }
        DialogAnswerer answerer;
        for (int answer : answers)
            answerer.answer(QMessageBox::StandardButton(answer));
        QCOMPARE(w.closeAllDocuments(), result);
        QCOMPARE(contents(w), left);
        QCOMPARE(questionsAbout(answerer), asked);
        // The message about pinned tabs appears only if one was left open; otherwise the status
        // bar stays empty, also after a Cancel.
        QCOMPARE(w.statusBar()->currentMessage(),
                 pinned >= 0 ? QStringLiteral("Le schede fissate sono rimaste aperte") : QString());
    }

    // Closing the window asks for every changed tab from the last; the first
    // Cancel keeps the window, its tabs and their edits; no tab is ever removed.
    void closeEventAsksEveryTab_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("asked");
        // "terzo" was pinned and so moved first; "secondo" is unchanged.
        QTest::newRow("all discarded") << QList<int>{QMessageBox::Discard, QMessageBox::Discard} << true
                                       << QStringList{"primo", "terzo"};
        QTest::newRow("cancel at the first") << QList<int>{QMessageBox::Cancel} << false << QStringList{"primo"};
        QTest::newRow("cancel at the second") << QList<int>{QMessageBox::Discard, QMessageBox::Cancel} << false
                                              << QStringList{"primo", "terzo"};
    }

    void closeEventAsksEveryTab()
    {
        QFETCH(QList<int>, answers);
        QFETCH(bool, accepted);
        QFETCH(QStringList, asked);
        MainWindow w(nullptr, true);
        addNamed(w, {"primo", "secondo", "terzo"});
        // The unchanged tab in the middle must not raise a question. With "terzo" pinned below,
        // the order is "terzo", "primo", "secondo", and asking from the end gives "primo", then
        // "terzo".
        editorAt(w, 1)->document()->setModified(false);
        w.toggleTabPinned(w.tabs->widget(2));   // pinned tabs are asked too
        const QStringList before = contents(w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        DialogAnswerer answerer;
        for (int answer : answers)
            answerer.answer(QMessageBox::StandardButton(answer));
        QCloseEvent event;
        // Sent as a bare event instead of calling close(), which would also hide the window. A
        // QCloseEvent starts out accepted, so a false value means the window refused it.
        QApplication::sendEvent(&w, &event);
        QCOMPARE(event.isAccepted(), accepted);
        QCOMPARE(questionsAbout(answerer), asked);
        // Holds in the accepted row as well: Discard lets the window close but does not take the
        // tab away.
        QCOMPARE(contents(w), before);
        QCOMPARE(tabs(w)->count(), 3);
        // The two tabs in front are "terzo" and "primo". Both keep their changed state even after
        // Discard, so a Cancel at a later question loses no edits.
        QVERIFY(editorAt(w, 0)->document()->isModified());
        QVERIFY(editorAt(w, 1)->document()->isModified());
    }

    // A running recording stops before the first question, even when the
    // user then keeps the window; closing the recording's tab stops it too.
    void closingStopsTheRecording()
    {
        // Declared before the window and so destroyed after it, which keeps the fake input in
        // place for as long as the window lives.
        corvala::test::FakeMicrophoneScope microphone;
        MainWindow w(nullptr, true);
        addUntitled(w, {"uno", "due"});
        // The second document has to be changed, or closing would ask nothing and the state during
        // the question could not be seen.
        QTest::keyClicks(editorAt(w, 1), QStringLiteral("!"));
        QVERIFY(w.recordingController->start(dir.filePath(QStringLiteral("a.wav"))));
        QVERIFY(w.recordingController->isRecording);
        DialogAnswerer answerer;
        // Starts as true, so the test fails if the question never comes.
        bool recordingWhenAsked = true;
        answerer.answerWith([&w, &recordingWhenAsked](QWidget* dialog) {
            // Read while the dialog is open; a check after the event could not tell whether the
            // recording stopped before or after the answer.
            recordingWhenAsked = w.recordingController->isRecording;
            qobject_cast<QMessageBox*>(dialog)->button(QMessageBox::Cancel)->click();
        });
        QCloseEvent event;
        QApplication::sendEvent(&w, &event);
        QVERIFY(!event.isAccepted());
        QCOMPARE(answerer.count(), 1);
        QVERIFY(!recordingWhenAsked);
        // Cancel keeps the window but does not resume the recording.
        QVERIFY(!w.recordingController->isRecording);

        // The tab a recording was started from stops it when it closes; any
        // other tab leaves it running.
        QVERIFY(w.recordingController->start(dir.filePath(QStringLiteral("b.wav"))));
        // Set by hand, because the recording was started on the controller directly and not from a
        // tab.
        w.recordingTarget = editorAt(w, 0);
        // Clears the mark left by the typing above, so that closing this tab asks no question.
        editorAt(w, 1)->document()->setModified(false);
        QVERIFY(w.closeDocument(1));
        QVERIFY(w.recordingController->isRecording);
        QVERIFY(w.closeDocument(0));
        QVERIFY(!w.recordingController->isRecording);
        // The pointer empties once the editor is destroyed, which may happen later in the event
        // loop, hence the waiting form of the check.
        QTRY_VERIFY(w.recordingTarget.isNull());
    }
};

// The class is declared in a .cpp file, so its moc output is included below; without it the
// members added by Q_OBJECT would have no definition.
CORVALA_TEST_MAIN(TestMainWindowTabs)
#include "tst_mainwindow_tabs.moc"
