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
#include <cstdio>
#include <vector>

namespace {

constexpr int batchCount = 100;
const QSize batchPhotoSize(4000, 3000);

double megabytes(const QString& folder)
{
    qint64 bytes = 0;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files))
        bytes += info.size();
    return double(bytes) / 1048576.0;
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

void reportPair(const QString& name, double ours, double peer)
{
    report(name, ours, QStringLiteral("ms"));
    if (peer > 0) {
        report(name + QStringLiteral("_peer"), peer, QStringLiteral("ms"));
        report(name + QStringLiteral("_ratio"), ours / peer, QStringLiteral("x"));
    }
}

} // namespace

CORVALA_BENCHMARK(photo_batch)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in"));
    QDir().mkpath(in);
    QStringList files;
    for (int i = 0; i < batchCount; ++i)
        files.append(QStringLiteral("%1/DSC_%2.jpg").arg(in).arg(2000 + i));
    QElapsedTimer generation;
    generation.start();
    writeSamplePhotos(files, batchPhotoSize);
    std::printf("photoedit: %d generated %dx%d JPEGs, %.0f MB, in %.1f s\n", batchCount, batchPhotoSize.width(),
                batchPhotoSize.height(), megabytes(in), generation.elapsed() / 1000.0);

    // Conversion to PNG, then the peer on the same files.
    {
        const QString ours = dir.filePath(QStringLiteral("png"));
        const QString theirs = dir.filePath(QStringLiteral("png-peer"));
        QDir().mkpath(ours);
        QDir().mkpath(theirs);
        QElapsedTimer timer;
        timer.start();
        const BatchResult result = convertImages(files, ours, QStringLiteral("png"));
        const double elapsed = timer.nsecsElapsed() / 1e6;
        if (result.written.size() != batchCount) {
            std::printf("photoedit: the conversion wrote %d files\n", int(result.written.size()));
            return;
        }
        QStringList arguments {QStringLiteral("-format"), QStringLiteral("png"), QStringLiteral("-path"), theirs};
        arguments += files;
        const double peer = runPeer(QStringLiteral("mogrify"), QStringLiteral("imagemagick"), arguments, theirs);
        std::printf("photoedit: PNG output %.0f MB (quality 92: no compression), ImageMagick's %.0f MB\n",
                    megabytes(ours), megabytes(theirs));
        reportPair(QStringLiteral("photo_batch_png_100"), elapsed, peer);
        QDir(ours).removeRecursively();
        QDir(theirs).removeRecursively();
    }

    // Scaling to 1920 pixels wide, then the peer on the same files.
    {
        const QString ours = dir.filePath(QStringLiteral("resized"));
        const QString theirs = dir.filePath(QStringLiteral("resized-peer"));
        QDir().mkpath(ours);
        QDir().mkpath(theirs);
        QElapsedTimer timer;
        timer.start();
        const BatchResult result = resizeImages(files, ours, 1920);
        const double elapsed = timer.nsecsElapsed() / 1e6;
        if (result.written.size() != batchCount) {
            std::printf("photoedit: the resize wrote %d files\n", int(result.written.size()));
            return;
        }
        QStringList arguments {QStringLiteral("--size"), QStringLiteral("1920"),
                               QStringLiteral("-o"), theirs + QStringLiteral("/%s.jpg[Q=94]")};
        arguments += files;
        const double peer = runPeer(QStringLiteral("vipsthumbnail"), QStringLiteral("libvips-tools"), arguments, theirs);
        reportPair(QStringLiteral("photo_batch_resize_100"), elapsed, peer);
    }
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
