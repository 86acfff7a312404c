#include <gtest/gtest.h>

#include "engine/InputHealthAnalyser.h"
#include "support/Measures.h"
#include "support/Signals.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;
constexpr double halfPowerDb = -3.0103; // a sine's power, or one channel of two, in dB

// Feeds `input` from sample `start` to `end` in host blocks of `blockSize`.
void feed (InputHealthAnalyser& analyser, const signals::Stereo& input, int start, int end, int blockSize = 512)
{
    for (int i = start; i < end; i += blockSize)
        analyser.process (input.left.data() + i, input.right.data() + i, std::min (blockSize, end - i));
}

void feed (InputHealthAnalyser& analyser, const signals::Stereo& input)
{
    feed (analyser, input, 0, input.size());
}

// A sine on the left and the cosine on the right: in any band the two channels' powers add up
// to a constant, so the band level carries no ripple and its settling can be read exactly.
signals::Stereo quadrature (double frequencyHz, double sampleRate, int numSamples, double amplitude)
{
    signals::Stereo s;
    s.left = signals::sine (frequencyHz, sampleRate, numSamples, amplitude);
    s.right = signals::sine (frequencyHz, sampleRate, numSamples, amplitude, pi / 2.0);
    return s;
}

int samplesFor (double seconds, double sampleRate) { return (int) std::lround (seconds * sampleRate); }

// Power gain in dB of the analyser's second-order sections (bilinear with pre-warping) at
// `frequencyHz`.
double secondOrderDb (double frequencyHz, double sampleRate, double cutoffHz, double q, bool highPass)
{
    double w = std::tan (pi * frequencyHz / sampleRate) / std::tan (pi * cutoffHz / sampleRate);
    if (highPass)
        w = 1.0 / w;
    return -10.0 * std::log10 ((1.0 - w * w) * (1.0 - w * w) + w * w / (q * q));
}

// Power gain in dB of the 16th-order Butterworth guard.
double guardDb (double frequencyHz, double sampleRate, double cutoffHz)
{
    const double ratio = std::tan (pi * frequencyHz / sampleRate) / std::tan (pi * cutoffHz / sampleRate);
    return -10.0 * std::log10 (1.0 + std::pow (ratio, 32.0));
}

struct Readings
{
    float level[3], crest[3], mean[3];
};

Readings readingsOf (const InputHealthAnalyser& analyser)
{
    Readings r {};
    for (int b = 0; b < 3; ++b)
    {
        r.level[b] = analyser.bands[b].levelDb;
        r.crest[b] = analyser.bands[b].crestDb;
        r.mean[b] = analyser.bands[b].meanDb;
    }
    return r;
}

void expectSilent (const InputHealthAnalyser& analyser)
{
    for (int b = 0; b < 3; ++b)
    {
        SCOPED_TRACE (testing::Message() << "band " << b);
        EXPECT_EQ (analyser.bands[b].levelDb, -70.0f);
        EXPECT_EQ (analyser.bands[b].crestDb, 0.0f);
        EXPECT_EQ (analyser.bands[b].meanDb, -70.0f);
    }
}
} // namespace

TEST (InputHealthAnalyser, CrossoversSitAt120HzAnd4800HzWhereTheRateAllows)
{
    struct Case
    {
        double rate, lowCrossover, highCrossover;
    };

    // At 8 kHz the upper crossover is held at 0.42 of the rate.
    const Case cases[] = { { 8000.0, 120.0, 3360.0 }, { 44100.0, 120.0, 4800.0 }, { 48000.0, 120.0, 4800.0 },
                           { 96000.0, 120.0, 4800.0 } };

    // At a crossover each of the two neighbouring bands passes the sine 3 dB down (Q 0.707).
    constexpr double atCrossoverDb = halfPowerDb + halfPowerDb;
    constexpr double toleranceDb = 0.1;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz");

        struct Probe
        {
            double frequency;
            int below, above;
        };

        for (const auto& probe : { Probe { c.lowCrossover, InputHealthAnalyser::low, InputHealthAnalyser::mid },
                                   Probe { c.highCrossover, InputHealthAnalyser::mid, InputHealthAnalyser::high } })
        {
            SCOPED_TRACE (testing::Message() << probe.frequency << " Hz sine");

            InputHealthAnalyser analyser;
            analyser.prepare (c.rate);
            feed (analyser, quadrature (probe.frequency, c.rate, samplesFor (1.0, c.rate), 1.0));

            EXPECT_NEAR (analyser.bands[probe.below].levelDb, atCrossoverDb, toleranceDb);
            EXPECT_NEAR (analyser.bands[probe.above].levelDb, atCrossoverDb, toleranceDb);
        }
    }
}

