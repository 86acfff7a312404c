#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

#include "engine/FilterPrimitives.h"

// The CLARITY safety nets: three program-dependent dips that act only when the programme shows a
// fault, each judged against a neighbouring band of the same programme.
//
//   1. low-mid build-up: 200-500 Hz more than 5 dB above 1-4 kHz   -> dip at 320 Hz, up to 3 dB
//   2. harshness: 2.5-5 kHz above 1-2.5 kHz minus 2 dB              -> dip at 3.5 kHz, up to 3 dB
//   3. sibilance: fast 5-10 kHz more than 10 dB above 1-3 kHz       -> dip at 7 kHz on the mid
//      only, up to 4 dB, fast acting
//
// Each dip is a 0 dB-peak band-pass whose output is added back with weight (gain - 1), so a
// reduction of R dB lowers the band centre by exactly R dB and leaves the rest of the spectrum
// alone. The nets listen to the mid (L + R) / 2 of their input and act on the same samples.
// Analysis and dips run per sample in double precision; the decisions (logarithms, powers and
// smoothing) run at a control rate of about 3 kHz, and each dip gain moves linearly between
// control updates. With the amount at 0 and every net at rest the stage switches itself off.
struct ClarityNets
{
    // Indices into `analysisFilters`; each entry is a 4th-order Butterworth filter (two sections).
    enum AnalysisFilter : int
    {
        lowMidHighPass = 0,      // high-pass 200 Hz on the mid
        lowMidLowPass = 1,       // low-pass 500 Hz after lowMidHighPass -> lowMidEnergy
        presenceHighPass = 2,    // high-pass 1 kHz on the mid, shared by the three 1 kHz bands
        presenceLowPass = 3,     // low-pass 4 kHz -> presenceEnergy
        harshRefLowPass = 4,     // low-pass 2.5 kHz -> harshRefEnergy
        sibilanceRefLowPass = 5, // low-pass 3 kHz -> sibilanceRefEnergy
        harshHighPass = 6,       // high-pass 2.5 kHz on the mid
        harshLowPass = 7,        // low-pass 5 kHz after harshHighPass -> harshEnergy
        sibilanceHighPass = 8,   // high-pass 5 kHz on the mid
        sibilanceLowPass = 9,    // low-pass 10 kHz after sibilanceHighPass -> sibilanceEnergy
        numAnalysisFilters = 10
    };

    double sampleRate = 48000.0;
    std::int32_t controlInterval = 16;       // samples per control update (about 3 kHz)
    std::int32_t controlCounter = 0;
    std::int32_t warmupTicks = 0;            // consecutive control updates with 1-4 kHz content
    std::int32_t warmupLength = 1500;        // 0.5 s of control updates before nets 1 and 2 act
    std::int32_t sibilanceWarmupLength = 150; // 0.05 s before net 3 acts
    bool idle = false;

    BiquadSection analysisFilters[numAnalysisFilters][2];
    BiquadSection lowMidDip[2];  // per channel
    BiquadSection harshDip[2];   // per channel
    BiquadSection sibilanceDip;  // on the mid

    double energyCoeff = 0.0;           // 1 s mean at the audio rate
    double sibilanceRefCoeff = 0.0;     // 50 ms
    double sibilanceCoeff = 0.0;        // 5 ms
    double netAttackCoeff = 0.0;        // 0.1 s at the control rate (nets 1 and 2)
    double netReleaseCoeff = 0.0;       // 0.5 s (nets 1 and 2)
    double sibilanceAttackCoeff = 0.0;  // 1 ms (net 3)
    double sibilanceReleaseCoeff = 0.0; // 60 ms (net 3)

    // Mean squares of the analysis bands.
    double lowMidEnergy = 0.0;
    double presenceEnergy = 0.0;
    double harshEnergy = 0.0;
    double harshRefEnergy = 0.0;
    double sibilanceRefEnergy = 0.0;
    double sibilanceEnergy = 0.0;

    double netReductionDb[3] = { 0.0, 0.0, 0.0 }; // smoothed reduction of each net, >= 0
    double netGain[3] = { 1.0, 1.0, 1.0 };        // linear gain of each dip, 1 = no dip
    double netGainStep[3] = { 0.0, 0.0, 0.0 };    // per-sample increment of each netGain

    // Readout: the deepest single dip applied during the last processed block, in dB (<= 0).
    float reductionDb = 0.0f;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amount { 0.5f };

    // Designs the filters and coefficients for `newSampleRate` (48 kHz when it is not finite or
    // below 8 kHz), gives `amount` its 80 ms ramp and snaps it to its target.
    void prepare (double newSampleRate) noexcept;

    // Clears every filter state, energy, reduction and gain, the counters and the readout.
    // Coefficients, lengths and `amount` are kept.
    void reset() noexcept;

    // Sets the amount from a raw 0..100 % `clarity` value at once, without a ramp.
    void setAmount (float clarityValue) noexcept;

    // Per block: the amount glides to a raw 0..100 % `clarity` value over the prepared ramp.
    void setAmountTarget (float clarityValue) noexcept;

    // Current amount := its target, no ramp in progress.
    void snapAmount() noexcept;

    // Processes channels 0 and 1 of `buffer` in place and leaves `reductionDb`. Sample pairs
    // flagged in `skip` (one flag per sample, or none when null) run through every filter, the
    // control clock and the dips like any other, but the band energies keep their values: the
    // input sanitiser flags the samples it had to repair, which must not teach them anything.
    void process (juce::AudioBuffer<float>& buffer, const std::uint8_t* skip = nullptr) noexcept;

private:
    void controlUpdate (double depth) noexcept;
    bool isAtRest() const noexcept;
};
