/*
 * Exercises the tabs of a suite window in its three modes: modified marks, the status line and its
 * word count, the save question, and closing tabs or the whole window. The helpers at the top act
 * on the current tab, so a test has to make the right tab current before it edits or marks one.
 * Word counts are checked by running named series of edits and comparing the count kept by the
 * document, and the one shown, with a fresh count of the whole text. Where a box is expected, its
 * answer is queued before the action that raises it, and the boxes seen are examined afterwards.
 */
#include "audio/recordingcontroller.h"
#include "pages/blockwordcount.h"
#include "suite/suitewindow.h"
#include "suite/suitewindow_p.h"
#include "tests/suite/suitewindowtest.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/fakeaudioinput.h"
#include "tests/support/testenvironment.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextTable>
#include <QtTest/QtTest>

#include <functional>

using namespace corvala::test;

namespace {

// Gives the current tab a file and clears its modified state, as a
// successful save does.
void markSaved(SuiteWindow& window, const QString& path)
{
    // Text pages have two modified flags, the page's property and the document's own, and both are
    // cleared. The title is refreshed last so that it is built from the new path and the cleared
    // flags. Nothing is written to disk, so the path need not exist.
    QTabWidget* tabs = tabsOf(window);
    QWidget* page = tabs->currentWidget();
    page->setProperty("filePath", path);
    page->setProperty("modified", false);
    if (QTextEdit* editor = window.textEditor())
        editor->document()->setModified(false);
    window.updateTitle(tabs->currentIndex());
}

// Makes the current tab modified as an edit by the user would.
void editCurrent(SuiteWindow& window, const QString& text = QStringLiteral("modifica"))
{
    // The text goes in at the cursor and the rest of the document stays, unlike the diagram case
    // below, which replaces the whole header text.
    if (QTextEdit* editor = window.textEditor()) {
        editor->insertPlainText(text);
        return;
    }
    // Needs an open diagram tab, as the scene is used without a check.
    const QList<QGraphicsItem*> items = window.diagramScene()->items();
    for (QGraphicsItem* item : items) {
        // Items carry their role as a string under data key 0. The cast is unchecked and relies on
        // whatever is tagged as header being a text item.
        if (item->data(0).toString() == QLatin1String("header"))
            static_cast<QGraphicsTextItem*>(item)->document()->setPlainText(text);
    }
}

// Finds the first item with the given tag. The result is null both when no item has it and when
// the tagged item is not a text item.
QGraphicsTextItem* diagramText(SuiteWindow& window, const char* tag)
{
    const QList<QGraphicsItem*> items = window.diagramScene()->items();
    for (QGraphicsItem* item : items) {
        if (item->data(0).toString() == QLatin1String(tag))
            return qgraphicsitem_cast<QGraphicsTextItem*>(item);
    }
    return nullptr;
}

// The table behind every test that needs nothing but one run per mode.
void addModes()
{
    QTest::addColumn<SuiteMode>("mode");
    QTest::newRow("Ideaweb") << SuiteMode::Ideaweb;
    QTest::newRow("Zuzadivovero") << SuiteMode::Zuzadivovero;
    QTest::newRow("Math") << SuiteMode::Math;
}

// The word count of the whole plain text: the pieces between blanks, tabs,
// line feeds, vertical tabs, form feeds and carriage returns.
int wholeTextWords(QString plainText)
{
    // All blanks are turned into plain spaces first and empty pieces are dropped, so a tab
    // followed by a line feed separates only once. No-break spaces and line separators need no
    // entry here, since toPlainText already gives them as a space and a line feed.
    for (const char16_t blank : {u'\t', u'\n', u'\v', u'\f', u'\r'})
        plainText.replace(QChar(blank), QChar(u' '));
    return int(plainText.split(QChar(u' '), Qt::SkipEmptyParts).size());
}

// Empty when the kept count and the status line both agree with a count of
// the whole text; else what differs.
QString wordCountMismatch(SuiteWindow& window)
{
    // Returns a description instead of failing on the spot, so that the caller can add which step,
    // undo or redo went wrong.
    QTextEdit* editor = window.textEditor();
    const int expected = wholeTextWords(editor->toPlainText());
    const int kept = DocumentWordCount::of(editor->document())->words();
    if (kept != expected)
        return QStringLiteral("kept %1, whole text %2").arg(kept).arg(expected);
    // The blank after the number matters: without it an expected 2 would also be found in a line
    // showing 20.
    if (!statusText(window).contains(QStringLiteral("Parole: %1 ").arg(expected)))
        return QStringLiteral("status \"%1\", whole text %2").arg(statusText(window)).arg(expected);
    return QString();
}

QTextCursor cursorAt(QTextEdit* editor, int block, int column = 0)
{
    // The column is added to the start of the block without a limit. A column beyond the end of
    // the block therefore lands in a later one, each paragraph break counting as one position.
    QTextCursor cursor(editor->document()->findBlockByNumber(block));
    cursor.setPosition(cursor.position() + column);
    return cursor;
}

void placeCursor(QTextEdit* editor, int block, int column = 0)
{
    editor->setTextCursor(cursorAt(editor, block, column));
}

void selectBetween(QTextEdit* editor, int fromBlock, int fromColumn, int toBlock, int toColumn)
{
    // The anchor is at the first place and the cursor at the second, so typing or pasting
    // afterwards replaces everything in between.
    QTextCursor cursor = cursorAt(editor, fromBlock, fromColumn);
    cursor.setPosition(cursorAt(editor, toBlock, toColumn).position(), QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
}

using EditStep = std::function<void(QTextEdit*)>;

// Series of edits on the starting text of wordCountFollowsEdits, by name.
QList<EditStep> editSteps(const QString& name)
{
    // Steps share one editor and carry on from the cursor, text and clipboard left by the step
    // before, so their order is part of each series. Block numbers refer to the text as it is at
    // that step.
    if (name == QLatin1String("typing"))
        return {
            // Column 7 of block 1 is right after "Secondo", in front of a no-break space. The
            // later steps split the paragraph, remove "altre" and one of two blanks, and add a
            // line separator, which starts a new word but no new block.
            [](QTextEdit* e) { placeCursor(e, 1, 7); QTest::keyClicks(e, QStringLiteral(" nuove parole ")); },
            [](QTextEdit* e) { QTest::keyClick(e, Qt::Key_Return); QTest::keyClicks(e, QStringLiteral("e  altre")); },
            [](QTextEdit* e) { for (int i = 0; i < 6; ++i) QTest::keyClick(e, Qt::Key_Backspace); },
            [](QTextEdit* e) { QTest::keyClick(e, Qt::Key_Return, Qt::ShiftModifier); QTest::keyClicks(e, QStringLiteral("dopo")); },
        };
    // The length of a block includes its separator, so length - 1 is the place after its last
    // character, where Delete joins it with the next block. The last step cuts "Primo" into "Pri"
    // and "mo" with an empty paragraph between them, turning one word into two.
    if (name == QLatin1String("paragraph breaks inside and between words"))
        return {
            // "parole." and "Secondo" become one word, then two again.
            [](QTextEdit* e) { placeCursor(e, 0, e->document()->findBlockByNumber(0).length() - 1); QTest::keyClick(e, Qt::Key_Delete); },
            [](QTextEdit* e) { QTest::keyClick(e, Qt::Key_Return); },
            [](QTextEdit* e) { placeCursor(e, 2); QTest::keyClick(e, Qt::Key_Backspace); },
            [](QTextEdit* e) { placeCursor(e, 0, 3); QTest::keyClick(e, Qt::Key_Return); QTest::keyClick(e, Qt::Key_Return); },
        };
    if (name == QLatin1String("deleting across paragraphs"))
        return {
            // Takes the text from four blocks down to one: "Primo pa" meets "arto", giving the
            // single word "paarto". The second step joins two blocks around a typed letter in the
            // same way, giving "Prxnto", and the last one leaves an empty document.
            [](QTextEdit* e) { selectBetween(e, 0, 8, 3, 4); QTest::keyClick(e, Qt::Key_Delete); },
            [](QTextEdit* e) { selectBetween(e, 0, 2, 1, 3); QTest::keyClicks(e, QStringLiteral("x")); },
            [](QTextEdit* e) { e->selectAll(); QTest::keyClick(e, Qt::Key_Delete); },
        };
    if (name == QLatin1String("paste of many lines"))
        return {
            [](QTextEdit* e) {
                QString lines;
                // Every third line has 4 words and the others 6, which makes 200 * 4 + 400 * 6 =
                // 3200 words. The tab inside each line has to count as a blank.
                for (int i = 0; i < 600; ++i)
                    lines += QStringLiteral("riga %1 con\tparole%2\n").arg(i).arg(i % 3 ? QStringLiteral(" in più") : QString());
                // The clipboard keeps these lines for the second step, which pastes them again
                // over a selection of 350 paragraph breaks.
                QGuiApplication::clipboard()->setText(lines);
                // Block 2 is empty in the starting text, so column 4 runs on into block 3 and
                // lands after its "  Q". The paste thus splits a word, and both halves merge with
                // pasted text.
                placeCursor(e, 2, 4);
                const int before = e->document()->blockCount();
                e->paste();
                // Each line ends in a line feed, so 600 lines add 600 blocks and the 6 become 606.
                // The next step leaves 606 - 350 + 600 = 856, enough for the last one to select up
                // to block 700.
                QCOMPARE(e->document()->blockCount(), before + 600);
            },
            [](QTextEdit* e) { selectBetween(e, 100, 3, 450, 5); e->paste(); },
            [](QTextEdit* e) { selectBetween(e, 0, 0, 700, 0); QTest::keyClick(e, Qt::Key_Backspace); },
        };
    if (name == QLatin1String("lists, tables, frames and images"))
        return {
            [](QTextEdit* e) {
                // Inserts in the middle of "Secondo", so the HTML has to split a word as well as
                // bring list items and table cells, each of them a block of its own.
                placeCursor(e, 1, 5);
                e->insertHtml(QStringLiteral("<p>uno&nbsp;due</p><ul><li>tre</li><li>quattro cinque</li></ul>"
                                             "<table><tr><td>sei</td><td>sette otto</td></tr></table><p>nove</p>"));
            },
            [](QTextEdit* e) {
                // An image is one object replacement character in the text, and that counts like a
                // letter: the first image stands alone as a word, the second is joined to
                // "paragrafo". The picture need not exist for this.
                QTextCursor cursor = cursorAt(e, 0, 6);
                cursor.insertImage(QStringLiteral(":/non/esiste.png"));
                cursor.insertText(QStringLiteral(" "));
                cursor.insertImage(QStringLiteral(":/non/esiste.png"));
            },
            [](QTextEdit* e) {
                QTextCursor cursor = cursorAt(e, 2, 1);
                // The cursor is inside the new frame afterwards, so the text goes there. The marks
                // at the edges of frames and table cells read as line breaks in the plain text and
                // must not add words.
                cursor.insertFrame(QTextFrameFormat());
                cursor.insertText(QStringLiteral("nel riquadro"));
                // Only one of the four cells gets text, which leaves three empty blocks to be
                // counted as zero.
                QTextTable* table = cursorAt(e, 0).document()->rootFrame()->lastCursorPosition().insertTable(2, 2);
                table->cellAt(1, 1).firstCursorPosition().insertText(QStringLiteral("cella piena"));
            },
            [](QTextEdit* e) { selectBetween(e, 1, 2, e->document()->blockCount() - 3, 1); QTest::keyClick(e, Qt::Key_Delete); },
        };
    // No character changes here, so the count must stay as it is although the document reports
    // changes to its formats.
    if (name == QLatin1String("formatting only"))
        return {
            [](QTextEdit* e) { e->selectAll(); QTextCharFormat bold; bold.setFontWeight(QFont::Bold); e->mergeCurrentCharFormat(bold); },
            [](QTextEdit* e) { selectBetween(e, 1, 0, 3, 0); e->setAlignment(Qt::AlignRight); },
        };
    if (name == QLatin1String("one edit at three places"))
        return {
            // The edits at the start, at the end and in the middle form one edit block and so one
            // undo step. The count has to take in all three places at once.
            [](QTextEdit* e) {
                QTextCursor cursor(e->document());
                cursor.beginEditBlock();
                cursor.setPosition(0);
                cursor.insertText(QStringLiteral("alfa "));
                cursor.movePosition(QTextCursor::End);
                cursor.insertText(QStringLiteral(" omega\nfine"));
                // The edit block belongs to the document, so it stays open when the cursor is
                // replaced by another one on the same document. The selection runs from column 1
                // of block 3 to the start of the next block, removing three words and a paragraph
                // break.
                cursor = cursorAt(e, 3, 1);
                cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
                cursor.endEditBlock();
            },
        };
    // These calls replace the document's content in different ways, the last one going past the
    // editor. Setting plain text also resets the undo history, so this series ends with nothing to
    // undo.
    if (name == QLatin1String("whole text replaced"))
        return {
            [](QTextEdit* e) { e->setHtml(QStringLiteral("<p>a b</p><p>c&nbsp;d<br>e</p><ol><li>f</li></ol>")); },
            [](QTextEdit* e) { e->setPlainText(QString()); },
            [](QTextEdit* e) { e->insertPlainText(QStringLiteral("di nuovo\nqualcosa")); },
            [](QTextEdit* e) { e->clear(); },
            [](QTextEdit* e) { e->document()->setPlainText(QStringLiteral("ultimo testo")); },
        };
    // A name that matches no series gives an empty list, which wordCountFollowsEdits rejects, so a
    // misspelt row cannot pass without running a step.
    return {};
}

} // namespace

class TestSuiteWindowTabs : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every data row, so paper size and other settings left by one row do not reach
    // the next.
    void init() { clearSettings(); }

