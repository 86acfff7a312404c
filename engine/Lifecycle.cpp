#include "engine/FrameUtilities.h"
#include "engine/TaloqAudioProcessor.h"

#include <cmath>

namespace
{
// The DSP blocks that need a usable rate fall back to 48 kHz for one that is not finite or too
// low for their filters.
double rateOrFallback (double sampleRate, double minimum)
{
    return std::isfinite (sampleRate) && sampleRate >= minimum ? sampleRate : 48000.0;
}

float clampCeilingDb (float ceilingValue)
{
    return ceilingValue < -6.0f ? -6.0f : juce::jmin (0.0f, ceilingValue);
}
} // namespace

void TaloqAudioProcessor::setLoudAndLimiterSettings (float ceilingValue, float punchValue, bool client)
{
    const float ceilingDb = clampCeilingDb (ceilingValue);
    const float enable = client ? 1.0f : 0.0f;

    loudStage.ceilingDb = ceilingDb;
    loudStage.bassClipDb = juce::jlimit (-8.0f, 0.0f, punchToBassClipDb (punchValue));
    loudStage.enableTarget = enable;
    loudStage.focusMonoTarget = normalisePercent (focusParam->load(), 0.0f);

    truePeakLimiter.ceilingDb = ceilingDb;
    truePeakLimiter.truePeakMode = ceilingModeParam->load() < 0.5f;
    truePeakLimiter.enableTarget = enable;
}

void TaloqAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    maximumBlockSize = juce::jmax (1, maximumExpectedSamplesPerBlock);

    const float ceilingValue = ceilingParam->load();
    const float punchValue = punchParam->load();
    const bool client = isClientMode();

    outputGainSmoother.reset (sampleRate, 0.03);
    outputGainSmoother.setCurrentAndTargetValue (decibelsToGain (getOutputGainDb()));

    matchGainSmoother.reset (sampleRate, 0.05);
    settleLevelMatchForPrepare();

    matchHopSamples = juce::jmax (16, (int) std::lround (sampleRate / 250.0));
    matchHopCountdown = matchHopSamples;
    matchSilenceSamples = 0;
    matchSnapPending = false;

    const double safeRate = juce::jmax (sampleRate, 1.0);
    inputSanitiser.prepare (safeRate);
    inputSanitiser.reset();
    inputHealthAnalyser.prepare (safeRate);
    inputHealthAnalyser.reset();

    toneStage.prepare (sampleRate);
    toneStage.setAmountsImmediately (smileParam->load(), clarityParam->load(), spaceParam->load());

    const double blockRate = rateOrFallback (sampleRate, 8000.0);

    clarityNets.prepare (blockRate);
    clarityNets.reset();
    clarityNets.snapAmount();
    clarityNets.setAmount (clarityParam->load());

    glueCompressor.prepare (blockRate);
    glueCompressor.reset();
    glueCompressor.setAmount (punchValue);

    densityCompressor.prepare (blockRate);
    densityCompressor.reset();
    densityCompressor.setAmounts (compressionParam->load(), punchValue);

    bassHarmonics.prepare (blockRate);
    bassHarmonics.reset();
    bassHarmonics.snapAmountToTarget();
    bassHarmonics.setAmount (focusParam->load() * 0.01f);

    setLoudAndLimiterSettings (ceilingValue, punchValue, client);
    loudStage.prepare (blockRate, maximumBlockSize); // ends with its reset

    // A change of ceiling mode reaches the limiter one LOUD latency after it reaches the chain.
    truePeakLimiter.prepare (sampleRate, loudStage.latencySamples); // prepares its detector, ends with its reset

    outputTruePeakDetector.prepare (sampleRate);

    for (auto* meter : { &inputMeter, &preTrimOutputMeter, &outputMeter, &monoMeter })
        meter->prepare (sampleRate);

    monoScratch.assign ((size_t) maximumBlockSize, 0.0f);
    repairedSamples.assign ((size_t) maximumBlockSize, 0);
    unsettledSamples.assign ((size_t) maximumBlockSize, 0);
    // The slowest of the tone stage's equalisers (the 100 Hz shelf) rings out within 20 ms.
    repairSettleSamples = (int) std::ceil (0.02 * juce::jmax (sampleRate, 1.0));
    repairSettleLeft = 0;

    dryBuffer.setSize (2, maximumBlockSize, false, true, false);
    deltaBuffer.setSize (2, maximumBlockSize, false, true, false);
    deltaDryBuffer.setSize (2, maximumBlockSize, false, true, false);

    const int lookAhead = truePeakLimiter.lookAhead;
    const int reportedLatency = lookAhead + loudStage.latencySamples;

    const int deltaRingLength = pow2Above (lookAhead);
    for (auto& ring : deltaDelayRing)
        ring.assign ((size_t) deltaRingLength, 0.0f);
    for (auto& ring : deltaDryDelayRing)
        ring.assign ((size_t) deltaRingLength, 0.0f);
    deltaDelayMask = deltaRingLength - 1;
    deltaDelayWriteIndex = 0;

    const int dryRingLength = pow2Above (reportedLatency);
    for (auto& ring : dryDelayRing)
        ring.assign ((size_t) dryRingLength, 0.0f);
    dryDelayMask = dryRingLength - 1;
    dryDelayWriteIndex = 0;

    resetMeterMaxima();

    // A clamped stretch reaches the output meter after the latency and stays in its 3 s
    // window; the limiter's release after it takes about half a second more.
    matchRepairHoldSamples = reportedLatency + (std::int64_t) std::ceil (3.5 * juce::jmax (sampleRate, 1.0));
    matchRepairHoldLeft = 0;

    // The framework notifies the host only when the value changes.
    setLatencySamples (reportedLatency);
}

