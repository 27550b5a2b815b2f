// The page-layout formatting tools of the suite window: menus and tool bars,
// character, paragraph, list, style, case, table and insert commands.
#include "pages/pageedit.h"
#include "pages/pageformat.h"
#include "pages/pagelayoutfile.h"
#include "suite/suitewindow.h"
#include "tests/suite/pagecommandtest.h"
#include "tests/pages/pagefixture.h"
#include "tests/suite/suitewindowtest.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"

#include <QComboBox>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QToolBar>
#include <QToolButton>
#include <QtTest/QtTest>

using namespace corvala::test;

namespace {

// The box is found by its object name, so renaming it in the window breaks each test that uses
// styles. The result is null in a window that has no such box, which toolsAreInPlace relies on for
// math documents; other callers use it unchecked and so need a page-layout window.
QComboBox* styleBox(SuiteWindow& window)
{
    return window.findChild<QComboBox*>(QStringLiteral("impStyleCombo"));
}

// Found by object name like the style box, and also used unchecked by its callers, which open a
// page-layout window first.
QSpinBox* sizeBox(SuiteWindow& window)
{
    return window.findChild<QSpinBox*>(QStringLiteral("impFontSize"));
}

// Chooses a style as a user does: the box's entry is activated.
void chooseStyle(SuiteWindow& window, int index)
{
    // Setting the index alone does not emit activated(), which Qt keeps for choices made by the
    // user, so the signal is emitted by hand. Emitting it also when the index is already current
    // is what lets a test choose the style that the box shows.
    QComboBox* box = styleBox(window);
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// Runs a command named by where it is:
//   "impStrikeAction"             an action by object name
//   "format:Elenchi>Lettere"      an entry of the Format menu
//   "insert:Simboli>©"            an entry of "&Inserisci"
//   "tools:Tabella>Aggiungi riga" an entry of the tools menu
//   "style:3", "size:20"          the style and size boxes
bool runCommand(SuiteWindow& window, const QString& command)
{
    // The text is cut at the first colon. Without one the whole string is an object name, so
    // "impStrikeAction" goes to the action lookup, while "size:20" becomes the place "size" and
    // the argument "20".
    const qsizetype colon = command.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        // The search covers all descendants of the window, so the action is found wherever it
        // belongs. The result says whether the action exists, not whether it had an effect;
        // callers check the effect on the document.
        QAction* action = window.findChild<QAction*>(command);
        if (action)
            action->trigger();
        return action != nullptr;
    }
    const QString where = command.left(colon);
    const QString what = command.mid(colon + 1);
    if (where == QLatin1String("style")) {
        // The argument is an index into the box's entries, counted from 0: "style:3" chooses
        // "Titolo 1".
        chooseStyle(window, what.toInt());
        return true;
    }
    if (where == QLatin1String("size")) {
        // A spin box reports a change of value only when the new value differs from the one shown.
        // A row that sets a size must therefore start from text of another size: "size:12" is used
        // on text of 18 points, "size:18" on text of the base size.
        sizeBox(window)->setValue(what.toInt());
        return true;
    }
    // A prefix other than "format" and "insert" falls through to the tools menu, so a mistyped one
    // is looked up there and shows as an entry that was not found.
    const char* menuName = where == QLatin1String("format") ? "suiteFormatMenu"
                         : where == QLatin1String("insert") ? "impInsertMenu"
                                                             : "suiteToolsMenu";
    // The rest is a path through submenus, one title per level: "Tabella>Aggiungi riga" opens
    // "Tabella" and then takes "Aggiungi riga". A title must match the menu's text, so a change of
    // wording in the menus has to be followed in the data rows.
    QAction* action = menuEntry(namedMenu(window, menuName), what.split(QLatin1Char('>')));
    if (action)
        action->trigger();
    // False tells the caller that the entry was not found, so its QVERIFY fails at the row
    // concerned rather than on a null pointer here.
    return action != nullptr;
}

// Separators become "-" so that their place can be compared too. An action without an object name,
// such as the entry that opens a submenu, gives an empty string, which the expected lists have to
// contain at that place.
QStringList actionNames(const QList<QAction*>& actions)
{
    QStringList names;
    for (QAction* action : actions)
        names << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
    return names;
}

// Null when the window has no tool bar of that name; toolsAreInPlace checks this with the name as
// the failure message.
QToolBar* toolBarNamed(SuiteWindow& window, const char* name)
{
    return window.findChild<QToolBar*>(QLatin1String(name));
}

// Saves the current tab to a file in the temporary directory and returns its path, or a null
// string when the save fails. The caller opens that path in a second window, so what it then
// checks comes from the file and not from the first window's memory.
QString savedAndReopened(SuiteWindow& window, const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    QTabWidget* tabs = tabsOf(window);
    // The path is set on the tab's widget before the save because save() is given just a tab index
    // and a flag; the "filePath" property is how the file name reaches it.
    tabs->currentWidget()->setProperty("filePath", path);
    return window.save(tabs->currentIndex(), false) ? path : QString();
}

} // namespace

