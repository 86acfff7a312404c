#include <gtest/gtest.h>

#include "engine/ClarityNets.h"
#include "support/Measures.h"
#include "support/Signals.h"
#include "support/ToneMix.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace
{
using tonemix::Tone;
using tonemix::amplitudeForRatio;
using tonemix::componentGainDb;
using tonemix::tones;

constexpr int lowMidNet = 0;
constexpr int harshNet = 1;
constexpr int sibilanceNet = 2;

// Settled reductions and measured dips agree with their targets within these.
constexpr double settledToleranceDb = 0.05;
constexpr double capToleranceDb = 0.01;

// Prepared as the processor prepares the stage: prepare, reset, snap, then the amount.
ClarityNets makeNets (double sampleRate, float clarity)
{
    ClarityNets nets;
    nets.prepare (sampleRate);
    nets.reset();
    nets.snapAmount();
    nets.setAmount (clarity);
    return nets;
}

// Processes samples [start, start + count) of `s` in place as one block.
void processBlock (ClarityNets& nets, signals::Stereo& s, int start, int count)
{
    float* channels[2] = { s.left.data() + start, s.right.data() + start };
    juce::AudioBuffer<float> view (channels, 2, count);
    nets.process (view);
}

void processAll (ClarityNets& nets, signals::Stereo& s, int blockSize)
{
    for (int start = 0; start < s.size(); start += blockSize)
        processBlock (nets, s, start, std::min (blockSize, s.size() - start));
}

bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b, int start, int count)
{
    return std::memcmp (a.data() + start, b.data() + start, sizeof (float) * (size_t) count) == 0;
}

// Runs `s` in blocks of one control interval and returns the first sample index after which
// `net` shows a reduction, or -1.
int onsetSample (ClarityNets& nets, signals::Stereo& s, int net)
{
    const int block = nets.controlInterval;
    for (int start = 0; start + block <= s.size(); start += block)
    {
        processBlock (nets, s, start, block);
        if (nets.netReductionDb[net] > 0.0)
            return start + block;
    }
    return -1;
}
} // namespace

// ---- depth --------------------------------------------------------------------------------------

// One tone at each dip centre drives its own net far past its threshold, so the reduction settles
// on the cap: 3/3/4 dB scaled by min(2 x amount, 1). At the centre the dip must take exactly that.
TEST (ClarityNetsDepth, CapsScaleWithTheAmountUpToHalfway)
{
    struct CapCase
    {
        const char* name;
        int net;
        double toneHz;
        double fullCapDb;
        double seconds;
    };

    const CapCase cases[] = {
        { "low-mid", lowMidNet, 320.0, 3.0, 2.0 },
        { "harshness", harshNet, 3500.0, 3.0, 2.0 },
        { "sibilance", sibilanceNet, 7000.0, 4.0, 0.4 },
    };

    const double rate = 48000.0;

    for (float clarity : { 25.0f, 50.0f, 75.0f, 100.0f })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.name << " at clarity " << clarity);
            const double capDb = c.fullCapDb * std::min (1.0, clarity / 50.0);

            const auto in = tones (rate, (int) (c.seconds * rate), { { c.toneHz, 0.25 } });
            auto out = in;
            auto nets = makeNets (rate, clarity);
            processAll (nets, out, 512);

            EXPECT_NEAR (nets.netReductionDb[c.net], capDb, capToleranceDb);
            for (int k = 0; k < 3; ++k)
                if (k != c.net)
                    EXPECT_EQ (nets.netReductionDb[k], 0.0) << "net " << k;

            EXPECT_NEAR (nets.reductionDb, -capDb, capToleranceDb);
            EXPECT_NEAR (componentGainDb (in.left, out.left, c.toneHz, rate, 0.2), -capDb, 0.02);
        }
}

// A move of the knob glides over 80 ms, and the caps follow the gliding amount.
TEST (ClarityNetsDepth, DepthGlidesWithTheAmount)
{
    const double rate = 48000.0;
    const auto in = tones (rate, (int) (1.2 * rate), { { 7000.0, 0.25 } });
    auto out = in;
    auto nets = makeNets (rate, 50.0f);

    const int settle = (int) (0.3 * rate);
    processBlock (nets, out, 0, settle);
    ASSERT_NEAR (nets.netReductionDb[sibilanceNet], 4.0, capToleranceDb);

    // 40 ms into the 80 ms glide from 0.5 to 0.25 the amount is halfway.
    const int block = 480;
    int position = settle;
    for (; position < settle + (int) (0.04 * rate); position += block)
    {
        nets.setAmountTarget (25.0f);
        processBlock (nets, out, position, block);
    }
    EXPECT_NEAR (nets.amount.getCurrentValue(), 0.375, 1.0e-4);
    EXPECT_GT (nets.netReductionDb[sibilanceNet], 2.5);

    for (; position < out.size(); position += block)
    {
        nets.setAmountTarget (25.0f);
        processBlock (nets, out, position, std::min (block, out.size() - position));
    }

    EXPECT_NEAR (nets.netReductionDb[sibilanceNet], 2.0, capToleranceDb);
    EXPECT_NEAR (componentGainDb (in.left, out.left, 7000.0, rate, 0.2), -2.0, 0.02);
}

