#include <gtest/gtest.h>

#include "host/Vst3Host.h"
#include "host/window/WindowTestContext.h"

#include <iostream>

namespace host
{
namespace
{
VirtualDisplay* display = nullptr;
AssertionLog* assertions = nullptr;
} // namespace

VirtualDisplay& testDisplay() { return *display; }
AssertionLog& assertionLog() { return *assertions; }
} // namespace host

// The display comes first and goes last: everything the framework opens on it, in this process
// and in the loaded plug-in, is gone before the server stops.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    host::setBundlePathFromCommandLine (argc, argv);

    host::VirtualDisplay display;
    juce::String error;
    const bool onlyListing = ::testing::GTEST_FLAG (list_tests);

    if (! onlyListing && ! display.open (error))
    {
        std::cerr << "no X display: " << error << std::endl;
        return 1;
    }

    host::display = &display;
    int result = 0;

    {
        host::AssertionLog assertions;
        host::assertions = &assertions;
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        result = RUN_ALL_TESTS();
    }

    host::assertions = nullptr;
    host::display = nullptr;
    return result;
}
