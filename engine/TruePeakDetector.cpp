#include "engine/TruePeakDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Four-wide single-precision vectors in the compiler's generic vector form: SSE on x86-64,
// NEON on ARM, without intrinsics. The loads below are aligned (every row is 16-byte aligned).
using Float4 = float __attribute__ ((vector_size (16), __may_alias__));
using Int4 = int __attribute__ ((vector_size (16), __may_alias__));

inline Float4 load4 (const float* p) noexcept { return *reinterpret_cast<const Float4*> (p); }
inline void store4 (float* p, Float4 v) noexcept { *reinterpret_cast<Float4*> (p) = v; }

// Clears the sign bit of each lane.
inline Float4 abs4 (Float4 v) noexcept { return reinterpret_cast<Float4> (reinterpret_cast<Int4> (v) & 0x7fffffff); }

// b, raised lane by lane to a where a is larger (a NaN never raises it).
inline Float4 raise4 (Float4 b, Float4 a) noexcept { return a > b ? a : b; }

inline float largestLane (Float4 v) noexcept
{
    return std::max (std::max (v[0], v[1]), std::max (v[2], v[3]));
}
} // namespace

void TruePeakDetector::prepare (double sampleRate) noexcept
{
    // At 88.2 kHz and above the signal is already finely sampled: quarters of a sample suffice.
    phaseStep = sampleRate >= 88200.0 ? 2 : 1;

    constexpr double pi = 3.141592653589793238462643383279502884;

    std::memset (taps, 0, sizeof (taps)); // the padding lanes contribute exact zeros

    for (int p = 0; p < numPhases; ++p)
    {
        const int lane = laneOfPhase (p);
        const double fraction = (p + 1) / 8.0;

        for (int k = 0; k < historyLength; ++k)
        {
            // Hann-windowed sinc centred between samples 31 and 32; t is never 0.
            const double t = k - 31 - fraction;
            const double value = (0.5 + 0.5 * std::cos (pi * t / 32.0)) * std::sin (pi * t) / (pi * t);
            taps[k][lane] = static_cast<float> (value);
        }

        // Unity gain at DC, so that a constant input reads as itself: the stored taps are summed
        // in double and divided by that sum in single precision.
        double sum = 0.0;
        for (int k = 0; k < historyLength; ++k)
            sum += taps[k][lane];

        const auto norm = static_cast<float> (sum);
        for (int k = 0; k < historyLength; ++k)
        {
            taps[k][lane] /= norm;
            taps[k][lane + 2] = taps[k][lane]; // the right channel's copy
        }
    }

    reset();
}

void TruePeakDetector::reset() noexcept
{
    std::memset (historyLeft, 0, sizeof (historyLeft));
    std::memset (historyRight, 0, sizeof (historyRight));
    std::memset (historyPairs, 0, sizeof (historyPairs));
    writeIndex = 0;
    lastSamplePeak = 0.0f;
}

float TruePeakDetector::measure (float left, float right) noexcept
{
    historyLeft[writeIndex] = left;
    historyLeft[writeIndex + historyLength] = left;
    historyRight[writeIndex] = right;
    historyRight[writeIndex + historyLength] = right;

    const Float4 pair = { left, left, right, right };
    store4 (historyPairs[writeIndex], pair);
    store4 (historyPairs[writeIndex + historyLength], pair);

    // The 64 most recent frames, oldest first: h[63] is the frame just written.
    const float* hl = historyLeft + writeIndex + 1;
    const float* hr = historyRight + writeIndex + 1;
    const float* h = historyPairs[writeIndex + 1];

    const float samplePeak = std::max (std::max (std::abs (hl[31]), std::abs (hl[32])),
                                       std::max (std::abs (hr[31]), std::abs (hr[32])));
    lastSamplePeak = samplePeak;

    // Each lane accumulates one phase of one channel, in four-wide vectors a0..a3 (a0 and a1:
    // quarters, a2 and a3: odd eighths). Even and odd taps go to separate accumulators (e, o) so
    // that the additions form two independent chains of 32 instead of one of 64.
    Float4 peaks;

    if (phaseStep == 1)
    {
        Float4 e0 = {}, e1 = {}, e2 = {}, e3 = {};
        Float4 o0 = {}, o1 = {}, o2 = {}, o3 = {};

        for (int k = 0; k < historyLength; k += 2)
        {
            const float* t = taps[k];
            const Float4 x0 = load4 (h + 4 * k);
            const Float4 x1 = load4 (h + 4 * k + 4);

            e0 += load4 (t) * x0;
            e1 += load4 (t + 4) * x0;
            e2 += load4 (t + 8) * x0;
            e3 += load4 (t + 12) * x0;

            o0 += load4 (t + 16) * x1;
            o1 += load4 (t + 20) * x1;
            o2 += load4 (t + 24) * x1;
            o3 += load4 (t + 28) * x1;
        }

        peaks = raise4 (raise4 (abs4 (e0 + o0), abs4 (e1 + o1)), raise4 (abs4 (e2 + o2), abs4 (e3 + o3)));
    }
    else
    {
        // Quarters only: the first half of each tap row. Half the arithmetic leaves room for four
        // addition chains of 16 (taps k mod 4) instead of two of 32.
        Float4 a0 = {}, a1 = {}, b0 = {}, b1 = {}, c0 = {}, c1 = {}, d0 = {}, d1 = {};

        for (int k = 0; k < historyLength; k += 4)
        {
            const float* t = taps[k];
            const float* x = h + 4 * k;
            const Float4 xa = load4 (x), xb = load4 (x + 4), xc = load4 (x + 8), xd = load4 (x + 12);

            a0 += load4 (t) * xa;
            a1 += load4 (t + 4) * xa;
            b0 += load4 (t + 16) * xb;
            b1 += load4 (t + 20) * xb;
            c0 += load4 (t + 32) * xc;
            c1 += load4 (t + 36) * xc;
            d0 += load4 (t + 48) * xd;
            d1 += load4 (t + 52) * xd;
        }

        peaks = raise4 (abs4 ((a0 + b0) + (c0 + d0)), abs4 ((a1 + b1) + (c1 + d1)));
    }

    const float interpolated = largestLane (peaks);

    writeIndex = (writeIndex + 1) & (historyLength - 1);
    return interpolated > samplePeak ? interpolated : samplePeak;
}
