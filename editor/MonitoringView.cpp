/*
 * Paints two panels from the MeterHub's fields. The top one graphs the last six seconds of
 * low-band clip, high-band clip and limiter reduction, with a legend of the held values. The
 * bottom one shows ten readout rows built by readouts(). The view registers with the hub when
 * built, and each frame's metersUpdated asks for a repaint. Every paint rebuilds the zones list,
 * which tooltipAt searches. A click anywhere in the lower panel's band sends the meter reset
 * request.
 */
#include "editor/MonitoringView.h"

#include "editor/DrawingHelpers.h"
#include "editor/Fonts.h"
#include "editor/Palette.h"
#include "engine/TaloqAudioProcessor.h"

#include <cmath>

namespace
{
const juce::Colour white { 0xffffffff };
const juce::Colour red { 0xffff7788 };         // LOUD accent, low-band clip series
const juce::Colour palettePink { 0xffffc0c8 }; // rose: mid/high clip series
const juce::Colour blue { 0xff77bbff };        // readout panel accent
const juce::Colour orange { 0xffffb366 };
const juce::Colour lilac { 0xffc5a4ff };
const juce::Colour pink { 0xffff9cc2 };
const juce::Colour alertRed { 0xffff5566 };
const juce::Colour amber { 0xffffaa33 };
const juce::Colour green = paletteAccent;

const char* const resetSentence = " Click to reset maxima, overs and integrated loudness.";

const char* const graphTip =
    "Gain reduction of the LOUD stages over the last 6 seconds: low-band clipping (red), mid and high clipping "
    "(rose) and the final limiter (white). One value per frame, the deepest since the previous frame.";

// Position of a reduction on the graph: 0 at the top edge, 1 at the bottom. A value that is not a
// number sits on the top edge like a stage at rest.
float depthFraction (float reductionDb, float scaleDb)
{
    // With scaleDb 6, -3 dB gives 0.5 and -9 dB gives 1.5, which is capped to 1, so a deep
    // reduction lies on the bottom edge. A positive value gives a negative f and sits at 0, like a
    // stage at rest.
    const float f = -reductionDb / scaleDb;
    return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
}
} // namespace

MonitoringView::MonitoringView (MeterHub& hub) : meterHub (hub)
{
    // The hub keeps this pointer and calls it every frame, so the destructor below has to take it
    // out again before the view is gone.
    meterHub.addListener (this);
}

MonitoringView::~MonitoringView()
{
    meterHub.removeListener (this);
}

void MonitoringView::metersUpdated()
{
    // Hidden on the CONTROLS page: no repaint, so the page costs nothing there.
    if (isShowing())
        repaint();
}

void MonitoringView::mouseDown (const juce::MouseEvent& e)
{
    const float x = e.position.x, y = e.position.y;

    // Only the lower panel's band [lowerPanelTop, lowerPanelBottom) reacts, across the full width.
    // A click there resets even between rows whose tooltip does not mention the reset.
    if (! (x >= 0.0f && x < (float) getWidth() && y >= lowerPanelTop && y < lowerPanelBottom))
        return;

    meterHub.requestMeterReset();
}

juce::String MonitoringView::getTooltip()
{
    return tooltipAt (getMouseXYRelative().toFloat());
}

juce::String MonitoringView::tooltipAt (juce::Point<float> position) const
{
    // Zones are searched in the order paint pushed them (graph, legend items, readout rows), so
    // where areas overlap the earlier one wins. Before the first paint the list is empty and the
    // tooltip is empty.
    for (const auto& zone : zones)
        if (zone.area.contains (position))
            return juce::String (zone.text) + (zone.clickResets ? resetSentence : "");

    return {};
}

float MonitoringView::historyScaleDb() const
{
    // The scale follows the deepest raw entry of all three series over the whole history, not the
    // held values. It starts at 0, so a history without reduction keeps the 6 dB scale.
    float deepest = 0.0f;

    for (int series = 0; series < MeterHub::historySeries; ++series)
        deepest = juce::jmin (deepest, meterHub.minimumOverLast (series, MeterHub::historyLength));

    // Example: a deepest entry of -5.0 dB keeps 6 dB, where the curve reaches 5/6 of the height.
    // At -6.0 dB the scale switches to 12 dB and the same curve reaches half.
    return deepest < -5.5f ? 12.0f : 6.0f;
}