// ---- settling on the programme's own balance ----------------------------------------------------

// Two tones set the energy ratio between a net's band and its reference band exactly (predicted
// from the Butterworth prototypes, not from the stage). Net 1 asks for (ratio - 5) dB, net 2 for
// (ratio + 2) x 1.5 dB, each capped at 3 dB; both attack with a 0.1 s time constant.
TEST (ClarityNetsSettling, NetsOneAndTwoSettleOnTheirRatios)
{
    struct SettleCase
    {
        const char* name;
        int net;
        double bandHz, bandLo, bandHi;
        double refHz, refLo, refHi;
        double ratioDb;
        double expectedDb;
    };

    const SettleCase cases[] = {
        { "low-mid +8 dB", lowMidNet, 350.0, 200.0, 500.0, 1500.0, 1000.0, 4000.0, 8.0, 3.0 },
        { "low-mid +6 dB", lowMidNet, 350.0, 200.0, 500.0, 1500.0, 1000.0, 4000.0, 6.0, 1.0 },
        { "low-mid +4 dB", lowMidNet, 350.0, 200.0, 500.0, 1500.0, 1000.0, 4000.0, 4.0, 0.0 },
        { "harshness -2 dB", harshNet, 3500.0, 2500.0, 5000.0, 1700.0, 1000.0, 2500.0, -2.0, 0.0 },
        { "harshness -1 dB", harshNet, 3500.0, 2500.0, 5000.0, 1700.0, 1000.0, 2500.0, -1.0, 1.5 },
        { "harshness 0 dB", harshNet, 3500.0, 2500.0, 5000.0, 1700.0, 1000.0, 2500.0, 0.0, 3.0 },
    };

    const double rate = 48000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const std::vector<Tone> reference { { c.refHz, 0.1 } };
        const double bandAmplitude = amplitudeForRatio (c.bandHz, reference, c.bandLo, c.bandHi, c.refLo, c.refHi,
                                                        c.ratioDb, rate);
        auto s = tones (rate, (int) (3.0 * rate), { { c.bandHz, bandAmplitude }, reference[0] });
        auto nets = makeNets (rate, 50.0f);

        // In control-interval blocks, so that the reduction can be read tick by tick.
        const int block = nets.controlInterval;
        int ticksSinceArmed = -1;
        double afterOneTimeConstant = -1.0;

        for (int start = 0; start + block <= s.size(); start += block)
        {
            processBlock (nets, s, start, block);

            if (ticksSinceArmed >= 0 || nets.warmupTicks == nets.warmupLength)
                ++ticksSinceArmed;

            if (ticksSinceArmed == (int) std::lround (0.1 * rate / block))
                afterOneTimeConstant = nets.netReductionDb[c.net];
        }

        const double measuredRatioDb = c.net == lowMidNet
                                           ? 10.0 * std::log10 (nets.lowMidEnergy / nets.presenceEnergy)
                                           : 10.0 * std::log10 (nets.harshEnergy / nets.harshRefEnergy);
        EXPECT_NEAR (measuredRatioDb, c.ratioDb, 0.03);

        EXPECT_NEAR (nets.netReductionDb[c.net], c.expectedDb, settledToleranceDb);
        EXPECT_NEAR (afterOneTimeConstant, c.expectedDb * (1.0 - std::exp (-1.0)), settledToleranceDb);
        EXPECT_EQ (nets.netReductionDb[1 - c.net], 0.0);
        EXPECT_EQ (nets.netReductionDb[sibilanceNet], 0.0);
    }
}

