// The editor window records through the real audio stack and plays the
// recording back: a private PulseAudio server whose default microphone hears
// what is played into its null sink, and whose sink monitor tells what the
// window plays.
#include "audio/audiolinks.h"
#include "audio/recordingcontroller.h"
#include "audio/wavheader.h"
#include "editing/editor.h"
#include "editorwindow/mainwindow.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/privatepulseserver.h"
#include "tests/support/testenvironment.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QtEndian>
#include <QtTest/QtTest>

#include <cmath>

using corvala::test::DialogAnswerer;

namespace {

// Level as a share of full scale (0 to 1) and pitch in Hz. A block without samples gives zeros for
// both, which reads the same as silence, so a caller waiting for quiet must also check that enough
// bytes have arrived.
struct Loudness
{
    double rms = 0.0;
    double frequency = 0.0;   // from rising zero crossings
};

// Mono signed 16-bit little-endian samples at `rate`.
Loudness measure(const QByteArray& pcm, int rate)
{
    // Two bytes per sample; an odd byte at the end is ignored.
    const qsizetype count = pcm.size() / 2;
    double sum = 0.0;
    int crossings = 0;
    qint16 previous = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qint16 v = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
        sum += double(v) * v;
        // A sine goes from negative to zero or above once per period, so this counts periods. A
        // run of zeros counts nothing and yields 0 Hz.
        if (i > 0 && previous < 0 && v >= 0)
            ++crossings;
        previous = v;
    }
    Loudness result;
    if (count > 0) {
        // Dividing by 32768 scales to full scale: a constant level of 16384 gives 0.5.
        result.rms = std::sqrt(sum / double(count)) / 32768.0;
        // Periods over seconds: 44 crossings in 4800 samples at 48000 Hz last 0.1 s and give 440
        // Hz.
        result.frequency = crossings / (double(count) / rate);
    }
    return result;
}

// The share of 50 ms windows of `pcm` that hold a loud 440 Hz tone. A loaded
// machine may drop a block here and there; the tone must fill most of it.
double toneShare(const QByteArray& pcm, int rate)
{
    // Dividing before doubling keeps the window on whole samples: at 44100 Hz it is 2205 samples,
    // 4410 bytes.
    const qsizetype window = qsizetype(rate / 20) * 2;
    int windows = 0;
    int tone = 0;
    // A last piece shorter than a window is left out, since its few periods would give a coarse
    // frequency.
    for (qsizetype at = 0; at + window <= pcm.size(); at += window) {
        const Loudness part = measure(pcm.mid(at, window), rate);
        ++windows;
        // One crossing more or less in 50 ms shifts the result by 20 Hz. A 440 Hz tone has 22
        // periods there, and the tolerance accepts 20 to 24 (400 to 480 Hz).
        if (part.rms > 0.05 && std::abs(part.frequency - 440.0) < 45.0)
            ++tone;
    }
    return windows ? double(tone) / windows : 0.0;
}

} // namespace

