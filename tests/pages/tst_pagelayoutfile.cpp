/*
 * Checks that pages survive being saved and opened again, and that damaged, foreign or crafted
 * input is either read within bounds or refused with a reason. Typically a test builds a page in a
 * fixture, turns it into bytes with saveBytes, feeds them to a second fixture through load, and
 * compares what the helpers read from both documents: names, links, raw text, picture wraps or
 * sheet settings. Often a further round follows, to see that the bytes settle. The reading of HTML
 * is measured against the toolkit's own reader. Tests of videos, recordings and failed writes go
 * through writePageDocument to real files instead.
 */
#include "audio/audiolinks.h"
#include "pages/pageedit.h"
#include "pages/pageformat.h"
#include "pages/pagenotes.h"
#include "pages/pagelayoutfile.h"
#include "tests/pages/pagefixture.h"
#include "tests/pages/pagemediafixture.h"
#include "tests/support/nestedhtml.h"
#include "tests/support/peakmemory.h"
#include "tests/support/testenvironment.h"
#include "tests/support/writefailures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QtEndian>
#include <QtTest/QtTest>

#include <array>
#include <optional>

#include <sys/stat.h>

using corvala::test::PageFixture;
using corvala::test::ShownSheet;
using corvala::test::insertTestImage;
using corvala::test::insertTestVideoPoster;
using corvala::test::testPicture;
using corvala::test::peakResidentKiB;
using corvala::test::resetPeakResident;

namespace {

// The anchor names of a document, sorted ("@picture" after a name that a
// picture carries), and each link as its address and the whole text it
// covers (neighbouring pieces of one link joined).
QStringList anchorNamesOf(const QTextDocument* document)
{
    // A name is listed once for each text fragment that carries it, so a name spread over two
    // differently formatted pieces appears twice and the comparison fails. Sorting makes the
    // expected lists independent of where the names sit; anchorPlacesOf looks after that. A
    // picture bearing the name fig1 gives "fig1@picture", so a name that slid from a picture to
    // the text beside it is noticed as well.
    QStringList names;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            for (const QString& name : format.anchorNames())
                names << (format.isImageFormat() ? name + QLatin1String("@picture") : name);
        }
    }
    names.sort();
    return names;
}

// Where each anchor name of a document sits: "name -> " and the text of its
// paragraph with the named character in brackets; a picture shows as
// "<img>", a zero-width space as "<zwsp>". In document order.
QStringList anchorPlacesOf(const QTextDocument* document)
{
    // The text is taken by value because QString::replace changes the string in place. Pictures
    // and zero-width spaces would be invisible or ambiguous in a failure message, so both get a
    // spelling that can be read.
    const auto shown = [](QString text) {
        return text.replace(QChar::ObjectReplacementCharacter, QLatin1String("<img>"))
            .replace(QChar(0x200B), QLatin1String("<zwsp>"));
    };
    QStringList places;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QStringList names = fragment.charFormat().anchorNames();
            if (names.isEmpty())
                continue;
            // Fragment positions count from the start of the document, while the block's text
            // counts from zero, hence the subtraction. In a paragraph starting at 10, a name on
            // the character at 14 gives from = 4, and "testo" is shown as "test[o]". Two names on
            // one fragment give two entries with the same place. The list is not sorted, so the
            // order of the names is compared too.
            const int from = fragment.position() - block.position();
            const QString place = shown(text.left(from)) + QLatin1Char('[') + shown(fragment.text())
                + QLatin1Char(']') + shown(text.mid(from + fragment.length()));
            for (const QString& name : names)
                places << name + QLatin1String(" -> ") + place;
        }
    }
    return places;
}

// The text of a document with paragraphs joined by "|" and table or frame
// edges as "#".
QString paragraphsOf(const QTextDocument* document)
{
    // toRawText keeps characters that toPlainText would turn into line ends: U+2029 between
    // paragraphs, and U+FDD0 and U+FDD1 at the edges of tables and frames. Two documents with the
    // same words but one paragraph more or less therefore give different strings.
    QString text = document->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('|'));
    text.replace(QChar(0xFDD0), QLatin1Char('#')).replace(QChar(0xFDD1), QLatin1Char('#'));
    return text;
}

// The text the toolkit's own HTML reader makes of some HTML.
QString toolkitReading(const QString& html)
{
    // A bare QTextDocument, without any of the page's own reading, supplies the yardstick. The raw
    // text is returned so that a comparison covers paragraph and table edges and not just the
    // words.
    QTextDocument document;
    document.setHtml(html);
    return document.toRawText();
}

// The look of every paragraph of a document, in order.
QList<QTextBlockFormat> paragraphLooksOf(const QTextDocument* document)
{
    // The formats are kept one per block, so an extra or missing paragraph already fails by the
    // length of the list, and a changed alignment, margin or heading level fails by value.
    QList<QTextBlockFormat> looks;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        looks << block.blockFormat();
    return looks;
}

// Whether the toolkit's own round trip of some HTML settles: read, written,
// read and written again, the two writings are the same.
bool toolkitConverges(const QString& html)
{
    // Two writings are compared, not the input with a writing, because toHtml does not reproduce
    // foreign HTML literally. Tests use the answer to decide whether equal bytes can be asked of
    // two saves: where the toolkit itself does not settle, a second save may differ through no
    // doing of the page code.
    QTextDocument first;
    first.setHtml(html);
    const QString written = first.toHtml();
    QTextDocument second;
    second.setHtml(written);
    return second.toHtml() == written;
}

// Characters or looks that reading left behind: a marker character, or a
// font family of this suite's own.
int leftoversOf(const QTextDocument* document)
{
    // Font families and anchor names are two places where a temporary mark can ride on a format
    // without any visible character. The lists are joined before the search, so the word is found
    // in whichever entry it stands.
    const auto ours = [](const QTextCharFormat& format) {
        return format.fontFamilies().toStringList().join(QString()).contains(QLatin1String("corvala"))
            || format.anchorNames().join(QString()).contains(QLatin1String("corvala"));
    };
    // U+E000 lies in Unicode's private use area and is not part of the sample texts, so an
    // occurrence here is a marker that the reading did not take out again.
    int count = int(document->toRawText().count(QChar(0xE000)));
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // A block has a character format of its own that no fragment shows, above all in an empty
        // paragraph. Without this check a mark left on an empty line would go unseen.
        if (ours(block.charFormat()))
            ++count;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (ours(it.fragment().charFormat()))
                ++count;
        }
    }
    return count;
}

// Gathers text while the address stays the same and closes the link when the address changes. "PEP
// 394" with PEP in a code font is two fragments with one address and gives one entry. Each
// paragraph starts afresh, so a link running over two paragraphs gives two entries. An anchor that
// has just a name has an empty address and yields nothing.
QStringList linksOf(const QTextDocument* document)
{
    QStringList links;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QString href;
        QString text;
        const auto close = [&] {
            if (!href.isEmpty())
                links << href + QLatin1String(" -> ") + text;
            href.clear();
            text.clear();
        };
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            // What the editor and the exporter take for a link.
            const QString fragmentHref = format.isAnchor() ? format.anchorHref() : QString();
            // The link gathered so far is closed before the new address and text are taken, or its
            // text would end up under the wrong address. On plain text the address is empty, and
            // what gathers there is thrown away by the next close.
            if (fragmentHref != href)
                close();
            href = fragmentHref;
            text += it.fragment().text();
        }
        close();
    }
    return links;
}

// The keys stand in alphabetical order because QJsonObject keeps them sorted. Since the comparison
// is by bytes, a changed default, a new key or different spacing shows up here at once. The margin
// of 78 and the paper A4 are the same defaults that the tests of incomplete headers expect.
const QByteArray GoldenHeader =
    "<!--CORVALA_LAYOUT:{\"endnotes\":0,\"footerText\":\"\",\"footerVisible\":false,\"headerText\":\"\","
    "\"headerVisible\":false,\"imageMargins\":[],\"imageWrap\":[],\"landscape\":false,\"margin\":78,"
    "\"pageNumbersVisible\":false,\"paper\":\"A4\"}-->\n";

// Collects a save in memory. The old path is empty, as for a document that had no file before, and
// the reported video link changes are dropped. A failure ends the program through qFatal, because
// QVERIFY returns without a value and so cannot be used in a function that returns bytes.
QByteArray saveBytes(PageFixture& page, const QString& path, bool layoutMode = true)
{
    QByteArray bytes;
    QList<VideoLinkChange> changes;
    PageFileFailure failure;
    if (!pageDocumentBytes(page.editor, layoutMode, QString(), path, &bytes, &changes, &failure))
        qFatal("saving failed: %s", qPrintable(failure.text));
    return bytes;
}

// Opens the bytes as though they had been read from path, whose suffix takes part in deciding how
// they are read. The callback floats a picture again from its wrap mode; tests that need none call
// loadPageDocument themselves with an empty one. No error text is asked for here, so a refusal
// shows as false and nothing more.
bool load(PageFixture& page, const QString& path, const QByteArray& bytes, bool layoutMode = true)
{
    QTextEdit* editor = page.editor;
    return loadPageDocument(
        editor, layoutMode, path, bytes,
        [editor](const QTextCursor& image, int mode) { return wrapPageImage(editor, image, mode); }, nullptr);
}

// A snapshot of the settings a page header carries, together with two things that follow from
// them: the size of the sheet and the margins of its layout. Comparing both catches a value that
// was stored as a property but not applied to the widget. A setting added to the header needs a
// field here, a place in of() and a term in operator==, or the round trip will not notice its
// loss.
struct PageState
{
    QString paper;
    bool landscape;
    int margin;
    bool headerVisible, footerVisible, pageNumbersVisible;
    QString headerText, footerText;
    int endnotes;
    QSize size;
    QMargins layoutMargins;

    // The initialiser goes by position, so its order must follow the order of the fields. Header
    // and footer are tested for null and count as empty text when absent. The endnote count is a
    // property of the document, not of the sheet, and reads as 0 when it was never set.
    static PageState of(const PageFixture& page)
    {
        QWidget* s = page.sheet.get();
        return {s->property("paperFormat").toString(),
                s->property("landscape").toBool(),
                s->property("margin").toInt(),
                s->property("headerVisible").toBool(),
                s->property("footerVisible").toBool(),
                s->property("pageNumbersVisible").toBool(),
                page.header ? page.header->text() : QString(),
                page.footer ? page.footer->text() : QString(),
                page.document()->property("endnoteCount").toInt(),
                s->size(),
                s->layout()->contentsMargins()};
    }
    bool operator==(const PageState& o) const
    {
        return paper == o.paper && landscape == o.landscape && margin == o.margin && headerVisible == o.headerVisible
            && footerVisible == o.footerVisible && pageNumbersVisible == o.pageNumbersVisible
            && headerText == o.headerText && footerText == o.footerText && endnotes == o.endnotes && size == o.size
            && layoutMargins == o.layoutMargins;
    }
};

// Joins marker, JSON and comment end without looking at the JSON, so broken headers can be built
// as well. Several tests swap the body paragraph for their own by its exact text; if that text
// changed here, their replacements would find nothing and the tests would run on the wrong body.
QByteArray headerWith(const QByteArray& json)
{
    return QByteArray(PageLayoutMarker) + json + "-->\n<p>Corpo del documento</p>";
}

// One entry per picture in document order: 0 for a picture in the line, 1 and 2 for the modes
// given to wrapPageImage. Comparing the whole list shows at the same time that no picture was lost
// and that none took over its neighbour's mode.
QList<int> wrapsOf(const QTextDocument* document)
{
    QList<int> wraps;
    for (const DocumentImage& image : documentImages(document))
        wraps.append(image.wrap);
    return wraps;
}

// Encodes through a memory buffer, so the result is the exact PNG data without a file on disk.
// Tests use it in base64 form to compare with what a save embeds, and as raw material for damaged
// pictures.
QByteArray pngBytes(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A 3 by 2 picture as a PNG data URI.
QString smallPictureUri()
{
    // The URI is built at run time from a real encoding rather than written out as a constant. A
    // data URI needs no file, so the picture resolves wherever the test's document pretends to
    // lie.
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes(testPicture(3, 2, Qt::blue)).toBase64());
}

} // namespace

// The slots build their own pages and pass nothing to one another in members. By the convention of
// Qt Test, a slot ending in _data fills the rows that the slot of the same name then fetches and
// runs through one at a time.
class TestPageLayoutFile : public QObject
{
    Q_OBJECT

private:
    // One scratch folder serves all slots; it is made with the test object and removed with it.
    // The explicit template puts it under /tmp, not in a folder named by the environment. Files
    // written by one test stay there until the end, so a new test should pick file names of its
    // own. Tests that inspect the content of a folder use a QTemporaryDir of their own instead.
    QTemporaryDir dir{QStringLiteral("/tmp/pagetest-XXXXXX")};

private slots:
    void newDocumentWritesTheGoldenHeader()
    {
        PageFixture page;
        const QByteArray bytes = saveBytes(page, dir.filePath("nuovo.cvl"));
        QVERIFY2(bytes.startsWith(GoldenHeader), bytes.left(400).constData());
        // The body is the document's HTML, nothing else.
        QCOMPARE(bytes.mid(GoldenHeader.size()), page.document()->toHtml().toUtf8());
    }

    // The values set here differ from the defaults, except the footer's visibility, so a setting
    // lost on the way out or in falls back to its default and is noticed. The footer has text
    // while hidden, which shows that text and visibility are stored apart.
    void everySettingRoundTrips()
    {
        PageFixture page;
        QWidget* s = page.sheet.get();
        setPagePaperFormat(s, QStringLiteral("A3"));
        setPageLandscape(s, true, QStringLiteral("A3"));
        setPageMargin(s, 110);
        setPageElementVisible(s, "headerVisible", true);
        setPageElementVisible(s, "pageNumbersVisible", true);
        page.header->setText(QStringLiteral("Relazione --> finale <b>"));
        page.footer->setText(QStringLiteral("Società \"Alfa\" & co."));
        page.document()->setProperty("endnoteCount", 4);
        page.editor->setHtml(QStringLiteral("<p>Testo <b>grassetto</b></p>"));
        // The count is set again after the content was replaced, so that the value saved is 4
        // whatever setHtml did to the property.
        page.document()->setProperty("endnoteCount", 4);

        const QString path = dir.filePath("impostazioni.cvl");
        const QByteArray bytes = saveBytes(page, path);
        // No text can close the comment early.
        QCOMPARE(bytes.indexOf("-->"), bytes.indexOf('\n') - 3);
        QVERIFY(bytes.contains("Relazione --\\u003e finale <b\\u003e"));

        PageFixture reopened;
        QVERIFY(load(reopened, path, bytes));
        QVERIFY(PageState::of(reopened) == PageState::of(page));
        // A3 is 297 by 420 mm, which at 96 pixels to the inch is 1123 by 1587 pixels; landscape
        // swaps the two sides. Checking the numbers, and not just that both pages agree, catches
        // the case where neither page was resized.
        QCOMPARE(PageState::of(reopened).size, QSize(1587, 1123));
        QVERIFY(reopened.header->isVisibleTo(reopened.sheet.get()));
        QVERIFY(!reopened.footer->isVisibleTo(reopened.sheet.get()));
        QVERIFY(reopened.pageNumber->isVisibleTo(reopened.sheet.get()));
        QCOMPARE(reopened.editor->toPlainText(), QStringLiteral("Testo grassetto"));
        QVERIFY(!reopened.document()->isModified());
    }

    void zoomStaysOnScreen_data()
    {
        QTest::addColumn<bool>("layoutMode");
        QTest::addColumn<QString>("name");
        QTest::newRow("page layout") << true << "zoom.cvl";
        QTest::newRow("Math") << false << "zoom.cvx";
    }

    void zoomStaysOnScreen()
    {
        // Zooming enlarges the document's default font, and toHtml writes that font into its
        // output. The save has to write the base size of 12 points and then leave the zoomed font
        // on screen as it was. Were the zoom written too, a page saved while enlarged would come
        // back with larger text.
        QFETCH(bool, layoutMode);
        QFETCH(QString, name);
        PageFixture page(layoutMode);
        page.editor->setHtml(QStringLiteral("<p>testo</p>"));
        page.editor->zoomIn(3);
        const qreal shown = page.document()->defaultFont().pointSizeF();
        QVERIFY(shown > PageEdit::BasePointSize);
        const QByteArray bytes = saveBytes(page, dir.filePath(name), layoutMode);
        QVERIFY(bytes.contains("font-size:12pt"));
        QCOMPARE(page.document()->defaultFont().pointSizeF(), shown);

        PageFixture reopened(layoutMode);
        QVERIFY(load(reopened, dir.filePath(name), bytes, layoutMode));
        // A cursor's charFormat describes the character before it, so the cursor first steps over
        // the first letter. Whatever that format leaves open is filled in from the default font of
        // the reopened page, which was never zoomed and must therefore show the base size.
        QTextCursor cursor(reopened.document());
        cursor.movePosition(QTextCursor::NextCharacter);
        const QFont font = cursor.charFormat().font().resolve(reopened.document()->defaultFont());
        QCOMPARE(QFontInfo(font).pointSizeF(), PageEdit::BasePointSize);
    }

