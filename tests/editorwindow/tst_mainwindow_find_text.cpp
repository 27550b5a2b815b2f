// Replacing every occurrence of a text in a document, as one undo step.

#include "editorwindow/textsearch.h"
#include "tests/support/testenvironment.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QtTest/QtTest>

class TestMainWindowFindText : public QObject
{
    Q_OBJECT

private slots:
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
