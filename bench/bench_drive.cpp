/*
 * Measures speed, memory use and event-loop stalls of Drive transfers. The order matters: settings
 * and a first listing prepare the client, then the memory peak is reset and the stall meter
 * started, and only then are upload and download timed, one after the other. Both directions are
 * compared by digest, and a failed setup, transfer or comparison returns before the reports, so
 * figures appear only for transfers whose bytes matched.
 */
#include "bench/benchmark.h"

#include "cloud/googledriveclient.h"
#include "cloud/googledriveclient_p.h"
#include "tests/cloud/fakegoogleserver.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

constexpr qint64 fileSize = 100 * 1000 * 1000;  // 100 MB
// Files are made and compared in pieces of this size, which keeps the benchmark from holding 100
// MB itself. The file takes 24 pieces, the last one of 3,531,008 bytes.
constexpr qint64 chunk = 4 * 1024 * 1024;

using bench::resetPeakMemory;
using bench::statusMiB;

// Longest time the event loop went without running a 5 ms timer.
class StallMeter
{
public:
    StallMeter()
    {
        timer.setInterval(5);
        // The connection needs no context object: it ends with timer, a member, so the lambda
        // cannot run after this object is gone.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // restart() returns the time since the previous tick and begins the next gap. A loop
            // blocked for 120 ms therefore shows up as at least 120, while an idle one stays near
            // 5.
            worst = qMax(worst, clock.restart());
        });
        clock.start();
        timer.start();
    }
    qint64 worstMs() const { return worst; }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 worst = 0;
};

// Runs the event loop until `done` is true; false after `timeoutMs`.
template<typename Done>
bool runUntil(Done done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Asked once more, so that a result delivered by the last batch of events counts even when the
    // time is up.
    return done();
}

} // namespace

