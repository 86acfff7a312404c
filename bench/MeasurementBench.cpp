// Cost of the measurement core against an independent implementation (libebur128), measured
// side by side on the same signal: one loudness meter, the true-peak detector at 48 and 96 kHz,
// libebur128's momentary/short-term/integrated loudness and its true-peak mode.

#include "bench/Bench.h"
#include "engine/LoudnessMeter.h"
#include "engine/TruePeakDetector.h"
#include "support/Signals.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr double benchSeconds = 30.0;
constexpr int hostBlock = 512; // a typical host buffer

// Both programmes are built on the first call, with the same seed. Any rate above 48000 gets the
// 96 kHz programme, and any other rate gets the 48 kHz one (1440000 samples).
const signals::Stereo& pinkAt (double sampleRate)
{
    static signals::Stereo at48 = signals::stereoPinkNoise ((int) (benchSeconds * 48000.0), 0.1, 1234u);
    static signals::Stereo at96 = signals::stereoPinkNoise ((int) (benchSeconds * 96000.0), 0.1, 1234u);
    return sampleRate > 48000.0 ? at96 : at48;
}

// Lays the samples out as left, right, left, right, as ebur128_add_frames_float expects for two
// channels. Sample i goes to positions 2i and 2i+1.
std::vector<float> interleave (const signals::Stereo& s)
{
    std::vector<float> out ((size_t) s.size() * 2);

    for (int i = 0; i < s.size(); ++i)
    {
        out[(size_t) (2 * i)] = s.left[(size_t) i];
        out[(size_t) (2 * i + 1)] = s.right[(size_t) i];
    }

    return out;
}

// A volatile store cannot be removed, so the compiler cannot drop the measured computation as
// unused.
volatile float sink = 0.0f; // keeps the results alive

// The textbook form of the detector's arithmetic: seven 64-tap dot products per channel, one
// after the other, for comparison with the vectorised detector.
struct ScalarTruePeak
{
    float taps[7][64] {};
    // Each history is kept twice: every sample is written at writeIndex and at writeIndex + 64.
    // This keeps the 64 most recent samples contiguous from writeIndex + 1, so the dot products
    // never wrap.
    float left[128] {}, right[128] {};
    int writeIndex = 0;

    explicit ScalarTruePeak (const TruePeakDetector& designed)
    {
        for (int p = 0; p < 7; ++p)
            for (int k = 0; k < 64; ++k)
                taps[p][k] = designed.tap (p, k);
    }

    float measure (float l, float r) noexcept
    {
        left[writeIndex] = left[writeIndex + 64] = l;
        right[writeIndex] = right[writeIndex + 64] = r;
        // With w = writeIndex, hl covers left[w + 1 .. w + 64], oldest first, and its last element
        // is the sample just written. For example, w = 0 gives left[1..64], with left[64] the
        // newest.
        const float* hl = left + writeIndex + 1;
        const float* hr = right + writeIndex + 1;
        // The two input samples at the window's centre count as peak candidates alongside the
        // seven filtered phases.
        float peak = std::max (std::max (std::abs (hl[31]), std::abs (hl[32])),
                               std::max (std::abs (hr[31]), std::abs (hr[32])));

        for (int p = 0; p < 7; ++p)
        {
            float yl = 0.0f, yr = 0.0f;

            for (int k = 0; k < 64; ++k)
            {
                yl += taps[p][k] * hl[k];
                yr += taps[p][k] * hr[k];
            }

            peak = std::max (peak, std::max (std::abs (yl), std::abs (yr)));
        }

        // The & 63 mask wraps the index at 64 without a division, which works because 64 is a
        // power of two.
        writeIndex = (writeIndex + 1) & 63;
        return peak;
    }
};

template <typename Detector>
void runDetector (Detector& detector, const signals::Stereo& s)
{
    float peak = 0.0f;

    for (int i = 0; i < s.size(); ++i)
        peak = std::max (peak, detector.measure (s.left[(size_t) i], s.right[(size_t) i]));

    // Only the overall maximum is stored, which is enough to keep every measure call live.
    sink = peak;
}
} // namespace

