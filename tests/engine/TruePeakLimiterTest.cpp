#include <gtest/gtest.h>

#include "engine/FilterPrimitives.h"
#include "engine/TruePeakLimiter.h"
#include "support/BlockProcessing.h"
#include "support/Measures.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace
{
struct LimiterSettings
{
    float ceilingDb = -1.0f;
    bool truePeak = true;
    float enable = 1.0f;
};

void prepareLimiter (TruePeakLimiter& limiter, double rate, const LimiterSettings& s)
{
    limiter.ceilingDb = s.ceilingDb;
    limiter.truePeakMode = s.truePeak;
    limiter.enableTarget = s.enable;
    limiter.prepare (rate);
}

signals::Stereo runLimiter (TruePeakLimiter& limiter, const signals::Stereo& input, int blockSize = 512)
{
    return blocks::process (input, blockSize, [&] (juce::AudioBuffer<float>& b) { limiter.process (b); });
}

float samplePeakThreshold (float ceilingDb) { return juce::Decibels::decibelsToGain (ceilingDb - 0.01f); }
float truePeakThreshold (float ceilingDb) { return juce::Decibels::decibelsToGain (ceilingDb - 0.15f); }

double stereoPeak (const signals::Stereo& s, int from = 0)
{
    return std::max (measures::peak (s.left.data() + from, s.size() - from),
                     measures::peak (s.right.data() + from, s.size() - from));
}

// Gain of the guard filter at one frequency, measured on a steady sine.
double guardGainDb (double rate, double frequency)
{
    TruePeakLimiter limiter;
    prepareLimiter (limiter, rate, {});
    const int n = (int) (0.25 * rate);
    auto signal = signals::stereoSine (frequency, rate, n, 0.5);
    juce::AudioBuffer<float> buffer (2, n);
    buffer.copyFrom (0, 0, signal.left.data(), n);
    buffer.copyFrom (1, 0, signal.right.data(), n);
    limiter.applyGuardFilter (buffer, n);
    const int skip = n / 2;
    return measures::gainToDb (
        measures::component (buffer.getReadPointer (0) + skip, n - skip, frequency, rate).amplitude / 0.5);
}
} // namespace

TEST (TruePeakLimiter, LookAheadAndRingsFollowTheSampleRate)
{
    const struct
    {
        double rate;
        int lookAhead, ringLength;
    } cases[] = {
        { 44100.0, 177, 256 }, { 48000.0, 188, 256 },  { 88200.0, 309, 512 },
        { 96000.0, 332, 512 }, { 176400.0, 574, 1024 }, { 192000.0, 620, 1024 },
        // No filter can be designed for these; they are taken as 48 kHz rather than crash.
        { std::numeric_limits<double>::quiet_NaN(), 188, 256 }, { 0.0, 188, 256 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        TruePeakLimiter limiter;
        prepareLimiter (limiter, c.rate, {});
        EXPECT_EQ (limiter.lookAhead, c.lookAhead);
        EXPECT_EQ (limiter.ringMask, c.ringLength - 1);

        for (const auto* ring : { &limiter.inputRing[0], &limiter.inputRing[1], &limiter.detectRing[0], &limiter.detectRing[1] })
            EXPECT_EQ ((int) ring->size(), c.ringLength);

        EXPECT_EQ ((int) limiter.peakValues.size(), c.ringLength);
        EXPECT_EQ ((int) limiter.peakTimes.size(), c.ringLength);
        EXPECT_GE (limiter.guardSectionCount, 1);
        EXPECT_EQ ((int) limiter.guardSections.size(), limiter.guardSectionCount);
        EXPECT_EQ ((int) limiter.guardState.size(), 8 * limiter.guardSectionCount);
    }
}

// Elliptic guard low-pass: 0.05 dB of ripple (above or below 0 dB, by the parity of the design's
// order) up to 20 kHz at every rate (up to 0.4475 fs at 44.1 kHz, where 20 kHz lies too close to
// the Nyquist frequency), and at least 60 dB down from 22 kHz (or 0.4675 fs). Above 96 kHz the
// 2 kHz transition is a small fraction of the rate and the design needs more sections than at
// 48 kHz; every one of them must be kept, or the response falls apart.
TEST (TruePeakLimiter, GuardFilterPassesTheAudioBandAndStopsAboveIt)
{
    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        const double stopEdge = std::min (0.4675 * rate, 22000.0);
        const double passEdge = rate < 46000.0 ? 0.4475 * rate : 20000.0;

        for (double f : { 100.0, 1000.0, 10000.0, 16000.0, 0.97 * passEdge, passEdge })
            EXPECT_NEAR (guardGainDb (rate, f), 0.0, 0.055) << f << " Hz at " << rate << " Hz";

        for (double f : { 1.01 * stopEdge, 0.5 * (stopEdge + 0.5 * rate) })
            EXPECT_LT (guardGainDb (rate, f), -59.5) << f << " Hz at " << rate << " Hz";
    }
}

