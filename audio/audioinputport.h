#pragma once

#include <QAudioFormat>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;

// The default microphone as the recorders see it. The system implementation
// wraps QMediaDevices' default audio input and a QAudioSource in push mode.
class AudioInputPort
{
public:
    virtual ~AudioInputPort();

    // Whether a default input device exists right now.
    virtual bool hasDevice() const = 0;
    virtual bool isFormatSupported(const QAudioFormat& format) const = 0;
    virtual QAudioFormat preferredFormat() const = 0;

    // Starts capturing in `format`, pushing the captured bytes into `sink`
    // (already open for writing), with a buffer of `bufferBytes` (0: the
    // back end's own). False when the source reports an error once started.
    virtual bool start(const QAudioFormat& format, QIODevice* sink, qsizetype bufferBytes) = 0;
    // Stops capturing; nothing more is written into the sink. Safe when stopped.
    virtual void stop() = 0;

    // Called in the GUI thread when capture stops with an error while running.
    std::function<void()> onStoppedWithError;
};

// A new port on the default microphone.
std::unique_ptr<AudioInputPort> createAudioInputPort();

// Lets tests replace the microphone: while set, createAudioInputPort() returns
// what the factory makes. An empty function restores the system microphone.
void setAudioInputPortFactory(std::function<std::unique_ptr<AudioInputPort>()> factory);
