#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <vector>

// Loudness after ITU-R BS.1770 / EBU R 128: K-weighting (a high shelf and a high-pass per
// channel), 100 ms blocks of mean square, momentary loudness over the last 4 blocks (400 ms),
// short-term over the last 30 (3 s), and integrated loudness over the whole programme, gated
// absolutely at -70 LUFS and relatively 10 LU below the mean of the blocks passing the absolute
// gate. The integrated measurement keeps a histogram of 0.01 LU bins whose contents are
// invalidated by a generation stamp, so that a reset costs no clearing.
struct LoudnessMeter
{
    static constexpr int ringLength = 30;        // 3 s of 100 ms blocks (short-term window)
    static constexpr int momentaryBlocks = 4;    // 400 ms (momentary window and gating block)
    static constexpr int numBins = 10001;        // -70 .. +30 LUFS in 0.01 LU steps
    static constexpr float floorLufs = -70.0f;   // absolute gate, also the "no value" reading

    double sampleRate = 44100.0;

    juce::dsp::IIR::Filter<float> highPassLeft;
    juce::dsp::IIR::Filter<float> highPassRight;
    juce::dsp::IIR::Filter<float> shelfLeft;
    juce::dsp::IIR::Filter<float> shelfRight;

    std::vector<double> blockMeanSquares;
    int blockWriteIndex = 0;
    double blockEnergy = 0.0;
    int blockSamples = 0;
    int blockLength = 4410;

    float momentaryLufs = floorLufs;
    float shortTermLufs = floorLufs;
    float integratedLufs = floorLufs;

    std::vector<double> binEnergy;
    std::vector<std::uint64_t> binCount;
    std::vector<std::int32_t> binGeneration;
    std::int32_t generation = 1;
    double gatedEnergy = 0.0;
    std::uint64_t gatedBlocks = 0;
    std::uint64_t blocksCompleted = 0;

    // Designs the filters and sizes the ring and the histogram (allocates), then resets.
    void prepare (double newSampleRate);

    // Starts the programme again; allocates nothing and takes constant time.
    void reset() noexcept;

    // K-weights and accumulates a stereo run.
    void processStereo (const float* left, const float* right, int numSamples) noexcept;

    // K-weights one channel (through the left filters) and accumulates it as a mono signal, which
    // reads as loud as the same signal on both stereo channels.
    void processMono (const float* samples, int numSamples) noexcept;

    // Accumulates the energy of one K-weighted frame; completes a block after blockLength frames.
    inline void pushSample (double weightedEnergy) noexcept
    {
        blockEnergy += weightedEnergy;

        if (++blockSamples >= blockLength)
            completeBlock();
    }

private:
    void completeBlock() noexcept;
    void addGatedBlock (double meanSquare) noexcept;
};

// 10 log10(ms) - 0.691; minus infinity when ms is not above 0 or not finite.
double lufsFromMeanSquare (double meanSquare) noexcept;

// lufsFromMeanSquare limited below at -70 (a non-finite result reads -70).
float lufsFromMeanSquareClamped (double meanSquare) noexcept;

// Histogram bin (0..10000) containing a loudness: the bin whose lower edge is at or below it.
int histogramBinFloor (double lufs) noexcept;

// Histogram bin nearest to a loudness (halves rounded down), used as the relative gate's start.
int histogramBin (double lufs) noexcept;

// One K-weighting stage in double precision, normalised to a0 = 1.
struct KWeightingStage
{
    double b0, b1, b2, a1, a2;
};

// The two K-weighting stages for a sample rate: the high shelf (+4 dB above about 1.7 kHz,
// modelling the head) and the high-pass at about 38 Hz (revised low-frequency B-curve). The
// designs are computed in double; the meter's filters run with them rounded to float.
KWeightingStage designKWeightingShelf (double sampleRate) noexcept;
KWeightingStage designKWeightingHighPass (double sampleRate) noexcept;
juce::dsp::IIR::Coefficients<float>::Ptr makeKWeightingShelf (double sampleRate);
juce::dsp::IIR::Coefficients<float>::Ptr makeKWeightingHighPass (double sampleRate);
