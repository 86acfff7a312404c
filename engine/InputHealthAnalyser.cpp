#include "engine/InputHealthAnalyser.h"

#include <algorithm>
#include <cmath>

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

// The guard runs from 88.2 kHz (twice 44.1 kHz) up, where the band above 20 kHz is wide enough
// to lift the high band's reading with content nobody hears.
constexpr double guardMinRate = 88200.0;
constexpr float guardMaxCutoffHz = 22500.0f; // just above the audible band

// Quality factors of the eight pole pairs of a 16th-order Butterworth low-pass,
// 1 / (2 sin((2k - 1) pi / 32)) for k = 8 down to 1: lowest Q first.
constexpr float guardQ[8] = { 0.50241929f, 0.52249861f, 0.56694400f, 0.64682180f,
                              0.78815460f, 1.0606776f,  1.7224472f,  5.1011486f };

// Crossovers: low/mid at 120 Hz, mid/high at 4.8 kHz, as second-order sections. Kept below a
// quarter and 0.42 of the rate, so they stay designable at very low rates.
constexpr float lowCrossoverHz = 120.0f;
constexpr float highCrossoverHz = 4800.0f;
constexpr float crossoverQ = 0.707f; // Butterworth, rounded to three places

double usableRate (double rate) noexcept
{
    // A rate that is not finite would design NaN filters and leave every band stuck at the floor;
    // treat it like a missing rate.
    if (! std::isfinite (rate))
        return 48000.0;

    return std::max (rate, 1.0);
}

void share (juce::dsp::IIR::Filter<float> (&pair)[2], const Coefficients::Ptr& coefficients)
{
    pair[0].coefficients = coefficients;
    pair[1].coefficients = coefficients;
}
} // namespace

void InputHealthAnalyser::prepare (double newSampleRate)
{
    sampleRate = usableRate (newSampleRate);
    guardEnabled = sampleRate >= guardMinRate;

    if (guardEnabled)
    {
        const auto cutoff = std::min (static_cast<float> (0.45 * sampleRate), guardMaxCutoffHz);

        for (int section = 0; section < 8; ++section)
        {
            auto coefficients = Coefficients::makeLowPass (sampleRate, cutoff, guardQ[section]);
            guardLowPass[0][section].coefficients = coefficients;
            guardLowPass[1][section].coefficients = coefficients;
        }
    }

    const auto f1 = std::min (static_cast<float> (0.25 * sampleRate), lowCrossoverHz);
    const auto f2 = std::min (static_cast<float> (0.42 * sampleRate), highCrossoverHz);

    share (lowBandLowPass, Coefficients::makeLowPass (sampleRate, f1, crossoverQ));
    share (highBandHighPass, Coefficients::makeHighPass (sampleRate, f2, crossoverQ));
    share (midBandHighPass, Coefficients::makeHighPass (sampleRate, f1, crossoverQ));
    share (midBandLowPass, Coefficients::makeLowPass (sampleRate, f2, crossoverQ));

    const auto fs = static_cast<float> (sampleRate);

    for (auto& band : bands)
        band.prepare (fs);

    reset();
}

void InputHealthAnalyser::reset() noexcept
{
    for (int channel = 0; channel < 2; ++channel)
    {
        lowBandLowPass[channel].reset();
        highBandHighPass[channel].reset();
        midBandHighPass[channel].reset();
        midBandLowPass[channel].reset();

        for (auto& section : guardLowPass[channel])
            section.reset();
    }

    for (auto& band : bands)
        band.reset();
}

void InputHealthAnalyser::process (const float* left, const float* right, int numSamples, const std::uint8_t* skip) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    for (int i = 0; i < numSamples; ++i)
    {
        if (skip != nullptr && skip[i] != 0)
            continue;

        float l = left[i];
        float r = right[i];

        if (guardEnabled)
        {
            for (auto& section : guardLowPass[0])
                l = section.processSample (l);

            for (auto& section : guardLowPass[1])
                r = section.processSample (r);
        }

        const float lowL = lowBandLowPass[0].processSample (l);
        const float lowR = lowBandLowPass[1].processSample (r);
        const float midL = midBandLowPass[0].processSample (midBandHighPass[0].processSample (l));
        const float midR = midBandLowPass[1].processSample (midBandHighPass[1].processSample (r));
        const float highL = highBandHighPass[0].processSample (l);
        const float highR = highBandHighPass[1].processSample (r);

        bands[low].pushSample (lowL, lowR);
        bands[mid].pushSample (midL, midR);
        bands[high].pushSample (highL, highR);
    }

    for (auto& band : bands)
        band.updateReadouts();
}
