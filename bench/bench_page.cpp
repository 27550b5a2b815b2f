/*
 * Measures how long page-layout documents take to save and to open. The first benchmark fills a
 * fixture page with text and pictures, saves it to a temporary file, then opens the saved bytes
 * three times and saves again after each open. The others open generated content straight from
 * memory: thousands of small floating pictures, timed beside a plain QTextDocument given the same
 * bytes, and a set of awkward HTML cases. A successful open is followed by a size query within the
 * timed span, so the figures include layout. A failed check ends the process instead of letting a
 * wrong result count.
 */
#include "bench/benchmark.h"
#include "pages/pageedit.h"
#include "pages/pagelayoutfile.h"
#include "tests/pages/pagefixture.h"
#include "tests/support/nestedhtml.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextFrame>
#include <QtMath>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int Pages = 300;
constexpr int Images = 50;
constexpr int ParagraphsPerPage = 9;

// A picture with gradients and shapes, so that it compresses like a chart or
// a screenshot rather than like a flat colour.
QImage benchPicture(int index)
{
    // The hues are taken modulo 360 because QColor::fromHsv accepts hues from 0 to 359. Index 10,
    // for example, gives a gradient from hue 370 % 360 = 10 to hue 910 % 360 = 190, so
    // neighbouring pictures differ clearly.
    QImage image(480, 320, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 480, 320);
    gradient.setColorAt(0, QColor::fromHsv((index * 37) % 360, 120, 240));
    gradient.setColorAt(1, QColor::fromHsv((index * 91) % 360, 200, 120));
    painter.fillRect(image.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 12; ++i) {
        painter.setBrush(QColor::fromHsv((index * 13 + i * 29) % 360, 160, 220));
        painter.drawEllipse(QPointF(40 + i * 35, 160 + 100 * qSin(i + index)), 30, 22);
    }
    painter.drawText(QRect(0, 0, 480, 40), Qt::AlignCenter, QStringLiteral("Figura %1").arg(index + 1));
    return image;
}

// About 300 pages of text (nine paragraphs of some 450 characters per page)
// with 50 pictures, every fifth one floating left or right.
void fillDocument(corvala::test::PageFixture& page)
{
    static const QString sentence = QStringLiteral(
        "Il documento descrive l'andamento del progetto, le attività svolte nel trimestre e le scelte che restano "
        "da fare, con qualche parola accentata: città, perché, più. ");
    QTextCursor cursor(page.document());
    const int paragraphs = Pages * ParagraphsPerPage;
    // 2700 paragraphs over 50 pictures give one picture every 54 paragraphs. The count of
    // paragraphs must not fall below Images, or this becomes zero and the modulo below divides by
    // zero.
    const int every = paragraphs / Images;
    QList<int> floating;
    for (int p = 0; p < paragraphs; ++p) {
        if (p > 0)
            cursor.insertBlock();
        cursor.insertText(sentence + sentence + sentence);
        // Places each picture in the middle of its stretch: paragraphs 27, 81 and so on up to
        // 2673. The second condition matters when the division above leaves a remainder, since the
        // extra paragraphs would otherwise yield pictures beyond the fiftieth.
        if (p % every == every / 2 && p / every < Images) {
            const int index = p / every;
            corvala::test::insertTestImage(cursor, QStringLiteral("figura-%1.png").arg(index), benchPicture(index));
            // Indexes 0, 5 and so on to 45 are remembered, ten in all. The cursor stands just
            // after the inserted picture, so the picture's own character is one position back.
            if (index % 5 == 0)
                floating << cursor.position() - 1;
        }
    }
    // Works from the last picture to the first. Wrapping changes the text around a picture and so
    // shifts what follows it, while the remembered positions before it stay valid.
    for (auto it = floating.crbegin(); it != floating.crend(); ++it) {
        QTextCursor image(page.document());
        image.setPosition(*it);
        // Selects exactly the one character that stands for the picture, which is what the wrap
        // function is given. The mode computed from the position is either 1 or 2.
        image.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        wrapPageImage(page.editor, image, (*it / 7) % 2 + 1);
    }
}

