#include "editor/MeterHub.h"

#include "engine/Parameters.h"
#include "engine/TaloqAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float loudnessFloor = -70.0f;   // no loudness reading
constexpr float loudnessPresent = -69.0f; // a loudness value counts above this
constexpr float peakFloor = -100.0f;      // no true peak yet
constexpr float peakPresent = -80.0f;     // a true peak counts above this
constexpr float ratioPresent = -50.0f;    // PLR and mono loss count above this
constexpr float notAvailable = -100.0f;   // PLR and mono loss without a reading
constexpr float displayFollow = 0.12f;    // per frame: a time constant of about eight frames

// The chain clamps its input to +36 dBFS before any gain, so no level it measures comes near
// +100 dB and no reduction near -100 dB. Beyond these a published value can only come from a
// broken block; capping it keeps every difference, smoothing step and bar length finite, and a
// held reduction releasable within seconds.
constexpr float highestLevelDb = 100.0f;
constexpr float deepestReductionDb = -100.0f;

// The limiter clamps the ceiling to -6..0 dB and runs at 0 dB when the value is not a number;
// the hub shows the ceiling the limiter actually applies.
constexpr float lowestCeilingDb = -6.0f;

// A published value that is not a number, or infinite, counts as no reading.
float loudnessReading (float value)
{
    return std::isfinite (value) ? juce::jlimit (loudnessFloor, highestLevelDb, value) : loudnessFloor;
}

float peakReading (float value)
{
    return std::isfinite (value) ? juce::jlimit (peakFloor, highestLevelDb, value) : peakFloor;
}

float reductionReading (float value)
{
    return std::isfinite (value) ? juce::jlimit (deepestReductionDb, 0.0f, value) : 0.0f;
}

float ceilingReading (float value)
{
    return std::isnan (value) ? 0.0f : juce::jlimit (lowestCeilingDb, 0.0f, value);
}

// A signal that starts jumps in at once; a running one is followed by 12 % per frame.
float smoothLoudness (float published, float shown)
{
    if (published <= loudnessPresent)
        return loudnessFloor;

    if (shown <= loudnessPresent)
        return published;

    return shown + displayFollow * (published - shown);
}
} // namespace

float ReductionHold::update (float reductionDb, float dtSeconds) noexcept
{
    if (reductionDb < -0.001f && reductionDb <= valueDb)
    {
        valueDb = reductionDb;
        holdSeconds = 0.25f;
    }
    else
    {
        // A time step that is not a number counts as none.
        const float t = dtSeconds > 0.0f ? dtSeconds : 0.0f;
        const float excess = std::max (t - holdSeconds, 0.0f);
        holdSeconds = std::max (holdSeconds - t, 0.0f);

        float released = valueDb + 12.0f * excess;

        if (released >= 0.0f)
            released = 0.0f;

        valueDb = std::min (released, reductionDb);
    }

    if (valueDb > -0.001f)
        valueDb = 0.0f;

    return valueDb;
}

MeterHub::MeterHub (TaloqAudioProcessor& processorToRead)
    : processor (&processorToRead),
      lastTickMs (juce::Time::getMillisecondCounterHiRes())
{
    // Whatever the engine gathered while no editor was open is stale: the first frame shows
    // only what happens from now on.
    for (auto& peak : processor->stageReductionPeakDb)
        peak.exchange (0.0f);
}

void MeterHub::update()
{
    updateAt (juce::Time::getMillisecondCounterHiRes());
}

void MeterHub::updateAt (double nowMs)
{
    readMeasurements();
    readParameters();

    const auto dtSeconds = static_cast<float> ((nowMs - lastTickMs) * 0.001);
    lastTickMs = nowMs;

    takeReductions (dtSeconds);
    callListeners();
}

