/*
 * Drives the page sheet through its free setter functions and reads the outcome back from the
 * widgets, the sheet's properties and the document's modified flag. Every test builds its own
 * PageFixture, and each data row gets a fresh one, so nothing carries over between them. Inside
 * the paper test, however, the steps build on one another. The modified flag is cleared before a
 * setter runs, so finding it set afterwards proves that this setter marked the document.
 */
#include "pages/pagelayoutsheet.h"
#include "tests/pages/pagefixture.h"
#include "tests/support/testenvironment.h"

#include <QtTest/QtTest>

using corvala::test::PageFixture;

class TestPageSheet : public QObject
{
    Q_OBJECT

private slots:
    void elementsFollowTheirProperties_data()
    {
        QTest::addColumn<bool>("header");
        QTest::addColumn<bool>("footer");
        QTest::addColumn<bool>("numbers");
        QTest::newRow("nothing") << false << false << false;
        QTest::newRow("page number alone") << false << false << true;
        QTest::newRow("footer alone") << false << true << false;
        QTest::newRow("everything") << true << true << true;
    }

    void elementsFollowTheirProperties()
    {
        QFETCH(bool, header);
        QFETCH(bool, footer);
        QFETCH(bool, numbers);
        PageFixture page;
        page.document()->setModified(false);
        setPageElementVisible(page.sheet.get(), "headerVisible", header);
        setPageElementVisible(page.sheet.get(), "footerVisible", footer);
        setPageElementVisible(page.sheet.get(), "pageNumbersVisible", numbers);
        QWidget* s = page.sheet.get();
        // isVisibleTo() tells whether the element would show if the sheet did, so the sheet itself
        // can stay hidden here.
        QCOMPARE(page.header->isVisibleTo(s), header);
        QCOMPARE(page.footer->isVisibleTo(s), footer);
        QCOMPARE(page.pageNumber->isVisibleTo(s), numbers);
        // With "page number alone" this expects false || true: the footer row must stay although
        // the footer is off.
        QCOMPARE(page.footerRow->isVisibleTo(s), footer || numbers);
        QVERIFY(page.document()->isModified());
        refreshZuzadivoveroPageElements(nullptr);  // a missing page is skipped
    }

    void paperOrientationAndMargins()
    {
        PageFixture page;
        QWidget* s = page.sheet.get();
        QCOMPARE(pagePaperSize(QStringLiteral("A4"), false), QSize(794, 1123));
        // Lower-case "a3" gets the A4 size, so format names are case-sensitive and this unmatched
        // one falls back to A4.
        QCOMPARE(pagePaperSize(QStringLiteral("a3"), false), QSize(794, 1123));
        QCOMPARE(pagePaperSize(QStringLiteral("A3"), true), QSize(1587, 1123));

        page.document()->setModified(false);
        setPageLandscape(s, true, QStringLiteral("A4"));
        QCOMPARE(s->size(), QSize(1123, 794));
        QVERIFY(s->property("landscape").toBool());
        QVERIFY(page.document()->isModified());

        page.document()->setModified(false);
        // The landscape setting from the step above has to survive the change of format: A3 comes
        // out 1587 wide, not 1123.
        setPagePaperFormat(s, QStringLiteral("A3"));
        QCOMPARE(s->size(), QSize(1587, 1123));
        QCOMPARE(s->property("paperFormat").toString(), QStringLiteral("A3"));
        QVERIFY(page.document()->isModified());

        page.document()->setModified(false);
        setPageMargin(s, PageMarginNormal);
        QCOMPARE(s->layout()->contentsMargins(), QMargins(78, 78, 78, 78));
        QCOMPARE(s->property("margin").toInt(), 78);
        QVERIFY(page.document()->isModified());
        setPageMargin(s, PageMarginNarrow);
        QCOMPARE(s->layout()->contentsMargins(), QMargins(40, 40, 40, 40));
    }

    void readOnlyPageRefusesTyping()
    {
        PageFixture page;
        setPageElementVisible(page.sheet.get(), "headerVisible", true);
        setPageElementVisible(page.sheet.get(), "footerVisible", true);
        page.sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.sheet.get()));
        setPageReadOnly(page.sheet.get(), true);
        QVERIFY(page.editor->isReadOnly());
        for (QLineEdit* edit : {page.header, page.footer}) {
            QTest::keyClicks(edit, QStringLiteral("abc"));
            QCOMPARE(edit->text(), QString());
        }
        QTest::keyClicks(page.editor, QStringLiteral("abc"));
        QCOMPARE(page.editor->toPlainText(), QString());

        // Typing works again once the lock is lifted, which also shows that the key clicks above
        // did reach a working field.
        setPageReadOnly(page.sheet.get(), false);
        QTest::keyClicks(page.header, QStringLiteral("abc"));
        QCOMPARE(page.header->text(), QStringLiteral("abc"));
    }
};

CORVALA_TEST_MAIN(TestPageSheet)
#include "tst_pagesheet.moc"
