#include "engine/SavedState.h"
#include "engine/TaloqAudioProcessor.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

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

// A value that is not a finite number (a damaged or hand-edited state) counts as absent, so that
// no load can put NaN into a parameter: the parameter then takes its layout default.
void dropNonFiniteValues (juce::ValueTree& tree)
{
    for (auto child : tree)
        if (child.hasProperty (valueAttribute) && ! std::isfinite (static_cast<float> (child[valueAttribute])))
            child.removeProperty (valueAttribute, nullptr);
}

// Strict UTF-8 check. The framework's XML reader trusts the encoding and can step past the end
// of text that stops inside a multi-byte sequence; such text is no well-formed document anyway.
bool isWellFormedUtf8 (const unsigned char* text, size_t length)
{
    size_t i = 0;

    while (i < length)
    {
        const unsigned char lead = text[i];
        size_t extra = 0;
        std::uint32_t minimum = 0;

        if (lead < 0x80)        { ++i; continue; }
        else if (lead >= 0xc2 && lead <= 0xdf) { extra = 1; minimum = 0x80; }
        else if (lead >= 0xe0 && lead <= 0xef) { extra = 2; minimum = 0x800; }
        else if (lead >= 0xf0 && lead <= 0xf4) { extra = 3; minimum = 0x10000; }
        else
            return false;

        if (length - i <= extra)
            return false;

        std::uint32_t codePoint = lead & (0x3fu >> extra);

        for (size_t k = 1; k <= extra; ++k)
        {
            const unsigned char next = text[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += extra + 1;
    }

    return true;
}

// Reads the framework's binary XML block: magic, little-endian text length, UTF-8 text. A length
// beyond the data present is tolerated (the text that is there is parsed).
std::unique_ptr<juce::XmlElement> readXmlBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356)
        return {};

    const auto length = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (length <= 0)
        return {};

    const auto textLength = static_cast<size_t> (juce::jmin (sizeInBytes - 8, static_cast<int> (length)));

    if (! isWellFormedUtf8 (bytes + 8, textLength))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8),
                                                   static_cast<int> (textLength)));
}

// The saved match trim as a float. One that is not a finite number counts as absent, as a damaged
// parameter value does: a NaN would reach the match gain and silence the output. A finite value
// of any size is handed over (the audio thread limits it); beyond the float range it is held at
// the largest float rather than overflowing to infinity.
float trimOrZero (const juce::var& attribute)
{
    const auto trim = static_cast<double> (attribute);

    if (! std::isfinite (trim))
        return 0.0f;

    constexpr double largest = std::numeric_limits<float>::max();
    return static_cast<float> (juce::jlimit (-largest, largest, trim));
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
    auto xml = readXmlBlock (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    if (! tree.isValid())
        return;

    dropNonFiniteValues (tree);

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

    // A parameter the document does not mention keeps its current value. The framework, when it
    // re-attaches the new tree, would give such a parameter a fresh child and reset it to its
    // default, so it gets a child holding its current value here.
    for (auto* id : ParamIDs::all)
        if (auto* current = parameters.getRawParameterValue (id))
            ensureParamChild (tree, id, current->load());

    parameters.replaceState (tree);

    const auto& current = parameters.state;
    const float trim = trimOrZero (current.getProperty (matchTrimAttribute, 0.0));
    const bool active = current.getProperty (matchActiveAttribute, false);

    restoredMatchTrimDb.exchange (trim);
    restoredMatchActive.exchange (active);
    matchCommand.exchange (static_cast<int> (MatchCommand::restoreStored));
}
