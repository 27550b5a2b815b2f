/*
 * Runs whole recordings against a fake microphone and checks the resulting WAV files byte by byte,
 * along with the callbacks, error texts and refusals on the way. The fixture builds a fresh fake,
 * folder and controller for each test; samples go in through the fake's deliver(), usually from a
 * second thread, and come out in a file that is read back and parsed. Callbacks are logged as
 * strings in one list, so their order is checked as well as their number. Writing, metering and
 * breakdown handling finish later than the delivery, which is why many checks poll with QTRY
 * macros that keep the event loop turning.
 */
#include "audio/recordingcontroller.h"
#include "audio/recordingdsp.h"
#include "audio/wavheader.h"
#include "tests/support/fakeaudioinput.h"
#include "tests/support/testenvironment.h"
#include "tests/support/writefailures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

using corvala::test::FakeMicrophoneScope;
using corvala::test::FileSizeLimit;
using corvala::test::audioFormat;
using corvala::test::waitPast;

namespace {

// Expected both when the device is full and when a size limit is reached: the two causes must end
// in the same message.
const QString writeFailure = QStringLiteral("La registrazione audio si è interrotta: impossibile scrivere il file.");

int sampleBytes(QAudioFormat::SampleFormat format)
{
    // Whatever is neither Float nor Int16 counts as one byte, so of the remaining formats only
    // UInt8 may be passed in.
    return format == QAudioFormat::Float ? 4 : format == QAudioFormat::Int16 ? 2 : 1;
}

// A tone at `frequency` in the capture format, every channel alike.
QByteArray tone(const QAudioFormat& format, int frames, double frequency, double amplitude = 0.5)
{
    QByteArray bytes;
    for (int i = 0; i < frames; ++i) {
        // The phase comes from the frame index rather than a running sum, so rounding errors do
        // not build up over a long tone.
        const double value = amplitude * std::sin(2 * M_PI * frequency * i / format.sampleRate());
        for (int c = 0; c < format.channelCount(); ++c) {
            if (format.sampleFormat() == QAudioFormat::Float) {
                const float f = float(value);
                bytes.append(reinterpret_cast<const char*>(&f), 4);
            } else if (format.sampleFormat() == QAudioFormat::Int16) {
                // Low byte first, as in a little-endian stream. At the default amplitude of 0.5
                // the peak is 0.5 * 32767, rounded to 16384.
                const qint16 s = qint16(std::lround(value * 32767));
                bytes.append(char(s & 0xff)).append(char((s >> 8) & 0xff));
            } else {
                // Unsigned 8-bit silence is 128, not 0, so an amplitude of 0.5 swings between 65
                // and 192.
                bytes.append(char(std::lround(128 + value * 127)));
            }
        }
    }
    return bytes;
}

// What the file's samples must be: the capture stream converted, run through
// a fresh DSP at the given gain and rounded to 16 bits.
QByteArray reference(const QAudioFormat& format, const QByteArray& captured, float gain)
{
    RecordingDsp dsp;
    dsp.reset(format.channelCount(), format.sampleRate());
    dsp.setInputGain(gain);
    const int channels = format.channelCount();
    // Width of a captured sample only. The output always takes two bytes per sample, so Float
    // input shrinks to half its size and UInt8 input doubles.
    const int width = sampleBytes(format.sampleFormat());
    QByteArray out;
    std::vector<float> frame(static_cast<std::size_t>(channels));
    const auto* in = reinterpret_cast<const unsigned char*>(captured.constData());
    // The division drops an incomplete frame at the end, so the result holds whole frames only.
    for (qsizetype f = 0; f < captured.size() / (channels * width); ++f) {
        for (int c = 0; c < channels; ++c, in += width) {
            // Floats are copied with memcpy because the byte stream promises no alignment. Int16
            // is put together as an int and then narrowed to get its sign back: bytes 00 80 give
            // 0x8000, then -32768, then -1.0. UInt8 is centred first, so 128 becomes 0.0 and 0
            // becomes -1.0.
            if (width == 4)
                std::memcpy(&frame[std::size_t(c)], in, 4);
            else if (width == 2)
                frame[std::size_t(c)] = float(qint16(in[0] | in[1] << 8)) / 32768.0f;
            else
                frame[std::size_t(c)] = float(in[0] - 128) / 128.0f;
        }
        // Works in place: the loop below reads the processed samples from the same buffer.
        dsp.processFrame(frame.data(), channels);
        for (float v : frame) {
            // Input is divided by 32768 but output is multiplied by 32767, so that 1.0 still fits
            // in 16 bits. The test compares bytes, so this scale and the rounding must match what
            // the controller writes.
            const long s = std::lround(v * 32767.0f);
            out.append(char(s & 0xff)).append(char((s >> 8) & 0xff));
        }
    }
    return out;
}

// Opens the file anew on each call, so it shows what is on disk at that moment, even during a
// recording. A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test uses one object for all tests and calls init() and cleanup() around each of them and
// around each data row, so anything a test changes in these members has to be set up again in
// init().
class TestRecordingController : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeMicrophoneScope> scope;
    // Null after a test that deletes the controller itself; cleanup() copes with that.
    std::unique_ptr<RecordingController> controller;
    std::unique_ptr<QTemporaryDir> dir;
    // One list for both callbacks, so a test can tell whether an error came before or after the
    // change of state.
    QStringList events;   // "changed" and "error:<text>", in call order
    int levelCalls = 0;
    QList<float> lastLevels;

