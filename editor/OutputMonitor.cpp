/*
 * Draws the MASTER OUTPUT panel from the MeterHub's values: three loudness columns (momentary,
 * short-term, integrated) and three cards (LIMITER, TRUE PEAK and DYNAMICS, placed at the
 * rectangles in `cards`). Each paint rebuilds the tooltip zones and copies the hub's values into
 * column and card structs. It then hands them to `picture` as readouts, each with an area and a
 * static draw function, together with a callback that draws the marks that do not depend on
 * values. Every hub frame repaints the panel below its 50 px title, and any click asks the hub to
 * reset its meters.
 */
#include "editor/OutputMonitor.h"

#include "editor/DrawingHelpers.h"
#include "editor/Fonts.h"
#include "editor/Palette.h"
#include "engine/TaloqAudioProcessor.h"

#include <utility>

namespace
{
const juce::Colour titleColour { 0xfff0f0f5 };
const juce::Colour white { 0xffffffff };
const juce::Colour blue { 0xff77bbff };
const juce::Colour alertRed { 0xffff5566 };
const juce::Colour cardBody { 0xff0b0e1a };

// Values at or below these thresholds count as absent and show as "-Inf" or "-" instead of a
// number.
constexpr float loudnessPresent = -69.0f; // a loudness value counts above this
constexpr float peakPresent = -80.0f;     // a true peak counts above this
constexpr float ratioPresent = -50.0f;    // the PLR counts above this

// Appended to every tooltip, since a click anywhere on the panel resets.
const char* const resetHint = "Click to reset maxima, overs and integrated loudness.";

const char* const loudnessTip = "Momentary (400 ms), short-term (3 s) and integrated loudness, ITU-R BS.1770.";
const char* const limiterTip = "Gain reduction of the final true-peak limiter, and the deepest reduction of the last 3 "
                               "seconds. The clipping stages are shown in MONITORING.";
const char* const truePeakTip = "Highest true peak (inter-sample peak) since the last reset, against the ceiling (0 dBTP "
                                "in SAMPLE PEAK mode), and the number of overs above 0 dBTP.";
const char* const dynamicsTip = "PLR: peak-to-loudness ratio, the distance between the true-peak maximum and the "
                                "integrated loudness. ST MAX: highest short-term loudness (3 s) since the last reset.";

const juce::Colour limiterAccent = paletteText;
const juce::Colour truePeakAccent = paletteAccent;
const juce::Colour dynamicsAccent = blue;

// Dim text colour at an alpha of 0..255. For example, grey (76) is the idle status colour and grey
// (153) is the scale labels' colour.
juce::Colour grey (int alpha) { return paletteTextDim.withAlpha ((juce::uint8) alpha); }

// A loudness column's bar, 8 px wide, in the region between its value and its label.
juce::Rectangle<float> loudnessBar (juce::Rectangle<float> region)
{
    // For a region at x=100 and 30 px wide, the bar spans x 111..119 and is inset 4 px at the top
    // and bottom.
    return { region.getCentreX() - 4.0f, region.getY() + 4.0f, 8.0f, region.getHeight() - 8.0f };
}

// The DYNAMICS card's track, in its inner area.
float dynamicsTrackY (juce::Rectangle<float> inner) { return inner.getY() + 60.0f; }
} // namespace

OutputMonitor::OutputMonitor (TaloqAudioProcessor& p, MeterHub& meterHub) : processor (p), hub (meterHub)
{
    // Every paint covers the whole panel, the window's backdrop included.
    setOpaque (true);
    // Paired with removeListener in the destructor, so the hub never calls back into a destroyed
    // panel.
    hub.addListener (this);
}

OutputMonitor::~OutputMonitor()
{
    hub.removeListener (this);
}

void OutputMonitor::metersUpdated()
{
    const int width = getWidth(), height = getHeight();
    // The title strip shows no meter values, so only the area below it is repainted. With a height
    // of 212, the repaint covers (0, 50, width, 162), and a panel 50 px high or less repaints
    // nothing.
    const int titleHeight = juce::jlimit (0, 50, height);

    if (width > 0 && height > 50)
        repaint (0, titleHeight, width, height - titleHeight);
}

void OutputMonitor::mouseDown (const juce::MouseEvent&)
{
    // The click position is ignored: every point of the panel, inside or outside a zone, triggers
    // the reset.
    hub.requestMeterReset();
}

juce::String OutputMonitor::getTooltip()
{
    return tooltipAt (getMouseXYRelative().toFloat());
}