TEST (InputHealthAnalyser, GuardKeepsUltrasonicsOutOfTheHighBandFrom88kHz)
{
    constexpr double guardCutoffHz = 22500.0;
    constexpr double highCrossoverHz = 4800.0;
    constexpr double toleranceDb = 0.1;

    struct Case
    {
        double rate, frequency;
    };

    const Case cases[] = { { 44100.0, 20000.0 }, { 48000.0, 20000.0 }, { 48000.0, 23000.0 },
                           { 88200.0, 22500.0 }, { 88200.0, 25000.0 }, { 96000.0, 20000.0 },
                           { 96000.0, 22500.0 }, { 96000.0, 25000.0 }, { 96000.0, 30000.0 },
                           { 192000.0, 24000.0 }, { 192000.0, 40000.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.frequency << " Hz sine");

        InputHealthAnalyser analyser;
        analyser.prepare (c.rate);
        const bool guardExpected = c.rate >= 88200.0;
        EXPECT_EQ (analyser.guardEnabled, guardExpected);

        feed (analyser, quadrature (c.frequency, c.rate, samplesFor (0.6, c.rate), 1.0));

        const double expectedDb = halfPowerDb + secondOrderDb (c.frequency, c.rate, highCrossoverHz, 0.707, true)
                                  + (guardExpected ? guardDb (c.frequency, c.rate, guardCutoffHz) : 0.0);

        if (expectedDb > -60.0)
            EXPECT_NEAR (analyser.bands[InputHealthAnalyser::high].levelDb, expectedDb, toleranceDb);
        else
            EXPECT_EQ (analyser.bands[InputHealthAnalyser::high].levelDb, -70.0f) << "expected " << expectedDb;
    }
}

TEST (InputHealthAnalyser, SilenceAndResetReadTheFloorInEveryBand)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");

        InputHealthAnalyser analyser;
        analyser.prepare (rate);
        expectSilent (analyser);

        signals::Stereo silence;
        silence.resize (samplesFor (4.0, rate));
        feed (analyser, silence);
        expectSilent (analyser);

        // Loud programme, then long enough silence for the level, the envelope and all thirty
        // blocks of the mean to empty.
        const auto noise = signals::stereoPinkNoise (samplesFor (2.0, rate), 0.5, 5u);
        feed (analyser, noise);
        EXPECT_GT (analyser.bands[InputHealthAnalyser::low].levelDb, -20.0f);
        silence.resize (samplesFor (6.0, rate));
        feed (analyser, silence);
        expectSilent (analyser);

        // And straight back after a reset, from which it measures exactly like a new analyser.
        feed (analyser, noise);
        analyser.reset();
        expectSilent (analyser);

        InputHealthAnalyser fresh;
        fresh.prepare (rate);
        const auto programme = signals::stereoPinkNoise (samplesFor (0.5, rate), 0.1, 6u);
        feed (analyser, programme);
        feed (fresh, programme);

        for (int b = 0; b < 3; ++b)
        {
            SCOPED_TRACE (testing::Message() << "band " << b << " after reset");
            EXPECT_EQ (analyser.bands[b].levelDb, fresh.bands[b].levelDb);
            EXPECT_EQ (analyser.bands[b].crestDb, fresh.bands[b].crestDb);
            EXPECT_EQ (analyser.bands[b].meanDb, fresh.bands[b].meanDb);
        }
    }
}

