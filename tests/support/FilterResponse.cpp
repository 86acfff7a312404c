#include "support/FilterResponse.h"

#include <cmath>

namespace response
{
double butterworthPowerGain (double frequencyHz, double cutoffHz, double sampleRate, bool highPass, int order)
{
    constexpr double pi = 3.141592653589793238462643383279502884;
    const double ratio = std::tan (pi * frequencyHz / sampleRate) / std::tan (pi * cutoffHz / sampleRate);
    const double w = highPass ? 1.0 / ratio : ratio;
    return 1.0 / (1.0 + std::pow (w, 2.0 * order));
}

double butterworthBandPowerGain (double frequencyHz, double lowHz, double highHz, double sampleRate)
{
    return butterworthPowerGain (frequencyHz, lowHz, sampleRate, true)
           * butterworthPowerGain (frequencyHz, highHz, sampleRate, false);
}
} // namespace response
