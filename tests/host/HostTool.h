#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "host/VirtualDisplay.h"

#include <functional>
#include <utility>
#include <vector>

// What the command-line tools beside the tests share (pictures of the window, its cost).
namespace host
{
// A tool's main: takes the bundle path from the command line (--plugin=<path>), lets `parse`
// read the other arguments (2 when it refuses them), opens an X display (a private Xvfb when
// DISPLAY is unset) before anything else can, then runs `body` with the framework initialised
// and its assertions logged. Returns body's result, or 1 when there is no display.
int runTool (int argc, char** argv, const std::function<bool (int, char**)>& parse,
             const std::function<int (VirtualDisplay&)>& body);

// Sets each named parameter from its host text. False, with a message, when the plug-in has no
// parameter of one of the names.
bool setParameterTexts (juce::AudioPluginInstance& instance, const std::vector<std::pair<const char*, const char*>>& texts);
} // namespace host
