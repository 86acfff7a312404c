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

    // Off: every paint draws the panel directly instead of over its kept picture (for comparing
    // the two).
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
    // What each readout shows: a loudness column, and each of the three cards (everything on it
    // over its body). A readout's draw is handed these values and reads nothing else, so a frame
    // draws it again whenever anything it draws changes.
    struct LoudnessColumn
    {
        juce::Rectangle<float> column;
        float lufs;
        juce::Colour colour;
    };

    struct LimiterCard
    {
        juce::Rectangle<float> card;
        float reductionDb, peakDb;
    };

    struct TruePeakCard
    {
        juce::Rectangle<float> card;
        float maxDb;
        int overs;
        float ceilingDb;
        bool samplePeakMode;
    };

    struct DynamicsCard
    {
        juce::Rectangle<float> card;
        float plrDb, shortTermMaxLufs, integratedLufs, truePeakMaxDb;
    };

    // What each readout shows now, read from the hub, and where.
    void updateReadouts();

    // The marks beneath every readout: the title, the loudness columns' labels and bar tracks,
    // the cards' bodies and the scale labels that never move.
    void paintKeptMarks (juce::Graphics& g) const;

    juce::Rectangle<float> loudnessArea() const;
    juce::Rectangle<float> loudnessColumn (int column) const;

    // The area a card's body draws in.
    static juce::Rectangle<float> cardInner (juce::Rectangle<float> card);

    // A card with the scale labels below it, which may be centred on its inner edges.
    static juce::Rectangle<float> cardWithLabels (juce::Rectangle<float> card);

    // The 70 x 10 box of a scale label at (x, y): beginning at x, ending at x or centred on it.
    static juce::Rectangle<float> scaleLabelBox (float x, float y, juce::Justification justification);

    static void drawLoudnessColumn (juce::Graphics& g, LoudnessColumn column);
    static void drawLimiter (juce::Graphics& g, LimiterCard limiter);
    static void drawTruePeak (juce::Graphics& g, TruePeakCard truePeak);
    static void drawDynamics (juce::Graphics& g, DynamicsCard dynamics);

    // Everything on a card over its body: the body's marks (drawn by `body` in the card's inner
    // area), the outline, the accent strip, the title and the status.
    template <typename Body>
    static void drawCard (juce::Graphics& g, juce::Rectangle<float> card, const char* title, juce::Colour accent,
                          juce::Colour statusColour, const char* status, Body&& body);
    static void drawCardValue (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& valueText,
                               const char* unitText);
    static void drawCardSubline (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text);
    static void drawScaleLabel (juce::Graphics& g, const juce::String& text, float x, float y,
                                juce::Justification justification, juce::Colour colour);
    static void drawSegmentGauge (juce::Graphics& g, juce::Rectangle<float> area, float fill, float marker,
                                  juce::Colour colour, float redThreshold);

    TaloqAudioProcessor& processor;
    MeterHub& hub;
    std::vector<TooltipZone> zones;
    KeptPicture picture;
    LoudnessColumn columns[3] {};
    LimiterCard limiter {};
    TruePeakCard truePeak {};
    DynamicsCard dynamics {};
    std::vector<KeptPicture::Readout> readouts;

    // LIMITER, TRUE PEAK and DYNAMICS, in panel coordinates: the cards keep their places whatever
    // the panel's size.
    static inline const juce::Rectangle<float> cards[3] = { { 20.0f, 222.0f, 240.0f, 80.0f },
                                                            { 20.0f, 310.0f, 240.0f, 80.0f },
                                                            { 20.0f, 398.0f, 240.0f, 80.0f } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputMonitor)
};