    corvala::test::FakeMicrophone& mic() { return scope->mic(); }
    QString path(const QString& name) const { return dir->filePath(name); }

    // Delivers `bytes` from another thread in chunks of the given sizes (cycled).
    void deliverFromThread(const QByteArray& bytes, const QList<int>& chunks)
    {
        // The thread is joined before returning, so the caller's event loop stands still during
        // the delivery, and on return the fake has been handed all bytes. They may not be on disk
        // yet, so file checks must poll or follow stop(). `chunks` needs at least one positive
        // size, or the loop cannot advance.
        std::thread delivery([this, bytes, chunks] {
            qsizetype at = 0;
            for (int i = 0; at < bytes.size(); ++i) {
                // The last chunk is cut to what is left: 4000 bytes in chunks of 999 go out as
                // four full chunks and one of 4 bytes.
                const qsizetype size = std::min<qsizetype>(chunks[i % chunks.size()], bytes.size() - at);
                mic().deliver(bytes.mid(at, size));
                at += size;
            }
        });
        delivery.join();
    }

    // The lambdas hold the fixture, not the controller, so the log survives when the controller is
    // deleted.
    void watch(RecordingController& target)
    {
        target.onRecordingChanged = [this] { events << QStringLiteral("changed"); };
        target.onError = [this](const QString& text) { events << QStringLiteral("error:") + text; };
        target.onLevels = [this](const QList<float>& levels) {
            ++levelCalls;
            lastLevels = levels;
        };
    }

private Q_SLOTS:
    void init()
    {
        // The fake is in place before the controller is made and is removed after it in cleanup(),
        // so no controller outlives its microphone.
        scope = std::make_unique<FakeMicrophoneScope>();
        dir = std::make_unique<QTemporaryDir>();
        controller = std::make_unique<RecordingController>();
        events.clear();
        levelCalls = 0;
        lastLevels.clear();
        watch(*controller);
    }
    void cleanup()
    {
        // The controller goes first: its destructor ends a recording that a failed check left
        // running, and for that it still needs the microphone and the folder.
        controller.reset();
        scope.reset();
        dir.reset();
    }

