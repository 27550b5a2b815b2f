#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class AudioInputPort;
class AudioRingBuffer;
class QAudioOutput;
class QFile;
class QMediaPlayer;
struct RecordingDsp;

// Records the default microphone into a 16-bit PCM WAV file, feeds level
// meters while it records and plays recordings back. Captured bytes travel
// from the audio delivery thread through a lock-free ring to one writer
// thread per recording; every public operation runs in the GUI thread.
class RecordingController : public QObject
{
public:
    // The write-only device the microphone pushes captured bytes into.
    class CaptureDevice : public QIODevice
    {
    public:
        explicit CaptureDevice(std::function<void(const char*, std::size_t)> sink);
        ~CaptureDevice() override;
        bool isSequential() const override;

    protected:
        qint64 readData(char* data, qint64 maxSize) override;
        qint64 writeData(const char* data, qint64 size) override;

    private:
        std::function<void(const char*, std::size_t)> sink;
    };

    explicit RecordingController(QObject* parent = nullptr);
    ~RecordingController() override;

    bool start(const QString& path, QString* error = nullptr, bool* openFailed = nullptr);
    void stop();
    void playPause(const QString& path, QString* error = nullptr);

    // Writes the 44-byte header at the start of the file; false when the
    // header could not be written whole. Does nothing without a file.
    bool writeHeader(quint32 dataBytes);

    // Producer step, on the audio delivery thread: no lock, no allocation.
    void enqueueAudio(const char* data, std::size_t size);
    // Writer-thread steps.
    void writeAudio(const QByteArray& block);
    void drainAudio();
    // Brings the header's sizes up to the whole frames on disk once they
    // trail by a second of audio or a second of time.
    void refreshHeader();
    void writerLoop();

    // Whether a recorder of this program is recording. A recording does not
    // start while a dictation holds the microphone (one audio input at a
    // time: DictationController::anyHoldsMicrophone).
    static bool anyRecording();

    // Blocks the ring refused during the current (or last) recording.
    int droppedBlockCount() const { return droppedBlocks.load(); }

    std::atomic<bool> isRecording{false};
    std::function<void()> onRecordingChanged;
    std::function<void(const QList<float>&)> onLevels;
    std::function<void(const QString&)> onError;
    // Gain handed to the DSP at every frame; the windows write it.
    std::atomic<float> inputGain{0.75f};

    // Test seams. The most PCM bytes one file may hold: the RIFF size field
    // (data + 36) must fit into 32 bits.
    quint64 dataByteLimit = 0xFFFFFFFFull - 36u;
    // Runs right before the writer thread is created; may throw
    // std::system_error as thread creation does.
    std::function<void()> beforeWriterThreadStart;

private:
    static QAudioFormat negotiateFormat(const AudioInputPort& port);
    void levelTick();
    void microphoneStopped(quint64 generation);
    void handlePlayerError(const QString& errorText);
    void finishRecording(bool* finalizeFailed);

    std::unique_ptr<AudioInputPort> source;
    std::unique_ptr<CaptureDevice> captureDevice;
    std::unique_ptr<QFile> file;
    QAudioFormat format;
    QMediaPlayer* player = nullptr;
    QAudioOutput* audioOutput = nullptr;
    QString currentSource;
    quint32 dataBytes = 0;
    QList<float> levelWindow;
    std::mutex levelMutex;
    QByteArray pendingBytes;
    QTimer levelTimer;
    std::unique_ptr<AudioRingBuffer> ring;
    std::unique_ptr<RecordingDsp> dsp;
    std::atomic<int> droppedBlocks{0};
    std::thread writerThread;
    std::mutex wakeMutex;
    std::condition_variable wakeCondition;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> writeFailed{false};

    // Writer-thread scratch, kept across blocks so the loop does not allocate.
    bool writeStopped = false;
    quint32 headerBytes = 0; // data size the header on disk holds
    std::chrono::steady_clock::time_point headerRefreshedAt;
    QByteArray outputBlock;
    std::vector<float> frameScratch;
    std::vector<float> levelScratch;
    // Numbers recordings, so a deferred microphone error of an earlier one is ignored.
    quint64 recordingGeneration = 0;
};
