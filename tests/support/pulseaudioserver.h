#pragma once

#include <QString>

#include <sys/types.h>

namespace corvala::test {

// A PulseAudio server of one test program, in the sandbox's runtime folder:
// a null sink "corvala_sink" and the default source "corvala_mic", which
// records what is played into the sink. Started before the application
// object, so that Qt Multimedia sees only this server. A test that needs it
// skips itself, with failure() as the reason, when it did not come up.
class PrivatePulseServer
{
public:
    static constexpr const char* SinkName = "corvala_sink";
    static constexpr const char* SourceName = "corvala_mic";

    // Starts the server and points this process's PulseAudio clients at it.
    bool start();
    void stop();
    bool isRunning() const { return pid > 0; }
    QString failure() const { return reason; }

private:
    pid_t pid = -1;
    QString reason;
};

// The server of this test program (see CORVALA_PULSEAUDIO_TEST_MAIN).
PrivatePulseServer& privatePulseServer();

} // namespace corvala::test

// Replaces CORVALA_TEST_MAIN for tests that record or play through a private
// PulseAudio server: it is started before the application object exists and
// stopped after it is gone.
#define CORVALA_PULSEAUDIO_TEST_MAIN(TestObject)                        \
    int main(int argc, char* argv[])                                    \
    {                                                                   \
        corvala::test::isolateEnvironment();                            \
        corvala::test::privatePulseServer().start();                    \
        int rc = 0;                                                     \
        {                                                               \
            QApplication app(argc, argv);                               \
            corvala::test::configureApplication();                      \
            TestObject tc;                                              \
            QTEST_SET_MAIN_SOURCE_PATH                                  \
            rc = QTest::qExec(&tc, argc, argv);                         \
        }                                                               \
        corvala::test::privatePulseServer().stop();                     \
        return rc;                                                      \
    }
