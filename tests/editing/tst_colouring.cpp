// Syntax colouring in the Editor as a text is shown: the first screen is
// coloured before it is painted, blocks shown after a jump likewise, the
// background slices end with the colours a full pass gives, and an edit
// colours a bounded amount of text, long lines included.
#include "editing/displaylines.h"
#include "editing/documentcolouring.h"
#include "editing/editor.h"
#include "editing/language.h"
#include "editing/languagehighlighter.h"
#include "tests/support/testenvironment.h"

#include <QAbstractTextDocumentLayout>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest/QtTest>

#include <memory>

namespace {

// C with block comments over several lines, strings and numbers.
QString cCode(int lines)
{
    QStringList out;
    for (int i = 0; i < lines; ++i) {
        switch (i % 9) {
        case 0: out << QStringLiteral("/* note %1").arg(i); break;
        case 1: out << QStringLiteral("   still a comment \"x\" */ int a%1 = %1;").arg(i); break;
        case 2: out << QStringLiteral("static int value%1(char *s) { return f(s, 0x1f); }").arg(i); break;
        case 3: out << QStringLiteral("#include <stdio.h>"); break;
        case 4: out << QStringLiteral("    printf(\"%d /* not */ \\n\", x); // end"); break;
        case 5: out << QString(); break;
        case 6: out << QStringLiteral("struct Point%1 { double x, y; };").arg(i); break;
        case 7: out << QStringLiteral("    while (n-- > 0) total += n * 2.5;"); break;
        default: out << QStringLiteral("}"); break;
        }
    }
    return out.join(QLatin1Char('\n'));
}

QString describe(const QList<QTextLayout::FormatRange>& ranges)
{
    QStringList parts;
    for (const QTextLayout::FormatRange& range : ranges)
        parts << QStringLiteral("%1+%2:%3")
                     .arg(range.start)
                     .arg(range.length)
                     .arg(range.format.foreground().color().name());
    return parts.join(QLatin1Char(' '));
}

// Every block's colours, as a highlighter over the whole text gives them.
QStringList fullPass(const QString& text, const QString& language)
{
    QTextDocument document;
    document.documentLayout();
    LanguageHighlighter highlighter(&document);
    // With the language set first, the text is coloured as it comes in, in
    // one change the layout hears of once.
    highlighter.setLanguage(findLanguage(language));
    document.setPlainText(text);
    QStringList colours;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        colours << describe(block.layout()->formats());
    return colours;
}

QStringList coloursOf(const QTextDocument* document)
{
    QStringList colours;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        colours << describe(blockColours(block));
    return colours;
}

} // namespace

class TestColouring : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Editor> editor;

    DocumentColouring* colouring() const { return editor->colouring; }
    QImage shown() const { return editor->viewport()->grab().toImage(); }

    // Opens the text as the editor window does, without running the event
    // loop afterwards.
    void open(const QString& text, const QString& language)
    {
        editor->setPlainText(text);
        editor->setLanguage(findLanguage(language), false);
    }

