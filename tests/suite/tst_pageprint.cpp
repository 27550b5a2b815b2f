// Paged printing of page-layout documents, read back from the PDF with
// poppler-utils: pages, paper, margins, the header, footer and page-number
// bands, the body text's order across pages, wrapped pictures, and PDFs that
// are written whole or not at all.

#include "pages/pagechart.h"
#include "pages/pageedit.h"
#include "pages/pageformat.h"
#include "pages/pagelayoutfile.h"
#include "pages/pageprint.h"
#include "suite/suitewindow.h"
#include "tests/pages/pagefixture.h"
#include "tests/pages/pagemediafixture.h"
#include "tests/suite/popplertools.h"
#include "tests/support/peakmemory.h"
#include "tests/support/testenvironment.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextBlock>
#include <QTextLayout>
#include <QtEndian>
#include <QtTest/QtTest>

#include <optional>

using namespace corvala::test;

namespace {

// Converts the page's 96-dpi pixels to PDF points (1/72 inch), the unit in which the PDF's sizes
// and word boxes are compared below. The factor is 0.75, so the 78-pixel margin is 58.5 pt and a
// 28-pixel band is 21 pt.
constexpr double PointsPerPixel = 72.0 / 96.0;

// Prints the page into a new PDF in `dir`; an empty path when that failed.
QString printPage(const PageFixture& page, const QTemporaryDir& dir, const QString& name, int* printed = nullptr)
{
    const QString path = dir.filePath(name);
    QString error;
    int pages = 0;
    // The callback's result decides the outcome: when it returns false, the PDF counts as not
    // created. `pages` is captured by reference because the count is needed after the writer is
    // gone.
    const bool written = writePdfFile(
        path,
        [&](QPdfWriter& writer) {
            pages = printPageDocument(page.editor, &writer, writer.resolution());
            return pages > 0;
        },
        &error);
    // Reported on failure too: it stays 0 when the callback never ran, for example because the
    // target could not be opened.
    if (printed)
        *printed = pages;
    // The message goes through "%s" because it can contain a path, and a percent sign there would
    // otherwise be read as a format.
    if (!written)
        qWarning("%s", qPrintable(error));
    return written ? path : QString();
}

// Paragraphs of filler text, each opened by its own marker "P001", "P002"...
void fillParagraphs(QTextDocument* document, int count)
{
    // The first paragraph goes into the block that an empty document already has, so `count`
    // paragraphs give exactly `count` blocks, with no empty one at either end.
    QTextCursor cursor(document);
    for (int i = 1; i <= count; ++i) {
        if (i > 1)
            cursor.insertBlock();
        // The number is padded to three digits, so 7 gives "P007". The sentence is repeated four
        // times, which puts the word "impaginata" in each paragraph exactly four times; the order
        // test counts on that.
        cursor.insertText(QStringLiteral("P%1 ").arg(i, 3, 10, QLatin1Char('0'))
                          + QStringLiteral("testo di prova per la stampa impaginata ").repeated(4));
    }
}

// Three sections, each starting a new page: "Primo", "Secondo", "Terzo".
void fillThreePages(QTextDocument* document)
{
    QTextCursor cursor(document);
    cursor.insertText(QStringLiteral("Primo capitolo"));
    for (const char* word : {"Secondo capitolo", "Terzo capitolo"}) {
        // Only the second and third sections ask for a break before them. One on the first as well
        // could leave a blank page in front and spoil the count of three.
        QTextBlockFormat format;
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        cursor.insertBlock(format);
        cursor.insertText(QString::fromLatin1(word));
    }
}

// The texts are set even for bands that are switched off. A hidden band that was printed anyway
// would then show up as text in the PDF, instead of passing unnoticed as an empty band.
void setBands(PageFixture& page, bool header, bool footer, bool numbers)
{
    page.sheet->setProperty("headerVisible", header);
    page.sheet->setProperty("footerVisible", footer);
    page.sheet->setProperty("pageNumbersVisible", numbers);
    page.header->setText(QStringLiteral("Relazione trimestrale"));
    page.footer->setText(QStringLiteral("Documento riservato"));
}

// A red picture of `size` at the cursor, wrapped left, and `text` after it
// at the end of the document.
bool appendWrappedPicture(PageFixture& page, QTextCursor& cursor, const QSize& size, const QString& text)
{
    // The name registers the picture in the document; the size is in pixels, and the tests later
    // look for the same size in the PDF.
    insertTestImage(cursor, QStringLiteral("corv-image-1.png"), testPicture(size.width(), size.height(), Qt::red));
    QTextCursor image(page.document());
    // A picture occupies one character in a QTextDocument, and insertion leaves the cursor just
    // behind it. Selecting from position - 1 over one character therefore picks the picture alone.
    image.setPosition(cursor.position() - 1);
    image.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    // Mode 1 wraps left; the chart test uses 2 for right and 0 for inline. A refusal is passed
    // back so that the caller's QVERIFY stops the test before any text is added.
    if (!wrapPageImage(page.editor, image, 1))
        return false;
    // A fresh cursor at the document's end does not depend on where wrapping left the caller's
    // cursor.
    QTextCursor end(page.document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    return true;
}

// Matches whole words exactly, case included, on a page counted from 1. The result is empty when
// there is no match, so callers either check the size first or use value(0), which then yields a
// default word where an index would be out of range.
QList<PdfWord> wordsOf(const QList<PdfWord>& words, int page, const QString& text)
{
    QList<PdfWord> found;
    for (const PdfWord& word : words) {
        if (word.page == page && word.text == text)
            found.append(word);
    }
    return found;
}

} // namespace

// Most tests fill a PageFixture, print it with printPage() into a temporary folder and read the
// PDF back through the poppler helpers. Margins, geometry and the printed copy are checked
// directly, without a PDF file. Qt Test runs initTestCase() first, then each slot once per row of
// its _data() partner. The class has no fields, so each run builds its own page and folder and the
// tests do not depend on each other's order.
class TestPagePrint : public QObject
{
    Q_OBJECT

private slots:
    // A failure here makes Qt Test skip the remaining tests, so a missing tool gives one clear
    // message instead of a series of unreadable PDFs.
    void initTestCase()
    {
        for (const char* tool : {"pdftotext", "pdfinfo", "pdfimages"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QFAIL(qPrintable(QStringLiteral("%1 (poppler-utils) is missing: run scripts/install-deps")
                                     .arg(QLatin1String(tool))));
        }
    }

    // Page numbers and footer get a row each on their own because they share the bottom band:
    // either must be able to appear there without the other.
    void bandsOnEveryPage_data()
    {
        QTest::addColumn<bool>("header");
        QTest::addColumn<bool>("footer");
        QTest::addColumn<bool>("numbers");
        QTest::newRow("header, footer and numbers") << true << true << true;
        QTest::newRow("page numbers only") << false << false << true;
        QTest::newRow("header only") << true << false << false;
        QTest::newRow("footer only") << false << true << false;
        QTest::newRow("no bands") << false << false << false;
    }

    void bandsOnEveryPage()
    {
        QFETCH(bool, header);
        QFETCH(bool, footer);
        QFETCH(bool, numbers);
        QTemporaryDir dir;
        PageFixture page;
        fillThreePages(page.document());
        setBands(page, header, footer, numbers);

        int printed = 0;
        const QString pdf = printPage(page, dir, QStringLiteral("bande.pdf"), &printed);
        QVERIFY(!pdf.isEmpty());
        // The count returned by printing and the count found in the file are checked separately,
        // so neither can hide an error in the other.
        QCOMPARE(printed, 3);
        QCOMPARE(pdfPageCount(pdf), 3);

        const QSizeF paper = pdfPageSize(pdf);
        const double margin = 78 * PointsPerPixel;   // 20.6375 mm
        const QList<PdfWord> words = pdfWords(pdf);
        const char* bodies[] = {"Primo", "Secondo", "Terzo"};
        for (int p = 1; p <= 3; ++p) {
            const QString text = pdfText(pdf, p);
            QVERIFY2(text.contains(QLatin1String(bodies[p - 1])), qPrintable(text));
            // Comparing with the flag checks both directions: the text must be there when the band
            // is on and absent when it is off.
            QCOMPARE(text.contains(QLatin1String("Relazione trimestrale")), header);
            QCOMPARE(text.contains(QLatin1String("Documento riservato")), footer);
            QCOMPARE(text.contains(QStringLiteral("Pagina %1").arg(p)), numbers);
            // Catches a number that runs one page ahead, such as "Pagina 2" on page 1. It holds
            // with numbers switched off as well.
            QVERIFY(!text.contains(QStringLiteral("Pagina %1").arg(p + 1)));

            // The body starts inside the margins, below the header band when
            // there is one; the bands stand inside the margins too.
            const QList<PdfWord> body = wordsOf(words, p, QLatin1String(bodies[p - 1]));
            // Exactly one hit makes body[0] valid and also shows that the section's opening word
            // is not printed twice on its page.
            QCOMPARE(body.size(), 1);
            QVERIFY2(body[0].box.left() >= margin && body[0].box.left() < margin + 8, qPrintable(QString::number(body[0].box.left())));
            // With a header the body starts at 58.5 + 21 = 79.5 pt, without one at 58.5 pt. The 12
            // pt allowed below that leaves room for the space between the top of the line and the
            // word's box, yet is less than the band's 21 pt, so a wrongly reserved header band
            // fails.
            const double bodyTop = margin + (header ? 28 * PointsPerPixel : 0.0);
            QVERIFY2(body[0].box.top() >= bodyTop && body[0].box.top() < bodyTop + 12,
                     qPrintable(QString::number(body[0].box.top())));
            if (header) {
                // The left edge of the band's first word gives the position of the whole text; the
                // box must lie between 58.5 and 79.5 pt from the top.
                const PdfWord first = wordsOf(words, p, QStringLiteral("Relazione")).value(0);
                QVERIFY(qAbs(first.box.left() - margin) < 2.0);
                QVERIFY(first.box.top() >= margin && first.box.bottom() <= margin + 28 * PointsPerPixel);
            }
            if (numbers) {
                // "Pagina N" ends at the right margin, in the bottom band.
                const PdfWord number = wordsOf(words, p, QString::number(p)).value(0);
                // The right edge is tested because the number is aligned right: on paper 595.28 pt
                // wide it must end near 595.28 - 58.5 = 536.78 pt.
                QVERIFY2(qAbs(number.box.right() - (paper.width() - margin)) < 3.0,
                         qPrintable(QString::number(number.box.right())));
                QVERIFY(number.box.top() >= paper.height() - margin - 28 * PointsPerPixel);
                QVERIFY(number.box.bottom() <= paper.height() - margin);
            }
            if (footer) {
                // The footer text starts at the left margin of the same band that holds the number
                // at the right.
                const PdfWord first = wordsOf(words, p, QStringLiteral("Documento")).value(0);
                QVERIFY(qAbs(first.box.left() - margin) < 2.0);
                QVERIFY(first.box.top() >= paper.height() - margin - 28 * PointsPerPixel);
            }
        }
    }

    // Sizes are in points, with width and height swapped for landscape. The last two rows fix the
    // fallback: the paper name is case-sensitive, and a name that is not recognised or is empty
    // gives A4.
    void paperAndOrientation_data()
    {
        QTest::addColumn<QString>("paper");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<QSizeF>("points");
        QTest::newRow("A4 portrait") << "A4" << false << QSizeF(595.28, 841.89);
        QTest::newRow("A4 landscape") << "A4" << true << QSizeF(841.89, 595.28);
        QTest::newRow("A3 portrait") << "A3" << false << QSizeF(841.89, 1190.55);
        QTest::newRow("A3 landscape") << "A3" << true << QSizeF(1190.55, 841.89);
        QTest::newRow("lower-case a3 prints on A4") << "a3" << false << QSizeF(595.28, 841.89);
        QTest::newRow("no paper prints on A4") << "" << false << QSizeF(595.28, 841.89);
    }

    void paperAndOrientation()
    {
        QFETCH(QString, paper);
        QFETCH(bool, landscape);
        QFETCH(QSizeF, points);
        QTemporaryDir dir;
        PageFixture page;
        page.sheet->setProperty("paperFormat", paper);
        page.sheet->setProperty("landscape", landscape);
        // One word is enough, since only the size of the sheet is examined.
        QTextCursor(page.document()).insertText(QStringLiteral("Foglio"));
        const QString pdf = printPage(page, dir, QStringLiteral("foglio.pdf"));
        QVERIFY(!pdf.isEmpty());
        const QSizeF size = pdfPageSize(pdf);
        // One point of tolerance absorbs rounding in the PDF and in the tool's output, while A4
        // and A3 differ by more than 240 points on each side.
        QVERIFY2(qAbs(size.width() - points.width()) < 1.0 && qAbs(size.height() - points.height()) < 1.0,
                 qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
    }

    void marginsComeFromThePage_data()
    {
        QTest::addColumn<int>("margin");
        QTest::newRow("normal, 78 px") << 78;
        QTest::newRow("narrow, 40 px") << 40;
        QTest::newRow("wide, 110 px") << 110;
    }

    void marginsComeFromThePage()
    {
        QFETCH(int, margin);
        PageFixture page;
        page.sheet->setProperty("margin", margin);
        // The writer needs a device but nothing is painted: the margins are read from its page
        // layout straight after the setup.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        setupPagePrintDevice(&writer, pageLayoutSettings(page.editor));
        const QMarginsF millimetres = writer.pageLayout().margins(QPageLayout::Millimeter);
        // Pixels at 96 per inch become millimetres: 40 px gives about 10.583 mm and 110 px about
        // 29.104 mm.
        const double expected = margin * 25.4 / 96.0;   // 78 px: 20.6375 mm
        // QMarginsF compares with a tiny relative tolerance. Floating-point noise passes, but
        // 20.64 in place of 20.6375 would not.
        QCOMPARE(millimetres, QMarginsF(expected, expected, expected, expected));
    }

    void emptyDocumentPrintsOnePageWithItsBands()
    {
        QTemporaryDir dir;
        PageFixture page;
        setBands(page, true, true, true);
        int printed = 0;
        const QString pdf = printPage(page, dir, QStringLiteral("vuoto.pdf"), &printed);
        QVERIFY(!pdf.isEmpty());
        // A document without text still counts as one page, so its bands have a sheet to appear
        // on.
        QCOMPARE(printed, 1);
        QCOMPARE(pdfPageCount(pdf), 1);
        const QString text = pdfText(pdf);
        QVERIFY(text.contains(QLatin1String("Relazione trimestrale")));
        QVERIFY(text.contains(QLatin1String("Documento riservato")));
        QVERIFY(text.contains(QLatin1String("Pagina 1")));
    }

    // A long text flows over several pages: every paragraph is printed once,
    // in order, and no line is split between two pages.
    void bodyTextKeepsItsOrderAcrossPages()
    {
        QTemporaryDir dir;
        PageFixture page;
        setBands(page, true, true, true);
        constexpr int Paragraphs = 150;
        fillParagraphs(page.document(), Paragraphs);
        int printed = 0;
        const QString pdf = printPage(page, dir, QStringLiteral("lungo.pdf"), &printed);
        QVERIFY(!pdf.isEmpty());
        // The exact number of pages depends on the fonts installed, so only a lower bound is set.
        // It makes sure that the text really crosses several page boundaries.
        QVERIFY2(printed >= 4, qPrintable(QString::number(printed)));
        QCOMPARE(pdfPageCount(pdf), printed);

        // What a reader sees: the words inside the body area, between the
        // bands. (Qt also writes the line just above a page's slice when its
        // paragraph goes on; it lies outside the clip, invisible.)
        const QSizeF paper = pdfPageSize(pdf);
        const double margin = 78 * PointsPerPixel;
        // The body area lies inside the margins and between the bands: 28 pixels are taken off at
        // the top and 28 at the bottom, hence 56 in the height. On A4 that is 841.89 - 117 - 42 =
        // 682.89 pt, starting at 79.5 pt.
        const QRectF body(margin, margin + 28 * PointsPerPixel, paper.width() - 2 * margin,
                          paper.height() - 2 * margin - 56 * PointsPerPixel);
        QList<PdfWord> visible;
        const QList<PdfWord> words = pdfWords(pdf);
        for (const PdfWord& word : words) {
            // Words that only touch the area are kept on purpose. Selecting with contains() would
            // drop a word that is cut by the edge, and the containment check in the next loop
            // could never fail.
            if (body.intersects(word.box))
                visible.append(word);
        }

        QList<int> order;
        // Accepts only a whole word of "P" and three digits, the form fillParagraphs() writes, so
        // the filler text cannot match.
        static const QRegularExpression marker(QStringLiteral("^P(\\d{3})$"));
        int lastPage = 1;
        // Counts one word per repeated sentence. Markers alone would miss a line lost or repeated
        // in the middle of a paragraph; 150 paragraphs of four sentences must give 600.
        int bodyWords = 0;
        for (const PdfWord& word : std::as_const(visible)) {
            const QRegularExpressionMatch m = marker.match(word.text);
            if (m.hasMatch()) {
                order.append(m.captured(1).toInt());
                // The page may stay the same or grow from one marker to the next, but never go
                // back.
                QVERIFY(word.page >= lastPage);
                lastPage = word.page;
            }
            bodyWords += word.text == QLatin1String("impaginata");
            // Nothing of the body reaches into the bands or the margins.
            QVERIFY2(body.contains(word.box), qPrintable(word.text));
        }
        QList<int> expected;
        for (int i = 1; i <= Paragraphs; ++i)
            expected.append(i);
        // Comparing the full list finds a missing, a repeated and a misplaced paragraph alike.
        QCOMPARE(order, expected);
        // Every line is on the page once: none lost, none shown twice.
        QCOMPARE(bodyWords, Paragraphs * 4);
    }

    // The print lays out a copy of the document: the editor's document, its
    // modified flag and its zoom stay as they were, and a zoomed editor
    // prints at the document's own size.
    void printLeavesTheEditorAloneAndIgnoresItsZoom()
    {
        QTemporaryDir dir;
        PageFixture page;
        fillParagraphs(page.document(), 60);
        // Filling the document sets the modified flag, so it is cleared here; otherwise the last
        // check could not tell whether printing had set it.
        page.document()->setModified(false);
        int plain = 0;
        QVERIFY(!printPage(page, dir, QStringLiteral("normale.pdf"), &plain).isEmpty());

        // The text carries no font size of its own and follows the default font, which zooming
        // enlarges. A print that followed the zoom would need more pages than the plain one.
        page.editor->zoomIn(10);
        // Font and HTML are recorded after zooming, because printing must leave the zoomed state
        // in place, not restore the unzoomed one.
        const QFont zoomed = page.document()->defaultFont();
        const QString before = page.document()->toHtml();
        int afterZoom = 0;
        const QString pdf = printPage(page, dir, QStringLiteral("zoom.pdf"), &afterZoom);
        QVERIFY(!pdf.isEmpty());
        QCOMPARE(afterZoom, plain);
        QCOMPARE(page.document()->toHtml(), before);
        QCOMPARE(page.document()->defaultFont(), zoomed);
        QVERIFY(!page.document()->isModified());
    }

    // The printed copy is laid out as the page shows it: every style keeps
    // its size (a heading gets nothing on top of it) and no empty paragraph
    // appears after a wrapped picture.
    void printedCopyKeepsTheParagraphsOfThePage()
    {
        ShownSheet page;
        QTextCursor cursor(page.document());
        cursor.insertText(QStringLiteral("testo"));
        // Goes through every style index from 0, so a style added to ParagraphStyleCount is
        // covered without changing the test.
        for (int style = 0; style < ParagraphStyleCount; ++style) {
            cursor.insertBlock();
            cursor.insertText(QStringLiteral("Stile %1").arg(style));
            applyParagraphStyle(cursor, style);
            // Inserting with a QTextCursor replaces its selection. Clearing it keeps the next
            // insertBlock() from deleting text that has just been styled.
            cursor.clearSelection();
        }
        // Explicit default formats are needed because a plain insertBlock() would carry the last
        // style over to the picture's paragraph.
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        QVERIFY(appendWrappedPicture(page, cursor, QSize(120, 40), QStringLiteral("accanto")));

        // Lists each block's text with its laid-out height. An extra empty paragraph changes the
        // length of the list, and a heading that grew changes its height.
        const auto paragraphs = [](QTextDocument* document) {
            QList<QPair<QString, qreal>> list;
            for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
                list.append({block.text(), document->documentLayout()->blockBoundingRect(block).height()});
            return list;
        };
        // The copy gets the text width of the page on screen, so lines break at the same places
        // and the heights can be compared.
        const std::unique_ptr<QTextDocument> copy =
            pagePrintDocument(page.document(), QSizeF(page.document()->textWidth(), 900));
        QCOMPARE(paragraphs(copy.get()), paragraphs(page.document()));
    }

    // The printed copy reads the pictures of the page's data URIs as the page
    // does: one whose PNG chunk declares 2 GiB prints as missing, at no
    // great cost, and a whole one prints.
    void printedCopyChecksItsDataPictures()
    {
        const auto pngOf = [](const QImage& image) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            return png;
        };
        // A PNG starts with an 8-byte signature and a 25-byte IHDR chunk, so offset 33 is where
        // the next chunk begins. The literal's length of 17 is given explicitly because it
        // contains zero bytes, at which a plain C string would end.
        QByteArray bomb = pngOf(testPicture(8, 8, Qt::blue));
        bomb.insert(33, QByteArray("\0\0\0\0zTXtComment\0\0", 17) + QByteArray(40, 'x'));
        // Overwrites the new chunk's length field, which PNG stores in big-endian order. Only the
        // declared length is huge; the data behind it stays a few dozen bytes.
        qToBigEndian<quint32>(0x7fffffffu, bomb.data() + 33);
        const QString refused = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bomb.toBase64());
        const QString whole = QStringLiteral("data:image/png;base64,")
            + QString::fromLatin1(pngOf(testPicture(30, 20, Qt::red)).toBase64());
        PageFixture page;
        // Both pictures stand in one paragraph, so the test also shows that refusing the first
        // does not keep the second from loading.
        page.editor->setHtml(QStringLiteral("<p><img src=\"%1\"/> e <img src=\"%2\"/></p>").arg(refused, whole));

        // The peak is reset after the test pictures are built, so the difference measures the copy
        // and its layout alone.
        resetPeakResident();
        const qint64 before = peakResidentKiB();
        const std::unique_ptr<QTextDocument> copy = pagePrintDocument(page.document(), QSizeF(600, 900));
        // Asking for the size forces the layout to be completed, including the pictures' sizes,
        // before memory is measured.
        copy->documentLayout()->documentSize();
        // A starting value of 0 or less means that the peak cannot be measured here, and the check
        // is skipped. The limit is 64 * 1024 KiB, or 64 MiB, far below the declared 2 GiB.
        if (before > 0)
            QVERIFY2(peakResidentKiB() - before < 64 * 1024, qPrintable(QString::number(peakResidentKiB() - before)));
        // Resources are looked up by the same URL that stands in the img tag, so the full data URI
        // serves as the key.
        QVERIFY(isMissingPicture(copy->resource(QTextDocument::ImageResource, QUrl(refused)).value<QImage>()));
        QCOMPARE(copy->resource(QTextDocument::ImageResource, QUrl(whole)).value<QImage>().size(), QSize(30, 20));
    }