juce::Path MonitoringView::buildHistoryPath (int series, juce::Rectangle<float> graph, float scaleDb) const
{
    constexpr int n = MeterHub::historyLength;
    juce::Path path;
    path.preallocateSpace (3 * n + 3);

    for (int i = 0; i < n; ++i)
    {
        // Maps the oldest entry to the left edge and the newest (historyWriteIndex) to the right.
        // Example: writeIndex 5, i = 0 gives (5 - 179) % 180 = -174; adding 180 and taking the
        // remainder again gives 6, the slot after the newest. The second modulo is needed because
        // % keeps the sign of a negative operand.
        const int index = ((meterHub.historyWriteIndex + i - (n - 1)) % n + n) % n;
        // The 180 points are spread evenly, i = 0 on the left edge and i = 179 on the right edge.
        const float x = graph.getX() + (float) i * graph.getWidth() / (float) (n - 1);
        const float y = graph.getY() + depthFraction (meterHub.reductionHistory[series][index], scaleDb) * graph.getHeight();

        if (i == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }

    return path;
}

void MonitoringView::drawHistoryArea (juce::Graphics& g, int series, juce::Colour colour, float alpha,
                                      juce::Rectangle<float> graph, float scaleDb) const
{
    const auto path = buildHistoryPath (series, graph, scaleDb);

    // The region between the curve and the 0 dB top edge.
    auto area = path;
    // Closing along the top edge from right to left encloses everything between the curve and 0
    // dB, so a series at rest encloses no area.
    area.lineTo (graph.getRight(), graph.getY());
    area.lineTo (graph.getX(), graph.getY());
    area.closeSubPath();

    g.setGradientFill (juce::ColourGradient (colour.withAlpha (alpha), 0.0f, graph.getY(), colour.withAlpha (0.4f * alpha),
                                             0.0f, graph.getY() + 0.6f * graph.getHeight(), false));
    g.fillPath (area);

    // The line is stroked after the fill so that it stays fully visible over the area's
    // translucent edge.
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (1.1f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void MonitoringView::paint (juce::Graphics& g)
{
    // The zones list is rebuilt from this paint's layout, so tooltips always match what was last
    // drawn.
    zones.clear(); // keeps its memory for the next paint

    const float w = (float) getWidth();

    // ---- top panel: LOUD gain-reduction history ----
    const juce::Rectangle<float> top (0.0f, 0.0f, w, 168.0f);
    drawPanelBody (g, top, 10.0f, palettePanel, 0.9f, red);

    // Clamped so that a component narrower than 20 px gives an empty graph, never a negative
    // width.
    const juce::Rectangle<float> graph (10.0f, 22.0f, juce::jmax (w - 20.0f, 0.0f), 118.0f);
    const float scaleDb = historyScaleDb();

    g.setColour (white.withAlpha ((juce::uint8) 8));

    // Five faint verticals split the graph into six equal parts, about one second each of the
    // six-second history.
    for (int j = 1; j <= 5; ++j)
        g.fillRect (graph.getX() + (float) j * graph.getWidth() / 6.0f, graph.getY(), 1.0f, graph.getHeight());

    g.setFont (resolveFont ("Consolas", 8.5f, juce::Font::plain));

    for (int j = 1; j <= 2; ++j)
    {
        // Gridlines sit at one and two thirds of the scale: -2 and -4 dB on the 6 dB scale, -4 and
        // -8 dB on the 12 dB scale. Each y is rounded to a whole pixel so that the 1 px line stays
        // sharp. Its label is drawn 12 px above the line.
        const float level = -(float) j * scaleDb / 3.0f;
        const float y = (float) juce::roundToInt (graph.getY() + depthFraction (level, scaleDb) * graph.getHeight());

        g.setColour (white.withAlpha ((juce::uint8) 18));
        g.fillRect (graph.getX(), y, graph.getWidth(), 1.0f);
        g.setColour (paletteTextDim.withAlpha ((juce::uint8) 166));
        g.drawText (juce::String (juce::roundToInt (level)) + " dB",
                    juce::Rectangle<float> (graph.getRight() - 60.0f, y - 12.0f, 56.0f, 10.0f),
                    juce::Justification::centredRight, false);
    }

    // The low band is painted first and the high band over it, each as a translucent area. The
    // limiter comes last so that it lies above both.
    drawHistoryArea (g, 0, red, 0.3f, graph, scaleDb);
    drawHistoryArea (g, 1, palettePink, 0.18f, graph, scaleDb);

    // The limiter gets no area: a wide faint stroke under a narrow full one gives it a halo that
    // sets it apart from the two clip curves.
    const auto limiterPath = buildHistoryPath (2, graph, scaleDb);
    g.setColour (paletteText.withAlpha ((juce::uint8) 46));
    g.strokePath (limiterPath, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (paletteText);
    g.strokePath (limiterPath, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    zones.push_back ({ graph, graphTip, false });

    // The outline and header are drawn after the curves so that these cannot cover them.
    drawPanelOutline (g, top, 10.0f, red);
    drawSectionHeader (g, top, juce::String (juce::CharPointer_UTF8 (u8"LOUD  \u00b7  GAIN REDUCTION")), "LAST 6 s", red);

    drawLegendItem (g, 10.0f, 154.0f, red, "CLIP LOW", meterHub.clipLowReductionDb,
                    "Clipping depth of the low band (below 120 Hz), after the 120 Hz split.");
    drawLegendItem (g, 140.0f, 154.0f, palettePink, "CLIP HIGH", meterHub.clipHighReductionDb,
                    "Clipping depth of the mid and high band, and of the final soft clipper.");
    drawLegendItem (g, 275.0f, 154.0f, paletteText, "LIMITER", meterHub.limiterReductionDb,
                    "Gain reduction of the final true-peak limiter.");

    // ---- bottom panel: readouts ----
    const juce::Rectangle<float> bottom (0.0f, lowerPanelTop, w, lowerPanelBottom - lowerPanelTop);
    drawPanelBody (g, bottom, 10.0f, palettePanel, 0.9f, blue);
    drawReadouts (g, bottom);
    drawPanelOutline (g, bottom, 10.0f, blue);
    drawPanelTitles (g, bottom, u8"BUS  \u00b7  TRANSLATION", u8"LOUDNESS  \u00b7  DELIVERY", blue);
}

void MonitoringView::drawLegendItem (juce::Graphics& g, float x, float y, juce::Colour colour, const char* label,
                                     float value, const char* tooltip)
{
    // With items at x 10, 140 and 275, the 125 px zones (8..133, 138..263, 273..398) do not
    // overlap.
    zones.push_back ({ { x - 2.0f, y - 8.0f, 125.0f, 16.0f }, tooltip, false });

    g.setColour (colour);
    g.fillEllipse (x, y - 3.0f, 6.0f, 6.0f);

    const auto labelFont = makeSansFont (8.5f, 0.09f);
    g.setFont (labelFont);
    g.setColour (paletteTextDim);
    g.drawText (label, juce::Rectangle<float> (x + 10.0f, y - 7.0f, 80.0f, 14.0f), juce::Justification::centredLeft, false);

    // The value starts 14 px after the label's measured width, so it follows the text closely
    // whatever the label's length.
    const float labelWidth = labelFont.getStringWidthFloat (label);

    g.setColour (colour);
    g.setFont (resolveFont ("Consolas", 10.5f, juce::Font::bold));
    g.drawText (formatValue (value, 1) + " dB", juce::Rectangle<float> (x + 14.0f + labelWidth, y - 7.0f, 70.0f, 14.0f),
                juce::Justification::centredLeft, false);
}

void MonitoringView::drawReadouts (juce::Graphics& g, juce::Rectangle<float> panel)
{
    const auto rows = readouts();
    const float x0 = panel.getX() + 10.0f;
    // Two columns share the width minus 10 px margins at the left, in the middle and at the right.
    // Rows 0-4 fill the left column and 5-9 the right one, 20 px apart from 24 px below the
    // panel's top.
    const float columnWidth = (panel.getWidth() - 30.0f) * 0.5f;
    const float x1 = x0 + columnWidth + 10.0f;

    for (int i = 0; i < 10; ++i)
        drawReadoutRow (g, i < 5 ? x0 : x1, panel.getY() + 24.0f + 20.0f * (float) (i % 5), columnWidth, rows[(size_t) i]);
}

void MonitoringView::drawReadoutRow (juce::Graphics& g, float x, float y, float width, const Readout& row)
{
    // The zone runs from 9 px above the row's centre to 10 px below, so it covers the separator
    // line drawn at y + 9.
    zones.push_back ({ { x, y - 9.0f, width, 19.0f }, row.tooltip, row.clickResets });

    g.setColour (paletteTextDim.withAlpha ((juce::uint8) 242));
    g.setFont (makeSansFont (8.5f, 0.09f));
    g.drawText (row.label, juce::Rectangle<float> (x, y - 7.0f, width * 0.62f, 14.0f), juce::Justification::centredLeft,
                false);

    g.setColour (row.colour);
    g.setFont (resolveFont ("Consolas", 11.0f, juce::Font::bold));
    g.drawText (row.value, juce::Rectangle<float> (x + width - 110.0f, y - 7.0f, 110.0f, 14.0f),
                juce::Justification::centredRight, false);

    // A negative fraction draws no bar at all, zero draws the empty track, and any positive value
    // also lights the bar. That value is capped at full width, so -4.5 dB of glue at 1/9 per dB
    // lights 22 of the 44 px.
    const float f = row.barFraction;

    if (f >= 0.0f)
    {
        const float barX = x + width - 118.0f;
        g.setColour (white.withAlpha ((juce::uint8) 15));
        g.fillRoundedRectangle (barX, y - 1.5f, 44.0f, 3.0f, 1.5f);

        // A lit bar is never narrower than 2 px.
        if (f > 0.0f)
        {
            g.setColour (row.colour);
            g.fillRoundedRectangle (barX, y - 1.5f, juce::jmax (juce::jmin (f, 1.0f) * 44.0f, 2.0f), 3.0f, 1.5f);
        }
    }

    g.setColour (white.withAlpha ((juce::uint8) 13));
    g.fillRect (x, y + 9.0f, width, 1.0f);
}

void MonitoringView::drawPanelTitles (juce::Graphics& g, juce::Rectangle<float> panel, const char* title,
                                      const char* note, juce::Colour colour)
{
    // A null pointer becomes an empty string rather than being read.
    auto text = [] (const char* utf8) { return utf8 != nullptr ? juce::String (juce::CharPointer_UTF8 (utf8)) : juce::String(); };
    drawSectionHeader (g, panel, text (title), text (note), colour);
}

std::array<MonitoringView::Readout, 10> MonitoringView::readouts() const
{
    const auto& hub = meterHub;
    const auto dB = [] (float value, int decimals) { return formatValue (value, decimals) + " dB"; };

    const float glue = hub.glueReductionDb;
    const float lift = hub.densityLiftDb; // negated
    const float nets = hub.clarityReductionDb;
    const float monoLoss = hub.monoLossLu;
    const float integrated = hub.integratedLufsRaw;
    const float shortTermMax = hub.shortTermMaxLufs;
    const float plr = hub.plrDb;
    const float truePeak = hub.truePeakMaxDb;

    // The same -80 dB threshold the hub uses for a true peak that counts.
    const bool truePeakPresent = truePeak > -80.0f;
    // In sample-peak mode the true peak is judged against 0 dB, otherwise against the ceiling.
    // Example: ceiling -1.0 and true peak -0.9 gives -0.9 > -0.95, so the row turns red.
    const float limit = hub.samplePeakMode ? 0.0f : hub.ceilingDb;

    juce::String codecText ("-");
    juce::Colour codecColour = paletteTextDim;

    if (truePeakPresent)
    {
        // Within -1 dBTP the margin reads OK. Above it the excess is shown: a true peak of -0.4
        // shows LOW +0.6 dB in amber.
        codecText = truePeak <= -1.0f ? juce::String ("OK") : "LOW +" + dB (truePeak + 1.0f, 1);
        codecColour = truePeak <= -1.0f ? green : amber;
    }

    // Bar fractions reach full width at 9 dB of glue reduction, 6 dB of lift and 4 dB of the nets.
    // Every other row passes -1 and gets no bar. The lift is stored negated, so -lift is the
    // positive lift and earns a plus sign from 0.05 dB. Mono loss without a reading (-100) still
    // shows green. Streaming gain is capped at 0: integrated -10 gives -4.0, and -18 gives 0.0.
    // The last six rows carry clickResets, which adds the reset sentence to their tooltips.
    return { {
        { "GLUE G.R.", dB (glue, 1), orange, "Gain reduction of the glue compressor (set by GLUE).", false, -glue / 9.0f },
        { "DENSITY LIFT", juce::String (-lift >= 0.05f ? "+" : "") + dB (-lift, 1), lilac,
          "Upward lift of the quiet parts by the parallel density stage (DENSE).", false, -lift / 6.0f },
        { "CLARITY NETS", dB (nets, 1), pink,
          "Gain reduction of the CLARITY safety nets: low-mid congestion, harshness, sibilance.", false, -nets * 0.25f },
        { "MONO LOSS", monoLoss > -50.0f ? formatValue (monoLoss, 1) + " LU" : juce::String ("-"),
          monoLoss > 2.0f ? alertRed : (monoLoss > 1.0f ? amber : green),
          "Short-term loudness lost when the master is summed to mono (phone speaker, mono Bluetooth, club). Wide "
          "commercial mixes typically lose 1 to 2 LU.",
          false, -1.0f },
        { "STREAMING -14 | -16",
          integrated > -69.0f ? formatValue (juce::jmin (-14.0f - integrated, 0.0f), 1) + " | "
                                    + formatValue (juce::jmin (-16.0f - integrated, 0.0f), 1)
                              : juce::String ("-"),
          white,
          "Gain the platforms will apply to this master, from its integrated loudness: -14 LUFS for Spotify, YouTube, "
          "TIDAL and Amazon Music; -16 LUFS for Apple Music (Deezer: -15). Quieter masters are generally left as they "
          "are. Targets as of October 2026.",
          true, -1.0f },
        { "SHORT-TERM MAX", shortTermMax > -69.0f ? formatValue (shortTermMax, 1) + " LUFS" : juce::String ("-"), green,
          "Highest short-term loudness (3 s) since the last reset.", true, -1.0f },
        { "PLR", plr > -50.0f ? dB (plr, 1) : juce::String ("-"), white,
          "Peak-to-loudness ratio: true-peak maximum minus integrated loudness.", true, -1.0f },
        { "TRUE PEAK MAX", truePeakPresent ? formatValue (truePeak, 2) + " dBTP" : juce::String ("-"),
          truePeakPresent && truePeak > limit + 0.05f ? alertRed : green,
          "Highest true peak (inter-sample peak) since the last reset.", true, -1.0f },
        { "OVERS > 0 dBTP", juce::String (hub.overCount), hub.overCount >= 1 ? alertRed : green,
          "Number of true-peak overs above 0 dBTP.", true, -1.0f },
        { "CODEC MARGIN", codecText, codecColour,
          "Lossy encoders (AAC, Opus, Vorbis) raise the peaks of a loud master. Keeping the true peak at or below -1 "
          "dBTP avoids most overs after encoding; above it, the decoded file may exceed 0 dBTP.",
          true, -1.0f },
    } };
}
