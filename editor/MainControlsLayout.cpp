// Geometry and painting of the control panel: the children's places, the cached backdrop with
// its engraved rails, the title with its glint, the BUS and LOUD section frames and the chain
// legend.
#include "editor/MainControls.h"

#include "editor/DrawingHelpers.h"
#include "editor/Fonts.h"
#include "editor/NoiseTexture.h"
#include "editor/Palette.h"
#include "editor/KeptPicture.h"

#include <cmath>

namespace
{
const juce::Colour white { 0xffffffff };
const juce::Colour black { 0xff000000 };
const juce::Colour titleWhite { 0xfff0f0f5 };
const juce::Colour busAccent { 0xff77bbff };
const juce::Colour loudAccent { 0xffff7788 };

// The two section frames, in panel coordinates.
juce::Rectangle<float> busSection (float w) { return { 10.0f, 50.0f, w - 20.0f, 136.0f }; }
// The BUS frame spans y 50 to 186 and the LOUD frame 198 to 356. The monitoring view, at y 50 to
// 360, covers both, which is why the frames are drawn only on CONTROLS.
juce::Rectangle<float> loudSection (float w) { return { 10.0f, 198.0f, w - 20.0f, 158.0f }; }

// Drawn as one line; drawChainLegend shrinks the font when the text is wider than the panel
// allows.
const char* const chainLegend = "GLUE > DENSITY > WARMTH > CLARITY > WIDE > FOCUS  |  CLIP 120 Hz > FINAL CLIP > LIMIT";

// The first word starts at x 20 and the second 8 px after the first word's measured width, so both
// widths are measured before drawing.
void drawTitle (juce::Graphics& g)
{
    const auto titleFont = withFontHeight (makeTitleFont(), 20.0f);
    const auto secondFont = resolveFont ("Segoe UI Light", 16.0f, juce::Font::plain, 0.25f);
    const float a = titleFont.getStringWidthFloat ("TALOQ");
    const float b = secondFont.getStringWidthFloat ("BRENZA");

    g.setColour (titleWhite);
    g.setFont (titleFont);
    g.drawText ("TALOQ", juce::Rectangle<float> (20.0f, 0.0f, 140.0f, 44.0f), juce::Justification::centredLeft, false);

    g.setColour (paletteSky);
    g.setFont (secondFont);
    g.drawText ("BRENZA", juce::Rectangle<float> (a + 28.0f, 0.5f, 120.0f, 44.0f), juce::Justification::centredLeft, false);

    // The glint, a pixel after the second word.
    const float x = a + 29.0f + b, y = 13.0f;
    // The horizontal bar (12.5 to 13.5), the vertical stroke (7.75 to 18.25) and the dot (11.7 to
    // 14.3) all meet at y 13.
    drawSoftGlow (g, { x, y }, 11.2f, paletteSky, 0.35f);

    const auto clear = paletteSky.withAlpha ((juce::uint8) 0);
    const auto lit = paletteSky.withAlpha ((juce::uint8) 230);

    // A 14 px horizontal stroke, clear at both ends and brightest at its middle.
    juce::ColourGradient across (clear, x - 7.0f, y, clear, x + 7.0f, y, false);
    across.addColour (0.5, lit);
    g.setGradientFill (across);
    g.fillRect (x - 7.0f, 12.5f, 14.0f, 1.0f);

    // The vertical stroke, 10.5 px tall, fades the same way.
    juce::ColourGradient down (clear, x, 7.75f, clear, x, 18.25f, false);
    down.addColour (0.5, lit);
    g.setGradientFill (down);
    g.fillRect (x - 0.5f, 7.75f, 1.0f, 10.5f);

    g.setColour (white);
    g.fillEllipse (x - 1.3f, 11.7f, 2.6f, 2.6f);
}

// Fits the legend into the panel's bottom 24 px strip.
void drawChainLegend (juce::Graphics& g, float w, float h)
{
    auto font = withFontHeight (makeLightFont(), 10.5f);
    // E.g. on a 400 px panel, a 420 px legend gets height 376 * 10.5 / 420 = 9.4. The lower limit
    // of 0.1 keeps the height positive when the panel is narrower than 24 px.
    const float width = font.getStringWidthFloat (chainLegend);

    // Too wide for the panel less 12 px on each side: the font shrinks to fit.
    if (width > w - 24.0f)
        font = withFontHeight (font, juce::jlimit (0.1f, 10000.0f, (w - 24.0f) * 10.5f / width));

    // A panel shorter than 24 px uses its whole height; drawText may then end the text with an
    // ellipsis.
    const float stripHeight = juce::jmin (h, 24.0f);
    g.setColour (paletteTextDim.withAlpha ((juce::uint8) 204));
    g.setFont (font);
    g.drawText (chainLegend, juce::Rectangle<float> (0.0f, h - stripHeight, w, stripHeight), juce::Justification::centred,
                true);
}

// An engraved line: a dark row with a faint light row beneath, inset 14 px on each side, plus a
// screw head 9 px in from each end.
void drawRail (juce::Graphics& g, float x, float w, float yi)
{
    g.setColour (black.withAlpha ((juce::uint8) 166));
    g.fillRect (x + 14.0f, yi, w - 28.0f, 1.0f);
    g.setColour (white.withAlpha ((juce::uint8) 15));
    g.fillRect (x + 14.0f, yi + 1.0f, w - 28.0f, 1.0f);

    for (const float sx : { x + 9.0f, x + w - 9.0f })
    {
        g.setColour (black.withAlpha ((juce::uint8) 153));
        g.fillEllipse (sx - 1.6f, yi - 1.1f, 3.2f, 3.2f);

        juce::Path arc;
        // JUCE measures angles clockwise from 12 o'clock, so half pi to 1.5 pi runs through 6
        // o'clock. This gives a light lower rim, centred 1.1 px below the rail, against the dark
        // head's 0.5 px.
        arc.addCentredArc (sx, yi + 1.1f, 1.6f, 1.6f, 0.0f, juce::MathConstants<float>::halfPi,
                           1.5f * juce::MathConstants<float>::pi, true);
        g.setColour (white.withAlpha ((juce::uint8) 20));
        g.strokePath (arc, juce::PathStrokeType (0.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
}
} // namespace

// Everything inside the block is clipped to an 18 px rounded rectangle; the rim and top highlight
// after it are drawn unclipped.
void MainControls::paintPanelBackground (juce::Graphics& g, juce::Rectangle<float> area)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    {
        // Restores the clip at the block's end, so the rounded clip does not cut the rim stroke.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (area, 18.0f);
        g.reduceClipRegion (clip);

        // Vertical base gradient with a middle stop at 55% of the height.
        juce::ColourGradient base (juce::Colour (0xff1a1d2c), 0.0f, y, juce::Colour (0xff0a0b13), 0.0f, y + h, false);
        base.addColour (0.55, juce::Colour (0xff11131e));
        g.setGradientFill (base);
        g.fillRect (area);

        // A violet wash from the top-left corner, gone 45% of the way across.
        g.setGradientFill (juce::ColourGradient (paletteViolet.withAlpha ((juce::uint8) 26), x, y,
                                                 paletteViolet.withAlpha ((juce::uint8) 0), x + 0.45f * w, y + 0.45f * h, false));
        g.fillRect (area);

        // A teal wash from the centre, strongest at the bottom-right corner.
        g.setGradientFill (juce::ColourGradient (paletteTeal.withAlpha ((juce::uint8) 0), x + 0.5f * w, y + 0.5f * h,
                                                 paletteTeal.withAlpha ((juce::uint8) 20), x + w, y + h, false));
        g.fillRect (area);

        // The sheen ellipse reaches from 0.6 h above the top to y + 0.24 h, exactly where its
        // gradient has faded out. At 1.9 w wide, it overhangs both sides.
        g.setGradientFill (juce::ColourGradient (white.withAlpha ((juce::uint8) 19), 0.0f, y, white.withAlpha ((juce::uint8) 0),
                                                 0.0f, y + 0.24f * h, false));
        g.fillEllipse (x + 0.5f * w - 0.95f * w, y - 0.6f * h, 1.9f * w, 0.84f * h);

        // Offsets are from the area's top: 44.5 sits just above the BUS frame at 50, 363.5 below
        // the LOUD row, and 432.5 below the status line.
        for (const float offset : { 44.5f, 363.5f, 432.5f })
            drawRail (g, x, w, y + offset);
    }

    g.setColour (white.withAlpha ((juce::uint8) 26));
    // Inset half a pixel so the 1 px line falls on whole pixels; jmax keeps the size non-negative
    // for an area under 1 px.
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 18.0f, 1.0f);

    // A 1 px highlight across the top edge, inset 18 px (the corner radius), clear at both ends
    // and brightest mid-panel.
    juce::ColourGradient highlight (white.withAlpha ((juce::uint8) 0), x, 0.0f, white.withAlpha ((juce::uint8) 0), x + w, 0.0f,
                                    false);
    highlight.addColour (0.5, white.withAlpha ((juce::uint8) 56));
    g.setGradientFill (highlight);
    g.fillRect (x + 18.0f, y + 1.0f, w - 36.0f, 1.0f);
}

void MainControls::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();

