// How deeply HTML nests, measured on what the toolkit's reader makes of it
// and before anything lays it out.
#include "app/htmlnesting.h"
#include "tests/support/nestedhtml.h"
#include "tests/support/testenvironment.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QtTest/QtTest>

namespace {

constexpr int ProbeDepth = 64;

// The depth, in the reader's own tree, of the deepest element that holds
// visible text: a style sheet gives every element the font size of its
// depth ("*>*>*" matches from the third level down, and the later rule of
// equal weight wins). Text outside any element shows no size: 0.
int readerDepth(const QString& html)
{
    static const QString sheet = [] {
        QString css;
        QString selector = QStringLiteral("*");
        for (int depth = 1; depth <= ProbeDepth; ++depth) {
            css += selector + QStringLiteral("{font-size:%1px}\n").arg(depth);
            selector += QStringLiteral(">*");
        }
        return css;
    }();
    QTextDocument document;
    document.setDefaultStyleSheet(sheet);
    document.setHtml(html);
    int deepest = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // Pictures carry their own element's size; text shows where it sits.
            const QString text = it.fragment().text();
            if (!text.trimmed().isEmpty() && !text.contains(QChar::ObjectReplacementCharacter))
                deepest = qMax(deepest, it.fragment().charFormat().font().pixelSize());
        }
    }
    return deepest;
}

bool hasLayout(const QTextDocument& document)
{
    return document.findChild<QAbstractTextDocumentLayout*>() != nullptr;
}

} // namespace

