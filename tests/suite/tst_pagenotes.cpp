// Endnotes, bookmarks and the table of contents in the page documents of the
// suite window.
#include "app/localization.h"
#include "pages/pageedit.h"
#include "pages/pageformat.h"
#include "pages/pagenotes.h"
#include "suite/suitewindow.h"
#include "tests/suite/pagecommandtest.h"
#include "tests/suite/suitewindowtest.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"

#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextList>
#include <QtTest/QtTest>

#include <limits>

using namespace corvala::test;

namespace {

// Here `style` 3, 4 and 5 give headings of level 1, 2 and 3, and 1 gives a title that is no
// heading. `paragraph` is a block number counted from 0 and has to exist, as a cursor made from an
// invalid block edits nothing.
void styleParagraph(QTextEdit* editor, int paragraph, int style)
{
    QTextCursor cursor(editor->document()->findBlockByNumber(paragraph));
    applyParagraphStyle(cursor, style);
}

// The position of the first fragment that carries anchor `name`, or -1.
int targetOf(const QTextDocument* document, const QString& name)
{
    // The first match wins, so when several fragments carry the name the result depends on the
    // order in which documentBookmarks() returns them.
    for (const auto& [anchor, position] : documentBookmarks(document)) {
        if (anchor == name)
            return position;
    }
    // No text position is negative, so a missing anchor can never equal the position a test
    // expects.
    return -1;
}

// The link targets of a paragraph's fragments, in order.
QStringList linksIn(const QTextBlock& block)
{
    QStringList links;
    // Qt keeps neighbouring characters of equal format in one fragment. A link whose characters
    // differ in format is therefore listed once per fragment, and callers that want the
    // paragraph's one link take value(0).
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        // A bookmark or a link target is an anchor too, but has names and no href, so it has to be
        // left out here.
        if (format.isAnchor() && !format.anchorHref().isEmpty())
            links << format.anchorHref();
    }
    return links;
}

// Ctrl+click in the middle of the character at `position`.
void ctrlClick(QTextEdit* editor, int position)
{
    // A cursor of its own measures the text without moving the editor's caret, which the callers
    // check after the click.
    QTextCursor cursor(editor->document());
    cursor.setPosition(position);
    const QRect left = editor->cursorRect(cursor);
    cursor.setPosition(position + 1);
    const QRect right = editor->cursorRect(cursor);
    // The two rectangles are the caret's places before and after the character, so halfway between
    // their left edges lies the glyph itself. This needs both places on the same visual line.
    // cursorRect() gives viewport coordinates, which is why the click goes to viewport().
    const QPoint point((left.left() + right.left()) / 2, left.center().y());
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::ControlModifier, point);
}

// Inserts an endnote at the caret through the menu action. trigger() runs the action's slots
// before it returns, so the answer to the input dialog has to be arranged first, and the caller
// can look at the document straight afterwards. With `seen`, the caller gets the dialog's title
// and label to check.
void insertNote(SuiteWindow& window, DialogAnswerer& answerer, const QString& text, InputSeen* seen = nullptr)
{
    answerInput(answerer, text, seen);
    window.findChild<QAction*>(QStringLiteral("impInsertEndnoteAction"))->trigger();
}

// The entries' texts in menu order, so that one comparison covers the number of entries, their
// wording and their order.
QStringList menuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << action->text();
    return texts;
}

} // namespace

