#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// A minimal VST 3 host on the framework's own hosting code: it loads the built bundle from the
// path given at run time (environment variable TALOQ_VST3_BUNDLE, or --plugin=<path> on the
// command line) and hands out plug-in instances that the tests drive as a host would.
namespace host
{
// The bundle path given at run time; empty when none was given.
juce::String bundlePath();
void setBundlePathFromCommandLine (int argc, char** argv);

// Describes the plug-in in the bundle (the first class the bundle's factory offers).
// Fails the calling test and returns false when the bundle cannot be scanned.
bool describePlugin (juce::PluginDescription& description, juce::String& error);

// Creates a new instance, prepared for the given rate and block size with stereo in and out.
std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize, juce::String& error);

// The instance's parameter with this name, or null.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name);

// Runs the message loop for a while so that changes the framework delivers asynchronously
// arrive (parameter updates between the plug-in's component and its controller).
void pumpMessages (int milliseconds = 50);

// Processes a stereo signal through the instance in blocks of `blockSize`; returns the output.
void processStereo (juce::AudioPluginInstance& instance, std::vector<float>& left, std::vector<float>& right,
                    int blockSize);
} // namespace host