// Checks in every build type, unlike assert, so a call with a needed side effect can stand inside
// the condition. On failure it prints the reason and exits with status 1.
void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "bench_page: %s\n", what);
        std::exit(1);
    }
}

// Adapts wrapPageImage to the callback that loadPageDocument takes. The lambda holds the bare
// editor pointer, so it must not be used after the fixture that owns the page is gone.
ImageWrapFunction wrapIn(QTextEdit* editor)
{
    return [editor](const QTextCursor& image, int mode) { return wrapPageImage(editor, image, mode); };
}

} // namespace

CORVALA_BENCHMARK(page_layout_300_pages)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("relazione.cvl"));

    // A new document: every picture is a resource and is encoded once.
    QElapsedTimer timer;
    {
        corvala::test::PageFixture page;
        fillDocument(page);
        PageFileFailure failure;
        // Started after the document is filled, so that drawing the pictures and inserting the
        // text stay out of the save time.
        timer.start();
        require(writePageDocument(page.editor, true, QString(), path, &failure), "first save failed");
        report(QStringLiteral("page_save_300_pages_new_images"), timer.nsecsElapsed() / 1e6, QStringLiteral("ms"));
    }
    report(QStringLiteral("page_file_size"), QFileInfo(path).size() / 1048576.0, QStringLiteral("MiB"));

    // The file is read once, before the rounds, so the open times contain no disk read by this
    // code. All three rounds open these same bytes, even though each round's save writes to the
    // path again.
    QFile file(path);
    require(file.open(QIODevice::ReadOnly), "cannot read the saved file");
    const QByteArray bytes = file.readAll();

    QList<double> opens;
    QList<double> saves;
    for (int round = 0; round < 3; ++round) {
        corvala::test::PageFixture page;
        timer.start();
        require(loadPageDocument(page.editor, true, path, bytes, wrapIn(page.editor), nullptr), "open failed");
        // The layout has to be finished before the size is known, so this call brings the whole
        // layout into the measured time instead of leaving it to run lazily later.
        page.document()->documentLayout()->documentSize();
        opens << timer.nsecsElapsed() / 1e6;
        require(documentImages(page.document()).size() == Images, "images lost");

        // Saving the opened document: the pictures are data URIs already and
        // are not decoded or encoded again.
        PageFileFailure failure;
        timer.start();
        // Unlike the first save, this one passes the existing path as the source as well as the
        // target.
        require(writePageDocument(page.editor, true, path, path, &failure), "save failed");
        saves << timer.nsecsElapsed() / 1e6;
    }
    report(QStringLiteral("page_open_300_pages"), bench::median(opens), QStringLiteral("ms"));
    report(QStringLiteral("page_save_300_pages"), bench::median(saves), QStringLiteral("ms"));
    report(QStringLiteral("page_300_pages_peak_memory"), peakMemoryMiB(), QStringLiteral("MiB"));
}

