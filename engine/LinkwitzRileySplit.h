#pragma once

#include "engine/SvfSection.h"

// One channel's 4th-order Linkwitz-Riley crossover: A splits, B low-passes A's low output and C
// high-passes A's high output, so both bands are two Butterworth sections deep and their sum is
// an all-pass version of the input.
struct LinkwitzRileySplit
{
    SvfSection a, b, c;

    void setCutoff (double cutoffHz, double sampleRate) noexcept;
    void clearState() noexcept;

    inline void process (double x, double& low, double& high) noexcept
    {
        double highA = 0.0, unused = 0.0;
        const double lowA = a.process (x, highA);
        low = b.process (lowA, unused);
        c.process (highA, high);
    }
};
