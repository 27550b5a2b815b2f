/*
 * Drives the dictation controller with a fake microphone and, in all but two tests, a scripted
 * back end. Bytes given to mic().deliver() pass through the controller's conversion to 16 kHz mono
 * and end in FakeBackendState, which the test shares with the back end; the answers travel back
 * through the callbacks stored there. makeController() turns the controller's callbacks into an
 * ordered list of strings that the tests compare. Formats, back end scripts and time limits have
 * to be set before the run they apply to, and queued audio is handled only when the event loop
 * runs.
 */
#include "audio/dictationcontroller.h"
#include "audio/recordingcontroller.h"
#include "audio/speechbackend_whisper.h"
#include "tests/support/fakeaudioinput.h"
#include "tests/support/testenvironment.h"

#include <QFile>
#include <QThread>
#include <QTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>

using namespace corvala::test;

// Lets the enum be the type of a test data column in resampling_data(). The macro has to stand at
// global scope, outside the namespace below.
Q_DECLARE_METATYPE(QAudioFormat::SampleFormat)

namespace {

// A scripted back end; the test keeps a handle on its state.
struct FakeBackendState
{
    bool readyOnStart = true;          // onReady from start(), as whisper does
    QString errorOnStart;              // onError from start() instead
    bool finalOnEmptyFinish = true;    // onFinal("") from finish() without audio
    int starts = 0;
    int finishes = 0;
    int cancels = 0;
    // Goes up when audio arrives after finish() and stays up.
    bool appendedAfterFinish = false;
    QByteArray audio;
    QList<int> blockSizes;
    SpeechCallbacks callbacks;

    // Reads whole little-endian pairs; a single byte left at the end is ignored.
    QList<qint16> samples() const
    {
        QList<qint16> out;
        for (qsizetype i = 0; i + 1 < audio.size(); i += 2)
            out.append(qFromLittleEndian<qint16>(audio.constData() + i));
        return out;
    }
    // The back end's answers, delivered as a real one would.
    void sendFinal(const QString& text) { const auto f = callbacks.onFinal; if (f) f(text); }
    // The callback is copied before the call because handling it can make the controller call
    // cancel(), which clears callbacks and would destroy the function while it runs. After a
    // cancel() the member is empty and nothing is delivered.
    void sendError(const QString& message) { const auto f = callbacks.onError; if (f) f(message); }
    void sendReady() { const auto f = callbacks.onReady; if (f) f(); }
};

// Keeps no data of its own: the controller owns this object, while the test reads and scripts the
// shared state from outside, also between two runs of the same controller.
class FakeBackend final : public SpeechBackend
{
public:
    explicit FakeBackend(std::shared_ptr<FakeBackendState> state) : s(std::move(state)) {}
    void start(SpeechCallbacks callbacks) override
    {
        ++s->starts;
        // The callbacks are stored before any answer is sent, since the answer comes from inside
        // start(). The controller therefore has to cope with onReady or onError before its own
        // call to start() has returned.
        s->callbacks = std::move(callbacks);
        s->audio.clear();
        // An error text wins over readyOnStart. With neither set, the run stays in Starting until
        // the test calls sendReady() or sendError().
        if (!s->errorOnStart.isEmpty())
            s->sendError(s->errorOnStart);
        else if (s->readyOnStart)
            s->sendReady();
    }
    void appendAudio(const QByteArray& pcm) override
    {
        // finishes is not reset by start(), so the flag only tells something about the first run
        // on a given state.
        if (s->finishes > 0)
            s->appendedAfterFinish = true;
        s->audio.append(pcm);
        s->blockSizes.append(int(pcm.size()));
    }
    void finish() override
    {
        ++s->finishes;
        // With audio present nothing is answered here, and the test decides when to call
        // sendFinal(). Without audio the callbacks are taken out first: the run can then answer
        // only once, and a new run begun from inside onFinal keeps the callbacks it has just
        // stored.
        if (s->audio.isEmpty() && s->finalOnEmptyFinish) {
            const SpeechCallbacks run = std::exchange(s->callbacks, {});
            if (run.onFinal)
                run.onFinal(QString());
        }
    }
    void cancel() override
    {
        ++s->cancels;
        s->callbacks = {};
        s->audio.clear();
    }

private:
    std::shared_ptr<FakeBackendState> s;
};

// Values are narrowed to 16 bits, so they must lie in -32768 to 32767. 1000 becomes the bytes E8
// 03.
QByteArray int16Bytes(const QList<int>& values)
{
    QByteArray bytes(values.size() * 2, Qt::Uninitialized);
    for (int i = 0; i < values.size(); ++i)
        qToLittleEndian(qint16(values[i]), bytes.data() + 2 * i);
    return bytes;
}

// Copies the floats in the byte order of the host, unlike int16Bytes(), which fixes little-endian.
QByteArray floatBytes(const QList<float>& values)
{
    QByteArray bytes(values.size() * 4, Qt::Uninitialized);
    std::memcpy(bytes.data(), values.constData(), size_t(bytes.size()));
    return bytes;
}

QByteArray uint8Bytes(const QList<int>& values)
{
    QByteArray bytes;
    for (int v : values)
        bytes.append(char(uchar(v)));
    return bytes;
}

// Compared in full by watchdog(), so a change of wording in the controller has to be made here
// too.
const QString noAudioMessage = QStringLiteral(
    "Il microfono non sta inviando audio. Controlla i permessi del microfono e il dispositivo di ingresso nelle "
    "impostazioni di sistema.");

} // namespace

