#include <gtest/gtest.h>

#include "engine/ReferenceLevelTracker.h"

#include <cmath>
#include <limits>

namespace
{
constexpr int blockLength = ReferenceLevelTracker::blockLength;

void pushFor (ReferenceLevelTracker& tracker, float ms, long long numSamples)
{
    for (long long i = 0; i < numSamples; ++i)
        tracker.push (ms);
}

long long samplesFor (double seconds, double rate)
{
    return std::llround (seconds * rate);
}

double powerDb (double meanSquare)
{
    return 10.0 * std::log10 (meanSquare);
}

// Puts a prepared tracker straight into its tracking state with a settled level and reference,
// as if it had heard a long steady programme of mean square `ms`.
void settleTracking (ReferenceLevelTracker& tracker, float ms)
{
    tracker.started = true;
    tracker.blockCount = tracker.warmupBlocks;
    tracker.level = ms;
    tracker.reference = ms;
}
} // namespace

TEST (ReferenceLevelTracker, WarmupAndFadeLastWholeBlocksAtEveryRate)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        double rate;
        int warmupBlocks, fadeBlocks;
    };

    // 1.5 s and 0.4 s of 16-sample blocks, rounded up; rates below 8 kHz or not finite fall back
    // to 48 kHz.
    const Case cases[] = { { 44100.0, 4135, 1103 }, { 48000.0, 4500, 1200 }, { 96000.0, 9000, 2400 },
                           { 8000.0, 750, 200 },    { 7999.0, 4500, 1200 },  { nan, 4500, 1200 },
                           { inf, 4500, 1200 },     { 0.0, 4500, 1200 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        ReferenceLevelTracker tracker;
        tracker.prepare (c.rate);

        ASSERT_EQ (tracker.warmupBlocks, c.warmupBlocks);
        ASSERT_EQ (tracker.fadeBlocks, c.fadeBlocks);

        // The fade-in rises one step per qualifying block and is complete after fadeBlocks.
        pushFor (tracker, 0.1f, (long long) (c.fadeBlocks / 2) * blockLength);
        EXPECT_FLOAT_EQ (tracker.fadeIn(), (float) (c.fadeBlocks / 2) / (float) c.fadeBlocks);

        pushFor (tracker, 0.1f, (long long) (c.fadeBlocks - c.fadeBlocks / 2) * blockLength - 1);
        EXPECT_LT (tracker.fadeIn(), 1.0f);
        tracker.push (0.1f);
        EXPECT_EQ (tracker.fadeIn(), 1.0f);

        // Warm-up stops counting at warmupBlocks and the fade stays at 1 from then on.
        pushFor (tracker, 0.1f, (long long) (c.warmupBlocks - c.fadeBlocks) * blockLength - 1);
        EXPECT_EQ (tracker.blockCount, c.warmupBlocks - 1);
        pushFor (tracker, 0.1f, 1 + 100 * blockLength);
        EXPECT_EQ (tracker.blockCount, c.warmupBlocks);
        EXPECT_EQ (tracker.fadeIn(), 1.0f);
    }
}

TEST (ReferenceLevelTracker, SilenceNeverStartsItAndNeverStopsIt)
{
    constexpr double rate = 48000.0;
    ReferenceLevelTracker tracker;
    tracker.prepare (rate);

    // Digital silence, then a -80 dB signal whose smoothed level stays below the -70 dB gate.
    for (float ms : { 0.0f, 1.0e-8f })
    {
        SCOPED_TRACE (ms);
        pushFor (tracker, ms, samplesFor (10.0, rate));
        EXPECT_FALSE (tracker.started);
        EXPECT_EQ (tracker.fadeIn(), 0.0f);
        EXPECT_EQ (tracker.reference, 0.0f);
        EXPECT_EQ (tracker.blockCount, 0);
    }

    // The first block that ends with signal starts it.
    pushFor (tracker, 0.5f, blockLength - 1);
    EXPECT_FALSE (tracker.started);
    tracker.push (0.5f);
    EXPECT_TRUE (tracker.started);
    EXPECT_EQ (tracker.blockCount, 1);
    EXPECT_GT (tracker.fadeIn(), 0.0f);

    // Into tracking, then silence. The reference follows the 0.4 s level down for its first
    // 20 dB (under two seconds); from then on a minute of silence leaves everything held.
    pushFor (tracker, 0.5f, samplesFor (3.0, rate));
    pushFor (tracker, 0.0f, samplesFor (3.0, rate));
    ASSERT_LT (tracker.level, 0.01f * tracker.reference);
    const float heldReference = tracker.reference;
    const int heldCount = tracker.blockCount;
    EXPECT_GT (powerDb (heldReference), powerDb (0.5) - 1.0);
    pushFor (tracker, 0.0f, samplesFor (60.0, rate));
    EXPECT_TRUE (tracker.started);
    EXPECT_EQ (tracker.reference, heldReference);
    EXPECT_EQ (tracker.blockCount, heldCount);
    EXPECT_EQ (tracker.fadeIn(), 1.0f);
}

