#pragma once

#include <vector>

// Per-frame processing of captured samples: DC blocker, input gain, a
// peak-limiting gain envelope shared by all channels and a soft clipper.
// Every step runs in single-precision float. Output magnitudes never exceed 0.89.
struct RecordingDsp
{
    std::vector<float> previousInput;   // last input per channel (non-finite replaced by 0)
    std::vector<float> previousOutput;  // last DC-blocker output per channel (before the gain)
    float gain = 0.75f;                 // within [0.1, 1.0] once set
    float envelope = 1.0f;              // current limiter gain
    float releaseCoefficient = 0.9995f; // per-frame release factor

    // Clears the per-channel state for `channels` (at least 1) and sets an
    // 80 ms release for `sampleRate`. The gain is kept.
    void reset(int channels, int sampleRate);
    void setInputGain(float value);
    // Processes one interleaved frame in place; does nothing for a null frame,
    // fewer than one channel or a channel count other than the reset one.
    void processFrame(float* frame, int channels);
};
