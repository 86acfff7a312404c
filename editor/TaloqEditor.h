#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/CachedBackground.h"
#include "editor/MainControls.h"
#include "editor/MeterHub.h"
#include "editor/OutputMonitor.h"
#include "editor/TaloqLookAndFeel.h"
#include "editor/TriZoneMonitor.h"

class TaloqAudioProcessor;

// The plug-in window: a fixed 1000 x 500 editor holding the input-health panel on the left, the
// control panel in the middle and the master output panel on the right, over a decorative
// backdrop rendered once. Its 33 ms timer refreshes the meter hub once per display frame; the
// panels repaint what changed.
class TaloqEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit TaloqEditor (TaloqAudioProcessor& processor);
    ~TaloqEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Paints the window's backdrop into `area`, with the shadow of the middle panel under
    // `panelBounds`.
    static void renderBackdrop (juce::Graphics& g, juce::Rectangle<float> area, juce::Rectangle<float> panelBounds);

private:
    void timerCallback() override;

    TaloqLookAndFeel lookAndFeel;
    MeterHub meterHub;
    TriZoneMonitor triZone;
    MainControls mainControls;
    OutputMonitor outputMonitor;
    juce::TooltipWindow tooltipWindow;
    CachedBackground backdrop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TaloqEditor)
};
