// Records through the real Qt Multimedia path: a private PulseAudio server
// with a null sink whose monitor is remapped into the default source plays a
// generated tone, and RecordingController captures it from the system
// microphone port.

#include "audio/recordingcontroller.h"
#include "audio/wavheader.h"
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
constexpr int toneRate = 44100;

QByteArray toneWav(int seconds)
{
    const int frames = toneRate * seconds;
    QByteArray samples;
    samples.reserve(frames * 2);
    for (int i = 0; i < frames; ++i) {
        const qint16 s = qint16(std::lround(0.5 * 32767 * std::sin(2 * M_PI * toneHz * i / toneRate)));
        samples.append(char(s & 0xff)).append(char((s >> 8) & 0xff));
    }
    return wavHeader(1, toneRate, quint32(samples.size())) + samples;
}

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

double rms(const QByteArray& pcm)
{
    double sum = 0;
    const qsizetype count = pcm.size() / 2;
    for (qsizetype i = 0; i < count; ++i) {
        const double x = qint16(quint8(pcm[2 * i]) | quint8(pcm[2 * i + 1]) << 8) / 32768.0;
        sum += x * x;
    }
    return count ? std::sqrt(sum / double(count)) : 0.0;
}

} // namespace

class TestRecordingPulseAudio : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> serverDir;
    QProcess server;
    QString socketPath;
    QByteArray serverLog;

    QProcessEnvironment clientEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socketPath);
        return env;
    }

    bool serverAnswers()
    {
        QProcess probe;
        probe.setProcessEnvironment(clientEnvironment());
        probe.start(QStringLiteral("pactl"), {QStringLiteral("info")});
        return probe.waitForFinished(3000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }

    void stopServer()
    {
        if (server.state() == QProcess::NotRunning)
            return;
        server.terminate();
        if (!server.waitForFinished(5000)) {
            server.kill();
            server.waitForFinished(2000);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (pulseaudio.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("paplay")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
            QSKIP("pulseaudio, pactl, paplay or parec is not installed (scripts/install-deps installs them): "
                  "no real-audio recording test");

        serverDir = std::make_unique<QTemporaryDir>(corvala::test::sandboxRoot() + QStringLiteral("/pulse-XXXXXX"));
        QVERIFY(serverDir->isValid());
        const QString root = serverDir->path();
        QDir().mkpath(root + QStringLiteral("/home"));
        QDir().mkpath(root + QStringLiteral("/runtime"));
        QFile::setPermissions(root + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        socketPath = root + QStringLiteral("/runtime/native");

        const QString script = root + QStringLiteral("/server.pa");
        QFile scriptFile(script);
        QVERIFY(scriptFile.open(QIODevice::WriteOnly));
        scriptFile.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                                        "load-module module-null-sink sink_name=testsink\n"
                                        "load-module module-remap-source source_name=testmic "
                                        "master=testsink.monitor channels=1\n"
                                        "set-default-sink testsink\n"
                                        "set-default-source testmic\n")
                             .arg(socketPath)
                             .toUtf8());
        scriptFile.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/home/.config"));
        env.remove(QStringLiteral("PULSE_SERVER"));
        // A server that reaches a session bus claims a name there and exits
        // when another server (the user's own, or the one of a test running
        // beside this one) holds it: give it a bus address that leads nowhere.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + root + QStringLiteral("/runtime/no-bus"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        server.setProcessEnvironment(env);
        server.setProcessChannelMode(QProcess::MergedChannels);
        // A server left behind by a crashed test ends itself once idle.
        server.start(pulseaudio, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                                  QStringLiteral("--exit-idle-time=20"), QStringLiteral("--system=false"),
                                  QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-target=stderr"),
                                  QStringLiteral("-F"), script});
        if (!server.waitForStarted(5000))
            QSKIP(qPrintable(QStringLiteral("pulseaudio could not be started: %1").arg(server.errorString())));

        QElapsedTimer clock;
        clock.start();
        bool ready = false;
        while (!ready && clock.elapsed() < 10000 && server.state() == QProcess::Running) {
            if (QFile::exists(socketPath))
                ready = serverAnswers();
            if (!ready)
                server.waitForFinished(100);
        }
        if (!ready) {
            serverLog = server.readAll();
            stopServer();
            QSKIP(qPrintable(QStringLiteral("pulseaudio did not come up with a null sink and a virtual source; "
                                            "its log:\n%1")
                                 .arg(QString::fromLocal8Bit(serverLog.right(2000)))));
        }

        // Qt Multimedia connects to PulseAudio on first use, which is after this.
        qputenv("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + socketPath));
    }

    void cleanupTestCase()
    {
        stopServer();
    }

    void recordsToneFromVirtualMicrophone()
    {
        // Qt sees the virtual source as the default microphone.
        QTRY_VERIFY_WITH_TIMEOUT(!QMediaDevices::defaultAudioInput().isNull(), 5000);
        const QAudioDevice input = QMediaDevices::defaultAudioInput();
        QVERIFY2(input.id().contains("testmic"), input.id().constData());

        const QString tonePath = serverDir->filePath(QStringLiteral("tone.wav"));
        {
            QFile tone(tonePath);
            QVERIFY(tone.open(QIODevice::WriteOnly));
            // Long enough to outlast the wait for a steady stream and the
            // recording on a slow machine; the player is stopped at the end.
            tone.write(toneWav(30));
        }
        QProcess player;
        player.setProcessEnvironment(clientEnvironment());
        player.setProcessChannelMode(QProcess::MergedChannels);
        // A low playback latency keeps the null sink rendering in small blocks,
        // so its monitor delivers at once rather than after a 2 s block.
        player.start(QStringLiteral("paplay"),
                     {QStringLiteral("--device=testsink"), QStringLiteral("--latency-msec=20"), tonePath});
        QVERIFY(player.waitForStarted(5000));
        // A fresh null sink may first sleep through one long block: wait until
        // the virtual source really delivers a steady stream.
        {
            QProcess probe;
            probe.setProcessEnvironment(clientEnvironment());
            probe.start(QStringLiteral("parec"), {QStringLiteral("--device=testmic"), QStringLiteral("--latency-msec=20"),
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

        const QString recording = serverDir->filePath(QStringLiteral("take.wav"));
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
        // must not be lost (half-second blocks lost about 0.45 s here).
        // Measured against the clock, so a slow machine that waits longer
        // than asked still passes.
        QVERIFY2(seconds > recordedFor - 0.3 && seconds < recordedFor + 0.1,
                 qPrintable(QStringLiteral("%1 s recorded in %2 s").arg(seconds).arg(recordedFor)));
        qInfo("recorded %.3f s in %.3f s, tone level %.3f", seconds, recordedFor, rms(bytes.right(info.byteRate)));

        // The last second holds the tone: loud, and at 1 kHz rather than elsewhere.
        const QByteArray lastSecond = bytes.right(info.byteRate);
        const double level = rms(lastSecond);
        QVERIFY2(level > 0.1, qPrintable(QString::number(level)));
        const double tonePower = powerAt(lastSecond, info.sampleRate, toneHz);
        const double otherPower = powerAt(lastSecond, info.sampleRate, 2.7 * toneHz);
        QVERIFY2(tonePower > 100 * otherPower,
                 qPrintable(QStringLiteral("%1 vs %2").arg(tonePower).arg(otherPower)));
    }
};

CORVALA_TEST_MAIN(TestRecordingPulseAudio)
#include "tst_recording_pulseaudio.moc"
