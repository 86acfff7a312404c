#pragma once

#include "engine/HalfBandOversampler.h"
#include "engine/LinkwitzRileySplit.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

// The loudness section: a 120 Hz Linkwitz-Riley split with a progressive low-band mono blend,
// soft clipping of the low band, the band above it and their sum at 8x/4x/2x oversampling, and a
// clean dry path. Only the clipping residual (clipped minus unclipped) passes through the
// oversampler's down-sampling filters; it is added back to a latency-matched copy of the
// unclipped signal, so with the clipping faded out the stage is an exact all-pass crossover sum.

// Fixed gains of the clippers, each powf(10, dB / 20) in single precision.
extern const float lowClipKneeGain;       // -3 dB: knee of the low-band clipper below its ceiling
extern const float highClipKneeGain;      // -1.5 dB: knee of the high-band clipper below the output ceiling
extern const float finalClipKneeGain;     // -2 dB: knee of the final clipper below its ceiling
extern const float finalClipCeilingGain;  // +0.5 dB: the final ceiling above the output ceiling
extern const float bassHeadroomFloorGain; // -12 dB: the furthest bass dominance may lower the low-band ceiling

// Soft clipper: linear up to `knee`, then a rational tanh that approaches `ceiling`.
float softClip (float x, float ceiling, float knee) noexcept;

// Narrows a low-band pair towards mono by `amount` (0 keeps it, 1 makes it mono).
void blendLowToMono (double& left, double& right, float amount) noexcept;

// Deepest clipping of a block in dB (<= 0) from the smallest output/input ratio, scaled by the
// enable that fades the clipping in and out.
float gainToReductionDb (float smallestRatio, float enable) noexcept;

// Low-band ceiling relative to the output ceiling: -2 dB at 0 % punch, -3 dB at 100 %.
float punchToBassClipDb (float punchPercent) noexcept;

struct LoudStage
{
    // The framework's half-band FIR oversampling (no maximum quality, integer latency), computed
    // bit for bit the same way but without its per-sample state shifting.
    std::unique_ptr<HalfBandOversampler> oversampler;
    LinkwitzRileySplit baseSplit[2] {};
    LinkwitzRileySplit osSplit[2] {};
    std::vector<float> dryRing[2];
    std::vector<float> dryScratch[2];
    int ringMask = 0;
    int ringWriteIndex = 0;
    int latencySamples = 0;
    int oversamplingFactor = 1;
    int maxBlockSize = 1;
    double sampleRate = 48000.0;

    // Written by the processor before prepare, reset and process.
    float ceilingDb = -0.3f;
    float bassClipDb = -3.0f;
    float enableTarget = 1.0f;

    float ceilingGain = 1.0f;
    float bassClipGain = 1.0f;
    float enable = 1.0f;
    float osSmoothing = 0.0f;

    float focusMonoTarget = 0.0f; // written by the processor
    float focusMonoBase = 0.0f;
    float focusMonoOs = 0.0f;
    float baseSmoothing = 0.0f;

    float peakAttack = 0.0f;
    float peakRelease = 0.0f;
    float highPeak = 0.0f;
    float bassDominance = 0.0f;
    double energySmoothing = 0.0;
    double lowEnergy = 0.0, highEnergy = 0.0;
    int dominanceCountdown = 0;

    // Readouts of the last block, dB <= 0.
    float lowClipReductionDb = 0.0f;
    float highClipReductionDb = 0.0f;

    void prepare (double newSampleRate, int maximumBlockSize);
    void reset() noexcept;
    void process (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>* deltaBuffer) noexcept;

private:
    void processDryPath (const float* inLeft, const float* inRight, int numSamples) noexcept;
    void processOversampled (float* left, float* right, int numSamples, float ceilingTarget, float bassTarget,
                             float& minLow, float& minHigh) noexcept;
};
