// Hashing a 1 GiB file as the hash generator does, beside the system's
// sha256sum on the same file in the same run.
#include "bench/benchmark.h"

#include "editorwindow/filehash.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

constexpr qint64 fileBytes = qint64(1) << 30;

using bench::median;

} // namespace

CORVALA_BENCHMARK(hash_generator)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("one-gib.bin"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "hash_generator: cannot write %s\n", qPrintable(path));
            return;
        }
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        QRandomGenerator generator(1);
        for (qint64 written = 0; written < fileBytes; written += chunk.size()) {
            generator.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
            if (file.write(chunk) != chunk.size()) {
                std::fprintf(stderr, "hash_generator: %s\n", qPrintable(file.errorString()));
                return;
            }
        }
    }
    const double megabytes = double(fileBytes) / 1e6;

    // Alternating runs, so both see the same page cache.
    std::vector<double> ours;
    std::vector<double> peer;
    QByteArray ourDigest;
    QByteArray peerDigest;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        const editorwindow::FileHashResult result = editorwindow::hashFile(path, editorwindow::HashAlgorithm::Sha256);
        ours.push_back(megabytes / (double(timer.nsecsElapsed()) / 1e9));
        ourDigest = result.digest.toHex();

        QProcess sha256sum;
        timer.restart();
        sha256sum.start(QStringLiteral("sha256sum"), {path});
        if (!sha256sum.waitForFinished(300000) || sha256sum.exitCode() != 0) {
            std::fprintf(stderr, "hash_generator: sha256sum failed\n");
            return;
        }
        peer.push_back(megabytes / (double(timer.nsecsElapsed()) / 1e9));
        peerDigest = sha256sum.readAllStandardOutput().left(64);
    }
    if (ourDigest != peerDigest)
        std::fprintf(stderr, "hash_generator: digests differ: %s vs %s\n", ourDigest.constData(),
                     peerDigest.constData());
    report(QStringLiteral("hash_sha256_1gib"), median(ours), QStringLiteral("MB/s"));
    report(QStringLiteral("hash_sha256_1gib_peer"), median(peer), QStringLiteral("MB/s"));
}