void TaloqAudioProcessor::releaseResources()
{
    // Buffers, rings and designs stay as the last prepareToPlay left them.
}

void TaloqAudioProcessor::reset()
{
    // Nothing to reset before the first prepareToPlay: a host may announce a rate and stop
    // processing before it ever activates the plug-in, and the blocks have no memory yet.
    if (! (getSampleRate() > 0.0) || deltaDelayRing[0].empty())
        return;

    const float ceilingValue = ceilingParam->load();
    const float punchValue = punchParam->load();
    const bool client = isClientMode();

    inputSanitiser.reset();
    inputHealthAnalyser.reset();

    toneStage.reset();
    toneStage.setAmountsImmediately (smileParam->load(), clarityParam->load(), spaceParam->load());

    clarityNets.setAmount (clarityParam->load());
    clarityNets.reset();
    clarityNets.snapAmount();

    glueCompressor.setAmount (punchValue);
    glueCompressor.reset();

    densityCompressor.setAmounts (compressionParam->load(), punchValue);
    densityCompressor.reset();

    bassHarmonics.setAmount (focusParam->load() * 0.01f);
    bassHarmonics.reset();
    bassHarmonics.snapAmountToTarget();

    setLoudAndLimiterSettings (ceilingValue, punchValue, client);
    loudStage.reset();
    truePeakLimiter.reset();

    outputTruePeakDetector.reset();
    for (auto* meter : { &inputMeter, &preTrimOutputMeter, &outputMeter, &monoMeter })
        meter->reset();

    outputGainSmoother.setCurrentAndTargetValue (decibelsToGain (getOutputGainDb()));

    // The level match keeps its on state and trim, and waits for audio again when on.
    const bool active = matchActive.load();
    const float trim = active ? matchTrimDb.load() : 0.0f;
    currentMatchTrimDb = trim;
    matchTrimDb.exchange (trim);
    matchGainSmoother.setCurrentAndTargetValue (decibelsToGain (trim));
    matchGainEngaged = active;
    matchState.exchange (static_cast<int> (active ? MatchState::waiting : MatchState::off));

    dryBuffer.clear();
    deltaBuffer.clear();
    deltaDryBuffer.clear();
    repairSettleLeft = 0;
    matchRepairHoldLeft = 0;

    for (auto& ring : dryDelayRing)
        std::fill (ring.begin(), ring.end(), 0.0f);
    dryDelayWriteIndex = 0;

    for (auto& ring : deltaDelayRing)
        std::fill (ring.begin(), ring.end(), 0.0f);
    for (auto& ring : deltaDryDelayRing)
        std::fill (ring.begin(), ring.end(), 0.0f);
    deltaDelayWriteIndex = 0;

    // The same order as the block publishes them: the three levels, crest factors, then means.
    for (auto& level : inputBandLevelDb)
        level.exchange (-70.0f);
    for (auto& crest : inputBandCrestDb)
        crest.exchange (0.0f);
    for (auto& mean : inputBandMeanDb)
        mean.exchange (-70.0f);

    monoShortTermLufs.exchange (-70.0f);
    inputShortTermLufs.exchange (-70.0f);
    outputMomentaryLufs.exchange (-70.0f);
    outputShortTermLufs.exchange (-70.0f);
    outputIntegratedLufs.exchange (-70.0f);

    for (auto& reduction : stageReductionPeakDb)
        reduction.store (0.0f, std::memory_order_relaxed);

    resetMeterMaxima();

    matchHopCountdown = matchHopSamples;
    matchSilenceSamples = 0;
    matchSnapPending = false;
}
