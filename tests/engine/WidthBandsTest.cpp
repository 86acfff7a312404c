#include <gtest/gtest.h>

#include "engine/ToneStage.h"
#include "engine/WidthBands.h"
#include "support/Measures.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;

// Full-knob extra side gain G - 1 of the four bands: 4.8 dB for the first three, 2.4 dB for the
// top band.
const double fullBoost[WidthBands::numBands] = { 0.7378008287493754, 0.7378008287493754, 0.7378008287493754,
                                                 0.318256738556407 };

struct MidSide
{
    std::vector<double> mid, side;
};

// Independent pink noises for mid and side: uncorrelated in every band, side `sideDb` under the
// mid (a narrow image when negative, an already wide one when positive).
MidSide uncorrelated (int numSamples, double sideDb, std::uint32_t seed)
{
    const auto m = signals::pinkNoise (numSamples, 0.2, seed);
    const auto s = signals::pinkNoise (numSamples, 0.2 * std::pow (10.0, sideDb / 20.0), seed + 101);
    return { std::vector<double> (m.begin(), m.end()), std::vector<double> (s.begin(), s.end()) };
}

void setEnergies (WidthBands& w, double mid, double side, double cross)
{
    for (auto& band : w.bands)
    {
        band.midEnergy = mid;
        band.sideEnergy = side;
        band.crossEnergy = cross;
    }
}

bool allStateCleared (const WidthBands& w)
{
    for (const auto& band : w.bands)
    {
        for (const auto* sections : { band.midHighPass, band.midLowPass, band.sideHighPass, band.sideLowPass })
            for (int k = 0; k < 2; ++k)
                if (sections[k].s1 != 0.0 || sections[k].s2 != 0.0)
                    return false;

        if (band.sideBandPass.s1 != 0.0 || band.sideBandPass.s2 != 0.0 || band.midEnergy != 0.0
            || band.sideEnergy != 0.0 || band.crossEnergy != 0.0 || band.targetGain != 0.0 || band.gain != 0.0
            || band.gainStep != 0.0)
            return false;
    }

    return true;
}

double maxTargetGain (const WidthBands& w)
{
    double m = 0.0;
    for (const auto& band : w.bands)
        m = std::max (m, band.targetGain);
    return m;
}

// Magnitude squared of a bilinear-transform Butterworth of order 4, pre-warped at its cutoff.
double butterworth4Squared (double hz, double cutoffHz, double rate, bool highPass)
{
    const double ratio = std::tan (pi * hz / rate) / std::tan (pi * cutoffHz / rate);
    return 1.0 / (1.0 + std::pow (highPass ? 1.0 / ratio : ratio, 8.0));
}
} // namespace

// With the knob at 0 from the start nothing runs: the first sample already finds the stage idle,
// it returns 0 and its filters and energies never move. The knob coming up wakes it at once.
TEST (WidthBands, IdleFromTheFirstSampleWhileTheKnobIsAtZero)
{
    WidthBands w;
    w.prepare (48000.0);
    const auto in = uncorrelated (4800, -12.0, 1);

    for (size_t i = 0; i < in.mid.size(); ++i)
    {
        const double amount = i % 2 == 0 ? 0.0 : std::numeric_limits<double>::quiet_NaN();
        ASSERT_EQ (w.processSample (in.mid[i], in.side[i], amount), 0.0) << i;
        ASSERT_TRUE (w.idle) << i;
    }

    EXPECT_TRUE (allStateCleared (w));
    EXPECT_EQ (w.controlCounter, 0);

    double sum = 0.0;
    for (int i = 0; i < 4800; ++i)
        sum += std::abs (w.processSample (in.mid[(size_t) i], in.side[(size_t) i], 0.5));

    EXPECT_FALSE (w.idle);
    EXPECT_GT (sum, 0.0);
    EXPECT_GT (w.bands[0].midEnergy, 0.0);
}

