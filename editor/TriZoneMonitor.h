#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/KeptPicture.h"

#include <array>
#include <utility>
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

    // Off: every paint draws the panel directly instead of over its kept picture (for comparing
    // the two).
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

    // What each band's readouts show: its meter (the level in the status colour, the zone over
    // it), its value and crest factor, and its status word (framed when PERFECT). A readout's draw
    // is handed these values and reads nothing else, so a tick draws it again whenever anything it
    // draws changes.
    struct BandMeter
    {
        juce::Rectangle<float> meter;
        float levelY, yHigh, yLow; // levelY -1: no fill
        juce::Colour colour;
    };

    struct BandValues
    {
        juce::Rectangle<float> valueRow, crestRow;
        bool active;
        float relativeLevelDb, crestDb, minCrestDb;
        juce::Colour colour;
    };

    struct BandStatus
    {
        juce::Rectangle<float> inner, statusRow;
        const char* text;
        juce::Colour colour;
        bool framed;
    };

    std::array<juce::Rectangle<float>, 3> bandColumns() const;
    static BandLayout bandLayout (juce::Rectangle<float> column);

    // The zone's limits on a band's meter: the y of its top and of its bottom.
    static std::pair<float, float> zoneOnMeter (juce::Rectangle<float> meter, const BandZone& zone);

    // What each readout shows now, and where. Returns the key of the kept marks: bit b set when
    // band b is PERFECT, whose glow lies beneath its meter.
    int updateReadouts();

    // The marks beneath every readout: the title and note, and each band's name, range, glow (as
    // the key has it), meter track and zone limit labels.
    void paintKeptMarks (juce::Graphics& g, int glowing) const;

    // The meter with the zone and its ticks over it, which stick out 4 px on either side.
    static juce::Rectangle<float> meterReach (juce::Rectangle<float> meter);

    static void drawMeter (juce::Graphics& g, BandMeter meter);
    static void drawValues (juce::Graphics& g, BandValues values);
    static void drawStatus (juce::Graphics& g, BandStatus status);

    TaloqAudioProcessor& processor;
    std::array<BandState, 3> bands {};
    KeptPicture picture;
    std::array<BandMeter, 3> meters {};
    std::array<BandValues, 3> values {};
    std::array<BandStatus, 3> statuses {};
    std::vector<KeptPicture::Readout> readouts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TriZoneMonitor)
};
