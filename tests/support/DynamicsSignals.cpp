/*
 * Builds stereo test programmes whose level changes in known steps, for stages that react to
 * level. Lengths in seconds become sample counts by rounding, and the append functions extend an
 * existing Stereo in place, taking their phase from the absolute sample position so that
 * successive calls join without a jump.
 */
#include "support/DynamicsSignals.h"

#include <algorithm>
#include <cmath>

namespace signals
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;

size_t sampleCountFor (double seconds, double sampleRate)
{
    // Rounded to the nearest sample: 0.1 s at 44100 Hz gives 4410 samples.
    return (size_t) std::llround (seconds * sampleRate);
}
} // namespace

void appendQuadratureTone (Stereo& signal, double sampleRate, double seconds, double levelDbfs, double frequencyHz)
{
    const auto start = signal.left.size();
    const auto count = sampleCountFor (seconds, sampleRate);
    const double amplitude = dbToGain (levelDbfs);
    const double step = 2.0 * pi * frequencyHz / sampleRate;

    signal.left.resize (start + count);
    signal.right.resize (start + count);

    for (size_t i = 0; i < count; ++i)
    {
        // Phase comes from the absolute index rather than an accumulator, so it continues what is
        // already there and does not drift over long runs.
        const double phase = step * static_cast<double> (start + i);
        signal.left[start + i] = static_cast<float> (amplitude * std::sin (phase));
        signal.right[start + i] = static_cast<float> (amplitude * std::cos (phase));
    }
}

void appendSilence (Stereo& signal, double sampleRate, double seconds)
{
    const auto count = sampleCountFor (seconds, sampleRate);
    signal.left.resize (signal.left.size() + count, 0.0f);
    signal.right.resize (signal.right.size() + count, 0.0f);
}

Stereo pinkNoiseWithLevelSteps (double sampleRate, double totalSeconds, double segmentSeconds,
                                const std::vector<double>& rmsLevelsDbfs, std::uint32_t seed)
{
    const auto total = (int) sampleCountFor (totalSeconds, sampleRate);
    // At least one sample per segment, so the division below can never be by zero.
    const auto segment = std::max<size_t> (1, sampleCountFor (segmentSeconds, sampleRate));
    // Noise at unit RMS, so a level in dBFS becomes the segment's gain directly and each segment's
    // RMS comes out close to that level.
    Stereo s = stereoPinkNoise (total, 1.0, seed);

    if (rmsLevelsDbfs.empty())
        return s;

    for (size_t i = 0; i < (size_t) total; ++i)
    {
        // Cycles through the levels: with 48000-sample segments and levels {-20, -10}, samples 0
        // to 47999 are at -20 dB, 48000 to 95999 at -10 dB, then -20 dB again.
        const auto gain = (float) dbToGain (rmsLevelsDbfs[(i / segment) % rmsLevelsDbfs.size()]);
        s.left[i] *= gain;
        s.right[i] *= gain;
    }

    return s;
}
} // namespace signals
