#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Multiplies channels 0 and 1 of the buffer sample by sample with the smoother's next values.
// The smoother advances exactly numSamples steps, whatever the channel count.
void applyGainRamp (juce::AudioBuffer<float>& buffer,
                    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& gain) noexcept;

// The smallest power of two strictly greater than n (so 256 gives 512 and 0 gives 1): a ring of
// that length can delay by n samples with a mask wrap.
int pow2Above (int n) noexcept;

// 10^(dB/20) in single precision above -100 dB, else 0 (the framework's conversion and floor).
inline float decibelsToGain (float db) noexcept
{
    return juce::Decibels::decibelsToGain (db);
}