// The four bands see what lies between their 4th-order Butterworth edges (400-900, 900-2000,
// 2000-4500, 5000-16000 Hz), the energies average over 300 ms, and the cross term tells a side
// in phase with the mid (coherent) from one in quadrature.
TEST (WidthBands, BandEnergiesFollowTheBandEdges)
{
    constexpr double rate = 48000.0;
    const double lowEdge[] = { 400.0, 900.0, 2000.0, 5000.0 };
    const double highEdge[] = { 900.0, 2000.0, 4500.0, 16000.0 };
    const double probeHz[] = { 600.0, 1340.0, 3000.0, 9000.0, 4750.0 };
    constexpr double toleranceDb = 0.02;
    constexpr double amplitude = 0.5;
    const int timeConstant = (int) std::lround (0.3 * rate);
    const int total = 10 * timeConstant;

    for (const double hz : probeHz)
    {
        for (const double sidePhase : { 0.0, 0.5 * pi })
        {
            SCOPED_TRACE (testing::Message() << hz << " Hz, side phase " << sidePhase);
            WidthBands w;
            w.prepare (rate);
            double energyAtTimeConstant[WidthBands::numBands] = {};

            for (int i = 0; i < total; ++i)
            {
                const double t = 2.0 * pi * hz * i / rate;
                w.processSample (amplitude * std::sin (t), 0.5 * amplitude * std::sin (t + sidePhase), 1.0);

                if (i + 1 == timeConstant)
                    for (int b = 0; b < WidthBands::numBands; ++b)
                        energyAtTimeConstant[b] = w.bands[b].midEnergy;
            }

            for (int b = 0; b < WidthBands::numBands; ++b)
            {
                SCOPED_TRACE (testing::Message() << "band " << b);
                const auto& band = w.bands[b];
                const double probePower = 0.5 * amplitude * amplitude;
                const double expected = probePower * butterworth4Squared (hz, lowEdge[b], rate, true)
                                        * butterworth4Squared (hz, highEdge[b], rate, false);

                // Far in a band's stop band the probe is lost under the decaying onset of the
                // filters; there only the rejection counts.
                if (expected < 1.0e-3 * probePower)
                {
                    EXPECT_LT (band.midEnergy, 1.0e-3 * probePower);
                    EXPECT_LT (band.sideEnergy, 1.0e-3 * probePower);
                    continue;
                }

                EXPECT_NEAR (10.0 * std::log10 (band.midEnergy / expected), 0.0, toleranceDb);
                EXPECT_NEAR (10.0 * std::log10 (band.sideEnergy / (0.25 * expected)), 0.0, toleranceDb);

                const double coherence2 = band.crossEnergy * band.crossEnergy / (band.midEnergy * band.sideEnergy);
                if (sidePhase == 0.0)
                    EXPECT_GT (coherence2, 0.999);
                else
                    EXPECT_LT (coherence2, 0.001);

                if (expected > 0.1 * probePower)
                    EXPECT_NEAR (energyAtTimeConstant[b] / band.midEnergy, 1.0 - std::exp (-1.0), 0.01);
            }
        }
    }
}

