// A recording through the real audio path: a private PulseAudio server whose
// default source hears what is played into its null sink. The window records
// a label into a saved page document while a tone plays; the document is
// saved, opened again in a new window and the label played back, which the
// sink's monitor hears.

#include "audio/recordingcontroller.h"
#include "audio/wavheader.h"
#include "suite/suitewindow.h"
#include "tests/suite/suitewindowtest.h"
#include "tests/support/privatepulseserver.h"
#include "tests/support/testenvironment.h"

#include <QAudioDevice>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest/QtTest>

using namespace corvala::test;

namespace {

// Listens to a device of the private server as raw 44.1 kHz mono 16-bit.
class Listener
{
public:
    explicit Listener(const QString& device)
    {
        process.start(QStringLiteral("parec"),
                      {QStringLiteral("--device=") + device, QStringLiteral("--latency-msec=20"),
                       QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"), QStringLiteral("--rate=44100"),
                       QStringLiteral("--raw")});
        process.waitForStarted(5000);
    }
    ~Listener()
    {
        process.kill();
        process.waitForFinished(2000);
    }
    // The loudness of the last fifth of a second heard so far.
    double recentLevel()
    {
        heard += process.readAll();
        return pcmLevel(heard.right(44100 / 5 * 2));
    }

private:
    QProcess process;
    QByteArray heard;
};

} // namespace

class TestSuiteAudioPulseAudio : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("paplay")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
            QSKIP("paplay or parec is not installed (scripts/install-deps installs them)");
        if (!pulseServer().isRunning())
            QSKIP(qPrintable(QStringLiteral("no private PulseAudio server: %1").arg(pulseServer().failure())));
    }

    void recordsALabelAndPlaysItBack()
    {
        QTRY_VERIFY_WITH_TIMEOUT(
            QMediaDevices::defaultAudioInput().id().contains("corvala_mic"), 5000);
        QTemporaryDir dir;
        const QString document = writeTestFile(dir, QStringLiteral("intervista.cvl"), "<p>Domanda</p>");
        const QString tone = writeTestFile(dir, QStringLiteral("tono.wav"), stereoToneWav(30.0, 1000.0));
        const QString sink = QStringLiteral("corvala_sink");   // the private server's null sink

        QProcess player;
        player.start(QStringLiteral("paplay"), {QStringLiteral("--device=") + sink, QStringLiteral("--latency-msec=20"), tone});
        QVERIFY(player.waitForStarted(5000));
        {
            // The source delivers the tone before the recording starts.
            Listener microphone(QStringLiteral("corvala_mic"));
            QTRY_VERIFY_WITH_TIMEOUT(microphone.recentLevel() > 0.1, 10000);
        }

        QString wav;
        {
            SuiteWindow window(SuiteMode::Zuzadivovero);
            QVERIFY(window.openFile(document));
            QTextEdit* editor = window.textEditor();
            editor->moveCursor(QTextCursor::End);
            actionOf(window, "impRecordAudioAction")->trigger();
            QCOMPARE(editor->toPlainText(), QStringLiteral("Domanda [Registrazione_1]"));
            const QString folder = dir.filePath(QStringLiteral("recording"));
            QTRY_VERIFY_WITH_TIMEOUT(QDir(folder).entryList({QStringLiteral("*.wav")}).size() == 1, 5000);
            wav = folder + QLatin1Char('/') + QDir(folder).entryList({QStringLiteral("*.wav")}).first();
            // A second of sound reaches the file.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(wav).size() > 44 + 88200, 15000);
            actionOf(window, "impStopAudioAction")->trigger();
            QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Registrazione audio salvata."));
            QVERIFY(window.save(tabsOf(window)->currentIndex(), false));
        }
        player.kill();
        player.waitForFinished(2000);

        QFile file(wav);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const WavInfo info = parseWavHeader(bytes);
        QVERIFY(info.valid);
        QVERIFY2(pcmLevel(bytes.right(info.byteRate / 2)) > 0.1, "the recording does not hold the tone");

        // Opened again, the label plays its recording into the sink.
        SuiteWindow window(SuiteMode::Zuzadivovero);
        QVERIFY(window.openFile(document));
        QTextEdit* editor = window.textEditor();
        QVERIFY(editor->toPlainText().contains(QLatin1String("[Registrazione_1]")));
        editor->moveCursor(QTextCursor::End);
        QCOMPARE(window.audioPathNearCursor(editor), wav);
        {
            Listener speaker(sink + QStringLiteral(".monitor"));
            QTRY_VERIFY_WITH_TIMEOUT(speaker.recentLevel() < 0.01, 5000);   // the tone player is gone
            actionOf(window, "impPlayPauseAudioAction")->trigger();
            QVERIFY(window.statusBar()->currentMessage().isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(speaker.recentLevel() > 0.05, 10000);
            actionOf(window, "impPlayPauseAudioAction")->trigger();   // pause
            QTRY_VERIFY_WITH_TIMEOUT(speaker.recentLevel() < 0.01, 5000);
        }
    }
};

CORVALA_PULSE_TEST_MAIN(TestSuiteAudioPulseAudio)
#include "tst_suiteaudio_pulseaudio.moc"
