#include <gtest/gtest.h>

#include "host/Vst3Host.h"

// The host tests run on the message thread of this process, as a host's plug-in scanning and
// instantiation do.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    host::setBundlePathFromCommandLine (argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
