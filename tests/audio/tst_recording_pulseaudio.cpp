// Records through the real Qt Multimedia path: the private PulseAudio server
// of the tests plays a generated tone into its null sink, whose monitor is
// the default source, and RecordingController captures it from the system
// microphone port.

#include "audio/recordingcontroller.h"
#include "audio/wavheader.h"
#include "tests/support/privatepulseserver.h"
#include "tests/support/testenvironment.h"

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

constexpr double toneHz = 1000.0;

// Power of one frequency in mono 16-bit samples (Goertzel).
double powerAt(const QByteArray& pcm, int rate, double frequency)
{
    const double coefficient = 2 * std::cos(2 * M_PI * frequency / rate);
    double s1 = 0, s2 = 0;
    const qsizetype count = pcm.size() / 2;
    for (qsizetype i = 0; i < count; ++i) {
        const double x = qint16(quint8(pcm[2 * i]) | quint8(pcm[2 * i + 1]) << 8) / 32768.0;
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / double(count) / double(count);
}

} // namespace

class TestRecordingPulseAudio : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("paplay")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
            QSKIP("paplay or parec is not installed (scripts/install-deps installs them): "
                  "no real-audio recording test");
        if (!corvala::test::pulseServer().isRunning())
            QSKIP(qPrintable(QStringLiteral("no private PulseAudio server: %1")
                                 .arg(corvala::test::pulseServer().failure())));
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void recordsToneFromVirtualMicrophone()
    {
        // Qt sees the virtual source as the default microphone.
        QTRY_VERIFY_WITH_TIMEOUT(!QMediaDevices::defaultAudioInput().isNull(), 5000);
        const QAudioDevice input = QMediaDevices::defaultAudioInput();
        QVERIFY2(input.id().contains("corvala_mic"), input.id().constData());

        // Long enough to outlast the wait for a steady stream and the
        // recording on a slow machine; the player is stopped at the end.
        const QString tonePath = corvala::test::writeTestFile(*dir, QStringLiteral("tone.wav"),
                                                              corvala::test::stereoToneWav(30.0, toneHz));
        QProcess player;
        player.setProcessChannelMode(QProcess::MergedChannels);
        // A low playback latency keeps the null sink rendering in small blocks,
        // so its monitor delivers at once rather than after a 2 s block.
        player.start(QStringLiteral("paplay"),
                     {QStringLiteral("--device=corvala_sink"), QStringLiteral("--latency-msec=20"), tonePath});
        QVERIFY(player.waitForStarted(5000));
        // A fresh null sink may first sleep through one long block: wait until
        // the virtual source really delivers a steady stream.
        {
            QProcess probe;
            probe.start(QStringLiteral("parec"), {QStringLiteral("--device=corvala_mic"), QStringLiteral("--latency-msec=20"),
                                                  QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                                                  QStringLiteral("--rate=44100"), QStringLiteral("--raw")});
            QVERIFY(probe.waitForStarted(5000));
            QElapsedTimer clock;
            clock.start();
            QElapsedTimer flowing;
            qint64 received = 0;
            while (clock.elapsed() < 10000 && !(flowing.isValid() && flowing.elapsed() >= 300)) {
                probe.waitForReadyRead(50);
                const qint64 n = probe.readAll().size();
                received += n;
                if (n > 0 && !flowing.isValid())
                    flowing.start();
            }
            probe.kill();
            probe.waitForFinished(2000);
            QVERIFY2(received > 0, "the virtual source delivers nothing");
        }

        const QString recording = dir->filePath(QStringLiteral("take.wav"));
        int levelCalls = 0;
        QStringList errors;
        double recordedFor = 0.0;   // seconds between start() and stop()
        {
            RecordingController controller;
            controller.onLevels = [&](const QList<float>& levels) {
                if (levels.size() == 24)
                    ++levelCalls;
            };
            controller.onError = [&](const QString& text) { errors << text; };
            QString error;
            QVERIFY2(controller.start(recording, &error), qPrintable(error));
            QElapsedTimer recordingClock;
            recordingClock.start();
            // Not a whole number of the source's blocks (0.1 s, or 0.5 s when
            // left to the back end), so a discarded last block shows.
            QTest::qWait(2400);
            QVERIFY2(controller.isRecording, qPrintable(errors.join(QLatin1Char('\n'))));
            recordedFor = double(recordingClock.elapsed()) / 1000.0;
            controller.stop();
        }
        player.kill();
        player.waitForFinished(2000);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        QVERIFY2(levelCalls > 10, qPrintable(QString::number(levelCalls)));

        QFile file(recording);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const WavInfo info = parseWavHeader(bytes);
        QVERIFY(info.valid);
        QCOMPARE(info.channels, 1);          // 44100 Hz mono 16-bit is what the controller asks first
        QCOMPARE(info.sampleRate, 44100);
        QCOMPARE(qsizetype(info.dataBytes), bytes.size() - 44);
        const double seconds = double(info.dataBytes) / info.byteRate;
        // As long as the recording ran, less at most one short capture block
        // and the server's latency: the audio captured just before stop()
        // must not be lost (half-second blocks lost about 0.45 s here, on top
        // of the time the stream takes to open). Measured against the clock,
        // so a slow machine that waits longer than asked still passes; a busy
        // two-core machine has been seen to open the stream 0.3 s late.
        QVERIFY2(seconds > recordedFor - 0.4 && seconds < recordedFor + 0.1,
                 qPrintable(QStringLiteral("%1 s recorded in %2 s").arg(seconds).arg(recordedFor)));
        qInfo("recorded %.3f s in %.3f s, tone level %.3f", seconds, recordedFor, corvala::test::pcmLevel(bytes.right(info.byteRate)));

        // The last second holds the tone: loud, and at 1 kHz rather than elsewhere.
        const QByteArray lastSecond = bytes.right(info.byteRate);
        const double level = corvala::test::pcmLevel(lastSecond);
        QVERIFY2(level > 0.1, qPrintable(QString::number(level)));
        const double tonePower = powerAt(lastSecond, info.sampleRate, toneHz);
        const double otherPower = powerAt(lastSecond, info.sampleRate, 2.7 * toneHz);
        QVERIFY2(tonePower > 100 * otherPower,
                 qPrintable(QStringLiteral("%1 vs %2").arg(tonePower).arg(otherPower)));
    }
};

CORVALA_PULSE_TEST_MAIN(TestRecordingPulseAudio)
#include "tst_recording_pulseaudio.moc"
