/*
 * Moves microphone audio through three threads into a WAV file. start() opens the file, writes a
 * header with size 0 and starts the writer thread before the microphone. The delivery thread
 * pushes bytes into the ring; the writer pops them, runs them through the DSP, writes 16-bit
 * samples and leaves a window of mono levels for the GUI timer. stop() ends the microphone first,
 * lets the writer empty the ring, joins it and then corrects the header. A write failure travels
 * back as an atomic flag, which the next level tick turns into stop().
 */
#include "audio/recordingcontroller.h"

#include "audio/audioanalysis.h"
#include "audio/audioinputport.h"
#include "audio/audioringbuffer.h"
#include "audio/dictationcontroller.h"
#include "audio/recordingdsp.h"
#include "audio/wavheader.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr int levelIntervalMs = 40;
constexpr int levelWindowSize = 2048;
constexpr int levelMinimumSamples = 512;
constexpr std::size_t popChunkBytes = 65536;
constexpr int writerWaitMs = 4;
constexpr int writerPriority = 10;
constexpr qint64 sourceBufferMicroseconds = 500000;
constexpr int ringSeconds = 8;
// While recording, the header's sizes never trail the data on disk by more
// than this, so a killed process leaves a file that plays almost whole.
constexpr auto headerRefreshInterval = std::chrono::seconds(1);

// The translation context of this file's texts (a class, so that lupdate
// finds them).
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(RecordingController)
};

// Every recorder of the program (GUI thread only).
QList<const RecordingController*>& liveRecorders()
{
    static QList<const RecordingController*> recorders;
    return recorders;
}

QString writeFailureMessage()
{
    return Texts::tr("La registrazione audio si è interrotta: impossibile scrivere il file.");
}

