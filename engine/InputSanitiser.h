#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cstdint>

// One channel's DC blocker: y[n] = x[n] - x[n-1] + R y[n-1].
struct DcBlockerState
{
    float coefficient = 0.9999f; // R, the pole; prepare places it at the 0.5 Hz corner
    float previousInput = 0.0f;  // x[n-1], the last clamped input
    float previousOutput = 0.0f; // y[n-1], the last output
};

// First stage of the chain: makes whatever the host delivers safe for every later stage.
// Non-finite samples become 0, samples are clamped to +-64, a 0.5 Hz one-pole DC blocker removes
// offset, and at 88.2 kHz and above a 6th-order Butterworth low-pass at 32 kHz removes ultrasonic
// content before it can alias in the non-linear stages further down. No parameter, no readout.
//
// A sample it has to repair is no programme material, and the sanitiser reports it so that the
// stages that learn the programme's level can leave it out. The two kinds of repair pass on
// differently. A sample that is not finite becomes 0 and runs through the DC blocker and the
// guard like any 0: the audio after it is exactly what a 0 there would give. A sample beyond
// +-64 passes on clamped through the blocker's present state, but neither the blocker nor the
// guard remembers it: a clamped stretch would otherwise leave a DC tail of up to +36 dBFS in the
// blocker for every later stage to hear. For clean input nothing differs from plain sanitising.
struct InputSanitiser
{
    // Per-sample repair flags, or-ed over the two channels.
    static constexpr std::uint8_t zeroedRepair = 1;  // not finite: became 0
    static constexpr std::uint8_t clampedRepair = 2; // beyond +-64: clamped, and forgotten by the filters

    DcBlockerState dcBlockers[2];

    // Three second-order sections per channel (channel, section); one coefficient object per
    // section is shared by both channels.
    juce::dsp::IIR::Filter<float> guardLowPass[2][3];

    bool guardEnabled = false;

    // Designs the DC blocker and the guard for the rate, then resets. Allocates the guard's
    // coefficient objects: call it off the audio thread.
    void prepare (double sampleRate);

    // Clears the DC blockers and the guard sections. Never allocates once prepared.
    void reset() noexcept;

    // Sanitises channels 1 and 2 in place over all samples; a buffer with fewer than two
    // channels is left alone. Returns the number of repaired samples of the two channels. When it
    // is above 0 and `repaired` is given (room for one flag per sample of the buffer), repaired[i]
    // holds the kinds of repair (`zeroedRepair`, `clampedRepair`) that either channel's sample i
    // needed, 0 where neither was repaired; when nothing was repaired, `repaired` is left
    // untouched.
    int process (juce::AudioBuffer<float>& buffer, std::uint8_t* repaired = nullptr) noexcept;
};
