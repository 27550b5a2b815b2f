// What Copy and Cut put on the clipboard: the selection's lines as plain
// text, the file's lines where long ones are shown cut into display lines,
// and rich text only when the selection holds formatting.
#include "editing/displaylines.h"
#include "editing/editor.h"
#include "editing/lineendingmarks.h"

#include "tests/support/testenvironment.h"

#include <QClipboard>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextList>
#include <QTextTable>
#include <QtTest/QtTest>

#include <functional>

namespace {

// Builds a document in the Editor.
using Fill = std::function<void(Editor*)>;

void plain(Editor* editor, const QString& text)
{
    editor->setPlainText(text);
}

// "uno due tre\nquattro" with "due" in bold.
void boldWord(Editor* editor)
{
    editor->setPlainText(QStringLiteral("uno due tre\nquattro"));
    QTextCursor cursor(editor->document());
    cursor.setPosition(4);
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.mergeCharFormat(bold);
}

// The document position of a place in the text without display breaks.
int documentPosition(const QTextDocument* document, int textPosition)
{
    int breaks = 0;
    for (QTextBlock block = document->begin().next(); block.isValid(); block = block.next()) {
        if (block.position() - 1 - breaks >= textPosition)
            break;
        if (continuesLine(block))
            ++breaks;
    }
    return textPosition + breaks;
}

QString longLine(QChar letter, int size)
{
    QString line;
    for (int i = 0; i < size; ++i)
        line += i % 10 == 9 ? QChar(u' ') : QChar(letter.unicode() + i % 7);
    return line;
}

void select(Editor* editor, int from, int to)
{
    QTextCursor cursor(editor->document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
}

// The weight of the first character of `word` in the HTML, as the toolkit
// reads it back.
int weightIn(const QString& html, const QString& word)
{
    QTextDocument document;
    QTextCursor(&document).insertFragment(QTextDocumentFragment::fromHtml(html));
    const int at = document.toPlainText().indexOf(word);
    if (at < 0)
        return -1;
    QTextCursor cursor(&document);
    cursor.setPosition(at + 1);
    return cursor.charFormat().fontWeight();
}

} // namespace

class TestCopiedText : public QObject
{
    Q_OBJECT

private slots:
    void plainUnlessTheSelectionIsFormatted_data()
    {
        QTest::addColumn<Fill>("fill");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("text");   // on the clipboard
        QTest::addColumn<bool>("rich");      // HTML beside it

        const QString lines = QStringLiteral("alfa\tbeta\n10\u00a0km\u2028dopo\n\nfine");
        QTest::newRow("plain text, all of it")
            << Fill([lines](Editor* e) { plain(e, lines); }) << 0 << int(lines.size()) << lines << false;
        // Most of the document is taken from its whole text.
        QTest::newRow("plain text, most of it") << Fill([lines](Editor* e) { plain(e, lines); }) << 6
                                                << int(lines.size()) << lines.mid(6) << false;
        QTest::newRow("plain text, across a line break")
            << Fill([lines](Editor* e) { plain(e, lines); }) << 6 << 17 << QStringLiteral("eta\n10\u00a0km\u2028d")
            << false;
        // The Editor's own marks on the lines are no formatting.
        QTest::newRow("lines that keep their own endings")
            << Fill([](Editor* e) {
                   plain(e, QStringLiteral("a\nb\nc"));
                   setLineEndingMark(e->document()->begin(), e->document()->begin().next(), 1);
               })
            << 0 << 5 << QStringLiteral("a\nb\nc") << false;
        QTest::newRow("bold word selected") << Fill(boldWord) << 2 << 9 << QStringLiteral("o due t") << true;
        QTest::newRow("HTML document, bold word") << Fill([](Editor* e) {
            e->setHtml(QStringLiteral("<p>uno <b>due</b> tre</p>"));
        }) << 4 << 7 << QStringLiteral("due") << true;
        QTest::newRow("bold word outside the selection")
            << Fill(boldWord) << 8 << 16 << QStringLiteral("tre\nquat") << false;
        QTest::newRow("bold text deleted before") << Fill([](Editor* e) {
            boldWord(e);
            QTextCursor cursor(e->document());
            cursor.setPosition(3);
            cursor.setPosition(8, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }) << 0 << 6 << QStringLiteral("unotre") << false;
        QTest::newRow("centred paragraph") << Fill([](Editor* e) {
            plain(e, QStringLiteral("titolo\ntesto"));
            QTextBlockFormat centred;
            centred.setAlignment(Qt::AlignHCenter);
            QTextCursor(e->document()).mergeBlockFormat(centred);
        }) << 0 << 8 << QStringLiteral("titolo\nt") << true;
        QTest::newRow("list") << Fill([](Editor* e) {
            plain(e, QStringLiteral("uno\ndue"));
            QTextCursor(e->document()->lastBlock()).createList(QTextListFormat::ListDisc);
        }) << 2 << 7 << QStringLiteral("o\ndue") << true;
        QTest::newRow("table") << Fill([](Editor* e) {
            plain(e, QStringLiteral("prima"));
            QTextCursor cursor(e->document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertTable(1, 2)->cellAt(0, 1).firstCursorPosition().insertText(QStringLiteral("cella"));
        }) << 0 << 100 << QStringLiteral("prima\n\ncella\n") << true;   // a line a cell
    }

    // Copy puts plain text only where the selection holds no formatting: the
    // characters as the document holds them, a line feed between lines.
    void plainUnlessTheSelectionIsFormatted()
    {
        QFETCH(Fill, fill);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, text);
        QFETCH(bool, rich);
        Editor editor;
        fill(&editor);
        select(&editor, from, qMin(to, editor.document()->characterCount() - 1));
        editor.copy();

        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        QCOMPARE(data->text(), text);
        if (!rich) {
            QCOMPARE(data->formats(), QStringList{QStringLiteral("text/plain")});
            return;
        }
        QVERIFY(data->hasHtml());
        // The HTML carries what the selection shows.
        QTextDocument shown;
        QTextCursor(&shown).insertFragment(QTextDocumentFragment::fromHtml(data->html()));
        QCOMPARE(shown.toPlainText(), QTextDocumentFragment(editor.textCursor()).toPlainText());
        if (QByteArray(QTest::currentDataTag()).contains("bold word"))
            QCOMPARE(weightIn(data->html(), QStringLiteral("due")), int(QFont::Bold));
    }

    void fileLinesOfCutLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");   // in the text, without display breaks
        QTest::addColumn<int>("to");

        const QString text = QStringLiteral("inizio\n") + longLine(u'a', 25000) + QStringLiteral("\ncorta\n")
                             + longLine(u'k', longLineCharacters * 2) + QStringLiteral("\nfine");
        const int second = 7;
        QTest::newRow("all of it") << text << 0 << int(text.size());
        QTest::newRow("across two display breaks") << text << second + 5 << second + 24990;
        QTest::newRow("from inside a display piece to the end") << text << second + 12345 << int(text.size());
        QTest::newRow("from inside a display piece to the next line")
            << text << second + 15000 << second + 25000 + 4;
        QTest::newRow("across one break, nothing else") << text << second + 9999 << second + 10001;
        QTest::newRow("a line cut exactly at its end")
            << text << second + 25000 + 7 << int(text.size());
    }

