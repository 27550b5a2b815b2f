/*
 * Weighs the newest samples with one window, then correlates them with a cosine and a sine per
 * band and turns each magnitude into a capped level.
 */
#include "audio/audioanalysis.h"

#include <algorithm>
#include <cmath>

QList<float> spectralLevels(const QList<float>& samples, int sampleRate)
{
    constexpr int bands = 24;
    constexpr double twoPi = 6.283185307179586;
    QList<float> levels(bands, 0.0f);
    if (samples.size() < 64 || sampleRate <= 0)
        return levels;

    const int n = int(std::min<qsizetype>(samples.size(), 512));
    const float* data = samples.constData() + (samples.size() - n);
    const int highestBin = n / 2 - 1;

    // The window does not depend on the band: compute it once.
    double windowed[512];
    for (int i = 0; i < n; ++i)
        windowed[i] = (0.5 - 0.5 * std::cos(twoPi * i / (n - 1))) * double(data[i]);

    for (int b = 0; b < bands; ++b) {
        const double f = 80.0 * std::pow(93.75, double(b) / 23.0);
        // With 512 samples at 48000 Hz, 80 Hz gives 0.85, raised to bin 1, and 7500 Hz gives bin
        // 80; low bands can share a bin.
        const double k = std::clamp(std::round(f * n / sampleRate), 1.0, double(highestBin));
        const double w = k * twoPi / n;
        double re = 0.0, im = 0.0;
        for (int i = 0; i < n; ++i) {
            re += windowed[i] * std::cos(w * i);
            im -= windowed[i] * std::sin(w * i);
        }
        double level = std::sqrt(2.0 * std::hypot(re, im) / n) * 1.8;
        // The negated test also catches NaN, which a plain "less than zero" would let through.
        if (!(level >= 0.0))
            level = 0.0;
        levels[b] = float(std::min(level, 1.0));
    }
    return levels;
}
