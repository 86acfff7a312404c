#pragma once

#include "host/VirtualDisplay.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace host
{
// A plug-in's editor shown as a host shows it: the hosted instance's editor (the framework's VST 3
// hosting embeds the plug-in's own X window in it) as the content of a top-level window on the
// desktop. Without a window manager the top-level window sits exactly where it is put and has no
// frame, so window coordinates are editor coordinates.
//
// Message thread only. Close it (destroy it) before the instance goes.
class HostedEditorWindow
{
public:
    // Creates the editor (createEditorIfNeeded), puts it in a new top-level window at `position`
    // on the desktop, shows it, and runs the message loop until the server shows the top-level
    // window and the plug-in's own window in it, both at the size the editor asks for. Returns
    // null with a reason when any of that does not happen within `timeoutMs`.
    static std::unique_ptr<HostedEditorWindow> open (juce::AudioPluginInstance& instance, VirtualDisplay& display,
                                                     juce::String& error, juce::Point<int> position = { 0, 0 },
                                                     int timeoutMs = 5000);

    // Deletes the editor while its window still exists (the plug-in takes its window down first,
    // as it would in a host), then the window, then runs the message loop briefly.
    ~HostedEditorWindow();

    juce::AudioProcessorEditor& editor() const { return *editorComponent; }

    // X window ids: the top-level window, and the plug-in's own window embedded in it.
    unsigned long topLevelWindow() const;
    unsigned long pluginWindow() const;

    VirtualDisplay::WindowState topLevelState() const { return display.windowState (topLevelWindow()); }
    VirtualDisplay::WindowState pluginState() const { return display.windowState (pluginWindow()); }

    // The window's pixels, the plug-in's drawing included. Run the message loop first so that
    // what the plug-in painted has reached the server.
    juce::Image capture() const { return display.grab (topLevelWindow()); }

    // A real mouse click at `position` in window (= editor) coordinates; the message loop runs
    // between the pointer steps and for `settleMs` after the release.
    bool click (juce::Point<int> position, int settleMs = 50) const;

private:
    HostedEditorWindow (VirtualDisplay&, juce::AudioProcessorEditor*);

    bool isShown() const;

    VirtualDisplay& display;
    std::unique_ptr<juce::DocumentWindow> window;
    juce::AudioProcessorEditor* editorComponent = nullptr;  // owned by `window`
};
} // namespace host
