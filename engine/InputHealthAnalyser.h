#pragma once

#include "engine/HealthBand.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cstdint>

// Listens to the sanitised input and tells how the mix is balanced across three bands: low
// (below 120 Hz), mid (120 Hz to 4.8 kHz) and high (above 4.8 kHz). Each band gets a level,
// a crest factor and a 3-second mean, recomputed after every audio block for the input-health
// display. At 88.2 kHz and above a 16th-order Butterworth low-pass at 22.5 kHz keeps ultrasonic
// content out of the high band, so it reads what a listener can hear. The audio is not changed.
struct InputHealthAnalyser
{
    static constexpr int low = 0, mid = 1, high = 2;

    double sampleRate = 44100.0;
    HealthBand bands[3];

    // Crossover filters, one per channel; each pair shares one coefficient object.
    juce::dsp::IIR::Filter<float> lowBandLowPass[2];
    juce::dsp::IIR::Filter<float> highBandHighPass[2];
    juce::dsp::IIR::Filter<float> midBandHighPass[2];
    juce::dsp::IIR::Filter<float> midBandLowPass[2];

    // Guard low-pass sections (channel, section), run only when guardEnabled.
    juce::dsp::IIR::Filter<float> guardLowPass[2][8];
    bool guardEnabled = false;

    // Designs the crossovers and the guard and sets the band time constants for the rate, then
    // resets. Allocates the filters' coefficient objects: call it off the audio thread.
    void prepare (double newSampleRate);

    // Clears the filters and every band's statistics; never allocates once prepared.
    void reset() noexcept;

    // Analyses one block of the two channels (read only), then updates each band's readouts.
    // Samples flagged in `skip` (one flag per sample, or none when null) are left out entirely:
    // the input sanitiser had to repair them, so they tell nothing about the mix.
    void process (const float* left, const float* right, int numSamples, const std::uint8_t* skip = nullptr) noexcept;
};