// QTest runs every slot and data row on this one object, so init() and cleanup() have to renew
// whatever a test leaves in the members. Comparing the whole events list also catches a callback
// that is superfluous or out of order.
class TestDictationController : public QObject
{
    Q_OBJECT

private:
    // Has to outlive the controller, which may still hold a port of this microphone. cleanup()
    // resets them in that order, and the order of declaration gives the same on destruction.
    std::unique_ptr<FakeMicrophoneScope> scope;
    std::shared_ptr<FakeBackendState> fake;
    std::unique_ptr<DictationController> controller;
    QStringList events;      // "state:N", "levels:24", "transcript:…", "finished:…", "error:…"
    // Level callbacks are counted here and add nothing to events, so their number does not disturb
    // the expected lists.
    int levelCalls = 0;
    // The hooks run inside the controller's callback, which lets a test call back into the
    // controller while it is still busy with the report.
    std::function<void(DictationController::State)> onStateHook;
    std::function<void(const QString&)> onFinishedHook;
    std::function<void()> onLevelsHook;

    FakeMicrophone& mic() { return scope->mic(); }

    void makeController(bool realBackend = false)
    {
        // A fresh state for each controller, so counters start at zero. With realBackend it is
        // created as well but connected to nothing, and samples() stays empty.
        fake = std::make_shared<FakeBackendState>();
        controller = realBackend ? std::make_unique<DictationController>(nullptr)
                                 : std::make_unique<DictationController>(nullptr, std::make_unique<FakeBackend>(fake));
        // The positions mean state, levels, partial text, final text and error. The state and
        // final text handlers record their event before they run the hook, so events caused by the
        // hook come after the one that triggered it.
        controller->setCallbacks(
            [this](DictationController::State s) {
                // The number is the enum value: 0 Idle, 1 Starting, 2 Listening, 3 Transcribing.
                // Reordering the enum would break the expected lists.
                events.append(QStringLiteral("state:%1").arg(int(s)));
                if (onStateHook)
                    onStateHook(s);
            },
            [this](const QList<float>& levels) {
                ++levelCalls;
                // A failure here returns from the lambda only: the test is marked as failed, but
                // the controller carries on.
                QCOMPARE(levels.size(), 24);
                if (onLevelsHook)
                    onLevelsHook();
            },
            [this](const QString& text) { events.append(QStringLiteral("transcript:") + text); },
            [this](const QString& text) {
                events.append(QStringLiteral("finished:") + text);
                if (onFinishedHook)
                    onFinishedHook(text);
            },
            [this](const QString& message) { events.append(QStringLiteral("error:") + message); });
    }

    // Offers one format and nothing else. Unless it is 16 kHz mono Int16, the supported list stays
    // empty and the controller has to take the preferred format and convert. Float, stereo, 48000
    // is such a case. Call it before the capture starts.
    void useOnlyFormat(QAudioFormat::SampleFormat sampleFormat, int channels, int rate)
    {
        mic().supported.clear();
        mic().preferred = audioFormat(sampleFormat, channels, rate);
        if (sampleFormat == QAudioFormat::Int16 && channels == 1 && rate == 16000)
            mic().supported.append(mic().preferred);
    }

    // Needs makeController() first and a back end that reports ready from start(). A failed check
    // leaves this helper but not the calling test, which goes on with its next line.
    void startListening()
    {
        controller->toggle();
        QCOMPARE(controller->currentState(), DictationController::Listening);
        QVERIFY(mic().running);
    }

