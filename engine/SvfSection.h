#pragma once

// One trapezoidal (zero-delay-feedback) state-variable section, damping sqrt(2) (Butterworth):
// low- and high-pass outputs of one second-order section that stays well-behaved when its cutoff
// moves. Used by the LOUD crossovers and by GLUE's detector high-pass.
struct SvfSection
{
    static constexpr double damping = 1.4142135623730951; // sqrt(2): Q = 1/sqrt(2)

    double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double ic1 = 0.0, ic2 = 0.0;

    void setCutoff (double cutoffHz, double sampleRate) noexcept;

    // Returns the low-pass output; the high-pass output goes to `high`.
    inline double process (double x, double& high) noexcept
    {
        const double d = x - ic2;
        const double band = a1 * ic1 + a2 * d;
        const double low = ic2 + a2 * ic1 + a3 * d;
        ic1 = 2.0 * band - ic1;
        ic2 = 2.0 * low - ic2;
        high = x - damping * band - low;
        return low;
    }
};
