/*
 * Runs the whisper back end against a fake whisper-cli and checks how it finds its files, what it
 * reports and what it leaves on disk. Environment variables select the program, the model and the
 * fake's behaviour, and the fake logs its arguments and process id to a file that the tests read
 * back. A run goes from start through appendAudio to finish, after which the result arrives
 * through callbacks while the event loop turns. Environment and settings are shared by the whole
 * process, so init resets them before each test row, and a test must set its variables before it
 * starts the back end.
 */
#include "audio/speechbackend_whisper.h"
#include "tests/support/testenvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <memory>

using namespace corvala::test;

namespace {

// Records what a back end reports; every callback is set.
struct Recorder
{
    int ready = 0;
    QStringList finals;
    QStringList errors;
    // A normal run totals 2, one ready and one ending. Comparing the total therefore also catches
    // a callback of the wrong kind or one sent twice.
    int total() const { return ready + finals.size() + errors.size(); }
    int endings() const { return finals.size() + errors.size(); }

    SpeechCallbacks callbacks()
    {
        SpeechCallbacks c;
        c.onReady = [this] { ++ready; };
        // QFAIL leaves just this lambda, but the failure is still recorded against the running
        // test.
        c.onPartial = [](const QString&) { QFAIL("the whisper back end never sends partial text"); };
        c.onFinal = [this](const QString& text) { finals.append(text); };
        c.onError = [this](const QString& message) { errors.append(message); };
        return c;
    }
};

// Builds 16-bit little-endian mono samples at 16 kHz. The amplitude must not exceed 32767, or the
// cast to qint16 no longer holds the value. For example, 16000 samples at 440 Hz make one second
// of sound in 32000 bytes, and the sine hits its maximum exactly, so the peak equals the
// amplitude.
QByteArray tone(int samples, double frequency, double amplitude)
{
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i) {
        const qint16 v = qint16(std::lround(amplitude * std::sin(6.283185307179586 * frequency * i / 16000.0)));
        qToLittleEndian(v, pcm.data() + 2 * i);
    }
    return pcm;
}

bool processAlive(qint64 pid)
{
    // Signal 0 delivers nothing and just tests whether the process exists; an error other than
    // ESRCH, such as missing permission, still means that it does. The pid > 0 test matters
    // because kill treats 0 and negative numbers as groups of processes, and loggedPid returns -1
    // when it finds nothing. A child that has ended but was not yet reaped counts as alive.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH);
}

const QString programMessage = QStringLiteral("whisper-cli non è installato o non è nel PATH.");
const QString modelMessage = QStringLiteral("Seleziona un modello Whisper multilingue in Strumenti.");
// The trailing space separates the program's own error text. With no such text the prefix stands
// alone, so comparisons trim it.
const QString failurePrefix = QStringLiteral("La trascrizione Whisper non è riuscita: ");

} // namespace

