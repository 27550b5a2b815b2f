/*
 * Runs a dictation from the microphone to the finished text. toggle() starts the speech back end,
 * whose ready callback opens the capture; blocks are converted to 16 kHz mono and handed on, and
 * stop() asks for the final text. The state goes from Idle through Starting, Listening and
 * Transcribing back to Idle. The run number changes when a run starts or ends, and delayed calls
 * compare it with the one they were made with, so late answers do nothing. Callbacks may call back
 * into the controller, which is why run and state are checked again after some of them.
 */
#include "audio/dictationcontroller.h"

#include "audio/audioanalysis.h"
#include "audio/audioinputport.h"
#include "audio/recordingcontroller.h"
#include "audio/speechbackend_whisper.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Calls a copy, so the callee may replace or clear the stored callback.
template <typename Function, typename... Args>
void notify(const Function& function, Args&&... args)
{
    if (!function)
        return;
    const Function copy = function;
    copy(std::forward<Args>(args)...);
}

constexpr int outputRate = 16000;
// Counted in output samples: at 16 kHz one window covers 32 ms.
constexpr int levelWindow = 512;

// Every dictation of the program (GUI thread only).
QList<const DictationController*>& liveDictations()
{
    static QList<const DictationController*> dictations;
    return dictations;
}

} // namespace

AudioCaptureDevice::AudioCaptureDevice(std::function<void(const QByteArray&)> sink, QObject* parent)
    : QIODevice(parent)
    , sink(std::move(sink))
{
}

AudioCaptureDevice::~AudioCaptureDevice() = default;

// Captured audio is a stream with no size or position to seek to.
bool AudioCaptureDevice::isSequential() const
{
    return true;
}

void AudioCaptureDevice::detach()
{
    sink = {};
}

qint64 AudioCaptureDevice::readData(char*, qint64)
{
    return -1;
}

qint64 AudioCaptureDevice::writeData(const char* data, qint64 size)
{
    if (size < 1)
        return 0;
    // The bytes belong to the caller and the queued call runs after this one has returned, so it
    // needs its own copy. Queuing also brings the block to this object's thread and out of the
    // source's write call, so that the sink may stop the source.
    const QByteArray block(data, qsizetype(size));
    QMetaObject::invokeMethod(
        this,
        [this, block] {
            if (!sink)
                return;
            // The sink may end the capture and so call detach(), which clears the member while the
            // function is still running.
            const auto deliver = sink;
            deliver(block);
        },
        Qt::QueuedConnection);
    return size;
}

DictationController::DictationController(QObject* parent)
    : DictationController(parent, nullptr)
{
}

DictationController::DictationController(QObject* parent, std::unique_ptr<SpeechBackend> speechBackend)
    : QObject(parent)
    , source(createAudioInputPort())
    , backend(std::move(speechBackend))
{
    if (!backend)
        backend = createSpeechBackend(this);
    liveDictations().append(this);
    source->onStoppedWithError = [this] {
        if (state != Listening)
            return;
        const quint32 run = runNumber;
        // fail() stops the port, which destroys the QAudioSource. Waiting for the event loop keeps
        // this from happening while that source is still emitting its signal.
        QTimer::singleShot(0, this, [this, run] {
            if (runNumber == run && state == Listening)
                fail(QCoreApplication::translate("DictationController", "Il microfono si è interrotto."));
        });
    };
}

// The callbacks are cleared before anything is stopped, so that stopping and cancelling cannot
// call into an owner that is being torn down as well.
DictationController::~DictationController()
{
    liveDictations().removeOne(this);
    onState = {};
    onLevels = {};
    onTranscript = {};
    onFinished = {};
    onError = {};
    source->onStoppedWithError = {};
    stopCapture();
    backend->cancel();
}

void DictationController::setCallbacks(std::function<void(State)> stateCallback,
                                       std::function<void(const QList<float>&)> levelsCallback,
                                       std::function<void(const QString&)> transcriptCallback,
                                       std::function<void(const QString&)> finishedCallback,
                                       std::function<void(const QString&)> errorCallback)
{
    onState = std::move(stateCallback);
    onLevels = std::move(levelsCallback);
    onTranscript = std::move(transcriptCallback);
    onFinished = std::move(finishedCallback);
    onError = std::move(errorCallback);
}

