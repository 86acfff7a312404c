// Samples that the input sanitiser has to repair (not finite, or beyond +-64) are no programme
// material. They still pass through the chain (as 0, or clamped), but nothing that learns the
// programme's level from the input may learn from them: the sanitiser's own DC blocker and guard,
// the input-health bands, the input meter that the level match follows, and above all the
// reference-level trackers of GLUE and DENSE, whose hold would otherwise keep a single bad block's
// level for good.

#include <gtest/gtest.h>

#include "engine/ClarityNets.h"
#include "engine/DensityCompressor.h"
#include "engine/GlueCompressor.h"
#include "engine/InputHealthAnalyser.h"
#include "engine/InputSanitiser.h"
#include "engine/ToneStage.h"
#include "support/Measures.h"
#include "support/ProcessorRig.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int hostBlock = 512;

struct BadBlock
{
    const char* name;
    float left, right;
    bool alternating; // the sign flips from sample to sample
};

const float notANumber = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

signals::Stereo programme (double rate, double seconds, std::uint32_t seed)
{
    return signals::stereoPinkNoise ((int) std::lround (seconds * rate), 0.05, seed);
}

void fillBadBlock (signals::Stereo& s, int at, const BadBlock& bad)
{
    for (int i = 0; i < hostBlock; ++i)
    {
        const float sign = bad.alternating && (i % 2 == 1) ? -1.0f : 1.0f;
        s.left[(size_t) (at + i)] = sign * bad.left;
        s.right[(size_t) (at + i)] = sign * bad.right;
    }
}

struct Readings
{
    double outputRmsDb = 0.0, glueReductionDb = 0.0, denseLiftDb = 0.0;
};

// Processes `s` and averages the output level and the GLUE and DENSE readouts over its last second.
Readings run (TaloqAudioProcessor& p, signals::Stereo& s, double rate)
{
    Readings r;
    const int lastSecond = s.size() - (int) rate;
    int blocks = 0;

    rig::process (p, s, hostBlock, [&] (int start, int) {
        if (start >= lastSecond)
        {
            r.glueReductionDb += p.glueCompressor.reductionDb;
            r.denseLiftDb += p.densityCompressor.liftDb;
            ++blocks;
        }
    });

    r.glueReductionDb /= std::max (blocks, 1);
    r.denseLiftDb /= std::max (blocks, 1);
    r.outputRmsDb = measures::gainToDb (measures::rms (s.left.data() + lastSecond, (int) rate));
    return r;
}

double powerDb (float meanSquare)
{
    return 10.0 * std::log10 (std::max ((double) meanSquare, 1.0e-30));
}
} // namespace

// One host block of broken samples in the middle of steady programme: GLUE's and DENSE's
// references stay exactly where they were, and three seconds later the processor sounds and reads
// as its twin that never saw the block. (Before, the trackers' hold kept the block's level: the
// references rose by some 30 dB, GLUE stopped compressing and DENSE lifted fully, about 5 dB
// louder for good.)
TEST (RepairedInput, OneBadBlockLeavesGlueAndDenseAsTheyWere)
{
    // Repaired to 0; clamped to +64 throughout; clamped, alternating in sign; mixed per channel.
    const BadBlock cases[] = {
        { "NaN", notANumber, notANumber, false },
        { "+1e30", 1.0e30f, 1.0e30f, false },
        { "+-1e30 alternating", 1.0e30f, -1.0e30f, true },
        { "NaN left, -Inf right", notANumber, -inf, false },
    };

    for (double rate : { 48000.0, 96000.0 })
        for (const auto& bad : cases)
        {
            if (rate > 48000.0 && bad.left != 1.0e30f)
                continue; // at 96 kHz (input guard filter running) the two hardest kinds suffice

            SCOPED_TRACE (testing::Message() << bad.name << " at " << rate << " Hz");
            auto twin = rig::makePrepared (rate, hostBlock);
            auto hit = rig::makePrepared (rate, hostBlock);

            // Past the trackers' 1.5 s warm-up, so that their hold is in force.
            for (auto* p : { twin.get(), hit.get() })
            {
                auto lead = programme (rate, 2.0, 41);
                rig::process (*p, lead, hostBlock);
            }

            const float glueReference = hit->glueCompressor.tracker.reference;
            const float denseReference = hit->densityCompressor.tracker.reference;

            signals::Stereo badBlock;
            badBlock.resize (hostBlock);
            fillBadBlock (badBlock, 0, bad);
            rig::process (*hit, badBlock, hostBlock);
            for (const auto& x : badBlock.left)
                ASSERT_TRUE (std::isfinite (x));

            EXPECT_EQ (hit->glueCompressor.tracker.reference, glueReference)
                << "GLUE reference moved by " << powerDb (hit->glueCompressor.tracker.reference) - powerDb (glueReference) << " dB";
            EXPECT_EQ (hit->densityCompressor.tracker.reference, denseReference)
                << "DENSE reference moved by " << powerDb (hit->densityCompressor.tracker.reference) - powerDb (denseReference) << " dB";

            // The same programme continues into both.
            auto after = programme (rate, 4.0, 42), afterTwin = after;
            const auto hitReadings = run (*hit, after, rate);
            const auto twinReadings = run (*twin, afterTwin, rate);

            EXPECT_NEAR (powerDb (hit->glueCompressor.tracker.reference), powerDb (twin->glueCompressor.tracker.reference), 0.1);
            EXPECT_NEAR (powerDb (hit->densityCompressor.tracker.reference), powerDb (twin->densityCompressor.tracker.reference), 0.1);
            EXPECT_NEAR (hitReadings.glueReductionDb, twinReadings.glueReductionDb, 0.05);
            EXPECT_NEAR (hitReadings.denseLiftDb, twinReadings.denseLiftDb, 0.05);
            EXPECT_NEAR (hitReadings.outputRmsDb, twinReadings.outputRmsDb, 0.02);
            EXPECT_LT (twinReadings.glueReductionDb, -1.0) << "GLUE must be at work on this programme";
            EXPECT_GT (twinReadings.denseLiftDb, 0.5) << "DENSE must be at work on this programme";
        }
}