// The delta path runs its own copy of the guard filter. It rewrites the samples only in
// true-peak mode, whatever the enable (which the delta path applies after the look-ahead delay,
// as the limiter does); in sample-peak mode its states still advance, so that after a later
// switch to true-peak mode (and its 5 ms crossfade) it continues exactly as if it had been
// filtering all along.
TEST (TruePeakLimiter, DeltaGuardFilterWritesOnlyWhenInUseButAlwaysAdvances)
{
    const double rate = 48000.0;
    const int n = 4800;
    const auto noise = signals::stereoPinkNoise (2 * n, 0.3, 9);

    auto toBuffer = [&] (int start) {
        juce::AudioBuffer<float> b (2, n);
        b.copyFrom (0, 0, noise.left.data() + start, n);
        b.copyFrom (1, 0, noise.right.data() + start, n);
        return b;
    };

    TruePeakLimiter always;
    prepareLimiter (always, rate, { -1.0f, true, 1.0f });
    auto firstFiltered = toBuffer (0);
    always.applyGuardFilter (firstFiltered, n);
    auto secondFiltered = toBuffer (n);
    always.applyGuardFilter (secondFiltered, n);
    EXPECT_GT (measures::maxAbsDifference (firstFiltered.getReadPointer (0), noise.left.data(), n), 1.0e-3);

    TruePeakLimiter preMaster;
    prepareLimiter (preMaster, rate, { -1.0f, true, 0.0f });
    auto preMasterFiltered = toBuffer (0);
    preMaster.applyGuardFilter (preMasterFiltered, n);
    EXPECT_EQ (measures::maxAbsDifference (preMasterFiltered.getReadPointer (0), firstFiltered.getReadPointer (0), n), 0.0);

    const struct
    {
        const char* name;
        bool truePeak;
        float enable;
    } idle[] = { { "sample-peak mode", false, 1.0f }, { "sample-peak mode, pre-master", false, 0.0f } };

    for (const auto& c : idle)
    {
        SCOPED_TRACE (c.name);
        TruePeakLimiter limiter;
        prepareLimiter (limiter, rate, { -1.0f, c.truePeak, c.enable });

        auto first = toBuffer (0);
        limiter.applyGuardFilter (first, n);
        EXPECT_EQ (measures::maxAbsDifference (first.getReadPointer (0), noise.left.data(), n), 0.0);
        EXPECT_EQ (measures::maxAbsDifference (first.getReadPointer (1), noise.right.data(), n), 0.0);

        // The filtered signal fades in over 5 ms; from then on it is exactly what a filter that
        // had run all along gives.
        limiter.truePeakMode = true;
        limiter.enableTarget = 1.0f;
        auto second = toBuffer (n);
        limiter.applyGuardFilter (second, n);
        const int fade = (int) (0.005 * rate);
        EXPECT_EQ (measures::maxAbsDifference (second.getReadPointer (0) + fade, secondFiltered.getReadPointer (0) + fade, n - fade), 0.0);
        EXPECT_EQ (measures::maxAbsDifference (second.getReadPointer (1) + fade, secondFiltered.getReadPointer (1) + fade, n - fade), 0.0);
        EXPECT_GT (measures::maxAbsDifference (second.getReadPointer (0), secondFiltered.getReadPointer (0), fade), 0.0);
    }

    // Only the first numSamples samples are touched; a mono buffer is left alone.
    TruePeakLimiter limiter;
    prepareLimiter (limiter, rate, {});
    auto partial = toBuffer (0);
    limiter.applyGuardFilter (partial, 100);
    EXPECT_EQ (measures::maxAbsDifference (partial.getReadPointer (0), firstFiltered.getReadPointer (0), 100), 0.0);
    EXPECT_EQ (measures::maxAbsDifference (partial.getReadPointer (0) + 100, noise.left.data() + 100, n - 100), 0.0);

    juce::AudioBuffer<float> mono (1, n);
    mono.copyFrom (0, 0, noise.left.data(), n);
    limiter.applyGuardFilter (mono, n);
    EXPECT_EQ (measures::maxAbsDifference (mono.getReadPointer (0), noise.left.data(), n), 0.0);
}

