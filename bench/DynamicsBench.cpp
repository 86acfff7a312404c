#include "bench/Bench.h"

#include "engine/DensityCompressor.h"
#include "engine/GlueCompressor.h"
#include "support/DynamicsSignals.h"

#include <algorithm>
#include <cstring>

// GLUE and DENSE at their default amounts (50 %) on 20 s of 48 kHz stereo pink noise that steps
// between levels every 1.5 s, so both stages compress, release and hold, in 512-sample blocks.
namespace
{
constexpr double rate = 48000.0;
constexpr double seconds = 20.0;
constexpr int blockSize = 512;

const signals::Stereo& programme()
{
    static const auto audio =
        signals::pinkNoiseWithLevelSteps (rate, seconds, 1.5, { -20.0, -14.0, -32.0, -18.0, -50.0, -10.0 }, 5u);
    return audio;
}

// Copies each block of the programme into a work buffer and processes it, from a freshly
// prepared stage (the warm-up is part of the cost).
template <typename Stage, typename Setup>
double costOf (Setup&& setup)
{
    const auto& audio = programme();
    juce::AudioBuffer<float> work (2, blockSize);
    Stage stage;

    return bench::fastestSeconds ([&] {
        setup (stage);

        for (int start = 0; start < audio.size(); start += blockSize)
        {
            const int n = std::min (blockSize, audio.size() - start);
            std::memcpy (work.getWritePointer (0), audio.left.data() + start, sizeof (float) * (size_t) n);
            std::memcpy (work.getWritePointer (1), audio.right.data() + start, sizeof (float) * (size_t) n);
            juce::AudioBuffer<float> view (work.getArrayOfWritePointers(), 2, n);
            stage.process (view);
        }
    });
}
} // namespace

TALOQ_BENCH (GlueCompressorBench)
{
    const double cost = costOf<GlueCompressor> ([] (GlueCompressor& glue) {
        glue.prepare (rate);
        glue.reset();
        glue.setAmount (50.0f);
    });
    bench::printCost ("GLUE (GlueCompressor, 50 %)", cost, seconds);
}

TALOQ_BENCH (DensityCompressorBench)
{
    const double cost = costOf<DensityCompressor> ([] (DensityCompressor& dense) {
        dense.prepare (rate);
        dense.reset();
        dense.setAmounts (50.0f, 50.0f);
    });
    bench::printCost ("DENSE (DensityCompressor, 50 %)", cost, seconds);
}