    // Whole sessions in three capture formats, fed from another thread in
    // chunks that split frames.
    void recordsSessionFromAnotherThread_data()
    {
        QTest::addColumn<int>("sampleFormat");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<float>("gain");
        QTest::newRow("Int16 mono 44100") << int(QAudioFormat::Int16) << 1 << 44100 << 0.75f;
        // A gain other than that of the other rows shows that inputGain really reaches the
        // samples.
        QTest::newRow("Float stereo 48000, gain 0.3") << int(QAudioFormat::Float) << 2 << 48000 << 0.3f;
        QTest::newRow("UInt8 stereo 22050") << int(QAudioFormat::UInt8) << 2 << 22050 << 0.75f;
    }
    void recordsSessionFromAnotherThread()
    {
        QFETCH(int, sampleFormat);
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(float, gain);
        controller->inputGain = gain;
        const QAudioFormat format = audioFormat(QAudioFormat::SampleFormat(sampleFormat), channels, rate);
        // The first row runs on the fake's default formats. For the others the supported list is
        // emptied, which leaves the preferred format as the only one to fall back on.
        if (format != audioFormat(QAudioFormat::Int16, 1, 44100)) {
            mic().supported.clear();
            mic().preferred = format;
        }
        const QString file = path(QStringLiteral("take.wav"));
        // Both out-parameters start with values that a successful start must treat differently:
        // the error text stays untouched, the flag is cleared.
        QString error = QStringLiteral("untouched");
        bool openFailed = true;
        QVERIFY(controller->start(file, &error, &openFailed));
        QCOMPARE(error, QStringLiteral("untouched"));
        QVERIFY(!openFailed);
        QVERIFY(controller->isRecording);
        QCOMPARE(events, QStringList{QStringLiteral("changed")});
        QCOMPARE(mic().format, format);
        // The duration is in microseconds, so the device buffer holds half a second: 44100 bytes
        // for Int16 mono at 44100 Hz.
        QCOMPARE(mic().bufferBytes, format.bytesForDuration(500000));

        const int frames = rate / 2;
        const QByteArray captured = tone(format, frames, 1000.0);
        // The sizes are in bytes and mostly no multiple of a frame. With 8-byte Float stereo
        // frames, 333 bytes are 41 frames and 5 bytes over, so the controller must carry the
        // remainder into the next block.
        deliverFromThread(captured, {333, 1001, 7, 4096});
        // Every sample reaches the disk while recording: nothing waits in a file buffer.
        QTRY_COMPARE(QFileInfo(file).size(), qint64(44) + frames * channels * 2);
        // The header on disk trails the data by less than a second of audio.
        const WavInfo during = parseWavHeader(fileBytes(file));
        QVERIFY(during.valid);
        QCOMPARE(during.riffSize, during.dataBytes + 36);
        // Checked before the next line because the subtraction there is unsigned and would wrap if
        // the header counted too much.
        QVERIFY(during.dataBytes <= quint32(frames * channels * 2));
        QVERIFY(quint32(frames * channels * 2) - during.dataBytes < quint32(rate * channels * 2));
        QTRY_VERIFY(levelCalls > 0);
        QCOMPARE(lastLevels.size(), 24);
        QVERIFY(*std::max_element(lastLevels.begin(), lastLevels.end()) > 0.2f);

        controller->stop();
        QVERIFY(!controller->isRecording);
        QCOMPARE(events, QStringList({QStringLiteral("changed"), QStringLiteral("changed")}));

        const QByteArray written = fileBytes(file);
        const WavInfo info = parseWavHeader(written);
        QVERIFY(info.valid);
        QCOMPARE(info.channels, channels);
        QCOMPARE(info.sampleRate, rate);
        // The file is 16-bit whatever was captured: Float stereo at 48000 Hz gives 192000 bytes
        // per second, not 384000.
        QCOMPARE(info.byteRate, quint32(rate * channels * 2));
        QCOMPARE(info.blockAlign, channels * 2);
        QCOMPARE(info.dataBytes, quint32(frames * channels * 2));
        QCOMPARE(info.riffSize, info.dataBytes + 36);
        QCOMPARE(qsizetype(info.dataBytes), written.size() - 44);
        // Everything after the 44-byte header must equal the reference, so a lost, doubled or
        // shifted byte at a chunk boundary fails here.
        QVERIFY(written.mid(44) == reference(format, captured, gain));
    }

