/*
 * Tests a stereo loudness stage that splits audio at 120 Hz into low and high bands, soft-clips
 * each band and then their sum at an oversampled rate, and adds only that clipping residual onto a
 * latency-delayed dry path. The free helpers (knee constants, softClip, the reduction readout, the
 * punch mapping and the mono blend) are checked against tables of worked values. The crossover is
 * checked against an all-pass biquad designed separately. Whole-stage tests feed host-sized blocks
 * through runLoud, which also collects the dry path the stage writes into its delta buffer.
 * PlainLoud re-derives the processing one sample at a time, so the stage's loops can be compared
 * with it bit for bit.
 */
#include <gtest/gtest.h>

#include "engine/FilterPrimitives.h"
#include "engine/LoudStage.h"
#include "support/BlockProcessing.h"
#include "support/Measures.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Used only for the bilinear pre-warp in crossoverAllPass.
constexpr double pi = 3.141592653589793238462643383279502884;
// Tolerance for band gains read from sine components, in dB.
constexpr double toleranceDb = 0.05;

// The defaults are the values the tests get from `apply (stage, {})`. Brace lists fill the fields
// in declaration order: ceiling, bass clip, enable, focus.
struct LoudSettings
{
    float ceilingDb = -0.3f;
    float bassClipDb = -2.5f;
    float enable = 1.0f;
    float focus = 0.0f;
};

// Writes only the targets. The stage's smoothed gains move towards them during process, and
// prepare and reset snap straight to them, so calling apply before prepare starts a run already
// settled.
void apply (LoudStage& stage, const LoudSettings& s)
{
    stage.ceilingDb = s.ceilingDb;
    stage.bassClipDb = s.bassClipDb;
    stage.enableTarget = s.enable;
    stage.focusMonoTarget = s.focus;
}

// output is the processed signal; delta is the dry path the stage copied into its delta buffer,
// aligned sample for sample with output.
struct LoudRun
{
    signals::Stereo output, delta;
};

// Runs `input` through a freshly prepared stage in host blocks, keeping the delta (dry path) too.
LoudRun runLoud (LoudStage& stage, const signals::Stereo& input, int blockSize = 512)
{
    LoudRun run;
    // Sized to the whole input so each block's delta can be copied in at its running position.
    run.delta.resize (input.size());
    // Holds one block of delta. Blocks never exceed blockSize, so this buffer can be reused for
    // every block.
    juce::AudioBuffer<float> delta (2, blockSize);
    int position = 0;

    run.output = blocks::process (input, blockSize, [&] (juce::AudioBuffer<float>& buffer) {
        // Cleared each block so nothing left from an earlier block can reach run.delta if the
        // stage leaves the buffer untouched.
        delta.clear();
        stage.process (buffer, &delta);
        const int n = buffer.getNumSamples();
        // Only n samples are copied because the last block can be shorter than blockSize.
        std::copy (delta.getReadPointer (0), delta.getReadPointer (0) + n, run.delta.left.begin() + position);
        std::copy (delta.getReadPointer (1), delta.getReadPointer (1) + n, run.delta.right.begin() + position);
        position += n;
    });

    return run;
}

signals::Stereo sum (const signals::Stereo& a, const signals::Stereo& b)
{
    signals::Stereo s = a;
    // Adds b into a copy of a sample by sample. b must be at least as long as a.
    for (int i = 0; i < s.size(); ++i)
    {
        s.left[(size_t) i] += b.left[(size_t) i];
        s.right[(size_t) i] += b.right[(size_t) i];
    }
    return s;
}

signals::Stereo stereo (std::vector<float> left, std::vector<float> right)
{
    signals::Stereo s;
    s.left = std::move (left);
    s.right = std::move (right);
    return s;
}

// The band sum of a 4th-order Linkwitz-Riley crossover is the second-order all-pass
// (1 - sqrt2 s + s^2) / (1 + sqrt2 s + s^2); here through the bilinear transform pre-warped at the
// crossover, designed independently of the state-variable sections under test.
BiquadSection crossoverAllPass (double sampleRate, double crossoverHz)
{
    // k is the pre-warped analogue frequency, so the digital all-pass has its 180 degree phase
    // point exactly at the crossover. For 48 kHz and 120 Hz, k = tan(0.00785) ≈ 0.00785 and a0 ≈
    // 1.0112.
    const double k = std::tan (pi * crossoverHz / sampleRate);
    const double r = std::sqrt (2.0) * k;
    const double a0 = k * k + r + 1.0;
    BiquadSection s;
    // The numerator is the denominator with its coefficients reversed, which makes the section an
    // all-pass. After dividing by a0 the last numerator coefficient is exactly 1, and a1 and a2
    // equal b1 and b0.
    s.b0 = (k * k - r + 1.0) / a0;
    s.b1 = (2.0 * k * k - 2.0) / a0;
    s.b2 = 1.0;
    s.a1 = s.b1;
    s.a2 = s.b0;
    return s;
}

// |low-pass| of one LR4 band at f: 1 / (1 + (f / fc)^4) (analogue prototype, close enough far
// below the sample rate).
double lr4LowGain (double f, double fc) { return 1.0 / (1.0 + std::pow (f / fc, 4.0)); }

// Peak of x after the first skip samples, so the latency, filter transients and smoother settling
// are left out. skip must not exceed the vector's length.
double steadyPeak (const std::vector<float>& x, int skip)
{
    return measures::peak (x.data() + skip, (int) x.size() - skip);
}
} // namespace

// ---- Free helpers ------------------------------------------------------------------------------

