#pragma once

#include "engine/ReferenceLevelTracker.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

// DENSE: upward parallel compression. The signal is lifted by up to 6 dB while a 4:1 compressor,
// whose threshold sits 12 to 22 dB below the programme's long-term reference, scales that lift
// back: quiet and medium passages get the full lift, loud ones almost none, and the peaks are
// left alone. `compression` sets the lift and the threshold; `punch` sets the compressor's
// attack from 1 ms (tight) to 20 ms (lets transients through before the lift is pulled back).
//
// Plain member of the processor; processes channels 0 and 1 in place on the audio thread.
struct DensityCompressor
{
    // The attack coefficient is recomputed from the ramped attack control this often.
    static constexpr int attackUpdateInterval = 16;

    double sampleRate = 48000.0;
    float levelCoeff = 0.0f;       // 5 ms smoothing of the input mean square
    float attackCoeff = 0.0f;      // fast-envelope attack, 1 ms .. 20 ms from the attack control
    float fastReleaseCoeff = 0.0f; // 60 ms
    float slowAttackCoeff = 0.0f;  // 0.4 s
    float slowReleaseCoeff = 0.0f; // 1.5 s
    float levelMs = 0.0f;          // smoothed input mean square
    float fastEnvDb = 0.0f;        // compressor reduction, fast envelope (dB, >= 0)
    float slowEnvDb = 0.0f;        // compressor reduction, slow envelope (dB, >= 0)
    float liftDb = 0.0f;           // readout: the largest lift of the last block (dB, >= 0)
    std::int32_t attackCountdown = 0; // samples left until attackCoeff is recomputed
    ReferenceLevelTracker tracker;
    juce::SmoothedValue<float> amount { 0.5f };        // 0..1 from `compression`
    juce::SmoothedValue<float> attackControl { 0.5f }; // 0..1 from `punch`

    // Rates that are not finite or below 8000 Hz are designed as 48000 Hz. Sets the 80 ms ramps
    // and snaps both smoothers to their targets.
    void prepare (double newSampleRate) noexcept;

    // Clears envelopes, readout, countdown and the tracker's running state; snaps both smoothers
    // and recomputes the attack from the attack control's target.
    void reset() noexcept;

    // Sets amount and attack control from the 0..100 % `compression` and `punch` values at once
    // (non-finite: 50 %) and recomputes the attack.
    void setAmounts (float compressionValue, float punchValue) noexcept;

    // Processes channels 0 and 1 in place and leaves `liftDb` for the block. Sample pairs flagged
    // in `skip` (one flag per sample, or none when null) take the lift in force, but the level,
    // the reference and the envelopes do not move for them: the input sanitiser flags the samples
    // it had to repair, which must not teach them anything.
    void process (juce::AudioBuffer<float>& buffer, const std::uint8_t* skip = nullptr) noexcept;

    // Attack coefficient for an attack control p in 0..1 (1 ms + 19 ms x p).
    float attackCoeffFor (float p) const noexcept;
};