// Faded out, the limiter is a pure delay of lookAhead samples in both modes: no guard filter, no
// gain, no readout, however loud the input.
TEST (TruePeakLimiter, FadedOutItIsThePlainDelayedInput)
{
    for (double rate : { 44100.0, 96000.0 })
        for (bool truePeak : { true, false })
        {
            SCOPED_TRACE (testing::Message() << rate << (truePeak ? " true-peak" : " sample-peak"));
            TruePeakLimiter limiter;
            prepareLimiter (limiter, rate, { -3.0f, truePeak, 0.0f });

            const auto input = signals::stereoPinkNoise ((int) (0.2 * rate), signals::dbToGain (-3.0), 17);
            const auto output = runLimiter (limiter, input, 480);
            const int delay = limiter.lookAhead;

            for (int i = 0; i < delay; ++i)
                ASSERT_EQ (output.left[(size_t) i], 0.0f);

            EXPECT_EQ (measures::maxAbsDifference (output.left.data() + delay, input.left.data(), input.size() - delay), 0.0);
            EXPECT_EQ (measures::maxAbsDifference (output.right.data() + delay, input.right.data(), input.size() - delay), 0.0);
            EXPECT_EQ (limiter.reductionDb, 0.0f);
        }
}

// A full-scale click (100 us wide) on a quiet tone: its detected peak enters the window some 150
// samples before the click leaves the delay, so the 0.5 ms attack has brought the main gain down
// in time; the instant safety stage is not what holds it.
TEST (TruePeakLimiter, ClickArrivesAlreadyReduced)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (bool truePeak : { true, false })
        {
            SCOPED_TRACE (testing::Message() << rate << (truePeak ? " true-peak" : " sample-peak"));
            const float ceilingDb = -1.0f;
            TruePeakLimiter limiter;
            prepareLimiter (limiter, rate, { ceilingDb, truePeak, 1.0f });

            const int clickAt = (int) (0.1 * rate);
            const int clickLength = (int) std::lround (0.0001 * rate);
            auto input = signals::stereoSine (1000.0, rate, clickAt + 2 * limiter.lookAhead, 0.05);
            for (int i = 0; i < clickLength; ++i)
                input.left[(size_t) (clickAt + i)] = 1.0f;

            const auto output = runLimiter (limiter, input, 64);
            const float threshold = truePeak ? truePeakThreshold (ceilingDb) * limiter.hfFactor : samplePeakThreshold (ceilingDb);

            // Replay up to the first click sample's exit, reading the gains as it leaves.
            TruePeakLimiter replay;
            prepareLimiter (replay, rate, { ceilingDb, truePeak, 1.0f });
            juce::AudioBuffer<float> head (2, clickAt + limiter.lookAhead);
            head.copyFrom (0, 0, input.left.data(), head.getNumSamples());
            head.copyFrom (1, 0, input.right.data(), head.getNumSamples());
            replay.process (head);
            const float windowMax = replay.peakValues[(size_t) replay.queueHead];
            ASSERT_GT (measures::gainToDb (windowMax), measures::gainToDb (threshold) + 0.5); // the click needs limiting

            juce::AudioBuffer<float> exit (2, 1);
            exit.setSample (0, 0, input.left[(size_t) head.getNumSamples()]);
            exit.setSample (1, 0, input.right[(size_t) head.getNumSamples()]);
            replay.process (exit);

            // The main gain alone holds the whole click (within 0.05 dB of its target).
            EXPECT_LT (measures::gainToDb (replay.fastGain), measures::gainToDb (threshold / windowMax) + 0.05);

            const int from = clickAt + limiter.lookAhead - 4 * clickLength;
            const double clickOut = stereoPeak (output, from);
            EXPECT_LE (clickOut, threshold * (truePeak ? 1.0059f : 1.0f));
            EXPECT_GT (measures::gainToDb (clickOut), measures::gainToDb (threshold) - 1.0);

            // The gain went down before the click: the tone just ahead of it is already ducked.
            const double toneAhead = measures::peak (output.left.data() + clickAt + limiter.lookAhead - 48, 24);
            EXPECT_LT (measures::gainToDb (toneAhead), measures::gainToDb (0.05) - 0.5);
        }
}

