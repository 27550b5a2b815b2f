/*
 * Measures how fast the recorder turns incoming audio into a WAV file, and what its writer thread
 * costs, without a sound card. Both cases install a factory for a fake input port, start a
 * controller on a temporary file and push the same precomputed second of signal again and again.
 * One pushes without pause and compares the time with real time; the other keeps a microphone's
 * pace and reads the thread's CPU time from /proc, which ties it to Linux. The factory is set
 * before the controller starts, and every way out of a case puts an empty one back.
 */
#include "bench/benchmark.h"

#include "audio/audioinputport.h"
#include "audio/recordingcontroller.h"
#include "audio/wavheader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr int rate = 48000;
constexpr int channels = 2;

QAudioFormat floatStereo()
{
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Float);
    format.setChannelCount(channels);
    format.setSampleRate(rate);
    return format;
}

// A microphone that offers only 48 kHz stereo float and is fed by hand
// through RecordingController::enqueueAudio.
class BenchPort final : public AudioInputPort
{
public:
    bool hasDevice() const override { return true; }
    bool isFormatSupported(const QAudioFormat& format) const override { return format == floatStereo(); }
    QAudioFormat preferredFormat() const override { return floatStereo(); }
    // Reports success but ignores the device it is given, so no audio arrives by itself and the
    // blocks pushed by hand are the only input.
    bool start(const QAudioFormat&, QIODevice*, qsizetype) override { return true; }
    void stop() override {}
};

// One second of a 440 Hz tone with a slow swell that drives the limiter.
std::vector<float> testSignal()
{
    std::vector<float> samples(std::size_t(rate) * channels);
    for (int i = 0; i < rate; ++i) {
        // The swell runs from 0 to 1.2, so its peaks exceed full scale: at i = 6000 the sine is 1
        // and the factor 1.2. Both 2 Hz and 440 Hz fit a whole number of cycles into the second,
        // so it repeats without a jump.
        const float swell = 0.6f + 0.6f * float(std::sin(2 * M_PI * 2.0 * i / rate));
        const float value = swell * float(std::sin(2 * M_PI * 440.0 * i / rate));
        samples[std::size_t(i) * channels] = value;
        samples[std::size_t(i) * channels + 1] = -value;
    }
    return samples;
}

