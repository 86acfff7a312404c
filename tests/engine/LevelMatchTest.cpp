#include <gtest/gtest.h>

#include "support/Measures.h"
#include "support/ProcessorRig.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.141592653589793238462643383279502884;

// Client mode with every colouring stage at rest and the drive at -6 dB: far below every clipping
// stage, the output is the input 6 dB down, so the match sees a steady difference of +6 dB.
std::unique_ptr<TaloqAudioProcessor> makeSixDbDown (int blockSize)
{
    auto p = std::make_unique<TaloqAudioProcessor>();
    rig::setNeutral (*p);
    rig::setParameter (*p, ParamIDs::loudness, -6.0f);
    rig::prepare (*p, rate, blockSize);
    return p;
}

// Pre-master with every colouring stage at rest.
std::unique_ptr<TaloqAudioProcessor> makeTransparent (int blockSize)
{
    auto p = std::make_unique<TaloqAudioProcessor>();
    rig::setNeutral (*p);
    rig::setParameter (*p, ParamIDs::outputMode, 1.0f);
    rig::prepare (*p, rate, blockSize);
    return p;
}

signals::Stereo music (double seconds, std::uint32_t seed)
{
    return signals::stereoPinkNoise ((int) std::lround (seconds * rate), 0.05, seed);
}

void armRestore (TaloqAudioProcessor& p, float trimDb, bool active)
{
    p.restoredMatchTrimDb.exchange (trimDb);
    p.restoredMatchActive.exchange (active);
    p.matchCommand.exchange (static_cast<int> (MatchCommand::restoreStored));
}

int state (const TaloqAudioProcessor& p)
{
    return p.matchState.load();
}

constexpr int waiting = static_cast<int> (MatchState::waiting);
constexpr int tracking = static_cast<int> (MatchState::tracking);
constexpr int off = static_cast<int> (MatchState::off);
} // namespace

TEST (LevelMatch, TrimGlidesWithATwoSecondTimeConstant)
{
    constexpr int block = 64;
    auto p = makeSixDbDown (block);

    auto warmUp = music (3.5, 1);
    rig::process (*p, warmUp, block);
    ASSERT_EQ (state (*p), off);

    p->startLevelMatch();
    EXPECT_EQ (state (*p), waiting) << "the button shows waiting at once";
    EXPECT_TRUE (p->matchActive.load());

    // Tracking from the first hop end; the trim starts from 0 dB.
    int samplesToTracking = -1;
    double trimAt2s = 0.0, trimAt4s = 0.0, difference = 0.0;
    auto programme = music (4.0, 2);

    rig::process (*p, programme, block, [&] (int start, int n) {
        const int done = start + n;

        if (samplesToTracking < 0)
        {
            if (state (*p) == tracking)
            {
                samplesToTracking = done;
                EXPECT_GT (p->matchTrimDb.load(), 0.0f);
                EXPECT_LT (p->matchTrimDb.load(), 0.05f);
            }
            else
            {
                EXPECT_EQ (state (*p), waiting);
                EXPECT_EQ (p->matchTrimDb.load(), 0.0f);
            }
        }

        if (done == (int) (2.0 * rate))
            trimAt2s = p->matchTrimDb.load();
        if (done == (int) (4.0 * rate))
            trimAt4s = p->matchTrimDb.load();

        difference = p->inputMeter.shortTermLufs - p->preTrimOutputMeter.shortTermLufs;
    });

    EXPECT_GT (samplesToTracking, 0);
    EXPECT_LE (samplesToTracking, p->matchHopSamples + block);
    // 6 dB of drive, plus a little from the limiter's 21 kHz band limit on the K-weighted noise.
    EXPECT_NEAR (difference, 6.0, 0.3);

    // 1 - e^-1 and 1 - e^-2 of the difference, within a hop or two.
    constexpr double fractionTolerance = 0.01;
    EXPECT_NEAR (trimAt2s / difference, 1.0 - std::exp (-1.0), fractionTolerance);
    EXPECT_NEAR (trimAt4s / difference, 1.0 - std::exp (-2.0), fractionTolerance);
    EXPECT_EQ (state (*p), tracking);

    // The smoother carries the trim to the output.
    EXPECT_FLOAT_EQ (p->matchGainSmoother.getTargetValue(), juce::Decibels::decibelsToGain (p->matchTrimDb.load()));
}

