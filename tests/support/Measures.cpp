/*
 * Measures sample runs in double precision: peaks, RMS, one frequency component by correlation,
 * differences between runs and the lag between input and output.
 */
#include "support/Measures.h"

#include <algorithm>
#include <cmath>

namespace measures
{
double gainToDb (double gain)
{
    // Floored at 1e-12, so a zero gain reads -240 dB.
    return 20.0 * std::log10 (std::max (gain, 1.0e-12));
}

double peak (const float* samples, int numSamples)
{
    double p = 0.0;
    // An empty run gives 0.
    for (int i = 0; i < numSamples; ++i)
        p = std::max (p, (double) std::abs (samples[i]));
    return p;
}

double peak (const std::vector<float>& samples)
{
    return peak (samples.data(), (int) samples.size());
}

double rms (const float* samples, int numSamples)
{
    if (numSamples <= 0)
        return 0.0;

    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i)
        sum += (double) samples[i] * samples[i];
    return std::sqrt (sum / numSamples);
}

double rms (const std::vector<float>& samples)
{
    return rms (samples.data(), (int) samples.size());
}

Component component (const float* samples, int numSamples, double frequencyHz, double sampleRate)
{
    // Whole periods that fit: 1000 samples of 1000 Hz at 48000 Hz hold 20.8 periods, so 20 are
    // used, which is 960 samples; with less than one period the whole run is used.
    const double periods = std::floor (numSamples * frequencyHz / sampleRate);
    const int n = periods >= 1.0 ? (int) std::lround (periods * sampleRate / frequencyHz) : numSamples;
    const int count = std::min (n, numSamples);
    const double w = 2.0 * 3.141592653589793238462643383279502884 * frequencyHz / sampleRate;

    double s = 0.0, c = 0.0;
    for (int i = 0; i < count; ++i)
    {
        s += samples[i] * std::sin (w * i);
        c += samples[i] * std::cos (w * i);
    }

    // The mean of sin squared over whole periods is 1/2, so doubling the mean gives the amplitude.
    s *= 2.0 / count;
    c *= 2.0 / count;
    // For a sin(wn + p), s tends to a cos p and c to a sin p, so atan2 (c, s) gives p.
    return { std::sqrt (s * s + c * c), std::atan2 (c, s) };
}

double maxAbsDifference (const float* a, const float* b, int numSamples)
{
    double d = 0.0;
    for (int i = 0; i < numSamples; ++i)
        d = std::max (d, (double) std::abs (a[i] - b[i]));
    return d;
}

int bestLag (const std::vector<float>& input, const std::vector<float>& output, int maxLag)
{
    const int n = (int) std::min (input.size(), output.size());
    int best = 0;
    double bestValue = -1.0e300;

    // Raw sums, not normalised, so larger lags have fewer terms; on a tie the smaller lag wins
    // because the test is strict.
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int i = 0; i + lag < n; ++i)
            sum += (double) input[(size_t) i] * output[(size_t) (i + lag)];

        if (sum > bestValue)
        {
            bestValue = sum;
            best = lag;
        }
    }

    return best;
}
} // namespace measures
