#pragma once

#include "support/Signals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

// Runs a stereo signal through a stage in host-sized blocks, the way the processor calls it.
namespace blocks
{
// `process` receives a two-channel buffer holding the next block (at most `blockSize` samples)
// and works on it in place; the processed blocks are joined into the result.
template <typename Process>
signals::Stereo process (const signals::Stereo& input, int blockSize, Process&& process)
{
    signals::Stereo output;
    output.resize (input.size());
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int start = 0; start < input.size(); start += blockSize)
    {
        const int n = std::min (blockSize, input.size() - start);
        buffer.setSize (2, n, false, false, true);
        buffer.copyFrom (0, 0, input.left.data() + start, n);
        buffer.copyFrom (1, 0, input.right.data() + start, n);
        process (buffer);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, output.left.begin() + start);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, output.right.begin() + start);
    }

    return output;
}
} // namespace blocks
