// The whole processor, prepared and fed as a host does: what the stages publish through it, how
// knob changes reach the signal, what hostile input does to the chain, and the output ceiling and
// loudness checked against an independent meter.

#include <gtest/gtest.h>

#include "engine/TaloqAudioProcessor.h"
#include "support/Ebur128Reference.h"
#include "support/Measures.h"
#include "support/Signals.h"
#include "support/ToneMix.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int hostBlock = 512;
constexpr int blocksPerEditorFrame = 3; // about 33 ms at 48 kHz, the editor's refresh

// A processor prepared as a host prepares it, fed in place in host-sized blocks.
class ChainRig
{
public:
    ChainRig (double sampleRate, int blockSize = hostBlock) : rate (sampleRate), block (blockSize)
    {
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
    }

    TaloqAudioProcessor& operator*() { return *processor; }
    TaloqAudioProcessor* operator->() { return processor.get(); }

    // Sets a parameter through its parameter object, as a host or an attachment does.
    void setParameter (const char* id, float value)
    {
        auto* parameter = processor->parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Processes samples [from, to) of `signal` in place; calls onBlock (start, n) after each block.
    template <typename OnBlock>
    void process (signals::Stereo& signal, int from, int to, OnBlock&& onBlock)
    {
        juce::MidiBuffer midi;

        for (int start = from; start < to; start += block)
        {
            const int n = std::min (block, to - start);
            float* channels[2] = { signal.left.data() + start, signal.right.data() + start };
            juce::AudioBuffer<float> view (channels, 2, n);
            processor->processBlock (view, midi);
            onBlock (start, n);
        }
    }

    void process (signals::Stereo& signal)
    {
        process (signal, 0, signal.size(), [] (int, int) {});
    }

    const double rate;
    const int block;

private:
    std::unique_ptr<TaloqAudioProcessor> processor = std::make_unique<TaloqAudioProcessor>();
};

void append (signals::Stereo& to, const signals::Stereo& from)
{
    to.left.insert (to.left.end(), from.left.begin(), from.left.end());
    to.right.insert (to.right.end(), from.right.begin(), from.right.end());
}

int samplesFor (double seconds, double rate) { return (int) std::lround (seconds * rate); }

// Noise and tone mixes with level changes: a bright, harsh tone mix (strong 2.5-5 kHz against
// 1-2.5 kHz) for the CLARITY nets, a quiet stretch for the DENSE lift and a loud one for GLUE.
signals::Stereo levelChangingProgramme (double rate)
{
    signals::Stereo p;
    append (p, signals::stereoPinkNoise (samplesFor (1.5, rate), signals::dbToGain (-20.0), 11u));
    append (p, tonemix::tones (rate, samplesFor (1.5, rate), { { 220.0, 0.05 }, { 1500.0, 0.03 }, { 3500.0, 0.12 } }));
    append (p, signals::stereoPinkNoise (samplesFor (1.5, rate), signals::dbToGain (-38.0), 12u));
    append (p, signals::stereoPinkNoise (samplesFor (1.5, rate), signals::dbToGain (-12.0), 13u));
    append (p, tonemix::tones (rate, samplesFor (1.0, rate), { { 330.0, 0.03 }, { 2000.0, 0.02 } }));
    return p;
}

bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}

// The stage readouts in the order of `stageReductionPeakDb` (the DENSE lift negated).
std::vector<float> stageReadouts (TaloqAudioProcessor& p)
{
    return { p.clarityNets.reductionDb,          p.glueCompressor.reductionDb,     -p.densityCompressor.liftDb,
             p.loudStage.lowClipReductionDb,     p.loudStage.highClipReductionDb, p.truePeakLimiter.reductionDb };
}
} // namespace

// ---- published stage reductions ------------------------------------------------------------------