TEST (LoudHelpers, ClipConstantsHoldTheirDecibelValues)
{
    // Each constant is checked against the linear gain of the dB value named in its case. For
    // example, 10^(-3/20) = 0.70794576.
    const struct
    {
        const char* name;
        float gain;
        float expected;
    } cases[] = {
        { "low knee -3 dB", lowClipKneeGain, 0.70794576f },
        { "high knee -1.5 dB", highClipKneeGain, 0.84139514f },
        { "final knee -2 dB", finalClipKneeGain, 0.79432821f },
        { "final ceiling +0.5 dB", finalClipCeilingGain, 1.0592537f },
        { "bass floor -12 dB", bassHeadroomFloorGain, 0.25118864f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (c.gain, c.expected) << c.name;
}

TEST (LoudHelpers, SoftClipIsLinearToTheKneeThenATanhCurveToTheCeiling)
{
    const struct
    {
        float x, ceiling, knee, expected, tolerance;
    } cases[] = {
        { 0.5f, 1.0f, 0.8f, 0.5f, 0.0f },            // below the knee: untouched
        { -0.8f, 1.0f, 0.8f, -0.8f, 0.0f },          // at the knee: untouched
        { 0.9f, 1.0f, 0.8f, 0.8f + 0.2f * (float) std::tanh (0.5), 1.0e-6f },
        { -1.1f, 1.0f, 0.8f, -(0.8f + 0.2f * (float) std::tanh (1.5)), 1.0e-6f },
        { 100.0f, 1.0f, 0.8f, 1.0f, 0.0f },          // far above: pinned to the ceiling
        { -100.0f, 0.5f, 0.25f, -0.5f, 0.0f },
        { 2.0f, 0.5f, 0.8f, 0.8f, 1.0e-6f },         // ceiling under the knee: clamps at the knee
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "x " << c.x << " ceiling " << c.ceiling << " knee " << c.knee);
        // Zero tolerance in the first two cases requires that values at or below the knee pass
        // through bit-exact, not merely close.
        EXPECT_NEAR (softClip (c.x, c.ceiling, c.knee), c.expected, c.tolerance);
    }

    // The rational curve stays within 1e-4 of the range of a true tanh, never decreases and never
    // passes the ceiling.
    float previous = 0.0f;
    // Sweeps 4001 points from the knee at 0.8 up to 4.8 in steps of 0.001. Each point is compared
    // with the exact tanh curve and checked to be non-decreasing and at or under the ceiling.
    for (int i = 0; i <= 4000; ++i)
    {
        const float x = 0.8f + 0.001f * (float) i;
        const float y = softClip (x, 1.0f, 0.8f);
        ASSERT_NEAR (y, 0.8 + 0.2 * std::tanh ((x - 0.8) / 0.2), 2.0e-5) << x;
        ASSERT_GE (y, previous) << x;
        ASSERT_LE (y, 1.0f) << x;
        previous = y;
    }
}

// The readout is the dB of 1 - enable * (1 - ratio). For ratio 0.5 and enable 0.5 this gives g =
// 0.75, which is -2.4988 dB. Enable 0 gives 0 dB, and ratios near zero are held at a -100 dB floor
// instead of reaching -140 dB.
TEST (LoudHelpers, ReductionReadoutScalesWithTheEnable)
{
    const struct
    {
        float ratio, enable, expectedDb;
    } cases[] = {
        { 1.0f, 1.0f, 0.0f },
        { 0.5f, 1.0f, -6.0206f },
        { 0.5f, 0.0f, 0.0f },                 // faded out: nothing reported
        { 0.5f, 0.5f, -2.4988f },             // g = 0.75
        { 0.999995f, 1.0f, 0.0f },            // within 1e-5 of unity counts as none
        { 0.0f, 1.0f, -100.0f },              // floor
        { 1.0e-7f, 1.0f, -100.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (gainToReductionDb (c.ratio, c.enable), c.expectedDb, 1.0e-3) << c.ratio << " x " << c.enable;
}

// Punch maps linearly from -2 dB at 0 to -3 dB at 100, and values outside 0..100 are clamped. So
// 50 gives -2.5 dB.
TEST (LoudHelpers, PunchSetsTheBassClipBetweenMinus2AndMinus3Db)
{
    const struct
    {
        float punch, expectedDb;
    } cases[] = { { -10.0f, -2.0f }, { 0.0f, -2.0f }, { 50.0f, -2.5f }, { 100.0f, -3.0f }, { 250.0f, -3.0f } };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (punchToBassClipDb (c.punch), c.expectedDb) << c.punch;
}

// For l = 0.9 and r = -0.3 the mid is 0.3 and the side is 0.6. The amount scales the side by (1 -
// amount), so 0.5 leaves a side of 0.3, which gives l = 0.6 and r = 0.0.
TEST (LoudHelpers, BlendLowToMonoNarrowsTheSideOnly)
{
    const struct
    {
        float amount;
        double left, right;
    } cases[] = {
        { 0.0f, 0.9, -0.3 },
        { 1.0e-8f, 0.9, -0.3 }, // below the threshold: untouched
        { 0.5f, 0.6, 0.0 },     // mid 0.3, side 0.6 -> 0.3
        { 1.0f, 0.3, 0.3 },
    };

    for (const auto& c : cases)
    {
        // Every case restarts from the same pair, because blendLowToMono changes l and r in place.
        double l = 0.9, r = -0.3;
        blendLowToMono (l, r, c.amount);
        EXPECT_NEAR (l, c.left, 1.0e-12) << c.amount;
        EXPECT_NEAR (r, c.right, 1.0e-12) << c.amount;
    }
}

// ---- Crossover -----------------------------------------------------------------------------------

TEST (LinkwitzRileySplit, BandsCrossAt120HzAndSumToAnAllPass)
{
    const struct
    {
        double rate, frequency;
    } cases[] = {
        { 48000.0, 30.0 }, { 48000.0, 120.0 }, { 48000.0, 1000.0 }, { 48000.0, 8000.0 },
        { 384000.0, 20.0 }, { 384000.0, 120.0 }, { 384000.0, 15000.0 }, // 8x rate: double precision matters
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.frequency << " Hz sine");
        LinkwitzRileySplit split;
        split.setCutoff (120.0, c.rate);
        BiquadSection reference = crossoverAllPass (c.rate, 120.0);

        // One second of sine per case. Only the second half is measured, after the recursive
        // sections have settled.
        const int n = (int) (1.0 * c.rate);
        const auto x = signals::sine (c.frequency, c.rate, n);
        std::vector<float> low ((size_t) n), high ((size_t) n), total ((size_t) n), expected ((size_t) n);

        for (int i = 0; i < n; ++i)
        {
            double l, h;
            split.process (x[(size_t) i], l, h);
            low[(size_t) i] = (float) l;
            high[(size_t) i] = (float) h;
            total[(size_t) i] = (float) (l + h);
            expected[(size_t) i] = (float) reference.process (x[(size_t) i]);
        }

        const int skip = n / 2;
        const int count = n - skip;
        const double lowDb = measures::gainToDb (measures::component (low.data() + skip, count, c.frequency, c.rate).amplitude);
        const double highDb = measures::gainToDb (measures::component (high.data() + skip, count, c.frequency, c.rate).amplitude);
        const double totalDb = measures::gainToDb (measures::component (total.data() + skip, count, c.frequency, c.rate).amplitude);

        // The band sum must be flat at 0 dB and match the reference all-pass within 1e-6 sample
        // for sample. Together these show the two bands reconstruct the LR4 all-pass and not some
        // other phase response.
        EXPECT_NEAR (totalDb, 0.0, 0.001);
        EXPECT_LT (measures::maxAbsDifference (total.data() + skip, expected.data() + skip, count), 1.0e-6);

        if (c.frequency == 120.0)
        {
            // At the crossover each band is expected at |1/2|, which is -6.02 dB.
            EXPECT_NEAR (lowDb, -6.0206, toleranceDb);
            EXPECT_NEAR (highDb, -6.0206, toleranceDb);
        }
        else if (c.frequency < 120.0)
        {
            // Below the crossover the low band follows the analogue LR4 magnitude, and the high
            // band must be at least 40 dB down.
            EXPECT_NEAR (lowDb, measures::gainToDb (lr4LowGain (c.frequency, 120.0)), toleranceDb);
            EXPECT_LT (highDb, -40.0);
        }
        else
        {
            EXPECT_LT (lowDb, -70.0);
            EXPECT_NEAR (highDb, 0.0, 0.01);
        }
    }
}

// ---- Preparation -------------------------------------------------------------------------------

TEST (LoudStage, OversamplingAndLatencyFollowTheSampleRate)
{
    // The expected factor is 8 at 44.1 and 48 kHz, 4 from 88.2 kHz and 2 from 176.4 kHz, with a
    // fixed latency for each factor. A rate of 7999 Hz, zero, a negative rate, NaN or infinity
    // falls back to 48 kHz at factor 8.
    const struct
    {
        double rate;
        int factor, latency;
        double effectiveRate;
    } cases[] = {
        { 44100.0, 8, 41, 44100.0 },    { 48000.0, 8, 41, 48000.0 },   { 88199.0, 8, 41, 88199.0 },
        { 88200.0, 4, 38, 88200.0 },    { 96000.0, 4, 38, 96000.0 },   { 176399.0, 4, 38, 176399.0 },
        { 176400.0, 2, 31, 176400.0 },  { 192000.0, 2, 31, 192000.0 }, { 384000.0, 2, 31, 384000.0 },
        { 7999.0, 8, 41, 48000.0 },     { 0.0, 8, 41, 48000.0 },       { -44100.0, 8, 41, 48000.0 },
        { std::numeric_limits<double>::quiet_NaN(), 8, 41, 48000.0 },
        { std::numeric_limits<double>::infinity(), 8, 41, 48000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        LoudStage stage;
        stage.prepare (c.rate, 256);
        EXPECT_EQ (stage.sampleRate, c.effectiveRate);
        EXPECT_EQ (stage.oversamplingFactor, c.factor);
        EXPECT_EQ (stage.latencySamples, c.latency);

        // The dry ring must be a power of two so ringMask can wrap indices with a bitwise and. It
        // must be longer than the latency so reading latency samples back never lands on the slot
        // just written. For latency 41 this allows only 64.
        const int ringLength = (int) stage.dryRing[0].size();
        EXPECT_EQ (ringLength, stage.ringMask + 1);
        EXPECT_EQ (ringLength & (ringLength - 1), 0);
        EXPECT_GT (ringLength, stage.latencySamples);
        EXPECT_LE (ringLength, 2 * (stage.latencySamples + 1));
    }

    LoudStage stage;
    // The clamp to 1 also sizes the dry scratch buffer, as the next checks show.
    stage.prepare (48000.0, 0); // a block size below 1 is treated as 1
    EXPECT_EQ (stage.maxBlockSize, 1);
    EXPECT_EQ (stage.dryScratch[0].size(), 1u);
}

// ---- Signal paths --------------------------------------------------------------------------------

// With the clipping faded out the stage is the 120 Hz all-pass delayed by exactly its reported
// latency, whatever the level, and the delta buffer receives the same dry path.
TEST (LoudStage, FadedOutItIsTheDelayedCrossoverAllPass)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        LoudStage stage;
        // Enable 0 is applied before prepare, so the stage starts fully faded out rather than
        // fading during the run.
        apply (stage, { -0.3f, -2.5f, 0.0f, 0.0f });
        stage.prepare (rate, 512);

        const int n = (int) (0.5 * rate);
        // The loud noise shows that with enable at 0 no clipping reaches the output, since the
        // residual is multiplied by enable.
        const auto input = signals::stereoPinkNoise (n, signals::dbToGain (-3.0), 11); // peaks well over 0 dBFS
        const auto run = runLoud (stage, input);

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto& x = channel == 0 ? input.left : input.right;
            const auto& y = channel == 0 ? run.output.left : run.output.right;
            const auto& d = channel == 0 ? run.delta.left : run.delta.right;
            BiquadSection reference = crossoverAllPass (rate, 120.0);
            double worst = 0.0;

            // The reference starts at sample 0 and is compared with the output shifted by the
            // reported latency. Samples whose delayed output falls past the end are skipped.
            for (int i = 0; i < n; ++i)
            {
                const double expected = reference.process (x[(size_t) i]);
                if (i + stage.latencySamples < n)
                    worst = std::max (worst, std::abs (expected - y[(size_t) (i + stage.latencySamples)]));
            }

            EXPECT_LT (worst, 2.0e-6);
            // Exact equality with the delta means the residual contributed nothing at all, not
            // merely something small.
            EXPECT_EQ (measures::maxAbsDifference (y.data(), d.data(), n), 0.0);

            // The first latency samples come from the zeroed ring, so they must be exactly 0.
            for (int i = 0; i < stage.latencySamples; ++i)
                EXPECT_EQ (y[(size_t) i], 0.0f);
        }

        // With enable 0 the readout formula returns 0 dB whatever the clip ratios are.
        EXPECT_EQ (stage.lowClipReductionDb, 0.0f);
        EXPECT_EQ (stage.highClipReductionDb, 0.0f);
    }
}

