#include "support/FilterResponse.h"

#include <cmath>

namespace response
{
std::complex<double> biquad (double b0, double b1, double b2, double a1, double a2, double frequencyHz,
                             double sampleRate)
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    const std::complex<double> z1 = std::polar (1.0, -twoPi * frequencyHz / sampleRate); // z^-1
    const std::complex<double> z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
}

double biquadDb (double b0, double b1, double b2, double a1, double a2, double frequencyHz, double sampleRate)
{
    return 20.0 * std::log10 (std::abs (biquad (b0, b1, b2, a1, a2, frequencyHz, sampleRate)));
}
} // namespace response