// Uploads and downloads a 100 MB file through the client against the
// loopback stand-in of Google's endpoints; the stand-in hashes the body as
// it arrives and makes the download's content as it sends it, so the
// memory figure is the client's.
CORVALA_BENCHMARK(drive_transfers)
{
    // Keeps a configured proxy from standing between the client and the loopback server.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    QTemporaryDir dir;
    FakeGoogleServer fake;
    if (!dir.isValid() || !fake.start()) {
        std::fprintf(stderr, "drive: cannot set up the stand-in\n");
        return;
    }
    googledrive::setEndpointBaseForTesting(fake.base());
    {
        // The inner block destroys the QSettings object, which writes the values out before the
        // client is used.
        QSettings settings;
        settings.setValue(QStringLiteral("cloud/google/clientId"), fake.clientId);
        settings.setValue(QStringLiteral("cloud/google/refreshToken"), fake.refreshToken);
    }
    GoogleDriveClient* client = GoogleDriveClient::instance();

    // The file to upload and the digest the stand-in must see.
    const QString source = dir.filePath(QStringLiteral("bench-upload.bin"));
    const QByteArray boundary = googledrive::defaultBoundary();
    QCryptographicHash expectedUpload(QCryptographicHash::Md5);
    expectedUpload.addData(googledrive::multipartHead(boundary, QFileInfo(source).fileName()));
    {
        QFile out(source);
        if (!out.open(QIODevice::WriteOnly))
            return;
        for (qint64 at = 0; at < fileSize; at += chunk) {
            const QByteArray bytes = FakeGoogleServer::generatedBytes(at, qMin(chunk, fileSize - at));
            out.write(bytes);
            expectedUpload.addData(bytes);
        }
    }
    expectedUpload.addData(googledrive::multipartTail(boundary));

    // A token first, so the timings hold the transfers only.
    bool listed = false;
    client->listFiles([&listed](const QList<GoogleDriveFile>&, const QString&) { listed = true; });
    runUntil([&] { return listed; }, 10000);

    // The peak then covers the transfers only.
    const bool peakReset = resetPeakMemory();
    // Resident memory before the transfers; subtracted from the peak at the end, it leaves what
    // they added.
    const double baseline = statusMiB("VmRSS:");
    StallMeter stalls;

    bool uploaded = false;
    QString uploadMessage;
    // The lambda below writes to locals. Declared after them, context is destroyed first on every
    // return and takes the connection with it.
    QObject context;
    QObject::connect(client, &GoogleDriveClient::operationFinished, &context,
                     [&](bool ok, const QString& message) {
                         uploaded = ok;
                         uploadMessage = message;
                     });
    QElapsedTimer clock;
    clock.start();
    client->uploadFile(source);
    // A non-empty message marks the end of the upload, whether it succeeded or not; the flag then
    // tells which.
    if (!runUntil([&] { return !uploadMessage.isEmpty(); }, 300000) || !uploaded) {
        std::fprintf(stderr, "drive: upload failed: %s\n", qPrintable(uploadMessage));
        return;
    }
    const double uploadSeconds = clock.elapsed() / 1000.0;
    const QList<FakeGoogleServer::Request> uploads = fake.requestsTo(QStringLiteral("upload"));
    // Exactly one upload request is accepted, so a transfer that was sent twice fails here even if
    // its bytes are right.
    if (uploads.size() != 1 || uploads.first().bodyDigest != expectedUpload.result()) {
        std::fprintf(stderr, "drive: the stand-in received other bytes than the file\n");
        return;
    }
    // From here on nothing may change the upload's variables, whatever the client signals during
    // the download.
    QObject::disconnect(client, nullptr, &context, nullptr);

    FakeGoogleServer::DriveFile big;
    big.id = QStringLiteral("benchDownload01");
    big.name = QStringLiteral("bench-download.bin");
    big.generatedSize = fileSize;
    fake.files = {big};
    GoogleDriveFile wanted;
    wanted.id = big.id;
    wanted.name = big.name;
    QString downloaded;
    QString downloadError;
    bool finished = false;
    clock.restart();
    client->downloadFile(wanted, [&](const QString& path, const QString& error) {
        downloaded = path;
        downloadError = error;
        finished = true;
    });
    if (!runUntil([&] { return finished; }, 300000) || downloaded.isEmpty()) {
        std::fprintf(stderr, "drive: download failed: %s\n", qPrintable(downloadError));
        return;
    }
    const double downloadSeconds = clock.elapsed() / 1000.0;
    // VmHWM is the kernel's record of peak resident memory. It covers just the transfers only if
    // the earlier reset worked, hence the other source when it did not. It is read before the
    // comparison below, whose buffers would otherwise count.
    const double peak = peakReset ? statusMiB("VmHWM:") : peakMemoryMiB();

    // The downloaded file must be the stand-in's content.
    QCryptographicHash got(QCryptographicHash::Md5);
    QCryptographicHash expected(QCryptographicHash::Md5);
    QFile in(downloaded);
    if (!in.open(QIODevice::ReadOnly) || in.size() != fileSize) {
        std::fprintf(stderr, "drive: the downloaded file has the wrong size\n");
        return;
    }
    for (qint64 at = 0; at < fileSize; at += chunk) {
        got.addData(in.read(chunk));
        expected.addData(FakeGoogleServer::generatedBytes(at, qMin(chunk, fileSize - at)));
    }
    if (got.result() != expected.result()) {
        std::fprintf(stderr, "drive: the downloaded file differs from the stand-in's\n");
        return;
    }

    // Decimal megabytes, matching fileSize: 100 MB in 0.5 s is reported as 200 MB/s.
    report(QStringLiteral("drive_upload_100mb"), fileSize / 1e6 / uploadSeconds, QStringLiteral("MB/s"));
    report(QStringLiteral("drive_download_100mb"), fileSize / 1e6 / downloadSeconds, QStringLiteral("MB/s"));
    report(QStringLiteral("drive_peak_memory"), peak, QStringLiteral("MiB"));
    report(QStringLiteral("drive_peak_memory_above_start"), peak - baseline, QStringLiteral("MiB"));
    // The digest comparison ran without the event loop, so the meter's timer did not fire and that
    // time is not in this figure.
    report(QStringLiteral("drive_gui_longest_stall"), double(stalls.worstMs()), QStringLiteral("ms"));
}
