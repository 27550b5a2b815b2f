/*
 * Checks the 24 spectral levels with sine waves whose results can be worked out by hand, and the
 * WAV header writer against its parser. The expected values rest on band centres rising in equal
 * ratios from 80 Hz, on the newest 512 samples, and on a level of 1.8 times a square root, limited
 * to the range 0 to 1.
 */
#include "audio/audioanalysis.h"
#include "audio/wavheader.h"
#include "tests/support/testenvironment.h"

#include <algorithm>
#include <cmath>
#include <limits>

class TestAudioAnalysis : public QObject
{
    Q_OBJECT

private:
    // A bin is a number of whole periods in n samples, so the tone's frequency is bin * rate / n.
    // Bin 18 of 512 at 16000 Hz gives 562.5 Hz.
    static QList<float> sine(int count, double bin, int n, double amplitude = 1.0)
    {
        QList<float> s;
        for (int i = 0; i < count; ++i)
            s.append(float(amplitude * std::sin(6.283185307179586 * bin * i / n)));
        return s;
    }

private Q_SLOTS:
    void tooShortOrNoRateGivesZeros_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("rate");
        // One sample below the shortest accepted window of 64.
        QTest::newRow("63 samples") << 63 << 16000;
        QTest::newRow("rate 0") << 512 << 0;
        QTest::newRow("negative rate") << 512 << -1;
    }
    void tooShortOrNoRateGivesZeros()
    {
        QFETCH(int, count);
        QFETCH(int, rate);
        const QList<float> levels = spectralLevels(sine(count, 8, 64), rate);
        QCOMPARE(levels.size(), 24);
        for (float v : levels)
            QCOMPARE(v, 0.0f);
    }

    void onBinSineShowsInItsBand()
    {
        // Band 10: f = 80 * 93.75^(10/23); at 16000 Hz and N = 512 it lies on bin k.
        const int rate = 16000, n = 512;
        const double f = 80.0 * std::pow(93.75, 10.0 / 23.0);
        // f is about 576 Hz and 576 * 512 / 16000 is about 18.4, so k becomes 18.
        const int k = int(std::round(f * n / rate));
        const QList<float> levels = spectralLevels(sine(2048, k, n), rate);
        QCOMPARE(levels.size(), 24);
        QCOMPARE(levels[10], 1.0f);   // sqrt(0.5) * 1.8 clamped
        QVERIFY(levels[0] < 0.2f);
        QVERIFY(levels[23] < 0.2f);
        for (float v : levels)
            QVERIFY(v >= 0.0f && v <= 1.0f);
    }

    void quietSineIsNotClampedAndOnlyNewestSamplesCount()
    {
        const int rate = 16000, n = 512;
        const double f = 80.0 * std::pow(93.75, 10.0 / 23.0);
        const int k = int(std::round(f * n / rate));
        // Amplitude a on the bin: sqrt(2 * a * N / 4 / N) * 1.8 = sqrt(a / 2) * 1.8.
        const double a = 0.1;
        // 1536 old samples and 512 new ones: if any of the old reached the window, the level would
        // miss its expected value.
        QList<float> samples(1536, 0.9f);   // old loud junk, must be ignored
        samples.append(sine(512, k, n, a));
        const QList<float> levels = spectralLevels(samples, rate);
        // With a = 0.1 this is sqrt(0.05) * 1.8, about 0.40, far enough below 1 for the limit not
        // to hide an error.
        QVERIFY(std::abs(levels[10] - std::sqrt(a / 2.0) * 1.8) < 0.01);
    }

    void mainLobeAndSharedBins()
    {
        const int rate = 16000, n = 512;
        const double f = 80.0 * std::pow(93.75, 12.0 / 23.0);
        // 855 Hz falls at about 27.4, so k is 27 and the tone is placed on bin 28.
        const int k = int(std::round(f * n / rate));
        // One bin away the Hann window still passes half the amplitude: sqrt(0.25) * 1.8.
        const QList<float> off = spectralLevels(sine(512, k + 1, n), rate);
        QVERIFY2(std::abs(off[12] - 0.9f) < 0.01f, qPrintable(QString::number(off[12])));
        QVERIFY(off[3] < 0.05f);
        QVERIFY(off[21] < 0.05f);

        // At 44100 Hz and N = 512, 80, 97 and 119 Hz all round to bin 1.
        const QList<float> low = spectralLevels(sine(512, 1, n, 0.05), 44100);
        QVERIFY(low[0] > 0.0f);
        QCOMPARE(low[1], low[0]);
        QCOMPARE(low[2], low[0]);
        // Band 3 lies near 145 Hz. Bins are about 86 Hz apart at this rate, so it is the first
        // band to read bin 2.
        QVERIFY(low[3] != low[0]);
    }

    void shortestWindowAndNonFiniteInput()
    {
        // 64 samples are enough: a loud sine on bin 8 of 64 at 16 kHz (2000 Hz).
        const QList<float> levels = spectralLevels(sine(64, 8, 64), 16000);
        QVERIFY(*std::max_element(levels.cbegin(), levels.cend()) > 0.5f);
        QList<float> broken = sine(512, 8, 64);
        // Each bin sums over all samples, so one NaN spoils the whole transform; the levels must
        // then be zero and not NaN.
        broken[100] = std::numeric_limits<float>::quiet_NaN();
        for (float v : spectralLevels(broken, 16000))
            QCOMPARE(v, 0.0f);
    }

    void wavHeaderRoundTrip()
    {
        const QByteArray h = wavHeader(1, 16000, 32000);
        QCOMPARE(h.size(), 44);
        QVERIFY(h.startsWith("RIFF"));
        const WavInfo info = parseWavHeader(h);
        QVERIFY(info.valid);
        QCOMPARE(info.channels, 1);
        QCOMPARE(info.sampleRate, 16000);
        QCOMPARE(info.byteRate, 32000u);
        QCOMPARE(info.blockAlign, 2);
        // The RIFF size leaves out the first 8 bytes of the file: 44 + 32000 - 8 = 32036.
        QCOMPARE(info.riffSize, 32036u);
        QCOMPARE(info.dataBytes, 32000u);
        // One byte short of a full header must already be refused.
        QVERIFY(!parseWavHeader(h.left(43)).valid);
    }
};

CORVALA_TEST_MAIN(TestAudioAnalysis)
#include "tst_audioanalysis.moc"