    void tabTextFollowsTheDocument_data() { addModes(); }

    // Follows one tab through untitled, edited, saved and edited again. The tab shows only the
    // file name, while pathFor gives the full path.
    void tabTextFollowsTheDocument()
    {
        QFETCH(SuiteMode, mode);
        SuiteWindow w(mode, nullptr);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTabWidget* tabs = tabsOf(w);

        // Work that runs after the window appears must not mark the page, so it gets time to
        // finish before the first check.
        QTest::qWait(50);  // deferred sheet sizing, first paints
        QCOMPARE(tabs->tabText(0), QStringLiteral("Senza titolo"));
        editCurrent(w);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Senza titolo *"));
        markSaved(w, QStringLiteral("/tmp/progetti/lettera.cvx"));
        QCOMPARE(tabs->tabText(0), QStringLiteral("lettera.cvx"));
        editCurrent(w, QStringLiteral("ancora"));
        QCOMPARE(tabs->tabText(0), QStringLiteral("lettera.cvx *"));
        QCOMPARE(w.windowTitle(), suiteApplicationName(mode));  // never changes
        QCOMPARE(w.pathFor(0), QStringLiteral("/tmp/progetti/lettera.cvx"));
        // An index outside the tabs gives an empty path, the same answer as for a tab that was
        // never saved.
        QCOMPARE(w.pathFor(1), QString());
        QCOMPARE(w.pathFor(-1), QString());
    }

