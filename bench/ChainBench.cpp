#include "bench/Bench.h"

#include "engine/TaloqAudioProcessor.h"
#include "support/Signals.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

// The whole processor at its default settings on 60 s of stereo pink noise at programme level
// (about 0.1 RMS per channel), prepared and fed block by block as a host does. Each run starts
// from a reset processor, so the cost includes the meters filling and the dynamics settling.
namespace
{
constexpr double programmeSeconds = 60.0;
constexpr double programmeRms = 0.1; // about -20 dBFS per channel, a typical pre-master level

const signals::Stereo& programmeAt (double rate)
{
    static std::map<double, signals::Stereo> programmes;
    auto found = programmes.find (rate);

    if (found == programmes.end())
        found = programmes.emplace (rate, signals::stereoPinkNoise ((int) (programmeSeconds * rate), programmeRms, 60u)).first;

    return found->second;
}

void measureChain (double rate, int blockSize)
{
    const auto& audio = programmeAt (rate);
    auto processor = std::make_unique<TaloqAudioProcessor>();
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    const double seconds = bench::fastestSeconds (
        [&] {
            processor->reset();

            for (int start = 0; start < audio.size(); start += blockSize)
            {
                const int n = juce::jmin (blockSize, audio.size() - start);
                std::memcpy (block.getWritePointer (0), audio.left.data() + start, sizeof (float) * (size_t) n);
                std::memcpy (block.getWritePointer (1), audio.right.data() + start, sizeof (float) * (size_t) n);
                juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, n);
                processor->processBlock (view, midi);
            }
        },
        2);

    char line[128];
    std::snprintf (line, sizeof (line), "chain %d Hz block %d: %.1f x realtime", (int) rate, blockSize,
                   programmeSeconds / seconds);
    bench::printLine (line);
}
} // namespace

TALOQ_BENCH (ChainBench)
{
    // The parameter tree expects the framework's message manager.
    juce::ScopedJuceInitialiser_GUI framework;

    for (double rate : { 44100.0, 48000.0, 96000.0 })
        measureChain (rate, 512);

    for (int blockSize : { 64, 2048 })
        measureChain (48000.0, blockSize);
}