// The gain computer on fixed energies: one update from rest moves the target by gainRise towards
// the raw target, so the raw target is read back as targetGain / gainRise.
TEST (WidthBands, GainComputerBoundsTheBoost)
{
    struct Case
    {
        const char* what;
        int band;
        double amount, mid, side, cross, expectedRaw;
    };

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { "narrow, uncorrelated: the full 4.8 dB", 0, 1.0, 1.0, 0.01, 0.0, 0.7378008287493754 },
        { "top band: half the dB range", 3, 1.0, 1.0, 0.01, 0.0, 0.318256738556407 },
        { "default 30 %: 1.12 dB", 1, 0.3, 1.0, 0.01, 0.0, 0.13740452697428607 },
        { "top band at 30 %", 3, 0.3, 1.0, 0.01, 0.0, 0.06649169100105334 },
        { "50 %: 2.07 dB", 2, 0.5, 1.0, 0.01, 0.0, 0.2698267386931634 },
        { "half coherent: half the boost", 0, 1.0, 1.0, 0.01, std::sqrt (0.005), 0.3689004143746877 },
        { "fully coherent: a panned source, no boost", 0, 1.0, 1.0, 0.01, 0.1, 0.0 },
        { "side 6 dB under the mid may rise to 3 dB under", 0, 1.0, 1.0, 0.25, 0.0, 0.39285384338461043 },
        { "side share 0.25: the weight eases the boost out", 1, 1.0, 1.0, 1.0 / 3.0, 0.0, 0.18135413579685217 },
        { "side within 3 dB of the mid: no room", 0, 1.0, 1.0, 0.6, 0.0, 0.0 },
        { "already wide", 2, 1.0, 1.0, 2.0, 0.0, 0.0 },
        { "silence", 0, 1.0, 0.0, 0.0, 0.0, 0.0 },
        { "knob at zero", 0, 0.0, 1.0, 0.01, 0.0, 0.0 },
        { "amount above 1 is held at full", 0, 2.0, 1.0, 0.01, 0.0, 0.7378008287493754 },
        { "amount not a number counts as zero", 0, nan, 1.0, 0.01, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        WidthBands w;
        w.prepare (48000.0);
        setEnergies (w, c.mid, c.side, c.cross);
        w.updateGains (c.amount);

        const auto& band = w.bands[c.band];
        EXPECT_NEAR (band.targetGain / w.gainRise, c.expectedRaw, 1.0e-12);
        EXPECT_TRUE (std::isfinite (band.targetGain));
        if (c.expectedRaw == 0.0)
            EXPECT_EQ (band.targetGain, 0.0);
        EXPECT_DOUBLE_EQ (band.gainStep, band.targetGain / w.controlInterval);
        EXPECT_EQ (w.controlCounter, 0);
    }
}

// A boost builds up with 1.5 s, decays with 0.3 s, and with 25 ms when the side already carries
// more than half the band's energy; all three at the 1 kHz control rate, whatever the audio rate.
TEST (WidthBands, GainSmoothingTimes)
{
    struct Motion
    {
        const char* what;
        double seconds, start, side, cross;
    };

    const Motion motions[] = {
        { "rise", 1.5, 0.0, 0.01, 0.0 },         // raw = full boost
        { "fall", 0.3, 0.5, 0.01, 0.1 },         // coherent, narrow: raw = 0
        { "fast fall", 0.025, 0.5, 4.0, 0.0 },   // wide: raw = 0
    };

    for (const double rate : { 48000.0, 44100.0, 96000.0 })
    {
        for (const auto& m : motions)
        {
            SCOPED_TRACE (testing::Message() << m.what << " at " << rate);
            WidthBands w;
            w.prepare (rate);
            setEnergies (w, 1.0, m.side, m.cross);
            w.bands[0].targetGain = m.start;

            const double controlRate = rate / w.controlInterval;
            const int updates = (int) std::lround (m.seconds * controlRate);
            for (int i = 0; i < updates; ++i)
                w.updateGains (1.0);

            const double raw = m.start == 0.0 ? fullBoost[0] : 0.0;
            const double travelled = (w.bands[0].targetGain - m.start) / (raw - m.start);
            EXPECT_NEAR (travelled, 1.0 - std::exp (-1.0), 2.0e-3);
        }
    }
}

