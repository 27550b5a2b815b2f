#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QObject;

// What a speech back end reports to its owner. Any member may be empty.
struct SpeechCallbacks
{
    std::function<void()> onReady;                    // audio can be appended
    std::function<void(const QString&)> onPartial;    // provisional text
    std::function<void(const QString&)> onFinal;      // final text (maybe empty)
    std::function<void(const QString&)> onError;      // failure, for the user
};

// Turns 16 kHz mono signed 16-bit little-endian audio into text. A run is
// start(), appendAudio() while the user speaks, then finish(); it ends with
// exactly one onFinal or onError, or with neither when cancelled.
class SpeechBackend
{
public:
    virtual ~SpeechBackend();
    virtual void start(SpeechCallbacks callbacks) = 0;
    virtual void appendAudio(const QByteArray& pcm) = 0;
    virtual void finish() = 0;
    virtual void cancel() = 0;
};

// The whisper-cli back end. Its process signals are delivered with `owner` as
// the context object, in the owner's thread.
std::unique_ptr<SpeechBackend> createSpeechBackend(QObject* owner);

// The whisper-cli program: $CORVALA_WHISPER_CLI, the setting
// "speech/whisperExecutable", "whisper-cli" on PATH; the first that is an
// executable file. Empty when none is.
QString whisperExecutablePath();
// The model file: $CORVALA_WHISPER_MODEL, the setting "speech/whisperModel",
// <app data>/models/ggml-base.bin; the first that is a regular file. Empty
// when none is.
QString whisperModelPath();
void setWhisperExecutablePath(const QString& path);
void setWhisperModelPath(const QString& path);
