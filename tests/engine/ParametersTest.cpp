/*
 * Checks the processor's parameter set against fixed expectations: how many parameters there are
 * and their host order, float ranges, defaults, names and text, how requested values snap to each
 * step, the two choice parameters, and the cached atomic pointers. Each test builds its own
 * TaloqAudioProcessor, so a value set in one test never carries into another. Parameters are found
 * by ID through the processor's `parameters` tree. The order checks index ParamIDs::all, so that
 * array must list IDs in the order the processor registers them.
 */
#include <gtest/gtest.h>

#include "engine/TaloqAudioProcessor.h"

#include <cmath>

namespace
{
// One float parameter's expected description. In this table the decimals in defaultText follow the
// interval: 0.1 gives one decimal, 0.01 gives two, as in "-0.30".
struct ExpectedFloat
{
    const char* id;
    const char* name;
    float start, end, interval, defaultValue;
    bool automatable;
    const char* defaultText;
};

// Ten float entries. With the two choice parameters checked in ChoicesAndTheirNames they make the
// twelve counted in TwelveInHostOrder. Only the two legacy entries are expected to be
// non-automatable.
const ExpectedFloat floatParameters[] = {
    { "loudness", "Loud", -6.0f, 24.0f, 0.1f, 0.0f, true, "0.0" },
    { "postClipGain", "Legacy Limiter Drive", -3.0f, 9.0f, 0.1f, 0.0f, false, "0.0" },
    { "softCore", "Legacy Core Lift", 0.0f, 100.0f, 0.1f, 0.0f, false, "0.0" },
    { "ceiling", "Ceiling", -2.0f, 0.0f, 0.01f, -0.3f, true, "-0.30" },
    { "smile", "Warmth", 0.0f, 100.0f, 0.1f, 0.0f, true, "0.0" },
    { "space", "Wide", 0.0f, 100.0f, 0.1f, 30.0f, true, "30.0" },
    { "compression", "Dense", 0.0f, 100.0f, 0.1f, 50.0f, true, "50.0" },
    { "punch", "Glue", 0.0f, 100.0f, 0.1f, 50.0f, true, "50.0" },
    { "focus", "Focus", 0.0f, 100.0f, 0.1f, 50.0f, true, "50.0" },
    { "clarity", "Clarity", 0.0f, 100.0f, 0.1f, 50.0f, true, "50.0" },
};

// Returns null for an unknown ID. ValuesSnapToTheirGrid and CachedPointersReadTheLiveValues
// dereference the result unchecked, so every ID they pass must exist.
juce::RangedAudioParameter* find (TaloqAudioProcessor& p, const char* id)
{
    return p.parameters.getParameter (id);
}
} // namespace

TEST (Parameters, TwelveInHostOrder)
{
    TaloqAudioProcessor p;
    const auto& params = p.getParameters();

    // ASSERT rather than EXPECT, so the loop below never indexes past a shorter array.
    ASSERT_EQ (params.size(), 12);

    for (int i = 0; i < 12; ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), ParamIDs::all[i]) << i;
        EXPECT_EQ (ranged->getParameterIndex(), i);
        EXPECT_EQ (ranged->getVersionHint(), 0);
    }
}

