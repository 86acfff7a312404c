// Samples that the input sanitiser has to repair (not finite, or beyond +-64) are no programme
// material. They pass through the chain as 0 or clamped, and the audio path runs on them as on
// any other sample, but nothing that learns the programme's level from the input may learn from
// them: the input-health bands, the input meter that the level match follows, WIDE's and the
// CLARITY nets' band energies, and above all the reference-level trackers of GLUE and DENSE,
// whose hold would otherwise keep a single bad block's level for good. The sanitiser's own DC
// blocker and guard forget a clamped sample, whose tail would reach every later stage.

#include <gtest/gtest.h>

#include "engine/ClarityNets.h"
#include "engine/DensityCompressor.h"
#include "engine/GlueCompressor.h"
#include "engine/InputHealthAnalyser.h"
#include "engine/InputSanitiser.h"
#include "engine/ReferenceLevelTracker.h"
#include "engine/ToneStage.h"
#include "support/Measures.h"
#include "support/MixSignals.h"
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

// A faulty plug-in upstream leaves one NaN in every host block. The sanitiser makes 0 of each, so
// the processor must sound as its twin whose input holds 0 there: the samples only stop what
// learns the programme's level, never the audio path, and nothing may stay frozen because they
// keep arriving. (Before, each one bypassed WIDE and the CLARITY nets for 20 ms and held the
// level match for 3.5 s, so a stream of them kept all three switched off, with abrupt switches
// at the edges of every stretch: the outputs differed by -23 to -34 dB.)
TEST (RepairedInput, SparseNaNStreamSoundsAsItsTwinWithZeros)
{
    const struct
    {
        double rate;
        bool match;
    } cases[] = { { 44100.0, false }, { 44100.0, true }, { 48000.0, false },
                  { 48000.0, true },  { 96000.0, false }, { 96000.0, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, MATCH LEVEL " << (c.match ? "on" : "off"));
        auto twin = rig::makePrepared (c.rate, hostBlock);
        auto hit = rig::makePrepared (c.rate, hostBlock);

        for (auto* p : { twin.get(), hit.get() })
        {
            // WIDE and the nets well at work.
            rig::setParameter (*p, ParamIDs::space, 100.0f);
            rig::setParameter (*p, ParamIDs::clarity, 100.0f);
            if (c.match)
                p->startLevelMatch();
        }

        // From the first block on, at a different place in each block, in the left channel, the
        // right one or both.
        auto twinSignal = signals::denseMix (c.rate, (int) (4.0 * c.rate), -6.0, 51);
        auto hitSignal = twinSignal;
        for (int block = 0; (block + 1) * hostBlock <= twinSignal.size(); ++block)
        {
            const auto at = (size_t) (block * hostBlock + (block * 197) % hostBlock);
            if (block % 3 != 1)
            {
                twinSignal.left[at] = 0.0f;
                hitSignal.left[at] = notANumber;
            }
            if (block % 3 != 0)
            {
                twinSignal.right[at] = 0.0f;
                hitSignal.right[at] = notANumber;
            }
        }

        rig::process (*twin, twinSignal, hostBlock);
        rig::process (*hit, hitSignal, hostBlock);

        // After a second's lead-in: the difference against the twin's output.
        const int from = (int) c.rate;
        double difference = 0.0, level = 0.0;
        for (int i = from; i < twinSignal.size(); ++i)
        {
            const double dl = (double) hitSignal.left[(size_t) i] - twinSignal.left[(size_t) i];
            const double dr = (double) hitSignal.right[(size_t) i] - twinSignal.right[(size_t) i];
            difference += dl * dl + dr * dr;
            level += (double) twinSignal.left[(size_t) i] * twinSignal.left[(size_t) i]
                     + (double) twinSignal.right[(size_t) i] * twinSignal.right[(size_t) i];
        }

        ASSERT_GT (level, 0.0);
        EXPECT_LE (10.0 * std::log10 (std::max (difference, 1.0e-30) / level), -50.0);
    }
}

// The sanitiser flags exactly the samples it repairs (either channel) with the kind of repair,
// counts them, and leaves the flags alone for a clean block. A stretch of samples that are not
// finite is a stretch of 0 to its DC blocker and guard: the whole output is exactly that of a
// twin that heard 0 there. A clamped stretch is forgotten: what follows comes out exactly as if
// it had never arrived.
TEST (RepairedInput, SanitiserReportsItsRepairsAndFiltersThemByKind)
{
    constexpr std::uint8_t zeroed = InputSanitiser::zeroedRepair, clamped = InputSanitiser::clampedRepair;
    const struct
    {
        float left, right;
        std::uint8_t kinds;
    } samples[] = {
        { 0.5f, -0.5f, 0 },          { notANumber, 0.1f, zeroed }, { 0.1f, inf, zeroed },          { -inf, -inf, zeroed },
        { 64.0f, -64.0f, 0 },        { 64.5f, 0.0f, clamped },     { 0.0f, -100.0f, clamped },     { 1.0e30f, -1.0e30f, clamped },
        { notANumber, 100.0f, zeroed | clamped },                  { -0.0f, 63.99f, 0 },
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
    EXPECT_EQ (sanitiser.process (buffer, flags.data()), 10); // repaired samples of the two channels
    for (int i = 0; i < count; ++i)
    {
        EXPECT_EQ (flags[(size_t) i], samples[i].kinds) << i;
        EXPECT_TRUE (std::isfinite (buffer.getSample (0, i)) && std::isfinite (buffer.getSample (1, i))) << i;
    }

    juce::AudioBuffer<float> clean (2, count);
    clean.clear();
    std::fill (flags.begin(), flags.end(), std::uint8_t { 7 });
    EXPECT_EQ (sanitiser.process (clean, flags.data()), 0);
    EXPECT_TRUE (std::all_of (flags.begin(), flags.end(), [] (std::uint8_t f) { return f == 7; }));

    // Programme riding on an offset, with and without a bad stretch in the middle.
    const struct
    {
        BadBlock bad;
        bool forgotten; // otherwise it counts as 0
    } stretches[] = { { { "+1e30", 1.0e30f, 1.0e30f, false }, true }, { { "NaN", notANumber, notANumber, false }, false } };

    for (double rate : { 48000.0, 96000.0 })
        for (const auto& stretch : stretches)
        {
            SCOPED_TRACE (testing::Message() << stretch.bad.name << " at " << rate << " Hz");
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
            signals::Stereo bad, zeros;
            bad.resize (512);
            zeros.resize (512);
            fillBadBlock (bad, 0, stretch.bad);

            run (hit, a, 0, 2048);
            run (twin, b, 0, 2048);
            EXPECT_EQ (run (hit, bad, 0, 512), 1024);
            if (! stretch.forgotten)
            {
                run (twin, zeros, 0, 512);
                EXPECT_TRUE (std::equal (bad.left.begin(), bad.left.end(), zeros.left.begin()));
                EXPECT_TRUE (std::equal (bad.right.begin(), bad.right.end(), zeros.right.begin()));
            }
            run (hit, a, 2048, 4096);
            run (twin, b, 2048, 4096);
            EXPECT_TRUE (std::equal (a.left.begin() + 2048, a.left.end(), b.left.begin() + 2048));
            EXPECT_TRUE (std::equal (a.right.begin() + 2048, a.right.end(), b.right.begin() + 2048));
        }
}

// Each stage leaves a flagged stretch out of what it learns, while its audio path runs on it as
// on any other sample: across the stretch the learning state (levels, references, envelopes, band
// energies) stays bit for bit as it was, the filters that shape the audio run through it exactly
// as in a twin that hears the same samples unflagged, and the flagged samples come out processed.
// (Before, GLUE, DENSE and the nets passed them untouched, WIDE added nothing to them, and WIDE's
// and the nets' filters stood still through them, to start again from stale state.)
TEST (RepairedInput, LearningStagesSkipFlaggedSamplesWhileTheAudioPathRuns)
{
    constexpr double rate = 48000.0;

    using Snapshot = std::vector<double>;

    struct Stage
    {
        const char* name;
        std::function<void (juce::AudioBuffer<float>&, const std::uint8_t*)> process;
        std::function<Snapshot()> learned; // what learns the programme
        std::function<Snapshot()> filters; // audio-path filter states that follow the input alone
        bool gainStage;                    // one gain on both channels, from the envelopes
    };

    auto addSections = [] (Snapshot& s, const BiquadSection* sections, int count) {
        for (int k = 0; k < count; ++k)
            s.insert (s.end(), { sections[k].s1, sections[k].s2 });
    };
    auto addTracker = [] (Snapshot& s, const ReferenceLevelTracker& t) {
        s.insert (s.end(), { (double) t.level, (double) t.reference, (double) t.blockSum, t.warmupSum,
                             (double) t.blockCount, (double) t.sampleCount, t.started ? 1.0 : 0.0 });
    };

    // A stage, built fresh and at work on steady programme.
    auto makeStage = [&] (int which) {
        switch (which)
        {
            case 0:
            {
                auto glue = std::make_shared<GlueCompressor>();
                glue->prepare (rate);
                glue->reset();
                glue->setAmount (80.0f);
                return Stage { "GLUE", [glue] (auto& b, auto* f) { glue->process (b, f); },
                               [glue, addTracker] {
                                   Snapshot s { glue->detector[0].ic1, glue->detector[0].ic2, glue->detector[1].ic1,
                                                glue->detector[1].ic2, glue->levelMs, glue->fastEnvDb, glue->slowEnvDb };
                                   addTracker (s, glue->tracker);
                                   return s;
                               },
                               [] { return Snapshot {}; }, true };
            }
            case 1:
            {
                auto dense = std::make_shared<DensityCompressor>();
                dense->prepare (rate);
                dense->reset();
                dense->setAmounts (80.0f, 50.0f);
                return Stage { "DENSE", [dense] (auto& b, auto* f) { dense->process (b, f); },
                               [dense, addTracker] {
                                   Snapshot s { dense->levelMs, dense->fastEnvDb, dense->slowEnvDb };
                                   addTracker (s, dense->tracker);
                                   return s;
                               },
                               [] { return Snapshot {}; }, true };
            }
            case 2:
            {
                auto nets = std::make_shared<ClarityNets>();
                nets->prepare (rate);
                nets->reset();
                nets->setAmount (100.0f);
                return Stage { "CLARITY nets", [nets] (auto& b, auto* f) { nets->process (b, f); },
                               [nets] {
                                   return Snapshot { nets->lowMidEnergy, nets->presenceEnergy, nets->harshEnergy,
                                                     nets->harshRefEnergy, nets->sibilanceRefEnergy, nets->sibilanceEnergy };
                               },
                               [nets, addSections] {
                                   // The low-mid dips hear the input itself; the later dips hear it
                                   // after the earlier dips' gains.
                                   Snapshot s { (double) nets->controlCounter };
                                   for (auto& filter : nets->analysisFilters)
                                       addSections (s, filter, 2);
                                   addSections (s, nets->lowMidDip, 2);
                                   return s;
                               },
                               false };
            }
            default:
            {
                auto tone = std::make_shared<ToneStage>();
                tone->prepare (rate);
                tone->setAmountsImmediately (0.0f, 0.0f, 100.0f); // WIDE alone: the equalisers mixed out
                return Stage { "WIDE", [tone] (auto& b, auto* f) { tone->process (b, f); },
                               [tone] {
                                   Snapshot s;
                                   for (const auto& band : tone->widthBands.bands)
                                       s.insert (s.end(), { band.midEnergy, band.sideEnergy, band.crossEnergy });
                                   return s;
                               },
                               [tone, addSections] {
                                   Snapshot s { (double) tone->widthBands.controlCounter };
                                   for (int c = 0; c < 2; ++c)
                                   {
                                       addSections (s, tone->warmthSections[c], ToneStage::numWarmthSections);
                                       addSections (s, tone->presenceSections[c], ToneStage::numPresenceSections);
                                   }
                                   for (const auto& band : tone->widthBands.bands)
                                   {
                                       for (const auto* sections : { band.midHighPass, band.midLowPass, band.sideHighPass, band.sideLowPass })
                                           addSections (s, sections, 2);
                                       addSections (s, &band.sideBandPass, 1);
                                   }
                                   return s;
                               },
                               false };
            }
        }
    };

    // A fairly narrow image (so that WIDE has room to widen) with a bright top (so that the nets
    // have something to judge).
    const int n = (int) (2.5 * rate);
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

    const int split = (int) (2.0 * rate) / 512 * 512;
    constexpr int flaggedFrom = 200, flaggedTo = 300;

    // A clamped stretch in the middle of the block after the split: a square wave of 3 kHz at the
    // limit on the left, at half of it and inverted on the right.
    signals::Stereo block;
    block.resize (512);
    for (int i = 0; i < 512; ++i)
    {
        const bool flagged = i >= flaggedFrom && i < flaggedTo;
        const float square = (i / 8) % 2 == 0 ? 64.0f : -64.0f;
        block.left[(size_t) i] = flagged ? square : music.left[(size_t) (split + i)];
        block.right[(size_t) i] = flagged ? -0.5f * square : music.right[(size_t) (split + i)];
    }
    const std::vector<std::uint8_t> flags ((size_t) (flaggedTo - flaggedFrom), 1);

    auto run = [] (Stage& stage, signals::Stereo& signal, int from, int to, const std::uint8_t* flagsOfPiece) {
        for (int start = from; start < to; start += 512)
        {
            const int count = std::min (512, to - start);
            float* channels[2] = { signal.left.data() + start, signal.right.data() + start };
            juce::AudioBuffer<float> view (channels, 2, count);
            stage.process (view, flagsOfPiece);
        }
    };

    for (int which = 0; which < 4; ++which)
    {
        auto hit = makeStage (which);
        auto twin = makeStage (which);
        SCOPED_TRACE (hit.name);

        auto a = music, b = music;
        run (hit, a, 0, split, nullptr);
        run (twin, b, 0, split, nullptr);
        EXPECT_FALSE (std::equal (a.left.begin(), a.left.begin() + split, music.left.begin())) << "the stage must be at work";

        // The same pieces into both; only the hit's stretch is flagged.
        auto hitBlock = block, twinBlock = block;
        run (hit, hitBlock, 0, flaggedFrom, nullptr);
        run (twin, twinBlock, 0, flaggedFrom, nullptr);
        const auto learnedBefore = hit.learned();
        run (hit, hitBlock, flaggedFrom, flaggedTo, flags.data());
        run (twin, twinBlock, flaggedFrom, flaggedTo, nullptr);

        EXPECT_EQ (hit.learned(), learnedBefore) << "the stage learned from flagged samples";
        EXPECT_NE (twin.learned(), learnedBefore) << "the stretch has something to teach";
        EXPECT_EQ (hit.filters(), twin.filters()) << "the audio filters stood still";

        if (hit.gainStage)
        {
            // The gain of the last sample before the stretch holds through it.
            const double gain = (double) hitBlock.left[flaggedFrom - 1] / block.left[flaggedFrom - 1];
            EXPECT_GT (std::abs (gain - 1.0), 1.0e-3) << "the stage must be at work";
            int offGain = 0;
            for (int i = flaggedFrom; i < flaggedTo; ++i)
            {
                offGain += std::abs (hitBlock.left[(size_t) i] - block.left[(size_t) i] * gain) > 1.0e-6 * 64.0;
                offGain += std::abs (hitBlock.right[(size_t) i] - block.right[(size_t) i] * gain) > 1.0e-6 * 32.0;
            }
            EXPECT_EQ (offGain, 0) << "flagged samples did not take the gain in force";
        }
        else
        {
            int changed = 0;
            for (int i = flaggedFrom; i < flaggedTo; ++i)
                changed += hitBlock.left[(size_t) i] != block.left[(size_t) i] || hitBlock.right[(size_t) i] != block.right[(size_t) i];
            EXPECT_EQ (changed, flaggedTo - flaggedFrom) << "flagged samples passed unprocessed";
        }

        run (hit, hitBlock, flaggedTo, 512, nullptr);
        for (const auto& x : hitBlock.left)
            ASSERT_TRUE (std::isfinite (x));
    }
}
