/*
 * Polls the processor's atomics every 41 ms, smooths them into one BandState per band and repaints
 * the whole panel. paint first rebuilds three readouts per band (meter, values, status) from that
 * state, together with a bit mask of PERFECT bands. It hands these to KeptPicture::paint with a
 * callback that draws the unchanging marks beneath: the title, the band names and ranges, the
 * glows, the meter tracks and the zone labels. updateReadouts and paintKeptMarks both take their
 * geometry from bandColumns and bandLayout, so readouts and marks line up at any size.
 */
#include "editor/TriZoneMonitor.h"

#include "editor/DrawingHelpers.h"
#include "editor/Fonts.h"
#include "editor/Palette.h"
#include "engine/TaloqAudioProcessor.h"

#include <cmath>

namespace
{
const juce::Colour titleColour { 0xfff0f0f5 };
const juce::Colour blue { 0xff77bbff };
const juce::Colour red { 0xffff7788 };
const juce::Colour amber { 0xffffaa33 };
const juce::Colour& perfectColour = paletteAccent; // a PERFECT band's status, glow and frame

const char* const bandNames[] = { "LOW", "MID", "HIGH" };
const char* const bandRanges[] = { "<120 Hz", "120-4.8k", ">4.8 kHz" };

constexpr float mixPresentLufs = -60.0f; // the mix counts as a reference above this
constexpr float bandPresentDb = -69.0f;  // a band level and its mean count above this

// Per tick, not per second.
constexpr float barFall = 0.12f;
constexpr float levelFollow = 0.15f;
constexpr float crestFollow = 0.1f;

// The engine publishes levels floored at -70 dB from a sanitised input (at most +36 dBFS), so no
// real reading comes near +100 dB. A value that is not a number, or infinite, is no reading; a
// finite one beyond that range can only come from a broken block and is capped, so that every
// difference, smoothing step and text of the panel stays finite.
constexpr float levelFloorDb = -70.0f;
// Also the upper limit for the crest factor in timerCallback.
constexpr float highestDb = 100.0f;

float levelReading (float value)
{
    // NaN or infinity gives -70; 150 gives 100; -90 gives -70.
    return std::isfinite (value) ? juce::jlimit (levelFloorDb, highestDb, value) : levelFloorDb;
}

// The meter's scale: -30 dB at the bottom to +6 dB at the top.
float meterY (float valueDb, float bottom, float height)
{
    // -30 dB lands on the bottom, +6 dB on the top, and -12 dB halfway, since (−12 + 30) / 36 =
    // 0.5.
    return bottom - height * juce::jlimit (0.0f, 1.0f, (valueDb + 30.0f) / 36.0f);
}
} // namespace

// Each row holds {lowDb, highDb, minCrestDb}. MID, for example, is PERFECT when its smoothed
// relative level lies within -7.5 to -1.5 dB and its crest factor is at least 5 dB.
const std::array<BandZone, 3> TriZoneMonitor::zones { {
    { -11.5f, -5.5f, 1.0f }, // LOW
    { -7.5f, -1.5f, 5.0f },  // MID
    { -22.0f, -14.0f, 4.0f }, // HIGH
} };

TriZoneMonitor::TriZoneMonitor (TaloqAudioProcessor& p) : processor (p)
{
    // Every paint covers the whole panel, the window's backdrop included.
    setOpaque (true);
    setTooltip ("Input Health: each band's level relative to the loudness of the mix (3 s), so the reading does not "
                "depend on your fader. Green zone: the band's usual share in commercial releases. CF: crest factor; "
                "CRUSHED when the band has lost its peaks.");
    // About 24 ticks per second; the smoothing constants are per tick, so their speed follows this
    // interval.
    startTimer (41);
}

TriZoneMonitor::~TriZoneMonitor()
{
    stopTimer();
}

juce::String TriZoneMonitor::formatZoneLimit (float value)
{
    // -0.04 formats as "-0.0" and shows as "0.0".
    return numberText ((double) value, 1).replace ("-0.0", "0.0");
}

