#include <gtest/gtest.h>

#include "engine/LoudnessMeter.h"
#include "support/FilterResponse.h"
#include "support/Signals.h"
#include "support/ToneSequence.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double toleranceLu = 0.1;     // EBU Tech 3341 acceptance for every loudness case
constexpr double calibrationLu = 0.01;  // the calibration sines read to the hundredth
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Feeds a tone sequence in host-sized pieces; calls onBlock (meter, blockNumber) at every
// completed 100 ms block.
template <typename OnBlock>
void play (LoudnessMeter& meter, signals::ToneSequence& seq, OnBlock&& onBlock, int piece = 480)
{
    std::vector<float> l ((size_t) piece), r ((size_t) piece);
    std::uint64_t seen = meter.blocksCompleted;

    for (int n; (n = seq.render (l.data(), r.data(), piece)) > 0;)
    {
        // Pieces end at block ends too, so that every block's results can be looked at.
        for (int i = 0; i < n;)
        {
            const int count = std::min (n - i, meter.blockLength - meter.blockSamples);
            meter.processStereo (l.data() + i, r.data() + i, count);
            i += count;

            if (meter.blocksCompleted != seen)
                onBlock (meter, seen = meter.blocksCompleted);
        }
    }
}

void play (LoudnessMeter& meter, signals::ToneSequence& seq)
{
    play (meter, seq, [] (const LoudnessMeter&, std::uint64_t) {});
}

// Pushes one whole block whose frames all carry the energy e.
void pushBlock (LoudnessMeter& meter, double e)
{
    for (int i = 0; i < meter.blockLength; ++i)
        meter.pushSample (e);
}

double energyOfLufs (double lufs) { return std::pow (10.0, (lufs + 0.691) / 10.0); }

int stampedBins (const LoudnessMeter& m)
{
    return (int) std::count (m.binGeneration.begin(), m.binGeneration.end(), m.generation);
}
} // namespace

TEST (LoudnessMeter, KWeightingAt48kHzIsTheStandardsTable)
{
    // ITU-R BS.1770, 48 kHz pre-filter (shelf) and RLB high-pass coefficients.
    const double shelfTable[5] = { 1.53512485958697, -2.69169618940638, 1.19839281085285,
                                   -1.69065929318241, 0.73248077421585 };
    const double highPassTable[5] = { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };

    const auto shelf = designKWeightingShelf (48000.0);
    const auto highPass = designKWeightingHighPass (48000.0);
    const double shelfDesign[5] = { shelf.b0, shelf.b1, shelf.b2, shelf.a1, shelf.a2 };
    const double highPassDesign[5] = { highPass.b0, highPass.b1, highPass.b2, highPass.a1, highPass.a2 };

    LoudnessMeter meter;
    meter.prepare (48000.0);
    const float* shelfStored = meter.shelfLeft.coefficients->getRawCoefficients();
    const float* highPassStored = meter.highPassLeft.coefficients->getRawCoefficients();
    ASSERT_EQ (meter.shelfLeft.coefficients->coefficients.size(), 5);
    ASSERT_EQ (meter.highPassLeft.coefficients->coefficients.size(), 5);

    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (testing::Message() << "coefficient " << i);
        EXPECT_NEAR (shelfDesign[i], shelfTable[i], 1.0e-7);
        EXPECT_NEAR (highPassDesign[i], highPassTable[i], 1.0e-7);

        // Stored as float: the design rounded to single precision (half an ulp of at most 2).
        EXPECT_EQ (shelfStored[i], (float) shelfDesign[i]);
        EXPECT_EQ (highPassStored[i], (float) highPassDesign[i]);
        EXPECT_NEAR (shelfStored[i], shelfTable[i], 1.0e-7 + 1.2e-7);
        EXPECT_NEAR (highPassStored[i], highPassTable[i], 1.0e-7 + 1.2e-7);
    }

    // One coefficient object per stage, shared by both channels.
    EXPECT_EQ (meter.shelfLeft.coefficients.get(), meter.shelfRight.coefficients.get());
    EXPECT_EQ (meter.highPassLeft.coefficients.get(), meter.highPassRight.coefficients.get());
    EXPECT_NE (meter.shelfLeft.coefficients.get(), meter.highPassLeft.coefficients.get());
}