// Starts a dictation when idle and ends one that is starting or listening. While the text is being
// worked out, the call is ignored.
void DictationController::toggle()
{
    switch (state) {
    case Idle:
        break;
    case Starting:
    case Listening:
        stop();
        return;
    case Transcribing:
        return;
    }

    // The microphone serves one audio input at a time: another window's
    // dictation or a recording keeps it until it ends.
    if (anyHoldsMicrophone(this)) {
        fail(QCoreApplication::translate("DictationController",
                                         "La dettatura è già in corso in un'altra finestra: terminala prima di "
                                         "avviarne un'altra."));
        return;
    }
    if (RecordingController::anyRecording()) {
        fail(QCoreApplication::translate("DictationController",
                                         "È in corso una registrazione audio: terminala prima di avviare la "
                                         "dettatura."));
        return;
    }
    // This refusal and the two above happen while the state is still Idle, so fail() reports the
    // message without a change of state.
    if (!source->hasDevice()) {
        fail(QCoreApplication::translate("DictationController", "Nessun microfono disponibile."));
        return;
    }

    const quint32 run = ++runNumber;
    pendingBytes.clear();
    levelBuffer.clear();
    // stopCapture() leaves this and the byte count alone. An old phase would shift the first
    // samples, and an old count would hide a silent microphone from the check in startCapture().
    resamplePhase = 0.0;
    bytesReceived = 0;
    setState(Starting);
    if (runNumber != run || state != Starting)
        return;   // a state callback already ended this run

    // Each callback acts only in the run it was made for.
    SpeechCallbacks callbacks;
    // A second ready call finds the state past Starting and opens nothing.
    callbacks.onReady = [this, run] {
        if (runNumber == run && state == Starting)
            startCapture();
    };
    callbacks.onPartial = [this, run](const QString& text) {
        if (runNumber == run)
            notify(onTranscript, text);
    };
    callbacks.onFinal = [this, run](const QString& text) {
        if (runNumber == run)
            finish(text);
    };
    callbacks.onError = [this, run](const QString& message) {
        if (runNumber == run)
            fail(message);
    };
    backend->start(std::move(callbacks));
}

// With null as `except`, every live dictation is asked until one holds the microphone.
bool DictationController::anyHoldsMicrophone(const DictationController* except)
{
    const QList<const DictationController*>& dictations = liveDictations();
    return std::any_of(dictations.cbegin(), dictations.cend(), [except](const DictationController* dictation) {
        return dictation != except && dictation->holdsMicrophone();
    });
}

// While starting, the run is dropped with neither a text nor an error. While listening, the
// capture ends and the back end works out the text from what it has received.
void DictationController::stop()
{
    if (state == Starting) {
        // Raised before cancel(), so that an answer given during the cancel already belongs to an
        // ended run.
        ++runNumber;
        stopCapture();
        backend->cancel();
        setState(Idle);
        return;
    }
    if (state != Listening)
        return;

    // Capture ends before finish() is called, so no audio is appended after the back end was asked
    // for its result.
    stopCapture();
    setState(Transcribing);
    if (state != Transcribing)
        return;
    const quint32 run = runNumber;
    backend->finish();
    // A back end that answered at once has ended this run (and a callback may
    // already have begun the next one, which arms its own time-out).
    if (runNumber != run)
        return;
    QTimer::singleShot(transcriptionTimeout, Qt::CoarseTimer, this, [this, run] {
        if (runNumber == run && state == Transcribing)
            fail(QCoreApplication::translate("DictationController", "La trascrizione ha impiegato troppo tempo."));
    });
}

// The new state is stored before the callback runs, so the callback sees it and may call toggle()
// or stop(). The state can therefore be another one when this returns.
void DictationController::setState(State s)
{
    if (s == state)
        return;
    state = s;
    notify(onState, s);
}

void DictationController::startCapture()
{
    // The device was checked in toggle(), but it can be unplugged while the back end gets ready.
    if (!source->hasDevice()) {
        fail(QCoreApplication::translate("DictationController", "Il microfono non è più disponibile."));
        return;
    }

    QAudioFormat wanted;
    // This is the format that processAudio() delivers, so the rate and channels need no change. If
    // the device cannot provide it, its preferred format is converted there.
    wanted.setSampleFormat(QAudioFormat::Int16);
    wanted.setChannelCount(1);
    wanted.setSampleRate(outputRate);
    format = source->isFormatSupported(wanted) ? wanted : source->preferredFormat();
    // processAudio() divides by both values.
    if (format.sampleRate() < 1 || format.channelCount() < 1) {
        fail(QCoreApplication::translate("DictationController", "Formato audio del microfono non valido."));
        return;
    }

    stopCapture();
    const quint32 run = runNumber;
    // Blocks arrive through the event loop, so those written during start() are delivered after
    // the state has become Listening and pass this check.
    captureDevice = new AudioCaptureDevice([this, run](const QByteArray& block) {
        if (runNumber != run || state != Listening)
            return;
        bytesReceived += quint64(block.size());
        processAudio(block);
    });
    captureDevice->open(QIODevice::WriteOnly);
    // Set before start(), so that fail() also stops the source when starting did not work.
    capturing = true;
    if (!source->start(format, captureDevice, format.bytesForDuration(500000))) {
        fail(QCoreApplication::translate("DictationController", "Impossibile avviare il microfono."));
        return;
    }

    setState(Listening);
    // Capture can start without an error and still deliver nothing, which only the byte count
    // shows. A single block is enough to pass.
    QTimer::singleShot(watchdogInterval, Qt::CoarseTimer, this, [this, run] {
        if (runNumber == run && state == Listening && bytesReceived == 0)
            fail(QCoreApplication::translate("DictationController", "Il microfono non sta inviando audio. Controlla i permessi del microfono e il "
                                "dispositivo di ingresso nelle impostazioni di sistema."));
    });
}

