#include <gtest/gtest.h>

#include "engine/DensityCompressor.h"
#include "engine/FilterPrimitives.h"
#include "support/DynamicsSignals.h"
#include "support/Measures.h"
#include "support/StageRunner.h"
#include "support/StereoMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

DensityCompressor makeDense (float compression, float punch, double sampleRate = rate)
{
    // The processor's prepareToPlay order.
    DensityCompressor dense;
    dense.prepare (sampleRate);
    dense.reset();
    dense.setAmounts (compression, punch);
    return dense;
}

signals::Stereo programme (double seconds)
{
    return signals::pinkNoiseWithLevelSteps (rate, seconds, 0.7, { -18.0, -30.0, -12.0, -45.0 }, 11u);
}

int samples (double seconds)
{
    return (int) std::lround (seconds * rate);
}

// The readout as the processor publishes it: any value it gives must be >= 0 and finite.
bool readoutValid (float liftDb)
{
    return std::isfinite (liftDb) && liftDb >= 0.0f && ! std::signbit (liftDb);
}
} // namespace

using measures::bitIdentical;
using measures::gainDbPerSample;

TEST (DensityCompressor, CompressionZeroAndSilenceAreNeverTouched)
{
    // At 0 % on a programme with level steps: no sample changes, the readout stays 0.
    {
        auto dense = makeDense (0.0f, 50.0f);
        const auto input = programme (6.0);
        auto output = input;
        bool readoutZero = true;
        stages::processInBlocks (dense, output, blockSize, [&] (int, int) { readoutZero &= dense.liftDb == 0.0f; });
        EXPECT_TRUE (bitIdentical (input, output));
        EXPECT_TRUE (readoutZero);
    }

    // Digital silence at full amount: the tracker never starts, so there is no lift.
    {
        auto dense = makeDense (100.0f, 50.0f);
        signals::Stereo audio;
        signals::appendSilence (audio, rate, 5.0);
        bool readoutZero = true;
        stages::processInBlocks (dense, audio, blockSize, [&] (int, int) { readoutZero &= dense.liftDb == 0.0f; });
        EXPECT_TRUE (readoutZero);
        EXPECT_FALSE (dense.tracker.started);
        EXPECT_EQ (measures::peak (audio.left), 0.0);
        EXPECT_EQ (measures::peak (audio.right), 0.0);
    }
}

// A passage 30 dB below an established reference lies at least 8 dB under the threshold (12 to
// 22 dB below the reference) and beyond the 3 dB half-knee, so the compressor wants nothing and
// the full lift a x 6 dB comes through once the envelopes have released what the loud passage
// left (9 dB at 100 %, released with 1.5 s: 10 s later 0.01 dB remains). The reference holds,
// since the passage is more than 20 dB down.
TEST (DensityCompressor, QuietPassageGetsTheFullLift)
{
    constexpr double toleranceDb = 0.03;

    struct Case
    {
        float compression;
        double liftDb;
    };

    const Case cases[] = { { 100.0f, 6.0 }, { 50.0f, 3.0 }, { 25.0f, 1.5 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.compression);
        auto dense = makeDense (c.compression, 50.0f);

        signals::Stereo input;
        signals::appendQuadratureTone (input, rate, 3.0, -10.0);
        signals::appendQuadratureTone (input, rate, 10.0, -40.0);
        auto output = input;
        float largestReadout = 0.0f;
        stages::processInBlocks (dense, output, blockSize,
                                 [&] (int, int) { largestReadout = std::max (largestReadout, dense.liftDb); });

        const auto gains = gainDbPerSample (input, output, input.size() - samples (0.1), input.size());
        EXPECT_NEAR (gains.back(), c.liftDb, toleranceDb);
        EXPECT_NEAR (dense.liftDb, c.liftDb, toleranceDb);
        // The lift never exceeds a x 6 dB.
        EXPECT_LE (largestReadout, c.liftDb + 1.0e-4);
    }
}

