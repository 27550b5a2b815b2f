// Lines longer than a display line pasted into an editable document: they
// are cut as opening a file cuts them, in the same edit as the paste, and
// the document then behaves as if the text had been opened (read-only, the
// file text whole); undoing the paste gives the document back as it was.
#include "editing/displaylines.h"
#include "editing/editor.h"

#include "tests/support/testenvironment.h"

#include <QClipboard>
#include <QMainWindow>
#include <QMimeData>
#include <QStatusBar>
#include <QTextBlock>
#include <QtTest/QtTest>

#include <memory>

namespace {

QString letters(qsizetype size)
{
    const QString unit = QStringLiteral("abcdefghij klmnopqrstuvwxyz0123456789_{\"k\":[1,2]},");
    QString out;
    out.reserve(size);
    while (out.size() < size)
        out += unit;
    out.truncate(size);
    return out;
}

QStringList blockTexts(const QTextDocument* document)
{
    QStringList texts;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        texts << block.text();
    return texts;
}

QList<bool> continuations(const QTextDocument* document)
{
    QList<bool> marks;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        marks << continuesLine(block);
    return marks;
}

} // namespace

class TestPastedLines : public QObject
{
    Q_OBJECT

private:
    QMainWindow window;   // the status bar the Editor speaks to
    Editor* editor = nullptr;

private slots:
    void init()
    {
        editor = new Editor(&window);
        window.setCentralWidget(editor);
        window.statusBar();
        window.resize(700, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    void cleanup()
    {
        delete editor;
        editor = nullptr;
        window.statusBar()->clearMessage();
    }

    void pastedLineIsCutAsAnOpenedOne_data()
    {
        QTest::addColumn<QString>("before");      // the document before the paste
        QTest::addColumn<int>("from");            // selection the paste replaces
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<bool>("html");           // pasted as HTML (from a web page)
        QTest::addColumn<bool>("cut");

        const QString lines = QStringLiteral("first line\nsecond line\nthird");
        QTest::newRow("into an empty document") << QString() << 0 << 0 << letters(25000) << false << true;
        QTest::newRow("at the start of a line") << lines << 11 << 11 << letters(25000) << false << true;
        QTest::newRow("in the middle of a line") << lines << 14 << 14 << letters(30001) << false << true;
        QTest::newRow("at the end of the text") << lines << 28 << 28 << letters(12000) << false << true;
        // The line it lands in is what grows too long.
        QTest::newRow("text before and after make it long")
            << QStringLiteral("x").repeated(6000) << 3000 << 3000 << letters(6000) << false << true;
        QTest::newRow("over a selection") << lines << 2 << 20 << letters(25000) << false << true;
        QTest::newRow("lines of a paste, one long")
            << lines << 11 << 11
            << QStringLiteral("short\r\n") + letters(21000) + QStringLiteral("\nend\n") << false << true;
        // A four-byte character across the place of the cut.
        QTest::newRow("pair across the cut")
            << QString() << 0 << 0
            << QString(longLineCharacters - 1, QLatin1Char('a')) + QStringLiteral("\U0001F600")
                   + QString(500, QLatin1Char('b'))
            << false << true;
        QTest::newRow("from a web page") << lines << 11 << 11 << letters(25000) << true << true;
        QTest::newRow("exactly the limit") << lines << 11 << 11 << letters(longLineCharacters - 11) << false
                                           << false;
    }

    // The document holds the pieces opening the same text gives, the file
    // text is whole, and the document is read-only with the cut-lines
    // message; one undo gives the document back, editable, and a redo cuts
    // again.
    void pastedLineIsCutAsAnOpenedOne()
    {
        QFETCH(QString, before);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, pasted);
        QFETCH(bool, html);
        QFETCH(bool, cut);
        editor->setPlainText(before);
        QTextCursor cursor(editor->document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);

        auto* data = new QMimeData;
        if (html)
            data->setHtml(QStringLiteral("<p>") + pasted + QStringLiteral("</p>"));
        else
            data->setText(pasted);
        QApplication::clipboard()->setMimeData(data);
        editor->paste();
        QCoreApplication::processEvents();

        // What the file holds after the paste, line breaks as the document
        // keeps them.
        QString expected = before;
        QString inserted = pasted;
        inserted.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        expected.replace(from, to - from, inserted);
        QCOMPARE(rawTextWithoutDisplayBreaks(editor->document()).replace(QChar::ParagraphSeparator, u'\n'),
                 expected);
        QCOMPARE(editor->hasCutLines(), cut);
        QCOMPARE(editor->isReadOnly(), cut);
        QCOMPARE(editor->hasCutLinesFromPaste(), cut);
        if (cut) {
            QVERIFY2(window.statusBar()->currentMessage().contains(QString::number(longLineCharacters)),
                     qPrintable(window.statusBar()->currentMessage()));
        }

        // As opened: the same pieces, the same marks.
        Editor opened;
        opened.setPlainText(expected);
        QCOMPARE(blockTexts(editor->document()), blockTexts(opened.document()));
        QCOMPARE(continuations(editor->document()), continuations(opened.document()));
        for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next())
            QVERIFY(block.text().isEmpty() || !block.text().back().isHighSurrogate());

        if (cut) {
            // Typing goes nowhere in the cut document.
            QTest::keyClicks(editor, QStringLiteral("zz"));
            QCOMPARE(rawTextWithoutDisplayBreaks(editor->document())
                         .replace(QChar::ParagraphSeparator, u'\n'),
                     expected);
        }

        editor->undo();
        QCOMPARE(editor->toPlainText(), before);
        QVERIFY(!editor->hasCutLines());
        QVERIFY(!editor->isReadOnly());
        QVERIFY(!hasDisplayBreaks(editor->document()));
        editor->redo();
        QCOMPARE(editor->hasCutLines(), cut);
        QCOMPARE(editor->isReadOnly(), cut);
        QCOMPARE(blockTexts(editor->document()), blockTexts(opened.document()));
    }

    // A paste that brings nothing leaves the line it was made in as it was
    // shown.
    void emptyPasteLeavesTheLineShown()
    {
        editor->setPlainText(QStringLiteral("first line\nsecond line\nthird"));
        editor->setCursorWidth(0);
        QTextCursor cursor(editor->document()->findBlockByNumber(1));
        cursor.movePosition(QTextCursor::EndOfBlock);
        editor->setTextCursor(cursor);
        QCoreApplication::processEvents();
        const QImage before = editor->viewport()->grab().toImage();
        QApplication::clipboard()->setText(QString());
        editor->paste();
        QCoreApplication::processEvents();
        QCOMPARE(editor->toPlainText(), QStringLiteral("first line\nsecond line\nthird"));
        QVERIFY(editor->document()->findBlockByNumber(1).layout()->lineCount() > 0);
        QCOMPARE(editor->viewport()->grab().toImage(), before);
    }
};

CORVALA_TEST_MAIN(TestPastedLines)
#include "tst_pastedlines.moc"
