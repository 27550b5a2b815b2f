/*
 * Drives a real, shown Editor with synthetic keys, wheel turns and clicks, and with direct calls,
 * then checks its text, cursor, gutter, colours and language server. QtTest runs init before and
 * cleanup after each test or data row, so no editor state passes from one to the next. Keys mostly
 * go through type(), while setMarkedText and markedText write and read the text with "|" standing
 * for the cursor. The tests also read the editor's inner parts, such as its completer, colouring
 * and server client. Work that the editor puts off is awaited with the QTRY macros, which run the
 * event loop, so a plain check before such a wait tests what happened at once.
 */
#include "editing/editor.h"

#include "editing/displaylines.h"
#include "editing/documentcolouring.h"
#include "editing/language.h"
#include "editing/lspclient.h"

#include "tests/editing/markedtext.h"
#include "tests/support/testenvironment.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QCompleter>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextBlock>

#include <memory>
#include <signal.h>

namespace {

// Puts the fake language server first on PATH as "pylsp" while it lives.
struct FakePythonServer
{
    // Declared first because members are initialised in order and the link below needs the
    // directory. It is also removed only after the destructor body has put PATH back.
    QTemporaryDir dir;
    // Taken before the constructor body changes PATH, so it holds the value to go back to.
    QByteArray savedPath = qgetenv("PATH");
    // False when the link could not be made. A test must check it first, or it could run against
    // another pylsp found further along PATH, or against none.
    bool installed = QFile::link(corvala::test::helperProgramDir() + QStringLiteral("/fakelsp"),
                                 dir.filePath(QStringLiteral("pylsp")));

    // The directory goes in front of the old value, so a search for pylsp finds the fake one first
    // while other programs are still found.
    FakePythonServer() { qputenv("PATH", QFile::encodeName(dir.path()) + ':' + savedPath); }
    // PATH belongs to the whole process, so without this the tests that follow would look in a
    // directory that is gone.
    ~FakePythonServer() { qputenv("PATH", savedPath); }
};

// Types keys: "\n" is Return, "\t" Tab, "\x19" Backtab, anything else itself.
void type(QWidget* widget, const QString& keys)
{
    // Each character is a full press and release delivered before the next one, so the editor
    // reacts to every key in turn. Other characters pass through toLatin1, so the strings given
    // here must stay within Latin-1.
    for (const QChar c : keys) {
        if (c == QLatin1Char('\n'))
            QTest::keyClick(widget, Qt::Key_Return);
        else if (c == QLatin1Char('\t'))
            QTest::keyClick(widget, Qt::Key_Tab);
        else if (c == QChar(0x19))
            QTest::keyClick(widget, Qt::Key_Backtab, Qt::ShiftModifier);
        else
            QTest::keyClick(widget, c.toLatin1());
    }
}

// The two deltas are separate because the editor reads both: angle is in eighths of a degree, 120
// for a usual notch, and pixel is in screen pixels.
void sendWheel(Editor& editor, QPoint angle, QPoint pixel, Qt::KeyboardModifiers modifiers)
{
    const QPointF position(20, 20);
    QWheelEvent event(position, editor.viewport()->mapToGlobal(position), pixel, angle,
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    // The viewport is the widget that gets wheel events in a scroll area. sendEvent delivers at
    // once, so the caller can check the result on return.
    QCoreApplication::sendEvent(editor.viewport(), &event);
}

// Gives a point in viewport coordinates inside the character that follows the position, for use
// with mouseClick on the viewport. The position must be scrolled into view.
QPoint pointAt(Editor& editor, int position)
{
    QTextCursor cursor(editor.document());
    cursor.setPosition(position);
    const QRect rect = editor.cursorRect(cursor);
    // One pixel right of the cursor's edge falls on the character after it, and the vertical
    // centre keeps clear of the neighbouring lines.
    return QPoint(rect.left() + 1, rect.center().y());
}

} // namespace

// The private slots are the tests. A slot ending in _data fills the rows for the slot of the same
// name, which fetches them by column name and type, so a renamed or retyped column has to change
// in both.
class TestEditor : public QObject
{
    Q_OBJECT

private:
    // Owned here, made by init and destroyed by cleanup. A test may reset it earlier, since
    // resetting an empty pointer does nothing.
    std::unique_ptr<Editor> editor;

    QAbstractItemView* popup() const { return editor->completer->popup(); }
    // Finds the gutter by its object name among the editor's direct children. The result is null
    // when there is no such child.
    QWidget* gutter() const
    {
        return editor->findChild<QWidget*>(QStringLiteral("lineNumberArea"),
                                           Qt::FindDirectChildrenOnly);
    }

private slots:
    void init()
    {
        editor = std::make_unique<Editor>();
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        // A size in points is needed by the zoom test, since pointSize() answers -1 for a font set
        // in pixels.
        font.setPointSize(12);
        editor->setFont(font);
        editor->resize(600, 400);
        editor->show();
        // Geometry, scroll bar ranges and grabbed images depend on a window that is really on
        // screen, so the tests start only after it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
    }

    // Also runs after a failed test, so a failure does not leave its editor to the next one.
    void cleanup() { editor.reset(); }

    // The rows stand on both sides of a change in the number of digits: 9 and 10, 99 and 100.
    void gutterWidth_data()
    {
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("digits");
        QTest::newRow("empty") << 1 << 1;
        QTest::newRow("9") << 9 << 1;
        QTest::newRow("10") << 10 << 2;
        QTest::newRow("99") << 99 << 2;
        QTest::newRow("100") << 100 << 3;
    }