TriZoneMonitor::Status TriZoneMonitor::statusOf (const BandState& state, const BandZone& zone)
{
    // The checks run in order, so a band both too loud and crushed reads TOO LOUD. The level test
    // uses the smoothed 3 s relative level, not the bar.
    if (! state.active)
        return { "IDLE", paletteTextDim.withAlpha ((juce::uint8) 51), false };

    if (state.relativeLevelDb < zone.lowDb)
        return { "TOO QUIET", blue, false };

    if (state.relativeLevelDb > zone.highDb)
        return { "TOO LOUD", red, false };

    if (state.crestDb < zone.minCrestDb)
        return { "CRUSHED", amber, false };

    return { "PERFECT", perfectColour, true };
}

void TriZoneMonitor::timerCallback()
{
    // A missing or non-finite mix reading becomes -70, which is below -60, so every band goes idle
    // that tick.
    const float mix = levelReading (processor.inputShortTermLufs.load());

    for (size_t b = 0; b < bands.size(); ++b)
    {
        const float level = levelReading (processor.inputBandLevelDb[b].load());
        const float mean = levelReading (processor.inputBandMeanDb[b].load());
        const float crestRead = processor.inputBandCrestDb[b].load();
        auto& band = bands[b];

        // The crest is not passed through levelReading, so it is checked for being finite here. A
        // band that fails any test keeps its bar, level and crest unchanged; only `active` drops.
        if (mix > mixPresentLufs && level > bandPresentDb && mean > bandPresentDb && std::isfinite (crestRead))
        {
            band.active = true;

            const float x = level - mix;

            // The bar takes a higher reading at once, and any reading on the band's first active
            // tick; otherwise it glides 12 % of the gap per tick.
            if (! band.wasActive || x > band.barLevelDb)
                band.barLevelDb = x;
            else
                band.barLevelDb += barFall * (x - band.barLevelDb);

            const float r = mean - mix;
            // The first active tick takes the mean outright. After that it moves 15 % of the gap
            // per tick, e.g. from -10 towards -4 it becomes -9.1.
            band.relativeLevelDb = band.wasActive ? band.relativeLevelDb + levelFollow * (r - band.relativeLevelDb) : r;

            // The crest factor glides even at the first active tick.
            const float crest = juce::jlimit (0.0f, highestDb, crestRead);
            // The crest factor starts from the value it last held (0 at first), so a steady 10 dB
            // crest shows 1.0 dB after one tick.
            band.crestDb += crestFollow * (crest - band.crestDb);
        }
        else
        {
            band.active = false;
        }
    }

    // Updated only after every band is done, so within the loop above wasActive still holds the
    // previous tick's state.
    for (auto& band : bands)
        band.wasActive = band.active;

    repaint();
}

void TriZoneMonitor::paint (juce::Graphics& g)
{
    // Must run before picture.paint, since it refills the readouts and the meter, value and status
    // arrays that the readouts are built from.
    const int glowing = updateReadouts();
    picture.paint (g, *this, glowing, readouts, [this] (juce::Graphics& pg, int key) { paintKeptMarks (pg, key); });
}

int TriZoneMonitor::updateReadouts()
{
    using Readout = KeptPicture::Readout;
    readouts.clear();
    int glowing = 0;
    const auto columns = bandColumns();

    for (size_t b = 0; b < bands.size(); ++b)
    {
        const auto& band = bands[b];
        const auto layout = bandLayout (columns[b]);
        const auto status = statusOf (band, zones[b]);
        const auto [yHigh, yLow] = zoneOnMeter (layout.meter, zones[b]);
        const float levelY = band.active ? meterY (band.barLevelDb, layout.meter.getBottom(), layout.meter.getHeight()) : -1.0f;

        meters[b] = { layout.meter, levelY, yHigh, yLow, status.colour };
        values[b] = { layout.valueRow, layout.crestRow, band.active, band.relativeLevelDb, band.crestDb, zones[b].minCrestDb, status.colour };
        statuses[b] = { layout.inner, layout.statusRow, status.text, status.colour, status.perfect };
        // Bit b stands for band b; with LOW and HIGH both PERFECT the key is 0b101 = 5.
        glowing |= status.perfect ? 1 << b : 0;

        readouts.push_back (Readout::of (meterReach (layout.meter), meters[b], drawMeter));
        readouts.push_back (Readout::of (layout.valueRow.getUnion (layout.crestRow), values[b], drawValues));
        readouts.push_back (Readout::of (layout.statusRow, statuses[b], drawStatus));
    }

    return glowing;
}