// Pushes one block, waiting while the ring is full (a drop is retried).
void pushBlock(RecordingController& controller, const char* data, std::size_t size)
{
    for (;;) {
        // A rise of the drop count across the call means this block was refused. That holds only
        // while no other thread enqueues audio. Retries raise the count as well, so here it
        // doesn't tell of lost sound.
        const int before = controller.droppedBlockCount();
        controller.enqueueAudio(data, size);
        if (controller.droppedBlockCount() == before)
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// CPU time of the recording writer thread (named "corvala-rec"), in ns; -1 if not found.
qint64 writerCpuNanoseconds()
{
    // Linux keeps one folder here per thread of the process. A thread that ends between the
    // listing and the open is passed over.
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "corvala-rec")
            continue;
        QFile schedstat(QStringLiteral("/proc/self/task/%1/schedstat").arg(task));
        if (!schedstat.open(QIODevice::ReadOnly))
            return -1;
        // The first field of schedstat is the time the thread has spent on a CPU, in nanoseconds.
        return schedstat.readAll().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

// One hour of 48 kHz stereo float through the ring, the DSP and the WAV
// writer as fast as the writer thread takes it.
CORVALA_BENCHMARK(recording_throughput)
{
    setAudioInputPortFactory([] { return std::make_unique<BenchPort>(); });
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hour.wav"));
    const std::vector<float> second = testSignal();
    constexpr int blockFrames = 2048;
    constexpr qint64 totalFrames = qint64(rate) * 3600;

    RecordingController controller;
    QString error;
    if (!controller.start(path, &error)) {
        qWarning("recording_throughput: %s", qPrintable(error));
        setAudioInputPortFactory({});
        return;
    }
    QElapsedTimer clock;
    clock.start();
    qint64 frames = 0;
    int offset = 0;
    while (frames < totalFrames) {
        // A block ends at the block size, the end of the test second or the end of the hour,
        // whichever comes first. A second is thus 23 blocks of 2048 frames and one of 896, after
        // which offset is back at 0.
        const int n = int(std::min<qint64>(std::min(blockFrames, rate - offset), totalFrames - frames));
        pushBlock(controller, reinterpret_cast<const char*>(second.data() + std::size_t(offset) * channels),
                  std::size_t(n) * channels * sizeof(float));
        frames += n;
        offset = (offset + n) % rate;
    }
    // The clock is read after stop(), so finishing the file counts towards the time.
    controller.stop();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    setAudioInputPortFactory({});

    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const WavInfo info = parseWavHeader(file.read(44));
    // Samples go in as 4-byte floats and are expected in the file as 2 bytes each: 172,800,000
    // frames x 2 channels x 2 bytes = 691,200,000 data bytes, plus the 44 of the header.
    const bool complete = info.valid && qint64(info.dataBytes) == totalFrames * channels * 2
        && file.size() == 44 + qint64(info.dataBytes);
    if (!complete)
        qWarning("recording_throughput: the file is not complete (%u data bytes)", info.dataBytes);
    file.close();
    QFile::remove(path);

    report(QStringLiteral("recording_hour_wall_time"), seconds, QStringLiteral("s"));
    // An hour written in 18 seconds gives 200.
    report(QStringLiteral("recording_realtime_factor"), 3600.0 / seconds, QStringLiteral("x (target >= 200)"));
}

// Five seconds fed in 10 ms blocks at the pace of a real microphone: the
// writer thread's share of one CPU.
CORVALA_BENCHMARK(recording_writer_cpu)
{
    setAudioInputPortFactory([] { return std::make_unique<BenchPort>(); });
    QTemporaryDir dir;
    const std::vector<float> second = testSignal();
    // 480 frames. They divide the 48000 of the test second evenly, so no block reads past its end;
    // block 100 starts at offset 0 again.
    constexpr int blockFrames = rate / 100;
    constexpr int blocks = 500;

    RecordingController controller;
    QString error;
    if (!controller.start(dir.filePath(QStringLiteral("paced.wav")), &error)) {
        qWarning("recording_writer_cpu: %s", qPrintable(error));
        setAudioInputPortFactory({});
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the writer names itself
    // The thread is found by its name, so this must come after the pause above.
    const qint64 cpuBefore = writerCpuNanoseconds();
    const auto startTime = std::chrono::steady_clock::now();
    for (int b = 0; b < blocks; ++b) {
        // Each deadline is counted from the start, not from the previous block, so a late wake-up
        // doesn't shift the blocks after it.
        std::this_thread::sleep_until(startTime + std::chrono::milliseconds(10 * b));
        const int offset = (b * blockFrames) % rate;
        pushBlock(controller, reinterpret_cast<const char*>(second.data() + std::size_t(offset) * channels),
                  std::size_t(blockFrames) * channels * sizeof(float));
    }
    // The last block goes out at 4.99 s; this completes the five seconds.
    std::this_thread::sleep_until(startTime + std::chrono::milliseconds(10 * blocks));
    // Read before stop(), because the lookup needs the thread to be still running.
    const qint64 cpuAfter = writerCpuNanoseconds();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
    controller.stop();
    setAudioInputPortFactory({});

    if (cpuBefore < 0 || cpuAfter < 0) {
        qWarning("recording_writer_cpu: the writer thread's CPU time is not readable here");
        return;
    }
    // 50,000,000 ns of CPU time over 5 s of wall time is 1 %.
    report(QStringLiteral("recording_writer_cpu_share"), 100.0 * double(cpuAfter - cpuBefore) / 1e9 / wall,
           QStringLiteral("% of one core at real-time rate"));
}
