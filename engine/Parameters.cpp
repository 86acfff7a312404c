/*
 * Builds the host parameter set: twelve parameters, added in the order of `ParamIDs::all`, and
 * that order is the host's parameter index order. Four are built by hand: two dB ranges (drive and
 * ceiling) and two legacy drives that hosts cannot automate. Six are 0..100 % knobs from one
 * helper, and two are choices whose item order matches the `CeilingMode` and `OutputMode` enums.
 * Each ID is the key that the saved state and the editor's attachments use, so only display names
 * can change freely.
 */
#include "engine/Parameters.h"

// Every percent knob shares a 0..100 range with a 0.1 interval, so a stored 37.46 snaps to 37.5.
// Default attributes leave the knob automatable.
std::unique_ptr<juce::AudioParameterFloat> makePercentParameter (const juce::String& id,
                                                                 const juce::String& name,
                                                                 float defaultPercent)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 },
                                                        name,
                                                        juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f),
                                                        defaultPercent,
                                                        juce::AudioParameterFloatAttributes());
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // The legacy parameters stay in the layout so saved states still carry and restore them, but
    // the host is not offered them for automation.
    const auto legacy = juce::AudioParameterFloatAttributes().withAutomatable (false);

    // The -6..24 dB range matches the clamp that old states pass through when their legacy drive
    // is folded into this parameter.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParamIDs::loudness, 0 },
                                                             "Loud",
                                                             juce::NormalisableRange<float> (-6.0f, 24.0f, 0.1f),
                                                             0.0f,
                                                             juce::AudioParameterFloatAttributes()));

    // Kept so that old projects and states still load: summed into the drive, not shown.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParamIDs::postClipGain, 0 },
                                                             "Legacy Limiter Drive",
                                                             juce::NormalisableRange<float> (-3.0f, 9.0f, 0.1f),
                                                             0.0f,
                                                             legacy));

    // Stored and restored only; no stage reads it any more.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParamIDs::softCore, 0 },
                                                             "Legacy Core Lift",
                                                             juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f),
                                                             0.0f,
                                                             legacy));

    // The ceiling runs from -2 dB to 0 dB in 0.01 dB steps, with a default of -0.3 dB.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParamIDs::ceiling, 0 },
                                                             "Ceiling",
                                                             juce::NormalisableRange<float> (-2.0f, 0.0f, 0.01f),
                                                             -0.3f,
                                                             juce::AudioParameterFloatAttributes()));

    // Display names differ from the IDs, as with "Warmth" for `smile`; renaming the display is
    // harmless, but renaming an ID breaks saved states and attachments.
    layout.add (makePercentParameter (ParamIDs::smile, "Warmth", 0.0f));
    layout.add (makePercentParameter (ParamIDs::space, "Wide", 30.0f));
    layout.add (makePercentParameter (ParamIDs::compression, "Dense", 50.0f));
    layout.add (makePercentParameter (ParamIDs::punch, "Glue", 50.0f));

    // Item 0 must stay "True Peak" so that index 0 matches `CeilingMode::truePeak`.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParamIDs::ceilingMode, 0 },
                                                              "Ceiling Mode",
                                                              juce::StringArray { "True Peak", "Sample Peak" },
                                                              0,
                                                              juce::AudioParameterChoiceAttributes()));

    // Item order matches `OutputMode`: 0 is client, 1 is preMaster.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParamIDs::outputMode, 0 },
                                                              "Output",
                                                              juce::StringArray { "Client", "Pre-master" },
                                                              0,
                                                              juce::AudioParameterChoiceAttributes()));

    layout.add (makePercentParameter (ParamIDs::focus, "Focus", 50.0f));
    layout.add (makePercentParameter (ParamIDs::clarity, "Clarity", 50.0f));

    // Reordering the adds above renumbers the host's parameter indices.
    return layout;
}
