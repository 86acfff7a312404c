#include "host/VirtualDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

// Xlib last: its macros (None, Bool, Status, ...) must not meet the framework's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace host
{
namespace
{
// X errors on this connection are answered by a handler that, by default, ends the process. While
// one of these lives, errors are recorded instead (the handler is process-wide, so keep it short:
// the framework's connections are only served when the message loop runs, never inside one).
class TrappedErrors
{
public:
    explicit TrappedErrors (Display* d) : display (d)
    {
        XSync (display, False);
        errorCount() = 0;
        previous = XSetErrorHandler (&record);
    }

    ~TrappedErrors()
    {
        XSync (display, False);
        XSetErrorHandler (previous);
    }

    bool any() const
    {
        XSync (display, False);
        return errorCount() > 0;
    }

private:
    static int& errorCount()
    {
        static int count = 0;
        return count;
    }

    static int record (Display*, XErrorEvent*)
    {
        ++errorCount();
        return 0;
    }

    Display* display;
    int (*previous) (Display*, XErrorEvent*) = nullptr;
};

// Brings a channel value under `mask` to 0..255.
juce::uint8 channel (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;

    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;

    const unsigned long maximum = mask >> shift;
    const unsigned long value = (pixel & mask) >> shift;
    return (juce::uint8) ((value * 255 + maximum / 2) / maximum);
}

juce::String lastLines (const juce::File& file, int count)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    lines.removeEmptyStrings();
    lines.removeRange (0, lines.size() - count);
    return lines.joinIntoString ("\n");
}

juce::File serverLogFile()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("taloq-xvfb-" + juce::String ((int) getpid()) + ".log");
}
} // namespace