// A programme sitting at its own reference is x = (22 - 10a) dB above the threshold; beyond the
// half-knee the 4:1 compressor wants 0.75 x that, and once both envelopes have settled on it
// the applied gain is g = 1 + (10^(6a/20) - 1) x 10^(-0.75 (22 - 10a)/20):
//   100 %: 1 + 0.99526 x 10^(-9/20)     = 1.35313 -> 2.626 dB
//    50 %: 1 + 0.41254 x 10^(-12.75/20) = 1.09494 -> 0.788 dB
//    25 %: 1 + 0.18850 x 10^(-14.625/20) = 1.03502 -> 0.299 dB
TEST (DensityCompressor, SteadyProgrammeAtItsReference)
{
    constexpr double toleranceDb = 0.02;

    struct Case
    {
        float compression;
        double levelDbfs;
        double liftDb;
    };

    const Case cases[] = { { 100.0f, -12.0, 2.626 }, { 100.0f, -35.0, 2.626 }, { 50.0f, -12.0, 0.788 },
                           { 25.0f, -20.0, 0.299 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.compression << " % at " << c.levelDbfs << " dBFS");
        auto dense = makeDense (c.compression, 50.0f);
        signals::Stereo input;
        signals::appendQuadratureTone (input, rate, 6.0, c.levelDbfs);
        auto output = input;
        stages::processInBlocks (dense, output, blockSize);

        const auto gains = gainDbPerSample (input, output, input.size() - 1000, input.size());
        EXPECT_NEAR (gains.back(), c.liftDb, toleranceDb);
        EXPECT_NEAR (dense.liftDb, c.liftDb, toleranceDb);
    }
}

// The knee of the 4:1 compressor, with the reference held still after warm-up: a programme d dB
// from the reference is x = d + 17 dB above the threshold at 50 %; the wanted reduction is
// 0.75 k(x) and the gain 1 + (10^(3/20) - 1) x 10^(-0.75 k(x) / 20).
TEST (DensityCompressor, SoftKneeAroundTheThreshold)
{
    constexpr double toleranceDb = 0.01;

    for (double offsetDb : { -22.0, -19.0, -17.0, -15.0, -12.0 })
    {
        SCOPED_TRACE (offsetDb);
        auto dense = makeDense (0.0f, 50.0f);
        dense.tracker.upCoeff = 0.0f;
        dense.tracker.downCoeff = 0.0f;

        signals::Stereo warmup;
        signals::appendQuadratureTone (warmup, rate, 1.6, -10.0);
        stages::processInBlocks (dense, warmup, blockSize);

        // The 5 ms level settles on the new programme before the amount is switched on.
        signals::Stereo input;
        signals::appendQuadratureTone (input, rate, 3.0, -10.0 + offsetDb);
        auto output = input;
        const int switchAt = samples (0.1);
        stages::processInBlocks (dense, output, blockSize, [&] (int start, int n) {
            if (start < switchAt && start + n >= switchAt)
                dense.setAmounts (50.0f, 50.0f);
        });

        const double x = offsetDb + 17.0;
        const double knee = x <= -3.0 ? 0.0 : (x < 3.0 ? (x + 3.0) * (x + 3.0) / 12.0 : x);
        const double gain = 1.0 + (std::pow (10.0, 3.0 / 20.0) - 1.0) * std::pow (10.0, -0.75 * knee / 20.0);

        const auto gains = gainDbPerSample (input, output, input.size() - 100, input.size());
        EXPECT_NEAR (gains.back(), measures::gainToDb (gain), toleranceDb);
    }
}

// The lift follows the tracker's fade-in: it starts with the first block of signal and grows
// linearly in dB over 0.4 s. With a 1 ms attack the compressor's 9 dB on a programme at its own
// reference is in place within a few ms, so t seconds in the gain is
// 1 + (10^(6 f / 20) - 1) x 10^(-9/20) with f = t / 0.4 s.
TEST (DensityCompressor, LiftFadesInOverTheFirstSignal)
{
    auto dense = makeDense (100.0f, 0.0f);
    signals::Stereo input;
    signals::appendSilence (input, rate, 0.5);
    const int onset = input.size();
    signals::appendQuadratureTone (input, rate, 0.6, -20.0);
    auto output = input;
    stages::processInBlocks (dense, output, blockSize);

    // Nothing before the first 16-sample block of signal has ended (the onset is block-aligned;
    // the sample that completes the block is the first that may change).
    EXPECT_TRUE (std::memcmp (input.left.data(), output.left.data(), (size_t) (onset + 15) * sizeof (float)) == 0);
    EXPECT_NE (output.left[(size_t) (onset + 15)], input.left[(size_t) (onset + 15)]);

    for (double t : { 0.1, 0.2, 0.3, 0.5 })
    {
        SCOPED_TRACE (t);
        const double fade = std::min (1.0, t / 0.4);
        const double expected = 1.0 + (std::pow (10.0, 6.0 * fade / 20.0) - 1.0) * std::pow (10.0, -9.0 / 20.0);
        const int at = onset + samples (t);
        const auto gains = gainDbPerSample (input, output, at, at + 1);
        EXPECT_NEAR (gains[0], measures::gainToDb (expected), 0.03);
    }
}