// A sibilant burst 14 dB above the 1-3 kHz band: net 3 reaches its 4 dB cap within milliseconds,
// the harshness energies hold still while the burst lasts (so net 2, armed and close to its
// threshold, does not mistake it for harshness), and afterwards every gain returns to exactly 1.
TEST (ClarityNetsSettling, SibilantBurstFreezesHarshnessAndIsCaught)
{
    const double rate = 48000.0;

    // Harshness 0.5 dB below net 2's threshold: without the freeze, this burst would push it over.
    const std::vector<Tone> reference { { 1700.0, 0.1 } };
    const double harshAmplitude = amplitudeForRatio (3500.0, reference, 2500.0, 5000.0, 1000.0, 2500.0, -2.5, rate);
    const std::vector<Tone> programme { { 3500.0, harshAmplitude }, reference[0] };
    const double burstAmplitude = amplitudeForRatio (7000.0, programme, 5000.0, 10000.0, 1000.0, 3000.0, 14.0, rate);

    const int onset = (int) (1.0 * rate);
    const int burstLength = (int) (0.3 * rate);
    const int total = onset + burstLength + (int) (1.5 * rate);

    auto in = tones (rate, total, programme);
    const auto burst = tones (rate, burstLength, { { 7000.0, burstAmplitude } });
    for (int n = 0; n < burstLength; ++n)
    {
        in.left[(size_t) (onset + n)] += burst.left[(size_t) n];
        in.right[(size_t) (onset + n)] += burst.right[(size_t) n];
    }

    auto out = in;
    auto nets = makeNets (rate, 50.0f);
    processBlock (nets, out, 0, onset);

    ASSERT_EQ (nets.warmupTicks, nets.warmupLength);
    ASSERT_GT (nets.harshEnergy, 0.0);
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ (nets.netReductionDb[k], 0.0) << "net " << k;

    int frozenSamples = 0;
    double reductionAt10ms = 0.0, reductionAt50ms = 0.0;

    for (int n = 0; n < burstLength; ++n)
    {
        const double harshBefore = nets.harshEnergy;
        const double harshRefBefore = nets.harshRefEnergy;
        processBlock (nets, out, onset + n, 1);

        if (nets.sibilanceEnergy > nets.sibilanceRefEnergy * 2.51188643150958)
        {
            ++frozenSamples;
            EXPECT_EQ (nets.harshEnergy, harshBefore) << "sample " << n;
            EXPECT_EQ (nets.harshRefEnergy, harshRefBefore) << "sample " << n;
        }

        if (n + 1 == (int) (0.01 * rate))
            reductionAt10ms = nets.netReductionDb[sibilanceNet];
        if (n + 1 == (int) (0.05 * rate))
            reductionAt50ms = nets.netReductionDb[sibilanceNet];
        EXPECT_EQ (nets.netReductionDb[harshNet], 0.0) << "sample " << n;
    }

    EXPECT_GT (frozenSamples, burstLength * 95 / 100);
    EXPECT_GT (reductionAt10ms, 3.0);
    EXPECT_NEAR (reductionAt50ms, 4.0, settledToleranceDb);
    const int settled = onset + (int) (0.06 * rate);
    EXPECT_NEAR (componentGainDb (in.left, out.left, 7000.0, rate, settled, onset + burstLength - settled), -4.0, 0.1);

    processBlock (nets, out, onset + burstLength, total - onset - burstLength);
    EXPECT_EQ (nets.netReductionDb[harshNet], 0.0);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ (nets.netGain[k], 1.0) << "net " << k;
        EXPECT_EQ (nets.netGainStep[k], 0.0) << "net " << k;
    }

    const int tail = (int) (0.1 * rate);
    EXPECT_TRUE (bitIdentical (in.left, out.left, total - tail, tail));
    EXPECT_TRUE (bitIdentical (in.right, out.right, total - tail, tail));
}

// ---- warm-up ------------------------------------------------------------------------------------

// No net acts during the first 0.05 s; net 3 may act from 0.05 s, nets 1 and 2 from 0.5 s. Until
// a net acts the audio passes bit-identical.
TEST (ClarityNetsWarmup, NetsWaitForTheirWarmupTimes)
{
    struct WarmupCase
    {
        const char* name;
        int net;
        double toneHz;
        double onsetSeconds;
    };

    const WarmupCase cases[] = {
        { "sibilance", sibilanceNet, 7000.0, 0.05 },
        { "low-mid", lowMidNet, 320.0, 0.5 },
        { "harshness", harshNet, 3500.0, 0.5 },
    };

    const double rate = 48000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto in = tones (rate, (int) (0.7 * rate), { { c.toneHz, 0.25 } });
        auto out = in;
        auto nets = makeNets (rate, 50.0f);

        const int onset = onsetSample (nets, out, c.net);
        // These tones reach the 1-4 kHz band from the first control update on, so the count is exact.
        EXPECT_EQ (onset, (int) std::lround (c.onsetSeconds * rate));
        ASSERT_GT (onset, 0);

        // The update that starts a dip falls on the last sample of its block, and its gain step
        // already applies to that sample.
        EXPECT_TRUE (bitIdentical (in.left, out.left, 0, onset - 1));
        EXPECT_TRUE (bitIdentical (in.right, out.right, 0, onset - 1));
        EXPECT_NE (out.left[(size_t) (onset - 1)], in.left[(size_t) (onset - 1)]);
    }
}