    void gutterWidth()
    {
        QFETCH(int, blocks);
        QFETCH(int, digits);
        QStringList lines;
        for (int i = 0; i < blocks; ++i)
            lines.append(QStringLiteral("x"));
        // An empty text still has one block, so the gutter must keep room for one digit. For more
        // blocks, joining n lines with n - 1 breaks gives exactly n.
        editor->setPlainText(blocks == 1 ? QString() : lines.join('\n'));
        QCOMPARE(editor->document()->blockCount(), blocks);
        // The width is the digits of the last line number times the width of a 9, plus 12 pixels.
        // For 100 blocks that is three digit widths plus 12.
        const int expected = digits * editor->fontMetrics().horizontalAdvance('9') + 12;
        QCOMPARE(editor->lineNumberAreaWidth(), expected);
        // The text's left margin has to equal the gutter's width, or the two would overlap or
        // leave a gap.
        QCOMPARE(editor->viewportMargins().left(), expected);
        // The gutter follows its width without waiting for a resize.
        QCOMPARE(gutter()->width(), expected);
        QVERIFY(gutter());
    }

    void gutterFollowsGrowthAndFont()
    {
        editor->setPlainText(QString(98, QLatin1Char('\n')));   // 99 blocks
        const int twoDigits = editor->lineNumberAreaWidth();
        QTextCursor cursor = editor->textCursor();
        cursor.movePosition(QTextCursor::End);
        // The 100th block brings a third digit. The break goes in through a cursor, as an edit
        // does, so this checks growth without setPlainText.
        cursor.insertText(QStringLiteral("\n"));
        QVERIFY(editor->lineNumberAreaWidth() > twoDigits);
        QCOMPARE(gutter()->width(), editor->lineNumberAreaWidth());

        QFont bigger = editor->font();
        bigger.setPointSize(24);
        editor->setFont(bigger);
        // The document still has 100 blocks, hence three digits, now measured in the larger font.
        QCOMPARE(gutter()->width(),
                 3 * QFontMetrics(bigger).horizontalAdvance('9') + 12);
        QCOMPARE(editor->viewportMargins().left(), gutter()->width());
        QCOMPARE(gutter()->height(), editor->contentsRect().height());
    }

    // Where nothing sets a font, code is shown in the system's fixed-pitch
    // font: columns line up, and a tab spans four of them.
    void defaultFontIsFixedPitch()
    {
        // A new editor, because init has given the shared one a font of its own.
        Editor fresh;
        const QFontMetricsF metrics(fresh.font());
        const qreal column = metrics.horizontalAdvance(QLatin1Char('M'));
        // These characters are narrower than an M in a proportional font, so four of them match
        // four columns only when the pitch is fixed.
        for (const QString& text : {QStringLiteral("iiii"), QStringLiteral("...."), QStringLiteral("    ")})
            QCOMPARE(metrics.horizontalAdvance(text), 4 * column);
        QCOMPARE(fresh.tabStopDistance(), 4.0 * fresh.fontMetrics().horizontalAdvance(QLatin1Char('M')));
    }

    // An index outside the language list, below or above, means no language: 200 is stored as -1.
    // Without a language the indentation unit is four spaces and a tab is four columns wide.
    void languageOutOfRange()
    {
        editor->setLanguage(-1, true);
        QVERIFY(editor->languageChosenByUser);
        QCOMPARE(editor->tabStopDistance(), 4.0 * editor->fontMetrics().horizontalAdvance(' '));
        // Go indents with a tab, so the later check for four spaces proves that the unit was set
        // back and not merely left as it was.
        editor->setLanguage(findLanguage(QStringLiteral("Go")), false);
        QCOMPARE(editor->indentUnit(), QStringLiteral("\t"));
        editor->setLanguage(200, true);
        QCOMPARE(editor->languageIndex, -1);
        QVERIFY(editor->languageChosenByUser);
        QCOMPARE(editor->indentUnit(), QStringLiteral("    "));
        QCOMPARE(editor->tabStopDistance(), 4.0 * editor->fontMetrics().horizontalAdvance(' '));
        // HTML has a unit of two spaces, and the tab stop follows it down to two columns.
        editor->setLanguage(findLanguage(QStringLiteral("HTML")), false);
        QCOMPARE(editor->indentUnit(), QStringLiteral("  "));
        QCOMPARE(editor->tabStopDistance(), 2.0 * editor->fontMetrics().horizontalAdvance(' '));
    }

    // In before and after, "|" is the cursor. The keys "E", "C" and "S" stand for Enter on the
    // keypad, Ctrl+Return and Shift+Return; other strings are typed as they are.
    void indentation_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("after");

