/*
 * Runs a PulseAudio daemon as a child process for the length of a test program, and makes and
 * measures the sound sent through it. start() points the PulseAudio clients at a socket in the
 * runtime folder, launches the daemon and polls it with pactl until it answers; stop() ends and
 * reaps it. Both rest on pid, which is -1 whenever there is no child to signal or wait for.
 * XDG_RUNTIME_DIR must already name the private folder when start() runs.
 */
#include "tests/support/privatepulseserver.h"

#include "audio/wavheader.h"

#include <QFile>
#include <QStandardPaths>
#include <QtEndian>

#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace corvala::test {

namespace {

// Runs `command` with this process's environment; `environment` replaces or
// adds variables ("NAME=value") and an entry "NAME" alone removes one.
// Spawned without Qt: the server starts before the application object.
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
        // An entry without an equals sign yields its whole text here, as find() gives npos:
        // DISPLAY matches an inherited DISPLAY=:0, which is dropped, and the loop below does not
        // add it back.
        for (const std::string& change : environment)
            replaced = replaced || change.substr(0, change.find('=')) == name;
        if (!replaced)
            variables.push_back(variable);
    }
    for (const std::string& change : environment)
        if (change.find('=') != std::string::npos)
            variables.push_back(change);
    // Pointers are taken only once variables is complete, since a push_back that reallocates would
    // leave earlier ones dangling.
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
    // Failure comes back as an error number, not through errno, and pid is usable only when that
    // number is 0.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

} // namespace

int runQuietly(const std::vector<std::string>& command)
{
    const pid_t pid = spawn(command, true);
    int status = 0;
    // A command ended by a signal has no exit code and counts as -1 too.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

PrivatePulseServer& pulseServer()
{
    // Built on first use, which the test macro places after the sandbox is made, so at exit the
    // server is stopped before the sandbox folder goes.
    static PrivatePulseServer server;
    return server;
}

PrivatePulseServer::~PrivatePulseServer()
{
    stop();
}

bool PrivatePulseServer::start()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const std::string socket = QFile::encodeName(runtime + QStringLiteral("/corvala-pulse")).toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty()) {
        failureText = QStringLiteral("pulseaudio or pactl is not installed");
        return false;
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
                // A server that reaches a session bus claims a name there and
                // exits when another server (the user's own, or the one of a
                // test running beside this one) holds it.
                {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + QFile::encodeName(runtime).toStdString() + "/no-bus",
                 "DISPLAY", "WAYLAND_DISPLAY"});
    if (pid < 0) {
        failureText = QStringLiteral("pulseaudio could not be started");
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Both commands fail until the server accepts connections, so they are the readiness check
        // as well as the way the defaults are set.
        if (runQuietly({"pactl", "set-default-source", "corvala_mic"}) == 0
            && runQuietly({"pactl", "set-default-sink", "corvala_sink"}) == 0)
            return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // waitpid has reaped the child, so its number may be reused and stop() must not signal
            // it.
            pid = -1;
            failureText = QStringLiteral("pulseaudio exited at start (as root it may refuse to run here)");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    failureText = QStringLiteral("pulseaudio did not answer within 10 s");
    stop();
    return false;
}

void PrivatePulseServer::stop()
{
    // kill() with -1 would signal every process this user may signal.
    if (pid < 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    // Up to 100 waits of 20 ms give the server about 2 s to end by itself.
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Zero means still running. If the loop already reaped the child, this returns -1 and the kill
    // is skipped.
    if (waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    pid = -1;
}

QByteArray stereoToneWav(double seconds, double frequency)
{
    const int frames = int(48000 * seconds);
    QByteArray data(frames * 4, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
        // The peak is half of 32768. At 1000 Hz a period is 48 frames, so frame 12 holds 16384.
        const qint16 v = qint16(std::lround(16384.0 * std::sin(2 * M_PI * frequency * i / 48000.0)));
        qToLittleEndian(v, data.data() + 4 * i);
        qToLittleEndian(v, data.data() + 4 * i + 2);
    }
    return wavHeader(2, 48000, quint32(data.size())) + data;
}

double pcmLevel(const QByteArray& pcm)
{
    double sum = 0;
    // An odd byte at the end is ignored.
    const qsizetype count = pcm.size() / 2;
    for (qsizetype i = 0; i < count; ++i) {
        // A tone from stereoToneWav() peaks at 0.5 here and so measures about 0.354 over whole
        // periods.
        const double x = qFromLittleEndian<qint16>(pcm.constData() + 2 * i) / 32768.0;
        sum += x * x;
    }
    return count ? std::sqrt(sum / double(count)) : 0.0;
}

} // namespace corvala::test
