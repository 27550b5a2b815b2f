#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <sys/types.h>
#include <vector>

namespace corvala::test {

// A PulseAudio server of one test program, in the sandbox's runtime folder:
// a null sink "corvala_sink" (48 kHz stereo) whose monitor is remapped into
// the source "corvala_mic"; both are the defaults, so what is played into
// the sink is what the default microphone hears. Start it after
// isolateEnvironment() and before the application object, so Qt Multimedia
// sees only this server.
class PrivatePulseServer
{
public:
    PrivatePulseServer() = default;
    ~PrivatePulseServer();
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    // False, with failure() saying why, when the server cannot run here.
    bool start();
    void stop();
    bool isRunning() const { return pid >= 0; }
    QString failure() const { return failureText; }

private:
    pid_t pid = -1;
    QString failureText;
};

// The exit code of a short command run with its output discarded, or -1.
int runQuietly(const std::vector<std::string>& command);

// A WAV file of a sine tone, 48 kHz stereo 16-bit, at half scale.
QByteArray stereoToneWav(double seconds, double frequency);

} // namespace corvala::test