// Decayed values end at exactly zero (a target only when the raw target is exactly zero), and
// between updates the gain moves in equal steps that land on the target at the next update.
TEST (WidthBands, GainsSnapToZeroAndRampLinearly)
{
    struct Case
    {
        const char* what;
        double amount, cross, startTarget, startGain;
        bool targetZero, gainZero, stepZero;
    };

    // One update at 48 kHz shrinks a target with a zero raw target by exp(-1/300).
    const Case cases[] = {
        { "target lands just under the snap, raw zero", 1.0, 0.1, 1.003e-7, 0.0, true, true, true },
        { "target stays above the snap", 1.0, 0.1, 1.004e-7, 0.0, false, true, false },
        { "tiny but non-zero raw target never snaps", 1.0e-6, 0.0, 5.0e-8, 0.0, false, true, false },
        { "gain below the snap with the target at zero", 1.0, 0.1, 0.0, 0.9e-12, true, true, true },
        { "gain above the snap keeps ramping", 1.0, 0.1, 0.0, 2.0e-12, true, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        WidthBands w;
        w.prepare (48000.0);
        setEnergies (w, 1.0, 0.01, c.cross);
        w.bands[0].targetGain = c.startTarget;
        w.bands[0].gain = c.startGain;
        w.updateGains (c.amount);

        const auto& band = w.bands[0];
        EXPECT_EQ (band.targetGain == 0.0, c.targetZero);
        EXPECT_EQ (band.gain == 0.0, c.gainZero);
        EXPECT_EQ (band.gainStep == 0.0, c.stepZero);
    }

    WidthBands w;
    w.prepare (48000.0);
    setEnergies (w, 1.0, 0.01, 0.0);
    w.updateGains (1.0);
    const double target = w.bands[0].targetGain;
    ASSERT_GT (target, 0.0);

    for (int i = 1; i <= w.controlInterval; ++i)
    {
        w.processSample (0.0, 0.0, 1.0);
        ASSERT_NEAR (w.bands[0].gain, target * i / w.controlInterval, 1.0e-15) << i;
    }
}

// Gains are recomputed every max(1, round(rate / 1000)) samples; a rate below 8000 Hz or not
// finite is treated as 48 kHz.
TEST (WidthBands, ControlIntervalFollowsTheRate)
{
    struct Case
    {
        double rate, usedRate;
        int interval;
    };

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        { 48000.0, 48000.0, 48 }, { 44100.0, 44100.0, 44 }, { 96000.0, 96000.0, 96 },
        { 22050.0, 22050.0, 22 }, { 8000.0, 8000.0, 8 }, { 192000.0, 192000.0, 192 },
        { 7999.0, 48000.0, 48 }, { 0.0, 48000.0, 48 }, { nan, 48000.0, 48 }, { inf, 48000.0, 48 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate);
        WidthBands w;
        w.prepare (c.rate);
        EXPECT_EQ (w.sampleRate, c.usedRate);
        ASSERT_EQ (w.controlInterval, c.interval);

        // The first update, and with it the first non-zero ramp step, comes after exactly one
        // control interval.
        const auto in = uncorrelated (c.interval, -12.0, 4);
        for (int i = 0; i < c.interval; ++i)
        {
            EXPECT_EQ (w.bands[0].gainStep, 0.0) << i;
            w.processSample (in.mid[(size_t) i], in.side[(size_t) i], 1.0);
        }
        EXPECT_GT (w.bands[0].gainStep, 0.0);
    }
}

// A narrow, uncorrelated image gets its boost: about 63 % of it after 1.5 s, nearly all of it
// after 6 s, and never more than the knob allows.
TEST (WidthBands, BoostRisesToTheKnobLimit)
{
    constexpr double rate = 48000.0;
    const auto in = uncorrelated ((int) (6.0 * rate), -12.0, 7);
    WidthBands w;
    w.prepare (rate);

    double worstExcess = -1.0;
    for (size_t i = 0; i < in.mid.size(); ++i)
    {
        w.processSample (in.mid[i], in.side[i], 1.0);

        for (int b = 0; b < WidthBands::numBands; ++b)
            worstExcess = std::max (worstExcess, w.bands[b].gain - fullBoost[b]);

        if (i + 1 == (size_t) (1.5 * rate))
            for (int b = 0; b < WidthBands::numBands; ++b)
            {
                SCOPED_TRACE (testing::Message() << "band " << b << " at 1.5 s");
                EXPECT_GT (w.bands[b].targetGain / fullBoost[b], 0.55);
                EXPECT_LT (w.bands[b].targetGain / fullBoost[b], 0.66);
            }
    }

    EXPECT_LE (worstExcess, 0.0);
    for (int b = 0; b < WidthBands::numBands; ++b)
        EXPECT_GT (w.bands[b].targetGain / fullBoost[b], 0.9) << "band " << b << " at 6 s";
}