// Silence long enough for the 1-4 kHz energy to fall below -100 dB restarts the warm-up: after it,
// the sibilance net again waits 0.05 s.
TEST (ClarityNetsWarmup, SilenceRestartsTheWarmup)
{
    const double rate = 48000.0;
    const int toneLength = (int) (0.3 * rate);
    const int silence = (int) (16.0 * rate); // the 1 s energy mean needs ~15 s to fall that far

    auto s = tones (rate, toneLength, { { 7000.0, 0.25 } });
    auto nets = makeNets (rate, 50.0f);
    processAll (nets, s, 512);
    ASSERT_GT (nets.netReductionDb[sibilanceNet], 3.9);

    signals::Stereo quiet;
    quiet.resize (silence);
    processAll (nets, quiet, 512);
    ASSERT_LT (nets.presenceEnergy, 1.0e-10);
    EXPECT_EQ (nets.warmupTicks, 0);
    EXPECT_EQ (nets.netReductionDb[sibilanceNet], 0.0);

    auto again = tones (rate, toneLength, { { 7000.0, 0.25 } });
    const int onset = onsetSample (nets, again, sibilanceNet);
    EXPECT_EQ (onset, (int) (0.05 * rate));
}

// ---- sample rates -------------------------------------------------------------------------------

struct RateCase
{
    double sampleRate;
    int controlInterval;
    double controlRate;
    int warmupLength;
    int sibilanceWarmupLength;
};

void PrintTo (const RateCase& c, std::ostream* os)
{
    *os << c.sampleRate << "Hz";
}

class ClarityNetsRates : public testing::TestWithParam<RateCase>
{
};

// The control grid rounds to whole samples, the warm-ups follow the control rate, and the nets
// behave the same in seconds and decibels at every rate.
TEST_P (ClarityNetsRates, ControlGridAndBehaviourFollowTheRate)
{
    const auto c = GetParam();
    auto nets = makeNets (c.sampleRate, 50.0f);

    EXPECT_EQ (nets.sampleRate, c.sampleRate);
    EXPECT_EQ (nets.controlInterval, c.controlInterval);
    EXPECT_DOUBLE_EQ (nets.sampleRate / nets.controlInterval, c.controlRate);
    EXPECT_EQ (nets.warmupLength, c.warmupLength);
    EXPECT_EQ (nets.sibilanceWarmupLength, c.sibilanceWarmupLength);

    struct Programme
    {
        int net;
        double toneHz;
        int onsetTicks;
        double capDb;
    };

    for (const Programme p : { Programme { sibilanceNet, 7000.0, c.sibilanceWarmupLength, 4.0 },
                               Programme { lowMidNet, 320.0, c.warmupLength, 3.0 } })
    {
        SCOPED_TRACE (p.toneHz);
        auto fresh = makeNets (c.sampleRate, 50.0f);
        const auto in = tones (c.sampleRate, (int) (2.0 * c.sampleRate), { { p.toneHz, 0.25 } });
        auto out = in;

        const int onset = onsetSample (fresh, out, p.net);
        EXPECT_EQ (onset, p.onsetTicks * c.controlInterval);
        ASSERT_GT (onset, 0);

        processBlock (fresh, out, onset, out.size() - onset);
        EXPECT_NEAR (fresh.netReductionDb[p.net], p.capDb, capToleranceDb);
        EXPECT_NEAR (componentGainDb (in.left, out.left, p.toneHz, c.sampleRate, 0.2), -p.capDb, 0.02);
    }
}

INSTANTIATE_TEST_SUITE_P (CommonRates, ClarityNetsRates,
                          testing::Values (RateCase { 44100.0, 15, 2940.0, 1470, 147 },
                                           RateCase { 48000.0, 16, 3000.0, 1500, 150 },
                                           RateCase { 96000.0, 32, 3000.0, 1500, 150 }),
                          [] (const auto& info) { return std::to_string ((int) info.param.sampleRate); });

// A rate that is not finite or below 8 kHz is a broken host value: the stage runs as at 48 kHz.
// At 8 kHz itself every design is capped at 0.45 x rate and the stage stays stable.
TEST (ClarityNetsRateFallback, BrokenRatesRunAt48kAndLowRatesStayStable)
{
    const auto reference = makeNets (48000.0, 50.0f);

    for (double rate : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.0,
                         -44100.0, 7999.0 })
    {
        SCOPED_TRACE (rate);
        const auto nets = makeNets (rate, 50.0f);
        EXPECT_EQ (nets.sampleRate, 48000.0);
        EXPECT_EQ (nets.controlInterval, 16);
        EXPECT_EQ (nets.energyCoeff, reference.energyCoeff);
        EXPECT_EQ (nets.sibilanceAttackCoeff, reference.sibilanceAttackCoeff);
        EXPECT_EQ (nets.sibilanceDip.b0, reference.sibilanceDip.b0);
        EXPECT_EQ (nets.analysisFilters[ClarityNets::sibilanceLowPass][1].a1,
                   reference.analysisFilters[ClarityNets::sibilanceLowPass][1].a1);
    }

    auto low = makeNets (8000.0, 100.0f);
    EXPECT_EQ (low.sampleRate, 8000.0);
    EXPECT_EQ (low.controlInterval, 3); // round(2.67)

    signals::Stereo s;
    s.left = signals::pinkNoise (8000 * 3, 0.3, 11);
    s.right = signals::pinkNoise (8000 * 3, 0.3, 12);
    processAll (low, s, 256);
    for (int n = 0; n < s.size(); ++n)
        ASSERT_TRUE (std::isfinite (s.left[(size_t) n]) && std::isfinite (s.right[(size_t) n])) << n;
    EXPECT_LE (measures::peak (s.left), 2.0);
}

