// Find, find again and replace all in the page documents of the suite window.
#include "pages/pageedit.h"
#include "pages/pagefind.h"
#include "pages/pageformat.h"
#include "pages/pagenotes.h"
#include "suite/suitewindow.h"
#include "tests/suite/pagecommandtest.h"
#include "tests/pages/pagefixture.h"
#include "tests/suite/suitewindowtest.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"

#include <QMenu>
#include <QScrollArea>
#include <QStatusBar>
#include <QTextTable>
#include <QtTest/QtTest>

using namespace corvala::test;

namespace {

// The bounds come back in document order whichever way the selection was made. A bare caret gives
// the same number twice, such as (3, 3), so one comparison checks both where a match was selected
// and that a caret stayed put.
QPair<int, int> selectionOf(QTextEdit* editor)
{
    const QTextCursor cursor = editor->textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd()};
}

// True when the caret shows both in the editor's own view and in the window's
// scroll area around the sheet.
bool caretInSight(QTextEdit* editor)
{
    // cursorRect() is in the coordinates of the editor's viewport, so the point has to be mapped
    // before it is compared with any outer viewport.
    const QPoint caret = editor->cursorRect().center();
    if (!editor->viewport()->rect().contains(caret))
        return false;
    // Both checks are needed because the text can scroll inside the editor while the editor itself
    // is scrolled within the window. The walk starts at the parent and tests each QScrollArea it
    // meets. With none above the editor, the first check alone decides.
    for (QWidget* parent = editor->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(parent)) {
            if (!area->viewport()->rect().contains(editor->viewport()->mapTo(area->viewport(), caret)))
                return false;
        }
    }
    return true;
}

} // namespace

