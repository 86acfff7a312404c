#include <gtest/gtest.h>

#include "engine/TruePeakDetector.h"
#include "support/Measures.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;

// The detector written out plainly: seven 64-tap Hann-windowed sincs designed from their
// formula, each evaluated as a dot product in tap order, one channel at a time.
struct DirectTruePeak
{
    float taps[7][64] {};
    std::vector<float> left = std::vector<float> (64, 0.0f), right = std::vector<float> (64, 0.0f);
    int step = 1;
    float samplePeak = 0.0f;

    explicit DirectTruePeak (double rate)
    {
        step = rate >= 88200.0 ? 2 : 1;

        for (int p = 0; p < 7; ++p)
        {
            double sum = 0.0;

            for (int k = 0; k < 64; ++k)
            {
                const double t = k - 31 - (p + 1) / 8.0;
                taps[p][k] = (float) ((0.5 + 0.5 * std::cos (pi * t / 32.0)) * std::sin (pi * t) / (pi * t));
                sum += taps[p][k];
            }

            for (auto& tap : taps[p])
                tap /= (float) sum;
        }
    }

    float measure (float l, float r)
    {
        left.erase (left.begin());
        left.push_back (l);
        right.erase (right.begin());
        right.push_back (r);

        samplePeak = std::max ({ std::abs (left[31]), std::abs (left[32]), std::abs (right[31]), std::abs (right[32]) });
        float peak = samplePeak;

        for (int p = step - 1; p < 7; p += step)
        {
            float yl = 0.0f, yr = 0.0f;

            for (int k = 0; k < 64; ++k)
            {
                yl += taps[p][k] * left[(size_t) k];
                yr += taps[p][k] * right[(size_t) k];
            }

            peak = std::max ({ peak, std::abs (yl), std::abs (yr) });
        }

        return peak;
    }
};

// Runs a stereo signal through a freshly prepared detector; returns every result.
std::vector<float> detect (double rate, const std::vector<float>& left, const std::vector<float>& right)
{
    TruePeakDetector d;
    d.prepare (rate);
    std::vector<float> out;

    for (size_t i = 0; i < left.size(); ++i)
        out.push_back (d.measure (left[i], right[i]));

    return out;
}

float largest (const std::vector<float>& v, size_t from = 0)
{
    return *std::max_element (v.begin() + (long) from, v.end());
}

// A sine test signal with 10 ms linear fades at both ends, plus silence to flush the detector.
std::vector<float> fadedSine (double rate, double cyclesPerSample, double amplitude, double phaseDegrees, double seconds)
{
    const int n = (int) std::lround (seconds * rate);
    const int fade = (int) std::lround (0.01 * rate);
    std::vector<float> x ((size_t) n + 64, 0.0f);

    for (int i = 0; i < n; ++i)
    {
        const double ramp = std::min ({ 1.0, (double) i / fade, (double) (n - 1 - i) / fade });
        x[(size_t) i] = (float) (ramp * amplitude * std::sin (2.0 * pi * cyclesPerSample * i + phaseDegrees * pi / 180.0));
    }

    return x;
}
} // namespace

TEST (TruePeakDetector, PhaseStepFollowsTheRate)
{
    struct Case
    {
        double rate;
        int step;
    };

    const Case cases[] = { { 44100.0, 1 }, { 48000.0, 1 }, { 88199.0, 1 }, { 88200.0, 2 }, { 96000.0, 2 },
                           { 192000.0, 2 }, { 0.0, 1 }, { std::numeric_limits<double>::quiet_NaN(), 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate);
        TruePeakDetector d;
        d.prepare (c.rate);
        EXPECT_EQ (d.phaseStep, c.step);
    }
}

TEST (TruePeakDetector, TapsAreUnitySumMirroredWindowedSincs)
{
    TruePeakDetector d;
    d.prepare (48000.0);
    const DirectTruePeak direct (48000.0);

    for (int p = 0; p < 7; ++p)
    {
        SCOPED_TRACE (testing::Message() << "phase " << p);
        double sum = 0.0;

        for (int k = 0; k < 64; ++k)
        {
            sum += d.tap (p, k);
            EXPECT_EQ (d.tap (p, k), direct.taps[p][k]) << "tap " << k;
            // The filter for fraction f is the one for 1 - f reversed.
            EXPECT_FLOAT_EQ (d.tap (p, k), d.tap (6 - p, 63 - k)) << "tap " << k;
        }

        EXPECT_NEAR (sum, 1.0, 1.0e-6);
        // Largest tap next to the interpolated point: tap 31 for fractions up to 1/2, else tap 32.
        const int centre = p < 3 ? 31 : (p > 3 ? 32 : -1);
        if (centre >= 0)
            for (int k = 0; k < 64; ++k)
                if (k != centre)
                    EXPECT_LT (std::abs (d.tap (p, k)), d.tap (p, centre)) << "tap " << k;
    }
}

