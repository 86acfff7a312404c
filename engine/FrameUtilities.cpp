/*
 * Applies a linear gain ramp to at most two channels, and sizes power-of-two delay rings.
 */
#include "engine/FrameUtilities.h"

void applyGainRamp (juce::AudioBuffer<float>& buffer,
                    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& gain) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = juce::jmin (buffer.getNumChannels(), 2);
    float* const* channels = buffer.getArrayOfWritePointers();

    if (! gain.isSmoothing())
    {
        // A settled ramp returns its target on every step; skip the per-sample calls.
        const float g = gain.getCurrentValue();
        // Skipping keeps the smoother's position in step with the buffer, even when no multiply
        // happens.
        gain.skip (numSamples);

        if (g != 1.0f)
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::multiply (channels[c], g, numSamples);

        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const float g = gain.getNextValue();

        for (int c = 0; c < numChannels; ++c)
            channels[c][i] *= g;
    }
}

int pow2Above (int n) noexcept
{
    // Each shift-or smears the top set bit into all lower bits. For 256, the steps give 384, 480,
    // 510, then 511, and 511 + 1 = 512.
    int m = n | (n >> 1);
    m |= m >> 2;
    m |= m >> 4;
    m |= m >> 8;
    m |= m >> 16;
    return m + 1;
}
