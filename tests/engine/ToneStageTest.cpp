#include <gtest/gtest.h>

#include "engine/ToneStage.h"
#include "support/Measures.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr float nanValue = std::numeric_limits<float>::quiet_NaN();
constexpr float infValue = std::numeric_limits<float>::infinity();

// Runs the stage over a stereo signal in place, in host-sized blocks.
void processInBlocks (ToneStage& stage, signals::Stereo& s, int blockSize = 512)
{
    for (int start = 0; start < s.size(); start += blockSize)
    {
        const int n = std::min (blockSize, s.size() - start);
        float* channels[2] = { s.left.data() + start, s.right.data() + start };
        juce::AudioBuffer<float> buffer (channels, 2, n);
        stage.process (buffer);
    }
}

bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// Stereo pink noise with a narrow, partly decorrelated image: what WIDE is built to open up.
signals::Stereo narrowStereo (int numSamples, std::uint32_t seed)
{
    const auto mid = signals::pinkNoise (numSamples, 0.2, seed);
    const auto side = signals::pinkNoise (numSamples, 0.05, seed + 1);
    signals::Stereo s;
    s.resize (numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        s.left[(size_t) i] = mid[(size_t) i] + side[(size_t) i];
        s.right[(size_t) i] = mid[(size_t) i] - side[(size_t) i];
    }

    return s;
}

ToneStage makeStage (double rate, float smile, float clarity, float space)
{
    ToneStage stage;
    stage.prepare (rate);
    stage.setAmountsImmediately (smile, clarity, space);
    return stage;
}
} // namespace

// With every amount at 0 the stage is a wire, bit for bit, including signed zeros, the smallest
// normal numbers and full-scale values; and it stays one after the amounts have been up and back.
TEST (ToneStage, AllAmountsZeroPassesAudioBitIdentical)
{
    constexpr double rate = 48000.0;
    auto input = narrowStereo (24000, 11);
    input.left[0] = -0.0f;
    input.right[1] = -0.0f;
    input.left[100] = std::numeric_limits<float>::min();
    input.right[200] = -1.0f;
    input.left[300] = 1.0f;

    {
        SCOPED_TRACE ("fresh stage");
        auto stage = makeStage (rate, 0.0f, 0.0f, 0.0f);
        auto s = input;
        processInBlocks (stage, s);
        EXPECT_TRUE (bitIdentical (s.left, input.left));
        EXPECT_TRUE (bitIdentical (s.right, input.right));
    }

    {
        SCOPED_TRACE ("after a reset with amounts that were up");
        auto stage = makeStage (rate, 100.0f, 100.0f, 100.0f);
        auto warmUp = narrowStereo (9600, 3);
        processInBlocks (stage, warmUp);
        stage.reset();
        stage.setAmountsImmediately (0.0f, 0.0f, 0.0f);

        auto s = input;
        processInBlocks (stage, s, 257);
        EXPECT_TRUE (bitIdentical (s.left, input.left));
        EXPECT_TRUE (bitIdentical (s.right, input.right));
    }
}