TEST (TruePeakDetector, MatchesPlainDotProductsOnNoise)
{
    // The vectorised kernel (phases side by side, split accumulators) may only differ from the
    // plain tap-order dot products by float rounding.
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (testing::Message() << "rate " << rate);
        const auto l = signals::whiteNoise (3000, 1.0, 11u);
        const auto r = signals::whiteNoise (3000, 0.3, 12u);

        TruePeakDetector d;
        d.prepare (rate);
        DirectTruePeak direct (rate);

        for (size_t i = 0; i < l.size(); ++i)
        {
            const float expected = direct.measure (l[i], r[i]);
            const float got = d.measure (l[i], r[i]);
            ASSERT_NEAR (got, expected, 2.0e-6f * expected + 1.0e-7f) << "frame " << i;
            ASSERT_EQ (d.lastSamplePeak, direct.samplePeak) << "frame " << i;
        }
    }
}

TEST (TruePeakDetector, ImpulseResponsePositions)
{
    struct Case
    {
        double rate;
        bool onLeft;
        double neighbour; // side-lobe next to the two compared positions
    };

    const Case cases[] = { { 48000.0, true, 0.2129 }, { 48000.0, false, 0.2129 }, { 96000.0, true, 0.2111 },
                           { 96000.0, false, 0.2111 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << (c.onLeft ? ", left" : ", right"));
        std::vector<float> impulse (100, 0.0f), silence (100, 0.0f);
        impulse[0] = 1.0f;

        TruePeakDetector d;
        d.prepare (c.rate);
        std::vector<float> out, samplePeaks;

        for (size_t i = 0; i < impulse.size(); ++i)
        {
            out.push_back (c.onLeft ? d.measure (impulse[i], 0.0f) : d.measure (0.0f, impulse[i]));
            samplePeaks.push_back (d.lastSamplePeak);
        }

        // Exactly the impulse when it sits at one of the two compared positions.
        EXPECT_EQ (out[31], 1.0f);
        EXPECT_EQ (out[32], 1.0f);

        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ (samplePeaks[i], (i == 31 || i == 32) ? 1.0f : 0.0f) << "call " << i;

        // Side-lobes elsewhere, symmetric about the two positions and largest next to them.
        EXPECT_NEAR (out[30], c.neighbour, 0.0005);
        EXPECT_NEAR (out[33], c.neighbour, 0.0005);

        for (int j = 1; j <= 31; ++j)
        {
            EXPECT_NEAR (out[(size_t) (31 - j)], out[(size_t) (32 + j)], 1.0e-6) << "offset " << j;
            EXPECT_LE (out[(size_t) (31 - j)], out[(size_t) (32 - j)]) << "offset " << j;
        }

        // Gone once it has left the 64-frame window.
        EXPECT_GT (out[63], 0.0f);
        for (size_t i = 64; i < out.size(); ++i)
            EXPECT_EQ (out[i], 0.0f) << "call " << i;
    }
}

TEST (TruePeakDetector, ConstantInputRingsThenSettlesToItsLevel)
{
    for (double rate : { 48000.0, 96000.0 })
        for (float a : { 1.0f, -0.5f, 0.001f })
        {
            SCOPED_TRACE (testing::Message() << "rate " << rate << ", level " << a);
            const std::vector<float> x (200, a);
            const auto out = detect (rate, x, x);
            const float level = std::abs (a);

            // Only the filters' side-lobes before the step reaches the compared samples.
            for (size_t i = 0; i <= 30; ++i)
                EXPECT_LT (out[i], 0.14f * level) << "call " << i;

            // The overshoot of the step: about 1.14 a, at the 33rd frame.
            const auto peakAt = std::max_element (out.begin(), out.end()) - out.begin();
            EXPECT_EQ (peakAt, 32);
            EXPECT_NEAR (out[32], 1.14f * level, 0.005f * level);

            // Settled from the 64th frame on, the taps summing to one.
            for (size_t i = 63; i < out.size(); ++i)
                EXPECT_NEAR (out[i], level, 1.0e-6f * level) << "call " << i;
        }
}

TEST (TruePeakDetector, FindsACrestAtEveryEvaluatedFraction)
{
    // A sine of period 8 samples whose crests lie j/8 of a sample after a sample. Below 88.2 kHz
    // every eighth is evaluated, so the crest is found for every j; at and above, only quarters
    // are, and a crest at an odd eighth is seen one eighth away (cos(2 pi / 64): -0.042 dB).
    const double amplitude = 0.5;
    const double missedDb = 20.0 * std::log10 (std::cos (2.0 * pi / 64.0));

    for (double rate : { 48000.0, 96000.0 })
        for (bool onLeft : { true, false })
            for (int j = 0; j < 8; ++j)
            {
                SCOPED_TRACE (testing::Message() << "rate " << rate << ", crest at " << j << "/8"
                                                 << (onLeft ? ", left" : ", right"));
                std::vector<float> x (400), zero (400, 0.0f);
                for (size_t n = 0; n < x.size(); ++n)
                    x[n] = (float) (amplitude * std::cos (2.0 * pi * (n - j / 8.0) / 8.0));

                const auto out = onLeft ? detect (rate, x, zero) : detect (rate, zero, x);
                const double readDb = measures::gainToDb (largest (out, 64) / amplitude);
                const bool evaluated = rate < 88200.0 || j % 2 == 0;

                if (evaluated)
                    EXPECT_NEAR (readDb, 0.0, 0.002);
                else
                    EXPECT_NEAR (readDb, missedDb, 0.002);
            }
}

