#pragma once

#include "audio/audioinputport.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QList>
#include <QPointer>

#include <memory>

namespace corvala::test {

// What the fake microphone offers and how it behaves; shared by every port
// the installed factory makes, so a test can change it at any time.
struct FakeMicrophone
{
    bool present = true;
    QList<QAudioFormat> supported;   // formats isFormatSupported() accepts
    QAudioFormat preferred;          // what preferredFormat() returns
    bool failOnStart = false;        // start() reports an error

    // Filled while capturing.
    bool running = false;
    QAudioFormat format;
    qsizetype bufferBytes = 0;
    QPointer<QIODevice> sink;
    int startCount = 0;
    // Ports capturing now, and the most that ever did at once.
    int capturingPorts = 0;
    int mostCapturingPorts = 0;

    // Writes captured bytes into the sink as the audio back end would. May be
    // called from any thread. Returns the count the sink accepted, -1 when idle.
    qint64 deliver(const QByteArray& bytes);
    // Makes the running port stop with an error (reported in the GUI thread).
    void breakDown();

    class Port;
    Port* port = nullptr;
};

// Installs a fake microphone as the default input for every recorder created
// while the returned object lives; the system microphone comes back after.
class FakeMicrophoneScope
{
public:
    FakeMicrophoneScope();
    ~FakeMicrophoneScope();
    FakeMicrophone& mic() { return *m_mic; }

private:
    std::shared_ptr<FakeMicrophone> m_mic;
};

QAudioFormat audioFormat(QAudioFormat::SampleFormat sampleFormat, int channels, int sampleRate);

} // namespace corvala::test