// The input meter hears repaired samples as silence, so neither its short-term loudness nor the
// level match that follows it learns their level, and the input-health bands leave them out.
// (Before, one clamped block read as +25 dB on the input for three seconds, and the match trim
// ran up towards its +12 dB limit.)
TEST (RepairedInput, InputMeterMatchAndInputHealthDoNotLearnABadBlock)
{
    const double rate = 48000.0;
    auto twin = rig::makePrepared (rate, hostBlock);
    auto hit = rig::makePrepared (rate, hostBlock);

    for (auto* p : { twin.get(), hit.get() })
    {
        p->startLevelMatch();
        auto lead = programme (rate, 4.0, 43);
        rig::process (*p, lead, hostBlock);
    }

    ASSERT_EQ (hit->matchState.load(), (int) MatchState::tracking);

    // The twin hears the programme's block, the other a clamped one in its place.
    auto block = programme (rate, (double) hostBlock / rate, 44);
    rig::process (*twin, block, hostBlock);
    signals::Stereo badBlock;
    badBlock.resize (hostBlock);
    fillBadBlock (badBlock, 0, { "+1e30", 1.0e30f, 1.0e30f, false });
    rig::process (*hit, badBlock, hostBlock);

    // Through the three seconds in which the block is in the short-term window.
    const float trimAtTheBlock = hit->matchTrimDb.load();
    double worstInputDifference = 0.0, worstBandMeanDifference = 0.0, worstTrimMove = 0.0;
    auto after = programme (rate, 3.0, 45), afterTwin = after;
    std::vector<float> twinInput, twinMeans;
    rig::process (*twin, afterTwin, hostBlock, [&] (int, int) {
        twinInput.push_back (twin->inputShortTermLufs.load());
        for (const auto& mean : twin->inputBandMeanDb)
            twinMeans.push_back (mean.load());
    });
    size_t k = 0;
    rig::process (*hit, after, hostBlock, [&] (int, int) {
        worstInputDifference = std::max (worstInputDifference, std::abs ((double) hit->inputShortTermLufs.load() - twinInput[k]));
        for (int band = 0; band < 3; ++band)
            worstBandMeanDifference = std::max (worstBandMeanDifference,
                                                std::abs ((double) hit->inputBandMeanDb[band].load() - twinMeans[k * 3 + (size_t) band]));
        ++k;

        worstTrimMove = std::max (worstTrimMove, std::abs ((double) hit->matchTrimDb.load() - trimAtTheBlock));
    });

    // One block of silence in place of programme: a small dip, no more. (The band means also
    // differ a little because their 100 ms blocks now end 512 samples apart.)
    EXPECT_LT (worstInputDifference, 0.1);
    EXPECT_LT (worstBandMeanDifference, 0.3);

    // The output did carry the limited burst: the trim holds while the output meter's window
    // holds it.
    EXPECT_EQ (worstTrimMove, 0.0);

    // Then it follows the programme again, to where its twin is.
    auto more = programme (rate, 6.0, 46), moreTwin = more;
    rig::process (*hit, more, hostBlock);
    rig::process (*twin, moreTwin, hostBlock);
    EXPECT_NEAR (hit->matchTrimDb.load(), twin->matchTrimDb.load(), 0.05);
    EXPECT_EQ (hit->matchState.load(), (int) MatchState::tracking);
}

