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

    if (meterResetRequested.exchange (false))
    {
        outputMeter.reset();
        monoMeter.reset();
        resetMeterMaxima();
    }

    inputSanitiser.process (buffer);

    // The input meter hears the sanitised input delayed by the reported latency, in step with
    // the output meters.
    {
        const int latency = getLatencySamples();
        const float* in[2] = { buffer.getReadPointer (0), buffer.getReadPointer (1) };
        float* dry[2] = { dryBuffer.getWritePointer (0), dryBuffer.getWritePointer (1) };

        for (int i = 0; i < numSamples; ++i)
        {
            const int r = (dryDelayWriteIndex - latency) & dryDelayMask;

            for (int c = 0; c < 2; ++c)
            {
                dry[c][i] = latency >= 1 ? dryDelayRing[c][(size_t) r] : in[c][i];
                dryDelayRing[c][(size_t) dryDelayWriteIndex] = in[c][i];
            }

            dryDelayWriteIndex = (dryDelayWriteIndex + 1) & dryDelayMask;
        }
    }

    processChain (buffer);

    formDeltaSignal (buffer);
    publishStageReductions();
    meterInHopPieces (buffer);
    checkMatchEngaged();
    publishLoudness();
    measureOutputTruePeak (buffer);

    if (deltaListen.load())
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, deltaBuffer, c, 0, numSamples);
}

void TaloqAudioProcessor::processChain (juce::AudioBuffer<float>& buffer)
{
    const float ceilingValue = ceilingParam->load();
    const float punchValue = punchParam->load();
    const bool client = isClientMode();

    if (! matchActive.load())
        matchGainSmoother.setTargetValue (1.0f);

    inputHealthAnalyser.process (buffer.getReadPointer (0), buffer.getReadPointer (1), buffer.getNumSamples());

    // Published together: the three levels, then the three crest factors, then the three means.
    for (int band = 0; band < 3; ++band)
        inputBandLevelDb[band].exchange (inputHealthAnalyser.bands[band].levelDb);
    for (int band = 0; band < 3; ++band)
        inputBandCrestDb[band].exchange (inputHealthAnalyser.bands[band].crestDb);
    for (int band = 0; band < 3; ++band)
        inputBandMeanDb[band].exchange (inputHealthAnalyser.bands[band].meanDb);

    glueCompressor.amount.setTargetValue (normalisePercent (punchValue, 0.5f));
    glueCompressor.process (buffer);

    densityCompressor.amount.setTargetValue (normalisePercent (compressionParam->load(), 0.5f));
    densityCompressor.attackControl.setTargetValue (normalisePercent (punchValue, 0.5f));
    densityCompressor.process (buffer);

    toneStage.setAmounts (smileParam->load(), clarityParam->load(), spaceParam->load());
    toneStage.process (buffer);

    clarityNets.setAmountTarget (clarityParam->load());
    clarityNets.process (buffer);

    bassHarmonics.amount.setTargetValue (normalisePercent (focusParam->load(), 0.0f));
    bassHarmonics.process (buffer);

    // Drive: a change of loudness or mode reaches the signal as a 30 ms linear ramp.
    outputGainSmoother.setTargetValue (decibelsToGain (getOutputGainDb()));
    applyGainRamp (buffer, outputGainSmoother);

    setLoudAndLimiterSettings (ceilingValue, punchValue, client);
    loudStage.process (buffer, &deltaBuffer);
    truePeakLimiter.process (buffer);
}