// After a long loud passage, the fast gain first recovers with its 60 ms release up to the floor
// 0.75 + 0.25 x slow gain, then rides that floor up while the slow gain recovers over 260 ms.
TEST (TruePeakLimiter, ReleaseRecoversToTheFloorThenWithTheSlowGain)
{
    const double rate = 48000.0;
    TruePeakLimiter limiter;
    prepareLimiter (limiter, rate, { -6.0f, false, 1.0f });

    auto loud = signals::stereoSine (1000.0, rate, 48000, 1.0); // 1 s, about 6 dB of reduction
    runLimiter (limiter, loud);
    EXPECT_NEAR (measures::gainToDb (limiter.fastGain), -6.01, 0.05);
    EXPECT_NEAR (limiter.slowGain, limiter.fastGain, 0.01);

    juce::AudioBuffer<float> silence (2, 1);
    float fastAt150ms = 0.0f, slowAt150ms = 0.0f;

    for (int i = 1; i <= 96000; ++i)
    {
        silence.clear();
        limiter.process (silence);
        ASSERT_LE (limiter.fastGain, 0.75f + 0.25f * limiter.slowGain + 1.0e-6f) << i;

        if (i == 7200)
        {
            fastAt150ms = limiter.fastGain;
            slowAt150ms = limiter.slowGain;
        }
    }

    // From the moment the loud peaks have left the window (detector delay 32 + window
    // lookAhead + 13 samples after the input falls silent), the fast gain chases the moving floor
    // 1 - 0.125 exp(-t / 260 ms) with its 60 ms release: f(t) = 1 - 0.1625 exp(-t / 260 ms)
    // - 0.3375 exp(-t / 60 ms). At 150 ms a plain 60 ms release would already be at 0.96.
    const double t = (7200.0 - (32 + limiter.lookAhead + 13)) / 48.0;
    EXPECT_NEAR (fastAt150ms, 1.0 - 0.1625 * std::exp (-t / 260.0) - 0.3375 * std::exp (-t / 60.0), 0.005);
    EXPECT_NEAR (slowAt150ms, 1.0 - 0.5 * std::exp (-t / 260.0), 0.005);
    EXPECT_LT (fastAt150ms, 0.9f);
    EXPECT_GT (limiter.fastGain, 0.999f);
    EXPECT_GT (limiter.slowGain, 0.999f);
}