// 0 marks a sample format that writeAudio() cannot convert, such as Int32; negotiateFormat() then
// returns an invalid format and start() refuses to record.
int bytesPerSample(QAudioFormat::SampleFormat sampleFormat)
{
    switch (sampleFormat) {
    case QAudioFormat::UInt8:
        return 1;
    case QAudioFormat::Int16:
        return 2;
    case QAudioFormat::Float:
        return 4;
    default:
        return 0;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// CaptureDevice

RecordingController::CaptureDevice::CaptureDevice(std::function<void(const char*, std::size_t)> sinkFunction)
    : sink(std::move(sinkFunction))
{
}

RecordingController::CaptureDevice::~CaptureDevice() = default;

bool RecordingController::CaptureDevice::isSequential() const
{
    return true;
}

qint64 RecordingController::CaptureDevice::readData(char*, qint64)
{
    return -1;
}

qint64 RecordingController::CaptureDevice::writeData(const char* data, qint64 size)
{
    if (size < 1)
        return 0;
    if (sink)
        sink(data, std::size_t(size));
    return size;
}

// ---------------------------------------------------------------------------
// RecordingController

RecordingController::RecordingController(QObject* parent)
    : QObject(parent)
{
    // Registered here and removed in the destructor, so that anyRecording() sees the recorders of
    // all windows and meets no dangling pointer.
    liveRecorders().append(this);
    player = new QMediaPlayer(this);
    audioOutput = new QAudioOutput(this);
    audioOutput->setVolume(0.8f);
    player->setAudioOutput(audioOutput);
    levelTimer.setInterval(levelIntervalMs);
    QObject::connect(&levelTimer, &QTimer::timeout, this, [this] { levelTick(); });
    QObject::connect(player, &QMediaPlayer::errorOccurred, this,
                     [this](QMediaPlayer::Error, const QString& errorText) { handlePlayerError(errorText); });
}

RecordingController::~RecordingController()
{
    // The owner may be half destroyed: nothing is reported from here on.
    onRecordingChanged = nullptr;
    onLevels = nullptr;
    onError = nullptr;
    QObject::disconnect(player, nullptr, this, nullptr);
    // Joins the writer thread if a recording still runs; destroying a joinable std::thread would
    // terminate the program.
    stop();
    liveRecorders().removeOne(this);
}

bool RecordingController::anyRecording()
{
    const QList<const RecordingController*>& recorders = liveRecorders();
    return std::any_of(recorders.cbegin(), recorders.cend(),
                       [](const RecordingController* recorder) { return recorder->isRecording.load(); });
}

// Tries mono Int16 at 44100 Hz, then Int16 with the device's preferred rate and channel count,
// then the preferred format as it is, for instance stereo Float at 48000 Hz. An invalid
// QAudioFormat means that none can be used.
QAudioFormat RecordingController::negotiateFormat(const AudioInputPort& port)
{
    QAudioFormat wanted;
    wanted.setSampleFormat(QAudioFormat::Int16);
    wanted.setChannelConfig(QAudioFormat::ChannelConfigUnknown);
    wanted.setChannelCount(1);
    wanted.setSampleRate(44100);
    QAudioFormat result;
    if (port.isFormatSupported(wanted)) {
        result = wanted;
    } else {
        const QAudioFormat preferred = port.preferredFormat();
        wanted.setSampleRate(preferred.sampleRate());
        wanted.setChannelCount(preferred.channelCount());
        result = port.isFormatSupported(wanted) ? wanted : preferred;
    }
    if (result.sampleRate() < 1 || result.channelCount() < 1 || bytesPerSample(result.sampleFormat()) == 0)
        return QAudioFormat();
    return result;
}

// Makes the checks that can refuse a recording before the file is opened, because opening
// truncates whatever is at the path. `openFailed` becomes true only when the open itself fails, so
// a caller can tell that case from a microphone problem. Both out parameters may be null.
bool RecordingController::start(const QString& path, QString* error, bool* openFailed)
{
    if (openFailed)
        *openFailed = false;
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };

    if (isRecording.load())
        return fail(Texts::tr("Una registrazione è già in corso."));
    // One audio input at a time: a dictation (of another window) has the microphone.
    if (DictationController::anyHoldsMicrophone())
        return fail(Texts::tr("È in corso una dettatura: terminala prima di registrare l'audio."));
    std::unique_ptr<AudioInputPort> port = createAudioInputPort();
    if (!port || !port->hasDevice())
        return fail(Texts::tr("Nessun microfono disponibile."));
    const QAudioFormat negotiated = negotiateFormat(*port);
    if (!negotiated.isValid())
        return fail(Texts::tr("Formato audio del microfono non supportato."));
    format = negotiated;

    file = std::make_unique<QFile>(path);
    // Unbuffered, so samples reach the system at each write. refreshHeader() writes sizes directly
    // to the descriptor, and with buffered samples the header could claim data that is not in the
    // file yet.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        const QString message = Texts::tr("%1: %2").arg(path, file->errorString());
        file.reset();
        if (openFailed)
            *openFailed = true;
        return fail(message);
    }

    // These resets must come before the writer thread exists, since it then uses dataBytes and
    // pendingBytes without a lock until it is joined. Part of a frame left in pendingBytes from
    // the last recording would shift every sample of this one.
    dataBytes = 0;
    {
        std::lock_guard<std::mutex> lock(levelMutex);
        levelWindow.clear();
    }
    pendingBytes.clear();
    pendingBytes.reserve(int(popChunkBytes));
    droppedBlocks.store(0);

    const int sampleBytes = bytesPerSample(format.sampleFormat());
    // Sized in bytes of the captured format: mono Int16 at 44100 Hz asks for 44100 * 1 * 2 * 8 =
    // 705600 bytes. This is how long the disk may stall before blocks are dropped.
    ring = std::make_unique<AudioRingBuffer>(std::size_t(format.sampleRate()) * std::size_t(format.channelCount())
                                             * std::size_t(sampleBytes) * ringSeconds);
    dsp = std::make_unique<RecordingDsp>();
    dsp->reset(format.channelCount(), format.sampleRate());
    dsp->setInputGain(inputGain.load(std::memory_order_relaxed));

    // A header that cannot be written (a full disk) ends the recording at the
    // first level tick, as any later write failure does.
    const bool headerWritten = writeHeader(0);

    source = std::move(port);
    const quint64 generation = ++recordingGeneration;
    // Deferred to the event loop, because microphoneStopped() ends in stop(), which would
    // otherwise destroy the port from inside its own callback.
    source->onStoppedWithError = [this, generation] {
        QTimer::singleShot(0, this, [this, generation] { microphoneStopped(generation); });
    };

    // writeStopped belongs to the writer and blocks further file writes; writeFailed is the atomic
    // signal for the GUI thread. Both start as true when the header failed, and the writer then
    // still empties the ring but stores nothing.
    writeStopped = !headerWritten;
    headerBytes = 0;
    headerRefreshedAt = std::chrono::steady_clock::now();
    // Cleared before the thread starts: the true left by the previous recording would let
    // writerLoop() leave on its first pass.
    stopRequested.store(false);
    writeFailed.store(!headerWritten);
    isRecording.store(true);

    // Takes back a half started recording and removes its file. The writer is joined before the
    // ring, the DSP and the file go, as it uses all three; if the thread was never created, it is
    // not joinable and the join is skipped.
    auto undo = [this]() {
        isRecording.store(false);
        stopRequested.store(true);
        wakeCondition.notify_one();
        if (writerThread.joinable())
            writerThread.join();
        if (source)
            source->stop();
        source.reset();
        captureDevice.reset();
        ring.reset();
        dsp.reset();
        const QString fileName = file->fileName();
        file->close();
        file.reset();
        QFile::remove(fileName);
    };

    try {
        if (beforeWriterThreadStart)
            beforeWriterThreadStart();
        writerThread = std::thread([this] { writerLoop(); });
    } catch (const std::system_error&) {
        undo();
        return fail(Texts::tr("Impossibile avviare il microfono."));
    }

    captureDevice = std::make_unique<CaptureDevice>([this](const char* data, std::size_t size) {
        enqueueAudio(data, size);
    });
    captureDevice->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    // The writer already runs at this point, so the ring is emptied from the first block on. The
    // last argument is half a second of audio in bytes, 44100 for mono Int16 at 44100 Hz.
    if (!source->start(format, captureDevice.get(), format.bytesForDuration(sourceBufferMicroseconds))) {
        undo();
        return fail(Texts::tr("Impossibile avviare il microfono."));
    }

    levelTimer.start();
    if (onRecordingChanged)
        onRecordingChanged();
    return true;
}

