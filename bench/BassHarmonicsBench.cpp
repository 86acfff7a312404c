#include "bench/Bench.h"

#include "engine/BassHarmonics.h"
#include "support/Signals.h"

#include <cmath>
#include <vector>

namespace
{
constexpr double benchRate = 48000.0;
constexpr double benchSeconds = 10.0;
constexpr int benchBlockSize = 512;

// A bass line (a new note every half second, 41..98 Hz) under independent pink noise in each
// channel: the low band always carries something to track and demodulate.
signals::Stereo bassProgramme()
{
    const int n = (int) (benchSeconds * benchRate);
    signals::Stereo s;
    s.left = signals::pinkNoise (n, 0.08, 5);
    s.right = signals::pinkNoise (n, 0.08, 6);

    const double notes[] = { 41.2, 55.0, 73.4, 98.0, 65.4, 49.0 };
    const int noteLength = (int) (0.5 * benchRate);
    double phase = 0.0;

    for (int i = 0; i < n; ++i)
    {
        phase += 2.0 * 3.141592653589793 * notes[(i / noteLength) % 6] / benchRate;
        const float bass = (float) (0.4 * std::sin (phase));
        s.left[(size_t) i] += bass;
        s.right[(size_t) i] += bass;
    }

    return s;
}

void processAll (BassHarmonics& stage, signals::Stereo& s)
{
    for (int pos = 0; pos < s.size(); pos += benchBlockSize)
    {
        const int count = std::min (benchBlockSize, s.size() - pos);
        float* channels[2] = { s.left.data() + pos, s.right.data() + pos };
        juce::AudioBuffer<float> block (channels, 2, count);
        stage.process (block);
    }
}
} // namespace

TALOQ_BENCH (BassHarmonicsBench)
{
    const auto programme = bassProgramme();
    auto work = programme;

    BassHarmonics stage;
    stage.prepare (benchRate);
    stage.reset();
    stage.snapAmountToTarget();
    stage.setAmount (0.5f);

    // Each run starts again from the original programme (a 4 MB copy, well under 1 % of the cost).
    const double active = bench::fastestSeconds ([&]
    {
        work = programme;
        processAll (stage, work);
    });
    bench::printCost ("BassHarmonics, focus 50 %, bass programme, 48 kHz stereo", active, benchSeconds);

    stage.setAmount (0.0f);
    const double idle = bench::fastestSeconds ([&] { processAll (stage, work); });
    bench::printCost ("BassHarmonics, idle (focus 0), 48 kHz stereo", idle, benchSeconds);
}
