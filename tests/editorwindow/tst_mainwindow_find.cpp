// Find (with wrap-around) and replace all in the text editor window.
#include "editing/editor.h"
#include "editorwindow/mainwindow.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"

#include <QFile>
#include <QInputDialog>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using corvala::test::DialogAnswerer;

namespace {

// Answers the next dialog, a text input: notes what it proposed, then types
// `text` and accepts, or cancels when `accept` is false.
void answerText(DialogAnswerer& answerer, const QString& text, QString* proposed = nullptr, bool accept = true)
{
    // The lambda runs only when the dialog shows, after answerText has returned, so it holds its
    // own copy of the text. `proposed` is copied as a bare pointer: the string it points to must
    // outlive the dialog.
    answerer.answerWith([text, proposed, accept](QWidget* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        if (!input) {
            // Closing an unexpected dialog lets the command that opened it return, and the test
            // then fails on its own checks.
            dialog->close();
            return;
        }
        // Read before setTextValue below overwrites the field; a cancelled dialog gets its
        // proposal noted too.
        if (proposed)
            *proposed = input->textValue();
        if (!accept) {
            input->reject();
            return;
        }
        input->setTextValue(text);
        input->accept();
    });
}

} // namespace

// Each test builds its own window, queues its answers first and only then calls the command,
// because findText and replaceText return only after their dialogs have been answered. What
// follows checks the traces left in the window: selection, status bar message, lastSearchText and
// document text.
class TestMainWindowFind : public QObject
{
    Q_OBJECT

private:
    static Editor* editorOf(MainWindow& w) { return w.currentEditor(); }
    static QString status(MainWindow& w) { return w.statusBar()->currentMessage(); }

    // Selects from anchor to position, or just places the caret when the two are equal.
    // textCursor() returns a copy, so nothing moves in the editor until setTextCursor hands it
    // back.
    static void place(Editor* editor, int anchor, int position)
    {
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
    }

private slots:
    // QtTest runs this before every test function and every data row, so settings stored by one
    // window do not reach the next.
    void init() { corvala::test::clearSettings(); }

    // QtTest pairs this table with the test of the same name less "_data"; the names and types of
    // the columns must match the QFETCH lines there.
    void findsForwardAndWrapsAround_data()
    {
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("lastSearch");
        QTest::addColumn<QString>("proposal");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("foundStart");  // -1: not found
        // "Alfa beta ALFA\ngamma alfa": alfa at 0, 10 and 21.
        QTest::newRow("from the cursor") << 1 << 1 << "" << "" << "alfa" << 10;
        QTest::newRow("any case") << 0 << 0 << "" << "" << "GAMMA" << 15;
        // Position 24 lies inside the last alfa (21 to 25), so nothing matches ahead and the
        // search goes on from the top, to 0.
        QTest::newRow("past the last: from the top") << 24 << 24 << "" << "" << "alfa" << 0;
        // The selection wins over the last search: "beta" is proposed although "alfa" was searched
        // before. -2 is turned into the expected start, 5, in the test.
        QTest::newRow("the selection is proposed") << 5 << 9 << "alfa" << "beta" << "beta" << -2;
        QTest::newRow("else the last search") << 3 << 3 << "gamma" << "gamma" << "gamma" << 15;
        QTest::newRow("absent") << 12 << 12 << "" << "" << "delta" << -1;
    }

