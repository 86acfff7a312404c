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
// A sample it has to repair (not finite, or beyond +-64) is no programme material: it passes on
// as 0 or clamped, through the DC blocker's current state, but neither the blocker nor the guard
// remembers it, and the sanitiser reports it so that the stages that learn the programme's level
// can leave it out. For clean input nothing differs from plain sanitising.
struct InputSanitiser
{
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
    // is 1 where either channel's sample i was repaired and 0 elsewhere; when nothing was
    // repaired, `repaired` is left untouched.
    int process (juce::AudioBuffer<float>& buffer, std::uint8_t* repaired = nullptr) noexcept;
};
