#pragma once

#include "engine/TaloqAudioProcessor.h"
#include "support/Signals.h"

#include <algorithm>
#include <memory>
#include <vector>

// Drives a whole TaloqAudioProcessor the way a host does: rate and block size announced, then
// prepareToPlay, parameters written through the parameter objects, audio in host blocks.
namespace rig
{
// A processor with its rate details set and prepared, as a host starts one.
std::unique_ptr<TaloqAudioProcessor> makePrepared (double sampleRate, int blockSize);

// setRateAndBufferSizeDetails, then prepareToPlay, with the same values.
void prepare (TaloqAudioProcessor& processor, double sampleRate, int blockSize);

// Writes a parameter by its plain value (dB, percent, choice index) through the parameter
// object, as a host or an editor attachment does.
void setParameter (TaloqAudioProcessor& processor, const char* id, float plainValue);

// Every colouring stage at rest: GLUE, DENSE, WARMTH, WIDE, CLARITY and FOCUS at 0 %.
void setNeutral (TaloqAudioProcessor& processor);

// Processes `signal` in place through processBlock in blocks of at most `blockSize` samples;
// calls onBlock (firstSample, numSamples) after each block.
template <typename OnBlock>
void process (TaloqAudioProcessor& processor, signals::Stereo& signal, int blockSize, OnBlock&& onBlock)
{
    juce::MidiBuffer midi;
    const int total = signal.size();

    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        float* channels[2] = { signal.left.data() + start, signal.right.data() + start };
        juce::AudioBuffer<float> view (channels, 2, n);
        processor.processBlock (view, midi);
        onBlock (start, n);
    }
}

inline void process (TaloqAudioProcessor& processor, signals::Stereo& signal, int blockSize)
{
    process (processor, signal, blockSize, [] (int, int) {});
}

// `seconds` of silence at `sampleRate`.
signals::Stereo silence (double sampleRate, double seconds);

// Every value the processor shares with the editor (measurements, maxima, overs, stage
// reductions, match values, mailboxes and flags), read in a fixed order, as floats.
std::vector<float> publishedValues (const TaloqAudioProcessor& processor);
} // namespace rig