    // A reopened document looks as the saved one did, and zooms as it did:
    // text typed without a style follows the zoom, a title or a heading keeps
    // the size its style gave it.
    void reopenedTextKeepsItsSizesAndZooms_data()
    {
        QTest::addColumn<bool>("layoutMode");
        QTest::addColumn<QString>("name");
        QTest::newRow("page layout") << true << "sizes.cvl";
        QTest::newRow("Math") << false << "sizes.cvx";
    }

    void reopenedTextKeepsItsSizesAndZooms()
    {
        QFETCH(bool, layoutMode);
        QFETCH(QString, name);
        ShownSheet page(layoutMode);
        QTextCursor cursor(page.document());
        cursor.insertText(QStringLiteral("testo senza stile"));
        // Each paragraph had another style first: "Normale" over a title
        // gives text that zooms like the unstyled one.
        for (int style = 0; style < ParagraphStyleCount; ++style) {
            cursor.insertBlock();
            cursor.insertText(QStringLiteral("Stile %1").arg(style));
            // A different style is applied first, so each paragraph also shows whether a style
            // removes what the one before it had set. Style 0 is put over style 1, and the modulo
            // lets the last style start from style 0.
            applyParagraphStyle(cursor, (style + 1) % ParagraphStyleCount);
            applyParagraphStyle(cursor, style);
            cursor.clearSelection();
        }
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        cursor.insertText(QStringLiteral("altro testo"));
        const QByteArray bytes = saveBytes(page, dir.filePath(name), layoutMode);
        ShownSheet reopened(layoutMode);
        QVERIFY(load(reopened, dir.filePath(name), bytes, layoutMode));

        // Heights are compared rather than stored font sizes, because a height is the outcome of
        // everything together: sizes in the format, sizes taken from the default font, and
        // paragraph margins. Asking the layout for a block's rectangle makes it lay out the text
        // that far.
        const auto heights = [](QTextDocument* document) {
            QList<qreal> list;
            for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
                list << document->documentLayout()->blockBoundingRect(block).height();
            return list;
        };
        QCOMPARE(heights(reopened.document()), heights(page.document()));
        page.editor->zoomIn(6);
        reopened.editor->zoomIn(6);
        const QList<qreal> zoomed = heights(page.document());
        QCOMPARE(heights(reopened.document()), zoomed);
        // Paragraph 0 never had a style and paragraph 1 was brought back to style 0, so equal
        // heights after zooming mean that no fixed size was left behind on paragraph 1. The last
        // check compares with the first paragraph of a fresh, unzoomed sheet; without it two pages
        // that both ignored the zoom would pass.
        QCOMPARE(zoomed.at(1), zoomed.at(0));
        QVERIFY(zoomed.last() > heights(ShownSheet(layoutMode).document()).first());
    }

    // Two kinds of bad margin are told apart. A whole number out of range is drawn to the nearer
    // bound, 5 to 20 and 500 to 160. A value that is no usable whole number, such as 40.5, the
    // text "40" or 1e300, gives the default of 78; 1e300 lies above the range and still does not
    // give 160. Paper names count with their case, and a negative number of endnotes gives 0.
    void headerValuesAreReadWithDefaultsAndClamps_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("paper");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<int>("margin");
        QTest::addColumn<bool>("headerVisible");
        QTest::addColumn<int>("endnotes");