    // What a process killed while recording leaves on disk: a header whose
    // sizes count the whole frames written up to at most a second ago.
    void headerFollowsTheDataWhileRecording()
    {
        mic().supported.clear();
        mic().preferred = audioFormat(QAudioFormat::Int16, 2, 8000);
        const QString file = path(QStringLiteral("long.wav"));
        QVERIFY(controller->start(file));
        // 8000 frames of two 16-bit channels make 32000 bytes per second, so the 20000 frames
        // below are 80000 bytes.
        const int secondBytes = 8000 * 2 * 2;
        QCOMPARE(parseWavHeader(fileBytes(file)).dataBytes, 0u);

        // Two and a half seconds of audio at once: a second of audio on disk
        // is enough to move the sizes.
        deliverFromThread(tone(mic().format, 20000, 440), {3001});
        QTRY_COMPARE(QFileInfo(file).size(), qint64(44) + 5 * secondBytes / 2);
        WavInfo during = parseWavHeader(fileBytes(file));
        QVERIFY(during.valid);
        // More than 48000 of the 80000 bytes, which means the header lags by less than one second.
        QVERIFY2(during.dataBytes > quint32(3 * secondBytes / 2), qPrintable(QString::number(during.dataBytes)));
        // A stereo 16-bit frame is 4 bytes. The 3001-byte chunks split frames, yet the header must
        // not count a partial one.
        QCOMPARE(during.dataBytes % 4, 0u);
        QCOMPARE(during.riffSize, during.dataBytes + 36);

        // With no more audio, they catch up within about a second.
        QTRY_COMPARE_WITH_TIMEOUT(parseWavHeader(fileBytes(file)).dataBytes, quint32(5 * secondBytes / 2), 5000);
        // Still recording, so it was not stop() that brought the sizes up to date.
        QVERIFY(controller->isRecording);
        controller->stop();
        QCOMPARE(parseWavHeader(fileBytes(file)).dataBytes, quint32(5 * secondBytes / 2));
        QVERIFY(events.filter(QStringLiteral("error:")).isEmpty());
    }

