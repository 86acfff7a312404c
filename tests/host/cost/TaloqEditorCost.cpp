// taloq-editor-cost: what the plug-in's open window costs its host, a benchmark run by hand.
//
// Loads the built VST 3 bundle through the framework's hosting, plays a demo mix through it at
// real-time pace on another thread with LOUD at +12 dB, and measures this host process's CPU time
// over wall time in alternating spans: window closed, then the editor open in a top-level window
// on an X display (a private Xvfb when DISPLAY is unset), and so on. The same audio plays
// throughout, so the difference between the two figures is the window's cost. Prints the figure
// of every span and the means.
//
//   taloq-editor-cost --plugin=<bundle> [--seconds=<per span>] [--rounds=<n>] [--page=controls|monitoring]

#include "host/DemoSignal.h"
#include "host/HostTool.h"
#include "host/HostedEditorWindow.h"
#include "host/PacedPlayback.h"
#include "host/VirtualDisplay.h"
#include "host/Vst3Host.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Settings that give every stage something to do with the demo mix, as host texts.
const std::vector<std::pair<const char*, const char*>> settings {
    { "Loud", "12.0" },   { "Glue", "65.0" },  { "Dense", "60.0" },   { "Warmth", "35.0" },
    { "Clarity", "60.0" }, { "Wide", "45.0" }, { "Focus", "55.0" },
};

struct Options
{
    double seconds = 10.0;
    int rounds = 3;
    bool monitoring = false;
};

bool parse (int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto value = arg.fromFirstOccurrenceOf ("=", false, false).unquoted();

        if (arg.startsWith ("--plugin="))
            continue; // read by host::setBundlePathFromCommandLine

        if (arg.startsWith ("--seconds=") && value.containsOnly ("0123456789.") && value.getDoubleValue() >= 1.0)
            options.seconds = value.getDoubleValue();
        else if (arg.startsWith ("--rounds=") && value.containsOnly ("0123456789") && value.getIntValue() >= 1)
            options.rounds = value.getIntValue();
        else if (arg == "--page=controls" || arg == "--page=monitoring")
            options.monitoring = arg.endsWith ("monitoring");
        else
        {
            std::cerr << "unknown or bad argument: " << arg << "\n"
                      << "usage: taloq-editor-cost --plugin=<bundle> [--seconds=<per span>] [--rounds=<n>] "
                         "[--page=controls|monitoring]\n";
            return false;
        }
    }

    return true;
}

double processCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

// The process's CPU time over wall time while the message loop runs for `seconds`, in percent of
// one core.
double measureSpan (double seconds)
{
    const double cpuStart = processCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    host::pumpMessages ((int) (seconds * 1000.0));
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
    return 100.0 * (processCpuSeconds() - cpuStart) / wall;
}

int run (const Options& options, host::VirtualDisplay& display)
{
    juce::String error;
    auto instance = host::createInstance (sampleRate, blockSize, error);

    if (instance == nullptr)
    {
        std::cerr << "cannot load the plug-in: " << error << "\n";
        return 1;
    }

    if (! host::setParameterTexts (*instance, settings))
        return 1;

    host::PacedPlayback playback (*instance, host::demoMix (sampleRate, 8.0), sampleRate, blockSize);
    playback.start();
    host::pumpMessages (2000); // the meters and the engine's state settle

    double closedSum = 0.0, openSum = 0.0;
    int result = 0;

    for (int round = 0; round < options.rounds && result == 0; ++round)
    {
        const double closed = measureSpan (options.seconds);
        double open = 0.0;

        {
            auto window = host::HostedEditorWindow::open (*instance, display, error, { 0, 0 });

            if (window == nullptr)
            {
                std::cerr << "cannot open the editor: " << error << "\n";
                result = 1;
                break;
            }

            // A new window opens on the page last shown: CONTROLS unless the MONITORING page was
            // asked for, by a click on the page switch's right half (the control panel at
            // (288, 20), the switch at (228, 11) in it).
            if (options.monitoring && round == 0)
                window->click ({ 288 + 228 + 132, 20 + 11 + 11 });

            host::pumpMessages (1000); // first paints, cached images
            open = measureSpan (options.seconds);
        }

        host::pumpMessages (500);
        closedSum += closed;
        openSum += open;
        std::printf ("round %d: window closed %.1f %%, open %.1f %%, difference %.1f %% of one core\n", round + 1, closed,
                     open, open - closed);
    }

    playback.stop();
    std::cout << playback.blocksProcessed() << " blocks played, output peak " << playback.outputPeak() << "\n";

    if (result == 0)
    {
        const double closed = closedSum / options.rounds, open = openSum / options.rounds;
        std::printf ("host process, %s page, %d x %.0f s each: window closed %.1f %%, window open %.1f %%, "
                     "the window costs %.1f %% of one core\n",
                     options.monitoring ? "MONITORING" : "CONTROLS", options.rounds, options.seconds, closed, open,
                     open - closed);
    }

    return result;
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    return host::runTool (
        argc, argv, [&options] (int count, char** arguments) { return parse (count, arguments, options); },
        [&options] (host::VirtualDisplay& display) { return run (options, display); });
}
