/*
 * Builds one Rig per sample rate holding a driven copy of pink noise, with both stages set to the
 * same ceiling. It then times LoudStage alone, TruePeakLimiter alone, and the two in series. Each
 * timed run resets the stages it uses and replays the whole input through one 512-sample work
 * buffer. The stored input is only ever copied from, so every run sees the same audio.
 */
#include "bench/Bench.h"

#include "engine/LoudStage.h"
#include "engine/TruePeakLimiter.h"
#include "support/Signals.h"

#include <string>

// Cost of the LOUD section and the true-peak limiter on pink noise driven about 12 dB into them
// (pink at -18 dBFS RMS plus 12 dB of drive: heavy clipping and several dB of limiting), each
// stage alone and the two together, in host-sized blocks.
namespace
{
constexpr double benchSeconds = 4.0;
constexpr int blockSize = 512;
constexpr float driveGain = 3.9810717f; // +12 dB

struct Rig
{
    LoudStage loud;
    TruePeakLimiter limiter;
    juce::AudioBuffer<float> input, block, delta;
    double sampleRate = 48000.0;

    explicit Rig (double rate) : sampleRate (rate)
    {
        // Four seconds, for example 192000 samples at 48 kHz.
        const int n = static_cast<int> (benchSeconds * rate);
        // -18 dB is a gain of about 0.126. After driveGain, the RMS is about -6 dBFS.
        const auto pink = signals::stereoPinkNoise (n, signals::dbToGain (-18.0), 7);
        input.setSize (2, n);

        for (int i = 0; i < n; ++i)
        {
            input.setSample (0, i, pink.left[(size_t) i] * driveGain);
            input.setSample (1, i, pink.right[(size_t) i] * driveGain);
        }

        block.setSize (2, blockSize);
        delta.setSize (2, blockSize);

        loud.ceilingDb = -0.3f;
        loud.bassClipDb = punchToBassClipDb (50.0f);
        loud.enableTarget = 1.0f;
        loud.focusMonoTarget = 0.3f;
        // LoudStage is prepared with the block size as well as the rate, while the limiter below
        // takes the rate only.
        loud.prepare (rate, blockSize);

        limiter.ceilingDb = -0.3f;
        limiter.truePeakMode = true;
        limiter.enableTarget = 1.0f;
        limiter.prepare (rate);
    }

    template <typename Stages>
    void run (Stages&& stages)
    {
        const int n = input.getNumSamples();

        // Only whole blocks run; the condition stops before a partial block. At 44100 Hz, 176400
        // samples give 344 blocks (176128 samples), and the last 272 samples are never processed.
        // At 48000 Hz, the 375 blocks cover everything.
        for (int start = 0; start + blockSize <= n; start += blockSize)
        {
            block.copyFrom (0, 0, input, 0, start, blockSize);
            block.copyFrom (1, 0, input, 1, start, blockSize);
            stages (block);
        }
    }
};

void measureRate (double rate)
{
    Rig rig (rate);
    // oversamplingFactor is read after the constructor has called prepare, so the label shows the
    // value as it stands for this rate.
    const std::string suffix = " @ " + std::to_string (static_cast<int> (rate)) + " Hz ("
                               + std::to_string (static_cast<int> (rig.loud.oversamplingFactor)) + "x)";

    const double loudSeconds = bench::fastestSeconds ([&] {
        rig.loud.reset();
        rig.run ([&] (juce::AudioBuffer<float>& b) { rig.loud.process (b, &rig.delta); });
    });
    bench::printCost ("LoudStage" + suffix, loudSeconds, benchSeconds);

    const double limiterSeconds = bench::fastestSeconds ([&] {
        rig.limiter.reset();
        rig.run ([&] (juce::AudioBuffer<float>& b) { rig.limiter.process (b); });
    });
    bench::printCost ("TruePeakLimiter" + suffix, limiterSeconds, benchSeconds);

    const double bothSeconds = bench::fastestSeconds ([&] {
        rig.loud.reset();
        rig.limiter.reset();
        rig.run ([&] (juce::AudioBuffer<float>& b) {
            // In series within the same block, so the limiter sees LoudStage's output.
            rig.loud.process (b, &rig.delta);
            rig.limiter.process (b);
        });
    });
    bench::printCost ("LoudStage + TruePeakLimiter" + suffix, bothSeconds, benchSeconds);
}
} // namespace

TALOQ_BENCH (LoudAndLimiter)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        measureRate (rate);
}
