#pragma once

// Runs the message thread's queue for a while, so that timers fire and posted messages arrive,
// as they do in a host between audio callbacks. Call on the message thread.
namespace pump
{
void messagesFor (int milliseconds);
} // namespace pump