TEST (ChainPublishing, EditorTakesTheDeepestReductionOfEachStageSinceItsLastTake)
{
    ChainRig rig (48000.0);
    auto audio = levelChangingProgramme (rig.rate);

    // What the editor should read: the deepest readout of every block since its previous take.
    std::vector<float> expected (numReductionStages, 0.0f), deepestTaken (numReductionStages, 0.0f);
    int blocks = 0;

    rig.process (audio, 0, audio.size(), [&] (int, int) {
        const auto readouts = stageReadouts (*rig);

        for (int k = 0; k < numReductionStages; ++k)
        {
            ASSERT_TRUE (std::isfinite (readouts[(size_t) k])) << "stage " << k;
            ASSERT_LE (readouts[(size_t) k], 0.0f) << "stage " << k;
            expected[(size_t) k] = std::min (expected[(size_t) k], readouts[(size_t) k]);
        }

        if (++blocks % blocksPerEditorFrame != 0)
            return;

        for (int k = 0; k < numReductionStages; ++k)
        {
            const float taken = rig->stageReductionPeakDb[k].exchange (0.0f);
            ASSERT_EQ (taken, expected[(size_t) k]) << "stage " << k << ", block " << blocks;
            deepestTaken[(size_t) k] = std::min (deepestTaken[(size_t) k], taken);
            expected[(size_t) k] = 0.0f;

            // A second take with no block in between finds nothing new.
            ASSERT_EQ (rig->stageReductionPeakDb[k].exchange (0.0f), 0.0f) << "stage " << k;
        }
    });

    EXPECT_TRUE (allFinite (audio.left));
    EXPECT_TRUE (allFinite (audio.right));

    // The programme makes GLUE compress, DENSE lift and the harshness net dip, and the editor
    // sees it.
    EXPECT_LT (deepestTaken[glueStage], -1.0f);
    EXPECT_LT (deepestTaken[denseLiftStage], -1.0f);
    EXPECT_LT (deepestTaken[clarityNetsStage], -0.5f);
}

// ---- knob changes reach the signal as ramps ---------------------------------------------------------

namespace
{
// Low and mid tones, loud and then 12 dB down (where DENSE lifts): the programme itself moves
// little from one sample to the next, so a step in a gain would stand out in the difference.
signals::Stereo smoothProgramme (double rate)
{
    const std::vector<tonemix::Tone> mix { { 110.0, 0.10 }, { 260.0, 0.06 }, { 520.0, 0.03 } };
    auto p = tonemix::tones (rate, samplesFor (3.0, rate), mix);
    const int quietFrom = samplesFor (1.5, rate);
    const float quiet = (float) signals::dbToGain (-12.0);

    for (int i = quietFrom; i < p.size(); ++i)
    {
        p.left[(size_t) i] *= quiet;
        p.right[(size_t) i] *= quiet;
    }

    return p;
}

struct StepMeasure
{
    double largestDifference = 0.0; // max |d|
    double largestJump = 0.0;       // max |d[n] - d[n-1]|
    double jumpAllowed = 0.0;       // what a gain ramp on this output allows
};

// d = changed - reference from sample `from` on. If the change acts as a gain (1 + e[n]) on the
// reference output y with |e| rising to E over R samples, |d[n] - d[n-1]| stays below
// E max|y[n] - y[n-1]| + (E / R) max|y| = max|d| (slew(y) / max|y| + 1 / R); a step of E lands
// E |y| in one sample instead.
StepMeasure measureStep (const std::vector<float>& reference, const std::vector<float>& changed, int from,
                         int rampSamples)
{
    StepMeasure m;
    double peak = 0.0, slew = 0.0;

    for (size_t n = (size_t) from; n < reference.size(); ++n)
    {
        const double d = (double) changed[n] - reference[n];
        const double dPrevious = (double) changed[n - 1] - reference[n - 1];
        m.largestDifference = std::max (m.largestDifference, std::abs (d));
        m.largestJump = std::max (m.largestJump, std::abs (d - dPrevious));
        peak = std::max (peak, (double) std::abs (reference[n]));
        slew = std::max (slew, (double) std::abs (reference[n] - reference[n - 1]));
    }

    constexpr double margin = 1.5; // the gain model is only approximate through the whole chain
    m.jumpAllowed = margin * m.largestDifference * (slew / std::max (peak, 1.0e-12) + 1.0 / rampSamples);
    return m;
}

struct KnobChange
{
    const char* id;
    float to;
    double atSeconds; // rounded down to a block boundary
};
} // namespace

