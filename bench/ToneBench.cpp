/*
 * Measures the processing cost of ToneStage on ten seconds of 48 kHz stereo pink noise, under five
 * settings of its three amounts. Each measurement builds a fresh stage, prepares it at the bench
 * rate and sets the amounts immediately. bench::fastestSeconds then times repeated runs, and each
 * run copies the programme back and passes it through the stage in 512-sample blocks. printCost
 * reports each run's cost against the ten seconds of audio.
 */
#include "bench/Bench.h"

#include "engine/ToneStage.h"
#include "support/Signals.h"

#include <algorithm>
#include <string>

namespace
{
constexpr double benchRate = 48000.0;
constexpr double benchSeconds = 10.0;
constexpr int benchBlockSize = 512;

// Stereo pink noise with a strong centre and a quieter, independent side: material on which
// WIDE keeps all four bands busy.
signals::Stereo stereoProgramme()
{
    // 10 s at 48 kHz gives 480000 samples per channel.
    const int n = (int) (benchSeconds * benchRate);
    const auto mid = signals::pinkNoise (n, 0.2, 41);
    const auto side = signals::pinkNoise (n, 0.06, 42);
    signals::Stereo s;
    s.resize (n);

    for (int i = 0; i < n; ++i)
    {
        // Left is mid plus side and right is mid minus side, so mid is common to both channels and
        // side differs in sign.
        s.left[(size_t) i] = mid[(size_t) i] + side[(size_t) i];
        s.right[(size_t) i] = mid[(size_t) i] - side[(size_t) i];
    }

    return s;
}

void processAll (ToneStage& stage, signals::Stereo& s)
{
    for (int pos = 0; pos < s.size(); pos += benchBlockSize)
    {
        // 480000 = 937 × 512 + 256, so the last call gets a 256-sample block.
        const int count = std::min (benchBlockSize, s.size() - pos);
        float* channels[2] = { s.left.data() + pos, s.right.data() + pos };
        // The buffer wraps the programme's own memory, so the stage processes `work` in place.
        juce::AudioBuffer<float> block (channels, 2, count);
        stage.process (block);
    }
}

void measure (const signals::Stereo& programme, const std::string& label, float smile, float clarity, float space)
{
    auto work = programme;
    ToneStage stage;
    stage.prepare (benchRate);
    stage.setAmountsImmediately (smile, clarity, space);

    // Each run starts again from the original programme (a 4 MB copy, well under 1 % of the cost).
    const double seconds = bench::fastestSeconds ([&]
    {
        // Without this copy, every run after the first would process already-processed audio.
        work = programme;
        processAll (stage, work);
    });
    bench::printCost (label, seconds, benchSeconds);
}
} // namespace

TALOQ_BENCH (ToneBench)
{
    const auto programme = stereoProgramme();

    measure (programme, "ToneStage, defaults (warmth 0 %, clarity 50 %, wide 30 %), 48 kHz stereo", 0.0f, 50.0f, 30.0f);
    measure (programme, "ToneStage, wide 30 % only, 48 kHz stereo", 0.0f, 0.0f, 30.0f);
    measure (programme, "ToneStage, all 100 %, 48 kHz stereo", 100.0f, 100.0f, 100.0f);
    measure (programme, "ToneStage, warmth and clarity 100 %, wide 0 % (width bands idle), 48 kHz stereo", 100.0f,
             100.0f, 0.0f);
    measure (programme, "ToneStage, all amounts 0 (at rest), 48 kHz stereo", 0.0f, 0.0f, 0.0f);
}