// Material whose bands and band sum stay under their knees leaves a residual of exactly zero.
TEST (LoudStage, BelowTheKneesOnlyTheDryPathComesOut)
{
    LoudStage stage;
    apply (stage, {});
    stage.prepare (48000.0, 512);

    const auto input = signals::stereoPinkNoise (24000, signals::dbToGain (-24.0), 5);
    // The lowest knee with the defaults is the low band's: -0.3 - 2.5 - 3 = -5.8 dB, about 0.51.
    // The final and high knees both sit at -1.8 dB, about 0.81, so a peak under 0.45 keeps every
    // clipper in its linear region.
    ASSERT_LT (std::max (measures::peak (input.left), measures::peak (input.right)), 0.45);

    const auto run = runLoud (stage, input);
    EXPECT_EQ (measures::maxAbsDifference (run.output.left.data(), run.delta.left.data(), input.size()), 0.0);
    EXPECT_EQ (measures::maxAbsDifference (run.output.right.data(), run.delta.right.data(), input.size()), 0.0);
    EXPECT_EQ (stage.lowClipReductionDb, 0.0f);
    EXPECT_EQ (stage.highClipReductionDb, 0.0f);
}

// The residual is computed at the oversampled rate and comes back through the down-sampling
// filters; unless it lines up with the dry path sample for sample, a clipped high tone would come
// out far above the final ceiling.
TEST (LoudStage, ClippedToneStaysAtTheFinalCeilingAtEveryRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        LoudStage stage;
        // Ceiling -1 dB, about 0.891, with the clipping fully enabled. A 3 kHz tone lies almost
        // entirely in the high band.
        apply (stage, { -1.0f, -2.5f, 1.0f, 0.0f });
        stage.prepare (rate, 512);

        const int n = (int) (0.3 * rate);
        const auto input = signals::stereoSine (3000.0, rate, n, 4.0); // +12 dBFS
        const auto run = runLoud (stage, input);

        // Expected: the high band clipped at the ceiling, then the sum through the final clipper.
        // The band-limited residual overshoots by up to about 0.9 dB at 44.1 kHz (the clipped
        // tone's harmonics above 20 kHz are gone); one sample of misalignment would add 4 to 7 dB.
        const auto ceiling = (float) signals::dbToGain (-1.0);
        // The final ceiling is the ceiling raised by 0.5 dB. Its knee is a further 2 dB below it.
        const float finalCeiling = ceiling * finalClipCeilingGain;
        const float clipped = softClip (softClip (4.0f, ceiling, ceiling * highClipKneeGain), finalCeiling,
                                        finalCeiling * finalClipKneeGain);
        // The first third is skipped so the latency and settling transients do not count toward
        // the peak.
        const double peakDb = measures::gainToDb (steadyPeak (run.output.left, n / 3));
        EXPECT_LT (peakDb, measures::gainToDb (clipped) + 1.0);
        EXPECT_GT (peakDb, measures::gainToDb (clipped) - 0.3);
        // Clipping an amplitude of 4 to about 0.891 is roughly a -13 dB ratio, so the readout must
        // show well over 10 dB of reduction.
        EXPECT_LT (stage.highClipReductionDb, -10.0);
    }
}

