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
constexpr float highestDb = 100.0f;

float levelReading (float value)
{
    return std::isfinite (value) ? juce::jlimit (levelFloorDb, highestDb, value) : levelFloorDb;
}

// The meter's scale: -30 dB at the bottom to +6 dB at the top.
float meterY (float valueDb, float bottom, float height)
{
    return bottom - height * juce::jlimit (0.0f, 1.0f, (valueDb + 30.0f) / 36.0f);
}
} // namespace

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
    startTimer (41);
}

TriZoneMonitor::~TriZoneMonitor()
{
    stopTimer();
}

juce::String TriZoneMonitor::formatZoneLimit (float value)
{
    return numberText ((double) value, 1).replace ("-0.0", "0.0");
}

TriZoneMonitor::Status TriZoneMonitor::statusOf (const BandState& state, const BandZone& zone)
{
    if (! state.active)
        return { "IDLE", paletteTextDim.withAlpha ((juce::uint8) 51), false };

    if (state.relativeLevelDb < zone.lowDb)
        return { "TOO QUIET", blue, false };

    if (state.relativeLevelDb > zone.highDb)
        return { "TOO LOUD", red, false };

    if (state.crestDb < zone.minCrestDb)
        return { "CRUSHED", amber, false };

    return { "PERFECT", paletteAccent, true };
}

void TriZoneMonitor::timerCallback()
{
    const float mix = levelReading (processor.inputShortTermLufs.load());

    for (size_t b = 0; b < bands.size(); ++b)
    {
        const float level = levelReading (processor.inputBandLevelDb[b].load());
        const float mean = levelReading (processor.inputBandMeanDb[b].load());
        const float crestRead = processor.inputBandCrestDb[b].load();
        auto& band = bands[b];

        if (mix > mixPresentLufs && level > bandPresentDb && mean > bandPresentDb && std::isfinite (crestRead))
        {
            band.active = true;

            const float x = level - mix;

            if (! band.wasActive || x > band.barLevelDb)
                band.barLevelDb = x;
            else
                band.barLevelDb += barFall * (x - band.barLevelDb);

            const float r = mean - mix;
            band.relativeLevelDb = band.wasActive ? band.relativeLevelDb + levelFollow * (r - band.relativeLevelDb) : r;

            // The crest factor glides even at the first active tick.
            const float crest = juce::jlimit (0.0f, highestDb, crestRead);
            band.crestDb += crestFollow * (crest - band.crestDb);
        }
        else
        {
            band.active = false;
        }
    }

    for (auto& band : bands)
        band.wasActive = band.active;

    repaint();
}

void TriZoneMonitor::paint (juce::Graphics& g)
{
    // Only the meter fills, the value texts and the status words move; the rest comes from the
    // cached layers. The glow behind a band in its zone is a fixed mark beneath the meter, so
    // the layers are keyed by which bands glow.
    if (getLocalBounds() != movingAreasBounds)
    {
        movingAreasBounds = getLocalBounds();
        movingAreas.clear();

        for (const auto& column : bandColumns())
        {
            const auto areas = bandAreas (column);
            movingAreas.add (areas.meterInner.getSmallestIntegerContainer().expanded (1));

            // The value, the crest factor and the status word (with its frame) change apart.
            const auto textArea = areas.texts.getSmallestIntegerContainer().expanded (1);
            const int crestTop = juce::roundToInt (areas.crestRow.getY()), statusTop = juce::roundToInt (areas.statusRow.getY());
            movingAreas.add (textArea.withBottom (crestTop));
            movingAreas.add (textArea.withTop (crestTop).withBottom (statusTop));
            movingAreas.add (textArea.withTop (statusTop));
        }
    }

    int glowing = 0;

    for (size_t b = 0; b < bands.size(); ++b)
        glowing |= statusOf (bands[b], zones[b]).perfect ? 1 << b : 0;

    layers.paint (g, *this, movingAreas, glowing, [this] (juce::Graphics& lg, int which) { paintMarks (lg, which); });
}

void TriZoneMonitor::drawZoneMark (juce::Graphics& g, float meterX, float yHigh, float yLow, int index)
{
    if (index == 0)
    {
        g.setColour (paletteAccent.withAlpha ((juce::uint8) 26));
        g.fillRect (meterX + 1.0f, yHigh, 18.0f, yLow - yHigh);
        return;
    }

    g.setColour (paletteAccent.withAlpha ((juce::uint8) 115));
    g.fillRect (meterX - 4.0f, std::round (index == 1 ? yHigh : yLow), 28.0f, 1.0f);
}

