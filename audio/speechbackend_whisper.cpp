/*
 * Transcribes a recording by running whisper-cli once over the whole of it. start() stores the
 * callbacks and checks that program and model can be found, appendAudio() only grows a buffer, and
 * finish() writes a temporary WAV and launches the process without waiting for it. The outcome
 * arrives later through the process signals: processFinished() reads the text file, processError()
 * handles a failed launch. Both do nothing once the callbacks are gone, which is how cancel()
 * silences a run.
 */
#include "audio/speechbackend_whisper.h"

#include "audio/audiolog.h"

#include "audio/wavheader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>

SpeechBackend::~SpeechBackend() = default;

namespace {

const char executableKey[] = "speech/whisperExecutable";
const char modelKey[] = "speech/whisperModel";

// whisper-cli logs a lot on stderr: the user sees only its end.
constexpr int maxErrorCharacters = 2000;

bool isExecutableFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    // Directories can carry the execute permission too, hence the isFile() test.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

bool isRegularFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

class WhisperBackend final : public SpeechBackend
{
public:
    explicit WhisperBackend(QObject* owner)
        : owner(owner)
    {
        // The handlers capture this, which is no QObject and so does not end the connections by
        // itself; the destructor must cut them. Without an owner the process serves as context.
        QObject* context = owner ? owner : &process;
        QObject::connect(&process, &QProcess::finished, context,
                         [this](int exitCode, QProcess::ExitStatus status) { processFinished(exitCode, status); });
        QObject::connect(&process, &QProcess::errorOccurred, context,
                         [this](QProcess::ProcessError error) { processError(error); });
    }

    ~WhisperBackend() override
    {
        // Nothing the dying process does may reach a handler of this object.
        callbacks = {};
        QObject::disconnect(&process, nullptr, nullptr, nullptr);
        cancel();
    }

    void start(SpeechCallbacks newCallbacks) override
    {
        callbacks = std::move(newCallbacks);
        audio.clear();
        // The callbacks stay stored; a copy is called so that the callee may
        // cancel or restart this back end while it runs.
        if (whisperExecutablePath().isEmpty()) {
            const auto onError = callbacks.onError;
            if (onError)
                onError(QCoreApplication::translate("SpeechBackend", "whisper-cli non è installato o non è nel PATH."));
        } else if (whisperModelPath().isEmpty()) {
            const auto onError = callbacks.onError;
            if (onError)
                onError(QCoreApplication::translate("SpeechBackend", "Seleziona un modello Whisper multilingue in Strumenti."));
        } else {
            const auto onReady = callbacks.onReady;
            if (onReady)
                onReady();
        }
    }

    void appendAudio(const QByteArray& pcm) override { audio.append(pcm); }

    void finish() override
    {
        // With nothing recorded the run ends at once with an empty text and no process.
        if (audio.isEmpty()) {
            const SpeechCallbacks run = takeCallbacks();
            if (run.onFinal)
                run.onFinal(QString());
            return;
        }

        if (!writeTemporaryWav()) {
            removeFiles();
            const auto onError = callbacks.onError;
            if (onError)
                onError(QCoreApplication::translate("SpeechBackend", "Impossibile creare il file audio temporaneo."));
            return;
        }

        // tempFile stays held while whisper-cli runs, because destroying it would delete the WAV.
        const QString wavPath = tempFile->fileName();
        resultPath = wavPath + QStringLiteral(".result.txt");
        // whisper-cli adds .txt to the -of name itself, so a.wav.result becomes the
        // a.wav.result.txt kept in resultPath. -nt leaves timestamps out of the text.
        const QStringList arguments{
            QStringLiteral("-m"), whisperModelPath(),
            QStringLiteral("-f"), wavPath,
            QStringLiteral("-l"), QStringLiteral("auto"),
            QStringLiteral("-otxt"),
            QStringLiteral("-of"), wavPath + QStringLiteral(".result"),
            QStringLiteral("-nt"),
        };
        audio.clear();
        process.start(whisperExecutablePath(), arguments);
    }

    void cancel() override
    {
        // waitForFinished() may deliver finished() within this call; with the callbacks already
        // empty, processFinished() returns without reporting anything.
        callbacks = {};
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(250);
        }
        removeFiles();
        audio.clear();
    }

private:
    // Ends the run: the caller gets the callbacks, none stays stored, so a
    // callee may start a new run without losing its own callbacks.
    SpeechCallbacks takeCallbacks()
    {
        // A moved-from std::function may still hold something, so the member is emptied
        // explicitly; the handlers test it to see whether a run is still wanted.
        SpeechCallbacks run = std::move(callbacks);
        callbacks = {};
        return run;
    }