// Shuts down in a fixed order: microphone, writer, then the objects they share. Once the join
// returns, this thread alone uses the file and dataBytes, so the last header needs no lock.
// Freeing the ring before the join would leave the writer reading a destroyed buffer.
void RecordingController::finishRecording(bool* finalizeFailed)
{
    levelTimer.stop();
    if (source)
        source->stop();

    stopRequested.store(true);
    wakeCondition.notify_one();
    if (writerThread.joinable())
        writerThread.join();

    source.reset();
    captureDevice.reset();
    ring.reset();
    dsp.reset();

    // Takes the flag and clears it in one step, so the failure is reported once.
    bool failed = writeFailed.exchange(false);
    if (file) {
        // Only whole frames count; a short write may have left part of one.
        const quint32 frameBytes = quint32(format.channelCount()) * 2u;
        // With stereo frames of 4 bytes, a dataBytes of 1003 becomes 1000, and the file is then
        // cut to 44 + 1000 = 1044 bytes.
        const quint32 wholeBytes = frameBytes ? dataBytes - dataBytes % frameBytes : dataBytes;
        if (!writeHeader(wholeBytes))
            failed = true;
        if (file->size() > qint64(44) + wholeBytes)
            file->resize(qint64(44) + wholeBytes);
        dataBytes = wholeBytes;
        if (!file->flush())
            failed = true;
        // Forgets earlier errors, so the check after close() sees only what closing reports.
        file->unsetError();
        file->close();
        if (file->error() != QFileDevice::NoError)
            failed = true;
        file.reset();
    }
    *finalizeFailed = failed;
}