TEST (LoudStage, LowBandDrivenFarOverItsCeilingIsClippedThere)
{
    // punch 50 % and ceiling -0.3 dB: the low-band ceiling settles at -2.8 dB.
    LoudStage stage;
    // 40 Hz at amplitude 4 has about 0.988 of its level, 3.95, in the low band. The high band is
    // nearly empty, so the room left for it stays above the -2.8 dB low ceiling and the
    // bass-dominance rule keeps that setting.
    apply (stage, { -0.3f, punchToBassClipDb (50.0f), 1.0f, 0.0f });
    stage.prepare (48000.0, 512);

    const double rate = 48000.0;
    const int n = 24000;
    const auto input = signals::stereoSine (40.0, rate, n, 4.0);
    const auto run = runLoud (stage, input);

    const double lowCeiling = signals::dbToGain (-2.8);
    // The low-band ceiling is the product of the two smoothed gains, so -0.3 dB and -2.5 dB give
    // -2.8 dB.
    EXPECT_NEAR (measures::gainToDb ((double) stage.bassClipGain * stage.ceilingGain), -2.8, 1.0e-4);

    // The smallest clip ratio is the low-band ceiling over the low band's peak.
    const double lowPeak = 4.0 * lr4LowGain (40.0, 120.0);
    // Roughly 20 log10(0.724 / 3.95), which is about -14.7 dB.
    EXPECT_NEAR (stage.lowClipReductionDb, measures::gainToDb (lowCeiling / lowPeak), 0.2);
    EXPECT_EQ (stage.highClipReductionDb, 0.0f);

    // The output is the clipped low band plus the small high-band part of the sine.
    const double highPart = 4.0 * (1.0 - lr4LowGain (40.0, 120.0));
    const double peak = steadyPeak (run.output.left, n / 2);
    EXPECT_LT (peak, lowCeiling + highPart + 0.05);
    EXPECT_GT (peak, lowCeiling - 0.05);
}

