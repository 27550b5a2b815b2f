/*
 * Times the opening of a document in which thousands of pictures, none of them readable, each sit
 * inside a named link. The HTML is built once in memory and opened three times in a fresh fixture
 * page. In each round the same text also goes into a bare QTextDocument, which gives the floor to
 * compare with. After each timed open the anchor names are counted, so a fast open that drops
 * names does not pass.
 */
#include "bench/benchmark.h"
#include "pages/pageedit_images.h"
#include "pages/pagelayoutfile.h"
#include "tests/pages/pagefixture.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "bench_pageanchors: %s\n", what);
        std::exit(1);
    }
}

constexpr int NamedPictures = 8000;

// Every picture inside a named link, none of them readable: the names wait
// for a character that never comes.
QByteArray namedPicturesFile()
{
    QByteArray html;
    for (int i = 0; i < NamedPictures; ++i)
        html += "<a name=f" + QByteArray::number(i) + "><img src=x.png></a>";
    return html;
}

// Adds up the names on every text fragment of every block. Neighbouring characters with equal
// formats share one fragment, so a fragment may carry several names, and the sizes of the lists
// are added instead of counting fragments.
int anchorNameCount(const QTextDocument* document)
{
    int count = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            count += int(it.fragment().charFormat().anchorNames().size());
    }
    return count;
}

} // namespace

CORVALA_BENCHMARK(page_open_8000_named_pictures)
{
    const QByteArray bytes = namedPicturesFile();
    // The folder stays empty, so x.png resolves to a file that does not exist.
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("nominate.html"));

    QList<double> opens;
    QList<double> floors;
    QElapsedTimer timer;
    for (int round = 0; round < 3; ++round) {
        {
            corvala::test::PageFixture page;
            QTextEdit* editor = page.editor;
            timer.start();
            require(loadPageDocument(
                        editor, true, path, bytes,
                        [editor](const QTextCursor& image, int mode) { return wrapPageImage(editor, image, mode); },
                        nullptr),
                    "open failed");
            page.document()->documentLayout()->documentSize();
            opens << timer.nsecsElapsed() / 1e6;
            // Checked after the time is taken, so that walking the document does not count.
            require(anchorNameCount(page.document()) == NamedPictures, "names lost");
        }
        {
            // The toolkit alone: the same text into a bare document of the
            // page's width, resolved against the same folder.
            QTextDocument document;
            document.setTextWidth(794 - 2 * 78);
            // The closing slash marks the path as a folder. Without it, URL resolution would
            // replace the last segment and look for x.png beside the folder instead of inside it.
            document.setBaseUrl(QUrl::fromLocalFile(folder.path() + QLatin1Char('/')));
            timer.start();
            document.setHtml(QString::fromUtf8(bytes));
            document.documentLayout()->documentSize();
            floors << timer.nsecsElapsed() / 1e6;
        }
    }
    report(QStringLiteral("page_open_8000_named_pictures"), bench::median(opens), QStringLiteral("ms"));
    report(QStringLiteral("page_open_8000_named_pictures_floor"), bench::median(floors), QStringLiteral("ms"));
}