    void headerAndFooterLinesMarkThePage()
    {
        SuiteWindow w(SuiteMode::Zuzadivovero, nullptr);
        auto* sheet = w.findChild<QWidget*>(QStringLiteral("pagePaper"));
        // A4 is 210 by 297 mm; at 96 dots per inch this is 793.7 by 1122.5, rounded to 794 by
        // 1123. The A3 size at the end of the test follows in the same way.
        QCOMPARE(sheet->size(), QSize(794, 1123));
        QCOMPARE(sheet->property("margin").toInt(), 78);
        QCOMPARE(sheet->layout()->contentsMargins(), QMargins(78, 78, 78, 78));
        QCOMPARE(sheet->property("paperFormat").toString(), QStringLiteral("A4"));
        auto* header = sheet->findChild<QLineEdit*>(QStringLiteral("impHeaderEdit"));
        auto* footer = sheet->findChild<QLineEdit*>(QStringLiteral("impFooterEdit"));
        auto* number = sheet->findChild<QLabel*>(QStringLiteral("impPageNumberLabel"));
        QVERIFY(header && footer && number);
        QCOMPARE(number->text(), QStringLiteral("Pagina 1"));
        // Hidden until the page asks for them.
        QVERIFY(header->isHidden());
        QVERIFY(sheet->findChild<QWidget*>(QStringLiteral("impFooterRow"))->isHidden());

        for (QLineEdit* line : {header, footer}) {
            // Clearing the document's flag alone has to remove the mark from the tab. The second
            // pass depends on it, as the first one leaves the page marked.
            w.textEditor()->document()->setModified(false);
            QCOMPARE(tabsOf(w)->tabText(0), QStringLiteral("Senza titolo"));
            // setText emits textChanged but not textEdited, so the mark has to follow any change
            // of the line and not only typing.
            line->setText(line->text() + QStringLiteral("x"));
            QCOMPARE(tabsOf(w)->tabText(0), QStringLiteral("Senza titolo *"));
        }

        // A Math sheet has neither, and an A3 combo gives an A3 sheet.
        SuiteWindow math(SuiteMode::Math, nullptr);
        QVERIFY(!math.findChild<QLineEdit*>(QStringLiteral("impHeaderEdit")));
        QVERIFY(!math.findChild<QWidget*>(QStringLiteral("impFooterRow")));
        // The paper size is taken when a page is made, so the combo is set first and the sheet of
        // the new document is the one measured.
        math.findChild<QComboBox*>(QStringLiteral("paperSizeCombo"))->setCurrentText(QStringLiteral("A3"));
        math.newDocument();
        QCOMPARE(math.textEditor()->parentWidget()->size(), QSize(1123, 1587));
    }