// Ends a running recording, reports it and then stops playback; without a recording only the
// playback part runs. The exchange lets one call do the finishing, so a stop() made from inside a
// callback does not finish twice. Callbacks come in the order state change, dropped blocks, write
// failure.
void RecordingController::stop()
{
    if (isRecording.exchange(false)) {
        bool failed = false;
        finishRecording(&failed);
        // Read before any callback runs: a callback may start the next
        // recording, which resets the count, or delete this controller.
        const int dropped = droppedBlocks.load();
        const QPointer<RecordingController> alive(this);
        if (onRecordingChanged) {
            // Called through a copy, since the callback may replace this member or delete the
            // controller, which would destroy the function while it runs. After a deletion `alive`
            // is null and no member may be touched, hence the return after each callback.
            const auto changed = onRecordingChanged;
            changed();
            if (!alive)
                return;
        }
        if (dropped >= 1 && onError) {
            const auto report = onError;
            report(Texts::tr("Sono stati persi %1 blocchi audio durante la registrazione. La traccia può avere "
                              "interruzioni.")
                       .arg(dropped));
            if (!alive)
                return;
        }
        if (failed && onError) {
            const auto report = onError;
            report(writeFailureMessage());
            if (!alive)
                return;
        }
    }
    if (player->playbackState() != QMediaPlayer::StoppedState)
        player->stop();
}

void RecordingController::playPause(const QString& path, QString* error)
{
    if (isRecording.load()) {
        if (error)
            *error = Texts::tr("Termina la registrazione prima di ascoltare.");
        return;
    }
    // Only a regular file is a recording: a folder or a device is refused.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        if (error)
            *error = Texts::tr("Seleziona un riferimento audio esistente nel testo.");
        return;
    }
    // The same path switches between pause and play without setting the source again, so a paused
    // recording goes on from where it was.
    if (path == currentSource) {
        if (player->playbackState() == QMediaPlayer::PlayingState)
            player->pause();
        else
            player->play();
        return;
    }
    currentSource = path;
    player->setSource(QUrl::fromLocalFile(path));
    player->play();
}

// Leaves the file position right behind the header, where start() needs it for the first samples.
// While samples are being written it must not be called, as the next block would overwrite the
// beginning of the data; refreshHeader() covers that time.
bool RecordingController::writeHeader(quint32 size)
{
    // A sequential file such as a pipe cannot be rewound to fill in the sizes, so it counts as a
    // failure.
    if (!file || file->isSequential())
        return false;
    if (!file->seek(0))
        return false;
    const QByteArray header = wavHeader(format.channelCount(), format.sampleRate(), size);
    return file->write(header) == header.size();
}

void RecordingController::enqueueAudio(const char* data, std::size_t size)
{
    AudioRingBuffer* target = ring.get();
    if (!target) {
        wakeCondition.notify_one();
        return;
    }
    // A refused block is lost and counted rather than waited for, because waiting would hold up
    // the audio delivery thread. stop() reports the count.
    if (target->push(data, size))
        wakeCondition.notify_one();
    else
        droppedBlocks.fetch_add(1);
}