// Turning WIDE down lets the boost decay with 0.3 s until the target snaps to zero, the gain
// follows within one update, and the next sample finds the stage idle: it clears itself and from
// then on returns exactly 0 without touching its state.
TEST (WidthBands, FallsToIdleAfterTheKnobIsTurnedDown)
{
    constexpr double rate = 48000.0;
    const int build = (int) (3.0 * rate);
    const int maxFall = (int) (6.0 * rate);
    const auto in = uncorrelated (build + maxFall, -12.0, 9);

    WidthBands w;
    w.prepare (rate);
    for (int i = 0; i < build; ++i)
        w.processSample (in.mid[(size_t) i], in.side[(size_t) i], 0.3);

    ASSERT_EQ (w.controlCounter, 0);
    const double startTarget = maxTargetGain (w);
    ASSERT_GT (startTarget, 0.1);

    // Updates until the largest target, shrinking by exp(-1/300) per update, falls below 1e-7;
    // one more update zeroes the ramped gain, and the sample after that is idle.
    const int fallUpdates = (int) std::ceil (300.0 * std::log (startTarget / 1.0e-7));
    const int predictedIdleSample = (fallUpdates + 1) * w.controlInterval;

    int idleAt = -1;
    double previousMax = startTarget;
    bool monotonic = true;
    double extraDuringFall = 0.0;

    for (int i = 0; i < maxFall && idleAt < 0; ++i)
    {
        const double e = w.processSample (in.mid[(size_t) (build + i)], in.side[(size_t) (build + i)], 0.0);
        extraDuringFall += std::abs (e);
        monotonic = monotonic && maxTargetGain (w) <= previousMax;
        previousMax = maxTargetGain (w);
        if (w.idle)
            idleAt = i;
    }

    ASSERT_GE (idleAt, 0) << "never idle";
    EXPECT_NEAR (idleAt, predictedIdleSample, 3 * w.controlInterval);
    EXPECT_TRUE (monotonic);
    EXPECT_GT (extraDuringFall, 0.0);
    EXPECT_TRUE (allStateCleared (w));
    EXPECT_EQ (w.controlCounter, 0);

    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (w.processSample (0.5, 0.25, 0.0), 0.0);
    EXPECT_TRUE (allStateCleared (w));
}

// A band that has a boost loses it within a fraction of a second once its side carries more than
// half the energy, where turning the knob down with a narrow image takes seconds.
TEST (WidthBands, AnAlreadyWideSideLosesItsBoostFast)
{
    constexpr double rate = 48000.0;
    const int build = (int) (2.0 * rate);
    const int after = (int) (1.0 * rate);
    const auto narrow = uncorrelated (build + after, -12.0, 13);
    const auto wide = uncorrelated (after, 12.0, 17);

    struct Case
    {
        const char* what;
        bool wideAfter;
        double amountAfter;
        bool zeroAfterOneSecond;
    };

    for (const Case c : { Case { "side turns wide, knob stays up", true, 1.0, true },
                          Case { "image stays narrow, knob turned down", false, 0.0, false } })
    {
        SCOPED_TRACE (c.what);
        WidthBands w;
        w.prepare (rate);
        for (int i = 0; i < build; ++i)
            w.processSample (narrow.mid[(size_t) i], narrow.side[(size_t) i], 1.0);
        ASSERT_GT (maxTargetGain (w), 0.3);

        for (int i = 0; i < after; ++i)
        {
            const auto& src = c.wideAfter ? wide : narrow;
            const size_t k = c.wideAfter ? (size_t) i : (size_t) (build + i);
            w.processSample (src.mid[k], src.side[k], c.amountAfter);
        }

        for (int b = 0; b < WidthBands::numBands; ++b)
        {
            SCOPED_TRACE (testing::Message() << "band " << b);
            if (c.zeroAfterOneSecond)
            {
                EXPECT_EQ (w.bands[b].targetGain, 0.0);
                EXPECT_EQ (w.bands[b].gain, 0.0);
            }
            else
            {
                EXPECT_GT (w.bands[b].targetGain, 1.0e-3);
            }
        }
    }
}