TEST (LoudStage, FocusNarrowsOnlyTheBandBelow120Hz)
{
    const struct
    {
        float focus, enable;
    } cases[] = { { 0.0f, 1.0f }, { 0.5f, 1.0f }, { 1.0f, 1.0f }, { 1.0f, 0.0f }, { 0.25f, 0.0f } };

    const double rate = 48000.0;
    const int n = 48000;

    // Pure side at 30 Hz and at 1 kHz, kept well under every knee.
    const auto low = signals::sine (30.0, rate, n, 0.2);
    const auto high = signals::sine (1000.0, rate, n, 0.1);
    signals::Stereo input;
    input.resize (n);
    for (int i = 0; i < n; ++i)
    {
        input.left[(size_t) i] = low[(size_t) i] + high[(size_t) i];
        input.right[(size_t) i] = -low[(size_t) i] - high[(size_t) i];
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "focus " << c.focus << " enable " << c.enable);
        LoudStage stage;
        // The enable-0 cases still expect narrowing, because the focus is applied to the low band
        // before the dry ring as well as in the clipping path.
        apply (stage, { -0.3f, -2.5f, c.enable, c.focus });
        stage.prepare (rate, 512);
        const auto run = runLoud (stage, input);

        std::vector<float> side ((size_t) n), mid ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            side[(size_t) i] = 0.5f * (run.output.left[(size_t) i] - run.output.right[(size_t) i]);
            mid[(size_t) i] = 0.5f * (run.output.left[(size_t) i] + run.output.right[(size_t) i]);
        }

        const int skip = n / 2;
        // Each component is divided by its input amplitude, so 1.0 means the side passed
        // unchanged.
        const double side30 = measures::component (side.data() + skip, n - skip, 30.0, rate).amplitude / 0.2;
        const double side1k = measures::component (side.data() + skip, n - skip, 1000.0, rate).amplitude / 0.1;

        if (c.focus >= 1.0f)
            EXPECT_LT (measures::gainToDb (side30), -40.0);
        else
            EXPECT_NEAR (side30, 1.0 - c.focus, 0.01);

        EXPECT_NEAR (measures::gainToDb (side1k), 0.0, toleranceDb);
        // Narrowing only shrinks the side, so the mid must stay essentially silent.
        EXPECT_LT (measures::rms (mid.data() + skip, n - skip), 1.0e-6);
    }
}

// The dominance is clamp((ratioDb - 6) / 6, 0, 1) of the smoothed low-to-high energy ratio, as
// PlainLoud computes it. So 9 dB gives 0.5, 12.5 dB is held at 1, and 5 dB is held at 0.
TEST (LoudStage, BassDominanceFollowsTheBandEnergyRatio)
{
    const struct
    {
        double lowOverHighDb, expected, tolerance;
    } cases[] = { { 0.0, 0.0, 0.0 }, { 5.0, 0.0, 0.0 }, { 9.0, 0.5, 0.05 }, { 12.5, 1.0, 0.0 }, { 20.0, 1.0, 0.0 } };

    const double rate = 48000.0;
    const int n = 72000; // 1.5 s: five time constants of the 300 ms energy smoothing

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lowOverHighDb);
        const double highAmplitude = 0.1;
        // Compensate the small loss of the 40 Hz tone in the low band so the band ratio is exact.
        const double lowAmplitude = highAmplitude * signals::dbToGain (c.lowOverHighDb) / lr4LowGain (40.0, 120.0);
        const auto input = sum (signals::stereoSine (40.0, rate, n, lowAmplitude),
                                signals::stereoSine (3000.0, rate, n, highAmplitude));

        LoudStage stage;
        apply (stage, {});
        stage.prepare (rate, 512);
        // Only the state left after the run is checked; the output is discarded.
        runLoud (stage, input);

        EXPECT_NEAR (stage.bassDominance, c.expected, c.tolerance + 1.0e-6);
    }
}

// With the low band dominant, the low-band ceiling drops to leave room under 98 % of the final
// ceiling for the high band's current peak, but never more than 12 dB.
TEST (LoudStage, BassDominanceMakesRoomForTheHighBandPeak)
{
    const double rate = 48000.0;
    const int n = 48000;
    const double ceiling = signals::dbToGain (-0.3);
    // The -2.5 dB bass clip under the -0.3 dB ceiling gives a low ceiling of about 0.724.
    const double lowSetting = ceiling * signals::dbToGain (-2.5);
    const double finalCeiling = ceiling * finalClipCeilingGain;

    const struct
    {
        const char* name;
        // An expectedLowCeiling of -1.0 marks a case whose expected ceiling is worked out from the
        // stage's measured high peak.
        double lowAmplitude, highAmplitude, expectedLowCeiling;
    } cases[] = {
        { "quiet highs: setting kept", 3.0, 0.05, lowSetting },
        { "loud highs: room for the peak", 3.0, 0.6, -1.0 }, // from the high band's peak envelope
        { "highs over the ceiling: 12 dB floor", 8.0, 1.2, lowSetting * bassHeadroomFloorGain },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = sum (signals::stereoSine (40.0, rate, n, c.lowAmplitude),
                                signals::stereoSine (3000.0, rate, n, c.highAmplitude));

        LoudStage stage;
        apply (stage, {});
        stage.prepare (rate, 512);
        runLoud (stage, input);

        // The low-to-high energy ratios here are about 14 to 38 dB, above the 12 dB that gives
        // full dominance, so the ceiling moves fully to its target.
        ASSERT_EQ (stage.bassDominance, 1.0f);

        // The peak envelope (0.2 ms attack, 10 ms release) settles a little under the tone's
        // amplitude and ripples by about 2 %; read where it is.
        const double expected = c.expectedLowCeiling > 0.0 ? c.expectedLowCeiling : 0.98 * finalCeiling - stage.highPeak;
        if (c.expectedLowCeiling < 0.0)
            EXPECT_NEAR (stage.highPeak, c.highAmplitude, 0.15 * c.highAmplitude);

        const double lowPeak = c.lowAmplitude * lr4LowGain (40.0, 120.0);
        // The reduction is the chosen ceiling over the 40 Hz tone's low-band peak. A 0.3 dB
        // tolerance allows for the envelope's ripple.
        EXPECT_NEAR (stage.lowClipReductionDb, measures::gainToDb (expected / lowPeak), 0.3);
    }
}

