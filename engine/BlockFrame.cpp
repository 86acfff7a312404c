#include "engine/FrameUtilities.h"
#include "engine/TaloqAudioProcessor.h"

#include <cmath>

// The audio callback: the road of one block through the chain, in place on the host buffer's two
// channels.

float TaloqAudioProcessor::getOutputGainDb() const
{
    return isClientMode() ? loudnessParam->load() + postClipGainParam->load() : 0.0f;
}

bool TaloqAudioProcessor::isClientMode() const
{
    // A non-finite value fails the comparison and counts as "Pre-master" (unity drive).
    return outputModeParam->load() < 0.5f;
}

void TaloqAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();

    // Anything but a two-channel block of audio passes through untouched, and so does a block
    // that arrives before the first prepareToPlay: there is no memory to process it with yet.
    if (buffer.getNumChannels() != 2 || numSamples < 1 || deltaDelayRing[0].empty())
        return;

    if (numSamples > maximumBlockSize)
    {
        // Longer blocks than prepared run as pieces through the whole frame. The views refer to
        // the host's channel data and fit the buffer object's preallocated channel space.
        juce::MidiBuffer noMidi;

        for (int start = 0; start < numSamples; start += maximumBlockSize)
        {
            const int n = juce::jmin (maximumBlockSize, numSamples - start);
            juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), 2, start, n);
            processBlock (piece, noMidi);
        }

        return;
    }

    // Requests from the message thread, taken once per processed block or piece.
    takeMatchCommand();

    const std::uint32_t resetRequests = meterResetRequests.load();
    const bool resetNow = resetRequests != meterResetsTaken.load();

    if (resetNow)
    {
        outputMeter.reset();
        monoMeter.reset();
        resetMeterMaxima();
    }

    // Samples the sanitiser had to repair are no programme material: what learns the programme's
    // level leaves them out, while the audio path runs on them as on any other sample.
    const int repairs = inputSanitiser.process (buffer, repairedSamples.data());
    const std::uint8_t* repaired = repairs > 0 ? repairedSamples.data() : nullptr;

    const std::uint8_t* unsettled = flagUnsettledSamples (repaired, numSamples);

    copyDryInput (buffer, repaired);
    processChain (buffer, repaired, unsettled);

    formDeltaSignal (buffer);
    publishStageReductions();
    meterInHopPieces (buffer);
    matchRepairHoldLeft = juce::jmax ((std::int64_t) 0, matchRepairHoldLeft - numSamples);
    checkMatchEngaged();
    publishLoudness();
    measureOutputTruePeak (buffer);

    // Only now does every published value start from the reset.
    if (resetNow)
        meterResetsTaken.exchange (resetRequests);

    if (deltaListen.load())
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, deltaBuffer, c, 0, numSamples);
}

const std::uint8_t* TaloqAudioProcessor::flagUnsettledSamples (const std::uint8_t* repaired, int numSamples)
{
    if (repaired == nullptr && repairSettleLeft == 0)
        return nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        const std::uint8_t kinds = repaired != nullptr ? repaired[i] : 0;

        // Only a clamped sample needs settling: the equalisers ring after a spike of up to +-64,
        // which would teach the energies behind them a level the programme never had. A 0 in
        // place of a broken sample teaches nothing of the kind, and a steady stream of them must
        // not keep anything from learning.
        if ((kinds & InputSanitiser::clampedRepair) != 0)
        {
            repairSettleLeft = repairSettleSamples;

            // The output will carry a limited burst that the input meter never heard; the level
            // match holds while it is in the output meter's window. A 0 needs no hold: the input
            // meter hears it, and the output carries what the chain made of it.
            matchRepairHoldLeft = matchRepairHoldSamples;
            unsettledSamples[(size_t) i] = 1;
        }
        else if (kinds != 0)
        {
            unsettledSamples[(size_t) i] = 1;
        }
        else if (repairSettleLeft > 0)
        {
            --repairSettleLeft;
            unsettledSamples[(size_t) i] = 1;
        }
        else
        {
            unsettledSamples[(size_t) i] = 0;
        }
    }

    return unsettledSamples.data();
}

