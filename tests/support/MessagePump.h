#pragma once

#include <functional>

// Runs the message thread's queue for a while, so that timers fire and posted messages arrive,
// as they do in a host between audio callbacks. Call on the message thread.
namespace pump
{
void messagesFor (int milliseconds);

// Runs the queue until `done` answers true (checked between messages) or `timeoutMs` has
// passed; returns whether `done` answered true.
bool messagesUntil (const std::function<bool()>& done, int timeoutMs);
} // namespace pump
