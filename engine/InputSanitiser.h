#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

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
    // channels is left alone.
    void process (juce::AudioBuffer<float>& buffer) noexcept;
};
