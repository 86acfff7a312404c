#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/ControlLowPass.h"

#include <cstdint>

// FOCUS: adds harmonics 2 to 5 of the bass so that low notes stay audible on small speakers.
//
// The mid signal below 120 Hz is turned into a quadrature pair by two all-pass chains; the pair's
// angle and length give the instantaneous phase theta and envelope of the bass, and the rotation
// from one sample to the next gives its frequency. Harmonic k is synthesised as
// envelope x amp_k x cos(k theta + offset_k). At a control rate of about 3 kHz the full mid is
// demodulated against k theta to learn how much of each harmonic the programme already has and at
// which phase; only what is missing from a target (focus amount x a weighting that favours
// 144..700 Hz) is added, in phase with what is there. The sum is added equally to both channels,
// so the side signal is untouched. Double precision after the sample read.
struct BassHarmonics
{
    static constexpr int numHarmonics = 4; // harmonics 2, 3, 4, 5 at index 0..3
    static constexpr int numAllPassSections = 5;

    // First-order all-pass (c + z^-1) / (1 + c z^-1).
    struct AllPassSection
    {
        double c = 0.0, x1 = 0.0, y1 = 0.0;

        inline double process (double x) noexcept
        {
            const double y = c * x + x1 - c * y1;
            x1 = x;
            y1 = y;
            return y;
        }

        void clearState() noexcept { x1 = y1 = 0.0; }
    };

    double sampleRate = 48000.0;
    double pitchCoeff = 0.0;     // one-pole coefficient of the 5 ms fundamental smoothing
    double fundamentalHz = 0.0;  // smoothed estimate, 0..400 Hz
    double prevI = 0.0, prevQ = 0.0;
    double phaseStepRe = 0.0, phaseStepIm = 0.0; // sum of z[n] conj(z[n-1]) this control period
    double envelopeSum = 0.0;
    std::int32_t decimation = 16;
    std::int32_t decimationCounter = 0;
    bool idle = false;

    ControlLowPass::Section lowPass[2];
    AllPassSection quadratureA[numAllPassSections];
    AllPassSection quadratureB[numAllPassSections];
    ControlLowPass envelopeLowPass;
    ControlLowPass harmonicILowPass[numHarmonics];
    ControlLowPass harmonicQLowPass[numHarmonics];

    double demodI[numHarmonics] = {};
    double demodQ[numHarmonics] = {};
    double harmonicAmp[numHarmonics] = {};
    double harmonicCos[numHarmonics] = {};
    double harmonicSin[numHarmonics] = {};
    double harmonicAmpStep[numHarmonics] = {};
    double harmonicCosStep[numHarmonics] = {};
    double harmonicSinStep[numHarmonics] = {};

    juce::SmoothedValue<float> amount; // linear, 0..1

    void prepare (double newSampleRate) noexcept;
    void reset() noexcept;

    // `normalisedFocus` is the focus percentage already multiplied by 0.01. Sets current value and
    // target at once, without a ramp.
    void setAmount (float normalisedFocus) noexcept;

    // Jumps the amount smoother to its target (end of any ramp).
    void snapAmountToTarget() noexcept { amount.setCurrentAndTargetValue (amount.getTargetValue()); }

    // In place on channels 0 and 1.
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    double controlRate() const noexcept { return sampleRate / (double) decimation; }

    // Weighting of the harmonic targets: a 2nd-order Butterworth high-pass at 144 Hz times a
    // 2nd-order Butterworth low-pass at 700 Hz (magnitudes).
    static double harmonicWeight (double frequencyHz) noexcept;

private:
    void updateControl (float quarter) noexcept;
};