TEST (ChainKnobChanges, PunchAndCompressionChangesAreRampedThroughTheChain)
{
    constexpr double rate = 48000.0;
    constexpr double minimumEffectDb = -60.0; // the change must do something measurable
    const int ramp = samplesFor (0.08, rate); // the amounts glide over 80 ms
    const auto programme = smoothProgramme (rate);

    ChainRig referenceRig (rate);
    auto reference = programme;
    referenceRig.process (reference);

    // From the default 50 %: GLUE acts on the loud half, the DENSE lift on the quiet half.
    const KnobChange changes[] = {
        { ParamIDs::punch, 100.0f, 1.0 },
        { ParamIDs::punch, 0.0f, 1.0 },
        { ParamIDs::compression, 100.0f, 2.0 },
        { ParamIDs::compression, 0.0f, 2.0 },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (testing::Message() << change.id << " 50 -> " << change.to << " at " << change.atSeconds << " s");
        const int changeAt = (samplesFor (change.atSeconds, rate) / hostBlock) * hostBlock;

        ChainRig rig (rate);
        auto changed = programme;
        rig.process (changed, 0, changeAt, [] (int, int) {});
        rig.setParameter (change.id, change.to);
        rig.process (changed, changeAt, changed.size(), [] (int, int) {});

        // Identical up to the change.
        for (int i = 0; i < changeAt; ++i)
        {
            ASSERT_EQ (changed.left[(size_t) i], reference.left[(size_t) i]) << i;
            ASSERT_EQ (changed.right[(size_t) i], reference.right[(size_t) i]) << i;
        }

        for (const auto* channel : { "left", "right" })
        {
            SCOPED_TRACE (channel);
            const bool left = std::string (channel) == "left";
            const auto m = measureStep (left ? reference.left : reference.right, left ? changed.left : changed.right,
                                        changeAt, ramp);

            EXPECT_GT (measures::gainToDb (m.largestDifference), minimumEffectDb);
            EXPECT_LE (m.largestJump, m.jumpAllowed)
                << "largest difference " << m.largestDifference << ", largest jump " << m.largestJump;
        }
    }
}

TEST (ChainKnobChanges, AnUnrampedCompressionChangeWouldFailTheStepMeasure)
{
    // The same measure on a change that skips the ramp (the DENSE amount snapped to its new
    // value): the difference jumps, and the measure sees it.
    constexpr double rate = 48000.0;
    const int ramp = samplesFor (0.08, rate);
    const int changeAt = (samplesFor (2.0, rate) / hostBlock) * hostBlock;
    const auto programme = smoothProgramme (rate);

    ChainRig referenceRig (rate), rig (rate);
    auto reference = programme, changed = programme;
    referenceRig.process (reference);

    rig.process (changed, 0, changeAt, [] (int, int) {});
    rig.setParameter (ParamIDs::compression, 100.0f);
    rig->densityCompressor.amount.setCurrentAndTargetValue (1.0f);
    rig.process (changed, changeAt, changed.size(), [] (int, int) {});

    const auto m = measureStep (reference.left, changed.left, changeAt, ramp);
    EXPECT_GT (m.largestJump, m.jumpAllowed);
}

// ---- hostile input ----------------------------------------------------------------------------------

namespace
{
// Every published value the editor reads.
std::vector<float> publishedValues (TaloqAudioProcessor& p)
{
    std::vector<float> v;

    for (int band = 0; band < 3; ++band)
    {
        v.push_back (p.inputBandLevelDb[band].load());
        v.push_back (p.inputBandCrestDb[band].load());
        v.push_back (p.inputBandMeanDb[band].load());
    }

    for (auto* value : { &p.inputShortTermLufs, &p.outputMomentaryLufs, &p.outputShortTermLufs,
                         &p.outputIntegratedLufs, &p.monoShortTermLufs, &p.shortTermMaxLufs, &p.truePeakMaxDb,
                         &p.matchTrimDb })
        v.push_back (value->load());

    for (auto& reduction : p.stageReductionPeakDb)
        v.push_back (reduction.load());

    return v;
}

class ChainHostileInput : public testing::TestWithParam<double>
{
};
} // namespace

