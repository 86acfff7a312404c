/*
 * Gives each command-line tool one start-up order: bundle path, argument check, X display,
 * assertion logger, framework initialiser, then the tool's body, and sets parameters from their
 * host text.
 */
#include "host/HostTool.h"

#include "host/AssertionLog.h"
#include "host/Vst3Host.h"

#include <iostream>

namespace host
{
int runTool (int argc, char** argv, const std::function<bool (int, char**)>& parse,
             const std::function<int (VirtualDisplay&)>& body)
{
    setBundlePathFromCommandLine (argc, argv);

    if (! parse (argc, argv))
        return 2;

    // The display first: the framework, here and in the plug-in, opens it once, when first used.
    VirtualDisplay display;
    juce::String error;

    if (! display.open (error))
    {
        std::cerr << "no X display: " << error << "\n";
        return 1;
    }

    std::cout << "display " << display.name() << (display.startedOwnServer() ? " (own Xvfb)" : "") << "\n";

    // Declared before the initialiser, so the framework shuts down first and the logger is
    // uninstalled after it; both outlive body.
    AssertionLog assertions;
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return body (display);
}

bool setParameterTexts (juce::AudioPluginInstance& instance, const std::vector<std::pair<const char*, const char*>>& texts)
{
    for (const auto& [name, text] : texts)
    {
        auto* parameter = findParameter (instance, name);

        if (parameter == nullptr)
        {
            std::cerr << "the plug-in has no parameter " << name << "\n";
            return false;
        }

        // getValueForText turns the text into a normalised value; on a missing name, the
        // parameters set before it stay set.
        parameter->setValueNotifyingHost (parameter->getValueForText (text));
    }

    return true;
}
} // namespace host
