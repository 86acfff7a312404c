#include "support/MessagePump.h"

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's own step of its dispatch loop on this platform (the plug-in is built without
// modal loops, so MessageManager::runDispatchLoopUntil is not there to call).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace pump
{
void messagesFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
} // namespace pump