    // The lambda post-processes the freshly painted backdrop before it is cached.
    panelBackground.draw (g, getLocalBounds(), paintPanelBackground, [this] (juce::Image& image) {
        applyNoiseTexture (image, 0x5EED2026u, 0.02f, 0.035f, 0.0045f, 0.27f);

        // Laid once over what the window paints beneath the panel, the backdrop covers every
        // pixel: each repaint copies it instead of painting the window's backdrop and blending
        // this one over it.
        juce::Image beneath (juce::Image::ARGB, image.getWidth(), image.getHeight(), true, juce::SoftwareImageType());

        {
            juce::Graphics bg (beneath);

            {
                juce::Graphics::ScopedSaveState state (bg);
                // The cached image may have more pixels than the component has points. Scaling by
                // image size over component size makes the ancestors' painting match, and jmax
                // guards against a zero-sized component.
                bg.addTransform (juce::AffineTransform::scale ((float) image.getWidth() / (float) juce::jmax (1, getWidth()),
                                                               (float) image.getHeight() / (float) juce::jmax (1, getHeight())));
                paintAncestors (bg, *this);
            }

            // The backdrop, clipped to its rounded corners, is drawn over the window's painting,
            // so the corners show the window instead of staying clear.
            bg.drawImageAt (image, 0, 0);
        }

        // The composite replaces the backdrop, which is what lets the constructor's setOpaque
        // (true) hold.
        image = beneath;
    });