// Each test builds its own SuiteWindow, drives it through the named actions and then reads the
// document back, so no document is shared between tests. A slot whose name ends in _data supplies
// the rows for the slot of the same name. The class is declared in a .cpp file, which is why the
// .moc file has to be included at the end.
class TestPageNotes : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each data row, so settings
    // stored by one run do not reach the next.
    void init() { clearSettings(); }

    // Notes are numbered in the order they are made, listed under one
    // heading at the end, and linked both ways.
    void endnotes()
    {
        SuiteWindow w(SuiteMode::Zuzadivovero);
        w.show();
        // The clicks below are aimed by cursor rectangles, so the window has to be on screen and
        // laid out first.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        PageEdit* editor = pageEditorOf(w);
        QTextDocument* document = editor->document();
        setParagraphs(editor, {QStringLiteral("Primo paragrafo"), QStringLiteral("Secondo")});
        // Taken before the first note; the undo check further down has to arrive at exactly this
        // HTML again.
        const QString before = document->toHtml();

        DialogAnswerer answerer;
        InputSeen seen;
        // Position 5 is the caret right after "Primo", inside the first paragraph, so the number
        // has text on both sides.
        selectRange(editor, 5, 5);
        // The spaces and the line break around the text must not reach the note, which is expected
        // as "[1] Una nota".
        insertNote(w, answerer, QStringLiteral("  Una nota\n"), &seen);
        QCOMPARE(seen.title, QStringLiteral("Nota finale"));
        QCOMPARE(seen.label, QStringLiteral("Testo della nota:"));
        QCOMPARE(paragraphs(document),
                 (QStringList{"Primo1 paragrafo", "Secondo", "Note finali", "[1] Una nota"}));
        QCOMPARE(document->property("endnoteCount"), QVariant(1));
        QCOMPARE(editor->textCursor().position(), 6);  // right after the number
        // The number took position 5, where the caret was, and pushed the rest of the paragraph
        // one place on.
        const QTextCharFormat number = formatAt(document, 5);
        QCOMPARE(number.verticalAlignment(), QTextCharFormat::AlignSuperScript);
        QCOMPARE(number.anchorHref(), QStringLiteral("#corv-note-1"));
        QCOMPARE(number.foreground().color(), QColor(QStringLiteral("#1768b2")));
        const QTextBlock heading = paragraphWithText(document, QStringLiteral("Note finali"));
        QCOMPARE(formatAt(document, heading.position()).fontWeight(), 700);
        const QTextBlock note = paragraphWithText(document, QStringLiteral("[1] Una nota"));
        QCOMPARE(targetOf(document, QStringLiteral("corv-note-1")), note.position());
        // Offset 6 in "[1] Una nota" is the last letter of "Una", so the anchor has to cover the
        // note's text and not just its number.
        QVERIFY(formatAt(document, note.position() + 6).anchorNames().contains(QStringLiteral("corv-note-1")));

        // What is typed after the number is plain text.
        QTest::keyClicks(editor, QStringLiteral("X"));
        QCOMPARE(document->characterAt(6), QLatin1Char('X'));
        QVERIFY(!formatAt(document, 6).isAnchor());
        QCOMPARE(formatAt(document, 6).verticalAlignment(), QTextCharFormat::AlignNormal);

        // The note is one undo step.
        document->undo();
        document->undo();
        QCOMPARE(document->toHtml(), before);
        document->redo();
        document->redo();
        QCOMPARE(paragraphs(document).first(), QStringLiteral("Primo1X paragrafo"));

        // A second note before the first: it takes the next number, its
        // line goes below, and there is still one heading.
        selectRange(editor, 0, 0);
        insertNote(w, answerer, QStringLiteral("Seconda nota"));
        QCOMPARE(paragraphs(document), (QStringList{"2Primo1X paragrafo", "Secondo", "Note finali", "[1] Una nota",
                                                    "[2] Seconda nota"}));
        QCOMPARE(formatAt(document, 0).anchorHref(), QStringLiteral("#corv-note-2"));
        // The new number at position 0 moved the first note's number from 5 to 6. The link keeps
        // its target, as existing notes are not renumbered.
        QCOMPARE(formatAt(document, 6).anchorHref(), QStringLiteral("#corv-note-1"));

        // Ctrl+click on a number goes to its note; on the note's number, back.
        const int second = paragraphWithText(document, QStringLiteral("[2] Seconda nota")).position();
        // Position 0 holds the "2" in the text, and second + 1 is the digit inside "[2]", after
        // the bracket. The way back has to end at the number in the text, position 0.
        ctrlClick(editor, 0);
        QCOMPARE(editor->textCursor().position(), second);
        ctrlClick(editor, second + 1);
        QCOMPARE(editor->textCursor().position(), 0);
        const int first = paragraphWithText(document, QStringLiteral("[1] Una nota")).position();
        ctrlClick(editor, 6);
        QCOMPARE(editor->textCursor().position(), first);
        ctrlClick(editor, first + 1);
        QCOMPARE(editor->textCursor().position(), 6);
    }

    // An invalid QVariant stands for a cancelled dialog, which is a different case from an
    // accepted dialog with an empty text.
    void endnoteNeedsText_data()
    {
        QTest::addColumn<QVariant>("typed");
        QTest::newRow("cancelled") << QVariant();
        QTest::newRow("empty") << QVariant("");
        QTest::newRow("blank") << QVariant(" \n\t ");
    }

    void endnoteNeedsText()
    {
        QFETCH(QVariant, typed);
        SuiteWindow w(SuiteMode::Zuzadivovero);
        QTextEdit* editor = w.textEditor();
        setParagraphs(editor, {QStringLiteral("testo")});
        DialogAnswerer answerer;
        answerInput(answerer, typed);
        TRIGGER(w, "impInsertEndnoteAction");
        // Proves that the dialog did come up. Without this the unchanged document below could also
        // mean that the command did nothing at all.
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(editor->toPlainText(), QStringLiteral("testo"));
        // The property has to exist with the value 0 before any note is made; an unset property
        // would give an invalid QVariant, which does not equal 0.
        QCOMPARE(editor->document()->property("endnoteCount"), QVariant(0));
        QVERIFY(!editor->document()->isModified());
    }

    // The counter comes back with the file; a counter that lags behind the
    // notes of the text never gives a number twice.
    void endnoteNumbersGoOn()
    {
        QTemporaryDir dir;
        // The inner scope destroys the first window before the second one opens the file, so the
        // counter can only come from what was saved.
        const QString path = dir.filePath(QStringLiteral("note.cvl"));
        {
            SuiteWindow w(SuiteMode::Zuzadivovero);
            setParagraphs(w.textEditor(), {QStringLiteral("testo")});
            DialogAnswerer answerer;
            insertNote(w, answerer, QStringLiteral("uno"));
            insertNote(w, answerer, QStringLiteral("due"));
            // The path is set on the tab before save(), so that the file is written where
            // openFile() looks for it below.
            tabsOf(w)->currentWidget()->setProperty("filePath", path);
            QVERIFY(w.save(0, false));
        }
        SuiteWindow w(SuiteMode::Zuzadivovero);
        QVERIFY(w.openFile(path));
        QTextEdit* editor = w.textEditor();
        QTextDocument* document = editor->document();
        QCOMPARE(document->property("endnoteCount"), QVariant(2));
        DialogAnswerer answerer;
        // The caret goes before the two existing numbers, yet the note becomes 3: numbers follow
        // the order of making, not the place in the text.
        editor->moveCursor(QTextCursor::Start);
        insertNote(w, answerer, QStringLiteral("tre"));
        QCOMPARE(document->property("endnoteCount"), QVariant(3));
        // The heading that came back with the file has to be found and used again rather than a
        // second one added.
        QCOMPARE(paragraphs(document).filter(QStringLiteral("Note finali")).size(), 1);
        QCOMPARE(paragraphs(document).mid(paragraphs(document).size() - 3),
                 (QStringList{"[1] uno", "[2] due", "[3] tre"}));
        QCOMPARE(targetOf(document, QStringLiteral("corv-note-3")),
                 paragraphWithText(document, QStringLiteral("[3] tre")).position());

        // With the counter alone the next number would be 1, which "[1] uno" already has. The
        // notes in the text go up to 3, so the new one has to be 4, and the counter has to catch
        // up to the same value.
        document->setProperty("endnoteCount", 0);
        insertNote(w, answerer, QStringLiteral("quattro"));
        QCOMPARE(paragraphs(document).last(), QStringLiteral("[4] quattro"));
        QCOMPARE(document->property("endnoteCount"), QVariant(4));

        // A counter near the end of the range (a tampered file) gives the
        // largest number once; after it nothing is inserted, and the status
        // line says why, where a negative number would have followed.
        document->setProperty("endnoteCount", std::numeric_limits<int>::max() - 1);
        // The counter stands at 2147483646, so exactly one more number fits into an int.
        insertNote(w, answerer, QStringLiteral("cinque"));
        QCOMPARE(paragraphs(document).last(), QStringLiteral("[2147483647] cinque"));
        const QStringList before = paragraphs(document);
        insertNote(w, answerer, QStringLiteral("sei"));
        QCOMPARE(paragraphs(document), before);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Nessun numero libero per una nuova nota finale."));
    }

    // A note or a table inserted while text is selected keeps that text
    // and goes after it.
    void insertionsKeepTheSelectedText_data()
    {
        QTest::addColumn<QString>("command");
        // An invalid answer marks a command that asks for no input.
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("endnote") << "impInsertEndnoteAction" << QVariant("nota")
                                 << QStringList{"Capitolo", "uno due1 tre", "Note finali", "[1] nota"};
        // The table splits the paragraph at the end of the selection, so " tre" becomes a
        // paragraph of its own and keeps its leading space.
        QTest::newRow("table of contents") << "impTableOfContentsAction" << QVariant()
                                           << QStringList{"Capitolo", "uno due", "Indice", "Capitolo", " tre"};
    }

    void insertionsKeepTheSelectedText()
    {
        QFETCH(QString, command);
        QFETCH(QVariant, answer);
        QFETCH(QStringList, expected);
        SuiteWindow w(SuiteMode::Zuzadivovero);
        QTextEdit* editor = w.textEditor();
        setParagraphs(editor, {QStringLiteral("Capitolo"), QStringLiteral("uno due tre")});
        // The heading gives the table of contents something to list; without one the command would
        // insert nothing.
        styleParagraph(editor, 0, 3);
        // "Capitolo" and its paragraph separator take positions 0 to 8, so the second paragraph
        // starts at 9 and "due" covers 13 to 16.
        selectRange(editor, 13, 16);  // "due"
        DialogAnswerer answerer;
        // For the table no answer is arranged, since no dialog is expected that could use it up.
        if (answer.isValid())
            answerInput(answerer, answer);
        TRIGGER(w, command.toLatin1().constData());
        QCOMPARE(paragraphs(editor->document()), expected);
    }

    // The rows fix the rule for anchor names: blanks at both ends go first, then each character
    // other than an ASCII letter, a digit, "-" or "_" becomes one underscore. In "<a href=x>" that
    // replaces "<", the space, "=" and ">", which leaves "_a_href_x_".
    void bookmarkNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::newRow("space and mark") << "capitolo uno!" << "capitolo_uno_";
        // If the trimming came after the replacement, the result would be "__spazi__".
        QTest::newRow("trimmed") << "  spazi  " << "spazi";
        // The accented letter gives a single underscore: characters are counted, not the two bytes
        // it takes in UTF-8.
        QTest::newRow("accented") << "perché" << "perch_";
        QTest::newRow("kept as typed") << "Ok-_9" << "Ok-_9";
        QTest::newRow("markup") << "<a href=x>" << "_a_href_x_";
    }

    void bookmarkNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        QCOMPARE(bookmarkAnchorName(typed), name);
    }

    // A bookmark marks the selection or, at a caret, a zero-width space; a
    // second one of the same name is refused.
    void bookmarks_data()
    {
        QTest::addColumn<bool>("selection");
        QTest::newRow("selection") << true;
        QTest::newRow("caret") << false;
    }

    void bookmarks()
    {
        QFETCH(bool, selection);
        SuiteWindow w(SuiteMode::Zuzadivovero);
        PageEdit* editor = pageEditorOf(w);
        QTextDocument* document = editor->document();
        setParagraphs(editor, {QStringLiteral("uno due tre")});
        // "due" covers 4 to 7. In the caret row both ends are 4, so nothing is selected.
        selectRange(editor, 4, selection ? 7 : 4);

        DialogAnswerer answerer;
        InputSeen seen;
        answerInput(answerer, QStringLiteral("il mio segno"), &seen);
        TRIGGER(w, "impInsertBookmarkAction");
        QCOMPARE(seen.title, QStringLiteral("Segnalibro"));
        QCOMPARE(seen.label, QStringLiteral("Nome:"));
        // The target is 4 in both rows: the "d" of the selection, or the zero-width space put at
        // the caret. The name is looked up in its converted form, "il_mio_segno".
        QCOMPARE(targetOf(document, QStringLiteral("il_mio_segno")), 4);
        if (selection) {
            QCOMPARE(document->toPlainText(), QStringLiteral("uno due tre"));
            // The bookmark has to cover the whole selection and stop there: position 7, the space
            // after "due", must stay plain.
            for (int at = 4; at < 7; ++at)
                QVERIFY(formatAt(document, at).anchorNames().contains(QStringLiteral("il_mio_segno")));
            QVERIFY(!formatAt(document, 7).isAnchor());
        } else {
            // A bookmark is a character format, so at a caret it needs a character to sit on. The
            // invisible space takes position 4 and moves "due" to 5.
            QCOMPARE(document->toPlainText(), QStringLiteral("uno \u200Bdue tre"));
            // What is typed next is not part of the bookmark.
            QTest::keyClicks(editor, QStringLiteral("z"));
            QCOMPARE(document->characterAt(5), QLatin1Char('z'));
            QVERIFY(formatAt(document, 5).anchorNames().isEmpty());
        }
        // Taken after the typing in the caret row, so the refused second attempt is compared with
        // the document as it stands now.
        const QString marked = document->toHtml();

        // The same name again, wherever: refused with a message.
        QList<BoxSeen> boxes;
        // "uno" is unmarked text elsewhere in the document, so the refusal must come from the name
        // and not from the place.
        selectRange(editor, 0, 3);
        answerInput(answerer, QStringLiteral("il mio segno"));
        // Two dialogs follow one another here, the name input and then the message, so both
        // answers have to be ready before the command is triggered.
        answerBox(answerer, QMessageBox::Ok, &boxes);
        TRIGGER(w, "impInsertBookmarkAction");
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("Segnalibro"));
        QCOMPARE(boxes[0].text, QStringLiteral("Esiste già un segnalibro con questo nome."));
        QCOMPARE(boxes[0].icon, QMessageBox::Information);
        QCOMPARE(document->toHtml(), marked);
    }

    // A bookmark inside a heading keeps the heading's anchor, so the table
    // of contents still leads there.
    void bookmarkInAHeadingKeepsItsAnchor()
    {
        SuiteWindow w(SuiteMode::Zuzadivovero);
        QTextEdit* editor = w.textEditor();
        QTextDocument* document = editor->document();
        setParagraphs(editor, {QStringLiteral("Capitolo"), QString()});
        styleParagraph(editor, 0, 3);
        // "Capitolo" fills 0 to 7 and its separator is 8, so 9 is the empty second paragraph.
        selectRange(editor, 9, 9);
        TRIGGER(w, "impTableOfContentsAction");
        QCOMPARE(paragraphs(document), (QStringList{"Capitolo", "Indice", "Capitolo", ""}));
        // Paragraph 2 is the table's entry; its link names the anchor that the command gave to the
        // heading.
        const QString link = linksIn(document->findBlockByNumber(2)).value(0);
        QVERIFY(link.startsWith(QLatin1String("#corv-heading-")));
        // mid(1) drops the "#", which belongs to the link and not to the anchor name.
        QCOMPARE(targetOf(document, link.mid(1)), 0);

        // The selection covers the same characters that carry the heading's anchor. Setting the
        // new name in place of the old ones, instead of adding it, would break the table's link.
        selectRange(editor, 0, 8);
        DialogAnswerer answerer;
        answerInput(answerer, QStringLiteral("inizio"));
        TRIGGER(w, "impInsertBookmarkAction");
        QCOMPARE(targetOf(document, QStringLiteral("inizio")), 0);
        QCOMPARE(targetOf(document, link.mid(1)), 0);
    }

    // "Vai al segnalibro" lists the user's bookmarks only and goes to them.
    void goToBookmark()
    {
        SuiteWindow w(SuiteMode::Zuzadivovero);
        QTextEdit* editor = w.textEditor();
        QTextDocument* document = editor->document();
        QMenu* menu = namedMenu(w, "impGoToBookmarkMenu");

        // The entries are made when the menu is about to show. Emitting the signal by hand runs
        // that step without opening a popup, which would wait for input.
        emit menu->aboutToShow();
        QCOMPARE(menuTexts(menu), QStringList{QStringLiteral("Nessun segnalibro")});
        QVERIFY(!menu->actions().first()->isEnabled());

        setParagraphs(editor, {QStringLiteral("Capitolo"), QStringLiteral("alfa beta gamma"), QString()});
        styleParagraph(editor, 0, 3);
        DialogAnswerer answerer;
        // The second paragraph starts at 9, after "Capitolo" and its separator, so "alfa" is at 9,
        // "beta" at 14 and "gamma" at 19 to 24.
        selectRange(editor, 19, 24);  // "gamma"
        answerInput(answerer, QStringLiteral("gamma"));
        TRIGGER(w, "impInsertBookmarkAction");
        // The bookmark at the start of the paragraph is made second but expected first in the
        // menu, so the order of making must not decide the order of the entries.
        selectRange(editor, 9, 9);
        answerInput(answerer, QStringLiteral("alfa"));
        TRIGGER(w, "impInsertBookmarkAction");
        // The note and the table of contents add anchors of their own, for the note and the
        // heading. None of them may show up in the menu.
        insertNote(w, answerer, QStringLiteral("una nota"));
        editor->moveCursor(QTextCursor::End);
        TRIGGER(w, "impTableOfContentsAction");

        emit menu->aboutToShow();
        QCOMPARE(menuTexts(menu), (QStringList{"alfa", "gamma"}));
        // Shown twice: the entries are made again, not added.
        emit menu->aboutToShow();
        QCOMPARE(menuTexts(menu), (QStringList{"alfa", "gamma"}));
        // Moves the caret away from the target, so that the position checked below can only come
        // from the menu entry.
        editor->moveCursor(QTextCursor::End);
        menu->actions().at(1)->trigger();
        QCOMPARE(editor->textCursor().position(), targetOf(document, QStringLiteral("gamma")));
        // The target is looked up again rather than written as 19, because the zero-width space of
        // "alfa" and the note's number come before "gamma" and have moved it.
        QCOMPARE(document->characterAt(editor->textCursor().position()), QLatin1Char('g'));

        // Read-only documents can be read by their bookmarks.
        editor->setReadOnly(true);
        emit menu->aboutToShow();
        menu->actions().at(0)->trigger();
        QCOMPARE(editor->textCursor().position(), targetOf(document, QStringLiteral("alfa")));
    }

    // The table lists the headings of levels 1 to 3, indented by level and
    // linked to them; its title is a plain paragraph.
    void tableOfContentsKeepsOnePageBreak_data()
    {
        QTest::addColumn<int>("offset");  // from the start of the paragraph that starts a page
        QTest::newRow("start of the paragraph") << 0;
        QTest::newRow("inside the paragraph") << 3;
    }

    // A table of contents put into a paragraph that starts a new page adds
    // no page: the document has as many page breaks as before, the first of
    // them still before the table's title or the paragraph's first part.
    void tableOfContentsKeepsOnePageBreak()
    {
        QFETCH(int, offset);
        SuiteWindow w(SuiteMode::Zuzadivovero);
        PageEdit* editor = pageEditorOf(w);
        QTextDocument* document = editor->document();
        setParagraphs(editor, {QStringLiteral("Capitolo A"), QStringLiteral("testo"), QStringLiteral("Nuova pagina")});
        styleParagraph(editor, 0, 3);
        QTextCursor breakCursor(document->findBlockByNumber(2));
        // setBlockFormat() replaces the whole format, so the change starts from the existing one
        // to keep the paragraph's other properties.
        QTextBlockFormat breaking = breakCursor.blockFormat();
        breaking.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        breakCursor.setBlockFormat(breaking);

        // "Capitolo A" and "testo" take 11 and 6 positions with their separators, so the paragraph
        // starts at 17.
        const int start = document->findBlockByNumber(2).position();
        selectRange(editor, start + offset, start + offset);
        TRIGGER(w, "impTableOfContentsAction");
        QList<int> breaks;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            // The policy is a set of flags, so the one bit is tested instead of comparing the
            // whole value.
            if (block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
                breaks << block.blockNumber();
        }
        // Splitting a block copies its format, so the break could easily end up on both sides of
        // the table. Only paragraph 2 may have it: the title at offset 0, or "Nuo" at offset 3.
        QCOMPARE(breaks, QList<int>{2});
        QCOMPARE(document->findBlockByNumber(2).text(),
                 offset == 0 ? QStringLiteral("Indice") : QStringLiteral("Nuova pagina").left(offset));
    }

    // "Intro" covers 0 to 5, so 5 is its end. The heading "Capitolo A" starts at 6, and 9 lies
    // after "Cap". The rows differ in what is left around the table: an empty paragraph after it
    // at the end of a paragraph, none at the start, and the two halves of the heading when it is
    // split.
    void tableOfContents_data()
    {
        QTest::addColumn<int>("caret");  // where the table goes
        QTest::addColumn<QStringList>("expected");
        const QStringList body{"Capitolo A", "testo", "Sezione A.1", "Sotto A.1.1", "Grande", "", "Capitolo B"};
        QTest::newRow("end of a paragraph") << 5 << (QStringList{"Intro", "Indice", "Capitolo A", "Sezione A.1",
                                                                 "Sotto A.1.1", "Capitolo B", ""} + body);
        QTest::newRow("start of a paragraph") << 0 << (QStringList{"Indice", "Capitolo A", "Sezione A.1",
                                                                   "Sotto A.1.1", "Capitolo B", "Intro"} + body);
        // The entry still reads "Capitolo A" in full although the heading is cut in two, and
        // "itolo A" gets no entry of its own.
        QTest::newRow("inside a heading") << 9 << (QStringList{"Intro", "Cap", "Indice", "Capitolo A", "Sezione A.1",
                                                               "Sotto A.1.1", "Capitolo B", "itolo A", "testo",
                                                               "Sezione A.1", "Sotto A.1.1", "Grande", "",
                                                               "Capitolo B"});
    }

    void tableOfContents()
    {
        QFETCH(int, caret);
        QFETCH(QStringList, expected);
        SuiteWindow w(SuiteMode::Zuzadivovero);
        PageEdit* editor = pageEditorOf(w);
        QTextDocument* document = editor->document();
        setParagraphs(editor, {QStringLiteral("Intro"), QStringLiteral("Capitolo A"), QStringLiteral("testo"),
                               QStringLiteral("Sezione A.1"), QStringLiteral("Sotto A.1.1"), QStringLiteral("Grande"),
                               QStringLiteral("   "), QStringLiteral("Capitolo B")});
        // Pairs of paragraph and style. "Grande" gets style 1, a title, which the table must leave
        // out; paragraph 6 gets a heading style but will have no text.
        const QList<std::pair<int, int>> styles{{1, 3}, {3, 4}, {4, 5}, {5, 1}, {6, 3}, {7, 3}};
        for (const auto& [paragraph, style] : styles)
            styleParagraph(editor, paragraph, style);
        // Takes the spaces out again after the styling, which leaves a heading without text. The
        // table must not make an entry for it.
        QTextCursor blank(document->findBlockByNumber(6));
        blank.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        blank.removeSelectedText();
        // With the preparation off the undo stack, the undo steps at the end can only belong to
        // the table and to the typing.
        document->clearUndoRedoStacks();
        const QString before = document->toHtml();

        selectRange(editor, caret, caret);
        TRIGGER(w, "impTableOfContentsAction");
        QCOMPARE(paragraphs(document), expected);

        // paragraphs() gives one string per block, so the index in the list is also the block
        // number.
        const qsizetype at = expected.indexOf(QStringLiteral("Indice"));
        const QTextBlock title = document->findBlockByNumber(int(at));
        // In the row inside a heading the title is inserted where the surrounding format is a
        // heading's. If it took that over, the next refresh would list the title itself.
        QCOMPARE(title.blockFormat().headingLevel(), 0);
        QVERIFY(!title.textList());
        QCOMPARE(title.blockFormat().topMargin(), 0.0);
        QCOMPARE(formatAt(document, title.position()).fontWeight(), 700);
        QCOMPARE(formatAt(document, title.position()).fontPointSize(), 16.0);

        const QStringList headings{"Capitolo A", "Sezione A.1", "Sotto A.1.1", "Capitolo B"};
        const QList<int> indents{0, 1, 2, 0};
        QTextBlock entry = title.next();
        // The entries follow the title directly, in document order, so entry and index move on
        // together.
        for (int i = 0; i < headings.size(); ++i, entry = entry.next()) {
            QCOMPARE(entry.text(), headings[i]);
            // The indent is the level less one: 0 for "Capitolo A", 1 for "Sezione A.1", 2 for
            // "Sotto A.1.1".
            QCOMPARE(entry.blockFormat().indent(), indents[i]);
            QCOMPARE(entry.blockFormat().headingLevel(), 0);
            const QTextCharFormat link = formatAt(document, entry.position());
            QCOMPARE(link.foreground().color(), QColor(QStringLiteral("#1768b2")));
            QCOMPARE(link.underlineStyle(), QTextCharFormat::SingleUnderline);
            const QString target = linksIn(entry).value(0);
            // The prefix has 14 characters counting the "#", and the part after it that tells
            // headings apart has to have 36.
            QVERIFY2(target.startsWith(QLatin1String("#corv-heading-")) && target.size() == 14 + 36,
                     qPrintable(target));
            // Follows the link to its heading. A missing target gives -1, for which findBlock()
            // returns an invalid block with heading level 0, so the next check fails.
            const QTextBlock heading = document->findBlock(targetOf(document, target.mid(1)));
            QCOMPARE(heading.blockFormat().headingLevel(), i == 1 ? 2 : i == 2 ? 3 : 1);
            // Three letters are compared because one row splits the heading: there the link leads
            // to the part "Cap".
            QVERIFY(heading.text().startsWith(headings[i].left(3)));
        }

        // Typing goes on in plain text after the table.
        QTest::keyClicks(editor, QStringLiteral("q"));
        // The caret stands after the typed letter, so the letter itself is one position before it.
        const QTextCharFormat typed = formatAt(document, editor->textCursor().position() - 1);
        QVERIFY(!typed.isAnchor());
        QVERIFY(typed.underlineStyle() != QTextCharFormat::SingleUnderline);

        // Undoing the typing and the table gives the document back.
        document->undo();
        document->undo();
        QCOMPARE(document->toHtml(), before);
    }

    // Refreshing replaces the table by a new one in the same place: one
    // table, the current headings, the old links still valid.
    void refreshTableOfContents()
    {
        SuiteWindow w(SuiteMode::Zuzadivovero);
        PageEdit* editor = pageEditorOf(w);
        QTextDocument* document = editor->document();
        setParagraphs(editor, {QStringLiteral("Intro"), QStringLiteral("Capitolo A"), QStringLiteral("testo")});
        styleParagraph(editor, 1, 3);
        selectRange(editor, 5, 5);
        TRIGGER(w, "impTableOfContentsAction");
        // Paragraph 2 is the entry of "Capitolo A", after "Intro" and "Indice".
        const QString oldLink = linksIn(document->findBlockByNumber(2)).value(0);

        QTextCursor end(document);
        end.movePosition(QTextCursor::End);
        end.insertBlock();
        end.insertText(QStringLiteral("Capitolo B"));
        styleParagraph(editor, document->blockCount() - 1, 4);
        // The caret is far from the table, so the refresh has to find the table by itself and must
        // not insert at the caret.
        editor->moveCursor(QTextCursor::End);
        const QString beforeRefresh = document->toHtml();

        const QStringList expected{"Intro", "Indice", "Capitolo A", "Capitolo B", "", "Capitolo A", "testo",
                                   "Capitolo B"};
        // The second round refreshes a table that is already current. It shows that nothing piles
        // up, neither tables nor empty paragraphs.
        for (int round = 0; round < 2; ++round) {
            TRIGGER(w, "impRefreshTableOfContentsAction");
            QCOMPARE(paragraphs(document), expected);
            // A heading that already has an anchor keeps it, so links made before the refresh
            // still work.
            QCOMPARE(linksIn(document->findBlockByNumber(2)).value(0), oldLink);
            QCOMPARE(document->findBlockByNumber(3).blockFormat().indent(), 1);
            // The new heading gets an anchor during the refresh. Its entry is paragraph 3 and the
            // heading itself paragraph 7.
            const QString newLink = linksIn(document->findBlockByNumber(3)).value(0);
            QCOMPARE(targetOf(document, newLink.mid(1)), document->findBlockByNumber(7).position());
        }
        // One undo step each.
        document->undo();
        document->undo();
        QCOMPARE(document->toHtml(), beforeRefresh);
    }

    // A table at the very end of the document, with nothing after its last
    // entry, is found and replaced too.
    void refreshTableOfContentsAtTheEnd()
    {
        SuiteWindow w(SuiteMode::Zuzadivovero);
        PageEdit* editor = pageEditorOf(w);
        QTextDocument* document = editor->document();
        setParagraphs(editor, {QStringLiteral("Capitolo"), QString()});
        styleParagraph(editor, 0, 3);
        editor->moveCursor(QTextCursor::End);
        TRIGGER(w, "impTableOfContentsAction");
        QCOMPARE(paragraphs(document), (QStringList{"Capitolo", "Indice", "Capitolo", ""}));
        QTextCursor last(document);
        last.movePosition(QTextCursor::End);
        // The caret is in the empty last paragraph, so this deletes the separator before it and
        // joins it to the last entry.
        last.deletePreviousChar();  // the table ends the document now
        QCOMPARE(paragraphs(document), (QStringList{"Capitolo", "Indice", "Capitolo"}));

        editor->moveCursor(QTextCursor::Start);
        TRIGGER(w, "impRefreshTableOfContentsAction");
        // The empty paragraph after the table is back, as after the first insertion; before it
        // there is nothing new.
        QCOMPARE(paragraphs(document), (QStringList{"Capitolo", "Indice", "Capitolo", ""}));
        QCOMPARE(paragraphs(document).filter(QStringLiteral("Indice")).size(), 1);
    }

    // A table made while the interface spoke the other language keeps that
    // language's title; refreshing it still replaces it, with the title of
    // the language spoken now.
    void refreshReplacesATableMadeInTheOtherLanguage_data()
    {
        QTest::addColumn<bool>("madeInEnglish");
        QTest::newRow("made in English, refreshed in Italian") << true;
        QTest::newRow("made in Italian, refreshed in English") << false;
    }

    // The interface speaks Italian without a translator and English with this one installed. The
    // title is therefore fixed as text in the document by the language in force when the command
    // runs, and the refresh cannot find the table by looking for the current title alone.
    void refreshReplacesATableMadeInTheOtherLanguage()
    {
        QFETCH(bool, madeInEnglish);
        CorvTranslator english;
        const auto speakEnglish = [&english](bool on) {
            if (on)
                QCoreApplication::installTranslator(&english);
            else
                QCoreApplication::removeTranslator(&english);
        };
        SuiteWindow w(SuiteMode::Zuzadivovero);
        PageEdit* editor = pageEditorOf(w);
        QTextDocument* document = editor->document();
        setParagraphs(editor, {QStringLiteral("Capitolo A"), QStringLiteral("testo"), QStringLiteral("Capitolo B")});
        styleParagraph(editor, 0, 3);
        editor->moveCursor(QTextCursor::Start);
        speakEnglish(madeInEnglish);
        TRIGGER(w, "impTableOfContentsAction");
        speakEnglish(!madeInEnglish);
        // "Capitolo B" becomes a heading only after the table was made, so its entry in the result
        // proves that the table was built anew. The block number is taken from the count because
        // the table has moved the paragraph down.
        styleParagraph(editor, document->blockCount() - 1, 4);
        editor->moveCursor(QTextCursor::End);
        TRIGGER(w, "impRefreshTableOfContentsAction");
        // Ends the English phase before the comparison. The title is already plain text in the
        // document, so this does not change it.
        speakEnglish(false);

        const QString title = madeInEnglish ? QStringLiteral("Indice") : QStringLiteral("Contents");
        QCOMPARE(paragraphs(document), (QStringList{title, "Capitolo A", "Capitolo B", "Capitolo A", "testo",
                                                    "Capitolo B"}));
    }

    // Without headings there is no table, and the status line says why.
    void tableOfContentsNeedsHeadings_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("insert") << "impTableOfContentsAction";
        QTest::newRow("refresh") << "impRefreshTableOfContentsAction";
    }

    // Both commands must leave the document untouched and give the same message. The refresh row
    // has no table to replace either, yet the missing headings are what is reported.
    void tableOfContentsNeedsHeadings()
    {
        QFETCH(QString, command);
        SuiteWindow w(SuiteMode::Zuzadivovero);
        QTextEdit* editor = w.textEditor();
        setParagraphs(editor, {QStringLiteral("Titolo del documento"), QStringLiteral("  "), QStringLiteral("x")});
        styleParagraph(editor, 0, 1);  // a title, not a heading
        styleParagraph(editor, 1, 3);  // a blank heading
        // The styling above counts as a change, so the flag is cleared to make a later change
        // visible.
        editor->document()->setModified(false);
        const QString before = editor->document()->toHtml();
        TRIGGER(w, command.toLatin1().constData());
        QCOMPARE(editor->document()->toHtml(), before);
        QVERIFY(!editor->document()->isModified());
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Applica Titolo 1, 2 o 3 prima di creare l'indice"));
    }
};

CORVALA_TEST_MAIN(TestPageNotes)
#include "tst_pagenotes.moc"
