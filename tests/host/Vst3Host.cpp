/*
 * Loads the built VST 3 bundle through the framework's hosting code and hands tests and tools
 * prepared instances to drive. The bundle path comes from --plugin= on the command line, which
 * wins over the TALOQ_VST3_BUNDLE environment variable. For the option to count,
 * setBundlePathFromCommandLine must run before describePlugin or createInstance. createInstance
 * scans the bundle, forces stereo in and out, and prepares the instance; processStereo then runs
 * audio through it in place, block by block.
 */
#include "host/Vst3Host.h"

#include <cstdlib>

namespace host
{
namespace
{
// Function-local static shared by setBundlePathFromCommandLine, which writes it, and bundlePath,
// which reads it.
juce::String& commandLinePath()
{
    static juce::String path;
    return path;
}
} // namespace

juce::String bundlePath()
{
    if (commandLinePath().isNotEmpty())
        return commandLinePath();

    if (const char* env = std::getenv ("TALOQ_VST3_BUNDLE"))
        return juce::String::fromUTF8 (env);

    return {};
}

// A later --plugin= overrides an earlier one; the value after the first '=' has surrounding quotes
// removed, and other arguments are ignored.
void setBundlePathFromCommandLine (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        if (arg.startsWith ("--plugin="))
            commandLinePath() = arg.fromFirstOccurrenceOf ("=", false, false).unquoted();
    }
}

bool describePlugin (juce::PluginDescription& description, juce::String& error)
{
    const auto path = bundlePath();

    if (path.isEmpty())
    {
        error = "no bundle path: set TALOQ_VST3_BUNDLE or pass --plugin=<path>";
        return false;
    }

    if (! juce::File (path).exists())
    {
        error = "bundle not found: " + path;
        return false;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    // Fills found with every class the bundle offers; only the first is used.
    format.findAllTypesForFile (found, path);

    if (found.isEmpty())
    {
        error = "the bundle offers no plug-in class: " + path;
        return false;
    }

    description = *found.getFirst();
    return true;
}

std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize, juce::String& error)
{
    juce::PluginDescription description;

    if (! describePlugin (description, error))
        return nullptr;

    juce::VST3PluginFormat format;
    auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);

    // error was already filled by createInstanceFromDescription.
    if (instance == nullptr)
        return nullptr;

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());

    if (! instance->setBusesLayout (stereo))
    {
        error = "the plug-in refused stereo in and out";
        return nullptr;
    }

    // The rate is recorded and then the instance is prepared; the short message pump lets
    // asynchronous setup arrive before the caller uses the instance.
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    pumpMessages (20);
    return instance;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    // Returns the first parameter whose name, read at up to 100 characters, matches exactly.
    for (auto* p : instance.getParameters())
        if (p->getName (100) == name)
            return p;

    return nullptr;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

void processStereo (juce::AudioPluginInstance& instance, std::vector<float>& left, std::vector<float>& right,
                    int blockSize)
{
    // Allocated once at the full block size; setSize then shrinks the last partial block without
    // reallocating, e.g. 1000 samples at 256 go as 256, 256, 256, 232. The MIDI buffer stays empty
    // throughout.
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const int total = (int) left.size();

    for (int start = 0; start < total; start += blockSize)
    {
        const int n = juce::jmin (blockSize, total - start);
        buffer.setSize (2, n, false, false, true);
        buffer.copyFrom (0, 0, left.data() + start, n);
        buffer.copyFrom (1, 0, right.data() + start, n);
        instance.processBlock (buffer, midi);
        // Output overwrites the input in left and right, which is how callers receive it.
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, left.begin() + start);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, right.begin() + start);
    }
}
} // namespace host
