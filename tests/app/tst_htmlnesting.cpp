// How deeply HTML nests, measured before a text reaches the toolkit.
#include "app/htmlnesting.h"
#include "tests/support/nestedhtml.h"
#include "tests/support/testenvironment.h"

#include <QtTest/QtTest>

class TestHtmlNesting : public QObject
{
    Q_OBJECT

private slots:
    void measuresWhatTheReaderNests_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("tableDepth");
        using corvala::test::Nesting;
        using corvala::test::nestedHtml;
        QTest::newRow("paragraphs close themselves") << "<p>a<p>b<p>c" << 0 << 0;
        QTest::newRow("list items close themselves") << "<ul><li>a<li>b<li>c</ul>" << 1 << 0;
        QTest::newRow("nested lists") << "<ul><li><ul><li><ul><li>x</ul></ul></ul>" << 3 << 0;
        QTest::newRow("table cells close themselves") << "<table><tr><td>a<td>b<tr><td>c</table>" << 1 << 1;
        QTest::newRow("five nested tables") << nestedHtml(Nesting::Tables, 5) << 5 << 5;
        QTest::newRow("tables in capitals") << "<TABLE><TR><TD><table><tr><td>x</td></tr></table></TD></TR></TABLE>"
                                            << 2 << 2;
        QTest::newRow("an end tag closes what is open inside")
            << "<div><b><i>x</div><div>y</div><div>z</div>" << 3 << 0;
        QTest::newRow("stray end tags") << "</div></table></div><div>x</div>" << 1 << 0;
        QTest::newRow("tags in a comment") << "<!-- <div><div><table> -->x" << 0 << 0;
        QTest::newRow("a tag in an attribute") << "<div title=\"<div><table>\">x</div>" << 1 << 0;
        QTest::newRow("tags in a style sheet") << "<style>a<div><table></style><div>x</div>" << 1 << 0;
        QTest::newRow("void and self-closing elements") << "<div><br><img src=x><hr/><span/>x</div>" << 1 << 0;
        QTest::newRow("a lone < is text") << "a < b <3 <div>x</div>" << 1 << 0;
        QTest::newRow("declarations") << "<!DOCTYPE html><?xml version=\"1.0\"?><html><body><p>x</body></html>" << 2
                                      << 0;
        QTest::newRow("a tag cut off at the end") << "<div><table title=\"x" << 2 << 1;
        // Past a limit the pass stops: one level over.
        QTest::newRow("200,000 divisions") << nestedHtml(Nesting::Divisions, 200000) << MaximumHtmlNesting + 1 << 0;
        QTest::newRow("5,000 tables") << nestedHtml(Nesting::Tables, 5000) << MaximumHtmlTableNesting + 1
                                      << MaximumHtmlTableNesting + 1;
    }

    void measuresWhatTheReaderNests()
    {
        QFETCH(QString, html);
        QFETCH(int, depth);
        QFETCH(int, tableDepth);
        const HtmlNesting nesting = measureHtmlNesting(html);
        QCOMPARE(nesting.depth, depth);
        QCOMPARE(nesting.tableDepth, tableDepth);
        QCOMPARE(htmlNestingFits(nesting), depth <= MaximumHtmlNesting && tableDepth <= MaximumHtmlTableNesting);
    }

    void reasonNamesTheFileAndTheLimit()
    {
        const QString tables = htmlTooDeepReason("a.cvl", measureHtmlNesting(corvala::test::nestedHtml(
                                                              corvala::test::Nesting::Tables, 30)));
        QVERIFY(tables.startsWith("a.cvl "));
        QVERIFY(tables.contains("tabelle") && tables.contains(QString::number(MaximumHtmlTableNesting)));
        const QString elements = htmlTooDeepReason("b.cvx", measureHtmlNesting(corvala::test::nestedHtml(
                                                                corvala::test::Nesting::Lists, 3000)));
        QVERIFY(elements.startsWith("b.cvx "));
        QVERIFY(elements.contains(QString::number(MaximumHtmlNesting)));
    }
};

CORVALA_TEST_MAIN(TestHtmlNesting)
#include "tst_htmlnesting.moc"
