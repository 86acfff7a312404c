#include <gtest/gtest.h>

#include "engine/InputSanitiser.h"
#include "support/Measures.h"
#include "support/Signals.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;

// Runs `input` through a sanitiser prepared at `sampleRate`, in host blocks of `blockSize`.
signals::Stereo sanitise (InputSanitiser& sanitiser, const signals::Stereo& input, int blockSize = 512)
{
    signals::Stereo output = input;
    juce::AudioBuffer<float> block (2, blockSize);

    for (int start = 0; start < input.size(); start += blockSize)
    {
        const int n = std::min (blockSize, input.size() - start);
        block.setSize (2, n, false, false, true);
        block.copyFrom (0, 0, input.left.data() + start, n);
        block.copyFrom (1, 0, input.right.data() + start, n);
        sanitiser.process (block);
        std::memcpy (output.left.data() + start, block.getReadPointer (0), sizeof (float) * (size_t) n);
        std::memcpy (output.right.data() + start, block.getReadPointer (1), sizeof (float) * (size_t) n);
    }

    return output;
}

signals::Stereo sanitiseFresh (double sampleRate, const signals::Stereo& input)
{
    InputSanitiser sanitiser;
    sanitiser.prepare (sampleRate);
    return sanitise (sanitiser, input);
}

// Programme with an offset: a sine on the left, noise on the right, both riding on DC.
signals::Stereo programmeWithOffset (double sampleRate, int numSamples)
{
    signals::Stereo s;
    s.left = signals::sine (997.0, sampleRate, numSamples, 0.5);
    s.right = signals::whiteNoise (numSamples, 0.5, 77u);

    for (int i = 0; i < numSamples; ++i)
    {
        s.left[(size_t) i] += 0.1f;
        s.right[(size_t) i] -= 0.2f;
    }

    return s;
}

bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), sizeof (float) * a.size()) == 0;
}

// Magnitude of the 6th-order Butterworth guard (bilinear with pre-warping) in dB.
double guardResponseDb (double frequencyHz, double sampleRate, double cutoffHz)
{
    const double ratio = std::tan (pi * frequencyHz / sampleRate) / std::tan (pi * cutoffHz / sampleRate);
    return -10.0 * std::log10 (1.0 + std::pow (ratio, 12.0));
}
} // namespace

// A clamped sample is no programme material: it comes out through the blocker's present state
// as the blocker's answer to the clamped value, and neither the blocker nor the guard remembers
// it. The samples after it come out exactly as if it had never arrived. `expectRepairForgotten`
// checks that for one bad sample at `at` in the left channel.
namespace
{
void expectRepairForgotten (double rate, const signals::Stereo& clean, int at, float bad)
{
    auto broken = clean;
    broken.left[(size_t) at] = bad;

    auto without = clean;
    without.left.erase (without.left.begin() + at);
    without.right.erase (without.right.begin() + at);

    const auto actual = sanitiseFresh (rate, broken);
    const auto expectedLeft = sanitiseFresh (rate, without).left;
    const auto expectedRight = sanitiseFresh (rate, clean).right;

    auto actualLeft = actual.left;
    actualLeft.erase (actualLeft.begin() + at);
    EXPECT_TRUE (bitIdentical (actualLeft, expectedLeft));
    EXPECT_TRUE (bitIdentical (actual.right, expectedRight));

    for (int i = 0; i < actual.size(); ++i)
        ASSERT_TRUE (std::isfinite (actual.left[(size_t) i]) && std::isfinite (actual.right[(size_t) i])) << i;
}
} // namespace

