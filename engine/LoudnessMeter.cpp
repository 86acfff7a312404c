#include "engine/LoudnessMeter.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
constexpr double binWidthLu = 0.01;       // histogram resolution
constexpr double topLufs = 30.0;          // louder blocks share the top bin
constexpr double relativeGateLu = 10.0;   // BS.1770 relative gate below the absolutely gated mean
constexpr double lufsOffset = -0.691;     // BS.1770: K-weighted 997 Hz at 0 dBFS on one channel reads -3.01
constexpr int topBin = LoudnessMeter::numBins - 1;

// The framework's per-sample filter step carries a rarely taken re-allocation path that keeps the
// compiler from inlining it on its own; the sample loops below are flattened so that the four
// filter steps and the energy sum compile into one loop body.
#if defined(__GNUC__)
 #define TALOQ_FLATTEN __attribute__ ((flatten))
#else
 #define TALOQ_FLATTEN
#endif

using Filter = juce::dsp::IIR::Filter<float>;

// K-weights count stereo frames and adds their energies to `energy`, frame by frame.
TALOQ_FLATTEN double accumulateStereo (Filter& shelfL, Filter& highPassL, Filter& shelfR, Filter& highPassR,
                                       const float* left, const float* right, int count, double energy) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const double l = highPassL.processSample (shelfL.processSample (left[i]));
        const double r = highPassR.processSample (shelfR.processSample (right[i]));
        energy += l * l + r * r;
    }

    return energy;
}

// The same for one channel counted twice, so that mono reads as that signal on both channels.
TALOQ_FLATTEN double accumulateMono (Filter& shelf, Filter& highPass, const float* samples, int count, double energy) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const double y = highPass.processSample (shelf.processSample (samples[i]));
        energy += 2.0 * (y * y);
    }

    return energy;
}

juce::dsp::IIR::Coefficients<float>::Ptr toFloatCoefficients (const KWeightingStage& s)
{
    return new juce::dsp::IIR::Coefficients<float> (static_cast<float> (s.b0), static_cast<float> (s.b1),
                                                    static_cast<float> (s.b2), 1.0f,
                                                    static_cast<float> (s.a1), static_cast<float> (s.a2));
}
} // namespace

double lufsFromMeanSquare (double meanSquare) noexcept
{
    if (! (meanSquare > 0.0) || ! std::isfinite (meanSquare))
        return -HUGE_VAL;

    return 10.0 * std::log10 (meanSquare) + lufsOffset;
}

float lufsFromMeanSquareClamped (double meanSquare) noexcept
{
    const double lufs = lufsFromMeanSquare (meanSquare);

    if (! std::isfinite (lufs))
        return LoudnessMeter::floorLufs;

    return static_cast<float> (std::max (lufs, static_cast<double> (LoudnessMeter::floorLufs)));
}

int histogramBinFloor (double lufs) noexcept
{
    // Written so that NaN lands in bin 0 instead of reaching an integer conversion.
    const double floorLufs = LoudnessMeter::floorLufs;
    const double clamped = lufs > floorLufs ? std::min (lufs, topLufs) : floorLufs;
    return std::min (static_cast<int> (std::floor ((clamped - floorLufs) / binWidthLu)), topBin);
}

int histogramBin (double lufs) noexcept
{
    const double floorLufs = LoudnessMeter::floorLufs;

    if (! (lufs > floorLufs)) // at or below the floor, or NaN
        return 0;

    if (lufs > topLufs)
        return topBin;

    const int bin = static_cast<int> (std::ceil ((lufs - floorLufs) / binWidthLu - 0.5));
    return std::clamp (bin, 0, topBin);
}

KWeightingStage designKWeightingShelf (double sampleRate) noexcept
{
    // High shelf of BS.1770's pre-filter, from its analogue prototype: centre 1681.974450955533 Hz
    // (5284.078578647628 = pi x centre), gain 3.9998438539733474 dB, Q 0.7071752369554196; these
    // parameters reproduce the standard's 48 kHz coefficients at any rate.
    const double K = std::tan (5284.078578647628 / sampleRate);
    const double Vh = std::pow (10.0, 0.19999219269866736);
    const double Vb = std::pow (Vh, 0.4996667741545416);
    const double Q = 0.7071752369554196;
    const double d = 1.0 + K / Q + K * K;

    return { (Vh + Vb * K / Q + K * K) / d,
             2.0 * (K * K - Vh) / d,
             (Vh - Vb * K / Q + K * K) / d,
             2.0 * (K * K - 1.0) / d,
             (1.0 - K / Q + K * K) / d };
}

KWeightingStage designKWeightingHighPass (double sampleRate) noexcept
{
    // BS.1770's RLB high-pass: cut-off 38.13547087602444 Hz (119.8061151453059 = pi x cut-off),
    // Q 0.5003270373238773. The numerator stays 1, -2, 1 as the standard tabulates it.
    const double K = std::tan (119.8061151453059 / sampleRate);
    const double Q = 0.5003270373238773;
    const double d = 1.0 + K / Q + K * K;

    return { 1.0, -2.0, 1.0, 2.0 * (K * K - 1.0) / d, (1.0 - K / Q + K * K) / d };
}

juce::dsp::IIR::Coefficients<float>::Ptr makeKWeightingShelf (double sampleRate)
{
    return toFloatCoefficients (designKWeightingShelf (sampleRate));
}

juce::dsp::IIR::Coefficients<float>::Ptr makeKWeightingHighPass (double sampleRate)
{
    return toFloatCoefficients (designKWeightingHighPass (sampleRate));
}

