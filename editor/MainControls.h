#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/CachedBackground.h"
#include "editor/MonitoringView.h"
#include "editor/ViewSwitch.h"

#include <array>
#include <memory>

class MeterHub;
class TaloqAudioProcessor;

// One rotary control: the slider (named after its parameter ID, which also picks its colour),
// its title above, its value text below, and the attachment that binds it to the parameter.
struct Knob
{
    juce::Slider slider;
    juce::Label nameLabel;
    juce::Label valueLabel;
    juce::String paramId;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};

// The middle panel of the editor. Its CONTROLS page holds the eight knobs in the BUS and LOUD
// sections and the TRUE PEAK / SAMPLE PEAK switch; its MONITORING page shows MonitoringView in
// their place. The title, the CLIENT / PRE-MASTER, DELTA and MATCH LEVEL buttons, the status line,
// the page switch and the chain legend stay on both pages. Knobs and the two mode buttons reach
// the engine through parameter attachments; DELTA, MATCH LEVEL and the page go through the
// processor's flags and mailbox. A 50 ms timer mirrors the engine back into the panel.
class MainControls : public juce::Component, public juce::Timer
{
public:
    static constexpr int numKnobs = 8;

    // Knob indices, in member order.
    enum KnobIndex
    {
        glueKnob,
        denseKnob,
        focusKnob,
        clarityKnob,
        wideKnob,
        warmthKnob,
        loudKnob,
        ceilingKnob
    };

    MainControls (TaloqAudioProcessor& processor, MeterHub& meterHub);
    ~MainControls() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void moved() override;

    // The panel backdrop (gradients, washes, sheen, engraved rails, rim), drawn once into the
    // cached image over what the window paints beneath the panel.
    static void paintPanelBackground (juce::Graphics& g, juce::Rectangle<float> area);

    // The panel's parts, in construction order.
    TaloqAudioProcessor& processor;
    std::array<Knob, numKnobs> knobs;
    juce::TextButton clientButton;
    juce::TextButton truePeakButton;
    juce::TextButton deltaButton;
    juce::TextButton matchButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> outputModeAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> ceilingModeAttachment;
    juce::Label statusLabel;
    ViewSwitch viewSwitch;
    MonitoringView monitoringView;
    CachedBackground panelBackground;
    bool showingMonitoring = false; // the page shown: false = CONTROLS, true = MONITORING

private:
    void timerCallback() override;

    void setupKnob (Knob& knob, const char* parameterId, const char* title, double doubleClickValue, const char* tooltip);
    void setupButton (juce::TextButton& button, const char* caption, const char* tooltip, juce::Colour accent);
    void showPage (bool monitoring);
    juce::String formatDbValue (const char* parameterId, int decimals) const;
    juce::String statusText() const;
    void layoutKnob (juce::Rectangle<int> box, Knob& knob, int maxSide);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainControls)
};

// A loudness reading for the status line: one decimal, or "-Inf" at or below -69 LUFS (no value).
juce::String formatLufs (float lufs);
