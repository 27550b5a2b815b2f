// Dictation end to end: a private PulseAudio server whose default source
// records what is played into a null sink, the system microphone port, the
// dictation controller and the whisper back end with the stand-in program.

#include "audio/dictationcontroller.h"
#include "tests/support/privatepulseserver.h"
#include "tests/support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

class TestDictationPulseAudio : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!corvala::test::pulseServer().isRunning())
            QSKIP(qPrintable(QStringLiteral("no private PulseAudio server: %1")
                                 .arg(corvala::test::pulseServer().failure())));
    }

    void dictatesATone()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString model = dir.filePath(QStringLiteral("ggml-test.bin"));
        const QString wav = dir.filePath(QStringLiteral("tone.wav"));
        QFile modelFile(model);
        QVERIFY(modelFile.open(QIODevice::WriteOnly));
        modelFile.close();
        QFile wavFile(wav);
        QVERIFY(wavFile.open(QIODevice::WriteOnly));
        // Longer than the test may wait for it on a slow machine (the player
        // is stopped at the end): the whole capture holds the tone.
        wavFile.write(corvala::test::stereoToneWav(30.0, 440.0));
        wavFile.close();
        qputenv("CORVALA_WHISPER_CLI", QFile::encodeName(corvala::test::helperProgramDir() + QStringLiteral("/fake-whisper-cli")));
        qputenv("CORVALA_WHISPER_MODEL", QFile::encodeName(model));

        QProcess player;
        player.start(QStringLiteral("paplay"), {QStringLiteral("--device=corvala_sink"), QStringLiteral("--latency-msec=40"), wav});
        QVERIFY2(player.waitForStarted(5000), qPrintable(player.errorString()));

        DictationController controller;
        QList<DictationController::State> states;
        QStringList finished;
        QStringList errors;
        int levelCalls = 0;
        float loudest = 0.0f;
        controller.setCallbacks([&](DictationController::State s) { states.append(s); },
                                [&](const QList<float>& levels) {
                                    ++levelCalls;
                                    for (int b = 6; b <= 11; ++b)
                                        loudest = std::max(loudest, levels[b]);
                                },
                                {}, [&](const QString& text) { finished.append(text); },
                                [&](const QString& message) { errors.append(message); });

        QTest::qWait(300);   // the tone is flowing into the sink
        // Qt's PulseAudio source hands over its first block 1.5 to 2.6 s after
        // it started here, close to the 2.5 s watchdog: give it more room.
        controller.watchdogInterval = 10000;
        controller.toggle();
        QCOMPARE(states, (QList<DictationController::State>{DictationController::Starting, DictationController::Listening}));
        // About a second of speech: 30 level windows of 32 ms.
        QTRY_VERIFY_WITH_TIMEOUT(levelCalls >= 30 || !errors.isEmpty(), 15000);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        controller.toggle();
        QCOMPARE(states.last(), DictationController::Transcribing);
        QTRY_COMPARE_WITH_TIMEOUT(controller.currentState(), DictationController::Idle, 10000);
        player.kill();
        player.waitForFinished(2000);

        QCOMPARE(errors, QStringList());
        QCOMPARE(states, (QList<DictationController::State>{DictationController::Starting, DictationController::Listening,
                                                             DictationController::Transcribing, DictationController::Idle}));
        QCOMPARE(finished.size(), 1);
        const QRegularExpression described(
            QStringLiteral("^samples=(\\d+) peak=(\\d+) crossings=(\\d+) voiced=(\\d+) bytes=(\\d+)$"));
        const QRegularExpressionMatch m = described.match(finished.first());
        QVERIFY2(m.hasMatch(), qPrintable(finished.first()));
        const double samples = m.captured(1).toDouble();
        const int peak = m.captured(2).toInt();
        const double crossings = m.captured(3).toDouble();
        QVERIFY2(samples >= 16000 * 0.9, qPrintable(finished.first()));
        const double voiced = m.captured(4).toDouble();
        QCOMPARE(m.captured(5).toDouble(), 44 + 2 * samples);
        // The tone came through the microphone: loud, and still 440 Hz at 16 kHz.
        QVERIFY2(peak > 4000 && peak < 32767, qPrintable(finished.first()));
        // A loaded machine can starve the player: the sink then plays gaps of
        // silence, which carry no crossings. The pitch is measured over sound.
        QVERIFY2(voiced >= 16000 * 0.5, qPrintable(finished.first()));
        const double frequency = crossings / (voiced / 16000.0);
        QVERIFY2(frequency > 380 && frequency < 460, qPrintable(QString::number(frequency)));
        QVERIFY2(loudest > 0.3f, qPrintable(QString::number(loudest)));
    }
};

CORVALA_PULSE_TEST_MAIN(TestDictationPulseAudio)

#include "tst_dictation_pulseaudio.moc"
