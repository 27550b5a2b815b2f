#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class AudioInputPort;
class SpeechBackend;

// The write-only device the microphone pushes its bytes into. writeData may
// run on any thread: it copies the block and queues the sink call onto the
// device's own (GUI) thread.
class AudioCaptureDevice : public QIODevice
{
public:
    explicit AudioCaptureDevice(std::function<void(const QByteArray&)> sink, QObject* parent = nullptr);
    ~AudioCaptureDevice() override;

    bool isSequential() const override;

    // Drops the sink: blocks still queued are then ignored. GUI thread only.
    void detach();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    std::function<void(const QByteArray&)> sink;
};

// Dictation: opens the default microphone, converts its audio to 16 kHz mono
// 16-bit, streams it to the speech back end and reports the recognised text.
// Every failure ends the run with one onError and a return to Idle.
class DictationController : public QObject
{
public:
    enum State { Idle, Starting, Listening, Transcribing };

    explicit DictationController(QObject* parent = nullptr);
    // Uses `backend` instead of the whisper back end (null: the whisper one).
    DictationController(QObject* parent, std::unique_ptr<SpeechBackend> backend);
    ~DictationController() override;

    void setCallbacks(std::function<void(State)> onState,
                      std::function<void(const QList<float>&)> onLevels,
                      std::function<void(const QString&)> onTranscript,
                      std::function<void(const QString&)> onFinished,
                      std::function<void(const QString&)> onError);

    void toggle();
    void stop();

    State currentState() const { return state; }

    // One audio input at a time in the whole program: a dictation holds the
    // microphone from its start until its capture ends (starting or
    // listening), and no other dictation starts meanwhile, nor one while a
    // recording runs (RecordingController::anyRecording).
    bool holdsMicrophone() const { return state == Starting || state == Listening; }
    // Whether a dictation of this program other than `except` holds it.
    static bool anyHoldsMicrophone(const DictationController* except = nullptr);

    // How long the microphone may stay silent after it opened, and how long
    // the back end may take after capture stopped (milliseconds).
    int watchdogInterval = 2500;
    int transcriptionTimeout = 30000;

private:
    void setState(State s);
    void startCapture();
    void stopCapture();
    void processAudio(const QByteArray& block);
    void finish(const QString& text);
    void fail(const QString& message);

    State state = Idle;
    QAudioFormat format;
    std::unique_ptr<AudioInputPort> source;
    bool capturing = false;
    AudioCaptureDevice* captureDevice = nullptr;
    std::unique_ptr<SpeechBackend> backend;
    QByteArray pendingBytes;
    QList<float> levelBuffer;
    double resamplePhase = 0.0;
    quint32 runNumber = 0;
    quint64 bytesReceived = 0;

    std::function<void(State)> onState;
    std::function<void(const QList<float>&)> onLevels;
    std::function<void(const QString&)> onTranscript;
    std::function<void(const QString&)> onFinished;
    std::function<void(const QString&)> onError;
};