class TestMainWindowAudioPulse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Skipping in initTestCase makes Qt Test skip the test functions too, so a machine without
        // the server or the tools reports a skip and not a failure.
        if (!corvala::test::pulseServer().isRunning())
            QSKIP(qPrintable(QStringLiteral("no private PulseAudio server: %1")
                                 .arg(corvala::test::pulseServer().failure())));
        if (QStandardPaths::findExecutable(QStringLiteral("paplay")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
            QSKIP("paplay or parec is not installed (scripts/install-deps installs them)");
    }

    void recordsALabelAndPlaysItBack()
    {
        // Declared before the window and so destroyed after it: the document and its recording
        // folder exist for as long as the window does.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString document = corvala::test::writeTestFile(dir, QStringLiteral("note.txt"), "prima dopo");
        const QString tonePath = corvala::test::writeTestFile(dir, QStringLiteral("tone.wav"),
                                                              corvala::test::stereoToneWav(30.0, 440.0));

        MainWindow w(nullptr, true);
        const int index = w.addDocument(document, QStringLiteral("prima dopo"), false, TextEncoding::Utf8);
        auto* editor = dynamic_cast<Editor*>(w.findChild<QTabWidget*>()->widget(index));
        QVERIFY(editor);
        w.resize(900, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTextCursor cursor = editor->textCursor();
        // Position 5 is right after "prima", before the space. The label brings its own space in
        // front, and the existing one ends up behind it.
        cursor.setPosition(5);
        editor->setTextCursor(cursor);
        DialogAnswerer answerer;

        // The tone reaches the default microphone.
        QProcess player;
        player.start(QStringLiteral("paplay"),
                     {QStringLiteral("--device=corvala_sink"), QStringLiteral("--latency-msec=40"), tonePath});
        QVERIFY2(player.waitForStarted(5000), qPrintable(player.errorString()));

        QAction* record = w.findChild<QAction*>(QStringLiteral("recordAudioAction"));
        QVERIFY(record);
        // The action toggles: this trigger starts the recording and the next one ends it. The
        // state is read right after the call, with the status bar text as the failure message.
        record->trigger();
        QVERIFY2(record->isChecked(), qPrintable(w.statusBar()->currentMessage()));
        QCOMPARE(editor->toPlainText(), QStringLiteral("prima [Registrazione_1] dopo"));
        const QString wav = resolveAudioTarget(document, QStringLiteral("recording-id:1"));
        QCOMPARE(QFileInfo(wav).absolutePath(), dir.filePath(QStringLiteral("recording")));
        // A second and a half of sound at 44.1 kHz mono.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(wav).size() > 44 + 132300, 20000);
        record->trigger();
        QVERIFY(!record->isChecked());
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Registrazione audio salvata."));
        // The tone has to stop before the listener starts, because the sink's monitor would carry
        // it too and the wait for silence below could not succeed.
        player.kill();
        player.waitForFinished(2000);
        QCOMPARE(answerer.count(), 0);

        QFile file(wav);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const WavInfo info = parseWavHeader(bytes);
        QVERIFY(info.valid);
        QCOMPARE(info.channels, 1);
        // The size in the header must match the bytes behind the 44-byte header, which shows that
        // stopping completed the header.
        QCOMPARE(qsizetype(info.dataBytes), bytes.size() - 44);
        // At 44.1 kHz the wait above guarantees at least 30 windows, so more than 18 of them must
        // hold the tone.
        const double recordedTone = toneShare(bytes.mid(44), info.sampleRate);
        QVERIFY2(recordedTone > 0.6, qPrintable(QString::number(recordedTone)));

        // What the sink plays from now on.
        QProcess listener;
        listener.start(QStringLiteral("parec"),
                       {QStringLiteral("--device=corvala_sink.monitor"), QStringLiteral("--latency-msec=20"),
                        QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                        QStringLiteral("--rate=48000"), QStringLiteral("--raw")});
        QVERIFY2(listener.waitForStarted(5000), qPrintable(listener.errorString()));
        QByteArray heard;
        // Drains the process output into `heard` and measures its last 9600 bytes: 4800 mono
        // samples, 100 ms at 48 kHz. Until that much has arrived it returns the zero Loudness,
        // hence the extra size check in the wait for silence.
        const auto lastTenthOfASecond = [&] {
            heard += listener.readAllStandardOutput();
            return heard.size() >= 9600 ? measure(heard.right(9600), 48000) : Loudness();
        };
        // Silence while nothing plays.
        QTRY_VERIFY_WITH_TIMEOUT(lastTenthOfASecond().rms < 0.01 && heard.size() >= 9600, 15000);

        // A Ctrl-click on the label plays the recording...
        cursor.setPosition(10);
        // The label starts at position 6 and is 17 characters long, so position 10 lies inside it
        // and the cursor rectangle gives a point to click on.
        editor->setTextCursor(cursor);
        const QPoint onLabel = editor->cursorRect().center();
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::ControlModifier, onLabel);
        // In 100 ms one crossing is worth 10 Hz, so 41 to 47 crossings pass as the tone.
        const auto toneHeard = [&] {
            const Loudness now = lastTenthOfASecond();
            return now.rms > 0.02 && std::abs(now.frequency - 440.0) < 40.0;
        };
        // A dialog ends the wait early, so a playback error is reported with its own text and not
        // as a timeout.
        QTRY_VERIFY_WITH_TIMEOUT(toneHeard() || answerer.count() > 0, 15000);
        QVERIFY2(answerer.count() == 0, qPrintable(answerer.last().text));

        // ... and a second click pauses it.
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::ControlModifier, onLabel);
        QTRY_VERIFY_WITH_TIMEOUT(lastTenthOfASecond().rms < 0.01, 10000);
        // Playback must leave no message of its own: the bar is either empty or still shows the
        // one from saving.
        QVERIFY(w.statusBar()->currentMessage().isEmpty()
                || w.statusBar()->currentMessage() == QStringLiteral("Registrazione audio salvata."));
        w.stopAudio();
        listener.kill();
        listener.waitForFinished(2000);
    }
};

CORVALA_PULSE_TEST_MAIN(TestMainWindowAudioPulse)

#include "tst_audio_pulseaudio.moc"
