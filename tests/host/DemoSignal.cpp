#include "host/DemoSignal.h"

#include "support/MixSignals.h"

#include <algorithm>
#include <cmath>

namespace host
{
signals::Stereo demoMix (double sampleRate, double seconds, double peakDbfs)
{
    constexpr double pi = 3.141592653589793238462643383279502884;
    const int wholeSeconds = std::max (1, (int) std::lround (seconds));
    const int numSamples = (int) std::lround (wholeSeconds * sampleRate);
    auto mix = signals::denseMix (sampleRate, numSamples, -6.0, 20240611);

    // A low A chord (110, 165 and 220 Hz: whole cycles in every second), the fifth placed a
    // little to the left and the octave a little to the right.
    for (int n = 0; n < numSamples; ++n)
    {
        const double t = n / sampleRate;
        const double root = 0.16 * std::sin (2.0 * pi * 110.0 * t);
        const double fifth = 0.07 * std::sin (2.0 * pi * 165.0 * t);
        const double octave = 0.06 * std::sin (2.0 * pi * 220.0 * t + 0.5);
        mix.left[(size_t) n] += (float) (root + 1.3 * fifth + 0.7 * octave);
        mix.right[(size_t) n] += (float) (root + 0.7 * fifth + 1.3 * octave);
    }

    float peak = 0.0f;
    for (int n = 0; n < numSamples; ++n)
        peak = std::max ({ peak, std::abs (mix.left[(size_t) n]), std::abs (mix.right[(size_t) n]) });

    if (peak > 0.0f)
        signals::applyGain (mix, signals::dbToGain (peakDbfs) / peak);

    return mix;
}
} // namespace host