// The sanitiser flags exactly the samples it repairs (either channel), counts them, and leaves
// the flags alone for a clean block. Its DC blocker and guard forget a repaired stretch: what
// follows comes out exactly as if the stretch had never arrived.
TEST (RepairedInput, SanitiserReportsItsRepairsAndItsFiltersForgetThem)
{
    const struct
    {
        float left, right;
        bool repaired;
    } samples[] = {
        { 0.5f, -0.5f, false },    { notANumber, 0.1f, true }, { 0.1f, inf, true },       { -inf, -inf, true },
        { 64.0f, -64.0f, false },  { 64.5f, 0.0f, true },      { 0.0f, -100.0f, true },   { 1.0e30f, -1.0e30f, true },
        { -0.0f, 63.99f, false },
    };
    constexpr int count = (int) (sizeof (samples) / sizeof (samples[0]));

    InputSanitiser sanitiser;
    sanitiser.prepare (48000.0);
    juce::AudioBuffer<float> buffer (2, count);
    for (int i = 0; i < count; ++i)
    {
        buffer.setSample (0, i, samples[i].left);
        buffer.setSample (1, i, samples[i].right);
    }

    std::vector<std::uint8_t> flags ((size_t) count, 7);
    EXPECT_EQ (sanitiser.process (buffer, flags.data()), 8); // repaired samples of the two channels
    for (int i = 0; i < count; ++i)
    {
        EXPECT_EQ (flags[(size_t) i], samples[i].repaired ? 1 : 0) << i;
        EXPECT_TRUE (std::isfinite (buffer.getSample (0, i)) && std::isfinite (buffer.getSample (1, i))) << i;
    }

    juce::AudioBuffer<float> clean (2, count);
    clean.clear();
    std::fill (flags.begin(), flags.end(), std::uint8_t { 7 });
    EXPECT_EQ (sanitiser.process (clean, flags.data()), 0);
    EXPECT_TRUE (std::all_of (flags.begin(), flags.end(), [] (std::uint8_t f) { return f == 7; }));

    // Programme riding on an offset, with and without a clamped stretch in the middle.
    for (double rate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        auto music = signals::stereoPinkNoise (4096, 0.1, 47);
        for (auto& x : music.left)
            x += 0.3f;

        InputSanitiser hit, twin;
        hit.prepare (rate);
        twin.prepare (rate);

        auto run = [] (InputSanitiser& s, signals::Stereo& signal, int from, int to) {
            float* channels[2] = { signal.left.data() + from, signal.right.data() + from };
            juce::AudioBuffer<float> view (channels, 2, to - from);
            return s.process (view);
        };

        auto a = music, b = music;
        signals::Stereo bad;
        bad.resize (512);
        fillBadBlock (bad, 0, { "+1e30", 1.0e30f, 1.0e30f, false });

        run (hit, a, 0, 2048);
        run (twin, b, 0, 2048);
        EXPECT_EQ (run (hit, bad, 0, 512), 1024);
        run (hit, a, 2048, 4096);
        run (twin, b, 2048, 4096);
        EXPECT_TRUE (std::equal (a.left.begin() + 2048, a.left.end(), b.left.begin() + 2048));
        EXPECT_TRUE (std::equal (a.right.begin() + 2048, a.right.end(), b.right.begin() + 2048));
    }
}