// Steady-state sine responses against the magnitude of the filter cascade, computed separately
// from the cookbook formulas for the designs: WARMTH is a +2 dB low shelf at 100 Hz (slope 0.7),
// +1.5 dB peak at 250 Hz (Q 0.7) and -3 dB high shelf at 5 kHz (slope 0.5); presence is a +2 dB
// peak at 2 kHz (Q 0.7) and a +2 dB high shelf at 12 kHz (slope 0.7). Both channels, with
// different levels, must get the same gain.
TEST (ToneStage, FullAmountsGiveTheEqualiserResponses)
{
    struct Point
    {
        double hz, warmthDb, presenceDb;
    };

    struct RateTable
    {
        double rate;
        std::vector<Point> points;
    };

    const std::vector<RateTable> tables = {
        { 48000.0,
          { { 20, 1.9831, 0.0004 }, { 60, 1.7790, 0.0037 }, { 250, 1.6560, 0.0637 }, { 1000, 0.0892, 0.9481 },
            { 2000, -0.3476, 2.0154 }, { 5000, -1.4925, 0.7118 }, { 8000, -2.2213, 0.5778 },
            { 12000, -2.6848, 1.0712 }, { 20000, -2.9748, 1.9372 } } },
        { 96000.0,
          { { 20, 1.9831, 0.0004 }, { 250, 1.6556, 0.0644 }, { 2000, -0.3635, 2.0224 }, { 8000, -2.1661, 0.7081 },
            { 12000, -2.5824, 1.1028 }, { 20000, -2.8646, 1.7140 } } },
        // At 20 kHz the 12 kHz shelf cannot be designed where asked: it lands on 0.45 x rate, 9 kHz.
        { 20000.0, { { 1000, 0.1217, 0.9106 }, { 5000, -1.4950, 0.4485 }, { 8000, -2.7088, 0.2985 } } },
    };

    struct Amounts
    {
        float smile, clarity;
    };

    constexpr double toleranceDb = 0.01;

    for (const auto& table : tables)
    {
        for (const Amounts amounts : { Amounts { 100.0f, 0.0f }, Amounts { 0.0f, 100.0f }, Amounts { 100.0f, 100.0f } })
        {
            for (const auto& point : table.points)
            {
                SCOPED_TRACE (testing::Message() << table.rate << " Hz rate, smile " << amounts.smile << ", clarity "
                                                 << amounts.clarity << ", " << point.hz << " Hz");
                const int n = (int) (0.5 * table.rate);
                const int settle = n / 2;
                auto s = signals::stereoSine (point.hz, table.rate, n, 0.25);
                for (auto& x : s.right)
                    x *= 0.5f;

                auto stage = makeStage (table.rate, amounts.smile, amounts.clarity, 0.0f);
                processInBlocks (stage, s);

                const double expectedDb = (amounts.smile > 0 ? point.warmthDb : 0.0)
                                          + (amounts.clarity > 0 ? point.presenceDb : 0.0);
                const auto l = measures::component (s.left.data() + settle, n - settle, point.hz, table.rate);
                const auto r = measures::component (s.right.data() + settle, n - settle, point.hz, table.rate);
                EXPECT_NEAR (measures::gainToDb (l.amplitude / 0.25), expectedDb, toleranceDb);
                EXPECT_NEAR (measures::gainToDb (r.amplitude / 0.125), expectedDb, toleranceDb);
            }
        }
    }
}

// A new target glides linearly and lands exactly after floor(0.05 x rate) samples: the output
// then equals the stage that had the amount all along, sample for sample, and in between it is
// the dry signal crossfaded into the filtered one by (n + 1) / steps.
TEST (ToneStage, AmountStepGlidesLinearlyOverFiftyMilliseconds)
{
    struct Case
    {
        double rate;
        int steps;
    };

    const Case cases[] = {
        { 48000.0, 2400 }, { 44100.0, 2205 }, { 96000.0, 4800 }, { 1000.0, 50 },
        { 999.0, 2400 }, // too low a rate: the 48 kHz fallback
        { std::numeric_limits<double>::quiet_NaN(), 2400 },
    };

    enum Knob { smile, clarity };

    for (const auto& c : cases)
    {
        for (const Knob knob : { smile, clarity })
        {
            SCOPED_TRACE (testing::Message() << "rate " << c.rate << (knob == smile ? ", smile" : ", clarity"));
            const double rate = std::isfinite (c.rate) && c.rate >= 1000.0 ? c.rate : 48000.0;
            const float up = 100.0f;

            // A low tone where WARMTH acts, a high one where presence does.
            auto input = signals::stereoSine (knob == smile ? 60.0 : std::min (2000.0, 0.2 * rate), rate,
                                              c.steps + 400, 0.5);

            auto stepped = makeStage (c.rate, 0.0f, 0.0f, 0.0f);
            auto full = makeStage (c.rate, knob == smile ? up : 0.0f, knob == clarity ? up : 0.0f, 0.0f);

            // Let both run a while at their initial amounts so that the filters hold live state.
            auto lead = signals::stereoSine (60.0, rate, 300, 0.5);
            auto leadCopy = lead;
            processInBlocks (stepped, lead);
            processInBlocks (full, leadCopy);

            stepped.setAmounts (knob == smile ? up : 0.0f, knob == clarity ? up : 0.0f, 0.0f);

            auto a = input;
            auto b = input;
            processInBlocks (stepped, a, 64);
            processInBlocks (full, b, 64);

            const int last = c.steps - 1; // the sample at which the glide ends
            EXPECT_NE (a.left[(size_t) last - 1], b.left[(size_t) last - 1]);

            bool identicalFromEnd = true;
            for (size_t i = (size_t) last; i < a.left.size(); ++i)
                identicalFromEnd = identicalFromEnd && a.left[i] == b.left[i] && a.right[i] == b.right[i];
            EXPECT_TRUE (identicalFromEnd);

            double worst = 0.0;
            for (int i = 0; i < last; ++i)
            {
                const double x = input.left[(size_t) i];
                const double expected = x + (b.left[(size_t) i] - x) * (i + 1) / c.steps;
                worst = std::max (worst, std::abs (a.left[(size_t) i] - expected));
            }
            EXPECT_LT (worst, 1.0e-6);
        }

        SCOPED_TRACE ("space");
        auto stage = makeStage (c.rate, 0.0f, 0.0f, 0.0f);
        stage.setAmounts (0.0f, 0.0f, 30.0f);
        signals::Stereo s;
        s.resize (c.steps - 1);
        processInBlocks (stage, s);
        EXPECT_TRUE (stage.spaceAmount.isSmoothing());
        s.resize (1);
        processInBlocks (stage, s);
        EXPECT_FALSE (stage.spaceAmount.isSmoothing());
        EXPECT_EQ (stage.spaceAmount.getCurrentValue(), stage.spaceAmount.getTargetValue());
        EXPECT_NEAR (stage.spaceAmount.getCurrentValue(), 0.3, 1.0e-15);
    }
}

