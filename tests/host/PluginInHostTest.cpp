/*
 * Loads the built plug-in through the host helpers and checks what a host sees of it: its
 * description, its parameter list and texts, which bus layouts it accepts, that it processes
 * audio, and that state saved from one instance restores into another. Each test makes fresh
 * instances through PluginInHost::create and stops with ASSERT_NE when loading fails. The tests
 * that index parameters by position depend on the order fixed in expectedParameters.
 */
#include <gtest/gtest.h>

#include "host/Vst3Host.h"

#include <cmath>

namespace
{
// One row per host parameter, in host order; a null defaultText skips the default-text check for
// that row.
struct ExpectedParameter
{
    const char* name;
    const char* defaultText;
    bool automatable;
};

// The host's view of the parameters: the twelve of the product in their fixed order, then the
// bypass parameter that the VST 3 client adds.
const ExpectedParameter expectedParameters[] = {
    { "Loud", "0.0", true },
    { "Legacy Limiter Drive", "0.0", false },
    { "Legacy Core Lift", "0.0", false },
    { "Ceiling", "-0.30", true },
    { "Warmth", "0.0", true },
    { "Wide", "30.0", true },
    { "Dense", "50.0", true },
    { "Glue", "50.0", true },
    { "Ceiling Mode", "True Peak", true },
    { "Output", "Client", true },
    { "Focus", "50.0", true },
    { "Clarity", "50.0", true },
    { "Bypass", nullptr, true },
};

class PluginInHost : public ::testing::Test
{
protected:
    // EXPECT_NE records the loader's error text but lets the call return null, so each caller's
    // own ASSERT_NE is what stops the test.
    std::unique_ptr<juce::AudioPluginInstance> create (double rate = 48000.0, int block = 512)
    {
        juce::String error;
        auto instance = host::createInstance (rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }
};
} // namespace

// Needs only a scan of the bundle, not an instance.
TEST_F (PluginInHost, DescribesItselfAsTheProduct)
{
    juce::PluginDescription d;
    juce::String error;
    ASSERT_TRUE (host::describePlugin (d, error)) << error;

    EXPECT_EQ (d.name, "Taloq Brenza");
    EXPECT_EQ (d.manufacturerName, "Quendra Audio");
    EXPECT_EQ (d.version, "2.0.1");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_TRUE (d.category.contains ("Fx")) << d.category;
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST_F (PluginInHost, ExposesTwelveParametersAndBypass)
{
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);

    const auto& params = plugin->getParameters();
    // Must hold before the loop, which indexes the table with the host's index: 12 product
    // parameters plus bypass make 13 rows.
    ASSERT_EQ (params.size(), (int) std::size (expectedParameters));

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        auto* p = params[i];
        SCOPED_TRACE (expected.name);

        // A limit of 100 characters is long enough that no expected name gets shortened.
        EXPECT_EQ (p->getName (100), expected.name);
        EXPECT_EQ (p->isAutomatable(), expected.automatable);

        if (expected.defaultText != nullptr)
            EXPECT_EQ (p->getCurrentValueAsText(), expected.defaultText);
    }

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    // The framework's bypass parameter must be the same object as the last entry, which matches
    // the table's last row.
    EXPECT_EQ (bypass, params.getLast());
}

TEST_F (PluginInHost, HostTextFollowsTheValue)
{
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    const auto& params = plugin->getParameters();

    struct Case
    {
        int index;
        float normalised;
        const char* text;
    };

    // Indices follow expectedParameters: 3 is Ceiling, so 0.5 gives -2 + 0.5 × 2 = -1.00; 8 is
    // Ceiling Mode and 9 is Output.
    const Case cases[] = {
        { 0, 1.0f, "24.0" },            // Loud at the top of -6..24
        { 3, 0.0f, "-2.00" },           // Ceiling at the bottom of -2..0
        { 3, 0.5f, "-1.00" },
        { 5, 0.123f, "12.3" },          // Wide on its 0.1 grid
        { 8, 1.0f, "Sample Peak" },
        { 9, 1.0f, "Pre-master" },
        { 9, 0.0f, "Client" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // getText formats the given normalised value without setting it, so the cases do not
        // affect one another.
        EXPECT_EQ (params[c.index]->getText (c.normalised, 100), c.text);
    }
}

TEST_F (PluginInHost, AcceptsStereoAndRefusesMono)
{
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);

    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());

    juce::AudioProcessor::BusesLayout monoInStereoOut;
    monoInStereoOut.inputBuses.add (juce::AudioChannelSet::mono());
    monoInStereoOut.outputBuses.add (juce::AudioChannelSet::stereo());

    // Both refusals must leave the stereo layout that createInstance set, which the channel counts
    // below confirm.
    EXPECT_FALSE (plugin->setBusesLayout (mono));
    EXPECT_FALSE (plugin->setBusesLayout (monoInStereoOut));
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
}

TEST_F (PluginInHost, ProcessesAudio)
{
    auto plugin = create (48000.0, 256);
    ASSERT_NE (plugin, nullptr);

    // One second at 48 kHz is 187.5 blocks of 256, so the last block holds 128 samples and the
    // shorter-block path is also run.
    std::vector<float> left (48000), right (48000);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = 0.25f * std::sin (0.05f * (float) i);
        right[i] = 0.25f * std::sin (0.031f * (float) i);
    }

    host::processStereo (*plugin, left, right, 256);

    // The first non-finite sample stops the test at its index; all-silent output fails on the
    // energy check.
    double energy = 0.0;
    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << i;
        energy += left[i] * left[i] + right[i] * right[i];
    }

    EXPECT_GT (energy, 0.0);
}

TEST_F (PluginInHost, StateRestoresIntoASecondInstance)
{
    auto first = create();
    ASSERT_NE (first, nullptr);

    // Pairs of {parameter index, normalised value}; indices 1 and 2, the legacy parameters, are
    // left at their defaults.
    const float settings[][2] = { { 0, 0.7f }, { 3, 0.25f }, { 4, 0.4f }, { 5, 0.9f }, { 6, 0.1f },
                                  { 7, 0.75f }, { 8, 1.0f }, { 9, 1.0f }, { 10, 0.2f }, { 11, 0.65f } };

    for (const auto& s : settings)
        first->getParameters()[(int) s[0]]->setValueNotifyingHost (s[1]);

    // Lets the asynchronous parameter updates arrive before the state is saved.
    host::pumpMessages();

    juce::MemoryBlock state;
    first->getStateInformation (state);
    // Only rejects an empty or near-empty block.
    ASSERT_GT (state.getSize(), 8u);

    auto second = create();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    host::pumpMessages();

    const auto& a = first->getParameters();
    const auto& b = second->getParameters();
    ASSERT_EQ (a.size(), b.size());

    // Only the twelve product parameters are compared; bypass at index 12 is skipped.
    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE (a[i]->getName (100));
        EXPECT_FLOAT_EQ (b[i]->getValue(), a[i]->getValue());
        EXPECT_EQ (b[i]->getCurrentValueAsText(), a[i]->getCurrentValueAsText());
    }

    // And the settings really changed something: the second instance is not at its defaults.
    EXPECT_EQ (b[9]->getCurrentValueAsText(), "Pre-master");
    EXPECT_EQ (b[8]->getCurrentValueAsText(), "Sample Peak");
}
