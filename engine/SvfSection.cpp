/*
 * Sets the section's gains from the prewarped cutoff g = tan(pi·fc/fs) and leaves the integrator
 * states untouched, so the cutoff can move mid-stream.
 */
#include "engine/SvfSection.h"

#include <cmath>

namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;
}

void SvfSection::setCutoff (double cutoffHz, double sampleRate) noexcept
{
    const double g = std::tan (pi * cutoffHz / sampleRate);
    a1 = 1.0 / (1.0 + g * (g + damping));
    a2 = g * a1;
    a3 = g * a2;
}