TEST (LoudnessMeter, KWeightingCurveIsTheSameAtEveryRate)
{
    // The designs come from one analogue prototype, so every rate gives the 48 kHz curve's shape,
    // apart from the bilinear transform's warping towards each rate's Nyquist frequency. The
    // level differs by a broadband constant: the high-pass keeps the numerator 1, -2, 1, so its
    // pass-band gain is 1 + K/Q + K^2, +0.043 dB at 48 kHz but +0.022 dB at 96 kHz.
    auto curveDb = [] (double rate, double f) {
        const auto s = designKWeightingShelf (rate);
        const auto h = designKWeightingHighPass (rate);
        return response::dbOf (s, f, rate) + response::dbOf (h, f, rate);
    };

    struct Point
    {
        double hz, maxDeviationDb;
    };

    const Point points[] = { { 20.0, 0.01 }, { 40.0, 0.01 }, { 100.0, 0.01 }, { 500.0, 0.01 }, { 2000.0, 0.02 },
                             { 5000.0, 0.02 }, { 10000.0, 0.05 } };

    for (double rate : { 44100.0, 88200.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (testing::Message() << "rate " << rate);
        const double offset = curveDb (rate, 1000.0) - curveDb (48000.0, 1000.0);
        EXPECT_LT (std::abs (offset), 0.04);

        for (const auto& p : points)
        {
            SCOPED_TRACE (testing::Message() << p.hz << " Hz");
            EXPECT_NEAR (curveDb (rate, p.hz) - offset, curveDb (48000.0, p.hz), p.maxDeviationDb);
        }
    }

    // The shape itself: the +4 dB shelf at high frequencies, the high-pass at low ones.
    EXPECT_NEAR (curveDb (48000.0, 10000.0), 4.0, 0.1);
    EXPECT_LT (curveDb (48000.0, 20.0), -10.0);
    EXPECT_NEAR (curveDb (48000.0, 997.0), 0.691, 0.01); // why the loudness offset is -0.691
}

TEST (LoudnessMeter, BlockLengthAndRateFallback)
{
    struct Case
    {
        double rate, storedRate;
        int blockLength;
    };

    const Case cases[] = { { 44100.0, 44100.0, 4410 }, { 48000.0, 48000.0, 4800 }, { 96000.0, 96000.0, 9600 },
                           { 22050.4, 22050.4, 2205 }, { 8.0, 8.0, 1 }, { 1.0, 1.0, 1 }, { 0.5, 1.0, 1 },
                           { 0.0, 1.0, 1 }, { -44100.0, 1.0, 1 }, { notANumber, 1.0, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate);
        LoudnessMeter meter;
        meter.prepare (c.rate);
        EXPECT_EQ (meter.sampleRate, c.storedRate);
        EXPECT_EQ (meter.blockLength, c.blockLength);
        EXPECT_EQ (meter.blockMeanSquares.size(), 30u);
        EXPECT_EQ (meter.binEnergy.size(), 10001u);
        EXPECT_EQ (meter.binCount.size(), 10001u);
        EXPECT_EQ (meter.binGeneration.size(), 10001u);
    }

    LoudnessMeter constructed;
    EXPECT_EQ (constructed.blockLength, 4410);
    EXPECT_EQ (constructed.generation, 1);
    EXPECT_EQ (constructed.momentaryLufs, -70.0f);
}

TEST (LoudnessMeter, CalibrationSines)
{
    // 997 Hz at full scale on one channel reads -3.01 LUFS, on both 0.00; a mono feed reads as
    // the same signal on both channels. A 1 kHz stereo tone at -18 dBFS reads -18.0. The offset
    // -0.691 calibrates the 48 kHz filters; at 96 kHz the high-pass's pass-band gain is 0.02 dB
    // lower (see KWeightingCurveIsTheSameAtEveryRate).
    struct Rate
    {
        double rate, tolerance;
    };

    for (const auto [rate, calibrationLu] : { Rate { 44100.0, 0.01 }, Rate { 48000.0, 0.01 }, Rate { 96000.0, 0.03 } })
    {
        SCOPED_TRACE (testing::Message() << "rate " << rate);
        const int n = (int) (5.0 * rate);
        const auto sine = signals::sine (997.0, rate, n);
        const std::vector<float> silence ((size_t) n, 0.0f);

        LoudnessMeter leftOnly, both, mono;
        for (auto* m : { &leftOnly, &both, &mono })
            m->prepare (rate);

        leftOnly.processStereo (sine.data(), silence.data(), n);
        both.processStereo (sine.data(), sine.data(), n);
        mono.processMono (sine.data(), n);

        for (float v : { leftOnly.momentaryLufs, leftOnly.shortTermLufs, leftOnly.integratedLufs })
            EXPECT_NEAR (v, -3.01, calibrationLu);

        for (float v : { both.momentaryLufs, both.shortTermLufs, both.integratedLufs })
            EXPECT_NEAR (v, 0.0, calibrationLu);

        EXPECT_EQ (mono.momentaryLufs, both.momentaryLufs);
        EXPECT_EQ (mono.shortTermLufs, both.shortTermLufs);
        EXPECT_EQ (mono.integratedLufs, both.integratedLufs);

        LoudnessMeter tone;
        tone.prepare (rate);
        signals::ToneSequence seq ({ { 5.0, -18.0 } }, rate);
        play (tone, seq);
        EXPECT_NEAR (tone.momentaryLufs, -18.0, calibrationLu);
        EXPECT_NEAR (tone.shortTermLufs, -18.0, calibrationLu);
        EXPECT_NEAR (tone.integratedLufs, -18.0, calibrationLu);
    }
}

// EBU Tech 3341 loudness cases that are 1 kHz stereo tone sequences, at 48 and 44.1 kHz.
class LoudnessMeterEbu : public testing::TestWithParam<double>
{
};

TEST_P (LoudnessMeterEbu, SteadyTonesAndGatedSequences)
{
    struct Case
    {
        const char* name;
        std::vector<signals::ToneSegment> segments;
        double integrated;
        bool steady; // momentary and short-term read the same at the end
    };

    const Case cases[] = {
        { "case 1", { { 20.0, -23.0 } }, -23.0, true },
        { "case 2", { { 20.0, -33.0 } }, -33.0, true },
        { "case 3", { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } }, -23.0, false },
        { "case 4", { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } }, -23.0, false },
        { "case 5", { { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } }, -23.0, false },
    };

    const double rate = GetParam();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoudnessMeter meter;
        meter.prepare (rate);
        signals::ToneSequence seq (c.segments, rate);
        play (meter, seq);

        EXPECT_NEAR (meter.integratedLufs, c.integrated, toleranceLu);

        if (c.steady)
        {
            EXPECT_NEAR (meter.momentaryLufs, c.integrated, toleranceLu);
            EXPECT_NEAR (meter.shortTermLufs, c.integrated, toleranceLu);
        }
    }
}

