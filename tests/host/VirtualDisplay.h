#pragma once

#include <juce_graphics/juce_graphics.h>

#include <sys/types.h>

#include <functional>
#include <vector>

struct _XDisplay;

namespace host
{
// The X display the real-window tests and tools draw on. When DISPLAY is unset it starts a private
// Xvfb on a free display number and sets DISPLAY for this process; when DISPLAY is set
// it uses that display. Either way it keeps a connection of its own for looking at windows from
// the server's side, grabbing their pixels and sending real input.
//
// Open it before anything in the process opens the display: the framework's window system (the
// host's and the one inside the loaded plug-in, which opens it as soon as the plug-in is loaded)
// reads DISPLAY once. Without a window manager the framework would end the process with an X
// BadAtom error (it uses some window-manager atoms after looking them up "only if they exist"),
// so open() interns those atoms on the server first and the connection kept here keeps them alive.
//
// Not thread-safe: use it on the message thread.
class VirtualDisplay
{
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();

    VirtualDisplay (const VirtualDisplay&) = delete;
    VirtualDisplay& operator= (const VirtualDisplay&) = delete;

    // Starts or finds the display and connects to it. False with a reason when it cannot.
    bool open (juce::String& error, int width = 1280, int height = 1024);

    bool isOpen() const { return display != nullptr; }
    bool startedOwnServer() const { return serverPid > 0; }
    juce::String name() const { return displayName; }

    // What the server knows of a window (an X window id), not what the framework believes.
    struct WindowState
    {
        bool exists = false;
        bool viewable = false;              // mapped, and every ancestor mapped
        juce::Rectangle<int> bounds;        // in root window coordinates
    };

    WindowState windowState (unsigned long window) const;
    std::vector<unsigned long> childWindows (unsigned long window) const;

    // The window's pixels as the screen shows them, its child windows included (there is no
    // compositor: what is on screen is what the windows drew). The window must be viewable and
    // on screen; returns a null image otherwise.
    juce::Image grab (unsigned long window) const;

    // A real left click at `position` in the window's coordinates, through the XTEST extension:
    // the pointer moves there, the button goes down and up, as a user's mouse does. The events
    // go to whatever window is under the pointer (the plug-in's own window inside a host window).
    // `pump` runs between the steps so that the receiving clients see them in order.
    bool click (unsigned long window, juce::Point<int> position, const std::function<void()>& pump) const;

    // Waits until the server has handled every request of this connection.
    void sync() const;

private:
    bool startServer (juce::String& error, int width, int height);
    bool launchServer (int number, int width, int height, juce::String& error, bool& tryAnother);
    void stopServer();

    _XDisplay* display = nullptr;
    pid_t serverPid = -1;
    juce::String displayName;
    juce::String previousDisplayVariable;
    bool hadDisplayVariable = false;
};

// Interns, on the given display, every window-manager atom the framework looks up only if it
// exists but then uses as if it did (WM_PROTOCOLS, WM_STATE, _NET_WM_STATE, ...).
void internWindowManagerAtoms (_XDisplay* display);
} // namespace host