// ---- broken input -------------------------------------------------------------------------------

// A pair whose sum is not finite passes untouched and moves no state: every other sample comes out
// exactly as if the broken pairs had never been there (the amount does not ramp here).
TEST (ClarityNetsInput, NonFinitePairsAreLeftAlone)
{
    const double rate = 48000.0;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<float, float> badPairs[] = {
        { nan, 0.1f }, { 0.1f, nan }, { inf, 0.5f }, { -inf, -inf }, { inf, -inf }, { 3.0e38f, 3.0e38f },
        { -3.0e38f, -2.9e38f },
    };

    // Low-mid heavy noise: all three analysis paths busy, nets 1 and 2 dipping after warm-up.
    const int length = (int) (1.0 * rate);
    auto clean = tones (rate, length, { { 320.0, 0.3 }, { 7000.0, 0.02 } });
    const auto noise = signals::stereoPinkNoise (length, 0.05, 3);
    for (int n = 0; n < length; ++n)
    {
        clean.left[(size_t) n] += noise.left[(size_t) n];
        clean.right[(size_t) n] += noise.right[(size_t) n];
    }

    // The same programme with broken pairs spliced in, in the warm-up and while the nets act.
    signals::Stereo broken;
    std::vector<bool> isBad;
    int nextBad = 0;
    for (int n = 0; n < length; ++n)
    {
        if (n % 4999 == 17)
        {
            const auto bad = badPairs[nextBad++ % std::size (badPairs)];
            broken.left.push_back (bad.first);
            broken.right.push_back (bad.second);
            isBad.push_back (true);
        }
        broken.left.push_back (clean.left[(size_t) n]);
        broken.right.push_back (clean.right[(size_t) n]);
        isBad.push_back (false);
    }
    const auto brokenIn = broken;

    auto cleanNets = makeNets (rate, 50.0f);
    auto cleanOut = clean;
    processAll (cleanNets, cleanOut, 256);
    ASSERT_GT (cleanNets.netReductionDb[lowMidNet], 1.0); // the nets were really working

    auto brokenNets = makeNets (rate, 50.0f);
    processAll (brokenNets, broken, 256);

    int cleanIndex = 0, mismatches = 0;
    for (size_t n = 0; n < isBad.size(); ++n)
    {
        if (isBad[n])
        {
            EXPECT_EQ (std::memcmp (&broken.left[n], &brokenIn.left[n], sizeof (float)), 0) << n;
            EXPECT_EQ (std::memcmp (&broken.right[n], &brokenIn.right[n], sizeof (float)), 0) << n;
            continue;
        }

        if (broken.left[n] != cleanOut.left[(size_t) cleanIndex] || broken.right[n] != cleanOut.right[(size_t) cleanIndex])
            ++mismatches;
        ++cleanIndex;
    }

    EXPECT_EQ (mismatches, 0);
    EXPECT_EQ (brokenNets.controlCounter, cleanNets.controlCounter);
    EXPECT_EQ (brokenNets.netReductionDb[lowMidNet], cleanNets.netReductionDb[lowMidNet]);
}

// ---- readout ------------------------------------------------------------------------------------

// Two nets at their 3 dB caps together: each dips its own band by 3 dB, and the readout shows the
// deepest single dip (-3 dB), not the sum.
TEST (ClarityNetsReadout, ShowsTheDeepestSingleDip)
{
    const double rate = 48000.0;
    const auto in = tones (rate, (int) (2.0 * rate), { { 320.0, 0.25 }, { 3500.0, 0.1 } });
    auto out = in;
    auto nets = makeNets (rate, 100.0f);
    processAll (nets, out, 512);

    EXPECT_NEAR (nets.netReductionDb[lowMidNet], 3.0, capToleranceDb);
    EXPECT_NEAR (nets.netReductionDb[harshNet], 3.0, capToleranceDb);
    EXPECT_NEAR (nets.reductionDb, -3.0, capToleranceDb);
    EXPECT_NEAR (componentGainDb (in.left, out.left, 320.0, rate, 0.2), -3.0, 0.02);
    // The 320 Hz dip's skirt still takes a few hundredths of a dB at 3.5 kHz.
    EXPECT_NEAR (componentGainDb (in.left, out.left, 3500.0, rate, 0.2), -3.0, 0.05);
}