// Qt Test runs each private slot as a test, except init(), which prepares, and the slots ending in
// _data, which fill the table of rows for the slot of the same name. Each test builds its own
// window, so document, undo stack and caret start fresh; stored settings are the state that could
// pass from one to the next.
class TestPageFormat : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so no window
    // starts with settings left behind by an earlier one.
    void init() { clearSettings(); }

    // Every entry, tool bar and control is where a user looks for it.
    void toolsAreInPlace()
    {
        SuiteWindow w(SuiteMode::Zuzadivovero);
        QStringList titles = visibleMenuTitles(w);
        // Counting from the end fixes the last four menus and their order and leaves the menus
        // before them open, so a change among those does not fail here.
        QCOMPARE(titles.mid(titles.size() - 4),
                 (QStringList{"&Inserisci", "&Layout", "&Riferimenti", "?"}));

        QCOMPARE(menuEntries(namedMenu(w, "impInsertMenu")),
                 (QStringList{"Tabella...", "Grafico...", "Immagine...", "Video", "Collegamento...",
                              "Linea orizzontale", "Data e ora", "Simboli", "Interruzione di pagina"}));
        // The titles above are what the user reads, the object names are what the other tests
        // trigger. Checking both in the same order ties each title to its action.
        QCOMPARE(actionNames(namedMenu(w, "impInsertMenu")->actions()).mid(0, 3),
                 (QStringList{"impInsertTableAction", "impInsertChartAction", "impInsertImageAction"}));
        QCOMPARE(menuEntries(namedMenu(w, "impInsertVideoMenu")), (QStringList{"Dal PC...", "Da YouTube..."}));
        QCOMPARE(actionNames(namedMenu(w, "impInsertVideoMenu")->actions()),
                 (QStringList{"impInsertLocalVideoAction", "impInsertYouTubeVideoAction"}));
        // Joining the entries lets one string state the symbols and their order. The test of
        // inserts triggers the same entries in turn and expects the same sequence, so a new symbol
        // has to be added in both places.
        QCOMPARE(menuEntries(menuEntry(namedMenu(w, "impInsertMenu"), {"Simboli"})->menu()).join(QString()),
                 QStringLiteral("\u00A9\u00AE\u2122\u20AC\u00A3\u00B0\u00B1\u00D7\u00F7\u2192\u2713"));
        QCOMPARE(menuEntries(namedMenu(w, "impReferencesMenu")),
                 (QStringList{"Inserisci indice dei titoli", "Aggiorna indice dei titoli", "Inserisci segnalibro...",
                              "Vai al segnalibro", "Inserisci nota finale..."}));
        // The empty string is the entry "Vai al segnalibro": it opens a submenu and has no object
        // name of its own. The submenu is looked up by its own name just below.
        QCOMPARE(actionNames(namedMenu(w, "impReferencesMenu")->actions()),
                 (QStringList{"impTableOfContentsAction", "impRefreshTableOfContentsAction",
                              "impInsertBookmarkAction", "", "impInsertEndnoteAction"}));
        QVERIFY(namedMenu(w, "impGoToBookmarkMenu"));

        QMenu* format = namedMenu(w, "suiteFormatMenu");
        QCOMPARE(menuEntries(menuEntry(format, {"Elenchi"})->menu()),
                 (QStringList{"Puntato", "Numerato", "Numeri romani", "Lettere"}));
        QCOMPARE(menuEntries(menuEntry(format, {"Interlinea"})->menu()),
                 (QStringList{"1.00", "1.15", "1.50", "2.00"}));
        QCOMPARE(menuEntries(menuEntry(format, {"Spazio dopo paragrafo"})->menu()),
                 (QStringList{"0 px", "6 px", "12 px", "18 px"}));
        QCOMPARE(menuEntries(menuEntry(format, {"Cambia maiuscole/minuscole"})->menu()),
                 (QStringList{"TUTTO MAIUSCOLO", "tutto minuscolo", "Iniziali Maiuscole"}));
        QCOMPARE(menuEntries(menuEntry(format, {"Direzione del paragrafo"})->menu()),
                 (QStringList{"Da sinistra a destra", "Da destra a sinistra"}));
        // The comparison is between pointers: the menu must hold the very action that has this
        // object name, not a second one with the same title.
        for (const char* name : {"impStrikeAction", "impHighlightAction", "impClearFormatAction"})
            QVERIFY2(format->actions().contains(actionOf(w, name)), name);

        QMenu* tools = namedMenu(w, "suiteToolsMenu");
        QMenu* table = namedMenu(w, "impTableMenu");
        // A submenu appears in its parent as its menuAction(), so that is what the parent's list
        // is searched for.
        QVERIFY(tools->actions().contains(table->menuAction()));
        QCOMPARE(menuEntries(table),
                 (QStringList{"Tabella...", "-", "Aggiungi riga", "Aggiungi colonna", "Elimina riga",
                              "Elimina colonna", "Unisci celle selezionate", "Dividi cella", "Colore cella...",
                              "Bordi tabella..."}));
        // The table menu starts with the same action object as the insert menu, so both entries
        // share one state and one handler.
        QCOMPARE(table->actions().first(), actionOf(w, "impInsertTableAction"));
        // Position 8 is counted with the separator: "Tabella..." is 0, "-" is 1 and "Aggiungi
        // riga" is 2, which leaves the cell colour at 8 and the borders at 9. An entry added
        // before them moves this number.
        QCOMPARE(actionNames(table->actions()).mid(8), (QStringList{"impCellColorAction", "impTableBorderAction"}));
        QMenu* image = menuEntry(tools, {"Immagine"})->menu();
        QCOMPARE(menuEntries(image), (QStringList{"Ridimensiona e ruota...", "Ritaglia...", "Contorno testo"}));
        QCOMPARE(actionNames(image->actions()).mid(0, 2),
                 (QStringList{"impEditImageAction", "impCropImageMenuAction"}));
        QCOMPARE(actionNames(menuEntry(image, {"Contorno testo"})->menu()->actions()),
                 (QStringList{"impWrapInlineAction", "impWrapLeftAction", "impWrapRightAction"}));

        // Find and Replace are compared with Qt's standard keys, which depend on the platform,
        // while F3 and Shift+F3 are the same everywhere.
        QCOMPARE(actionOf(w, "impFindAction")->shortcut(), QKeySequence(QKeySequence::Find));
        QCOMPARE(actionOf(w, "impFindNextAction")->shortcut(), QKeySequence(Qt::Key_F3));
        QCOMPARE(actionOf(w, "impFindPreviousAction")->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F3));
        QCOMPARE(actionOf(w, "impReplaceAction")->shortcut(), QKeySequence(QKeySequence::Replace));
        QVERIFY(namedMenu(w, "suiteFileMenu")->actions().contains(actionOf(w, "impExportPdfAction")));

        // Tool bars: "Paragrafo", then on a row of their own "Inserimento"
        // and "Layout pagina", all fixed, icons only, 24 x 24.
        const std::pair<const char*, QStringList> bars[] = {
            {"impParagraphToolbar", {"impBulletAction", "impNumberAction", "-", "impIndentLessAction",
                                     "impIndentMoreAction"}},
            {"impInsertToolbar", {"impInsertTableAction", "impInsertChartAction", "impInsertImageAction"}},
            {"impLayoutToolbar", {"impLandscapeAction", "impExportPdfAction"}},
        };
        for (const auto& [name, actions] : bars) {
            QToolBar* bar = toolBarNamed(w, name);
            QVERIFY2(bar, name);
            // The whole list is compared, separators included, so an extra, absent or moved button
            // fails.
            QCOMPARE(actionNames(bar->actions()), actions);
            QVERIFY(!bar->isMovable());
            QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);
            QCOMPARE(bar->iconSize(), QSize(24, 24));
        }
        // toolBarBreak() is true when the bar begins a new row, so the insert bar must not follow
        // the paragraph bar on the same line.
        QVERIFY(w.toolBarBreak(toolBarNamed(w, "impInsertToolbar")));
        // These bars show icons without text, so an action with no icon would be a blank button.
        for (const char* name : {"impInsertTableAction", "impInsertChartAction", "impInsertImageAction",
                                 "impLandscapeAction", "impExportPdfAction"})
            QVERIFY2(!actionOf(w, name)->icon().isNull(), name);
        const std::pair<const char*, const char*> tips[] = {
            {"impBulletAction", "Elenco puntato"},   {"impNumberAction", "Elenco numerato"},
            {"impIndentLessAction", "Riduci rientro"}, {"impIndentMoreAction", "Aumenta rientro"},
        };
        for (const auto& [name, tip] : tips)
            QCOMPARE(actionOf(w, name)->toolTip(), QString::fromUtf8(tip));

        QToolBar* text = toolBarNamed(w, "impTextToolbar");
        QComboBox* styles = styleBox(w);
        QVERIFY(text->isAncestorOf(styles));
        QStringList items;
        for (int i = 0; i < styles->count(); ++i)
            items << styles->itemText(i);
        // The order matters beyond the looks: the position in this list is the style index that
        // chooseStyle() passes on, that applyParagraphStyle() takes and that the rows of
        // paragraphStyles_data are numbered by. Inserting an entry in the middle shifts all of
        // these.
        QCOMPARE(items, (QStringList{"Normale", "Titolo", "Sottotitolo", "Titolo 1", "Titolo 2", "Titolo 3"}));
        QCOMPARE(styles->toolTip(), QStringLiteral("Stile del paragrafo"));
        QCOMPARE(styles->minimumWidth(), 115);
        QSpinBox* size = sizeBox(w);
        QVERIFY(text->isAncestorOf(size));
        QCOMPARE(size->minimum(), 6);
        QCOMPARE(size->maximum(), 96);
        // A new document starts at 12 points, the size that the "base size" row of
        // characterCommands_data expects to leave no trace in the text.
        QCOMPARE(size->value(), 12);
        QCOMPARE(size->suffix(), QStringLiteral(" pt"));
        QCOMPARE(size->width(), 77);

        // Math documents have none of them.
        SuiteWindow math(SuiteMode::Math);
        // The lookups must give null here, which shows that the menu and the box are not created
        // at all, rather than just hidden.
        QVERIFY(!namedMenu(math, "impInsertMenu") && !styleBox(math));
        QVERIFY(!math.findChild<QAction*>(QStringLiteral("impFindAction")));
    }

    // A character command changes the selected text only, or, at a caret,
    // what is typed next.
    void characterCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QVariant>("answer");  // for the command's dialog
        QTest::addColumn<int>("property");
        QTest::addColumn<QVariant>("initial");  // the text's value before, invalid for none
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<bool>("selection");

        // An invalid QVariant means that the property is not set, because that is what
        // QTextFormat::property() returns for a property the format lacks. As the initial value it
        // leaves the text plain; as the expected value it demands that the command removes the
        // property instead of storing a default.
        struct Row
        {
            const char* name;
            QString command;
            QVariant answer;
            int property;
            QVariant initial;
            QVariant expected;
        };
        // Compare "strike again" with "base size": the first goes from true to a stored false, so
        // the property stays in the format, while the second goes from 18 to no property at all.
        // The types count as well, so enum values are cast to int and sizes are written as
        // doubles.
        const Row rows[] = {
            {"strike", "impStrikeAction", {}, QTextFormat::FontStrikeOut, {}, true},
            {"strike again", "impStrikeAction", {}, QTextFormat::FontStrikeOut, true, false},
            {"superscript", "format:Apice", {}, QTextFormat::TextVerticalAlignment, {},
             int(QTextCharFormat::AlignSuperScript)},
            {"subscript", "format:Pedice", {}, QTextFormat::TextVerticalAlignment, {},
             int(QTextCharFormat::AlignSubScript)},
            {"normal position", "format:Posizione normale", {}, QTextFormat::TextVerticalAlignment,
             int(QTextCharFormat::AlignSuperScript), int(QTextCharFormat::AlignNormal)},
            {"highlight", "impHighlightAction", QColor(Qt::green), QTextFormat::BackgroundBrush, {},
             QBrush(Qt::green)},
            {"size", "size:18", {}, QTextFormat::FontPointSize, {}, 18.0},
            // The page's base size stays implicit, so that the text follows
            // the zoom as it will once the document is reopened.
            {"base size", "size:12", {}, QTextFormat::FontPointSize, 18.0, {}},
        };
        for (const Row& row : rows) {
            // Each of the eight rows runs twice, once on a selected word and once at a caret,
            // which makes sixteen tests. The suffix keeps the row names distinct.
            for (bool selection : {true, false}) {
                QTest::addRow("%s %s", row.name, selection ? "selection" : "caret")
                    << row.command << row.answer << row.property << row.initial << row.expected << selection;
            }
        }
    }

    void characterCommands()
    {
        QFETCH(QString, command);
        QFETCH(QVariant, answer);
        QFETCH(int, property);
        QFETCH(QVariant, initial);
        QFETCH(QVariant, expected);
        QFETCH(bool, selection);

        SuiteWindow w(SuiteMode::Zuzadivovero);
        PageEdit* editor = pageEditorOf(w);
        setParagraphs(editor, {QStringLiteral("uno due tre")});
        // The starting value is merged into the whole text, so the characters around the target
        // have it too and can later be compared with it. It happens before the caret is placed, so
        // the window's controls and the caret's format are taken from text that already has the
        // value.
        if (initial.isValid()) {
            QTextCursor all(editor->document());
            all.select(QTextCursor::Document);
            QTextCharFormat format;
            format.setProperty(property, initial);
            all.mergeCharFormat(format);
        }
        // In "uno due tre" the word "due" takes positions 4 to 6, so the selection runs from 4 to
        // 7. The caret case puts both ends at 7, just behind the word.
        selectRange(editor, selection ? 4 : 7, 7);

        DialogAnswerer answerer;
        InputSeen seen;
        // The answer is queued before the command runs, since the dialog is opened and answered
        // inside that call. By the time runCommand() returns, seen holds what the dialog showed.
        if (answer.isValid())
            answerInput(answerer, answer, &seen);
        QVERIFY(runCommand(w, command));
        if (answer.isValid()) {
            // The title can be fixed here because the highlight rows are the ones with an answer.
            // A new row for another command with a dialog would need its own title and initial
            // value.
            QCOMPARE(seen.title, QStringLiteral("Evidenziazione"));
            QCOMPARE(seen.initial.value<QColor>(), QColor(QStringLiteral("#fff2a8")));
        }
        // At a caret there is no text to change, so the command can only set the format for the
        // next typing. The typed X makes that format visible in the document.
        if (!selection)
            QTest::keyClicks(editor, QStringLiteral("X"));

        const QTextDocument* document = editor->document();
        const int first = selection ? 4 : 7;  // "due", or the typed X
        const int last = selection ? 6 : 7;
        for (int at = first; at <= last; ++at)
            QCOMPARE(formatAt(document, at).property(property), expected);
        // The text around keeps what it had.
        for (int at : {first - 1, last + 1})
            QCOMPARE(formatAt(document, at).property(property), initial);
    }

    void highlightCancelledChangesNothing()
    {
        SuiteWindow w(SuiteMode::Zuzadivovero);
        PageEdit* editor = pageEditorOf(w);
        setParagraphs(editor, {QStringLiteral("uno due")});
        selectRange(editor, 0, 3);
        DialogAnswerer answerer;
        // An invalid answer cancels the dialog, as opposed to a valid but empty one.
        answerInput(answerer, QVariant());
        TRIGGER(w, "impHighlightAction");
        // Without this count the test would also pass if the command did nothing at all; one
        // answered dialog shows that the cancelling was really tried.
        QCOMPARE(answerer.count(), 1);
        // This relies on setParagraphs() leaving the document unmodified, so that a modified flag
        // can come from the command alone.
        QVERIFY(!editor->document()->isModified());
        QVERIFY(!formatAt(editor->document(), 1).hasProperty(QTextFormat::BackgroundBrush));
    }

    // A paragraph command changes every selected paragraph, or the one at
    // the caret, and no other.
    void paragraphCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("property");
        QTest::addColumn<QVariant>("initial");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<bool>("selection");

        // As in characterCommands_data, an invalid QVariant stands for a property that is not set.
        struct Row
        {
            const char* name;
            QString command;
            int property;
            QVariant initial;
            QVariant expected;
        };
        // Rows whose result could pass for the default start from another value: "space 0" begins
        // with a margin of 9, and "left to right" with a right-to-left paragraph. Line heights are
        // percentages, so 1.15 is stored as 115, and "line height type" checks that the number is
        // marked as proportional. Indenting less at 0 must stay at 0 and not go below.
        const Row rows[] = {
            {"indent more", "impIndentMoreAction", QTextFormat::BlockIndent, 1, 2},
            {"indent less", "impIndentLessAction", QTextFormat::BlockIndent, 2, 1},
            {"indent less at 0", "impIndentLessAction", QTextFormat::BlockIndent, 0, 0},
            {"line height 1.00", "format:Interlinea>1.00", QTextFormat::LineHeight, {}, 100.0},
            {"line height 1.15", "format:Interlinea>1.15", QTextFormat::LineHeight, {}, 115.0},
            {"line height 1.50", "format:Interlinea>1.50", QTextFormat::LineHeight, {}, 150.0},
            {"line height 2.00", "format:Interlinea>2.00", QTextFormat::LineHeight, {}, 200.0},
            {"line height type", "format:Interlinea>1.50", QTextFormat::LineHeightType, {},
             int(QTextBlockFormat::ProportionalHeight)},
            {"space 0", "format:Spazio dopo paragrafo>0 px", QTextFormat::BlockBottomMargin, 9.0, 0.0},
            {"space 6", "format:Spazio dopo paragrafo>6 px", QTextFormat::BlockBottomMargin, {}, 6.0},
            {"space 12", "format:Spazio dopo paragrafo>12 px", QTextFormat::BlockBottomMargin, {}, 12.0},
            {"space 18", "format:Spazio dopo paragrafo>18 px", QTextFormat::BlockBottomMargin, {}, 18.0},
            {"right to left", "format:Direzione del paragrafo>Da destra a sinistra", QTextFormat::LayoutDirection,
             {}, int(Qt::RightToLeft)},
            {"left to right", "format:Direzione del paragrafo>Da sinistra a destra", QTextFormat::LayoutDirection,
             int(Qt::RightToLeft), int(Qt::LeftToRight)},
        };
        for (const Row& row : rows) {
            for (bool selection : {true, false}) {
                QTest::addRow("%s %s", row.name, selection ? "selection" : "caret")
                    << row.command << row.property << row.initial << row.expected << selection;
            }
        }
    }

    void paragraphCommands()
    {
        QFETCH(QString, command);
        QFETCH(int, property);
        QFETCH(QVariant, initial);
        QFETCH(QVariant, expected);
        QFETCH(bool, selection);

        SuiteWindow w(SuiteMode::Zuzadivovero);
        PageEdit* editor = pageEditorOf(w);
        setParagraphs(editor, {QStringLiteral("uno"), QStringLiteral("due"), QStringLiteral("tre")});
        // All three paragraphs get the starting value, so a paragraph that the command should
        // leave alone can be told by still having it.
        if (initial.isValid()) {
            QTextCursor all(editor->document());
            all.select(QTextCursor::Document);
            QTextBlockFormat format;
            format.setProperty(property, initial);
            all.mergeBlockFormat(format);
        }
        // "uno" and "due" selected, or the caret in "due".
        selectRange(editor, selection ? 1 : 5, 5);
        // The paragraphs begin at 0, 4 and 8, so the selection from 1 to 5 covers only parts of
        // "uno" and "due". Both must change as a whole, since a block format belongs to the
        // paragraph and not to its characters.
        QVERIFY(runCommand(w, command));

        const QList<QTextBlock> blocks{editor->document()->findBlockByNumber(0),
                                       editor->document()->findBlockByNumber(1),
                                       editor->document()->findBlockByNumber(2)};
        // The first paragraph is in the selection but not at the caret, so its expected value
        // depends on the case. The second changes in both cases and the third in neither.
        QCOMPARE(blocks[0].blockFormat().property(property), selection ? expected : initial);
        QCOMPARE(blocks[1].blockFormat().property(property), expected);
        QCOMPARE(blocks[2].blockFormat().property(property), initial);
    }

    void listCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("style");
        // The buttons and the menu entries for bullets and numbers are separate ways to the same
        // result, so each is tried.
        QTest::newRow("bullet button") << "impBulletAction" << int(QTextListFormat::ListDisc);
        QTest::newRow("number button") << "impNumberAction" << int(QTextListFormat::ListDecimal);
        QTest::newRow("bullets") << "format:Elenchi>Puntato" << int(QTextListFormat::ListDisc);
        QTest::newRow("numbers") << "format:Elenchi>Numerato" << int(QTextListFormat::ListDecimal);
        QTest::newRow("Roman numbers") << "format:Elenchi>Numeri romani" << int(QTextListFormat::ListUpperRoman);
        QTest::newRow("letters") << "format:Elenchi>Lettere" << int(QTextListFormat::ListLowerAlpha);
    }

    // The selected paragraphs become one list, in one undo step.
    void listCommands()
    {
        QFETCH(QString, command);
        QFETCH(int, style);
        SuiteWindow w(SuiteMode::Zuzadivovero);
        PageEdit* editor = pageEditorOf(w);
        setParagraphs(editor, {QStringLiteral("uno"), QStringLiteral("due"), QStringLiteral("tre")});
        // Positions 1 to 5 reach from inside "uno" into "due" and leave "tre" out.
        selectRange(editor, 1, 5);
        QVERIFY(runCommand(w, command));
        QTextDocument* document = editor->document();
        QTextList* list = document->findBlockByNumber(0).textList();
        QVERIFY(list);
        QCOMPARE(int(list->format().style()), style);
        // Comparing the pointers shows that both paragraphs are items of one list; two lists of
        // the same style would look alike but be numbered separately.
        QCOMPARE(document->findBlockByNumber(1).textList(), list);
        QVERIFY(!document->findBlockByNumber(2).textList());
        // One undo must take the list away again and leave the undo stack empty. A command that
        // made the list in two steps would fail on the second check, as would a setParagraphs()
        // that left a step of its own behind.
        document->undo();
        QVERIFY(!document->findBlockByNumber(0).textList());
        QVERIFY(!document->isUndoAvailable());
    }

    void paragraphStyles_data()
    {
        QTest::addColumn<int>("index");
        // The heading level is 0 for "Titolo" and "Sottotitolo" although they look like headings;
        // of the six styles, the three numbered titles have a level, from 1 to 3. The size is the
        // one shown, which for "Normale" is the base size and so not stored in the text.
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("weight");
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("bottom");
        QTest::newRow("Normale") << 0 << 0 << 12.0 << 400 << 0.0 << 0.0;
        QTest::newRow("Titolo") << 1 << 0 << 24.0 << 700 << 10.0 << 6.0;
        QTest::newRow("Sottotitolo") << 2 << 0 << 16.0 << 400 << 10.0 << 6.0;
        QTest::newRow("Titolo 1") << 3 << 1 << 20.0 << 700 << 10.0 << 6.0;
        QTest::newRow("Titolo 2") << 4 << 2 << 16.0 << 700 << 10.0 << 6.0;
        QTest::newRow("Titolo 3") << 5 << 3 << 14.0 << 700 << 10.0 << 6.0;
    }

    // A style is applied to the whole paragraph at the caret, also when the
    // box already shows it, and the box shows the style of the caret's
    // paragraph.
    void paragraphStyles()
    {
        QFETCH(int, index);
        QFETCH(int, level);
        QFETCH(double, size);
        QFETCH(int, weight);
        QFETCH(double, top);
        QFETCH(double, bottom);

        SuiteWindow w(SuiteMode::Zuzadivovero);
        PageEdit* editor = pageEditorOf(w);
        // The second paragraph starts at 16, after 15 characters and a paragraph break, and the
        // empty third one at 24. The lengths 15 and 7 are what the calls of check() pass on.
        setParagraphs(editor, {QStringLiteral("primo paragrafo"), QStringLiteral("secondo"), QString()});
        // Paragraphs that had another style before.
        const int other = index == 3 ? 1 : 3;
        for (int paragraph = 0; paragraph < 3; ++paragraph) {
            // Each paragraph first gets a different style, so anything of it that the new style
            // fails to replace, such as the heading level, a margin or the weight, shows up in
            // check(). It also gives the box something else to show before the choice.
            QTextCursor cursor(editor->document()->findBlockByNumber(paragraph));
            applyParagraphStyle(cursor, other);
        }

        // Checks the block's values once and those of each character in the given length. A
        // failing QCOMPARE returns from this lambda and not from the test, so later steps still
        // run after a failure, though the test is recorded as failed.
        const auto check = [&](int paragraph, int length) {
            const QTextBlock block = editor->document()->findBlockByNumber(paragraph);
            QCOMPARE(block.blockFormat().headingLevel(), level);
            QCOMPARE(block.blockFormat().topMargin(), top);
            QCOMPARE(block.blockFormat().bottomMargin(), bottom);
            for (int at = 0; at < length; ++at) {
                const QTextCharFormat format = formatAt(editor->document(), block.position() + at);
                // The size the text is shown at: the page's base size stays
                // implicit, so that it follows the zoom.
                QCOMPARE(format.font().resolve(editor->document()->defaultFont()).pointSizeF(), size);
                // The size is stored exactly when it differs from the base size. With "Normale"
                // the property must be gone even though the paragraph had another style, and so
                // another stored size, before.
                QCOMPARE(format.hasProperty(QTextFormat::FontPointSize), size != PageEdit::BasePointSize);
                QCOMPARE(format.fontWeight(), weight);
            }
        };
        // The caret is at 3 with nothing selected, yet all 15 characters must change.
        selectRange(editor, 3, 3);
        chooseStyle(w, index);
        check(0, 15);
        // After the command the whole paragraph is selected, where there was just a caret before.
        // Typing right after a style is chosen would therefore replace the paragraph.
        QCOMPARE(editor->textCursor().selectedText(), QStringLiteral("primo paragrafo"));

        // The second paragraph: the box follows the caret, and the style
        // shown is applied again when chosen.
        selectRange(editor, 18, 18);
        // Moving the caret brings the box back from the style just chosen to the one the second
        // paragraph still has.
        QCOMPARE(styleBox(w)->currentIndex(), other);
        chooseStyle(w, index);
        check(1, 7);
        selectRange(editor, 2, 2);
        QCOMPARE(styleBox(w)->currentIndex(), index);

        // An empty paragraph: what is typed there has the style.
        const int empty = editor->document()->findBlockByNumber(2).position();
        selectRange(editor, empty, empty);
        chooseStyle(w, index);
        // An empty paragraph has no characters to carry the font, so the style has to reach the
        // text through the format that new typing takes up.
        QTest::keyClicks(editor, QStringLiteral("abc"));
        check(2, 3);
    }

    // The size box shows the size at the caret, so a step up makes the text
    // one point larger.
    void sizeBoxFollowsTheCaret()
    {
        SuiteWindow w(SuiteMode::Zuzadivovero);
        PageEdit* editor = pageEditorOf(w);
        setParagraphs(editor, {QStringLiteral("piccolo grande")});
        QTextCursor big(editor->document());
        // In "piccolo grande" the second word runs from 8 to 13, so the range ends at 14.
        big.setPosition(8);
        big.setPosition(14, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setFontPointSize(20);
        big.mergeCharFormat(format);

        selectRange(editor, 10, 10);
        QCOMPARE(sizeBox(w)->value(), 20);
        selectRange(editor, 8, 14);
        // The step starts from the value in the box. If the box still showed 12 the result would
        // be 13; 21 shows that it had taken over the 20 of the text.
        sizeBox(w)->stepUp();
        QCOMPARE(formatAt(editor->document(), 9).fontPointSize(), 21.0);
        selectRange(editor, 2, 2);
        // The first word has no stored size, so the box has to fall back on the base size instead
        // of keeping the last value.
        QCOMPARE(sizeBox(w)->value(), 12);
    }

    // Styles and the four kinds of list are kept by the page-layout file.
    void listsAndStylesSurviveSaveAndReopen()
    {
        // Declared outside the inner block so that the directory, which is removed with this
        // object, outlives the window that writes the file and is still there for the one that
        // reads it.
        QTemporaryDir dir;
        const QStringList texts{"Documento", "Sottotitolo", "Capitolo", "Sezione", "Paragrafo",
                                "Corpo",     "punto uno",   "punto due", "primo",  "secondo",
                                "romano",    "lettera a",   "lettera b"};
        // Per paragraph: style index (-1 none) and list style (0 none).
        const QList<std::pair<int, int>> kinds{
            {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {0, 0},
            {-1, QTextListFormat::ListDisc}, {-1, QTextListFormat::ListDisc},
            {-1, QTextListFormat::ListDecimal}, {-1, QTextListFormat::ListDecimal},
            {-1, QTextListFormat::ListUpperRoman},
            {-1, QTextListFormat::ListLowerAlpha}, {-1, QTextListFormat::ListLowerAlpha},
        };
        // Maps the list style of a paragraph to the menu entry that makes it, so the lists are
        // made as a user would make them.
        const QHash<int, QString> listCommand{
            {QTextListFormat::ListDisc, QStringLiteral("format:Elenchi>Puntato")},
            {QTextListFormat::ListDecimal, QStringLiteral("format:Elenchi>Numerato")},
            {QTextListFormat::ListUpperRoman, QStringLiteral("format:Elenchi>Numeri romani")},
            {QTextListFormat::ListLowerAlpha, QStringLiteral("format:Elenchi>Lettere")},
        };
        QString path;
        {
            SuiteWindow w(SuiteMode::Zuzadivovero);
            PageEdit* editor = pageEditorOf(w);
            setParagraphs(editor, texts);
            for (int i = 0; i < texts.size(); ++i) {
                const QTextBlock block = editor->document()->findBlockByNumber(i);
                // Two paragraphs of one kind in a row make one list.
                const bool continuesList = i > 0 && kinds[i].second && kinds[i - 1].second == kinds[i].second;
                // A paragraph that starts a style or a list has its first character selected and
                // then gets its command. One that continues a list is passed over here and joined
                // to its predecessor by the loop below.
                selectRange(editor, block.position() - (continuesList ? 1 : 0), block.position() + 1);
                if (continuesList)
                    continue;
                if (kinds[i].first >= 0)
                    chooseStyle(w, kinds[i].first);
                else
                    QVERIFY(runCommand(w, listCommand.value(kinds[i].second)));
            }
            // Joins two neighbouring paragraphs of one kind in a single new list. This holds for
            // runs of two, as in the table above: in a run of three the last call would make
            // another new list and take the middle paragraph out of the first.
            for (int i = 1; i < texts.size(); ++i) {
                if (kinds[i].second && kinds[i].second == kinds[i - 1].second) {
                    QTextCursor both(editor->document()->findBlockByNumber(i - 1));
                    both.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
                    both.createList(QTextListFormat::Style(kinds[i].second));
                }
            }
            path = savedAndReopened(w, dir, QStringLiteral("stili.cvl"));
            // An empty path means that the save failed, so the test stops here and not with a
            // puzzling mismatch after the reopening.
            QVERIFY(!path.isEmpty());
        }

        // The first window is gone by now, so everything compared from here on was read from the
        // file.
        SuiteWindow w(SuiteMode::Zuzadivovero);
        QVERIFY(w.openFile(path));
        const QTextDocument* document = w.textEditor()->document();
        QCOMPARE(paragraphs(document), texts);
        for (int i = 0; i < texts.size(); ++i) {
            const QTextBlock block = document->findBlockByNumber(i);
            if (kinds[i].first >= 0) {
                // The expected values come from the program's own style table, since the point
                // here is that the file keeps them. The actual numbers are fixed by
                // paragraphStyles.
                const ParagraphStyle style = paragraphStyle(kinds[i].first);
                QCOMPARE(block.blockFormat().headingLevel(), style.headingLevel);
                // The size the text is shown at: the page's base size is
                // not written into the text when it is read back.
                const QFont font = formatAt(document, block.position()).font().resolve(document->defaultFont());
                QCOMPARE(font.pointSizeF(), style.pointSize);
                QCOMPARE(formatAt(document, block.position()).fontWeight(), style.fontWeight);
                QTextCursor caret(block);
                // The style must also be recognised again from the formats that were read, or the
                // style box would show a wrong entry after opening a file.
                QCOMPARE(paragraphStyleAt(caret), kinds[i].first);
            }
            // Zero can stand for no list because Qt's list styles are negative numbers. For the
            // style index -1 is used instead, as 0 is "Normale".
            QCOMPARE(block.textList() ? int(block.textList()->format().style()) : 0, kinds[i].second);
            // The same list object for both paragraphs means that numbering goes on from one to
            // the next instead of starting again at 1.
            if (i > 0 && kinds[i].second && kinds[i].second == kinds[i - 1].second)
                QCOMPARE(block.textList(), block.previous().textList());
        }
    }

    // A table is inserted with the sizes asked for, filled, shaped and
    // coloured, and comes back the same from the file.
    void tableSurvivesSaveAndReopen()
    {
        QTemporaryDir dir;
        QString path;
        {
            SuiteWindow w(SuiteMode::Zuzadivovero);
            PageEdit* editor = pageEditorOf(w);
            setParagraphs(editor, {QStringLiteral("Prima")});
            selectRange(editor, 5, 5);
            DialogAnswerer answerer;
            InputSeen rows, columns;
            // The answers are used in the order they are queued, and the command asks for the rows
            // before the columns. Different numbers, 2 and 3, would reveal a swap of the two.
            answerInput(answerer, 2, &rows);
            answerInput(answerer, 3, &columns);
            TRIGGER(w, "impInsertTableAction");
            QCOMPARE(rows.title, QStringLiteral("Inserisci tabella"));
            QCOMPARE(rows.label, QStringLiteral("Righe:"));
            QCOMPARE(rows.initial, QVariant(3));
            QCOMPARE(std::pair(rows.minimum, rows.maximum), std::pair(1, 100));
            QCOMPARE(columns.title, QStringLiteral("Inserisci tabella"));
            QCOMPARE(columns.label, QStringLiteral("Colonne:"));
            QCOMPARE(columns.initial, QVariant(3));
            QCOMPARE(std::pair(columns.minimum, columns.maximum), std::pair(1, 30));

            // The caret must end up inside the new table, since currentTable() is null for a
            // cursor outside of one. The pointer is kept and used for the steps that follow.
            QTextTable* table = editor->textCursor().currentTable();
            QVERIFY(table);
            QCOMPARE(std::pair(table->rows(), table->columns()), std::pair(2, 3));
            QCOMPARE(table->format().border(), 1.0);
            QCOMPARE(table->format().cellPadding(), 5.0);
            QCOMPARE(table->format().cellSpacing(), 0.0);
            QCOMPARE(table->format().width(), QTextLength(QTextLength::PercentageLength, 100));
            for (int r = 0; r < 2; ++r) {
                // Each cell gets a text made of its row and column, "c12" for row 1 and column 2,
                // so a cell that comes back in the wrong place is noticed.
                for (int c = 0; c < 3; ++c)
                    table->cellAt(r, c).firstCursorPosition().insertText(QStringLiteral("c%1%2").arg(r).arg(c));
            }

            // The colour applies to the cell with the caret, here the last one, and the border
            // width to the table as a whole.
            editor->setTextCursor(table->cellAt(1, 2).firstCursorPosition());
            InputSeen colour;
            answerInput(answerer, QColor(0x11, 0x88, 0x44), &colour);
            TRIGGER(w, "impCellColorAction");
            QCOMPARE(colour.title, QStringLiteral("Colore cella"));
            QCOMPARE(colour.initial.value<QColor>(), QColor(QStringLiteral("#eaf4ff")));
            InputSeen border;
            answerInput(answerer, 3, &border);
            TRIGGER(w, "impTableBorderAction");
            QCOMPARE(border.title, QStringLiteral("Bordi tabella"));
            QCOMPARE(border.label, QStringLiteral("Spessore in pixel:"));
            QCOMPARE(border.initial, QVariant(1));
            QCOMPARE(std::pair(border.minimum, border.maximum), std::pair(0, 10));
            // Read through the pointer taken before the command, so the border has to be changed
            // on the existing table and not by inserting a new one.
            QCOMPARE(table->format().border(), 3.0);
            path = savedAndReopened(w, dir, QStringLiteral("tabella.cvl"));
            QVERIFY(!path.isEmpty());
        }

        SuiteWindow w(SuiteMode::Zuzadivovero);
        QVERIFY(w.openFile(path));
        QTextCursor cursor(w.textEditor()->document());
        // The cursor starts in "Prima"; the next block is the first cell of the table.
        cursor.movePosition(QTextCursor::NextBlock);
        QTextTable* table = cursor.currentTable();
        QVERIFY(table);
        QCOMPARE(std::pair(table->rows(), table->columns()), std::pair(2, 3));
        QCOMPARE(table->format().border(), 3.0);
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 3; ++c) {
                QTextCursor cell = table->cellAt(r, c).firstCursorPosition();
                cell.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
                QCOMPARE(cell.selectedText(), QStringLiteral("c%1%2").arg(r).arg(c));
            }
        }
        // The colour is checked on the cell that got it and its absence on another, so a colour
        // spread over the whole table would fail.
        QCOMPARE(table->cellAt(1, 2).format().background().color(), QColor(0x11, 0x88, 0x44));
        QCOMPARE(table->cellAt(0, 0).format().background().style(), Qt::NoBrush);
    }

    void tableCommands_data()
    {
        // The sizes are columns by rows and the points column before row, following Qt's width and
        // height, x and y. cellAt() takes the row first, so tableCommands swaps them.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QSize>("table");      // columns x rows before
        QTest::addColumn<QPoint>("from");      // cell (column, row) of the caret
        QTest::addColumn<QPoint>("to");        // the selection's other end, or the same cell
        QTest::addColumn<QStringList>("cells");  // row by row, "|" between rows, afterwards
        QTest::addColumn<QSize>("span");       // of the cell that was the caret's

        const QString t = QStringLiteral("tools:Tabella>");
        // The cell texts are row and column, so "10" is row 1, column 0. With the caret in "00"
        // the new empty row comes between "00 01" and "10 11", that is, below the caret's row; in
        // the next case the new column likewise comes to the right.
        QTest::newRow("add row") << t + "Aggiungi riga" << QSize(2, 2) << QPoint(0, 0) << QPoint(0, 0)
                                 << QStringList{"00", "01", "|", "", "", "|", "10", "11"} << QSize(1, 1);
        QTest::newRow("add column") << t + "Aggiungi colonna" << QSize(2, 2) << QPoint(0, 1) << QPoint(0, 1)
                                    << QStringList{"00", "", "01", "|", "10", "", "11"} << QSize(1, 1);
        QTest::newRow("remove row") << t + "Elimina riga" << QSize(2, 2) << QPoint(1, 0) << QPoint(1, 0)
                                    << QStringList{"10", "11"} << QSize(1, 1);
        // A table with one row left stays as it is, and so does one with a single column further
        // down: these commands do not remove the table itself.
        QTest::newRow("remove the last row") << t + "Elimina riga" << QSize(2, 1) << QPoint(0, 0) << QPoint(0, 0)
                                             << QStringList{"00", "01"} << QSize(1, 1);
        QTest::newRow("remove column") << t + "Elimina colonna" << QSize(2, 2) << QPoint(0, 1) << QPoint(0, 1)
                                       << QStringList{"01", "|", "11"} << QSize(1, 1);
        QTest::newRow("remove the last column") << t + "Elimina colonna" << QSize(1, 2) << QPoint(0, 0)
                                                << QPoint(0, 0) << QStringList{"00", "|", "10"} << QSize(1, 1);
        // The selection covers both cells of row 0, so one cell two columns wide is left there,
        // holding the text of both. With the caret in a single cell, merging and splitting change
        // nothing, as the last two rows show.
        QTest::newRow("merge") << t + "Unisci celle selezionate" << QSize(2, 2) << QPoint(0, 0) << QPoint(1, 0)
                               << QStringList{"00 01", "|", "10", "11"} << QSize(2, 1);
        QTest::newRow("merge one cell") << t + "Unisci celle selezionate" << QSize(2, 2) << QPoint(0, 0)
                                        << QPoint(0, 0) << QStringList{"00", "01", "|", "10", "11"} << QSize(1, 1);
        QTest::newRow("split a single cell") << t + "Dividi cella" << QSize(2, 2) << QPoint(0, 0) << QPoint(0, 0)
                                             << QStringList{"00", "01", "|", "10", "11"} << QSize(1, 1);
    }

    void tableCommands()
    {
        QFETCH(QString, command);
        QFETCH(QSize, table);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QStringList, cells);
        QFETCH(QSize, span);

        SuiteWindow w(SuiteMode::Zuzadivovero);
        PageEdit* editor = pageEditorOf(w);
        QTextCursor cursor(editor->document());
        QTextTable* made = insertPageTable(cursor, table.height(), table.width());
        for (int r = 0; r < table.height(); ++r) {
            for (int c = 0; c < table.width(); ++c)
                made->cellAt(r, c).firstCursorPosition().insertText(QStringLiteral("%1%2").arg(r).arg(c));
        }
        QTextCursor caret = made->cellAt(from.y(), from.x()).firstCursorPosition();
        // The selection runs from the start of one cell to the end of the other. When both points
        // are equal it stays a plain caret, the case that the row and column commands are tried
        // with.
        if (to != from)
            caret.setPosition(made->cellAt(to.y(), to.x()).lastCursorPosition().position(), QTextCursor::KeepAnchor);
        editor->setTextCursor(caret);
        QVERIFY(runCommand(w, command));

        QStringList shown;
        for (int r = 0; r < made->rows(); ++r) {
            if (r > 0)
                shown << QStringLiteral("|");
            for (int c = 0; c < made->columns(); ++c) {
                const QTextTableCell cell = made->cellAt(r, c);
                // For a position under a merged cell, cellAt() returns the merged cell, whose own
                // row and column are those of its top left corner. Skipping these positions lists
                // each cell once.
                if (cell.row() != r || cell.column() != c)
                    continue;  // covered by a merged cell
                QTextCursor text = cell.firstCursorPosition();
                text.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
                shown << text.selectedText();
            }
        }
        QCOMPARE(shown, cells);
        // The table may have become smaller, so the address is held within it; cellAt() would
        // otherwise give an invalid cell.
        const QTextTableCell cell = made->cellAt(qMin(from.y(), made->rows() - 1), qMin(from.x(), made->columns() - 1));
        QCOMPARE(QSize(cell.columnSpan(), cell.rowSpan()), span);

        // Splitting undoes a merge.
        if (span != QSize(1, 1)) {
            // The caret is still in the merged cell, so the split acts on it. Afterwards position
            // (0, 1) must be a cell of its own, with column 1; as long as it were covered it would
            // report column 0.
            QVERIFY(runCommand(w, QStringLiteral("tools:Tabella>Dividi cella")));
            QCOMPARE(made->cellAt(0, 0).columnSpan(), 1);
            QCOMPARE(made->cellAt(0, 1).column(), 1);
        }
    }

    // The table commands do nothing outside a table, and ask nothing.
    void tableCommandsOutsideATable()
    {
        SuiteWindow w(SuiteMode::Zuzadivovero);
        PageEdit* editor = pageEditorOf(w);
        setParagraphs(editor, {QStringLiteral("testo")});
        selectRange(editor, 2, 2);
        const QString before = editor->toHtml();
        DialogAnswerer answerer;
        // Each entry must exist and be triggered, or runCommand() returns false; that nothing
        // happens is then a decision of the command.
        for (const char* command :
             {"Aggiungi riga", "Aggiungi colonna", "Elimina riga", "Elimina colonna", "Unisci celle selezionate",
              "Dividi cella", "Colore cella...", "Bordi tabella..."})
            QVERIFY(runCommand(w, QStringLiteral("tools:Tabella>") + command));
        // Pending events are handled before counting, so a dialog that opened with a delay would
        // be noticed as well.
        QCoreApplication::processEvents();
        QCOMPARE(answerer.count(), 0);
        QCOMPARE(editor->toHtml(), before);
        QVERIFY(!editor->document()->isModified());
    }

    void wordsCapitalized_data()
    {
        QTest::addColumn<QString>("text");
        // The flag tells whether the text begins inside a word and is handed back for the next
        // piece. This lets a word be capitalised correctly when it reaches the function in several
        // pieces.
        QTest::addColumn<bool>("inWordBefore");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("inWordAfter");
        // A digit counts as part of a word, so the "n" of "2nd" is not its first letter and stays
        // small, while the hyphen ends the word and "try" gets its capital.
        QTest::newRow("words and digits") << "hello WORLD 2nd-try" << false << "Hello World 2nd-Try" << true;
        QTest::newRow("accented letters") << "élan ÉTÉ über" << false << "Élan Été Über" << true;
        QTest::newRow("digits start a word") << "3D mOdel" << false << "3d Model" << true;
        QTest::newRow("Arabic-Indic digits continue") << "x\u0661Y" << false << "X\u0661y" << true;
        // The rest of a word begun in an earlier piece: "ORLD" becomes "orld" and not "Orld".
        QTest::newRow("a word goes on") << "ORLD" << true << "orld" << true;
        QTest::newRow("ends outside a word") << "ab, " << false << "Ab, " << false;
        // These letters take two QChars each. Handled one QChar at a time they would not change
        // case; read as pairs, the small letter first becomes a capital and the capital after it a
        // small one.
        QTest::newRow("outside the Basic Plane") << "\U00010428\U00010400" << false << "\U00010400\U00010428"
                                                 << true;
    }

    void wordsCapitalized()
    {
        QFETCH(QString, text);
        QFETCH(bool, inWordBefore);
        QFETCH(QString, expected);
        QFETCH(bool, inWordAfter);
        bool inWord = inWordBefore;
        // The leading :: is needed because the test slot has the same name and would hide the
        // function being tested.
        QCOMPARE(::wordsCapitalized(text, &inWord), expected);
        QCOMPARE(inWord, inWordAfter);
    }

    void caseChange_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("expected");
        QTest::newRow("upper") << "TUTTO MAIUSCOLO" << "CIAO MONDO BELLO \uFFFC FIN DI STRASSE";
        QTest::newRow("lower") << "tutto minuscolo" << "ciao mondo bello \uFFFC fin di straße";
        QTest::newRow("words") << "Iniziali Maiuscole" << "Ciao Mondo Bello \uFFFC Fin Di Straße";
    }

    // The case changes in place: the link, the image, the bold word and the
    // paragraphs stay, in one undo step.
    void caseChange()
    {
        QFETCH(QString, entry);
        QFETCH(QString, expected);

        SuiteWindow w(SuiteMode::Zuzadivovero);
        PageEdit* editor = pageEditorOf(w);
        QTextDocument* document = editor->document();
        QTextCursor cursor(document);
        cursor.insertText(QStringLiteral("prima riga"));
        cursor.insertBlock();
        // The paragraph to change starts at 11, after the ten characters of "prima riga" and the
        // paragraph break. Offsets below count from here.
        const int start = cursor.position();
        cursor.insertText(QStringLiteral("cIAo "));
        cursor.insertText(QStringLiteral("mOndo bello"), linkFormat(QStringLiteral("https://esempio.it")));
        // The plain format is given explicitly; otherwise the space would take over the link's
        // format from the text before it.
        cursor.insertText(QStringLiteral(" "), QTextCharFormat());
        insertTestImage(cursor, QStringLiteral("foto.png"), testPicture(20, 10, Qt::red));
        cursor.insertText(QStringLiteral(" "), QTextCharFormat());
        QTextCharFormat bold;
        bold.setFontWeight(700);
        cursor.insertText(QStringLiteral("fIN"), bold);
        cursor.insertText(QStringLiteral(" di Straße"), QTextCharFormat());
        const int end = cursor.position();
        cursor.insertBlock();
        cursor.insertText(QStringLiteral("ultima riga"));
        // The steps that built the text are forgotten, so that the undo at the end can only take
        // back the case change.
        document->clearUndoRedoStacks();
        const QString before = document->toHtml();

        // Without a selection nothing changes.
        selectRange(editor, start + 2, start + 2);
        QVERIFY(runCommand(w, QStringLiteral("format:Cambia maiuscole/minuscole>") + entry));
        // The whole HTML is compared, so a change of format counts as much as a change of text.
        QCOMPARE(document->toHtml(), before);

        selectRange(editor, start, end);
        QVERIFY(runCommand(w, QStringLiteral("format:Cambia maiuscole/minuscole>") + entry));
        QCOMPARE(paragraphs(document), (QStringList{"prima riga", expected, "ultima riga"}));
        // The selection must grow or stay with the text, so that with "ß" turned into "SS" it
        // still covers all of the result and another case can be chosen at once.
        QCOMPARE(editor->textCursor().selectedText(), expected);
        const auto at = [&](int offset) { return formatAt(document, start + offset); };
        // The pieces lie at 0 to 4 for the first word and its space, 5 to 15 for the link, 17 for
        // the image and 19 to 21 for the bold word. The "ß" comes after all of them, so the
        // offsets hold for the upper case too.
        for (int offset = 5; offset < 16; ++offset)
            QCOMPARE(at(offset).anchorHref(), QStringLiteral("https://esempio.it"));
        QVERIFY(!at(4).isAnchor());
        QVERIFY(at(17).isImageFormat());
        QCOMPARE(at(17).toImageFormat().name(), QStringLiteral("foto.png"));
        for (int offset = 19; offset < 22; ++offset)
            QCOMPARE(at(offset).fontWeight(), 700);
        QVERIFY(at(22).fontWeight() != 700);

        document->undo();
        QCOMPARE(document->toHtml(), before);
        // With the undo stack empty again, the change over all the differently formatted pieces
        // was a single step.
        QVERIFY(!document->isUndoAvailable());
    }

    // Clearing the formats keeps every picture: images, charts and video
    // posters.
    void clearFormattingKeepsImages()
    {
        SuiteWindow w(SuiteMode::Zuzadivovero);
        PageEdit* editor = pageEditorOf(w);
        QTextDocument* document = editor->document();
        QTextCursor cursor(document);
        // Link, weight and size together, so the clearing has three kinds of format to take away
        // from the text.
        QTextCharFormat loud = linkFormat(QStringLiteral("https://esempio.it"));
        loud.setFontWeight(700);
        loud.setFontPointSize(20);
        cursor.insertText(QStringLiteral("forte "), loud);
        insertTestImage(cursor, QStringLiteral("foto.png"), testPicture(30, 20, Qt::blue));
        cursor.insertText(QStringLiteral(" e "), loud);
        insertTestImage(cursor, QStringLiteral("corv-chart-1.png"), testPicture(40, 30, Qt::green));
        cursor.insertBlock();
        insertTestVideoPoster(cursor, QStringLiteral("corv-video-poster-1.png"),
                              QStringLiteral("corv-video:youtube:abcdefghijk"));
        cursor.insertText(QStringLiteral(" fine"), loud);
        document->clearUndoRedoStacks();
        const QString before = document->toHtml();
        const QList<DocumentImage> images = documentImages(document);
        QCOMPARE(images.size(), 3);

        editor->selectAll();
        TRIGGER(w, "impClearFormatAction");
        const QList<DocumentImage> kept = documentImages(document);
        QCOMPARE(kept.size(), 3);
        // Name and width are compared because a picture is itself a character with an image
        // format: clearing that character's format like the rest would lose both.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(kept[i].name, images[i].name);
            QCOMPARE(formatAt(document, kept[i].position).toImageFormat().width(),
                     formatAt(document, images[i].position).toImageFormat().width());
        }
        // The address on the poster is an anchor as well, but it says which video the picture
        // stands for, so it must stay while the anchors of the text go.
        QCOMPARE(formatAt(document, kept[2].position).anchorHref(), QStringLiteral("corv-video:youtube:abcdefghijk"));
        // Positions 0 and 4 are in "forte ", 8 is the "e" between the first two pictures, and
        // three after the poster lies in " fine". So text before, between and after the pictures
        // is covered.
        for (int position : {0, 4, 8, kept[2].position + 3}) {
            const QTextCharFormat format = formatAt(document, position);
            QVERIFY(!format.isAnchor());
            QVERIFY(!format.hasProperty(QTextFormat::FontWeight));
            QVERIFY(!format.hasProperty(QTextFormat::FontPointSize));
        }
        document->undo();
        QCOMPARE(document->toHtml(), before);

        // At a caret what is typed next has no format.
        selectRange(editor, 3, 3);
        TRIGGER(w, "impClearFormatAction");
        // The undo above brought the link and the bold back, so without the command the typed
        // letter would take them from the text around it.
        QTest::keyClicks(editor, QStringLiteral("x"));
        QCOMPARE(document->characterAt(3), QLatin1Char('x'));
        QVERIFY(!formatAt(document, 3).hasProperty(QTextFormat::FontWeight));
        QVERIFY(!formatAt(document, 3).isAnchor());
    }

    void insertLink_data()
    {
        QTest::addColumn<bool>("selection");
        QTest::addColumn<QVariant>("typed");  // invalid: the dialog is cancelled
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");  // the link, [from, to)
        QTest::addColumn<int>("to");
        QTest::newRow("selection") << true << QVariant("https://esempio.it") << "vai qui" << 4 << 7;
        // The address has 20 characters and goes in at 4, so the link ends at 24 and "qui" follows
        // directly. For "empty" and "cancelled" both bounds are 0, which means no link and an
        // untouched document.
        QTest::newRow("caret") << false << QVariant("https://esempio.it/a") << "vai https://esempio.it/aqui" << 4
                               << 24;
        QTest::newRow("empty") << false << QVariant("") << "vai qui" << 0 << 0;
        QTest::newRow("cancelled") << true << QVariant() << "vai qui" << 0 << 0;
    }

    void insertLink()
    {
        QFETCH(bool, selection);
        QFETCH(QVariant, typed);
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, to);

        SuiteWindow w(SuiteMode::Zuzadivovero);
        PageEdit* editor = pageEditorOf(w);
        setParagraphs(editor, {QStringLiteral("vai qui")});
        selectRange(editor, selection ? 4 : 4, selection ? 7 : 4);
        DialogAnswerer answerer;
        InputSeen seen;
        answerInput(answerer, typed, &seen);
        TRIGGER(w, "impInsertLinkAction");
        QCOMPARE(seen.title, QStringLiteral("Collegamento"));
        QCOMPARE(seen.label, QStringLiteral("Indirizzo URL:"));
        QCOMPARE(seen.initial, QVariant(QStringLiteral("https://")));

        QTextDocument* document = editor->document();
        QCOMPARE(document->toPlainText(), text);
        // The document counts as modified exactly when a link was made, so cancelling or giving an
        // empty address must not set the flag.
        QCOMPARE(document->isModified(), from != to);
        // Each character is checked, so a link that reaches one too far or stops one short is
        // noticed at either end.
        for (int at = 0; at < text.size(); ++at) {
            const QTextCharFormat format = formatAt(document, at);
            const bool link = at >= from && at < to;
            QCOMPARE(format.isAnchor(), link);
            if (link) {
                QCOMPARE(format.anchorHref(), typed.toString());
                QCOMPARE(format.foreground().color(), QColor(QStringLiteral("#1768b2")));
                QCOMPARE(format.underlineStyle(), QTextCharFormat::SingleUnderline);
            }
        }
        // What is typed after an inserted address is not part of it.
        if (!selection && from != to) {
            // The caret is left right behind the address. Both the link and its look have to end
            // there, so the underline is checked apart from the anchor.
            QTest::keyClicks(editor, QStringLiteral("z"));
            QCOMPARE(document->characterAt(to), QLatin1Char('z'));
            QVERIFY(!formatAt(document, to).isAnchor());
            QVERIFY(formatAt(document, to).underlineStyle() != QTextCharFormat::SingleUnderline);
        }
    }

    // Rule, date, symbols and page break, each in one undo step.
    void inserts()
    {
        SuiteWindow w(SuiteMode::Zuzadivovero);
        PageEdit* editor = pageEditorOf(w);
        QTextDocument* document = editor->document();
        setParagraphs(editor, {QStringLiteral("ab")});

        selectRange(editor, 1, 1);
        QVERIFY(runCommand(w, QStringLiteral("insert:Linea orizzontale")));
        bool rule = false;
        // The rule may be in whichever paragraph the command makes for it, so all of them are
        // searched for the property.
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            rule = rule || block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
        QVERIFY(rule);
        document->undo();
        QCOMPARE(paragraphs(document), QStringList{"ab"});

        selectRange(editor, 1, 1);
        const QDateTime before = QDateTime::currentDateTime();
        QVERIFY(runCommand(w, QStringLiteral("insert:Data e ora")));
        const QString text = document->toPlainText();
        // The stamp has 16 characters, as in "dd/MM/yyyy HH:mm", and stands between "a" and "b",
        // which makes 18.
        QCOMPARE(text.size(), 18);
        const QDateTime stamp = QDateTime::fromString(text.mid(1, 16), QStringLiteral("dd/MM/yyyy HH:mm"));
        QVERIFY2(stamp.isValid(), qPrintable(text));
        // The stamp has no seconds, so it can lie up to a minute before the time taken above even
        // when both were read together. Two minutes leave room for that and for a slow run.
        QVERIFY(qAbs(stamp.secsTo(before)) < 120);
        document->undo();
        QCOMPARE(document->toPlainText(), QStringLiteral("ab"));

        selectRange(editor, 2, 2);
        // The entries are triggered one after the other without moving the caret, so each must
        // leave it behind its symbol for the order to come out right.
        for (QAction* symbol : menuEntry(namedMenu(w, "impInsertMenu"), {"Simboli"})->menu()->actions())
            symbol->trigger();
        QCOMPARE(document->toPlainText(),
                 QStringLiteral("ab\u00A9\u00AE\u2122\u20AC\u00A3\u00B0\u00B1\u00D7\u00F7\u2192\u2713"));
    }

    // A page break starts a new printed page once: paragraphs typed after
    // it do not each start another.
    void pageBreak()
    {
        SuiteWindow w(SuiteMode::Zuzadivovero);
        PageEdit* editor = pageEditorOf(w);
        QTextDocument* document = editor->document();
        setParagraphs(editor, {QStringLiteral("ab")});
        selectRange(editor, 1, 1);
        TRIGGER(w, "impPageBreakAction");
        const auto breaks = [document](int paragraph) {
            return document->findBlockByNumber(paragraph).blockFormat().pageBreakPolicy().testFlag(
                QTextFormat::PageBreak_AlwaysBefore);
        };
        // The break splits the paragraph at the caret, and the part after it carries the page
        // break.
        QCOMPARE(paragraphs(document), (QStringList{"a", "b"}));
        QVERIFY(!breaks(0));
        QVERIFY(breaks(1));

        editor->moveCursor(QTextCursor::End);
        // A new paragraph normally takes over the format of the one it is split from, the page
        // break included. The "c" typed here must come without it.
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, QStringLiteral("c"));
        // Enter at the start of the breaking paragraph: the break stays
        // before the paragraph that is now empty.
        selectRange(editor, 2, 2);
        QTest::keyClick(editor, Qt::Key_Return);
        // Position 2 is the start of "b", so Enter puts an empty paragraph before it. The break
        // belongs to that one now, and "b" must have lost it, or the empty paragraph would stand
        // alone on a page.
        QCOMPARE(paragraphs(document), (QStringList{"a", "", "b", "c"}));
        QVERIFY(breaks(1));
        QVERIFY(!breaks(2));
        QVERIFY(!breaks(3));
        // Each Enter is still one undo step.
        document->undo();
        // One undo joins the paragraphs again and gives the break back to "b"; if moving the break
        // were a step of its own, this would need two.
        QCOMPARE(paragraphs(document), (QStringList{"a", "b", "c"}));
        QVERIFY(breaks(1));
    }

    // The wrap entries act on the image at the caret.
    void wrapEntriesWrapTheImageAtTheCaret()
    {
        SuiteWindow w(SuiteMode::Zuzadivovero);
        PageEdit* editor = pageEditorOf(w);
        QTextCursor cursor(editor->document());
        cursor.insertText(QStringLiteral("testo "));
        insertTestImage(cursor, QStringLiteral("foto.png"), testPicture(200, 100, Qt::red));
        cursor.insertText(QStringLiteral(" altro"));
        // "testo " takes 0 to 5, so the image is the character at 6 and the caret stands directly
        // before it.
        selectRange(editor, 6, 6);
        TRIGGER(w, "impWrapRightAction");
        QCOMPARE(documentImages(editor->document()).value(0).wrap, 2);
        selectRange(editor, 1, 1);  // no image next to the caret
        TRIGGER(w, "impWrapLeftAction");
        // The value for right is still there, so the command for left found no image at the caret
        // and did not fall back on the one elsewhere in the text.
        QCOMPARE(documentImages(editor->document()).value(0).wrap, 2);
        // A null cursor belongs to no document; the call must return without touching the image or
        // failing.
        w.setZuzadivoveroImageWrap(QTextCursor(), 1);  // no image at all
        QCOMPARE(documentImages(editor->document()).value(0).wrap, 2);
    }

    // A read-only document refuses every command that would change it;
    // each command does change the same document when it may.
    void readOnlyDocumentsRefuseEveryEdit_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QVariantList>("answers");
        QTest::addColumn<bool>("inTable");

        // The command doubles as the row's name, so each command can be listed once. The answers
        // are given in the order in which its dialogs ask.
        const auto row = [](const QString& command, const QVariantList& answers = {}, bool inTable = false) {
            QTest::newRow(qPrintable(command)) << command << answers << inTable;
        };
        row("impStrikeAction");
        row("impHighlightAction", {QColor(Qt::yellow)});
        row("format:Apice");
        row("format:Pedice");
        row("impClearFormatAction");
        row("format:Elenchi>Lettere");
        row("format:Interlinea>2.00");
        row("format:Spazio dopo paragrafo>18 px");
        row("format:Cambia maiuscole/minuscole>TUTTO MAIUSCOLO");
        row("format:Direzione del paragrafo>Da destra a sinistra");
        row("impBulletAction");
        row("impNumberAction");
        row("impIndentMoreAction");
        row("style:3");
        row("size:20");
        row("impInsertTableAction", {2, 2});
        row("impInsertLinkAction", {QStringLiteral("https://esempio.it")});
        row("insert:Linea orizzontale");
        row("insert:Data e ora");
        row(QStringLiteral("insert:Simboli>\u20AC"));
        row("impPageBreakAction");
        // These rows need the caret in a cell, because outside a table the commands do nothing
        // even when the document may be changed.
        row("tools:Tabella>Aggiungi riga", {}, true);
        row("tools:Tabella>Elimina colonna", {}, true);
        row("impCellColorAction", {QColor(Qt::red)}, true);
        row("impTableBorderAction", {4}, true);
        // Two dialogs: the text to find, which occurs in the document, and what replaces it.
        row("impReplaceAction", {QStringLiteral("due"), QStringLiteral("DUE")});
        row("impTableOfContentsAction");
        row("impRefreshTableOfContentsAction");
        row("impInsertBookmarkAction", {QStringLiteral("segno")});
        row("impInsertEndnoteAction", {QStringLiteral("una nota")});
    }

    void readOnlyDocumentsRefuseEveryEdit()
    {
        QFETCH(QString, command);
        QFETCH(QVariantList, answers);
        QFETCH(bool, inTable);

        // The first pass shows that the command really changes this document. Without it, a
        // command that had no effect here for some other reason would pass as refused.
        for (const bool readOnly : {false, true}) {
            SuiteWindow w(SuiteMode::Zuzadivovero);
            PageEdit* editor = pageEditorOf(w);
            QTextDocument* document = editor->document();
            QTextCursor cursor(document);
            // The document has something for each command to work on: a heading for the index, a
            // word to find and format, and a table. "Capitolo" and its break take 0 to 8, so "due"
            // lies at 13 to 15.
            cursor.insertText(QStringLiteral("Capitolo"));
            cursor.insertBlock();
            cursor.insertText(QStringLiteral("uno due tre"));
            cursor.insertBlock();
            QTextTable* table = insertPageTable(cursor, 2, 2);
            QTextCursor heading(document);
            applyParagraphStyle(heading, 3);
            QTextCursor word(document);
            word.setPosition(13);
            word.setPosition(16, QTextCursor::KeepAnchor);
            QTextCharFormat bold;
            // The bold gives "impClearFormatAction" something to remove; on plain text it would
            // change nothing and fail the first pass.
            bold.setFontWeight(700);
            word.mergeCharFormat(bold);
            document->clearUndoRedoStacks();
            document->setModified(false);
            if (inTable)
                editor->setTextCursor(table->cellAt(1, 1).firstCursorPosition());
            else
                selectRange(editor, 13, 16);  // "due"
            if (readOnly) {
                // The mode is switched by the button that a user clicks, so the test covers the
                // state the window sets and not just the editor's own flag.
                auto* button = w.findChild<QToolButton*>(QStringLiteral("impTabReadOnlyButton"));
                QVERIFY(button);
                button->click();
                QVERIFY(editor->isReadOnly());
            }
            // Taken after the switch, so that the comparison concerns the command alone.
            const QString before = document->toHtml();

            DialogAnswerer answerer;
            // The answers are queued in the read-only pass too. That none is used shows that the
            // command refuses before it asks, not after the user has filled in a dialog.
            for (const QVariant& answer : answers)
                answerInput(answerer, answer);
            // The command must be found in both passes, so a refusal may not consist in taking the
            // entry out of its menu.
            QVERIFY(runCommand(w, command));
            QCoreApplication::processEvents();
            if (readOnly) {
                QCOMPARE(document->toHtml(), before);
                QVERIFY(!document->isModified());
                QCOMPARE(answerer.count(), 0);
            } else {
                QVERIFY2(document->toHtml() != before, "the command changes a document that may be changed");
            }
        }
    }
};

// The include below is needed because the class with Q_OBJECT is in a source file: Qt Test finds
// the slots through the code that moc generates for it.
CORVALA_TEST_MAIN(TestPageFormat)
#include "tst_pageformat.moc"