        QTest::newRow("braces: open brace") << "C++" << "if (x) {|" << "\n" << "if (x) {\n    |";
        // The new line takes the old indentation plus one unit: 4 + 4 = 8 spaces.
        QTest::newRow("braces: keeps indentation and adds")
            << "C++" << "    call(|" << "\n" << "    call(\n        |";
        QTest::newRow("braces: break inside a line") << "C++" << "a {|b" << "\n" << "a {\n    |b";
        QTest::newRow("braces: plain line keeps indentation")
            << "C++" << "  x = 1;|" << "\n" << "  x = 1;\n  |";
        // A closing bracket on a line of blanks takes one unit off before it: 8 spaces become 4.
        // The next rows show that it does not after text, nor where fewer blanks than a unit
        // stand.
        QTest::newRow("braces: closing brace on blank line")
            << "C++" << "        |" << "}" << "    }|";
        QTest::newRow("braces: closing bracket after text")
            << "C++" << "  a|" << "}" << "  a}|";
        QTest::newRow("braces: closing brace on a short blank") << "C++" << "  |" << "}" << "  }|";
        QTest::newRow("braces: enter key") << "C++" << "[|" << "E" << "[\n    |";
        QTest::newRow("braces: ctrl+return breaks no line, adds no indentation")
            << "C++" << "    if (x) {|" << "C" << "    if (x) {|";
        // Two spaces of old indentation and a unit of four give six, the same as a plain Return
        // would.
        QTest::newRow("braces: shift+return keeps the indentation")
            << "C++" << "  a {|" << "S" << "  a {\n      |";
        QTest::newRow("tabs: go") << "Go" << "\tfunc f() {|" << "\n" << "\tfunc f() {\n\t\t|";
        QTest::newRow("tabs: go closing") << "Go" << "\t\t|" << "}" << "\t}|";
        QTest::newRow("lisp: open paren") << "Clojure" << "(let [|" << "\n" << "(let [\n  |";
        QTest::newRow("lisp: close paren") << "Clojure" << "    |" << ")" << "  )|";
        QTest::newRow("colon") << "Python" << "def f():|" << "\n" << "def f():\n    |";
        QTest::newRow("colon: no colon") << "Python" << "    x = 1|" << "\n" << "    x = 1\n    |";
        // In this language a block ends without a bracket, so a closing one leaves the blanks
        // alone.
        QTest::newRow("colon: bracket does not dedent") << "Python" << "    |" << ")" << "    )|";
        QTest::newRow("keyword: if then") << "Pascal" << "if x then|" << "\n" << "if x then\n  |";
        QTest::newRow("keyword: end") << "Pascal" << "end|" << "\n" << "end\n|";
        QTest::newRow("keyword: starts a block") << "Pascal" << "  procedure P;|" << "\n"
                                                 << "  procedure P;\n    |";
        // The trailing comment is passed over when looking for the word that opens a block.
        QTest::newRow("keyword: ends with do and a comment")
            << "Bash" << "run; do # x|" << "\n" << "run; do # x\n    |";
        // Here "done" begins with "do" but is another word, so a match on part of a word would
        // wrongly indent.
        QTest::newRow("keyword: word inside") << "Bash" << "echo done|" << "\n" << "echo done\n|";
        QTest::newRow("markup: div with attribute")
            << "HTML" << "<div class=\"a\">|" << "\n" << "<div class=\"a\">\n  |";
        // A tag that takes no content opens no level, so the next line only keeps the two spaces.
        // The rows below repeat this with attributes, in upper case and for a self-closed tag.
        QTest::newRow("markup: br") << "HTML" << "  <br>|" << "\n" << "  <br>\n  |";
        QTest::newRow("markup: img") << "HTML" << "<img src=\"x.png\">|" << "\n"
                                     << "<img src=\"x.png\">\n|";
        QTest::newRow("markup: upper-case void tag") << "HTML" << "<BR>|" << "\n" << "<BR>\n|";
        QTest::newRow("markup: self-closing") << "HTML" << "<span />|" << "\n" << "<span />\n|";
        QTest::newRow("markup: closing tag") << "HTML" << "</div>|" << "\n" << "</div>\n|";
        // The slash completes "</" on an otherwise blank line and takes off one unit of two
        // spaces: four become two.
        QTest::newRow("markup: closing-tag dedent") << "HTML" << "    <|" << "/" << "  </|";
        // The text after the cursor moves left with the line, and the cursor must stay between the
        // slash and "div".
        QTest::newRow("markup: dedent keeps the cursor after the slash")
            << "HTML" << "    <|div>" << "/" << "  </|div>";
        QTest::newRow("markup: no dedent after text") << "HTML" << "  a<|" << "/" << "  a</|";
        QTest::newRow("markup: never closes a tag") << "HTML" << "<p>|" << ">" << "<p>>|";
        QTest::newRow("plain language") << "Markdown" << "  item:|" << "\n" << "  item:\n  |";
        // The leading blanks are copied as they stand, a tab and then a space, and the open brace
        // adds nothing without a language.
        QTest::newRow("no language") << "" << "\t x {|" << "\n" << "\t x {\n\t |";
        QTest::newRow("no language: no dedent") << "" << "    |" << "}" << "    }|";
    }

    void indentation()
    {
        QFETCH(QString, language);
        QFETCH(QString, before);
        QFETCH(QString, keys);
        QFETCH(QString, after);
        editor->setLanguage(language.isEmpty() ? -1 : findLanguage(language), false);
        // A misspelt language name would otherwise run the row without a language, and rows that
        // expect no change could still pass.
        QVERIFY(language.isEmpty() || editor->languageIndex >= 0);
        setMarkedText(*editor, before);
        // The whole string is compared, so a row cannot type a lone "E", "C" or "S" as text.
        if (keys == QLatin1String("E"))
            QTest::keyClick(editor.get(), Qt::Key_Enter, Qt::KeypadModifier);
        else if (keys == QLatin1String("C"))
            QTest::keyClick(editor.get(), Qt::Key_Return, Qt::ControlModifier);
        else if (keys == QLatin1String("S"))
            QTest::keyClick(editor.get(), Qt::Key_Return, Qt::ShiftModifier);
        else
            type(editor.get(), keys);
        // Comparing the marked text checks the characters and the cursor's place together.
        QCOMPARE(markedText(*editor), after);
    }

    // selectionLength counts the characters selected to the right of the mark; 0 leaves a bare
    // cursor.
    void tabAndBacktab_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("selectionLength");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("after");