TEST_P (ChainHostileInput, NonFiniteAndHugeSamplesLeaveTheWholeChainFinite)
{
    const double rate = GetParam();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float hostile[] = { nan, inf, -inf, 1.0e30f, -1.0e30f, 0.25f, nan, 1.0e30f };

    // Programme, then one block of hostile samples (a different pattern per channel), then more
    // programme.
    auto programme = levelChangingProgramme (rate);
    const int hostileAt = (programme.size() / 2 / hostBlock) * hostBlock;

    for (int i = 0; i < hostBlock; ++i)
    {
        programme.left[(size_t) (hostileAt + i)] = hostile[i % 8];
        programme.right[(size_t) (hostileAt + i)] = hostile[(i + 3) % 8];
    }

    // Once as it is, once with MATCH LEVEL running so that the match trim sees the block too.
    for (const bool match : { false, true })
    {
        SCOPED_TRACE (match ? "MATCH LEVEL on" : "MATCH LEVEL off");
        ChainRig rig (rate);
        auto audio = programme;
        int blocks = 0;

        if (match)
            rig->startLevelMatch();

        rig.process (audio, 0, audio.size(), [&] (int start, int n) {
            if (start < hostileAt)
                return;

            SCOPED_TRACE (testing::Message() << "block at sample " << start);

            for (int i = start; i < start + n; ++i)
            {
                const float l = audio.left[(size_t) i], r = audio.right[(size_t) i];
                ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << i;

                // The limiter holds the ceiling after a block that the sanitiser clamped to +-64
                // (the match trim comes after the limiter and follows the input's loudness).
                if (! match)
                    ASSERT_LE (std::max (std::abs (l), std::abs (r)), 1.0f) << i;
            }

            for (float v : publishedValues (*rig))
                ASSERT_TRUE (std::isfinite (v));

            for (float v : stageReadouts (*rig))
                ASSERT_TRUE (std::isfinite (v));

            if (++blocks % blocksPerEditorFrame == 0)
                for (auto& reduction : rig->stageReductionPeakDb)
                    ASSERT_TRUE (std::isfinite (reduction.exchange (0.0f)));
        });

        EXPECT_TRUE (allFinite (audio.left));
        EXPECT_TRUE (allFinite (audio.right));
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, ChainHostileInput, testing::Values (48000.0, 96000.0));

// ---- output ceiling and loudness against an independent meter ------------------------------------

namespace
{
class ChainOutputMeasurement : public testing::TestWithParam<double>
{
};
} // namespace

TEST_P (ChainOutputMeasurement, DrivenPinkNoiseStaysUnderTheCeilingAndReadsItsLoudness)
{
    const double rate = GetParam();
    constexpr double ceilingToleranceDb = 0.1; // the reference interpolates coarser than the limiter
    constexpr double loudnessAgreementLu = 0.1;
    constexpr double shortTermWindowSeconds = 3.0;

    ChainRig rig (rate);
    rig.setParameter (ParamIDs::loudness, 12.0f);
    // The default ceiling, in TRUE PEAK mode.
    const float ceilingDb = rig->parameters.getRawParameterValue (ParamIDs::ceiling)->load();
    ASSERT_NEAR (ceilingDb, -0.3f, 1.0e-6f);
    ASSERT_LT (rig->parameters.getRawParameterValue (ParamIDs::ceilingMode)->load(), 0.5f);

    // A whole number of the meter's 100 ms blocks, so the last published short-term value covers
    // exactly the last 3 s the reference has seen.
    const int meterBlock = rig->outputMeter.blockLength;
    const int total = (samplesFor (6.0, rate) / meterBlock) * meterBlock;
    auto audio = signals::stereoPinkNoise (total, 0.1, 77u);

    Ebur128Reference reference (rate, Ebur128Reference::modeShortTerm | Ebur128Reference::modeTruePeak);
    int compared = 0;
    float deepestLimiting = 0.0f;

    rig.process (audio, 0, total, [&] (int start, int n) {
        deepestLimiting = std::min (deepestLimiting, rig->truePeakLimiter.reductionDb);
        reference.add (audio.left.data() + start, audio.right.data() + start, n);
        const int done = start + n;

        if (done % meterBlock == 0 && done >= samplesFor (shortTermWindowSeconds, rate))
        {
            SCOPED_TRACE (testing::Message() << "after " << done << " samples");
            EXPECT_NEAR (rig->outputShortTermLufs.load(), reference.shortTermLufs(), loudnessAgreementLu);
            ++compared;
        }
    });

    EXPECT_GE (compared, 1);

    // The drive pushed the programme into the LOUD section and the limiter, and the ceiling held.
    EXPECT_LT (deepestLimiting, -1.0f);
    EXPECT_GT (rig->outputShortTermLufs.load(), -12.0f);
    EXPECT_LE (reference.truePeakDb(), ceilingDb + ceilingToleranceDb);
    EXPECT_LE (rig->truePeakMaxDb.load(), ceilingDb + ceilingToleranceDb);
    EXPECT_EQ (rig->overCount.load(), 0);
}

INSTANTIATE_TEST_SUITE_P (Rates, ChainOutputMeasurement, testing::Values (44100.0, 48000.0, 96000.0));