std::array<juce::Rectangle<float>, 3> TriZoneMonitor::bandColumns() const
{
    const float width = (float) getWidth(), height = (float) getHeight();
    const float titleHeight = juce::jmin (height, 50.0f);

    juce::Rectangle<float> columns (15.0f, titleHeight + 5.0f, juce::jmax (width - 30.0f, 0.0f),
                                    juce::jmax (height - titleHeight - 10.0f, 0.0f));
    const float third = columns.getWidth() / 3.0f;

    return { columns.removeFromLeft (third), columns.removeFromLeft (third), columns.removeFromLeft (third) };
}

TriZoneMonitor::BandAreas TriZoneMonitor::bandAreas (juce::Rectangle<float> column)
{
    BandAreas areas;
    auto inner = column.reduced (6.0f, 0.0f);
    areas.nameRow = inner.removeFromTop (18.0f);
    areas.rangeRow = inner.removeFromTop (14.0f);
    areas.statusRow = inner.removeFromBottom (22.0f);
    areas.crestRow = inner.removeFromBottom (16.0f);
    areas.valueRow = inner.removeFromBottom (18.0f);
    auto meterArea = inner;
    meterArea.removeFromBottom (4.0f);
    meterArea.removeFromTop (4.0f);

    inner = column.reduced (6.0f, 0.0f);
    areas.inner = inner;
    areas.meterX = inner.getX() + (inner.getWidth() - 20.0f) / 2.0f;
    areas.meter = { areas.meterX, meterArea.getY(), 20.0f, meterArea.getHeight() };
    areas.meterInner = meterBarFillArea (areas.meter);
    areas.texts = { column.getX(), areas.valueRow.getY(), column.getWidth(), areas.statusRow.getBottom() - areas.valueRow.getY() };
    return areas;
}

void TriZoneMonitor::paintMarks (juce::Graphics& g, int which)
{
    const float width = (float) getWidth(), height = (float) getHeight();
    const float titleHeight = juce::jmin (height, 50.0f);
    const juce::Rectangle<float> titleArea (20.0f, 0.0f, juce::jmax (width - 40.0f, 0.0f), juce::jmax (titleHeight, 0.0f));

    if ((which & paintLayers::under) != 0)
    {
        g.setColour (titleColour);
        g.setFont (makeTitleFont());
        g.drawText ("INPUT HEALTH", titleArea, juce::Justification::centredLeft, true);

        g.setColour (paletteTextDim);
        g.setFont (withFontHeight (makeLightFont(), 10.0f));
        g.drawText ("BAND vs MIX", titleArea, juce::Justification::centredRight, true);
    }

    const auto columns = bandColumns();

    for (size_t b = 0; b < bands.size(); ++b)
        drawBand (g, bandAreas (columns[b]), bandNames[b], bandRanges[b], bands[b], zones[b], bandPainters[b], which);
}

