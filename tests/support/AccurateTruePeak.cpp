#include "support/AccurateTruePeak.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace accurate
{
namespace
{
constexpr double kaiserBeta = 10.0;
constexpr int outputsPerBlock = 256;

double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;

    for (int k = 1; k < 60; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;

        if (term < sum * 1.0e-17)
            break;
    }

    return sum;
}

// taps[p][k]: the weight of input sample n - edgeSamples + 1 + k in the value at n + p / 32.
struct Interpolator
{
    std::array<std::array<float, tapsPerPhase>, oversampling> taps {};

    Interpolator()
    {
        const double pi = 3.141592653589793238462643383279502884;
        const double halfSpan = tapsPerPhase / 2.0;

        for (int p = 0; p < oversampling; ++p)
        {
            double phase[tapsPerPhase];
            double sum = 0.0;

            for (int k = 0; k < tapsPerPhase; ++k)
            {
                // Distance in input samples from the tap's sample to the interpolated instant.
                const double tau = (double) p / oversampling + (halfSpan - 1.0) - k;
                const double sinc = tau == 0.0 ? 1.0 : std::sin (pi * tau) / (pi * tau);
                const double r = tau / halfSpan;
                const double window = std::abs (r) >= 1.0 ? 0.0 : besselI0 (kaiserBeta * std::sqrt (1.0 - r * r)) / besselI0 (kaiserBeta);
                phase[k] = sinc * window;
                sum += phase[k];
            }

            // Each phase passes a constant unchanged; phase 0 is the plain sample itself.
            for (int k = 0; k < tapsPerPhase; ++k)
                taps[(size_t) p][(size_t) k] = (float) (phase[k] / sum);
        }
    }
};

const Interpolator& interpolator()
{
    static const Interpolator instance;
    return instance;
}

// Peak of the parabola through three neighbouring values of the interpolated waveform, the middle
// one being the largest in magnitude.
double refine (double before, double at, double after)
{
    const double sign = at < 0.0 ? -1.0 : 1.0;
    const double a = sign * before, b = sign * at, c = sign * after;
    const double curvature = 2.0 * b - a - c;

    if (! (curvature > 0.0))
        return b;

    return b + (a - c) * (a - c) / (8.0 * curvature);
}
} // namespace

double truePeak (const std::vector<float>& samples, int begin, int end)
{
    const auto& taps = interpolator().taps;
    const int size = (int) samples.size();

    // Instants n + p / 32 for n in [first, last], each needing samples n - 63 .. n + 64.
    const int first = std::max (begin, edgeSamples);
    const int last = std::min (end - 1, size - 1 - edgeSamples);

    if (last < first)
        return 0.0;

    double best = 0.0;

    // Each block interpolates one extra sample period before and after the positions it judges,
    // so that every candidate has both neighbours for the parabola.
    constexpr int span = (outputsPerBlock + 2) * oversampling;
    static thread_local std::array<float, span> fine;
    std::array<float, outputsPerBlock + 2> acc;

    for (int n0 = first; n0 <= last; n0 += outputsPerBlock)
    {
        const int count = std::min (outputsPerBlock, last - n0 + 1);
        // Positions n0 - 1 .. n0 + count, clamped to the evaluable range.
        const int from = std::max (n0 - 1, first);
        const int to = std::min (n0 + count, last);
        const int positions = to - from + 1;

        for (int p = 0; p < oversampling; ++p)
        {
            std::fill (acc.begin(), acc.begin() + positions, 0.0f);
            const auto& h = taps[(size_t) p];

            for (int k = 0; k < tapsPerPhase; ++k)
            {
                const float w = h[(size_t) k];
                const float* x = samples.data() + from - edgeSamples + 1 + k;

                for (int b = 0; b < positions; ++b)
                    acc[(size_t) b] += w * x[b];
            }

            for (int b = 0; b < positions; ++b)
                fine[(size_t) (b * oversampling + p)] = acc[(size_t) b];
        }

        const int total = positions * oversampling;
        const int judgeFrom = (n0 - from) * oversampling;
        const int judgeTo = judgeFrom + count * oversampling;

        for (int m = judgeFrom; m < judgeTo; ++m)
        {
            const double v = std::abs ((double) fine[(size_t) m]);

            if (v < best * 0.9999) // more than 0.001 dB below: the parabola cannot lift it past
                continue;

            double peak = v;

            if (m > 0 && m + 1 < total && v >= std::abs (fine[(size_t) (m - 1)]) && v >= std::abs (fine[(size_t) (m + 1)]))
                peak = std::max (v, refine (fine[(size_t) (m - 1)], fine[(size_t) m], fine[(size_t) (m + 1)]));

            best = std::max (best, peak);
        }
    }

    return best;
}

double truePeak (const std::vector<float>& samples)
{
    return truePeak (samples, 0, (int) samples.size());
}

double truePeak (const std::vector<float>& left, const std::vector<float>& right)
{
    return std::max (truePeak (left), truePeak (right));
}

double truePeak (const std::vector<float>& left, const std::vector<float>& right, int begin, int end)
{
    return std::max (truePeak (left, begin, end), truePeak (right, begin, end));
}
} // namespace accurate