    void findsForwardAndWrapsAround()
    {
        QFETCH(int, anchor);
        QFETCH(int, position);
        QFETCH(QString, lastSearch);
        QFETCH(QString, proposal);
        QFETCH(QString, answer);
        QFETCH(int, foundStart);

        MainWindow w(nullptr, true);
        w.addDocument(QString(), QStringLiteral("Alfa beta ALFA\ngamma alfa"), false, TextEncoding::Utf8);
        Editor* editor = editorOf(w);
        place(editor, anchor, position);
        // Set directly, as if an earlier search had left it, to see when it is proposed.
        w.lastSearchText = lastSearch;

        DialogAnswerer answerer;
        QString proposed;
        answerText(answerer, answer, &proposed);
        w.findText();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Trova"));
        QCOMPARE(answerer.last().text, QStringLiteral("Testo da cercare:"));
        QCOMPARE(proposed, proposal);
        QCOMPARE(w.lastSearchText, answer);

        const QTextCursor cursor = editor->textCursor();
        if (foundStart == -1) {
            // The "absent" row starts at 12, so a search that finds nothing is expected to leave
            // the cursor at the start of the document, not where it was.
            QCOMPARE(cursor.position(), 0);
            QVERIFY(!cursor.hasSelection());
            QCOMPARE(status(w), QStringLiteral("Testo non trovato"));
            return;
        }
        // The selected "beta" itself is passed: the search starts after it
        // and comes round to it again.
        const int start = foundStart == -2 ? 5 : foundStart;
        QCOMPARE(cursor.selectionStart(), start);
        // For "alfa" found at 10 the selection must run from 10 to 14. The status bar stays empty
        // even when the search has wrapped.
        QCOMPARE(cursor.selectionEnd(), start + int(answer.size()));
        QVERIFY(status(w).isEmpty());
    }

    // A file whose 1 MB line is shown cut: the text at offsets 9,995-10,004
    // straddles the first cut and is found, selected across it; Find again
    // proposes it as the file holds it and, past the only match, comes round
    // to it.
    void findsTextAcrossADisplayCut()
    {
        QByteArray line(1000000, 'a');
        // Ten characters replace ten, so the line keeps its length; "01234" ends the first display
        // piece and "56789" begins the second.
        line.replace(9995, 10, "0123456789");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lunga.txt"));
        {
            // The inner scope closes the file, which flushes its buffer to disk before the window
            // reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(line + "\n"), line.size() + 1);
        }
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        QVERIFY(w.openFile(path));
        Editor* editor = editorOf(w);
        QVERIFY(editor->hasCutLines());
        // Drops whatever was recorded while the file opened, so the final count covers the two
        // searches alone.
        answerer.clear();

        // The first round has neither selection nor last search, so nothing is proposed. The
        // second starts with the match selected: 11 positions in the document, yet the proposal is
        // the 10 characters of the file.
        for (int round = 0; round < 2; ++round) {
            QString proposed;
            answerText(answerer, QStringLiteral("0123456789"), &proposed);
            w.findText();
            QCOMPARE(proposed, round == 0 ? QString() : QStringLiteral("0123456789"));
            const QTextCursor cursor = editor->textCursor();
            QCOMPARE(cursor.selectionStart(), 9995);
            QCOMPARE(cursor.selectionEnd(), 10006);   // the cut is a position of its own
            // Only the not-found message is ruled out, so any other message in the status bar does
            // not matter here.
            QVERIFY(status(w) != QStringLiteral("Testo non trovato"));
        }
        QCOMPARE(answerer.count(), 2);
    }

    void aMatchIsShownHighlighted_data()
    {
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<QString>("needle");
        for (bool wrap : {true, false}) {
            const char* mode = wrap ? "wrapped" : "not wrapped";
            QTest::addRow("%s, deep in a long line", mode) << wrap << "AGO";
            QTest::addRow("%s, after the long line", mode) << wrap << "SUBITO";
            QTest::addRow("%s, near the end", mode) << wrap << "ULTIMA";
        }
    }

