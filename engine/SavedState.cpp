#include "engine/SavedState.h"
#include "engine/TaloqAudioProcessor.h"

namespace
{
const juce::Identifier versionAttribute ("taloqMirelStateVersion");
const juce::Identifier matchTrimAttribute ("matchTrimDb");
const juce::Identifier matchActiveAttribute ("matchActive");
const juce::Identifier idAttribute ("id");
const juce::Identifier valueAttribute ("value");
const juce::Identifier paramType ("PARAM");

juce::ValueTree findParamChild (const juce::ValueTree& tree, const juce::String& parameterId)
{
    return tree.getChildWithProperty (idAttribute, parameterId);
}

float paramValueOrZero (const juce::ValueTree& tree, const juce::String& parameterId)
{
    auto child = findParamChild (tree, parameterId);
    return child.isValid() ? static_cast<float> (child.getProperty (valueAttribute, 0.0f)) : 0.0f;
}
} // namespace

void ensureParamChild (juce::ValueTree& tree, const juce::String& parameterId, float defaultValue)
{
    if (findParamChild (tree, parameterId).isValid())
        return;

    juce::ValueTree child (paramType);
    child.setProperty (idAttribute, parameterId, nullptr);
    child.setProperty (valueAttribute, static_cast<double> (defaultValue), nullptr);
    tree.appendChild (child, nullptr);
}

void TaloqAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();

    state.setProperty (versionAttribute, currentStateVersion, nullptr);
    state.setProperty (matchTrimAttribute, static_cast<double> (matchTrimDb.load()), nullptr);
    state.setProperty (matchActiveAttribute, matchActive.load(), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TaloqAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr)
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    if (! tree.isValid())
        return;

    const int version = tree.getProperty (versionAttribute, 1);

    // Parameters that older states may lack load with these values, not the layout defaults:
    // a state from before WIDE, DENSE or FOCUS existed must sound as it did when it was saved.
    ensureParamChild (tree, ParamIDs::smile, 0.0f);
    ensureParamChild (tree, ParamIDs::space, 0.0f);
    ensureParamChild (tree, ParamIDs::compression, 0.0f);
    ensureParamChild (tree, ParamIDs::punch, 50.0f);
    ensureParamChild (tree, ParamIDs::ceilingMode, 0.0f);
    ensureParamChild (tree, ParamIDs::outputMode, 0.0f);
    ensureParamChild (tree, ParamIDs::focus, 0.0f);
    ensureParamChild (tree, ParamIDs::clarity, 50.0f);

    // WARMTH settings saved before version 7 do not carry over: it loads at 0.
    if (version < 7)
        findParamChild (tree, ParamIDs::smile).setProperty (valueAttribute, 0.0, nullptr);

    // Before version 5 the limiter drive was set apart from the loudness drive; both now add
    // up to one drive, so the old pair is folded into `loudness`.
    if (version < 5)
    {
        const float loudness = paramValueOrZero (tree, ParamIDs::loudness);
        const float postClip = paramValueOrZero (tree, ParamIDs::postClipGain);

        ensureParamChild (tree, ParamIDs::loudness, 0.0f);
        ensureParamChild (tree, ParamIDs::postClipGain, 0.0f);

        const float folded = juce::jlimit (-6.0f, 24.0f, loudness + postClip);
        findParamChild (tree, ParamIDs::loudness).setProperty (valueAttribute, folded, nullptr);
        findParamChild (tree, ParamIDs::postClipGain).setProperty (valueAttribute, 0.0f, nullptr);
    }

    parameters.replaceState (tree);

    const auto& current = parameters.state;
    const float trim = static_cast<float> (static_cast<double> (current.getProperty (matchTrimAttribute, 0.0)));
    const bool active = current.getProperty (matchActiveAttribute, false);

    restoredMatchTrimDb.exchange (trim);
    restoredMatchActive.exchange (active);
    matchCommand.exchange (static_cast<int> (MatchCommand::restoreStored));
}
