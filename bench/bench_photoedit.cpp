// The photo viewer's batch commands on 100 generated twelve-megapixel JPEGs,
// beside ImageMagick converting the same files to PNG and vipsthumbnail
// scaling them to 1920 pixels; and "Luce e colore" on a 24-megapixel image.

#include "bench/benchmark.h"
#include "bench/photosamples.h"

#include "photo/batch.h"
#include "photo/imageedits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <vector>

namespace {

constexpr int batchCount = 100;
const QSize batchPhotoSize(4000, 3000);

qint64 totalBytes(const QString& folder)
{
    qint64 bytes = 0;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files))
        bytes += info.size();
    return bytes;
}

double megabytes(const QString& folder)
{
    return double(totalBytes(folder)) / 1048576.0;
}

int fileCount(const QString& folder)
{
    return int(QDir(folder).entryList(QDir::Files).size());
}

// Runs a peer program on the files; its time in ms, or a negative value
// when it is missing or fails.
double runPeer(const QString& name, const QString& package, const QStringList& arguments, const QString& outFolder)
{
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty()) {
        std::printf("photoedit: %s not found (package %s); no peer figure\n", qPrintable(name), qPrintable(package));
        return -1;
    }
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    const bool finished = process.waitForFinished(30 * 60 * 1000);
    const double elapsed = timer.nsecsElapsed() / 1e6;
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0
        || fileCount(outFolder) != batchCount) {
        std::printf("photoedit: %s failed (%d files): %s\n", qPrintable(name), fileCount(outFolder),
                    process.readAllStandardError().left(400).constData());
        return -1;
    }
    return elapsed;
}

// Times our batch into a fresh folder, then the peer program on the same
// files into another, prints both with their ratio (and, with `sizes`, the
// total size of each one's output) and removes the outputs. False when ours
// did not write every file.
bool compare(const QString& name, const QString& workFolder, const std::function<BatchResult(const QString&)>& ours,
             const QString& peerProgram, const QString& peerPackage,
             const std::function<QStringList(const QString&)>& peerArguments, bool sizes = false)
{
    const QString ourFolder = workFolder + QLatin1Char('/') + name;
    const QString peerFolder = ourFolder + QStringLiteral("-peer");
    QDir().mkpath(ourFolder);
    QDir().mkpath(peerFolder);
    QElapsedTimer timer;
    timer.start();
    const BatchResult result = ours(ourFolder);
    const double elapsed = timer.nsecsElapsed() / 1e6;
    if (result.written.size() != batchCount) {
        std::printf("photoedit: %s wrote %d files\n", qPrintable(name), int(result.written.size()));
        return false;
    }
    const double peer = runPeer(peerProgram, peerPackage, peerArguments(peerFolder), peerFolder);
    std::printf("photoedit: %s output %.0f MB, the peer's %.0f MB\n", qPrintable(name), megabytes(ourFolder),
                megabytes(peerFolder));
    report(name, elapsed, QStringLiteral("ms"));
    if (sizes)
        report(name + QStringLiteral("_bytes"), double(totalBytes(ourFolder)), QStringLiteral("bytes"));
    if (peer > 0) {
        report(name + QStringLiteral("_peer"), peer, QStringLiteral("ms"));
        report(name + QStringLiteral("_ratio"), elapsed / peer, QStringLiteral("x"));
        if (sizes)
            report(name + QStringLiteral("_bytes_peer"), double(totalBytes(peerFolder)), QStringLiteral("bytes"));
    }
    QDir(ourFolder).removeRecursively();
    QDir(peerFolder).removeRecursively();
    return true;
}

} // namespace

CORVALA_BENCHMARK(photo_batch)
{
    QTemporaryDir dir;
    const QStringList files = writeSamplePhotoFolder(dir.filePath(QStringLiteral("in")), QStringLiteral("DSC_"), 2000,
                                                     batchCount, batchPhotoSize, "photoedit");

    // PNG outputs keep the writer's default compression: their total size
    // is printed beside the time.
    const bool converted = compare(
        QStringLiteral("photo_batch_png_100"), dir.path(),
        [&](const QString& out) { return convertImages(files, out, QStringLiteral("png")); }, QStringLiteral("mogrify"),
        QStringLiteral("imagemagick"), [&](const QString& out) {
            return QStringList {QStringLiteral("-format"), QStringLiteral("png"), QStringLiteral("-path"), out} + files;
        },
        true);
    if (!converted)
        return;
    compare(
        QStringLiteral("photo_batch_resize_100"), dir.path(),
        [&](const QString& out) { return resizeImages(files, out, 1920); }, QStringLiteral("vipsthumbnail"),
        QStringLiteral("libvips-tools"), [&](const QString& out) {
            return QStringList {QStringLiteral("--size"), QStringLiteral("1920"), QStringLiteral("-o"),
                                out + QStringLiteral("/%s.jpg[Q=94]")}
                   + files;
        });
}

CORVALA_BENCHMARK(photo_light_colour)
{
    const QImage photo = makeSamplePhoto(7, QSize(6000, 4000));
    adjustedImage(photo.copy(0, 0, 64, 64), 10, 20, 30); // tables and threads warmed up
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QImage result = adjustedImage(photo, 10, 20, 30);
        times.push_back(timer.nsecsElapsed() / 1e6);
        if (result.size() != photo.size()) {
            std::printf("photoedit: light and colour gave no image\n");
            return;
        }
    }
    std::sort(times.begin(), times.end());
    report(QStringLiteral("photo_light_colour_24mp"), times.at(times.size() / 2), QStringLiteral("ms"));
    report(QStringLiteral("photo_light_colour_24mp_target_ratio"), times.at(times.size() / 2) / 300.0, QStringLiteral("x"));
}
