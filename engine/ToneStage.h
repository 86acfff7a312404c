#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

#include "engine/FilterPrimitives.h"
#include "engine/WidthBands.h"

// WARMTH, the presence half of CLARITY and WIDE in one per-sample pass. WARMTH and presence are
// fixed equaliser chains crossfaded in by their knob amounts; WIDE hands mid and side to
// `WidthBands` and adds its extra side back into left and right, so the mid never changes. All
// filtering is in double precision, and every filter runs on every sample whatever the amounts
// are, so bringing a knob in never starts from stale filter state. The amounts glide linearly
// over 50 ms.
struct ToneStage
{
    static constexpr int numChannels = 2;
    static constexpr int numWarmthSections = 3;
    static constexpr int numPresenceSections = 2;

    BiquadSection warmthSections[numChannels][numWarmthSections];     // low shelf, peak, high shelf
    BiquadSection presenceSections[numChannels][numPresenceSections]; // peak, high shelf
    juce::SmoothedValue<double> smileAmount;   // WARMTH mix 0..1
    juce::SmoothedValue<double> clarityAmount; // presence mix 0..1
    juce::SmoothedValue<double> spaceAmount;   // WIDE amount 0..1
    WidthBands widthBands;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // Raw knob values in percent; each starts a 50 ms linear glide when its target changes.
    void setAmounts (float smile, float clarity, float space) noexcept;

    // The same mapping, applied at once without a glide.
    void setAmountsImmediately (float smile, float clarity, float space) noexcept;

    // Channels 0 and 1 in place. A single channel is processed as a centred mono signal (right
    // equal to left) and only the left is written. At samples flagged in `skip` (one flag per
    // sample, or none when null) everything runs as usual but WIDE's band energies, which learn
    // nothing from them: the processor flags input the sanitiser had to repair, with the
    // equalisers' settling after a clamped sample.
    void process (juce::AudioBuffer<float>& buffer, const std::uint8_t* skip = nullptr) noexcept;

private:
    bool isAtRest() const noexcept;
    void runFiltersOnly (const float* left, const float* right, int numSamples) noexcept;
};
