/*
 * Constructs the processor with fixed stereo buses and a parameter tree built from the layout,
 * then seeds the published meters. It caches the raw parameter pointers that the audio thread
 * reads, and answers the host's fixed queries: name, tail, MIDI and programs.
 */
#include "engine/TaloqAudioProcessor.h"

TaloqAudioProcessor::TaloqAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier (parameterTreeType), createParameterLayout())
{
    // The three input bands start at the -70 dB floor that the other published levels use, with
    // crest at 0 dB.
    for (int band = 0; band < 3; ++band)
    {
        inputBandLevelDb[band].store (-70.0f);
        inputBandCrestDb[band].store (0.0f);
        inputBandMeanDb[band].store (-70.0f);
    }

    for (auto& reduction : stageReductionPeakDb)
        reduction.store (0.0f);

    // This must run after `parameters` exists. It lets the audio thread read values without
    // looking IDs up.
    cacheParameterPointers();
}

TaloqAudioProcessor::~TaloqAudioProcessor() = default;

void TaloqAudioProcessor::cacheParameterPointers()
{
    // Slot i must name the member for `ParamIDs::all[i]`.
    std::atomic<float>** const pointers[ParamIDs::count] = {
        &loudnessParam, &postClipGainParam, &softCoreParam,   &ceilingParam,     &smileParam, &spaceParam,
        &compressionParam, &punchParam,    &ceilingModeParam, &outputModeParam, &focusParam, &clarityParam
    };

    for (int i = 0; i < ParamIDs::count; ++i)
        *pointers[i] = parameters.getRawParameterValue (ParamIDs::all[i]);
}

const juce::String TaloqAudioProcessor::getName() const { return "Taloq Brenza"; }

// The host is told that output continues for 2 s after the input stops.
double TaloqAudioProcessor::getTailLengthSeconds() const { return 2.0; }
bool TaloqAudioProcessor::acceptsMidi() const { return false; }
bool TaloqAudioProcessor::producesMidi() const { return false; }

// createEditor is defined with the editor (editor/TaloqEditor.cpp), so that nothing here depends on it.

bool TaloqAudioProcessor::hasEditor() const { return true; }

// There is a single program; the program calls do nothing.
int TaloqAudioProcessor::getNumPrograms() { return 1; }
int TaloqAudioProcessor::getCurrentProgram() { return 0; }
void TaloqAudioProcessor::setCurrentProgram (int) {}
const juce::String TaloqAudioProcessor::getProgramName (int) { return {}; }
void TaloqAudioProcessor::changeProgramName (int, const juce::String&) {}

// Only stereo in and stereo out are accepted.
bool TaloqAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TaloqAudioProcessor();
}
