#pragma once

#include <QList>

// 24 level-meter bands in [0, 1] from the newest (at most 512) mono samples:
// one Hann-windowed DFT bin per band, centres spaced logarithmically from
// 80 Hz to 7500 Hz. Fewer than 64 samples or a rate <= 0 give 24 zeros.
QList<float> spectralLevels(const QList<float>& samples, int sampleRate);