    // Blocks may cut through a sample or a frame, and the last may be shorter: 12 bytes in blocks
    // of 5 arrive as 5, 5 and 2. blockSize must be positive, or the loop does not end.
    void deliverInBlocks(const QByteArray& bytes, int blockSize)
    {
        for (qsizetype at = 0; at < bytes.size(); at += blockSize)
            QVERIFY(mic().deliver(bytes.mid(at, blockSize)) >= 0);
        // Delivery only queues the audio; the controller handles it here, after all the blocks are
        // in.
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void init()
    {
        clearSettings();
        scope = std::make_unique<FakeMicrophoneScope>();
        events.clear();
        levelCalls = 0;
        // A hook left over from the previous test would call into this test's controller, and
        // could refer to a local that is gone.
        onStateHook = {};
        onFinishedHook = {};
        onLevelsHook = {};
    }

    void cleanup()
    {
        controller.reset();
        scope.reset();
        qunsetenv("CORVALA_WHISPER_CLI");
        qunsetenv("CORVALA_WHISPER_MODEL");
        qunsetenv("FAKE_WHISPER_MODE");
        qunsetenv("FAKE_WHISPER_LOG");
    }

    void resampling_data()
    {
        QTest::addColumn<QAudioFormat::SampleFormat>("sampleFormat");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("blockSize");
        QTest::addColumn<QList<int>>("expected");

        const QList<int> int16In{0, 32767, -32768, 16384, -1, 1000};
        // Samples are scaled by 32767 / 32768 and rounded, halves away from zero: 32767 gives
        // 32766.00003 and so 32766, -32768 gives -32767, and 16384 gives 16383.5 and so 16384.
        const QList<int> int16Out{0, 32766, -32767, 16384, -1, 1000};
        QTest::newRow("16 kHz mono Int16, one per frame") << QAudioFormat::Int16 << 1 << 16000
                                                          << int16Bytes(int16In) << 12 << int16Out;
        // A block of 3 bytes holds one and a half samples, so the odd byte must be kept and joined
        // to the next block.
        QTest::newRow("16 kHz mono Int16, odd blocks") << QAudioFormat::Int16 << 1 << 16000
                                                       << int16Bytes(int16In) << 3 << int16Out;
        QTest::newRow("8 kHz mono Int16, each twice") << QAudioFormat::Int16 << 1 << 8000
                                                      << int16Bytes({100, -200, 300}) << 6
                                                      << QList<int>{100, 100, -200, -200, 300, 300};
        // Frames 3, 6 and 9 are taken: the mean of their channels.
        const QByteArray stereo = floatBytes({0.9f, 0.9f, 0.5f, 0.5f, -0.2f, -0.4f,
                                              0.1f, 0.1f, 0.2f, 0.2f, 2.0f, 3.0f,
                                              0.3f, 0.3f, 0.4f, 0.4f, 0.25f, 0.75f});
        // Frame 3 is (-0.2 - 0.4) / 2 = -0.3, times 32767 is -9830. Frame 6 is 2.5, clamped to 1,
        // hence 32767. Frame 9 is 0.5, hence 16384. The block of 72 bytes is all 9 frames of 8
        // bytes.
        QTest::newRow("48 kHz stereo Float, every third frame") << QAudioFormat::Float << 2 << 48000 << stereo << 72
                                                                << QList<int>{-9830, 32767, 16384};
        // A frame has 8 bytes, so no block of 5 holds a whole one, and the result must still equal
        // the row above.
        QTest::newRow("48 kHz stereo Float, partial frames") << QAudioFormat::Float << 2 << 48000 << stereo << 5
                                                             << QList<int>{-9830, 32767, 16384};
        // Frame 7 yields nothing: the third sample would need frame 9.
        QTest::newRow("48 kHz mono Int16") << QAudioFormat::Int16 << 1 << 48000
                                           << int16Bytes({1, 2, 3, 4, 5, 6, 7}) << 14 << QList<int>{3, 6};
        // (b - 128) / 128, mean over the channels, clamped to [-1, 1].
        QTest::newRow("16 kHz stereo UInt8") << QAudioFormat::UInt8 << 2 << 16000
                                             << uint8Bytes({128, 128, 255, 1, 192, 192, 0, 0, 0, 255}) << 1
                                             << QList<int>{0, 0, 16384, -32767, -128};
        // 64 gives (64 - 128) / 128 = -0.5 and so -16384; 160 gives 0.25 and so 8192. Each appears
        // twice because the rate doubles.
        QTest::newRow("8 kHz mono UInt8") << QAudioFormat::UInt8 << 1 << 8000 << uint8Bytes({64, 160}) << 1
                                          << QList<int>{-16384, -16384, 8192, 8192};

        // 44.1 kHz: frame f (1-based) yields a sample when floor(f * 160 / 441)
        // grows; with fewer than 441 frames no step lands on a whole number.
        QList<int> ramp;
        QList<int> taken;
        // Both channels get the same value, so their mean leaves it unchanged.
        QList<float> rampFloat;
        for (int f = 1; f <= 440; ++f) {
            ramp.append(f * 8);
            rampFloat.append(float(f) / 512.0f);
            rampFloat.append(float(f) / 512.0f);
            // Integer division on purpose: f = 3 gives 480 / 441 = 1 where f = 2 gave 0, so frame
            // 3 is taken. The next ones are 6, 9, 12 and 14; 440 frames yield 159 samples in all.
            if ((f * 160) / 441 > ((f - 1) * 160) / 441)
                taken.append(f);
        }
        // Calculated in float with the same scaling and rounding as the other rows: frame 3 holds
        // 24, which becomes 23.9993 and rounds to 24.
        QList<int> rampOut;
        for (int f : taken)
            rampOut.append(int(lroundf(32767.0f * (float(f * 8) * 3.0517578e-05f))));
        QTest::newRow("44.1 kHz mono Int16, blocks of 7 bytes") << QAudioFormat::Int16 << 1 << 44100
                                                                << int16Bytes(ramp) << 7 << rampOut;
        QList<int> rampFloatOut;
        for (int f : taken)
            rampFloatOut.append(int(lroundf(32767.0f * (float(f) / 512.0f))));
        // 100 bytes are twelve and a half frames, so every other block boundary falls between the
        // left and right value of a frame.
        QTest::newRow("44.1 kHz stereo Float, blocks of 100 bytes") << QAudioFormat::Float << 2 << 44100
                                                                    << floatBytes(rampFloat) << 100 << rampFloatOut;
    }
    void resampling()
    {
        QFETCH(QAudioFormat::SampleFormat, sampleFormat);
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(QByteArray, input);
        QFETCH(int, blockSize);
        QFETCH(QList<int>, expected);

        useOnlyFormat(sampleFormat, channels, rate);
        makeController();
        startListening();
        QCOMPARE(mic().format, audioFormat(sampleFormat, channels, rate));
        // The duration is in microseconds. For 16 kHz mono Int16 this comes to 16000 bytes.
        QCOMPARE(mic().bufferBytes, mic().format.bytesForDuration(500000));   // half a second
        deliverInBlocks(input, blockSize);

        QList<int> got;
        for (qint16 v : fake->samples())
            got.append(v);
        QCOMPARE(got, expected);
        QCOMPARE(controller->currentState(), DictationController::Listening);
        QVERIFY(!events.join(QLatin1Char(',')).contains(QLatin1String("error")));
    }

    void blocksFromTheAudioThreadArriveInOrder()
    {
        makeController();
        startListening();
        // 4000 samples counting up, written by another thread in odd-sized blocks.
        QList<int> ramp;
        // Values this small survive the scaling unchanged: 2000 becomes 1999.94 and rounds back to
        // 2000. The output can thus be compared with the input directly.
        for (int i = 0; i < 4000; ++i)
            ramp.append(i - 2000);
        const QByteArray bytes = int16Bytes(ramp);
        std::thread writer([&] {
            for (qsizetype at = 0; at < bytes.size(); at += 333)
                mic().deliver(bytes.mid(at, 333));
        });
        // Joined before the event loop runs, so all 8000 bytes, 24 blocks of 333 and one of 8,
        // have to be kept until the controller's thread gets to them.
        writer.join();
        QCOMPARE(fake->samples().size(), 0);   // nothing is handled on the writer's thread
        QTRY_COMPARE(fake->samples().size(), 4000);
        QList<int> got;
        for (qint16 v : fake->samples())
            got.append(v);
        QCOMPARE(got, ramp);
    }

    void levelsEvery512Samples()
    {
        useOnlyFormat(QAudioFormat::Int16, 1, 8000);   // every frame counts twice
        makeController();
        startListening();
        // A tone on band 12's bin at 16 kHz: 80 * 93.75^(12/23) Hz.
        const double f = 80.0 * std::pow(93.75, 12.0 / 23.0);
        // Rounded to a whole bin so that a window of 512 samples holds whole periods and the
        // energy gathers in one place: f is about 855 Hz, which is 27.36 bins, so bin 27 at 843.75
        // Hz is used.
        const double bin = std::round(f * 512 / 16000);
        QList<int> tone;
        // Input sample i becomes output samples 2i and 2i + 1, hence the factor 2 in the phase.
        // The 255 values make 510 output samples, two short of a window.
        for (int i = 0; i < 255; ++i)
            tone.append(int(std::lround(20000.0 * std::sin(6.283185307179586 * bin * 2 * i / 512.0))));
        QList<float> last;
        // Replaces the callbacks set by makeController(). The empty ones must be tolerated by the
        // controller, and events stays empty from here on.
        controller->setCallbacks(
            {}, [&](const QList<float>& levels) { ++levelCalls; last = levels; }, {}, {}, {});
        deliverInBlocks(int16Bytes(tone), 100);   // 510 output samples
        QCOMPARE(levelCalls, 0);
        deliverInBlocks(int16Bytes({0}), 2);       // 512
        QCOMPARE(levelCalls, 1);
        QCOMPARE(last.size(), 24);
        const auto loudest = std::max_element(last.cbegin(), last.cend()) - last.cbegin();
        // One band of tolerance, since the tone was moved to the nearest bin and need not sit at
        // the centre of band 12.
        QVERIFY2(qAbs(loudest - 12) <= 1, qPrintable(QString::number(loudest)));
        deliverInBlocks(int16Bytes(tone.mid(0, 255)), 510);   // 1022
        QCOMPARE(levelCalls, 1);
        deliverInBlocks(int16Bytes({0}), 2);                   // 1024
        QCOMPARE(levelCalls, 2);
    }

    void successfulRun()
    {
        makeController();
        controller->toggle();
        // Both states are reported within the call because the fake back end answers ready from
        // inside start().
        QCOMPARE(events, (QStringList{"state:1", "state:2"}));   // before toggle() returns
        QCOMPARE(fake->starts, 1);
        deliverInBlocks(int16Bytes({1, 2, 3}), 6);
        fake->callbacks.onPartial(QStringLiteral("provvisorio"));
        controller->toggle();
        // The microphone closes when listening stops and does not wait for the text.
        QVERIFY(!mic().running);
        QCOMPARE(fake->finishes, 1);
        QCOMPARE(controller->currentState(), DictationController::Transcribing);
        controller->toggle();   // ignored while transcribing
        controller->stop();
        QCOMPARE(fake->finishes, 1);
        fake->sendFinal(QStringLiteral("ciao mondo"));
        QCOMPARE(events, (QStringList{"state:1", "state:2", "transcript:provvisorio", "state:3", "state:0",
                                      "finished:ciao mondo"}));
        // A run that ends with a final text must not be cancelled as well.
        QCOMPARE(fake->cancels, 0);
    }

    void stopWithoutAudioFinishesAtOnce()
    {
        makeController();
        startListening();
        // The fake answers an empty finish() at once, so Transcribing, Idle and the empty text are
        // all reported before stop() returns.
        controller->stop();
        QCOMPARE(events, (QStringList{"state:1", "state:2", "state:3", "state:0", "finished:"}));
    }

    void toggleWhileStartingCancels()
    {
        makeController();
        fake->readyOnStart = false;
        controller->toggle();
        QCOMPARE(controller->currentState(), DictationController::Starting);
        // A copy is needed because cancel() empties the callbacks in the state, and the late
        // answers below have to go through the old ones.
        const SpeechCallbacks stale = fake->callbacks;
        controller->toggle();
        QCOMPARE(events, (QStringList{"state:1", "state:0"}));
        QCOMPARE(fake->cancels, 1);
        // A late answer of the abandoned run changes nothing.
        stale.onReady();
        stale.onFinal(QStringLiteral("tardi"));
        stale.onError(QStringLiteral("tardi"));
        QCOMPARE(events, (QStringList{"state:1", "state:0"}));
        // The capture waits for onReady, so a run abandoned before that has not opened the
        // microphone.
        QCOMPARE(mic().startCount, 0);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QStringList>("expected");
        const QString gone = QStringLiteral("error:Il microfono non è più disponibile.");
        // Without a device the controller does not even enter Starting, so no state is reported.
        QTest::newRow("no microphone") << "no microphone"
                                       << QStringList{"error:Nessun microfono disponibile."};
        QTest::newRow("microphone vanished before capture") << "vanished" << QStringList{"state:1", "state:0", gone};
        QTest::newRow("invalid capture format") << "invalid format"
                                                << QStringList{"state:1", "state:0", "error:Formato audio del microfono non valido."};
        QTest::newRow("microphone fails to start") << "start fails"
                                                   << QStringList{"state:1", "state:0", "error:Impossibile avviare il microfono."};
        QTest::newRow("back end fails to start") << "backend start"
                                                 << QStringList{"state:1", "state:0", "error:whisper-cli non è installato o non è nel PATH."};
        // The format is refused when the first audio is handled, not when the capture starts,
        // which is why Listening is reported first.
        QTest::newRow("unsupported sample format") << "unsupported"
                                                   << QStringList{"state:1", "state:2", "state:0", "error:Formato audio del microfono non supportato."};
        QTest::newRow("microphone breaks down") << "breakdown"
                                                << QStringList{"state:1", "state:2", "state:0", "error:Il microfono si è interrotto."};
        QTest::newRow("back end error while listening") << "backend listening"
                                                        << QStringList{"state:1", "state:2", "state:0", "error:guasto"};
        QTest::newRow("back end error while transcribing") << "backend transcribing"
                                                           << QStringList{"state:1", "state:2", "state:3", "state:0", "error:guasto"};
    }
    void failures()
    {
        QFETCH(QString, situation);
        QFETCH(QStringList, expected);
        makeController();
        if (situation == QLatin1String("no microphone"))
            mic().present = false;
        // Holds the run in Starting so that the microphone can be removed between toggle() and
        // onReady.
        if (situation == QLatin1String("vanished"))
            fake->readyOnStart = false;
        if (situation == QLatin1String("invalid format"))
            useOnlyFormat(QAudioFormat::Int16, 1, 0);
        // Like the other settings in this group, it must be in place before toggle(), as the
        // failure happens inside that call.
        if (situation == QLatin1String("start fails"))
            mic().failOnStart = true;
        if (situation == QLatin1String("backend start"))
            fake->errorOnStart = QStringLiteral("whisper-cli non è installato o non è nel PATH.");
        if (situation == QLatin1String("unsupported"))
            useOnlyFormat(QAudioFormat::Int32, 1, 16000);

        controller->toggle();
        if (situation == QLatin1String("vanished")) {
            mic().present = false;
            fake->sendReady();
        } else if (situation == QLatin1String("unsupported")) {
            deliverInBlocks(QByteArray(8, '\0'), 8);
        } else if (situation == QLatin1String("breakdown")) {
            mic().breakDown();
            // A breakdown is not expected to be handled within breakDown() itself, so the event
            // loop runs until the list has its full length.
            QTRY_VERIFY(events.size() == expected.size());
        } else if (situation == QLatin1String("backend listening")) {
            fake->sendError(QStringLiteral("guasto"));
        } else if (situation == QLatin1String("backend transcribing")) {
            // Audio is needed here: with none, finish() would answer with an empty text and the
            // run would be over before the error could arrive.
            deliverInBlocks(int16Bytes({5, 6}), 4);
            controller->stop();
            fake->sendError(QStringLiteral("guasto"));
        }

        QCOMPARE(events, expected);
        QCOMPARE(controller->currentState(), DictationController::Idle);
        QVERIFY(!mic().running);
        if (situation != QLatin1String("no microphone"))
            QVERIFY(fake->cancels >= 1);
        // The controller is ready for a new run.
        mic() = FakeMicrophone();
        mic().supported.append(audioFormat(QAudioFormat::Int16, 1, 16000));
        // The controller still holds the same fake back end, so its script is put right in place,
        // without building a new controller.
        fake->readyOnStart = true;
        fake->errorOnStart.clear();
        events.clear();
        controller->toggle();
        QCOMPARE(events, (QStringList{"state:1", "state:2"}));
    }

    void watchdog_data()
    {
        QTest::addColumn<QByteArray>("delivered");
        QTest::addColumn<bool>("stops");
        QTest::newRow("nothing delivered") << QByteArray() << true;
        QTest::newRow("one frame") << QByteArray(2, '\x10') << false;
        // Half a sample gives the back end nothing, yet it proves that the device is sending: what
        // counts is the arrival of bytes, not of finished samples.
        QTest::newRow("one byte, not yet a frame") << QByteArray(1, '\x10') << false;
    }
    void watchdog()
    {
        QFETCH(QByteArray, delivered);
        QFETCH(bool, stops);
        makeController();
        // Short, to keep the test quick, and set before the run starts the timer. The rows with
        // data must be delivered within these 60 ms.
        controller->watchdogInterval = 60;
        startListening();
        if (!delivered.isEmpty())
            deliverInBlocks(delivered, int(delivered.size()));
        if (stops) {
            QTRY_COMPARE(controller->currentState(), DictationController::Idle);
            QCOMPARE(events, (QStringList{"state:1", "state:2", "state:0", "error:" + noAudioMessage}));
            QCOMPARE(fake->cancels, 1);
            QVERIFY(!mic().running);
        } else {
            // Lets the interval run out with audio already received, which must leave the run
            // listening.
            waitPast(controller->watchdogInterval);
            QCOMPARE(controller->currentState(), DictationController::Listening);
            QCOMPARE(events, (QStringList{"state:1", "state:2"}));
        }
    }

    void watchdogOfAnEarlierRunIsInert()
    {
        makeController();
        controller->watchdogInterval = 150;
        startListening();
        controller->stop();                 // ends at once (no audio)
        // Long enough that the second run's own watchdog cannot end it. The second run is silent
        // on purpose: a timer surviving from the first would find no audio and stop it.
        controller->watchdogInterval = 60000;
        events.clear();
        startListening();                   // second run, silent
        waitPast(150);                      // the first run's watchdog has fired
        QCOMPARE(controller->currentState(), DictationController::Listening);
        QCOMPARE(events, (QStringList{"state:1", "state:2"}));
    }

    void timeOutOfAnEarlierRunIsInert()
    {
        makeController();
        controller->transcriptionTimeout = 150;
        startListening();
        // Audio keeps finish() from answering at once, so the run really is in Transcribing with
        // its time-out pending.
        deliverInBlocks(int16Bytes({1, 2}), 4);
        controller->stop();
        fake->sendFinal(QStringLiteral("primo"));   // run 1 ends before its time-out

        // The second run's own limit is out of reach here, so only a timer left from the first run
        // could end it during the wait.
        controller->transcriptionTimeout = 60000;
        startListening();
        deliverInBlocks(int16Bytes({3, 4}), 4);
        controller->stop();                         // run 2 transcribing
        waitPast(150);                              // run 1's time-out has fired
        QCOMPARE(controller->currentState(), DictationController::Transcribing);
        QCOMPARE(fake->cancels, 0);

        // Run 3: its own time-out ends it.
        fake->sendFinal(QStringLiteral("secondo"));
        controller->transcriptionTimeout = 50;
        startListening();
        deliverInBlocks(int16Bytes({5}), 2);
        controller->stop();
        // Drops the states up to Transcribing, so that the list below shows just how the time-out
        // ends the run.
        events.clear();
        QTRY_COMPARE(controller->currentState(), DictationController::Idle);
        QCOMPARE(events, (QStringList{"state:0", "error:La trascrizione ha impiegato troppo tempo."}));
        // The count covers all three runs, so it also shows that the first two ended without a
        // cancel.
        QCOMPARE(fake->cancels, 1);
    }

    void callbacksMayToggle_data()
    {
        QTest::addColumn<QString>("from");
        QTest::newRow("onFinished starts the next run") << "finished";
        QTest::newRow("onLevels stops mid-block") << "levels";
        QTest::newRow("onState(Starting) stops") << "starting";
        QTest::newRow("onState(Listening) stops") << "listening";
    }
    void callbacksMayToggle()
    {
        QFETCH(QString, from);
        makeController();
        if (from == QLatin1String("finished")) {
            onFinishedHook = [this](const QString&) { controller->toggle(); };
            startListening();
            deliverInBlocks(int16Bytes({7}), 2);
            controller->stop();
            fake->sendFinal(QStringLiteral("uno"));
            // The second run's states follow "finished:uno" and appear before sendFinal() returns:
            // the controller must already be idle when it reports the text.
            QCOMPARE(events, (QStringList{"state:1", "state:2", "state:3", "state:0", "finished:uno", "state:1", "state:2"}));
            QVERIFY(mic().running);
            onFinishedHook = {};
            deliverInBlocks(int16Bytes({9}), 2);
            // start() emptied the stored audio, so the 7 of the first run is gone.
            QCOMPARE(fake->samples(), QList<qint16>{9});
        } else if (from == QLatin1String("levels")) {
            onLevelsHook = [this] { controller->toggle(); };
            // The stop comes from inside the level callback, perhaps before any of the block has
            // reached the back end. An empty finish() would then answer at once and the state
            // would be Idle, not Transcribing.
            fake->finalOnEmptyFinish = false;
            startListening();
            // 600 samples in one block: the 512th completes the level window and triggers the
            // stop, and the remaining 88 must not reach the back end after finish().
            deliverInBlocks(QByteArray(2 * 600, '\x01'), 1200);
            QCOMPARE(levelCalls, 1);
            QCOMPARE(controller->currentState(), DictationController::Transcribing);
            QCOMPARE(fake->finishes, 1);
            QVERIFY(!mic().running);
            QVERIFY(!fake->appendedAfterFinish);
        } else {
            // Stopping from Starting abandons the run, with no final text. Stopping from Listening
            // ends it normally, and as there is no audio it finishes with an empty one.
            const auto when = from == QLatin1String("starting") ? DictationController::Starting
                                                                : DictationController::Listening;
            onStateHook = [this, when](DictationController::State s) {
                if (s == when)
                    controller->stop();
            };
            controller->toggle();
            if (when == DictationController::Starting) {
                QCOMPARE(events, (QStringList{"state:1", "state:0"}));
                QCOMPARE(fake->starts, 0);   // the abandoned run never reached the back end
            } else {
                QCOMPARE(events, (QStringList{"state:1", "state:2", "state:3", "state:0", "finished:"}));
            }
            QCOMPARE(controller->currentState(), DictationController::Idle);
            QVERIFY(!mic().running);
            // Gives queued work a chance to run; the count afterwards shows that nothing is
            // reported late.
            QTest::qWait(20);
            QCOMPARE(events.size(), when == DictationController::Starting ? 2 : 5);
        }
    }

    void destroyWithoutCallbacks_data()
    {
        QTest::addColumn<bool>("transcribing");
        QTest::newRow("listening") << false;
        QTest::newRow("transcribing") << true;
    }
    void destroyWithoutCallbacks()
    {
        QFETCH(bool, transcribing);
        // The real back end with the stand-in, which hangs until killed.
        QTemporaryDir dir;
        const QString model = dir.filePath(QStringLiteral("model.bin"));
        QFile m(model);
        QVERIFY(m.open(QIODevice::WriteOnly));
        m.close();
        const QString log = dir.filePath(QStringLiteral("log"));
        qputenv("CORVALA_WHISPER_CLI", QFile::encodeName(helperProgramDir() + QStringLiteral("/fake-whisper-cli")));
        qputenv("CORVALA_WHISPER_MODEL", QFile::encodeName(model));
        qputenv("FAKE_WHISPER_MODE", "hang");
        qputenv("FAKE_WHISPER_LOG", QFile::encodeName(log));
        makeController(true);
        startListening();
        deliverInBlocks(int16Bytes({100, 200, 300}), 6);
        qint64 pid = -1;
        QString wav;
        if (transcribing) {
            controller->stop();
            QCOMPARE(controller->currentState(), DictationController::Transcribing);
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log) && QFile(log).size() > 0
                                         && QString::fromUtf8([&] { QFile f(log); f.open(QIODevice::ReadOnly); return f.readAll(); }()).contains(QLatin1String("running")),
                                     10000);
            QFile f(log);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
            wav = lines.value(3);
            pid = lines.value(10).mid(4).toLongLong();
            QVERIFY(pid > 0);
            QVERIFY(QFileInfo::exists(wav));
        }
        events.clear();
        controller.reset();
        QVERIFY(!mic().running);
        QVERIFY(!mic().port);
        if (transcribing) {
            // Signal 0 sends nothing and only asks whether the process exists. ESRCH means it has
            // been killed and also reaped, since a zombie would still be found.
            QVERIFY(::kill(pid_t(pid), 0) != 0 && errno == ESRCH);
            QVERIFY(!QFileInfo::exists(wav));
            // The directory that held the audio file has to go too, not just the file.
            QVERIFY(!QFileInfo::exists(QFileInfo(wav).absolutePath()));
        }
        // Leaves time for a stray callback, which would show up in events.
        QTest::qWait(100);
        QCOMPARE(events, QStringList());
    }

    void dictatesThroughTheStandIn()
    {
        QTemporaryDir dir;
        const QString model = dir.filePath(QStringLiteral("model.bin"));
        QFile m(model);
        QVERIFY(m.open(QIODevice::WriteOnly));
        m.close();
        qputenv("CORVALA_WHISPER_CLI", QFile::encodeName(helperProgramDir() + QStringLiteral("/fake-whisper-cli")));
        qputenv("CORVALA_WHISPER_MODEL", QFile::encodeName(model));
        useOnlyFormat(QAudioFormat::Float, 2, 48000);
        makeController(true);
        startListening();
        // 0.3 s at 48 kHz stereo: 14400 frames, 4800 output samples at half scale.
        QList<float> frames(2 * 14400, 0.0f);
        // 96 frames at 48 kHz last 2 ms, hence 500 Hz. The wave begins in its high half, so the
        // first of the 150 periods brings no rise and 149 are counted.
        for (int i = 0; i < 14400; ++i)
            frames[2 * i] = frames[2 * i + 1] = (i % 96 < 48) ? 0.5f : -0.5f;
        // 4000 bytes are 500 frames of 8 bytes; the 115200 bytes go in as 28 full blocks and one
        // shorter one.
        deliverInBlocks(floatBytes(frames), 4 * 1000);
        controller->toggle();
        QTRY_COMPARE_WITH_TIMEOUT(controller->currentState(), DictationController::Idle, 10000);
        QCOMPARE(events.size(), 5);
        QCOMPARE(events.mid(0, 4), (QStringList{"state:1", "state:2", "state:3", "state:0"}));
        // 500 Hz square wave: 150 rising crossings in 0.3 s.
        QCOMPARE(events.at(4), QStringLiteral("finished:samples=4800 peak=16384 crossings=149 voiced=4800 bytes=9644"));
    }

    void oneAudioInputInTheProgram_data()
    {
        QTest::addColumn<QString>("other");   // what else of the program uses the microphone
        QTest::addColumn<bool>("free");       // the microphone is free for a dictation
        QTest::newRow("a dictation starting") << "starting" << false;
        QTest::newRow("a dictation listening") << "listening" << false;
        // Its capture has ended: only the back end still works.
        QTest::newRow("a dictation transcribing") << "transcribing" << true;
        QTest::newRow("a recording") << "recording" << false;
    }

    // One audio input at a time in the whole program: a dictation does not
    // start while another (of another window) holds the microphone or a
    // recording runs, nor a recording while a dictation holds it; each says
    // why, and opens nothing.
    void oneAudioInputInTheProgram()
    {
        QFETCH(QString, other);
        QFETCH(bool, free);
        QTemporaryDir dir;
        // The other dictation gets its own state, so that starts in fake counts just the
        // controller under test.
        auto otherBackend = std::make_shared<FakeBackendState>();
        DictationController otherDictation(nullptr, std::make_unique<FakeBackend>(otherBackend));
        RecordingController recorder;
        if (other == QLatin1String("recording")) {
            QVERIFY(recorder.start(dir.filePath(QStringLiteral("nota.wav"))));
        } else {
            // In the "starting" row the back end stays silent. The dictation then has no capture
            // open yet, but it already blocks others.
            otherBackend->readyOnStart = other != QLatin1String("starting");
            otherDictation.toggle();
            if (other == QLatin1String("transcribing")) {
                // With audio stored the fake does not answer finish(), so the other dictation
                // stays in Transcribing.
                QVERIFY(mic().deliver(int16Bytes({100, -100, 200, -200})) >= 0);
                QCoreApplication::processEvents();
                otherDictation.toggle();
                QCOMPARE(otherDictation.currentState(), DictationController::Transcribing);
            }
            QString error;
            QCOMPARE(recorder.start(dir.filePath(QStringLiteral("nota.wav")), &error), free);
            // The recording has to give the microphone back, or it would block the dictation
            // started below.
            if (free)
                recorder.stop();
            else
                QCOMPARE(error, QStringLiteral("È in corso una dettatura: terminala prima di registrare l'audio."));
        }
        // Taken after the other user has started, so that the later comparison shows whether the
        // refused dictation opened the microphone.
        const int starts = mic().startCount;

        makeController();
        controller->toggle();
        if (free) {
            QCOMPARE(controller->currentState(), DictationController::Listening);
            QCOMPARE(mic().capturingPorts, 1);
            return;
        }
        QCOMPARE(controller->currentState(), DictationController::Idle);
        QCOMPARE(fake->starts, 0);
        QCOMPARE(mic().startCount, starts);
        // The highest number of ports capturing at once: none in the "starting" row, which never
        // got as far as a capture, and one otherwise.
        QCOMPARE(mic().mostCapturingPorts, other == QLatin1String("starting") ? 0 : 1);
        // The refusal is the sole event; no change of state is reported.
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first(),
                 other == QLatin1String("recording")
                     ? QStringLiteral("error:È in corso una registrazione audio: terminala prima di avviare la dettatura.")
                     : QStringLiteral("error:La dettatura è già in corso in un'altra finestra: terminala prima di "
                                      "avviarne un'altra."));
    }
};

CORVALA_TEST_MAIN(TestDictationController)
#include "tst_dictationcontroller.moc"