TALOQ_BENCH (LoudnessMeterVersusLibebur128)
{
    const double rate = 48000.0;
    const auto& s = pinkAt (rate);
    const int n = s.size();

    LoudnessMeter meter;
    meter.prepare (rate);

    // The reset inside the lambda makes every timed run start from an empty meter, as libebur128
    // does with its fresh state below.
    const double ours = bench::fastestSeconds ([&] {
        meter.reset();

        for (int start = 0; start < n; start += hostBlock)
        {
            const int count = std::min (hostBlock, n - start);
            meter.processStereo (s.left.data() + start, s.right.data() + start, count);
            sink = meter.momentaryLufs + meter.shortTermLufs + meter.integratedLufs;
        }
    });

    const auto interleaved = interleave (s);
    // 4800 samples, i.e. 100 ms at 48 kHz. libebur128 is fed and queried once per hop, whereas
    // LoudnessMeter is read after every 512-sample block, so the two figures also differ in how
    // often results are read.
    const int hop = (int) std::lround (0.1 * rate);

    const double reference = bench::fastestSeconds ([&] {
        // The state is created and destroyed inside each timed run, so integrated loudness starts
        // fresh and the allocation is part of the cost.
        auto* st = ebur128_init (2, (unsigned long) rate, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I);

        for (int start = 0; start < n; start += hop)
        {
            const int count = std::min (hop, n - start);
            ebur128_add_frames_float (st, interleaved.data() + 2 * (size_t) start, (size_t) count);

            double m = 0.0, st3 = 0.0, integrated = 0.0;
            ebur128_loudness_momentary (st, &m);
            ebur128_loudness_shortterm (st, &st3);
            ebur128_loudness_global (st, &integrated);
            sink = (float) (m + st3 + integrated);
        }

        ebur128_destroy (&st);
    });

    bench::printCost ("LoudnessMeter::processStereo, 48 kHz stereo (512-sample blocks)", ours, benchSeconds);
    bench::printCost ("libebur128 momentary+short-term+integrated, queried every 100 ms", reference, benchSeconds);
    char line[128];
    std::snprintf (line, sizeof (line), "  ratio LoudnessMeter / libebur128: %.2f", ours / reference);
    bench::printLine (line);
}

TALOQ_BENCH (TruePeakDetectorVersusLibebur128)
{
    for (double rate : { 48000.0, 96000.0 })
    {
        const auto& s = pinkAt (rate);
        TruePeakDetector detector;
        detector.prepare (rate);

        const double seconds = bench::fastestSeconds ([&] {
            detector.reset();
            runDetector (detector, s);
        });

        // The 96 kHz programme is also 30 s long, so this cost is per second of 96 kHz audio.
        bench::printCost (rate > 48000.0 ? "TruePeakDetector::measure, 96 kHz stereo (per second of 96 kHz audio)"
                                         : "TruePeakDetector::measure, 48 kHz stereo",
                          seconds, benchSeconds);
    }

    const double rate = 48000.0;
    const auto& s = pinkAt (rate);

    TruePeakDetector designed;
    designed.prepare (rate);
    // The taps are copied from a prepared detector, so the scalar loop computes the same filter as
    // the vectorised one.
    ScalarTruePeak scalar (designed);
    const double scalarSeconds = bench::fastestSeconds ([&] { runDetector (scalar, s); });
    bench::printCost ("  plain scalar 7 x 64-tap loop (same taps), 48 kHz stereo", scalarSeconds, benchSeconds);

    const auto interleaved = interleave (s);
    const double reference = bench::fastestSeconds ([&] {
        auto* st = ebur128_init (2, (unsigned long) rate, EBUR128_MODE_TRUE_PEAK);

        for (int start = 0; start < s.size(); start += hostBlock)
        {
            const int count = std::min (hostBlock, s.size() - start);
            ebur128_add_frames_float (st, interleaved.data() + 2 * (size_t) start, (size_t) count);
        }

        double peak = 0.0;
        // Queried once, after the whole programme has been added, unlike the loudness comparison,
        // which queries every hop.
        ebur128_true_peak (st, 0, &peak);
        sink = (float) peak;
        ebur128_destroy (&st);
    });

    bench::printCost ("libebur128 true peak, 48 kHz stereo", reference, benchSeconds);
}