private slots:
    void init()
    {
        editor = std::make_unique<Editor>();
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPointSize(11);
        editor->setFont(font);
        // No blinking cursor between two pictures of the same screen.
        editor->setCursorWidth(0);
        editor->resize(600, 400);
        editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
    }

    void cleanup() { editor.reset(); }

    // The first screen is painted coloured, before the rest of the text is.
    void firstScreenIsColouredBeforeItIsPainted()
    {
        const QString text = cCode(20000);
        open(text, QStringLiteral("C"));
        const QImage first = shown();
        QVERIFY(!colouring()->finished());
        QVERIFY(blockColours(editor->document()->findBlockByNumber(15000)).isEmpty());
        for (int number = 0; number < 10; ++number) {
            const QTextBlock block = editor->document()->findBlockByNumber(number);
            QVERIFY2(!block.text().contains(QRegularExpression(QStringLiteral("[A-Za-z]")))
                         || !blockColours(block).isEmpty(),
                     qPrintable(QString::number(number)));
        }

        QTRY_VERIFY_WITH_TIMEOUT(colouring()->finished(), 30000);
        QCOMPARE(shown(), first);
    }

    // A jump to the end shows the last blocks coloured at once, with the
    // comment states of everything above them, though the blocks between
    // are not coloured yet.
    void jumpToTheEndShowsColouredBlocks()
    {
        // The text ends inside a comment opened far above.
        const QString text = cCode(20000) + QStringLiteral("\n/* open\nint tail = 1;\nchar *s = \"t\";");
        open(text, QStringLiteral("C"));
        QVERIFY(blockColours(editor->document()->findBlockByNumber(10000)).isEmpty());
        editor->moveCursor(QTextCursor::End);
        const QImage end = shown();
        QVERIFY(editor->verticalScrollBar()->value() > 0);
        const QStringList expected = fullPass(text, QStringLiteral("C"));
        const QTextBlock last = editor->document()->lastBlock();
        QCOMPARE(describe(blockColours(last)), expected.last());

        QTRY_VERIFY_WITH_TIMEOUT(colouring()->finished(), 30000);
        QCOMPARE(shown(), end);
    }

    // The slices finish with the colours of a full pass, also when the text
    // is edited while they run (a comment opened near the top changes the
    // state of every block below it, closed again further down).
    void slicesEndWithTheColoursOfAFullPass_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("position");   // block of the edit; -1: none
        QTest::addColumn<QString>("inserted");
        QTest::newRow("C, no edit") << QStringLiteral("C") << -1 << QString();
        QTest::newRow("C, comment opened") << QStringLiteral("C") << 4 << QStringLiteral("/* ");
        QTest::newRow("C, comment closed") << QStringLiteral("C") << 9 << QStringLiteral(" */");
        QTest::newRow("C, line breaks") << QStringLiteral("C") << 30 << QStringLiteral("a\n/*\nb");
        QTest::newRow("Python") << QStringLiteral("Python") << 12 << QStringLiteral("'''");
    }

    void slicesEndWithTheColoursOfAFullPass()
    {
        QFETCH(QString, language);
        QFETCH(int, position);
        QFETCH(QString, inserted);
        open(cCode(6000), language);
        QVERIFY(!colouring()->finished());
        if (position >= 0) {
            QTextCursor cursor(editor->document()->findBlockByNumber(position));
            cursor.insertText(inserted);
        }
        QTRY_VERIFY_WITH_TIMEOUT(colouring()->finished(), 30000);
        const QStringList expected = fullPass(editor->toPlainText(), language);
        const QStringList actual = coloursOf(editor->document());
        QCOMPARE(actual.size(), expected.size());
        for (int i = 0; i < actual.size(); ++i)
            QVERIFY2(actual.at(i) == expected.at(i),
                     qPrintable(QStringLiteral("block %1: %2 instead of %3")
                                    .arg(i).arg(actual.at(i), expected.at(i))));
    }

    // An edit colours the changed line, not the whole text: a line cut into
    // display lines costs at most a piece or two, a long file one line.
    void anEditColoursABoundedAmount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("bound");
        QTest::newRow("a line of a million characters")
            << QString(1000000, QLatin1Char('x')) << qint64(2 * longLineCharacters + 10);
        QTest::newRow("30000 short lines") << cCode(30000) << qint64(500);
    }

    void anEditColoursABoundedAmount()
    {
        QFETCH(QString, text);
        QFETCH(qint64, bound);
        open(text, QStringLiteral("C"));
        QTRY_VERIFY_WITH_TIMEOUT(colouring()->finished(), 60000);
        const qint64 before = colouring()->colouredCharacters();
        // The end of the text, as a key typed there changes it (the edit goes
        // round the read-only lock of a cut text).
        QTextCursor cursor(editor->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("a"));
        editor->viewport()->repaint();
        QVERIFY(colouring()->colouredCharacters() > before);
        QVERIFY2(colouring()->colouredCharacters() - before <= bound,
                 qPrintable(QString::number(colouring()->colouredCharacters() - before)));
    }
};

CORVALA_TEST_MAIN(TestColouring)
#include "tst_colouring.moc"
