#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/KeptPicture.h"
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

    // Off: every paint draws all the panel's marks at once instead of over its kept picture (for
    // comparing the two).
    void setKeepingPicture (bool shouldKeep) noexcept { picture.setEnabled (shouldKeep); }
    const KeptPicture& getKeptPicture() const noexcept { return picture; }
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
    // The marks of the given kind: the whole panel with PanelMarks::all.
    void paintMarks (juce::Graphics& g, PanelMarks marks);
    juce::Rectangle<float> loudnessArea() const;

    // What each readout shows, and where: a frame draws a readout again only when it changed.
    void updateReadouts();

    // The area a card's body draws in.
    static juce::Rectangle<float> cardInner (juce::Rectangle<float> card);

    // The 70 x 10 box of a scale label at (x, y): beginning at x, ending at x or centred on it.
    static juce::Rectangle<float> scaleLabelBox (float x, float y, juce::Justification justification);

    void drawLimiter (juce::Graphics& g, juce::Rectangle<float> card, PanelMarks marks);
    void drawTruePeak (juce::Graphics& g, juce::Rectangle<float> card, PanelMarks marks);
    void drawDynamics (juce::Graphics& g, juce::Rectangle<float> card, PanelMarks marks);

    juce::Rectangle<float> loudnessColumn (int column) const;
    void drawLoudnessColumn (juce::Graphics& g, int column, PanelMarks marks);

    template <typename Body>
    void drawCard (juce::Graphics& g, juce::Rectangle<float> card, const char* title, juce::Colour accent,
                   juce::Colour statusColour, const char* status, PanelMarks marks, Body&& body);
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
    KeptPicture picture;
    std::vector<KeptPicture::Readout> readouts;

    // LIMITER, TRUE PEAK and DYNAMICS, in panel coordinates: the cards keep their places whatever
    // the panel's size.
    static inline const juce::Rectangle<float> cards[3] = { { 20.0f, 222.0f, 240.0f, 80.0f },
                                                            { 20.0f, 310.0f, 240.0f, 80.0f },
                                                            { 20.0f, 398.0f, 240.0f, 80.0f } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputMonitor)
};