    bool writeTemporaryWav()
    {
        removeFiles();
        // A private folder: nobody else can place or read files beside the
        // audio and the result the program writes.
        tempDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/corvala-speech-XXXXXX"));
        if (!tempDir->isValid())
            return false;
        tempFile = std::make_unique<QTemporaryFile>(tempDir->path() + QStringLiteral("/corvala-speech-XXXXXX.wav"));
        if (!tempFile->open())
            return false;
        const QByteArray header = wavHeader(1, 16000, quint32(audio.size()));
        if (tempFile->write(header) != header.size() || tempFile->write(audio) != audio.size())
            return false;
        // Writes are buffered in this process; without the flush whisper-cli could read a cut-off
        // file.
        return tempFile->flush();
    }

    // Can be called repeatedly, since each step does nothing when there is nothing left. The files
    // go before the folder that holds them.
    void removeFiles()
    {
        if (!resultPath.isEmpty())
            QFile::remove(resultPath);
        resultPath.clear();
        tempFile.reset();
        tempDir.reset();
    }

    void processError(QProcess::ProcessError error)
    {
        // QProcess sends no finished() after a failed start, so the run must end here. A crash
        // does send it and is left to processFinished(), which keeps it from being reported twice.
        if (error != QProcess::FailedToStart || !callbacks.onError)
            return;
        qCWarning(lcAudio) << "whisper-cli did not start:" << process.program() << process.errorString();
        removeFiles();
        const SpeechCallbacks run = takeCallbacks();
        run.onError(QCoreApplication::translate("SpeechBackend", "Impossibile avviare whisper-cli."));
    }

    void processFinished(int exitCode, QProcess::ExitStatus status)
    {
        if (!callbacks.onFinal && !callbacks.onError)
            return;
        QString text;
        QFile result(resultPath);
        // A missing or unreadable result leaves the text empty, and after exit code 0 that is
        // passed on as an empty final text.
        if (!resultPath.isEmpty() && result.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(result.readAll()).trimmed();
        result.close();
        // The text is in memory by now. Cleaning up before the callbacks run keeps a run started
        // by the callee from losing its new files.
        removeFiles();

        const SpeechCallbacks run = takeCallbacks();
        if (exitCode != 0 || status != QProcess::NormalExit) {
            QString details = QString::fromUtf8(process.readAllStandardError()).trimmed();
            qCWarning(lcAudio).noquote() << "whisper-cli failed, exit code" << exitCode
                                         << (status == QProcess::CrashExit ? "(crashed)" : "") << "\n"
                                         << details.right(maxErrorCharacters);
            if (!run.onError)
                return;
            if (details.size() > maxErrorCharacters) {
                details = details.right(maxErrorCharacters);
                // right() counts UTF-16 units and can cut a surrogate pair in two. Of 2001 units
                // starting with such a pair 2000 remain, then 1999 once the stray half is dropped.
                if (details.at(0).isLowSurrogate())
                    details.remove(0, 1);
            }
            run.onError(QCoreApplication::translate("SpeechBackend", "La trascrizione Whisper non è riuscita: %1").arg(details));
        } else if (run.onFinal) {
            run.onFinal(text);
        }
    }

    QObject* owner;
    SpeechCallbacks callbacks;
    QByteArray audio;
    QProcess process;
    std::unique_ptr<QTemporaryDir> tempDir;
    std::unique_ptr<QTemporaryFile> tempFile;
    QString resultPath;
};

} // namespace

std::unique_ptr<SpeechBackend> createSpeechBackend(QObject* owner)
{
    return std::make_unique<WhisperBackend>(owner);
}

// An unset, empty or unusable value is passed over in silence and the next source is tried.
QString whisperExecutablePath()
{
    const QString fromEnvironment = qEnvironmentVariable("CORVALA_WHISPER_CLI");
    if (isExecutableFile(fromEnvironment))
        return QFileInfo(fromEnvironment).absoluteFilePath();
    const QString fromSettings = QSettings().value(QLatin1String(executableKey)).toString();
    if (isExecutableFile(fromSettings))
        return QFileInfo(fromSettings).absoluteFilePath();
    return QStandardPaths::findExecutable(QStringLiteral("whisper-cli"));
}

QString whisperModelPath()
{
    const QString fromEnvironment = qEnvironmentVariable("CORVALA_WHISPER_MODEL");
    if (isRegularFile(fromEnvironment))
        return QFileInfo(fromEnvironment).absoluteFilePath();
    const QString fromSettings = QSettings().value(QLatin1String(modelKey)).toString();
    if (isRegularFile(fromSettings))
        return QFileInfo(fromSettings).absoluteFilePath();
    const QString fallback = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/models/ggml-base.bin");
    // The default path is returned only when the file exists, so start() can take an empty string
    // as no model found.
    return isRegularFile(fallback) ? fallback : QString();
}

// Stores the path unchecked: whisperExecutablePath() tests it on each lookup, and a usable
// environment variable still wins over it.
void setWhisperExecutablePath(const QString& path)
{
    QSettings().setValue(QLatin1String(executableKey), path);
}

void setWhisperModelPath(const QString& path)
{
    QSettings().setValue(QLatin1String(modelKey), path);
}