    // Where long lines are shown cut, Copy gives the file's lines, never the
    // display pieces.
    void fileLinesOfCutLines()
    {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, to);
        Editor editor;
        editor.setPlainText(text);
        QVERIFY(editor.hasCutLines());
        select(&editor, documentPosition(editor.document(), from), documentPosition(editor.document(), to));
        editor.copy();
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        QCOMPARE(data->text(), text.mid(from, to - from));
        QCOMPARE(data->formats(), QStringList{QStringLiteral("text/plain")});
    }

    // A long formatted line pasted in is shown cut: its rich text too holds
    // the line whole.
    void formattedCutLineIsCopiedWhole()
    {
        Editor editor;
        editor.setPlainText(QStringLiteral("prima\n"));
        editor.moveCursor(QTextCursor::End);
        const QString line = longLine(u'm', 23456);
        auto* pasted = new QMimeData;
        pasted->setHtml(QStringLiteral("<p><b>") + line + QStringLiteral("</b></p>"));
        QGuiApplication::clipboard()->setMimeData(pasted);
        editor.paste();
        QVERIFY(editor.hasCutLines());
        QVERIFY(editor.richText);

        editor.selectAll();
        editor.copy();
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        QCOMPARE(data->text(), QStringLiteral("prima\n") + line);
        QVERIFY(data->hasHtml());
        QTextDocument shown;
        QTextCursor(&shown).insertFragment(QTextDocumentFragment::fromHtml(data->html()));
        QCOMPARE(shown.blockCount(), 2);
        QCOMPARE(shown.lastBlock().text(), line);
        QCOMPARE(weightIn(data->html(), line.left(20)), int(QFont::Bold));
    }

    // Cut gives the same text as Copy, and one Undo gives the document back
    // with every line's own ending.
    void cutGivesTheSameAndUndoesWhole()
    {
        Editor editor;
        const QString text = QStringLiteral("uno\ndue\u00a0\ntre\nquattro");
        editor.setPlainText(text);
        setLineEndingMark(editor.document()->findBlockByNumber(1), editor.document()->findBlockByNumber(1), 1);
        select(&editor, 2, 13);
        editor.copy();
        const QString copied = QGuiApplication::clipboard()->text();
        QGuiApplication::clipboard()->clear();
        editor.cut();
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{QStringLiteral("text/plain")});
        QCOMPARE(editor.toPlainText(), QStringLiteral("unquattro"));
        editor.undo();
        QCOMPARE(editor.document()->toRawText(), QString(text).replace(u'\n', QChar::ParagraphSeparator));
        QCOMPARE(lineEndingMark(editor.document()->findBlockByNumber(1)), QVariant(1));
        QVERIFY(!lineEndingMark(editor.document()->findBlockByNumber(0)).isValid());
    }
};

CORVALA_TEST_MAIN(TestCopiedText)
#include "tst_copiedtext.moc"