    // Found text is scrolled into view and drawn highlighted, wherever it
    // is: inside a line tens of thousands of characters long, or far down a
    // document whose lines are still being laid out.
    void aMatchIsShownHighlighted()
    {
        QFETCH(bool, wrap);
        QFETCH(QString, needle);
        QTemporaryDir dir;
        QString text;
        for (int i = 0; i < 5; ++i)
            text += QStringLiteral("riga breve %1\n").arg(i);
        QString longLine = QStringLiteral("parola lunga ").repeated(3000);
        // The line is 13 * 3000 = 39,000 characters long before this, and the needle goes inside a
        // word of it. Search ignores case, so each needle must also be absent in lower case from
        // the filler text.
        longLine.insert(30000, QStringLiteral("AGO"));
        text += longLine + QStringLiteral("\nSUBITO dopo\n");
        for (int i = 0; i < 4000; ++i)
            text += i == 3990 ? QStringLiteral("riga ULTIMA\n") : QStringLiteral("riga %1\n").arg(i);
        const QString path = corvala::test::writeTestFile(dir, QStringLiteral("lungo.txt"), text.toUtf8());

        MainWindow w(nullptr, true);
        w.resize(1000, 700);
        w.show();
        w.activateWindow();
        // The pixels are compared below with the highlight of the active palette group, which Qt
        // uses only while the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QVERIFY(w.openFile(path));
        Editor* editor = editorOf(w);
        if (!wrap)
            w.wrapAction->trigger();
        // Confirms that a window with cleared settings starts wrapped, which the single trigger
        // above relies on.
        QCOMPARE(editor->lineWrapMode(), wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
        editor->moveCursor(QTextCursor::Start);

        DialogAnswerer answerer;
        answerText(answerer, needle);
        w.findText();
        QCOMPARE(editor->textCursor().selectedText(), needle);
        // The desktop gives the window back its activation once the dialog
        // is gone; the keyboard is back in the document.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTRY_VERIFY(editor->hasFocus());
        QCoreApplication::processEvents();

        // Works on a copy: setPosition without KeepAnchor drops the selection here, while the
        // editor keeps the match selected. cursorRect answers in viewport coordinates.
        QTextCursor start = editor->textCursor();
        start.setPosition(start.selectionStart());
        const QRect place = editor->cursorRect(start);
        QVERIFY2(editor->viewport()->rect().contains(place.center()),
                 qPrintable(QStringLiteral("match at %1,%2").arg(place.x()).arg(place.y())));
        const QImage view = editor->viewport()->grab().toImage();
        // The grabbed image is in device pixels and the rectangle in logical ones: with a ratio of
        // 2, x = 10 is read at pixel 20.
        const qreal ratio = view.devicePixelRatio();
        const QColor highlight = editor->palette().color(QPalette::Active, QPalette::Highlight);
        int highlighted = 0;
        // Samples 11 pixels along the middle of the first characters. Glyph strokes cover some of
        // them, so one pixel of the exact highlight colour is enough.
        for (int x = place.x() + 1; x < place.x() + 12; ++x)
            highlighted += view.pixelColor(int(x * ratio), int(place.center().y() * ratio)) == highlight ? 1 : 0;
        QVERIFY2(highlighted > 0, "the match is not drawn selected");
    }

    void cancellingFindChangesNothing()
    {
        MainWindow w(nullptr, true);
        w.addDocument(QString(), QStringLiteral("uno due"), false, TextEncoding::Utf8);
        // From 2, a search for "uno" would wrap and select 0 to 3, leaving the position at 3; a
        // position still at 2 shows that no search ran.
        place(editorOf(w), 2, 2);
        w.lastSearchText = QStringLiteral("due");
        DialogAnswerer answerer;
        answerText(answerer, QStringLiteral("uno"), nullptr, false);
        w.findText();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(w.lastSearchText, QStringLiteral("due"));
        QCOMPARE(editorOf(w)->textCursor().position(), 2);
        // An empty answer ends the command as well.
        answerText(answerer, QString());
        w.findText();
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(w.lastSearchText, QStringLiteral("due"));
    }

    void replacesAllInOneUndoStep_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("find");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("count");
        // The replacement contains the searched text, so inserted text must not be searched again:
        // three matches, not an endless run.
        QTest::newRow("a by aa") << "aaa" << "a" << "aa" << "aaaaaa" << 3;
        QTest::newRow("deleted") << "x, y, z" << ", " << "" << "xyz" << 2;
        QTest::newRow("none") << "abc" << "q" << "r" << "abc" << 0;
        // The replacement goes in as typed, without taking on the case of the match: "Gatto" and
        // "GATTO" both become "cane".
        QTest::newRow("any case, every line") << "Gatto\ngatto GATTO" << "gatto" << "cane" << "cane\ncane cane" << 3;
    }