    // Only changes of content mark a diagram: not its creation, selection,
    // hover or repaints, and not what is added while it is read from a file.
    void diagramIsMarkedByContentOnly()
    {
        SuiteWindow w(SuiteMode::Ideaweb, nullptr);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTabWidget* tabs = tabsOf(w);
        QWidget* page = tabs->currentWidget();
        QGraphicsScene* scene = w.diagramScene();
        QVERIFY(diagramText(w, "header") && diagramText(w, "footer"));

        QTest::qWait(50);
        QGraphicsTextItem* header = diagramText(w, "header");
        // The flag is set here so that the selection below takes effect whatever flags the item
        // came with.
        header->setFlag(QGraphicsItem::ItemIsSelectable);
        header->setSelected(true);
        scene->setFocusItem(header);
        QGraphicsView* view = w.diagramView();
        QTest::mouseMove(view->viewport(), view->mapFromScene(header->sceneBoundingRect().center()));
        view->viewport()->update();
        // Gives hover, focus and repaint events time to arrive; a mark set by one of them would
        // come only now.
        QTest::qWait(50);
        QCOMPARE(page->property("modified").toBool(), false);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Senza titolo"));

        // While this property is true, neither a change of text nor a direct call may mark the
        // page.
        page->setProperty("loading", true);
        editCurrent(w, QStringLiteral("letto dal file"));
        markDiagramModified(scene);
        QCOMPARE(page->property("modified").toBool(), false);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Senza titolo"));

        // Ending the load does not mark the page either. It takes the new change below, and what
        // was altered during the load is not counted afterwards.
        page->setProperty("loading", false);
        diagramText(w, "footer")->document()->setPlainText(QStringLiteral("pagina"));
        QCOMPARE(page->property("modified").toBool(), true);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Senza titolo *"));

        // A scene of no tab, or none at all, is ignored.
        QGraphicsScene stray;
        // There is nothing to compare afterwards: both calls pass by returning without harm.
        markDiagramModified(&stray);
        markDiagramModified(nullptr);
    }

    void statusLine_data()
    {
        QTest::addColumn<SuiteMode>("mode");
        QTest::addColumn<QString>("text");      // plain text; a "|" marks the cursor
        QTest::addColumn<QString>("expected");  // after the application name and "   |   "

        QTest::newRow("layout, empty") << SuiteMode::Zuzadivovero << "|"
                                       << "Parole: 0   Caratteri: 0   Paragrafi: 1   |   Paragrafo 1";
        // The paragraph break counts as one character: 7 + 1 + 3 = 11.
        QTest::newRow("layout, two paragraphs") << SuiteMode::Zuzadivovero << "uno due\ntre|"
                                                << "Parole: 3   Caratteri: 11   Paragrafi: 2   |   Paragrafo 2";
        // The three paragraphs have 12, 0 and 5 characters, and two breaks make 19. The empty one
        // in the middle counts as a paragraph but adds no word.
        QTest::newRow("layout, runs of blanks") << SuiteMode::Zuzadivovero << "|  uno\t\tdue  \n\n tre "
                                                << "Parole: 3   Caratteri: 19   Paragrafi: 3   |   Paragrafo 1";
        QTest::newRow("layout, only blanks") << SuiteMode::Zuzadivovero << " \t \n|  "
                                             << "Parole: 0   Caratteri: 6   Paragrafi: 2   |   Paragrafo 2";
        QTest::newRow("layout, no-break space") << SuiteMode::Zuzadivovero << QStringLiteral("uno\u00a0due|")
                                                << "Parole: 2   Caratteri: 7   Paragrafi: 1   |   Paragrafo 1";
        // A line separator ends a word without ending the paragraph, so there are two words in one
        // paragraph.
        QTest::newRow("layout, line separator") << SuiteMode::Zuzadivovero << QStringLiteral("uno\u2028due|")
                                                << "Parole: 2   Caratteri: 7   Paragrafi: 1   |   Paragrafo 1";
        // Only blanks separate words: the apostrophe, the hyphen and the comma do not, and the
        // lone percent sign is a word of its own.
        QTest::newRow("layout, punctuation") << SuiteMode::Zuzadivovero << "l'una, e-mail; 3,5 %|"
                                             << "Parole: 4   Caratteri: 20   Paragrafi: 1   |   Paragrafo 1";
        QTest::newRow("math, start of second line") << SuiteMode::Math << "ab\n|cd"
                                                    << "Lunghezza: 5   Righe: 2   Linea: 2   Colonna: 1   |   UTF-8";
        QTest::newRow("math, end") << SuiteMode::Math << "ab\ncd|"
                                   << "Lunghezza: 5   Righe: 2   Linea: 2   Colonna: 3   |   UTF-8";
        QTest::newRow("math, empty") << SuiteMode::Math << "|"
                                     << "Lunghezza: 0   Righe: 1   Linea: 1   Colonna: 1   |   UTF-8";
        // A diagram window has no text editor, so the text of this row is not used.
        QTest::newRow("diagram") << SuiteMode::Ideaweb << ""
                                 << "A4 verticale   |   Trascina le forme; Ctrl+rotella per lo zoom";
    }