// A burst far above the threshold: 60 dB over the reference of the quiet programme before it.
// Every dB of excess takes 0.75 dB of reduction off the lift, so within a few attack times the
// burst passes almost dry, while the programme before it had its steady lift (2.626 dB at 100 %
// for a programme at its own reference).
TEST (DensityCompressor, BurstFarAboveThresholdGetsAlmostNoLift)
{
    auto dense = makeDense (100.0f, 0.0f); // 1 ms attack

    signals::Stereo input;
    signals::appendQuadratureTone (input, rate, 6.0, -60.0);
    const int burstAt = input.size();
    signals::appendQuadratureTone (input, rate, 0.03, 0.0);
    auto output = input;
    stages::processInBlocks (dense, output, 64);

    const auto quiet = gainDbPerSample (input, output, burstAt - 100, burstAt);
    EXPECT_NEAR (quiet.back(), 2.626, 0.02);

    // 10 to 30 ms into the burst. The reference starts climbing towards the burst as it plays
    // (3 s rise after a 0.4 s level), so the excess shrinks from 72 dB; it stays near 60 dB
    // here, a 45 dB reduction of the lift, and the burst passes within 0.1 dB of dry.
    const auto loud = gainDbPerSample (input, output, burstAt + samples (0.01), input.size());
    EXPECT_LT (*std::max_element (loud.begin(), loud.end()), 0.1);
    EXPECT_GE (*std::min_element (loud.begin(), loud.end()), 0.0);
}

// Envelope time constants. With the tracker and the 5 ms level settled at 0 % (where the
// compressor wants nothing), switching to 100 % makes the wanted reduction jump to 9 dB
// (0.75 x 12 dB for a programme at its own reference) and stay there; switching back to 0 %
// drops it to 0 at once. Each envelope then covers 1 - 1/e of the jump in one time constant:
// the fast attack 1 ms at punch 0, 10.5 ms at 50, 20 ms at 100; the slow attack 0.4 s; the
// fast release 60 ms; the slow release 1.5 s.
TEST (DensityCompressor, EnvelopeTimeConstants)
{
    enum class Env { fast, slow };

    struct Case
    {
        float punch;
        Env envelope;
        bool attack;
        double seconds;
    };

    const Case cases[] = { { 0.0f, Env::fast, true, 0.001 },  { 50.0f, Env::fast, true, 0.0105 },
                           { 100.0f, Env::fast, true, 0.020 }, { 50.0f, Env::slow, true, 0.4 },
                           { 50.0f, Env::fast, false, 0.06 },  { 50.0f, Env::slow, false, 1.5 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "punch " << c.punch << (c.envelope == Env::fast ? " fast " : " slow ")
                                         << (c.attack ? "attack" : "release"));
        auto dense = makeDense (0.0f, c.punch);
        signals::Stereo settle;
        signals::appendQuadratureTone (settle, rate, 2.0, -12.0);
        stages::processInBlocks (dense, settle, blockSize);
        ASSERT_EQ (dense.fastEnvDb, 0.0f);

        dense.setAmounts (100.0f, c.punch);
        if (! c.attack)
        {
            signals::Stereo hold;
            signals::appendQuadratureTone (hold, rate, 6.0, -12.0);
            stages::processInBlocks (dense, hold, blockSize);
            dense.setAmounts (0.0f, c.punch);
        }

        const auto envelope = [&] { return c.envelope == Env::fast ? dense.fastEnvDb : dense.slowEnvDb; };
        const float start = envelope();
        const float goal = c.attack ? 9.0f * (1.0f - std::exp (-1.0f)) : start * std::exp (-1.0f);
        ASSERT_NEAR (start, c.attack ? 0.0f : 9.0f, 0.01f);

        signals::Stereo step;
        signals::appendQuadratureTone (step, rate, 3.0 * c.seconds, -12.0);
        int crossing = -1;
        stages::processInBlocks (dense, step, 1, [&] (int at, int) {
            if (crossing < 0 && (c.attack ? envelope() >= goal : envelope() <= goal))
                crossing = at + 1;
        });

        const double expected = c.seconds * rate;
        ASSERT_GT (crossing, 0);
        EXPECT_NEAR (crossing, expected, std::max (1.5, 0.002 * expected));
    }
}

