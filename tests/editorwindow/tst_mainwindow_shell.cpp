// The text editor window's shell: menus, tool bars, status bar and the
// commands that act directly on the current editor.
#include "app/abouttext.h"
#include "audio/recordingcontroller.h"
#include "editing/editor.h"
#include "editing/language.h"
#include "editorwindow/mainwindow.h"
#include "editorwindow/mainwindow_p.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QFontComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QToolBar>
#include <QWidgetAction>
#include <QtTest/QtTest>

using corvala::test::DialogAnswerer;
using namespace editorwindow;

namespace {

// Titles are compared with their mnemonic mark in place, so "&File" is found and "File" is not.
// Actions without a menu are passed over, the first match wins, and null means that no submenu has
// the title.
QMenu* submenu(const QList<QAction*>& actions, const QString& title)
{
    for (QAction* action : actions) {
        if (action->menu() && action->menu()->title() == title)
            return action->menu();
    }
    return nullptr;
}

// The menu reached through a path of menu titles from the menu bar.
QMenu* menuAt(MainWindow& w, const QStringList& titles)
{
    // Null stands for the menu bar at the first step and becomes the menu found so far after that.
    // An empty list of titles therefore returns null, not the bar.
    QMenu* menu = nullptr;
    for (const QString& title : titles) {
        menu = submenu(menu ? menu->actions() : w.menuBar()->actions(), title);
        if (!menu)
            return nullptr;
    }
    return menu;
}

// The last element of the path is the action's text and the ones before it are menu titles, so
// {"&File", "&Nuovo"} looks for "&Nuovo" in the menu "&File". The path is taken by value because
// takeLast shortens it, and it must not be empty. Null comes back when a menu or the action is not
// found, and several callers use the result without testing it, so a renamed entry has to be
// renamed here too.
QAction* actionAt(MainWindow& w, QStringList path)
{
    const QString text = path.takeLast();
    QMenu* menu = menuAt(w, path);
    if (!menu)
        return nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// A menu's entries: texts, "-" for separators, ">" + title for submenus.
QStringList entries(const QList<QAction*>& actions)
{
    // The mark in front of a submenu's title keeps it apart from a plain action with the same
    // text: the encoding submenu becomes ">Codifica", while an action would give "Codifica".
    // Mnemonic marks stay in, so a changed accelerator fails the comparison as well.
    QStringList list;
    for (QAction* action : actions) {
        if (action->isSeparator())
            list << QStringLiteral("-");
        else if (action->menu())
            list << QStringLiteral(">") + action->menu()->title();
        else
            list << action->text();
    }
    return list;
}

// A tool bar's entries as above; widgets appear as their label text or as
// "#" + their object name.
QStringList toolBarEntries(QToolBar* bar)
{
    QStringList list;
    for (QAction* action : bar->actions()) {
        // Tested before the other kinds because the text of a widget action says nothing about the
        // widget it holds. A label is listed by its own text. Another widget is listed by its
        // object name, or by its class name when it has none, which is how the font box comes out
        // as "#QFontComboBox" and the gain box as "#recordingGainControl".
        if (qobject_cast<QWidgetAction*>(action)) {
            QWidget* widget = bar->widgetForAction(action);
            if (auto* label = qobject_cast<QLabel*>(widget))
                list << label->text();
            else
                list << QStringLiteral("#") + (widget->objectName().isEmpty()
                                                   ? QString::fromLatin1(widget->metaObject()->className())
                                                   : widget->objectName());
        } else if (action->isSeparator()) {
            list << QStringLiteral("-");
        } else {
            list << action->text();
        }
    }
    return list;
}

// Gives the complete list of key sequences the running platform binds to a standard key, joined as
// one string. The expected shortcuts are computed this way instead of being written out, because
// the bindings differ between platforms and one command may have several.
QString bindings(QKeySequence::StandardKey key)
{
    return QKeySequence::listToString(QKeySequence::keyBindings(key), QKeySequence::PortableText);
}

// Stops at the first pixel that is not fully transparent. A null image has no rows, so the answer
// for it is false.
bool hasVisiblePixels(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
        }
    }
    return false;
}

// Sends real key events to the widget, so the text passes through its key handling as typing does,
// unlike insertPlainText, which changes the document directly.
void typeText(QWidget* widget, const QString& text)
{
    QTest::keyClicks(widget, text);
}

} // namespace

// Reads the window's actions, labels and controllers as members instead of searching for them by
// name, so renaming or retyping one of those members breaks this class at compile time. Most slots
// build a fresh window; what outlives a window is the temporary directory, the settings and the
// clipboard.
class TestMainWindowShell : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    static QTabWidget* tabs(MainWindow& w) { return w.tabs; }

    // The order of the fields is language, length, lines, cursor, platform, encoding. The expected
    // lists in the tests are compared as a whole, so a field added here must be added to each of
    // them at the same place.
    static QStringList statusTexts(MainWindow& w)
    {
        return {w.languageLabel->text(), w.lengthLabel->text(), w.linesLabel->text(),
                w.cursorLabel->text(),   w.platformLabel->text(), w.encodingLabel->text()};
    }

    // The eight checkable format actions. The text colour command is left out because it opens a
    // dialog and has no checked state to compare.
    static QList<QAction*> formatActions(MainWindow& w)
    {
        return {w.boldAction,      w.italicAction,      w.underlineAction,  w.strikeAction,
                w.alignLeftAction, w.alignCenterAction, w.alignRightAction, w.alignJustifyAction};
    }

