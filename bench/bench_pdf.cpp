// PDF tabs and page editing on a 300-page PDF exported from a page-layout
// document: opening it in the page-layout window, and stamping a text on
// its last page (read, changed in memory, written and replaced whole); and
// appending a 5,000-page PDF to itself, beside qpdf doing the same.
#include "bench/benchmark.h"
#include "pages/pageprint.h"
#include "suite/pdfpodofo.h"
#include "suite/suitewindow.h"
#include "tests/pages/pagefixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>
#include <QPdfView>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlockFormat>
#include <QTextCursor>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Serves both as the number of sections exported and as the number of the last page, counted from
// one, for the stamp.
constexpr int Pages = 300;
constexpr int Runs = 5;

// Writes a page-layout document of 300 sections, each starting on a new
// page, through the page-layout export.
QString exportReport(const QTemporaryDir& dir)
{
    corvala::test::PageFixture page;
    page.sheet->setProperty("pageNumbersVisible", true);
    static const QString words = QStringLiteral(
        "Nel periodo considerato le vendite sono cresciute in tutte le regioni, con differenze legate alla stagione "
        "e ai prezzi delle materie prime; la tabella riassume gli scostamenti rispetto al piano approvato. ");
    QTextCursor cursor(page.document());
    for (int p = 0; p < Pages; ++p) {
        QTextBlockFormat heading;
        if (p > 0) {
            heading.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            cursor.insertBlock(heading);
        }
        cursor.insertText(QStringLiteral("Sezione %1").arg(p + 1));
        for (int paragraph = 0; paragraph < 6; ++paragraph) {
            // A fresh format again, so that the page break stays with the section's first line and
            // is not copied to its paragraphs.
            cursor.insertBlock(QTextBlockFormat());
            cursor.insertText(words + words);
        }
    }
    const QString path = dir.filePath(QStringLiteral("relazione.pdf"));
    int printed = 0;
    QString error;
    const bool written = writePdfFile(
        path,
        [&](QPdfWriter& writer) {
            printed = printPageDocument(page.editor, &writer, writer.resolution());
            return printed > 0;
        },
        &error);
    // The benchmarks rely on exactly 300 pages, one per section, so an overflowing section ends
    // the run just as a failed export does.
    if (!written || printed != Pages) {
        std::fprintf(stderr, "bench_pdf: export failed (%d pages): %s\n", printed, qPrintable(error));
        std::exit(1);
    }
    return path;
}

} // namespace

// From openFile to a shown tab whose view has laid out and painted its
// first pages.
CORVALA_BENCHMARK(pdf_open_300_pages)
{
    QTemporaryDir dir;
    const QString pdf = exportReport(dir);
    std::vector<double> times;
    int pages = 0;
    for (int run = 0; run < Runs; ++run) {
        // Every run gets a new window, so no tab or loaded document from an earlier run can
        // shorten the open.
        SuiteWindow window(SuiteMode::Zuzadivovero);
        window.resize(1200, 900);
        window.show();
        // Works off the events from showing the empty window before the timer starts.
        bench::processUntilIdle();
        QElapsedTimer timer;
        timer.start();
        if (!window.openFile(pdf) || !window.pdfView()) {
            std::fprintf(stderr, "bench_pdf: the PDF did not open\n");
            std::exit(1);
        }
        // openFile may return before the view has painted. Running the event loop until it is idle
        // puts that remaining work inside the measured time.
        bench::processUntilIdle();
        times.push_back(timer.nsecsElapsed() / 1e6);
        // Overwritten on each run, so the check after the loop looks at the document of the last
        // one.
        pages = window.pdfView()->document()->pageCount();
    }
    if (pages != Pages) {
        std::fprintf(stderr, "bench_pdf: %d pages shown\n", pages);
        std::exit(1);
    }
    report(QStringLiteral("pdf_open_300_pages"), bench::median(times), QStringLiteral("ms"));
    report(QStringLiteral("pdf_open_300_pages_file_size"), QFileInfo(pdf).size() / 1048576.0, QStringLiteral("MiB"));
}

// A text stamped on page 300, each run on a fresh copy of the export.
CORVALA_BENCHMARK(pdf_stamp_text_300_pages)
{
    QTemporaryDir dir;
    const QString pdf = exportReport(dir);
    const QString copy = dir.filePath(QStringLiteral("copia.pdf"));
    std::vector<double> times;
    for (int run = 0; run < Runs; ++run) {
        // QFile::copy does not overwrite an existing file, so the previous run's copy has to go
        // first. On the first run there is nothing to remove, and the result is ignored.
        QFile::remove(copy);
        if (!QFile::copy(pdf, copy)) {
            std::fprintf(stderr, "bench_pdf: no copy\n");
            std::exit(1);
        }
        QString error;
        QElapsedTimer timer;
        timer.start();
        // Works on the copy in place, so the export itself stays unstamped for the next run.
        const bool stamped =
            podofoAddText(copy, PdfTextOverlay{Pages, 72, 72, 12, QStringLiteral("Copia conforme")}, &error);
        times.push_back(timer.nsecsElapsed() / 1e6);
        if (!stamped) {
            std::fprintf(stderr, "bench_pdf: stamping failed: %s\n", qPrintable(error));
            std::exit(1);
        }
    }
    QPdfDocument check;
    // Evaluated from left to right, so pages and text are asked for only once the file has loaded.
    // Page indexes start at zero here, so page 300 is index 299. Only the copy from the last run
    // is examined.
    if (check.load(copy) != QPdfDocument::Error::None || check.pageCount() != Pages
        || !check.getAllText(Pages - 1).text().contains(QLatin1String("Copia conforme"))) {
        std::fprintf(stderr, "bench_pdf: the stamp is not on the last page\n");
        std::exit(1);
    }
    report(QStringLiteral("pdf_stamp_text_300_pages"), bench::median(times), QStringLiteral("ms"));
}