// During playback a punch change reaches the attack through the 80 ms ramp of the attack
// control, recomputed once per 16 samples: the attack coefficient moves in steps 16 samples
// apart and arrives at the 20 ms value only when the ramp has ended.
TEST (DensityCompressor, PunchChangeRampsTheAttackInSixteenSampleSteps)
{
    auto dense = makeDense (50.0f, 0.0f);
    signals::Stereo audio;
    signals::appendQuadratureTone (audio, rate, 0.5, -20.0);
    stages::processInBlocks (dense, audio, blockSize);

    dense.attackControl.setTargetValue (1.0f);
    const float finalCoeff = (float) (1.0 - std::exp (-1.0 / (0.020 * rate)));
    const int rampSamples = (int) std::floor (0.08 * rate);

    signals::Stereo more;
    signals::appendQuadratureTone (more, rate, 0.2, -20.0);
    float previous = dense.attackCoeff;
    std::vector<int> changes;
    int reachedAt = -1;
    stages::processInBlocks (dense, more, 1, [&] (int start, int) {
        if (dense.attackCoeff != previous)
            changes.push_back (start);
        if (reachedAt < 0 && dense.attackCoeff == finalCoeff)
            reachedAt = start;
        previous = dense.attackCoeff;
    });

    ASSERT_GT (changes.size(), 100u);
    for (size_t i = 1; i < changes.size(); ++i)
        ASSERT_EQ (changes[i] - changes[i - 1], 16) << "change " << i;

    // Slower attack means a smaller coefficient; it arrives within one update after the ramp.
    EXPECT_LT (finalCoeff, dense.attackCoeffFor (0.0f));
    EXPECT_GE (reachedAt, rampSamples - 16);
    EXPECT_LT (reachedAt, rampSamples + 16);
}

// With the amount ramping over 80 ms, turning the knob in a passage that gets the full lift
// changes the gain by at most 6 dB / 3840 samples = 0.0016 dB per sample: no click. The ramp
// accumulates its step in single precision and lands exactly on the target at its end, which
// may add a few 1e-5 dB to the last step.
TEST (DensityCompressor, AmountChangesNeverStepTheGain)
{
    constexpr double rampRoundingDb = 2.0e-4;
    const double maxStepDb = 6.0 / std::floor (0.08 * rate) + rampRoundingDb;

    struct Case
    {
        float from, to;
    };

    const Case cases[] = { { 0.0f, 100.0f }, { 100.0f, 0.0f }, { 20.0f, 70.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.from << " -> " << c.to);
        auto dense = makeDense (c.from, 50.0f);

        signals::Stereo input;
        signals::appendQuadratureTone (input, rate, 3.0, -10.0);
        signals::appendQuadratureTone (input, rate, 12.0, -40.0);
        const int changeAt = input.size() - samples (1.0);

        auto output = input;
        stages::processInBlocks (dense, output, 37, [&] (int start, int n) {
            if (start < changeAt && start + n >= changeAt)
            {
                dense.amount.setTargetValue (normalisePercent (c.to, 0.5f));
                dense.attackControl.setTargetValue (0.5f);
            }
        });

        const auto gains = gainDbPerSample (input, output, changeAt - samples (0.5), input.size());
        double largestStep = 0.0;
        for (size_t i = 1; i < gains.size(); ++i)
            largestStep = std::max (largestStep, std::abs (gains[i] - gains[i - 1]));

        EXPECT_LT (largestStep, maxStepDb);
        EXPECT_NEAR (gains.back() - gains.front(), 0.06 * (c.to - c.from), 0.05);
    }
}