private slots:
    // Runs before each data row too, so the gain stored by one row of recordingGain cannot reach
    // the next, and its "absent" row really finds no value.
    void init() { corvala::test::clearSettings(); }

    // Without a document every field has its empty text and every control
    // that needs a document is off; with one empty tab they follow it.
    void noDocumentAndOneEmptyTab_data()
    {
        QTest::addColumn<bool>("noInitialDocument");
        QTest::addColumn<QStringList>("status");
        QTest::newRow("no document") << true
                                     << QStringList{"Nessun documento", "Lunghezza: 0",          "Righe: 0",
                                                    "Riga: —  Col: —  Pos: —", "Linux", "—"};
        // An empty document still counts one line. Line and column start from 1 but the position
        // starts from 0, so its cursor stands at 1, 1 and 0.
        QTest::newRow("one empty tab") << false
                                       << QStringList{"File di testo normale", "Lunghezza: 0", "Righe: 1",
                                                      "Riga: 1  Col: 1  Pos: 0", "Linux",
                                                      encodingName(TextEncoding::Utf8)};
    }

    void noDocumentAndOneEmptyTab()
    {
        QFETCH(bool, noInitialDocument);
        QFETCH(QStringList, status);
        MainWindow w(nullptr, noInitialDocument);
        const bool withDocument = !noInitialDocument;
        QCOMPARE(tabs(w)->count(), withDocument ? 1 : 0);
        // currentEditor returns null when there is no tab, and the later checks depend on which of
        // the two states the window is in.
        QCOMPARE(w.currentEditor() != nullptr, withDocument);
        QCOMPARE(statusTexts(w), status);
        QCOMPARE(w.languageLabel->objectName(), QStringLiteral("languageStatusLabel"));

        QCOMPARE(w.fontBox->isEnabled(), withDocument);
        for (QAction* action : formatActions(w))
            QCOMPARE(action->isEnabled(), withDocument);
        // The position of an action in encodingActions is the numeric value of its TextEncoding. A
        // new encoding needs its action at the matching index, and the count of five here and in
        // menuContents_data has to grow with it.
        QCOMPARE(w.encodingActions.size(), 5);
        for (int value = 0; value < 5; ++value) {
            QCOMPARE(w.encodingActions.at(value)->isEnabled(), withDocument);
            // With a document only the UTF-8 action is checked; without one none is, although the
            // group is exclusive.
            QCOMPARE(w.encodingActions.at(value)->isChecked(), withDocument && value == int(TextEncoding::Utf8));
        }
        QCOMPARE(w.plainTextAction->isEnabled(), withDocument);
        QCOMPARE(w.plainTextAction->isChecked(), withDocument);
        QCOMPARE(w.languageActions.first()->isEnabled(), withDocument);
        // No language is checked in either state: a new document is plain text, and that has an
        // action of its own outside languageActions.
        QVERIFY(std::none_of(w.languageActions.begin(), w.languageActions.end(),
                             [](QAction* a) { return a->isChecked(); }));
        if (withDocument)
            QVERIFY(w.alignLeftAction->isChecked());
    }

    void statusBarFollowsTheDocument()
    {
        // "print(1)" and its line break make 9 characters and "x = 2" with its break makes 6,
        // together 15. The last break opens an empty third line, so the count is 3 lines.
        const QString path = corvala::test::writeTestFile(dir, QStringLiteral("prova.py"), "print(1)\nx = 2\n");
        MainWindow w(nullptr, true);
        QVERIFY(w.openFile(path));
        Editor* editor = w.currentEditor();
        QCOMPARE(w.languageLabel->text(), QStringLiteral("Python"));
        QCOMPARE(w.lengthLabel->text(), QStringLiteral("Lunghezza: 15"));
        QCOMPARE(w.linesLabel->text(), QStringLiteral("Righe: 3"));

        // Block numbers start from 0, so this is the second line, which begins at position 9. Four
        // steps to the right lead to position 13 and, as columns start from 1, to column 5.
        QTextCursor cursor(editor->document()->findBlockByNumber(1));
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 4);
        editor->setTextCursor(cursor);
        QCOMPARE(w.cursorLabel->text(), QStringLiteral("Riga: 2  Col: 5  Pos: 13"));
        // One typed character moves length, column and position up by one: 16, 6 and 14.
        typeText(editor, QStringLiteral("z"));
        QCOMPARE(w.lengthLabel->text(), QStringLiteral("Lunghezza: 16"));
        QCOMPARE(w.cursorLabel->text(), QStringLiteral("Riga: 2  Col: 6  Pos: 14"));

        // A second tab: the fields follow the current tab only.
        w.newDocument();
        QCOMPARE(statusTexts(w), (QStringList{"File di testo normale", "Lunghezza: 0", "Righe: 1", "Riga: 1  Col: 1  Pos: 0",
                                              "Linux", encodingName(TextEncoding::Utf8)}));
        // The first document changes while the second tab is current. Its length grows from 16 to
        // 20, but the label must go on showing 0 until the tab is switched, which then has to
        // refresh the fields at once.
        editor->insertPlainText(QStringLiteral("more"));
        QCOMPARE(w.lengthLabel->text(), QStringLiteral("Lunghezza: 0"));
        tabs(w)->setCurrentIndex(0);
        QCOMPARE(w.lengthLabel->text(), QStringLiteral("Lunghezza: 20"));
        QCOMPARE(w.languageLabel->text(), QStringLiteral("Python"));
    }

    void menuBarOrder()
    {
        MainWindow w(nullptr, true);
        // The leading ">" comes from entries(), which marks each of these as a submenu.
        QCOMPARE(entries(w.menuBar()->actions()),
                 (QStringList{">&File", ">&Modifica", ">&Ricerca", ">&Visualizza", ">F&ormato", ">&Linguaggio",
                              ">&Configurazione", ">&Strumenti", ">&Macro", ">&Esegui", ">&Plugin", ">&Cloud",
                              ">&Finestra", ">?"}));
        // The title and the object name differ, so code that looks this menu up by name has to use
        // the latter.
        QCOMPARE(menuAt(w, {"&Cloud"})->objectName(), QStringLiteral("googleDriveMenu"));
        // A native menu bar would be taken out of the window by the platform; this one has to stay
        // inside it.
        QVERIFY(!w.menuBar()->isNativeMenuBar());
        QCOMPARE(w.windowTitle(), QStringLiteral("Corvala+"));
        QCOMPARE(w.size(), QSize(1000, 700));
    }

    void menuContents_data()
    {
        QTest::addColumn<QStringList>("menu");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QStringList>("expected");
        // Both lists are built from encodingName in the order of the enumeration, so this table
        // checks position and wording against that function and not against fixed texts.
        QStringList encodings, conversions;
        for (int value = 0; value < 5; ++value) {
            encodings << encodingName(TextEncoding(value));
            conversions << QStringLiteral("Converti in %1").arg(encodingName(TextEncoding(value)));
        }
        QTest::newRow("File") << QStringList{"&File"} << QString()
                              << QStringList{"&Nuovo", "&Apri...", "-", "&Salva", "Salva &con nome...", "Salva tutto",
                                             ">File recenti", "-", "&Chiudi scheda", "Chiudi tutte le schede", "-",
                                             "&Stampa...", "Esporta in PDF...",
                                             // added by the Cloud menu to the first menu of the bar
                                             "-", "Apri da Google Drive…", "Salva su Google Drive"};
        QTest::newRow("Modifica") << QStringList{"&Modifica"} << QString()
                                  << QStringList{"&Annulla", "&Ripeti", "-", "&Taglia", "&Copia", "&Incolla",
                                                 "Seleziona &tutto"};
        QTest::newRow("Ricerca") << QStringList{"&Ricerca"} << QString()
                                 << QStringList{"&Trova...", "&Sostituisci tutto..."};
        QTest::newRow("Visualizza") << QStringList{"&Visualizza"} << QString()
                                    << QStringList{"Ingrandisci", "Riduci", "-", "Ritorno a capo automatico"};
        // The five conversions are appended after the last separator. The encodings themselves are
        // one level deeper, in the submenu that the next row opens.
        QTest::newRow("Formato") << QStringList{"F&ormato"} << QString()
                                 << QStringList{"Grassetto", "Corsivo", "Sottolineato", "Barrato", "Colore del testo...",
                                                "Allinea a sinistra", "Centra", "Allinea a destra", "Giustifica", "-",
                                                ">Codifica", "-"} + conversions;
        QTest::newRow("Codifica") << QStringList{"F&ormato", "Codifica"} << QString() << encodings;
        QTest::newRow("Configurazione")
            << QStringList{"&Configurazione"} << "settingsMenu"
            << QStringList{"Barra degli strumenti principale", "Barra di formattazione"};
        QTest::newRow("Strumenti") << QStringList{"&Strumenti"} << "toolsMenu"
                                   << QStringList{"Dettatura vocale", "-", "Generatore SHA-256 / SHA-512...",
                                                  "Generatore password casuali...", "-", ">OpenPGP",
                                                  "Seleziona whisper-cli...", "Seleziona modello Whisper..."};
        QTest::newRow("OpenPGP") << QStringList{"&Strumenti", "OpenPGP"} << "openPgpMenu"
                                 << QStringList{"Crittografa documento con OpenPGP", "Decrittografa documento OpenPGP",
                                                "-", "Seleziona eseguibile GnuPG...", "-", "Crea coppia di chiavi...",
                                                "Importa chiave pubblica..."};
        QTest::newRow("Macro") << QStringList{"&Macro"} << "macroMenu"
                               << QStringList{"Avvia registrazione macro", "Ferma registrazione macro",
                                              "Riproduci macro registrata", "Riproduci più volte...",
                                              "Salva macro registrata...", "Gestisci macro...", "-",
                                              ">Macro registrate"};
        QTest::newRow("Esegui") << QStringList{"&Esegui"} << "runMenu"
                                << QStringList{"Esegui documento", "Esegui con argomenti...", "Interrompi esecuzione",
                                               "-", "Seleziona compilatore/interprete..."};
        QTest::newRow("Plugin") << QStringList{"&Plugin"} << "pluginMenu" << QStringList{};
        QTest::newRow("?") << QStringList{"?"} << "helpMenu"
                           << QStringList{"Informazioni su Corvala+", "Informazioni su Qt"};
    }

    void menuContents()
    {
        QFETCH(QStringList, menu);
        QFETCH(QString, objectName);
        QFETCH(QStringList, expected);
        MainWindow w(nullptr, false);
        QMenu* m = menuAt(w, menu);
        QVERIFY(m);
        // An empty name in the table is a real expectation: those menus must have no object name.
        QCOMPARE(m->objectName(), objectName);
        QCOMPARE(entries(m->actions()), expected);
    }

    // Object names, shortcuts and the states at start of the actions the
    // tables name.
    void actionDetails_data()
    {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("shortcuts");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("checkable");
        // The defaults describe the common case, an action that is enabled and not checkable, so a
        // row passes the last two values only when it differs. An empty object name or shortcut
        // means that the action must have none, not that the check is skipped.
        const auto row = [](const char* name, const QStringList& path, const char* objectName, const QString& keys,
                            bool enabled = true, bool checkable = false) {
            QTest::newRow(name) << path << QString::fromLatin1(objectName) << keys << enabled << checkable;
        };
        row("Nuovo", {"&File", "&Nuovo"}, "", bindings(QKeySequence::New));
        row("Apri", {"&File", "&Apri..."}, "", bindings(QKeySequence::Open));
        row("Salva", {"&File", "&Salva"}, "", bindings(QKeySequence::Save));
        row("Salva con nome", {"&File", "Salva &con nome..."}, "", bindings(QKeySequence::SaveAs));
        row("Salva tutto", {"&File", "Salva tutto"}, "", "");
        row("Chiudi scheda", {"&File", "&Chiudi scheda"}, "", bindings(QKeySequence::Close));
        row("Chiudi tutte", {"&File", "Chiudi tutte le schede"}, "", "");
        row("Stampa", {"&File", "&Stampa..."}, "", bindings(QKeySequence::Print));
        row("Esporta in PDF", {"&File", "Esporta in PDF..."}, "mainExportPdfAction", "");
        row("Annulla", {"&Modifica", "&Annulla"}, "", bindings(QKeySequence::Undo));
        row("Ripeti", {"&Modifica", "&Ripeti"}, "", bindings(QKeySequence::Redo));
        row("Taglia", {"&Modifica", "&Taglia"}, "", bindings(QKeySequence::Cut));
        row("Copia", {"&Modifica", "&Copia"}, "", bindings(QKeySequence::Copy));
        row("Incolla", {"&Modifica", "&Incolla"}, "", bindings(QKeySequence::Paste));
        row("Seleziona tutto", {"&Modifica", "Seleziona &tutto"}, "", bindings(QKeySequence::SelectAll));
        row("Trova", {"&Ricerca", "&Trova..."}, "", bindings(QKeySequence::Find));
        row("Sostituisci", {"&Ricerca", "&Sostituisci tutto..."}, "", bindings(QKeySequence::Replace));
        row("Ingrandisci", {"&Visualizza", "Ingrandisci"}, "", "");
        row("Riduci", {"&Visualizza", "Riduci"}, "", "");
        // Checkable, and also one of the two actions that actionDetails expects to be checked at
        // start.
        row("Ritorno a capo", {"&Visualizza", "Ritorno a capo automatico"}, "", "", true, true);
        row("Grassetto", {"F&ormato", "Grassetto"}, "", bindings(QKeySequence::Bold), true, true);
        row("Corsivo", {"F&ormato", "Corsivo"}, "", bindings(QKeySequence::Italic), true, true);
        row("Sottolineato", {"F&ormato", "Sottolineato"}, "", bindings(QKeySequence::Underline), true, true);
        row("Barrato", {"F&ormato", "Barrato"}, "", "", true, true);
        row("Colore", {"F&ormato", "Colore del testo..."}, "", "");
        row("Giustifica", {"F&ormato", "Giustifica"}, "", "", true, true);
        row("Converti", {"F&ormato", "Converti in UTF-8"}, "", "");
        row("Testo normale", {"&Linguaggio", "Testo normale"}, "", "", true, true);
        row("Dettatura", {"&Strumenti", "Dettatura vocale"}, "dictationAction", "F12");
        row("SHA", {"&Strumenti", "Generatore SHA-256 / SHA-512..."}, "hashGeneratorAction", "");
        row("Password", {"&Strumenti", "Generatore password casuali..."}, "passwordGeneratorAction", "");
        row("Crittografa", {"&Strumenti", "OpenPGP", "Crittografa documento con OpenPGP"}, "pgpEncryptAction", "");
        row("Decrittografa", {"&Strumenti", "OpenPGP", "Decrittografa documento OpenPGP"}, "pgpDecryptAction", "");
        row("GnuPG", {"&Strumenti", "OpenPGP", "Seleziona eseguibile GnuPG..."}, "selectGpgExecutableAction", "");
        row("Crea chiavi", {"&Strumenti", "OpenPGP", "Crea coppia di chiavi..."}, "createPgpKeyAction", "");
        row("Importa chiave", {"&Strumenti", "OpenPGP", "Importa chiave pubblica..."}, "importPgpKeyAction", "");
        row("Avvia macro", {"&Macro", "Avvia registrazione macro"}, "macroStartRecordingAction", "Ctrl+Shift+R");
        // In a fresh window stopping, replaying the recorded macro and saving it are disabled,
        // while starting, repeated playback and management are available.
        row("Ferma macro", {"&Macro", "Ferma registrazione macro"}, "macroStopRecordingAction", "", false);
        row("Riproduci macro", {"&Macro", "Riproduci macro registrata"}, "macroPlayRecordedAction", "Ctrl+Shift+P",
            false);
        row("Riproduci più volte", {"&Macro", "Riproduci più volte..."}, "macroPlayMultipleAction", "");
        row("Salva macro", {"&Macro", "Salva macro registrata..."}, "macroSaveRecordedAction", "", false);
        row("Gestisci macro", {"&Macro", "Gestisci macro..."}, "macroManageAction", "");
        row("Esegui", {"&Esegui", "Esegui documento"}, "runDocumentAction", "F5");
        row("Esegui con argomenti", {"&Esegui", "Esegui con argomenti..."}, "runWithArgumentsAction", "Shift+F5");
        row("Interrompi", {"&Esegui", "Interrompi esecuzione"}, "stopRunAction", "Shift+F6");
        row("Compilatore", {"&Esegui", "Seleziona compilatore/interprete..."}, "chooseRunToolAction", "");
    }

    void actionDetails()
    {
        QFETCH(QStringList, path);
        QFETCH(QString, objectName);
        QFETCH(QString, shortcuts);
        QFETCH(bool, enabled);
        QFETCH(bool, checkable);
        // The window needs a document here, because the format and encoding actions are disabled
        // without one and the table expects them enabled.
        MainWindow w(nullptr, false);
        QAction* action = actionAt(w, path);
        QVERIFY(action);
        QCOMPARE(action->objectName(), objectName);
        // Compares the whole list of shortcuts as one string, so an additional key sequence or
        // another order fails as well.
        QCOMPARE(QKeySequence::listToString(action->shortcuts(), QKeySequence::PortableText), shortcuts);
        QCOMPARE(action->isEnabled(), enabled);
        QCOMPARE(action->isCheckable(), checkable);
        // The table has no column for the checked state, so the two actions that start checked are
        // recognised by their text. A new row for another action that starts checked, such as left
        // alignment in a window with a document, has to be added to this condition.
        QCOMPARE(action->isChecked(), path.last() == QLatin1String("Ritorno a capo automatico")
                                          || path.last() == QLatin1String("Testo normale"));
    }

    void actionsWithSpecialRolesAndContexts()
    {
        MainWindow w(nullptr, true);
        QCOMPARE(actionAt(w, {"&Strumenti", "Dettatura vocale"})->shortcutContext(), Qt::WindowShortcut);
        // Without an explicit NoRole, Qt may move entries with such texts into the application
        // menu on macOS, and the help menu would lose them there.
        QCOMPARE(actionAt(w, {"?", "Informazioni su Corvala+"})->menuRole(), QAction::NoRole);
        QCOMPARE(actionAt(w, {"?", "Informazioni su Qt"})->menuRole(), QAction::NoRole);
        QCOMPARE(menuAt(w, {"&Macro", "Macro registrate"})->objectName(), QStringLiteral("savedMacrosMenu"));

        // The alignments exclude each other, and so do the encodings.
        for (QAction* action : {w.alignCenterAction, w.alignRightAction, w.alignJustifyAction})
            QCOMPARE(action->actionGroup(), w.alignLeftAction->actionGroup());
        // Sharing a group is not enough: the group must also be exclusive, or checking one
        // alignment would leave the previous one checked.
        QVERIFY(w.alignLeftAction->actionGroup()->isExclusive());
        for (QAction* action : w.encodingActions) {
            QCOMPARE(action->actionGroup(), w.encodingActions.first()->actionGroup());
            QVERIFY(action->isCheckable());
        }
        QVERIFY(w.encodingActions.first()->actionGroup()->isExclusive());

        // The tool bar toggles hide and show their bars.
        QAction* toggle = actionAt(w, {"&Configurazione", "Barra di formattazione"});
        // Comparing the pointers is enough, because toggleViewAction is the action by which Qt
        // itself shows and hides the bar and keeps its check mark in step.
        QCOMPARE(toggle, w.formatToolBar->toggleViewAction());
        QCOMPARE(actionAt(w, {"&Configurazione", "Barra degli strumenti principale"}),
                 w.mainToolBar->toggleViewAction());
    }

    void toolBars()
    {
        MainWindow w(nullptr, false);
        // Looked up by object name, which also fixes the names that saving and restoring a window
        // state in Qt would rely on.
        QToolBar* main = w.findChild<QToolBar*>(QStringLiteral("mainToolbar"));
        QToolBar* format = w.findChild<QToolBar*>(QStringLiteral("formatToolbar"));
        QVERIFY(main && format);
        QCOMPARE(main->windowTitle(), QStringLiteral("Barra degli strumenti principale"));
        QCOMPARE(format->windowTitle(), QStringLiteral("Formattazione"));
        for (QToolBar* bar : {main, format}) {
            QVERIFY(!bar->isMovable());
            QCOMPARE(bar->iconSize(), QSize(24, 24));
            QCOMPARE(w.toolBarArea(bar), Qt::TopToolBarArea);
        }
        QCOMPARE(main->toolButtonStyle(), Qt::ToolButtonIconOnly);
        // The format bar starts a second row.
        QVERIFY(w.toolBarBreak(format));

        // The order of the whole bar is fixed here, separators included. The last two entries are
        // widgets: the label appears by its text, the spin box by its object name.
        QCOMPARE(toolBarEntries(main),
                 (QStringList{"&Nuovo", "&Apri...", "&Salva", "Salva tutto", "&Chiudi scheda",
                              "Chiudi tutte le schede", "&Stampa...", "-", "&Annulla", "&Ripeti", "-", "&Taglia",
                              "&Copia", "&Incolla", "-", "&Trova...", "&Sostituisci tutto...", "-", "Ingrandisci",
                              "Riduci", "Ritorno a capo automatico", "-", "Crittografa documento con OpenPGP",
                              "Decrittografa documento OpenPGP", "-", "Registra voce", "Play / Pausa audio",
                              "Stop audio", "Guadagno", "#recordingGainControl"}));
        // The font box has no object name, so toolBarEntries falls back to its class name. Giving
        // it a name would change this first entry.
        QCOMPARE(toolBarEntries(format),
                 (QStringList{"#QFontComboBox", "-", "Grassetto", "Corsivo", "Sottolineato", "Barrato",
                              "Colore del testo...", "-", "Allinea a sinistra", "Centra", "Allinea a destra",
                              "Giustifica"}));

        const QList<QAction*> mainActions = main->actions();
        // The name has to belong to an action on the main bar, because the iterator that is found
        // is dereferenced at once.
        const auto named = [&](const QString& objectName) {
            return *std::find_if(mainActions.begin(), mainActions.end(),
                                 [&](QAction* a) { return a->objectName() == objectName; });
        };
        QVERIFY(named(QStringLiteral("recordAudioAction"))->isCheckable());
        QCOMPARE(named(QStringLiteral("playPauseAudioAction"))->text(), QStringLiteral("Play / Pausa audio"));
        QCOMPARE(named(QStringLiteral("stopAudioAction"))->text(), QStringLiteral("Stop audio"));

        // The label is the last entry but one, with the spin box behind it: of the 30 entries it
        // is the one at index 28. An entry added at the end of the bar would shift this lookup.
        auto* gainLabel = qobject_cast<QLabel*>(main->widgetForAction(mainActions.at(mainActions.size() - 2)));
        QCOMPARE(gainLabel->contentsMargins(), QMargins(8, 0, 3, 0));
        auto* gain = w.findChild<QSpinBox*>(QStringLiteral("recordingGainControl"));
        // These limits are the ones recordingGain expects stored values to be clamped to.
        QCOMPARE(gain->minimum(), 25);
        QCOMPARE(gain->maximum(), 100);
        QCOMPARE(gain->suffix(), QStringLiteral(" %"));
        QCOMPARE(gain->toolTip(), QStringLiteral("Livello registrazione audio"));
        QCOMPARE(gain->accessibleName(), QStringLiteral("Guadagno registrazione"));
        // Equal minimum and maximum fix the width of the box, so it does not change with the
        // number shown.
        QCOMPARE(gain->minimumWidth(), 76);
        QCOMPARE(gain->maximumWidth(), 76);
        QCOMPARE(w.fontBox->toolTip(), QStringLiteral("Famiglia di caratteri"));
        QCOMPARE(w.fontBox->minimumWidth(), 170);
    }

    // Every action of the two bars carries the picture of its name, and a
    // tool tip without the mnemonic marks.
    void iconsAndTooltips_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("toolTip");
        // Each row holds the action's text, the name of its icon and the expected tool tip. An
        // empty tool tip leaves that comparison out, as for the two OpenPGP actions.
        const char* const rows[][3] = {
            {"&Nuovo", "new", "Nuovo"},
            {"&Apri...", "open", "Apri..."},
            {"&Salva", "save", "Salva"},
            {"Salva tutto", "save-all", "Salva tutto"},
            {"&Chiudi scheda", "close", "Chiudi scheda"},
            {"Chiudi tutte le schede", "close-all", "Chiudi tutte le schede"},
            {"&Stampa...", "print", "Stampa..."},
            {"&Annulla", "undo", "Annulla"},
            {"&Ripeti", "redo", "Ripeti"},
            {"&Taglia", "cut", "Taglia"},
            {"&Copia", "copy", "Copia"},
            {"&Incolla", "paste", "Incolla"},
            {"&Trova...", "find", "Trova..."},
            {"&Sostituisci tutto...", "replace", "Sostituisci tutto..."},
            {"Ingrandisci", "zoom-in", "Ingrandisci"},
            {"Riduci", "zoom-out", "Riduci"},
            {"Ritorno a capo automatico", "wrap", "Ritorno a capo automatico"},
            {"Crittografa documento con OpenPGP", "encrypt", ""},
            {"Decrittografa documento OpenPGP", "decrypt", ""},
            {"Registra voce", "record", "Registra voce"},
            {"Play / Pausa audio", "play-pause", "Play / Pausa audio"},
            {"Stop audio", "stop-audio", "Stop audio"},
            {"Grassetto", "bold", "Grassetto"},
            {"Corsivo", "italic", "Corsivo"},
            {"Sottolineato", "underline", "Sottolineato"},
            {"Barrato", "strike", "Barrato"},
            {"Colore del testo...", "color", "Colore del testo..."},
            {"Allinea a sinistra", "align-left", "Allinea a sinistra"},
            {"Centra", "align-center", "Centra"},
            {"Allinea a destra", "align-right", "Allinea a destra"},
            {"Giustifica", "align-justify", "Giustifica"},
        };
        // The icon name also serves as the tag of the row, so a failure names the picture
        // concerned. The names should therefore stay distinct.
        for (const auto& row : rows)
            QTest::newRow(row[1]) << QString::fromUtf8(row[0]) << QString::fromLatin1(row[1])
                                  << QString::fromUtf8(row[2]);
    }

    void iconsAndTooltips()
    {
        QFETCH(QString, text);
        QFETCH(QString, icon);
        QFETCH(QString, toolTip);
        MainWindow w(nullptr, true);
        // Searches each tool bar of the window and keeps the last match, so a text must not stand
        // for two different actions on the bars.
        QAction* action = nullptr;
        for (QToolBar* bar : w.findChildren<QToolBar*>()) {
            for (QAction* a : bar->actions()) {
                if (a->text() == text)
                    action = a;
            }
        }
        QVERIFY(action);
        const QIcon expected = toolbarIcon(icon);
        // Icons cannot be compared directly, so both are rendered and the pixels are compared,
        // once in each of the two sizes toolbarIcon provides. The visibility check comes first
        // because an icon that was not found renders fully transparent, and two transparent
        // pictures would be equal.
        for (int size : {24, 48}) {
            const QImage picture = expected.pixmap(size).toImage();
            QVERIFY2(hasVisiblePixels(picture), qPrintable(icon));
            QCOMPARE(action->icon().pixmap(size).toImage(), picture);
        }
        if (!toolTip.isEmpty())
            QCOMPARE(action->toolTip(), toolTip);
    }

    void missingIconIsTransparent()
    {
        // An unknown name still yields an icon with both sizes, so a caller gets pictures of the
        // usual dimensions and not a null icon.
        const QIcon icon = toolbarIcon(QStringLiteral("no-such-icon"));
        QCOMPARE(icon.availableSizes(), (QList<QSize>{QSize(24, 24), QSize(48, 48)}));
        QVERIFY(!hasVisiblePixels(icon.pixmap(48).toImage()));
    }

    // The stored gain is clamped for the box and the recorder alike; the
    // window writes nothing back until the user changes it.
    void recordingGain_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("shown");
        QTest::addColumn<float>("gain");
        // An invalid variant means that nothing is stored, which leads to the default of 75.
        QTest::newRow("absent") << QVariant() << 75 << 0.75f;
        QTest::newRow("in range") << QVariant(40) << 40 << 0.40f;
        QTest::newRow("too high") << QVariant(150) << 100 << 1.0f;
        QTest::newRow("too low") << QVariant(10) << 25 << 0.25f;
        QTest::newRow("negative") << QVariant(-5) << 25 << 0.25f;
        // The text converts to the number 0, so it ends at the lower limit of 25 and not at the
        // default: the default is for an absent value only.
        QTest::newRow("not a number") << QVariant(QStringLiteral("forte")) << 25 << 0.25f;
    }

    void recordingGain()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, shown);
        QFETCH(float, gain);
        const QString key = QStringLiteral("audio/recordingGain");
        // The value has to be stored before the window is built, since the window is expected to
        // show it straight after construction.
        if (stored.isValid())
            QSettings().setValue(key, stored);
        MainWindow w(nullptr, true);
        QCOMPARE(w.recordingGainControl->value(), shown);
        // The recorder works with a fraction of one while the box and the setting use percent, so
        // a stored 40 arrives as 0.40.
        QCOMPARE(w.recordingController->inputGain.load(), gain);
        // The setting must still hold the original value: a stored 150 is shown as 100 but stays
        // 150, and an absent one stays absent.
        QCOMPARE(QSettings().value(key), stored);

        // The new value must differ from the one shown, because a spin box emits no change signal
        // when it is set to its present value and nothing would be stored. As no row shows 60,
        // each row ends up with 60 and a gain of 0.6.
        w.recordingGainControl->setValue(shown == 60 ? 61 : 60);
        const int chosen = w.recordingGainControl->value();
        QCOMPARE(QSettings().value(key).toInt(), chosen);
        QCOMPARE(w.recordingController->inputGain.load(), chosen / 100.0f);
        // A second window built from the same settings shows that the stored value is read back,
        // not just kept in the first window.
        MainWindow again(nullptr, true);
        QCOMPARE(again.recordingGainControl->value(), chosen);
    }

    void wrapReachesOpenAndLaterTabs()
    {
        MainWindow w(nullptr, false);
        w.newDocument();
        QAction* wrap = actionAt(w, {"&Visualizza", "Ritorno a capo automatico"});
        // Collects the wrap mode of each tab in tab order. The cast relies on each page being a
        // text edit.
        const auto modes = [&w] {
            QList<int> list;
            for (int i = 0; i < tabs(w)->count(); ++i)
                list << int(static_cast<QTextEdit*>(tabs(w)->widget(i))->lineWrapMode());
            return list;
        };
        QCOMPARE(modes(), (QList<int>{QTextEdit::WidgetWidth, QTextEdit::WidgetWidth}));
        wrap->trigger();
        QVERIFY(!wrap->isChecked());
        QCOMPARE(modes(), (QList<int>{QTextEdit::NoWrap, QTextEdit::NoWrap}));
        // A tab made while wrapping is off must start without it, so the mode has to come from the
        // state of the action and not from the default of the editor.
        w.newDocument();
        QCOMPARE(modes(), (QList<int>{QTextEdit::NoWrap, QTextEdit::NoWrap, QTextEdit::NoWrap}));
        wrap->trigger();
        w.newDocument();
        // The round brackets matter: they build a list of four equal values, while braces would
        // build a list of two numbers. Four tabs exist by now, one from the constructor and three
        // added.
        QCOMPARE(modes(), (QList<int>(4, QTextEdit::WidgetWidth)));
    }

    // Switching wrapping on and off keeps the line being edited in view and
    // a number beside every line shown, blank ones included.
    void wrapToggleKeepsThePlaceAndTheLineNumbers()
    {
        // Every third line from line index 1 on is blank, of the rest each multiple of 7 is 420
        // characters long, and the others are short. Index 0 is long, 1 is blank, 2 is short, 7 is
        // blank and 14 is long. The long lines take several rows when wrapped, so toggling moves
        // everything below them.
        QStringList lines;
        for (int i = 0; i < 1500; ++i)
            lines << (i % 3 == 1 ? QString() : i % 7 == 0 ? QStringLiteral("parola ").repeated(60)
                                                          : QStringLiteral("riga %1").arg(i));
        MainWindow w(nullptr, false);
        w.resize(1000, 700);
        w.show();
        // Layout, scrolling and painting are checked below, so the window must really be on screen
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        Editor* editor = w.currentEditor();
        editor->setPlainText(lines.join(QLatin1Char('\n')));
        // 700 leaves a remainder of 1 when divided by 3, so the cursor stands on a blank line far
        // down, with many long lines above it.
        QTextCursor cursor(editor->document()->findBlockByNumber(700));
        editor->setTextCursor(cursor);
        editor->ensureCursorVisible();
        QAction* wrap = actionAt(w, {"&Visualizza", "Ritorno a capo automatico"});
        // The line number area is a child of the editor and is found by its object name.
        QWidget* gutter = editor->findChild<QWidget*>(QStringLiteral("lineNumberArea"));
        QVERIFY(gutter);

        // Wrapping is on at the start, so the first trigger switches it off and the second on
        // again. The loop values follow that order and must be changed if the initial state
        // changes.
        for (bool on : {false, true}) {
            wrap->trigger();
            QCOMPARE(editor->lineWrapMode(), on ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
            // Lets pending layout, scroll and paint events run before positions are measured.
            QCoreApplication::processEvents();
            QVERIFY2(editor->viewport()->rect().contains(editor->cursorRect().center()),
                     on ? "wrapped: the cursor's line went out of view" : "unwrapped: the cursor's line went out of view");

            // Each line that is wholly in view has its number painted.
            const QImage numbers = gutter->grab().toImage();
            // The grabbed picture is in device pixels while the positions below are logical, so
            // each coordinate is multiplied by the ratio: at a ratio of 2, x 10 is read from pixel
            // 20.
            const qreal ratio = numbers.devicePixelRatio();
            const QAbstractTextDocumentLayout* layout = editor->document()->documentLayout();
            const int scroll = editor->verticalScrollBar()->value();
            int checked = 0;
            for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next()) {
                const QRectF bounds = layout->blockBoundingRect(block);
                // The layout gives positions from the top of the document. Taking off the scroll
                // value turns them into positions in the visible area, which the line number area
                // is expected to share.
                const int top = int(bounds.top()) - scroll;
                // The height of one row of text, not of the block: the number is looked for beside
                // the first row of a wrapped line.
                const int height = editor->fontMetrics().height();
                if (top < 0 || top + height > gutter->height())
                    continue;
                // Bare background has one colour and a painted number brings in more. The search
                // leaves out two pixels above and below and three at the right edge, so that
                // something drawn along the rim is not taken for a number.
                QSet<QRgb> colours;
                for (int y = top + 2; y < top + height - 2; ++y) {
                    for (int x = 0; x < gutter->width() - 3; ++x)
                        colours.insert(numbers.pixel(int(x * ratio), int(y * ratio)));
                }
                QVERIFY2(colours.size() > 1, qPrintable(QStringLiteral("line %1 has no number (wrapping %2)")
                                                            .arg(block.blockNumber() + 1)
                                                            .arg(on ? "on" : "off")));
                ++checked;
            }
            // If the loop skipped each block as out of view, its checks would pass without having
            // looked at a line, so a minimum of lines is required.
            QVERIFY(checked > 10);
        }
    }

    void languageMenuGroupsByFirstLetter_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("letters");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("empty") << QStringList{} << QStringList{} << QList<int>{};
        // Case does not matter, so "Ada" and "awk" share the letter A. The three names starting
        // with C form one group, which gives the sizes 2, 1 and 3.
        QTest::newRow("runs") << QStringList{"Ada", "awk", "Bash", "C", "C#", "C++"} << QStringList{"A", "B", "C"}
                              << QList<int>{2, 1, 3};
        // Only neighbours are grouped. "awk" comes after "Bash" and opens a second group A,
        // because merging it into the first would break the order of the names.
        QTest::newRow("a letter that comes back") << QStringList{"Ada", "Bash", "awk", "basic"}
                                                  << QStringList{"A", "B", "A", "B"} << QList<int>{1, 1, 1, 1};
        // The first character is used whatever it is, so a dot or a digit gets its own group and
        // an accented letter is not folded into the plain one.
        QTest::newRow("not a letter") << QStringList{".htaccess", "1C", "ÉCMA"} << QStringList{".", "1", "É"}
                                      << QList<int>{1, 1, 1};
    }

    void languageMenuGroupsByFirstLetter()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, letters);
        QFETCH(QList<int>, sizes);
        const QList<LanguageMenuGroup> groups = languageMenuGroups(names);
        QStringList gotLetters;
        QList<int> gotSizes;
        QList<int> indices;
        for (const LanguageMenuGroup& group : groups) {
            gotLetters << group.letter;
            gotSizes << int(group.indices.size());
            indices += group.indices;
        }
        QCOMPARE(gotLetters, letters);
        QCOMPARE(gotSizes, sizes);
        // The indices of the groups, laid end to end, must count 0, 1, 2 and so on. This shows
        // that no name is lost, repeated or moved: the row "runs" gives 0 and 1, then 2, then 3 to
        // 5.
        for (int i = 0; i < indices.size(); ++i)
            QCOMPARE(indices.at(i), i);
    }

    // The real menu: one submenu per letter run, the actions in catalogue
    // order, the action list indexed like the catalogue, one exclusive group.
    void languageMenuMatchesTheCatalogue()
    {
        MainWindow w(nullptr, false);
        QMenu* menu = w.findChild<QMenu*>(QStringLiteral("languageMenu"));
        QVERIFY(menu);
        const QList<QAction*> top = menu->actions();
        // The plain text action and a separator take the first two places, which is why the loop
        // over the letter menus starts at 2.
        QCOMPARE(top.at(0), w.plainTextAction);
        QVERIFY(top.at(1)->isSeparator());

        const QList<LanguageDefinition>& catalogue = languages();
        // Other code can use a language's catalogue index for its action only if both lists have
        // the same length and order. The loop below checks the order.
        QCOMPARE(w.languageActions.size(), catalogue.size());
        QStringList names;
        QString previousLetter;
        int index = 0;
        for (int i = 2; i < top.size(); ++i) {
            QMenu* letterMenu = top.at(i)->menu();
            QVERIFY(letterMenu);
            // Compared with the preceding menu only: a letter may come back later in the
            // catalogue, but two neighbouring menus with the same letter should have been one.
            QVERIFY(letterMenu->title() != previousLetter);
            previousLetter = letterMenu->title();
            for (QAction* action : letterMenu->actions()) {
                // The index runs on across the letter menus and is not reset for each one, so it
                // is the position in the catalogue.
                QCOMPARE(action, w.languageActions.at(index));
                QCOMPARE(action->text(), catalogue.at(index).name);
                QCOMPARE(action->text().left(1).toUpper(), letterMenu->title());
                QVERIFY(action->isCheckable());
                // Plain text belongs to the same group as the languages, so choosing a language
                // unchecks it and the other way round.
                QCOMPARE(action->actionGroup(), w.plainTextAction->actionGroup());
                ++index;
            }
        }
        // Shows that the letter menus together hold the whole catalogue, not just a matching
        // beginning of it.
        QCOMPARE(index, int(catalogue.size()));
        QVERIFY(w.plainTextAction->actionGroup()->isExclusive());
    }

    void languageActionsFollowTheCurrentTab()
    {
        const QString path = corvala::test::writeTestFile(dir, QStringLiteral("main.rs"), "fn main() {}\n");
        MainWindow w(nullptr, false);
        QVERIFY(w.openFile(path));
        // findLanguage returns a catalogue index, which is also the index into languageActions.
        // The check for a negative result has to come before that use.
        const int rust = findLanguage(QStringLiteral("Rust"));
        QVERIFY(rust >= 0);
        QVERIFY(w.languageActions.at(rust)->isChecked());
        QVERIFY(!w.plainTextAction->isChecked());
        // The empty tab from the constructor keeps index 0 and the file was opened beside it, so
        // going back must check plain text again and clear Rust.
        tabs(w)->setCurrentIndex(0);
        QVERIFY(w.plainTextAction->isChecked());
        QVERIFY(!w.languageActions.at(rust)->isChecked());
    }

    void editCommandsActOnTheCurrentEditor()
    {
        MainWindow w(nullptr, true);
        // Without a document every command is harmless.
        for (const QStringList& path : {QStringList{"&Modifica", "&Annulla"}, QStringList{"&Modifica", "&Incolla"},
                                        QStringList{"&Visualizza", "Ingrandisci"}, QStringList{"F&ormato", "Grassetto"},
                                        QStringList{"F&ormato", "Centra"}})
            actionAt(w, path)->trigger();

        w.newDocument();
        Editor* editor = w.currentEditor();
        typeText(editor, QStringLiteral("alfa beta"));
        actionAt(w, {"&Modifica", "Seleziona &tutto"})->trigger();
        QCOMPARE(editor->textCursor().selectedText(), QStringLiteral("alfa beta"));
        actionAt(w, {"&Modifica", "&Taglia"})->trigger();
        QCOMPARE(editor->toPlainText(), QString());
        // Cut goes through the clipboard of the application, and the two pastes below depend on
        // what it left there.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("alfa beta"));
        // Pasting twice gives undo a step it can take back while the first paste stays, so "alfa
        // betaalfa beta" becomes "alfa beta" and redo restores it.
        actionAt(w, {"&Modifica", "&Incolla"})->trigger();
        actionAt(w, {"&Modifica", "&Incolla"})->trigger();
        QCOMPARE(editor->toPlainText(), QStringLiteral("alfa betaalfa beta"));
        actionAt(w, {"&Modifica", "&Annulla"})->trigger();
        QCOMPARE(editor->toPlainText(), QStringLiteral("alfa beta"));
        actionAt(w, {"&Modifica", "&Ripeti"})->trigger();
        QCOMPARE(editor->toPlainText(), QStringLiteral("alfa betaalfa beta"));
        editor->selectAll();
        actionAt(w, {"&Modifica", "&Copia"})->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("alfa betaalfa beta"));

        // One step in and one step out must lead back to exactly the starting size.
        const qreal size = editor->font().pointSizeF();
        actionAt(w, {"&Visualizza", "Ingrandisci"})->trigger();
        QVERIFY(editor->font().pointSizeF() > size);
        actionAt(w, {"&Visualizza", "Riduci"})->trigger();
        QCOMPARE(editor->font().pointSizeF(), size);
    }

    // Each format command changes one property at the cursor or of the
    // selection, and marks the document as formatted.
    void characterFormats_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("withSelection");
        // Five commands, each with and without a selection, make ten rows. "Centra" is a paragraph
        // property but shares the checks on the format mark and on the action's state.
        for (bool selection : {false, true}) {
            for (const char* action : {"Grassetto", "Corsivo", "Sottolineato", "Barrato", "Centra"}) {
                QTest::addRow("%s%s", action, selection ? ", selection" : "")
                    << QString::fromLatin1(action) << selection;
            }
        }
    }

    void characterFormats()
    {
        QFETCH(QString, action);
        QFETCH(bool, withSelection);
        MainWindow w(nullptr, false);
        Editor* editor = w.currentEditor();
        editor->setPlainText(QStringLiteral("uno due"));
        QTextCursor cursor = editor->textCursor();
        // Position 4 is just before "due". Keeping the anchor there and moving to 7, the end of
        // the text, selects that word, and "uno" stays outside as the part that must not change.
        cursor.setPosition(4);
        if (withSelection)
            cursor.setPosition(7, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
        // The mark must be off beforehand, so that finding it set afterwards is due to the
        // command.
        QVERIFY(!editor->richText);

        QAction* command = actionAt(w, {"F&ormato", action});
        command->trigger();
        QVERIFY(editor->richText);
        QVERIFY(command->isChecked());

        // A cursor without a selection reports the format of the character before it. Position 6
        // therefore tests the "u" of "due", position 2 the "n" of "uno", and position 5 the
        // character at index 4.
        const auto formatAt = [editor](int position) {
            QTextCursor probe(editor->document());
            probe.setPosition(position);
            return probe.charFormat();
        };
        // Without a selection no existing character changes. The command then affects the format
        // kept for the next typed text, which only the editor can report.
        const QTextCharFormat format = withSelection ? formatAt(6) : editor->currentCharFormat();
        const QTextCharFormat untouched = formatAt(2);
        if (action == QLatin1String("Grassetto")) {
            QCOMPARE(format.fontWeight(), 700);
            QVERIFY(untouched.fontWeight() != 700);
        } else if (action == QLatin1String("Corsivo")) {
            QVERIFY(format.fontItalic());
            QVERIFY(!untouched.fontItalic());
        } else if (action == QLatin1String("Sottolineato")) {
            QCOMPARE(format.underlineStyle(), QTextCharFormat::SingleUnderline);
            QVERIFY(!untouched.fontUnderline());
        } else if (action == QLatin1String("Barrato")) {
            QVERIFY(format.fontStrikeOut());
            QVERIFY(!untouched.fontStrikeOut());
        } else {
            // Alignment applies to the whole paragraph, so there is no untouched part to compare.
            // Left alignment has to lose its check mark instead.
            QCOMPARE(editor->alignment(), Qt::AlignHCenter);
            QVERIFY(!w.alignLeftAction->isChecked());
        }
        // Only the selection changes; typing at the cursor takes the format.
        if (!withSelection && action != QLatin1String("Centra")) {
            // The typed letter lands at index 4, so formatAt(5) reads it. Both comparisons run for
            // each command, which also shows that bold does not bring italic with it and the
            // reverse.
            typeText(editor, QStringLiteral("X"));
            QCOMPARE(formatAt(5).fontWeight() == 700, action == QLatin1String("Grassetto"));
            QCOMPARE(formatAt(5).fontItalic(), action == QLatin1String("Corsivo"));
        }

        // Triggered again, the command takes the property off.
        if (action != QLatin1String("Centra")) {
            // Puts the same range back before the second trigger, so the property is removed
            // exactly where it was set. "Centra" is left out of this part because triggering the
            // checked member of an exclusive group leaves it checked.
            if (withSelection)
                editor->setTextCursor(cursor);
            command->trigger();
            QVERIFY(!command->isChecked());
            const QTextCharFormat off = withSelection ? formatAt(6) : editor->currentCharFormat();
            // The four properties must be off together, so removing one must not leave another
            // behind.
            QVERIFY(off.fontWeight() != 700 && !off.fontItalic() && !off.fontUnderline() && !off.fontStrikeOut());
        }
    }

    void formattingControlsFollowTheCursorWithoutApplyingAnything()
    {
        MainWindow w(nullptr, false);
        Editor* editor = w.currentEditor();
        // The first paragraph reads "plain bold it gone": "bold" begins at position 6, "it" at 11
        // and "gone" at 14, and the paragraph ends at 18. "right" begins at 19. The format shown
        // is that of the character before the cursor, so position 13, right behind "it", still
        // counts as italic.
        editor->setHtml(QStringLiteral("<p>plain <b>bold</b> <i>it</i> <s>gone</s></p>"
                                       "<p align=\"right\">right</p>"));
        // Both marks are reset after the text is loaded, so finding them set later can only be the
        // work of the controls.
        editor->richText = false;
        editor->document()->setModified(false);
        const auto moveTo = [editor](int position) {
            QTextCursor cursor = editor->textCursor();
            cursor.setPosition(position);
            editor->setTextCursor(cursor);
        };
        moveTo(8);   // inside "bold"
        QVERIFY(w.boldAction->isChecked());
        QVERIFY(!w.italicAction->isChecked());
        moveTo(2);
        QVERIFY(!w.boldAction->isChecked());
        moveTo(13);  // inside "it"
        QVERIFY(w.italicAction->isChecked());
        moveTo(17);  // inside "gone"
        QVERIFY(w.strikeAction->isChecked());
        QVERIFY(w.alignLeftAction->isChecked());
        moveTo(22);  // second paragraph
        QVERIFY(w.alignRightAction->isChecked());
        QVERIFY(!w.alignLeftAction->isChecked());

        // Bringing the font box in line applies nothing to the document.
        QCOMPARE(w.fontBox->currentFont().family(), editor->currentFont().family());
        QVERIFY(!editor->richText);
        QVERIFY(!editor->document()->isModified());
        // Adding a tab and returning makes the controls follow another document and then this one
        // again. Neither change may count as formatting.
        w.newDocument();
        tabs(w)->setCurrentIndex(0);
        QVERIFY(!editor->richText);
        QVERIFY(!editor->document()->isModified());

        // Choosing a family in the box does apply it.
        QString family;
        // Takes the first family that differs from the present one, because selecting the same
        // family again would be no change. The test needs at least one other family in the box and
        // stops at the check below otherwise.
        for (int i = 0; i < w.fontBox->count() && family.isEmpty(); ++i) {
            if (w.fontBox->itemText(i) != w.fontBox->currentFont().family())
                family = w.fontBox->itemText(i);
        }
        QVERIFY(!family.isEmpty());
        w.fontBox->setCurrentFont(QFont(family));
        QCOMPARE(editor->currentCharFormat().fontFamilies().toStringList(), QStringList{family});
        QVERIFY(editor->richText);
    }

    void textColor_data()
    {
        QTest::addColumn<bool>("pick");
        QTest::newRow("cancelled") << false;
        QTest::newRow("picked") << true;
    }

    void textColor()
    {
        QFETCH(bool, pick);
        MainWindow w(nullptr, false);
        Editor* editor = w.currentEditor();
        // Kept for the cancelled case, in which the colour must be the same as before the dialog.
        const QBrush before = editor->currentCharFormat().foreground();
        DialogAnswerer answerer;
        // The handler has to be installed before the command is triggered, because it is what
        // closes the dialog.
        answerer.answerWith([pick](QWidget* dialog) {
            auto* colors = qobject_cast<QColorDialog*>(dialog);
            // A dialog that is not the colour dialog is rejected too, so an unexpected one ends
            // instead of waiting for input.
            if (!colors || !pick) {
                static_cast<QDialog*>(dialog)->reject();
                return;
            }
            // Accepting takes over the colour that is current at that moment, so it has to be set
            // first.
            colors->setCurrentColor(QColor(200, 30, 40));
            colors->accept();
        });
        actionAt(w, {"F&ormato", "Colore del testo..."})->trigger();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Colore testo"));
        if (pick) {
            // The whole brush is compared, so the colour must also be applied as a solid fill.
            QCOMPARE(editor->currentCharFormat().foreground(), QBrush(QColor(200, 30, 40), Qt::SolidPattern));
            QVERIFY(editor->richText);
        } else {
            QCOMPARE(editor->currentCharFormat().foreground(), before);
            QVERIFY(!editor->richText);
        }
    }

    void readOnlyDocumentRefusesEditingCommands_data()
    {
        QTest::addColumn<QStringList>("path");  // menu path of the command, empty: the font box
        QTest::newRow("undo") << QStringList{"&Modifica", "&Annulla"};
        QTest::newRow("redo") << QStringList{"&Modifica", "&Ripeti"};
        QTest::newRow("cut") << QStringList{"&Modifica", "&Taglia"};
        QTest::newRow("paste") << QStringList{"&Modifica", "&Incolla"};
        for (const char* format : {"Grassetto", "Corsivo", "Sottolineato", "Barrato", "Colore del testo...",
                                   "Centra", "Giustifica"})
            QTest::newRow(format) << QStringList{"F&ormato", QString::fromLatin1(format)};
        // The font box is no menu action, so an empty path marks it and the test takes its other
        // branch.
        QTest::newRow("font family") << QStringList();
    }

    // A document locked with its tab's read-only button keeps its text and
    // its formats whatever command or shortcut is used; the format controls
    // go on showing the document as it is.
    void readOnlyDocumentRefusesEditingCommands()
    {
        QFETCH(QStringList, path);
        MainWindow w(nullptr, false);
        Editor* editor = w.currentEditor();
        editor->setPlainText(QStringLiteral("uno due"));
        QTextCursor edit(editor->document());
        edit.movePosition(QTextCursor::End);
        // Each edit block becomes one undo step. After the undo below the text is "uno due tre",
        // with one step that would remove " tre" and one that would bring " quattro" back, so
        // neither undo nor redo would be without effect on an unlocked document.
        for (const QString& text : {QStringLiteral(" tre"), QStringLiteral(" quattro")}) {
            edit.beginEditBlock();
            edit.insertText(text);
            edit.endEditBlock();
        }
        editor->undo();  // something to undo and something to redo
        QCOMPARE(editor->toPlainText(), QStringLiteral("uno due tre"));
        // Gives paste something to insert, so an unchanged text shows that the command was refused
        // and not that the clipboard was empty.
        QApplication::clipboard()->setText(QStringLiteral("incollato"));
        QTextCursor selection = editor->textCursor();
        // Selects "due", so that cut and the format commands have a range they could change.
        selection.setPosition(4);
        selection.setPosition(7, QTextCursor::KeepAnchor);
        editor->setTextCursor(selection);
        // Locking comes last in the preparation, since the edits and the undo above need a
        // writable document.
        w.toggleTabReadOnly(editor);
        QVERIFY(editor->isReadOnly());
        // The HTML holds text and formats together, so one comparison afterwards covers both.
        const QString html = editor->toHtml();

        DialogAnswerer answerer;
        // Picks a colour if the dialog does open, so that a command which ignored the lock would
        // also show in the document and not only in the count.
        answerer.answerWith([](QWidget* dialog) {
            if (auto* colors = qobject_cast<QColorDialog*>(dialog)) {
                colors->setCurrentColor(QColor(200, 30, 40));
                colors->accept();
            } else {
                dialog->close();
            }
        });
        QString family;
        if (path.isEmpty()) {
            for (int i = 0; i < w.fontBox->count() && family.isEmpty(); ++i) {
                if (w.fontBox->itemText(i) != w.fontBox->currentFont().family())
                    family = w.fontBox->itemText(i);
            }
            QVERIFY(!family.isEmpty());
            w.fontBox->setCurrentFont(QFont(family));
        } else {
            QAction* command = actionAt(w, path);
            QVERIFY(command);
            command->trigger();
        }

        QCOMPARE(editor->toHtml(), html);
        QVERIFY(!editor->richText);
        QCOMPARE(answerer.count(), 0);  // no colour is offered for a locked document
        // A checkable action toggles itself when it is triggered, even if the command behind it is
        // refused. The window therefore has to set the marks back to what the document shows: left
        // alignment and nothing else.
        for (QAction* format : formatActions(w)) {
            const bool expected = format == w.alignLeftAction;
            QVERIFY2(format->isChecked() == expected, qPrintable(format->text()));
        }
        // The family chosen in the box must likewise be replaced by that of the document.
        QCOMPARE(w.fontBox->currentFont().family(), editor->currentFont().family());

        // Unlocked, the same document takes the edits again.
        w.toggleTabReadOnly(editor);
        // The step that was pending before the lock still works and removes " tre", so the refused
        // commands have neither used up nor extended the undo history.
        actionAt(w, {"&Modifica", "&Annulla"})->trigger();
        QCOMPARE(editor->toPlainText(), QStringLiteral("uno due"));
    }

    void aboutBox()
    {
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        actionAt(w, {"?", "Informazioni su Corvala+"})->trigger();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Informazioni su Corvala+"));
        // The message must be two lines exactly. The first is compared in full, version number
        // included, so it has to be changed here whenever the version is. Of the second only the
        // beginning is fixed.
        const QStringList lines = answerer.last().text.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), QStringLiteral("Corvala+ 0.1.0"));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("Editor di testo")));
    }

    // The window asks nothing and keeps nothing alive when it is destroyed,
    // even with unsaved work in its tabs.
    void destroyingAsksNothing()
    {
        // Declared outside the inner block so that it outlives the window and counts a dialog
        // opened during its destruction.
        DialogAnswerer answerer;
        {
            MainWindow w(nullptr, false);
            w.show();
            // Typing makes the document modified, so both tabs hold work that closing them in the
            // usual way could ask about.
            typeText(w.currentEditor(), QStringLiteral("unsaved"));
            w.newDocument();
            typeText(w.currentEditor(), QStringLiteral("more"));
        }
        // Runs the event loop for a moment after the window is gone, so that a dialog or a
        // callback it left queued would show up before the count is read.
        QTest::qWait(50);
        QCOMPARE(answerer.count(), 0);
    }
};

CORVALA_TEST_MAIN(TestMainWindowShell)
#include "tst_mainwindow_shell.moc"
