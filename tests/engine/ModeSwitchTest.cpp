// Mode switches as a host makes them: parameter changes between blocks while audio plays. A
// switch may make the limiter work harder for a moment, but it may never let an over through,
// and DELTA, which plays what the LOUD section and the limiter remove, must stay silent through
// a switch that removes nothing.

#include <gtest/gtest.h>

#include "support/AccurateTruePeak.h"
#include "support/Measures.h"
#include "support/MixSignals.h"
#include "support/ProcessorRig.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr int hostBlock = 64;

enum class Material
{
    whiteNoise,
    squareWaves,
    denseMix
};

const char* materialName (Material material)
{
    switch (material)
    {
        case Material::whiteNoise: return "white noise";
        case Material::squareWaves: return "naive squares";
        case Material::denseMix: return "dense mix";
    }

    return "?";
}

signals::Stereo makeMaterial (Material material, double rate, int n)
{
    switch (material)
    {
        case Material::whiteNoise:
        {
            signals::Stereo s;
            s.left = signals::whiteNoise (n, signals::dbToGain (-3.0), 303);
            s.right = signals::whiteNoise (n, signals::dbToGain (-3.0), 304);
            return s;
        }
        case Material::squareWaves: return signals::naiveSquareWaves (rate, n, -3.0);
        case Material::denseMix: return signals::denseMix (rate, n, -3.0, 202);
    }

    return {};
}

// Processes `signal` in host blocks, writing `id` to the value `at (blockStart)` before each block.
template <typename ValueAt>
void processSwitching (TaloqAudioProcessor& p, signals::Stereo& signal, const char* id, ValueAt&& at)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < signal.size(); start += hostBlock)
    {
        rig::setParameter (p, id, at (start));
        const int n = std::min (hostBlock, signal.size() - start);
        float* channels[2] = { signal.left.data() + start, signal.right.data() + start };
        juce::AudioBuffer<float> view (channels, 2, n);
        p.processBlock (view, midi);
    }
}
} // namespace

// TRUE PEAK and SAMPLE PEAK alternate every 50 ms (rounded to host blocks) on material driven
// hard into the limiter. From the first output sample after each switch into TRUE PEAK until the
// next switch, the accurate reference (32x) reads the output at or below the ceiling, as it does
// in the steady state; in the SAMPLE PEAK stretches no sample passes the sample-peak threshold.
TEST (CeilingModeSwitch, NoOverGetsThroughAtASwitch)
{
    constexpr double seconds = 1.2;
    constexpr double leadSeconds = 0.2; // steady TRUE PEAK before the first switch

    for (auto material : { Material::whiteNoise, Material::squareWaves, Material::denseMix })
        for (double rate : { 44100.0, 48000.0, 96000.0 })
            for (float loudDb : { 12.0f, 24.0f })
                for (float ceilingDb : { -1.0f, -0.3f })
                {
                    SCOPED_TRACE (testing::Message() << materialName (material) << ", " << rate << " Hz, LOUD +" << loudDb
                                                     << " dB, ceiling " << ceilingDb << " dB");

                    auto p = rig::makePrepared (rate, hostBlock);
                    rig::setParameter (*p, ParamIDs::loudness, loudDb);
                    rig::setParameter (*p, ParamIDs::ceiling, ceilingDb);

                    const int n = (int) (seconds * rate);
                    const int lead = (int) (leadSeconds * rate) / hostBlock * hostBlock;
                    const int stretch = (int) std::lround (0.05 * rate / hostBlock) * hostBlock;
                    auto output = makeMaterial (material, rate, n);

                    // 0 = TRUE PEAK, 1 = SAMPLE PEAK, starting in SAMPLE PEAK after the lead.
                    auto modeAt = [&] (int start) {
                        return start < lead ? 0.0f : (float) (1 - ((start - lead) / stretch) % 2);
                    };
                    processSwitching (*p, output, ParamIDs::ceilingMode, modeAt);

                    const float samplePeakThreshold = juce::Decibels::decibelsToGain (ceilingDb - 0.01f);
                    double worstTruePeakOverDb = -100.0;
                    float worstSamplePeak = 0.0f;

                    for (int from = lead; from + stretch <= n; from += stretch)
                    {
                        const int to = from + stretch;

                        if (modeAt (from) < 0.5f)
                        {
                            const double tp = accurate::truePeak (output.left, output.right, from, to);
                            worstTruePeakOverDb = std::max (worstTruePeakOverDb, measures::gainToDb (tp) - ceilingDb);
                        }
                        else
                        {
                            for (int i = from; i < to; ++i)
                                worstSamplePeak = std::max ({ worstSamplePeak, std::abs (output.left[(size_t) i]),
                                                              std::abs (output.right[(size_t) i]) });
                        }
                    }

                    EXPECT_LE (worstTruePeakOverDb, 0.0) << "true peak over the ceiling after a switch into TRUE PEAK";
                    EXPECT_GT (worstTruePeakOverDb, -1.0) << "the drive must reach the ceiling";
                    EXPECT_LE (worstSamplePeak, std::nextafter (samplePeakThreshold, 2.0f))
                        << "sample peak over the threshold in SAMPLE PEAK by "
                        << measures::gainToDb (worstSamplePeak / samplePeakThreshold) << " dB";
                }
}

// A -6 dBFS sine that nothing limits, with every colouring stage at rest and the ceiling at
// 0 dB: DELTA has nothing to play. CLIENT and PRE-MASTER alternate every 100 ms; through every
// switch the delta stays at least 60 dB below the sine.
TEST (OutputModeSwitch, DeltaStaysSilentWhereNothingIsLimited)
{
    constexpr double seconds = 1.0;
    constexpr double amplitude = 0.5;

    for (double rate : { 48000.0, 96000.0 })
        for (double frequency : { 5000.0, 15000.0 })
        {
            SCOPED_TRACE (testing::Message() << frequency << " Hz at " << rate << " Hz");

            auto p = rig::makePrepared (rate, hostBlock);
            rig::setNeutral (*p);
            rig::setParameter (*p, ParamIDs::ceiling, 0.0f);
            p->deltaListen.exchange (true);

            const int n = (int) (seconds * rate);
            const int lead = (int) (0.2 * rate) / hostBlock * hostBlock;
            const int stretch = (int) std::lround (0.1 * rate / hostBlock) * hostBlock;
            auto output = signals::stereoSine (frequency, rate, n, amplitude);

            processSwitching (*p, output, ParamIDs::outputMode, [&] (int start) {
                return start < lead ? 0.0f : (float) (1 - ((start - lead) / stretch) % 2);
            });

            ASSERT_EQ (p->stageReductionPeakDb[5].load(), 0.0f) << "the limiter must have nothing to do";

            double deltaPeak = 0.0;
            for (int i = lead; i < n; ++i)
                deltaPeak = std::max ({ deltaPeak, (double) std::abs (output.left[(size_t) i]),
                                        (double) std::abs (output.right[(size_t) i]) });

            EXPECT_LE (measures::gainToDb (deltaPeak / amplitude), -60.0);
        }
}
