// Replace all and the table of contents on large page documents.
#include "bench/benchmark.h"
#include "pages/pageformat.h"
#include "pages/pagefind.h"
#include "pages/pagenotes.h"
#include "tests/pages/pagefixture.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int Pages = 300;
constexpr int ParagraphsPerPage = 9;

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "bench_pagerefs: %s\n", what);
        std::exit(1);
    }
}

// Shows the page and lays its whole text out, as the window does.
void layOut(corvala::test::PageFixture& page)
{
    // Only the first call for a page shows it. The callers make that call before starting their
    // timer, so later calls inside the timed span add layout alone.
    if (!page.sheet->isVisible()) {
        page.sheet->show();
        QCoreApplication::processEvents();
    }
    QTextDocument* document = page.document();
    // Asking for the rectangle of the last block forces the layout to reach the end of the text,
    // as everything above must be placed first.
    document->documentLayout()->blockBoundingRect(document->lastBlock());
}

// About 300 pages (nine paragraphs of some 450 characters per page) with
// `matches` occurrences of the word "Zorbex" spread evenly over them.
void fillDocument(QTextDocument* document, int matches)
{
    static const QString sentence = QStringLiteral(
        "Il documento descrive l'andamento del progetto, le attività svolte nel trimestre e le scelte che restano "
        "da fare, con qualche parola accentata: città, perché, più. ");
    QTextCursor cursor(document);
    const int paragraphs = Pages * ParagraphsPerPage;
    int placed = 0;
    for (int p = 0; p < paragraphs; ++p) {
        if (p > 0)
            cursor.insertBlock();
        // The matches of this paragraph, so that the total is exact.
        const int due = int(qint64(matches) * (p + 1) / paragraphs) - placed;
        QString text = sentence + sentence + sentence;
        // Spreads the words evenly: a single one goes to the middle, three go to about a quarter,
        // half and three quarters of the text, which grows with each insertion. The spaces around
        // the word keep it separate even when it lands inside another word.
        for (int i = 0; i < due; ++i)
            text.insert(int(qint64(text.size()) * (i + 1) / (due + 1)), QStringLiteral(" Zorbex "));
        placed += due;
        cursor.insertText(text);
    }
    require(placed == matches, "wrong number of matches made");
}

void benchReplaceAll(int matches, const QString& name)
{
    QList<double> times;
    for (int round = 0; round < 3; ++round) {
        // Each round needs a new document, because replacing uses up the matches.
        corvala::test::PageFixture page;
        QTextDocument* document = page.document();
        fillDocument(document, matches);
        layOut(page);
        QElapsedTimer timer;
        timer.start();
        // The lower-case search text finds "Zorbex" only if the search ignores case, and the
        // replacement does not contain it, so no match may remain afterwards.
        const int count = replaceAllMatches(document, QStringLiteral("zorbex"), QStringLiteral("Quintessenza"));
        layOut(page);
        times << timer.nsecsElapsed() / 1e6;
        require(count == matches, "not every match was replaced");
        require(findAllMatches(document, QStringLiteral("zorbex")).isEmpty(), "a match was left");
        // One single undo must bring back all matches, so this also checks that the whole
        // replacement is one undo step. It runs after the time is taken.
        document->undo();
        require(findAllMatches(document, QStringLiteral("zorbex")).size() == matches, "undo lost matches");
    }
    report(name, bench::median(times), QStringLiteral("ms"));
}

} // namespace

CORVALA_BENCHMARK(page_replace_all)
{
    benchReplaceAll(1000, QStringLiteral("page_replace_all_1k"));
    benchReplaceAll(10000, QStringLiteral("page_replace_all_10k"));
}

CORVALA_BENCHMARK(page_toc_1000_headings)
{
    constexpr int Headings = 1000;
    corvala::test::PageFixture page;
    QTextDocument* document = page.document();
    QTextCursor cursor(document);
    for (int i = 0; i < Headings; ++i) {
        if (i > 0)
            cursor.insertBlock();
        cursor.insertText(QStringLiteral("Capitolo %1").arg(i + 1));
        // Cycles through the style numbers 3, 4 and 5, so the table has to deal with entries of
        // different styles.
        applyParagraphStyle(cursor, 3 + i % 3);
        cursor.clearSelection();
        cursor.movePosition(QTextCursor::End);
        // The empty formats stop the heading's style from carrying over into the body text, which
        // insertBlock would otherwise copy.
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        cursor.insertText(QStringLiteral("Testo della sezione %1, con qualche riga di prova per riempire la pagina.")
                              .arg(i + 1));
    }
    // Puts the editor's cursor at the top before the table is inserted.
    page.editor->moveCursor(QTextCursor::Start);
    require(insertTableOfContents(page.editor, QStringLiteral("Indice")), "no table of contents");
    // Shows the page and does the first full layout before any round, so that the rounds time only
    // a refresh and the layout it causes.
    layOut(page);

    QList<double> times;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        require(refreshTableOfContents(page.editor, QStringLiteral("Indice")), "refresh failed");
        layOut(page);
        times << timer.nsecsElapsed() / 1e6;
    }
    const QPair<int, int> range = tableOfContentsRange(document, QStringLiteral("Indice"));
    require(range.first >= 0, "table lost");
    // The end of the range is exclusive, so its last character is one position back. The title
    // takes one block and each heading one entry, so the last block's number lies 1000 beyond the
    // first's.
    require(document->findBlock(range.second - 1).blockNumber() - document->findBlock(range.first).blockNumber()
                == Headings,
            "wrong number of entries");
    report(QStringLiteral("page_toc_1000_headings"), bench::median(times), QStringLiteral("ms"));
}
