#include <gtest/gtest.h>

#include "host/AssertionLog.h"
#include "host/Vst3Host.h"

#include <cstdlib>

// The host tests run on the message thread of this process, as a host's plug-in scanning and
// instantiation do. They need no display: with DISPLAY unset the framework, here and in the
// plug-in, would try display :0 and meet whatever server runs there (a real-window test's, say,
// which may stop under it); a name that cannot be a display keeps them headless.
int main (int argc, char** argv)
{
    if (std::getenv ("DISPLAY") == nullptr)
        setenv ("DISPLAY", "none", 1);

    ::testing::InitGoogleTest (&argc, argv);
    host::setBundlePathFromCommandLine (argc, argv);
    host::AssertionLog assertions;  // marks the framework's known ones in the output
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
