/*
 * Compares a stage's stereo output with its input, leaving both unchanged. It offers exact bit
 * equality from a start sample, a gain per sample read from the louder input channel, and the
 * energy ratio over a trailing window.
 */
#include "support/StereoMeasures.h"

#include "support/Measures.h"

#include <cmath>
#include <cstring>

namespace measures
{
bool bitIdentical (const signals::Stereo& a, const signals::Stereo& b, int from)
{
    // Signals of unequal length, or a start outside 0..size, give false. A start equal to the size
    // compares zero bytes and gives true.
    if (a.size() != b.size() || from < 0 || from > a.size())
        return false;

    const auto bytes = sizeof (float) * (size_t) (a.size() - from);
    return std::memcmp (a.left.data() + from, b.left.data() + from, bytes) == 0
           && std::memcmp (a.right.data() + from, b.right.data() + from, bytes) == 0;
}

std::vector<double> gainDbPerSample (const signals::Stereo& in, const signals::Stereo& out, int from, int to)
{
    std::vector<double> gains;

    for (int i = from; i < to; ++i)
    {
        const auto n = (size_t) i;
        // On a quadrature tone, max(|sin|, |cos|) is at least 0.707 of the peak, so each divisor
        // stays well away from zero.
        const bool useLeft = std::abs (in.left[n]) >= std::abs (in.right[n]);
        const double x = useLeft ? in.left[n] : in.right[n];
        const double y = useLeft ? out.left[n] : out.right[n];
        gains.push_back (gainToDb (y / x));
    }

    return gains;
}

double gainDbOverLast (const signals::Stereo& in, const signals::Stereo& out, int numSamples)
{
    const int from = in.size() - numSamples;
    double energyIn = 0.0, energyOut = 0.0;

    for (int i = from; i < in.size(); ++i)
    {
        const auto n = (size_t) i;
        // Energies of both channels are pooled before the ratio. An output energy a quarter of the
        // input's gives 10 log10 0.25 ≈ -6.02 dB.
        energyIn += (double) in.left[n] * in.left[n] + (double) in.right[n] * in.right[n];
        energyOut += (double) out.left[n] * out.left[n] + (double) out.right[n] * out.right[n];
    }

    return 10.0 * std::log10 (energyOut / energyIn);
}
} // namespace measures