// Through the tone stage at full WIDE: a panned mono source (side a scaled copy of the mid) and an
// image that is already wide come out as they went in, while the stage is not idle.
TEST (WidthBands, NoBoostForCorrelatedOrAlreadyWideContent)
{
    constexpr double rate = 48000.0;
    const int n = (int) (2.0 * rate);
    const int settle = (int) (1.0 * rate);

    const auto source = signals::pinkNoise (n, 0.2, 23);
    signals::Stereo panned;
    panned.left = source;
    panned.right.resize (source.size());
    for (size_t i = 0; i < source.size(); ++i)
        panned.right[i] = 0.4f * source[i];

    const auto wideMs = uncorrelated (n, 12.0, 29);
    signals::Stereo wide;
    wide.resize (n);
    for (int i = 0; i < n; ++i)
    {
        wide.left[(size_t) i] = (float) (wideMs.mid[(size_t) i] + wideMs.side[(size_t) i]);
        wide.right[(size_t) i] = (float) (wideMs.mid[(size_t) i] - wideMs.side[(size_t) i]);
    }

    struct Case
    {
        const char* what;
        const signals::Stereo* input;
        double maxChangeDb; // largest sample change relative to the input's peak
    };

    for (const Case c : { Case { "panned mono source", &panned, -120.0 }, Case { "already wide", &wide, -1000.0 } })
    {
        SCOPED_TRACE (c.what);
        ToneStage stage;
        stage.prepare (rate);
        stage.setAmountsImmediately (0.0f, 0.0f, 100.0f);

        auto s = *c.input;
        for (int start = 0; start < n; start += 512)
        {
            float* channels[2] = { s.left.data() + start, s.right.data() + start };
            juce::AudioBuffer<float> buffer (channels, 2, std::min (512, n - start));
            stage.process (buffer);
        }

        EXPECT_FALSE (stage.widthBands.idle);
        const double peak = std::max (measures::peak (c.input->left), measures::peak (c.input->right));
        const double change = std::max (
            measures::maxAbsDifference (s.left.data() + settle, c.input->left.data() + settle, n - settle),
            measures::maxAbsDifference (s.right.data() + settle, c.input->right.data() + settle, n - settle));
        if (c.maxChangeDb < -300.0)
            EXPECT_EQ (change, 0.0);
        else
            EXPECT_LT (measures::gainToDb (change / peak), c.maxChangeDb);
    }
}

// Through the tone stage: after WIDE is turned down the stage falls idle on its own, and from
// then on it is a wire again.
TEST (WidthBands, ToneStageIsAWireAgainOnceWideHasFallenIdle)
{
    constexpr double rate = 48000.0;
    const int n = (int) (9.0 * rate);
    const auto ms = uncorrelated (n, -12.0, 37);
    signals::Stereo in;
    in.resize (n);
    for (int i = 0; i < n; ++i)
    {
        in.left[(size_t) i] = (float) (ms.mid[(size_t) i] + ms.side[(size_t) i]);
        in.right[(size_t) i] = (float) (ms.mid[(size_t) i] - ms.side[(size_t) i]);
    }

    ToneStage stage;
    stage.prepare (rate);
    stage.setAmountsImmediately (0.0f, 0.0f, 30.0f);

    auto s = in;
    int idleFrom = -1;
    for (int start = 0; start < n; start += 480)
    {
        if (start == (int) (3.0 * rate))
            stage.setAmounts (0.0f, 0.0f, 0.0f);

        float* channels[2] = { s.left.data() + start, s.right.data() + start };
        juce::AudioBuffer<float> buffer (channels, 2, std::min (480, n - start));
        stage.process (buffer);

        if (idleFrom < 0 && stage.widthBands.idle)
            idleFrom = start + 480;
    }

    ASSERT_GT (idleFrom, (int) (4.0 * rate)) << "fell idle too early";
    ASSERT_LT (idleFrom, (int) (8.5 * rate)) << "never fell idle";

    const size_t from = (size_t) idleFrom;
    EXPECT_EQ (std::memcmp (s.left.data() + from, in.left.data() + from, (n - from) * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (s.right.data() + from, in.right.data() + from, (n - from) * sizeof (float)), 0);
    EXPECT_GT (measures::maxAbsDifference (s.left.data(), in.left.data(), (int) from), 1.0e-4);
}
