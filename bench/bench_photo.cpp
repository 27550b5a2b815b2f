// The photo viewer on a folder of 200 twelve-megapixel JPEGs: the time until
// every film-strip thumbnail is ready, beside vipsthumbnail making thumbnails
// of the same files; the time to show the first image and to step to the next.

#include "bench/benchmark.h"
#include "bench/photosamples.h"

#include "photo/corvistawindow.h"
#include "photo/corvistawindow_p.h"
#include "resources/resources.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QGraphicsView>
#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int photoCount = 200;
const QSize photoSize(4000, 3000);

// Spins instead of sleeping: a pass handles what is pending, for about 5 ms at most, and returns
// at once when the queue is empty. The call lasts at least the given time.
void processEventsFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool allThumbnailsReady(QListWidget* strip)
{
    // An empty strip would run through the loop below without finding an unfinished item and count
    // as ready, so the clock would stop before the folder was even listed.
    if (strip->count() != photoCount)
        return false;
    for (int i = 0; i < strip->count(); ++i) {
        if (!strip->item(i)->data(FilmstripThumbnailDoneRole).toBool())
            return false;
    }
    return true;
}

// Waits for every thumbnail; returns false after two minutes.
bool waitForThumbnails(QListWidget* strip)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake; // wakes the wait below now and then, so the limit is checked
    wake.start(100);
    while (!allThumbnailsReady(strip)) {
        if (timer.elapsed() > 120000) {
            int done = 0;
            for (int i = 0; i < strip->count(); ++i)
                done += strip->item(i)->data(FilmstripThumbnailDoneRole).toBool() ? 1 : 0;
            std::printf("photo: %d of %d thumbnails ready\n", done, int(strip->count()));
            return false;
        }
        // Sleeps until an event arrives, then the loop checks the whole strip again.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Plays a file manager's drag: the enter event first, then the drop, both carrying the folder as a
// local file URL. sendEvent returns only after the window has handled the event, so the mime data
// can live on the stack.
void dropFolder(CorvistaWindow& window, const QString& folder)
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(folder)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
}

using bench::median;

} // namespace

CORVALA_BENCHMARK(photo)
{
    initCorvalaResources();
    // Declared before the windows, so it is destroyed after them and the photos exist for as long
    // as a window may read them.
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("photos"));
    const QStringList files =
        writeSamplePhotoFolder(folder, QStringLiteral("IMG_"), 1000, photoCount, photoSize, "photo");

    // Our film strip: from the folder's drop until every thumbnail shows.
    double ours = 0;
    {
        // The inner block destroys this window before the peer starts, so the two don't compete
        // for the processor.
        CorvistaWindow window;
        window.show();
        // Lets the window's first layout and painting finish outside the measured time.
        processEventsFor(200);
        auto* strip = window.findChild<QListWidget*>(QStringLiteral("imageFilmstrip"));
        QElapsedTimer timer;
        timer.start();
        dropFolder(window, folder);
        if (!waitForThumbnails(strip)) {
            std::printf("photo: the thumbnails were not all ready after two minutes\n");
            return;
        }
        ours = timer.nsecsElapsed() / 1e6;
    }
    report(QStringLiteral("photo_thumbnails_200"), ours, QStringLiteral("ms"));

    // The peer: vipsthumbnail making 110 x 80 thumbnails of the same files.
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    if (vips.isEmpty()) {
        std::printf("photo: vipsthumbnail not found (package libvips-tools); no peer figure\n");
    } else {
        QTemporaryDir out;
        QProcess process;
        // The "!" forces exactly 110 x 80, though 4000 x 3000 has a slightly different aspect
        // ratio. arg() fills in only %1; the %s is left for vipsthumbnail, which puts each input's
        // base name there.
        QStringList arguments{QStringLiteral("--size=110x80!"), QStringLiteral("--output=%1/%s.jpg").arg(out.path())};
        arguments += files;
        QElapsedTimer timer;
        timer.start();
        process.start(vips, arguments);
        const bool finished = process.waitForFinished(600000);
        const double peer = timer.nsecsElapsed() / 1e6;
        const int made = int(QDir(out.path()).entryList(QDir::Files).size());
        // exitCode() means something only once the process has finished, so that is tested first.
        // The output files are counted too, so a run that skipped some photos gives no figure.
        if (!finished || process.exitCode() != 0 || made != photoCount) {
            std::printf("photo: vipsthumbnail failed (%d thumbnails): %s\n", made,
                        process.readAllStandardError().left(400).constData());
        } else {
            report(QStringLiteral("photo_thumbnails_200_peer"), peer, QStringLiteral("ms"));
            // Below 1 our strip is faster: 3000 ms against the peer's 6000 ms gives 0.5.
            report(QStringLiteral("photo_thumbnails_200_ratio"), ours / peer, QStringLiteral("x"));
        }
    }

    // The first image of the folder in a new window, and steps to the next.
    CorvistaWindow window;
    window.show();
    processEventsFor(200);
    auto* view = window.findChild<QGraphicsView*>(QStringLiteral("imageView"));
    QElapsedTimer timer;
    timer.start();
    if (!window.openFile(files.first())) {
        std::printf("photo: the first image did not open\n");
        return;
    }
    // repaint() paints before it returns, where update() would only queue the painting, so the
    // time includes drawing the image.
    view->viewport()->repaint();
    report(QStringLiteral("photo_first_image"), timer.nsecsElapsed() / 1e6, QStringLiteral("ms"));

    auto* strip = window.findChild<QListWidget*>(QStringLiteral("imageFilmstrip"));
    // Thumbnail work still going on in the background would slow the steps timed below.
    waitForThumbnails(strip);
    QAction* next = window.findChild<QAction*>(QStringLiteral("imageNextAction"));
    std::vector<double> steps;
    for (int i = 0; i < 20; ++i) {
        timer.restart();
        next->trigger();
        view->viewport()->repaint();
        steps.push_back(timer.nsecsElapsed() / 1e6);
        // Events left over from this step are handled after its time is taken and before the next
        // restart.
        QCoreApplication::processEvents();
    }
    report(QStringLiteral("photo_step"), median(steps), QStringLiteral("ms"));
    std::printf("photo: slowest of %zu steps %.1f ms\n", steps.size(), *std::max_element(steps.begin(), steps.end()));
}
