#include <gtest/gtest.h>

#include "engine/ControlLowPass.h"
#include "support/Measures.h"

#include <cmath>
#include <vector>

namespace
{
constexpr double pi = 3.141592653589793;
constexpr double responseToleranceDb = 0.05;

// Steady-state gain of the filter for a cosine at `hz`, measured after the filter has settled.
double gainAt (double hz, double cutoffHz, double rate)
{
    ControlLowPass lp;
    lp.setCutoff (cutoffHz, rate);
    lp.reset();

    const int n = (int) (4.0 * rate);
    const int settled = n / 2;
    std::vector<float> out ((size_t) n);
    for (int i = 0; i < n; ++i)
        out[(size_t) i] = (float) lp.process (std::cos (2.0 * pi * hz * i / rate));

    return measures::component (out.data() + settled, n - settled, hz, rate).amplitude;
}
} // namespace

// A 4th-order Butterworth: flat in the pass band, -3 dB at the cutoff, 24 dB per octave above
// (|H|^2 = 1 / (1 + (f/fc)^8), with the bilinear transform's warping negligible this far below
// the update rate).
TEST (ControlLowPass, IsA4thOrderButterworth)
{
    const double rate = 3000.0;
    const double cutoff = 12.0;

    ControlLowPass dc;
    dc.setCutoff (cutoff, rate);
    dc.reset();
    double y = 0.0;
    for (int i = 0; i < 3000; ++i)
        y = dc.process (0.25);
    EXPECT_NEAR (y, 0.25, 1.0e-12);

    for (double ratio : { 0.25, 0.5, 1.0, 2.0, 4.0 })
    {
        SCOPED_TRACE (ratio);
        const double expectedDb = -10.0 * std::log10 (1.0 + std::pow (ratio, 8.0));
        EXPECT_NEAR (measures::gainToDb (gainAt (ratio * cutoff, cutoff, rate)), expectedDb, responseToleranceDb);
    }
}
