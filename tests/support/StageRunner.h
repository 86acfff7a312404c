#pragma once

#include "support/Signals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

// Drives a stereo DSP block (anything with process (juce::AudioBuffer<float>&)) over a test
// signal in place, the way the processor hands it blocks: a two-channel view of the signal's
// samples, with no copy.
namespace stages
{
// Processes `signal` in blocks of `blockSize` samples; after each block calls
// onBlock (firstSample, numSamples) so the caller can read the stage's per-block readouts.
template <typename Stage, typename OnBlock>
void processInBlocks (Stage& stage, signals::Stereo& signal, int blockSize, OnBlock&& onBlock)
{
    const int total = signal.size();

    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        float* channels[2] = { signal.left.data() + start, signal.right.data() + start };
        juce::AudioBuffer<float> view (channels, 2, n);
        stage.process (view);
        onBlock (start, n);
    }
}

template <typename Stage>
void processInBlocks (Stage& stage, signals::Stereo& signal, int blockSize)
{
    processInBlocks (stage, signal, blockSize, [] (int, int) {});
}
} // namespace stages