// Once a loud passage has gone, the gains and the readout come to rest at exactly 1 and 0 dB at
// every rate, in both modes: a release that single precision stalls a hair short of 1 would
// leave the limiter reading as active for good (-0.003 dB at 192 kHz). It lands without a step:
// read sample by sample, the applied gain (the smaller of the main and the safety gain) rises
// onto 1 by no more than the largest of its ordinary release steps over the 10 ms before, where
// a jump from the stall would be 8e-5 at 44.1 kHz and 7e-4 at 384 kHz. The enable's 30 ms fade
// likewise reaches exactly 0 and 1, so that a faded-out limiter is the plain delay again.
TEST (TruePeakLimiter, GainsAndFadesComeToRestExactly)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
        for (bool truePeak : { true, false })
        {
            SCOPED_TRACE (testing::Message() << rate << (truePeak ? " Hz, true peak" : " Hz, sample peak"));
            TruePeakLimiter limiter;
            prepareLimiter (limiter, rate, { -6.0f, truePeak, 1.0f });

            runLimiter (limiter, signals::stereoSine (1000.0, rate, (int) (0.5 * rate), 1.0));
            ASSERT_LT (limiter.reductionDb, -5.0f);

            // The 260 ms release 11 times over.
            const auto quiet = signals::stereoSine (1000.0, rate, (int) (3.0 * rate), 0.1);
            std::vector<float> applied;
            applied.reserve ((size_t) quiet.size());
            juce::AudioBuffer<float> one (2, 1);

            for (int i = 0; i < quiet.size(); ++i)
            {
                one.setSample (0, 0, quiet.left[(size_t) i]);
                one.setSample (1, 0, quiet.right[(size_t) i]);
                limiter.process (one);
                applied.push_back (std::min (limiter.fastGain, limiter.safetyGain));
            }

            EXPECT_EQ (limiter.fastGain, 1.0f);
            EXPECT_EQ (limiter.slowGain, 1.0f);
            EXPECT_EQ (limiter.safetyGain, 1.0f);
            EXPECT_EQ (limiter.reductionDb, 0.0f);

            const long landing = std::find (applied.begin(), applied.end(), 1.0f) - applied.begin();
            ASSERT_GT (landing, 0);
            ASSERT_LT (landing, (long) applied.size());
            double ordinary = 0.0;
            for (long i = std::max (1L, landing - (long) (0.01 * rate)); i < landing; ++i)
                ordinary = std::max (ordinary, (double) applied[(size_t) i] - applied[(size_t) i - 1]);

            EXPECT_GT (ordinary, 0.0) << "no release step before the landing";
            EXPECT_LE (1.0 - applied[(size_t) landing - 1], ordinary) << "the last move onto 1";
            EXPECT_TRUE (std::all_of (applied.begin() + landing, applied.end(), [] (float g) { return g == 1.0f; }));

            for (float target : { 0.0f, 1.0f })
            {
                limiter.enableTarget = target;
                runLimiter (limiter, signals::stereoSine (1000.0, rate, (int) (1.0 * rate), 0.1));
                EXPECT_EQ (limiter.enable, target) << "1 s after the enable went to " << target;
            }
        }
}

// In sample-peak mode the safety stage acts on the very sample that goes out: nothing passes the
// threshold, even for a sudden full-scale burst after silence or steady overload.
TEST (TruePeakLimiter, SamplePeakModeNeverPassesTheThreshold)
{
    const double rate = 48000.0;
    const int n = 24000;
    signals::Stereo burst;
    burst.resize (n);
    const auto noise = signals::whiteNoise (n, 4.0, 3);
    for (int i = n / 2; i < n; ++i)
    {
        burst.left[(size_t) i] = noise[(size_t) i];
        burst.right[(size_t) i] = -noise[(size_t) (n - 1 - i + n / 2)];
    }

    const struct
    {
        const char* name;
        signals::Stereo signal;
    } signalsToTry[] = {
        { "burst after silence", burst },
        { "square-ish overload", signals::stereoSine (50.0, rate, n, 8.0) },
    };

    for (float ceilingDb : { 0.0f, -0.3f, -6.0f })
        for (const auto& s : signalsToTry)
        {
            SCOPED_TRACE (testing::Message() << s.name << ", ceiling " << ceilingDb);
            TruePeakLimiter limiter;
            prepareLimiter (limiter, rate, { ceilingDb, false, 1.0f });
            const auto output = runLimiter (limiter, s.signal, 256);
            const float threshold = samplePeakThreshold (ceilingDb);
            // The gain T / m times the sample m, each rounded to single precision, may land one
            // step above T (at most 1e-6 dB), never further.
            EXPECT_LE (stereoPeak (output), std::nextafter (threshold, 2.0f)) << measures::gainToDb (stereoPeak (output) / threshold);
            EXPECT_GT (stereoPeak (output), threshold * 0.9);
        }
}