TEST (Parameters, FloatRangesDefaultsNamesAndText)
{
    TaloqAudioProcessor p;

    for (const auto& e : floatParameters)
    {
        SCOPED_TRACE (e.id);
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (find (p, e.id));
        ASSERT_NE (param, nullptr);

        // A maximum length of 100 is enough that no expected name gets truncated.
        EXPECT_EQ (param->getName (100), e.name);
        EXPECT_FLOAT_EQ (param->range.start, e.start);
        EXPECT_FLOAT_EQ (param->range.end, e.end);
        EXPECT_FLOAT_EQ (param->range.interval, e.interval);
        // Skew 1 with no symmetric skew means a linear map between the range and 0..1. The
        // convertTo0to1 round trips in later tests depend on this.
        EXPECT_FLOAT_EQ (param->range.skew, 1.0f);
        EXPECT_FALSE (param->range.symmetricSkew);
        // Compared with a tolerance because the default is stored normalised and converted back.
        EXPECT_NEAR (param->get(), e.defaultValue, 1.0e-6f);
        EXPECT_EQ (param->isAutomatable(), e.automatable);
        EXPECT_EQ (param->getCurrentValueAsText(), e.defaultText);
        EXPECT_TRUE (param->getLabel().isEmpty());
        EXPECT_EQ (param->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_FALSE (param->isMetaParameter());
        EXPECT_FALSE (param->isOrientationInverted());
    }
}

TEST (Parameters, ValuesSnapToTheirGrid)
{
    TaloqAudioProcessor p;

    struct Case
    {
        const char* id;
        float requested;
        const char* text;
    };

    // Each request is snapped to its interval and clamped to its range. For example, 3.14159 on a
    // 0.1 grid gives 3.1, and -1.234 on 0.01 gives -1.23. 5.0 is above ceiling's end of 0 and
    // shows "0.00", and -20 is below punch's start and shows "0.0".
    const Case cases[] = {
        { "loudness", 3.14159f, "3.1" },
        { "ceiling", -1.234f, "-1.23" },
        { "ceiling", 5.0f, "0.00" },      // clamped to the range
        { "space", 42.06f, "42.1" },
        { "punch", -20.0f, "0.0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* param = find (p, c.id);
        // Goes through normalisation and setValueNotifyingHost, the way a host sets values.
        // Snapping and clamping therefore happen inside the parameter, not in the test.
        param->setValueNotifyingHost (param->convertTo0to1 (c.requested));
        EXPECT_EQ (param->getCurrentValueAsText(), c.text);
    }
}

TEST (Parameters, ChoicesAndTheirNames)
{
    TaloqAudioProcessor p;

    auto* ceilingMode = dynamic_cast<juce::AudioParameterChoice*> (find (p, "ceilingMode"));
    auto* outputMode = dynamic_cast<juce::AudioParameterChoice*> (find (p, "outputMode"));
    ASSERT_NE (ceilingMode, nullptr);
    ASSERT_NE (outputMode, nullptr);

    EXPECT_EQ (ceilingMode->getName (100), "Ceiling Mode");
    EXPECT_EQ (outputMode->getName (100), "Output");
    // The order of the choices fixes their indexes. Index 0 is the default, so "True Peak" and
    // "Client" are the starting text.
    EXPECT_EQ (ceilingMode->choices, juce::StringArray ({ "True Peak", "Sample Peak" }));
    EXPECT_EQ (outputMode->choices, juce::StringArray ({ "Client", "Pre-master" }));
    EXPECT_EQ (ceilingMode->getIndex(), 0);
    EXPECT_EQ (outputMode->getIndex(), 0);
    EXPECT_EQ (ceilingMode->getCurrentValueAsText(), "True Peak");
    EXPECT_EQ (outputMode->getCurrentValueAsText(), "Client");
    EXPECT_TRUE (ceilingMode->isAutomatable());
    EXPECT_TRUE (outputMode->isAutomatable());
}

TEST (Parameters, CachedPointersReadTheLiveValues)
{
    TaloqAudioProcessor p;

    // Must be in ParamIDs::all order. Note that the two mode pointers sit at positions 8 and 9,
    // before focus and clarity.
    std::atomic<float>* const pointers[] = { p.loudnessParam,    p.postClipGainParam, p.softCoreParam,
                                             p.ceilingParam,     p.smileParam,        p.spaceParam,
                                             p.compressionParam, p.punchParam,        p.ceilingModeParam,
                                             p.outputModeParam,  p.focusParam,        p.clarityParam };

    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE (ParamIDs::all[i]);
        ASSERT_NE (pointers[i], nullptr);
        // Each cached pointer is the tree's own atomic, not a copy. That is why values set through
        // the parameter show up through it at the end of the test.
        EXPECT_EQ (pointers[i], p.parameters.getRawParameterValue (ParamIDs::all[i]));
        auto* param = find (p, ParamIDs::all[i]);
        // The atomic holds the real value, not the normalised one, so the default is converted
        // from 0..1 before comparing.
        EXPECT_FLOAT_EQ (pointers[i]->load(), param->convertFrom0to1 (param->getDefaultValue()));
    }

    EXPECT_EQ (p.ceilingModeParam->load(), 0.0f);
    EXPECT_EQ (p.outputModeParam->load(), 0.0f);

    // On a two-entry choice, normalised 1.0 is the last index, so the atomic reads the index 1.0.
    find (p, "outputMode")->setValueNotifyingHost (1.0f);
    find (p, "ceilingMode")->setValueNotifyingHost (1.0f);
    find (p, "loudness")->setValueNotifyingHost (find (p, "loudness")->convertTo0to1 (6.0f));

    EXPECT_EQ (p.outputModeParam->load(), 1.0f);
    EXPECT_EQ (p.ceilingModeParam->load(), 1.0f);
    // 6.0 lies on the 0.1 grid, but the normalise and denormalise round trip can leave a small
    // float error.
    EXPECT_NEAR (p.loudnessParam->load(), 6.0f, 1.0e-5f);
}
