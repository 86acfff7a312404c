/*
 * Tests for how the processor is prepared, reset and kept in step with the host. They check that
 * prepare sizes the rings, ramps, hop and scratch buffers for each sample rate and block size, and
 * that the host hears of a latency change only when the latency actually moves. They also check
 * that reset clears the published meters but keeps the level match, and that prepare settles any
 * pending match command. The local helpers measure a smoother's ramp without touching it, count
 * latency notifications and queue a restore command the way the editor would.
 */
#include <gtest/gtest.h>

#include "engine/FrameUtilities.h"
#include "engine/InputSanitiser.h"
#include "support/ProcessorRig.h"
#include "support/StageRunner.h"

#include <cmath>

namespace
{
using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

// Number of steps a copy of the smoother takes to reach a new target: its ramp length.
int rampSteps (const Smoother& smoother)
{
    // Works on a copy so the processor's own smoother is untouched. Moving the target by one
    // starts a new ramp from the current value, so the number of getNextValue calls until
    // isSmoothing turns false is the ramp length; a smoother with no ramp gives 0.
    Smoother copy = smoother;
    copy.setTargetValue (copy.getTargetValue() + 1.0f);
    int steps = 0;

    // The cap stops a smoother that never settles from hanging the test.
    while (copy.isSmoothing() && steps < 1000000)
    {
        copy.getNextValue();
        ++steps;
    }

    return steps;
}

bool isPowerOfTwo (int n)
{
    // n & (n - 1) clears the lowest set bit, so it is zero only when exactly one bit is set: 256 &
    // 255 is 0, but 192 & 191 is 128. The n > 0 check keeps 0 and negative values out.
    return n > 0 && (n & (n - 1)) == 0;
}

// Counts only the change callbacks that carry latencyChanged. Parameter callbacks are ignored.
struct LatencyCounter : juce::AudioProcessorListener
{
    int latencyChanges = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyChanges;
    }
};

// A few editor-side values that a restore or a match command would change.
void armRestore (TaloqAudioProcessor& p, float trimDb, bool active)
{
    // The stored trim and on/off state are written before the command that tells the processor to
    // read them.
    p.restoredMatchTrimDb.exchange (trimDb);
    p.restoredMatchActive.exchange (active);
    p.matchCommand.exchange (static_cast<int> (MatchCommand::restoreStored));
}
} // namespace

// ---- the prepared format at the common rates ------------------------------------------------

struct FormatCase
{
    // Expected values for one rate. In every row deltaRingLength is pow2Above(lookAhead); for
    // example, 188 becomes 256.
    double rate;
    int lookAhead;
    int deltaRingLength;
    int hop;
    int outputRampSteps;
    int matchRampSteps;
};

// Parameterised fixture with no state of its own; each case comes from GetParam.
class LifecycleFormat : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P (LifecycleFormat, PrepareSizesEveryRingRampAndHopForTheRate)
{
    const auto c = GetParam();
    auto p = rig::makePrepared (c.rate, 512);

    EXPECT_EQ (p->truePeakLimiter.lookAhead, c.lookAhead);

    // The reported latency is the limiter look-ahead plus the LOUD stage's own delay, and the
    // check below requires that delay to be nonzero.
    const int latency = p->getLatencySamples();
    EXPECT_EQ (latency, c.lookAhead + p->loudStage.latencySamples);
    EXPECT_GT (p->loudStage.latencySamples, 0);

    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        EXPECT_EQ ((int) p->deltaDelayRing[ch].size(), c.deltaRingLength);