TEST (LevelMatch, RestoredTrimIsLimitedToItsRange)
{
    struct Case
    {
        float saved;
        bool active;
        float expected;
    };

    const Case cases[] = { { 15.0f, true, 12.0f }, { -70.0f, true, -60.0f }, { -4.5f, true, -4.5f },
                           { 15.0f, false, 12.0f }, { -70.0f, false, -60.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.saved) + (c.active ? " dB, on" : " dB, off"));
        auto p = makeTransparent (64);
        auto warmUp = music (0.2, 3);
        rig::process (*p, warmUp, 64);

        armRestore (*p, c.saved, c.active);
        auto block = music (64.0 / rate, 4);
        rig::process (*p, block, 64);

        // A tracker update may have fallen in the block: allow one glide step.
        constexpr float oneStepDb = 0.2f;
        EXPECT_NEAR (p->matchTrimDb.load(), c.expected, oneStepDb);
        EXPECT_GE (p->matchTrimDb.load(), -60.0f);
        EXPECT_LE (p->matchTrimDb.load(), 12.0f);
        EXPECT_EQ (p->matchActive.load(), c.active);
        EXPECT_EQ (p->matchGainEngaged, c.active);
    }
}

TEST (LevelMatch, TrackedTrimStopsAtPlusTwelveDecibels)
{
    // A side-only 60 Hz tone: FOCUS at 100 % folds everything below 120 Hz to mono, so the output
    // keeps only the crossover's high-band leakage, some 24 dB down. After a long silence the
    // trim snaps to the difference, limited to +12 dB.
    constexpr int block = 256;
    auto p = std::make_unique<TaloqAudioProcessor>();
    rig::setNeutral (*p);
    rig::setParameter (*p, ParamIDs::outputMode, 1.0f);
    rig::setParameter (*p, ParamIDs::focus, 100.0f);
    rig::prepare (*p, rate, block);
    p->startLevelMatch();

    auto pause = rig::silence (rate, 5.5);
    rig::process (*p, pause, block);

    signals::Stereo side;
    side.left = signals::sine (60.0, rate, (int) rate, 0.3);
    side.right = side.left;
    for (auto& x : side.right)
        x = -x;

    rig::process (*p, side, block);

    EXPECT_EQ (state (*p), tracking);
    EXPECT_GT (p->inputMeter.shortTermLufs - p->preTrimOutputMeter.shortTermLufs, 15.0f);
    EXPECT_EQ (p->matchTrimDb.load(), 12.0f);
}

TEST (LevelMatch, TrimSnapsAfterFiveSecondsOfSilenceOnBothSides)
{
    struct Case
    {
        double pauseSeconds;
        bool snaps;
    };

    // The short-term windows need 3 s to empty (and the trim glides on while they do), so a 6 s
    // pause gives only about 3 s of absence.
    for (const auto& c : { Case { 9.0, true }, Case { 6.0, false } })
    {
        SCOPED_TRACE (juce::String (c.pauseSeconds) + " s pause");
        constexpr int block = 64;
        auto p = makeSixDbDown (block);

        auto warmUp = music (3.0, 5);
        rig::process (*p, warmUp, block);
        p->startLevelMatch();
        auto before = music (1.0, 6);
        rig::process (*p, before, block);

        // The new material after the pause comes at unity drive: a difference of about 0 dB.
        rig::setParameter (*p, ParamIDs::loudness, 0.0f);
        auto pause = rig::silence (rate, c.pauseSeconds);
        float trimLateInPause = 0.0f;
        rig::process (*p, pause, block, [&] (int start, int n) {
            if (start + n == pause.size() - (int) rate)
                trimLateInPause = p->matchTrimDb.load();
        });

        const float trimBefore = p->matchTrimDb.load();
        EXPECT_EQ (state (*p), waiting);
        EXPECT_GT (trimBefore, 4.0f);
        EXPECT_EQ (trimBefore, trimLateInPause) << "the trim moved while both sides were silent";

        // The first update with both sides present again.
        float trimAfter = trimBefore;
        auto after = music (0.5, 7);
        rig::process (*p, after, block, [&] (int, int) {
            if (trimAfter == trimBefore && p->matchTrimDb.load() != trimBefore)
                trimAfter = p->matchTrimDb.load();
        });

        if (c.snaps)
        {
            EXPECT_NEAR (trimAfter, 0.0f, 0.3f);
        }
        else
        {
            constexpr float oneGlideStepDb = 0.02f;
            EXPECT_LT (trimAfter, trimBefore);
            EXPECT_GT (trimAfter, trimBefore - oneGlideStepDb);
        }

        EXPECT_EQ (state (*p), tracking);
    }
}