        QTest::newRow("margin 5 -> 20") << QByteArray("{\"margin\":5}") << "A4" << false << 20 << false << 0;
        QTest::newRow("margin 500 -> 160") << QByteArray("{\"margin\":500}") << "A4" << false << 160 << false << 0;
        QTest::newRow("margin not integral -> 78") << QByteArray("{\"margin\":40.5}") << "A4" << false << 78 << false
                                                   << 0;
        QTest::newRow("margin as text -> 78") << QByteArray("{\"margin\":\"40\"}") << "A4" << false << 78 << false << 0;
        QTest::newRow("margin huge -> 78") << QByteArray("{\"margin\":1e300}") << "A4" << false << 78 << false << 0;
        QTest::newRow("a3 lower case -> A4") << QByteArray("{\"paper\":\"a3\"}") << "A4" << false << 78 << false << 0;
        QTest::newRow("A3 landscape") << QByteArray("{\"paper\":\"A3\",\"landscape\":true}") << "A3" << true << 78
                                      << false << 0;
        QTest::newRow("missing keys take defaults") << QByteArray("{\"endnotes\":3}") << "A4" << false << 78 << false
                                                    << 3;
        QTest::newRow("negative endnotes -> 0") << QByteArray("{\"endnotes\":-4}") << "A4" << false << 78 << false
                                                << 0;
        QTest::newRow("visible as text is false") << QByteArray("{\"headerVisible\":\"true\"}") << "A4" << false << 78
                                                  << false << 0;
        QTest::newRow("header shown") << QByteArray("{\"headerVisible\":true}") << "A4" << false << 78 << true << 0;
    }

    void headerValuesAreReadWithDefaultsAndClamps()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, paper);
        QFETCH(bool, landscape);
        QFETCH(int, margin);
        QFETCH(bool, headerVisible);
        QFETCH(int, endnotes);

        PageFixture page;
        // Start from other values, so that every key is seen to be written.
        setPageMargin(page.sheet.get(), 40);
        setPageElementVisible(page.sheet.get(), "headerVisible", !headerVisible);
        QVERIFY(load(page, dir.filePath("x.cvl"), headerWith(json)));
        const PageState state = PageState::of(page);
        QCOMPARE(state.paper, paper);
        QCOMPARE(state.landscape, landscape);
        QCOMPARE(state.margin, margin);
        // The margin has to arrive at all four sides of the layout, and the sheet's size has to
        // follow from paper and orientation. The stored properties alone would not show whether
        // the page was really rearranged.
        QCOMPARE(state.layoutMargins, QMargins(margin, margin, margin, margin));
        QCOMPARE(state.size, pagePaperSize(paper, landscape));
        QCOMPARE(state.headerVisible, headerVisible);
        QCOMPARE(state.endnotes, endnotes);
        QCOMPARE(page.editor->toPlainText(), QStringLiteral("Corpo del documento"));
    }

    // The marker is 19 bytes long, so in the first row the comment ends where the JSON should
    // begin and there is nothing to parse. In the last row the first comment end lies inside the
    // header text: up to there the JSON breaks off in the middle of a string, so the file counts
    // as having no header.
    void headerIsFoundOnlyWhereItIs_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("header");
        QTest::newRow("marker then --> at offset 19") << QByteArray("<!--CORVALA_LAYOUT:-->\n<p>x</p>") << false;
        QTest::newRow("JSON that does not parse") << QByteArray("<!--CORVALA_LAYOUT:{\"margin\":40-->\n<p>x</p>")
                                                   << false;
        QTest::newRow("JSON array") << QByteArray("<!--CORVALA_LAYOUT:[1]-->\n<p>x</p>") << false;
        QTest::newRow("marker not at the start") << QByteArray(" <!--CORVALA_LAYOUT:{\"margin\":40}-->\n<p>x</p>")
                                                  << false;
        QTest::newRow("no end") << QByteArray("<!--CORVALA_LAYOUT:{\"margin\":40}") << false;
        QTest::newRow("empty object is a header") << QByteArray("<!--CORVALA_LAYOUT:{}-->\n<p>x</p>") << true;
        QTest::newRow("old file with --> in a text")
            << QByteArray("<!--CORVALA_LAYOUT:{\"headerText\":\"a-->b\",\"margin\":40}-->\n<p>x</p>") << false;
    }

    void headerIsFoundOnlyWhereItIs()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, header);
        const QJsonObject layout = readLayoutHeader(bytes);
        if (!header) {
            // Having no header is not the same as having an empty one. With a recognised header,
            // missing keys are set to their defaults; with none, the sheet must not be touched.
            // The margin of 40 and the text "resta" are not defaults, so overwriting them would
            // show.
            QVERIFY(layout.isEmpty());
            PageFixture page;
            setPageMargin(page.sheet.get(), 40);
            page.header->setText(QStringLiteral("resta"));
            QVERIFY(load(page, dir.filePath("x.cvl"), bytes));
            // No header: the page keeps what it had, and the body loads.
            QCOMPARE(page.sheet->property("margin").toInt(), 40);
            QCOMPARE(page.header->text(), QStringLiteral("resta"));
            // One row never closes its comment and has no body after it, so there is no x to look
            // for. In the rows that do contain a comment end, the text after it has to show, even
            // when part of a broken header shows in front of it.
            if (bytes.contains("-->"))
                QVERIFY(page.editor->toPlainText().endsWith(QLatin1Char('x')));
        } else {
            QVERIFY(bytes.startsWith(QByteArray(PageLayoutMarker)));
            QCOMPARE(layout, QJsonObject());
        }
    }

    // The header is an HTML comment, so in Math mode it vanishes from the text by itself and the
    // body alone is shown. The sheet keeps A4, 78 and no endnotes although the header asks for A3,
    // 40 and 5. In the last line the suffix in capitals still selects plain text, where the raised
    // 2 turns into an ordinary character.
    void mathFilesIgnoreAHeader()
    {
        PageFixture page(false);
        const QByteArray bytes = headerWith("{\"paper\":\"A3\",\"margin\":40,\"endnotes\":5}");
        QVERIFY(load(page, dir.filePath("formula.cvx"), bytes, false));
        QCOMPARE(page.sheet->property("paperFormat").toString(), QStringLiteral("A4"));
        QCOMPARE(page.sheet->property("margin").toInt(), 78);
        QCOMPARE(page.sheet->size(), QSize(794, 1123));
        QCOMPARE(page.document()->property("endnoteCount").toInt(), 0);
        QCOMPARE(page.editor->toPlainText(), QStringLiteral("Corpo del documento"));

        // Math saves the plain HTML export, no header, no inlining.
        page.editor->setHtml(QStringLiteral("<p>x<sup>2</sup></p>"));
        QCOMPARE(saveBytes(page, dir.filePath("formula.cvx"), false), page.document()->toHtml().toUtf8());
        QCOMPARE(saveBytes(page, dir.filePath("formula.TXT"), false), QByteArray("x2"));
    }

    // A text file has room for neither a header nor formatting, so the margin, the header text and
    // the bold type are gone after reopening. Paragraphs are parted by a bare line feed, with none
    // after the last one. The suffix is in mixed case to show that case does not matter.
    void plainTextPathsStoreTheTextAlone()
    {
        PageFixture page;
        setPageMargin(page.sheet.get(), 40);
        page.header->setText(QStringLiteral("titolo"));
        page.editor->setHtml(QStringLiteral("<p>Caro <b>Mario</b></p><p>ciao</p>"));
        const QString path = dir.filePath("lettera.Txt");
        const QByteArray bytes = saveBytes(page, path);
        QCOMPARE(bytes, QByteArray("Caro Mario\nciao"));

        PageFixture reopened;
        QVERIFY(load(reopened, path, bytes));
        QCOMPARE(reopened.editor->toPlainText(), QStringLiteral("Caro Mario\nciao"));
        QCOMPARE(reopened.sheet->property("margin").toInt(), 78);
        QCOMPARE(reopened.header->text(), QString());
    }

    // The last suffix decides and its case is ignored, so a.cvl.bak is text although cvl stands in
    // its name, and a name without a suffix is text as well. The sample has bold tags around one
    // word: read as HTML they disappear, read as text they stay visible.
    void suffixDecidesHtmlOrText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("html");
        for (const char* name : {"a.html", "a.HTM", "a.cvl", "a.doc", "a.ods", "a.cvx", "a.Cvl"})
            QTest::newRow(name) << QString::fromLatin1(name) << true;
        for (const char* name : {"a.txt", "a", "a.md", "a.cvl.bak"})
            QTest::newRow(name) << QString::fromLatin1(name) << false;
    }

    void suffixDecidesHtmlOrText()
    {
        QFETCH(QString, name);
        QFETCH(bool, html);
        PageFixture page;
        QVERIFY(load(page, dir.filePath(name), "<b>bold</b>"));
        QCOMPARE(page.editor->toPlainText(), html ? QStringLiteral("bold") : QStringLiteral("<b>bold</b>"));
    }

    // Two rows give a length because their signatures contain zero bytes, at which the plain
    // constructor would stop. A complete signature leads to the message for office files. The
    // first half of the OLE2 signature is refused with another message, and PK followed by a
    // letter is ordinary text and opens.
    void binaryOfficeFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("asOffice");
        QTest::newRow("OLE2 Word") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0", 10) << true << true;
        QTest::newRow("ZIP OpenDocument") << QByteArray("PK\x03\x04\x14\0\0\0mimetype", 16) << true << true;
        QTest::newRow("empty ZIP") << QByteArray("PK\x05\x06", 4) << true << true;
        QTest::newRow("HTML beginning with PK") << QByteArray("PKZ <p>x</p>") << false << false;
        // Not an office file, but no text either: refused as binary data.
        QTest::newRow("half an OLE2 magic") << QByteArray("\xD0\xCF\x11\xE0", 4) << true << false;
    }

    void binaryOfficeFilesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, refused);
        QFETCH(bool, asOffice);
        PageFixture page;
        page.editor->setPlainText(QStringLiteral("prima"));
        QString error;
        // The wrap callback may be empty since no picture takes part. A refused load has to leave
        // "prima" in the editor, so the decision must fall before the old content is cleared. The
        // comparison with binaryOfficeFileReason counts in both directions: equal for office
        // files, different for other binary data.
        const bool loaded = loadPageDocument(page.editor, true, dir.filePath("vecchio.doc"), bytes, {}, &error);
        QCOMPARE(loaded, !refused);
        if (refused) {
            QVERIFY(error.contains(QStringLiteral("vecchio.doc")));
            QCOMPARE(error == binaryOfficeFileReason(dir.filePath("vecchio.doc")), asOffice);
            QCOMPARE(page.editor->toPlainText(), QStringLiteral("prima"));
        }
    }

    // Foreign and crafted files nest tables, lists and divisions: what the
    // toolkit lays out quickly opens, anything deeper is refused with a
    // message naming the file, and neither freezes nor crashes.
    void nestedHtmlOpensOrIsRefused_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("fits");
        for (const corvala::test::NestingCase& c : corvala::test::nestingCases())
            QTest::newRow(c.name.constData()) << int(c.kind) << c.depth << c.fits;
    }

    void nestedHtmlOpensOrIsRefused()
    {
        QFETCH(int, kind);
        QFETCH(int, depth);
        QFETCH(bool, fits);
        const QByteArray body = corvala::test::nestedHtml(corvala::test::Nesting(kind), depth).toUtf8();
        // Both modes are run because a page file has a header in front of its body and a Math file
        // does not, so the two do not take quite the same way through the loader. The header here
        // is an empty object, which leaves the sheet on its defaults.
        for (const bool layoutMode : {true, false}) {
            const QString path = dir.filePath(layoutMode ? "annidato.cvl" : "annidato.cvx");
            PageFixture page(layoutMode);
            page.sheet->resize(700, 900);
            page.editor->setPlainText(QStringLiteral("prima"));
            QString error;
            QElapsedTimer timer;
            timer.start();
            const bool loaded = loadPageDocument(page.editor, layoutMode, path,
                                                 layoutMode ? headerWith("{}").replace("<p>Corpo del documento</p>", body)
                                                            : body,
                                                 {}, &error);
            if (loaded) {
                // Loading by itself would measure too little, since the toolkit may put off laying
                // out a document. documentSize makes it finish the layout and grab paints the
                // sheet, and the clock runs until both are done; deep nesting costs its time
                // there.
                page.document()->documentLayout()->documentSize();
                page.sheet->grab();
            }
            // Generous: a busy machine is slow, a frozen one takes minutes.
            QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
            QCOMPARE(loaded, fits);
            if (fits) {
                QVERIFY(page.editor->toPlainText().contains(QStringLiteral("testo")));
            } else {
                QVERIFY2(error.contains(QFileInfo(path).fileName()), qPrintable(error));
                QCOMPARE(page.editor->toPlainText(), QStringLiteral("prima"));
            }
        }
    }

    // Text crafted to read otherwise in a scan of its own than in the
    // toolkit's reader, in a page file and in a Math file: each is refused
    // with a message naming the file, before anything reads it into a
    // document that a layout or the reader's own slowness would freeze.
    void hostileHtmlIsRefused_data()
    {
        QTest::addColumn<bool>("layoutMode");
        QTest::addColumn<QString>("html");
        // Each crafted text becomes two rows, one for a page file and one for a Math file, with
        // the mode in the row's name, so a failure tells which of the two ways let it through.
        for (const corvala::test::HostileHtml& c : corvala::test::hostileHtmlCases()) {
            QTest::newRow(("page, " + c.name).constData()) << true << c.html;
            QTest::newRow(("Math, " + c.name).constData()) << false << c.html;
        }
    }

    void hostileHtmlIsRefused()
    {
        QFETCH(bool, layoutMode);
        QFETCH(QString, html);
        const QString path = dir.filePath(layoutMode ? "ostile.cvl" : "ostile.cvx");
        PageFixture page(layoutMode);
        page.editor->setPlainText(QStringLiteral("prima"));
        QString error;
        QElapsedTimer timer;
        timer.start();
        const QByteArray body = html.toUtf8();
        const bool loaded =
            loadPageDocument(page.editor, layoutMode, path,
                             layoutMode ? headerWith("{}").replace("<p>Corpo del documento</p>", body) : body, {}, &error);
        // None of these texts should be accepted. If one is, it is laid out and painted all the
        // same before the check fails, so the time reported shows whether it would have held up
        // the window.
        if (loaded) {
            page.document()->documentLayout()->documentSize();
            page.sheet->grab();
        }
        QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!loaded);
        QVERIFY2(error.contains(QFileInfo(path).fileName()), qPrintable(error));
        QCOMPARE(page.editor->toPlainText(), QStringLiteral("prima"));
    }

    // HTML is read in the charset its byte-order mark or its meta tag
    // declares, anything else as UTF-8; what cannot be decoded, and binary
    // data, is refused before a save could write the damage back.
    void textIsDecodedByItsCharsetOrRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");  // empty: refused
        // The sample word has one letter outside ASCII. That letter is the single byte E8 in
        // Latin-1, the two bytes C3 A8 in UTF-8, and E8 00 in little-endian UTF-16, so a file read
        // in the wrong charset cannot give the expected word by chance.
        const QString caffe = QStringLiteral("Caff\u00e8");
        QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        const QByteArray utf16Bytes = utf16.encode(QStringLiteral("<p>Caff\u00e8</p>"));
        QStringEncoder utf16NoBom(QStringEncoder::Utf16LE);
        const QByteArray utf16Bare = utf16NoBom.encode(QStringLiteral("<p>Caff\u00e8</p>"));
        QStringEncoder utf16BigNoBom(QStringEncoder::Utf16BE);
        const QByteArray utf16BigBare = utf16BigNoBom.encode(QStringLiteral("<html><p>Caff\u00e8 al bar</p></html>"));
        QByteArray random(4096, 0);
        // The seed is fixed, so the same 4096 bytes come out on each run and a failure can be
        // repeated.
        QRandomGenerator generator(77);
        for (char& c : random)
            c = char(generator.bounded(256));

        QTest::newRow("meta charset iso-8859-1")
            << "caffe.html" << QByteArray("<html><head><meta charset=\"iso-8859-1\"></head><body><p>Caff\xe8</p></body></html>")
            << caffe;
        QTest::newRow("http-equiv ISO-8859-1")
            << "caffe.htm"
            << QByteArray("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">"
                          "</head><body><p>Caff\xe8</p></body></html>")
            << caffe;
        // Byte 80 tells this charset from ISO-8859-1: in Windows-1252 it is the euro sign, in
        // ISO-8859-1 a control character. The letter E8 is the same in both and would prove
        // nothing by itself.
        QTest::newRow("windows-1252") << "caffe.html"
                                      << QByteArray("<meta charset=\"windows-1252\"><p>Caff\xe8 \x80</p>")
                                      << caffe + QStringLiteral(" \u20ac");
        QTest::newRow("UTF-8 with BOM") << "caffe.html" << QByteArray("\xEF\xBB\xBF<p>Caff\xc3\xa8</p>") << caffe;
        QTest::newRow("UTF-16 with BOM") << "caffe.html" << utf16Bytes << caffe;
        QTest::newRow("UTF-8 undeclared") << "caffe.html" << QByteArray("<p>Caff\xc3\xa8</p>") << caffe;
        QTest::newRow("layout file declaring Latin-1")
            << "caffe.cvl" << QByteArray(headerWith("{}").replace("<p>Corpo del documento</p>",
                                                                "<meta charset=\"iso-8859-1\"><p>Caff\xe8</p>"))
            << caffe;
        // The byte E8 is not valid UTF-8 where it stands, in the text of the header, while the
        // body is sound. The row expects the file to open, so damage that touches nothing but the
        // header is no reason to refuse the document.
        QTest::newRow("damaged byte in the layout header only")
            << "caffe.cvl" << headerWith("{\"headerText\":\"\xe8\"}").replace("Corpo del documento", "Caff\xc3\xa8")
            << caffe;
        QTest::newRow("UTF-8 text file") << "caffe.txt" << QByteArray("Caff\xc3\xa8") << caffe;
        // Names read before the text reaches the toolkit, from damaged markup.
        QTest::newRow("name in a tag left open")
            << "aperto.html" << QByteArray("<p>Caff\xc3\xa8 al bar<a name=\"x\"></a> <span id=\"y") << caffe;
        QTest::newRow("unquoted names, a quote left open")
            << "virgolette.html"
            << QByteArray("<p>Caff\xc3\xa8 al bar<a name=x></a><a id=y/></p><p><a name = z ><img id=w src='nulla.png></p>")
            << caffe;
        // This row and the next give plenty of work to whatever looks for names before the toolkit
        // reads: one name of 4 MiB, then 20000 paragraphs that each hold an empty named element, a
        // picture and a stray bracket. A scan that started over from each of them would make the
        // test run noticeably long.
        QTest::newRow("huge name at the end")
            << "enorme.html" << QByteArray("<p>Caff\xc3\xa8 al bar<span id=\"" + QByteArray(4 * 1024 * 1024, 'n') + "\"></span></p>")
            << caffe;
        QTest::newRow("many empty names, pictures and stray brackets")
            << "molti.html"
            << QByteArray("<p>Caff\xc3\xa8 al bar</p>" + QByteArray("<p><span id=n></span><img src=x> < </p>").repeated(20000))
            << caffe;

        QTest::newRow("Latin-1 undeclared") << "latino.html" << QByteArray("<p>Caff\xe8 al bar</p>") << QString();
        QTest::newRow("Latin-1 text file") << "latino.txt" << QByteArray("Caff\xe8 al bar") << QString();
        QTest::newRow("unknown charset") << "ignoto.html"
                                         << QByteArray("<meta charset=\"x-corvala-42\"><p>Caff\xe8</p>") << QString();
        QTest::newRow("UTF-8 cut inside a character") << "tagliato.html" << QByteArray("<p>Caff\xc3") << QString();
        QTest::newRow("UTF-16 without BOM") << "senzabom.html" << utf16Bare << caffe;
        QTest::newRow("UTF-16 big-endian without BOM") << "senzabom.html" << utf16BigBare << caffe;
        QTest::newRow("UTF-16 text file without BOM")
            << "senzabom.txt" << QByteArray(utf16NoBom.encode(QStringLiteral("Caff\u00e8 al bar"))) << caffe;
        // A UTF-16 unit is two bytes, so a file cut to an odd length ends in half a unit and
        // cannot be decoded completely. The same bytes uncut, two rows up in the HTML case, open
        // although they carry no byte-order mark.
        QTest::newRow("UTF-16 without BOM cut to an odd length") << "tagliato.html" << utf16Bare.chopped(1) << QString();
        QTest::newRow("random bytes") << "casuale.cvl" << random << QString();
        QTest::newRow("random bytes after a header") << "casuale.cvl" << QByteArray(GoldenHeader + random) << QString();
        // The lengths keep the zero bytes in the arrays: four letters and three zeros make 7, and
        // in the next row 3 + 1 + 1 + 1 + 4 make 10. Without them the arrays would end at the
        // first zero, and what is left would be ordinary text that opens.
        QTest::newRow("NUL bytes in text") << "nulli.txt" << QByteArray("Caff\0\0\0", 7) << QString();
        QTest::newRow("NUL bytes in HTML") << "nulli.cvl" << QByteArray("<p>a\0b</p>", 10) << QString();
    }

    void textIsDecodedByItsCharsetOrRefused()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const QString path = dir.filePath(name);
        PageFixture page;
        page.editor->setPlainText(QStringLiteral("prima"));
        QString error;
        const bool loaded = loadPageDocument(page.editor, true, path, bytes, {}, &error);
        if (text.isEmpty()) {
            QVERIFY(!loaded);
            QVERIFY2(error.contains(name), qPrintable(error));
            QCOMPARE(page.editor->toPlainText(), QStringLiteral("prima"));
            return;
        }
        QVERIFY2(loaded, qPrintable(error));
        // The check looks for the word within the text because the rows put other text around it.
        // U+FFFD is what a decoder writes for bytes it cannot read, so its absence shows that
        // nothing was replaced along the way. Further down, its UTF-8 form EF BF BD is looked for
        // in the saved bytes.
        QVERIFY2(page.editor->toPlainText().contains(text), qPrintable(page.editor->toPlainText()));
        QVERIFY(!page.editor->toPlainText().contains(QChar::ReplacementCharacter));

        // Saved as UTF-8, undamaged, and read back the same.
        const QString saved = dir.filePath(QStringLiteral("salvato.cvl"));
        // The layout file is written in UTF-8 whatever the source used. Reopening it also shows
        // that a charset declared by the source does not mislead the second reading: Latin-1
        // applied to UTF-8 bytes would turn the one accented letter into two characters.
        const QByteArray out = saveBytes(page, saved);
        QVERIFY(out.contains(text.toUtf8()));
        QVERIFY(!out.contains("\xEF\xBF\xBD"));
        PageFixture reopened;
        QVERIFY(load(reopened, saved, out));
        QVERIFY(reopened.editor->toPlainText().contains(text));
    }

    // A page written in another charset and not declared, or declared as
    // UTF-8, is refused as text the file's bytes do not fit, never as binary
    // data: a Windows-1252 page has many bytes that are not UTF-8, and no
    // control bytes. Binary data is still called binary.
    void undecodableTextIsNamedForWhatItIs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");

        QByteArray page = "<html><head><title>Citt\xe0</title></head><body>\n";
        // The string literal is split after \x93 because a hexadecimal escape takes all the hex
        // digits that follow it: written in one piece, the c of the next word would become part of
        // the number. The loop gives the page many bytes that are not UTF-8, enough to look
        // suspicious to a check that merely counted them.
        for (int i = 0; i < 60; ++i)
            page += "<p>Perch\xe9 la citt\xe0 \xe8 pi\xf9 bella d'estate: \x93" "cos\xec\x94, costa 5 \x80.</p>\n";
        page += "</body></html>\n";
        QByteArray declared = page;
        declared.replace("<head>", "<head><meta charset=\"utf-8\">");
        const QString invalid = QStringLiteral("contiene byte non validi per la codifica UTF-8");
        const QString binary = QStringLiteral("sembra un file binario");
        QTest::newRow("Windows-1252 page without a charset") << "citta.html" << page << invalid;
        QTest::newRow("Windows-1252 page declared UTF-8") << "citta.html" << declared << invalid;
        QTest::newRow("Windows-1252 page in a layout file") << "citta.cvl" << QByteArray(GoldenHeader + page) << invalid;
        // In UTF-8 the byte E8 opens a sequence of three bytes, and the space after it breaks the
        // sequence off. Apart from the line feed there is no control byte in the text, so the
        // reason has to speak of the encoding and not of a binary file.
        QTest::newRow("Windows-1252 text file") << "citta.txt" << QByteArray(60, 'a') + "\xe8 \xe0\n" << invalid;
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && testPicture(40, 30, Qt::red).save(&buffer, "PNG"));
        QTest::newRow("a PNG picture") << "immagine.html" << png << binary;
        QByteArray controls;
        // Each third byte is a control character from 01 to 08, and the others run from C0 to FB,
        // since i % 60 is at most 59. There is no zero among them, so this row shows that data can
        // be called binary without containing a NUL.
        for (int i = 0; i < 4000; ++i)
            controls += char(i % 3 == 0 ? 0x01 + i % 8 : 0xc0 + i % 60);
        QTest::newRow("control bytes without NUL") << "dati.cvl" << controls << binary;
    }

    void undecodableTextIsNamedForWhatItIs()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QString text;
        QString reason;
        // readPageText is asked directly, with no editor involved, because the wording of the
        // reason is what matters here. Both the cause and the name of the file have to appear in
        // it, since a user may see the message without other context.
        QVERIFY(!readPageText(dir.filePath(name), bytes, &text, &reason));
        QVERIFY2(reason.contains(message) && reason.contains(name), qPrintable(reason));
    }

    // Pictures named relative to an opened file are those beside it: not a
    // picture of the same name in the program's working folder, neither on
    // the page nor in what a save embeds.
    void relativePicturesAreFoundBesideTheFile()
    {
        QVERIFY(QDir(dir.path()).mkpath("documenti") && QDir(dir.path()).mkpath("lavoro"));
        // The two files share a name but differ in size, 7 by 3 beside the document and 5 by 5 in
        // the working folder. From here on the size of a picture tells which of the files was
        // read.
        QVERIFY(testPicture(7, 3, Qt::red).save(dir.filePath("documenti/foto.png")));
        QVERIFY(testPicture(5, 5, Qt::blue).save(dir.filePath("lavoro/foto.png")));
        const QString working = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.filePath("lavoro")));
        // The working folder belongs to the whole process. A failing QVERIFY returns from the slot
        // at once, so the guard is what puts the folder back in that case; otherwise the tests
        // that follow would run inside a folder that is removed at the end.
        const auto restore = qScopeGuard([&] { QDir::setCurrent(working); });

        PageFixture page;
        page.sheet->resize(600, 400);
        QVERIFY(load(page, dir.filePath("documenti/pagina.html"), "<p><img src=\"foto.png\"/></p>"));
        // The sheet is painted first, so the picture is fetched on the way the window itself would
        // fetch it. Only then is the document asked what it holds under the relative name.
        page.sheet->grab();
        const QImage shown =
            page.document()->resource(QTextDocument::ImageResource, QUrl("foto.png")).value<QImage>();
        QCOMPARE(shown.size(), QSize(7, 3));
        // The save is checked apart from the display. In the layout file the picture goes in as a
        // data URI, so its size after reopening tells which file the save itself read.
        const QByteArray saved = saveBytes(page, dir.filePath("documenti/copia.cvl"));
        PageFixture reopened;
        QVERIFY(load(reopened, dir.filePath("documenti/copia.cvl"), saved));
        const QList<DocumentImage> images = documentImages(reopened.document());
        QCOMPARE(images.size(), 1);
        QVERIFY(images.first().name.startsWith("data:image/png"));
        QCOMPARE(loadDocumentImage(reopened.document(), images.first().name).size(), QSize(7, 3));

        // A document with no folder of its own finds nothing in the working folder.
        PageFixture untitled;
        untitled.editor->setHtml(QStringLiteral("<p><img src=\"foto.png\"/></p>"));
        untitled.sheet->grab();
        const QImage missing =
            untitled.document()->resource(QTextDocument::ImageResource, QUrl("foto.png")).value<QImage>();
        // The two ways of asking report a missing picture differently: the document's resource is
        // one that isMissingPicture recognises, while loadDocumentImage gives a null image. Both
        // have to agree here that nothing was found, although a file of that name lies in the
        // working folder.
        QVERIFY(isMissingPicture(missing));
        QVERIFY(loadDocumentImage(untitled.document(), QStringLiteral("foto.png")).isNull());
    }

    void wrapsAndMarginsRoundTrip()
    {
        PageFixture page;
        QTextCursor cursor(page.document());
        cursor.insertText(QStringLiteral("uno "));
        insertTestImage(cursor, QStringLiteral("a.png"), testPicture(40, 30, Qt::red));
        cursor.insertText(QStringLiteral(" due "));
        insertTestImage(cursor, QStringLiteral("b.png"), testPicture(50, 20, Qt::green));
        cursor.insertText(QStringLiteral(" tre "));
        insertTestImage(cursor, QStringLiteral("c.png"), testPicture(30, 30, Qt::blue));
        cursor.insertText(QStringLiteral(" fine"));

        // Float the second image right.
        QTextCursor second(page.document());
        // "uno " takes positions 0 to 3, so the first picture is at 4; " due " takes 5 to 9 and
        // puts the second at 10. Searching from 6 skips the first picture. The selection then
        // covers exactly that one character, the picture to be wrapped.
        second.setPosition(page.editor->toPlainText().indexOf(QChar::ObjectReplacementCharacter, 6));
        second.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        QTextFrame* frame = wrapPageImage(page.editor, second, 2);
        QVERIFY(frame);
        // The top margin alone is changed by hand; left 12 and right 0 come from the wrapping
        // itself. The header then has an empty object for each picture that does not float, so
        // that the lists of wraps and of margins stay in step: entry 1 of both belongs to b.png.
        QTextFrameFormat format = frame->frameFormat();
        format.setTopMargin(7);
        frame->setFrameFormat(format);

        const QString path = dir.filePath("immagini.cvl");
        const QByteArray bytes = saveBytes(page, path);
        const QByteArray header = bytes.left(bytes.indexOf('\n'));
        QVERIFY2(header.contains("\"imageWrap\":[0,2,0]"), header.constData());
        QVERIFY2(header.contains("\"imageMargins\":[{},{\"left\":12,\"right\":0,\"top\":7},{}]"), header.constData());
        // Every image is inlined.
        QCOMPARE(bytes.count("src=\"data:image/png;base64,"), 3);

        PageFixture reopened;
        QVERIFY(load(reopened, path, bytes));
        QCOMPARE(wrapsOf(reopened.document()), QList<int>({0, 2, 0}));
        const QList<DocumentImage> images = documentImages(reopened.document());
        QCOMPARE(images.at(1).margins, (QJsonObject{{"left", 12}, {"right", 0}, {"top", 7}}));
        QVERIFY(images.at(0).margins.isEmpty());
        QCOMPARE(reopened.editor->toPlainText().count(QChar::ObjectReplacementCharacter), 3);
        QVERIFY(!reopened.document()->isModified());
        // A reopened document saves the same way every time.
        const QByteArray again = saveBytes(reopened, path);
        PageFixture third;
        QVERIFY(load(third, path, again));
        QCOMPARE(wrapsOf(third.document()), QList<int>({0, 2, 0}));
        QCOMPARE(saveBytes(third, path), again);
    }

    // A bookmark set on a picture, floating or in the line, stays on that
    // picture over saves and reopenings, and its frame with it.
    void bookmarkedPicturesKeepTheirNames()
    {
        PageFixture page;
        QTextCursor cursor(page.document());
        cursor.insertText(QStringLiteral("uno "));
        insertTestImage(cursor, QStringLiteral("a.png"), testPicture(40, 30, Qt::red));
        cursor.insertBlock();
        cursor.insertText(QStringLiteral("due "));
        insertTestImage(cursor, QStringLiteral("b.png"), testPicture(50, 20, Qt::green));
        // The text is taken before anything is wrapped, while an index in it still equals a
        // position in the document. The second search starts one past the first picture. Names go
        // on first and the wrapping follows, so the second name has to move into the frame
        // together with its picture.
        const QString text = page.editor->toPlainText();
        const int first = int(text.indexOf(QChar::ObjectReplacementCharacter));
        const int second = int(text.indexOf(QChar::ObjectReplacementCharacter, first + 1));
        addAnchorName(page.document(), first, first + 1, QStringLiteral("figura-a"));
        addAnchorName(page.document(), second, second + 1, QStringLiteral("figura-b"));
        QTextCursor floating(page.document());
        floating.setPosition(second);
        floating.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        QVERIFY(wrapPageImage(page.editor, floating, 1));
        const QStringList names{"figura-a@picture", "figura-b@picture"};
        QCOMPARE(anchorNamesOf(page.document()), names);

        const QString path = dir.filePath("segnalibri.cvl");
        const QByteArray firstSave = saveBytes(page, path);
        PageFixture reopened;
        QVERIFY(load(reopened, path, firstSave));
        QCOMPARE(anchorNamesOf(reopened.document()), names);
        QCOMPARE(wrapsOf(reopened.document()), QList<int>({0, 1}));
        const QByteArray secondSave = saveBytes(reopened, path);
        PageFixture again;
        QVERIFY(load(again, path, secondSave));
        QCOMPARE(anchorNamesOf(again.document()), names);
        QCOMPARE(wrapsOf(again.document()), QList<int>({0, 1}));
        QCOMPARE(QString::fromUtf8(saveBytes(again, path)), QString::fromUtf8(secondSave));
    }

    // The paragraphs around a wrapped picture come back as they were: the
    // text beside it does not move a line lower, and an empty paragraph the
    // document had stays. Nothing of the reading can be undone, and the
    // caret starts at the beginning.
    void paragraphsAroundAWrappedPictureRoundTrip_data()
    {
        QTest::addColumn<QString>("after");  // what follows the picture's frame
        QTest::newRow("text") << "text";
        QTest::newRow("empty paragraph, then text") << "empty";
        QTest::newRow("two empty paragraphs, then text") << "two empty";
        QTest::newRow("centred heading") << "heading";
        QTest::newRow("list item") << "list";
        QTest::newRow("nothing") << "end";
    }

    void paragraphsAroundAWrappedPictureRoundTrip()
    {
        QFETCH(QString, after);
        PageFixture page;
        QTextCursor cursor(page.document());
        cursor.insertText(QStringLiteral("prima "));
        insertTestImage(cursor, QStringLiteral("foto.png"), testPicture(120, 80, Qt::red));
        if (after != QLatin1String("end")) {
            cursor.insertText(QStringLiteral("accanto alla figura"));
            cursor.insertBlock();
            cursor.insertText(QStringLiteral("dopo"));
        }
        QTextCursor image(page.document());
        // "prima " is six characters long, so the picture stands at position 6, and the selection
        // covers the picture alone.
        image.setPosition(6);
        image.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        QTextFrame* frame = wrapPageImage(page.editor, image, 1);
        QVERIFY(frame);
        // The position after the frame's last one lies in the paragraph that follows the frame,
        // and the cursor starts at the beginning of that paragraph. Each insertBlock there pushes
        // the paragraph down and leaves an empty one in front. "two empty" ends with "empty" as
        // well, so it takes the same branch and inserts a second time.
        QTextCursor follower(page.document()->findBlock(frame->lastPosition() + 1));
        if (after.endsWith(QLatin1String("empty"))) {
            follower.insertBlock();
            if (after == QLatin1String("two empty"))
                follower.insertBlock();
        } else if (after == QLatin1String("heading")) {
            QTextBlockFormat heading;
            heading.setHeadingLevel(2);
            heading.setAlignment(Qt::AlignHCenter);
            follower.setBlockFormat(heading);
        } else if (after == QLatin1String("list")) {
            follower.createList(QTextListFormat::ListDecimal);
        }

        // Each paragraph becomes one string of its text, heading level, alignment and list style,
        // so a failed comparison tells what changed. A centred second-level heading outside a list
        // ends in "h2 a4 l0". Empty paragraphs have entries too, so losing or adding one changes
        // the length of the list.
        const auto paragraphs = [](const QTextDocument* document) {
            QStringList list;
            for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
                list << QStringLiteral("%1 h%2 a%3 l%4")
                            .arg(block.text())
                            .arg(block.blockFormat().headingLevel())
                            .arg(int(block.blockFormat().alignment()))
                            .arg(block.textList() ? int(block.textList()->format().style()) : 0);
            }
            return list;
        };
        const QString path = dir.filePath("accanto.cvl");
        PageFixture reopened;
        QVERIFY(load(reopened, path, saveBytes(page, path)));
        QCOMPARE(paragraphs(reopened.document()), paragraphs(page.document()));
        QCOMPARE(wrapsOf(reopened.document()), QList<int>({1}));
        QVERIFY(!reopened.document()->isUndoAvailable());
        QVERIFY(!reopened.document()->isModified());
        QCOMPARE(reopened.editor->textCursor().position(), 0);
        PageFixture again;
        QVERIFY(load(again, path, saveBytes(reopened, path)));
        QCOMPARE(paragraphs(again.document()), paragraphs(page.document()));
    }

    void anchorsAndLinksSurviveSaveAndReopen_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("links");
        // Expected names are given sorted, as anchorNamesOf returns them, and links in the order
        // of the text. The rows mix ids of headings, spans, list items and cells with names of
        // anchors, because all of them end up as anchor names on characters once they are read.
        QTest::newRow("contents into headings with ids")
            << "<h1>Indice</h1><ul><li><a href=\"#uno\">Primo</a></li><li><a href=\"#due\">Secondo</a></li></ul>"
               "<h2 id=\"uno\">Primo capitolo</h2><p>testo</p><h2 id=\"due\">Secondo capitolo</h2><p>fine</p>"
            << QStringList{"due", "uno"} << QStringList{"#uno -> Primo", "#due -> Secondo"};
        QTest::newRow("link over mixed formatting")
            << "<p>Vedi <a href=\"https://peps.example/394\"><code>PEP</code> 394</a> per i dettagli.</p>"
            << QStringList() << QStringList{"https://peps.example/394 -> PEP 394"};
        QTest::newRow("link with a name of its own")
            << "<p>Vedi <a href=\"https://peps.example/394\" id=\"pep\">PEP 394</a>.</p>"
            << QStringList{"pep"} << QStringList{"https://peps.example/394 -> PEP 394"};
        QTest::newRow("heading with id holding a link")
            << "<h2 id=\"rif\"><a href=\"https://example.org/rif\">Riferimenti esterni</a></h2><p>x</p>"
            << QStringList{"rif"} << QStringList{"https://example.org/rif -> Riferimenti esterni"};
        QTest::newRow("name inside a link")
            << "<p><a href=\"#n\">PEP <span id=\"mezzo\">39</span>4 e oltre</a></p>"
            << QStringList{"mezzo"} << QStringList{"#n -> PEP 394 e oltre"};
        QTest::newRow("ids on empty spans within text")
            << "<p>a<span id=\"e1\"></span>b <span id=\"e2\"></span><b>grassetto</b> c</p>"
            << QStringList{"e1", "e2"} << QStringList();
        QTest::newRow("two names on one heading")
            << "<h2><a name=\"toc-1\"></a><a name=\"segnalibro\"></a>Titolo</h2><p>"
               "<a href=\"#toc-1\">indice</a> <a href=\"#segnalibro\">segnalibro</a></p>"
            << QStringList{"segnalibro", "toc-1"} << QStringList{"#toc-1 -> indice", "#segnalibro -> segnalibro"};
        QTest::newRow("anchors in lists and tables")
            << "<ol><li id=\"p1\">uno <a href=\"#c1\">alla cella</a></li><li><a name=\"p2\"></a><a name=\"p2b\"></a>"
               "<a href=\"#p1\"><i>al</i> primo</a></li></ol><table><tr><td><a name=\"c1\"></a><a href=\"#p2\">"
               "torna <b>su</b></a></td><td id=\"c2\">due</td></tr></table><p>dopo</p>"
            << QStringList{"c1", "c2", "p1", "p2", "p2b"}
            << QStringList{"#c1 -> alla cella", "#p1 -> al primo", "#p2 -> torna su"};

        // Names the HTML reader drops or parks: after the last character of
        // a paragraph or heading, in an empty paragraph at the end, and
        // around pictures (a data URI, and a file beside the document). A
        // picture keeps the name of its own id; a name before it goes to the
        // character after it, as the reader gives it.
        QTest::newRow("name at the end of a paragraph")
            << "<p>testo<span id=\"fine\"></span></p><p><a href=\"#fine\">alla fine</a></p>"
            << QStringList{"fine"} << QStringList{"#fine -> alla fine"};
        QTest::newRow("names at the end of a heading")
            << "<h2>Titolo<a name=\"t2\"></a><span id=\"t2b\"></span></h2><p><a href=\"#t2\">su</a></p>"
            << QStringList{"t2", "t2b"} << QStringList{"#t2 -> su"};
        QTest::newRow("names alone in paragraphs of their own")
            << "<p><a name=\"vuoto\"></a></p><p>testo</p><h2 id=\"x\"></h2><p><a name=\"ultimo\"></a></p>"
            << QStringList{"ultimo", "vuoto", "x"} << QStringList();
        QTest::newRow("a name and nothing else") << "<p><a name=\"solo\"></a></p>" << QStringList{"solo"}
                                                 << QStringList();
        QTest::newRow("picture with an id")
            << "<p>prima <img id=\"fig1\" src=\"" + smallPictureUri() + "\"> dopo</p><p><a href=\"#fig1\">figura</a></p>"
            << QStringList{"fig1@picture"} << QStringList{"#fig1 -> figura"};
        QTest::newRow("picture file inside a named element")
            << "<p><a name=\"fig2\"><img src=\"figura.png\"></a> didascalia</p>"
            << QStringList{"fig2"} << QStringList();
        // A link on a picture alone has U+FFFC as its text, because that is the character a
        // picture occupies in a document. Name and link sit on the same character here, and with
        // no text after the picture the name has to stay on it.
        QTest::newRow("linked picture with a name, last in its paragraph")
            << "<p>vedi <a name=\"fig3\" href=\"https://example.org/fig\"><img src=\"" + smallPictureUri()
                   + "\"></a></p><p>x</p>"
            << QStringList{"fig3@picture"} << QStringList{"https://example.org/fig -> \uFFFC"};
        QTest::newRow("name after a link that ends its paragraph")
            << "<p>Vedi <a href=\"https://example.org/a\">il <i>sito</i> qui</a><a name=\"dopo\"></a></p>"
               "<p><a href=\"#dopo\">indietro</a></p>"
            << QStringList{"dopo"} << QStringList{"https://example.org/a -> il sito qui", "#dopo -> indietro"};
        QTest::newRow("picture with an id and a name before it")
            << "<p>a <a name=\"prima\"></a> <img id=\"fig4\" src=\"" + smallPictureUri() + "\">b</p>"
            << QStringList{"fig4@picture", "prima"} << QStringList();
    }

    void anchorsAndLinksSurviveSaveAndReopen()
    {
        QFETCH(QString, html);
        QFETCH(QStringList, names);
        QFETCH(QStringList, links);
        // One row names figura.png without a folder. The picture is put beside the path under
        // which the HTML is opened, so that the relative name can be resolved there.
        QVERIFY(testPicture(4, 3, Qt::red).save(dir.filePath("figura.png")));
        const QString path = dir.filePath("indice.html");
        PageFixture opened;
        QVERIFY(load(opened, path, html.toUtf8(), false));
        QCOMPARE(anchorNamesOf(opened.document()), names);
        QCOMPARE(linksOf(opened.document()), links);

        const QByteArray first = saveBytes(opened, path, false);
        PageFixture reopened;
        QVERIFY(load(reopened, path, first, false));
        QCOMPARE(anchorNamesOf(reopened.document()), names);
        QCOMPARE(linksOf(reopened.document()), links);
        // An equal number of paragraphs shows that no name was saved by giving it a paragraph of
        // its own, which the lists of names and links would not reveal.
        QCOMPARE(reopened.document()->blockCount(), opened.document()->blockCount());

        // A second save and a third are made, and both have to equal the first byte for byte.
        // Names placed by the first reading must thus be written where the next reading leaves
        // them; a name that crept along by one character with each round would show as a
        // difference.
        const QByteArray second = saveBytes(reopened, path, false);
        PageFixture again;
        QVERIFY(load(again, path, second, false));
        QCOMPARE(anchorNamesOf(again.document()), names);
        QCOMPARE(linksOf(again.document()), links);
        QCOMPARE(QString::fromUtf8(saveBytes(again, path, false)), QString::fromUtf8(second));
        QCOMPARE(QString::fromUtf8(second), QString::fromUtf8(first));

        // A page-layout file keeps them the same way.
        const QString layoutPath = dir.filePath("indice.cvl");
        PageFixture layout;
        // The layout file is made from the page as first opened, in the other mode and under
        // another suffix. It gets a header that the HTML file does not have, and the names and
        // links must come out the same behind it.
        QVERIFY(load(layout, layoutPath, saveBytes(opened, layoutPath), true));
        QCOMPARE(anchorNamesOf(layout.document()), names);
        QCOMPARE(linksOf(layout.document()), links);
    }

    // A name the HTML reader would drop lands where a link to it still
    // leads to its place: the picture that ends its paragraph, the last
    // character of the paragraph it ends, the next text after an empty
    // paragraph (as the reader itself does), the text before one at the end.
    // Reopened, every name sits where it sat.
    void droppedNamesLandWhereTheyStood_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("places");
        const QString picture = smallPictureUri();
        // A place is written as the name, an arrow and the paragraph, with the character that
        // carries the name in brackets. Here the name stands after the last letter, where its
        // paragraph has no further character to give it to, so it steps back by one onto the o.
        QTest::newRow("end of a paragraph")
            << "<p>testo<span id=\"fine\"></span></p><p>dopo</p>" << QStringList{"fine -> test[o]"};
        QTest::newRow("end of a heading, after a name")
            << "<h2>Tit<a name=\"a\"></a>olo<a name=\"t2\"></a></h2><p>corpo</p>"
            << QStringList{"a -> Tit[o]lo", "t2 -> Titol[o]"};
        // The space before the end of the heading counts as a character, so this time there is
        // something after the name and it does not step back. The row above has the same heading
        // without the space and puts the name on the o.
        QTest::newRow("end of a heading, before a space")
            << "<h2>Tit<a name=\"a\"></a>olo<a name=\"t2\"></a> </h2><p>corpo</p>"
            << QStringList{"a -> Tit[o]lo ", "t2 -> Titolo[ ]"};
        QTest::newRow("end of a list item and of a cell")
            << "<ul><li>uno<a name=\"li1\"></a></li><li>due</li></ul><table><tr><td>cella<a name=\"td1\"></a></td>"
               "</tr></table><p>fine</p>"
            << QStringList{"li1 -> un[o]", "td1 -> cell[a]"};
        QTest::newRow("empty paragraph in the middle")
            << "<p>prima</p><p><a name=\"vuoto\"></a></p><p>dopo</p>" << QStringList{"vuoto -> [d]opo"};
        QTest::newRow("empty paragraph and empty heading at the end")
            << "<p>prima</p><p><a name=\"vuoto\"></a></p><h2 id=\"x\"></h2>"
            << QStringList{"vuoto -> prim[a]", "x -> prim[a]"};
        // With no character anywhere in the document nothing could carry the name, so a zero-width
        // space is put in to hold it. Tests that compare the text with the toolkit's reading take
        // U+200B out or pass over such a document.
        QTest::newRow("nothing but a name") << "<p><a name=\"solo\"></a></p>" << QStringList{"solo -> [<zwsp>]"};
        QTest::newRow("picture with an id")
            << "<p>prima <img id=\"fig1\" src=\"" + picture + "\"> dopo</p>" << QStringList{"fig1 -> prima [<img>] dopo"};
        // The id in the row above belongs to the picture and stays on it, whereas the name of a
        // link around a picture goes on to the text after it. Where nothing follows in the
        // paragraph, as with fig4 further down, the picture takes the name after all.
        QTest::newRow("picture inside a named link")
            << "<p><a name=\"fig2\" href=\"#fig2\"><img src=\"" + picture + "\"></a>testo</p>"
            << QStringList{"fig2 -> <img>[t]esto"};
        QTest::newRow("picture after an empty named element")
            << "<p>a <span id=\"fig3\"></span>\n<img src=\"" + picture + "\"></p>" << QStringList{"fig3 -> a [<img>]"};
        QTest::newRow("two pictures, the second named")
            << "<p><img src=\"" + picture + "\"><a name=\"fig4\"><img src=\"" + picture + "\"></a></p>"
            << QStringList{"fig4 -> <img>[<img>]"};
        QTest::newRow("after a picture that ends its paragraph")
            << "<p>testo <img src=\"" + picture + "\"><a name=\"dopo\"></a></p><p>altro</p>"
            << QStringList{"dopo -> testo [<img>]"};
        // A line break is the character U+2028 within the same paragraph, so a name can sit on it
        // like on a letter: e3, written after the d, lands on the break that follows. The names e1
        // and e2 land on the b and the c that come after their empty elements.
        QTest::newRow("names in text stay where the reader puts them")
            << "<p>a<span id=\"e1\"></span>b <a name=\"e2\"></a><b>c</b><br>d<a name=\"e3\"></a><br></p>"
            << QStringList{"e1 -> a[b] c\u2028d\u2028", "e2 -> ab [c]\u2028d\u2028", "e3 -> ab c\u2028d[\u2028]"};
        QTest::newRow("a link with a name and an id")
            << "<p>a <a name=\"x\" id=\"y\" href=\"#y\">link</a> b</p>" << QStringList{"x -> a [l]ink b", "y -> a [l]ink b"};
        // The tag gives the id p twice, and it is expected once. The link is empty and so is the
        // rest of its paragraph's text after the tag, which puts p, q and r together on the next
        // letter, the first of "testo". Their order is that of the attributes.
        QTest::newRow("a link with three names, two alike")
            << "<p>a</p><p><a id=\"p\" name=\"q\" id=\"p\" name=\"r\"></a>testo</p>"
            << QStringList{"p -> [t]esto", "q -> [t]esto", "r -> [t]esto"};
        QTest::newRow("an empty element before a term with a name")
            << "<p>intro</p><span id=\"a\"></span><dl class=\"py\">\n<dt class=\"sig\" id=\"b\">def</dt><dd>testo</dd></dl>"
            << QStringList{"a -> intr[o]", "b -> [d]ef"};
        // The names of the two empty spans step back to the end of "intro", while those of the
        // division and of the heading inside it meet on the T, the outer one before the inner. A
        // name thus follows the block it opens and does not cross into one that has a name of its
        // own.
        QTest::newRow("empty elements before nested blocks, the outer and inner named")
            << "<p>intro</p><span id=\"a1\"></span><span id=\"a2\"></span><div id=\"c\">\n<div>\n"
               "<h2 id=\"b\">T</h2></div></div>"
            << QStringList{"a1 -> intr[o]", "a2 -> intr[o]", "c -> [T]", "b -> [T]"};
        // A rule has no character of its own, so its name goes to the text before it, here and in
        // the next row alike, although in this row there would also be text after the rule.
        QTest::newRow("a named rule between paragraphs")
            << "<p>a</p><hr id=\"r\"><p>b</p>" << QStringList{"r -> [a]"};
        QTest::newRow("a named rule at the end") << "<p>a</p><hr id=\"r\" />" << QStringList{"r -> [a]"};
        QTest::newRow("names at the end before a last line break")
            << "<div><p>testo\n<span id=\"a\"></span>\n<span id=\"b\"></span>\n</p>\n\n</div>\n</body>\n</html>\n"
            << QStringList{"a -> testo[ ]", "b -> testo[ ]"};
    }

    void droppedNamesLandWhereTheyStood()
    {
        QFETCH(QString, html);
        QFETCH(QStringList, places);
        const QString path = dir.filePath("posti.html");
        PageFixture opened;
        QVERIFY(load(opened, path, html.toUtf8(), false));
        QCOMPARE(anchorPlacesOf(opened.document()), places);
        // No marker of the reading is left behind.
        QVERIFY(!opened.editor->toPlainText().contains(QChar(0xE000)));
        PageFixture reopened;
        QVERIFY(load(reopened, path, saveBytes(opened, path, false), false));
        QCOMPARE(anchorPlacesOf(reopened.document()), places);
        QCOMPARE(reopened.editor->toPlainText(), opened.editor->toPlainText());
    }

    void tablesComeBackWithTheirParagraphs_data()
    {
        QTest::addColumn<QString>("before");  // the text before the table, "" for none
        QTest::addColumn<QString>("after");   // the paragraphs after it, "|" between them
        QTest::addColumn<bool>("layoutMode");
        QTest::addColumn<bool>("withLastCell");  // text in the table's last cell
        for (const bool last : {false, true}) {
            const QString cell = last ? QStringLiteral(", last cell filled") : QString();
            QTest::addRow("text, table, text%s", qPrintable(cell)) << "prima" << "dopo" << true << last;
            QTest::addRow("text, table at the end%s", qPrintable(cell)) << "prima" << "" << true << last;
            QTest::addRow("table first, then text%s", qPrintable(cell)) << "" << "dopo" << true << last;
            QTest::addRow("empty paragraph kept after the table%s", qPrintable(cell)) << "prima" << "|dopo" << true << last;
            QTest::addRow("two empty paragraphs after the table%s", qPrintable(cell)) << "prima" << "||dopo" << true << last;
            QTest::addRow("two tables apart%s", qPrintable(cell)) << "prima" << "tra|<table>|fine" << true << last;
            QTest::addRow("Math document%s", qPrintable(cell)) << "prima" << "dopo" << false << last;
        }
        QTest::newRow("opened: text, table, text") << "<html>" << "<p>a</p><table border=\"1\"><tr><td>x</td><td>y</td></tr></table><p>b</p>" << true << false;
        QTest::newRow("opened: table at the end") << "<html>" << "<p>a</p><table border=\"1\"><tr><td>x</td></tr></table>" << true << false;
        QTest::newRow("opened: table first") << "<html>" << "<table><tr><td>x</td></tr></table><p>b</p>" << true << false;
        QTest::newRow("opened: heading after table") << "<html>" << "<p>a</p><table><tr><td>x</td></tr></table><h2>b</h2><p>c</p>" << true << false;
        QTest::newRow("opened: list after table") << "<html>" << "<p>a</p><table><tr><td>x</td></tr></table><ul><li>b</li></ul>" << true << false;
        QTest::newRow("opened html: text, table, text") << "<html>" << "<p>a</p><table border=\"1\"><tr><td>x</td><td>y</td></tr></table><p>b</p>" << false << false;
    }

    void tablesComeBackWithTheirParagraphs()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, layoutMode);
        QFETCH(bool, withLastCell);
        PageFixture page;
        QTextCursor cursor(page.document());
        // Leaves the cursor in the paragraph after the table. It is set to the end of the last
        // cell, which holds one paragraph, and from there one step to the next block leads out of
        // the table; a text document keeps a paragraph behind a table, so the step has somewhere
        // to go. The cursor is captured by reference, and the caller goes on from that place.
        const auto table = [&cursor, withLastCell] {
            QTextTable* inserted = insertPageTable(cursor, 2, 2);
            inserted->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("cella"));
            if (withLastCell)
                inserted->cellAt(1, 1).firstCursorPosition().insertText(QStringLiteral("ultima"));
            cursor = QTextCursor(inserted->lastCursorPosition());
            cursor.movePosition(QTextCursor::NextBlock);
        };
        // The html tag in the first column is a switch and not a text: the second column is then a
        // source to be opened. The list of paragraphs stays empty in that case, so the building
        // loop below does nothing.
        const bool opened = before == QLatin1String("<html>");
        if (opened) {
            QVERIFY(load(page, dir.filePath("fonte.html"), after.toUtf8(), layoutMode));
        } else {
            cursor.insertText(before);
            table();
        }
        const QStringList paragraphs = opened ? QStringList() : after.split(QLatin1Char('|'));
        // The first entry goes straight into the paragraph the table left behind, without a new
        // block. "|dopo" splits into an empty text and "dopo": nothing is typed, then a block is
        // inserted for "dopo", which leaves exactly one empty paragraph after the table. The entry
        // after an inner table starts in the paragraph behind that table in the same way.
        for (qsizetype i = 0; i < paragraphs.size(); ++i) {
            if (paragraphs.at(i) == QLatin1String("<table>")) {
                table();
                continue;
            }
            if (i > 0 && paragraphs.at(i - 1) != QLatin1String("<table>"))
                cursor.insertBlock();
            cursor.insertText(paragraphs.at(i));
        }
        // Cells count as blocks too, so the list covers the table as well as what surrounds it. An
        // empty paragraph gained or lost after the table changes the number of entries, even
        // though the visible words stay the same.
        const auto blocks = [](const QTextDocument* document) {
            QStringList list;
            for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
                list << block.text();
            return list;
        };
        const QString path = dir.filePath(layoutMode ? "tabella.cvl" : "tabella.cvx");
        PageFixture reopened;
        QVERIFY(load(reopened, path, saveBytes(page, path, layoutMode), layoutMode));
        QCOMPARE(blocks(reopened.document()), blocks(page.document()));
        PageFixture again;
        QVERIFY(load(again, path, saveBytes(reopened, path, layoutMode), layoutMode));
        QCOMPARE(blocks(again.document()), blocks(page.document()));
    }

    // Reading keeps every name the HTML gives, and adds no character and no
    // paragraph to what the toolkit's own reader makes of it, nor changes the
    // look of a paragraph (a second save
    // writes the bytes of the first wherever the toolkit's own round trip
    // settles; it does not for a preformatted block): not where the
    // reader reads the HTML in its own way (a quote that swallows the rest, a
    // space after "<"), not where the text ends inside a tag, a comment or a
    // reference, and not where names wait for a character that never comes.
    void readingAddsNoCharacterOrParagraph_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("a stray quote swallows the rest") << "<p>a</p><\"x<span id=y>" << QStringList();
        QTest::newRow("named empty paragraph before an empty one")
            << "<p>b</p><p id=\"z\"></p><p></p>" << QStringList{"z"};
        QTest::newRow("text ends in a reference") << "<p>a<a name=\"n\"></a>&amp" << QStringList{"n"};
        QTest::newRow("text ends inside a tag") << "<p>a<span id=\"n\"" << QStringList();
        QTest::newRow("text ends inside a quoted value") << "<p>a</p><a name=\"n" << QStringList();
        // No name is expected although n is written out in full. The toolkit's own reading drops a
        // name at the end of its paragraph, and here, with a bracket that opens nothing as the
        // last character, that reading is what counts.
        QTest::newRow("text ends with a bare bracket") << "<p>a<a name=\"n\"></a><" << QStringList();
        QTest::newRow("text ends inside a comment")
            << "<p>a<a name=\"n\"></a></p><!-- <p>b<a name=\"m\"></a>" << QStringList{"n"};
        QTest::newRow("a rule ends the document") << "<p>a<a name=\"n\"></a></p><hr />" << QStringList{"n"};
        QTest::newRow("a list ends the document")
            << "<ol><li>a</li><li>b<a name=\"n\"></a></li></ol>" << QStringList{"n"};
        QTest::newRow("a line break after the last end tag")
            << "<p>a<a name=\"n\"></a></p>\n" << QStringList{"n"};
        QTest::newRow("text ends inside the head") << "<p>a<a name=\"n\"></a></p><head><title>x" << QStringList();
        QTest::newRow("a space after the bracket of a table")
            << "<p>a</p>< table id=\"t\"><tr><td>x</td></tr></table>" << QStringList{"t"};
        // The backslash keeps the quote after it from ending the value, but it is not taken away
        // and stays part of the name. The expected name in the source is t, a backslash, a quote
        // and q.
        QTest::newRow("id in single quotes holding an escaped quote")
            << "<p>a</p><table id='t\\'q'><tr><td>x</td></tr></table>" << QStringList{"t\\'q"};
        // The reference 97 stands for a, and hexadecimal 64 for d, so the tag reads as table and
        // its attribute as id, while the value becomes "t&u". Comparing the letters as written
        // would find neither a table nor an id here.
        QTest::newRow("id written with references")
            << "<p>a</p><t&#97;ble i&#x64;=\"t&amp;u\"><tr><td>x</td></tr></table>" << QStringList{"t&u"};
        QTest::newRow("ids of a table and its rows")
            << "<table id=\"t\"><tr id=\"r1\"><td>a</td></tr>\n<tr id=\"r2\"><th></th><th>b</th></tr></table>"
            << QStringList{"r1", "r2", "t"};
        QTest::newRow("id of a row without cells") << "<table><tr id=\"r\"></tr><tr><td>a</td></tr></table>"
                                                   << QStringList{"r"};
        QTest::newRow("id of a list") << "<p>a</p><ul id=\"u\">\n<li>uno</li></ul>" << QStringList{"u"};
        QTest::newRow("id of a list with text of its own") << "<ul id=\"u\">testo<li>uno</li></ul>" << QStringList{"u"};
        QTest::newRow("name at the end of a fragment")
            << "<p>x</p><!--StartFragment--><p>a<a name=\"n\"></a></p><!--EndFragment--><p>y</p>" << QStringList{"n"};
        QTest::newRow("name after the last line of a preformatted block")
            << "<pre>a\nb\n<a name=\"n\"></a></pre>" << QStringList{"n"};
        QTest::newRow("name inside a table left open") << "<table><tr><td>a<a name=\"n\"></a>" << QStringList{"n"};
        QTest::newRow("names on empty elements only") << "<p>a</p><p><span id=\"s\"></span></p><h2 id=\"h\"></h2>"
                                                      << QStringList{"h", "s"};
        QTest::newRow("an empty element's name before a term with its own")
            << "<p>intro</p><span id=\"m\"></span><dl>\n<dt id=\"m.a\">def a()</dt><dd><p>t</p></dd></dl>"
               "<span id=\"m2\"></span><dl><dt id=\"m.b\">def b()</dt><dd>t</dd></dl>"
            << QStringList{"m", "m.a", "m.b", "m2"};
        QTest::newRow("an empty named paragraph right after a block")
            << "<p>b</p><div><p id=\"z\"></p><p></p></div>" << QStringList{"z"};
        QTest::newRow("named rules") << "<p>a</p><hr id=\"r1\"> b<hr id=\"r2\"/>" << QStringList{"r1", "r2"};
        QTest::newRow("a named rule after empty paragraphs")
            << "<p>a</p><p></p>\n<p></p><hr id=\"r\"><p>b</p>" << QStringList{"r"};
        QTest::newRow("a named rule after an empty list and heading")
            << "<p>a</p><ul><li></li></ul><h2></h2><hr id=\"r\">b" << QStringList{"r"};
        QTest::newRow("a link with a name and an id")
            << "<p>a <a name=\"x\" id=\"y\">link</a></p><p>c<a id=\"y2\" name=\"x2\"></a></p>"
            << QStringList{"x", "x2", "y", "y2"};
        // The line feeds between the empty spans come in as spaces, and the names are written
        // around them. Text and paragraphs must still equal the toolkit's reading, so keeping a
        // name must not keep a space that would have been dropped.
        QTest::newRow("names at the end before a last line break")
            << "<p>testo\n<span id=\"a\"></span>\n<span id=\"b\"></span>\n</p>\n" << QStringList{"a", "b"};
        QTest::newRow("a last line break kept as a space after a name")
            << "<p>testo<span id=\"a\"></span></p>\n" << QStringList{"a"};
        QTest::newRow("legacy anchors at the end of headings")
            << "<h2>Command-line API<span><a class=\"mark\" href=\"#command-line-api\" id=\"command-line-api\">#</a>"
               "</span><a aria-hidden=\"true\" class=\"legacy\" id=\"cli_command_line_api\"></a></h2>\n"
               "<p>testo</p><h3>Synopsis<a class=\"legacy\" id=\"cli_synopsis\"></a></h3>"
            << QStringList{"cli_command_line_api", "cli_synopsis", "command-line-api"};
        const QString longName(100000, QLatin1Char('x'));
        QTest::newRow("a very long id") << "<table id=\"" + longName + "\"><tr><td>x</td></tr></table>"
                                        << QStringList{longName};
        QString waiting = QStringLiteral("<p>a</p>");
        QStringList many;
        // After the letter a no further character comes, so 2000 names are waiting when the text
        // ends and have just that letter to go to. The expected list is sorted as text, s10 before
        // s2, in the same way as anchorNamesOf sorts.
        for (int i = 0; i < 2000; ++i) {
            waiting += QStringLiteral("<span id=\"s%1\"></span>").arg(i);
            many << QStringLiteral("s%1").arg(i);
        }
        many.sort();
        QTest::newRow("many names waiting at the end") << waiting << many;
    }

    void readingAddsNoCharacterOrParagraph()
    {
        QFETCH(QString, html);
        QFETCH(QStringList, names);
        const QString path = dir.filePath("letto.html");
        PageFixture opened;
        QVERIFY(load(opened, path, html.toUtf8(), false));
        // Raw texts are compared, so an extra paragraph, a table edge or a zero-width space counts
        // as a difference even if the page would look the same. The rows therefore give their
        // names at least one real character to sit on.
        QCOMPARE(opened.document()->toRawText(), toolkitReading(html));
        QTextDocument toolkit;
        toolkit.setHtml(html);
        QCOMPARE(paragraphLooksOf(opened.document()), paragraphLooksOf(&toolkit));
        QCOMPARE(leftoversOf(opened.document()), 0);
        QCOMPARE(anchorNamesOf(opened.document()), names);

        // Kept over a save and a reopening, and saved the same way again.
        const QByteArray first = saveBytes(opened, path, false);
        PageFixture reopened;
        QVERIFY(load(reopened, path, first, false));
        QCOMPARE(reopened.document()->toRawText(), opened.document()->toRawText());
        QCOMPARE(anchorNamesOf(reopened.document()), names);
        if (toolkitConverges(html))
            QCOMPARE(QString::fromUtf8(saveBytes(reopened, path, false)), QString::fromUtf8(first));
    }

    // Text the reader puts in a paragraph with a rule is not written (the
    // toolkit writes the rule alone): names on it go to the next text, else
    // the text before, with no character added; its pictures are not counted
    // among the file's, so a second save writes the bytes of the first.
    void textBesideARule_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("places");
        QTest::addColumn<bool>("converges");  // the toolkit's own round trip settles
        QTest::newRow("pictures of a navigation bar after a rule")
            << "<p>a</p><div class=\"navigation\"><hr>\n<!--Navigation Panel-->\n<a\n href=\"n.html\">\n<img width=\"3\" "
               "height=\"2\" alt=\"next\" src=\"" + smallPictureUri() + "\"></a> <img src=\"" + smallPictureUri()
               + "\"></div><p>b <img src=\"" + smallPictureUri() + "\"></p>"
            << QStringList() << true;
        // The id belongs to an element whose first text, "Indice", is read into the paragraph of
        // the rule and will not be written. The name is expected on the next text, the u of "uno",
        // already after the first reading, so its place is the same before and after a save. In
        // the row below nothing follows, and the name goes back to the x.
        QTest::newRow("a table of contents after a rule")
            << "<p>x</p><hr>\n      </header>\n\n      <details role=\"navigation\" id=\"toc\" open><summary>Indice</summary><ul>\n"
               "<li><a href=\"#a\">uno</a></li></ul></details><p>c</p>"
            << QStringList{"toc -> [u]no"} << false;
        QTest::newRow("named text after a rule at the end")
            << "<p>x</p><hr>\n  </div>\n<span id=\"s\">fine</span>" << QStringList{"s -> [x]"} << true;
    }

    void textBesideARule()
    {
        QFETCH(QString, html);
        QFETCH(QStringList, places);
        QFETCH(bool, converges);
        // As a page-layout document, whose header counts the pictures.
        const QString path = dir.filePath("regola-nomi.html");
        PageFixture opened;
        // Layout mode is used under an html name so that the file gets a header with one entry per
        // picture. If pictures beside the rule were counted there, the header would list more of
        // them than the body contains, and the save made after reopening would have a shorter
        // list.
        QVERIFY(load(opened, path, html.toUtf8(), true));
        QCOMPARE(opened.document()->toRawText(), toolkitReading(html));
        QCOMPARE(anchorPlacesOf(opened.document()), places);
        PageFixture reopened;
        const QByteArray first = saveBytes(opened, path, true);
        QVERIFY(load(reopened, path, first, true));
        QCOMPARE(anchorPlacesOf(reopened.document()), places);
        QCOMPARE(toolkitConverges(html), converges);
        if (converges)
            QCOMPARE(QString::fromUtf8(saveBytes(reopened, path, true)), QString::fromUtf8(first));
    }

    // The toolkit writes a paragraph with a rule as the rule alone, and the
    // text the reader put there goes with its names; every name elsewhere
    // is still written, all of them.
    void namesBesideARuleAreWritten()
    {
        PageFixture page;
        QTextCursor cursor(page.document());
        cursor.insertText(QStringLiteral("uno"));
        QTextBlockFormat rule;
        // A paragraph counts as a rule when this block property is set, and that is also how the
        // toolkit's HTML reader marks one. Setting it by hand gives a rule with named text beside
        // it, without relying on how some piece of HTML happens to be read.
        rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
        cursor.insertBlock(rule);
        QTextCharFormat named;
        named.setAnchor(true);
        named.setAnchorNames({QStringLiteral("s")});
        cursor.insertText(QStringLiteral("regola"), named);
        // Both formats are given afresh. An insertBlock without them would take over the block
        // format of the rule, and the text b would then be left out of the file as well.
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        named.setAnchorNames({QStringLiteral("t"), QStringLiteral("u")});
        cursor.insertText(QStringLiteral("b"), named);
        const QString path = dir.filePath("regola.html");
        PageFixture reopened;
        QVERIFY(load(reopened, path, saveBytes(page, path, false), false));
        // The name s goes together with the text beside the rule. The names t and u share the one
        // letter b, and both have to be written although they sit on the same character.
        QCOMPARE(anchorNamesOf(reopened.document()), (QStringList{"t", "u"}));
    }

    // Names are kept by putting links into the HTML before the toolkit
    // reads it. Where the toolkit reads that HTML otherwise (around a
    // script, in a head left open), what was put in took text away: such a
    // document is read as the toolkit reads it, names it drops included.
    void keptNamesNeverChangeTheText_data()
    {
        QTest::addColumn<QString>("html");
        QTest::newRow("text after a script") << "'</p></script><h2 id=\"hh\"><script><dl><dt id=dt></h2>-->";
        QTest::newRow("text inside a script")
            << "<script><div id=\"v\" id=\"w\"><\tdiv id='d'><\tdiv id='d'>&amp;<body>&#x3c;</title><dl><dt "
               "id=dt></script><-->&";
        QTest::newRow("text in a head left open")
            << "</head><p id=\"a1\">< p><br></title><pre><li><x><head>>/<span id=s></span>/<span "
               "id=s></span><table id=\"t\"><tr id=r><td></pre>\\<\tdiv id='d'>&amp;<head>";
    }

    void keptNamesNeverChangeTheText()
    {
        QFETCH(QString, html);
        QTextDocument document;
        // readDocumentHtml is called without a page around it, so the reading alone is under test.
        // U+200B is taken out before comparing because it is put in to hold names where there is
        // no character, and it is no part of the source's text.
        readDocumentHtml(&document, html);
        QCOMPARE(document.toRawText().remove(QChar(0x200B)), toolkitReading(html));
        QCOMPARE(leftoversOf(&document), 0);
    }

    // The same over random documents made of the pieces that read
    // differently in one place or another: every character the toolkit
    // reads is there, in order, and nothing else. (Spaces are left out of
    // the comparison: inside a <pre> a link put in can still keep a line
    // break the toolkit would drop.)
    void randomDocumentsKeepTheirText()
    {
        // Whole tags stand beside loose quotes and brackets, brackets written as references, and
        // tags with a space or a tab behind the bracket. Joined at random they open tags, values,
        // comments and scripts in places where two readers can easily come to different
        // conclusions.
        const QStringList pieces = {
            "<p>", "</p>", "<p id=\"a1\">", "<a name=\"n2\"></a>", "<a name=n3 id=n4></a>",
            "<table id=\"t\"><tr id=r><td>", "</td></tr></table>", "<ul id=u>", "<li>", "</ul>", "<hr id=h>",
            "< p>", "<\tdiv id='d'>", "\"", "'", "<", ">", "&", "&#34;", "&#x3c;", "<!--", "-->", "<!x>", "text", " ",
            "\n", "<title>", "</title>", "<style>", "</style>", "<head>", "</head>", "<body>", "<x>",
            "<img src=a id=i>", "<br>", "<h2 id=\"hh\">", "</h2>", "<span id=s></span>", "=", "/", "/>", "\\",
            "<a href='x' name=\"q\">L</a>", "<div id=\"v\" id=\"w\">", "<dl><dt id=dt>", "&amp;", "<script>",
            "</script>", "<pre>", "</pre>"};
        const auto withoutSpaces = [](const QString& text) {
            QString kept;
            for (QChar c : text) {
                if (!c.isSpace())
                    kept += c;
            }
            return kept;
        };
        // The seed is fixed, so the 12000 documents are the same on each run. 3 + bounded(18)
        // makes documents of 3 to 20 pieces, short enough to study when one fails, and the failing
        // source is printed as a whole.
        QRandomGenerator random(4242);
        for (int round = 0; round < 12000; ++round) {
            QString html;
            for (int n = 3 + random.bounded(18); n > 0; --n)
                html += pieces.at(random.bounded(int(pieces.size())));
            QTextDocument document;
            readDocumentHtml(&document, html);
            QVERIFY2(withoutSpaces(document.toRawText().remove(QChar(0x200B))) == withoutSpaces(toolkitReading(html)),
                     qPrintable(html));
            QVERIFY2(leftoversOf(&document) == 0, qPrintable(html));
        }
    }

    // Any piece of a document with names, cut short or with a quote, a
    // bracket or an ampersand put in anywhere, reads as the toolkit reads
    // it (but for the paragraph it makes after a table), with no marker left
    // and no name the toolkit keeps lost.
    void damagedHtmlReadsAsTheToolkitReadsIt()
    {
        // The sample gathers many of the places a name can have: on a heading and at its end, on a
        // link, a picture, a line break, a list and its item, a table and its row. The comment,
        // the style sheet and the escaped quote are there because a cut or a stray character
        // inside them changes how everything after it is read.
        const QString sample = QStringLiteral(
            "<html><head><title>T</title><style>p { color: red }</style></head><body>\n"
            "<h2 id=\"h\">Titolo<a class=\"legacy\" id=\"l\"></a></h2>\n"
            "<p>uno &amp; <a name=\"n1\" href=\"#h\">due</a> <img src=\"x.png\" id=\"i\"> tre<span id=\"e\"></span></p>\n"
            "<!-- nota --><p title='it\\'s'>fine<br id=\"b\"></p><ul id=\"u\"><li>a</li><li id=\"li2\">b</li></ul>\n"
            "<table id=\"t\"><tr id=\"r\"><td>c</td></tr></table></body></html>");
        QStringList inputs;
        // Each prefix is tried, from the empty text to the whole sample, and then each of five
        // characters put in at every third position. A sample of n characters gives n + 1 prefixes
        // and five times n / 3, rounded up, insertions.
        for (qsizetype length = 0; length <= sample.size(); ++length)
            inputs << sample.left(length);
        for (qsizetype at = 0; at < sample.size(); at += 3) {
            for (const char* put : {"\"", "'", "<", "&", ">"})
                inputs << sample.left(at) + QLatin1String(put) + sample.mid(at);
        }
        const QString path = dir.filePath("rovinato.html");
        for (const QString& html : std::as_const(inputs)) {
            PageFixture opened;
            QVERIFY(load(opened, path, html.toUtf8(), false));
            const QString text = opened.document()->toRawText();
            if (text == QString(QChar(0x200B)))
                continue;  // names and no character: a bookmark keeps them
            // The empty paragraph the toolkit makes after a table when a
            // paragraph follows is not the document's.
            const QString tableEnd(QChar(0xFDD1));
            QString toolkitText = toolkitReading(html);
            // The same replacement is made on both sides, so it does not matter which of the two
            // readings has the paragraph after the table. All other differences in the raw text
            // still count.
            toolkitText.replace(tableEnd + QChar(QChar::ParagraphSeparator), tableEnd);
            QVERIFY2(QString(text).replace(tableEnd + QChar(QChar::ParagraphSeparator), tableEnd) == toolkitText,
                     qPrintable(html));
            QVERIFY2(leftoversOf(opened.document()) == 0, qPrintable(html));
            QTextDocument toolkit;
            toolkit.setHtml(html);
            const QStringList kept = anchorNamesOf(opened.document());
            for (const QString& name : anchorNamesOf(&toolkit)) {
                // A name that the toolkit has on a picture may sit on text in the page's reading,
                // so the name is looked for with and without its picture mark. The other way round
                // is not accepted: a name the toolkit has on text must be on text here too. Names
                // the page keeps beyond the toolkit's are no error.
                const QString bare = QString(name).remove(QLatin1String("@picture"));
                QVERIFY2(kept.contains(name) || kept.contains(bare), qPrintable(html));
            }
        }
    }

    // HTML of other programs reads back after a save and a reopening with the
    // text first read, and a second save writes the bytes of the first:
    // tables inside tables, tables whose last cell is empty or filled, text,
    // lists and headings right after a table, empty paragraphs between
    // tables, floating frames.
    void realHtmlSurvivesSaveAndReopen_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("layoutMode");
        QTest::addColumn<QString>("words");  // what the text holds, in order, "|" between
        // Each shape is a name for the row, the HTML, and the words expected in order. The shapes
        // turn on what stands directly after a table or in its last cell, because those are the
        // spots where a paragraph can be gained or lost between one reading and the next.
        const QList<std::array<const char*, 3>> shapes = {
            {"table in a table, then a paragraph",
             "<html><body><table><tr><td><table><tr><td>A</td></tr></table></td></tr></table><p>after</p></body></html>",
             "A|after"},
            {"table in a table, then a list",
             "<table><tr><td><table><tr><td>A</td></tr></table><ul><li>b</li></ul></td></tr></table><h2>c</h2>",
             "A|b|c"},
            {"table whose last cell is empty, then a paragraph",
             "<table><tr><td>x</td><td></td></tr></table><p>dopo</p>", "x|dopo"},
            {"table, then text without a paragraph", "<table><tr><td>x</td></tr></table>dopo<p>fine</p>",
             "x|dopo|fine"},
            {"tables with an empty paragraph between",
             "<table><tr><td>x</td></tr></table><p></p><table><tr><td>y</td></tr></table><p>z</p>", "x|y|z"},
            {"tables one after another", "<table><tr><td>x</td></tr></table><table><tr><td>y</td></tr></table>",
             "x|y"},
            {"table inside a list item", "<ul><li>a<table><tr><td>b</td></tr></table>c</li></ul><p>d</p>", "a|b|c|d"},
            {"floating frame, then text",
             "<table style=\"-qt-table-type: frame; float: left;\"><tr><td><p>accanto</p></td></tr></table>"
             "<p>testo</p><p>altro</p>",
             "accanto|testo|altro"},
            {"named table in a named cell, then a heading",
             "<table id=\"t\"><tr><td id=\"c\"><table id=\"u\"><tr><td>A</td></tr></table></td></tr></table>"
             "<h2>dopo<a id=\"d\"></a></h2>",
             "A|dopo"},
        };
        for (const auto& shape : shapes) {
            QTest::addRow("%s, page layout", shape[0]) << QString::fromUtf8(shape[1]) << true << QString::fromUtf8(shape[2]);
            QTest::addRow("%s, Math", shape[0]) << QString::fromUtf8(shape[1]) << false << QString::fromUtf8(shape[2]);
        }
    }

    void realHtmlSurvivesSaveAndReopen()
    {
        QFETCH(QString, html);
        QFETCH(bool, layoutMode);
        QFETCH(QString, words);
        const QString path = dir.filePath(layoutMode ? "reale.html" : "reale.cvx");
        PageFixture opened(layoutMode);
        QVERIFY(load(opened, path, html.toUtf8(), layoutMode));
        const QString text = paragraphsOf(opened.document());
        qsizetype from = 0;
        for (const QString& word : words.split(QLatin1Char('|'))) {
            const qsizetype at = text.indexOf(word, from);
            // The search goes on behind the word found last, so the order of the words is checked
            // along with their presence. A hit must begin a word: the character before it may be a
            // paragraph or table edge but not a letter, or a single letter such as b could be
            // found inside some longer word.
            QVERIFY2(at >= 0 && (at == 0 || !text.at(at - 1).isLetter()), qPrintable(text));
            from = at + word.size();
        }
        const QStringList names = anchorNamesOf(opened.document());

        const QByteArray first = saveBytes(opened, path, layoutMode);
        PageFixture reopened(layoutMode);
        QVERIFY(load(reopened, path, first, layoutMode));
        QCOMPARE(paragraphsOf(reopened.document()), text);
        QCOMPARE(anchorNamesOf(reopened.document()), names);
        const QByteArray second = saveBytes(reopened, path, layoutMode);
        // The shape itself must be one that the toolkit writes the same way twice. This is
        // asserted before the bytes are compared, so that a difference between the two saves
        // points to the page code and not to the toolkit.
        QVERIFY(toolkitConverges(html));
        QCOMPARE(QString::fromUtf8(second), QString::fromUtf8(first));
        PageFixture again(layoutMode);
        QVERIFY(load(again, path, second, layoutMode));
        QCOMPARE(paragraphsOf(again.document()), text);
    }

    void equalImagesSideBySideCountOneByOne()
    {
        // Two equal images in a row share one text fragment; each still has its
        // own entry, so the third image's wrap is not given to another one.
        PageFixture page;
        QTextCursor cursor(page.document());
        const QImage picture = testPicture(20, 20, Qt::red);
        insertTestImage(cursor, QStringLiteral("same.png"), picture);
        insertTestImage(cursor, QStringLiteral("same.png"), picture);
        cursor.insertText(QStringLiteral(" testo "));
        insertTestImage(cursor, QStringLiteral("other.png"), testPicture(20, 20, Qt::blue));
        // The toolkit joins neighbouring characters of equal format, so two equal pictures make
        // one fragment of length 2. This line makes sure that the situation exists at all; with
        // two separate fragments the rest of the test would pass without proving anything.
        QCOMPARE(page.document()->begin().begin().fragment().length(), 2);

        QTextCursor third(page.document());
        third.setPosition(page.editor->toPlainText().lastIndexOf(QChar::ObjectReplacementCharacter));
        third.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        QVERIFY(wrapPageImage(page.editor, third, 1));
        // There is one entry per character. Counting fragments instead would give [0, 1], and on
        // reopening the wrap of the third picture would be handed to the second.
        QCOMPARE(wrapsOf(page.document()), QList<int>({0, 0, 1}));

        const QString path = dir.filePath("uguali.cvl");
        PageFixture reopened;
        QVERIFY(load(reopened, path, saveBytes(page, path)));
        QCOMPARE(wrapsOf(reopened.document()), QList<int>({0, 0, 1}));
    }

    void equalImagesKeepTheirOwnMargins()
    {
        PageFixture page;
        QTextCursor cursor(page.document());
        const QImage picture = testPicture(30, 20, Qt::red);
        insertTestImage(cursor, QStringLiteral("p.png"), picture);
        cursor.insertText(QStringLiteral(" a "));
        insertTestImage(cursor, QStringLiteral("p.png"), picture);
        const QString text = page.editor->toPlainText();
        for (int top : {3, 19}) {
            QTextCursor image(page.document());
            // The text was taken before the first wrap. That wrap adds the start and the end of a
            // frame to the document, two positions, so the second pass adds 2: the pictures stand
            // at 0 and 4 in the text, and the second one is at 6 by then.
            image.setPosition(top == 3 ? text.indexOf(QChar::ObjectReplacementCharacter)
                                       : text.lastIndexOf(QChar::ObjectReplacementCharacter) + 2);
            image.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
            QTextFrame* frame = wrapPageImage(page.editor, image, 1);
            QVERIFY(frame);
            QTextFrameFormat format = frame->frameFormat();
            format.setTopMargin(top);
            frame->setFrameFormat(format);
        }
        // Checked before the save, so that a mistake after reopening cannot come from the margin
        // having been set on the wrong picture in the first place. Both pictures have the same
        // name, and nothing but their order tells them apart.
        QCOMPARE(documentImages(page.document()).at(1).margins.value("top").toInt(), 19);

        const QString path = dir.filePath("margini.cvl");
        PageFixture reopened;
        QVERIFY(load(reopened, path, saveBytes(page, path)));
        const QList<DocumentImage> images = documentImages(reopened.document());
        QCOMPARE(images.size(), 2);
        QCOMPARE(images.at(0).margins.value("top").toInt(), 3);
        QCOMPARE(images.at(1).margins.value("top").toInt(), 19);
    }

    void portableHtmlInlinesWhatItCanResolve()
    {
        PageFixture page;
        const QImage picture = testPicture(12, 9, QColor(200, 30, 60));
        const QString dataUri = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes(testPicture(3, 3, Qt::green)).toBase64());
        const QString onDisk = dir.filePath("sul disco.png");
        QVERIFY(testPicture(5, 4, Qt::yellow).save(onDisk));
        // Five sources in a row cover what can become of a name: a resource held by the document,
        // a data URI, a name that leads nowhere, a file on disk with a space in its name, and the
        // first one once more.
        page.editor->setHtml(QStringLiteral("<p><img src=\"res.png\"/> <img src=\"%1\"/> <img src=\"mancante.png\"/> "
                                            "<img src=\"%2\"/> <img src=\"res.png\"/></p>")
                                 .arg(dataUri, QUrl::fromLocalFile(onDisk).toString()));
        page.document()->addResource(QTextDocument::ImageResource, QUrl("res.png"), picture);

        const QString html = portableHtml(page.document());
        // The pattern stays within one img tag and takes its src up to the closing quote. A quote
        // inside a name cannot cut the match short, because the HTML writes it as a reference.
        static const QRegularExpression src(QStringLiteral("<img[^>]*\\bsrc=\"([^\"]+)\""));
        QStringList sources;
        for (auto it = src.globalMatch(html); it.hasNext();)
            sources << it.next().captured(1);
        QCOMPARE(sources.size(), 5);
        const QString resourceUri = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes(picture).toBase64());
        QCOMPARE(sources.at(0), resourceUri);                  // a resource becomes its exact PNG bytes
        QCOMPARE(sources.at(1), dataUri);                      // a data URI is kept as it is
        QCOMPARE(sources.at(2), QStringLiteral("mancante.png"));  // an unresolvable source is kept
        QVERIFY(sources.at(3).startsWith(QLatin1String("data:image/png;base64,")));
        // The prefix "data:image/png;base64," is 22 characters long, so the payload begins there.
        // For the file on disk the size of the decoded picture is compared and not the bytes,
        // since the test does not fix how that picture is encoded on its way in.
        QCOMPARE(QImage::fromData(QByteArray::fromBase64(sources.at(3).mid(22).toLatin1()), "PNG").size(), QSize(5, 4));
        QCOMPARE(sources.at(4), resourceUri);  // repeated sources all replaced
        // Outside the attributes the HTML is the document's own.
        QString restored = html;
        // Replacing by value puts both copies of the repeated source back at once. The data URI
        // and the missing name were left as they were and need no restoring, so after two
        // replacements the text must equal toHtml exactly.
        restored.replace(resourceUri, QStringLiteral("res.png"));
        restored.replace(sources.at(3), QUrl::fromLocalFile(onDisk).toString());
        QCOMPARE(restored, page.document()->toHtml());

        // Names that the HTML escapes resolve all the same, in the document
        // and on disk.
        PageFixture escaped;
        // The name contains an ampersand, quotes and angle brackets, which are written as
        // references inside an attribute. A lookup by the spelling found in the HTML would miss
        // both the resource and the file; the real name has to be used.
        const QString oddName = QStringLiteral("Tom & \"Jerry\" <1>.png");
        const QString oddFile = dir.filePath(QStringLiteral("a&b.png"));
        QVERIFY(testPicture(5, 4, Qt::yellow).save(oddFile));
        escaped.document()->addResource(QTextDocument::ImageResource, QUrl(oddName), picture);
        QTextCursor cursor(escaped.document());
        for (const QString& name : {oddName, QUrl::fromLocalFile(oddFile).toString()}) {
            QTextImageFormat format;
            format.setName(name);
            cursor.insertImage(format);
        }
        sources.clear();
        const QString escapedHtml = portableHtml(escaped.document());
        for (auto it = src.globalMatch(escapedHtml); it.hasNext();)
            sources << it.next().captured(1);
        QCOMPARE(sources.size(), 2);
        QCOMPARE(sources.at(0), resourceUri);
        QCOMPARE(QImage::fromData(QByteArray::fromBase64(sources.at(1).mid(22).toLatin1()), "PNG").size(), QSize(5, 4));
    }

    // Pictures written into a file as data URIs pass the checks of picture
    // files: one whose PNG chunk declares 2 GiB, or whose header claims 30000
    // x 30000 pixels, shows as missing at no great cost. The others show,
    // each distinct one decoded once however often and however spelt, and a
    // save writes every URI back as it was read.
    void dataPicturesAreCheckedDecodedOnceAndKept()
    {
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(QColor(220, 0, 0));
        // Rows 180 to 199 get random pixels, which PNG can hardly compress, so the data URI
        // becomes long enough for repeated decoding to cost something. The 180 rows above stay in
        // one flat red, which the search through the painted page relies on further down. The seed
        // is fixed, so the picture is the same each time.
        QRandomGenerator grain(5);
        for (int y = 180; y < 200; ++y) {
            for (int x = 0; x < 300; ++x)
                picture.setPixel(x, y, qRgb(int(grain.bounded(256)), int(grain.bounded(256)), int(grain.bounded(256))));
        }
        const QString base64 = QString::fromLatin1(pngBytes(picture).toBase64());
        // The two URIs carry the same bytes and differ just in the case of the type, PNG against
        // png. They are different names to the document but one picture.
        const QStringList spellings = {QStringLiteral("data:image/png;base64,") + base64,
                                       QStringLiteral("data:image/PNG;base64,") + base64};
        QByteArray bomb = pngBytes(testPicture(8, 8, Qt::blue));
        // The chunk goes in at 33, right behind the signature of 8 bytes and the first chunk of 25
        // bytes: 4 for the length, 4 for the type, 13 of data and 4 for the checksum. The new
        // chunk's head has 17 bytes: 4 for a length, 4 for the type, "Comment" with its zero, and
        // one byte for the compression method. The length is then overwritten with 2147483647,
        // although just 40 bytes of data follow.
        bomb.insert(33, QByteArray("\0\0\0\0zTXtComment\0\0", 17) + QByteArray(40, 'x'));
        qToBigEndian<quint32>(0x7fffffffu, bomb.data() + 33);
        QByteArray huge = pngBytes(testPicture(8, 8, Qt::blue));
        // In a PNG the width stands at offset 16, after 8 bytes of signature and 8 bytes of chunk
        // length and type, and the height stands at 20. At four bytes per pixel, 30000 by 30000
        // pixels would take 3.6 GB.
        qToBigEndian<quint32>(30000, huge.data() + 16);
        qToBigEndian<quint32>(30000, huge.data() + 20);
        const QStringList refused = {QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bomb.toBase64()),
                                     QStringLiteral("data:image/png;base64,") + QString::fromLatin1(huge.toBase64())};
        QString body = QStringLiteral("<p>Rifiutate: <img src=\"%1\"/> <img src=\"%2\"/></p>").arg(refused.at(0), refused.at(1));
        for (int i = 0; i < 20; ++i)
            body += QStringLiteral("<p>Foto %1 <img src=\"%2\" width=\"150\" height=\"100\"/></p>").arg(i).arg(spellings.at(i % 2));
        const QByteArray bytes = GoldenHeader + body.toUtf8();

        ShownSheet page;
        // A process's peak memory only rises, so it is reset before measuring; earlier tests may
        // have reached more. The growth allowed is 128 * 1024 KiB, or 128 MiB, far below what
        // either refused picture claims. The comparison is passed over when the first reading is
        // not positive.
        resetPeakResident();
        const qint64 before = peakResidentKiB();
        QElapsedTimer timer;
        timer.start();
        QVERIFY(load(page, dir.filePath(QStringLiteral("foto.cvl")), bytes));
        const QImage shown = page.editor->viewport()->grab().toImage();
        // Generous: a busy machine is slow; the chunk alone took half a minute.
        QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
        if (before > 0)
            QVERIFY2(peakResidentKiB() - before < 128 * 1024, qPrintable(QString::number(peakResidentKiB() - before)));

        for (const QString& name : refused)
            QVERIFY(isMissingPicture(page.document()->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>()));
        // Copies of a QImage that share their pixels have the same cacheKey, while a second
        // decoding would have a new one. One key for both spellings therefore means that the
        // picture was decoded once. Its size is still 300 by 200, although the page shows it at
        // 150 by 100.
        QSet<qint64> decoded;
        for (const QString& name : spellings) {
            const QImage image = page.document()->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
            QCOMPARE(image.size(), QSize(300, 200));
            decoded.insert(image.cacheKey());
        }
        QCOMPARE(decoded.size(), 1);
        // The page shows the picture itself.
        bool red = false;
        // One pixel of exactly the flat colour is enough, and both loops stop at it. The picture
        // is scaled down on the page, but inside its even area the colour stays the same, unlike
        // at the border with the random rows.
        for (int y = 0; y < shown.height() && !red; ++y) {
            for (int x = 0; x < shown.width() && !red; ++x)
                red = shown.pixelColor(x, y) == QColor(220, 0, 0);
        }
        QVERIFY2(red, "no picture was drawn");

        const QByteArray saved = saveBytes(page, dir.filePath(QStringLiteral("copia.cvl")));
        for (const QString& name : spellings + refused)
            QVERIFY(saved.contains("src=\"" + name.toLatin1() + "\""));
        // Two refused pictures and twenty others make 22. The refused ones are written back too,
        // so opening and saving a file does not take away a picture that merely could not be
        // shown.
        QCOMPARE(saved.count("<img"), 22);
        QVERIFY(!saved.contains("corvala-picture"));
        // The two refused pictures come first in the body, as numbers 0 and 1, so number 2 is the
        // first of the twenty and has the first spelling. The name given must be the URI of the
        // file and not some name used while the page is open.
        QCOMPARE(documentImages(page.document()).value(2).name, spellings.at(0));
    }

    void videoLinksEncodeAndDecodeStrictly_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("path");
        // The path is chosen to need the URL form of base64. Its bytes A9 6F 3F, the end of the
        // accented letter, an o and the question mark, finish in six one bits; that is 63, written
        // "_" in the URL alphabet and "/" in the standard one. The path has 18 bytes in all, so no
        // padding would arise either way.
        QTest::newRow("round trip, non-ASCII") << localVideoLink(QStringLiteral("/tmp/vidéo?>~.mp4")) << true
                                               << "/tmp/vidéo?>~.mp4";
        // These 14 bytes would need one "=" in padded base64, so this row shows that links are
        // written and read without padding.
        QTest::newRow("relative") << localVideoLink(QStringLiteral("a_media/x.webm")) << true << "a_media/x.webm";
        // "Lz8+" is a slash, a question mark and a closing bracket in the standard alphabet; the
        // URL alphabet would end it in "-". Refusing it keeps a single spelling for each path.
        QTest::newRow("standard alphabet refused") << QStringLiteral("corv-video:local:Lz8+") << false << "";
        QTest::newRow("bad character") << QStringLiteral("corv-video:local:L3Rt*A") << false << "";
        QTest::newRow("empty") << QStringLiteral("corv-video:local:") << false << "";
        // "_w" decodes to the one byte FF, which cannot occur in UTF-8, so the code is well formed
        // and still gives no path.
        QTest::newRow("not UTF-8") << QStringLiteral("corv-video:local:_w") << false << "";
        QTest::newRow("online link") << QStringLiteral("corv-video:youtube:abcdefghijk") << false << "";
        QTest::newRow("non-ASCII in the code") << QStringLiteral("corv-video:local:L3Rtc\u00e9") << false << "";
    }

    void videoLinksEncodeAndDecodeStrictly()
    {
        QFETCH(QString, href);
        QFETCH(bool, valid);
        QFETCH(QString, path);
        QString decoded;
        QCOMPARE(decodeLocalVideoLink(href, &decoded), valid);
        if (valid) {
            QCOMPARE(decoded, path);
            // The prefix "corv-video:local:" is 17 characters long, and the check for a slash
            // looks at the code behind it. A "+", "/" or "=" in the code would not belong to the
            // URL alphabet without padding, which the decoder insists on.
            QVERIFY(!href.contains(QLatin1Char('=')) && !href.contains(QLatin1Char('+'))
                    && !href.mid(17).contains(QLatin1Char('/')));
        }
    }

    void localVideosAreCopiedIntoTheMediaFolder()
    {
        QTemporaryDir work;
        const QString video = corvala::test::writeTestFile(work, "clip.mp4", "VIDEO-BYTES");
        QDir(work.path()).mkpath("docs");
        PageFixture page;
        QTextCursor cursor(page.document());
        cursor.insertText(QStringLiteral("guarda "));
        // Two posters name the same clip in two ways, by a path relative to the old document and
        // by a full path. The cursor's position is worked into the pictures' names, so the two
        // posters do not share one resource.
        insertTestVideoPoster(cursor, QStringLiteral("corv-video-poster-%1.png").arg(cursor.position()), localVideoLink(QStringLiteral("../clip.mp4")));
        cursor.insertText(QStringLiteral(" e "));
        insertTestVideoPoster(cursor, QStringLiteral("corv-video-poster-%1.png").arg(cursor.position()), localVideoLink(video));

        // The relative link resolves against the document's old folder.
        const QString oldPath = work.filePath("docs/old.cvl");
        // No file old.cvl is written; what counts is its folder, docs, from which the relative
        // link leads up to the clip. The new name has two dots, and just the last suffix is taken
        // off for the media folder, which gives "Note.old_media".
        const QString newPath = work.filePath("Note.old.cvl");
        PageFileFailure failure;
        QVERIFY2(writePageDocument(page.editor, true, oldPath, newPath, &failure), qPrintable(failure.text));
        const QDir media(work.filePath("Note.old_media"));
        const QStringList copies = media.entryList(QDir::Files);
        // One clip linked twice gives two files, one for each link. Their names have the form of a
        // UUID, 36 hexadecimal digits and hyphens, with the suffix of the source, so they do not
        // depend on what the clip was called.
        QCOMPARE(copies.size(), 2);
        for (const QString& copy : copies) {
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f-]{36}\\.mp4$")).match(copy).hasMatch());
            QFile file(media.filePath(copy));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("VIDEO-BYTES"));
        }
        // The file and the live document name the copies, relative to the new folder.
        QFile saved(newPath);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        for (const QString& href : videoHrefs(page.document())) {
            QString target;
            QVERIFY(decodeLocalVideoLink(href, &target));
            QVERIFY(target.startsWith(QLatin1String("Note.old_media/")));
            // "Note.old_media/" is 15 characters long, and the rest of the link's target must be
            // one of the files found in the folder. The same link has to stand in the saved bytes,
            // so the live document and the file agree on where the videos are.
            QVERIFY(copies.contains(target.mid(15)));
            QVERIFY(bytes.contains(("href=\"" + href + "\"").toUtf8()));
        }

        // Saving again copies nothing: the videos already lie in the media folder.
        const QStringList before = videoHrefs(page.document());
        QVERIFY(writePageDocument(page.editor, true, newPath, newPath, &failure));
        QCOMPARE(media.entryList(QDir::Files), copies);
        QCOMPARE(videoHrefs(page.document()), before);
    }

    void videoFailuresLeaveTargetAndDocument_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing source") << "missing" << "Salvataggio fallito" << "File video non trovato: %1";
        QTest::newRow("source is a folder") << "folder" << "Salvataggio fallito" << "Impossibile copiare il video: %1";
        QTest::newRow("media folder cannot be made") << "media" << "Salvataggio fallito"
                                                     << "Impossibile creare la cartella dei video: %1";
        QTest::newRow("target cannot be written") << "write" << "Salvataggio fallito" << "";
        QTest::newRow("copy runs out of room") << "full" << "Salvataggio fallito" << "Impossibile copiare il video: %1";
    }

    void videoFailuresLeaveTargetAndDocument()
    {
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QTemporaryDir work;
        QString source = corvala::test::writeTestFile(work, "clip.mp4", "V");
        QString target = corvala::test::writeTestFile(work, "doc.cvl", "OLD CONTENT");
        // The argument is what the message must name in place of %1: the video itself, except in
        // the case of the media folder, where it is the folder that could not be made.
        QString argument = source;
        if (kind == "missing") {
            source = work.filePath("gone.mp4");
            argument = source;
        } else if (kind == "folder") {
            source = work.filePath("cartella.mp4");
            QVERIFY(QDir().mkpath(source));
            argument = source;
        } else if (kind == "media") {
            // A plain file under the folder's name makes creating the folder fail for any user.
            // Taking away permissions would not do, because they do not hold back a test that runs
            // as root. The same idea serves the case below, where a file stands in the place of
            // the target's folder.
            corvala::test::writeTestFile(work, "doc_media", "a file in the way");
            argument = work.filePath("doc_media");
        } else if (kind == "write") {
            // The document goes into a "folder" that is a file.
            corvala::test::writeTestFile(work, "blocked", "x");
            target = work.filePath("blocked/doc.cvl");
        } else if (kind == "full") {
            source = corvala::test::writeTestFile(work, "clip.mp4", QByteArray(256 * 1024, 'V'));
            argument = source;
        }
        PageFixture page;
        QTextCursor cursor(page.document());
        insertTestVideoPoster(cursor, QStringLiteral("corv-video-poster-%1.png").arg(cursor.position()), localVideoLink(source));
        const QStringList hrefs = videoHrefs(page.document());
        page.document()->setModified(false);

        PageFileFailure failure;
        {
            // A file size limit makes the copy fail part way, as a full disk does.
            std::optional<corvala::test::FileSizeLimit> limit;
            // The limit of 64 KiB is a quarter of the clip's 256 KiB, so the copy starts and
            // breaks off. It is held in an optional so that the other rows run without one, and
            // the braces around it end it as soon as the save has returned.
            if (kind == "full")
                limit.emplace(64 * 1024);
            QVERIFY(!writePageDocument(page.editor, true, QString(), target, &failure));
        }
        QCOMPARE(failure.title, title);
        if (!message.isEmpty())
            QCOMPARE(failure.text, message.arg(argument));
        else
            QVERIFY(!failure.text.isEmpty());
        // After a failed save the links must still lead to the original videos. If they had
        // already been turned to the media folder, the open page would point at copies that are
        // not there, and a second try at saving would not find its sources.
        QCOMPARE(videoHrefs(page.document()), hrefs);
        QVERIFY(!page.document()->isModified());
        // No copy, whole or cut short, is left in the media folder.
        QCOMPARE(QDir(work.filePath("doc_media")).entryList(QDir::Files | QDir::Hidden), QStringList());
        // In the write case the target lies under a plain file and never existed, so there is no
        // old content to compare. In the other cases the failure comes from the videos, and the
        // old document must not have been touched by then.
        if (kind != "write") {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("OLD CONTENT"));
        }
    }

    void malformedVideoLinkIsKept()
    {
        PageFixture page;
        QTextCursor cursor(page.document());
        // Percent signs do not belong to the alphabet of the links, so no path can be read from
        // this one and there is nothing to copy. The link is written as it stands and the save
        // goes through; as no video was copied, no media folder appears either.
        insertTestVideoPoster(cursor, QStringLiteral("corv-video-poster-%1.png").arg(cursor.position()), QStringLiteral("corv-video:local:%%%"));
        const QString path = dir.filePath("rotto.cvl");
        PageFileFailure failure;
        QVERIFY(writePageDocument(page.editor, true, QString(), path, &failure));
        QCOMPARE(videoHrefs(page.document()), QStringList{QStringLiteral("corv-video:local:%%%")});
        QVERIFY(!QFileInfo::exists(dir.filePath("rotto_media")));
    }

    void failedWritesKeepTheOldFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder is a file") << "notfolder";
        QTest::newRow("target is a folder") << "folder";
        QTest::newRow("device /dev/full") << "devfull";
        QTest::newRow("no room left") << "full";
    }

    void failedWritesKeepTheOldFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir work;
        PageFixture page;
        // 200000 characters are well over the 64 KiB allowed in the last case, so the write fails
        // part way instead of fitting in. The page is marked as changed beforehand, because a
        // failed save must leave that mark on; otherwise the window could be closed without a
        // warning.
        page.editor->setPlainText(QString(200000, QLatin1Char('x')));
        page.document()->setModified(true);
        QString target;
        if (kind == "notfolder") {
            corvala::test::writeTestFile(work, "file", "x");
            target = work.filePath("file/doc.cvl");
        } else if (kind == "folder") {
            target = work.filePath("cartella.cvl");
            QVERIFY(QDir().mkpath(target));
        } else if (kind == "devfull") {
            if (!QFileInfo::exists("/dev/full"))
                QSKIP("/dev/full is not available here");
            target = QStringLiteral("/dev/full");
        } else {
            target = corvala::test::writeTestFile(work, "doc.cvl", "OLD CONTENT");
        }

        PageFileFailure failure;
        bool written;
        if (kind == "full") {
            // A file size limit makes the write fail as a full disk does.
            corvala::test::FileSizeLimit limit(64 * 1024);
            // It is checked first that the limit is in force. Without it the write would succeed,
            // and the test would seem to show an error in saving.
            QVERIFY(limit.isActive());
            written = writePageDocument(page.editor, true, target, target, &failure);
        } else {
            written = writePageDocument(page.editor, true, QString(), target, &failure);
        }
        QVERIFY(!written);
        QCOMPARE(failure.title, QStringLiteral("Salvataggio fallito"));
        QVERIFY(!failure.text.isEmpty());
        QVERIFY(page.document()->isModified());
        if (kind == "devfull") {
            // The device has to be a character device afterwards too. Saving by writing a new file
            // and renaming it over the target would, with enough rights, replace the device by an
            // ordinary file.
            struct stat info {};
            QCOMPARE(stat("/dev/full", &info), 0);
            QVERIFY(S_ISCHR(info.st_mode));
        } else if (kind == "full") {
            // The old content must be whole, and the folder must hold the document and nothing
            // more. Hidden files are listed as well, so a temporary file left behind by the broken
            // write would be found.
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("OLD CONTENT"));
            QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.cvl"});
        }
    }

    void recordingsFollowADocumentToANewPath()
    {
        QTemporaryDir work;
        QDir(work.path()).mkpath("a/recording");
        QDir(work.path()).mkpath("b");
        const QString oldPath = work.filePath("a/nota.cvl");
        corvala::test::writeTestFile(work, "a/recording/audio-1.wav", "RIFF....WAVE");
        QString error;
        // A recording is known by its number. The registration ties 1 to a sound file relative to
        // the folder of the old document, and the text carries a mark with the same 1. After
        // saving into folder b the number has to resolve from the new path, and the sound itself
        // has to be in b.
        QVERIFY2(registerRecordingLink(oldPath, 1, QStringLiteral("recording/audio-1.wav"), &error), qPrintable(error));

        PageFixture page;
        page.editor->setPlainText(QStringLiteral("Ascolta [Registrazione_1] qui"));
        const QString newPath = work.filePath("b/nota.cvl");
        PageFileFailure failure;
        QVERIFY2(writePageDocument(page.editor, true, oldPath, newPath, &failure), qPrintable(failure.text));
        QVERIFY(!resolveAudioTarget(newPath, QStringLiteral("recording-id:1")).isEmpty());
        QVERIFY(QFileInfo(work.filePath("b/recording/audio-1.wav")).isFile());

        // A recording folder that cannot be made stops the save before the file.
        QDir(work.path()).mkpath("c");
        corvala::test::writeTestFile(work, "c/recording", "in the way");
        const QString blocked = work.filePath("c/nota.cvl");
        // The recordings are dealt with before the document is written, so a failure there leaves
        // no page at the target whose recordings are missing. The title of the message is a
        // different one from that of the other failed saves.
        QVERIFY(!writePageDocument(page.editor, true, oldPath, blocked, &failure));
        QCOMPARE(failure.title, QStringLiteral("Registrazione audio"));
        QVERIFY(!failure.text.isEmpty());
        QVERIFY(!QFileInfo::exists(blocked));
    }

    // Untrusted headers: cut, flipped, oversized, wrong types. Nothing
    // crashes, the body loads and the settings stay within their ranges.
    void headerReaderSurvivesDamagedFiles()
    {
        PageFixture source;
        setPageMargin(source.sheet.get(), 110);
        setPageElementVisible(source.sheet.get(), "footerVisible", true);
        source.header->setText(QStringLiteral("Intestazione"));
        source.editor->setHtml(QStringLiteral("<p>Corpo del documento</p>"));
        const QByteArray real = saveBytes(source, dir.filePath("vero.cvl"));
        const qsizetype headerEnd = real.indexOf('\n') + 1;

        QList<QPair<QString, QByteArray>> cases;
        // Up to 8 bytes past the header each length is tried, after that every 97th, since the
        // cuts are aimed at the reader of the header and each case costs a complete load. The
        // empty file, cut at 0, is among them and has to open too.
        for (qsizetype cut = 0; cut <= real.size(); cut += cut < headerEnd + 8 ? 1 : 97)
            cases.append({QStringLiteral("cut at %1").arg(cut), real.left(cut)});
        QRandomGenerator random(20240611);
        for (int i = 0; i < 400; ++i) {
            QByteArray mutated = real;
            // The flipped byte lies within the JSON. The marker takes the first 19 bytes, and the
            // header ends in four bytes for the comment end and the line feed, which are left out
            // of the range. With headerEnd at 300, positions 19 to 295 are possible.
            const int at = 19 + int(random.bounded(quint32(headerEnd - 19 - 4)));
            mutated[at] = char(mutated[at] ^ (1 << random.bounded(8)));
            cases.append({QStringLiteral("flip at %1").arg(at), mutated});
        }
        const QByteArray big(10 * 1024 * 1024, 'a');
        cases.append({"10 MiB text", headerWith("{\"headerText\":\"" + big + "\",\"margin\":30}")});
        // Replacing each of the 5242880 ones by a one and a comma gives 10 MiB of list, and the
        // last one closes it without a trailing comma. The document has no picture, so none of the
        // entries has anything to apply to.
        cases.append({"10 MiB array", headerWith("{\"imageWrap\":[" + QByteArray(5 * 1024 * 1024, '1').replace("1", "1,") + "1]}")});
        cases.append({"deep nesting", headerWith(QByteArray(100000, '[') + QByteArray(100000, ']'))});
        cases.append({"--> inside a text", headerWith("{\"headerText\":\"a-->b\",\"margin\":40}")});
        const QStringList keys = {"paper", "landscape", "margin", "headerVisible", "footerVisible",
                                  "pageNumbersVisible", "imageWrap", "imageMargins", "headerText", "footerText",
                                  "endnotes"};
        const QList<QByteArray> wrongValues = {"null", "[]", "{}", "\"x\"", "-1", "2.5", "true", "[{\"left\":\"a\"}]"};
        // Eleven keys with eight values each make 88 cases. A value is not wrong for each key,
        // true being right for landscape for instance; the checks below therefore ask just that
        // the settings lie in their ranges, not for particular results.
        for (const QString& key : keys) {
            for (const QByteArray& value : wrongValues)
                cases.append({key + " = " + value, headerWith("{\"" + key.toUtf8() + "\":" + value + "}")});
        }

        for (const auto& [name, bytes] : cases) {
            PageFixture page;
            // Damage in the header is never a reason to refuse the file, unlike damage to the
            // encoding of the body or binary data. The name of the case goes into the message,
            // since several hundred cases run in this one slot.
            if (!load(page, dir.filePath("danneggiato.cvl"), bytes))
                QFAIL(qPrintable(name + ": refused"));
            const PageState state = PageState::of(page);
            QVERIFY2(state.paper == "A4" || state.paper == "A3", qPrintable(name));
            QVERIFY2(state.margin >= 20 && state.margin <= 160, qPrintable(name));
            QVERIFY2(state.size == pagePaperSize(state.paper, state.landscape), qPrintable(name));
            QVERIFY2(!page.document()->isModified(), qPrintable(name));
            // The body is asked for where the bytes still end as they were written, which leaves
            // out files cut short. Flipped headers are left to the loop below, because a flip can
            // also change where the comment ends.
            const bool bodyIntact = bytes.endsWith("<p>Corpo del documento</p>") || bytes.endsWith("</html>");
            if (bodyIntact && !name.startsWith(QLatin1String("flip")))
                QVERIFY2(page.editor->toPlainText().contains(QStringLiteral("Corpo del documento")), qPrintable(name));
        }
        // A flipped byte inside the JSON never loses the body: the comment still ends.
        for (const auto& [name, bytes] : cases) {
            // A flip may produce a comment end earlier than the real one; such cases are told by
            // the position of the first end and passed over. In the others the comment keeps its
            // extent, so the HTML behind it must be read whole, however broken the JSON has
            // become.
            if (!name.startsWith(QLatin1String("flip")) || bytes.indexOf("-->") != real.indexOf("-->"))
                continue;
            PageFixture page;
            QVERIFY(load(page, dir.filePath("danneggiato.cvl"), bytes));
            QVERIFY2(page.editor->toPlainText().contains(QStringLiteral("Corpo del documento")), qPrintable(name));
        }
    }

    // A body may name any path as a picture: the editor reads regular files
    // only, so a pipe cannot block the window nor a device fill the memory.
    void picturesOfTheBodyAreReadOnlyFromRegularFiles()
    {
        const QString pipe = dir.filePath(QStringLiteral("tubo.png"));
        const QByteArray png = pngBytes(testPicture(6, 5, Qt::blue));
        // Opening a pipe for reading normally waits until someone writes to it. The writer offers
        // a real picture of 6 by 5, so a reader that did open the pipe would get that picture and
        // be given away by its size, instead of leaving the test hanging. The optional allows the
        // writer to be ended at a chosen moment.
        std::optional<corvala::test::PicturePipe> writer(std::in_place, pipe, png);
        QVERIFY(writer->isMade());
        const QString regular = dir.filePath(QStringLiteral("vera.png"));
        QVERIFY(testPicture(7, 3, Qt::red).save(regular));

        PageFixture page;
        page.sheet->resize(600, 400);
        // Both pictures are named by their full paths, and the regular file serves as the
        // counterpart: its 7 by 3 pixels must arrive, which shows that a full path is accepted as
        // such and that the pipe is turned away for what it is.
        const QByteArray body = "<p><img src=\"" + QFile::encodeName(pipe) + "\"/> <img src=\""
                                + QFile::encodeName(regular) + "\"/></p>";
        QVERIFY(load(page, dir.filePath(QStringLiteral("corpo.cvl")), headerWith("{}") + body));
        page.sheet->grab();
        const QImage fromPipe = page.document()->resource(QTextDocument::ImageResource, QUrl(pipe)).value<QImage>();
        const QImage fromFile = page.document()->resource(QTextDocument::ImageResource, QUrl(regular)).value<QImage>();
        const QImage savedFromPipe = loadDocumentImage(page.document(), pipe);

        // The writer is ended before the checks, because a failing check returns from the slot at
        // once; by then the pictures have been fetched and nothing needs the pipe any more.
        writer.reset();
        QVERIFY2(fromPipe.size() != QSize(6, 5), "the pipe was read");
        QVERIFY(savedFromPipe.isNull());  // a save keeps its name, with nothing read
        QCOMPARE(fromFile.size(), QSize(7, 3));
        QCOMPARE(loadDocumentImage(page.document(), regular).size(), QSize(7, 3));
    }

private:
    // A video in a page is a picture, its poster, with a link of this scheme on it, so links of
    // the same scheme on ordinary text are not collected. The links are read from the live
    // document, and comparing them before and after a save shows whether the save changed the open
    // page.
    static QStringList videoHrefs(const QTextDocument* document)
    {
        QStringList hrefs;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (format.isImageFormat() && format.anchorHref().startsWith(QLatin1String("corv-video:")))
                    hrefs << format.anchorHref();
            }
        }
        return hrefs;
    }
};

// The macro supplies the main function for the class. The moc output is included below it because
// a class with Q_OBJECT that is defined in a source file is known only there, and the generated
// code needs its definition.
CORVALA_TEST_MAIN(TestPageLayoutFile)
#include "tst_pagelayoutfile.moc"