    // A picture wrapped left is printed as on screen: in the file, beside
    // the text that flows around it.
    void wrappedPicturePrintsBesideItsText()
    {
        QTemporaryDir dir;
        PageFixture page;
        QTextCursor cursor(page.document());
        cursor.insertText(QStringLiteral("Introduzione al capitolo."));
        cursor.insertBlock();
        // The sentence is repeated to give the text several lines beside the picture; "Accanto"
        // occurs once and marks where the first of them starts.
        QVERIFY(appendWrappedPicture(page, cursor, QSize(300, 200),
                                     QStringLiteral("Accanto ") + QStringLiteral("alla figura scorre il testo ").repeated(6)));

        const QString pdf = printPage(page, dir, QStringLiteral("figura.pdf"));
        QVERIFY(!pdf.isEmpty());
        const QList<PdfImage> images = pdfImageList(pdf);
        QCOMPARE(images.size(), 1);
        QCOMPARE(images[0].page, 1);
        // The file must hold the picture with its original pixels, neither scaled down nor redrawn
        // at the printer's resolution.
        QCOMPARE(images[0].size, QSize(300, 200));

        const double margin = 78 * PointsPerPixel;
        // With the margin at 58.5 pt and the picture 300 * 0.75 = 225 pt wide, the word must start
        // beyond 283.5 pt. Text placed under the picture would start at the margin and fail.
        const PdfWord beside = wordsOf(pdfWords(pdf), 1, QStringLiteral("Accanto")).value(0);
        // Right of the 300-pixel picture and its 12-pixel gap.
        QVERIFY2(beside.box.left() > margin + 300 * PointsPerPixel,
                 qPrintable(QString::number(beside.box.left())));
    }