void LoudnessMeter::prepare (double newSampleRate)
{
    // Below 1 Hz (or NaN) the rate becomes 1: blocks of one sample, no other check.
    sampleRate = newSampleRate >= 1.0 ? newSampleRate : 1.0;

    // 100 ms blocks; an absurdly high rate is kept within int range.
    blockLength = static_cast<int> (std::max (1L, std::lround (std::min (0.1 * sampleRate, double (INT_MAX)))));

    // Both channels share one coefficient object per stage.
    shelfLeft.coefficients = makeKWeightingShelf (sampleRate);
    shelfRight.coefficients = shelfLeft.coefficients;
    highPassLeft.coefficients = makeKWeightingHighPass (sampleRate);
    highPassRight.coefficients = highPassLeft.coefficients;

    blockMeanSquares.assign (ringLength, 0.0);
    binEnergy.assign (numBins, 0.0);
    binCount.assign (numBins, 0);
    binGeneration.assign (numBins, 0);

    // The filters size their state to the new (second) order here, once.
    reset();
}

void LoudnessMeter::reset() noexcept
{
    highPassLeft.reset();
    highPassRight.reset();
    shelfLeft.reset();
    shelfRight.reset();

    std::fill (blockMeanSquares.begin(), blockMeanSquares.end(), 0.0);
    momentaryLufs = floorLufs;

    // A new generation makes every histogram bin stale without touching it.
    generation = static_cast<std::int32_t> (static_cast<std::uint32_t> (generation) + 1u);
    blockWriteIndex = 0;
    blockEnergy = 0.0;
    blockSamples = 0;
    shortTermLufs = floorLufs;
    integratedLufs = floorLufs;

    if (generation == 0)
    {
        // Once every 2^32 resets the stamps could repeat: clear them for real.
        std::fill (binGeneration.begin(), binGeneration.end(), 0);
        generation = 1;
    }

    gatedEnergy = 0.0;
    gatedBlocks = 0;
    blocksCompleted = 0;
}

void LoudnessMeter::processStereo (const float* left, const float* right, int numSamples) noexcept
{
    if (numSamples <= 0 || blockMeanSquares.empty())
        return;

    juce::ScopedNoDenormals noDenormals;

    // In runs that end at block ends; the energy sum is the same frame-by-frame sum as pushSample's.
    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (numSamples - done, blockLength - blockSamples);
        blockEnergy = accumulateStereo (shelfLeft, highPassLeft, shelfRight, highPassRight, left + done, right + done,
                                        count, blockEnergy);
        blockSamples += count;
        done += count;

        if (blockSamples >= blockLength)
            completeBlock();
    }
}

void LoudnessMeter::processMono (const float* samples, int numSamples) noexcept
{
    if (numSamples <= 0 || blockMeanSquares.empty())
        return;

    juce::ScopedNoDenormals noDenormals;

    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (numSamples - done, blockLength - blockSamples);
        blockEnergy = accumulateMono (shelfLeft, highPassLeft, samples + done, count, blockEnergy);
        blockSamples += count;
        done += count;

        if (blockSamples >= blockLength)
            completeBlock();
    }
}

void LoudnessMeter::completeBlock() noexcept
{
    if (blockMeanSquares.empty())
    {
        // Fed before prepare: there is nowhere to keep the block.
        blockEnergy = 0.0;
        blockSamples = 0;
        return;
    }

    blockMeanSquares[(size_t) blockWriteIndex] = blockEnergy / blockSamples;
    ++blocksCompleted;
    blockWriteIndex = (blockWriteIndex + 1) % ringLength;
    blockEnergy = 0.0;
    blockSamples = 0;

    const int n = static_cast<int> (std::min<std::uint64_t> (ringLength, blocksCompleted));
    const int m = std::min (n, momentaryBlocks);

    // Newest first, backwards from the slot just written; the short-term sum continues the
    // momentary one.
    double sum = 0.0;
    int i = 1;

    for (; i <= m; ++i)
        sum += blockMeanSquares[(size_t) ((blockWriteIndex - i + ringLength) % ringLength)];

    const double momentaryMeanSquare = sum / m;

    for (; i <= n; ++i)
        sum += blockMeanSquares[(size_t) ((blockWriteIndex - i + ringLength) % ringLength)];

    momentaryLufs = lufsFromMeanSquareClamped (momentaryMeanSquare);
    shortTermLufs = lufsFromMeanSquareClamped (sum / n);

    // Gating blocks are 400 ms long with a 100 ms step; the first one is complete after the
    // fourth block.
    if (blocksCompleted >= (std::uint64_t) momentaryBlocks)
        addGatedBlock (momentaryMeanSquare);
}

void LoudnessMeter::addGatedBlock (double meanSquare) noexcept
{
    const double lufs = lufsFromMeanSquare (meanSquare);

    if (! std::isfinite (lufs) || lufs < floorLufs)
        return; // absolute gate (-70 itself passes)

    const auto k = (size_t) histogramBinFloor (lufs);

    if (binGeneration[k] != generation)
    {
        binGeneration[k] = generation;
        binEnergy[k] = 0.0;
        binCount[k] = 0;
    }

    binEnergy[k] += meanSquare;
    binCount[k] += 1;
    gatedBlocks += 1;
    gatedEnergy += meanSquare;

    const double gate = std::max (lufsFromMeanSquare (gatedEnergy / (double) gatedBlocks) - relativeGateLu,
                                  static_cast<double> (floorLufs));

    double energy = 0.0;
    std::uint64_t count = 0;

    for (int bin = histogramBin (gate); bin < numBins; ++bin)
    {
        if (binGeneration[(size_t) bin] == generation)
        {
            energy += binEnergy[(size_t) bin];
            count += binCount[(size_t) bin];
        }
    }

    if (count > 0)
        integratedLufs = lufsFromMeanSquareClamped (energy / (double) count);
}