    drawTitle (g);

    // On MONITORING, the monitoring view takes these frames' place.
    if (! showingMonitoring)
    {
        drawPanelBody (g, busSection (w), 10.0f, palettePanel, 0.9f, busAccent);
        drawPanelBody (g, loudSection (w), 10.0f, palettePanel, 0.9f, loudAccent);
        drawSectionHeader (g, busSection (w), "BUS", {}, busAccent);
        drawSectionHeader (g, loudSection (w), "LOUD", {}, loudAccent);
    }

    // The legend is drawn on both pages.
    drawChainLegend (g, w, h);
}

void MainControls::moved()
{
    // What lies beneath the panel is part of its cached backdrop.
    panelBackground = {};
}

void MainControls::paintOverChildren (juce::Graphics& g)
{
    // The frames go over the children so a knob or label cannot hide their edges; none are drawn
    // on MONITORING.
    if (showingMonitoring)
        return;

    const float w = (float) getWidth();
    drawPanelOutline (g, busSection (w), 10.0f, busAccent);
    drawPanelOutline (g, loudSection (w), 10.0f, loudAccent);
}

// Splits a box into a name strip of up to 18 px, a value strip of up to 18 px, and the rest for
// the slider. The slider's side is the smallest of the rest less 4, the box width and maxSide.
// E.g. LOUD: a 130 by 132 box with maxSide 92 leaves a rest of 96, giving a 92 px knob 19 px from
// the left and 20 px from the top.
void MainControls::layoutKnob (juce::Rectangle<int> box, Knob& knob, int maxSide)
{
    const int x = box.getX(), y = box.getY(), w = box.getWidth(), h = box.getHeight();
    const int n = juce::jmin (h, 18);
    const int v = juce::jmin (h - n, 18);
    const int r = h - n - v;
    // E.g. CEILING: 110 by 112 leaves a rest of 76, so the side is 66 and the slider sits 23 px
    // from the top.
    const int s = juce::jmin (r - 4, juce::jmin (w, maxSide));

    knob.nameLabel.setBounds (x, y, w, n);
    knob.valueLabel.setBounds (x, y + h - v, w, v);
    knob.slider.setBounds (x + (w - s) / 2, y + n + (r - s) / 2, s, s);
}