    // A picture named by a path that is no regular file (a pipe here) is
    // printed as missing: printing never reads it.
    void picturesThatAreNoFilesAreNeverRead()
    {
        QTemporaryDir dir;
        const QString pipe = dir.filePath(QStringLiteral("tubo.png"));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The pixels are left unset because only the unusual size, 60 x 50, is used to recognise
        // the picture later.
        QImage(60, 50, QImage::Format_RGB32).save(&buffer, "PNG");
        // Held in an optional so that it can be ended at a chosen moment, after printing. It is
        // declared after `dir` and so is also destroyed before the folder if a check returns
        // early.
        std::optional<PicturePipe> writer(std::in_place, pipe, png);
        // Without a pipe the picture would be missing anyway, and the test would pass without
        // proving anything.
        QVERIFY(writer->isMade());
        PageFixture page;
        page.editor->setHtml(QStringLiteral("<p>Prima <img src=\"%1\"/> dopo</p>").arg(pipe));
        const QString pdf = printPage(page, dir, QStringLiteral("tubo.pdf"));

        writer.reset();
        QVERIFY(!pdf.isEmpty());
        // The list need not be empty, since a missing picture may be drawn as a placeholder. Only
        // an image of the pipe's own size shows that it was read.
        for (const PdfImage& image : pdfImageList(pdf))
            QVERIFY2(image.size != QSize(60, 50), "the pipe was read");
        QVERIFY(pdfText(pdf, 1).contains(QLatin1String("Prima")));
    }