// Each stage that learns the programme's level leaves a flagged stretch out: the flagged samples
// pass as they came (or, in the tone stage, without WIDE's extra side), and afterwards the stage
// goes on exactly as its twin that never saw the stretch.
TEST (RepairedInput, LearningStagesSkipFlaggedSamples)
{
    constexpr double rate = 48000.0;

    struct Stage
    {
        const char* name;
        std::function<void (juce::AudioBuffer<float>&, const std::uint8_t*)> process;
        bool passesFlaggedSamples;
    };

    // A stage and its twin, each built fresh and at work on steady programme.
    auto makeStages = [] (int which) {
        auto glue = std::make_shared<GlueCompressor>();
        auto dense = std::make_shared<DensityCompressor>();
        auto nets = std::make_shared<ClarityNets>();
        auto tone = std::make_shared<ToneStage>();
        glue->prepare (rate);
        glue->reset();
        glue->setAmount (80.0f);
        dense->prepare (rate);
        dense->reset();
        dense->setAmounts (80.0f, 50.0f);
        nets->prepare (rate);
        nets->reset();
        nets->setAmount (100.0f);
        tone->prepare (rate);
        tone->setAmountsImmediately (0.0f, 0.0f, 100.0f); // WIDE alone: the equalisers mixed out

        switch (which)
        {
            case 0: return Stage { "GLUE", [glue] (auto& b, auto* f) { glue->process (b, f); }, true };
            case 1: return Stage { "DENSE", [dense] (auto& b, auto* f) { dense->process (b, f); }, true };
            case 2: return Stage { "CLARITY nets", [nets] (auto& b, auto* f) { nets->process (b, f); }, true };
            default: return Stage { "WIDE", [tone] (auto& b, auto* f) { tone->process (b, f); }, false };
        }
    };

    for (int which = 0; which < 4; ++which)
    {
        auto hit = makeStages (which);
        auto twin = makeStages (which);
        SCOPED_TRACE (hit.name);

        // A fairly narrow image (so that WIDE has room to widen) with a bright top (so that the
        // nets have something to judge).
        const int n = (int) (3.0 * rate);
        const auto mid = signals::pinkNoise (n, 0.05, 48);
        const auto side = signals::pinkNoise (n, 0.01, 49);
        const auto air = signals::whiteNoise (n, 0.02, 50);
        signals::Stereo music;
        music.resize (n);
        for (int i = 0; i < n; ++i)
        {
            music.left[(size_t) i] = mid[(size_t) i] + side[(size_t) i] + air[(size_t) i];
            music.right[(size_t) i] = mid[(size_t) i] - side[(size_t) i] + air[(size_t) i];
        }

        auto a = music, b = music;
        const int split = (int) (2.0 * rate) / 512 * 512;

        auto run = [] (Stage& stage, signals::Stereo& signal, int from, int to, const std::uint8_t* flags) {
            for (int start = from; start < to; start += 512)
            {
                const int n = std::min (512, to - start);
                float* channels[2] = { signal.left.data() + start, signal.right.data() + start };
                juce::AudioBuffer<float> view (channels, 2, n);
                stage.process (view, flags);
            }
        };

        run (hit, a, 0, split, nullptr);
        run (twin, b, 0, split, nullptr);

        // 100 clamped samples, flagged, in the middle of a block.
        signals::Stereo block;
        block.resize (512);
        std::vector<std::uint8_t> flags (512, 0);
        for (int i = 0; i < 512; ++i)
        {
            const bool flagged = i >= 200 && i < 300;
            block.left[(size_t) i] = flagged ? 64.0f : music.left[(size_t) (split + i)];
            block.right[(size_t) i] = flagged ? -64.0f : music.right[(size_t) (split + i)];
            flags[(size_t) i] = flagged ? 1 : 0;
        }

        const auto original = block;
        run (hit, block, 0, 512, flags.data());

        // The twin hears the same block without the flagged stretch.
        auto unflagged = original;
        unflagged.left.erase (unflagged.left.begin() + 200, unflagged.left.begin() + 300);
        unflagged.right.erase (unflagged.right.begin() + 200, unflagged.right.begin() + 300);
        run (twin, unflagged, 0, 200, nullptr);
        run (twin, unflagged, 200, 412, nullptr);
        EXPECT_TRUE (std::equal (block.left.begin() + 300, block.left.end(), unflagged.left.begin() + 200));

        if (hit.passesFlaggedSamples)
        {
            EXPECT_TRUE (std::equal (block.left.begin() + 200, block.left.begin() + 300, original.left.begin() + 200));
            EXPECT_TRUE (std::equal (block.right.begin() + 200, block.right.begin() + 300, original.right.begin() + 200));
        }
        else
        {
            // WIDE adds nothing to them: the side stays as it came.
            for (int i = 200; i < 300; ++i)
                ASSERT_EQ (block.left[(size_t) i] - block.right[(size_t) i], 128.0f) << i;
        }

        // Afterwards both go on with the same programme, and come out the same.
        run (hit, a, split + 512, a.size(), nullptr);
        run (twin, b, split + 512, b.size(), nullptr);
        EXPECT_FALSE (std::equal (a.left.begin(), a.left.begin() + split, music.left.begin())) << "the stage must be at work";
        EXPECT_TRUE (std::equal (a.left.begin() + split + 512, a.left.end(), b.left.begin() + split + 512));
        EXPECT_TRUE (std::equal (a.right.begin() + split + 512, a.right.end(), b.right.begin() + split + 512));
    }
}