        // The dry ring must be the smallest power of two above the latency, which the next three
        // checks bound from both sides. For example, a latency of 300 needs 512: 512 > 300 and 256
        // <= 300.
        const int dryLength = (int) p->dryDelayRing[ch].size();
        EXPECT_TRUE (isPowerOfTwo (dryLength)) << dryLength;
        EXPECT_GT (dryLength, latency);
        EXPECT_LE (dryLength / 2, latency);
    }

    // Each mask is the ring length minus one, so an index can wrap with a bitwise AND. This only
    // works because the lengths are powers of two.
    EXPECT_EQ (p->deltaDelayMask, c.deltaRingLength - 1);
    EXPECT_EQ (p->dryDelayMask, (int) p->dryDelayRing[0].size() - 1);
    EXPECT_EQ (p->deltaDelayWriteIndex, 0);
    EXPECT_EQ (p->dryDelayWriteIndex, 0);

    // The countdown starts a full hop away, so the first match update lands one hop into the
    // stream.
    EXPECT_EQ (p->matchHopSamples, c.hop);
    EXPECT_EQ (p->matchHopCountdown, c.hop);
    EXPECT_EQ (rampSteps (p->outputGainSmoother), c.outputRampSteps);
    EXPECT_EQ (rampSteps (p->matchGainSmoother), c.matchRampSteps);

    // Every scratch buffer holds exactly one block of the prepared size, per channel.
    EXPECT_EQ (p->maximumBlockSize, 512);
    EXPECT_EQ (p->dryBuffer.getNumChannels(), 2);
    EXPECT_EQ (p->dryBuffer.getNumSamples(), 512);
    EXPECT_EQ (p->deltaBuffer.getNumChannels(), 2);
    EXPECT_EQ (p->deltaBuffer.getNumSamples(), 512);
    EXPECT_EQ (p->monoScratch.size(), 512u);
}

// The hop tracks rate times 0.004 rounded to nearest: 88200 gives 352.8, which becomes 353. The
// output ramp is rate times 0.03 (48000 gives 1440) and the match ramp is rate times 0.05 (48000
// gives 2400).
INSTANTIATE_TEST_SUITE_P (CommonRates, LifecycleFormat,
                          ::testing::Values (FormatCase { 44100.0, 177, 256, 176, 1323, 2205 },
                                             FormatCase { 48000.0, 188, 256, 192, 1440, 2400 },
                                             FormatCase { 88200.0, 309, 512, 353, 2646, 4410 },
                                             FormatCase { 96000.0, 332, 512, 384, 2880, 4800 },
                                             FormatCase { 176400.0, 574, 1024, 706, 5292, 8820 },
                                             FormatCase { 192000.0, 620, 1024, 768, 5760, 9600 }));

// pow2Above must return a power of two strictly greater than its argument, so an exact power such
// as 256 moves up to 512 and 0 gives 1.
TEST (Lifecycle, Pow2AboveIsTheNextPowerOfTwoStrictlyAbove)
{
    // 8, 128 and 1000 are where a cascade that skips a shift would stop short of a power of two.
    const int cases[][2] = { { 0, 1 },     { 1, 2 },     { 2, 4 },      { 3, 4 },      { 7, 8 },
                             { 8, 16 },    { 128, 256 }, { 188, 256 },  { 255, 256 },  { 256, 512 },
                             { 1000, 1024 }, { 65535, 65536 }, { 1 << 20, 1 << 21 }, { (1 << 30) - 1, 1 << 30 } };

    for (const auto& c : cases)
        EXPECT_EQ (pow2Above (c[0]), c[1]) << c[0];

    // An exhaustive sweep that checks the same three properties for every n up to 70000. ASSERT
    // stops at the first failure instead of flooding the log.
    for (int n = 0; n <= 70000; ++n)
    {
        const int m = pow2Above (n);
        ASSERT_TRUE (isPowerOfTwo (m) && m > n && m / 2 <= n) << n << " -> " << m;
    }
}

