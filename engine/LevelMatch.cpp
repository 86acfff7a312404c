#include "engine/FrameUtilities.h"
#include "engine/TaloqAudioProcessor.h"

#include <cmath>

// MATCH LEVEL: while on, a trim on the final output follows the difference between the
// short-term loudness of the (latency-aligned) input and of the output before the trim, so that
// the master can be compared with the mix at equal loudness.

namespace
{
constexpr float minimumTrimDb = -60.0f;
constexpr float maximumTrimDb = 12.0f;

float limitTrim (float db)
{
    return db < minimumTrimDb ? minimumTrimDb : juce::jmin (db, maximumTrimDb);
}

// A loudness reading counts as present above -69 LUFS (the meters' floor is -70).
bool isPresent (float lufs)
{
    return lufs > -69.0f;
}
} // namespace

void TaloqAudioProcessor::startLevelMatch()
{
    matchActive.exchange (true);
    matchState.exchange (static_cast<int> (MatchState::waiting));
    matchCommand.exchange (static_cast<int> (MatchCommand::start));
}

void TaloqAudioProcessor::stopLevelMatch()
{
    matchActive.exchange (false);
    matchState.exchange (static_cast<int> (MatchState::off));
    matchCommand.exchange (static_cast<int> (MatchCommand::stop));
}

void TaloqAudioProcessor::settleLevelMatchForPrepare()
{
    // A restore still pending is applied here; a pending start or stop is dropped and the flag the
    // editor already set decides.
    const int command = matchCommand.load();
    const bool restoring = command == static_cast<int> (MatchCommand::restoreStored);
    const bool active = restoring ? restoredMatchActive.load() : matchActive.load();
    const float trim = active ? limitTrim (restoring ? restoredMatchTrimDb.load() : matchTrimDb.load()) : 0.0f;

    matchGainSmoother.setCurrentAndTargetValue (decibelsToGain (trim));

    currentMatchTrimDb = trim;
    matchTrimDb.exchange (trim);
    matchState.exchange (static_cast<int> (active ? MatchState::waiting : MatchState::off));
    matchActive.exchange (active);
    matchCommand.exchange (static_cast<int> (MatchCommand::none));
    restoredMatchTrimDb.exchange (0.0f);
    restoredMatchActive.exchange (false);
    matchGainEngaged = active;
}

void TaloqAudioProcessor::takeMatchCommand()
{
    const int command = matchCommand.exchange (static_cast<int> (MatchCommand::none));

    if (command == static_cast<int> (MatchCommand::start) || command == static_cast<int> (MatchCommand::stop))
    {
        const bool start = command == static_cast<int> (MatchCommand::start);

        // A gain that is not applied leaves the output at unity, so that is where it starts
        // again, whatever trim a restore of a switched-off match left in the smoother.
        if (! matchGainEngaged)
            matchGainSmoother.setCurrentAndTargetValue (1.0f);

        // The gain glides back to 1 while still applied; the engaged check releases it after.
        currentMatchTrimDb = 0.0f;
        matchTrimDb.exchange (0.0f);
        matchGainSmoother.setTargetValue (1.0f);
        matchGainEngaged = true;
        matchActive.exchange (start);
        matchState.exchange (static_cast<int> (start ? MatchState::waiting : MatchState::off));
        matchSilenceSamples = 0;
        matchSnapPending = false;
    }
    else if (command == static_cast<int> (MatchCommand::restoreStored))
    {
        const float trim = limitTrim (restoredMatchTrimDb.load());
        const bool active = restoredMatchActive.load();

        currentMatchTrimDb = trim;
        matchTrimDb.exchange (trim);
        matchGainSmoother.setCurrentAndTargetValue (decibelsToGain (trim));
        matchGainEngaged = active;
        matchActive.exchange (active);
        matchState.exchange (static_cast<int> (active ? MatchState::tracking : MatchState::off));
        matchSilenceSamples = 0;
        matchSnapPending = false;
    }
}

void TaloqAudioProcessor::updateMatch (int hop)
{
    if (! matchActive.load())
        return;

    // While the output meter's window holds what the chain made of clamped input, its reading
    // is no measure of the programme: the trim holds.
    if (matchRepairHoldLeft > 0)
        return;

    const float in = inputMeter.shortTermLufs;
    const float out = preTrimOutputMeter.shortTermLufs;
    const bool inPresent = isPresent (in);
    const bool outPresent = isPresent (out);

    if (inPresent && outPresent)
    {
        const float difference = limitTrim (in - out);
        matchSilenceSamples = 0;

        float trim;

        if (matchSnapPending)
        {
            // After a long pause the new material gets its own level at once, not a 2 s glide.
            matchSnapPending = false;
            trim = difference;
        }
        else
        {
            // Exponential approach with a 2 s time constant, one step per hop.
            const auto span = static_cast<float> (2.0 * juce::jmax (getSampleRate(), 1.0));
            const float a = std::exp (-static_cast<float> (hop) / span);
            trim = limitTrim (currentMatchTrimDb + (1.0f - a) * (difference - currentMatchTrimDb));
        }

        currentMatchTrimDb = trim;
        matchTrimDb.exchange (trim);
        matchGainSmoother.setTargetValue (decibelsToGain (trim));
        matchState.exchange (static_cast<int> (MatchState::tracking));
    }
    else if (inPresent || outPresent)
    {
        matchSilenceSamples = 0;
        matchState.exchange (static_cast<int> (MatchState::waiting));
    }
    else
    {
        matchSilenceSamples += juce::jmax (hop, 0);

        if (matchSilenceSamples >= static_cast<std::int64_t> (juce::jmax (getSampleRate(), 1.0) * 5.0))
            matchSnapPending = true;

        matchState.exchange (static_cast<int> (MatchState::waiting));
    }
}

void TaloqAudioProcessor::checkMatchEngaged()
{
    if (matchGainEngaged && ! matchActive.load() && ! matchGainSmoother.isSmoothing()
        && std::abs (matchGainSmoother.getCurrentValue() - 1.0f) < 1.0e-7f)
        matchGainEngaged = false;
}
