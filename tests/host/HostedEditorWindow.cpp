/*
 * Shows a hosted plug-in's editor in a top-level window and checks through the X display that it
 * really appears. open creates the editor, hands it to a DocumentWindow that owns it, puts the
 * window on the desktop and runs the message loop until both the top-level window and the
 * plug-in's embedded child are viewable at the editor's size. Window ids come from the peer's
 * native handle and from the XEmbed host window's children; state queries, capture and clicks go
 * through the shared VirtualDisplay.
 */
#include "host/HostedEditorWindow.h"

#include "host/Vst3Host.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <chrono>

namespace host
{
namespace
{
unsigned long windowId (void* nativeHandle)
{
    // On X the peer's native handle carries the window id in a pointer; the integer cast recovers
    // it.
    return (unsigned long) (juce::pointer_sized_uint) nativeHandle;
}

// The framework's VST 3 hosting embeds the plug-in's window through an XEmbed host window, a
// child component of the hosted editor.
juce::XEmbedComponent* findEmbedding (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* embed = dynamic_cast<juce::XEmbedComponent*> (child))
            return embed;

    return nullptr;
}
} // namespace

HostedEditorWindow::HostedEditorWindow (VirtualDisplay& d, juce::AudioProcessorEditor* editor)
    : display (d), editorComponent (editor)
{
    // Not yet on the desktop and with no title-bar buttons; open positions the window before
    // adding it.
    window = std::make_unique<juce::DocumentWindow> (editor->getAudioProcessor()->getName(), juce::Colours::black, 0,
                                                     false);
    window->setUsingNativeTitleBar (true);
    window->setResizable (false, false);
    // The window now deletes the editor; editorComponent stays a non-owning pointer into it.
    window->setContentOwned (editor, true);
}

std::unique_ptr<HostedEditorWindow> HostedEditorWindow::open (juce::AudioPluginInstance& instance,
                                                              VirtualDisplay& display, juce::String& error,
                                                              juce::Point<int> position, int timeoutMs)
{
    if (! display.isOpen())
    {
        error = "no display";
        return nullptr;
    }

    auto* editor = instance.createEditorIfNeeded();

    if (editor == nullptr)
    {
        error = "the plug-in created no editor";
        return nullptr;
    }

    std::unique_ptr<HostedEditorWindow> hosted (new HostedEditorWindow (display, editor));
    // Placed before addToDesktop so the peer is created at this position.
    hosted->window->setTopLeftPosition (position);
    hosted->window->setVisible (true);
    hosted->window->addToDesktop();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    // Mapping and embedding happen asynchronously on the server, so both windows are polled with 2
    // ms of message handling between checks.
    while (! hosted->isShown())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            const auto top = hosted->topLevelState();
            const auto plugin = hosted->pluginState();
            // The error names each piece that can lag: editor size, top-level state and bounds,
            // and whether the plug-in's window exists. Returning drops hosted, closing the editor
            // again.
            error << "the editor's window was not shown within " << timeoutMs << " ms: editor "
                  << editor->getWidth() << " x " << editor->getHeight() << ", top-level window "
                  << (top.viewable ? "viewable " : "not viewable ") << top.bounds.toString() << ", plug-in window "
                  << (plugin.exists ? (plugin.viewable ? "viewable " : "not viewable ") : "missing ")
                  << plugin.bounds.toString();
            return nullptr;
        }

        pumpMessages (2);
    }

    return hosted;
}

HostedEditorWindow::~HostedEditorWindow()
{
    // Deleting the owned content while the window still exists: the plug-in removes its view from
    // a live parent window, as it does when a host closes the editor.
    window->clearContentComponent();
    window = nullptr;
    // Lets the messages from the teardown run before the caller goes on, for instance to delete
    // the plug-in instance.
    pumpMessages (2);
}

unsigned long HostedEditorWindow::topLevelWindow() const
{
    if (auto* peer = window->getPeer())
        return windowId (peer->getNativeHandle());

    // 0 while the window has no peer.
    return 0;
}

unsigned long HostedEditorWindow::pluginWindow() const
{
    auto* embed = findEmbedding (*editorComponent);

    if (embed == nullptr)
        return 0;

    // The plug-in attaches one window to the embedding window: its editor's peer.
    const auto children = display.childWindows (embed->getHostWindowID());
    // 0 until the plug-in has attached its window to the embedding window.
    return children.empty() ? 0 : children.front();
}

bool HostedEditorWindow::isShown() const
{
    const auto size = editorComponent->getLocalBounds();
    const auto top = topLevelState();
    const auto plugin = pluginState();

    // Only the extents must match: a 600 x 400 editor needs both windows at 600 x 400, wherever
    // they are placed.
    return window->isOnDesktop() && top.viewable && plugin.viewable && top.bounds.withZeroOrigin() == size
           && plugin.bounds.withZeroOrigin() == size;
}

bool HostedEditorWindow::click (juce::Point<int> position, int settleMs) const
{
    // Messages run for 10 ms between pointer steps so the plug-in sees the pointer arrive before
    // the press and release.
    const bool sent = display.click (topLevelWindow(), position, [] { pumpMessages (10); });
    pumpMessages (settleMs);
    return sent;
}
} // namespace host