    void negotiatesFormat_data()
    {
        // The rows follow the order of choice: 44100 Hz mono Int16 first, then Int16 at the
        // device's preferred rate and channel count, then the preferred format itself. The last
        // three rows have a preferred format that cannot be used either.
        QTest::addColumn<QList<QAudioFormat>>("supported");
        QTest::addColumn<QAudioFormat>("preferred");
        QTest::addColumn<QAudioFormat>("expected");   // invalid: refused
        const QAudioFormat int16Mono = audioFormat(QAudioFormat::Int16, 1, 44100);
        const QAudioFormat floatStereo = audioFormat(QAudioFormat::Float, 2, 48000);
        const QAudioFormat int16Stereo = audioFormat(QAudioFormat::Int16, 2, 48000);
        QTest::newRow("44100 mono Int16 supported") << QList<QAudioFormat>{int16Mono, int16Stereo} << floatStereo
                                                   << int16Mono;
        QTest::newRow("Int16 at the preferred rate and channels")
            << QList<QAudioFormat>{int16Stereo} << floatStereo << int16Stereo;
        QTest::newRow("only the preferred Float stereo") << QList<QAudioFormat>{} << floatStereo << floatStereo;
        QTest::newRow("preferred Int32") << QList<QAudioFormat>{} << audioFormat(QAudioFormat::Int32, 2, 48000)
                                         << QAudioFormat();
        QTest::newRow("preferred rate 0") << QList<QAudioFormat>{} << audioFormat(QAudioFormat::Int16, 1, 0)
                                          << QAudioFormat();
        QTest::newRow("preferred no channels") << QList<QAudioFormat>{} << audioFormat(QAudioFormat::Float, 0, 48000)
                                               << QAudioFormat();
    }
    void negotiatesFormat()
    {
        QFETCH(QList<QAudioFormat>, supported);
        QFETCH(QAudioFormat, preferred);
        QFETCH(QAudioFormat, expected);
        mic().supported = supported;
        mic().preferred = preferred;
        const QString file = path(QStringLiteral("n.wav"));
        QString error;
        bool openFailed = true;
        const bool started = controller->start(file, &error, &openFailed);
        // False even when the format is refused: the flag stands for a file that could not be
        // opened, not for any failed start.
        QVERIFY(!openFailed);
        if (!expected.isValid()) {
            QVERIFY(!started);
            QCOMPARE(error, QStringLiteral("Formato audio del microfono non supportato."));
            // A refused format leaves no file behind, and the microphone is not started.
            QVERIFY(!QFile::exists(file));
            QCOMPARE(mic().startCount, 0);
            QVERIFY(events.isEmpty());
            return;
        }
        QVERIFY(started);
        QCOMPARE(mic().format, expected);
        controller->stop();
        const WavInfo info = parseWavHeader(fileBytes(file));
        QVERIFY(info.valid);
        QCOMPARE(info.channels, expected.channelCount());
        QCOMPARE(info.sampleRate, expected.sampleRate());
        QCOMPARE(info.byteRate, quint32(expected.sampleRate() * expected.channelCount() * 2));
        QCOMPARE(info.blockAlign, expected.channelCount() * 2);
    }