TEST (LoudStage, SmoothedSettingsMoveTowardsNewValues)
{
    LoudStage stage;
    apply (stage, { 0.0f, -2.0f, 1.0f, 0.0f });
    stage.prepare (48000.0, 512);
    // prepare snaps the smoothed gains to the targets, so 0 dB gives exactly 1.
    EXPECT_EQ (stage.ceilingGain, 1.0f);
    EXPECT_FLOAT_EQ (stage.bassClipGain, (float) signals::dbToGain (-2.0));

    // New targets without a reset, so each smoothed value glides from its old value.
    apply (stage, { -6.0f, -3.0f, 0.0f, 1.0f });
    const auto input = signals::stereoPinkNoise (4800, 0.01, 3);
    runLoud (stage, input); // 100 ms: three time constants of the 30 ms smoothing

    // After 100 ms, a one-pole with a 30 ms time constant has covered 1 - e^(-3.33) ≈ 0.964 of the
    // step, and enable falling from 1 has about 0.036 left.
    const double settled = 1.0 - std::exp (-100.0 / 30.0);
    EXPECT_NEAR (stage.ceilingGain, 1.0 + (signals::dbToGain (-6.0) - 1.0) * settled, 1.0e-3);
    EXPECT_NEAR (stage.enable, std::exp (-100.0 / 30.0), 1.0e-3);
    EXPECT_NEAR (stage.focusMonoBase, settled, 1.0e-3);
    // The focus is smoothed at both the host and the oversampled rate. The two are expected to
    // agree because the time constant is the same.
    EXPECT_NEAR (stage.focusMonoOs, settled, 1.0e-3);

    // A single-precision one-pole with the small coefficient of 30 ms at the oversampled rate
    // comes to rest a few thousandths of a dB short of its target.
    runLoud (stage, signals::stereoPinkNoise (48000, 0.01, 4));
    // The settled low ceiling is -6 - 3 = -9 dB.
    EXPECT_NEAR (measures::gainToDb ((double) stage.ceilingGain * stage.bassClipGain), -9.0, 0.02);

    // A ceiling at -100 dB or lower means a linear target of 0.
    apply (stage, { -100.0f, -120.0f, 1.0f, 0.0f });
    // reset snaps to the targets as prepare does. The -100 dB limit turns both gains into exactly
    // 0.
    stage.reset();
    EXPECT_EQ (stage.ceilingGain, 0.0f);
    EXPECT_EQ (stage.bassClipGain, 0.0f);
}

// ---- The optimised loops against a plain reading -------------------------------------------------

namespace
{
// The stage's processing written out step by step, one sample and one channel at a time, with the
// scalar helpers. It shares only the stage's prepared coefficients; its oversampler is its own.
struct PlainLoud
{
    // The stage is read for its coefficients on every sample, so it must outlive this object.
    const LoudStage& prepared;
    // Two channels, with 3, 2 or 1 stages of 2x for factors 8, 4 and 2. It uses equiripple
    // half-band FIR filters, not max quality, and integer latency.
    juce::dsp::Oversampling<float> oversampler;
    // base runs at the host rate to build the dry path; os runs at the oversampled rate to feed
    // the clippers.
    LinkwitzRileySplit base[2], os[2];
    std::vector<float> ring[2];
    int write = 0;
    float ceilingGain, bassClipGain, enable, monoBase, monoOs, highPeak = 0.0f, dominance = 0.0f;
    double lowEnergy = 0.0, highEnergy = 0.0;
    // The dominance is recomputed every 64 oversampled samples. Starting at 0 makes the very first
    // sample compute it.
    int countdown = 0;
    float lowReadout = 0.0f, highReadout = 0.0f;

    // The splits are copied with their state from the stage, so this must be built right after
    // prepare and before the stage processes anything. Otherwise the two readings start from
    // different filter states.
    explicit PlainLoud (const LoudStage& stage)
        : prepared (stage),
          oversampler (2, stage.oversamplingFactor == 8 ? 3 : (stage.oversamplingFactor == 4 ? 2 : 1),
                       juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, false, true)
    {
        // Blocks passed to process must not exceed the stage's prepared maximum.
        oversampler.initProcessing ((size_t) stage.maxBlockSize);
        for (int c = 0; c < 2; ++c)
        {
            base[c] = stage.baseSplit[c];
            os[c] = stage.osSplit[c];
            ring[c].assign (stage.dryRing[c].size(), 0.0f);
        }
        // Smoothed values start at the targets, as the stage's prepare leaves them.
        ceilingGain = juce::Decibels::decibelsToGain (stage.ceilingDb);
        bassClipGain = juce::Decibels::decibelsToGain (stage.bassClipDb);
        enable = stage.enableTarget;
        monoBase = monoOs = stage.focusMonoTarget;
    }

