#include <gtest/gtest.h>

#include "engine/LoudStage.h"
#include "engine/TruePeakLimiter.h"
#include "support/BlockProcessing.h"
#include "support/Ebur128Reference.h"
#include "support/Measures.h"
#include "support/MixSignals.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <tuple>

// The ceiling as an engineer checks it: programme material driven hard into the LOUD section and
// the limiter, then the output measured. In sample-peak mode no sample may pass the limiter's
// threshold; in true-peak mode an independent meter (libebur128) must read no more than the
// ceiling + 0.1 dB.
namespace
{
enum class Material
{
    pinkNoise,
    denseMix
};

void PrintTo (Material material, std::ostream* os)
{
    *os << (material == Material::pinkNoise ? "pink noise" : "dense mix");
}

constexpr double signalSeconds = 3.0;
constexpr double truePeakAllowanceDb = 0.1;

using CeilingCase = std::tuple<Material, double /*drive dB*/, float /*ceiling dB*/, double /*rate*/, bool /*true peak*/>;

signals::Stereo makeMaterial (Material material, double rate)
{
    const int n = (int) (signalSeconds * rate);

    if (material == Material::pinkNoise)
        return signals::stereoPinkNoise (n, signals::dbToGain (-18.0), 101); // peaks near -6 dBFS

    return signals::denseMix (rate, n, -3.0, 202);
}

class LoudCeiling : public testing::TestWithParam<CeilingCase>
{
};

std::string caseName (const testing::TestParamInfo<CeilingCase>& info)
{
    const auto& [material, drive, ceiling, rate, truePeak] = info.param;
    std::string name = material == Material::pinkNoise ? "Pink" : "Mix";
    name += "_Drive" + std::to_string ((int) drive);
    name += ceiling < -0.5f ? "_Ceiling1dB" : "_Ceiling03dB";
    name += "_" + std::to_string ((int) rate);
    name += truePeak ? "_TruePeak" : "_SamplePeak";
    return name;
}
} // namespace

TEST_P (LoudCeiling, DrivenMaterialStaysUnderTheCeiling)
{
    const auto [material, driveDb, ceilingDb, rate, truePeak] = GetParam();

    auto input = makeMaterial (material, rate);
    signals::applyGain (input, signals::dbToGain (driveDb));

    LoudStage loud;
    loud.ceilingDb = ceilingDb;
    loud.bassClipDb = punchToBassClipDb (50.0f);
    loud.enableTarget = 1.0f;
    loud.focusMonoTarget = 0.3f;
    loud.prepare (rate, 512);

    TruePeakLimiter limiter;
    limiter.ceilingDb = ceilingDb;
    limiter.truePeakMode = truePeak;
    limiter.enableTarget = 1.0f;
    limiter.prepare (rate);

    juce::AudioBuffer<float> delta (2, 512);
    float deepestLimiting = 0.0f;

    const auto output = blocks::process (input, 512, [&] (juce::AudioBuffer<float>& buffer) {
        loud.process (buffer, &delta);
        limiter.process (buffer);
        deepestLimiting = std::min (deepestLimiting, limiter.reductionDb);
    });

    // The drive really reaches the limiter.
    EXPECT_LT (deepestLimiting, -0.5f);

    if (truePeak)
    {
        Ebur128Reference meter (rate, Ebur128Reference::modeTruePeak);
        meter.add (output.left.data(), output.right.data(), output.size());
        EXPECT_LE (meter.truePeakDb(), ceilingDb + truePeakAllowanceDb);
    }
    else
    {
        const float threshold = juce::Decibels::decibelsToGain (ceilingDb - 0.01f);
        const double peak = std::max (measures::peak (output.left), measures::peak (output.right));
        EXPECT_LE (peak, std::nextafter (threshold, 2.0f)) << "over by " << measures::gainToDb (peak / threshold) << " dB";
    }
}

INSTANTIATE_TEST_SUITE_P (Grid, LoudCeiling,
                          testing::Combine (testing::Values (Material::pinkNoise, Material::denseMix),
                                            testing::Values (12.0, 24.0), testing::Values (-0.3f, -1.0f),
                                            testing::Values (44100.0, 48000.0, 96000.0), testing::Bool()),
                          caseName);