TEST (Lifecycle, LatencyIsNotifiedOnlyWhenItChanges)
{
    TaloqAudioProcessor p;
    LatencyCounter counter;
    p.addListener (&counter);

    // The first prepare moves the latency away from its unprepared value, which is one
    // notification.
    rig::prepare (p, 48000.0, 512);
    EXPECT_EQ (counter.latencyChanges, 1);
    const int at48k = p.getLatencySamples();

    rig::prepare (p, 48000.0, 512);
    EXPECT_EQ (counter.latencyChanges, 1) << "an identical prepare notified the host";

    rig::prepare (p, 48000.0, 128);
    EXPECT_EQ (counter.latencyChanges, 1) << "a new block size alone does not change the latency";
    EXPECT_EQ (p.getLatencySamples(), at48k);

    // Doubling the rate changes the latency, so this is the second notification and no others have
    // arrived.
    rig::prepare (p, 96000.0, 128);
    EXPECT_EQ (counter.latencyChanges, 2);
    EXPECT_NE (p.getLatencySamples(), at48k);

    p.removeListener (&counter);
}

TEST (Lifecycle, BlockSizeZeroPreparesForOneSample)
{
    // A block size of zero is raised to one, so every per-block buffer still has room for a
    // sample.
    auto p = rig::makePrepared (48000.0, 0);

    EXPECT_EQ (p->maximumBlockSize, 1);
    EXPECT_EQ (p->dryBuffer.getNumSamples(), 1);
    EXPECT_EQ (p->deltaBuffer.getNumSamples(), 1);
    EXPECT_EQ (p->monoScratch.size(), 1u);

    // A host block then runs as one-sample pieces.
    auto signal = signals::stereoPinkNoise (300, 0.1, 7);
    // A 300-sample buffer is handed over at once, and the output must stay finite throughout.
    rig::process (*p, signal, 300);

    for (int i = 0; i < signal.size(); ++i)
        ASSERT_TRUE (std::isfinite (signal.left[(size_t) i]) && std::isfinite (signal.right[(size_t) i])) << i;
}

// ---- reset ----------------------------------------------------------------------------------

TEST (Lifecycle, ResetBeforePrepareChangesNothing)
{
    // Without any rate, and with the rate announced but no prepareToPlay yet (a host may set up
    // processing and stop it again before it activates the plug-in).
    for (bool rateAnnounced : { false, true })
    {
        SCOPED_TRACE (rateAnnounced ? "rate announced" : "no rate");
        TaloqAudioProcessor p;

        if (rateAnnounced)
            p.setRateAndBufferSizeDetails (48000.0, 512);

        // Queues a start command, which the reset below must leave in place.
        p.startLevelMatch();
        const auto before = rig::publishedValues (p);

        // With nothing prepared, reset must leave the meters, the pending command and the empty
        // buffers exactly as they were.
        p.reset();

        EXPECT_EQ (rig::publishedValues (p), before);
        EXPECT_FALSE (p.matchGainEngaged);
        EXPECT_EQ (p.matchCommand.load(), static_cast<int> (MatchCommand::start));
        EXPECT_EQ (p.dryBuffer.getNumSamples(), 0);
        EXPECT_TRUE (p.deltaDelayRing[0].empty());
    }
}