TEST (InputHealthAnalyser, FullScaleSineReadsInTheMidBand)
{
    constexpr double toleranceDb = 0.05;
    constexpr double otherBandsBelowDb = 25.0;

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");

        // 3.5 s, so the 3-second mean has a full ring of settled blocks.
        const int numSamples = samplesFor (3.5, rate);
        const auto both = signals::stereoSine (1000.0, rate, numSamples, 1.0);
        auto leftOnly = both;
        std::fill (leftOnly.right.begin(), leftOnly.right.end(), 0.0f);

        InputHealthAnalyser analyser;
        analyser.prepare (rate);
        feed (analyser, both);
        const auto full = readingsOf (analyser);

        EXPECT_NEAR (full.level[InputHealthAnalyser::mid], -3.0, toleranceDb);
        EXPECT_NEAR (full.crest[InputHealthAnalyser::mid], 3.0, toleranceDb);
        EXPECT_NEAR (full.mean[InputHealthAnalyser::mid], -3.0, toleranceDb);

        for (int band : { InputHealthAnalyser::low, InputHealthAnalyser::high })
        {
            SCOPED_TRACE (testing::Message() << "band " << band);
            EXPECT_LE (full.level[band], full.level[InputHealthAnalyser::mid] - otherBandsBelowDb);
            EXPECT_LE (full.mean[band], full.mean[InputHealthAnalyser::mid] - otherBandsBelowDb);
        }

        // The band power is the average of the two channels: one channel alone is 3 dB down,
        // with the same crest factor.
        analyser.prepare (rate);
        feed (analyser, leftOnly);
        const auto half = readingsOf (analyser);

        EXPECT_NEAR (half.level[InputHealthAnalyser::mid], full.level[InputHealthAnalyser::mid] + halfPowerDb, 0.02);
        EXPECT_NEAR (half.mean[InputHealthAnalyser::mid], full.mean[InputHealthAnalyser::mid] + halfPowerDb, 0.02);
        EXPECT_NEAR (half.crest[InputHealthAnalyser::mid], full.crest[InputHealthAnalyser::mid], toleranceDb);
    }
}

TEST (InputHealthAnalyser, LevelSettlesDuringTheWarmupThenFollowsWith300ms)
{
    constexpr double settledDb = 0.01;

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");

        InputHealthAnalyser analyser;
        analyser.prepare (rate);

        // Used first, so the warm-up has to be re-armed by the reset.
        feed (analyser, signals::stereoPinkNoise (samplesFor (1.0, rate), 0.3, 9u));
        analyser.reset();

        // 1 kHz at -6 dBFS for 2.5 s, then 6 dB louder for 3 s, as one continuous signal.
        const int stepAt = samplesFor (2.5, rate);
        auto signal = quadrature (1000.0, rate, stepAt + samplesFor (3.0, rate), 1.0);
        for (int i = 0; i < stepAt; ++i)
        {
            signal.left[(size_t) i] *= 0.5f;
            signal.right[(size_t) i] *= 0.5f;
        }

        auto& band = analyser.bands[InputHealthAnalyser::mid];
        const int warmup = (int) std::lround ((float) rate * 0.15f);

        feed (analyser, signal, 0, warmup);
        const float afterWarmupDb = band.levelDb;
        feed (analyser, signal, warmup, stepAt);
        const float quietDb = band.levelDb;
        EXPECT_NEAR (afterWarmupDb, quietDb, settledDb);

        // After the step the 300 ms smoothing applies: 150 ms is far from enough, after one time
        // constant 1 - 0.75 / e of the new power is reached, and after 1.8 s it is within 0.01 dB.
        feed (analyser, signal, stepAt, stepAt + warmup);
        const float stepPlusWarmupDb = band.levelDb;
        feed (analyser, signal, stepAt + warmup, stepAt + samplesFor (0.3, rate));
        const float oneTimeConstantDb = band.levelDb;
        feed (analyser, signal, stepAt + samplesFor (0.3, rate), stepAt + samplesFor (1.8, rate));
        const float almostDb = band.levelDb;
        feed (analyser, signal, stepAt + samplesFor (1.8, rate), signal.size());
        const float loudDb = band.levelDb;

        EXPECT_NEAR (loudDb - quietDb, 6.02, 0.01);
        EXPECT_LT (stepPlusWarmupDb, loudDb - 1.0f);
        EXPECT_NEAR (oneTimeConstantDb, loudDb + 10.0 * std::log10 (1.0 - 0.75 / std::exp (1.0)), 0.05);
        EXPECT_NEAR (almostDb, loudDb, settledDb);
    }
}