TEST_P (LoudnessMeterEbu, ShortTermAndMomentaryOfPeriodicSequences)
{
    const double rate = GetParam();

    // Case 9: (1.34 s at -20, 1.66 s at -30) x 5: short-term -23 and constant after 3 s.
    {
        std::vector<signals::ToneSegment> segments;
        for (int i = 0; i < 5; ++i)
            segments.insert (segments.end(), { { 1.34, -20.0 }, { 1.66, -30.0 } });

        LoudnessMeter meter;
        meter.prepare (rate);
        signals::ToneSequence seq (segments, rate);
        int checked = 0;

        play (meter, seq, [&] (const LoudnessMeter& m, std::uint64_t block) {
            if (block >= 30)
            {
                EXPECT_NEAR (m.shortTermLufs, -23.0, toleranceLu) << "case 9, block " << block;
                ++checked;
            }
        });

        EXPECT_EQ (checked, 121); // blocks 30..150
    }

    // Case 12: (0.18 s at -20, 0.22 s at -30) x 25: momentary -23 and constant after 1 s.
    {
        std::vector<signals::ToneSegment> segments;
        for (int i = 0; i < 25; ++i)
            segments.insert (segments.end(), { { 0.18, -20.0 }, { 0.22, -30.0 } });

        LoudnessMeter meter;
        meter.prepare (rate);
        signals::ToneSequence seq (segments, rate);
        int checked = 0;

        play (meter, seq, [&] (const LoudnessMeter& m, std::uint64_t block) {
            if (block >= 10)
            {
                EXPECT_NEAR (m.momentaryLufs, -23.0, toleranceLu) << "case 12, block " << block;
                ++checked;
            }
        });

        EXPECT_EQ (checked, 91); // blocks 10..100
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, LoudnessMeterEbu, testing::Values (48000.0, 44100.0));

TEST (LoudnessMeter, FirstBlocksAfterReset)
{
    LoudnessMeter meter;
    meter.prepare (48000.0);
    signals::ToneSequence seq ({ { 1.0, -20.0 } }, 48000.0);
    std::vector<float> l (4800), r (4800);

    // One frame short of the first block: nothing to show yet.
    seq.render (l.data(), r.data(), 4799);
    meter.processStereo (l.data(), r.data(), 4799);
    EXPECT_EQ (meter.momentaryLufs, -70.0f);
    EXPECT_EQ (meter.blocksCompleted, 0u);

    seq.render (l.data(), r.data(), 1);
    meter.processStereo (l.data(), r.data(), 1);
    ASSERT_EQ (meter.blocksCompleted, 1u);
    EXPECT_NEAR (meter.momentaryLufs, -20.0, toleranceLu);

    for (int block = 1; block <= 4; ++block)
    {
        SCOPED_TRACE (testing::Message() << "after block " << block);
        ASSERT_EQ (meter.blocksCompleted, (std::uint64_t) block);

        // Up to four blocks both windows hold every block so far.
        EXPECT_EQ (meter.shortTermLufs, meter.momentaryLufs);

        if (block < 4)
            EXPECT_EQ (meter.integratedLufs, -70.0f); // the first 400 ms gating block is not complete
        else
            EXPECT_EQ (meter.integratedLufs, meter.momentaryLufs); // exactly that one gating block

        seq.render (l.data(), r.data(), 4800);
        meter.processStereo (l.data(), r.data(), 4800);
    }
}

TEST (LoudnessMeter, WindowsAndGatingFollowTheBlockEnergies)
{
    // Blocks of known mean square pushed directly. Momentary is the mean of the last 4 blocks,
    // short-term of the last 30, integrated the BS.1770 two-stage gated mean of the overlapping
    // 400 ms blocks, all compared with a plain recomputation from the whole block history.
    LoudnessMeter meter;
    meter.prepare (48000.0);

    std::mt19937 rng (1770u);
    std::uniform_real_distribution<double> level (-85.0, -5.0);
    std::vector<double> blocks;
    int gateChecks = 0;

    for (int b = 0; b < 200; ++b)
    {
        // Runs of similar levels, with some silent and some very quiet stretches.
        const double lufs = (b / 10) % 7 == 3 ? -200.0 : level (rng) * ((b / 10) % 2 == 0 ? 1.0 : 0.3);
        const double e = lufs < -150.0 ? 0.0 : energyOfLufs (lufs);
        blocks.push_back (e);
        pushBlock (meter, e);

        auto meanOfLast = [&] (size_t count) {
            count = std::min (count, blocks.size());
            double sum = 0.0;
            for (size_t i = blocks.size() - count; i < blocks.size(); ++i)
                sum += blocks[i];
            return sum / (double) count;
        };

        SCOPED_TRACE (testing::Message() << "block " << b);
        EXPECT_NEAR (meter.momentaryLufs, lufsFromMeanSquareClamped (meanOfLast (4)), 1.0e-4);
        EXPECT_NEAR (meter.shortTermLufs, lufsFromMeanSquareClamped (meanOfLast (30)), 1.0e-4);

        // Reference gating over every 400 ms block so far.
        std::vector<double> gating;
        for (size_t j = 3; j < blocks.size(); ++j)
            gating.push_back ((blocks[j - 3] + blocks[j - 2] + blocks[j - 1] + blocks[j]) / 4.0);

        double absSum = 0.0;
        int absCount = 0;
        for (double g : gating)
            if (lufsFromMeanSquare (g) >= -70.0)
                absSum += g, ++absCount;

        if (absCount == 0)
        {
            EXPECT_EQ (meter.integratedLufs, -70.0f);
            continue;
        }

        const double gate = lufsFromMeanSquare (absSum / absCount) - 10.0;
        double relSum = 0.0;
        int relCount = 0;
        bool nearGate = false;

        for (double g : gating)
        {
            const double l = lufsFromMeanSquare (g);
            nearGate = nearGate || std::abs (l - gate) < 0.01; // where the 0.01 LU bins decide
            if (l >= -70.0 && l >= gate)
                relSum += g, ++relCount;
        }

        if (! nearGate)
        {
            EXPECT_NEAR (meter.integratedLufs, lufsFromMeanSquare (relSum / relCount), 1.0e-4);
            ++gateChecks;
        }
    }

    EXPECT_GT (gateChecks, 150); // the comparison really ran on most blocks
}

TEST (LoudnessMeter, RelativeGateExcludesAMuchQuieterPart)
{
    // 10 s at -20 dBFS (100 blocks) then 30 s quieter (300 blocks): 397 gating blocks, of which
    // 97 loud, 297 quiet and three across the change (3/4, 1/2 and 1/4 of loud energy, all far
    // above any gate here). The relative gate lies 10 LU below the mean of all of them.
    struct Case
    {
        double quietDbfs;
        bool quietPasses;
    };

    const Case cases[] = { { -40.0, false }, { -31.0, true }, { -26.0, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "quiet part at " << c.quietDbfs);
        const double loud = 0.01, quiet = std::pow (10.0, c.quietDbfs / 10.0);
        const double all = (98.5 * loud + 298.5 * quiet) / 397.0;
        const double aboveGate = (98.5 * loud + 1.5 * quiet) / 100.0;
        ASSERT_EQ (10.0 * std::log10 (quiet) >= 10.0 * std::log10 (all) - 10.0, c.quietPasses);

        LoudnessMeter meter;
        meter.prepare (48000.0);
        signals::ToneSequence seq ({ { 10.0, -20.0 }, { 30.0, c.quietDbfs } }, 48000.0);
        play (meter, seq);
        EXPECT_NEAR (meter.integratedLufs, 10.0 * std::log10 (c.quietPasses ? all : aboveGate), 0.02);
        EXPECT_NEAR (meter.shortTermLufs, c.quietDbfs, calibrationLu);
    }
}

TEST (LoudnessMeter, SilenceReadsTheFloorAndTouchesNoBin)
{
    LoudnessMeter meter;
    meter.prepare (48000.0);
    const std::vector<float> zero (48000 * 3, 0.0f);
    meter.processStereo (zero.data(), zero.data(), (int) zero.size());
    meter.processMono (zero.data(), (int) zero.size());

    EXPECT_EQ (meter.blocksCompleted, 60u);
    EXPECT_EQ (meter.momentaryLufs, -70.0f);
    EXPECT_EQ (meter.shortTermLufs, -70.0f);
    EXPECT_EQ (meter.integratedLufs, -70.0f);
    EXPECT_EQ (meter.gatedBlocks, 0u);
    EXPECT_EQ (stampedBins (meter), 0);

    // A level just below the absolute gate is not gated in either.
    for (int b = 0; b < 10; ++b)
        pushBlock (meter, energyOfLufs (-70.5));

    EXPECT_EQ (meter.gatedBlocks, 0u);
    EXPECT_EQ (meter.integratedLufs, -70.0f);
    EXPECT_EQ (meter.momentaryLufs, -70.0f);
}

TEST (LoudnessMeter, ResultsDoNotDependOnTheHostBlockSize)
{
    auto measure = [] (int piece) {
        LoudnessMeter meter;
        meter.prepare (44100.0);
        signals::ToneSequence seq ({ { 1.3, -17.0 }, { 2.2, -31.0 }, { 1.1, -24.0 } }, 44100.0, 440.0);
        std::vector<float> l ((size_t) piece), r ((size_t) piece);

        for (int n; (n = seq.render (l.data(), r.data(), piece)) > 0;)
            meter.processStereo (l.data(), r.data(), n);

        return std::vector<float> { meter.momentaryLufs, meter.shortTermLufs, meter.integratedLufs };
    };

    const auto reference = measure (4410);
    for (int piece : { 1, 37, 512, 4409, 10000 })
        EXPECT_EQ (measure (piece), reference) << "pieces of " << piece;
}

TEST (LoudnessMeter, ResetForgetsTheProgrammeWithoutClearingTheHistogram)
{
    auto quietProgramme = [] (LoudnessMeter& m) {
        signals::ToneSequence seq ({ { 3.0, -40.0 }, { 2.0, -45.0 } }, 48000.0);
        play (m, seq);
    };

    LoudnessMeter meter;
    meter.prepare (48000.0);
    signals::ToneSequence loud ({ { 5.0, -10.0 } }, 48000.0);
    play (meter, loud);
    ASSERT_NEAR (meter.integratedLufs, -10.0, toleranceLu);

    const auto generationBefore = meter.generation;
    const int loudBin = histogramBinFloor (-10.0);
    meter.reset();

    EXPECT_EQ (meter.generation, generationBefore + 1);
    EXPECT_EQ (meter.momentaryLufs, -70.0f);
    EXPECT_EQ (meter.shortTermLufs, -70.0f);
    EXPECT_EQ (meter.integratedLufs, -70.0f);
    EXPECT_EQ (meter.blocksCompleted, 0u);
    EXPECT_EQ (meter.gatedBlocks, 0u);
    EXPECT_EQ (meter.gatedEnergy, 0.0);
    EXPECT_EQ (meter.blockSamples, 0);
    EXPECT_TRUE (std::all_of (meter.blockMeanSquares.begin(), meter.blockMeanSquares.end(), [] (double v) { return v == 0.0; }));
    EXPECT_EQ (stampedBins (meter), 0);

    // The old bins still hold their energy; only their stamps make them empty.
    double staleEnergy = 0.0;
    for (int k = loudBin - 20; k <= loudBin + 20; ++k)
        staleEnergy += meter.binEnergy[(size_t) k];
    EXPECT_GT (staleEnergy, 0.0);

    // The quiet programme now reads exactly as on a fresh meter, whose gate would be far above
    // it if the loud blocks still counted.
    quietProgramme (meter);
    LoudnessMeter fresh;
    fresh.prepare (48000.0);
    quietProgramme (fresh);

    EXPECT_EQ (meter.momentaryLufs, fresh.momentaryLufs);
    EXPECT_EQ (meter.shortTermLufs, fresh.shortTermLufs);
    EXPECT_EQ (meter.integratedLufs, fresh.integratedLufs);
    EXPECT_NEAR (meter.integratedLufs, -41.5, 0.5);
}

TEST (LoudnessMeter, GenerationWrapClearsTheStamps)
{
    LoudnessMeter meter;
    meter.prepare (48000.0);

    // Blocks gated under generation 1, as long ago as the stamps allow.
    meter.generation = 1;
    for (int b = 0; b < 40; ++b)
        pushBlock (meter, energyOfLufs (-8.0));
    ASSERT_GT (stampedBins (meter), 0);

    // 2^32 - 2 resets later the next reset wraps the generation through 0 back to 1: the stamps
    // must be cleared, or the generation-1 bins would come back to life.
    meter.generation = -1;
    meter.reset();
    EXPECT_EQ (meter.generation, 1);
    EXPECT_TRUE (std::all_of (meter.binGeneration.begin(), meter.binGeneration.end(), [] (std::int32_t g) { return g == 0; }));

    for (int b = 0; b < 40; ++b)
        pushBlock (meter, energyOfLufs (-30.0));

    EXPECT_NEAR (meter.integratedLufs, -30.0, 1.0e-4);

    // An ordinary increment past the int32 maximum wraps without clearing.
    meter.generation = std::numeric_limits<std::int32_t>::max();
    meter.reset();
    EXPECT_EQ (meter.generation, std::numeric_limits<std::int32_t>::min());
}

TEST (LoudnessMeter, ExtremeAndNonFiniteEnergies)
{
    LoudnessMeter meter;
    meter.prepare (48000.0);

    // Louder than +30 LUFS: counted in the top bin, read without an upper limit.
    for (int b = 0; b < 8; ++b)
        pushBlock (meter, 1.0e4);

    const float loud = (float) (40.0 - 0.691);
    EXPECT_NEAR (meter.momentaryLufs, loud, 1.0e-4);
    EXPECT_NEAR (meter.shortTermLufs, loud, 1.0e-4);
    EXPECT_NEAR (meter.integratedLufs, loud, 1.0e-4);
    EXPECT_GT (meter.binCount[10000], 0u);

    // A non-finite block reads the floor while it is in a window and never enters the gating.
    for (double bad : { notANumber, infinity })
    {
        SCOPED_TRACE (testing::Message() << "energy " << bad);
        meter.reset();
        pushBlock (meter, bad);
        EXPECT_EQ (meter.momentaryLufs, -70.0f);
        EXPECT_EQ (meter.shortTermLufs, -70.0f);

        for (int b = 0; b < 3; ++b)
            pushBlock (meter, 0.01);
        EXPECT_EQ (meter.momentaryLufs, -70.0f);
        EXPECT_EQ (meter.integratedLufs, -70.0f);

        pushBlock (meter, 0.01); // the bad block has left the momentary window
        EXPECT_NEAR (meter.momentaryLufs, lufsFromMeanSquare (0.01), 1.0e-4);
        EXPECT_EQ (meter.shortTermLufs, -70.0f);
        EXPECT_EQ (meter.gatedBlocks, 1u);
    }
}

TEST (LoudnessMeter, NonFiniteInputReadsTheFloorUntilReset)
{
    LoudnessMeter meter;
    meter.prepare (48000.0);
    auto tone = signals::stereoSine (1000.0, 48000.0, 48000, 0.1);
    tone.left[1000] = std::numeric_limits<float>::quiet_NaN();
    meter.processStereo (tone.left.data(), tone.right.data(), tone.size());

    // The filters carry the NaN on: every block is non-finite and reads the floor.
    EXPECT_EQ (meter.blocksCompleted, 10u);
    EXPECT_EQ (meter.momentaryLufs, -70.0f);
    EXPECT_EQ (meter.shortTermLufs, -70.0f);
    EXPECT_EQ (meter.integratedLufs, -70.0f);
    EXPECT_EQ (meter.gatedBlocks, 0u);

    meter.reset(); // clears the filters' state too
    tone.left[1000] = tone.right[1000];
    meter.processStereo (tone.left.data(), tone.right.data(), tone.size());
    EXPECT_NEAR (meter.integratedLufs, -20.0, calibrationLu);
}

TEST (LoudnessMeter, DegenerateUse)
{
    // Rate 0 becomes 1: every frame completes a block.
    LoudnessMeter slow;
    slow.prepare (0.0);
    const auto x = signals::whiteNoise (10, 0.5, 1u);
    slow.processStereo (x.data(), x.data(), 10);
    EXPECT_EQ (slow.blocksCompleted, 10u);
    for (float v : { slow.momentaryLufs, slow.shortTermLufs, slow.integratedLufs })
        EXPECT_TRUE (v >= -70.0f) << v;

    // Counts of 0 or less do nothing.
    LoudnessMeter meter;
    meter.prepare (48000.0);
    meter.processStereo (x.data(), x.data(), 0);
    meter.processStereo (x.data(), x.data(), -5);
    meter.processMono (x.data(), -1);
    EXPECT_EQ (meter.blockSamples, 0);

    // Fed before prepare (a contract breach): ignored instead of writing outside the empty ring.
    LoudnessMeter unprepared;
    const std::vector<float> loud (10000, 0.5f);
    unprepared.processStereo (loud.data(), loud.data(), 10000);
    unprepared.processMono (loud.data(), 10000);
    for (int i = 0; i < 10000; ++i)
        unprepared.pushSample (1.0);
    EXPECT_EQ (unprepared.blocksCompleted, 0u);
    EXPECT_EQ (unprepared.momentaryLufs, -70.0f);
}

TEST (LoudnessMeter, LoudnessAndBinFunctions)
{
    struct LufsCase
    {
        double meanSquare, lufs;
        float clamped;
    };

    const LufsCase lufsCases[] = {
        { 1.0, -0.691, -0.691f }, { 0.5, -3.70130, -3.70130f }, { 1.0e6, 59.309, 59.309f },
        { 1.0e-8, -80.691, -70.0f }, { 1.0e-310, -3100.691, -70.0f }, // denormal: finite, far below
        { 0.0, -infinity, -70.0f }, { -1.0, -infinity, -70.0f }, { infinity, -infinity, -70.0f }, { notANumber, -infinity, -70.0f },
    };

    for (const auto& c : lufsCases)
    {
        SCOPED_TRACE (testing::Message() << "mean square " << c.meanSquare);
        if (std::isinf (c.lufs))
            EXPECT_EQ (lufsFromMeanSquare (c.meanSquare), c.lufs);
        else
            EXPECT_NEAR (lufsFromMeanSquare (c.meanSquare), c.lufs, 1.0e-4);
        EXPECT_NEAR (lufsFromMeanSquareClamped (c.meanSquare), c.clamped, 1.0e-4);
    }

    struct BinCase
    {
        double lufs;
        int floorBin, nearestBin;
    };

    const BinCase binCases[] = {
        { -100.0, 0, 0 },       { -70.0, 0, 0 },          { -69.996, 0, 0 },        { -69.994, 0, 1 },
        { -23.004, 4699, 4700 }, { -23.006, 4699, 4699 },   { -22.999, 4700, 4700 },  { 29.996, 9999, 10000 },
        { 30.0, 10000, 10000 }, { 30.5, 10000, 10000 },    { infinity, 10000, 10000 },    { -infinity, 0, 0 },
        { notANumber, 0, 0 },
    };

    for (const auto& c : binCases)
    {
        SCOPED_TRACE (testing::Message() << "lufs " << c.lufs);
        EXPECT_EQ (histogramBinFloor (c.lufs), c.floorBin);
        EXPECT_EQ (histogramBin (c.lufs), c.nearestBin);
    }
}
