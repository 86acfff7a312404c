#include <gtest/gtest.h>

#include "support/Measures.h"
#include "support/ProcessorRig.h"

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.141592653589793238462643383279502884;

// Pre-master with every colouring stage at rest: the output is the input, delayed by the latency
// and passed through the all-pass sum of the 120 Hz crossover.
std::unique_ptr<TaloqAudioProcessor> makeTransparent (int blockSize)
{
    auto p = std::make_unique<TaloqAudioProcessor>();
    rig::setNeutral (*p);
    rig::setParameter (*p, ParamIDs::outputMode, 1.0f);
    rig::prepare (*p, rate, blockSize);
    return p;
}

// A tone at half the sample rate (samples alternating in sign) on both channels, whose amplitude
// steps through `levels`, each held for `segmentSeconds`, with 2 ms raised-cosine transitions.
// Every sample sits on a crest, so the detector's true peak follows the amplitude from sample to
// sample instead of falling towards zero twice per period as it does on a lower tone.
signals::Stereo steppedNyquistTone (const std::vector<double>& levels, double segmentSeconds)
{
    const int segment = (int) std::lround (segmentSeconds * rate);
    const int fade = (int) std::lround (0.002 * rate);
    signals::Stereo s;
    s.resize (segment * (int) levels.size());

    for (int k = 0; k < (int) levels.size(); ++k)
    {
        const double previous = k == 0 ? levels[0] : levels[(size_t) k - 1];

        for (int i = 0; i < segment; ++i)
        {
            const int n = k * segment + i;
            const double t = i < fade ? 0.5 - 0.5 * std::cos (pi * i / fade) : 1.0;
            const double amplitude = previous + (levels[(size_t) k] - previous) * t;
            s.left[(size_t) n] = s.right[(size_t) n] = (float) ((n % 2 == 0 ? amplitude : -amplitude));
        }
    }

    return s;
}

std::vector<double> alternating (double high, double low, int repeats)
{
    std::vector<double> levels { 0.5 };

    for (int r = 0; r < repeats; ++r)
    {
        levels.push_back (high);
        levels.push_back (low);
    }

    levels.push_back (0.5);
    return levels;
}

void armRestore (TaloqAudioProcessor& p, float trimDb, bool active)
{
    p.restoredMatchTrimDb.exchange (trimDb);
    p.restoredMatchActive.exchange (active);
    p.matchCommand.exchange (static_cast<int> (MatchCommand::restoreStored));
}

double rmsDb (const std::vector<float>& x, int from, int count)
{
    return measures::gainToDb (measures::rms (x.data() + from, count));
}
} // namespace

// ---- overs ----------------------------------------------------------------------------------

