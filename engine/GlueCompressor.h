#pragma once

#include "engine/ReferenceLevelTracker.h"
#include "engine/SvfSection.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

// GLUE: a stereo-linked bus compressor whose threshold sits 5 to 8 dB below the programme's own
// long-term level, so it trims the louder moments by a similar amount whatever the mix level.
// The detector is a 50 Hz high-pass (so sub-bass does not pump the whole mix) feeding a 30 ms
// mean square; a 2:1 gain computer with a 6 dB soft knee drives a slow envelope (200 ms attack,
// 1.5 s release) topped up by half of a fast one (30 ms / 60 ms) for transients.
//
// Plain member of the processor; processes channels 0 and 1 in place on the audio thread.
struct GlueCompressor
{
    double sampleRate = 48000.0;
    SvfSection detector[2];        // 50 Hz high-pass of the detector, one section per channel
    float levelCoeff = 0.0f;       // 30 ms
    float fastAttackCoeff = 0.0f;  // 30 ms
    float fastReleaseCoeff = 0.0f; // 60 ms
    float slowAttackCoeff = 0.0f;  // 200 ms
    float slowReleaseCoeff = 0.0f; // 1.5 s
    float levelMs = 0.0f;          // smoothed detector mean square
    float fastEnvDb = 0.0f;        // wanted reduction, fast envelope (dB, >= 0)
    float slowEnvDb = 0.0f;        // wanted reduction, slow envelope (dB, >= 0)
    float reductionDb = 0.0f;      // readout: minus the deepest reduction of the last block (<= 0)
    ReferenceLevelTracker tracker;
    juce::SmoothedValue<float> amount { 0.5f }; // 0..1; the processor sets its target per block

    // Rates that are not finite or below 8000 Hz are designed as 48000 Hz. Sets the 80 ms amount
    // ramp and snaps the amount to its target.
    void prepare (double newSampleRate) noexcept;

    // Clears filter, envelopes, readout and the tracker's running state; snaps the amount.
    void reset() noexcept;

    // Sets the amount from the 0..100 % `punch` value at once (non-finite: 50 %).
    void setAmount (float punchValue) noexcept;

    // Processes channels 0 and 1 in place and leaves `reductionDb` for the block. Sample pairs
    // flagged in `skip` (one flag per sample, or none when null) take the gain in force, but the
    // detector, the level, the reference and the envelopes do not move for them: the input
    // sanitiser flags the samples it had to repair, which must not teach them anything.
    void process (juce::AudioBuffer<float>& buffer, const std::uint8_t* skip = nullptr) noexcept;
};