    // A chart is a picture drawn larger than it is shown: the print shows
    // it at its size on the page, inline or wrapped, with the text beside a
    // wrapped one.
    void chartsPrintAtTheirShownSize_data()
    {
        // The values are the modes of wrapPageImage(); 0 means that it is not called and the chart
        // stays in its line.
        QTest::addColumn<int>("wrap");
        QTest::newRow("inline") << 0;
        QTest::newRow("wrapped right") << 2;
    }

    void chartsPrintAtTheirShownSize()
    {
        QFETCH(int, wrap);
        QTemporaryDir dir;
        PageFixture page;
        PageChartOptions options;
        options.title = QStringLiteral("Vendite");
        options.data.categories = {QStringLiteral("Nord"), QStringLiteral("Sud")};
        options.data.seriesNames = {QStringLiteral("2024")};
        // One inner list per series, with one value per category: 12 for "Nord" and 7.5 for "Sud".
        // `maxValue` matches the largest of them.
        options.data.values = {{12.0, 7.5}};
        options.data.maxValue = 12.0;
        QTextCursor cursor(page.document());
        cursor.insertText(QStringLiteral("Introduzione."));
        cursor.insertBlock();
        // The chart is inserted through the editor, which has a text cursor of its own; without
        // this it would not follow the local cursor into the second paragraph.
        page.editor->setTextCursor(cursor);
        insertPageChart(page.editor, options);
        QTextCursor chart(page.document());
        chart.setPosition(page.editor->textCursor().position() - 1);
        chart.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        // charFormat() describes the character before the cursor, here the one just selected, so
        // this confirms that the selection is the chart before it is wrapped.
        QVERIFY(chart.charFormat().isImageFormat());
        if (wrap != 0)
            QVERIFY(wrapPageImage(page.editor, chart, wrap));
        QTextCursor end(page.document());
        end.movePosition(QTextCursor::End);
        end.insertText(QStringLiteral("Accanto ") + QStringLiteral("al grafico scorre il testo ").repeated(6));
        // The chart's size on the page, as the editor shows it.
        const QList<DocumentImage> images = documentImages(page.document());
        QCOMPARE(images.size(), 1);
        QTextCursor shown(page.document());
        // The position is read again from the document, after wrapping and adding text. It is
        // raised by one because charFormat() looks at the character before the cursor.
        shown.setPosition(images[0].position + 1);
        const double shownWidth = shown.charFormat().toImageFormat().width();
        const QSize pixels = loadDocumentImage(page.document(), images[0].name).size();
        // Guards the premise of the test: if the picture had no more pixels than its shown width,
        // printing it at full pixel size would go unnoticed.
        QVERIFY(pixels.width() > shownWidth);

        const QString pdf = printPage(page, dir, QStringLiteral("grafico.pdf"));
        QVERIFY(!pdf.isEmpty());
        const QList<PdfImage> printed = pdfImageList(pdf);
        QCOMPARE(printed.size(), 1);
        QCOMPARE(printed[0].size, pixels);
        // Shown at `shownWidth` pixels of 1/96 inch.
        const double printedWidth = printed[0].size.width() / printed[0].xPpi * 96.0;
        QVERIFY2(qAbs(printedWidth - shownWidth) < 2.0,
                 qPrintable(QStringLiteral("%1 printed, %2 shown").arg(printedWidth).arg(shownWidth)));
        if (wrap == 2) {
            const QSizeF paper = pdfPageSize(pdf);
            const PdfWord beside = wordsOf(pdfWords(pdf), 1, QStringLiteral("Accanto")).value(0);
            // The chart fills the right end of the line, so the first word must end left of the
            // paper's width less the margin and the chart.
            QVERIFY2(beside.box.right() < paper.width() - 78 * PointsPerPixel - shownWidth * PointsPerPixel,
                     qPrintable(QString::number(beside.box.right())));
        }
    }