TEST (InputSanitiser, NonFiniteSampleBecomesZeroAndLaterSamplesProcessNormally)
{
    const float badValues[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() };

    // Without and with the guard low-pass: a NaN must poison neither the blocker nor the sections.
    // It enters both as a 0, so everything comes out exactly as with a 0 in its place.
    for (double rate : { 48000.0, 96000.0 })
    {
        for (float bad : badValues)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, bad sample " << bad);
            const auto programme = programmeWithOffset (rate, 4096);
            auto broken = programme, zeroed = programme;
            broken.left[700] = bad;
            zeroed.left[700] = 0.0f;
            const auto actual = sanitiseFresh (rate, broken);
            EXPECT_TRUE (bitIdentical (actual.left, sanitiseFresh (rate, zeroed).left));
            EXPECT_TRUE (bitIdentical (actual.right, sanitiseFresh (rate, programme).right));

            // From rest, the sample enters the blocker as 0.
            signals::Stereo single;
            single.resize (2);
            single.left[0] = bad;
            single.left[1] = 0.25f;
            const auto first = sanitiseFresh (48000.0, single);
            EXPECT_EQ (first.left[0], 0.0f);
            EXPECT_EQ (first.left[1], 0.25f);
        }
    }
}

TEST (InputSanitiser, ConstantInputDecaysWithTheHalfHertzTimeConstant)
{
    // A one-pole high-pass with its corner at 0.5 Hz has a time constant of 1 / pi s, whatever
    // the rate; the step response of the blocker is 0.5 exp(-t / tau). The pole is stored in
    // single precision, which at 192 kHz alone moves the time constant by about 0.2 %.
    constexpr double tau = 1.0 / pi;
    constexpr double relativeTolerance = 0.005;

    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");

        const int numSamples = (int) std::ceil (3.5 * tau * rate);
        signals::Stereo dc;
        dc.left.assign ((size_t) numSamples, 0.5f);
        dc.right.assign ((size_t) numSamples, -0.5f);

        const auto out = sanitiseFresh (rate, dc);

        if (rate < 88200.0)
        {
            // Without the guard the step passes at once.
            EXPECT_EQ (out.left[0], 0.5f);
            EXPECT_EQ (out.right[0], -0.5f);
        }

        for (double multiple : { 1.0, 3.0 })
        {
            const auto n = (size_t) std::lround (multiple * tau * rate);
            const double t = (double) n / rate;
            EXPECT_NEAR (-t / std::log (out.left[n] / 0.5), tau, relativeTolerance * tau) << multiple << " tau";
            EXPECT_NEAR (-t / std::log (out.right[n] / -0.5), tau, relativeTolerance * tau) << multiple << " tau";
        }
    }
}

TEST (InputSanitiser, OutOfRangeSamplesEnterTheBlockerClampedTo64)
{
    struct Case
    {
        float value, clamped;
    };

    const Case cases[] = { { 100.0f, 64.0f }, { -100.0f, -64.0f }, { 1.0e30f, 64.0f }, { 64.5f, 64.0f },
                           { -64.0f, -64.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "sample " << c.value);

        // Straight from rest at 48 kHz, the blocker passes its first input unchanged.
        signals::Stereo single;
        single.resize (2);
        single.left[0] = c.value;
        single.right[0] = 0.25f;
        const auto first = sanitiseFresh (48000.0, single);
        EXPECT_EQ (first.left[0], c.clamped);
        EXPECT_EQ (first.right[0], 0.25f);

        // Inside programme, with and without the guard: a value beyond the limit is repaired and
        // forgotten; one at the limit is programme.
        for (double rate : { 48000.0, 192000.0 })
        {
            SCOPED_TRACE (rate);
            const auto programme = programmeWithOffset (rate, 2048);

            if (std::abs (c.value) > 64.0f)
            {
                expectRepairForgotten (rate, programme, 300, c.value);

                // At 48 kHz (no guard) it comes out as the blocker's answer to the clamped value.
                if (rate < 88200.0)
                {
                    auto withClamped = programme, withRaw = programme;
                    withClamped.left[300] = c.clamped;
                    withRaw.left[300] = c.value;
                    EXPECT_EQ (sanitiseFresh (rate, withRaw).left[300], sanitiseFresh (rate, withClamped).left[300]);
                }
            }
            else
            {
                auto withValue = programme;
                withValue.left[300] = c.value;
                const auto out = sanitiseFresh (rate, withValue);
                auto without = programme;
                without.left.erase (without.left.begin() + 300);
                without.right.erase (without.right.begin() + 300);
                auto outLeft = out.left;
                outLeft.erase (outLeft.begin() + 300);
                EXPECT_FALSE (bitIdentical (outLeft, sanitiseFresh (rate, without).left)) << "a sample at the limit is remembered";
            }
        }
    }
}