juce::String OutputMonitor::tooltipAt (juce::Point<float> position) const
{
    // The first zone in paint order that contains the point wins. Before the first paint the list
    // is empty, so only the reset hint is returned.
    for (const auto& zone : zones)
        if (zone.area.contains (position))
            return juce::String (zone.text) + " " + resetHint;

    return resetHint;
}

juce::Rectangle<float> OutputMonitor::loudnessArea() const
{
    // For a 400x300 panel the area is {25, 52, 350, 158}. It starts 25 px in and 2 px below the 50
    // px title, and its width is the panel width less 50. Its height is the space under the title
    // capped at 162 px, less 4, with every size floored at 0.
    const float width = (float) getWidth(), height = (float) getHeight();
    const float titleHeight = juce::jmin (height, 50.0f);

    return { 25.0f, titleHeight + 2.0f, juce::jmax (juce::jmax (width - 40.0f, 0.0f) - 10.0f, 0.0f),
             juce::jmax (juce::jmin (juce::jmax (height - titleHeight, 0.0f), 162.0f) - 4.0f, 0.0f) };
}

void OutputMonitor::paint (juce::Graphics& g)
{
    // The tooltip zones, in drawing order: the loudness columns, then the cards.
    zones.clear();
    // The zones do not overlap in the usual layout, but tooltipAt takes the first match, so this
    // order settles any overlap.
    zones.push_back ({ loudnessArea(), loudnessTip });
    zones.push_back ({ cards[0], limiterTip });
    zones.push_back ({ cards[1], truePeakTip });
    zones.push_back ({ cards[2], dynamicsTip });

    // The readouts must be rebuilt from the hub's current values before the picture draws them.
    updateReadouts();
    picture.paint (g, *this, 0, readouts, [this] (juce::Graphics& pg, int) { paintKeptMarks (pg); });
}

void OutputMonitor::updateReadouts()
{
    // The order here matches the column labels in paintKeptMarks: momentary, short-term,
    // integrated.
    const float loudness[] = { hub.momentaryLufs, hub.shortTermLufs, hub.integratedLufs };
    const juce::Colour colours[] = { blue, paletteAccent, white };

    for (int c = 0; c < 3; ++c)
        columns[c] = { loudnessColumn (c), loudness[c], colours[c] };

    limiter = { cards[0], hub.limiterReductionDb, hub.limiterReductionPeakDb };
    truePeak = { cards[1], hub.truePeakMaxDb, hub.overCount, hub.ceilingDb, hub.samplePeakMode };
    dynamics = { cards[2], hub.plrDb, hub.shortTermMaxLufs, hub.integratedLufsRaw, hub.truePeakMaxDb };

    // A column's value and bar lie above its label.
    using Readout = KeptPicture::Readout;
    // Rebuilt on every paint, with six entries: the three columns left to right, then the three
    // cards.
    readouts.clear();

    for (const auto& column : columns)
        readouts.push_back (Readout::of (column.column.withTrimmedBottom (18.0f), column, drawLoudnessColumn));

    // Each area grows by 1 px around the card for its outline. The TRUE PEAK and DYNAMICS cards
    // also take in the label boxes that can hang past the card's sides.
    readouts.push_back (Readout::of (limiter.card.expanded (1.0f), limiter, drawLimiter));
    readouts.push_back (Readout::of (cardWithLabels (truePeak.card), truePeak, drawTruePeak));
    readouts.push_back (Readout::of (cardWithLabels (dynamics.card), dynamics, drawDynamics));
}

juce::Rectangle<float> OutputMonitor::cardInner (juce::Rectangle<float> card)
{
    // The content area: 14 px side margins at the full card height, so a card 200 px wide has an
    // inner width of 172.
    return { card.getX() + 14.0f, card.getY(), juce::jmax (card.getWidth() - 28.0f, 0.0f), juce::jmax (card.getHeight(), 0.0f) };
}

juce::Rectangle<float> OutputMonitor::cardWithLabels (juce::Rectangle<float> card)
{
    // The ceiling's label and the PLR span's labels are centred on points anywhere along their
    // scales.
    const auto a = cardInner (card);
    // This is the same row that drawTruePeak and drawDynamics use for their scale labels. A
    // centred box is 70 px wide, so it reaches 21 px beyond each side of the card (35 - 14).
    const float y = a.getY() + 73.0f;
    return card.expanded (1.0f)
        .getUnion (scaleLabelBox (a.getX(), y, juce::Justification::centred))
        .getUnion (scaleLabelBox (a.getRight(), y, juce::Justification::centred));
}

