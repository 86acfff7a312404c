#include "engine/TruePeakDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void TruePeakDetector::prepare (double sampleRate) noexcept
{
    // At 88.2 kHz and above the signal is already finely sampled: quarters of a sample suffice.
    phaseStep = sampleRate >= 88200.0 ? 2 : 1;

    constexpr double pi = 3.141592653589793238462643383279502884;

    for (int p = 0; p < numPhases; ++p)
    {
        const double fraction = (p + 1) / 8.0;
        double sum = 0.0;

        for (int k = 0; k < historyLength; ++k)
        {
            // Hann-windowed sinc centred between samples 31 and 32; t is never 0.
            const double t = k - 31 - fraction;
            const double value = (0.5 + 0.5 * std::cos (pi * t / 32.0)) * std::sin (pi * t) / (pi * t);
            taps[k][p] = static_cast<float> (value);
            sum += value;
        }

        // Unity gain at DC, so that a constant input reads as itself.
        const auto norm = static_cast<float> (sum);
        for (int k = 0; k < historyLength; ++k)
            taps[k][p] /= norm;
    }

    for (int k = 0; k < historyLength; ++k)
        taps[k][laneCount - 1] = 0.0f;

    reset();
}

void TruePeakDetector::reset() noexcept
{
    std::memset (historyLeft, 0, sizeof (historyLeft));
    std::memset (historyRight, 0, sizeof (historyRight));
    writeIndex = 0;
    lastSamplePeak = 0.0f;
}

float TruePeakDetector::measure (float left, float right) noexcept
{
    historyLeft[writeIndex] = left;
    historyLeft[writeIndex + historyLength] = left;
    historyRight[writeIndex] = right;
    historyRight[writeIndex + historyLength] = right;

    // The 64 most recent frames, oldest first: h[63] is the frame just written.
    const float* hl = historyLeft + writeIndex + 1;
    const float* hr = historyRight + writeIndex + 1;

    const float samplePeak = std::max (std::max (std::abs (hl[31]), std::abs (hl[32])),
                                       std::max (std::abs (hr[31]), std::abs (hr[32])));
    lastSamplePeak = samplePeak;

    // All phases of both channels at once: each lane sums its phase's products in tap order.
    float accLeft[laneCount] = {};
    float accRight[laneCount] = {};

    for (int k = 0; k < historyLength; ++k)
    {
        const float xl = hl[k];
        const float xr = hr[k];
        const float* row = taps[k];

        for (int p = 0; p < laneCount; ++p)
        {
            accLeft[p] += row[p] * xl;
            accRight[p] += row[p] * xr;
        }
    }

    float peak = samplePeak;

    for (int p = phaseStep - 1; p < numPhases; p += phaseStep)
        peak = std::max (peak, std::max (std::abs (accLeft[p]), std::abs (accRight[p])));

    writeIndex = (writeIndex + 1) & (historyLength - 1);
    return peak;
}
