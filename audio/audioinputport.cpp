/*
 * Gives callers the default microphone, or a replacement made by a factory that is kept in a
 * function-local static. The default device is looked up again at each query and each start, so a
 * changed microphone takes effect at the next start. Captured bytes go from the QAudioSource
 * straight into the caller's sink, and an error that ends a running capture comes back through the
 * port's callback.
 */
#include "audio/audioinputport.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>
#include <QObject>
#include <QPointer>

#include <algorithm>

AudioInputPort::~AudioInputPort() = default;

namespace {

constexpr qint64 maxBlockMicroseconds = 100000;

class SystemAudioInputPort final : public AudioInputPort
{
public:
    ~SystemAudioInputPort() override { stop(); }

    bool hasDevice() const override { return !QMediaDevices::defaultAudioInput().isNull(); }

    bool isFormatSupported(const QAudioFormat& format) const override
    {
        return QMediaDevices::defaultAudioInput().isFormatSupported(format);
    }

    QAudioFormat preferredFormat() const override
    {
        return QMediaDevices::defaultAudioInput().preferredFormat();
    }

    // A start while capturing replaces the running source. The state signal is connected only
    // after the error check, so a failed start is told by the return value alone.
    bool start(const QAudioFormat& format, QIODevice* sink, qsizetype bufferBytes) override
    {
        stop();
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return false;
        m_source = std::make_unique<QAudioSource>(device, format);
        // The PulseAudio back end hands over captured audio in blocks of the
        // buffer size and discards the block in progress on stop(). Keep the
        // blocks short so that stopping loses at most a fraction of a second.
        const qsizetype shortBlock = format.bytesForDuration(maxBlockMicroseconds);
        // At 16 kHz, mono, Int16 the short block is 3200 bytes, so a request for 16000 is cut to
        // 3200.
        if (bufferBytes > 0)
            m_source->setBufferSize(shortBlock > 0 ? std::min(bufferBytes, shortBlock) : bufferBytes);
        m_source->start(sink);
        if (m_source->error() != QAudio::NoError) {
            stop();
            return false;
        }
        QAudioSource* source = m_source.get();
        QObject::connect(source, &QAudioSource::stateChanged, source, [this, source](QAudio::State state) {
            if (state == QAudio::StoppedState && source->error() != QAudio::NoError && onStoppedWithError)
                onStoppedWithError();
        });
        return true;
    }

    void stop() override
    {
        if (!m_source)
            return;
        // Emptying m_source and cutting the signals first means that this stop cannot reach
        // onStoppedWithError, and a nested stop() finds nothing to do.
        std::unique_ptr<QAudioSource> source = std::move(m_source);
        QObject::disconnect(source.get(), nullptr, nullptr, nullptr);
        source->stop();
    }

private:
    std::unique_ptr<QAudioSource> m_source;
};

std::function<std::unique_ptr<AudioInputPort>()>& factoryOverride()
{
    static std::function<std::unique_ptr<AudioInputPort>()> factory;
    return factory;
}

} // namespace

std::unique_ptr<AudioInputPort> createAudioInputPort()
{
    if (factoryOverride())
        return factoryOverride()();
    return std::make_unique<SystemAudioInputPort>();
}

void setAudioInputPortFactory(std::function<std::unique_ptr<AudioInputPort>()> factory)
{
    factoryOverride() = std::move(factory);
}