// Varied programme, block sizes and knob moves: the readout is never positive and never NaN, and
// it does report dips.
TEST (ClarityNetsReadout, NeverPositive)
{
    const double rate = 48000.0;
    std::mt19937 rng (2024);
    std::uniform_int_distribution<int> blockSizes (1, 700);
    std::uniform_int_distribution<int> knob (0, 4);
    const float knobValues[] = { 0.0f, 10.0f, 50.0f, 100.0f, 30.0f };

    const int length = (int) (8.0 * rate);
    auto s = signals::stereoPinkNoise (length, 0.1, 5);
    const auto sibilants = tones (rate, length, { { 7000.0, 0.4 }, { 320.0, 0.5 } });
    for (int n = 0; n < length; ++n)
    {
        // Alternating quarter seconds of plain noise and noise with low-mid and sibilant tones.
        const float gate = (n / (int) (0.25 * rate)) % 2 == 1 ? 1.0f : 0.0f;
        s.left[(size_t) n] += gate * sibilants.left[(size_t) n];
        s.right[(size_t) n] += gate * sibilants.right[(size_t) n];
    }

    auto nets = makeNets (rate, 50.0f);
    float clarity = 50.0f;
    int blocksWithDip = 0;

    for (int start = 0, nextKnob = 0; start < length;)
    {
        if (start >= nextKnob)
        {
            clarity = knobValues[knob (rng)];
            nextKnob += (int) (0.4 * rate);
        }

        const int n = std::min (blockSizes (rng), length - start);
        nets.setAmountTarget (clarity);
        processBlock (nets, s, start, n);
        start += n;

        ASSERT_TRUE (std::isfinite (nets.reductionDb));
        ASSERT_LE (nets.reductionDb, 0.0f);
        if (nets.reductionDb < 0.0f)
            ++blocksWithDip;
    }

    EXPECT_GT (blocksWithDip, 100);
}

// ---- rest and idle ------------------------------------------------------------------------------