// In true-peak mode the threshold drops by up to 0.6 dB as the share of energy above a 6 kHz
// one-pole split rises from 0.45 to 0.8. For a steady tone that share is |1 - H(f)|^2 of the
// one-pole low-pass H, so the drop is known in advance; sample-peak mode ignores it. (The gentle
// one-pole split caps the share at 0.36 at 44.1 kHz and 0.39 at 48 kHz, so there the factor
// never leaves 1; it acts at the higher rates.)
TEST (TruePeakLimiter, BrightMaterialLowersTheTruePeakThreshold)
{
    const float ceilingDb = -1.0f;

    auto expectedFactor = [] (double rate, double frequency) {
        const double pole = std::exp (-2.0 * juce::MathConstants<double>::pi * 6000.0 / rate);
        const std::complex<double> z1 = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency / rate);
        const double share = std::norm (pole * (1.0 - z1) / (1.0 - pole * z1));
        return std::pow (10.0, -0.6 * smoothStep ((share - 0.45) / 0.35) / 20.0);
    };

    const struct
    {
        double rate, frequency;
        bool truePeak;
    } cases[] = {
        { 48000.0, 2000.0, true },  { 48000.0, 19000.0, true }, { 96000.0, 4000.0, true },
        { 96000.0, 19000.0, true }, { 192000.0, 17000.0, true }, { 96000.0, 19000.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.frequency << " Hz tone" << (c.truePeak ? "" : ", sample peak"));
        TruePeakLimiter limiter;
        prepareLimiter (limiter, c.rate, { ceilingDb, c.truePeak, 1.0f });
        const int n = (int) (0.5 * c.rate);
        const auto output = runLimiter (limiter, signals::stereoSine (c.frequency, c.rate, n, 2.0));

        const double factor = expectedFactor (c.rate, c.frequency);
        EXPECT_NEAR (measures::gainToDb (limiter.hfFactor), measures::gainToDb (factor), 0.01);

        // A tone's amplitude is its true peak; its samples may fall short of it.
        if (c.truePeak)
        {
            const double amplitude = measures::component (output.left.data() + n / 2, n / 2, c.frequency, c.rate).amplitude;
            EXPECT_NEAR (measures::gainToDb (amplitude), measures::gainToDb (truePeakThreshold (ceilingDb) * factor), 0.05);
        }
        else
        {
            EXPECT_NEAR (measures::gainToDb (stereoPeak (output, n / 2)), measures::gainToDb (samplePeakThreshold (ceilingDb)), 0.02);
        }
    }

    // At 44.1 and 48 kHz no steady tone in the guard's pass band, however bright and however
    // hard it drives the limiter, lowers the threshold at all.
    for (double rate : { 44100.0, 48000.0 })
        for (double f = 6000.0; f <= 19500.0; f += 1500.0)
        {
            TruePeakLimiter limiter;
            prepareLimiter (limiter, rate, { ceilingDb, true, 1.0f });
            runLimiter (limiter, signals::stereoSine (f, rate, (int) (0.1 * rate), 2.0));
            ASSERT_LT (limiter.reductionDb, -5.0f);
            EXPECT_EQ (limiter.hfFactor, 1.0f) << f << " Hz at " << rate << " Hz";
        }
}

TEST (TruePeakLimiter, ReductionReadoutIsTheDeepestGainOfTheBlock)
{
    const double rate = 48000.0;
    TruePeakLimiter limiter;
    prepareLimiter (limiter, rate, { -6.0f, false, 1.0f });

    runLimiter (limiter, signals::stereoSine (1000.0, rate, 24000, 0.25)); // -12 dBFS: under the ceiling
    EXPECT_EQ (limiter.reductionDb, 0.0f);

    runLimiter (limiter, signals::stereoSine (1000.0, rate, 24000, 1.0));
    EXPECT_NEAR (limiter.reductionDb, -6.01f, 0.02f);

    // A fade to Pre-master scales the readout down with the enable.
    limiter.enableTarget = 0.0f;
    runLimiter (limiter, signals::stereoSine (1000.0, rate, 2400, 1.0)); // the last block starts at 2048
    EXPECT_NEAR (limiter.reductionDb, measures::gainToDb (1.0 - 0.5 * std::exp (-2048.0 / 48.0 / 30.0)), 0.05);
    runLimiter (limiter, signals::stereoSine (1000.0, rate, 48000, 1.0));
    EXPECT_EQ (limiter.reductionDb, 0.0f);
}