// Converts whole frames to float, runs the DSP and produces both the 16-bit output and one mono
// level per frame. After writeStopped is set the conversion and the levels go on, and only the
// file write is skipped.
void RecordingController::writeAudio(const QByteArray& block)
{
    if (!file || block.isEmpty())
        return;

    // Blocks may end inside a frame, and the rest waits here for the next one: with 4-byte frames,
    // 10 bytes give 2 frames and leave 2 bytes.
    pendingBytes.append(block);
    const QAudioFormat::SampleFormat sampleFormat = format.sampleFormat();
    const int channels = format.channelCount();
    const int sampleBytes = bytesPerSample(sampleFormat);
    const int frameBytes = channels * sampleBytes;
    if (frameBytes <= 0)
        return;
    const qsizetype frames = pendingBytes.size() / frameBytes;
    if (frames == 0)
        return;

    outputBlock.resize(frames * channels * 2);
    frameScratch.resize(std::size_t(channels));
    // The shared window holds no more than this many levels, so older ones from a large block need
    // not be stored.
    const qsizetype keptLevels = std::min<qsizetype>(frames, levelWindowSize);
    levelScratch.resize(std::size_t(keptLevels));

    const unsigned char* in = reinterpret_cast<const unsigned char*>(pendingBytes.constData());
    char* out = outputBlock.data();
    float* frame = frameScratch.data();
    for (qsizetype f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            switch (sampleFormat) {
            case QAudioFormat::UInt8:
                // Unsigned 8-bit audio has its silence at 128: 0 becomes -1, 128 becomes 0 and 255
                // becomes 0.9921875.
                frame[c] = float(int(in[0]) - 128) * 0.0078125f;
                break;
            case QAudioFormat::Int16:
                // Joins the bytes low first and scales by about 1/32768, so -32768 becomes about
                // -1.
                frame[c] = float(qint16(quint16(in[0]) | quint16(in[1]) << 8)) * 3.0517578e-05f;
                break;
            default: {
                float value;
                // Copied bytewise because `in` need not be aligned for a float. Only Float gets
                // here, as negotiateFormat() refuses the formats not handled above.
                std::memcpy(&value, in, sizeof value);
                frame[c] = value;
                break;
            }
            }
            in += sampleBytes;
        }
        dsp->setInputGain(inputGain.load(std::memory_order_relaxed));
        dsp->processFrame(frame, channels);
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c) {
            sum += frame[c];
            // WAV stores the low byte first: -0.5 gives -16383.5, rounded away from zero to
            // -16384, which is 0xC000 and goes out as 0x00, 0xC0.
            const long sample = std::lround(frame[c] * 32767.0f);
            *out++ = char(sample & 0xff);
            *out++ = char((sample >> 8) & 0xff);
        }
        // Negative for frames before the kept tail: of 3000 frames the last 2048 are kept, so
        // frame 952 goes to index 0.
        const qsizetype levelIndex = f - (frames - keptLevels);
        if (levelIndex >= 0)
            levelScratch[std::size_t(levelIndex)] = sum / float(channels);
    }

    {
        // The lock covers only the append and the trim; the conversion above worked on
        // levelScratch, so the GUI thread never waits for it.
        std::lock_guard<std::mutex> lock(levelMutex);
        levelWindow.append(QList<float>(levelScratch.begin(), levelScratch.end()));
        if (levelWindow.size() > levelWindowSize)
            levelWindow.remove(0, levelWindow.size() - levelWindowSize);
    }

    pendingBytes.remove(0, frames * frameBytes);

    if (writeStopped)
        return;
    qint64 toWrite = outputBlock.size();
    // The comparison keeps the unsigned subtraction from wrapping once the limit is reached. With
    // a limit of 10, 4 bytes written and 4-byte frames, room is 6 and one frame of 4 bytes still
    // fits.
    const quint64 room = dataByteLimit > dataBytes ? dataByteLimit - dataBytes : 0;
    bool overLimit = false;
    if (quint64(toWrite) > room) {
        // Stop before the size fields would wrap; keep only whole frames.
        const quint64 outFrameBytes = quint64(channels) * 2u;
        toWrite = qint64(room - room % outFrameBytes);
        overLimit = true;
    }
    const qint64 written = toWrite > 0 ? file->write(outputBlock.constData(), toWrite) : 0;
    if (written > 0)
        dataBytes += quint32(written);
    // A short write, an error and the limit end the same way: what was written stays counted,
    // nothing more is stored, and levelTick() stops the recording.
    if (written != toWrite || overLimit) {
        writeStopped = true;
        writeFailed.store(true);
    }
}

