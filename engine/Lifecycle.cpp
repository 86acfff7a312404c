#include "engine/TaloqAudioProcessor.h"

void TaloqAudioProcessor::prepareToPlay (double, int maximumExpectedSamplesPerBlock)
{
    maximumBlockSize = juce::jmax (1, maximumExpectedSamplesPerBlock);
}

void TaloqAudioProcessor::releaseResources()
{
    // Buffers and designs stay as the last prepareToPlay left them.
}

void TaloqAudioProcessor::reset()
{
}