    // Two passes over the block. The first builds the delayed dry path at the host rate. The
    // second computes the clipping residual on the oversampled input and writes it back in place.
    // The residual is then down-sampled into buffer and the dry path added. settings supplies the
    // targets; prepared supplies the coefficients.
    void process (juce::AudioBuffer<float>& buffer, const LoudStage& settings)
    {
        const int n = buffer.getNumSamples();
        const int mask = (int) ring[0].size() - 1;
        std::vector<float> dry[2] = { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };

        for (int i = 0; i < n; ++i)
        {
            // The host-rate focus is smoothed once per input sample, before that sample is split.
            monoBase += (settings.focusMonoTarget - monoBase) * prepared.baseSmoothing;
            double low[2], high[2];
            for (int c = 0; c < 2; ++c)
                base[c].process (buffer.getSample (c, i), low[c], high[c]);
            blendLowToMono (low[0], low[1], monoBase);
            for (int c = 0; c < 2; ++c)
            {
                // The all-pass dry sample is written first, then the one from latency samples
                // earlier is read. The mask wraps the negative index, for example (3 - 41) & 63 =
                // 26.
                ring[c][(size_t) write] = (float) (high[c] + low[c]);
                dry[c][(size_t) i] = ring[c][(size_t) ((write - prepared.latencySamples) & mask)];
            }
            write = (write + 1) & mask;
        }

        const float ceilingTarget = juce::Decibels::decibelsToGain (settings.ceilingDb);
        const float bassTarget = juce::Decibels::decibelsToGain (settings.bassClipDb);
        float minLow = 1.0f, minHigh = 1.0f;
        // The up-sampling reads buffer while it still holds the unmodified input; the dry path is
        // kept separately in dry.
        auto up = oversampler.processSamplesUp (juce::dsp::AudioBlock<const float> (buffer.getArrayOfReadPointers(), 2, (size_t) n));

        for (size_t j = 0; j < up.getNumSamples(); ++j)
        {
            const float k = prepared.osSmoothing;
            // Every smoothed setting advances once per oversampled sample, in this order, before
            // the sample's ceilings are formed.
            ceilingGain += (ceilingTarget - ceilingGain) * k;
            bassClipGain += (bassTarget - bassClipGain) * k;
            enable += (settings.enableTarget - enable) * k;
            monoOs += (settings.focusMonoTarget - monoOs) * k;
            float lowCeiling = bassClipGain * ceilingGain;
            const float finalCeiling = ceilingGain * finalClipCeilingGain;

            double low[2], high[2];
            for (int c = 0; c < 2; ++c)
                os[c].process (up.getSample ((int) c, (int) j), low[c], high[c]);
            blendLowToMono (low[0], low[1], monoOs);

            const float p = std::max (std::abs ((float) high[0]), std::abs ((float) high[1]));
            // A fast coefficient while the high band rises and a slow one while it falls, so
            // highPeak follows the high band's peaks.
            highPeak += (p - highPeak) * (p > highPeak ? prepared.peakAttack : prepared.peakRelease);
            // Each energy is the mean of the two channels' squares, smoothed by a one-pole.
            lowEnergy += (0.5 * (low[0] * low[0] + low[1] * low[1]) - lowEnergy) * prepared.energySmoothing;
            highEnergy += (0.5 * (high[0] * high[0] + high[1] * high[1]) - highEnergy) * prepared.energySmoothing;

            if (--countdown <= 0)
            {
                countdown = 64;
                // The 1e-20 floors keep silence from producing log(0) or a division by zero. Two
                // silent bands give 0 dB and therefore no dominance.
                const double ratioDb = 10.0 * std::log10 (std::max (lowEnergy, 1.0e-20) / std::max (highEnergy, 1.0e-20));
                dominance = (float) std::clamp ((ratioDb - 6.0) / 6.0, 0.0, 1.0);
            }

            if (dominance > 0.0f)
            {
                // t is the room left under 98 % of the final ceiling after the high band's current
                // peak. The low ceiling is lowered to at most t, but never below the floor 12 dB
                // under the setting. The move is blended by the dominance.
                const float t = 0.98f * finalCeiling - highPeak;
                const float floor = lowCeiling * bassHeadroomFloorGain;
                const float target = floor > t ? floor : std::min (lowCeiling, t);
                lowCeiling = lowCeiling + (target - lowCeiling) * dominance;
            }

            for (int c = 0; c < 2; ++c)
            {
                const float l = (float) low[c], h = (float) high[c];
                // Each band is clipped against its own ceiling and knee, and then their sum is
                // clipped by the final clipper.
                const float y = softClip (l, lowCeiling, lowCeiling * lowClipKneeGain);
                const float z = softClip (h, ceilingGain, ceilingGain * highClipKneeGain);
                const float sum = z + y;
                const float f = softClip (sum, finalCeiling, finalCeiling * finalClipKneeGain);
                // Only the clipped signal minus the unclipped band sum goes back, scaled by
                // enable. Below every knee this is exactly 0.
                up.setSample (c, (int) j, (f - (h + l)) * enable);
                // The smallest output-to-input ratio in the block drives the readouts. The 1e-9
                // guard skips near-zero inputs, and the final clipper's ratio also counts toward
                // the high readout.
                if (std::abs (l) > 1.0e-9f) minLow = std::min (minLow, std::abs (y) / std::abs (l));
                if (std::abs (h) > 1.0e-9f) minHigh = std::min (minHigh, std::abs (z) / std::abs (h));
                if (std::abs (sum) > 1.0e-9f) minHigh = std::min (minHigh, std::abs (f) / std::abs (sum));
            }
        }

        juce::dsp::AudioBlock<float> out (buffer);
        // Down-sampling overwrites buffer with the residual at the host rate, and the dry path is
        // then added to it.
        oversampler.processSamplesDown (out);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, buffer.getSample (c, i) + dry[c][(size_t) i]);

        // The readouts use the enable as it stands at the end of the block.
        lowReadout = gainToReductionDb (minLow, enable);
        highReadout = gainToReductionDb (minHigh, enable);
    }
};
} // namespace

