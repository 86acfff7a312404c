#pragma once

#include "engine/TruePeakDetector.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <vector>

// The last stage of the chain: a look-ahead limiter that holds the output under the ceiling as a
// true peak (inter-sample peaks estimated on a band-limited copy of the signal) or as a sample
// peak. A sliding maximum of the detected peaks drives a fast gain with a 0.5 ms attack and a
// two-stage release (60 ms down to a floor that a 260 ms slow gain lifts); an instant safety
// stage catches whatever the main gain would still let through on the very sample output. In
// true-peak mode an elliptic low-pass guard filter band-limits the signal and the threshold is
// lowered by up to 0.6 dB for material rich above 6 kHz. A change of ceiling mode applies to the
// audio that enters the chain from then on, as a change of drive does: each sample leaves
// limited by the rule it came in under.
struct TruePeakLimiter
{
    // Second-order section normalised by a0; a first-order section leaves b2 and a2 at 0.
    struct GuardSection
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };

    TruePeakDetector detector;

    // Every section of the guard design, sized by prepare (the design grows with the rate: its
    // fixed 2 kHz transition is a smaller fraction of a higher rate).
    std::vector<GuardSection> guardSections;
    int guardSectionCount = 0;

    // Transposed direct form II states, guardSectionCount values per [path][channel][s1/s2] run
    // (index ((path * 2 + channel) * 2 + s) * guardSectionCount + section): path 0 is the
    // limiter's detection path, path 1 the delta signal's copy of the same filter.
    std::vector<float> guardState;

    std::vector<float> inputRing[2];
    std::vector<float> detectRing[2];
    std::vector<float> peakValues;
    std::vector<std::int64_t> peakTimes;

    // The ceiling rule of each sample (1 true peak, 0 sample peak), by its sample count: it
    // decides the sample's detection signal, how its peaks are read, which threshold and safety
    // stage it leaves under and in which form it is output. The mode in force when a sample
    // enters the chain is its rule: it is written `modeDelay` samples ahead (the LOUD section's
    // latency), so that a host compensating the latency finds the switch at its automation point.
    std::vector<std::uint8_t> ruleRing;
    int ruleMask = 0;
    int modeDelay = 0;

    int lookAhead = 1;
    int ringMask = 0;
    int writeIndex = 0;
    int queueHead = 0, queueTail = 0;
    std::int64_t sampleCounter = 0;

    // Written by the processor.
    float ceilingDb = -1.0f;
    bool truePeakMode = true;

    float fastGain = 1.0f;
    float slowGain = 1.0f;
    float safetyGain = 1.0f;
    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;
    float slowReleaseCoeff = 0.0f;
    float safetyReleaseCoeff = 0.0f;

    float enableTarget = 1.0f; // written by the processor
    float enable = 1.0f;
    float enableSmoothing = 0.0f;

    // The enable as the last processed block found it. The delta path replays that block's
    // enable ramp from here with `nextEnable`, so that it fades sample for sample as the output did.
    float blockStartEnable = 1.0f;

    // A change of ceiling mode crossfades the detection and output signal between the guard-
    // filtered (1) and the unfiltered (0) version over 5 ms, instead of switching in one sample.
    // Settled, it is exactly 1 in true-peak mode and exactly 0 in sample-peak mode.
    float guardMix = 1.0f;
    float deltaGuardMix = 1.0f; // the same crossfade for the delta path's copy of the guard
    float guardMixStep = 1.0f;  // per sample
    int blendLeft = 0;          // samples for which the rings may still hold faded signal

    // The unfiltered share: the part of the detection signal that is not (yet) guard-filtered
    // while a change of mode crossfades. The detector reads its content close to the Nyquist
    // frequency low, which the guard keeps out of the rest. So the share is high-passed just below
    // the Nyquist frequency (a 4th-order Butterworth), and its largest magnitude over the
    // detector's history is added to the true-peak readings taken meanwhile: the gain moves for
    // it through the normal look-ahead path.
    GuardSection unfilteredHighPass[2];
    float unfilteredHighPassState[8] {}; // s1, s2 of both sections, left then right
    float unfilteredPeaks[TruePeakDetector::historyLength] {};
    int unfilteredLeft = 0; // samples for which the high-pass and the peaks may still hold anything

    float hfSplitCoeff = 0.0f;
    float energySmoothing = 0.0f;
    float hfEnergy = 0.0f, totalEnergy = 0.0f;
    float hfLowPass[2] {};
    float hfRatio = 0.0f;
    float hfRiseCoeff = 0.0f;
    float hfFallCoeff = 0.0f;
    int hfCountdown = 0;
    float hfFactor = 1.0f;

    // Readout: deepest gain reduction of the last block, dB <= 0.
    float reductionDb = 0.0f;

    // `modeDelaySamples`: the latency of what runs before the limiter, by which a change of mode
    // reaches it later.
    void prepare (double sampleRate, int modeDelaySamples = 0);
    void reset() noexcept;

    // Limits channels 0 and 1 in place; the output is late by `lookAhead` samples.
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    // Runs the guard filter with the delta path's own states (which always advance) and leaves in
    // the buffer what the detection path will hold for the same input: the filtered signal under
    // the true-peak rule, the signal itself under the sample-peak rule, with the same crossfade
    // when the rule changes. Called for each block before `process`, which writes the block's
    // rules over the oldest ones. The enable is not applied here: it acts on the output, after
    // the look-ahead delay.
    void applyGuardFilter (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    // Fills the unfiltered peaks from the stored input at a change into the true-peak rule.
    void fillUnfilteredPeaks (std::int64_t now) noexcept;

    // One step of the enable's 30 ms fade.
    static float nextEnable (float enable, float target, float smoothing) noexcept
    {
        return towardsRest (enable, enable + (target - enable) * smoothing, target);
    }

    // The next value of a gain or fade that an exponential step `next` moves from `value` towards
    // `rest` (1, or 0 for the enable going out). Such a step never arrives, and in single
    // precision it stalls short of 1, which would leave the limiter reading as active for good.
    // From the stall the value moves on by the smallest step that still moves it, so it arrives
    // exactly and never by a larger step than its ordinary ones. Towards 0 nothing stalls, the
    // value only dwindles: it lands once less than a millionth (-120 dB) is left.
    static float towardsRest (float value, float next, float rest) noexcept
    {
        if (next == value)
            return value == rest ? rest : std::nextafter (value, rest);

        return rest == 0.0f && std::abs (next) < 1.0e-6f ? 0.0f : next;
    }
};