class TestSpeechBackend : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir work;
    QString fakeProgram;
    QString model;
    QString logPath;
    QByteArray savedPath;

    // Lines the stand-in logged: its ten arguments, "pid=N", "running".
    QStringList logLines() const
    {
        QFile log(logPath);
        // The log does not exist until the fake program has run, so an empty list lets callers
        // poll for it.
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    qint64 loggedPid() const
    {
        for (const QString& line : logLines())
            if (line.startsWith(QLatin1String("pid=")))
                return line.mid(4).toLongLong();
        return -1;
    }
    QString loggedWav() const
    {
        const QStringList lines = logLines();
        // The arguments begin with -m, the model and -f, which puts the WAV path at index 3. A
        // shorter log gives an empty string, which verifyCleanedUp rejects.
        return lines.size() > 3 ? lines.at(3) : QString();
    }
    void useStandIn()
    {
        qputenv("CORVALA_WHISPER_CLI", QFile::encodeName(fakeProgram));
        qputenv("CORVALA_WHISPER_MODEL", QFile::encodeName(model));
    }
    QString makeFile(const QString& name, bool executable, const QByteArray& content = "x")
    {
        const QString path = work.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // QVERIFY returns without a value and so does not fit a function that returns a path;
        // qFatal ends the whole run instead.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        f.write(content);
        f.close();
        // The permissions are replaced, not added to, so a file made again for the next row is
        // executable just when that row asks for it.
        QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            perms |= QFile::ExeOwner | QFile::ExeUser;
        f.setPermissions(perms);
        return path;
    }
    // Runs one transcription of `pcm` and waits for its ending.
    void transcribe(SpeechBackend& backend, Recorder& recorder, const QByteArray& pcm)
    {
        backend.start(recorder.callbacks());
        QCOMPARE(recorder.ready, 1);
        // The audio arrives in two pieces to show that they are joined in order. With 8000
        // samples, 16000 bytes, the first piece has 5333 bytes and ends in the middle of a sample,
        // so the back end must not treat a piece as whole samples.
        backend.appendAudio(pcm.left(pcm.size() / 3));
        backend.appendAudio(pcm.mid(pcm.size() / 3));
        backend.finish();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.endings(), 1, 10000);
    }
    void verifyCleanedUp(const QString& wav)
    {
        // An empty name would pass the existence check below, although it really means that the
        // program never logged a path.
        QVERIFY(!wav.isEmpty());
        QVERIFY2(!QFileInfo::exists(wav), qPrintable(wav));
        QVERIFY(!QFileInfo::exists(wav + QStringLiteral(".result.txt")));
        QVERIFY2(!QFileInfo::exists(QFileInfo(wav).absolutePath()), "the private folder is left behind");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        fakeProgram = helperProgramDir() + QStringLiteral("/fake-whisper-cli");
        QVERIFY2(QFileInfo(fakeProgram).isExecutable(), qPrintable(fakeProgram));
        model = makeFile(QStringLiteral("models/ggml-test.bin"), false, "not really a model");
        logPath = work.filePath(QStringLiteral("whisper.log"));
        // init points PATH at a folder without programs, so the original value is kept for
        // cleanupTestCase to restore.
        savedPath = qgetenv("PATH");
    }

    void init()
    {
        clearSettings();
        qunsetenv("CORVALA_WHISPER_CLI");
        qunsetenv("CORVALA_WHISPER_MODEL");
        qunsetenv("FAKE_WHISPER_MODE");
        qunsetenv("FAKE_WHISPER_TEXT");
        qputenv("FAKE_WHISPER_LOG", QFile::encodeName(logPath));
        // Several tests take a missing log as proof that no process was started, so one left by an
        // earlier row would mislead them.
        QFile::remove(logPath);
        // No real whisper-cli may be found on this machine's PATH.
        qputenv("PATH", QFile::encodeName(work.filePath(QStringLiteral("empty-bin"))));
        // modelLookup creates this default model outside the test's temporary folder. Left in
        // place, it would satisfy later rows that expect no model at all.
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                      + QStringLiteral("/models/ggml-base.bin"));
    }

    void cleanupTestCase() { qputenv("PATH", savedPath); }

    // The rows pin the search order: environment, then setting, then PATH. A candidate that is
    // missing, a folder or not executable is passed over silently and the next source is tried.
    void programLookup_data()
    {
        QTest::addColumn<QString>("environment");   // "", "missing", "plain", "folder", "good"
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("onPath");
        QTest::addColumn<QString>("expected");      // "env", "setting", "path", ""

        QTest::newRow("environment first") << "good" << "good" << true << "env";
        QTest::newRow("missing env file -> setting") << "missing" << "good" << true << "setting";
        QTest::newRow("non-executable env -> setting") << "plain" << "good" << false << "setting";
        QTest::newRow("env names a folder -> setting") << "folder" << "good" << false << "setting";
        QTest::newRow("non-executable setting -> PATH") << "" << "plain" << true << "path";
        QTest::newRow("missing setting -> PATH") << "missing" << "missing" << true << "path";
        QTest::newRow("nothing usable") << "plain" << "folder" << false << "";
    }
    void programLookup()
    {
        QFETCH(QString, environment);
        QFETCH(QString, setting);
        QFETCH(bool, onPath);
        QFETCH(QString, expected);

        const QString good = makeFile(QStringLiteral("lookup/good-cli"), true);
        // Each source gets a different valid file, so the returned path shows which source won.
        const QString goodSetting = makeFile(QStringLiteral("lookup/setting-cli"), true);
        const QString plain = makeFile(QStringLiteral("lookup/plain-cli"), false);
        const QString onPathProgram = makeFile(QStringLiteral("lookup/bin/whisper-cli"), true);
        QDir().mkpath(work.filePath(QStringLiteral("lookup/folder")));
        auto pick = [&](const QString& kind, const QString& goodPath) {
            if (kind == QLatin1String("missing"))
                return work.filePath(QStringLiteral("lookup/missing"));
            if (kind == QLatin1String("plain"))
                return plain;
            if (kind == QLatin1String("folder"))
                return work.filePath(QStringLiteral("lookup/folder"));
            if (kind == QLatin1String("good"))
                return goodPath;
            return QString();
        };
        if (!environment.isEmpty())
            qputenv("CORVALA_WHISPER_CLI", QFile::encodeName(pick(environment, good)));
        if (!setting.isEmpty())
            setWhisperExecutablePath(pick(setting, goodSetting));
        // The folder with the program comes second, so the search also has to get past an entry
        // that holds nothing.
        if (onPath)
            qputenv("PATH", QFile::encodeName(work.filePath(QStringLiteral("empty-bin")) + QLatin1Char(':')
                                              + QFileInfo(onPathProgram).absolutePath()));

        const QString found = whisperExecutablePath();
        if (expected == QLatin1String("env"))
            QCOMPARE(found, good);
        else if (expected == QLatin1String("setting"))
            QCOMPARE(found, goodSetting);
        else if (expected == QLatin1String("path"))
            QCOMPARE(found, onPathProgram);
        else
            QCOMPARE(found, QString());
    }

    // The order matches the program lookup, except that the last resort is a fixed file in the
    // application data folder instead of PATH.
    void modelLookup_data()
    {
        QTest::addColumn<QString>("environment");   // "", "missing", "folder", "good"
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("defaultExists");
        QTest::addColumn<QString>("expected");      // "env", "setting", "default", ""

        QTest::newRow("environment first") << "good" << "good" << true << "env";
        QTest::newRow("missing env file -> setting") << "missing" << "good" << true << "setting";
        QTest::newRow("env names a folder -> setting") << "folder" << "good" << true << "setting";
        QTest::newRow("missing setting -> default") << "" << "missing" << true << "default";
        QTest::newRow("setting is a folder -> default") << "missing" << "folder" << true << "default";
        QTest::newRow("nothing usable") << "missing" << "missing" << false << "";
    }
    void modelLookup()
    {
        QFETCH(QString, environment);
        QFETCH(QString, setting);
        QFETCH(bool, defaultExists);
        QFETCH(QString, expected);

        const QString envModel = makeFile(QStringLiteral("models/env.bin"), false);
        const QString settingModel = makeFile(QStringLiteral("models/setting.bin"), false);
        QDir().mkpath(work.filePath(QStringLiteral("models/folder")));
        const QString defaultModel = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/models/ggml-base.bin");
        // The test is about to write to this path, so it first makes sure that it is not the
        // user's real data folder, unless XDG_DATA_HOME has redirected it.
        QVERIFY(!defaultModel.startsWith(QDir::homePath() + QStringLiteral("/.local")) || qEnvironmentVariableIsSet("XDG_DATA_HOME"));
        if (defaultExists) {
            QDir().mkpath(QFileInfo(defaultModel).absolutePath());
            QFile f(defaultModel);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("model");
        }
        // There is no case for a non-executable file here, since a model is just read; the valid
        // models are themselves created without the execute bit.
        auto pick = [&](const QString& kind, const QString& goodPath) {
            if (kind == QLatin1String("missing"))
                return work.filePath(QStringLiteral("models/missing.bin"));
            if (kind == QLatin1String("folder"))
                return work.filePath(QStringLiteral("models/folder"));
            return goodPath;
        };
        if (!environment.isEmpty())
            qputenv("CORVALA_WHISPER_MODEL", QFile::encodeName(pick(environment, envModel)));
        if (!setting.isEmpty())
            setWhisperModelPath(pick(setting, settingModel));

        const QString found = whisperModelPath();
        if (expected == QLatin1String("env"))
            QCOMPARE(found, envModel);
        else if (expected == QLatin1String("setting"))
            QCOMPARE(found, settingModel);
        else if (expected == QLatin1String("default"))
            QCOMPARE(found, defaultModel);
        else
            QCOMPARE(found, QString());
    }

    // The setters save whatever they are given, and the check happens on reading. Both getters
    // return an empty string here because init left no other source to fall back on.
    void settersStoreUnchecked()
    {
        setWhisperExecutablePath(QStringLiteral("/no/such/whisper-cli"));
        setWhisperModelPath(QStringLiteral("/no/such/model.bin"));
        QSettings settings;
        QCOMPARE(settings.value(QStringLiteral("speech/whisperExecutable")).toString(), QStringLiteral("/no/such/whisper-cli"));
        QCOMPARE(settings.value(QStringLiteral("speech/whisperModel")).toString(), QStringLiteral("/no/such/model.bin"));
        QCOMPARE(whisperExecutablePath(), QString());
        QCOMPARE(whisperModelPath(), QString());
    }

    void startReportsWhatIsMissing_data()
    {
        QTest::addColumn<bool>("program");
        QTest::addColumn<bool>("modelFile");
        QTest::addColumn<QString>("error");
        // The program is checked first and its absence ends the start, so the user gets one
        // message instead of two.
        QTest::newRow("neither: only the program message") << false << false << programMessage;
        QTest::newRow("no program") << false << true << programMessage;
        QTest::newRow("no model") << true << false << modelMessage;
        QTest::newRow("both: ready") << true << true << QString();
    }
    void startReportsWhatIsMissing()
    {
        QFETCH(bool, program);
        QFETCH(bool, modelFile);
        QFETCH(QString, error);
        if (program)
            qputenv("CORVALA_WHISPER_CLI", QFile::encodeName(fakeProgram));
        if (modelFile)
            qputenv("CORVALA_WHISPER_MODEL", QFile::encodeName(model));

        QObject owner;
        auto backend = createSpeechBackend(&owner);
        Recorder recorder;
        backend->start(recorder.callbacks());
        // Reported synchronously, before start() returns.
        if (error.isEmpty()) {
            QCOMPARE(recorder.ready, 1);
            QCOMPARE(recorder.total(), 1);
        } else {
            QCOMPARE(recorder.errors, QStringList{error});
            // A total of 1 also proves that onReady was not sent before the error.
            QCOMPARE(recorder.total(), 1);
        }
    }

    void finishWithoutAudioAnswersAtOnce()
    {
        useStandIn();
        QObject owner;
        auto backend = createSpeechBackend(&owner);
        Recorder recorder;
        backend->start(recorder.callbacks());
        backend->finish();
        // Silence is a valid result: one empty final text and no error, delivered before finish
        // returns.
        QCOMPARE(recorder.finals, QStringList{QString()});
        QCOMPARE(recorder.errors, QStringList());
        // Turning the event loop gives a wrongly started process time to write its log before the
        // next check.
        QTest::qWait(100);
        QVERIFY2(!QFileInfo::exists(logPath), "no process may be started without audio");
        // The callbacks were released: a second finish reports nothing.
        backend->finish();
        QCOMPARE(recorder.total(), 2);
    }

    void transcribesThroughTheProgram()
    {
        useStandIn();
        QObject owner;
        auto backend = createSpeechBackend(&owner);
        Recorder recorder;
        transcribe(*backend, recorder, tone(16000, 440.0, 10000.0));

        QCOMPARE(recorder.errors, QStringList());
        QCOMPARE(recorder.finals.size(), 1);
        // The stand-in checked the WAV (16 kHz, mono, 16-bit, consistent
        // sizes) and describes what it read; the text arrives trimmed.
        const QRegularExpression described(
            QStringLiteral("^samples=16000 peak=10000 crossings=(\\d+) voiced=\\d+ bytes=32044$"));
        const QRegularExpressionMatch m = described.match(recorder.finals.first());
        QVERIFY2(m.hasMatch(), qPrintable(recorder.finals.first()));
        // One second at 440 Hz should give 440 crossings; one either way is accepted for the ends
        // of the recording.
        QVERIFY(qAbs(m.captured(1).toInt() - 440) <= 1);

        const QStringList lines = logLines();
        QVERIFY(lines.size() >= 10);
        const QString wav = lines.at(3);
        // The -of option takes a name without its extension and -otxt adds .txt, so the text lands
        // in the WAV path plus .result.txt, the file verifyCleanedUp looks for.
        const QStringList expected{QStringLiteral("-m"), model, QStringLiteral("-f"), wav, QStringLiteral("-l"),
                                   QStringLiteral("auto"), QStringLiteral("-otxt"), QStringLiteral("-of"),
                                   wav + QStringLiteral(".result"), QStringLiteral("-nt")};
        QCOMPARE(lines.mid(0, 10), expected);
        // The WAV lives in a private folder of its own under the temporary folder.
        const QRegularExpression wavName(QStringLiteral("^%1/corvala-speech-[^/]{6}/corvala-speech-[^/]{6}\\.wav$")
                                             .arg(QRegularExpression::escape(QDir::tempPath())));
        QVERIFY2(wavName.match(wav).hasMatch(), qPrintable(wav));
        verifyCleanedUp(wav);

        // The back end is idle again and takes a new run.
        Recorder second;
        // The different length and amplitude show that no audio from the first run is left in the
        // buffer.
        transcribe(*backend, second, tone(8000, 440.0, 1000.0));
        QCOMPARE(second.finals.size(), 1);
        QVERIFY2(second.finals.first().startsWith(QStringLiteral("samples=8000 peak=1000 ")), qPrintable(second.finals.first()));
        QCOMPARE(recorder.total(), 2);   // nothing more reached the first run
    }

    // A nonzero exit or a crash is an error, but a clean exit without a result file counts as an
    // empty text. The crash row expects the bare prefix because there is no error output to add.
    void programOutcomes_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("isError");
        QTest::addColumn<QString>("expected");   // exact message or text; "*" checked below

        QTest::newRow("exit 1 with stderr") << QByteArray("fail") << QByteArray() << true
                                            << failurePrefix + QStringLiteral("error: failed to initialize whisper context");
        QTest::newRow("crash") << QByteArray("crash") << QByteArray() << true << failurePrefix.trimmed();
        QTest::newRow("no result file") << QByteArray("nooutput") << QByteArray() << false << QString();
        QTest::newRow("UTF-8 text, trimmed") << QByteArray("text") << QByteArray("\n\t Città già là — sì \n\n") << false
                                             << QStringLiteral("Città già là — sì");
        QTest::newRow("long stderr is cut to its end") << QByteArray("noisy") << QByteArray() << true << QStringLiteral("*");
    }
    void programOutcomes()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QByteArray, text);
        QFETCH(bool, isError);
        QFETCH(QString, expected);
        useStandIn();
        qputenv("FAKE_WHISPER_MODE", mode);
        qputenv("FAKE_WHISPER_TEXT", text);

        QObject owner;
        auto backend = createSpeechBackend(&owner);
        Recorder recorder;
        transcribe(*backend, recorder, tone(4000, 300.0, 5000.0));
        // The extra wait gives a second ending the chance to arrive, so the count is checked again
        // after it.
        QTest::qWait(50);
        QCOMPARE(recorder.endings(), 1);
        if (!isError) {
            QCOMPARE(recorder.finals, QStringList{expected});
        } else if (expected != QLatin1String("*")) {
            QCOMPARE(recorder.errors.size(), 1);
            QCOMPARE(recorder.errors.first().trimmed(), expected);
        } else {
            QCOMPARE(recorder.errors.size(), 1);
            const QString message = recorder.errors.first();
            QVERIFY(message.startsWith(failurePrefix));
            QVERIFY(message.size() <= failurePrefix.size() + 2000);
            // The two bounds show that the cut keeps nearly all of the 2000 characters allowed,
            // not just a last line.
            QVERIFY(message.size() > failurePrefix.size() + 1900);
            QVERIFY(message.endsWith(QStringLiteral("LAST LINE")));
            // An early line must be gone. The space after the number keeps a longer one, such as
            // 10000, from matching.
            QVERIFY(!message.contains(QStringLiteral("line 1000 ")));
        }
        verifyCleanedUp(loggedWav());
    }

    void programThatCannotStart()
    {
        // The file exists and is executable, so the lookup accepts it and start reports ready.
        // Launching it fails later because its interpreter does not exist, which is a different
        // path from a program that runs and fails.
        const QString script = makeFile(QStringLiteral("broken/whisper-cli"), true,
                                        "#!/nonexistent/interpreter/for/corvala\necho never\n");
        qputenv("CORVALA_WHISPER_CLI", QFile::encodeName(script));
        qputenv("CORVALA_WHISPER_MODEL", QFile::encodeName(model));
        QCOMPARE(whisperExecutablePath(), script);

        // A temporary folder of the test's own shows what the run leaves behind.
        const QString tmp = work.filePath(QStringLiteral("tmp-start"));
        QVERIFY(QDir().mkpath(tmp));
        const QByteArray savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp));
        QCOMPARE(QDir::tempPath(), tmp);

        QObject owner;
        auto backend = createSpeechBackend(&owner);
        Recorder recorder;
        transcribe(*backend, recorder, tone(1600, 300.0, 5000.0));
        QTest::qWait(100);
        qputenv("TMPDIR", savedTmp);
        QCOMPARE(recorder.errors, QStringList{QStringLiteral("Impossibile avviare whisper-cli.")});
        QCOMPARE(recorder.total(), 2);   // ready, then the one error
        // Hidden entries are listed too, so neither the WAV nor its private folder can go
        // unnoticed.
        QCOMPARE(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    void temporaryFileFailureKeepsTheAudio()
    {
        useStandIn();
        QObject owner;
        auto backend = createSpeechBackend(&owner);
        Recorder recorder;
        backend->start(recorder.callbacks());
        backend->appendAudio(tone(1600, 300.0, 2000.0));

        const QByteArray savedTmp = qgetenv("TMPDIR");
        // Nothing can be created in /proc, not even by root.
        qputenv("TMPDIR", "/proc");
        QCOMPARE(QDir::tempPath(), QStringLiteral("/proc"));
        // This failure is reported before finish returns, which is why the error can be checked
        // without waiting.
        backend->finish();
        // A null array means that the variable was not set at all, which differs from being set to
        // an empty value.
        if (savedTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmp);
        QCOMPARE(recorder.errors, QStringList{QStringLiteral("Impossibile creare il file audio temporaneo.")});
        QVERIFY(!QFileInfo::exists(logPath));

        // The run is still open with its audio: finishing again transcribes it.
        backend->finish();
        // The earlier error already counts as an ending, so this waits for the final text and not
        // for endings().
        QTRY_COMPARE_WITH_TIMEOUT(recorder.finals.size(), 1, 10000);
        QVERIFY2(recorder.finals.first().startsWith(QStringLiteral("samples=1600 peak=2000 ")), qPrintable(recorder.finals.first()));
    }

    void cancelOrDestroyMidRun_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("cancel") << false;
        QTest::newRow("destroy") << true;
    }
    void cancelOrDestroyMidRun()
    {
        QFETCH(bool, destroy);
        useStandIn();
        qputenv("FAKE_WHISPER_MODE", "hang");
        QObject owner;
        auto backend = createSpeechBackend(&owner);
        Recorder recorder;
        backend->start(recorder.callbacks());
        backend->appendAudio(tone(3200, 300.0, 5000.0));
        backend->finish();
        // Waiting for this line makes sure that the process is really up and the log complete, so
        // the stop below hits a live run and not one still being launched.
        QTRY_VERIFY_WITH_TIMEOUT(logLines().contains(QStringLiteral("running")), 10000);
        const qint64 pid = loggedPid();
        const QString wav = loggedWav();
        QVERIFY(processAlive(pid));
        QVERIFY(QFileInfo::exists(wav));

        QElapsedTimer clock;
        clock.start();
        if (destroy)
            backend.reset();
        else
            backend->cancel();
        // Stopping may block briefly but not hang. When it returns, the process must already be
        // gone and reaped and its files deleted, since the next checks do not wait.
        QVERIFY(clock.elapsed() < 2000);
        QVERIFY(!processAlive(pid));
        verifyCleanedUp(wav);
        QTest::qWait(150);
        QCOMPARE(recorder.total(), 1);   // only onReady, nothing after the cancel
    }

    void callbackMayStartTheNextRun()
    {
        useStandIn();
        QObject owner;
        auto backend = createSpeechBackend(&owner);
        Recorder first;
        Recorder second;
        SpeechCallbacks callbacks = first.callbacks();
        // Just onFinal is replaced; ready and error still go to the first recorder. The back end
        // must be idle before it makes this call, or the nested start would collide with the run
        // that is ending.
        callbacks.onFinal = [&](const QString& text) {
            first.finals.append(text);
            // As a window would on the final text: dictate again at once.
            backend->start(second.callbacks());
            backend->appendAudio(tone(800, 300.0, 700.0));
            backend->finish();
        };
        backend->start(callbacks);
        backend->appendAudio(tone(1600, 300.0, 5000.0));
        backend->finish();
        QTRY_COMPARE_WITH_TIMEOUT(second.endings(), 1, 10000);
        QCOMPARE(first.finals.size(), 1);
        QCOMPARE(second.ready, 1);
        // 800 samples with a peak of 700 can only come from the nested run. value(0) gives an
        // empty string if that run ended in an error, so the check fails cleanly instead of
        // reading past the list.
        QVERIFY2(second.finals.value(0).startsWith(QStringLiteral("samples=800 peak=700 ")), qPrintable(second.finals.value(0)));
    }

    void errorCallbackMayCancel()
    {
        useStandIn();
        qputenv("FAKE_WHISPER_MODE", "fail");
        QObject owner;
        auto backend = createSpeechBackend(&owner);
        QStringList errors;
        // The other callbacks stay unset, so the back end also has to cope with an empty onReady
        // during start.
        SpeechCallbacks callbacks;
        callbacks.onError = [&](const QString& message) {
            backend->cancel();   // what the dictation controller does on every failure
            // The message and the captured variables are used after cancel has dropped the run, so
            // the back end must keep the callback and its argument alive until it returns.
            errors.append(message);
        };
        backend->start(callbacks);
        backend->appendAudio(tone(1600, 300.0, 5000.0));
        backend->finish();
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 10000);
        QVERIFY(errors.first().startsWith(failurePrefix));
    }
};

CORVALA_TEST_MAIN(TestSpeechBackend)
#include "tst_speechbackend.moc"
