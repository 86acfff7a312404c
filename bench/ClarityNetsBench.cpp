/*
 * Times ClarityNets at 48 kHz stereo with clarity at 50 % and at 0 %. For each figure, a fresh
 * programme and stage are built, and the buffer is processed in 512-sample views that point into
 * it.
 */
#include "bench/Bench.h"

#include "engine/ClarityNets.h"
#include "support/Signals.h"

#include <cmath>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;
constexpr double benchSeconds = 10.0;

// Pink-noise programme with low-mid and sibilant tones switching in and out every quarter second,
// so that the nets' dips really move during the measurement.
juce::AudioBuffer<float> makeProgramme()
{
    const int length = (int) (benchSeconds * benchRate);
    const auto noise = signals::stereoPinkNoise (length, 0.1, 7);
    juce::AudioBuffer<float> buffer (2, length);

    for (int n = 0; n < length; ++n)
    {
        // Quarter-second segments are 12000 samples long. Even segments hold noise only, and odd
        // ones add the 320 Hz and 7 kHz tones; sample 15000, for example, is in segment 1 and
        // carries them.
        const bool faulty = (n / (int) (0.25 * benchRate)) % 2 == 1;
        const double t = n / benchRate;
        const double tones = faulty ? 0.3 * std::sin (2.0 * 3.141592653589793 * 320.0 * t)
                                          + 0.2 * std::sin (2.0 * 3.141592653589793 * 7000.0 * t)
                                    : 0.0;
        buffer.setSample (0, n, noise.left[(size_t) n] + (float) tones);
        buffer.setSample (1, n, noise.right[(size_t) n] + (float) tones);
    }

    return buffer;
}

void measure (const char* label, float clarity)
{
    auto buffer = makeProgramme();
    ClarityNets nets;
    nets.prepare (benchRate);
    nets.reset();
    nets.snapAmount();
    nets.setAmount (clarity);

    const double seconds = bench::fastestSeconds ([&] {
        for (int start = 0; start < buffer.getNumSamples(); start += benchBlock)
        {
            // 480000 samples give 937 full blocks and a final block of 256.
            const int n = std::min (benchBlock, buffer.getNumSamples() - start);
            // The view aliases the buffer's channels at offset start, so processing is in place.
            // Each timed run after the warm-up works on the previous run's output rather than on
            // the original programme.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, n);
            // The target is set again before every block, so a per-block parameter update is part
            // of the measured cost.
            nets.setAmountTarget (clarity);
            nets.process (view);
        }
    });

    bench::printCost (label, seconds, benchSeconds);
}
} // namespace

TALOQ_BENCH (ClarityNetsBench)
{
    measure ("ClarityNets, 48 kHz stereo, clarity 50 %", 50.0f);
    measure ("ClarityNets, 48 kHz stereo, clarity 0 % (idle)", 0.0f);
}