namespace {

// Writes `pages` pages of a few lines of text each with the toolkit's PDF
// writer, as the suite's own PDFs are made.
QString writeLongPdf(const QTemporaryDir& dir, int pages)
{
    const QString path = dir.filePath(QStringLiteral("lungo.pdf"));
    QPdfWriter writer(path);
    // At 72 dots per inch one painter unit is one point, so the coordinates below are in points.
    // It is set before the painter starts on the writer.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
    for (int page = 0; page < pages; ++page) {
        // Beginning to paint already opens the first page, so a new one is requested only from the
        // second on; otherwise the file would start with a blank page.
        if (page > 0)
            writer.newPage();
        painter.drawText(QPointF(60, 80), QStringLiteral("Sezione %1").arg(page + 1));
        for (int line = 0; line < 12; ++line)
            painter.drawText(QPointF(60, 120 + 20 * line),
                             QStringLiteral("Riga %1 della pagina %2: le vendite sono cresciute in tutte le regioni.")
                                 .arg(line + 1)
                                 .arg(page + 1));
    }
    // Ending the painter completes the PDF. It must happen before the path is returned, since the
    // callers copy and read the file at once.
    if (!painter.end()) {
        std::fprintf(stderr, "bench_pdf: the long PDF was not written\n");
        std::exit(1);
    }
    return path;
}

// Returns -1 when the file cannot be loaded, which never equals an expected count, so the callers
// need no separate check for a load error.
int pageCount(const QString& path)
{
    QPdfDocument document;
    return document.load(path) == QPdfDocument::Error::None ? document.pageCount() : -1;
}

} // namespace

// A 5,000-page PDF appended to itself by the "Unisci un altro PDF" function
// (read twice, joined, written and replaced whole), and by qpdf's --pages
// (the file, then its pages twice) in the same run.
CORVALA_BENCHMARK(pdf_merge_5000_pages)
{
    constexpr int MergedPages = 5000;
    constexpr int MergeRuns = 3;
    QTemporaryDir dir;
    const QString pdf = writeLongPdf(dir, MergedPages);
    const QString copy = dir.filePath(QStringLiteral("copia.pdf"));
    std::vector<double> times;
    for (int run = 0; run < MergeRuns; ++run) {
        // Starting from a fresh copy keeps the runs equal. Merging into the previous result would
        // double it each time, from 10,000 pages to 20,000 and then 40,000.
        QFile::remove(copy);
        if (!QFile::copy(pdf, copy)) {
            std::fprintf(stderr, "bench_pdf: no copy\n");
            std::exit(1);
        }
        QString error;
        QElapsedTimer timer;
        timer.start();
        // The copy is both the target and the file appended, so the result has twice the 5,000
        // pages.
        const bool merged = podofoMergePdf(copy, copy, &error);
        times.push_back(timer.nsecsElapsed() / 1e6);
        if (!merged) {
            std::fprintf(stderr, "bench_pdf: merging failed: %s\n", qPrintable(error));
            std::exit(1);
        }
    }
    if (pageCount(copy) != 2 * MergedPages) {
        std::fprintf(stderr, "bench_pdf: %d pages after merging\n", pageCount(copy));
        std::exit(1);
    }
    report(QStringLiteral("pdf_merge_5000_pages"), bench::median(times), QStringLiteral("ms"));
    // This is the size of the 5,000-page input, not of the merged result.
    report(QStringLiteral("pdf_merge_5000_pages_file_size"), QFileInfo(pdf).size() / 1048576.0, QStringLiteral("MiB"));

    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    // qpdf is optional. Without it a zero is reported under a name that says so, and the benchmark
    // ends before the ratio, which would have nothing to divide by.
    if (qpdf.isEmpty()) {
        report(QStringLiteral("pdf_merge_5000_pages_qpdf (qpdf missing)"), 0, QStringLiteral("ms"));
        return;
    }
    const QString output = dir.filePath(QStringLiteral("qpdf.pdf"));
    std::vector<double> peerTimes;
    for (int run = 0; run < MergeRuns; ++run) {
        // Removing the old output ensures that the page count checked at the end belongs to the
        // last run.
        QFile::remove(output);
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        // The arguments go to the program as a list without a shell, so paths need no quoting.
        // Naming the file twice after --pages, with no page ranges, takes all its pages twice.
        // Starting the process counts towards qpdf's time.
        process.start(qpdf, {pdf, QStringLiteral("--pages"), pdf, pdf, QStringLiteral("--"), output});
        // Waits up to 600,000 ms, or ten minutes, in place of the default 30 seconds. It returns
        // false on a timeout and also when the program could not be started.
        const bool finished = process.waitForFinished(600000);
        peerTimes.push_back(timer.nsecsElapsed() / 1e6);
        // The exit code has a meaning only after a normal exit, so it is looked at last.
        if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            std::fprintf(stderr, "bench_pdf: qpdf failed: %s\n", process.readAllStandardError().constData());
            std::exit(1);
        }
    }
    if (pageCount(output) != 2 * MergedPages) {
        std::fprintf(stderr, "bench_pdf: qpdf wrote %d pages\n", pageCount(output));
        std::exit(1);
    }
    const double peer = bench::median(peerTimes);
    report(QStringLiteral("pdf_merge_5000_pages_qpdf"), peer, QStringLiteral("ms"));
    // Below 1 the suite's own merge is the faster one: 1500 ms against 3000 ms gives 0.5.
    report(QStringLiteral("pdf_merge_5000_pages_vs_qpdf"), bench::median(times) / peer, QStringLiteral("x"));
}