// Settings that move while heavy, bass-dominated material plays: every branch of the loops runs,
// and the stage must agree with the plain reading sample for sample, bit for bit.
TEST (LoudStage, MatchesAPlainStepByStepReading)
{
    for (double rate : { 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        LoudStage stage;
        apply (stage, { -0.3f, -2.5f, 1.0f, 0.4f });
        stage.prepare (rate, 256);
        PlainLoud plain (stage);

        const int n = (int) (0.6 * rate);
        // Pink noise plus a loud 45 Hz sine keeps the low band dominant and clipping, so the
        // dominance and clip branches all run.
        auto input = sum (signals::stereoPinkNoise (n, signals::dbToGain (-8.0), 77), signals::stereoSine (45.0, rate, n, 1.5));

        juce::AudioBuffer<float> a (2, 256), b (2, 256), delta (2, 256);
        int mismatches = 0;

        // Only whole 256-sample blocks are used, matching the prepared maximum and the buffers.
        for (int start = 0, block = 0; start + 256 <= n; start += 256, ++block)
        {
            // Moves at 0.1 s, 0.3 s, 0.45 s: ceiling, enable, focus and bass clip.
            const double t = start / rate;
            // The targets change at block boundaries. Both readings see the same targets because
            // plain reads them from the stage.
            apply (stage, { t < 0.1 ? -0.3f : -4.0f, t < 0.45 ? -2.5f : -3.0f, (t >= 0.3 && t < 0.4) ? 0.0f : 1.0f,
                            t < 0.45 ? 0.4f : 0.0f });

            a.copyFrom (0, 0, input.left.data() + start, 256);
            a.copyFrom (1, 0, input.right.data() + start, 256);
            // b gets the same input as a before either reading changes it.
            b.makeCopyOf (a);

            stage.process (a, &delta);
            plain.process (b, stage);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    mismatches += a.getSample (c, i) != b.getSample (c, i) ? 1 : 0;

            // Exact float equality is required, not a tolerance.
            ASSERT_EQ (stage.lowClipReductionDb, plain.lowReadout) << "block " << block;
            ASSERT_EQ (stage.highClipReductionDb, plain.highReadout) << "block " << block;
        }

        EXPECT_EQ (mismatches, 0);
        EXPECT_EQ (stage.highPeak, plain.highPeak);
        EXPECT_EQ (stage.bassDominance, plain.dominance);
        EXPECT_GT (plain.dominance, 0.0f); // the bass-dominance path did run
    }
}

// ---- Block handling and failure cases ------------------------------------------------------------

TEST (LoudStage, ChunkingAndResetDoNotChangeTheResult)
{
    const double rate = 48000.0;
    // 9600 samples at 48 kHz is 200 ms.
    const auto input = signals::stereoPinkNoise (9600, signals::dbToGain (-6.0), 21); // clips hard

    LoudStage reference;
    apply (reference, {});
    reference.prepare (rate, 512);
    const auto expected = runLoud (reference, input, 512);
    // Guards that the reference run really clips, so the comparisons below are not trivial.
    ASSERT_LT (reference.highClipReductionDb, -1.0);

    // Host blocks of 512 are larger than each prepared maximum, so the stage must split them
    // internally. The output must still be identical to one prepared for 512. A maximum of 0 is
    // clamped to 1.
    for (int maxBlock : { 37, 1, 0 })
    {
        SCOPED_TRACE (maxBlock);
        LoudStage stage;
        apply (stage, {});
        stage.prepare (rate, maxBlock);
        const auto run = runLoud (stage, input, 512); // blocks longer than the prepared maximum
        EXPECT_EQ (measures::maxAbsDifference (run.output.left.data(), expected.output.left.data(), input.size()), 0.0);
        EXPECT_EQ (measures::maxAbsDifference (run.output.right.data(), expected.output.right.data(), input.size()), 0.0);
        EXPECT_EQ (measures::maxAbsDifference (run.delta.left.data(), expected.delta.left.data(), input.size()), 0.0);
    }

    // After a reset the stage behaves as freshly prepared.
    reference.reset();
    EXPECT_EQ (reference.lowClipReductionDb, 0.0f);
    EXPECT_EQ (reference.highClipReductionDb, 0.0f);
    // A rerun from reset must reproduce the first run bit for bit, which shows reset clears every
    // filter, ring and smoother state.
    const auto again = runLoud (reference, input, 512);
    EXPECT_EQ (measures::maxAbsDifference (again.output.left.data(), expected.output.left.data(), input.size()), 0.0);
    EXPECT_EQ (measures::maxAbsDifference (again.output.right.data(), expected.output.right.data(), input.size()), 0.0);
}

TEST (LoudStage, IgnoresBuffersItCannotProcess)
{
    // A sine at amplitude 2, with a per-channel phase offset, clips hard whenever the stage does
    // process it.
    auto fill = [] (juce::AudioBuffer<float>& b) {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (c, i, 2.0f * std::sin (0.1f * (float) (i + 7 * c)));
    };

    const struct
    {
        const char* name;
        bool prepared;
        int channels;
    } cases[] = { { "not prepared", false, 2 }, { "mono", true, 1 }, { "three channels", true, 3 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoudStage stage;
        if (c.prepared)
            stage.prepare (48000.0, 256);

        // Sentinel values show whether process touched the readouts.
        stage.lowClipReductionDb = -7.0f;
        stage.highClipReductionDb = -8.0f;

        // delta always has two channels, even when the main buffer has one or three.
        juce::AudioBuffer<float> buffer (c.channels, 256), original (c.channels, 256), delta (2, 256);
        fill (buffer);
        original.makeCopyOf (buffer);
        delta.clear();

        stage.process (buffer, &delta);

        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (measures::maxAbsDifference (buffer.getReadPointer (ch), original.getReadPointer (ch), 256), 0.0);

        // Only delta's first channel is checked for staying at zero.
        EXPECT_EQ (measures::peak (delta.getReadPointer (0), 256), 0.0);
        EXPECT_EQ (stage.lowClipReductionDb, -7.0f);
        EXPECT_EQ (stage.highClipReductionDb, -8.0f);
    }

    // A null delta buffer is allowed.
    LoudStage stage;
    stage.prepare (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    fill (buffer);
    stage.process (buffer, nullptr);
    // Amplitude 2 clips, so a negative readout shows the block was processed without a delta
    // buffer.
    EXPECT_LT (stage.highClipReductionDb, 0.0f);
}
