#pragma once

#include "engine/TruePeakDetector.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

// The last stage of the chain: a look-ahead limiter that holds the output under the ceiling as a
// true peak (inter-sample peaks estimated on a band-limited copy of the signal) or as a sample
// peak. A sliding maximum of the detected peaks drives a fast gain with a 0.5 ms attack and a
// two-stage release (60 ms down to a floor that a 260 ms slow gain lifts); an instant safety
// stage catches whatever the main gain would still let through on the very sample output. In
// true-peak mode an elliptic low-pass guard filter band-limits the signal and the threshold is
// lowered by up to 0.6 dB for material rich above 6 kHz. A switch into true-peak mode finds the
// look-ahead full of audio limited by the sample-peak rule and not band-limited: those samples
// are judged again by their true peaks, with an allowance for what the detector reads low, until
// the last of them has left.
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

    // The detector's true-peak reading at each sample time, kept in both modes (same length and
    // mask as the rings): at a switch into true-peak mode the audio already in the look-ahead has
    // to be judged by its true peaks, which sample-peak mode did not act on.
    std::vector<float> truePeakRing;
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
    // Settled, the mix is exactly 1 in true-peak mode and exactly 0 in sample-peak mode.
    float guardMix = 1.0f;
    float deltaGuardMix = 1.0f; // the same crossfade for the delta path's copy of the guard
    float guardMixStep = 1.0f;  // per sample
    int blendCountdown = 0;     // samples for which the rings may still hold faded signal

    // The mode of the last processed block, to see a switch into true-peak mode arrive.
    bool previousTruePeakMode = true;

    // Samples for which the detector's history or the look-ahead may still hold signal that is
    // not (wholly) guard-filtered. The detector reads such content low near the Nyquist
    // frequency, so in true-peak mode its readings are taken with an allowance meanwhile.
    int unfilteredLeft = 0;

    // Gain that holds the peaks of the window with that allowance while unfilteredLeft runs;
    // 1 otherwise. It releases as fast as the safety stage, so the harder limiting ends soon
    // after the transition.
    float transitionGain = 1.0f;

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

    void prepare (double sampleRate);
    void reset() noexcept;

    // Limits channels 0 and 1 in place; the output is late by `lookAhead` samples.
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    // Runs the guard filter with the delta path's own states (which always advance) and leaves in
    // the buffer what the detection path holds for the same input: the filtered signal in
    // true-peak mode, the signal itself in sample-peak mode, with the same crossfade when the mode
    // changes. The enable is not applied here: it acts on the output, after the look-ahead delay.
    void applyGuardFilter (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    // One step of the enable's 30 ms fade.
    static float nextEnable (float enable, float target, float smoothing) noexcept
    {
        return enable + (target - enable) * smoothing;
    }
};