juce::Rectangle<float> OutputMonitor::scaleLabelBox (float x, float y, juce::Justification justification)
{
    // The box is 70x10 and centred vertically on y. centredLeft starts it at x, centredRight ends
    // it at x, and any other justification centres it: x=100 gives 65..135.
    float left = x - 35.0f;

    if (justification == juce::Justification::centredLeft)
        left = x;
    else if (justification == juce::Justification::centredRight)
        left = x - 70.0f;

    return { left, y - 5.0f, 70.0f, 10.0f };
}

void OutputMonitor::paintKeptMarks (juce::Graphics& g) const
{
    const float width = (float) getWidth(), height = (float) getHeight();
    // This uses the same 50 px title cap as loudnessArea, so the title and columns stay in step
    // when the panel is short.
    const float titleHeight = juce::jmin (height, 50.0f);

    g.setColour (titleColour);
    g.setFont (makeTitleFont());
    g.drawText ("MASTER OUTPUT", juce::Rectangle<float> (18.0f, 0.0f, juce::jmax (width - 36.0f, 0.0f), juce::jmax (titleHeight, 0.0f)),
                juce::Justification::centredLeft, true);

    const char* const labels[] = { "MOMENTARY", "SHORT TERM", "INTEGRATED" };

    for (int c = 0; c < 3; ++c)
    {
        auto column = loudnessColumn (c);
        // These are the same 26 px value row and 18 px label strip that drawLoudnessColumn
        // removes, so the kept track and the live level share one bar rectangle.
        column.removeFromTop (26.0f);

        g.setColour (paletteTextDim);
        g.setFont (resolveFont ("Segoe UI", 9.5f, juce::Font::plain, 0.05f));
        g.drawText (labels[c], column.removeFromBottom (18.0f), juce::Justification::centred, false);

        drawMeterTrack (g, loudnessBar (column));
    }

    // The LIMITER's scale labels lie below its gauge, clear of everything that moves; the
    // DYNAMICS track and its "-24" lie beneath the PLR span and its labels.
    drawPanelBody (g, cards[0], 12.0f, cardBody, 0.72f, limiterAccent);
    const auto limiterArea = cardInner (cards[0]);
    const float y = limiterArea.getY() + 72.0f;
    drawScaleLabel (g, "0", limiterArea.getX(), y, juce::Justification::centredLeft, grey (153));
    // The four labels, 0 to -6 dB, are spaced evenly across the inner width, at the same 0..6 dB
    // scale drawSegmentGauge uses for the limiter.
    drawScaleLabel (g, "-2", limiterArea.getX() + limiterArea.getWidth() / 3.0f, y, juce::Justification::centred, grey (153));
    drawScaleLabel (g, "-4", limiterArea.getX() + 2.0f * limiterArea.getWidth() / 3.0f, y, juce::Justification::centred, grey (153));
    drawScaleLabel (g, "-6", limiterArea.getRight(), y, juce::Justification::centredRight, grey (153));

    drawPanelBody (g, cards[1], 12.0f, cardBody, 0.72f, truePeakAccent);

    drawPanelBody (g, cards[2], 12.0f, cardBody, 0.72f, dynamicsAccent);
    const auto dynamicsArea = cardInner (cards[2]);
    g.setColour (white.withAlpha ((juce::uint8) 15));
    // This is a faint 3 px track at the DYNAMICS track row. The PLR span drawn in drawDynamics
    // lies on top of it.
    g.fillRoundedRectangle (dynamicsArea.getX(), dynamicsTrackY (dynamicsArea) - 1.5f, dynamicsArea.getWidth(), 3.0f, 1.5f);
    drawScaleLabel (g, "-24", dynamicsArea.getX(), dynamicsArea.getY() + 73.0f, juce::Justification::centredLeft, grey (153));
}

juce::Rectangle<float> OutputMonitor::loudnessColumn (int column) const
{
    const auto loudness = loudnessArea();
    // The columns are equal thirds of the loudness area: at a width of 350, column 1 starts at
    // x=141.67.
    const float columnWidth = loudness.getWidth() / 3.0f;
    return loudness.withX (loudness.getX() + (float) column * columnWidth).withWidth (columnWidth);
}

