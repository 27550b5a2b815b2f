/*
 * Filters, scales and limits captured audio one interleaved frame at a time, overwriting the
 * caller's samples. reset() must come first: until it has sized the per-channel history,
 * processFrame() leaves frames untouched. That history and the envelope carry over between frames,
 * so frames must arrive in order.
 */
#include "audio/recordingdsp.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

void RecordingDsp::reset(int channels, int sampleRate)
{
    const int n = std::max(channels, 1);
    previousInput.assign(std::size_t(n), 0.0f);
    previousOutput.assign(std::size_t(n), 0.0f);
    envelope = 1.0f;
    releaseCoefficient = sampleRate < 1 ? 0.9995f : std::exp(-1.0f / (float(sampleRate) * 0.08f));
}

void RecordingDsp::setInputGain(float value)
{
    // A value that is not a number counts as too low.
    if (!(value >= 0.1f))
        value = 0.1f;
    gain = std::min(value, 1.0f);
}

void RecordingDsp::processFrame(float* frame, int channels)
{
    if (!frame || channels < 1 || std::size_t(channels) != previousInput.size())
        return;

    float peak = 0.0f;
    for (int i = 0; i < channels; ++i) {
        float x = frame[i];
        // Through the feedback below, one non-finite sample would spoil the channel's output until
        // the next reset.
        if (!(std::fabs(x) <= FLT_MAX))
            x = 0.0f;
        const float y = previousOutput[std::size_t(i)] * 0.995f + (x - previousInput[std::size_t(i)]);
        previousInput[std::size_t(i)] = x;
        previousOutput[std::size_t(i)] = y;
        frame[i] = y * gain;
        peak = std::max(peak, std::fabs(frame[i]));
    }

    // A peak of 1.78 gives target 0.5, and the envelope drops from 1.0 to 0.775 in this frame.
    const float target = peak > 0.89f ? 0.89f / peak : 1.0f;
    if (envelope > target)
        envelope = envelope + (target - envelope) * 0.45f;
    else
        envelope = 1.0f - (1.0f - envelope) * releaseCoefficient;

    static const float knee = 0.89f - 0.78f;
    for (int i = 0; i < channels; ++i) {
        const float v = envelope * frame[i];
        const float magnitude = std::fabs(v);
        if (magnitude <= 0.78f) {
            frame[i] = v;
        } else {
            // A magnitude of 0.89 becomes about 0.85. The slope is 1 at 0.78, so the curve joins
            // without a corner.
            const float shaped = 0.78f + knee * (1.0f - std::exp(-(magnitude - 0.78f) / knee));
            frame[i] = std::copysign(shaped, v);
        }
    }
}