    // The content is measured from the corner of the paint area, so its 156-pixel offset
    // disappears, and 1276 x 2134 at scale 2 becomes 638 x 1067. One band leaves a height of 1039,
    // both leave 1011.
    void pageGeometry_data()
    {
        QTest::addColumn<QRectF>("paintRect");   // device pixels at 192 dpi
        QTest::addColumn<bool>("header");
        QTest::addColumn<bool>("footer");
        QTest::addColumn<bool>("numbers");
        QTest::addColumn<QRectF>("content");     // 96-dpi pixels
        QTest::newRow("no bands: the whole area") << QRectF(156, 156, 1276, 2134) << false << false << false
                                                  << QRectF(0, 0, 638, 1067);
        QTest::newRow("numbers alone reserve the footer band") << QRectF(156, 156, 1276, 2134) << false << false
                                                               << true << QRectF(0, 0, 638, 1039);
        QTest::newRow("all bands") << QRectF(156, 156, 1276, 2134) << true << true << true
                                   << QRectF(0, 28, 638, 1011);
        // The area is 100 page pixels high and two bands would leave 44, so the minimum of 50
        // applies. The content then ends at 78, and the footer starts there.
        QTest::newRow("tiny area keeps 50 pixels of content") << QRectF(0, 0, 400, 200) << true << true << false
                                                              << QRectF(0, 28, 200, 50);
    }