TEST (InputSanitiser, GuardLowPassRunsFrom88kHzWithA32kHzCutoff)
{
    constexpr double guardCutoffHz = 32000.0;
    constexpr double toleranceDb = 0.05;
    constexpr double amplitude = 0.5;

    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");

        InputSanitiser probe;
        probe.prepare (rate);
        const bool guardExpected = rate >= 88200.0;
        EXPECT_EQ (probe.guardEnabled, guardExpected);

        for (double frequency : { 1000.0, 10000.0, 20000.0, 32000.0, 36000.0, 40000.0 })
        {
            if (frequency >= 0.45 * rate)
                continue;

            SCOPED_TRACE (testing::Message() << frequency << " Hz sine");

            const int numSamples = (int) (0.2 * rate);
            const auto out = sanitiseFresh (rate, signals::stereoSine (frequency, rate, numSamples, amplitude));

            // Steady state after 50 ms: the blocker's and the guard's transients are long gone.
            const int skip = (int) (0.05 * rate);
            const double expectedDb = guardExpected ? guardResponseDb (frequency, rate, guardCutoffHz) : 0.0;

            for (const auto* channel : { &out.left, &out.right })
            {
                const auto measured = measures::component (channel->data() + skip, numSamples - skip, frequency, rate);
                EXPECT_NEAR (measures::gainToDb (measured.amplitude / amplitude), expectedDb, toleranceDb)
                    << (channel == &out.left ? "left" : "right");
            }
        }
    }
}

TEST (InputSanitiser, BufferWithFewerThanTwoChannelsIsLeftAlone)
{
    InputSanitiser sanitiser;
    sanitiser.prepare (96000.0);

    juce::AudioBuffer<float> mono (1, 6);
    const float original[] = { std::numeric_limits<float>::quiet_NaN(), 100.0f, 0.5f, 0.5f, -3.0f,
                               std::numeric_limits<float>::infinity() };
    std::memcpy (mono.getWritePointer (0), original, sizeof (original));

    sanitiser.process (mono);
    EXPECT_EQ (std::memcmp (mono.getReadPointer (0), original, sizeof (original)), 0);

    // Its state was not touched either: what follows is processed as from rest.
    const auto programme = programmeWithOffset (96000.0, 1024);
    EXPECT_TRUE (bitIdentical (sanitise (sanitiser, programme).left, sanitiseFresh (96000.0, programme).left));
}

TEST (InputSanitiser, ResetAndPrepareStartFromRest)
{
    struct Case
    {
        const char* name;
        double firstRate, secondRate;
        bool prepareAgain; // otherwise reset only
    };

    const Case cases[] = { { "reset with the guard running", 96000.0, 96000.0, false },
                           { "reset without the guard", 48000.0, 48000.0, false },
                           { "prepared down to a rate without the guard", 96000.0, 48000.0, true },
                           { "prepared up to a rate with the guard", 44100.0, 192000.0, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        InputSanitiser used;
        used.prepare (c.firstRate);
        sanitise (used, programmeWithOffset (c.firstRate, 5000));

        if (c.prepareAgain)
            used.prepare (c.secondRate);
        else
            used.reset();

        EXPECT_EQ (used.guardEnabled, c.secondRate >= 88200.0);

        const auto programme = programmeWithOffset (c.secondRate, 3000);
        const auto fromUsed = sanitise (used, programme);
        const auto fromFresh = sanitiseFresh (c.secondRate, programme);
        EXPECT_TRUE (bitIdentical (fromUsed.left, fromFresh.left));
        EXPECT_TRUE (bitIdentical (fromUsed.right, fromFresh.right));
    }
}

TEST (InputSanitiser, UnusableRateStillGivesFiniteOutput)
{
    for (double rate : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.0, -44100.0 })
    {
        SCOPED_TRACE (testing::Message() << "rate " << rate);

        const auto out = sanitiseFresh (rate, programmeWithOffset (48000.0, 2048));

        for (int i = 0; i < out.size(); ++i)
            ASSERT_TRUE (std::isfinite (out.left[(size_t) i]) && std::isfinite (out.right[(size_t) i])) << i;
    }
}
