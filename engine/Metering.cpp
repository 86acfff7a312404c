#include "engine/FrameUtilities.h"
#include "engine/TaloqAudioProcessor.h"

#include <cmath>

// The tail of the block after the limiter: the delta signal, the stage reductions, the four
// loudness meters (fed in pieces that end at level-match hops), the output true peak with its
// overs, and the values published for the editor.

namespace
{
// Lowers a published reduction to `value` unless it already reads lower. The editor takes the
// value with exchange(0) once per frame, so each frame sees the deepest reduction since the last.
void lowerToMinimum (std::atomic<float>& published, float value)
{
    float current = published.load();

    while (current > value && ! published.compare_exchange_weak (current, value))
    {
    }
}

// An over starts above 0 dBTP and ends only once the true peak falls below -0.2 dBTP.
constexpr float overStartLevel = 1.0f;
constexpr float overEndLevel = 0.977f;
} // namespace

void TaloqAudioProcessor::resetMeterMaxima()
{
    shortTermMaxLufs.exchange (-70.0f);
    truePeakMaxDb.exchange (-100.0f);
    overCount.exchange (0);
    overInProgress = false;
}

void TaloqAudioProcessor::formDeltaSignal (const juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();

    // LOUD's dry path made into what the limiter would have output at unity gain: its detection-
    // path version (band-limited in true-peak mode, formed before the limiter ran) and, for the
    // share that the enable fades in unfiltered, the version as it came, both delayed by the
    // look-ahead and crossfaded by the limiter's own enable ramp. Subtracting the output then
    // leaves what LOUD and the limiter removed, and nothing more while a mode change fades the
    // limiter in or out.
    const int lookAhead = truePeakLimiter.lookAhead;
    const float enableTarget = truePeakLimiter.enableTarget;
    const float enableSmoothing = truePeakLimiter.enableSmoothing;
    float enable = truePeakLimiter.blockStartEnable;

    float* delta[2] = { deltaBuffer.getWritePointer (0), deltaBuffer.getWritePointer (1) };
    const float* dryIn[2] = { deltaDryBuffer.getReadPointer (0), deltaDryBuffer.getReadPointer (1) };
    const float* out[2] = { buffer.getReadPointer (0), buffer.getReadPointer (1) };

    for (int i = 0; i < numSamples; ++i)
    {
        const int w = deltaDelayWriteIndex;
        const int r = (w - lookAhead) & deltaDelayMask;
        enable = TruePeakLimiter::nextEnable (enable, enableTarget, enableSmoothing);

        for (int c = 0; c < 2; ++c)
        {
            const float detected = deltaDelayRing[c][(size_t) r];
            const float dry = deltaDryDelayRing[c][(size_t) r];
            deltaDelayRing[c][(size_t) w] = delta[c][i];
            deltaDryDelayRing[c][(size_t) w] = dryIn[c][i];

            // Settled, the enable is exactly 1 or 0 and picks one version bit for bit.
            const float aligned = enable == 1.0f ? detected
                                : enable == 0.0f ? dry
                                                 : (1.0f - enable) * dry + enable * detected;
            delta[c][i] = aligned - out[c][i];
        }

        deltaDelayWriteIndex = (w + 1) & deltaDelayMask;
    }
}

void TaloqAudioProcessor::publishStageReductions()
{
    const float readouts[numReductionStages] = {
        clarityNets.reductionDb,
        glueCompressor.reductionDb,
        -densityCompressor.liftDb,
        loudStage.lowClipReductionDb,
        loudStage.highClipReductionDb,
        truePeakLimiter.reductionDb,
    };

    for (int k = 0; k < numReductionStages; ++k)
        lowerToMinimum (stageReductionPeakDb[k], readouts[k]);
}

void TaloqAudioProcessor::meterInHopPieces (juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    float* out[2] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
    const float* dry[2] = { dryBuffer.getReadPointer (0), dryBuffer.getReadPointer (1) };

    // Every meter sees the block in the same pieces, and the match updates exactly every hop of
    // audio, across block boundaries.
    for (int pos = 0; pos < numSamples;)
    {
        const int n = juce::jmin (numSamples - pos, matchHopCountdown);

        inputMeter.processStereo (dry[0] + pos, dry[1] + pos, n);
        preTrimOutputMeter.processStereo (out[0] + pos, out[1] + pos, n);

        if (matchGainEngaged)
        {
            juce::AudioBuffer<float> piece (out, 2, pos, n);
            applyGainRamp (piece, matchGainSmoother);
        }

        outputMeter.processStereo (out[0] + pos, out[1] + pos, n);
        measureMonoSum (out[0] + pos, out[1] + pos, n);

        pos += n;
        matchHopCountdown -= n;

        if (matchHopCountdown <= 0)
        {
            updateMatch (matchHopSamples);
            matchHopCountdown = matchHopSamples;
        }
    }
}

void TaloqAudioProcessor::measureMonoSum (const float* left, const float* right, int numSamples)
{
    if (monoScratch.empty())
        return;

    const int chunk = (int) monoScratch.size();

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = juce::jmin (chunk, numSamples - start);

        for (int j = 0; j < n; ++j)
            monoScratch[(size_t) j] = (left[start + j] + right[start + j]) * 0.5f;

        monoMeter.processMono (monoScratch.data(), n);
    }
}

void TaloqAudioProcessor::publishLoudness()
{
    inputShortTermLufs.exchange (inputMeter.shortTermLufs);
    outputMomentaryLufs.exchange (outputMeter.momentaryLufs);
    outputShortTermLufs.exchange (outputMeter.shortTermLufs);
    outputIntegratedLufs.exchange (outputMeter.integratedLufs);
    monoShortTermLufs.exchange (monoMeter.shortTermLufs);

    const float shortTerm = outputMeter.shortTermLufs;

    if (shortTerm > -69.0f && shortTerm > shortTermMaxLufs.load())
        shortTermMaxLufs.exchange (shortTerm);
}

void TaloqAudioProcessor::measureOutputTruePeak (const juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    const float* left = buffer.getReadPointer (0);
    const float* right = buffer.getReadPointer (1);

    float peak = 0.0f;
    int newOvers = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        const float tp = outputTruePeakDetector.measure (left[i], right[i]);
        peak = juce::jmax (peak, tp);

        if (! overInProgress && tp > overStartLevel)
        {
            overInProgress = true;
            ++newOvers;
        }
        else if (overInProgress && tp < overEndLevel)
        {
            overInProgress = false;
        }
    }

    if (newOvers >= 1)
        overCount.fetch_add (newOvers);

    const float peakDb = std::isfinite (peak) ? juce::jmax (20.0f * std::log10 (juce::jmax (1.0e-9f, peak)), -100.0f)
                                              : -100.0f;

    if (peakDb > truePeakMaxDb.load())
        truePeakMaxDb.exchange (peakDb);
}
