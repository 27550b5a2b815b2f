/*
 * Times the export of a long page-layout document to PDF, with header, footer and page numbers
 * switched on. A fixture page is filled with sections that each begin on a new page, then printed
 * once through a QPdfWriter into a temporary folder. The export counts only if the number of
 * printed pages equals the number of sections, which ties the text length chosen here to the page
 * size.
 */
#include "bench/benchmark.h"
#include "pages/pageedit.h"
#include "pages/pageprint.h"
#include "tests/pages/pagefixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int Pages = 300;

// A small chart-like picture: bars over a grid.
QImage barChart(int index)
{
    QImage image(360, 220, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QColor(0xd0, 0xd8, 0xe4));
    for (int y = 20; y < 220; y += 40)
        painter.drawLine(0, y, 360, y);
    for (int bar = 0; bar < 8; ++bar) {
        // Heights run from 30 to 199, so with the base at 210 the tallest bar still starts inside
        // the picture. For index 10 and bar 1, (370 + 53) % 170 = 83 gives a height of 113.
        const int height = 30 + (index * 37 + bar * 53) % 170;
        painter.fillRect(QRect(20 + bar * 42, 210 - height, 28, height), QColor::fromHsv((bar * 45) % 360, 150, 210));
    }
    return image;
}

// Three hundred pages, each a section that starts on a new page: a heading,
// paragraphs with some bold words, and a chart on every tenth page; each
// fits on its page.
void fillReport(corvala::test::PageFixture& page)
{
    static const QString words = QStringLiteral(
        "Nel periodo considerato le vendite sono cresciute in tutte le regioni, con differenze legate alla stagione "
        "e ai prezzi delle materie prime; la tabella riassume gli scostamenti rispetto al piano approvato. ");
    QTextCursor cursor(page.document());
    QTextCharFormat plain;
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    for (int p = 0; p < Pages; ++p) {
        QTextBlockFormat heading;
        // The first section uses the block that an empty document already has. A break before it
        // would be pointless, so it starts with the second section.
        if (p > 0)
            heading.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        if (p > 0)
            cursor.insertBlock(heading);
        cursor.insertText(QStringLiteral("Sezione %1").arg(p + 1), bold);
        const int paragraphs = p % 10 == 0 ? 5 : 8;   // room for the chart
        for (int paragraph = 0; paragraph < paragraphs; ++paragraph) {
            // The explicit empty format matters: insertBlock without one copies the format of the
            // current block, and every paragraph would inherit the page break of its heading.
            cursor.insertBlock(QTextBlockFormat());
            // The format is given on each insertion because the cursor would otherwise go on with
            // the bold of the text just before it.
            cursor.insertText(words, plain);
            cursor.insertText(QStringLiteral("Voce %1.%2 ").arg(p + 1).arg(paragraph + 1), bold);
            cursor.insertText(words, plain);
        }
        if (p % 10 == 0) {
            cursor.insertBlock(QTextBlockFormat());
            corvala::test::insertTestImage(cursor, QStringLiteral("corv-chart-%1.png").arg(p), barChart(p));
        }
    }
}

} // namespace

CORVALA_BENCHMARK(page_export_pdf_300_pages)
{
    corvala::test::PageFixture page;
    page.sheet->setProperty("headerVisible", true);
    page.sheet->setProperty("footerVisible", true);
    page.sheet->setProperty("pageNumbersVisible", true);
    page.header->setText(QStringLiteral("Relazione annuale"));
    page.footer->setText(QStringLiteral("Uso interno"));
    fillReport(page);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("relazione.pdf"));
    // Set from inside the callback, which captures it by reference, and checked once the export
    // has returned.
    int printed = 0;
    QString error;
    QElapsedTimer timer;
    timer.start();
    const bool written = writePdfFile(
        path,
        [&](QPdfWriter& writer) {
            // Passing the writer's own resolution keeps the printed page in the same units as the
            // device. Returning false when no page came out reports the failure to writePdfFile.
            printed = printPageDocument(page.editor, &writer, writer.resolution());
            return printed > 0;
        },
        &error);
    const double elapsed = timer.nsecsElapsed() / 1e6;
    // Both conditions are needed: a section that ran over onto a second page would still export
    // successfully, but with 301 pages, and the time would no longer describe 300.
    if (!written || printed != Pages) {
        std::fprintf(stderr, "bench_pageprint: export failed (%d pages): %s\n", printed, qPrintable(error));
        std::exit(1);
    }
    report(QStringLiteral("page_export_pdf_300_pages"), elapsed, QStringLiteral("ms"));
    report(QStringLiteral("page_export_pdf_300_pages_pages"), printed, QStringLiteral("pages"));
    report(QStringLiteral("page_export_pdf_300_pages_file_size"), QFileInfo(path).size() / 1048576.0,
           QStringLiteral("MiB"));
}
