// Replacing every occurrence of a text in a document, as one undo step, and
// finding text in lines shown cut into display pieces.

#include "editing/displaylines.h"
#include "editorwindow/documentfiles.h"
#include "editorwindow/textsearch.h"
#include "tests/support/testenvironment.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QtTest/QtTest>

namespace {

// A file of three lines, mostly CRLF; the second is 25,000 characters long,
// cut at 10,000 and 20,000, and ends with a lone CR. "Ciao Mondo" (with a
// no-break space) straddles the first cut, "xyz" the second.
QString fileWithALongLine()
{
    QString line(25000, QLatin1Char('.'));
    line.replace(9995, 10, QStringLiteral("Ciao\u00A0Mondo"));
    line.replace(15000, 4, QStringLiteral("solo"));
    line.replace(19998, 3, QStringLiteral("xyz"));
    return QStringLiteral("uno\r\n") + line + QStringLiteral("\rdue\r\n");
}

// Fills the document as the window fills a tab with a file's text: long
// lines cut into display pieces, each line's own ending kept.
LineEnding fillFromFile(QTextDocument* document, const QString& text)
{
    QList<int> cutBlocks;
    document->setPlainText(cutLongLines(text, &cutBlocks));
    markDisplayBreaks(document, cutBlocks);
    return keepLineEndings(document, text);
}

} // namespace

class TestMainWindowFindText : public QObject
{
    Q_OBJECT

private slots:
    // The long line starts at document position 4; each cut before a
    // character moves it one position on.
    void findsAcrossDisplayCuts_data()
    {
        QTest::addColumn<QString>("find");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("start");   // -1: not found
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("found");  // as the file holds it
        QTest::newRow("across the first cut") << "ciao mondo" << 0 << 4 + 9995 << 4 + 10005 + 1
                                              << "Ciao\u00A0Mondo";
        QTest::newRow("across the second cut") << "XYZ" << 0 << 4 + 19998 + 1 << 4 + 20001 + 2 << "xyz";
        QTest::newRow("inside a piece") << "solo" << 0 << 4 + 15000 + 1 << 4 + 15004 + 1 << "solo";
        QTest::newRow("from inside a piece, across a cut") << "xyz" << 4 + 15004 + 1 << 4 + 19998 + 1
                                                           << 4 + 20001 + 2 << "xyz";
        QTest::newRow("from inside the match") << "ciao mondo" << 4 + 9996 << -1 << -1 << "";
        QTest::newRow("from the start of a piece") << "xyz" << 4 + 20000 + 2 << -1 << -1 << "";
        QTest::newRow("a line after the cut one") << "DUE" << 4 << 4 + 25000 + 3 << 4 + 25003 + 3 << "due";
        QTest::newRow("never across a line break") << "...\u2029due" << 0 << -1 << -1 << "";
        QTest::newRow("nor across the line's end") << ".due" << 0 << -1 << -1 << "";
    }