namespace {

constexpr int SmallPictures = 4000;

// A page-layout file as the editor saves it, holding `count` small
// pictures, each its own PNG data URI in a frame of its own that floats
// left or right of a line of text.
QByteArray smallPicturesFile(int count)
{
    PageLayoutSettings settings;
    QByteArray html = "<html><body>";
    for (int i = 0; i < count; ++i) {
        // Alternates 1 and 2, which the HTML below turns into left and right: picture 0 floats
        // left, picture 1 right. The settings lists get one entry per picture in document order,
        // and must stay in step with the frames.
        const int wrap = 1 + i % 2;
        settings.imageWrap << wrap;
        // The 12 pixel gap goes on the side that faces the text: a left float (1) has it on the
        // right, a right float (2) on the left. The frame's style below repeats the same values.
        settings.imageMargins << QJsonObject{{"left", wrap == 2 ? 12 : 0}, {"right", wrap == 1 ? 12 : 0}, {"top", 0}};
        QImage image(12, 12, QImage::Format_ARGB32);
        // The hue repeats after 360 pictures, and the brightness then rises by one, so that the
        // combinations stay distinct. Picture 0 has hue 0 and value 120, picture 360 has hue 0
        // again but value 121.
        image.fill(QColor::fromHsv((i * 7) % 360, 150 + i % 100, 120 + (i / 360) % 120));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // The -qt-table-type: frame style makes the toolkit import the table as a text frame,
        // which is how a floating picture is held in the document.
        html += "<p>Riga " + QByteArray::number(i) + "</p>\n<table style=\"-qt-table-type: frame; float: "
            + (wrap == 1 ? "left" : "right") + "; margin-top:0px; margin-bottom:0px; margin-left:"
            + (wrap == 2 ? "12" : "0") + "px; margin-right:" + (wrap == 1 ? "12" : "0")
            + "px;\" width=\"12\">\n<tr>\n<td style=\"border: none;\">\n<p><img src=\"data:image/png;base64,"
            + png.toBase64() + "\" width=\"12\" height=\"12\" /></p></td></tr></table>\n";
    }
    html += "<p>Fine</p></body></html>";
    // The header line with the wrap modes and margins comes first and the HTML follows directly.
    return layoutHeaderLine(layoutObject(settings)) + html;
}

} // namespace

CORVALA_BENCHMARK(page_open_4000_pictures)
{
    const QByteArray bytes = smallPicturesFile(SmallPictures);
    // Nothing is written here: the path only accompanies the bytes that are already in memory.
    const QString path = QDir::temp().filePath(QStringLiteral("piccole.cvl"));

    QList<double> opens;
    QList<double> floors;
    QElapsedTimer timer;
    for (int round = 0; round < 3; ++round) {
        {
            corvala::test::PageFixture page;
            timer.start();
            require(loadPageDocument(page.editor, true, path, bytes, wrapIn(page.editor), nullptr), "open failed");
            page.document()->documentLayout()->documentSize();
            opens << timer.nsecsElapsed() / 1e6;
            require(documentImages(page.document()).size() == SmallPictures, "pictures lost");
        }
        {
            // The toolkit alone: the same bytes into a bare document of the
            // page's width.
            QTextDocument document;
            // 794 less 78 on either side leaves a text width of 638. It has to match the page, or
            // the two layouts would break lines differently and the floor would not be comparable.
            document.setTextWidth(794 - 2 * 78);
            timer.start();
            // The header line goes in too, and decoding from UTF-8 is part of the floor's time.
            document.setHtml(QString::fromUtf8(bytes));
            document.documentLayout()->documentSize();
            floors << timer.nsecsElapsed() / 1e6;
        }
    }
    report(QStringLiteral("page_open_4000_pictures"), bench::median(opens), QStringLiteral("ms"));
    report(QStringLiteral("page_open_4000_pictures_floor"), bench::median(floors), QStringLiteral("ms"));
}

// Text crafted to slip past a guard that reads HTML otherwise than the
// toolkit does, each in a page-layout file: the slowest open (or refusal).
CORVALA_BENCHMARK(page_open_hostile_slowest)
{
    const QString path = QDir::temp().filePath(QStringLiteral("ostile.cvl"));
    const QByteArray header = layoutHeaderLine(layoutObject(PageLayoutSettings()));
    // Keeps the maximum rather than a median, because a single slow case is what this benchmark
    // looks for. A refused file is a valid outcome, so the time up to the refusal counts and no
    // check ends the run.
    double slowest = 0;
    QElapsedTimer timer;
    for (const corvala::test::HostileHtml& hostile : corvala::test::hostileHtmlCases()) {
        corvala::test::PageFixture page;
        const QByteArray bytes = header + hostile.html.toUtf8();
        timer.start();
        if (loadPageDocument(page.editor, true, path, bytes, wrapIn(page.editor), nullptr))
            page.document()->documentLayout()->documentSize();
        slowest = qMax(slowest, timer.nsecsElapsed() / 1e6);
    }
    report(QStringLiteral("page_open_hostile_slowest"), slowest, QStringLiteral("ms"));
}
