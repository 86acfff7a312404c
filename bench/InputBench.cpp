/*
 * Times InputSanitiser and InputHealthAnalyser separately at 48 and 96 kHz on ten seconds of
 * stereo pink noise, fed in 512-sample host blocks. The sanitiser works on one reusable
 * AudioBuffer that each block is copied into, so its figure includes the copy. The analyser reads
 * straight from the programme's arrays through pointers, with no copy.
 */
#include "bench/Bench.h"

#include "engine/InputHealthAnalyser.h"
#include "engine/InputSanitiser.h"
#include "support/Signals.h"

#include <string>

namespace
{
constexpr double programmeSeconds = 10.0;
constexpr int hostBlockSize = 512;

// Ten seconds of independent pink noise at -20 dBFS RMS on both channels: broadband programme
// that keeps every band and every filter busy.
signals::Stereo makeProgramme (double sampleRate)
{
    return signals::stereoPinkNoise (static_cast<int> (programmeSeconds * sampleRate), 0.1, 1234u);
}

void benchSanitiser (double sampleRate)
{
    const auto programme = makeProgramme (sampleRate);
    // 480000 samples at 48 kHz, which is 937 full blocks and one of 256. At 96 kHz, 960000 samples
    // split into exactly 1875 blocks.
    const int total = programme.size();

    InputSanitiser sanitiser;
    sanitiser.prepare (sampleRate);

    juce::AudioBuffer<float> block (2, hostBlockSize);

    const double seconds = bench::fastestSeconds ([&]
    {
        for (int start = 0; start < total; start += hostBlockSize)
        {
            const int n = std::min (hostBlockSize, total - start);
            // The fifth argument, avoidReallocating, lets the buffer shrink to the short final
            // block and grow back for the next run without freeing its memory. Existing content is
            // not kept, since both channels are overwritten next.
            block.setSize (2, n, false, false, true);
            block.copyFrom (0, 0, programme.left.data() + start, n);
            block.copyFrom (1, 0, programme.right.data() + start, n);
            sanitiser.process (block);
        }
    });

    bench::printCost ("InputSanitiser, stereo at " + std::to_string ((int) sampleRate) + " Hz (with block copy)",
                      seconds, programmeSeconds);
}

void benchAnalyser (double sampleRate)
{
    const auto programme = makeProgramme (sampleRate);
    const int total = programme.size();

    InputHealthAnalyser analyser;
    analyser.prepare (sampleRate);

    const double seconds = bench::fastestSeconds ([&]
    {
        // Pointers at offset start go in directly, and the min gives the shorter final block its
        // true length.
        for (int start = 0; start < total; start += hostBlockSize)
            analyser.process (programme.left.data() + start, programme.right.data() + start,
                              std::min (hostBlockSize, total - start));
    });

    bench::printCost ("InputHealthAnalyser, stereo at " + std::to_string ((int) sampleRate) + " Hz",
                      seconds, programmeSeconds);
}
} // namespace

TALOQ_BENCH (InputSanitiserCost)
{
    benchSanitiser (48000.0);
    benchSanitiser (96000.0);
}

TALOQ_BENCH (InputHealthAnalyserCost)
{
    benchAnalyser (48000.0);
    benchAnalyser (96000.0);
}