// Can be called in any state and more than once, as each part acts only when there is something to
// release. The source is stopped first because it writes into the device released after it.
void DictationController::stopCapture()
{
    if (capturing) {
        capturing = false;
        source->stop();
    }
    if (captureDevice) {
        // This may run inside the device's own queued call: detach it now and
        // let the event loop delete it. Blocks still queued reach no sink.
        captureDevice->detach();
        captureDevice->deleteLater();
        captureDevice = nullptr;
    }
    pendingBytes.clear();
    levelBuffer.clear();
}

// Mixes the channels to mono, changes the rate to 16 kHz and passes 16-bit samples to the back
// end, collecting windows for the level display on the way.
void DictationController::processAudio(const QByteArray& block)
{
    pendingBytes.append(block);

    int bytesPerSample = 0;
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8:
        bytesPerSample = 1;
        break;
    case QAudioFormat::Int16:
        bytesPerSample = 2;
        break;
    case QAudioFormat::Float:
        bytesPerSample = 4;
        break;
    default:
        fail(QCoreApplication::translate("DictationController", "Formato audio del microfono non supportato."));
        return;
    }

    const QAudioFormat::SampleFormat sampleFormat = format.sampleFormat();
    const int channels = format.channelCount();
    const qsizetype frameSize = qsizetype(channels) * bytesPerSample;
    // A block may end inside a frame, and the rest waits for the next one. With 4-byte stereo
    // frames, 1026 bytes give 256 frames and leave 2 bytes.
    const qsizetype frames = pendingBytes.size() / frameSize;
    const double step = double(outputRate) / double(format.sampleRate());
    const quint32 run = runNumber;

    // A callback below may end the run and clear the buffers: read from a copy.
    const QByteArray input = pendingBytes;
    const char* data = input.constData();
    QByteArray output;
    output.reserve(frames * 2);

    for (qsizetype f = 0; f < frames; ++f) {
        const char* frame = data + f * frameSize;
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c) {
            const char* sample = frame + c * bytesPerSample;
            switch (sampleFormat) {
            case QAudioFormat::UInt8:
                // Unsigned samples are silent at 128: 0 becomes -1.0 and 255 about 0.992.
                sum += float(int(uchar(*sample)) - 128) * 0.0078125f;
                break;
            case QAudioFormat::Int16:
                sum += float(qFromLittleEndian<qint16>(sample)) * 3.0517578e-05f;
                break;
            default: {
                float value;
                // Copied bytewise because the sample need not be aligned for a float.
                std::memcpy(&value, sample, sizeof value);
                sum += value;
                break;
            }
            }
        }
        float m = sum / float(channels);
        // A NaN would pass the clamp below, as its comparisons are false, and cannot be rounded to
        // a sample.
        if (std::isnan(m))
            m = 0.0f;
        m = std::max(std::min(m, 1.0f), -1.0f);

        // Each whole unit of phase gives one sample. From 48 kHz the step is a third, so about
        // every third frame is used; from 8 kHz it is 2 and each frame is used twice. The
        // remainder carries over to the next block, which keeps the spacing even across blocks.
        resamplePhase += step;
        while (resamplePhase >= 1.0) {
            resamplePhase -= 1.0;
            // Stored low byte first: 0.5 gives 16384, written as 00 40 in hexadecimal. The clamp
            // keeps the value within 16 bits.
            const long value = lroundf(32767.0f * m);
            output.append(char(value & 0xff));
            output.append(char((value >> 8) & 0xff));
            levelBuffer.append(m);
            if (levelBuffer.size() >= levelWindow) {
                // Taken out before the callback, which may end the run and clear the buffer.
                const QList<float> window = std::move(levelBuffer);
                levelBuffer.clear();
                if (onLevels) {
                    notify(onLevels, spectralLevels(window, outputRate));
                    // If the callback called stop(), the back end has already been told to finish,
                    // so the samples converted here are no longer appended.
                    if (runNumber != run || state != Listening)
                        return;
                }
            }
        }
    }

    pendingBytes.remove(0, frames * frameSize);
    if (!output.isEmpty())
        backend->appendAudio(output);
}

// Accepts a text in any state but Idle, so the back end may also end a run by itself. The owner is
// told last, when the controller is idle again and a new dictation can be started from the
// callback.
void DictationController::finish(const QString& text)
{
    if (state == Idle)
        return;
    ++runNumber;
    stopCapture();
    setState(Idle);
    notify(onFinished, text);
}

// Ends the run before cancelling, so that whatever the back end still reports is ignored and the
// owner gets this one message.
void DictationController::fail(const QString& message)
{
    ++runNumber;
    stopCapture();
    backend->cancel();
    setState(Idle);
    notify(onError, message);
}