    void pageGeometry()
    {
        QFETCH(QRectF, paintRect);
        QFETCH(bool, header);
        QFETCH(bool, footer);
        QFETCH(bool, numbers);
        QFETCH(QRectF, content);
        PageLayoutSettings settings;
        settings.headerVisible = header;
        settings.footerVisible = footer;
        settings.pageNumbersVisible = numbers;
        // The scale is device pixels per page pixel: 192 / 96 = 2.
        const PagePrintGeometry geometry = pagePrintGeometry(paintRect, 2.0, settings);
        QCOMPARE(geometry.content, content);
        // The footer band begins exactly where the content ends, in the row without bands too, so
        // body and footer neither overlap nor leave a gap.
        QCOMPARE(geometry.footerRect().top(), content.bottom());
    }

    // The window's own printing path: a PDF printer as the Print command and
    // "Crea PDF" hand it over.
    void windowPrintsTheCurrentPageOnAPrinter()
    {
        QTemporaryDir dir;
        SuiteWindow window(SuiteMode::Zuzadivovero);
        QTextEdit* editor = window.textEditor();
        fillThreePages(editor->document());
        // The page's settings are dynamic properties of the sheet, the widget that directly holds
        // the editor.
        QWidget* sheet = editor->parentWidget();
        sheet->setProperty("pageNumbersVisible", true);
        sheet->setProperty("paperFormat", QStringLiteral("A3"));
        sheet->setProperty("landscape", true);

        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString pdf = dir.filePath(QStringLiteral("stampa.pdf"));
        // Format and file name are set before printing starts, since QPrinter does not accept such
        // changes while it is active.
        printer.setOutputFileName(pdf);
        window.printZuzadivovero(&printer);
        QCOMPARE(pdfPageCount(pdf), 3);
        const QSizeF size = pdfPageSize(pdf);
        // The printer was given no paper size, so A3 landscape can only come from the sheet's
        // properties.
        QVERIFY(qAbs(size.width() - 1190.55) < 1.0 && qAbs(size.height() - 841.89) < 1.0);
        QVERIFY(pdfText(pdf, 3).contains(QLatin1String("Pagina 3")));

        // No printer: nothing happens.
        window.printZuzadivovero(nullptr);
    }