TEST (Lifecycle, ResetClearsPublishedValuesAndKeepsTheMatch)
{
    auto p = rig::makePrepared (48000.0, 512);
    rig::setParameter (*p, ParamIDs::loudness, 12.0f);
    armRestore (*p, -4.5f, true);

    auto music = signals::stereoPinkNoise (48000, 0.2, 11);
    rig::process (*p, music, 512);

    // These preconditions make sure reset has real state to clear: meters above their floors, a
    // tracking match and a nonzero trim.
    ASSERT_GT (p->outputShortTermLufs.load(), -69.0f);
    ASSERT_GT (p->truePeakMaxDb.load(), -80.0f);
    ASSERT_EQ (p->matchState.load(), static_cast<int> (MatchState::tracking));
    const float trimBefore = p->matchTrimDb.load();
    ASSERT_NE (trimBefore, 0.0f);

    // A command that arrives while the host resets is still taken by the next block.
    p->matchCommand.exchange (static_cast<int> (MatchCommand::start));
    p->reset();

    // Band levels and means drop to the -70 dB floor and crest factors drop to 0.
    for (int band = 0; band < 3; ++band)
    {
        EXPECT_EQ (p->inputBandLevelDb[band].load(), -70.0f);
        EXPECT_EQ (p->inputBandCrestDb[band].load(), 0.0f);
        EXPECT_EQ (p->inputBandMeanDb[band].load(), -70.0f);
    }

    for (const auto* lufs : { &p->inputShortTermLufs, &p->outputMomentaryLufs, &p->outputShortTermLufs,
                              &p->outputIntegratedLufs, &p->monoShortTermLufs, &p->shortTermMaxLufs })
        EXPECT_EQ (lufs->load(), -70.0f);

    for (const auto& reduction : p->stageReductionPeakDb)
        EXPECT_EQ (reduction.load(), 0.0f);

    // The true-peak maximum uses its own floor of -100 dB, and the over count restarts from zero.
    EXPECT_EQ (p->truePeakMaxDb.load(), -100.0f);
    EXPECT_EQ (p->overCount.load(), 0);
    EXPECT_FALSE (p->overInProgress);

    // The match itself survives: still active with the same trim, and its smoother snapped to that
    // gain with no ramp. Only the state falls back from tracking to waiting.
    EXPECT_TRUE (p->matchActive.load());
    EXPECT_EQ (p->matchTrimDb.load(), trimBefore);
    EXPECT_EQ (p->currentMatchTrimDb, trimBefore);
    EXPECT_EQ (p->matchState.load(), static_cast<int> (MatchState::waiting));
    EXPECT_TRUE (p->matchGainEngaged);
    EXPECT_FALSE (p->matchGainSmoother.isSmoothing());
    EXPECT_FLOAT_EQ (p->matchGainSmoother.getCurrentValue(), juce::Decibels::decibelsToGain (trimBefore));
    EXPECT_EQ (p->matchCommand.load(), static_cast<int> (MatchCommand::start));

    // The output gain snaps straight to the 12 dB loudness setting instead of ramping toward it.
    EXPECT_FALSE (p->outputGainSmoother.isSmoothing());
    EXPECT_FLOAT_EQ (p->outputGainSmoother.getCurrentValue(), juce::Decibels::decibelsToGain (12.0f));
    EXPECT_EQ (p->dryDelayWriteIndex, 0);
    EXPECT_EQ (p->deltaDelayWriteIndex, 0);
    EXPECT_EQ (p->matchHopCountdown, p->matchHopSamples);

    // The prepared format stays.
    EXPECT_EQ (p->dryBuffer.getNumSamples(), 512);
    // At 48000 Hz the delta ring stays at pow2Above(188) = 256.
    EXPECT_EQ (p->deltaDelayRing[0].size(), 256u);
}

TEST (Lifecycle, ResetProcessorSoundsLikeAFreshOne)
{
    // Every block, ring and smoother back at its start: after a reset the processor turns the same
    // input into the same output as one just prepared.
    auto used = rig::makePrepared (48000.0, 480);
    // The fresh processor is only prepared after the parameters are set, so it starts from the
    // same values the used one has.
    auto fresh = std::make_unique<TaloqAudioProcessor>();

    for (auto* p : { used.get(), fresh.get() })
    {
        rig::setParameter (*p, ParamIDs::loudness, 9.0f);
        rig::setParameter (*p, ParamIDs::smile, 60.0f);
        rig::setParameter (*p, ParamIDs::space, 70.0f);
        rig::setParameter (*p, ParamIDs::compression, 80.0f);
        rig::setParameter (*p, ParamIDs::focus, 80.0f);
    }

    rig::prepare (*fresh, 48000.0, 480);

    auto before = signals::stereoPinkNoise (48000, 0.25, 21);
    // A second of audio fills every ring, meter and smoother of the used processor before the
    // reset.
    rig::process (*used, before, 480);
    used->reset();

    auto a = signals::stereoPinkNoise (24000, 0.2, 22);
    auto b = a;
    rig::process (*used, a, 480);
    rig::process (*fresh, b, 480);

    // The outputs must match bit for bit, not just within a tolerance.
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
    EXPECT_EQ (rig::publishedValues (*used), rig::publishedValues (*fresh));
}

