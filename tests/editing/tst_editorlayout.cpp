#include "editing/editor.h"
#include "editing/editorlayout.h"

#include "editing/documentcolouring.h"
#include "editing/language.h"

#include "tests/support/testenvironment.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QInputMethodEvent>
#include <QPdfWriter>
#include <QScrollBar>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextTable>

#include <memory>

namespace {

bool ownLayout(const Editor& editor)
{
    return dynamic_cast<EditorDocumentLayout*>(editor.document()->documentLayout()) != nullptr;
}

// Lines that wrap, tabs, empty lines, text beyond Latin, a line separator
// inside a block, and long words.
QString sampleText()
{
    QStringList lines;
    for (int i = 0; i < 120; ++i) {
        switch (i % 8) {
        case 0: lines << QStringLiteral("int value%1 = compute(%1, \"text\");").arg(i); break;
        case 1: lines << QString(); break;
        case 2: lines << QStringLiteral("\tif (a)\t{ return b; }\t// tabs"); break;
        case 3:
            lines << QStringLiteral("word ").repeated(40) + QStringLiteral("end%1").arg(i);
            break;
        case 4: lines << QStringLiteral("città über naïve Ωμέγα 日本語 ") + QString::number(i); break;
        case 5:
            lines << QStringLiteral("first part") + QChar(QChar::LineSeparator)
                         + QStringLiteral("second part");
            break;
        case 6: lines << QString(250, QLatin1Char('x')); break;
        default: lines << QStringLiteral("    return total; /* note */"); break;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// The Editor's own document layout against the toolkit's: the same
// geometry, the same pixels, the same cursor movement, and the toolkit's
// layout wherever the text holds what the own layout does not draw.
class TestEditorLayout : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Editor> own;
    std::unique_ptr<Editor> toolkit;

    // Both editors with `text`; the second on the toolkit's layout.
    void setBoth(const QString& text, int language = -1)
    {
        for (Editor* editor : {own.get(), toolkit.get()}) {
            editor->setPlainText(text);
            editor->setLanguage(language, false);
        }
        // A new language lays the recoloured blocks out again in steps.
        QTRY_COMPARE(static_cast<EditorDocumentLayout*>(own->document()->documentLayout())->laidOutBlocks(),
                     own->document()->blockCount());
        toolkit->document()->setDocumentLayout(nullptr);
        toolkit->document()->documentLayout();
        QCoreApplication::processEvents();
        QVERIFY(ownLayout(*own));
        QVERIFY(!ownLayout(*toolkit));
    }

    void editBoth(int position, int removed, const QString& inserted)
    {
        for (Editor* editor : {own.get(), toolkit.get()}) {
            QTextCursor cursor(editor->document());
            cursor.setPosition(position);
            cursor.setPosition(position + removed, QTextCursor::KeepAnchor);
            cursor.insertText(inserted);
        }
        QCoreApplication::processEvents();
    }

    void compareGeometry()
    {
        QTextDocument* a = own->document();
        QTextDocument* b = toolkit->document();
        QCOMPARE(a->blockCount(), b->blockCount());
        // The toolkit's layout may still be going on in steps: finish it.
        b->documentLayout()->blockBoundingRect(b->lastBlock());
        for (QTextBlock block = a->begin(); block.isValid(); block = block.next()) {
            const QRectF mine = a->documentLayout()->blockBoundingRect(block);
            const QRectF theirs =
                b->documentLayout()->blockBoundingRect(b->findBlockByNumber(block.blockNumber()));
            QVERIFY2(mine.top() == theirs.top() && mine.height() == theirs.height(),
                     qPrintable(QStringLiteral("block %1: %2+%3 instead of %4+%5")
                                    .arg(block.blockNumber())
                                    .arg(mine.top()).arg(mine.height())
                                    .arg(theirs.top()).arg(theirs.height())));
        }
        QCOMPARE(a->documentLayout()->documentSize().height(),
                 b->documentLayout()->documentSize().height());
        QCoreApplication::processEvents();
        QCOMPARE(own->horizontalScrollBar()->maximum(), toolkit->horizontalScrollBar()->maximum());
        QCOMPARE(own->verticalScrollBar()->maximum(), toolkit->verticalScrollBar()->maximum());
        for (QTextBlock block = a->begin(); block.isValid(); block = block.next()) {
            const QRectF mine = a->documentLayout()->blockBoundingRect(block);
            const QRectF theirs =
                b->documentLayout()->blockBoundingRect(b->findBlockByNumber(block.blockNumber()));
            QCOMPARE(mine.top(), theirs.top());
            QCOMPARE(mine.height(), theirs.height());
            QCOMPARE(mine.left(), theirs.left());
        }
        for (int position = 0; position < a->characterCount(); position += 37) {
            QTextCursor ca(a);
            ca.setPosition(position);
            QTextCursor cb(b);
            cb.setPosition(position);
            QCOMPARE(own->cursorRect(ca), toolkit->cursorRect(cb));
        }
    }

    QImage viewportImage(Editor& editor)
    {
        return editor.viewport()->grab().toImage();
    }

    // Gives the editor the focus with the text cursor at `position`.
    void focusAt(Editor& editor, int position)
    {
        editor.activateWindow();
        editor.setFocus();
        QTRY_VERIFY(editor.hasFocus());
        QTextCursor cursor(editor.document());
        cursor.setPosition(position);
        editor.setTextCursor(cursor);
    }

private slots:
    void init()
    {
        QApplication::setCursorFlashTime(0);
        own = std::make_unique<Editor>();
        toolkit = std::make_unique<Editor>();
        for (Editor* editor : {own.get(), toolkit.get()}) {
            editor->resize(520, 400);
            editor->show();
            QVERIFY(QTest::qWaitForWindowExposed(editor));
        }
    }

    void cleanup()
    {
        own.reset();
        toolkit.reset();
    }

    void geometryMatchesTheToolkit_data()
    {
        QTest::addColumn<QTextEdit::LineWrapMode>("wrap");
        QTest::newRow("wrapped at the widget") << QTextEdit::WidgetWidth;
        QTest::newRow("no wrapping") << QTextEdit::NoWrap;
    }

    // Block places and sizes, the document size and cursor rectangles, also
    // after edits in the middle that add, join and remove lines.
    void geometryMatchesTheToolkit()
    {
        QFETCH(QTextEdit::LineWrapMode, wrap);
        own->setLineWrapMode(wrap);
        toolkit->setLineWrapMode(wrap);
        setBoth(sampleText(), findLanguage(QStringLiteral("C++")));
        compareGeometry();
        if (wrap == QTextEdit::NoWrap) {
            QCOMPARE(own->horizontalScrollBar()->maximum() > 0, true);
            QCOMPARE(own->document()->documentLayout()->documentSize().width() > 1000, true);
        }

        editBoth(300, 0, QStringLiteral("new line\nand another\n\n"));
        compareGeometry();
        editBoth(500, 200, QString());
        compareGeometry();
        // A line grows past all others, then goes: the document widens and
        // narrows again with it.
        const int line = int(own->toPlainText().indexOf(QString(250, QLatin1Char('x'))));
        editBoth(line, 250, QString(500, QLatin1Char('y')));
        compareGeometry();
        editBoth(line, 500, QStringLiteral("short"));
        compareGeometry();
        editBoth(40, 0, QStringLiteral("word ").repeated(60));
        compareGeometry();
        // A new width lays every block out again.
        own->resize(380, 400);
        toolkit->resize(380, 400);
        QCoreApplication::processEvents();
        compareGeometry();
    }

    // Hit testing: a click anywhere puts the cursor where the toolkit's
    // layout puts it; so do the arrow, page and line keys.
    void hitsAndCursorMovesMatchTheToolkit()
    {
        setBoth(sampleText());
        compareGeometry();
        own->verticalScrollBar()->setValue(own->verticalScrollBar()->maximum());
        toolkit->verticalScrollBar()->setValue(toolkit->verticalScrollBar()->maximum());
        QCOMPARE(own->verticalScrollBar()->value(), toolkit->verticalScrollBar()->value());
        for (int y : {380, 395, 405}) {
            for (int x : {-5, 30, 400}) {
                const int mine = own->cursorForPosition(QPoint(x, y)).position();
                const int theirs = toolkit->cursorForPosition(QPoint(x, y)).position();
                QVERIFY2(mine == theirs, qPrintable(QStringLiteral("at %1,%2: %3 instead of %4")
                                                        .arg(x).arg(y).arg(mine).arg(theirs)));
            }
        }
        own->verticalScrollBar()->setValue(0);
        toolkit->verticalScrollBar()->setValue(0);
        for (int y = -3; y < 420; y += 23) {
            for (int x = -5; x < 540; x += 61) {
                const int mine = own->cursorForPosition(QPoint(x, y)).position();
                const int theirs = toolkit->cursorForPosition(QPoint(x, y)).position();
                QVERIFY2(mine == theirs, qPrintable(QStringLiteral("at %1,%2: %3 instead of %4")
                                                        .arg(x).arg(y).arg(mine).arg(theirs)));
            }
        }
        const QList<int> keys = {Qt::Key_Down, Qt::Key_Down,  Qt::Key_End,      Qt::Key_Down,
                                 Qt::Key_Down, Qt::Key_Up,    Qt::Key_PageDown, Qt::Key_PageDown,
                                 Qt::Key_Down, Qt::Key_Right, Qt::Key_Up,       Qt::Key_PageUp,
                                 Qt::Key_Down, Qt::Key_Home,  Qt::Key_Down};
        for (int key : keys) {
            QTest::keyClick(own.get(), Qt::Key(key));
            QTest::keyClick(toolkit.get(), Qt::Key(key));
            QCOMPARE(own->textCursor().position(), toolkit->textCursor().position());
            QCOMPARE(own->verticalScrollBar()->value(), toolkit->verticalScrollBar()->value());
        }
        QTest::keyClick(own.get(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(toolkit.get(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(own->textCursor().position(), toolkit->textCursor().position());
        QCOMPARE(own->verticalScrollBar()->value(), toolkit->verticalScrollBar()->value());
        QCOMPARE(own->verticalScrollBar()->maximum(), toolkit->verticalScrollBar()->maximum());
    }

    void pixelsMatchTheToolkit_data()
    {
        QTest::addColumn<int>("scroll");
        QTest::addColumn<int>("selectionStart");
        QTest::addColumn<int>("selectionEnd");
        QTest::addColumn<bool>("coloured");
        for (const bool coloured : {false, true}) {
            const char* language = coloured ? ", C++" : ", plain";
            QTest::addRow("top, cursor only%s", language) << 0 << 30 << 30 << coloured;
            QTest::addRow("selection over a wrapped line%s", language) << 0 << 150 << 420 << coloured;
            QTest::addRow("scrolled, selection across blocks%s", language) << 700 << 1500 << 2600 << coloured;
        }
    }

    // The same pixels: colours, selection, the current-line band (a
    // full-width selection) and a find highlight.
    void pixelsMatchTheToolkit()
    {
        QFETCH(int, scroll);
        QFETCH(int, selectionStart);
        QFETCH(int, selectionEnd);
        QFETCH(bool, coloured);
        setBoth(sampleText(), coloured ? findLanguage(QStringLiteral("C++")) : -1);
        for (Editor* editor : {own.get(), toolkit.get()}) {
            QTextCursor cursor(editor->document());
            cursor.setPosition(selectionStart);
            cursor.setPosition(selectionEnd, QTextCursor::KeepAnchor);
            editor->setTextCursor(cursor);
            QList<QTextEdit::ExtraSelection> extra = editor->extraSelections();
            QTextEdit::ExtraSelection found;
            found.cursor = QTextCursor(editor->document());
            found.cursor.setPosition(selectionStart + 45);
            found.cursor.setPosition(selectionStart + 52, QTextCursor::KeepAnchor);
            found.format.setBackground(Qt::yellow);
            extra.append(found);
            editor->setExtraSelections(extra);
            editor->verticalScrollBar()->setValue(scroll);
        }
        QCoreApplication::processEvents();
        QCOMPARE(own->verticalScrollBar()->value(), toolkit->verticalScrollBar()->value());
        const QImage mine = viewportImage(*own);
        const QImage theirs = viewportImage(*toolkit);
        QCOMPARE(mine.size(), theirs.size());
        // The toolkit's layout shapes coloured text in one run per colour,
        // the own layout only where the font changes, and a wrapped line's
        // natural width (where a selection that runs on past it ends) may
        // come out a pixel apart: such pixels, one plain fill (page,
        // selection, current line, find highlight) against another, are the
        // only difference allowed, and only with colours. Every pixel of
        // text is the same.
        QSet<QRgb> fills = {own->palette().color(QPalette::Highlight).rgb(),
                            own->palette().color(QPalette::Base).rgb()};
        for (const QTextEdit::ExtraSelection& extra : own->extraSelections())
            fills.insert(extra.format.background().color().rgb());
        int apart = 0;
        for (int y = 0; y < mine.height(); ++y) {
            for (int x = 0; x < mine.width(); ++x) {
                const QRgb a = mine.pixel(x, y);
                const QRgb b = theirs.pixel(x, y);
                if (a == b)
                    continue;
                if (!coloured || !fills.contains(a) || !fills.contains(b))
                    ++apart;
            }
        }
        if (apart > 0) {
            mine.save(QDir::temp().filePath(QStringLiteral("editorlayout-own.png")));
            theirs.save(QDir::temp().filePath(QStringLiteral("editorlayout-toolkit.png")));
            QFAIL(qPrintable(QStringLiteral("%1 pixels differ (pictures saved in the temporary folder)").arg(apart)));
        }
    }

    // The text cursor is drawn where the toolkit draws it.
    void cursorIsDrawnLikeTheToolkit()
    {
        setBoth(sampleText());
        QImage pictures[2];
        int index = 0;
        for (Editor* editor : {own.get(), toolkit.get()}) {
            focusAt(*editor, 64);
            QCoreApplication::processEvents();
            pictures[index++] = viewportImage(*editor);
        }
        QCOMPARE(pictures[0], pictures[1]);
        // Something was drawn at the cursor: the picture differs from the
        // one without focus.
        toolkit->setFocus();
        QTRY_VERIFY(!own->hasFocus());
        QVERIFY(viewportImage(*own) != pictures[0]);
    }

    // Text being composed by an input method is shown in the line, with the
    // cursor inside it, and committed as typed text.
    void inputMethodComposition()
    {
        setBoth(QStringLiteral("abc def\nsecond line"));
        QImage pictures[2];
        int index = 0;
        for (Editor* editor : {own.get(), toolkit.get()}) {
            focusAt(*editor, 4);
            QList<QInputMethodEvent::Attribute> attributes;
            attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 2, 1);
            QInputMethodEvent compose(QStringLiteral("xyz"), attributes);
            QApplication::sendEvent(editor, &compose);
            QCoreApplication::processEvents();
            pictures[index++] = viewportImage(*editor);
            QCOMPARE(editor->toPlainText(), QStringLiteral("abc def\nsecond line"));
        }
        QCOMPARE(pictures[0], pictures[1]);
        QCOMPARE(own->inputMethodQuery(Qt::ImCursorRectangle),
                 toolkit->inputMethodQuery(Qt::ImCursorRectangle));
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("xyz"));
        QApplication::sendEvent(own.get(), &commit);
        QCOMPARE(own->toPlainText(), QStringLiteral("abc xyzdef\nsecond line"));
    }

    // A table, a list or an image goes to the toolkit's layout; plain text
    // that replaces it comes back to the own one.
    void richContentUsesTheToolkitLayout_data()
    {
        QTest::addColumn<QString>("html");
        QTest::newRow("table") << "<table border=1><tr><td>a</td><td>b</td></tr></table>";
        QTest::newRow("list") << "<ul><li>one</li><li>two</li></ul>";
        QTest::newRow("spaced paragraph") << "<p>a</p><p style='margin-top:20px'>spaced</p>";
        QTest::newRow("centred paragraph") << "<p>a</p><p align=center>middle</p>";
        QTest::newRow("image") << "<img src='data:image/png;base64,' width=20 height=20>";
    }

    void richContentUsesTheToolkitLayout()
    {
        own->setPlainText(QStringLiteral("plain\ntext"));
        QCoreApplication::processEvents();
        QVERIFY(ownLayout(*own));
        QFETCH(QString, html);
        own->moveCursor(QTextCursor::End);
        own->insertHtml(html);
        QTRY_VERIFY(!ownLayout(*own));
        QVERIFY(own->document()->documentLayout()->documentSize().height() > 0);
        QVERIFY(own->document()->documentLayout()->blockBoundingRect(
                    own->document()->lastBlock()).height() > 0);
        // The gutter follows the new layout's size changes.
        own->setPlainText(QStringLiteral("plain again\n").repeated(50));
        QTRY_VERIFY(ownLayout(*own));
        QVERIFY(own->verticalScrollBar()->maximum() > 0);
    }

    // Character formats (bold, a larger size) are laid out and drawn as the
    // toolkit does.
    void characterFormats()
    {
        setBoth(sampleText());
        for (Editor* editor : {own.get(), toolkit.get()}) {
            QTextCursor cursor(editor->document());
            cursor.setPosition(20);
            cursor.setPosition(90, QTextCursor::KeepAnchor);
            QTextCharFormat format;
            format.setFontWeight(QFont::Bold);
            format.setFontPointSize(20);
            cursor.mergeCharFormat(format);
        }
        QCoreApplication::processEvents();
        QVERIFY(ownLayout(*own));
        // The toolkit's layout, changed this way, leaves the blocks after its
        // visible part without lines and reports them as laid out (a fault
        // of the toolkit): the reference is laid out afresh.
        toolkit->document()->setPageSize(toolkit->document()->pageSize());
        compareGeometry();
        QCOMPARE(viewportImage(*own), viewportImage(*toolkit));
    }

    // Printing works on a copy of the document with the toolkit's layout;
    // the Editor's document prints all its pages.
    void printing()
    {
        own->setPlainText(QStringLiteral("line of text to print\n").repeated(300));
        QCoreApplication::processEvents();
        QVERIFY(ownLayout(*own));
        QBuffer pdf;
        pdf.open(QIODevice::WriteOnly);
        QPdfWriter writer(&pdf);
        own->document()->print(&writer);
        QVERIFY(pdf.data().startsWith("%PDF"));
        QVERIFY(pdf.data().count("/Type /Page\n") + pdf.data().count("/Type /Page\r")
                    + pdf.data().count("/Type /Page ")
                > 3);
        QVERIFY(ownLayout(*own));
    }

    // Replacing the whole text of a shown Editor asks for the geometry of the
    // new last block before the layout has heard of the change (the cursor
    // moves inside the change): that must be answered, not read past the
    // layout's lists.
    void newTextWhileShown()
    {
        own->setPlainText(QStringLiteral("a"));
        QCoreApplication::processEvents();
        own->setPlainText(QStringLiteral("line\n").repeated(200000));
        QCoreApplication::processEvents();
        QTextDocument* document = own->document();
        const QRectF last = document->documentLayout()->blockBoundingRect(document->lastBlock());
        QVERIFY(last.top() > 200000 * 5);
        QCOMPARE(document->documentLayout()->documentSize().height(),
                 last.bottom() + document->documentMargin());
        own->setPlainText(QStringLiteral("short"));
        QCoreApplication::processEvents();
        QVERIFY(document->documentLayout()->documentSize().height() < 100);
    }

    // A keystroke lays out the changed block only: the blocks below keep
    // their lines and only their places move.
    void keystrokeLaysOutOnlyTheChangedBlock()
    {
        own->setPlainText(QStringLiteral("some code here\n").repeated(2000));
        QTRY_COMPARE(static_cast<EditorDocumentLayout*>(own->document()->documentLayout())
                         ->laidOutBlocks(),
                     own->document()->blockCount());
        QTextBlock below = own->document()->findBlockByNumber(1500);
        const QTextLine before = below.layout()->lineAt(0);
        const qreal top = own->document()->documentLayout()->blockBoundingRect(below).top();
        QTextCursor cursor(own->document()->findBlockByNumber(10));
        cursor.insertText(QStringLiteral("word ").repeated(300));   // wraps: the block grows
        QVERIFY(below.layout()->lineCount() == 1);
        QCOMPARE(below.layout()->lineAt(0).naturalTextWidth(), before.naturalTextWidth());
        QVERIFY(own->document()->documentLayout()->blockBoundingRect(below).top() > top);
        cursor.insertText(QStringLiteral("\n"));
        QCOMPARE(own->document()->documentLayout()->blockBoundingRect(
                     own->document()->findBlockByNumber(1501)).top(),
                 own->document()->documentLayout()->blockBoundingRect(below).top());
    }

    // A text too long to lay out whole: Ctrl+End lays out the end and a
    // screen above it, not the blocks on the way; the places on that screen
    // are exact, and what was never shown stays without lines.
    void ctrlEndLaysOutOnlyTheEnd()
    {
        auto* layout = static_cast<EditorDocumentLayout*>(own->document()->documentLayout());
        layout->steppedBlockLimit = 1000;
        QStringList lines;
        for (int i = 0; i < 20000; ++i)
            lines << (i % 7 == 3 ? QStringLiteral("word ").repeated(30) + QString::number(i)
                                 : QStringLiteral("line %1").arg(i));
        own->setPlainText(lines.join(QLatin1Char('\n')));
        focusAt(*own, 0);
        QCoreApplication::processEvents();

        QTest::keyClick(own.get(), Qt::Key_End, Qt::ControlModifier);
        QTextDocument* document = own->document();
        QCOMPARE(own->textCursor().position(), document->characterCount() - 1);
        QVERIFY(own->viewport()->rect().contains(own->cursorRect().center()));
        QVERIFY2(layout->laidOutBlocks() < 100, qPrintable(QString::number(layout->laidOutBlocks())));
        corvala::test::waitPast(50);
        for (int number : {200, 5000, 10000, 15000})
            QCOMPARE(document->findBlockByNumber(number).layout()->lineCount(), 0);
        QVERIFY(document->lastBlock().layout()->lineCount() > 0);

        // The screen at the end is laid out in exact places: each block on
        // it starts where the one above ends, as the toolkit lays them out.
        const QTextBlock last = document->lastBlock();
        QCOMPARE(layout->documentSize().height(),
                 layout->blockBoundingRect(last).bottom() + document->documentMargin());
        const int top = own->cursorForPosition(QPoint(0, 0)).block().blockNumber();
        QVERIFY(top > 19900);
        for (QTextBlock block = document->findBlockByNumber(top); block != last; block = block.next()) {
            QVERIFY(block.layout()->lineCount() > 0);
            QCOMPARE(layout->blockBoundingRect(block).bottom(),
                     layout->blockBoundingRect(block.next()).top());
            QCOMPARE(layout->blockBoundingRect(block).height(),
                     block.layout()->lineCount() * block.layout()->lineAt(0).height());
        }
    }

    // Blocks above the view that get their real heights (laid out in steps,
    // or shown as the view moves up) leave the text on screen in its place:
    // the view follows it.
    void viewKeepsItsTextWhileBlocksAboveAreLaidOut()
    {
        // Wrapped lines whose estimated heights are not their real ones.
        QStringList lines;
        for (int i = 0; i < 4000; ++i)
            lines << (i % 5 == 1 ? QStringLiteral("many words ").repeated(20 + i % 13)
                                 : QStringLiteral("x = %1;").arg(i));
        own->setPlainText(lines.join(QLatin1Char('\n')));
        QScrollBar* bar = own->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum() / 2);
        const int scroll = bar->value();
        const int position = own->cursorForPosition(QPoint(30, 100)).position();
        auto placeOf = [this](int at) {
            QTextCursor cursor(own->document());
            cursor.setPosition(at);
            return own->cursorRect(cursor).top();
        };
        const int top = placeOf(position);
        auto* layout = static_cast<EditorDocumentLayout*>(own->document()->documentLayout());
        QVERIFY(layout->laidOutBlocks() < own->document()->blockCount());
        QTRY_COMPARE(layout->laidOutBlocks(), own->document()->blockCount());
        QVERIFY(bar->value() != scroll);   // the blocks above did change height
        QCOMPARE(placeOf(position), top);

        // Shown from the middle of a long text laid out only as it is shown,
        // then scrolled up a step at a time: the text moves down a step.
        layout->steppedBlockLimit = 1000;
        own->setPlainText(lines.join(QLatin1Char('\n')));
        // A long text is laid out from the next turn of the event loop.
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum() / 2);
        for (int step = 0; step < 40; ++step) {
            const int at = own->cursorForPosition(QPoint(30, 100)).position();
            const int before = placeOf(at);
            bar->setValue(bar->value() - bar->singleStep());
            QCoreApplication::processEvents();
            QVERIFY2(placeOf(at) == before + bar->singleStep(),
                     qPrintable(QStringLiteral("step %1: %2 instead of %3")
                                    .arg(step).arg(placeOf(at)).arg(before + bar->singleStep())));
        }
    }

    // A line with more colours than can be drawn over its text one by one
    // (minified JSON) has them in its text layout, and looks as the
    // toolkit's layout draws it.
    void manyColoursGoToTheTextLayout()
    {
        QString json = QStringLiteral("[");
        for (int i = 0; json.size() < 9000; ++i)
            json += QStringLiteral("{\"id\":%1,\"name\":\"item %1\",\"ok\":true},").arg(i);
        json += QStringLiteral("{}]\nshort line\n");
        setBoth(json, findLanguage(QStringLiteral("JSON")));
        const QTextBlock block = own->document()->firstBlock();
        const QList<QTextLayout::FormatRange> colours = blockColours(block);
        QVERIFY(colours.size() > 500);
        QCOMPARE(block.layout()->formats().size(), colours.size());
        // A short line keeps only the colours that change its font there.
        const QTextBlock shortLine = block.next();
        QVERIFY(shortLine.layout()->formats().size() <= blockColours(shortLine).size());
        QCoreApplication::processEvents();
        QCOMPARE(viewportImage(*own), viewportImage(*toolkit));
    }
};

CORVALA_TEST_MAIN(TestEditorLayout)
#include "tst_editorlayout.moc"