void TriZoneMonitor::drawBand (juce::Graphics& g, const BandAreas& areas, const char* name, const char* range,
                               const BandState& state, const BandZone& zone, BandPainters& painters, int which)
{
    const bool under = (which & paintLayers::under) != 0;
    const bool over = (which & paintLayers::over) != 0;
    const bool moving = (which & paintLayers::moving) != 0;
    const auto& inner = areas.inner;
    const auto clip = g.getClipBounds().toFloat();

    // A frame paints one moving area at a time; a band clear of it has nothing to paint there.
    if (! under && ! clip.intersects (juce::Rectangle<float> (inner.getX() - 10.0f, inner.getY(), inner.getWidth() + 20.0f,
                                                              inner.getHeight())))
        return;

    const bool meterShows = under || clip.intersects (areas.meter.expanded (6.0f));
    const bool textsShow = under || clip.intersects (areas.texts);

    if (under)
    {
        g.setColour (titleColour);
        g.setFont (withFontHeight (makeTitleFont(), 13.0f));
        g.drawText (name, areas.nameRow, juce::Justification::centred, false);

        g.setColour (paletteTextDim);
        g.setFont (withFontHeight (makeLightFont(), 10.0f));
        g.drawText (range, areas.rangeRow, juce::Justification::centred, false);
    }

    const auto status = statusOf (state, zone);
    const bool perfect = status.perfect;

    const float meterX = areas.meterX;
    const float top = areas.meter.getY(), h = areas.meter.getHeight(), bottom = top + h;
    const float yHigh = meterY (zone.highDb, bottom, h);
    const float yLow = meterY (zone.lowDb, bottom, h);
    const float levelY = state.active ? meterY (state.barLevelDb, bottom, h) : -1.0f;

    if (perfect && under)
        drawSoftGlow (g, { meterX + 10.0f, (yLow + yHigh) / 2.0f }, 46.0f, status.colour, 0.06f);

    if (meterShows)
        painters.bar.draw (g, areas.meter, levelY, status.colour, which, layers.pixelTarget());

    if (over && meterShows)
    {
        // Redrawn over the fill, the zone is laid down from stamps.
        if (const auto* target = layers.pixelTarget())
        {
            const juce::Rectangle<float> zoneSpan (meterX, yHigh, 0.0f, yLow - yHigh);

            if (! painters.zoneRendered || painters.zoneOrigin != target->origin || painters.zoneSpan != zoneSpan)
            {
                painters.zoneRendered = true;
                painters.zoneOrigin = target->origin;
                painters.zoneSpan = zoneSpan;
                const auto area = juce::Rectangle<float> (meterX - 4.0f, yHigh - 1.0f, 28.0f, yLow - yHigh + 3.0f)
                                      .getSmallestIntegerContainer().expanded (2) + target->origin;

                for (int mark = 0; mark < (int) painters.zone.size(); ++mark)
                    painters.zone[(size_t) mark].render (target->origin, area,
                                                         [=] (juce::Graphics& sg) { drawZoneMark (sg, meterX, yHigh, yLow, mark); });
            }

            for (const auto& mark : painters.zone)
                mark.layDown (*target);
        }
        else
        {
            for (int mark = 0; mark < (int) painters.zone.size(); ++mark)
                drawZoneMark (g, meterX, yHigh, yLow, mark);
        }
    }

    // Beside the meter, clear of its fill.
    if (over)
    {
        g.setColour (paletteAccent.withAlpha ((juce::uint8) 140));
        g.setFont (makeMonoFont (8.0f, juce::Font::bold));
        const float labelX = (float) (int) (meterX + 26.0f);
        texts.drawText (g, formatZoneLimit (zone.highDb), juce::Rectangle<float> (labelX, (float) ((int) yHigh - 5), 28.0f, 10.0f),
                        juce::Justification::centredLeft, false);
        texts.drawText (g, formatZoneLimit (zone.lowDb), juce::Rectangle<float> (labelX, (float) ((int) yLow - 5), 28.0f, 10.0f),
                        juce::Justification::centredLeft, false);
    }

    if (! moving || ! textsShow)
        return;

    // A frame paints one row's area at a time: a row clear of the clip has nothing to draw there,
    // as drawText would find.
    auto rowShows = [&g] (juce::Rectangle<float> row) { return g.clipRegionIntersects (row.getSmallestIntegerContainer()); };

    if (rowShows (areas.valueRow))
    {
        g.setFont (makeValueFont());

        if (state.active)
        {
            g.setColour (status.colour.brighter (0.3f));
            texts.drawText (g, formatZoneLimit (state.relativeLevelDb) + " dB", areas.valueRow, juce::Justification::centred, false);
        }
        else
        {
            g.setColour (paletteTextDim.withAlpha ((juce::uint8) 76));
            texts.drawText (g, "-", areas.valueRow, juce::Justification::centred, false);
        }
    }

    if (state.active && rowShows (areas.crestRow))
    {
        g.setFont (withFontHeight (makeLightFont(), 9.0f));
        g.setColour (state.crestDb >= zone.minCrestDb ? paletteAccent.withAlpha ((juce::uint8) 178)
                                                      : amber.withAlpha (0.7f));
        texts.drawText (g, "CF " + numberText ((double) state.crestDb, 1) + " dB", areas.crestRow, juce::Justification::centred, false);
    }

    const juce::Rectangle<float> frame (inner.getX() + 4.0f, areas.statusRow.getY() + 2.0f,
                                        juce::jmax (inner.getWidth() - 8.0f, 0.0f),
                                        juce::jmax (areas.statusRow.getHeight() - 4.0f, 0.0f));

    if (! rowShows (areas.statusRow.getUnion (frame.expanded (2.0f))))
        return;

    if (perfect)
    {
        drawPanelBody (g, frame, 9.0f, status.colour, 0.16f, juce::Colours::transparentBlack);
        drawPanelOutline (g, frame, 9.0f, juce::Colours::transparentBlack);
    }

    g.setColour (status.colour);
    g.setFont (withFontStyle (withFontHeight (makeLightFont(), 11.0f), juce::Font::bold));
    texts.drawText (g, status.text, areas.statusRow, juce::Justification::centred, false);
}