        QTest::newRow("tab inserts a unit") << "C++" << "ab|c" << 0 << "\t" << "ab    |c";
        // Tab with a selection replaces it and does not indent the line: "cd" gives way to four
        // spaces.
        QTest::newRow("tab replaces the selection") << "C++" << "ab|cdef" << 2 << "\t" << "ab    |ef";
        QTest::newRow("tab in go") << "Go" << "|x" << 0 << "\t" << "\t|x";
        QTest::newRow("tab without language") << "" << "|x" << 0 << "\t" << "    |x";
        // The unit comes off the start of the line, not from before the cursor, which keeps its
        // place between x and y.
        QTest::newRow("backtab removes a leading unit")
            << "C++" << "        x|y" << 0 << "\x19" << "    x|y";
        // Two spaces are less than the unit of four, so nothing is removed.
        QTest::newRow("backtab without a whole unit") << "C++" << "  x|" << 0 << "\x19" << "  x|";
        QTest::newRow("backtab of a tab") << "Go" << "\t\tx|" << 0 << "\x19" << "\tx|";
        // One unit of two is taken from three blanks, which leaves one.
        QTest::newRow("backtab in html") << "HTML" << "   |x" << 0 << "\x19" << " |x";
    }

    void tabAndBacktab()
    {
        QFETCH(QString, language);
        QFETCH(QString, before);
        QFETCH(int, selectionLength);
        QFETCH(QString, keys);
        QFETCH(QString, after);
        editor->setLanguage(language.isEmpty() ? -1 : findLanguage(language), false);
        setMarkedText(*editor, before);
        if (selectionLength > 0) {
            QTextCursor cursor = editor->textCursor();
            // The anchor stays at the mark and only the position moves right.
            cursor.setPosition(cursor.position() + selectionLength, QTextCursor::KeepAnchor);
            editor->setTextCursor(cursor);
        }
        type(editor.get(), keys);
        QCOMPARE(markedText(*editor), after);
    }

    // A line break and its indentation are one undo step.
    void enterIsOneUndoStep()
    {
        editor->setLanguage(findLanguage(QStringLiteral("C++")), false);
        setMarkedText(*editor, QStringLiteral("    if (x) {|"));
        type(editor.get(), QStringLiteral("\n"));
        QCOMPARE(markedText(*editor), QStringLiteral("    if (x) {\n        |"));
        editor->undo();
        // Were the break and the blanks separate steps, one undo would leave the new line behind.
        // Redo likewise has to bring back both.
        QCOMPARE(editor->toPlainText(), QStringLiteral("    if (x) {"));
        editor->redo();
        QCOMPARE(editor->toPlainText(), QStringLiteral("    if (x) {\n        "));
    }

    // Each row is a key that would change the text in a writable editor, among them those where
    // the editor adds or removes indentation itself.
    void readOnlyRefusesEdits_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("keys");
        QTest::newRow("tab") << "C++" << "a|b" << "\t";
        QTest::newRow("backtab") << "C++" << "    a|b" << "\x19";
        QTest::newRow("enter with indentation") << "C++" << "    x {|" << "\n";
        QTest::newRow("bracket dedent") << "C++" << "        |" << "}";
        QTest::newRow("closing-tag dedent") << "HTML" << "    <|" << "/";
    }

    void readOnlyRefusesEdits()
    {
        QFETCH(QString, language);
        QFETCH(QString, before);
        QFETCH(QString, keys);
        editor->setLanguage(findLanguage(language), false);
        setMarkedText(*editor, before);
        editor->setReadOnly(true);
        const QString text = editor->toPlainText();
        type(editor.get(), keys);
        QCOMPARE(editor->toPlainText(), text);
    }

    void readOnlyRefusesCompletion()
    {
        editor->setLanguage(findLanguage(QStringLiteral("Python")), false);
        setMarkedText(*editor, QStringLiteral("alphabet = 1\nal|"));
        editor->updateCompletions(true);
        // Shows that the word was on offer while the editor was writable, so the refusal below is
        // not owed to an empty list.
        QVERIFY(editor->completionEntries.contains(QStringLiteral("alphabet")));
        editor->setReadOnly(true);
        // Called directly because a list made earlier could still deliver its choice after the
        // editor has become read-only.
        editor->insertCompletion(QStringLiteral("alphabet"));
        QCOMPARE(editor->toPlainText(), QStringLiteral("alphabet = 1\nal"));
        QVERIFY(!popup()->isVisible());
    }

    void cutLinesTakeAwayOnlyTheirOwnLock_data()
    {
        QTest::addColumn<bool>("lockedBefore");      // read-only before the long line came
        QTest::addColumn<bool>("unlockedWhileCut");  // its owner made it editable meanwhile
        QTest::addColumn<bool>("readOnlyAfter");     // once a text of short lines replaces it
        QTest::newRow("editable") << false << false << false;
        QTest::newRow("locked by its owner") << true << false << true;
        QTest::newRow("editable, unlocked again while cut") << false << true << false;
        // The lock asked for at first is replaced by the later request, so the short text leaves
        // the editor writable.
        QTest::newRow("locked, then unlocked while cut") << true << true << false;
    }

    // A text cut into display lines keeps the editor read-only; a text of
    // short lines after it gives back the state its owner asked for, never
    // unlocking an editor its owner locked.
    void cutLinesTakeAwayOnlyTheirOwnLock()
    {
        QFETCH(bool, lockedBefore);
        QFETCH(bool, unlockedWhileCut);
        QFETCH(bool, readOnlyAfter);
        editor->setReadOnly(lockedBefore);
        // The second line is more than twice longLineCharacters, so it is sure to be cut, which
        // the next check confirms.
        editor->setPlainText(QStringLiteral("a\n") + QString(2 * longLineCharacters + 3, QLatin1Char('b')));
        QVERIFY(editor->hasCutLines());
        QVERIFY(editor->isReadOnly());
        if (unlockedWhileCut) {
            editor->setReadOnly(false);
            // The request to unlock is kept for later but has no effect yet, because display
            // breaks are still in the text.
            QVERIFY(editor->isReadOnly());
        }
        editor->setPlainText(QStringLiteral("righe\ncorte\n"));
        QVERIFY(!editor->hasCutLines());
        QCOMPARE(editor->isReadOnly(), readOnlyAfter);
    }

    // A zoom step is 120 units of angle, and what is left over waits for the next event. So 60 +
    // 60 gives one step, and -60 + 60 gives none.
    void wheelZoom_data()
    {
        QTest::addColumn<QList<QPoint>>("angles");   // y: angle delta; x: pixel delta
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("remainder");
        const int control = Qt::ControlModifier;
        QTest::newRow("two half notches") << QList<QPoint>{{0, 60}, {0, 60}} << control << 1 << 0;
        QTest::newRow("one double notch") << QList<QPoint>{{0, 240}} << control << 2 << 0;
        QTest::newRow("back and forth") << QList<QPoint>{{0, -60}, {0, 60}} << control << 0 << 0;
        // Division goes towards zero: -250 gives -2 steps and leaves -10.
        QTest::newRow("out") << QList<QPoint>{{0, -250}} << control << -2 << -10;
        // Where only pixels are reported they count eight times: 15 * 8 = 120, one step.
        QTest::newRow("pixels times eight") << QList<QPoint>{{15, 0}} << control << 1 << 0;
        QTest::newRow("meta") << QList<QPoint>{{0, 120}} << int(Qt::MetaModifier) << 1 << 0;
        QTest::newRow("partial") << QList<QPoint>{{0, 100}} << control << 0 << 100;
        QTest::newRow("no modifier scrolls") << QList<QPoint>{{0, -240}} << 0 << 0 << 0;
    }

    void wheelZoom()
    {
        QFETCH(QList<QPoint>, angles);
        QFETCH(int, modifiers);
        QFETCH(int, steps);
        QFETCH(int, remainder);
        // Two hundred breaks make the text taller than the view, so that the row without a
        // modifier has room to scroll.
        editor->setPlainText(QString(200, QLatin1Char('\n')));
        const int size = editor->font().pointSize();
        for (const QPoint& delta : angles) {
            sendWheel(*editor, QPoint(0, delta.y()), QPoint(0, delta.x()),
                      Qt::KeyboardModifiers(modifiers));
        }
        // One step is one point of font size.
        QCOMPARE(editor->font().pointSize(), size + steps);
        QCOMPARE(editor->wheelRemainder, remainder);
        if (modifiers == 0)
            QVERIFY(editor->verticalScrollBar()->value() != 0);
    }

    // The label covers characters 3 to 20 of the second line, so 8 and 5 fall inside it and 23 is
    // the last letter after it.
    void recordingLabelClick_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("target");
        const QString text = QStringLiteral("ab [Registrazione_12] cd");
        QTest::newRow("ctrl on the label") << 8 << int(Qt::ControlModifier) << "recording-id:12";
        QTest::newRow("meta on the label") << 5 << int(Qt::MetaModifier) << "recording-id:12";
        QTest::newRow("ctrl outside") << 23 << int(Qt::ControlModifier) << "";
        QTest::newRow("plain click on the label") << 8 << 0 << "";
    }

    void recordingLabelClick()
    {
        QFETCH(int, position);
        QFETCH(int, modifiers);
        QFETCH(QString, target);
        editor->setPlainText(QStringLiteral("first line\nab [Registrazione_12] cd"));
        // The first line has ten characters and its break is the eleventh, so position 8 of the
        // second line is document position 19.
        const int at = 11 + position;
        QStringList targets;
        // Calls are collected in a list and not just noted, so a handler called twice for one
        // click would fail the comparison.
        editor->audioLinkHandler = [&targets](const QString& t) { targets.append(t); };
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::KeyboardModifiers(modifiers),
                          pointAt(*editor, at));
        QCOMPARE(targets, target.isEmpty() ? QStringList() : QStringList{target});
        if (target.isEmpty()) {
            // A plain click: the cursor went where the click was.
            QCOMPARE(editor->textCursor().blockNumber(), 1);
        }
    }

    // With no handler set, Ctrl+click on a label must still act as a click: the cursor leaves
    // position 0, where the new text had put it.
    void clickWithoutHandler()
    {
        editor->setPlainText(QStringLiteral("[Registrazione_3]"));
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          pointAt(*editor, 5));
        QVERIFY(editor->textCursor().position() > 0);
    }

    // The colours are picked by the palette's Base, so a light and a dark one are enough to see
    // both sets.
    void currentLineColours_data()
    {
        QTest::addColumn<QColor>("base");
        QTest::addColumn<QColor>("band");
        QTest::addColumn<QColor>("gutterColour");
        QTest::addColumn<QColor>("gutterCurrent");
        QTest::newRow("light") << QColor(Qt::white) << QColor("#e3f5e7") << QColor("#dceeff")
                               << QColor("#bfdaf7");
        QTest::newRow("dark") << QColor("#202020") << QColor("#214032") << QColor("#263e56")
                              << QColor("#355878");
    }

    void currentLineColours()
    {
        QFETCH(QColor, base);
        QFETCH(QColor, band);
        QFETCH(QColor, gutterColour);
        QFETCH(QColor, gutterCurrent);
        editor->setPlainText(QStringLiteral("one\ntwo\nthree"));
        QPalette palette = editor->palette();
        palette.setColor(QPalette::Base, base);
        editor->setPalette(palette);
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(5);
        // Selects one character of the second line, to see that the band does not take over the
        // user's selection.
        cursor.setPosition(6, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);

        const QList<QTextEdit::ExtraSelection> selections = editor->extraSelections();
        QCOMPARE(selections.size(), 1);
        QCOMPARE(selections.first().format.background().color(), band);
        QVERIFY(selections.first().format.property(QTextFormat::FullWidthSelection).toBool());
        // The band is an extra selection with an empty cursor, and the full-width property makes
        // it span the line.
        QVERIFY(!selections.first().cursor.hasSelection());
        QCOMPARE(selections.first().cursor.blockNumber(), 1);

        const QImage image = gutter()->grab().toImage();
        const QRectF second =
            editor->document()->documentLayout()->blockBoundingRect(editor->document()->findBlockByNumber(1));
        const QRectF third =
            editor->document()->documentLayout()->blockBoundingRect(editor->document()->findBlockByNumber(2));
        // A grabbed image is measured in device pixels, while the layout uses logical ones, so
        // heights are multiplied by this ratio before a pixel is read.
        const qreal ratio = image.devicePixelRatio();
        // Document heights can be used as gutter heights because the view is still at the top. The
        // second line is the current one and the third is not.
        QCOMPARE(image.pixelColor(QPoint(1, int(second.center().y() * ratio))), gutterCurrent);
        QCOMPARE(image.pixelColor(QPoint(1, int(third.center().y() * ratio))), gutterColour);
    }

    // Return with the pop-up open takes the current candidate, once, and
    // inserts no line break.
    void returnWithPopupInsertsOnce_data()
    {
        // Whether the key is sent to the pop-up's own widget or to the editor below it. Both ways
        // must end in a single insertion.
        QTest::addColumn<bool>("throughPopup");
        QTest::addColumn<int>("key");
        QTest::newRow("return at the pop-up") << true << int(Qt::Key_Return);
        QTest::newRow("return at the editor") << false << int(Qt::Key_Return);
        QTest::newRow("tab at the pop-up") << true << int(Qt::Key_Tab);
        QTest::newRow("enter at the editor") << false << int(Qt::Key_Enter);
    }

    void returnWithPopupInsertsOnce()
    {
        QFETCH(bool, throughPopup);
        QFETCH(int, key);
        editor->setLanguage(findLanguage(QStringLiteral("Python")), false);
        // The word in the first line is what the completion of "alp" finds.
        setMarkedText(*editor, QStringLiteral("alphabet = 1\n|"));
        editor->setFocus();
        type(editor.get(), QStringLiteral("alp"));
        QTRY_VERIFY_WITH_TIMEOUT(popup()->isVisible(), 5000);
        // The cast gives both branches of the conditional the common type QWidget*.
        QTest::keyClick(throughPopup ? static_cast<QWidget*>(popup()) : editor.get(),
                        Qt::Key(key));
        // The typed "alp" is completed to one "alphabet", not followed by it, and no line break
        // comes after.
        QCOMPARE(markedText(*editor), QStringLiteral("alphabet = 1\nalphabet|"));
        QVERIFY(!popup()->isVisible());
        editor->undo();
        // The completion is an undo step of its own, so one undo takes it back and keeps the
        // letters that were typed.
        QCOMPARE(editor->toPlainText(), QStringLiteral("alphabet = 1\nalp"));
    }

    void popupNavigationAndEscape()
    {
        editor->setLanguage(findLanguage(QStringLiteral("Python")), false);
        // Two names share the prefix. Down moves from the first to the second, so a key that went
        // unheeded would insert alpha_one.
        setMarkedText(*editor, QStringLiteral("alpha_one = alpha_two = 1\n|"));
        editor->setFocus();
        type(editor.get(), QStringLiteral("alp"));
        QTRY_VERIFY_WITH_TIMEOUT(popup()->isVisible(), 5000);
        QTest::keyClick(popup(), Qt::Key_Down);
        QTest::keyClick(popup(), Qt::Key_Return);
        QCOMPARE(markedText(*editor), QStringLiteral("alpha_one = alpha_two = 1\nalpha_two|"));

        // The pop-up has closed by now, so this Return breaks the line before the letters open it
        // again.
        type(editor.get(), QStringLiteral("\nalp"));
        QTRY_VERIFY_WITH_TIMEOUT(popup()->isVisible(), 5000);
        QTest::keyClick(popup(), Qt::Key_Escape);
        QVERIFY(!popup()->isVisible());
        QVERIFY(editor->toPlainText().endsWith(QStringLiteral("\nalp")));
    }

    // Choosing a language colours the view at once and the whole document
    // soon after, keeps the view where it was and leaves the text, its undo
    // history and its state alone.
    void languageChangeColoursWholeDocument()
    {
        QStringList lines;
        for (int i = 0; i < 3000; ++i)
            lines.append(QStringLiteral("int value%1 = %1; // note").arg(i));
        editor->setPlainText(lines.join('\n'));
        // Cleared so that a modified state seen later can only come from the change of language.
        editor->document()->setModified(false);
        // Half way down, the first screen is not the start of the document, so colouring just the
        // top would not be enough.
        editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum() / 2);
        const int scroll = editor->verticalScrollBar()->value();
        QVERIFY(scroll > 0);
        const int undoSteps = editor->document()->availableUndoSteps();

        editor->setLanguage(findLanguage(QStringLiteral("C++")), false);
        QCOMPARE(editor->verticalScrollBar()->value(), scroll);
        QCOMPARE(editor->document()->availableUndoSteps(), undoSteps);
        QVERIFY(!editor->document()->isModified());
        // The block at the top of the view, checked without running the event loop: what is shown
        // must have its colours when setLanguage returns.
        const QTextBlock shown = editor->cursorForPosition(QPoint(5, 5)).block();
        QVERIFY(!blockColours(shown).isEmpty());
        // The first, a middle and the last block stand for the rest of the document, which is
        // coloured from the event loop and so is waited for.
        for (int number : {0, 1500, 2999}) {
            const QTextBlock block = editor->document()->findBlockByNumber(number);
            QTRY_VERIFY2(!blockColours(block).isEmpty(), qPrintable(QString::number(number)));
        }
        QVERIFY(editor->document()->documentLayout()->blockBoundingRect(
                    editor->document()->lastBlock()).height() > 0);
        QCOMPARE(editor->verticalScrollBar()->value(), scroll);

        editor->setLanguage(-1, false);
        // Waits for the last block to lose its colours; the first must have lost them by then.
        QTRY_VERIFY(blockColours(editor->document()->findBlockByNumber(2999)).isEmpty());
        QVERIFY(blockColours(editor->document()->findBlockByNumber(0)).isEmpty());
        QCOMPARE(editor->verticalScrollBar()->value(), scroll);
    }

    // Lines that wrap make blocks of different heights, so a block's number cannot be worked out
    // from y alone.
    void gutterFindsTheFirstVisibleBlock_data()
    {
        QTest::addColumn<QTextEdit::LineWrapMode>("wrap");
        QTest::addColumn<bool>("blankLines");
        QTest::newRow("wrapped lines") << QTextEdit::WidgetWidth << false;
        QTest::newRow("blank lines, wrapped") << QTextEdit::WidgetWidth << true;
        // Without wrapping an empty line has no width: it still has a place.
        QTest::newRow("blank lines, no wrapping") << QTextEdit::NoWrap << true;
    }

    // The gutter starts at the block the layout's hit test finds at the top
    // of the view, wherever the view was before.
    void gutterFindsTheFirstVisibleBlock()
    {
        QFETCH(QTextEdit::LineWrapMode, wrap);
        QFETCH(bool, blankLines);
        editor->setLineWrapMode(wrap);
        QStringList lines;
        for (int i = 0; i < 3000; ++i) {
            if (blankLines && i % 5 == 2)
                lines.append(QString());
            else
                lines.append(i % 7 == 0 ? QString(300, QLatin1Char('w')) + QStringLiteral(" wrapped")
                                        : QStringLiteral("line %1").arg(i));
        }
        editor->setPlainText(lines.join('\n'));
        QAbstractTextDocumentLayout* layout = editor->document()->documentLayout();
        const int bottom = int(layout->documentSize().height());
        // The heights jump forwards and back, so an answer that leaned on the previous place would
        // show. The last one lies below the end of the document.
        for (int y : {0, 3, bottom / 2, bottom - 5, 17, bottom / 3, bottom / 3 + 40, bottom / 5, 0,
                      bottom + 100}) {
            // hitTest answers -1 when it finds nothing, and qMax turns that into position 0, the
            // first block.
            const QTextBlock expected =
                editor->document()->findBlock(qMax(layout->hitTest(QPointF(0, y), Qt::FuzzyHit), 0));
            const QTextBlock found = editor->firstBlockAt(y);
            // On the border between two blocks the hit test answers the upper
            // one; the gutter may start at either.
            const bool onBorder = found.blockNumber() == expected.blockNumber() + 1
                                  && layout->blockBoundingRect(found).top() == y;
            QVERIFY2(found.blockNumber() == expected.blockNumber() || onBorder,
                     qPrintable(QStringLiteral("y %1: block %2 instead of %3")
                                    .arg(y).arg(found.blockNumber()).arg(expected.blockNumber())));
        }
    }

    // A large text with its language, as a window opens a file: nothing is
    // laid out before the colours of the first screen are there, then the
    // whole text is laid out, each block with its colours, once the event
    // loop runs; the current-line band stays.
    void largeTextIsColouredBeforeItsLayout()
    {
        // Enough lines for the editor to put off the layout, which the check for zero laid-out
        // lines below confirms.
        QStringList lines;
        for (int i = 0; i < 12000; ++i)
            lines.append(QStringLiteral("int value%1 = %1; // note").arg(i));
        QTextDocument* document = editor->document();
        editor->setPlainText(lines.join('\n'));
        QCOMPARE(document->lastBlock().layout()->lineCount(), 0);
        // The band has to be in place already, even though no line has been laid out.
        QCOMPARE(editor->extraSelections().size(), 1);
        QCOMPARE(editor->extraSelections().first().cursor.position(), 0);

        editor->setLanguage(findLanguage(QStringLiteral("C++")), false);
        // Colouring must not ask for the geometry of the last block, as that would force the
        // layout of the whole text before the first screen has its colours.
        QCOMPARE(document->lastBlock().layout()->lineCount(), 0);
        QVERIFY(!blockColours(document->firstBlock()).isEmpty());

        QCoreApplication::processEvents();
        QTRY_VERIFY(document->documentLayout()->blockBoundingRect(document->lastBlock()).height() > 0);
        QVERIFY(document->lastBlock().layout()->lineCount() > 0);
        QVERIFY(!blockColours(document->lastBlock()).isEmpty());
        // The page size is checked beside the block heights because it must be set once the text
        // is laid out.
        QVERIFY(!document->pageSize().isNull());
        QCOMPARE(editor->extraSelections().size(), 1);

        // Also a large text without a language is laid out once the event
        // loop runs.
        Editor plain;
        // A second editor in its own window, with no language set, so no colouring can be what
        // brings about the layout.
        plain.resize(400, 300);
        plain.show();
        plain.setPlainText(lines.join('\n'));
        QTRY_VERIFY(plain.document()->documentLayout()->blockBoundingRect(
                        plain.document()->lastBlock()).height() > 0);
        QVERIFY(blockColours(plain.document()->lastBlock()).isEmpty());
        QVERIFY(!plain.document()->pageSize().isNull());
    }

    // A second large text in a shown editor (a reload: the scroll bar is
    // there already, so no resize lays the text out) is laid out as well.
    void secondLargeTextIsLaidOutToo()
    {
        QStringList lines;
        for (int i = 0; i < 12000; ++i)
            lines.append(QStringLiteral("int value%1 = %1; // note").arg(i));
        QTextDocument* document = editor->document();
        for (int round = 0; round < 2; ++round) {
            // The round's number at the end makes the second text differ from the first.
            editor->setPlainText(lines.join('\n') + QString::number(round));
            QTRY_VERIFY(!document->pageSize().isNull());
            QTRY_VERIFY(editor->verticalScrollBar()->maximum() > 0);
            // Asked for without waiting: once the scroll bar has a range, the last block must have
            // its height.
            QVERIFY(document->documentLayout()->blockBoundingRect(document->lastBlock()).height() > 0);
        }
    }

    // Destroying the editor must end its server process before the destructor returns.
    void closingStopsServer()
    {
        FakePythonServer fakeServer;
        QVERIFY(fakeServer.installed);

        editor->setLanguage(findLanguage(QStringLiteral("Python")), false);
        QTRY_VERIFY_WITH_TIMEOUT(editor->lspClient->initialized, 10000);
        // Read before the reset, because the process object must not be used once the editor is
        // gone.
        const qint64 pid = editor->lspClient->process->processId();
        QVERIFY(pid > 0);
        editor.reset();
        // Signal 0 sends nothing and only asks whether the process exists. A child that has ended
        // but has not been waited for still counts as existing, so -1 shows that it was also
        // reaped.
        QCOMPARE(::kill(pid_t(pid), 0), -1);
    }

    // Detecting the same language again (as on save) neither restarts the
    // server nor re-highlights the document.
    void sameLanguageAgainChangesNothing()
    {
        FakePythonServer fakeServer;
        QVERIFY(fakeServer.installed);

        editor->setPlainText(QStringLiteral("def f():\n    return 1\n"));
        editor->setLanguage(findLanguage(QStringLiteral("Python")), false);
        QVERIFY(!editor->lspClient->serverProgram().isEmpty());
        QProcess* server = editor->lspClient->process;
        QVERIFY(server);
        int repaints = 0;
        // The layout's update signal asks for a repaint, so counting it shows whether the text was
        // coloured again. The editor is the connection's context, which ends it when the editor
        // goes.
        connect(editor->document()->documentLayout(), &QAbstractTextDocumentLayout::update,
                editor.get(), [&repaints] { ++repaints; });
        // A running count of characters coloured; it stays the same only if no colouring pass has
        // run since.
        const qint64 coloured = editor->colouring->colouredCharacters();
        editor->setLanguage(findLanguage(QStringLiteral("Python")), false);
        QCOMPARE(editor->lspClient->process, server);
        QVERIFY(!editor->languageChosenByUser);
        QCOMPARE(editor->colouring->colouredCharacters(), coloured);
        // Lets work that was put off run first, so that a late repaint is counted too.
        QCoreApplication::processEvents();
        QCOMPARE(repaints, 0);

        // The document had no path, so an empty one is no change and keeps the server. A real path
        // does replace it.
        editor->setDocumentPath(QString());
        QCOMPARE(editor->lspClient->process, server);
        editor->setDocumentPath(fakeServer.dir.filePath(QStringLiteral("a.py")));
        QVERIFY(editor->lspClient->process != server);

        editor->setLanguage(findLanguage(QStringLiteral("C++")), false);
        QVERIFY(editor->lspClient->process != server);
        QCOMPARE(editor->indentUnit(), QStringLiteral("    "));
    }

    // The user choosing the current language again runs its steps again: the
    // text is coloured anew and a server that stopped is started again.
    void choosingTheSameLanguageAgainRunsItsSteps()
    {
        FakePythonServer fakeServer;
        QVERIFY(fakeServer.installed);
        editor->setPlainText(QStringLiteral("def f():\n    return 1\n"));
        const int python = findLanguage(QStringLiteral("Python"));
        editor->setLanguage(python, false);
        QTRY_VERIFY_WITH_TIMEOUT(editor->lspClient->initialized, 10000);
        QProcess* server = editor->lspClient->process;
        QVERIFY(server);
        QVERIFY(!blockColours(editor->document()->firstBlock()).isEmpty());

        // The server stops.
        QCOMPARE(::kill(pid_t(server->processId()), SIGKILL), 0);
        // The wait runs the event loop, which QProcess needs to notice that its child has ended.
        QTRY_COMPARE_WITH_TIMEOUT(server->state(), QProcess::NotRunning, 10000);

        const qint64 coloured = editor->colouring->colouredCharacters();
        // The only difference from the first call is that the user chose it, and that is what
        // makes the steps run again.
        editor->setLanguage(python, true);
        QVERIFY(editor->languageChosenByUser);
        QCOMPARE(editor->languageIndex, python);
        // The colours look the same as before, so only the count of coloured characters can show
        // that a new pass took place.
        QVERIFY(editor->colouring->colouredCharacters() > coloured);
        QVERIFY(!blockColours(editor->document()->firstBlock()).isEmpty());
        // The old pointer is only compared and no longer followed, since its process object may be
        // gone after the restart.
        QVERIFY(editor->lspClient->process != server);
        QTRY_VERIFY_WITH_TIMEOUT(editor->lspClient->initialized, 10000);
        QCOMPARE(editor->lspClient->process->state(), QProcess::Running);
    }
};

// The .moc file included next holds moc's output for the test class. It is needed here because a
// class with Q_OBJECT is declared in this source file and not in a header.
CORVALA_TEST_MAIN(TestEditor)
#include "tst_editor.moc"