void TaloqAudioProcessor::copyDryInput (const juce::AudioBuffer<float>& buffer, const std::uint8_t* repaired)
{
    // The input meter hears the sanitised input delayed by the reported latency, in step with
    // the output meters. Repaired samples reach it as silence, so that neither it nor the level
    // match that follows it learns their level.
    const int numSamples = buffer.getNumSamples();
    const int latency = getLatencySamples();
    const float* in[2] = { buffer.getReadPointer (0), buffer.getReadPointer (1) };
    float* dry[2] = { dryBuffer.getWritePointer (0), dryBuffer.getWritePointer (1) };

    for (int i = 0; i < numSamples; ++i)
    {
        const int r = (dryDelayWriteIndex - latency) & dryDelayMask;
        const bool silent = repaired != nullptr && repaired[i] != 0;

        for (int c = 0; c < 2; ++c)
        {
            const float x = silent ? 0.0f : in[c][i];
            dry[c][i] = latency >= 1 ? dryDelayRing[c][(size_t) r] : x;
            dryDelayRing[c][(size_t) dryDelayWriteIndex] = x;
        }

        dryDelayWriteIndex = (dryDelayWriteIndex + 1) & dryDelayMask;
    }
}

void TaloqAudioProcessor::processChain (juce::AudioBuffer<float>& buffer, const std::uint8_t* repaired,
                                        const std::uint8_t* unsettled)
{
    const float ceilingValue = ceilingParam->load();
    const float punchValue = punchParam->load();
    const bool client = isClientMode();

    if (! matchActive.load())
        matchGainSmoother.setTargetValue (1.0f);

    inputHealthAnalyser.process (buffer.getReadPointer (0), buffer.getReadPointer (1), buffer.getNumSamples(), repaired);

    // Published together: the three levels, then the three crest factors, then the three means.
    for (int band = 0; band < 3; ++band)
        inputBandLevelDb[band].exchange (inputHealthAnalyser.bands[band].levelDb);
    for (int band = 0; band < 3; ++band)
        inputBandCrestDb[band].exchange (inputHealthAnalyser.bands[band].crestDb);
    for (int band = 0; band < 3; ++band)
        inputBandMeanDb[band].exchange (inputHealthAnalyser.bands[band].meanDb);

    glueCompressor.amount.setTargetValue (normalisePercent (punchValue, 0.5f));
    glueCompressor.process (buffer, repaired);

    densityCompressor.amount.setTargetValue (normalisePercent (compressionParam->load(), 0.5f));
    densityCompressor.attackControl.setTargetValue (normalisePercent (punchValue, 0.5f));
    densityCompressor.process (buffer, repaired);

    toneStage.setAmounts (smileParam->load(), clarityParam->load(), spaceParam->load());
    toneStage.process (buffer, unsettled);

    clarityNets.setAmountTarget (clarityParam->load());
    clarityNets.process (buffer, unsettled);

    bassHarmonics.amount.setTargetValue (normalisePercent (focusParam->load(), 0.0f));
    bassHarmonics.process (buffer);

    // Drive: a change of loudness or mode reaches the signal as a 30 ms linear ramp.
    outputGainSmoother.setTargetValue (decibelsToGain (getOutputGainDb()));
    applyGainRamp (buffer, outputGainSmoother);

    setLoudAndLimiterSettings (ceilingValue, punchValue, client);
    loudStage.process (buffer, &deltaBuffer);

    // The delta path's copy of the guard crossfade goes first: the limiter replaces the oldest
    // ceiling rules with the block's own as it runs, and in a long block those include the rules
    // of the block's first samples.
    for (int c = 0; c < 2; ++c)
        deltaDryBuffer.copyFrom (c, 0, deltaBuffer, c, 0, buffer.getNumSamples());

    truePeakLimiter.applyGuardFilter (deltaBuffer, buffer.getNumSamples());
    truePeakLimiter.process (buffer);
}