std::array<juce::Rectangle<float>, 3> TriZoneMonitor::bandColumns() const
{
    const float width = (float) getWidth(), height = (float) getHeight();
    // The title takes at most 50 px. Columns start 5 px below it with 15 px side margins and 5 px
    // at the bottom; a width of 330 gives three 100 px columns.
    const float titleHeight = juce::jmin (height, 50.0f);

    juce::Rectangle<float> columns (15.0f, titleHeight + 5.0f, juce::jmax (width - 30.0f, 0.0f),
                                    juce::jmax (height - titleHeight - 10.0f, 0.0f));
    const float third = columns.getWidth() / 3.0f;

    // Braced initialisers are evaluated left to right, so the columns come out as LOW, MID, HIGH.
    return { columns.removeFromLeft (third), columns.removeFromLeft (third), columns.removeFromLeft (third) };
}

TriZoneMonitor::BandLayout TriZoneMonitor::bandLayout (juce::Rectangle<float> column)
{
    BandLayout layout;
    // In a 100 × 300 column, inner is 88 px wide. The meter gets 300 − 18 − 14 − 22 − 16 − 18 − 4
    // − 4 = 204 px of height and starts 34 px into inner.
    auto inner = column.reduced (6.0f, 0.0f);
    layout.inner = inner;
    layout.nameRow = inner.removeFromTop (18.0f);
    layout.rangeRow = inner.removeFromTop (14.0f);
    layout.statusRow = inner.removeFromBottom (22.0f);
    layout.crestRow = inner.removeFromBottom (16.0f);
    layout.valueRow = inner.removeFromBottom (18.0f);
    inner.removeFromBottom (4.0f);
    inner.removeFromTop (4.0f);

    // 20 px wide, centred across the band.
    layout.meter = { layout.inner.getX() + (layout.inner.getWidth() - 20.0f) / 2.0f, inner.getY(), 20.0f, inner.getHeight() };
    return layout;
}

std::pair<float, float> TriZoneMonitor::zoneOnMeter (juce::Rectangle<float> meter, const BandZone& zone)
{
    // A higher dB sits higher on screen, so the first value (the top of the zone) is the smaller
    // y.
    return { meterY (zone.highDb, meter.getBottom(), meter.getHeight()), meterY (zone.lowDb, meter.getBottom(), meter.getHeight()) };
}

void TriZoneMonitor::paintKeptMarks (juce::Graphics& g, int glowing) const
{
    const float width = (float) getWidth(), height = (float) getHeight();
    // The same 50 px cap as bandColumns, so the title stays above the columns.
    const float titleHeight = juce::jmin (height, 50.0f);
    const juce::Rectangle<float> titleArea (20.0f, 0.0f, juce::jmax (width - 40.0f, 0.0f), juce::jmax (titleHeight, 0.0f));

    g.setColour (titleColour);
    g.setFont (makeTitleFont());
    g.drawText ("INPUT HEALTH", titleArea, juce::Justification::centredLeft, true);

    g.setColour (paletteTextDim);
    g.setFont (withFontHeight (makeLightFont(), 10.0f));
    g.drawText ("BAND vs MIX", titleArea, juce::Justification::centredRight, true);

    const auto columns = bandColumns();

    for (size_t b = 0; b < columns.size(); ++b)
    {
        const auto layout = bandLayout (columns[b]);
        const auto [yHigh, yLow] = zoneOnMeter (layout.meter, zones[b]);
        const float meterX = layout.meter.getX();

        g.setColour (titleColour);
        g.setFont (withFontHeight (makeTitleFont(), 13.0f));
        g.drawText (bandNames[b], layout.nameRow, juce::Justification::centred, false);

        g.setColour (paletteTextDim);
        g.setFont (withFontHeight (makeLightFont(), 10.0f));
        g.drawText (bandRanges[b], layout.rangeRow, juce::Justification::centred, false);

        if ((glowing & (1 << b)) != 0)
            drawSoftGlow (g, { meterX + 10.0f, (yLow + yHigh) / 2.0f }, 46.0f, perfectColour, 0.06f);

        drawMeterTrack (g, layout.meter);

        // Beside the meter, clear of its fill and ticks.
        g.setColour (paletteAccent.withAlpha ((juce::uint8) 140));
        g.setFont (makeMonoFont (8.0f, juce::Font::bold));
        // Whole-pixel x, and y moved up 5 px, centre each 10 px label on its tick. The label
        // starts 26 px from the meter's left edge, 2 px past the ticks' right end.
        const float labelX = (float) (int) (meterX + 26.0f);
        g.drawText (formatZoneLimit (zones[b].highDb), juce::Rectangle<float> (labelX, (float) ((int) yHigh - 5), 28.0f, 10.0f),
                    juce::Justification::centredLeft, false);
        g.drawText (formatZoneLimit (zones[b].lowDb), juce::Rectangle<float> (labelX, (float) ((int) yLow - 5), 28.0f, 10.0f),
                    juce::Justification::centredLeft, false);
    }
}