// A centred signal has no side: whatever the amounts, WIDE adds nothing and the two outputs stay
// identical. A one-channel buffer is that same centred signal, written to its only channel.
TEST (ToneStage, MonoInputStaysMono)
{
    constexpr double rate = 44100.0;
    const auto mono = signals::pinkNoise (44100, 0.2, 5);

    signals::Stereo s;
    s.left = mono;
    s.right = mono;
    auto stage = makeStage (rate, 100.0f, 100.0f, 100.0f);
    processInBlocks (stage, s);

    EXPECT_TRUE (bitIdentical (s.left, s.right));
    EXPECT_GT (measures::maxAbsDifference (s.left.data(), mono.data(), (int) mono.size()), 1.0e-3);

    auto single = mono;
    auto monoStage = makeStage (rate, 100.0f, 100.0f, 100.0f);

    juce::AudioBuffer<float> empty;
    monoStage.process (empty); // no channel: nothing to do

    for (int start = 0; start < (int) single.size(); start += 512)
    {
        float* channel[1] = { single.data() + start };
        juce::AudioBuffer<float> buffer (channel, 1, std::min (512, (int) single.size() - start));
        monoStage.process (buffer);
    }

    EXPECT_TRUE (bitIdentical (single, s.left));
}

// WIDE moves only the side: the sum L + R leaves the stage as it would without WIDE, to within
// the rounding of the two float outputs, while the side itself is audibly raised.
TEST (ToneStage, WideNeverChangesTheMonoSum)
{
    constexpr double rate = 48000.0;
    constexpr double minimumSideLiftDb = 1.0;
    const auto input = narrowStereo (4 * 48000, 21);

    for (const float eq : { 0.0f, 100.0f })
    {
        SCOPED_TRACE (testing::Message() << "smile and clarity at " << eq);
        auto wide = input;
        auto plain = input;
        auto wideStage = makeStage (rate, eq, eq, 100.0f);
        auto plainStage = makeStage (rate, eq, eq, 0.0f);
        processInBlocks (wideStage, wide);
        processInBlocks (plainStage, plain);

        double worstExcess = 0.0;
        for (size_t i = 0; i < input.left.size(); ++i)
        {
            const double sumWide = (double) wide.left[i] + wide.right[i];
            const double sumPlain = (double) plain.left[i] + plain.right[i];
            // One rounding to float on each output, at most half an ulp each.
            const double bound = (std::abs (wide.left[i]) + std::abs (wide.right[i])) * 0x1p-24
                                 + (std::abs (plain.left[i]) + std::abs (plain.right[i])) * 0x1p-24;
            worstExcess = std::max (worstExcess, std::abs (sumWide - sumPlain) - bound);
        }
        EXPECT_LE (worstExcess, 1.0e-12);

        const int tail = 48000;
        std::vector<float> sideWide ((size_t) tail), sidePlain ((size_t) tail);
        for (int i = 0; i < tail; ++i)
        {
            const size_t k = input.left.size() - (size_t) tail + (size_t) i;
            sideWide[(size_t) i] = 0.5f * (wide.left[k] - wide.right[k]);
            sidePlain[(size_t) i] = 0.5f * (plain.left[k] - plain.right[k]);
        }
        EXPECT_GT (measures::gainToDb (measures::rms (sideWide) / measures::rms (sidePlain)), minimumSideLiftDb);
    }
}