// EBU Tech 3341 true-peak test signals, synthesised: (cycles per sample, amplitude, phase).
struct TruePeakCase
{
    const char* name;
    double cyclesPerSample, amplitude, phaseDegrees, expectedDbtp;
};

class TruePeakDetectorEbu : public testing::TestWithParam<double>
{
};

TEST_P (TruePeakDetectorEbu, ReadsTheTestSignalsWithinTolerance)
{
    const double rate = GetParam();
    const TruePeakCase cases[] = {
        { "case 15: fs/4, 0.50, 0 deg", 0.25, 0.50, 0.0, -6.0 },
        { "case 16: fs/4, 0.50, 45 deg", 0.25, 0.50, 45.0, -6.0 },
        { "case 17: fs/6, 0.50, 60 deg", 1.0 / 6.0, 0.50, 60.0, -6.0 },
        { "case 18: fs/8, 0.50, 67.5 deg", 0.125, 0.50, 67.5, -6.0 },
        { "case 19: fs/4, 1.41, 45 deg", 0.25, 1.41, 45.0, 3.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto x = fadedSine (rate, c.cyclesPerSample, c.amplitude, c.phaseDegrees, 1.0);
        const double dbtp = measures::gainToDb (largest (detect (rate, x, x)));

        // Tolerance of the test document: +0.2 / -0.4 dB.
        EXPECT_LE (dbtp, c.expectedDbtp + 0.2);
        EXPECT_GE (dbtp, c.expectedDbtp - 0.4);
        // And the detector is far closer than that to the true amplitude.
        EXPECT_NEAR (dbtp, measures::gainToDb (c.amplitude), 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, TruePeakDetectorEbu, testing::Values (44100.0, 48000.0, 88200.0, 96000.0));

TEST (TruePeakDetector, QuarterRateSineAt45DegreesReadsItsAmplitude)
{
    // Every sample of this sine has magnitude 0.7071 of the amplitude; a crest lies exactly
    // half-way between every other pair of samples, so every other result must read it.
    const double amplitude = 0.8;
    TruePeakDetector d;
    d.prepare (48000.0);

    for (int n = 0; n < 400; ++n)
    {
        const auto x = (float) (amplitude * std::sin (0.5 * pi * n + 0.25 * pi));
        const float result = d.measure (x, x);

        if (n >= 64)
        {
            EXPECT_NEAR (d.lastSamplePeak, amplitude * std::sqrt (0.5), 1.0e-6) << "frame " << n;

            if (n % 2 == 0)
                EXPECT_NEAR (result, amplitude, 1.0e-4 * amplitude) << "frame " << n;
            else
                EXPECT_LT (result, 0.75 * amplitude) << "frame " << n;
        }
    }
}

TEST (TruePeakDetector, ResetClearsHistoryAndKeepsTheDesign)
{
    const auto a = signals::whiteNoise (500, 1.0, 21u);
    const auto b = signals::whiteNoise (500, 0.5, 22u);

    TruePeakDetector used;
    used.prepare (96000.0);
    for (size_t i = 0; i < a.size(); ++i)
        used.measure (a[i], b[i]);

    used.reset();
    EXPECT_EQ (used.writeIndex, 0);
    EXPECT_EQ (used.lastSamplePeak, 0.0f);
    EXPECT_EQ (used.phaseStep, 2);
    EXPECT_TRUE (std::all_of (std::begin (used.historyLeft), std::end (used.historyLeft), [] (float v) { return v == 0.0f; }));
    EXPECT_TRUE (std::all_of (std::begin (used.historyRight), std::end (used.historyRight), [] (float v) { return v == 0.0f; }));

    // Silence reads silence straight away: nothing of the earlier signal is left.
    EXPECT_EQ (used.measure (0.0f, 0.0f), 0.0f);
    used.reset();

    TruePeakDetector fresh;
    fresh.prepare (96000.0);

    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (used.measure (b[i], a[i]), fresh.measure (b[i], a[i])) << "frame " << i;
}

TEST (TruePeakDetector, BeforePrepareOnlyTheDelayedSamplesCount)
{
    TruePeakDetector d; // zero taps until prepared
    const auto x = signals::whiteNoise (200, 1.0, 5u);

    for (size_t i = 0; i < x.size(); ++i)
    {
        const float result = d.measure (x[i], -0.5f * x[i]);
        const float expected = i >= 32 ? std::max (std::abs (x[i - 31]), std::abs (x[i - 32])) : (i == 31 ? std::abs (x[0]) : 0.0f);
        ASSERT_EQ (result, expected) << "frame " << i;
    }
}
