/*
 * Checks how the processor frames host blocks. Mono, three-channel and empty blocks, and any block
 * before prepare, pass through unchanged and leave all watched state alone. A host block longer
 * than the prepared maximum gives the same output and published values as that audio fed in
 * maximum-sized pieces. An output-mode switch ramps the drive linearly over 1440 samples. Random
 * lengths, re-prepares and non-finite samples keep output and published values finite. The helpers
 * build seeded noise, compare buffers exactly and arm a stored-match restore through the
 * processor's atomics.
 */
#include <gtest/gtest.h>

#include "support/Measures.h"
#include "support/ProcessorRig.h"

#include <cmath>
#include <random>

namespace
{
// A buffer of `channels` x `samples` filled with noise.
juce::AudioBuffer<float> noiseBuffer (int channels, int samples, std::uint32_t seed)
{
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int ch = 0; ch < channels; ++ch)
    {
        // Each channel gets its own seed (seed + ch), so the channels carry different noise at
        // amplitude 0.5.
        const auto noise = signals::whiteNoise (samples, 0.5, seed + (std::uint32_t) ch);
        buffer.copyFrom (ch, 0, noise.data(), samples);
    }

    return buffer;
}

bool sameContent (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // A size mismatch fails before any sample is read. The sample test uses !=, so a buffer
    // holding a NaN never matches, not even itself.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return false;

    return true;
}

void armRestore (TaloqAudioProcessor& p, float trimDb, bool active)
{
    // The trim and the active flag are stored ahead of the command, so a block that takes
    // restoreStored finds both already set.
    p.restoredMatchTrimDb.exchange (trimDb);
    p.restoredMatchActive.exchange (active);
    p.matchCommand.exchange (static_cast<int> (MatchCommand::restoreStored));
}
} // namespace

// ---- the gate -------------------------------------------------------------------------------

TEST (BlockFrame, GatePassesOtherLayoutsAndEmptyBlocksUntouched)
{
    // Half a second of programme first, so the output meter holds a real reading (above -69 LUFS)
    // that the gated blocks must not move.
    auto p = rig::makePrepared (48000.0, 512);
    auto music = signals::stereoPinkNoise (24000, 0.2, 1);
    rig::process (*p, music, 512);
    ASSERT_GT (p->outputShortTermLufs.load(), -69.0f);

    struct Case
    {
        const char* name;
        int channels;
        int samples;
    };

    // The last case is 2000 samples against a prepared 512, so the gate must act before any
    // splitting into pieces.
    const Case cases[] = { { "mono", 1, 512 }, { "three channels", 3, 512 }, { "empty stereo", 2, 0 },
                           { "mono, longer than prepared", 1, 2000 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A start command, a meter reset request and the dry-delay write index are all set up
        // beforehand; each must still be exactly as it was after the gated block.
        p->startLevelMatch();
        p->meterResetRequests.fetch_add (1);
        const auto before = rig::publishedValues (*p);
        const int dryIndex = p->dryDelayWriteIndex;

        auto buffer = noiseBuffer (c.channels, c.samples, 9);
        const auto original = buffer;
        juce::MidiBuffer midi;
        p->processBlock (buffer, midi);

        EXPECT_TRUE (sameContent (buffer, original));
        EXPECT_EQ (rig::publishedValues (*p), before);
        EXPECT_EQ (p->matchCommand.load(), static_cast<int> (MatchCommand::start));
        EXPECT_TRUE (p->isMeterResetPending());
        EXPECT_EQ (p->dryDelayWriteIndex, dryIndex);
    }
}

TEST (BlockFrame, BlockBeforePrepareIsUntouched)
{
    for (bool rateAnnounced : { false, true })
    {
        // With the rate announced but prepareToPlay never called, the block must still pass
        // untouched.
        SCOPED_TRACE (rateAnnounced ? "rate announced" : "no rate");
        TaloqAudioProcessor p;

        if (rateAnnounced)
            p.setRateAndBufferSizeDetails (48000.0, 256);

        p.startLevelMatch();
        p.meterResetRequests.fetch_add (1);
        const auto before = rig::publishedValues (p);

        auto buffer = noiseBuffer (2, 256, 4);
        const auto original = buffer;
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);

        EXPECT_TRUE (sameContent (buffer, original));
        EXPECT_EQ (rig::publishedValues (p), before);
    }
}

// ---- long blocks ----------------------------------------------------------------------------

