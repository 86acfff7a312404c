#include "engine/TaloqAudioProcessor.h"

void TaloqAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() != 2 || buffer.getNumSamples() < 1)
        return;
}
