#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/KeptPicture.h"

#include <array>
#include <vector>

class TaloqAudioProcessor;

// Display state of one input band, kept between the panel's timer ticks.
struct BandState
{
    bool active = false;           // the band had a usable reading at the last tick
    bool wasActive = false;        // `active` of the tick before
    float barLevelDb = -30.0f;     // meter value: band level minus mix loudness; rises at once, falls smoothly
    float relativeLevelDb = -30.0f; // 3 s mean minus mix loudness, smoothed; drives status and value text
    float crestDb = 0.0f;          // crest factor, smoothed
};

// A band's target: its usual level relative to the mix, and the smallest crest factor that does
// not count as crushed.
struct BandZone
{
    float lowDb;
    float highDb;
    float minCrestDb;
};

// The left-hand panel: the incoming mix judged band by band (below 120 Hz, 120 Hz to 4.8 kHz,
// above 4.8 kHz). Each band shows a meter of its level relative to the mix's short-term loudness
// with its target zone, a status word, its 3-second relative level and its crest factor. Every
// level is relative to the mix, so the reading does not follow the input gain. The panel polls
// the engine itself every 41 ms; it has no mouse handling and one tooltip for the whole panel.
class TriZoneMonitor : public juce::Component, public juce::Timer, public juce::SettableTooltipClient
{
public:
    explicit TriZoneMonitor (TaloqAudioProcessor& processor);
    ~TriZoneMonitor() override;

    void paint (juce::Graphics& g) override;

    // Off: every paint draws all the panel's marks at once instead of over its kept picture (for
    // comparing the two).
    void setKeepingPicture (bool shouldKeep) noexcept { picture.setEnabled (shouldKeep); }
    const KeptPicture& getKeptPicture() const noexcept { return picture; }

    // One tick: reads the engine's band values and the mix loudness, updates the three bands,
    // repaints the whole panel.
    void timerCallback() override;

    // One decimal; a value that rounds to zero never shows a minus sign.
    static juce::String formatZoneLimit (float value);

    // The status word of a band and its colour: IDLE, TOO QUIET, TOO LOUD, CRUSHED or PERFECT.
    struct Status
    {
        const char* text;
        juce::Colour colour;
        bool perfect; // in the zone and not crushed: the band gets its glow and framed status
    };

    static Status statusOf (const BandState& state, const BandZone& zone);

    static const std::array<BandZone, 3> zones; // LOW, MID, HIGH

    const std::array<BandState, 3>& getBands() const noexcept { return bands; }

private:
    // Where one band's parts go inside its column.
    struct BandLayout
    {
        juce::Rectangle<float> inner, nameRow, rangeRow, meter, valueRow, crestRow, statusRow;
    };

    // What a band shows: where its parts go, its status, and where its zone and level lie on its
    // meter.
    struct BandView
    {
        BandLayout layout;
        Status status;
        float yHigh, yLow, levelY;
    };

    std::array<juce::Rectangle<float>, 3> bandColumns() const;
    static BandLayout bandLayout (juce::Rectangle<float> column);
    BandView viewOf (size_t band) const;

    // The marks of the given kind: the whole panel with PanelMarks::all.
    void paintMarks (juce::Graphics& g, PanelMarks marks);
    void drawBand (juce::Graphics& g, size_t band, PanelMarks marks);

    // A band's every-frame marks, part by part: the meter with the zone over it (reaching as far as
    // meterReach), the value and crest factor, the status word and its frame.
    static juce::Rectangle<float> meterReach (const BandView& view);
    static void drawMeter (juce::Graphics& g, const BandView& view);
    void drawValues (juce::Graphics& g, size_t band, const BandView& view);
    static void drawStatus (juce::Graphics& g, const BandView& view);

    TaloqAudioProcessor& processor;
    std::array<BandState, 3> bands {};
    KeptPicture picture;
    std::vector<KeptPicture::Readout> readouts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TriZoneMonitor)
};