    void replacesAllInOneUndoStep()
    {
        QFETCH(QString, text);
        QFETCH(QString, find);
        QFETCH(QString, replacement);
        QFETCH(QString, result);
        QFETCH(int, count);

        MainWindow w(nullptr, true);
        w.addDocument(QString(), text, false, TextEncoding::Utf8);
        Editor* editor = editorOf(w);
        editor->moveCursor(QTextCursor::End);
        // Typing makes an undo step just before the replacement. One undo must later bring back
        // the text with its "!", which shows that all replacements form one step and are not
        // merged with the typing.
        QTest::keyClicks(editor, QStringLiteral("!"));
        w.lastSearchText = QStringLiteral("prima");

        DialogAnswerer answerer;
        QString firstProposal;
        // A value the dialog would not propose, so the comparison with an empty string below also
        // proves that the second dialog wrote its proposal.
        QString secondProposal = QStringLiteral("<none>");
        // The answers are used in the order they are queued, one for each dialog: first the text
        // to find, then its replacement.
        answerText(answerer, find, &firstProposal);
        answerText(answerer, replacement, &secondProposal);
        w.replaceText();
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Sostituisci tutto"));
        QCOMPARE(answerer.seen().at(0).text, QStringLiteral("Testo da cercare:"));
        QCOMPARE(answerer.seen().at(1).title, QStringLiteral("Sostituisci tutto"));
        QCOMPARE(answerer.seen().at(1).text, QStringLiteral("Sostituisci con:"));
        QCOMPARE(firstProposal, QStringLiteral("prima"));
        QCOMPARE(secondProposal, QString());

        QCOMPARE(editor->toPlainText(), result + QStringLiteral("!"));
        QCOMPARE(status(w), QStringLiteral("Occorrenze sostituite: %1").arg(count));
        QCOMPARE(w.lastSearchText, find);
        // The editor's cursor stays after the typed "!".
        QCOMPARE(editor->textCursor().position(), editor->document()->characterCount() - 1);
        // With no replacement the newest undo step is the typed "!", and undoing would remove that
        // instead.
        if (count > 0) {
            editor->undo();
            QCOMPARE(editor->toPlainText(), text + QStringLiteral("!"));
        }
    }

    void cancellingTheReplacementKeepsTheLastSearch()
    {
        MainWindow w(nullptr, true);
        w.addDocument(QString(), QStringLiteral("aaa"), false, TextEncoding::Utf8);
        w.lastSearchText = QStringLiteral("prima");
        DialogAnswerer answerer;
        answerText(answerer, QStringLiteral("a"));
        answerText(answerer, QStringLiteral("b"), nullptr, false);
        w.replaceText();
        QCOMPARE(answerer.count(), 2);
        // The first dialog was accepted with "a", yet the last search is unchanged: replaceText
        // must not store the text until the second dialog is accepted too.
        QCOMPARE(w.lastSearchText, QStringLiteral("prima"));
        QCOMPARE(editorOf(w)->toPlainText(), QStringLiteral("aaa"));
        QVERIFY(!editorOf(w)->document()->isModified());
    }

    void aReadOnlyDocumentIsNotChanged()
    {
        MainWindow w(nullptr, true);
        w.addDocument(QString(), QStringLiteral("aaa"), false, TextEncoding::Utf8);
        w.toggleTabReadOnly(editorOf(w));
        DialogAnswerer answerer;
        answerText(answerer, QStringLiteral("a"));
        answerText(answerer, QStringLiteral("b"));
        w.replaceText();
        // The lock does not suppress the questions: both dialogs still appear, and only the change
        // to the text is held back.
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(editorOf(w)->toPlainText(), QStringLiteral("aaa"));
        QVERIFY(!editorOf(w)->document()->isModified());
        QVERIFY(!status(w).startsWith(QStringLiteral("Replaced")));
    }

    void withoutADocumentNothingIsAsked()
    {
        // No document is added, so there is no editor to search, and no answer is queued because
        // no dialog is expected.
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        w.findText();
        w.replaceText();
        // A dialog would have been answered before the commands returned.
        QCOMPARE(answerer.count(), 0);
    }
};

CORVALA_TEST_MAIN(TestMainWindowFind)
#include "tst_mainwindow_find.moc"
