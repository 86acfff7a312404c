#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/MeterHub.h"

#include <array>
#include <vector>

// The MONITORING page of the control panel: the gain-reduction history of the three LOUD stages
// over the last 180 display frames with a legend of their current values, and ten readouts of
// the bus stages, translation, loudness and delivery. It owns no timer: it repaints after every
// hub frame while it is showing. A click on the lower panel asks the engine to reset its maxima.
class MonitoringView : public juce::Component, public MeterHub::Listener, public juce::SettableTooltipClient
{
public:
    // A hover area with its tooltip, rebuilt by every paint in drawing order.
    struct TooltipZone
    {
        juce::Rectangle<float> area;
        const char* text = nullptr; // static text, not owned
        bool clickResets = false;   // a click there resets the maxima
    };

    // One readout row as it is drawn: a bar fraction below 0 means no bar.
    struct Readout
    {
        const char* label;
        juce::String value;
        juce::Colour colour;
        const char* tooltip;
        bool clickResets;
        float barFraction;
    };

    static constexpr float lowerPanelTop = 176.0f;
    static constexpr float lowerPanelBottom = 310.0f;

    // Registers the page with the hub; the destructor unregisters it.
    explicit MonitoringView (MeterHub& hub);
    ~MonitoringView() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void metersUpdated() override;
    juce::String getTooltip() override;

    // The tooltip at a point in page coordinates, from the zones of the last paint: the zone's
    // text, with the reset sentence appended where a click resets; empty outside every zone.
    juce::String tooltipAt (juce::Point<float> position) const;

    // Full scale of the history graph: 12 dB once any of the three histories went deeper than
    // -5.5 dB over the whole ring, else 6 dB.
    float historyScaleDb() const;

    // The ten readouts from the hub's current values: the left column top to bottom, then the right.
    std::array<Readout, 10> readouts() const;

    // One history series through the graph rectangle, oldest entry at the left edge, 0 dB at the
    // top edge and -scaleDb (or deeper) at the bottom edge.
    juce::Path buildHistoryPath (int series, juce::Rectangle<float> graph, float scaleDb) const;

    MeterHub& meterHub;

private:
    std::vector<TooltipZone> zones;

    void drawLegendItem (juce::Graphics& g, float x, float y, juce::Colour colour, const char* label, float value,
                         const char* tooltip);
    void drawHistoryArea (juce::Graphics& g, int series, juce::Colour colour, float alpha, juce::Rectangle<float> graph,
                          float scaleDb) const;
    void drawReadouts (juce::Graphics& g, juce::Rectangle<float> panel);
    void drawReadoutRow (juce::Graphics& g, float x, float y, float width, const Readout& row);
    static void drawPanelTitles (juce::Graphics& g, juce::Rectangle<float> panel, const char* title, const char* note,
                                 juce::Colour colour);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MonitoringView)
};
