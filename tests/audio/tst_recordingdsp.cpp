/*
 * Feeds RecordingDsp hand-picked and random frames and checks the samples it writes back in place,
 * along with its public envelope, gain and filter state. Each test builds its own object. The
 * tests that process sound call reset with a channel count and rate, and most of them set the gain
 * to 1 so the numbers can be worked out by hand. A sample passes the DC blocker and the gain, then
 * a limiter envelope shared by the channels, and a soft clipper holds loud peaks under 0.89.
 */
#include "audio/recordingdsp.h"
#include "tests/support/testenvironment.h"

#include <cmath>
#include <limits>
#include <random>

class TestRecordingDsp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nonFiniteInputCountsAsZero_data()
    {
        QTest::addColumn<float>("bad");
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN();
        QTest::newRow("+inf") << std::numeric_limits<float>::infinity();
        QTest::newRow("-inf") << -std::numeric_limits<float>::infinity();
    }
    void nonFiniteInputCountsAsZero()
    {
        QFETCH(float, bad);
        RecordingDsp dsp;
        dsp.reset(2, 48000);
        dsp.setInputGain(1.0f);
        float first[2] = {0.25f, bad};
        dsp.processFrame(first, 2);
        QCOMPARE(first[0], 0.25f);
        QCOMPARE(first[1], 0.0f);
        // The bad sample must not reach the peak detector either: the envelope is still at its
        // resting value of 1.
        QCOMPARE(dsp.envelope, 1.0f);
        // The next frame sees a previous input of 0 on the bad channel.
        float second[2] = {0.25f, 0.5f};
        dsp.processFrame(second, 2);
        QCOMPARE(second[1], 0.5f);
        QVERIFY(std::isfinite(second[0]));
    }

    void constantInputDecaysToZero_data()
    {
        QTest::addColumn<float>("level");
        QTest::newRow("positive offset") << 0.5f;
        QTest::newRow("negative offset") << -0.3f;
        QTest::newRow("full scale") << 1.0f;
    }
    void constantInputDecaysToZero()
    {
        QFETCH(float, level);
        RecordingDsp dsp;
        dsp.reset(1, 44100);
        float frame = level;
        dsp.processFrame(&frame, 1);
        // 0.5 comes out as 0.375. Even full scale gives 0.75, below the 0.89 threshold, so the
        // limiter stays out of this test.
        QCOMPARE(frame, level * 0.75f); // the step passes at the default gain
        float previous = std::fabs(frame);
        for (int i = 1; i < 3000; ++i) {
            // processFrame overwrites its input, so the constant level has to be put back before
            // each call.
            frame = level;
            dsp.processFrame(&frame, 1);
            QVERIFY2(std::fabs(frame) <= previous, "the DC blocker output must not grow");
            previous = std::fabs(frame);
        }
        // From full scale the output must fall from 0.75 to below 0.00001 in 2999 frames, a loss
        // of about 0.37 % per frame on average.
        QVERIFY2(std::fabs(frame) < 1e-5f, qPrintable(QString::number(frame)));
    }

    // A frame whose peak after the gain exceeds 0.89 pulls the envelope 45 %
    // of the way towards 0.89 / peak; silence then releases it with an 80 ms
    // time constant.
    void limiterAttackAndRelease()
    {
        const int rate = 48000;
        RecordingDsp dsp;
        dsp.reset(2, rate);
        QCOMPARE(dsp.releaseCoefficient, std::exp(-1.0f / (float(rate) * 0.08f)));
        dsp.setInputGain(1.0f);
        float loud[2] = {0.5f, -1.0f};
        dsp.processFrame(loud, 2);
        const float target = 0.89f / 1.0f;
        // The peak is 1.0, so the envelope moves from 1 to 1 - 0.11 * 0.45 = 0.9505, and the quiet
        // channel becomes 0.47525.
        const float expected = 1.0f + (target - 1.0f) * 0.45f;
        QCOMPARE(dsp.envelope, expected);
        // The louder channel went through the soft clipper, the other did not.
        QCOMPARE(loud[0], expected * 0.5f);
        // Before clipping this sample is -0.9505, beyond the ceiling, so a range is checked
        // instead of an exact value.
        QVERIFY(loud[1] < -0.78f && loud[1] >= -0.89f);

        // 80 ms of silence (after the DC blocker settles on the step back)
        // brings the distance to 1 down by a factor of e.
        float frame[2] = {0.0f, 0.0f};
        dsp.processFrame(frame, 2); // the step back to 0 is not loud enough to attack
        const float distance = 1.0f - dsp.envelope;
        // 48000 * 0.08 gives 3840 frames, after which about 0.368 of the distance should remain.
        for (int i = 0; i < int(rate * 0.08); ++i) {
            frame[0] = frame[1] = 0.0f;
            dsp.processFrame(frame, 2);
        }
        QVERIFY(std::fabs((1.0f - dsp.envelope) / distance - std::exp(-1.0f)) < 1e-3f);
    }

    void outputNeverExceedsTheCeiling()
    {
        RecordingDsp dsp;
        dsp.reset(3, 8000);
        dsp.setInputGain(1.0f);
        std::mt19937 random(12345);
        std::uniform_real_distribution<float> huge(-1e6f, 1e6f);
        std::uniform_real_distribution<float> normal(-1.0f, 1.0f);
        float largest = 0.0f;
        for (int i = 0; i < 20000; ++i) {
            float frame[3];
            // Blocks of 1000 frames alternate between ordinary levels and values up to a million,
            // so the limiter also has to recover from extreme input.
            for (float& sample : frame)
                sample = (i / 1000) % 2 ? huge(random) : normal(random);
            dsp.processFrame(frame, 3);
            for (float sample : frame)
                largest = std::max(largest, std::fabs(sample));
        }
        QVERIFY2(largest <= 0.89f, qPrintable(QString::number(double(largest), 'g', 10)));
        QVERIFY(largest > 0.85f); // the test did drive the clipper
        // The ceiling must survive conversion to 16 bits too: 0.89 * 32767 rounds to 29163.
        QVERIFY(std::lround(largest * 32767.0f) <= std::lround(0.89f * 32767.0f));
    }

    void inputGainIsClamped_data()
    {
        QTest::addColumn<float>("requested");
        QTest::addColumn<float>("applied");
        QTest::newRow("below") << 0.01f << 0.1f;
        QTest::newRow("negative") << -2.0f << 0.1f;
        QTest::newRow("inside") << 0.4f << 0.4f;
        QTest::newRow("above") << 3.0f << 1.0f;
        // NaN fails ordinary comparisons, so it needs its own row; it must end at the lower limit
        // of 0.1.
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 0.1f;
    }
    void inputGainIsClamped()
    {
        QFETCH(float, requested);
        QFETCH(float, applied);
        RecordingDsp dsp;
        dsp.setInputGain(requested);
        QCOMPARE(dsp.gain, applied);
    }

    void framesThatDoNotMatchAreLeftAlone_data()
    {
        QTest::addColumn<int>("channels");
        QTest::newRow("no channels") << 0;
        QTest::newRow("more channels than reset") << 3;
        QTest::newRow("fewer channels than reset") << 1;
    }
    void framesThatDoNotMatchAreLeftAlone()
    {
        QFETCH(int, channels);
        RecordingDsp dsp;
        // A rate of 0 cannot give a release time, so reset must fall back to the fixed coefficient
        // checked next.
        dsp.reset(2, 0);
        QCOMPARE(dsp.releaseCoefficient, 0.9995f);
        // 2.0 lies above the ceiling, so processing would visibly change it. Three elements keep
        // the largest row within the array.
        float frame[3] = {2.0f, 2.0f, 2.0f};
        dsp.processFrame(frame, channels);
        // The channel count matches reset here, so the null pointer alone has to stop the call.
        dsp.processFrame(nullptr, 2);
        QCOMPARE(frame[0], 2.0f);
        QCOMPARE(dsp.envelope, 1.0f);
        QCOMPARE(dsp.previousInput, std::vector<float>(2, 0.0f));
    }
};

CORVALA_TEST_MAIN(TestRecordingDsp)
#include "tst_recordingdsp.moc"