// Knob values outside 0..100 % are clamped and non-finite ones count as 0 %, for the gliding and
// the immediate setter alike.
TEST (ToneStage, OutOfRangeAndNonFiniteAmounts)
{
    struct Case
    {
        float raw[3];
        float equivalent[3];
    };

    const Case cases[] = {
        { { nanValue, infValue, -infValue }, { 0.0f, 0.0f, 0.0f } },
        { { 250.0f, -5.0f, 1.0e30f }, { 100.0f, 0.0f, 100.0f } },
        { { -infValue, nanValue, 100.0f }, { 0.0f, 0.0f, 100.0f } },
        { { 37.5f, 1000.0f, nanValue }, { 37.5f, 100.0f, 0.0f } },
    };

    constexpr double rate = 48000.0;
    const auto input = narrowStereo (24000, 8);

    for (const auto& c : cases)
    {
        for (const bool glide : { false, true })
        {
            SCOPED_TRACE (testing::Message() << c.raw[0] << ", " << c.raw[1] << ", " << c.raw[2]
                                             << (glide ? " (glide)" : " (immediate)"));
            ToneStage tested, reference;
            tested.prepare (rate);
            reference.prepare (rate);

            if (glide)
            {
                tested.setAmounts (c.raw[0], c.raw[1], c.raw[2]);
                reference.setAmounts (c.equivalent[0], c.equivalent[1], c.equivalent[2]);
            }
            else
            {
                tested.setAmountsImmediately (c.raw[0], c.raw[1], c.raw[2]);
                reference.setAmountsImmediately (c.equivalent[0], c.equivalent[1], c.equivalent[2]);
            }

            auto a = input;
            auto b = input;
            processInBlocks (tested, a);
            processInBlocks (reference, b);
            EXPECT_TRUE (bitIdentical (a.left, b.left));
            EXPECT_TRUE (bitIdentical (a.right, b.right));
        }
    }
}

// A rate that is not finite or below 1000 Hz is treated as 48 kHz for the equalisers, the ramps
// and the width bands; a rate from 1000 Hz up is used as it is, while the width bands, which need
// 8000 Hz, fall back on their own.
TEST (ToneStage, SampleRateFallbacks)
{
    const auto input = narrowStereo (24000, 31);

    auto reference = makeStage (48000.0, 60.0f, 40.0f, 70.0f);
    auto expected = input;
    processInBlocks (reference, expected);

    for (const double rate : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), 0.0, -44100.0, 999.9 })
    {
        SCOPED_TRACE (testing::Message() << "rate " << rate);
        auto stage = makeStage (rate, 60.0f, 40.0f, 70.0f);
        auto s = input;
        processInBlocks (stage, s);
        EXPECT_TRUE (bitIdentical (s.left, expected.left));
        EXPECT_TRUE (bitIdentical (s.right, expected.right));
    }

    ToneStage low;
    low.prepare (4000.0);
    EXPECT_EQ (low.widthBands.sampleRate, 48000.0);
    EXPECT_EQ (low.widthBands.controlInterval, 48);

    BiquadSection shelfAt4k;
    makeShelf (shelfAt4k, 4000.0, 100.0, 2.0, 0.7, false);
    EXPECT_EQ (low.warmthSections[1][0].b0, shelfAt4k.b0);
    EXPECT_EQ (low.warmthSections[1][0].a1, shelfAt4k.a1);
}