juce::Rectangle<float> TriZoneMonitor::meterReach (juce::Rectangle<float> meter)
{
    // From 4 px left of the meter to 4 px right of it, covering the 28 px ticks drawn in
    // drawMeter.
    return meter.withX (meter.getX() - 4.0f).withWidth (28.0f);
}

void TriZoneMonitor::drawMeter (juce::Graphics& g, BandMeter meter)
{
    const float meterX = meter.meter.getX();
    drawMeterLevel (g, meter.meter, meter.levelY, meter.colour);

    g.setColour (paletteAccent.withAlpha ((juce::uint8) 26));
    // The zone fill sits 1 px in from each side of the 20 px meter. yLow is below yHigh on screen,
    // so the height is positive.
    g.fillRect (meterX + 1.0f, meter.yHigh, 18.0f, meter.yLow - meter.yHigh);

    g.setColour (paletteAccent.withAlpha ((juce::uint8) 115));
    // Rounded to a whole pixel row so that each 1 px tick falls on a single row.
    g.fillRect (meterX - 4.0f, std::round (meter.yHigh), 28.0f, 1.0f);
    g.fillRect (meterX - 4.0f, std::round (meter.yLow), 28.0f, 1.0f);
}

void TriZoneMonitor::drawValues (juce::Graphics& g, BandValues values)
{
    g.setFont (makeValueFont());

    if (! values.active)
    {
        g.setColour (paletteTextDim.withAlpha ((juce::uint8) 76));
        g.drawText ("-", values.valueRow, juce::Justification::centred, false);
        return;
    }

    g.setColour (values.colour.brighter (0.3f));
    g.drawText (formatZoneLimit (values.relativeLevelDb) + " dB", values.valueRow, juce::Justification::centred, false);

    g.setFont (withFontHeight (makeLightFont(), 9.0f));
    // The same crest threshold as CRUSHED, so a band that is too loud and crushed shows an amber
    // CF line under a TOO LOUD status.
    g.setColour (values.crestDb >= values.minCrestDb ? paletteAccent.withAlpha ((juce::uint8) 178) : amber.withAlpha (0.7f));
    g.drawText ("CF " + numberText ((double) values.crestDb, 1) + " dB", values.crestRow, juce::Justification::centred, false);
}

void TriZoneMonitor::drawStatus (juce::Graphics& g, BandStatus status)
{
    const auto& inner = status.inner;
    const auto& statusRow = status.statusRow;

    // Only a PERFECT band gets a frame, inset 4 px across and 2 px down, with sizes held at zero
    // or more.
    if (status.framed)
    {
        const juce::Rectangle<float> frame (inner.getX() + 4.0f, statusRow.getY() + 2.0f,
                                            juce::jmax (inner.getWidth() - 8.0f, 0.0f),
                                            juce::jmax (statusRow.getHeight() - 4.0f, 0.0f));
        drawPanelBody (g, frame, 9.0f, status.colour, 0.16f, juce::Colours::transparentBlack);
        drawPanelOutline (g, frame, 9.0f, juce::Colours::transparentBlack);
    }

    g.setColour (status.colour);
    g.setFont (withFontStyle (withFontHeight (makeLightFont(), 11.0f), juce::Font::bold));
    g.drawText (status.text, statusRow, juce::Justification::centred, false);
}