TEST (ReferenceLevelTracker, WarmupReferenceIsThePlainAverageOfBlockMeans)
{
    ReferenceLevelTracker tracker;
    tracker.prepare (48000.0);

    // Half of the warm-up at a mean square of 1, half at 3: a running average lands on 2, where a
    // smoother would still be near 3. Within a block the values alternate, so only the block mean
    // (not the last sample) may count.
    const int half = tracker.warmupBlocks / 2;
    for (int b = 0; b < half; ++b)
        for (int i = 0; i < blockLength; ++i)
            tracker.push (i % 2 == 0 ? 0.5f : 1.5f);

    EXPECT_NEAR (tracker.reference, 1.0f, 1.0e-6f);

    for (int b = half; b < tracker.warmupBlocks; ++b)
        for (int i = 0; i < blockLength; ++i)
            tracker.push (i % 2 == 0 ? 2.0f : 4.0f);

    ASSERT_EQ (tracker.blockCount, tracker.warmupBlocks);
    EXPECT_NEAR (tracker.reference, 2.0f, 1.0e-5f);
}

TEST (ReferenceLevelTracker, TrackingRisesOverThreeSecondsAndFallsOverTwelve)
{
    constexpr double rate = 48000.0;
    constexpr double levelSeconds = 0.4;   // smoothing of the level the reference follows
    constexpr double toleranceDb = 0.02;

    struct Case
    {
        float stepTo;          // new mean square after a settled 1.0
        double trackingSeconds; // the time constant the reference must show
        double seconds;        // when to look
    };

    const Case cases[] = { { 2.0f, 3.0, 3.0 }, { 2.0f, 3.0, 6.0 }, { 0.5f, 12.0, 6.0 }, { 0.5f, 12.0, 12.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "step to " << c.stepTo << " after " << c.seconds << " s");
        ReferenceLevelTracker tracker;
        tracker.prepare (rate);
        settleTracking (tracker, 1.0f);

        pushFor (tracker, c.stepTo, samplesFor (c.seconds, rate));

        // Two one-poles in series (the level, then the reference): the part of the step still
        // missing after t seconds is (T e^(-t/T) - Tl e^(-t/Tl)) / (T - Tl).
        const double t = c.seconds, T = c.trackingSeconds, Tl = levelSeconds;
        const double remaining = (T * std::exp (-t / T) - Tl * std::exp (-t / Tl)) / (T - Tl);
        const double expected = c.stepTo + (1.0 - c.stepTo) * remaining;

        EXPECT_NEAR (powerDb (tracker.reference), powerDb (expected), toleranceDb);
    }
}

TEST (ReferenceLevelTracker, HoldsThroughPassagesMoreThan20dBBelow)
{
    constexpr double rate = 48000.0;

    struct Case
    {
        double belowDb;
        bool held;
    };

    const Case cases[] = { { 23.0, true }, { 40.0, true }, { 17.0, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.belowDb);
        ReferenceLevelTracker tracker;
        tracker.prepare (rate);
        settleTracking (tracker, 1.0f);

        const auto quiet = (float) std::pow (10.0, -c.belowDb / 10.0);

        // While the 0.4 s level falls through the top 20 dB the reference still follows it; the
        // hold starts once the level is more than 20 dB down.
        long long pushed = 0;
        while (tracker.level >= 0.01f * tracker.reference && pushed < samplesFor (10.0, rate))
        {
            tracker.push (quiet);
            ++pushed;
        }

        const float before = tracker.reference;
        pushFor (tracker, quiet, samplesFor (30.0, rate));

        if (c.held)
        {
            EXPECT_LT (tracker.level, 0.01f * tracker.reference);
            EXPECT_EQ (tracker.reference, before);
        }
        else
        {
            // Still following the programme down with its 12 s fall.
            EXPECT_LT (powerDb (tracker.reference), powerDb (before) - 3.0);
        }
    }

    // The held reference moves again as soon as the programme comes back.
    ReferenceLevelTracker tracker;
    tracker.prepare (rate);
    settleTracking (tracker, 1.0f);
    pushFor (tracker, 1.0e-3f, samplesFor (10.0, rate));
    const float held = tracker.reference;
    pushFor (tracker, 1.0e-3f, samplesFor (5.0, rate));
    ASSERT_EQ (tracker.reference, held);
    pushFor (tracker, 4.0f, samplesFor (1.0, rate));
    EXPECT_GT (tracker.reference, held);
}