TEST (LevelMatch, LoadedStateSetsTheTrimAtOnce)
{
    for (bool active : { true, false })
    {
        SCOPED_TRACE (active ? "match on" : "match off");
        constexpr int block = 64;

        // The state comes from another instance with the same settings.
        auto source = makeTransparent (block);
        source->matchTrimDb.exchange (-4.5f);
        source->matchActive.exchange (active);
        juce::MemoryBlock saved;
        source->getStateInformation (saved);

        auto loaded = makeTransparent (block);
        auto plain = makeTransparent (block);
        for (auto* p : { loaded.get(), plain.get() })
        {
            auto warmUp = music (1.0, 8);
            rig::process (*p, warmUp, block);
        }

        loaded->setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (loaded->matchCommand.load(), static_cast<int> (MatchCommand::restoreStored));

        auto a = music (64.0 / rate, 9);
        auto b = a;
        rig::process (*loaded, a, block);
        rig::process (*plain, b, block);

        EXPECT_EQ (loaded->matchActive.load(), active);
        EXPECT_NEAR (loaded->matchTrimDb.load(), -4.5f, 0.02f);
        EXPECT_EQ (state (*loaded), active ? tracking : off);

        if (active)
        {
            // The whole block at the trim from its first sample: no ramp up from unity.
            const float gain = juce::Decibels::decibelsToGain (-4.5f);
            constexpr float relativeTolerance = 1.0e-3f; // one glide step of the tracker, at most
            for (int i = 0; i < block; ++i)
                ASSERT_NEAR (a.left[(size_t) i], b.left[(size_t) i] * gain, std::abs (b.left[(size_t) i]) * relativeTolerance + 1.0e-9f) << i;
        }
        else
        {
            EXPECT_EQ (a.left, b.left);
            EXPECT_EQ (a.right, b.right);
        }
    }
}

TEST (LevelMatch, StopReturnsToUnityOver50msThenReleasesTheGain)
{
    constexpr int block = 256;
    constexpr int rampSamples = 2400; // 50 ms at 48 kHz
    auto matched = makeTransparent (block);
    auto plain = makeTransparent (block);
    armRestore (*matched, -6.0f, true);

    auto lead = music (1.0, 10), leadPlain = lead;
    rig::process (*matched, lead, block);
    rig::process (*plain, leadPlain, block);
    ASSERT_TRUE (matched->matchGainEngaged);

    const float startGain = matched->matchGainSmoother.getCurrentValue();
    ASSERT_LT (startGain, 0.8f);
    matched->stopLevelMatch();
    EXPECT_EQ (state (*matched), off);

    // A steady tone, so every sample is far from zero and the ratio to the plain twin is the gain.
    signals::Stereo tone;
    tone.left = signals::sine (1000.0, rate, 4 * rampSamples, 0.1, pi / 4.0);
    tone.right = signals::sine (1000.0, rate, 4 * rampSamples, 0.1, -pi / 4.0);
    auto a = tone, b = tone;
    int releasedAfter = -1;

    rig::process (*matched, a, block, [&] (int start, int n) {
        EXPECT_EQ (matched->matchTrimDb.load(), 0.0f);
        EXPECT_FALSE (matched->matchActive.load());

        if (releasedAfter < 0 && ! matched->matchGainEngaged)
            releasedAfter = start + n;
    });
    rig::process (*plain, b, block);

    for (int i = 0; i < a.size(); ++i)
    {
        const double x = b.left[(size_t) i];
        if (std::abs (x) < 1.0e-3)
            continue;

        const double expected = i < rampSamples ? startGain + (1.0 - startGain) * (i + 1) / rampSamples : 1.0;
        ASSERT_NEAR (a.left[(size_t) i] / x, expected, 2.0e-4) << "sample " << i;
    }

    // Released in the block where the ramp ends; from then on the output is the plain one.
    EXPECT_EQ (releasedAfter, (rampSamples / block + 1) * block);
    EXPECT_TRUE (std::equal (a.left.begin() + releasedAfter, a.left.end(), b.left.begin() + releasedAfter));
}