class TestHtmlNesting : public QObject
{
    Q_OBJECT

private slots:
    // The scan follows the reader's tree: the deepest element it finds
    // (hidden ones, pictures and line breaks included), and the deepest
    // holding visible text, which the reader itself shows through a style
    // sheet. Every row is a way a reader of its own could tell otherwise.
    void scanFollowsTheReader_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("visibleDepth");
        QTest::newRow("inline elements nest") << "<b><i><u>x" << 3 << 3;
        QTest::newRow("paragraphs close each other") << "<p>a<p>b<p>x" << 1 << 1;
        QTest::newRow("a paragraph closes inline elements") << "<p><b><i>a<p>x" << 3 << 3;
        QTest::newRow("inline elements hold paragraphs") << "<b><i><p>a<p>x" << 3 << 3;
        QTest::newRow("list items close each other") << "<ul><li>a<li>b<li>x" << 2 << 2;
        QTest::newRow("cells close each other") << "<table><tr><td>a<td>x" << 3 << 3;
        QTest::newRow("a cell without row and table") << "<td>x" << 3 << 3;
        QTest::newRow("a row without table") << "<tr><td>x" << 3 << 3;
        QTest::newRow("tables in capitals") << "<TABLE><TR><TD><table><tr><td>x" << 6 << 6;
        QTest::newRow("space after <") << "< table><tr><td>< b>x" << 4 << 4;
        QTest::newRow("line break after <") << "<\ntable><tr><td>x" << 3 << 3;
        QTest::newRow("space after </ closes nothing") << "<b>a</ b><i>x" << 2 << 2;
        QTest::newRow("space before / closes") << "<b>a< /b><i>x" << 1 << 1;
        QTest::newRow("quoted tag names") << "<\"b\"><'i'>x" << 2 << 2;
        QTest::newRow("numeric entity in a tag name") << "<t&#97;ble><tr><td>x" << 3 << 3;
        QTest::newRow("named entity in a tag name") << "<b&amp;><i>x</b&amp;>y" << 2 << 2;
        QTest::newRow("quote in a doctype") << "<!DOCTYPE x \"><b><i>x\">" << 2 << 2;
        QTest::newRow("quote in CDATA") << "<![CDATA[ \" ]]><b><i>x\"" << 2 << 2;
        QTest::newRow("quote in an attribute name") << "<div x\"><b>x\">" << 2 << 2;
        QTest::newRow("tag in a quoted attribute") << "<div title=\"<b><i>\">x" << 1 << 1;
        QTest::newRow("'<' in an attribute ends the tag's name only") << "<div x<b><i>x" << 2 << 2;
        QTest::newRow("tags in a comment") << "<!-- <b><i> --><u>x" << 1 << 1;
        QTest::newRow("tags in a text area") << "<textarea><b><i>x</textarea>" << 3 << 3;
        QTest::newRow("tags in a style sheet") << "<style>a<b><i></style><u>x" << 3 << 1;
        QTest::newRow("tags in a script") << "<script><b><i><u></script>x" << 4 << 0;
        QTest::newRow("pictures and breaks close themselves") << "<b><br><img src=x><hr>x" << 2 << 1;
        QTest::newRow("self-closed tags") << "<b/><i/><u>x" << 1 << 1;
        QTest::newRow("a lone < opens a tag up to the next >") << "a < b <3 <div>x" << 1 << 1;
        QTest::newRow("an end tag closes what it holds") << "<div><b><i>x</div><div>y" << 3 << 3;
        QTest::newRow("stray end tags") << "</div></table></div><div>x" << 1 << 1;
        QTest::newRow("stray end tags between tables")
            << QStringLiteral("<p><span>x<p><table><tr><td></span>").repeated(3) + "x" << 12 << 12;
        QTest::newRow("a tag cut off at the end") << "<div><b>x<table title=\"x" << 3 << 2;
        // The end tag of a picture right after the next element goes back
        // to where the picture was.
        QTest::newRow("a picture's end tag reopens") << "<p><b><i><img src=x><p></img><u>x" << 4 << 4;
        QTest::newRow("only the marked fragment is read")
            << "<b><b><b><!--StartFragment--><i>x<!--EndFragment--><u><u>y" << 1 << 1;
    }

    void scanFollowsTheReader()
    {
        QFETCH(QString, html);
        QFETCH(int, depth);
        QFETCH(int, visibleDepth);
        const HtmlNesting nesting = scanHtmlReading(html);
        QCOMPARE(nesting.elements, depth);
        QVERIFY(!nesting.unforeseeable);
        QCOMPARE(readerDepth(html), visibleDepth);
    }

    // What nests beyond the reader's limit is refused before reading; the
    // scan stops at the first element past it.
    void deepTextIsRefusedBeforeReading_data()
    {
        QTest::addColumn<QString>("html");
        using corvala::test::Nesting;
        using corvala::test::nestedHtml;
        QTest::newRow("200,000 divisions") << nestedHtml(Nesting::Divisions, 200000);
        QTest::newRow("5,000 tables") << nestedHtml(Nesting::Tables, 5000);
        QTest::newRow("unclosed bold") << QStringLiteral("<b>").repeated(MaximumHtmlNesting + 1) + "x";
    }

    void deepTextIsRefusedBeforeReading()
    {
        QFETCH(QString, html);
        const HtmlNesting nesting = scanHtmlReading(html);
        QCOMPARE(nesting.elements, MaximumHtmlNesting + 1);
        QVERIFY(!htmlNestingFits(nesting));
    }

    // Nesting within the limit still makes the reader slow when much text
    // sits deep inside it, or many end tags look for what is not open: the
    // scan counts the reader's steps and refuses beyond a linear allowance.
    void readingTimeStaysLinear_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("fits");
        const QString deep = QStringLiteral("<b>").repeated(MaximumHtmlNesting - 1);
        QTest::newRow("a few breaks deep inside") << deep + QStringLiteral("<br>").repeated(2000) << true;
        QTest::newRow("many breaks deep inside") << deep + QStringLiteral("<br>").repeated(20000) << false;
        QTest::newRow("many stray end tags deep inside") << deep + QStringLiteral("</x>").repeated(30000) << false;
        QTest::newRow("200,000 paragraphs side by side") << QStringLiteral("<p>a</p>").repeated(200000) << true;
        QTest::newRow("200,000 stray end tags at the top") << QStringLiteral("</x>").repeated(200000) << true;
    }

    void readingTimeStaysLinear()
    {
        QFETCH(QString, html);
        QFETCH(bool, fits);
        const HtmlNesting nesting = scanHtmlReading(html);
        QCOMPARE(nesting.unforeseeable, !fits);
        QCOMPARE(htmlNestingFits(nesting), fits);
    }

    // The document read holds frames, tables and lists as deep as measured,
    // never more tables than the reader's tree holds (frames: one more, for
    // a floating picture), and neither reading nor measuring creates a
    // layout.
    void documentNestingIsMeasuredWithoutLayout_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("tables");
        QTest::addColumn<int>("lists");
        using corvala::test::Nesting;
        using corvala::test::nestedHtml;
        QTest::newRow("plain text") << "<p>a</p><p>b</p>" << 0 << 0 << 0;
        QTest::newRow("12 tables") << nestedHtml(Nesting::Tables, 12) << 12 << 12 << 0;
        QTest::newRow("tables side by side") << nestedHtml(Nesting::Tables, 3).repeated(4) << 3 << 3 << 0;
        QTest::newRow("frames") << nestedHtml(Nesting::Frames, 7) << 7 << 0 << 0;
        QTest::newRow("tables in frames") << nestedHtml(Nesting::Frames, 4, nestedHtml(Nesting::Tables, 2)) << 6 << 2
                                          << 0;
        QTest::newRow("a floating picture is a frame")
            << nestedHtml(Nesting::Tables, 2, "<img src=\"x.png\" style=\"float: left\" width=4 height=4>") << 3 << 2
            << 0;
        QTest::newRow("lists") << nestedHtml(Nesting::Lists, 9) << 0 << 0 << 9;
        QTest::newRow("a list indented by its style") << "<ul style=\"-qt-list-indent: 400\"><li>a</li></ul>" << 0
                                                       << 0 << 400;
    }

    void documentNestingIsMeasuredWithoutLayout()
    {
        QFETCH(QString, html);
        QFETCH(int, frames);
        QFETCH(int, tables);
        QFETCH(int, lists);
        QTextDocument document;
        document.setHtml(html);
        const HtmlNesting nesting = measureDocumentNesting(&document);
        QCOMPARE(nesting.frames, frames);
        QCOMPARE(nesting.tables, tables);
        QCOMPARE(nesting.lists, lists);
        QVERIFY(!hasLayout(document));
        const HtmlNesting tree = scanHtmlReading(html);
        QVERIFY(tree.tables >= tables && tree.tables + 1 >= frames);
    }

    // Where the text holds more table elements than tables may nest, it is
    // read and its tables and frames measured: the reader nests tables the
    // tree holds side by side, and makes none of a table without cells.
    void deepTablesAreMeasuredOnTheReading_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("tables");
        QTest::addColumn<bool>("fits");
        using corvala::test::Nesting;
        using corvala::test::nestedHtml;
        QTest::newRow("10 tables") << nestedHtml(Nesting::Tables, 10) << 10 << true;
        QTest::newRow("12 tables") << nestedHtml(Nesting::Tables, 12) << 12 << false;
        QTest::newRow("3 tables inside 14 without cells")
            << QStringLiteral("<table>").repeated(14) + nestedHtml(Nesting::Tables, 3) << 3 << true;
        QTest::newRow("30 tables in hidden text") << "<head>" + nestedHtml(Nesting::Tables, 30) + "</head>x" << 0
                                                 << true;
        QTest::newRow("12 tables side by side after the last cell")
            << "<table><tr><td>a</td>" + QStringLiteral("<table><tr><td>b</td></tr></table>").repeated(11) << 12
            << false;
        QTest::newRow("12 tables side by side") << nestedHtml(Nesting::Tables, 1).repeated(12) << 1 << true;
    }

    void deepTablesAreMeasuredOnTheReading()
    {
        QFETCH(QString, html);
        QFETCH(int, tables);
        QFETCH(bool, fits);
        const HtmlNesting nesting = checkHtmlNesting(html);
        QCOMPARE(nesting.tables, tables);
        QCOMPARE(htmlNestingFits(nesting), fits);
    }

    // Frames nested far deeper than any text can make them are measured
    // all the same: the walk keeps no stack of calls.
    void measuringFollowsNoRecursion()
    {
        QTextDocument document;
        QTextCursor cursor(&document);
        for (int i = 0; i < 1500; ++i)
            cursor = cursor.insertFrame(QTextFrameFormat())->firstCursorPosition();
        cursor.insertText(QStringLiteral("x"));
        QCOMPARE(measureDocumentNesting(&document).frames, 1500);
        QVERIFY(!hasLayout(document));
    }

    void hostileHtmlIsRefused_data()
    {
        QTest::addColumn<QString>("html");
        for (const corvala::test::HostileHtml& c : corvala::test::hostileHtmlCases())
            QTest::newRow(c.name.constData()) << c.html;
    }

    void hostileHtmlIsRefused()
    {
        QFETCH(QString, html);
        QVERIFY(!htmlNestingFits(checkHtmlNesting(html)));
    }

    void reasonNamesTheFileAndTheLimit_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("limit");
        using corvala::test::Nesting;
        using corvala::test::nestedHtml;
        QTest::newRow("tables") << nestedHtml(Nesting::Tables, 30) << "tabelle" << MaximumHtmlTableNesting;
        QTest::newRow("frames") << nestedHtml(Nesting::Frames, 120) << "riquadri" << MaximumHtmlFrameNesting;
        QTest::newRow("lists") << nestedHtml(Nesting::Lists, 320) << "elenchi" << MaximumHtmlListNesting;
        QTest::newRow("elements") << nestedHtml(Nesting::Lists, 3000) << "elementi" << MaximumHtmlNesting;
        QTest::newRow("reading time") << QStringLiteral("<b>").repeated(900) + QStringLiteral("<br>").repeated(30000)
                                      << "leggere" << -1;
    }

    void reasonNamesTheFileAndTheLimit()
    {
        QFETCH(QString, html);
        QFETCH(QString, word);
        QFETCH(int, limit);
        const QString reason = htmlTooDeepReason("a.cvl", checkHtmlNesting(html));
        QVERIFY2(reason.startsWith("a.cvl ") && reason.contains(word), qPrintable(reason));
        if (limit > 0)
            QVERIFY2(reason.contains(QString::number(limit)), qPrintable(reason));
    }

    // A paste is read the way the toolkit's editors read it, and measured
    // on the fragment that is then inserted; rich text nested too deeply
    // comes as its plain text.
    void pastesAreMeasuredOnTheFragment_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("acceptRichText");
        QTest::addColumn<bool>("rich");  // the fragment keeps tables or lists
        using corvala::test::Nesting;
        using corvala::test::nestedHtml;
        const QByteArray fits = nestedHtml(Nesting::Tables, 3).toUtf8();
        const QByteArray deep = nestedHtml(Nesting::Tables, 24).toUtf8();
        QTest::newRow("HTML") << "text/html" << fits << true << true;
        QTest::newRow("HTML too deep") << "text/html" << deep << true << false;
        const QByteArray hostile = corvala::test::hostileHtmlCases().constFirst().html.toUtf8();
        QTest::newRow("HTML the reader nests too deeply") << "text/html" << hostile << true << false;
        QTest::newRow("HTML, plain text only") << "text/html" << fits << false << false;
        QTest::newRow("Qt rich text") << "application/x-qrichtext" << fits << true << true;
        QTest::newRow("Qt rich text too deep") << "application/x-qrichtext" << deep << true << false;
        QTest::newRow("Markdown") << "text/markdown" << QByteArray("- a\n  - b\n") << true << true;
    }

    void pastesAreMeasuredOnTheFragment()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, data);
        QFETCH(bool, acceptRichText);
        QFETCH(bool, rich);
        QMimeData mime;
        mime.setData(format, data);
        mime.setText(QStringLiteral("testo"));
        QTextDocument target;
        HtmlNesting nesting;
        const std::optional<QTextDocumentFragment> fragment =
            pastedFragmentWithinLimits(&mime, &target, acceptRichText, &nesting);
        QVERIFY(fragment);
        QTextDocument pasted;
        QTextCursor(&pasted).insertFragment(*fragment);
        QCOMPARE(corvala::test::hasTablesOrLists(&pasted), rich);
        if (!rich && acceptRichText)
            QCOMPARE(pasted.toPlainText(), QStringLiteral("testo"));
        QVERIFY(!hasLayout(target));

        QMimeData empty;
        QVERIFY(!pastedFragmentWithinLimits(&empty, &target, acceptRichText));
        QVERIFY(!pastedFragmentWithinLimits(nullptr, &target, acceptRichText));
    }
};

CORVALA_TEST_MAIN(TestHtmlNesting)
#include "tst_htmlnesting.moc"