void OutputMonitor::drawLoudnessColumn (juce::Graphics& g, LoudnessColumn values)
{
    auto column = values.column;
    const auto valueRow = column.removeFromTop (26.0f);
    column.removeFromBottom (18.0f);
    const bool present = values.lufs > loudnessPresent;

    g.setColour (white);
    g.setFont (makeMonoFont (17.0f, juce::Font::bold));
    g.drawText (present ? numberText ((double) values.lufs, 1) : juce::String ("-Inf"), valueRow, juce::Justification::centred, false);

    // 0 LUFS at the top of the bar, -48 LUFS at its bottom.
    const auto bar = loudnessBar (column);
    // The bar runs from 0 to -48 LUFS, top to bottom. With the bar at y=80 and 100 px high, -12
    // LUFS lands at y=105, and values outside the range stick to the bar's ends. An absent value
    // passes -1 instead of a position.
    const float levelY = present ? juce::jlimit (bar.getY(), bar.getBottom(), bar.getY() - bar.getHeight() * values.lufs / 48.0f) : -1.0f;
    drawMeterLevel (g, bar, levelY, values.colour);
}

// The body lambda receives the card's inner area. Each card's draw function passes its values and
// layout through it.
template <typename Body>
void OutputMonitor::drawCard (juce::Graphics& g, juce::Rectangle<float> card, const char* title, juce::Colour accent,
                              juce::Colour statusColour, const char* status, Body&& body)
{
    // The frame and title lie over the card's values (the sheen over the value, the accent strip
    // and outline over a label at the card's edge), so they are drawn after them.
    body (cardInner (card));

    drawPanelOutline (g, card, 12.0f, accent);

    g.setColour (accent.withAlpha ((juce::uint8) 41));
    g.fillRect (card.getX() + 1.0f, card.getY() + 12.0f, 6.0f, card.getHeight() - 24.0f);
    g.setGradientFill (juce::ColourGradient (accent.withAlpha ((juce::uint8) 230), 0.0f, card.getY() + 14.0f,
                                             accent.withAlpha ((juce::uint8) 89), 0.0f, card.getBottom() - 14.0f, false));
    g.fillRect (card.getX() + 2.5f, card.getY() + 14.0f, 2.0f, card.getHeight() - 28.0f);

    g.setColour (accent.withAlpha ((juce::uint8) 235));
    g.setFont (makeSansFont (9.5f, 0.17f));
    g.drawText (title, juce::Rectangle<float> (card.getX() + 14.0f, card.getY() + 8.0f, 120.0f, 14.0f),
                juce::Justification::centredLeft, false);

    // An empty status (DYNAMICS passes "") leaves out both the dot and the status text.
    if (*status == 0)
        return;

    const juce::Point<float> dot (card.getRight() - 14.0f, card.getY() + 15.0f);
    // The grey (76) status colour of IDLE and NO SIGNAL has an alpha below 129, so those dots get
    // no glow and a faint highlight.
    const bool strong = statusColour.getAlpha() > 128;

    if (strong)
        drawSoftGlow (g, dot, 9.0f, statusColour, 0.35f);

    g.setColour (statusColour);
    g.fillEllipse (dot.x - 3.2f, dot.y - 3.2f, 6.4f, 6.4f);
    g.setColour (white.withAlpha (strong ? 0.9f : 0.25f));
    g.fillEllipse (dot.x - 2.1f, dot.y - 2.1f, 2.2f, 2.2f);

    g.setColour (statusColour.withAlpha (strong ? 0.9f : 0.6f));
    g.setFont (makeSansFont (8.5f, 0.12f));
    g.drawText (status, juce::Rectangle<float> (card.getX() + 90.0f, card.getY() + 8.0f, card.getWidth() - 114.0f, 14.0f),
                juce::Justification::centredRight, false);
}

void OutputMonitor::drawCardValue (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& valueText,
                                   const char* unitText)
{
    const auto valueFont = makeMonoFont (21.0f, juce::Font::bold);
    g.setColour (white);
    g.setFont (valueFont);
    g.drawText (valueText, juce::Rectangle<float> (area.getX(), area.getY() + 28.0f, 140.0f, 24.0f),
                juce::Justification::centredLeft, false);

    // The unit starts 4 px after the measured width of the value, so it follows the number
    // whatever its length.
    const float valueWidth = valueFont.getStringWidthFloat (valueText);
    g.setColour (paletteTextDim);
    g.setFont (resolveFont ("Segoe UI", 10.5f, juce::Font::plain));
    g.drawText (unitText, juce::Rectangle<float> (area.getX() + valueWidth + 4.0f, area.getY() + 32.0f, 80.0f, 18.0f),
                juce::Justification::centredLeft, false);
}