void RecordingController::drainAudio()
{
    if (!ring || !file)
        return;
    char buffer[popChunkBytes];
    for (;;) {
        const std::size_t n = ring->pop(buffer, sizeof buffer);
        if (n == 0)
            break;
        // Wraps the stack buffer without copying, so the block is valid only until the next pop;
        // writeAudio() must not keep a reference to it.
        writeAudio(QByteArray::fromRawData(buffer, qsizetype(n)));
        // Inside the loop, so the header also keeps up while a long backlog is being written.
        refreshHeader();
    }
}

void RecordingController::refreshHeader()
{
    if (!file || writeStopped)
        return;
    const quint32 frameBytes = quint32(format.channelCount()) * 2u;
    const quint32 whole = dataBytes - dataBytes % frameBytes;
    if (whole == headerBytes)
        return;
    const auto now = std::chrono::steady_clock::now();
    const quint32 secondOfAudio = frameBytes * quint32(format.sampleRate());
    // Either limit is enough. In mono at 44100 Hz, 88200 new bytes refresh the header at once,
    // while fewer wait until a second has passed since the last refresh.
    if (whole - headerBytes < secondOfAudio && now - headerRefreshedAt < headerRefreshInterval)
        return;
    // Written in place, so the file position where the samples go stays put.
    const QByteArray header = wavHeader(format.channelCount(), format.sampleRate(), whole);
    if (::pwrite(file->handle(), header.constData(), std::size_t(header.size()), 0) != header.size()) {
        writeStopped = true;
        writeFailed.store(true);
        return;
    }
    headerBytes = whole;
    headerRefreshedAt = now;
}

void RecordingController::writerLoop()
{
    pthread_setname_np(pthread_self(), "corvala-rec");
    sched_param parameters{};
    parameters.sched_priority = writerPriority;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters); // a refusal keeps normal priority

    for (;;) {
        // Both conditions are needed: leaving on the request alone would lose the audio still in
        // the ring.
        if (stopRequested.load() && (!ring || ring->available() == 0))
            break;
        drainAudio();
        // Called once more because the time limit may expire while no new block arrives to run the
        // drain loop.
        refreshHeader();
        std::unique_lock<std::mutex> lock(wakeMutex);
        // notify_one() is called without wakeMutex, so a wake-up can fall between the check and
        // the wait. The short timeout bounds that delay to about 4 ms.
        wakeCondition.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(writerWaitMs),
                                 [this] { return stopRequested.load() || (ring && ring->available() > 0); });
    }
    drainAudio();
}

// Runs in the GUI thread and also serves as the exit for write failures: the writer cannot call
// stop() itself, since finishRecording() joins it.
void RecordingController::levelTick()
{
    if (writeFailed.load()) {
        // stop() takes the flag and reports the failure.
        stop();
        return;
    }
    QList<float> window;
    {
        std::lock_guard<std::mutex> lock(levelMutex);
        // A QList copy shares its data, so the lock is held briefly; the analysis below runs
        // without it and does not delay the writer.
        window = levelWindow;
    }
    // Until 512 levels are there, about 12 ms of audio at 44100 Hz, the meters get no update.
    if (isRecording.load() && window.size() >= levelMinimumSamples && onLevels)
        onLevels(spectralLevels(window, format.sampleRate()));
}

void RecordingController::microphoneStopped(quint64 generation)
{
    if (!isRecording.load() || generation != recordingGeneration)
        return;
    // stop() runs callbacks that may delete this controller, so the microphone message goes out
    // only if it still exists, after the reports of stop() itself.
    const QPointer<RecordingController> alive(this);
    stop();
    if (alive && onError) {
        const auto report = onError;
        report(Texts::tr("Il microfono si è interrotto durante la registrazione."));
    }
}

void RecordingController::handlePlayerError(const QString& errorText)
{
    if (onError && !errorText.isEmpty())
        onError(Texts::tr("Riproduzione audio: %1").arg(errorText));
}
