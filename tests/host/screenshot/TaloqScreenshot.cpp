// taloq-screenshot: pictures of the plug-in's window, for looking at the editor without a desktop.
//
// Loads the built VST 3 bundle through the framework's hosting, opens its editor in a top-level
// window on an X display (a private Xvfb when DISPLAY is unset), plays a demo mix through the
// processor at real-time pace on another thread, and follows a list of steps (wait, click, save)
// that ends in PNG files.
//
//   taloq-screenshot --plugin=<bundle> [--out=<directory>] [--settle=<seconds>]

#include "host/DemoSignal.h"
#include "host/HostTool.h"
#include "host/HostedEditorWindow.h"
#include "host/PacedPlayback.h"
#include "host/VirtualDisplay.h"
#include "host/Vst3Host.h"

#include <iostream>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct Step
{
    enum class Kind
    {
        wait,
        click,
        save
    };

    Kind kind;
    double seconds = 0.0;       // wait
    juce::Point<int> position;  // click, in window coordinates
    juce::String file;          // save, in the output directory

    static Step waitFor (double s) { return { Kind::wait, s, {}, {} }; }
    static Step clickAt (juce::Point<int> p) { return { Kind::click, 0.0, p, {} }; }
    static Step save (const juce::String& f) { return { Kind::save, 0.0, {}, f }; }
};

// The pictures, in order. `settle` (--settle) is how long the demo plays before each
// picture: long enough for the meters and their histories to fill. To add a picture, add steps:
// e.g. a click on a page switch, a short wait for the page to draw, and a save.
std::vector<Step> shots (double settle)
{
    return {
        Step::waitFor (settle),
        Step::save ("controls.png"),
        // The page switch's right half: the control panel at (288, 20), the switch at (228, 11)
        // in it, 176 x 22.
        Step::clickAt ({ 288 + 228 + 132, 20 + 11 + 11 }),
        Step::waitFor (settle),
        Step::save ("monitoring.png"),
    };
}

// Settings that give every stage something to do with the demo mix, as host texts of the
// parameters.
const std::vector<std::pair<const char*, const char*>> demoSettings {
    { "Loud", "10.0" },   { "Glue", "65.0" },  { "Dense", "60.0" },   { "Warmth", "35.0" },
    { "Clarity", "60.0" }, { "Wide", "45.0" }, { "Focus", "55.0" },
};

struct Options
{
    juce::File outputDirectory = juce::File::getCurrentWorkingDirectory().getChildFile ("screenshots");
    double settleSeconds = 4.0;
};

bool parse (int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto value = arg.fromFirstOccurrenceOf ("=", false, false).unquoted();

        if (arg.startsWith ("--plugin="))
            continue;  // read by host::setBundlePathFromCommandLine

        if (arg.startsWith ("--out="))
            options.outputDirectory = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (arg.startsWith ("--settle=") && value.containsOnly ("0123456789."))
            options.settleSeconds = value.getDoubleValue();
        else
        {
            std::cerr << "unknown or bad argument: " << arg << "\n"
                      << "usage: taloq-screenshot --plugin=<bundle> [--out=<directory>] [--settle=<seconds>]\n";
            return false;
        }
    }

    return true;
}

bool applyDemoSettings (juce::AudioPluginInstance& instance)
{
    if (! host::setParameterTexts (instance, demoSettings))
        return false;

    host::pumpMessages (50);

    for (const auto& [name, text] : demoSettings)
        std::cout << name << " " << host::findParameter (instance, name)->getCurrentValueAsText() << "  ";

    std::cout << "\n";
    return true;
}

bool runSteps (const host::HostedEditorWindow& window, const std::vector<Step>& steps, const juce::File& directory)
{
    for (const auto& step : steps)
    {
        switch (step.kind)
        {
            case Step::Kind::wait:
                host::pumpMessages ((int) (step.seconds * 1000.0));
                break;

            case Step::Kind::click:
                if (! window.click (step.position))
                {
                    std::cerr << "could not click at " << step.position.toString() << "\n";
                    return false;
                }
                break;

            case Step::Kind::save:
            {
                // A last turn of the message loop lets the newest frame reach the screen.
                host::pumpMessages (50);
                const auto picture = window.capture();
                const auto file = directory.getChildFile (step.file);
                file.deleteFile();
                juce::FileOutputStream out (file);
                juce::PNGImageFormat png;

                if (! picture.isValid() || ! out.openedOk() || ! png.writeImageToStream (picture, out))
                {
                    std::cerr << "could not save " << file.getFullPathName() << "\n";
                    return false;
                }

                std::cout << "saved " << file.getFullPathName() << " (" << picture.getWidth() << " x "
                          << picture.getHeight() << ")\n";
                break;
            }
        }
    }

    return true;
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

    if (! applyDemoSettings (*instance) || ! options.outputDirectory.createDirectory())
        return 1;

    host::PacedPlayback playback (*instance, host::demoMix (sampleRate, 8.0), sampleRate, blockSize);
    playback.start();
    int result = 0;

    {
        auto window = host::HostedEditorWindow::open (*instance, display, error, { 0, 0 });

        if (window == nullptr)
        {
            std::cerr << "cannot open the editor: " << error << "\n";
            result = 1;
        }
        else
        {
            result = runSteps (*window, shots (options.settleSeconds), options.outputDirectory) ? 0 : 1;
        }
    }

    playback.stop();
    std::cout << playback.blocksProcessed() << " blocks played, output peak " << playback.outputPeak() << "\n";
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
