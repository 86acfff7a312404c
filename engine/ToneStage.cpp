#include "engine/ToneStage.h"

#include <cmath>

namespace
{
// Below this rate the shelves and peaks would be squeezed against the 0.45 x rate limit of the
// designers; such a rate is treated as the default one.
constexpr double minimumRate = 1000.0;
constexpr double fallbackRate = 48000.0;

constexpr double amountRampSeconds = 0.05; // knob glides, short enough to feel immediate

// WARMTH: a gentle tilt, more low end and body, a softer top.
constexpr double warmthLowShelfHz = 100.0, warmthLowShelfDb = 2.0, warmthLowShelfSlope = 0.7;
constexpr double warmthPeakHz = 250.0, warmthPeakDb = 1.5, warmthPeakQ = 0.7;
constexpr double warmthHighShelfHz = 5000.0, warmthHighShelfDb = -3.0, warmthHighShelfSlope = 0.5;

// Presence: a broad lift where the ear is most sensitive, plus air.
constexpr double presencePeakHz = 2000.0, presencePeakDb = 2.0, presencePeakQ = 0.7;
constexpr double presenceHighShelfHz = 12000.0, presenceHighShelfDb = 2.0, presenceHighShelfSlope = 0.7;

inline double runChain (BiquadSection* sections, int count, double x) noexcept
{
    for (int k = 0; k < count; ++k)
        x = sections[k].process (x);
    return x;
}

inline bool restsAtZero (const juce::SmoothedValue<double>& amount) noexcept
{
    return ! amount.isSmoothing() && amount.getTargetValue() == 0.0;
}
} // namespace

void ToneStage::prepare (double sampleRate) noexcept
{
    const double rate = (std::isfinite (sampleRate) && sampleRate >= minimumRate) ? sampleRate : fallbackRate;

    makeShelf (warmthSections[0][0], rate, warmthLowShelfHz, warmthLowShelfDb, warmthLowShelfSlope, false);
    makePeakingEq (warmthSections[0][1], rate, warmthPeakHz, warmthPeakDb, warmthPeakQ);
    makeShelf (warmthSections[0][2], rate, warmthHighShelfHz, warmthHighShelfDb, warmthHighShelfSlope, true);
    makePeakingEq (presenceSections[0][0], rate, presencePeakHz, presencePeakDb, presencePeakQ);
    makeShelf (presenceSections[0][1], rate, presenceHighShelfHz, presenceHighShelfDb, presenceHighShelfSlope, true);

    for (int k = 0; k < numWarmthSections; ++k)
        warmthSections[1][k] = warmthSections[0][k];

    for (int k = 0; k < numPresenceSections; ++k)
        presenceSections[1][k] = presenceSections[0][k];

    widthBands.prepare (rate);

    const int rampSteps = (int) std::floor (amountRampSeconds * rate);
    smileAmount.reset (rampSteps);
    clarityAmount.reset (rampSteps);
    spaceAmount.reset (rampSteps);

    reset();
}

void ToneStage::reset() noexcept
{
    for (auto& channel : warmthSections)
        for (auto& section : channel)
            section.clearState();

    for (auto& channel : presenceSections)
        for (auto& section : channel)
            section.clearState();

    widthBands.reset();

    smileAmount.setCurrentAndTargetValue (smileAmount.getTargetValue());
    clarityAmount.setCurrentAndTargetValue (clarityAmount.getTargetValue());
    spaceAmount.setCurrentAndTargetValue (spaceAmount.getTargetValue());
}

void ToneStage::setAmounts (float smile, float clarity, float space) noexcept
{
    smileAmount.setTargetValue (normalisePercent ((double) smile));
    clarityAmount.setTargetValue (normalisePercent ((double) clarity));
    spaceAmount.setTargetValue (normalisePercent ((double) space));
}

void ToneStage::setAmountsImmediately (float smile, float clarity, float space) noexcept
{
    smileAmount.setCurrentAndTargetValue (normalisePercent ((double) smile));
    clarityAmount.setCurrentAndTargetValue (normalisePercent ((double) clarity));
    spaceAmount.setCurrentAndTargetValue (normalisePercent ((double) space));
}

bool ToneStage::isAtRest() const noexcept
{
    return restsAtZero (smileAmount) && restsAtZero (clarityAmount) && restsAtZero (spaceAmount)
           && (widthBands.idle || widthBands.gainsAtRest());
}

void ToneStage::runFiltersOnly (const float* left, const float* right, int numSamples) noexcept
{
    // With every amount at zero the mixes pass the dry signal, so the presence chain hears the
    // input itself. The filters keep running so that a knob brought in later starts from live
    // state; the audio is left untouched, bit for bit.
    for (int i = 0; i < numSamples; ++i)
    {
        const double xL = left[i];
        const double xR = right != nullptr ? (double) right[i] : xL;

        runChain (presenceSections[0], numPresenceSections, xL);
        runChain (presenceSections[1], numPresenceSections, xR);
        runChain (warmthSections[0], numWarmthSections, xL);
        runChain (warmthSections[1], numWarmthSections, xR);
    }
}

void ToneStage::process (juce::AudioBuffer<float>& buffer, const std::uint8_t* skip) noexcept
{
    const int channels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    if (channels <= 0 || numSamples <= 0)
        return;

    const juce::ScopedNoDenormals noDenormals;

    if (isAtRest())
    {
        // The width bands would fall idle on their first sample at zero; let them do so now.
        if (! widthBands.idle)
            widthBands.processSample (0.0, 0.0, 0.0);

        runFiltersOnly (buffer.getReadPointer (0), channels > 1 ? buffer.getReadPointer (1) : nullptr, numSamples);
        return;
    }

    float* left = buffer.getWritePointer (0);
    float* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        const double xL = left[i];
        const double xR = right != nullptr ? (double) right[i] : xL;

        const double wL = runChain (warmthSections[0], numWarmthSections, xL);
        const double wR = runChain (warmthSections[1], numWarmthSections, xR);
        const double s = smileAmount.getNextValue();
        const double yL = xL + (wL - xL) * s;
        const double yR = xR + (wR - xR) * s;

        const double pL = runChain (presenceSections[0], numPresenceSections, yL);
        const double pR = runChain (presenceSections[1], numPresenceSections, yR);
        const double c = clarityAmount.getNextValue();
        const double zL = yL + (pL - yL) * c;
        const double zR = yR + (pR - yR) * c;

        const double mid = (zL + zR) * 0.5;
        const double side = (zL - zR) * 0.5;
        const double space = spaceAmount.getNextValue();
        const double e = widthBands.processSample (mid, side, space, skip == nullptr || skip[i] == 0);

        left[i] = (float) (zL + e);

        if (right != nullptr)
            right[i] = (float) (zR - e);
    }
}