// With the amount at 0 (or a negative or broken knob value) and nothing pending, the stage idles
// from the first block on and passes a faulty programme bit-identical.
TEST (ClarityNetsIdle, ZeroAmountPassesBitIdentical)
{
    const double rate = 48000.0;
    const auto in = tones (rate, (int) (1.0 * rate), { { 320.0, 0.3 }, { 7000.0, 0.3 } });

    for (float clarity : { 0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        SCOPED_TRACE (clarity);
        auto out = in;
        auto nets = makeNets (rate, clarity);

        for (int start = 0; start < out.size(); start += 500)
        {
            const int n = std::min (500, out.size() - start);
            nets.setAmountTarget (clarity);
            processBlock (nets, out, start, n);
            ASSERT_TRUE (nets.idle);
            ASSERT_EQ (nets.reductionDb, 0.0f);
        }

        EXPECT_TRUE (bitIdentical (in.left, out.left, 0, in.size()));
        EXPECT_TRUE (bitIdentical (in.right, out.right, 0, in.size()));
    }
}

// Turned to 0 while dipping, the stage keeps working until every net has released to exactly
// unity, then idles and passes audio bit-identical. Turned up again, it starts from a clean slate:
// exactly as a freshly prepared stage would.
TEST (ClarityNetsIdle, IdlesAfterReleaseAndWakesFromScratch)
{
    const double rate = 48000.0;
    const int block = 256;
    const auto in = tones (rate, (int) (6.0 * rate), { { 7000.0, 0.25 } });
    auto out = in;
    auto nets = makeNets (rate, 50.0f);

    int position = 0;
    for (; position < (int) (0.3 * rate); position += block)
        processBlock (nets, out, position, block);
    ASSERT_GT (nets.netReductionDb[sibilanceNet], 3.9);

    const int turnedDown = position;
    int idleAt = -1;
    for (; position + block <= (int) (4.0 * rate); position += block)
    {
        nets.setAmountTarget (0.0f);
        processBlock (nets, out, position, block);

        if (nets.idle && idleAt < 0)
            idleAt = position;

        if (idleAt >= 0)
        {
            ASSERT_TRUE (nets.idle);
            ASSERT_TRUE (bitIdentical (in.left, out.left, position, block));
            ASSERT_TRUE (bitIdentical (in.right, out.right, position, block));
        }
    }

    ASSERT_GE (idleAt, 0) << "never went idle";
    EXPECT_GE (idleAt - turnedDown, (int) (0.08 * rate)); // not before the 80 ms glide is over

    // Wake up: compare with a fresh stage fed the same audio from here on.
    const int wake = position;
    auto fresh = makeNets (rate, 0.0f);
    auto freshOut = in;

    for (; position + block <= in.size(); position += block)
    {
        nets.setAmountTarget (50.0f);
        fresh.setAmountTarget (50.0f);
        processBlock (nets, out, position, block);
        processBlock (fresh, freshOut, position, block);
        ASSERT_FALSE (nets.idle);
    }

    EXPECT_TRUE (bitIdentical (out.left, freshOut.left, wake, position - wake));
    EXPECT_TRUE (bitIdentical (out.right, freshOut.right, wake, position - wake));
    EXPECT_GT (nets.netReductionDb[sibilanceNet], 3.9);
}

// Active but with nothing to correct: every gain stays exactly 1 and the audio is not rewritten,
// negative zeros included. Turned to 0, the stage still counts as active until the amount's 80 ms
// glide is over, and only then idles.
TEST (ClarityNetsIdle, ActiveAtRestIsBitIdentical)
{
    const double rate = 48000.0;
    const int block = 480;
    auto in = tones (rate, (int) (2.0 * rate), { { 1500.0, 0.2 }, { 250.0, 0.05 } });
    for (int n = (int) (1.0 * rate); n < (int) (1.01 * rate); ++n)
        in.left[(size_t) n] = in.right[(size_t) n] = -0.0f;

    auto out = in;
    auto nets = makeNets (rate, 100.0f);
    const int turnDown = (int) (1.5 * rate);

    for (int start = 0; start < turnDown; start += block)
    {
        processBlock (nets, out, start, block);
        ASSERT_FALSE (nets.idle);
        ASSERT_EQ (nets.reductionDb, 0.0f);
    }

    EXPECT_EQ (nets.warmupTicks, nets.warmupLength);

    const int glideEnd = turnDown + (int) (0.08 * rate);
    for (int start = turnDown; start < in.size(); start += block)
    {
        nets.setAmountTarget (0.0f);
        processBlock (nets, out, start, block);
        ASSERT_EQ (nets.idle, start >= glideEnd) << "block at " << start;
    }

    EXPECT_TRUE (bitIdentical (in.left, out.left, 0, in.size()));
    EXPECT_TRUE (bitIdentical (in.right, out.right, 0, in.size()));
}

// ---- stereo and lifecycle -----------------------------------------------------------------------

// The sibilance dip works on the mid only: the side passes unchanged, and sibilance that lives
// only in the side is not heard at all.
TEST (ClarityNetsStereo, SibilanceDipLeavesTheSideAlone)
{
    const double rate = 48000.0;
    const int length = (int) (0.5 * rate);
    const auto mid = signals::sine (7000.0, rate, length, 0.25);
    const auto side = signals::sine (7000.0, rate, length, 0.1, 1.0);

    signals::Stereo in;
    in.resize (length);
    for (int n = 0; n < length; ++n)
    {
        in.left[(size_t) n] = mid[(size_t) n] + side[(size_t) n];
        in.right[(size_t) n] = mid[(size_t) n] - side[(size_t) n];
    }

    auto out = in;
    auto nets = makeNets (rate, 50.0f);
    processAll (nets, out, 512);
    ASSERT_NEAR (nets.netReductionDb[sibilanceNet], 4.0, capToleranceDb);

    std::vector<float> midIn (length), midOut (length), sideIn (length), sideOut (length);
    for (int n = 0; n < length; ++n)
    {
        midIn[(size_t) n] = 0.5f * (in.left[(size_t) n] + in.right[(size_t) n]);
        midOut[(size_t) n] = 0.5f * (out.left[(size_t) n] + out.right[(size_t) n]);
        sideIn[(size_t) n] = 0.5f * (in.left[(size_t) n] - in.right[(size_t) n]);
        sideOut[(size_t) n] = 0.5f * (out.left[(size_t) n] - out.right[(size_t) n]);
    }

    EXPECT_NEAR (componentGainDb (midIn, midOut, 7000.0, rate, 0.2), -4.0, 0.02);
    EXPECT_LT (measures::maxAbsDifference (sideIn.data(), sideOut.data(), length), 1.0e-6);

    // Side only: the nets hear nothing and leave the audio alone.
    signals::Stereo sideOnly;
    sideOnly.left = side;
    sideOnly.right.resize ((size_t) length);
    for (int n = 0; n < length; ++n)
        sideOnly.right[(size_t) n] = -side[(size_t) n];
    const auto sideOnlyIn = sideOnly;
    auto quiet = makeNets (rate, 50.0f);
    processAll (quiet, sideOnly, 512);
    EXPECT_EQ (quiet.netReductionDb[sibilanceNet], 0.0);
    EXPECT_TRUE (bitIdentical (sideOnlyIn.left, sideOnly.left, 0, length));
}

// After reset a used stage behaves exactly like a freshly prepared one.
TEST (ClarityNetsLifecycle, ResetReturnsToTheFreshState)
{
    const double rate = 48000.0;
    auto first = tones (rate, (int) (1.0 * rate), { { 320.0, 0.3 }, { 3500.0, 0.1 }, { 7000.0, 0.2 } });
    const auto second = tones (rate, (int) (1.0 * rate), { { 7000.0, 0.25 }, { 2000.0, 0.02 } });

    auto used = makeNets (rate, 50.0f);
    processAll (used, first, 333);
    ASSERT_GT (used.netReductionDb[sibilanceNet] + used.netReductionDb[lowMidNet], 0.0);

    used.setAmount (50.0f);
    used.reset();
    used.snapAmount();

    auto fresh = makeNets (rate, 50.0f);
    auto usedOut = second;
    auto freshOut = second;
    processAll (used, usedOut, 333);
    processAll (fresh, freshOut, 333);

    EXPECT_TRUE (bitIdentical (usedOut.left, freshOut.left, 0, second.size()));
    EXPECT_TRUE (bitIdentical (usedOut.right, freshOut.right, 0, second.size()));
    EXPECT_FALSE (bitIdentical (second.left, usedOut.left, 0, second.size())); // the nets did act
}

// ---- the nets' own numbers, measured through the stage ------------------------------------------

// One table of what the nets are built on. The dips' widths: a tone at a dip's centre drives its
// net to its cap, and two quiet probe tones an octave either side show the skirt of
// 1 + (g - 1) BP(f), the band-pass of that centre and Q (0.7, 1 and 0.9), for the centre gain g
// measured on the driving tone. The band energies' smoothing: after pink noise stops, each energy
// falls by e every 1 s (the four slow bands), 50 ms (1-3 kHz) or 5 ms (5-10 kHz).
TEST (ClarityNetsNumbers, DipWidthsAndEnergySmoothing)
{
    const double rate = 48000.0;
    constexpr double pi = 3.141592653589793238462643383279502884;

    struct Row
    {
        std::string what;
        double measured, expected, tolerance;
    };

    std::vector<Row> table;

    const struct
    {
        const char* name;
        int net;
        double centreHz, q;
    } dips[] = { { "low-mid dip", lowMidNet, 320.0, 0.7 }, { "harshness dip", harshNet, 3500.0, 1.0 },
                 { "sibilance dip", sibilanceNet, 7000.0, 0.9 } };

    for (const auto& dip : dips)
    {
        const double below = dip.centreHz / 2.0, above = dip.centreHz * 2.0;
        const auto in = tones (rate, (int) (2.0 * rate), { { dip.centreHz, 0.25 }, { below, 0.01 }, { above, 0.01 } });
        auto out = in;
        auto nets = makeNets (rate, 100.0f);
        processAll (nets, out, 512);
        ASSERT_GT (nets.netReductionDb[dip.net], 2.9) << dip.name;

        const double g = std::pow (10.0, componentGainDb (in.left, out.left, dip.centreHz, rate, 0.5) / 20.0);

        for (double f : { below, above })
        {
            // The band-pass through the pre-warped bilinear transform: s = j tan(pi f / fs) / tan(pi f0 / fs).
            const std::complex<double> s (0.0, std::tan (pi * f / rate) / std::tan (pi * dip.centreHz / rate));
            const auto bandPass = (s / dip.q) / (s * s + s / dip.q + 1.0);
            const double expectedDb = 20.0 * std::log10 (std::abs (1.0 + (g - 1.0) * bandPass));
            table.push_back ({ std::string (dip.name) + " at " + std::to_string ((int) f) + " Hz (dB)",
                               componentGainDb (in.left, out.left, f, rate, 0.5), expectedDb, 0.02 });
        }
    }

    // Band energies after the programme stops, sampled at two moments.
    {
        auto programme = signals::stereoPinkNoise ((int) (2.0 * rate), 0.1, 51);
        const int stop = programme.size();
        programme.left.resize ((size_t) (stop + rate));
        programme.right.resize ((size_t) (stop + rate));
        auto nets = makeNets (rate, 50.0f);
        processBlock (nets, programme, 0, stop);

        struct Energy
        {
            const char* name;
            double ClarityNets::*value;
            double first, second, seconds; // sampling moments after the stop, expected time constant
        };

        const Energy energies[] = {
            { "200-500 Hz energy", &ClarityNets::lowMidEnergy, 0.2, 0.7, 1.0 },
            { "1-4 kHz energy", &ClarityNets::presenceEnergy, 0.2, 0.7, 1.0 },
            { "2.5-5 kHz energy", &ClarityNets::harshEnergy, 0.2, 0.7, 1.0 },
            { "1-2.5 kHz energy", &ClarityNets::harshRefEnergy, 0.2, 0.7, 1.0 },
            { "1-3 kHz energy", &ClarityNets::sibilanceRefEnergy, 0.02, 0.07, 0.05 },
            { "5-10 kHz energy", &ClarityNets::sibilanceEnergy, 0.01, 0.02, 0.005 },
        };

        for (const auto& e : energies)
        {
            auto tail = programme;
            auto copy = nets;
            const int first = (int) std::lround (e.first * rate), second = (int) std::lround (e.second * rate);
            processBlock (copy, tail, stop, first);
            const double atFirst = copy.*e.value;
            processBlock (copy, tail, stop + first, second - first);
            const double atSecond = copy.*e.value;
            table.push_back ({ std::string (e.name) + " time constant (s)", (e.second - e.first) / std::log (atFirst / atSecond),
                               e.seconds, 0.01 * e.seconds });
        }
    }

    for (const auto& row : table)
        EXPECT_NEAR (row.measured, row.expected, row.tolerance) << row.what;
}
