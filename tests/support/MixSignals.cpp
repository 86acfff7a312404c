/*
 * Synthesises peaky stereo test material: denseMix lays kicks and transients over pink noise and
 * then rescales the whole mix to a sample peak, naiveSquareWaves makes unfiltered squares, and
 * applyGain is the scaling step both can rely on.
 */
#include "support/MixSignals.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace signals
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;
}

Stereo denseMix (double sampleRate, int numSamples, double peakDbfs, std::uint32_t seed)
{
    Stereo mix = stereoPinkNoise (numSamples, 0.12, seed);

    // Kicks: the phase follows the falling pitch so the sweep stays continuous.
    const int kickPeriod = static_cast<int> (0.5 * sampleRate);
    double phase = 0.0;

    // t restarts at each kick, so every kick repeats the same sweep and decay.
    for (int n = 0; n < numSamples; ++n)
    {
        const double t = (n % kickPeriod) / sampleRate;
        if (n % kickPeriod == 0)
            phase = 0.0;

        // Starts at 150 Hz and falls towards 50 Hz with a 30 ms time constant.
        const double frequency = 50.0 + 100.0 * std::exp (-t / 0.03);
        // Accumulating the phase rather than computing frequency times time keeps the waveform
        // continuous while the pitch falls.
        phase += 2.0 * pi * frequency / sampleRate;
        const auto kick = static_cast<float> (0.9 * std::exp (-t / 0.12) * std::sin (phase));
        mix.left[(size_t) n] += kick;
        mix.right[(size_t) n] += kick;
    }

    // Bright transients: first difference of white noise (a gentle high-pass), decaying fast.
    std::mt19937 rng (seed ^ 0x5bd1e995u);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    const int hitPeriod = static_cast<int> (0.125 * sampleRate);
    const int hitLength = static_cast<int> (0.02 * sampleRate);
    double previousL = 0.0, previousR = 0.0;

    // The first hit comes half a hit period in, so hits sit between the kick onsets.
    for (int start = hitPeriod / 2; start < numSamples; start += hitPeriod)
    {
        for (int i = 0; i < hitLength && start + i < numSamples; ++i)
        {
            const double envelope = 0.6 * std::exp (-(i / sampleRate) / 0.004);
            const double wl = dist (rng), wr = dist (rng);
            mix.left[(size_t) (start + i)] += static_cast<float> (envelope * (wl - previousL));
            mix.right[(size_t) (start + i)] += static_cast<float> (envelope * (wr - previousR));
            // The previous values carry over from one hit to the next, so each hit's first
            // difference starts from the last hit's final noise value.
            previousL = wl;
            previousR = wr;
        }
    }

    float peak = 0.0f;
    for (int n = 0; n < numSamples; ++n)
        peak = std::max ({ peak, std::abs (mix.left[(size_t) n]), std::abs (mix.right[(size_t) n]) });

    // Scaled by the larger peak of the two channels; an all-zero mix is left as it is.
    if (peak > 0.0f)
        applyGain (mix, dbToGain (peakDbfs) / peak);

    return mix;
}

Stereo naiveSquareWaves (double sampleRate, int numSamples, double peakDbfs)
{
    Stereo s;
    s.resize (numSamples);
    const double amplitude = dbToGain (peakDbfs);

    for (int i = 0; i < numSamples; ++i)
    {
        // Cycles are counted from the absolute index, so at the change of frequency the waveform's
        // phase jumps.
        const double frequency = i < numSamples / 2 ? 997.0 : 4999.0;
        const double cycles = frequency * i / sampleRate;
        s.left[(size_t) i] = (float) (std::fmod (cycles, 1.0) < 0.5 ? amplitude : -amplitude);
        // Adding a third of a cycle moves the right channel's edges a third of a period away from
        // the left's.
        s.right[(size_t) i] = (float) (std::fmod (cycles + 1.0 / 3.0, 1.0) < 0.5 ? amplitude : -amplitude);
    }

    return s;
}

void applyGain (Stereo& signal, double gain)
{
    for (auto* channel : { &signal.left, &signal.right })
        for (auto& x : *channel)
            x = static_cast<float> (x * gain);
}
} // namespace signals
