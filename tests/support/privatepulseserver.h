#pragma once

#include "tests/support/testenvironment.h"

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

// The server of this test program, started by CORVALA_PULSE_TEST_MAIN.
PrivatePulseServer& pulseServer();

// The exit code of a short command run with its output discarded, or -1.
int runQuietly(const std::vector<std::string>& command);

// A WAV file of a sine tone, 48 kHz stereo 16-bit, at half scale.
QByteArray stereoToneWav(double seconds, double frequency);

// The root-mean-square level, 0 to 1, of mono signed 16-bit little-endian
// samples; 0 for none.
double pcmLevel(const QByteArray& pcm);

} // namespace corvala::test

// Replaces CORVALA_TEST_MAIN in tests that need the private server: starts
// it in the isolated environment before the application object exists and
// stops it after the tests. A test skips itself when pulseServer() is not
// running.
#define CORVALA_PULSE_TEST_MAIN(TestObject)                             \
    int main(int argc, char* argv[])                                    \
    {                                                                   \
        corvala::test::isolateEnvironment();                            \
        corvala::test::pulseServer().start();                           \
        int rc = 0;                                                     \
        {                                                               \
            QApplication app(argc, argv);                               \
            corvala::test::configureApplication();                      \
            TestObject tc;                                              \
            QTEST_SET_MAIN_SOURCE_PATH                                  \
            rc = QTest::qExec(&tc, argc, argv);                         \
        }                                                               \
        corvala::test::pulseServer().stop();                            \
        return rc;                                                      \
    }
