/*
 * Evaluates filter responses by formula: biquad puts the point on the unit circle into the
 * transfer function, and the Butterworth helpers use the pre-warped prototype magnitude.
 */
#include "support/FilterResponse.h"

#include <cmath>

namespace response
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;
}

std::complex<double> biquad (double b0, double b1, double b2, double a1, double a2, double frequencyHz,
                             double sampleRate)
{
    // For a frequency of a quarter of the rate this is -j.
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * frequencyHz / sampleRate); // z^-1
    const std::complex<double> z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
}

double biquadDb (double b0, double b1, double b2, double a1, double a2, double frequencyHz, double sampleRate)
{
    return 20.0 * std::log10 (std::abs (biquad (b0, b1, b2, a1, a2, frequencyHz, sampleRate)));
}

double butterworthPowerGain (double frequencyHz, double cutoffHz, double sampleRate, bool highPass, int order)
{
    // Tangents give the bilinear pre-warp; at the cutoff the ratio is 1 and the power gain is 1/2,
    // about -3 dB.
    const double ratio = std::tan (pi * frequencyHz / sampleRate) / std::tan (pi * cutoffHz / sampleRate);
    const double w = highPass ? 1.0 / ratio : ratio;
    return 1.0 / (1.0 + std::pow (w, 2.0 * order));
}

double butterworthBandPowerGain (double frequencyHz, double lowHz, double highHz, double sampleRate)
{
    // Both sections take the default order of 4.
    return butterworthPowerGain (frequencyHz, lowHz, sampleRate, true)
           * butterworthPowerGain (frequencyHz, highHz, sampleRate, false);
}
} // namespace response