TEST (TruePeakLimiter, ResetClearsTheHistoryAndKeepsTheDesign)
{
    const double rate = 44100.0;
    const auto input = signals::stereoPinkNoise (8820, signals::dbToGain (-6.0), 31);

    TruePeakLimiter limiter;
    prepareLimiter (limiter, rate, { -1.0f, true, 1.0f });
    const auto first = runLimiter (limiter, input);
    ASSERT_LT (limiter.reductionDb, -1.0f);

    limiter.reset();
    EXPECT_EQ (limiter.reductionDb, 0.0f);
    EXPECT_EQ (limiter.fastGain, 1.0f);
    const auto second = runLimiter (limiter, input);

    EXPECT_EQ (measures::maxAbsDifference (first.left.data(), second.left.data(), input.size()), 0.0);
    EXPECT_EQ (measures::maxAbsDifference (first.right.data(), second.right.data(), input.size()), 0.0);
}

TEST (TruePeakLimiter, IgnoresBuffersItCannotProcess)
{
    const struct
    {
        const char* name;
        bool prepared;
        int channels;
    } cases[] = { { "not prepared", false, 2 }, { "mono", true, 1 }, { "three channels", true, 3 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TruePeakLimiter limiter;
        if (c.prepared)
            prepareLimiter (limiter, 48000.0, {});
        limiter.reductionDb = -5.0f;

        juce::AudioBuffer<float> buffer (c.channels, 128), original;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < 128; ++i)
                buffer.setSample (ch, i, 3.0f * std::sin (0.2f * (float) i));
        original.makeCopyOf (buffer);

        limiter.process (buffer);

        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (measures::maxAbsDifference (buffer.getReadPointer (ch), original.getReadPointer (ch), 128), 0.0);
        EXPECT_EQ (limiter.reductionDb, -5.0f);
    }
}

// Switching between true-peak and sample-peak mode crossfades between the guard-filtered and
// the unfiltered signal over a few milliseconds. A steady sine obeys y[n] = 2 cos(w) y[n-1] -
// y[n-2] exactly, so the residual of that recursion shows any step; a hard switch between two
// versions of the sine with different phases leaves a residual as large as the step. Once the
// fade is over the output is bit for bit that of a limiter that was in the new mode all along,
// and the delta path's copy of the guard fades the same way.
TEST (TruePeakLimiter, CeilingModeChangeCrossfadesWithoutAStep)
{
    constexpr double frequency = 5000.0;
    constexpr double amplitude = 0.5; // -6 dBFS: under the ceiling, no gain reduction

    auto residualPeak = [] (const std::vector<float>& y, int from, int to, double rate) {
        const double c = 2.0 * std::cos (2.0 * juce::MathConstants<double>::pi * frequency / rate);
        double worst = 0.0;
        for (int n = std::max (from, 2); n < to; ++n)
            worst = std::max (worst, std::abs ((double) y[(size_t) n] - c * y[(size_t) n - 1] + y[(size_t) n - 2]));
        return worst;
    };

    for (double rate : { 48000.0, 96000.0 })
        for (bool fromTruePeak : { true, false })
        {
            SCOPED_TRACE (testing::Message() << rate << (fromTruePeak ? " Hz, true peak to sample peak" : " Hz, sample peak to true peak"));
            const int n = (int) (0.2 * rate);
            const int switchAt = n / 2;
            const int settled = switchAt + (int) (0.01 * rate); // 10 ms after the switch
            const auto input = signals::stereoSine (frequency, rate, n, amplitude);

            TruePeakLimiter switched, steady;
            prepareLimiter (switched, rate, { -1.0f, fromTruePeak, 1.0f });
            prepareLimiter (steady, rate, { -1.0f, ! fromTruePeak, 1.0f });

            signals::Stereo output, steadyOutput, delta;
            for (auto* s : { &output, &steadyOutput, &delta })
                s->resize (n);

            for (int start = 0; start < n; start += 64)
            {
                if (start == switchAt)
                    switched.truePeakMode = ! fromTruePeak;

                juce::AudioBuffer<float> a (2, 64), b (2, 64), d (2, 64);
                for (auto* buffer : { &a, &b, &d })
                {
                    buffer->copyFrom (0, 0, input.left.data() + start, 64);
                    buffer->copyFrom (1, 0, input.right.data() + start, 64);
                }

                switched.applyGuardFilter (d, 64);
                switched.process (a);
                steady.process (b);
                std::copy (a.getReadPointer (0), a.getReadPointer (0) + 64, output.left.begin() + start);
                std::copy (b.getReadPointer (0), b.getReadPointer (0) + 64, steadyOutput.left.begin() + start);
                std::copy (d.getReadPointer (0), d.getReadPointer (0) + 64, delta.left.begin() + start);
            }

            ASSERT_EQ (switched.reductionDb, 0.0f);

            // Far from the switch the residual is rounding noise; across it, no step.
            const int la = switched.lookAhead;
            EXPECT_LT (residualPeak (output.left, switchAt / 2, switchAt + la, rate), 1.0e-5);
            EXPECT_LT (residualPeak (output.left, switchAt + la, n, rate), 0.01);
            EXPECT_LT (residualPeak (delta.left, switchAt - 64, n, rate), 0.01);

            const int from = settled + la;
            EXPECT_TRUE (std::equal (output.left.begin() + from, output.left.end(), steadyOutput.left.begin() + from))
                << "not yet the steady output of the new mode 10 ms after the switch";
        }
}