TEST (InputHealthAnalyser, ReadingsDoNotDependOnHowTheHostSplitsBlocks)
{
    for (double rate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");

        const auto programme = signals::stereoPinkNoise (samplesFor (3.3, rate), 0.2, 21u);

        InputHealthAnalyser regular;
        regular.prepare (rate);
        feed (regular, programme);

        // Irregular blocks, from single samples to blocks longer than a 100 ms mean block.
        InputHealthAnalyser irregular;
        irregular.prepare (rate);
        const int sizes[] = { 1, 7, 333, 4801, 64, 9600, 2, 1000 };
        int start = 0;
        for (int k = 0; start < programme.size(); ++k)
        {
            const int n = std::min (sizes[k % 8], programme.size() - start);
            irregular.process (programme.left.data() + start, programme.right.data() + start, n);
            start += n;
        }

        const auto a = readingsOf (regular);
        const auto b = readingsOf (irregular);

        for (int band = 0; band < 3; ++band)
        {
            SCOPED_TRACE (testing::Message() << "band " << band);
            EXPECT_EQ (a.level[band], b.level[band]);
            EXPECT_EQ (a.crest[band], b.crest[band]);
            EXPECT_EQ (a.mean[band], b.mean[band]);
            EXPECT_GT (a.level[band], -40.0f); // the programme reaches every band
        }
    }
}

TEST (InputHealthAnalyser, UnusableRateStillMeasures)
{
    // A rate that is not finite falls back to 48 kHz, one below 1 Hz to 1 Hz; either way the
    // bands keep measuring broadband noise instead of sinking to the floor on broken filters.
    for (double rate : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.0, -1.0 })
    {
        SCOPED_TRACE (testing::Message() << "rate " << rate);

        InputHealthAnalyser analyser;
        analyser.prepare (rate);
        feed (analyser, signals::stereoPinkNoise (20000, 0.3, 3u));

        for (const auto& band : analyser.bands)
        {
            EXPECT_TRUE (std::isfinite (band.levelDb) && std::isfinite (band.crestDb) && std::isfinite (band.meanDb));
            EXPECT_GT (band.levelDb, -60.0f);
        }
    }
}

// The 3-second mean is the mean of the last thirty 100 ms blocks: after a steady tone stops on a
// block boundary, k silent blocks leave (30 - k) / 30 of its power in the mean, and the thirtieth
// empties it. A window of any other length gives other readings at every row.
TEST (InputHealthAnalyser, MeanCoversTheLastThirtyBlocks)
{
    struct Row
    {
        int silentBlocks;
        double expectedDropDb;
    };

    const Row rows[] = { { 5, 10.0 * std::log10 (25.0 / 30.0) }, { 15, 10.0 * std::log10 (15.0 / 30.0) },
                         { 25, 10.0 * std::log10 (5.0 / 30.0) },  { 29, 10.0 * std::log10 (1.0 / 30.0) } };

    for (double rate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const int block = samplesFor (0.1, rate);
        InputHealthAnalyser analyser;
        analyser.prepare (rate);

        const auto tone = quadrature (1000.0, rate, 40 * block, 0.5);
        feed (analyser, tone, 0, tone.size(), block / 4);
        const float steadyMean = analyser.bands[InputHealthAnalyser::mid].meanDb;
        EXPECT_NEAR (steadyMean, halfPowerDb - 6.0206, 0.05); // a 0.5 sine in both channels

        const auto silence = signals::Stereo { std::vector<float> ((size_t) (30 * block)), std::vector<float> ((size_t) (30 * block)) };
        int fed = 0;

        for (const auto& row : rows)
        {
            feed (analyser, silence, fed, row.silentBlocks * block, block / 4);
            fed = row.silentBlocks * block;
            EXPECT_NEAR (analyser.bands[InputHealthAnalyser::mid].meanDb - steadyMean, row.expectedDropDb, 0.05)
                << row.silentBlocks << " silent blocks";
        }

        // The thirtieth silent block leaves only the tone's last few milliseconds of ringing.
        feed (analyser, silence, fed, 30 * block, block / 4);
        EXPECT_LT (analyser.bands[InputHealthAnalyser::mid].meanDb - steadyMean, -35.0);
    }
}
