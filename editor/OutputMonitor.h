#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/MeterHub.h"

#include <vector>

class TaloqAudioProcessor;

// The right-hand panel: the master output. A title, three loudness columns (momentary,
// short-term, integrated) and three cards (LIMITER, TRUE PEAK, DYNAMICS). It has no timer of its
// own: it repaints below its title after every meter hub frame. A click anywhere asks the engine
// to reset its maxima, overs and integrated loudness; the tooltip depends on the zone under the
// mouse.
class OutputMonitor : public juce::Component, public MeterHub::Listener, public juce::SettableTooltipClient
{
public:
    OutputMonitor (TaloqAudioProcessor& processor, MeterHub& hub);
    ~OutputMonitor() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void metersUpdated() override;
    juce::String getTooltip() override;

    // The tooltip for a point of the panel: the text of the first zone of the last paint that
    // contains it, followed by the reset hint; the hint alone between the zones.
    juce::String tooltipAt (juce::Point<float> position) const;

    // A tooltip zone: an area of the panel and its text (a static string, not owned).
    struct TooltipZone
    {
        juce::Rectangle<float> area;
        const char* text;
    };

    const std::vector<TooltipZone>& getZones() const noexcept { return zones; }

private:
    void drawLimiter (juce::Graphics& g, juce::Rectangle<float> card);
    void drawTruePeak (juce::Graphics& g, juce::Rectangle<float> card);
    void drawDynamics (juce::Graphics& g, juce::Rectangle<float> card);

    void drawLoudnessColumn (juce::Graphics& g, juce::Rectangle<float> column, float value, const char* label,
                             juce::Colour colour);

    template <typename Body>
    void drawCard (juce::Graphics& g, juce::Rectangle<float> card, const char* title, juce::Colour accent,
                   juce::Colour statusColour, const char* status, const char* tooltip, Body&& body);

    void drawCardValue (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& valueText,
                        const char* unitText);
    void drawCardSubline (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text);
    void drawScaleLabel (juce::Graphics& g, const juce::String& text, float x, float y,
                         juce::Justification justification, juce::Colour colour);
    void drawSegmentGauge (juce::Graphics& g, juce::Rectangle<float> area, float fill, float marker,
                           juce::Colour colour, float redThreshold);

    TaloqAudioProcessor& processor;
    MeterHub& hub;
    std::vector<TooltipZone> zones;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputMonitor)
};