// A saved trim that is not a finite number counts as absent (0 dB), like a damaged parameter
// value: the match switches on at unity and the next save writes a number again.
TEST (LevelMatch, LoadedTrimThatIsNoNumberCountsAsAbsent)
{
    for (const char* trimText : { "nan", "inf", "-inf", "1e999" })
    {
        SCOPED_TRACE (trimText);
        constexpr int block = 64;
        auto loaded = makeTransparent (block);
        auto plain = makeTransparent (block);
        for (auto* p : { loaded.get(), plain.get() })
        {
            auto warmUp = music (0.5, 11);
            rig::process (*p, warmUp, block);
        }

        // The twin's own settings, with the match on and the damaged trim.
        juce::MemoryBlock state;
        plain->getStateInformation (state);
        auto document = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (document, nullptr);
        document->setAttribute ("matchTrimDb", trimText);
        document->setAttribute ("matchActive", "1");
        juce::AudioProcessor::copyXmlToBinary (*document, state);
        loaded->setStateInformation (state.getData(), (int) state.getSize());

        auto a = music (0.05, 12);
        auto b = a;
        rig::process (*loaded, a, block);
        rig::process (*plain, b, block);

        EXPECT_TRUE (loaded->matchActive.load());
        // Restored at 0 dB, then tracking: the trim glides from there (a few hops' worth).
        EXPECT_NEAR (loaded->matchTrimDb.load(), 0.0f, 0.01f);
        EXPECT_NEAR (measures::rms (a.left), measures::rms (b.left), 1.0e-3 * measures::rms (b.left)) << "the output must not fall silent";

        juce::MemoryBlock saved;
        loaded->getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (std::isfinite (xml->getDoubleAttribute ("matchTrimDb")));
        EXPECT_NEAR (xml->getDoubleAttribute ("matchTrimDb"), 0.0, 0.01);
    }
}

// Whatever trim a state left in the match while it was off, switching MATCH LEVEL on (or off
// again) starts from unity gain: the trim of a match that is off is never applied, so the
// output has been at unity all along.
TEST (LevelMatch, SwitchingOnAfterALoadedOffStateStartsFromUnity)
{
    for (bool switchOn : { true, false })
    {
        SCOPED_TRACE (switchOn ? "switched on" : "switched off again");
        constexpr int block = 64;
        auto loaded = makeTransparent (block);
        auto plain = makeTransparent (block);
        for (auto* p : { loaded.get(), plain.get() })
        {
            auto warmUp = music (0.5, 13);
            rig::process (*p, warmUp, block);
        }

        // A state saved after the match was switched off while no audio ran: off, trim kept.
        armRestore (*loaded, -4.9f, false);
        auto between = music (0.1, 14), betweenPlain = between;
        rig::process (*loaded, between, block);
        rig::process (*plain, betweenPlain, block);
        ASSERT_EQ (between.left, betweenPlain.left) << "a match that is off applies no trim";

        if (switchOn)
            loaded->startLevelMatch();
        else
            loaded->stopLevelMatch();

        // The first samples after the switch: at unity (the tracker glides from 0 dB at most
        // one step within these 64 samples).
        auto a = music (64.0 / rate, 15), b = a;
        rig::process (*loaded, a, block);
        rig::process (*plain, b, block);

        double worstDb = 0.0;
        for (int i = 0; i < a.size(); ++i)
            if (std::abs (b.left[(size_t) i]) > 1.0e-3f)
                worstDb = std::max (worstDb, std::abs (measures::gainToDb (a.left[(size_t) i] / b.left[(size_t) i])));

        EXPECT_LT (worstDb, 0.01) << "first gain " << a.left[0] / b.left[0];
    }
}
