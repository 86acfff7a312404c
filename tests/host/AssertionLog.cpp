#include "host/AssertionLog.h"

#include <iostream>

namespace host
{
namespace
{
// "file:line" as the framework names its assertions.
//
// The framework's VST 3 plug-in side on Linux has no way to the host's message thread while no
// editor is open: a latency report from prepareToPlay reaches the host's restartComponent from
// the plug-in's own message thread, and the host asserts that it is called on its message thread
// (it hands the request on to that thread, so no harm is done).
const char* const toleratedSites[] = { "juce_VST3PluginFormat.cpp:3635" };

bool isTolerated (const juce::String& site)
{
    for (const auto* tolerated : toleratedSites)
        if (site == tolerated)
            return true;

    return false;
}
} // namespace

AssertionLog::AssertionLog()
{
    juce::Logger::setCurrentLogger (this);
}

AssertionLog::~AssertionLog()
{
    if (juce::Logger::getCurrentLogger() == this)
        juce::Logger::setCurrentLogger (nullptr);
}

juce::String AssertionLog::last() const
{
    const juce::ScopedLock sl (lock);
    return lastAssertion;
}

void AssertionLog::logMessage (const juce::String& message)
{
    const juce::String prefix ("JUCE Assertion failure in ");

    if (message.startsWith (prefix))
    {
        if (isTolerated (message.substring (prefix.length()).trim()))
        {
            ++tolerated;
            std::cerr << message << " (tolerated)" << std::endl;
            return;
        }

        const juce::ScopedLock sl (lock);
        lastAssertion = message;
        ++assertions;
    }

    std::cerr << message << std::endl;
}
} // namespace host