TEST (DensityCompressor, ReadoutIsNeverNegative)
{
    // Level steps, silence, an over-the-top burst and knob moves, in odd block sizes.
    auto input = programme (8.0);
    signals::appendSilence (input, rate, 1.0);
    signals::appendQuadratureTone (input, rate, 1.0, 20.0);
    auto output = input;

    auto dense = makeDense (0.0f, 0.0f);
    int blocks = 0, invalid = 0, lifted = 0;
    stages::processInBlocks (dense, output, 97, [&] (int, int) {
        ++blocks;
        invalid += readoutValid (dense.liftDb) ? 0 : 1;
        lifted += dense.liftDb > 0.0f ? 1 : 0;
        if (blocks % 400 == 0)
        {
            dense.amount.setTargetValue (blocks % 800 == 0 ? 0.0f : 1.0f);
            dense.attackControl.setTargetValue (blocks % 1200 == 0 ? 1.0f : 0.0f);
        }
    });

    EXPECT_EQ (invalid, 0);
    EXPECT_GT (lifted, 0); // the programme did get lifted somewhere
}

TEST (DensityCompressor, NonFiniteSettingsActAsHalf)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    const auto input = programme (4.0);
    auto expected = input;
    auto atHalf = makeDense (50.0f, 50.0f);
    stages::processInBlocks (atHalf, expected, blockSize);

    struct Case
    {
        float compression, punch;
    };

    for (const auto& c : { Case { nan, 50.0f }, Case { 50.0f, nan }, Case { inf, -inf } })
    {
        SCOPED_TRACE (testing::Message() << c.compression << ", " << c.punch);
        auto dense = makeDense (c.compression, c.punch);
        auto output = input;
        stages::processInBlocks (dense, output, blockSize);
        EXPECT_TRUE (bitIdentical (expected, output));
    }
}

// A pair whose sum is not finite is passed through and leaves no trace (only the ramps and the
// attack countdown advance, which with settled knobs changes nothing).
TEST (DensityCompressor, NonFinitePairIsPassedThroughWithoutTouchingState)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    struct Pair
    {
        float left, right;
    };

    const Pair pairs[] = { { nan, 0.01f }, { 0.01f, -inf }, { inf, -inf }, { -3.0e38f, -3.0e38f } };

    signals::Stereo input;
    signals::appendQuadratureTone (input, rate, 3.0, -30.0);
    const int spliceAt = input.size() - 1000;

    auto reference = input;
    auto plain = makeDense (100.0f, 50.0f);
    stages::processInBlocks (plain, reference, blockSize);
    ASSERT_GT (plain.liftDb, 1.0f);

    for (const auto& pair : pairs)
    {
        SCOPED_TRACE (testing::Message() << pair.left << ", " << pair.right);
        auto spliced = input;
        spliced.left.insert (spliced.left.begin() + spliceAt, pair.left);
        spliced.right.insert (spliced.right.begin() + spliceAt, pair.right);

        auto dense = makeDense (100.0f, 50.0f);
        stages::processInBlocks (dense, spliced, blockSize);

        const auto sameBits = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; };
        EXPECT_TRUE (sameBits (spliced.left[(size_t) spliceAt], pair.left));
        EXPECT_TRUE (sameBits (spliced.right[(size_t) spliceAt], pair.right));

        spliced.left.erase (spliced.left.begin() + spliceAt);
        spliced.right.erase (spliced.right.begin() + spliceAt);
        EXPECT_TRUE (bitIdentical (reference, spliced));
    }
}

TEST (DensityCompressor, OutputDoesNotDependOnBlockSize)
{
    const auto input = programme (5.0);
    auto whole = input;
    auto dense = makeDense (80.0f, 30.0f);
    stages::processInBlocks (dense, whole, whole.size());

    for (int size : { 1, 13, 512, 4096 })
    {
        SCOPED_TRACE (size);
        auto pieces = input;
        auto other = makeDense (80.0f, 30.0f);
        stages::processInBlocks (other, pieces, size);
        EXPECT_TRUE (bitIdentical (whole, pieces));
    }
}

TEST (DensityCompressor, SampleRateFallback)
{
    const auto input = programme (3.0);
    auto expected = input;
    auto at48k = makeDense (50.0f, 50.0f, 48000.0);
    stages::processInBlocks (at48k, expected, blockSize);

    for (double badRate : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.0,
                            -96000.0, 7999.0 })
    {
        SCOPED_TRACE (badRate);
        auto dense = makeDense (50.0f, 50.0f, badRate);
        EXPECT_EQ (dense.sampleRate, 48000.0);
        auto output = input;
        stages::processInBlocks (dense, output, blockSize);
        EXPECT_TRUE (bitIdentical (expected, output));
    }
}