void OutputMonitor::drawCardSubline (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text)
{
    g.setColour (grey (230));
    g.setFont (makeMonoFont (9.5f, juce::Font::bold));
    // The subline is right-aligned in the last 120 px of the inner area, on the same line as the
    // value.
    g.drawText (text, juce::Rectangle<float> (area.getRight() - 120.0f, area.getY() + 34.0f, 120.0f, 16.0f),
                juce::Justification::centredRight, false);
}

void OutputMonitor::drawScaleLabel (juce::Graphics& g, const juce::String& text, float x, float y,
                                    juce::Justification justification, juce::Colour colour)
{
    g.setColour (colour);
    g.setFont (makeMonoFont (8.0f, juce::Font::plain));
    g.drawText (text, scaleLabelBox (x, y, justification), justification, false);
}

void OutputMonitor::drawSegmentGauge (juce::Graphics& g, juce::Rectangle<float> area, float fill, float marker,
                                      juce::Colour colour, float redThreshold)
{
    constexpr int segments = 30;
    // The 29 gaps of 1.5 px add up to 43.5 px, so the 30 segments fill the width exactly. At a
    // width of 172 each segment is about 4.28 px and the step is about 5.78 px.
    const float segmentWidth = (area.getWidth() - 43.5f) / (float) segments;
    const float step = segmentWidth + 1.5f;
    // A marker of 0.001 or less shows no marker. Otherwise it picks a segment: 0.5 gives segment
    // 15, and values of 1 or more give the last one.
    const int markerIndex = marker > 0.001f ? juce::jlimit (0, segments - 1, (int) (marker * (float) segments)) : -1;

    for (int i = 0; i < segments; ++i)
    {
        // A segment is lit once fill reaches its centre fraction, and it is drawn red once that
        // centre passes redThreshold.
        const float centre = ((float) i + 0.5f) / (float) segments;
        const auto base = centre > redThreshold ? alertRed : colour;
        const bool lit = fill >= centre;
        const float x = area.getX() + (float) i * step;

        // A lit segment takes precedence, so the marker shows only where the peak lies beyond the
        // lit part.
        if (lit)
            g.setColour (base.withAlpha ((juce::uint8) 230));
        else if (i == markerIndex)
            g.setColour (base.withAlpha ((juce::uint8) 242));
        else
            g.setColour (white.withAlpha ((juce::uint8) 15));

        g.fillRoundedRectangle (x, area.getY(), segmentWidth, area.getHeight(), 1.5f);

        if (lit || i == markerIndex)
        {
            g.setColour (white.withAlpha ((juce::uint8) 89));
            g.fillRect (x + 0.5f, area.getY() + 0.5f, segmentWidth - 1.0f, 1.0f);
        }
    }
}

void OutputMonitor::drawLimiter (juce::Graphics& g, LimiterCard limiter)
{
    // Reductions no deeper than -0.05 dB count as idle, so rounding noise does not show ACTIVE.
    const bool active = limiter.reductionDb < -0.05f;

    drawCard (g, limiter.card, "LIMITER", limiterAccent, active ? limiterAccent : grey (76), active ? "ACTIVE" : "IDLE",
              [&] (juce::Rectangle<float> a)
              {
                  drawCardValue (g, a, formatValue (limiter.reductionDb, 1), "dB");
                  drawCardSubline (g, a, "PEAK  " + formatValue (limiter.peakDb, 1));

                  // A 0..6 dB reduction scale that never turns red.
                  drawSegmentGauge (g, { a.getX(), a.getY() + 57.0f, a.getWidth(), 7.0f }, -limiter.reductionDb / 6.0f,
                                    -limiter.peakDb / 6.0f, limiterAccent, 2.0f);
              });
}