void MeterHub::readMeasurements()
{
    auto& p = *processor;

    momentaryLufs = smoothLoudness (loudnessReading (p.outputMomentaryLufs.load()), momentaryLufs);
    shortTermLufs = smoothLoudness (loudnessReading (p.outputShortTermLufs.load()), shortTermLufs);

    // What a reset clears (the maxima, the overs and the integrated loudness) reads as cleared
    // until the engine has taken the reset: what it publishes before then predates the click, and
    // with no audio running it stays so.
    if (p.isMeterResetPending())
    {
        integratedLufsRaw = loudnessFloor;
        shortTermMaxLufs = loudnessFloor;
        truePeakMaxDb = peakFloor;
        overCount = 0;
    }
    else
    {
        integratedLufsRaw = loudnessReading (p.outputIntegratedLufs.load());
        shortTermMaxLufs = loudnessReading (p.shortTermMaxLufs.load());
        truePeakMaxDb = peakReading (p.truePeakMaxDb.load());
        overCount = p.overCount.load();
    }

    integratedLufs = smoothLoudness (integratedLufsRaw, integratedLufs);
    plrDb = integratedLufsRaw > loudnessPresent && truePeakMaxDb > peakPresent ? truePeakMaxDb - integratedLufsRaw
                                                                               : notAvailable;

    // The mono sum is never credited with a gain: a louder mono reads as no loss.
    const float stereo = loudnessReading (p.outputShortTermLufs.load());
    const float mono = loudnessReading (p.monoShortTermLufs.load());

    if (stereo > loudnessPresent && mono > loudnessPresent)
    {
        const float loss = std::max (stereo - mono, 0.0f);
        monoLossLu = monoLossLu < ratioPresent ? loss : monoLossLu + displayFollow * (loss - monoLossLu);
    }
    else
    {
        monoLossLu = notAvailable;
    }
}

void MeterHub::readParameters()
{
    auto& tree = processor->parameters;
    ceilingDb = ceilingReading (tree.getRawParameterValue (ParamIDs::ceiling)->load());
    samplePeakMode = tree.getRawParameterValue (ParamIDs::ceilingMode)->load() > 0.5f;
}

void MeterHub::takeReductions (float dtSeconds)
{
    auto& peaks = processor->stageReductionPeakDb;
    auto take = [&peaks] (int stage) { return reductionReading (peaks[stage].exchange (0.0f)); };

    // Each exchange leaves 0 behind for the engine to lower again, so every frame sees the
    // deepest reduction of the blocks since the previous frame, and 0 when none ran.
    const float clipLow = take (lowClipStage);
    const float clipHigh = take (highClipStage);
    const float limiter = take (limiterStage);
    const float clarity = take (clarityNetsStage);

    clarityReductionDb = reductionHolds[0].update (clarity, dtSeconds);
    glueReductionDb = reductionHolds[1].update (take (glueStage), dtSeconds);
    densityLiftDb = reductionHolds[2].update (take (denseLiftStage), dtSeconds);
    clipLowReductionDb = reductionHolds[3].update (clipLow, dtSeconds);
    clipHighReductionDb = reductionHolds[4].update (clipHigh, dtSeconds);
    limiterReductionDb = reductionHolds[5].update (limiter, dtSeconds);

    historyWriteIndex = (historyWriteIndex + 1) % historyLength;
    reductionHistory[0][historyWriteIndex] = clipLow;
    reductionHistory[1][historyWriteIndex] = clipHigh;
    reductionHistory[2][historyWriteIndex] = limiter;

    limiterReductionPeakDb = minimumOverLast (2, 90);
}

float MeterHub::minimumOverLast (int series, int count) const noexcept
{
    if (series < 0 || series >= historySeries)
        return 0.0f;

    const int n = std::min (count, historyLength);
    float deepest = 0.0f;

    for (int k = 0; k < n; ++k)
    {
        const int index = ((historyWriteIndex - k) % historyLength + historyLength) % historyLength;
        deepest = std::min (deepest, reductionHistory[series][index]);
    }

    return deepest;
}

void MeterHub::requestMeterReset()
{
    processor->meterResetRequests.fetch_add (1);

    shortTermMaxLufs = loudnessFloor;
    truePeakMaxDb = peakFloor;
    overCount = 0;
    plrDb = notAvailable;
}

void MeterHub::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void MeterHub::removeListener (Listener* listener)
{
    if (listener == nullptr)
        return;

    const int index = listeners.getListeners().indexOf (listener);

    if (index < 0)
        return;

    listeners.remove (listener);

    // Keep every running pass pointing at the same next listener: one removed ahead of it is
    // skipped, one removed behind it shifts the rest down.
    for (auto* pass = activePasses; pass != nullptr; pass = pass->outer)
    {
        if (index < pass->end)
            --pass->end;

        if (index < pass->next)
            --pass->next;
    }
}

void MeterHub::callListeners()
{
    ListenerPass pass { 0, listeners.size(), activePasses };
    activePasses = &pass;
    const juce::ScopeGuard leave { [this, &pass] { activePasses = pass.outer; } };

    while (pass.next < pass.end)
        listeners.getListeners().getUnchecked (pass.next++)->metersUpdated();
}