// Samples on their way keep the rule they came in under. A loud sine limited in steady state, at
// one sample every 1/44 of a period so that its samples reach the threshold at every peak; the
// mode changes at a block start. Until the first reading of the new rule reaches the sliding
// window (the detector's delay after the switch, less one frame), the samples that leave came in
// before the switch: they leave as a limiter that never switched lets them out, with the same
// gain, the same safety stage and the same form, to within rounding. A safety stage of the other
// rule would pull a sample-peak limited sine down to the true-peak threshold, 0.14 dB lower, or
// let a true-peak limited one up.
TEST (TruePeakLimiter, SamplesOnTheirWayKeepTheirRule)
{
    constexpr float ceilingDb = -1.0f;
    constexpr int block = 64;

    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (bool fromTruePeak : { true, false })
        {
            SCOPED_TRACE (testing::Message() << rate << (fromTruePeak ? " Hz, into sample peak" : " Hz, into true peak"));
            TruePeakLimiter switched, steady;
            prepareLimiter (switched, rate, { ceilingDb, fromTruePeak, 1.0f });
            prepareLimiter (steady, rate, { ceilingDb, fromTruePeak, 1.0f });

            const int switchAt = (int) (0.3 * rate) / block * block;
            const int n = switchAt + 4 * block;
            const auto input = signals::stereoSine (rate / 44.0, rate, n, signals::dbToGain (3.0));
            const auto output = blocks::process (input, block, [&] (juce::AudioBuffer<float>& b) {
                if (switched.sampleCounter == switchAt)
                    switched.truePeakMode = ! fromTruePeak;
                switched.process (b);
            });
            const auto reference = runLimiter (steady, input, block);
            ASSERT_LT (steady.reductionDb, -3.0f);

            // Output sample j left at j and came in lookAhead samples earlier.
            const int from = switchAt;
            const int to = switchAt + TruePeakDetector::readingDelay - 1;
            double worstDb = 0.0;
            for (int j = from; j < to; ++j)
                worstDb = std::max (worstDb, std::abs (measures::gainToDb (std::abs (output.left[(size_t) j])
                                                                          / std::abs (reference.left[(size_t) j]))));

            EXPECT_LT (worstDb, 0.001) << "the samples already on their way changed";
            EXPECT_GT (stereoPeak (reference, from), samplePeakThreshold (ceilingDb) * (fromTruePeak ? 0.98 : 0.999));
        }
}
