/*
 * Stands in for the audio input with state that tests can steer and inspect. The scope object
 * installs a factory whose ports share one FakeMicrophone; a successful start() publishes the sink
 * there, and deliver() writes into it. The port started last owns the running state, and
 * breakDown() reports to that port.
 */
#include "tests/support/fakeaudioinput.h"

#include <QIODevice>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>

namespace corvala::test {

class FakeMicrophone::Port final : public AudioInputPort
{
public:
    explicit Port(std::shared_ptr<FakeMicrophone> mic)
        : m_mic(std::move(mic))
    {
    }
    ~Port() override
    {
        // stop() compares the shared port pointer with this, so it must run before the pointer is
        // cleared.
        stop();
        if (m_mic->port == this)
            m_mic->port = nullptr;
    }

    bool hasDevice() const override { return m_mic->present; }
    bool isFormatSupported(const QAudioFormat& format) const override
    {
        return m_mic->present && m_mic->supported.contains(format);
    }
    QAudioFormat preferredFormat() const override { return m_mic->preferred; }

    bool start(const QAudioFormat& format, QIODevice* sink, qsizetype bufferBytes) override
    {
        // Failed attempts are recorded too; the sink and running state change only on success.
        ++m_mic->startCount;
        m_mic->format = format;
        m_mic->bufferBytes = bufferBytes;
        if (m_mic->failOnStart || !m_mic->present)
            return false;
        m_mic->sink = sink;
        m_mic->running = true;
        m_mic->port = this;
        // A repeated start on one port counts once. Two overlapping ports raise the peak to 2,
        // which stays after either stops.
        if (!m_capturing) {
            m_capturing = true;
            m_mic->mostCapturingPorts = std::max(m_mic->mostCapturingPorts, ++m_mic->capturingPorts);
        }
        return true;
    }

    void stop() override
    {
        if (m_capturing) {
            m_capturing = false;
            --m_mic->capturingPorts;
        }
        // An older port that stops late must not end a newer port's capture.
        if (m_mic->port == this) {
            m_mic->running = false;
            m_mic->sink = nullptr;
        }
    }

private:
    std::shared_ptr<FakeMicrophone> m_mic;
    bool m_capturing = false;
};

qint64 FakeMicrophone::deliver(const QByteArray& bytes)
{
    QIODevice* target = sink.data();
    if (!running || !target)
        return -1;
    return target->write(bytes);
}

void FakeMicrophone::breakDown()
{
    Port* p = port;
    if (!p || !running)
        return;
    // State is cleared before the callback, so a restart from inside it is not undone.
    running = false;
    sink = nullptr;
    if (p->onStoppedWithError)
        p->onStoppedWithError();
}

FakeMicrophoneScope::FakeMicrophoneScope()
    : m_mic(std::make_shared<FakeMicrophone>())
{
    m_mic->supported.append(audioFormat(QAudioFormat::Int16, 1, 44100));
    m_mic->supported.append(audioFormat(QAudioFormat::Int16, 1, 16000));
    m_mic->preferred = audioFormat(QAudioFormat::Int16, 1, 44100);
    // The factory and its ports hold their own references, so a port may outlive the scope object.
    std::shared_ptr<FakeMicrophone> mic = m_mic;
    setAudioInputPortFactory([mic]() -> std::unique_ptr<AudioInputPort> {
        return std::make_unique<FakeMicrophone::Port>(mic);
    });
}

FakeMicrophoneScope::~FakeMicrophoneScope()
{
    setAudioInputPortFactory({});
}

QAudioFormat audioFormat(QAudioFormat::SampleFormat sampleFormat, int channels, int sampleRate)
{
    QAudioFormat format;
    format.setSampleFormat(sampleFormat);
    format.setChannelCount(channels);
    format.setSampleRate(sampleRate);
    return format;
}

} // namespace corvala::test
