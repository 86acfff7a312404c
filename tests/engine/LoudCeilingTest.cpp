#include <gtest/gtest.h>

#include "engine/LoudStage.h"
#include "engine/TruePeakLimiter.h"
#include "support/AccurateTruePeak.h"
#include "support/BlockProcessing.h"
#include "support/Measures.h"
#include "support/MixSignals.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <tuple>

// The ceiling as an engineer checks it: material driven hard into the LOUD section and the
// limiter, then the output measured. In sample-peak mode no sample may pass the limiter's
// threshold; in true-peak mode the accurate reference of the test support (32x, 4096-tap
// windowed sinc) must read the output at or below the ceiling. Besides programme-like material
// the grid holds what is hard for a true-peak limiter: sines high in the band (17 to 20 kHz,
// whose inter-sample peaks the detector must find between sparse samples), naive square waves
// (steps that ring once band-limited) and full-band white noise.
namespace
{
enum class Material
{
    pinkNoise,
    denseMix,
    highSines,
    squareWaves,
    whiteNoise
};

const char* materialName (Material material)
{
    switch (material)
    {
        case Material::pinkNoise: return "Pink";
        case Material::denseMix: return "Mix";
        case Material::highSines: return "HighSines";
        case Material::squareWaves: return "Squares";
        case Material::whiteNoise: return "White";
    }

    return "?";
}

void PrintTo (Material material, std::ostream* os)
{
    *os << materialName (material);
}

constexpr double programmeSeconds = 3.0;
constexpr double hardMaterialSeconds = 2.0;
constexpr double pi = 3.141592653589793238462643383279502884;

using CeilingCase = std::tuple<Material, double /*drive dB*/, float /*ceiling dB*/, double /*rate*/, bool /*true peak*/>;

// Sines at 17, 18.5 and 20 kHz in turn (the right channel a quarter turn ahead), peaking at -3 dBFS.
signals::Stereo highSines (double rate)
{
    const int n = (int) (hardMaterialSeconds * rate);
    signals::Stereo s;
    s.resize (n);
    const double amplitude = signals::dbToGain (-3.0);

    for (int i = 0; i < n; ++i)
    {
        const double frequency = i < n / 3 ? 17000.0 : (i < 2 * n / 3 ? 18500.0 : 20000.0);
        const double phase = 2.0 * pi * frequency * i / rate;
        s.left[(size_t) i] = (float) (amplitude * std::sin (phase));
        s.right[(size_t) i] = (float) (amplitude * std::cos (phase));
    }

    return s;
}

signals::Stereo makeMaterial (Material material, double rate)
{
    const int n = (int) (programmeSeconds * rate);
    const double peak = signals::dbToGain (-3.0);

    switch (material)
    {
        case Material::pinkNoise: return signals::stereoPinkNoise (n, signals::dbToGain (-18.0), 101); // peaks near -6 dBFS
        case Material::denseMix: return signals::denseMix (rate, n, -3.0, 202);
        case Material::highSines: return highSines (rate);
        case Material::squareWaves: return signals::naiveSquareWaves (rate, (int) (hardMaterialSeconds * rate), -3.0);
        case Material::whiteNoise:
        {
            const int m = (int) (hardMaterialSeconds * rate);
            signals::Stereo s;
            s.left = signals::whiteNoise (m, peak, 303);
            s.right = signals::whiteNoise (m, peak, 304);
            return s;
        }
    }

    return {};
}

class LoudCeiling : public testing::TestWithParam<CeilingCase>
{
};

std::string caseName (const testing::TestParamInfo<CeilingCase>& info)
{
    const auto& [material, drive, ceiling, rate, truePeak] = info.param;
    std::string name = materialName (material);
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
        const double truePeakDb = measures::gainToDb (accurate::truePeak (output.left, output.right));
        EXPECT_LE (truePeakDb, ceilingDb) << "over by " << truePeakDb - ceilingDb << " dB";
    }
    else
    {
        const float threshold = juce::Decibels::decibelsToGain (ceilingDb - 0.01f);
        const double peak = std::max (measures::peak (output.left), measures::peak (output.right));
        EXPECT_LE (peak, std::nextafter (threshold, 2.0f)) << "over by " << measures::gainToDb (peak / threshold) << " dB";
    }
}

INSTANTIATE_TEST_SUITE_P (Grid, LoudCeiling,
                          testing::Combine (testing::Values (Material::pinkNoise, Material::denseMix, Material::highSines,
                                                             Material::squareWaves, Material::whiteNoise),
                                            testing::Values (12.0, 24.0), testing::Values (-0.3f, -1.0f),
                                            testing::Values (44100.0, 48000.0, 96000.0), testing::Bool()),
                          caseName);