    void findsAcrossDisplayCuts()
    {
        QFETCH(QString, find);
        QFETCH(int, from);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, found);
        QTextDocument document;
        fillFromFile(&document, fileWithALongLine());
        QCOMPARE(document.blockCount(), 6);
        QTextCursor cursor(&document);
        cursor.setPosition(from);
        const QTextCursor match = findInDocument(&document, find, cursor);
        QCOMPARE(match.isNull(), start < 0);
        if (start < 0)
            return;
        QCOMPARE(match.selectionStart(), start);
        QCOMPARE(match.selectionEnd(), end);
        QCOMPARE(selectedLineText(match), found);
    }

    // A selection searches on from its end, in a document with or without
    // cuts alike; a null cursor searches from the start.
    void findsFromTheEndOfTheSelection()
    {
        for (const bool cut : {false, true}) {
            QTextDocument document;
            fillFromFile(&document, cut ? fileWithALongLine() + QStringLiteral("uno due uno")
                                        : QStringLiteral("uno\r\ndue\r\nuno due uno"));
            const QTextCursor first = findInDocument(&document, QStringLiteral("UNO"), QTextCursor());
            QCOMPARE(first.selectionStart(), 0);
            QCOMPARE(first.selectedText(), QStringLiteral("uno"));
            const QTextCursor second = findInDocument(&document, QStringLiteral("uno"), first);
            QCOMPARE(second.selectionStart(), document.characterCount() - 12);
            const QTextCursor third = findInDocument(&document, QStringLiteral("uno"), second);
            QCOMPARE(third.selectionStart(), document.characterCount() - 4);
            QVERIFY(findInDocument(&document, QStringLiteral("uno"), third).isNull());
        }
    }

    // A match across a cut is replaced whole: the file text is the file's
    // with the replacement, the long line keeps its own ending (a lone CR,
    // kept on its last piece, which the last match joins to the one before),
    // and one undo per replacement gives the file back.
    void replacesAcrossDisplayCuts()
    {
        const QString text = fileWithALongLine();
        QTextDocument document;
        const LineEnding convention = fillFromFile(&document, text);
        QCOMPARE(convention, LineEnding::CrLf);
        QCOMPARE(replaceAllInDocument(&document, QStringLiteral("ciao mondo"), QStringLiteral("ciao")), 1);
        QCOMPARE(replaceAllInDocument(&document, QStringLiteral("xyz"), QStringLiteral("<x y z>")), 1);
        QString expected = text;
        expected.replace(QStringLiteral("xyz"), QStringLiteral("<x y z>"));
        expected.replace(QStringLiteral("Ciao\u00A0Mondo"), QStringLiteral("ciao"));
        QCOMPARE(documentFileText(&document, convention), expected);
        document.undo();
        document.undo();
        QCOMPARE(documentFileText(&document, convention), text);
    }

    void replacesEveryOccurrence_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("find");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("result");
        QTest::newRow("replacement holds the text") << "aaa" << "a" << "aa" << 3 << "aaaaaa";
        QTest::newRow("any case") << "Foo foo FOO fOo" << "foo" << "x" << 4 << "x x x x";
        QTest::newRow("empty replacement deletes") << "a-b-c-" << "-" << "" << 3 << "abc";
        QTest::newRow("no occurrence") << "abc" << "z" << "y" << 0 << "abc";
        QTest::newRow("occurrences do not overlap") << "aaaaa" << "aa" << "b" << 2 << "bba";
        QTest::newRow("on every line") << "x=1\nx=2\n\nx" << "x" << "yy" << 3 << "yy=1\nyy=2\n\nyy";
        QTest::newRow("never across a line break") << "ab\nab" << "b\na" << "-" << 0 << "ab\nab";
        QTest::newRow("nor by a block break in the text") << "ab\nab" << "b\u2029a" << "-" << 0 << "ab\nab";
        QTest::newRow("a line separator is in the line") << "a\u2028b" << "a\u2028b" << "c" << 1 << "c";
        QTest::newRow("a space finds a no-break space") << "10\u00A0km" << "0 k" << "0k" << 1 << "10km";
        QTest::newRow("a text longer than the line") << "ab\nabcabc" << "abc" << "" << 2 << "ab\n";
        QTest::newRow("shorter text left behind") << "aab" << "ab" << "a" << 1 << "aa";
    }

    void replacesEveryOccurrence()
    {
        QFETCH(QString, text);
        QFETCH(QString, find);
        QFETCH(QString, replacement);
        QFETCH(int, count);
        QFETCH(QString, result);

        QTextDocument document;
        document.setPlainText(text);
        document.setModified(false);
        QCOMPARE(replaceAllInDocument(&document, find, replacement), count);
        QCOMPARE(document.toPlainText(), result);
        QCOMPARE(document.isModified(), count > 0);
    }

    void oneUndoRestoresTheText()
    {
        QTextDocument document;
        const QString text = QStringLiteral("uno due uno\ntre uno\n");
        document.setPlainText(text);
        QTextCursor typing(&document);
        typing.insertText(QStringLiteral(">"));

        QCOMPARE(replaceAllInDocument(&document, QStringLiteral("uno"), QStringLiteral("1")), 3);
        QCOMPARE(document.toPlainText(), QStringLiteral(">1 due 1\ntre 1\n"));
        document.undo();
        QCOMPARE(document.toPlainText(), QStringLiteral(">") + text);
        document.undo();
        QCOMPARE(document.toPlainText(), text);
        document.redo();
        document.redo();
        QCOMPARE(document.toPlainText(), QStringLiteral(">1 due 1\ntre 1\n"));
    }

    void cursorsKeepTheirPlace()
    {
        // The user's cursor stays in front of the same word and its selection
        // keeps covering the same text.
        QTextDocument document;
        document.setPlainText(QStringLiteral("aa X aa Y aa"));
        QTextCursor cursor(&document);
        cursor.setPosition(3);
        cursor.setPosition(9, QTextCursor::KeepAnchor);  // "X aa Y"
        QCOMPARE(cursor.selectedText(), QStringLiteral("X aa Y"));

        QCOMPARE(replaceAllInDocument(&document, QStringLiteral("aa"), QStringLiteral("bbbb")), 3);
        QCOMPARE(document.toPlainText(), QStringLiteral("bbbb X bbbb Y bbbb"));
        QCOMPARE(cursor.selectedText(), QStringLiteral("X bbbb Y"));
    }

    void keepsTheFormatOfTheReplacedText()
    {
        QTextDocument document;
        QTextCursor cursor(&document);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        cursor.insertText(QStringLiteral("plain "));
        cursor.insertText(QStringLiteral("gatto"), bold);
        cursor.insertText(QStringLiteral(" plain"), QTextCharFormat());

        QCOMPARE(replaceAllInDocument(&document, QStringLiteral("gatto"), QStringLiteral("cane")), 1);
        QTextCursor probe(&document);
        probe.setPosition(8);  // inside "cane"
        QCOMPARE(probe.charFormat().fontWeight(), int(QFont::Bold));
        probe.setPosition(12);  // inside " plain"
        QVERIFY(probe.charFormat().fontWeight() != int(QFont::Bold));
    }

    void anEmptyTextReplacesNothing()
    {
        QTextDocument document;
        document.setPlainText(QStringLiteral("abc"));
        document.setModified(false);
        QCOMPARE(replaceAllInDocument(&document, QString(), QStringLiteral("x")), 0);
        QCOMPARE(document.toPlainText(), QStringLiteral("abc"));
        QVERIFY(!document.isModified());
        QVERIFY(!document.isUndoAvailable());
    }
};

CORVALA_TEST_MAIN(TestMainWindowFindText)
#include "tst_mainwindow_find_text.moc"