TEST (BlockFrame, LongBlocksRunAsPiecesAndTheFirstPieceTakesTheMailbox)
{
    constexpr int maximum = 512;

    // 512 is one full piece; 513 is 512 + 1; 1500 is 512 + 512 + 476; 4 * 512 + 3 is four full
    // pieces and a 3-sample tail.
    for (int length : { 512, 513, 1024, 1500, 4 * maximum + 3 })
    {
        SCOPED_TRACE (length);

        // `whole` gets the host block; `pieces` gets the same audio cut as the frame should cut it,
        // with the command before its first piece; `late` takes the command at its second piece.
        auto whole = rig::makePrepared (48000.0, maximum);
        auto pieces = rig::makePrepared (48000.0, maximum);
        auto late = rig::makePrepared (48000.0, maximum);

        auto lead = signals::stereoPinkNoise (9000, 0.2, 2);
        // All three processors get the same 9000-sample lead-in in 512-sample blocks, so they
        // start the test block in identical states.
        for (auto* p : { whole.get(), pieces.get(), late.get() })
        {
            auto copy = lead;
            rig::process (*p, copy, maximum);
        }

        auto block = signals::stereoPinkNoise (length, 0.2, 3);
        auto wholeOut = block, piecesOut = block, lateOut = block;

        armRestore (*whole, -6.0f, true);
        whole->meterResetRequests.fetch_add (1);
        rig::process (*whole, wholeOut, length);

        armRestore (*pieces, -6.0f, true);
        pieces->meterResetRequests.fetch_add (1);
        rig::process (*pieces, piecesOut, maximum);

        rig::process (*late, lateOut, maximum, [&] (int start, int) {
            if (start == 0)
            {
                armRestore (*late, -6.0f, true);
                late->meterResetRequests.fetch_add (1);
            }
        });

        EXPECT_EQ (wholeOut.left, piecesOut.left);
        EXPECT_EQ (wholeOut.right, piecesOut.right);
        EXPECT_EQ (rig::publishedValues (*whole), rig::publishedValues (*pieces));
        // The first piece took both the command and the meter reset, so nothing is left pending
        // after the whole block.
        EXPECT_EQ (whole->matchCommand.load(), static_cast<int> (MatchCommand::none));
        EXPECT_FALSE (whole->isMeterResetPending());

        // At 512 there is only one piece, so arming late changes no output; only longer blocks can
        // show that the command acts from the first piece.
        if (length > maximum)
            EXPECT_NE (wholeOut.left, lateOut.left) << "the command was not taken by the first piece";
    }
}

// ---- the drive ------------------------------------------------------------------------------

TEST (BlockFrame, ModeSwitchRampsTheDriveOver30ms)
{
    constexpr double rate = 48000.0;
    constexpr int rampSamples = 1440; // 30 ms at 48 kHz
    constexpr int block = 96;
    // +6 dB is about 1.995 as a linear gain, the drive expected in mode 0.
    const float clientGain = juce::Decibels::decibelsToGain (6.0f);

    auto p = std::make_unique<TaloqAudioProcessor>();
    rig::setNeutral (*p);
    rig::setParameter (*p, ParamIDs::loudness, 6.0f);
    rig::prepare (*p, rate, block);
    // Prepare starts the smoother at the target, so there is no ramp up from unity before the
    // first switch.
    ASSERT_FLOAT_EQ (p->outputGainSmoother.getCurrentValue(), clientGain);

    // A quiet tone, far below every clipping stage, so the drive is the only level change.
    auto tone = signals::stereoSine (1000.0, rate, (int) rate, 0.03);
    auto runSwitch = [&] (float from, float to) {
        // `done` is the sample count after each 96-sample block. 1440 / 96 = 15 blocks cover the
        // ramp, and two more confirm it holds. At done = 480 the expected value is 1.995 + (1 -
        // 1.995) / 3, about 1.663.
        for (int done = block; done <= rampSamples + 2 * block; done += block)
        {
            // Each block reuses the tone's first 96 samples; only the smoother's state carries
            // over from one block to the next.
            auto piece = tone;
            piece.left.resize (block);
            piece.right.resize (block);
            rig::process (*p, piece, block);

            const float expected = done >= rampSamples ? to : from + (to - from) * (float) done / (float) rampSamples;
            ASSERT_NEAR (p->outputGainSmoother.getCurrentValue(), expected, 1.0e-4f) << "after " << done << " samples";
            ASSERT_EQ (p->outputGainSmoother.isSmoothing(), done < rampSamples) << "after " << done << " samples";
        }
    };

    rig::setParameter (*p, ParamIDs::outputMode, 1.0f);
    runSwitch (clientGain, 1.0f);
    rig::setParameter (*p, ParamIDs::outputMode, 0.0f);
    runSwitch (1.0f, clientGain);

    // And the drive really reaches the signal: 6 dB between the modes, once both have settled.
    auto levelIn = [&] (float mode) {
        rig::setParameter (*p, ParamIDs::outputMode, mode);
        auto signal = tone;
        rig::process (*p, signal, block);
        // The RMS is taken over the second half of the one-second tone, long after the 1440-sample
        // ramp has ended.
        return measures::gainToDb (measures::rms (signal.left.data() + 24000, 24000));
    };

    constexpr double toleranceDb = 0.05;
    const double client = levelIn (0.0f);
    const double preMaster = levelIn (1.0f);
    EXPECT_NEAR (client - preMaster, 6.0, toleranceDb);
    // Mode 1 is expected at unity gain. A 0.03 sine has an RMS of 0.03 / sqrt 2, about 0.0212, or
    // -33.5 dB.
    EXPECT_NEAR (preMaster, measures::gainToDb (0.03 / std::sqrt (2.0)), toleranceDb);
}