// Each test builds its own window, queues the answers to the coming dialogs, triggers an action by
// its object name, and then reads the selection, the text, the status bar or the editor's
// "findQuery" property. The answers have to be queued before the trigger, because the command asks
// its questions while it runs.
class TestPageFind : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row, so settings left by one
    // run can't affect the next.
    void init() { clearSettings(); }

    void replaceAll_data()
    {
        QTest::addColumn<QStringList>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("count");

        QTest::newRow("words") << QStringList{"il gatto e il cane"} << "il" << "un"
                               << QStringList{"un gatto e un cane"} << 2;
        // Matching ignores case, but the replacement goes in exactly as typed.
        QTest::newRow("any case") << QStringList{"Roma roma ROMA"} << "roma" << "Milano"
                                  << QStringList{"Milano Milano Milano"} << 3;
        // The search goes on behind each match: "aa" is taken at 0 and at 2, not at 1 as well.
        QTest::newRow("overlapping, even") << QStringList{"aaaa"} << "aa" << "b" << QStringList{"bb"} << 2;
        // The match at 0 uses up two letters, and the single "a" left over is no match, which
        // gives "ba" and a count of 1.
        QTest::newRow("overlapping, odd") << QStringList{"aaa"} << "aa" << "b" << QStringList{"ba"} << 1;
        // "aba" occurs at 0 and at 2, but the two share a letter. Taking the first leaves "ba", so
        // the second no longer counts.
        QTest::newRow("overlapping at the ends") << QStringList{"ababa"} << "aba" << "x" << QStringList{"xba"} << 1;
        // Inserted text must not be searched again. Otherwise each new "aa" would offer further
        // matches and the replacing would not end.
        QTest::newRow("replacement holds the query") << QStringList{"a-a"} << "a" << "aa" << QStringList{"aa-aa"}
                                                     << 2;
        // After the first replacement the text is "bnanana", with an "an" at 2 that is partly
        // inserted text. The search must resume at 4, behind the insertion, where it finds the
        // second original match and ends with "bnannana".
        QTest::newRow("replacement makes a new match") << QStringList{"banana"} << "an" << "nan"
                                                       << QStringList{"bnannana"} << 2;
        QTest::newRow("empty replacement") << QStringList{"x1x2x"} << "x" << "" << QStringList{"12"} << 3;
        // Zero matches still produce a status message with the number 0, but leave the document
        // unmodified and without an undo step.
        QTest::newRow("no match") << QStringList{"niente"} << "zzz" << "y" << QStringList{"niente"} << 0;
        // The empty paragraph has to survive, and the count runs over the whole document rather
        // than per paragraph.
        QTest::newRow("several paragraphs") << QStringList{"uno due", "due tre", "", "due"} << "due" << "2"
                                            << QStringList{"uno 2", "2 tre", "", "2"} << 3;
        QTest::newRow("never across paragraphs") << QStringList{"fine", "inizio"} << "fine inizio" << "x"
                                                 << QStringList{"fine", "inizio"} << 0;
        // A plain space in the query matches a no-break space in the text. The replacement brings
        // its own ordinary space.
        QTest::newRow("no-break space") << QStringList{"10\u00A0km"} << "10 km" << "dieci km"
                                        << QStringList{"dieci km"} << 1;
    }

    // Every match replaced left to right, in one undo step, and counted.
    void replaceAll()
    {
        QFETCH(QStringList, text);
        QFETCH(QString, query);
        QFETCH(QString, replacement);
        QFETCH(QStringList, expected);
        QFETCH(int, count);

        SuiteWindow w(SuiteMode::Zuzadivovero);
        QTextEdit* editor = w.textEditor();
        setParagraphs(editor, text);
        // HTML rather than plain text, so that the comparison after undo covers formatting too.
        const QString before = editor->document()->toHtml();

        DialogAnswerer answerer;
        InputSeen first, second;
        // Answers are used in the order they are queued: the query first, then the replacement.
        answerInput(answerer, query, &first);
        answerInput(answerer, replacement, &second);
        TRIGGER(w, "impReplaceAction");
        QCOMPARE(first.title, QStringLiteral("Sostituisci"));
        QCOMPARE(first.label, QStringLiteral("Trova:"));
        QCOMPARE(first.initial, QVariant(QString()));
        QCOMPARE(second.title, QStringLiteral("Sostituisci"));
        QCOMPARE(second.label, QStringLiteral("Sostituisci con:"));
        QCOMPARE(second.initial, QVariant(QString()));

        QCOMPARE(paragraphs(editor->document()), expected);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Sostituzioni: %1").arg(count));
        // This relies on setParagraphs() leaving the document unmodified, as does the last check
        // of the test on it leaving no undo step behind.
        QCOMPARE(editor->document()->isModified(), count > 0);
        // The query of a replacement is not the one "Trova successivo" uses.
        QVERIFY(!editor->property("findQuery").isValid());

        // A single undo must take back all the replacements at once. In the rows without a match
        // there is nothing to undo and the call changes nothing.
        editor->document()->undo();
        QCOMPARE(editor->document()->toHtml(), before);
        QVERIFY(!editor->document()->isUndoAvailable());
    }

    // An invalid QVariant cancels the dialog, while an empty string accepts it with nothing typed.
    // Either one at the first question must keep the second from being asked, hence one dialog in
    // those rows.
    void replaceAllAsksTwice_data()
    {
        QTest::addColumn<QVariant>("query");  // invalid: cancelled
        QTest::addColumn<QVariant>("replacement");
        QTest::addColumn<int>("dialogs");
        QTest::newRow("first cancelled") << QVariant() << QVariant("x") << 1;
        QTest::newRow("empty query") << QVariant("") << QVariant("x") << 1;
        QTest::newRow("second cancelled") << QVariant("uno") << QVariant() << 2;
    }

    void replaceAllAsksTwice()
    {
        QFETCH(QVariant, query);
        QFETCH(QVariant, replacement);
        QFETCH(int, dialogs);
        SuiteWindow w(SuiteMode::Zuzadivovero);
        QTextEdit* editor = w.textEditor();
        setParagraphs(editor, {QStringLiteral("uno due uno")});
        DialogAnswerer answerer;
        answerInput(answerer, query);
        answerInput(answerer, replacement);
        TRIGGER(w, "impReplaceAction");
        // Two answers were queued, but the count covers just the dialogs that came up, so it shows
        // where the command stopped.
        QCOMPARE(answerer.count(), dialogs);
        QCOMPARE(editor->toPlainText(), QStringLiteral("uno due uno"));
        QVERIFY(!editor->document()->isModified());
        // Giving up leaves no message, unlike a completed replacement without matches, which
        // reports 0.
        QVERIFY(w.statusBar()->currentMessage().isEmpty());
    }

    // A replacement takes the format of the text it replaces, in tables
    // too; images and links elsewhere stay.
    void replaceKeepsFormatsAndReachesTables()
    {
        SuiteWindow w(SuiteMode::Zuzadivovero);
        QTextEdit* editor = w.textEditor();
        QTextDocument* document = editor->document();
        QTextCursor cursor(document);
        QTextCharFormat bold;
        bold.setFontWeight(700);
        cursor.insertText(QStringLiteral("il "));
        cursor.insertText(QStringLiteral("gatto"), bold);
        // The explicit empty format ends the bold run. Without it the cursor would carry the
        // format of "gatto" on into this text.
        cursor.insertText(QStringLiteral(" e "), QTextCharFormat());
        cursor.insertText(QStringLiteral("Gatto"), linkFormat(QStringLiteral("https://esempio.it")));
        cursor.insertText(QStringLiteral(" "), QTextCharFormat());
        // The image's name contains the query, but in the text the image is one object replacement
        // character, so it must be neither counted nor renamed.
        insertTestImage(cursor, QStringLiteral("gatto.png"), testPicture(20, 20, Qt::gray));
        cursor.insertBlock();
        QTextTable* table = insertPageTable(cursor, 1, 2);
        table->cellAt(0, 1).firstCursorPosition().insertText(QStringLiteral("un gatto"));

        // The three matches are the bold word, the link and the word in the table cell. Calling
        // the function directly needs no dialogs.
        QCOMPARE(replaceAllMatches(document, QStringLiteral("gatto"), QStringLiteral("leone")), 3);
        QCOMPARE(paragraphs(document).mid(0, 1), QStringList{QStringLiteral("il leone e leone \uFFFC")});
        // "gatto" and "leone" both have five letters, so positions don't shift: the bold word
        // covers 3 to 7, the link starts at 11 and the image is at 17. Checking 3 and 7 covers
        // both ends of the replaced word.
        QCOMPARE(formatAt(document, 3).fontWeight(), 700);
        QCOMPARE(formatAt(document, 7).fontWeight(), 700);
        QCOMPARE(formatAt(document, 11).anchorHref(), QStringLiteral("https://esempio.it"));
        QCOMPARE(formatAt(document, 17).toImageFormat().name(), QStringLiteral("gatto.png"));
        QTextCursor cell = table->cellAt(0, 1).firstCursorPosition();
        cell.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QCOMPARE(cell.selectedText(), QStringLiteral("un leone"));
    }

    // "Trova..." looks from the caret on and wraps; "Trova successivo" and
    // "Trova precedente" step through the matches of that query in either
    // direction and wrap.
    void findAndFindAgain()
    {
        SuiteWindow w(SuiteMode::Zuzadivovero);
        QTextEdit* editor = w.textEditor();
        setParagraphs(editor, {QStringLiteral("alfa beta"), QStringLiteral("Alfa gamma alfa")});
        // 0 alfa, 5 beta | 10 Alfa, 15 gamma, 21 alfa

        // Nothing to find again before a query was given.
        selectRange(editor, 3, 3);
        // With no query stored, both commands must leave the caret alone.
        TRIGGER(w, "impFindNextAction");
        TRIGGER(w, "impFindPreviousAction");
        QCOMPARE(selectionOf(editor), qMakePair(3, 3));

        DialogAnswerer answerer;
        InputSeen seen;
        // The selection serves two purposes: its text is offered as the initial query, and it puts
        // the start of the search behind the "alfa" at 0, so the next match is the one at 10.
        selectRange(editor, 5, 9);
        answerInput(answerer, QStringLiteral("ALFA"), &seen);
        TRIGGER(w, "impFindAction");
        QCOMPARE(seen.title, QStringLiteral("Trova"));
        QCOMPARE(seen.label, QStringLiteral("Testo da cercare:"));
        QCOMPARE(seen.initial, QVariant(QStringLiteral("beta")));  // the selected text
        QCOMPARE(selectionOf(editor), qMakePair(10, 14));
        // The query is kept as typed, not in the spelling of the match, which was "Alfa".
        QCOMPARE(editor->property("findQuery"), QVariant(QStringLiteral("ALFA")));

        // The rows depend on their order, as each step starts from the selection the previous one
        // left; the first starts from 10 to 14.
        const std::pair<const char*, QPair<int, int>> steps[] = {
            {"impFindNextAction", {21, 25}},
            {"impFindNextAction", {0, 4}},  // past the last: the first
            {"impFindNextAction", {10, 14}},
            {"impFindPreviousAction", {0, 4}},
            {"impFindPreviousAction", {21, 25}},  // before the first: the last
            {"impFindPreviousAction", {10, 14}},
        };
        for (const auto& [action, selection] : steps) {
            TRIGGER(w, action);
            QCOMPARE(selectionOf(editor), selection);
        }

        // From the end, "Trova..." starts again at the top.
        selectRange(editor, 24, 24);
        answerInput(answerer, QStringLiteral("beta"));
        TRIGGER(w, "impFindAction");
        QCOMPARE(selectionOf(editor), qMakePair(5, 9));

        // Each document keeps its own query.
        w.newDocument();
        // The editor has to be fetched again, since the new document has its own. It holds "beta"
        // twice, yet finding again does nothing, because the query belongs to the first editor.
        QTextEdit* other = w.textEditor();
        setParagraphs(other, {QStringLiteral("beta beta")});
        selectRange(other, 0, 0);
        TRIGGER(w, "impFindNextAction");
        QCOMPARE(selectionOf(other), qMakePair(0, 0));
    }

    void movedCaretIsScrolledIntoSight_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("find next") << "find next";
        QTest::newRow("find previous") << "find previous";
        QTest::newRow("go to bookmark") << "bookmark";
        QTest::newRow("replace all") << "replace";
    }

    // The document is longer than the sheet and the sheet taller than the
    // window: the caret a command moves to ends up in sight, whatever of the
    // two has to scroll.
    void movedCaretIsScrolledIntoSight()
    {
        QFETCH(QString, command);
        SuiteWindow w(SuiteMode::Zuzadivovero);
        // The fixed size keeps the window smaller than the sheet, and it must be shown for the
        // scroll positions to mean anything.
        w.resize(900, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTextEdit* editor = w.textEditor();
        QStringList texts;
        for (int line = 0; line < 160; ++line)
            texts << QStringLiteral("riga %1 di prova").arg(line);
        // Paragraph 120 is the one place with "traguardo" and the one line without "prova", so a
        // search has a single target and a replacement passes over it.
        texts[120] = QStringLiteral("qui il traguardo");
        setParagraphs(editor, texts);
        const int target = editor->document()->findBlockByNumber(120).position();
        QTextCursor bookmark(editor->document());
        bookmark.setPosition(target);
        // The bookmark is inserted at the caret, so the caret goes to the target first and back to
        // the top afterwards.
        editor->setTextCursor(bookmark);
        QVERIFY(insertBookmark(editor, QStringLiteral("meta")));
        selectRange(editor, 0, 0);
        editor->ensureCursorVisible();
        // Retried because layout and scrolling may need the event loop. It settles the starting
        // point: the caret in sight at the top, far from the target.
        QTRY_VERIFY(caretInSight(editor));

        if (command == QLatin1String("find next") || command == QLatin1String("find previous")) {
            // Setting the property directly stands in for an earlier "Trova..." and its dialog.
            // From the top, finding the previous match reaches the target by wrapping.
            editor->setProperty("findQuery", QStringLiteral("traguardo"));
            TRIGGER(w, command == QLatin1String("find next") ? "impFindNextAction" : "impFindPreviousAction");
            QCOMPARE(editor->textCursor().selectedText(), QStringLiteral("traguardo"));
        } else if (command == QLatin1String("bookmark")) {
            auto* menu = w.findChild<QMenu*>(QStringLiteral("impGoToBookmarkMenu"));
            // Emitted by hand so that entries filled in on opening exist without the menu being
            // shown.
            emit menu->aboutToShow();
            QAction* go = nullptr;
            for (QAction* action : menu->actions())
                if (action->text() == QLatin1String("meta"))
                    go = action;
            QVERIFY(go);
            go->trigger();
            QVERIFY(editor->textCursor().position() >= target);
        } else {
            // The caret sits far down, out of sight; the replacement shows it.
            selectRange(editor, target + 4, target + 4);
            // Without this check the final one could pass although the command had scrolled
            // nothing.
            QVERIFY(!caretInSight(editor));
            DialogAnswerer answerer;
            answerInput(answerer, QStringLiteral("prova"));
            answerInput(answerer, QStringLiteral("esempio"));
            TRIGGER(w, "impReplaceAction");
            // Matches are replaced before and behind the caret, up to paragraph 159, but the caret
            // must stay in its own paragraph.
            QCOMPARE(editor->textCursor().blockNumber(), 120);
            QVERIFY(editor->toPlainText().contains(QStringLiteral("riga 159 di esempio")));
        }
        QVERIFY(caretInSight(editor));
    }

    void findReportsWhatItCannotFind_data()
    {
        QTest::addColumn<QVariant>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QVariant>("query");  // "findQuery" afterwards
        // A query without a match is still remembered, whereas an empty or cancelled one leaves
        // the property unset.
        QTest::newRow("not found") << QVariant("zeta") << "Testo non trovato" << QVariant("zeta");
        QTest::newRow("across paragraphs") << QVariant("beta alfa") << "Testo non trovato" << QVariant("beta alfa");
        QTest::newRow("empty") << QVariant("") << "" << QVariant();
        QTest::newRow("cancelled") << QVariant() << "" << QVariant();
    }

    void findReportsWhatItCannotFind()
    {
        QFETCH(QVariant, typed);
        QFETCH(QString, message);
        QFETCH(QVariant, query);
        SuiteWindow w(SuiteMode::Zuzadivovero);
        QTextEdit* editor = w.textEditor();
        setParagraphs(editor, {QStringLiteral("alfa beta"), QStringLiteral("alfa")});
        selectRange(editor, 2, 2);
        DialogAnswerer answerer;
        answerInput(answerer, typed);
        TRIGGER(w, "impFindAction");
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(w.statusBar()->currentMessage(), message);
        QCOMPARE(selectionOf(editor), qMakePair(2, 2));
        // property() returns an invalid QVariant for a name that was not set, which is what the
        // last two rows expect.
        QCOMPARE(editor->property("findQuery"), query);
    }

    // Finding works in a read-only document; replacing does not.
    void readOnlyDocumentsCanBeSearched()
    {
        SuiteWindow w(SuiteMode::Zuzadivovero);
        QTextEdit* editor = w.textEditor();
        setParagraphs(editor, {QStringLiteral("uno due")});
        editor->setReadOnly(true);
        DialogAnswerer answerer;
        answerInput(answerer, QStringLiteral("due"));
        TRIGGER(w, "impFindAction");
        QCOMPARE(selectionOf(editor), qMakePair(4, 7));
        TRIGGER(w, "impReplaceAction");
        // No answer is queued for the replacement. Running the event loop gives a delayed dialog
        // the chance to appear before the count is compared, which must still be the 1 from the
        // search.
        QCoreApplication::processEvents();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(editor->toPlainText(), QStringLiteral("uno due"));
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a source file rather
// than a header.
CORVALA_TEST_MAIN(TestPageFind)
#include "tst_pagefind.moc"
