// Dictation end to end: a private PulseAudio server whose default source
// records what is played into a null sink, the system microphone port, the
// dictation controller and the whisper back end with the stand-in program.

#include "audio/dictationcontroller.h"
#include "audio/wavheader.h"
#include "tests/support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Runs `command` with this process's environment; `environment` replaces or
// adds variables ("NAME=value") and an entry "NAME" alone removes one.
pid_t spawn(const std::vector<std::string>& command, bool quiet, const std::vector<std::string>& environment = {})
{
    std::vector<char*> argv;
    for (const std::string& part : command)
        argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable(*entry);
        const std::string name = variable.substr(0, variable.find('='));
        bool replaced = false;
        for (const std::string& change : environment)
            replaced = replaced || change.substr(0, change.find('=')) == name;
        if (!replaced)
            variables.push_back(variable);
    }
    for (const std::string& change : environment)
        if (change.find('=') != std::string::npos)
            variables.push_back(change);
    std::vector<char*> envp;
    for (const std::string& variable : variables)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Exit code of a short command, or -1.
int run(const std::vector<std::string>& command)
{
    const pid_t pid = spawn(command, true);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A PulseAudio server of this test only, in the sandbox's runtime folder.
// Started before the application object, so Qt Multimedia sees only it.
struct PrivatePulseServer
{
    pid_t pid = -1;
    QString failure;

    void start()
    {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        const std::string socket = QFile::encodeName(runtime + QStringLiteral("/corvala-pulse")).toStdString();
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty()) {
            failure = QStringLiteral("pulseaudio or pactl is not installed");
            return;
        }
        qputenv("PULSE_SERVER", QByteArray("unix:") + socket.c_str());
        qputenv("PULSE_CLIENTCONFIG", "/dev/null");   // no autospawn, no user configuration
        // A server left behind by a crashed test ends itself once idle.
        pid = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=20", "--use-pid-file=no",
                     "--disable-shm=yes", "--system=no", "--log-target=stderr", "--log-level=error",
                     "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                     "--load=module-null-sink sink_name=corvala_sink rate=48000 channels=2",
                     "--load=module-remap-source source_name=corvala_mic master=corvala_sink.monitor"},
                    true,
                    // A server that reaches a session bus claims a name there
                    // and exits when another server (the user's own, or the
                    // one of a test running beside this one) holds it.
                    {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + QFile::encodeName(runtime).toStdString() + "/no-bus",
                     "DISPLAY", "WAYLAND_DISPLAY"});
        if (pid < 0) {
            failure = QStringLiteral("pulseaudio could not be started");
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (run({"pactl", "set-default-source", "corvala_mic"}) == 0
                && run({"pactl", "set-default-sink", "corvala_sink"}) == 0)
                return;
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                failure = QStringLiteral("pulseaudio exited at start (as root it may refuse to run here)");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        failure = QStringLiteral("pulseaudio did not answer within 10 s");
        stop();
    }

    void stop()
    {
        if (pid < 0)
            return;
        ::kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        pid = -1;
    }
};

PrivatePulseServer* server = nullptr;

// A 440 Hz tone, 48 kHz stereo 16-bit, at half scale.
QByteArray toneWav(double seconds)
{
    const int frames = int(48000 * seconds);
    QByteArray data(frames * 4, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
        const qint16 v = qint16(std::lround(16384.0 * std::sin(6.283185307179586 * 440.0 * i / 48000.0)));
        qToLittleEndian(v, data.data() + 4 * i);
        qToLittleEndian(v, data.data() + 4 * i + 2);
    }
    return wavHeader(2, 48000, quint32(data.size())) + data;
}

} // namespace

class TestDictationPulseAudio : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!server || server->pid < 0)
            QSKIP(qPrintable(QStringLiteral("no private PulseAudio server: %1").arg(server ? server->failure : QString())));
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
        wavFile.write(toneWav(30.0));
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
        const QRegularExpression described(QStringLiteral("^samples=(\\d+) peak=(\\d+) crossings=(\\d+) bytes=(\\d+)$"));
        const QRegularExpressionMatch m = described.match(finished.first());
        QVERIFY2(m.hasMatch(), qPrintable(finished.first()));
        const double samples = m.captured(1).toDouble();
        const int peak = m.captured(2).toInt();
        const double crossings = m.captured(3).toDouble();
        QVERIFY2(samples >= 16000 * 0.9, qPrintable(finished.first()));
        QCOMPARE(m.captured(4).toDouble(), 44 + 2 * samples);
        // The tone came through the microphone: loud, and still 440 Hz at 16 kHz.
        QVERIFY2(peak > 4000 && peak < 32767, qPrintable(finished.first()));
        const double frequency = crossings / (samples / 16000.0);
        QVERIFY2(frequency > 380 && frequency < 460, qPrintable(QString::number(frequency)));
        QVERIFY2(loudest > 0.3f, qPrintable(QString::number(loudest)));
    }
};

int main(int argc, char* argv[])
{
    corvala::test::isolateEnvironment();
    PrivatePulseServer pulse;
    pulse.start();
    server = &pulse;
    int rc = 0;
    {
        QApplication app(argc, argv);
        corvala::test::configureApplication();
        TestDictationPulseAudio tc;
        QTEST_SET_MAIN_SOURCE_PATH
        rc = QTest::qExec(&tc, argc, argv);
    }
    pulse.stop();
    return rc;
}

#include "tst_dictation_pulseaudio.moc"