// ---- the level match at prepare -------------------------------------------------------------

TEST (Lifecycle, PrepareSettlesAPendingMatchCommand)
{
    struct Case
    {
        const char* name;
        MatchCommand command;
        bool restoredActive;
        float restoredTrim;
        bool editorActive; // matchActive as the editor left it
        float publishedTrim; // matchTrimDb before the prepare
        bool expectActive;
        float expectTrim;
    };

    // A restored trim is clamped to -60 to 12 dB, so 20 becomes 12 and -70 becomes -60. With
    // restore off, the trim goes to 0 even though the editor had left 3 dB active. A pending start
    // keeps the published trim and a pending stop clears it.
    const Case cases[] = {
        { "restore on, trim above the range", MatchCommand::restoreStored, true, 20.0f, false, 0.0f, true, 12.0f },
        { "restore on, trim below the range", MatchCommand::restoreStored, true, -70.0f, false, 0.0f, true, -60.0f },
        { "restore on, trim in range", MatchCommand::restoreStored, true, -4.5f, false, 0.0f, true, -4.5f },
        { "restore off keeps no trim", MatchCommand::restoreStored, false, -4.5f, true, 3.0f, false, 0.0f },
        { "pending start: the last trim stays", MatchCommand::start, false, 0.0f, true, -3.0f, true, -3.0f },
        { "pending stop: the trim goes", MatchCommand::stop, false, 0.0f, false, -3.0f, false, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TaloqAudioProcessor p;
        p.matchActive.exchange (c.editorActive);
        p.matchTrimDb.exchange (c.publishedTrim);
        p.restoredMatchTrimDb.exchange (c.restoredTrim);
        p.restoredMatchActive.exchange (c.restoredActive);
        p.matchCommand.exchange (static_cast<int> (c.command));

        // Prepare consumes the command, clears the restored values back to 0 and false, and snaps
        // the match smoother to the resulting trim.
        rig::prepare (p, 48000.0, 512);

        EXPECT_EQ (p.matchActive.load(), c.expectActive);
        EXPECT_EQ (p.matchGainEngaged, c.expectActive);
        EXPECT_EQ (p.matchTrimDb.load(), c.expectTrim);
        EXPECT_EQ (p.currentMatchTrimDb, c.expectTrim);
        EXPECT_EQ (p.matchState.load(), static_cast<int> (c.expectActive ? MatchState::waiting : MatchState::off));
        EXPECT_EQ (p.matchCommand.load(), static_cast<int> (MatchCommand::none));
        EXPECT_EQ (p.restoredMatchTrimDb.load(), 0.0f);
        EXPECT_FALSE (p.restoredMatchActive.load());
        EXPECT_FALSE (p.matchGainSmoother.isSmoothing());
        EXPECT_EQ (p.matchGainSmoother.getCurrentValue(), juce::Decibels::decibelsToGain (c.expectTrim));

        // The next block finds no command: a restore taken there would read "tracking". The block
        // is shorter than a match hop, so no tracker update runs in it.
        auto block = signals::stereoPinkNoise (64, 0.1, 3);
        // At 48000 Hz the hop is 192 samples, so 64 samples cannot reach a tracker update.
        rig::process (p, block, 64);
        EXPECT_EQ (p.matchState.load(), static_cast<int> (c.expectActive ? MatchState::waiting : MatchState::off));
        EXPECT_EQ (p.matchTrimDb.load(), c.expectTrim);
    }
}

TEST (Lifecycle, ModeDecidesDriveAndEnablesButNotLatency)
{
    auto client = std::make_unique<TaloqAudioProcessor>();
    auto preMaster = std::make_unique<TaloqAudioProcessor>();

    for (auto* p : { client.get(), preMaster.get() })
    {
        rig::setParameter (*p, ParamIDs::loudness, 10.0f);
        rig::setParameter (*p, ParamIDs::postClipGain, 2.0f);
    }

    // Mode 1 puts this processor in the mode the name preMaster refers to. Both processors already
    // share the same loudness and post-clip gain.
    rig::setParameter (*preMaster, ParamIDs::outputMode, 1.0f);
    rig::prepare (*client, 48000.0, 512);
    rig::prepare (*preMaster, 48000.0, 512);

    // Mode switches stages on or off but never changes their delay, so the reported latency is the
    // same in both modes.
    EXPECT_EQ (client->getLatencySamples(), preMaster->getLatencySamples());

    // 10 dB of loudness plus 2 dB of post-clip gain gives the 12 dB output gain expected in the
    // client mode.
    EXPECT_FLOAT_EQ (client->outputGainSmoother.getCurrentValue(), juce::Decibels::decibelsToGain (12.0f));
    EXPECT_EQ (client->loudStage.enableTarget, 1.0f);
    EXPECT_EQ (client->truePeakLimiter.enableTarget, 1.0f);

    // reset, like prepare, snaps everything to the current mode.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE (pass == 0 ? "after prepare" : "after reset");
        // In the other mode the output gain is unity and both stages are fully off, with their
        // enable already at the target rather than ramping.
        EXPECT_EQ (preMaster->outputGainSmoother.getCurrentValue(), 1.0f);
        EXPECT_FALSE (preMaster->outputGainSmoother.isSmoothing());
        EXPECT_EQ (preMaster->loudStage.enableTarget, 0.0f);
        EXPECT_EQ (preMaster->loudStage.enable, 0.0f);
        EXPECT_EQ (preMaster->truePeakLimiter.enableTarget, 0.0f);
        EXPECT_EQ (preMaster->truePeakLimiter.enable, 0.0f);
        // Resetting at the end of the first pass means the second pass checks the state after a
        // reset.
        preMaster->reset();
    }
}

