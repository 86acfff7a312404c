/*
 * Computes coefficients for the two state-variable sections from one pre-warped g, and clears
 * their integrator states.
 */
#include "engine/ControlLowPass.h"

#include <cmath>

void ControlLowPass::Section::setCoefficients (double g, double k) noexcept
{
    // a1 = 1 / (1 + g(g + k)) resolves the section's zero-delay feedback loop.
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

void ControlLowPass::setCutoff (double cutoffHz, double rate) noexcept
{
    const double g = std::tan (3.141592653589793 * cutoffHz / rate);
    section1.setCoefficients (g, damping1);
    section2.setCoefficients (g, damping2);
}

void ControlLowPass::reset() noexcept
{
    section1.clearState();
    section2.clearState();
}