void internWindowManagerAtoms (Display* display)
{
    // The framework looks these up with only_if_exists = True (they exist once a window manager
    // runs) and then passes them to the server unchecked; None there is a BadAtom error.
    const char* names[] = { "WM_PROTOCOLS",    "WM_TAKE_FOCUS", "WM_DELETE_WINDOW",    "_NET_WM_PING",
                            "WM_CHANGE_STATE", "WM_STATE",      "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                            "_NET_WM_STATE_HIDDEN" };
    Atom atoms[std::size (names)];
    XInternAtoms (display, const_cast<char**> (names), (int) std::size (names), False, atoms);
    XSync (display, False);
}

VirtualDisplay::~VirtualDisplay()
{
    if (display != nullptr)
        XCloseDisplay (display);

    display = nullptr;
    stopServer();
}

bool VirtualDisplay::open (juce::String& error, int width, int height)
{
    jassert (display == nullptr);

    const char* existing = std::getenv ("DISPLAY");
    hadDisplayVariable = existing != nullptr;
    previousDisplayVariable = existing != nullptr ? juce::String (existing) : juce::String();

    if (previousDisplayVariable.isEmpty())
    {
        if (! startServer (error, width, height))
            return false;
    }
    else
    {
        displayName = previousDisplayVariable;
    }

    display = XOpenDisplay (displayName.toRawUTF8());

    if (display == nullptr)
    {
        error = "cannot connect to X display " + displayName;
        stopServer();
        return false;
    }

    internWindowManagerAtoms (display);
    return true;
}

bool VirtualDisplay::startServer (juce::String& error, int width, int height)
{
    // Display numbers well away from the low ones that desktops use, and from :0, which the
    // framework falls back to when DISPLAY is unset (a headless test elsewhere must not meet this
    // server). Parallel runs start at different numbers; a number taken in the meantime makes the
    // server fail at once, and the next one is tried.
    const int first = 100 + (int) (getpid() % 400);

    for (int attempt = 0; attempt < 40; ++attempt)
    {
        const int number = first + attempt;

        if (juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists()
            || juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists())
            continue;

        bool tryAnother = false;

        if (launchServer (number, width, height, error, tryAnother))
        {
            displayName = ":" + juce::String (number);
            setenv ("DISPLAY", displayName.toRawUTF8(), 1);
            return true;
        }

        if (! tryAnother)
            return false;
    }

    error = "no free X display number from :" + juce::String (first);
    return false;
}

bool VirtualDisplay::launchServer (int number, int width, int height, juce::String& error, bool& tryAnother)
{
    tryAnother = false;
    int readyPipe[2];

    if (pipe (readyPipe) != 0)
    {
        error = "pipe failed: " + juce::String (std::strerror (errno));
        return false;
    }

    // Only the write end goes to the server: it writes the display number there once it accepts
    // connections.
    fcntl (readyPipe[0], F_SETFD, FD_CLOEXEC);

    const auto logFile = serverLogFile();
    const std::string logPath = logFile.getFullPathName().toStdString();
    const std::string display = ":" + std::to_string (number);
    const std::string fd = std::to_string (readyPipe[1]);
    const std::string screen = std::to_string (width) + "x" + std::to_string (height) + "x24";
    // A black root window (-br): a window that has not painted shows black, not a pattern.
    const char* argv[] = { "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                           "-br", "-nolisten", "tcp", "-noreset", nullptr };
    const pid_t parent = getpid();

    const pid_t pid = fork();

    if (pid < 0)
    {
        error = "fork failed: " + juce::String (std::strerror (errno));
        close (readyPipe[0]);
        close (readyPipe[1]);
        return false;
    }

    if (pid == 0)
    {
        // The server goes with this process however it ends (a crashed test leaves no server).
        prctl (PR_SET_PDEATHSIG, SIGTERM);

        if (getppid() != parent)
            _exit (1);

        const int devNull = ::open ("/dev/null", O_RDWR);
        const int log = ::open (logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2 (devNull, 0);
        dup2 (devNull, 1);
        dup2 (log >= 0 ? log : devNull, 2);
        execvp ("Xvfb", const_cast<char* const*> (argv));
        _exit (127);
    }

    serverPid = pid;
    close (readyPipe[1]);

    std::string received;
    int status = 0;
    bool exited = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (15);

    while (received.find ('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
    {
        pollfd p { readyPipe[0], POLLIN, 0 };

        if (poll (&p, 1, 100) > 0)
        {
            char buffer[32];
            const auto n = read (readyPipe[0], buffer, sizeof (buffer));

            if (n > 0)
            {
                received.append (buffer, (size_t) n);
                continue;
            }
        }

        if (waitpid (pid, &status, WNOHANG) == pid)
        {
            exited = true;
            break;
        }
    }

    close (readyPipe[0]);

    if (received.find ('\n') != std::string::npos)
    {
        // The log only explains a failed start; the server keeps writing to the unlinked file.
        logFile.deleteFile();
        return true;
    }

    const auto log = lastLines (logFile, 5);
    logFile.deleteFile();

    if (exited)
    {
        serverPid = -1;

        // Started but could not listen there: the number was taken after all.
        if (WIFEXITED (status) && WEXITSTATUS (status) != 127 && log.contains ("already"))
        {
            tryAnother = true;
            return false;
        }
    }
    else
    {
        stopServer();
    }

    error = "Xvfb did not start on " + juce::String (display) + " (is the xvfb package installed? scripts/setup installs it)";

    if (log.isNotEmpty())
        error << "; it said:\n" << log;

    return false;
}

void VirtualDisplay::stopServer()
{
    if (serverPid <= 0)
        return;

    kill (serverPid, SIGTERM);
    int status = 0;
    bool ended = false;

    for (int i = 0; i < 200 && ! ended; ++i)
    {
        ended = waitpid (serverPid, &status, WNOHANG) == serverPid;

        if (! ended)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    if (! ended)
    {
        kill (serverPid, SIGKILL);
        waitpid (serverPid, &status, 0);
    }

    serverPid = -1;

    if (hadDisplayVariable)
        setenv ("DISPLAY", previousDisplayVariable.toRawUTF8(), 1);
    else
        unsetenv ("DISPLAY");
}

VirtualDisplay::WindowState VirtualDisplay::windowState (unsigned long window) const
{
    WindowState state;

    if (display == nullptr || window == 0)
        return state;

    TrappedErrors trap (display);
    XWindowAttributes attributes {};

    if (XGetWindowAttributes (display, window, &attributes) == 0 || trap.any())
        return state;

    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates (display, window, attributes.root, 0, 0, &rootX, &rootY, &child);

    state.exists = ! trap.any();
    state.viewable = state.exists && attributes.map_state == IsViewable;
    state.bounds = { rootX, rootY, attributes.width, attributes.height };
    return state;
}

std::vector<unsigned long> VirtualDisplay::childWindows (unsigned long window) const
{
    std::vector<unsigned long> result;

    if (display == nullptr || window == 0)
        return result;

    TrappedErrors trap (display);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, window, &root, &parent, &children, &count) != 0 && ! trap.any())
        result.assign (children, children + count);

    if (children != nullptr)
        XFree (children);

    return result;
}

juce::Image VirtualDisplay::grab (unsigned long window) const
{
    const auto state = windowState (window);

    if (! state.viewable || state.bounds.isEmpty())
        return {};

    // Without backing store the server has no pixels for the parts of a window off the screen.
    const juce::Rectangle<int> screen (0, 0, DisplayWidth (display, DefaultScreen (display)),
                                       DisplayHeight (display, DefaultScreen (display)));

    if (! screen.contains (state.bounds))
        return {};

    TrappedErrors trap (display);
    XImage* pixels = XGetImage (display, window, 0, 0, (unsigned int) state.bounds.getWidth(),
                                (unsigned int) state.bounds.getHeight(), AllPlanes, ZPixmap);

    if (pixels == nullptr || trap.any())
    {
        if (pixels != nullptr)
            XDestroyImage (pixels);

        return {};
    }

    juce::Image image (juce::Image::RGB, pixels->width, pixels->height, false);

    {
        juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < pixels->height; ++y)
            for (int x = 0; x < pixels->width; ++x)
            {
                const auto p = XGetPixel (pixels, x, y);
                out.setPixelColour (x, y, juce::Colour (channel (p, pixels->red_mask), channel (p, pixels->green_mask),
                                                        channel (p, pixels->blue_mask)));
            }
    }

    XDestroyImage (pixels);
    return image;
}

bool VirtualDisplay::click (unsigned long window, juce::Point<int> position, const std::function<void()>& pump) const
{
    if (display == nullptr)
        return false;

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;

    if (! XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor))
        return false;

    const auto state = windowState (window);

    if (! state.viewable || ! state.bounds.withZeroOrigin().contains (position))
        return false;

    const auto onRoot = state.bounds.getPosition() + position;
    const auto step = [&] {
        XFlush (display);
        XSync (display, False);

        if (pump)
            pump();
    };

    // Moving first lets the receiving window see the pointer enter and hover, as with a real mouse.
    XTestFakeMotionEvent (display, DefaultScreen (display), onRoot.x, onRoot.y, CurrentTime);
    step();
    XTestFakeButtonEvent (display, Button1, True, CurrentTime);
    step();
    XTestFakeButtonEvent (display, Button1, False, CurrentTime);
    step();
    return true;
}

void VirtualDisplay::sync() const
{
    if (display != nullptr)
        XSync (display, False);
}
} // namespace host