TEST (Metering, OversCountWithHysteresis)
{
    struct Case
    {
        const char* name;
        std::vector<double> levels;
        int blockSize;
        int overs;
        bool reachesOver;
    };

    const Case cases[] = {
        { "one long over that never dips below -0.2 dBTP", { 0.5, 1.01, 1.01, 1.01, 0.99, 1.005, 0.98, 0.5 }, 512, 1, true },
        { "1.01 and 0.98 alternating: one over", alternating (1.01, 0.98, 5), 512, 1, true },
        { "1.01 and 0.97 alternating: one per return", alternating (1.01, 0.97, 5), 512, 5, true },
        { "the same across seven-sample blocks", alternating (1.01, 0.97, 5), 7, 5, true },
        { "just below 0 dBTP: none", { 0.5, 0.995, 0.5, 0.995, 0.5 }, 512, 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeTransparent (c.blockSize);
        auto signal = steppedNyquistTone (c.levels, 0.05);
        rig::process (*p, signal, c.blockSize);

        EXPECT_EQ (p->overCount.load(), c.overs);

        // The running maximum is the loudest level's true peak.
        constexpr double peakToleranceDb = 0.02;
        double loudest = 0.0;
        for (double level : c.levels)
            loudest = std::max (loudest, level);
        EXPECT_NEAR (p->truePeakMaxDb.load(), measures::gainToDb (loudest), peakToleranceDb);
        EXPECT_EQ (p->truePeakMaxDb.load() > 0.0f, c.reachesOver);
    }
}

// ---- the meter reset request ----------------------------------------------------------------

TEST (Metering, ResetRequestRestartsOutputMetersAndMaximaOnly)
{
    constexpr int block = 512;
    auto requested = makeTransparent (block);
    auto untouched = makeTransparent (block);

    // Loud, with overs, then 20 dB quieter.
    auto loud = signals::stereoPinkNoise ((int) (3.0 * rate), 0.35, 31);
    auto quiet = signals::stereoPinkNoise ((int) (4.0 * rate), 0.035, 32);
    const int quietLead = 20 * block; // the output carries only quiet material by then

    for (auto* p : { requested.get(), untouched.get() })
    {
        p->startLevelMatch();
        auto a = loud;
        rig::process (*p, a, block);
        auto b = quiet;
        b.left.resize (quietLead);
        b.right.resize (quietLead);
        rig::process (*p, b, block);
    }

    ASSERT_GT (untouched->overCount.load(), 0);
    ASSERT_GT (untouched->truePeakMaxDb.load(), 0.0f);
    ASSERT_GT (untouched->shortTermMaxLufs.load(), -69.0f);
    ASSERT_EQ (untouched->matchState.load(), static_cast<int> (MatchState::tracking));

    // One block with the request.
    requested->meterResetRequests.fetch_add (1);
    signals::Stereo next;
    next.left.assign (quiet.left.begin() + quietLead, quiet.left.begin() + quietLead + block);
    next.right.assign (quiet.right.begin() + quietLead, quiet.right.begin() + quietLead + block);
    auto outRequested = next, outUntouched = next;
    rig::process (*requested, outRequested, block);
    rig::process (*untouched, outUntouched, block);

    EXPECT_FALSE (requested->isMeterResetPending());
    EXPECT_EQ (requested->overCount.load(), 0);
    EXPECT_FALSE (requested->overInProgress);
    EXPECT_EQ (requested->shortTermMaxLufs.load(), -70.0f);

    for (const auto* lufs : { &requested->outputMomentaryLufs, &requested->outputShortTermLufs,
                              &requested->outputIntegratedLufs, &requested->monoShortTermLufs })
        EXPECT_EQ (lufs->load(), -70.0f);

    // The maximum restarts from this block's own true peak.
    const double samplePeakDb = measures::gainToDb (std::max (measures::peak (outRequested.left), measures::peak (outRequested.right)));
    constexpr double interSampleMarginDb = 1.0;
    EXPECT_GE (requested->truePeakMaxDb.load(), samplePeakDb - 1.0e-4);
    EXPECT_LT (requested->truePeakMaxDb.load(), samplePeakDb + interSampleMarginDb);

    // The input meter and the match go on as if nothing happened, and so does the audio.
    EXPECT_EQ (outRequested.left, outUntouched.left);
    EXPECT_EQ (requested->inputShortTermLufs.load(), untouched->inputShortTermLufs.load());
    EXPECT_GT (requested->inputShortTermLufs.load(), -69.0f);
    EXPECT_EQ (requested->matchTrimDb.load(), untouched->matchTrimDb.load());
    EXPECT_EQ (requested->matchState.load(), untouched->matchState.load());

    // After more quiet material the integrated loudness describes only what followed the request;
    // without the request it stays with the loud part (the quiet one falls under the relative gate).
    auto rest = signals::Stereo {};
    rest.left.assign (quiet.left.begin() + quietLead + block, quiet.left.end());
    rest.right.assign (quiet.right.begin() + quietLead + block, quiet.right.end());
    auto restUntouched = rest;
    rig::process (*requested, rest, block);
    rig::process (*untouched, restUntouched, block);

    constexpr double integratedToleranceLu = 0.5;
    EXPECT_NEAR (requested->outputIntegratedLufs.load(), requested->outputShortTermLufs.load(), integratedToleranceLu);
    EXPECT_GT (untouched->outputIntegratedLufs.load(), requested->outputIntegratedLufs.load() + 10.0f);
    EXPECT_NEAR (requested->shortTermMaxLufs.load(), requested->outputShortTermLufs.load(), 1.0);
    EXPECT_LT (requested->truePeakMaxDb.load(), untouched->truePeakMaxDb.load() - 10.0f);
    EXPECT_EQ (requested->matchTrimDb.load(), untouched->matchTrimDb.load());
}

// ---- stage reductions -----------------------------------------------------------------------

TEST (Metering, StageReductionsAreTheDeepestSinceTheLastTake)
{
    constexpr int block = 480;
    auto p = std::make_unique<TaloqAudioProcessor>();
    rig::setParameter (*p, ParamIDs::loudness, 18.0f);
    rig::setParameter (*p, ParamIDs::punch, 100.0f);
    rig::setParameter (*p, ParamIDs::compression, 100.0f);
    rig::setParameter (*p, ParamIDs::clarity, 100.0f);
    rig::prepare (*p, rate, block);

    auto music = signals::stereoPinkNoise ((int) rate, 0.2, 41);

    auto readouts = [&] {
        return std::vector<float> { p->clarityNets.reductionDb,       p->glueCompressor.reductionDb,
                                    -p->densityCompressor.liftDb,     p->loudStage.lowClipReductionDb,
                                    p->loudStage.highClipReductionDb, p->truePeakLimiter.reductionDb };
    };

    std::vector<float> deepest (numReductionStages, 0.0f);
    int takes = 0;

    rig::process (*p, music, block, [&] (int start, int) {
        const auto r = readouts();
        for (int k = 0; k < numReductionStages; ++k)
            deepest[(size_t) k] = std::min (deepest[(size_t) k], r[(size_t) k]);

        // The editor takes every third block.
        if ((start / block) % 3 != 2)
            return;

        ++takes;
        for (int k = 0; k < numReductionStages; ++k)
        {
            EXPECT_EQ (p->stageReductionPeakDb[k].exchange (0.0f), deepest[(size_t) k]) << "stage " << k << " at " << start;
            EXPECT_EQ (p->stageReductionPeakDb[k].exchange (0.0f), 0.0f) << "a second take without a block";
        }

        std::fill (deepest.begin(), deepest.end(), 0.0f);
    });

    ASSERT_GT (takes, 10);

    // The material drove every stage that reduces, so the comparison above was not of zeros.
    const auto r = readouts();
    for (int k : { (int) glueStage, (int) denseLiftStage, (int) highClipStage, (int) limiterStage })
        EXPECT_LT (r[(size_t) k], -0.001f) << "stage " << k;
}

// ---- mono sum -------------------------------------------------------------------------------

TEST (Metering, MonoMeterHearsTheMidSumOnBothChannels)
{
    constexpr int block = 512;
    auto same = makeTransparent (block);
    auto opposite = makeTransparent (block);

    auto noise = signals::pinkNoise ((int) (3.5 * rate), 0.1, 51);
    signals::Stereo inPhase { noise, noise };
    signals::Stereo antiPhase { noise, noise };
    for (auto& x : antiPhase.right)
        x = -x;

    rig::process (*same, inPhase, block);
    rig::process (*opposite, antiPhase, block);

    constexpr double toleranceLu = 0.01;
    EXPECT_GT (same->outputShortTermLufs.load(), -40.0f);
    EXPECT_NEAR (same->monoShortTermLufs.load(), same->outputShortTermLufs.load(), toleranceLu);

    EXPECT_NEAR (opposite->outputShortTermLufs.load(), same->outputShortTermLufs.load(), 0.1);
    EXPECT_EQ (opposite->monoShortTermLufs.load(), -70.0f);
}

// ---- delta ----------------------------------------------------------------------------------

TEST (Metering, DeltaReachesTheHostWithoutTrimWhileMetersShowTheTrimmedOutput)
{
    constexpr int block = 512;

    // `normal`: match on, delta off; `listening`: match on, delta on; `untrimmed`: match off, delta on.
    std::unique_ptr<TaloqAudioProcessor> normal, listening, untrimmed;

    for (auto* p : { &normal, &listening, &untrimmed })
    {
        *p = std::make_unique<TaloqAudioProcessor>();
        rig::setParameter (**p, ParamIDs::loudness, 12.0f);
        rig::prepare (**p, rate, block);
    }

    armRestore (*normal, -6.0f, true);
    armRestore (*listening, -6.0f, true);
    listening->deltaListen.exchange (true);
    untrimmed->deltaListen.exchange (true);

    const auto music = signals::stereoPinkNoise ((int) (3.0 * rate), 0.2, 61);
    auto outNormal = music, outListening = music, outUntrimmed = music;
    rig::process (*normal, outNormal, block);
    rig::process (*listening, outListening, block);
    rig::process (*untrimmed, outUntrimmed, block);

    // The delta carries what LOUD removed and no trim.
    EXPECT_EQ (outListening.left, outUntrimmed.left);
    EXPECT_EQ (outListening.right, outUntrimmed.right);
    EXPECT_GT (rmsDb (outListening.left, (int) rate, (int) rate), -40.0);

    // The meters and the match describe the normal, trimmed output.
    const float trim = listening->matchTrimDb.load();
    ASSERT_LT (trim, -3.0f);
    EXPECT_EQ (listening->matchTrimDb.load(), normal->matchTrimDb.load());

    for (auto member : { &TaloqAudioProcessor::outputMomentaryLufs, &TaloqAudioProcessor::outputShortTermLufs,
                         &TaloqAudioProcessor::outputIntegratedLufs, &TaloqAudioProcessor::monoShortTermLufs,
                         &TaloqAudioProcessor::shortTermMaxLufs, &TaloqAudioProcessor::truePeakMaxDb })
        EXPECT_EQ (((*listening).*member).load(), ((*normal).*member).load());

    EXPECT_EQ (listening->overCount.load(), normal->overCount.load());

    // The trim moves slowly, so over the last 3 s the trimmed output reads about the trim below the
    // untrimmed one.
    constexpr double trimToleranceDb = 0.5;
    EXPECT_NEAR (listening->outputShortTermLufs.load() - untrimmed->outputShortTermLufs.load(), trim, trimToleranceDb);
}

TEST (Metering, PreMasterDeltaFadesToSilence)
{
    constexpr int block = 256;
    auto p = std::make_unique<TaloqAudioProcessor>();
    rig::setParameter (*p, ParamIDs::loudness, 12.0f);
    rig::prepare (*p, rate, block);
    p->deltaListen.exchange (true);

    auto client = signals::stereoPinkNoise ((int) rate, 0.2, 71);
    rig::process (*p, client, block);
    const double clientDeltaDb = rmsDb (client.left, (int) rate / 2, (int) rate / 2);
    EXPECT_GT (clientDeltaDb, -40.0);

    rig::setParameter (*p, ParamIDs::outputMode, 1.0f);
    auto preMaster = signals::stereoPinkNoise ((int) rate, 0.2, 72);
    rig::process (*p, preMaster, block);

    // LOUD and the limiter fade out with a 30 ms time constant: the delta falls window by window
    // (about 14 dB per 50 ms) and has gone once the fades have run out.
    const int window = (int) (0.05 * rate);
    double previous = clientDeltaDb;

    for (int start = (int) (0.01 * rate); start + window <= (int) (0.31 * rate); start += window)
    {
        const double level = rmsDb (preMaster.left, start, window);
        EXPECT_LT (level, previous - 6.0) << "window at " << start;
        previous = level;
    }

    constexpr double silenceDb = -120.0;
    const int lastHalf = (int) rate / 2;
    EXPECT_LT (rmsDb (preMaster.left, lastHalf, lastHalf), silenceDb);
    EXPECT_LT (rmsDb (preMaster.right, lastHalf, lastHalf), silenceDb);
}