    void statusLine()
    {
        QFETCH(SuiteMode, mode);
        QFETCH(QString, text);
        QFETCH(QString, expected);

        SuiteWindow w(mode, nullptr);
        if (QTextEdit* editor = w.textEditor()) {
            // The index of the mark can serve as the cursor position, because removing the mark
            // shifts only what comes after it and each break takes one position in the document as
            // in the string.
            const int cursorAt = int(text.indexOf(QLatin1Char('|')));
            editor->setPlainText(QString(text).remove(cursorAt, 1));
            QTextCursor cursor(editor->document());
            cursor.setPosition(cursorAt);
            editor->setTextCursor(cursor);
        }
        QCOMPARE(statusText(w), suiteApplicationName(mode) + QStringLiteral("   |   ") + expected);
    }

    // The word count is the number of pieces the plain text splits into at
    // runs of white space; odd spaces count the same way.
    void wordCountSplitsAtWhiteSpace_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("vertical tab and form feed") << QStringLiteral("a\vb\fc\rd");
        QTest::newRow("em space") << QStringLiteral("a\u2003b");
        QTest::newRow("next line") << QStringLiteral("a\u0085b");
        QTest::newRow("ideographic space") << QStringLiteral("a\u3000b c");
        QTest::newRow("object replacement") << QStringLiteral("\ufffc \ufffc");
        QTest::newRow("leading and trailing") << QStringLiteral("  \t a b  \n");
    }

    // Compares the shown count with a split of the editor's plain text, not of the input, because
    // the document may change characters when it takes them in.
    void wordCountSplitsAtWhiteSpace()
    {
        QFETCH(QString, text);
        SuiteWindow w(SuiteMode::Zuzadivovero, nullptr);
        w.textEditor()->setPlainText(text);
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        const auto pieces = w.textEditor()->toPlainText().split(blanks, Qt::SkipEmptyParts).size();
        QVERIFY2(statusText(w).contains(QStringLiteral("Parole: %1 ").arg(pieces)), qPrintable(statusText(w)));
    }

    void statusLineFollowsEditing()
    {
        SuiteWindow w(SuiteMode::Zuzadivovero, nullptr);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTextEdit* editor = w.textEditor();
        editor->setFocus();
        QTest::keyClicks(editor, QStringLiteral("uno due"));
        QVERIFY2(statusText(w).contains(QStringLiteral("Parole: 2   Caratteri: 7 ")), qPrintable(statusText(w)));
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, QStringLiteral("tre"));
        QVERIFY2(statusText(w).contains(QStringLiteral("Parole: 3   Caratteri: 11   Paragrafi: 2   |   Paragrafo 2")),
                 qPrintable(statusText(w)));
        // Moves the cursor without touching the text, so the paragraph number has to follow cursor
        // moves as well as edits.
        QTest::keyClick(editor, Qt::Key_Home, Qt::ControlModifier);
        QVERIFY(statusText(w).endsWith(QStringLiteral("Paragrafo 1")));
        // Undo goes by steps and not by single keys; two of them are enough to take "tre" back and
        // leave two words.
        editor->undo();
        editor->undo();
        QVERIFY2(statusText(w).contains(QStringLiteral("Parole: 2 ")), qPrintable(statusText(w)));

        // A long text: several edits in one turn of the event loop; the line
        // is right after each of them, within the turn.
        QString words;
        // Every word is followed by a blank, so the "una" added at the end becomes word 20001 and
        // does not lengthen the last one.
        for (int i = 0; i < 20000; ++i)
            words += QStringLiteral("parola%1 ").arg(i % 10);
        editor->setPlainText(words);
        QVERIFY(statusText(w).contains(QStringLiteral("Parole: 20000 ")));
        // Ends the turn in which the text was set. The three insertions below then run with no
        // event processing between them, so an update put off to the event loop would show up as
        // an old number.
        QCoreApplication::processEvents();
        // Setting the text leaves the cursor at the start, where "una" would join the first word
        // and leave the count unchanged.
        editor->moveCursor(QTextCursor::End);
        editor->insertPlainText(QStringLiteral("una"));
        QVERIFY2(statusText(w).contains(QStringLiteral("Parole: 20001 ")), qPrintable(statusText(w)));
        editor->insertPlainText(QStringLiteral(" due"));
        QVERIFY2(statusText(w).contains(QStringLiteral("Parole: 20002 ")), qPrintable(statusText(w)));
        editor->insertPlainText(QStringLiteral(" tre"));
        QVERIFY2(statusText(w).contains(QStringLiteral("Parole: 20003 ")), qPrintable(statusText(w)));
        // With the editor's own signals blocked the document still keeps its count.
        editor->blockSignals(true);
        editor->insertPlainText(QStringLiteral(" quattro"));
        editor->blockSignals(false);
        QCoreApplication::processEvents();
        // With its signals blocked the editor could not announce the last edit, so the line is
        // refreshed explicitly before it is read.
        w.updateStatus();
        QVERIFY2(statusText(w).contains(QStringLiteral("Parole: 20004 ")), qPrintable(statusText(w)));
    }

    // The count kept block by block agrees with a count of the whole text
    // after every edit, undo and redo, and the status line shows it.
    void wordCountFollowsEdits_data()
    {
        QTest::addColumn<QString>("edits");
        // These strings double as row names and as keys for editSteps, so a series renamed there
        // has to be renamed here too.
        for (const char* name : {"typing", "paragraph breaks inside and between words", "deleting across paragraphs",
                                 "paste of many lines", "lists, tables, frames and images", "formatting only",
                                 "one edit at three places", "whole text replaced"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    // Applies a series step by step, then undoes everything and redoes it, comparing the kept
    // count with a full count after each move. An error that a later edit would cover up is caught
    // where it arises.
    void wordCountFollowsEdits()
    {
        QFETCH(QString, edits);
        const QList<EditStep> steps = editSteps(edits);
        QVERIFY(!steps.isEmpty());

        SuiteWindow w(SuiteMode::Zuzadivovero, nullptr);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTextEdit* editor = w.textEditor();
        editor->setFocus();
        // Six blocks chosen for their blanks: a no-break space in block 1, nothing in block 2,
        // runs of spaces and a tab in block 3, and a line separator in block 4. Setting the text
        // resets the undo history, so the undo loop further down cannot go back beyond it.
        editor->setPlainText(QStringLiteral("Primo paragrafo con alcune parole.\nSecondo\u00a0paragrafo, pi\u00f9 breve.\n\n"
                                             "  Quarto   con\tspazi  \nquinto\u2028riga spezzata\nsesto e ultimo"));
        QCOMPARE(wordCountMismatch(w), QString());

        for (int i = 0; i < steps.size(); ++i) {
            // The HTML is compared because formatting steps leave the plain text alone. A step
            // that changed nothing would otherwise pass without having tested anything.
            const QString before = editor->toHtml();
            steps.at(i)(editor);
            // A failed QCOMPARE inside a step returns only from that step's function, so the
            // failure has to be noticed here to stop the test.
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(editor->toHtml() != before || edits == QLatin1String("whole text replaced"),
                     qPrintable(QStringLiteral("step %1 changed nothing").arg(i)));
            const QString mismatch = wordCountMismatch(w);
            QVERIFY2(mismatch.isEmpty(), qPrintable(QStringLiteral("step %1: %2").arg(i).arg(mismatch)));
        }
        // Counts the undo steps actually available, which need not match the number of edit steps,
        // so that exactly as many are redone.
        int undone = 0;
        for (; editor->document()->isUndoAvailable(); ++undone) {
            editor->undo();
            const QString mismatch = wordCountMismatch(w);
            QVERIFY2(mismatch.isEmpty(), qPrintable(QStringLiteral("undo %1: %2").arg(undone).arg(mismatch)));
        }
        for (int redone = 0; redone < undone; ++redone) {
            editor->redo();
            const QString mismatch = wordCountMismatch(w);
            QVERIFY2(mismatch.isEmpty(), qPrintable(QStringLiteral("redo %1: %2").arg(redone).arg(mismatch)));
        }
    }

    // Every UTF-16 code unit between two letters: the blocks' counts add up
    // to the count of the plain text, whatever the document makes of it (a
    // paragraph break, a frame mark, a blank in the plain text or a letter).
    // A bare document, with no editor and no layout yet, is followed too.
    void wordCountOfEveryCharacter()
    {
        QTextDocument document;
        DocumentWordCount* count = DocumentWordCount::of(&document);
        // Asking twice for the same document gives the same counter, so the editor's window and a
        // test can look at one shared count.
        QCOMPARE(DocumentWordCount::of(&document), count);
        QList<int> wrong;
        // The counter is an int because a 16-bit one would wrap from 0xffff back to 0 and the loop
        // would never end.
        for (int unit = 0; unit <= 0xffff; ++unit) {
            // The unit sits between two letters, so the result shows what it is taken for: a blank
            // gives 3 words, a letter 2. Halves of surrogate pairs are tried on their own as well.
            document.setPlainText(QStringLiteral("ab") + QChar(char16_t(unit)) + QStringLiteral("cd ef"));
            if (count->words() != wholeTextWords(document.toPlainText()))
                wrong << unit;
        }
        // All mismatches are gathered first, so one run reports how many there are and where they
        // begin. value(0) is also valid on an empty list, where it gives 0.
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 code units, the first U+%2")
                                                 .arg(wrong.size())
                                                 .arg(wrong.value(0), 4, 16, QLatin1Char('0'))));
        // Works on the raw text of a block, where the no-break space and the line separator are
        // still themselves and have to be recognised as blanks. The words are "uno", "due", "tre"
        // and the object character.
        QCOMPARE(blockWordCount(QStringLiteral("\u00a0uno\u2028due\ttre \ufffc")), 4);
        QCOMPARE(blockWordCount(QString()), 0);
    }

    void statusLineWithoutTabs_data() { addModes(); }

    // Closes the only tab and checks that the window still answers every call. The second half
    // runs for all modes and needs the window empty again, which is why the text modes close the
    // tab they made in between.
    void statusLineWithoutTabs()
    {
        QFETCH(SuiteMode, mode);
        SuiteWindow w(mode, nullptr);
        QVERIFY(w.closeTab(0));
        QCOMPARE(tabsOf(w)->count(), 0);
        if (mode == SuiteMode::Ideaweb) {
            // The diagram line describes the paper setting and gives a hint, neither of which
            // depends on a tab, so it stays.
            QCOMPARE(statusText(w), suiteApplicationName(mode)
                                        + QStringLiteral("   |   A4 verticale   |   Trascina le forme; Ctrl+rotella per lo zoom"));
        } else {
            // Without a tab the page and Math windows show no hint and turn
            // off what needs a document; a new tab turns it on again.
            QCOMPARE(statusText(w), QString());
            // The same list is used twice, for off without a tab and for on again after
            // newDocument, so an action that is never switched fails one of the two loops.
            const char* needDocument[] = {"suiteSaveAction", "suiteSaveAsAction", "suitePrintAction",
                                          "suiteCloseTabAction", "suiteUndoAction", "suitePasteAction",
                                          "suiteZoomInAction", "suiteBoldAction", "suiteJustifyAction"};
            for (const char* name : needDocument)
                QVERIFY2(!actionOf(w, name)->isEnabled(), name);
            QVERIFY(actionOf(w, "suiteNewAction")->isEnabled());
            QVERIFY(actionOf(w, "suiteOpenAction")->isEnabled());
            w.newDocument();
            for (const char* name : needDocument)
                QVERIFY2(actionOf(w, name)->isEnabled(), name);
            QVERIFY(!statusText(w).isEmpty());
            QVERIFY(w.closeTab(0));
        }
        QVERIFY(!w.textEditor());
        QVERIFY(!w.diagramView());
        QVERIFY(!w.diagramScene());
        QVERIFY(!w.tabIsPinned(0));
        // With no such tab there is nothing to lose, so maybeSave lets the caller go on, whereas
        // closeTab and save report that they did nothing.
        QVERIFY(w.maybeSave(-1));
        QVERIFY(w.maybeSave(0));
        QVERIFY(!w.closeTab(-1));
        QVERIFY(!w.closeTab(0));
        QVERIFY(!w.save(0, false));
        // These three have no result to compare; they have to return quietly when no page exists.
        w.updateTitle(0);
        w.updateTitle(-1);
        w.zoom(1.15);
        if (mode == SuiteMode::Ideaweb) {
            auto* combo = w.findChild<QComboBox*>(QStringLiteral("paperSizeCombo"));
            // Paper size and orientation belong to the window and can be changed without a
            // diagram. The status line has to pick up both.
            combo->setCurrentText(QStringLiteral("A3"));
            actionOf(w, "mindOrientationAction")->setChecked(true);
            w.updateStatus();
            QVERIFY(statusText(w).contains(QStringLiteral("   |   A3 orizzontale   |   ")));
        }
    }

    void saveQuestion_data()
    {
        QTest::addColumn<SuiteMode>("mode");
        // A %1 stands for the temporary directory, which is known only when the row runs. An empty
        // path leaves the tab untitled.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("result");

        QTest::newRow("discard") << SuiteMode::Zuzadivovero << QString() << int(QMessageBox::Discard)
                                 << "Salvare le modifiche a Senza titolo?" << true;
        QTest::newRow("cancel") << SuiteMode::Math << QString() << int(QMessageBox::Cancel)
                                << "Salvare le modifiche a Senza titolo?" << false;
        // Closing the box without choosing a button counts as a refusal, the same as Cancel.
        QTest::newRow("box closed") << SuiteMode::Ideaweb << QString() << int(QMessageBox::NoButton)
                                    << "Salvare le modifiche a Senza titolo?" << false;
        // The question names the document, never the tab's modified mark.
        // The save fails (the folder is a file), so the tab stays.
        QTest::newRow("save fails") << SuiteMode::Math << QStringLiteral("%1/file/sub/conti.cvx")
                                    << int(QMessageBox::Save) << "Salvare le modifiche a conti.cvx?" << false;
        QTest::newRow("file name with markup")
            << SuiteMode::Zuzadivovero << QStringLiteral("%1/<b>nota<b>.cvl") << int(QMessageBox::Discard)
            << "Salvare le modifiche a <b>nota<b>.cvl?" << true;
    }

    void saveQuestion()
    {
        QFETCH(SuiteMode, mode);
        QFETCH(QString, path);
        QFETCH(int, button);
        QFETCH(QString, question);
        QFETCH(bool, result);

        QTemporaryDir dir;
        // An ordinary file in the place of a folder: nothing below "file/sub" can be created, so
        // saving to that path is bound to fail.
        writeTestFile(dir, QStringLiteral("file"), "not a folder");
        SuiteWindow w(mode, nullptr);
        // Has to come before the edit, since it clears the modified state as well as setting the
        // path.
        if (!path.isEmpty())
            markSaved(w, path.arg(dir.path()));
        QVERIFY(w.maybeSave(0));  // nothing to ask yet
        editCurrent(w);

        DialogAnswerer answerer;
        QList<BoxSeen> seen;
        answerBox(answerer, QMessageBox::StandardButton(button), &seen);
        QCOMPARE(w.maybeSave(0), result);
        // Only the first box is examined, because the failing save may be followed by a box of its
        // own.
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.first().title, QStringLiteral("Modifiche non salvate"));
        QCOMPARE(seen.first().text, question);
        QCOMPARE(seen.first().icon, QMessageBox::Question);
        QCOMPARE(seen.first().buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        // Plain text format keeps a file name such as <b>nota<b>.cvl readable as it is; otherwise
        // its tags could be taken for formatting.
        QCOMPARE(seen.first().format, Qt::PlainText);
        // Asking changes nothing: the tab and its mark stay.
        QCOMPARE(tabsOf(w)->count(), 1);
        QVERIFY(tabsOf(w)->tabText(0).endsWith(QStringLiteral(" *")));
    }

    void closeTab_data()
    {
        QTest::addColumn<SuiteMode>("mode");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("closed");
        QTest::newRow("unmodified") << SuiteMode::Math << false << int(QMessageBox::NoButton) << true;
        QTest::newRow("discard") << SuiteMode::Zuzadivovero << true << int(QMessageBox::Discard) << true;
        QTest::newRow("cancel") << SuiteMode::Ideaweb << true << int(QMessageBox::Cancel) << false;
        QTest::newRow("diagram discard") << SuiteMode::Ideaweb << true << int(QMessageBox::Discard) << true;
    }

    // Closes the middle one of three tabs, so a mistake with the index would show as the wrong
    // page disappearing.
    void closeTab()
    {
        QFETCH(SuiteMode, mode);
        QFETCH(bool, edited);
        QFETCH(int, button);
        QFETCH(bool, closed);

        SuiteWindow w(mode, nullptr);
        w.newDocument();
        w.newDocument();
        QTabWidget* tabs = tabsOf(w);
        tabs->setCurrentIndex(1);
        if (edited)
            editCurrent(w);
        // Guarded pointers turn null when their object is deleted, which lets the end of the test
        // see that the page and its scene are gone. In the text modes there is no scene, and the
        // pointer is null from the start.
        QPointer<QWidget> page = tabs->widget(1);
        QPointer<QGraphicsScene> scene = w.diagramScene();

        DialogAnswerer answerer;
        QList<BoxSeen> seen;
        if (edited)
            answerBox(answerer, QMessageBox::StandardButton(button), &seen);
        QCOMPARE(w.closeTab(1), closed);
        QCOMPARE(seen.size(), edited ? 1 : 0);
        QCOMPARE(tabs->count(), closed ? 2 : 3);
        // The page still exists right after closeTab, so it can be looked up: -1 shows that it has
        // left the tab widget, 1 that it kept its place.
        QCOMPARE(tabs->indexOf(page), closed ? -1 : 1);
        if (closed) {
            QTRY_VERIFY(!page);  // deleted once control returns to the event loop
            QVERIFY(!scene);
        }
    }

    // A pinned tab stays, whichever way it is closed, and nothing is asked.
    void pinnedTabSurvives_data()
    {
        QTest::addColumn<SuiteMode>("mode");
        QTest::addColumn<QString>("path");
        QTest::newRow("closeTab") << SuiteMode::Zuzadivovero << "closeTab";
        QTest::newRow("tab bar") << SuiteMode::Math << "tab bar";
        QTest::newRow("Chiudi scheda") << SuiteMode::Ideaweb << "menu";
        QTest::newRow("Chiudi scheda, page") << SuiteMode::Zuzadivovero << "menu";
    }

    // The tab is edited before it is pinned, so an ordinary close would have to ask. With no box
    // counted and the mark still there, the pin was checked before the save question.
    void pinnedTabSurvives()
    {
        QFETCH(SuiteMode, mode);
        QFETCH(QString, path);

        SuiteWindow w(mode, nullptr);
        QTabWidget* tabs = tabsOf(w);
        editCurrent(w);
        tabs->currentWidget()->setProperty("tabPinned", true);
        QVERIFY(w.tabIsPinned(0));
        DialogAnswerer answerer;

        // Three ways in: a direct call, the signal behind the tab bar's close button, and the menu
        // action. Each must lead to the same refusal and the same message.
        if (path == QLatin1String("closeTab"))
            QVERIFY(!w.closeTab(0));
        else if (path == QLatin1String("tab bar"))
            emit tabs->tabCloseRequested(0);
        else
            actionOf(w, "suiteCloseTabAction")->trigger();

        QCOMPARE(tabs->count(), 1);
        QCOMPARE(answerer.count(), 0);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Rimuovi il pin dalla scheda prima di chiuderla"));
        QVERIFY(tabs->tabText(0).endsWith(QStringLiteral(" *")));
    }

    // Closing the window asks from the last tab to the first; a refusal keeps
    // the window and every tab, and a recording under way stops all the same.
    void closingTheWindow_data()
    {
        QTest::addColumn<QList<int>>("answers");  // in the order the questions come
        QTest::addColumn<QStringList>("asked");   // document asked about, in order
        QTest::addColumn<bool>("closes");
        QTest::newRow("cancel on the second")
            << QList<int>{QMessageBox::Discard, QMessageBox::Cancel} << QStringList{"tre.cvl", "due.cvl"} << false;
        QTest::newRow("cancel on the first") << QList<int>{QMessageBox::Cancel} << QStringList{"tre.cvl"} << false;
        QTest::newRow("all discarded") << QList<int>{QMessageBox::Discard, QMessageBox::Discard, QMessageBox::Discard}
                                       << QStringList{"tre.cvl", "due.cvl", "uno.cvl"} << true;
    }

    // Builds three edited tabs and a running recording, closes the window with the queued answers,
    // and reads back which documents were asked about and in what order.
    void closingTheWindow()
    {
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, asked);
        QFETCH(bool, closes);

        // Set up before the window is made and the recording starts, so the test needs no real
        // microphone.
        FakeMicrophoneScope microphone;
        microphone.mic().preferred = audioFormat(QAudioFormat::Int16, 1, 48000);
        microphone.mic().supported = {microphone.mic().preferred};
        QTemporaryDir dir;

        SuiteWindow w(SuiteMode::Zuzadivovero, nullptr);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (const QString& name : {QStringLiteral("uno.cvl"), QStringLiteral("due.cvl"), QStringLiteral("tre.cvl")}) {
            // A new window already has an untitled tab, which becomes uno.cvl. Each newDocument
            // after that makes its tab the current one, where markSaved and editCurrent work.
            if (name != QLatin1String("uno.cvl"))
                w.newDocument();
            markSaved(w, dir.filePath(name));
            editCurrent(w);
        }
        RecordingController* recorder = nullptr;
        for (QObject* child : w.children()) {
            // Looks for the recorder among the window's direct children by its C++ type.
            if (auto* r = dynamic_cast<RecordingController*>(child))
                recorder = r;
        }
        QVERIFY(recorder->start(dir.filePath(QStringLiteral("nota.wav"))));
        QVERIFY(recorder->isRecording);

        DialogAnswerer answerer;
        QList<BoxSeen> seen;
        // The answers are queued in the order in which the questions will come, starting with the
        // last tab.
        for (int button : answers)
            answerBox(answerer, QMessageBox::StandardButton(button), &seen);
        QCOMPARE(w.close(), closes);

        QStringList askedAbout;
        // Cuts the fixed beginning and the closing question mark from the text, so "Salvare le
        // modifiche a tre.cvl?" leaves "tre.cvl".
        for (const BoxSeen& box : seen)
            askedAbout << box.text.mid(QStringLiteral("Salvare le modifiche a ").size()).chopped(1);
        QCOMPARE(askedAbout, asked);
        QCOMPARE(w.isVisible(), !closes);
        // Even an accepted close leaves the three tabs in place: the answers decide only whether
        // the window goes away.
        QCOMPARE(tabsOf(w)->count(), 3);
        // Holds for the refused rows as well: a window that stays open after Cancel has its
        // recording stopped all the same.
        QVERIFY(!recorder->isRecording);
        QVERIFY(!microphone.mic().running);
    }
};

// As in any source file that defines its own Q_OBJECT class, the moc output is included after the
// class.
CORVALA_TEST_MAIN(TestSuiteWindowTabs)
#include "tst_suitewindow_tabs.moc"
