#pragma once

#include "host/AssertionLog.h"
#include "host/VirtualDisplay.h"

// What the real-window tests share for the whole run: the X display, opened before the framework
// (the host's, and the plug-in's as soon as it is loaded) looks for one, and the count of the
// host framework's assertions.
namespace host
{
VirtualDisplay& testDisplay();
AssertionLog& assertionLog();
} // namespace host