    void refusesToStart_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");      // "%path: " means the path, a colon and the error text
        QTest::addColumn<bool>("openFailed");
        QTest::newRow("no microphone") << "no device" << "Nessun microfono disponibile." << false;
        QTest::newRow("file cannot be opened") << "bad path" << "%path: " << true;
        QTest::newRow("microphone fails to start") << "source error" << "Impossibile avviare il microfono." << false;
        QTest::newRow("writer thread cannot be created") << "no thread" << "Impossibile avviare il microfono."
                                                        << false;
    }
    void refusesToStart()
    {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        QFETCH(bool, openFailed);
        QString file = path(QStringLiteral("r.wav"));
        if (situation == QLatin1String("no device"))
            mic().present = false;
        else if (situation == QLatin1String("bad path"))
            file = path(QStringLiteral("missing/folder/r.wav"));
        else if (situation == QLatin1String("source error"))
            mic().failOnStart = true;
        else
            controller->beforeWriterThreadStart = [] {
                // The same exception std::thread throws when the system can create no more
                // threads; start() must turn it into an ordinary refusal.
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            };

        QString error;
        // Starts as the opposite of the expected value, so a start() that leaves the flag alone
        // fails the comparison.
        bool failedToOpen = !openFailed;
        QVERIFY(!controller->start(file, &error, &failedToOpen));
        QCOMPARE(failedToOpen, openFailed);
        // The text after the path is not fixed here, so only the prefix is compared, plus the fact
        // that something follows it.
        if (message == QLatin1String("%path: "))
            QVERIFY2(error.startsWith(file + QStringLiteral(": ")) && error.size() > file.size() + 2,
                     qPrintable(error));
        else
            QCOMPARE(error, message);
        // Whatever the cause, a failed start leaves no file and calls no callback.
        QVERIFY(!controller->isRecording);
        QVERIFY(!QFile::exists(file));
        QVERIFY(events.isEmpty());
        // Null out-parameters are allowed.
        QVERIFY(!controller->start(file, nullptr, nullptr));
        // The controller can still record once the cause is gone.
        mic().present = true;
        mic().failOnStart = false;
        controller->beforeWriterThreadStart = nullptr;
        QVERIFY(controller->start(path(QStringLiteral("ok.wav"))));
        controller->stop();
        // One change for the start and one for the stop: the failed attempts before them added
        // nothing.
        QCOMPARE(events.size(), 2);
    }

    void secondStartLeavesRecordingAlone()
    {
        const QString file = path(QStringLiteral("a.wav"));
        QVERIFY(controller->start(file));
        QString error;
        bool openFailed = true;
        QVERIFY(!controller->start(path(QStringLiteral("b.wav")), &error, &openFailed));
        QCOMPARE(error, QStringLiteral("Una registrazione è già in corso."));
        // Being busy is not a file error, and the second path must not even be created.
        QVERIFY(!openFailed);
        QVERIFY(!QFile::exists(path(QStringLiteral("b.wav"))));
        QVERIFY(controller->isRecording);
        // The device was started once only, so the running capture was not restarted. Its 1000
        // mono frames then give the 2000 bytes checked below.
        QCOMPARE(mic().startCount, 1);
        deliverFromThread(tone(mic().format, 1000, 440), {500});
        controller->stop();
        QCOMPARE(parseWavHeader(fileBytes(file)).dataBytes, 2000u);
        QCOMPARE(events.size(), 2);
    }

    void idleStopCallsNothing()
    {
        controller->stop();
        QVERIFY(events.isEmpty());
        QVERIFY(controller->start(path(QStringLiteral("s.wav"))));
        controller->stop();
        controller->stop();
        QCOMPARE(events, QStringList({QStringLiteral("changed"), QStringLiteral("changed")}));
    }

    // A one-channel UInt8 format at 1 Hz gives an 8-byte ring: a larger block
    // is dropped whole and reported once, after the recording has stopped.
    void droppedBlocksAreReportedAtStop()
    {
        mic().supported.clear();
        mic().preferred = audioFormat(QAudioFormat::UInt8, 1, 1);
        const QString file = path(QStringLiteral("d.wav"));
        QVERIFY(controller->start(file));
        QCOMPARE(mic().deliver(QByteArray(100, char(200))), qint64(100));   // accepted by the device, dropped
        QCOMPARE(controller->droppedBlockCount(), 1);
        // 5 bytes fit in the 8-byte ring, so a block that follows a dropped one is still recorded.
        QCOMPARE(mic().deliver(QByteArray(5, char(128))), qint64(5));
        waitPast(100);   // two level ticks: 5 samples are too few for the meters
        QCOMPARE(levelCalls, 0);
        controller->stop();
        QCOMPARE(events,
                 QStringList({QStringLiteral("changed"), QStringLiteral("changed"),
                              QStringLiteral("error:Sono stati persi 1 blocchi audio durante la registrazione. "
                                             "La traccia può avere interruzioni.")}));
        // The 5 samples become 10 bytes at 16 bits; nothing of the dropped 100-byte block is in
        // the file.
        QCOMPARE(parseWavHeader(fileBytes(file)).dataBytes, 10u);
    }

    // The window's callback may start the next recording, or drop the
    // controller, from inside stop(): the ended recording still reports its
    // lost blocks, and nothing touches a deleted controller.
    void stopCallbackMayRestartOrDelete_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("restart from onRecordingChanged") << true;
        QTest::newRow("delete from onRecordingChanged") << false;
    }
    void stopCallbackMayRestartOrDelete()
    {
        QFETCH(bool, restart);
        mic().supported.clear();
        mic().preferred = audioFormat(QAudioFormat::UInt8, 1, 1);   // an 8-byte ring
        QVERIFY(controller->start(path(QStringLiteral("first.wav"))));
        QCOMPARE(mic().deliver(QByteArray(100, char(200))), qint64(100));   // dropped
        bool acted = false;
        // Replaces the callback set by watch(), so it has to log the change itself.
        controller->onRecordingChanged = [&] {
            events << QStringLiteral("changed");
            // Starting the second recording calls this callback again from within itself. `acted`
            // is therefore set before that start, and later calls only log.
            if (acted || controller->isRecording)
                return;
            acted = true;
            if (restart)
                QVERIFY(controller->start(path(QStringLiteral("second.wav"))));
            else
                controller.reset();
        };
        const QString lost = QStringLiteral("error:Sono stati persi 1 blocchi audio durante la registrazione. "
                                            "La traccia può avere interruzioni.");
        controller->stop();
        if (!restart) {
            QVERIFY(!controller);
            // A controller deleted in its callback does not report the lost block any more.
            QCOMPARE(events, QStringList({QStringLiteral("changed"), QStringLiteral("changed")}));
            return;
        }
        // First start, first stop, the nested start, and only then the loss of the first
        // recording, although the second is already running.
        QCOMPARE(events, QStringList({QStringLiteral("changed"), QStringLiteral("changed"), QStringLiteral("changed"),
                                      lost}));
        QVERIFY(controller->isRecording);
        // The count belongs to one recording: the new one starts at 0 while the loss of the old
        // one is still reported.
        QCOMPARE(controller->droppedBlockCount(), 0);
        QCOMPARE(mic().deliver(QByteArray(4, char(128))), qint64(4));
        controller->stop();
        QCOMPARE(events.size(), 5);   // the second recording lost nothing
        QCOMPARE(parseWavHeader(fileBytes(path(QStringLiteral("second.wav")))).dataBytes, 8u);
    }

    void fullDeviceStopsWithWriteFailure()
    {
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("/dev/full is not available here");
        // /dev/full can be opened, but writing to it fails for lack of space. So start() succeeds
        // and the failure has to arrive through onError.
        QVERIFY(controller->start(QStringLiteral("/dev/full")));
        mic().deliver(tone(mic().format, 4410, 440));
        QTRY_VERIFY(!controller->isRecording);
        QCOMPARE(events, QStringList({QStringLiteral("changed"), QStringLiteral("changed"),
                                      QStringLiteral("error:") + writeFailure}));
        QCOMPARE(mic().running, false);
    }

    // A write that falls short ends the recording; the header then counts the
    // whole frames on disk only, and nothing is written after the short write.
    void writingStopsAtTheLimit_data()
    {
        QTest::addColumn<bool>("fileSizeLimit");
        QTest::newRow("short write at the file size limit") << true;
        QTest::newRow("32-bit size limit reached") << false;
    }
    void writingStopsAtTheLimit()
    {
        QFETCH(bool, fileSizeLimit);
        const QString file = path(QStringLiteral("l.wav"));
        QVERIFY(controller->start(file));
        std::optional<FileSizeLimit> limit;
        if (fileSizeLimit) {
            // Room for the header and 1001 data bytes. The odd number cuts a 16-bit sample in
            // half, so only 1000 bytes are whole frames.
            limit.emplace(44 + 1001);
            QVERIFY(limit->isActive());
        } else {
            // Lowers the controller's own limit, so the test gets there without writing gigabytes.
            controller->dataByteLimit = 1001;
        }
        mic().deliver(tone(mic().format, 1500, 440));
        QTRY_VERIFY(!controller->isRecording);
        // Lifted before the next delivery, so that a late write would succeed and show up in the
        // file size.
        limit.reset();
        mic().deliver(tone(mic().format, 100, 440));
        QCOMPARE(events, QStringList({QStringLiteral("changed"), QStringLiteral("changed"),
                                      QStringLiteral("error:") + writeFailure}));
        const QByteArray written = fileBytes(file);
        const WavInfo info = parseWavHeader(written);
        QVERIFY(info.valid);
        QCOMPARE(info.dataBytes, 1000u);
        QCOMPARE(info.riffSize, 1036u);
        // 44 + 1000: the odd byte is gone from the file too, not just left out of the header.
        QCOMPARE(written.size(), 1044);
    }

    void microphoneBreakdownStopsRecording()
    {
        const QString file = path(QStringLiteral("m.wav"));
        QVERIFY(controller->start(file));
        deliverFromThread(tone(mic().format, 2000, 440), {999});
        mic().breakDown();
        QVERIFY(controller->isRecording); // handled on the next turn of the event loop
        QTRY_VERIFY(!controller->isRecording);
        QCOMPARE(events, QStringList({QStringLiteral("changed"), QStringLiteral("changed"),
                                      QStringLiteral("error:Il microfono si è interrotto durante la registrazione.")}));
        // All 2000 frames delivered before the breakdown are kept, at 2 bytes each.
        QCOMPARE(parseWavHeader(fileBytes(file)).dataBytes, 4000u);
    }

    // A breakdown notice of an earlier recording is ignored by the next one.
    void staleBreakdownIsIgnored()
    {
        QVERIFY(controller->start(path(QStringLiteral("one.wav"))));
        // The event loop does not run between here and the second start, so the notice is still
        // waiting when the first recording has ended.
        mic().breakDown();
        controller->stop();
        QVERIFY(controller->start(path(QStringLiteral("two.wav"))));
        // Gives the event loop time to hand over the old notice while the second recording runs.
        QTest::qWait(20);
        QVERIFY(controller->isRecording);
        controller->stop();
        QCOMPARE(events.size(), 4);
        QVERIFY(events.filter(QStringLiteral("error:")).isEmpty());
    }

    void destructorReportsNothingAndFinishesFile()
    {
        const QString file = path(QStringLiteral("x.wav"));
        QVERIFY(controller->start(file));
        deliverFromThread(tone(mic().format, 3000, 440), {1000});
        // Drops the entry of the start, so that whatever is logged from here on comes from the
        // destructor.
        events.clear();
        controller.reset();
        QVERIFY(events.isEmpty());
        const WavInfo info = parseWavHeader(fileBytes(file));
        QCOMPARE(info.dataBytes, 6000u);
        QVERIFY(!mic().running);
    }

    void playPauseRefusals_data()
    {
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QString>("target");   // relative to the temporary folder; "" for an empty path
        QTest::addColumn<QString>("message");
        QTest::newRow("while recording") << true << "existing.wav" << "Termina la registrazione prima di ascoltare.";
        QTest::newRow("empty path") << false << "" << "Seleziona un riferimento audio esistente nel testo.";
        QTest::newRow("missing file") << false << "missing.wav"
                                      << "Seleziona un riferimento audio esistente nel testo.";
        QTest::newRow("folder") << false << "folder" << "Seleziona un riferimento audio esistente nel testo.";
    }
    void playPauseRefusals()
    {
        QFETCH(bool, recording);
        QFETCH(QString, target);
        QFETCH(QString, message);
        QFile existing(path(QStringLiteral("existing.wav")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        // A proper WAV file without samples, so in the first row only the running recording can be
        // the reason for the refusal.
        existing.write(wavHeader(1, 8000, 0));
        existing.close();
        // A folder exists as a path, so checking for existence alone would not refuse it.
        QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("folder")));
        if (recording)
            QVERIFY(controller->start(path(QStringLiteral("rec.wav"))));
        QString error;
        controller->playPause(target.isEmpty() ? QString() : path(target), &error);
        QCOMPARE(error, message);
        // The error pointer may be null here as well.
        controller->playPause(target.isEmpty() ? QString() : path(target), nullptr);
        controller->stop();
        // Refusals are returned through the pointer only; onError stays silent.
        QVERIFY(events.filter(QStringLiteral("error:")).isEmpty());
    }
};

CORVALA_TEST_MAIN(TestRecordingController)
#include "tst_recordingcontroller.moc"