void OutputMonitor::drawTruePeak (juce::Graphics& g, TruePeakCard truePeak)
{
    const bool signal = truePeak.maxDb > peakPresent;
    // In SAMPLE PEAK mode the limit is 0 dBTP and not the ceiling. A peak must pass the limit by
    // more than 0.05 dB to count as over.
    const float limit = truePeak.samplePeakMode ? 0.0f : truePeak.ceilingDb;
    const bool over = signal && truePeak.maxDb > limit + 0.05f;

    const char* status = "NO SIGNAL";
    auto statusColour = grey (76);

    if (signal)
    {
        if (truePeak.samplePeakMode)
            status = over ? "OVER 0 dBTP" : "UNDER 0 dBTP";
        else
            status = over ? "OVER CEILING" : "UNDER CEILING";

        statusColour = over ? alertRed : paletteAccent;
    }

    drawCard (g, truePeak.card, "TRUE PEAK", truePeakAccent, statusColour, status,
              [&] (juce::Rectangle<float> a)
              {
                  drawCardValue (g, a, signal ? formatValue (truePeak.maxDb, 2) : juce::String ("-"), "dBTP");
                  drawCardSubline (g, a, "OVERS  " + juce::String (truePeak.overs));

                  // -6..+1 dBTP; lit segments past the limit turn red.
                  drawSegmentGauge (g, { a.getX(), a.getY() + 57.0f, a.getWidth(), 7.0f },
                                    signal ? (truePeak.maxDb + 6.0f) / 7.0f : 0.0f, 0.0f, truePeakAccent, (limit + 6.0f) / 7.0f);

                  // The tick uses the same fraction of the full width as the gauge, so it lands on
                  // the boundary where red begins. For a ceiling of -1 and a width of 172 it sits
                  // about 122.9 px in.
                  const float tickX = a.getX() + a.getWidth() * (limit + 6.0f) / 7.0f;
                  g.setColour (white);
                  g.fillRect (tickX - 0.75f, a.getY() + 53.0f, 1.5f, 15.0f);

                  // The "-6" is drawn here, not kept: the ceiling's label can lie beneath it.
                  drawScaleLabel (g, truePeak.samplePeakMode ? juce::String ("0 dBTP") : "CEILING " + numberText ((double) limit, 2),
                                  tickX, a.getY() + 73.0f, juce::Justification::centred, truePeakAccent.withAlpha ((juce::uint8) 217));
                  drawScaleLabel (g, "-6", a.getX(), a.getY() + 73.0f, juce::Justification::centredLeft, grey (153));
              });
}

void OutputMonitor::drawDynamics (juce::Graphics& g, DynamicsCard dynamics)
{
    drawCard (g, dynamics.card, "DYNAMICS", dynamicsAccent, juce::Colours::transparentBlack, "",
              [&] (juce::Rectangle<float> a)
              {
                  // Without a valid PLR the card shows "-" and leaves out the span, its ticks and
                  // its labels.
                  const bool plrValid = dynamics.plrDb > ratioPresent;

                  drawCardValue (g, a, plrValid ? formatValue (dynamics.plrDb, 1) : juce::String ("-"), "dB  PLR");
                  drawCardSubline (g, a, "ST MAX  "
                                             + (dynamics.shortTermMaxLufs > loudnessPresent ? formatValue (dynamics.shortTermMaxLufs, 1)
                                                                                             : juce::String ("-")));

                  if (! plrValid)
                      return;

                  // The span from the integrated loudness to the true-peak maximum on a -24..0 dB scale.
                  auto xOf = [a] (float db) { return a.getX() + a.getWidth() * (juce::jlimit (-24.0f, 0.0f, db) + 24.0f) / 24.0f; };
                  const float xI = xOf (dynamics.integratedLufs);
                  const float xT = xOf (dynamics.truePeakMaxDb);
                  const float trackY = dynamicsTrackY (a);

                  g.setGradientFill (juce::ColourGradient (dynamicsAccent.withAlpha ((juce::uint8) 153), xI, 0.0f,
                                                           paletteSky.withAlpha ((juce::uint8) 242), xT, 0.0f, false));
                  // The span is at least 2 px wide, so it stays visible when the true peak does
                  // not lie to the right of the integrated loudness, for example when both are
                  // clamped to 0.
                  g.fillRoundedRectangle (xI, trackY - 2.5f, juce::jmax (xT - xI, 2.0f), 5.0f, 2.5f);

                  // Each end gets a 12 px tick across the track and a label below it, centred on
                  // the tick. These labels are the boxes cardWithLabels allows for.
                  for (const auto& [x, label] : { std::pair<float, const char*> { xI, "LUFS I" }, { xT, "TP" } })
                  {
                      g.setColour (white);
                      g.fillRect (x - 0.75f, trackY - 6.0f, 1.5f, 12.0f);
                      drawScaleLabel (g, label, x, a.getY() + 73.0f, juce::Justification::centred, grey (204));
                  }
              });
}
