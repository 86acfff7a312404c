#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The twelve host parameters. Their IDs are shared by the engine, the saved state and the
// editor's attachments; their order below is the host's parameter index order.
namespace ParamIDs
{
inline constexpr const char* loudness = "loudness";
inline constexpr const char* postClipGain = "postClipGain";
inline constexpr const char* softCore = "softCore";
inline constexpr const char* ceiling = "ceiling";
inline constexpr const char* smile = "smile";
inline constexpr const char* space = "space";
inline constexpr const char* compression = "compression";
inline constexpr const char* punch = "punch";
inline constexpr const char* ceilingMode = "ceilingMode";
inline constexpr const char* outputMode = "outputMode";
inline constexpr const char* focus = "focus";
inline constexpr const char* clarity = "clarity";

inline constexpr int count = 12;
inline constexpr const char* all[count] = { loudness, postClipGain, softCore, ceiling, smile, space,
                                            compression, punch, ceilingMode, outputMode, focus, clarity };
} // namespace ParamIDs

// Type of the parameter tree, also the root element of the saved state.
inline constexpr const char* parameterTreeType = "TALOQ_MIREL_PARAMS";

// Choice indices of `outputMode`: the full chain, or LOUD and the limiter faded out.
enum class OutputMode : int
{
    client = 0,
    preMaster = 1
};

// Choice indices of `ceilingMode`.
enum class CeilingMode : int
{
    truePeak = 0,
    samplePeak = 1
};

// A 0..100 % knob with a 0.1 step and linear skew.
std::unique_ptr<juce::AudioParameterFloat> makePercentParameter (const juce::String& id,
                                                                 const juce::String& name,
                                                                 float defaultPercent);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