    void pdfFilesAreWrittenWholeOrNotAtAll_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("folder missing") << "missing";
        QTest::newRow("target is a folder") << "folder";
        QTest::newRow("nothing painted") << "unpainted";
    }

    void pdfFilesAreWrittenWholeOrNotAtAll()
    {
        QFETCH(QString, situation);
        QTemporaryDir dir;
        PageFixture page;
        QTextCursor(page.document()).insertText(QStringLiteral("Contenuto"));
        QString path = dir.filePath(QStringLiteral("vecchio.pdf"));
        const QByteArray old("%PDF-1.4 vecchio contenuto\n%%EOF\n");
        if (situation == QLatin1String("missing")) {
            // The folder "manca" is never created, so no file can be opened at this path.
            path = dir.filePath(QStringLiteral("manca/nuovo.pdf"));
        } else if (situation == QLatin1String("folder")) {
            // Creates a folder that bears the PDF's own name, which a file cannot replace.
            QVERIFY(QDir().mkpath(path));
        } else {
            // The file closes at the end of this branch, so the old content is on disk before
            // writePdfFile() runs.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old);
        }
        QString error;
        const bool written = writePdfFile(
            path,
            [&](QPdfWriter& writer) {
                // In the "unpainted" row the && stops before printing, and the callback reports
                // failure without having touched the writer. The other rows would print normally
                // if the target allowed it.
                return situation != QLatin1String("unpainted")
                    && printPageDocument(page.editor, &writer, writer.resolution()) > 0;
            },
            &error);
        QVERIFY(!written);
        QVERIFY(!error.isEmpty());
        if (situation == QLatin1String("missing")) {
            QVERIFY(!QFileInfo::exists(path));
            QVERIFY2(error.contains(path), qPrintable(error));
        } else if (situation == QLatin1String("folder")) {
            QVERIFY(QFileInfo(path).isDir());
        } else {
            // The exact text is checked only here, where the callback refused and there is no
            // system error to report.
            QCOMPARE(error, QStringLiteral("Il PDF non è stato creato."));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Compared byte by byte: a failed print must leave an existing PDF exactly as it was.
            QCOMPARE(file.readAll(), old);
        }
        // Nothing but what was there before: no temporary file left behind.
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        // The listing includes hidden files, so a leftover with a leading dot is found too.
        // Folders are not listed, which is why the "folder" row expects an empty list although its
        // target still exists.
        QCOMPARE(left, situation == QLatin1String("unpainted") ? QStringList{QStringLiteral("vecchio.pdf")}
                                                               : QStringList());
    }
};

// Supplies the program's main(). The .moc file included after it is needed because a class with
// Q_OBJECT is declared in this .cpp file and not in a header.
CORVALA_TEST_MAIN(TestPagePrint)
#include "tst_pageprint.moc"