// ---- the dry copy ---------------------------------------------------------------------------

TEST (Lifecycle, FirstBlockDryCopyStartsWithLatencyZeros)
{
    // The block is longer than the latency, so the leading zeros all fall in the first block.
    constexpr int block = 1024;
    auto p = rig::makePrepared (48000.0, block);
    const int latency = p->getLatencySamples();
    ASSERT_LT (latency, block);

    // The sanitised input, from a sanitiser of its own.
    auto input = signals::stereoPinkNoise (2 * block, 0.3, 5);
    auto sanitised = input;
    // A separate sanitiser, prepared at the same rate and fed the same block size, produces the
    // reference input the dry copy must reproduce.
    InputSanitiser sanitiser;
    sanitiser.prepare (48000.0);
    stages::processInBlocks (sanitiser, sanitised, block);

    auto signal = input;
    // The callback runs after each block with that block's start position and reads the dry buffer
    // the block left behind.
    rig::process (*p, signal, block, [&] (int start, int) {
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* dry = p->dryBuffer.getReadPointer (ch);
            const auto& expected = ch == 0 ? sanitised.left : sanitised.right;

            for (int i = 0; i < block; ++i)
            {
                // Dry sample i must equal the sanitised input from latency samples earlier, or
                // zero before the stream began. With a start of 0, the first latency samples are
                // therefore zero.
                const int source = start + i - latency;
                const float wanted = source < 0 ? 0.0f : expected[(size_t) source];
                ASSERT_EQ (dry[i], wanted) << "channel " << ch << ", sample " << start + i;
            }
        }
    });
}