// ---- hostile conditions ---------------------------------------------------------------------

TEST (BlockFrame, SurvivesHostileBlocksRatesAndSamples)
{
    std::mt19937 rng (1234);
    const float garbage[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f };

    auto p = std::make_unique<TaloqAudioProcessor>();
    rig::setParameter (*p, ParamIDs::loudness, 18.0f);
    juce::MidiBuffer midi;

    // Each entry re-prepares mid-stream at a new rate and maximum block size.
    const std::pair<double, int> formats[] = { { 8000.0, 64 },    { 384000.0, 4096 }, { 44100.0, 0 },
                                               { 11025.0, 333 },  { 22050.0, 1 },     { 192000.0, 2048 },
                                               { 96000.0, 480 },  { 48000.0, 512 },   { 176400.0, 100 },
                                               { 88200.0, 1024 } };

    for (const auto& [rate, maximum] : formats)
    {
        SCOPED_TRACE (juce::String (rate) + " Hz, blocks of " + juce::String (maximum));
        rig::prepare (*p, rate, maximum);

        // Matching is started at 11025 Hz and stopped at 96000 Hz, so it runs across the
        // re-prepares in between.
        if (rate == 11025.0)
            p->startLevelMatch();
        if (rate == 96000.0)
            p->stopLevelMatch();

        // The 44100 Hz entry prepares a maximum of 0; jmax keeps the length range at 0 to 4 rather
        // than 0 to 0. Zero-length blocks are drawn on purpose.
        const int prepared = juce::jmax (1, maximum);
        std::uniform_int_distribution<int> lengthOf (0, 4 * prepared);
        const auto noise = signals::stereoPinkNoise ((int) (rate * 0.25), 0.5, (std::uint32_t) rate);
        juce::AudioBuffer<float> buffer (2, 4 * prepared);

        for (int start = 0; start < noise.size();)
        {
            const int n = juce::jmin (lengthOf (rng), noise.size() - start);
            // The buffer was allocated at the largest length, so resizing never needs to
            // reallocate. Its contents are rewritten just below.
            buffer.setSize (2, n, false, false, true);
            buffer.copyFrom (0, 0, noise.left.data() + start, n);
            buffer.copyFrom (1, 0, noise.right.data() + start, n);

            // Three random samples become NaN, infinity or 1e30. This is skipped on empty blocks,
            // because rng() % n would divide by zero.
            if (n > 0)
                for (int k = 0; k < 3; ++k)
                    buffer.setSample ((int) (rng() % 2), (int) (rng() % (unsigned) n), garbage[rng() % std::size (garbage)]);

            // Delta listen is switched on for about one block in four, and a meter reset is
            // requested about one block in fifty.
            p->deltaListen.exchange ((rng() % 4) == 0);
            if ((rng() % 50) == 0)
                p->meterResetRequests.fetch_add (1);
            p->processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "channel " << ch << ", sample " << start + i;

            for (float v : rig::publishedValues (*p))
                ASSERT_TRUE (std::isfinite (v));

            start += n;
        }

        // Even with garbage mixed in, each format must still have passed real signal to the
        // true-peak meter.
        EXPECT_GT (p->truePeakMaxDb.load(), -80.0f) << "the output carried no signal";
    }
}