void MainControls::resized()
{
    // Rows from the top: title 0 to 64, knob row 64 to 182 inside the BUS frame, large row 212 to
    // 360, buttons 370 to 400, status 406 to 428.
    const int width = getWidth();

    viewSwitch.setBounds (width - 196, 11, 176, 22);
    monitoringView.setBounds (10, 50, width - 20, 310);

    const int columnWidth = juce::jmax (width - 20, 0);
    juce::Rectangle<int> column (10, 0, columnWidth, juce::jmax (getHeight(), 0));

    column.removeFromTop (64); // title strip
    auto knobRow = column.removeFromTop (118);
    column.removeFromTop (30);
    auto largeRow = column.removeFromTop (148);
    column.removeFromTop (10);
    auto buttonRow = column.removeFromTop (30);
    column.removeFromTop (6);
    const auto statusRow = column.removeFromTop (22);

    // Six knobs in equal columns, 5 px in from each side of the row.
    auto row = knobRow.reduced (5, 0);
    // E.g. a 600 px panel gives a 580 px column, a 570 px row and six columns of 95 px.
    const int knobColumnWidth = juce::jmax ((columnWidth - 10) / 6, 0);

    for (int i = glueKnob; i <= warmthKnob; ++i)
    {
        auto& knob = knobs[(size_t) i];
        auto area = row.removeFromLeft (knobColumnWidth);
        knob.nameLabel.setBounds (area.removeFromTop (18));
        knob.valueLabel.setBounds (area.removeFromBottom (18));

        const int r = area.getHeight();
        // The slider area is 118 - 36 = 82 tall, so with 95 px columns the side is 54.
        const int s = juce::jmin (area.getWidth(), 54, r - 4);
        knob.slider.setBounds (area.getX() + (area.getWidth() - s) / 2, area.getY() + (r - s) / 2, s, s);
    }

    // LOUD on the left half, CEILING and the TRUE PEAK switch on the right.
    const int y0 = largeRow.getY(), h0 = largeRow.getHeight();
    const int leftHalf = columnWidth / 2, rightHalf = columnWidth - columnWidth / 2;

    // The box is centred horizontally in the left half. Vertically it starts at the row top
    // whenever the row is at least 132 tall, e.g. 212 to 344.
    layoutKnob ({ 10 + (leftHalf - 130) / 2, y0 + (juce::jmin (h0, 132) - 132) / 2, 130, 132 }, knobs[loudKnob], 92);
    layoutKnob ({ 10 + leftHalf + (rightHalf - 110) / 2, y0 + (juce::jmin (h0, 112) - 112) / 2, 110, 112 },
                knobs[ceilingKnob], 66);

    // The strip under CEILING is min(148 - 112, 26) = 26, so the 24 px button sits 1 px into it,
    // at y 325 for a row at 212.
    const int strip = juce::jmin (h0 - juce::jmin (h0, 112), 26);
    truePeakButton.setBounds (10 + leftHalf + (rightHalf - 120) / 2, y0 + juce::jmin (h0, 112) + (strip - 24) / 2, 120, 24);

    // Three equal buttons with two 10 px gaps; e.g. a 580 px column gives 186 px each, leaving 2
    // px on the right.
    const int buttonWidth = juce::jmax ((columnWidth - 20) / 3, 0);
    clientButton.setBounds (buttonRow.removeFromLeft (buttonWidth));
    buttonRow.removeFromLeft (10);
    deltaButton.setBounds (buttonRow.removeFromLeft (buttonWidth));
    buttonRow.removeFromLeft (10);
    matchButton.setBounds (buttonRow.removeFromLeft (buttonWidth));

    statusLabel.setBounds (statusRow);
}
