/*
 * Draws the editor's controls and tooltips. Rotary knobs get a glowing value arc around a shaded
 * body with a pointer. Buttons get panel bodies that take their on colour when toggled. Tooltips
 * are centred bold text on a rounded box. A knob's colour comes from its slider's name and is
 * dimmed while the slider is disabled; button text colour depends on the toggle state and hover.
 * getTooltipBounds and drawTooltip lay the text out through the same routine, so the box one sizes
 * fits the text the other draws.
 */
#include "editor/TaloqLookAndFeel.h"

#include "editor/DrawingHelpers.h"
#include "editor/Fonts.h"
#include "editor/Palette.h"

#include <cmath>

namespace
{
const juce::Colour white { 0xffffffff };
const juce::Colour black { 0xff000000 };

// Balanced line lengths wrap long text at 400 px into lines of similar length, instead of full
// lines followed by a short last one.
juce::TextLayout layoutTooltip (const juce::String& text, juce::Colour colour)
{
    constexpr float maximumWidth = 400.0f;

    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::centred);
    attributed.append (text, resolveFont ("Segoe UI", 13.0f, juce::Font::bold), colour);

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (attributed, maximumWidth);
    return layout;
}
} // namespace

void TaloqLookAndFeel::setWindowColours()
{
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xff08080c));
    setColour (juce::Slider::textBoxTextColourId, white);
    setColour (juce::Label::textColourId, paletteTextDim);
}

juce::Colour TaloqLookAndFeel::knobColourFor (const juce::String& componentName)
{
    // Lower-cased first, so "Space" and "space" match alike. Only "loudness" is a substring test;
    // the other names must match exactly. Any unmatched name, such as "drive", keeps the default
    // green, the same value as paletteAccent.
    const auto name = componentName.toLowerCase();
    juce::Colour colour (0xff77ffbb);

    // Every test that matches replaces the colour, so the last match wins.
    if (name.contains ("loudness"))
        colour = juce::Colour (0xffff7788);
    if (name == "smile")
        colour = juce::Colour (0xffeacb95);
    if (name == "space")
        colour = juce::Colour (0xff77bbff);
    if (name == "compression")
        colour = juce::Colour (0xffc5a4ff);
    if (name == "punch")
        colour = juce::Colour (0xffffb366);
    if (name == "focus")
        colour = juce::Colour (0xff8fd6c8);
    if (name == "clarity")
        colour = juce::Colour (0xffff9cc2);

    return colour;
}

juce::Colour TaloqLookAndFeel::knobColourFor (const juce::Slider& slider)
{
    // A disabled slider is dimmed whatever its name.
    if (! slider.isEnabled())
        return paletteTextDim.withAlpha (0.35f);

    return knobColourFor (slider.getName());
}

void TaloqLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto colour = knobColourFor (slider);

    const float cx = (float) x + (float) width / 2.0f;
    const float cy = (float) y + (float) height / 2.0f;
    const float radius = (float) juce::jmin (width, height) / 2.0f;
    // The angle is interpolated linearly: a sliderPos of 0.5 gives the angle halfway between the
    // start and end angles.
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    // Ring with the value arc: a wide faint glow, the arc itself and a thin bright core.
    const float r1 = 0.88f * radius;
    // For an 80 x 100 knob, radius is 40 and the ring radius r1 is 35.2. The arc runs from the
    // start angle to the current angle, so it is empty at sliderPos 0.
    const juce::Rectangle<float> ring (cx - r1, cy - r1, 2.0f * r1, 2.0f * r1);

    g.setColour (juce::Colour (0xff07080d));
    g.fillEllipse (ring);
    g.setColour (white.withAlpha (0.05f));
    g.drawEllipse (ring, 1.0f);

    juce::Path arc;
    arc.addCentredArc (cx, cy, r1, r1, 0.0f, rotaryStartAngle, angle, true);

    g.setColour (colour.withAlpha (0.13f));
    // The three strokes go from widest to thinnest, each over the previous one: a faint 8 px glow,
    // the 2.5 px arc, then a 0.8 px white core.
    g.strokePath (arc, juce::PathStrokeType (8.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (colour);
    g.strokePath (arc, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (white.withAlpha (0.45f));
    g.strokePath (arc, juce::PathStrokeType (0.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // Body.
    const float rk = 0.65f * radius;
    const float d = 2.0f * rk;
    // The body is centred like the ring, with a radius of 65 % of radius; for radius 40, rk is 26
    // and d is 52.
    const float bx = (float) x + ((float) width - d) / 2.0f;
    const float by = (float) y + ((float) height - d) / 2.0f;
    const juce::Rectangle<float> body (bx, by, d, d);

    g.setColour (black.withAlpha (0.8f));
    // The shadow shares the body's top edge but reaches 6 px past each side and 12 px below. It is
    // drawn first so the body covers all of it but that fringe.
    g.fillEllipse (bx - 6.0f, by, d + 12.0f, d + 12.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff22253a), cx, by, juce::Colour (0xff0b0c14), cx, by + d, false));
    g.fillEllipse (body);

    {
        // The state is saved so the clip to the body's ellipse ends after the three fills, and the
        // outline below is not cut by it.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addEllipse (body);
        g.reduceClipRegion (clip);

        g.setGradientFill (juce::ColourGradient (paletteViolet.withAlpha (0.12f), bx, by, paletteTeal.withAlpha (0.08f),
                                                 bx + d, by + d, false));
        g.fillRect (body);

        // This vertical gradient fades from the body's top to its centre, lighting the upper part
        // of the body.
        g.setGradientFill (juce::ColourGradient (white.withAlpha (0.2f), 0.0f, by, white.withAlpha (0.0f), 0.0f, cy, false));
        g.fillEllipse (cx - 0.78f * rk, cy - 0.92f * rk, 1.56f * rk, rk);

        g.setColour (colour.withAlpha (0.1f));
        g.fillEllipse (cx - 0.7f * rk, cy + 0.7f * rk, 1.4f * rk, 0.5f * rk);
    }

    g.setColour (white.withAlpha (0.1f));
    // Inset by half a pixel so the 1 px stroke lies inside the body; jmax keeps the size
    // non-negative on a tiny knob.
    g.drawEllipse (bx + 0.5f, by + 0.5f, juce::jmax (d - 1.0f, 0.0f), juce::jmax (d - 1.0f, 0.0f), 1.0f);

    // Pointer, with a dot in the knob's colour at its tip.
    const float s = std::sin (angle), c = std::cos (angle);
    // The angle is measured clockwise from twelve o'clock: x follows sin and y follows -cos. The
    // pointer runs from 35 % to 95 % of rk, so it never reaches the centre.
    const juce::Point<float> tip (cx + s * 0.95f * rk, cy - c * 0.95f * rk);
    const juce::Point<float> base (cx + s * 0.35f * rk, cy - c * 0.35f * rk);

    juce::Path pointer;
    pointer.startNewSubPath (tip);
    pointer.lineTo (base);
    g.setColour (white);
    g.strokePath (pointer, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (colour);
    g.fillEllipse (tip.x - 2.0f, tip.y - 2.0f, 4.0f, 4.0f);
}

void TaloqLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const float width = (float) button.getWidth(), height = (float) button.getHeight();
    // The body is inset 1 px on every side; the colour argument is ignored.
    const juce::Rectangle<float> area (1.0f, 1.0f, juce::jmax (width - 2.0f, 0.0f), juce::jmax (height - 2.0f, 0.0f));
    const bool on = button.getToggleState();
    const auto onColour = button.findColour (juce::TextButton::textColourOnId);
    const auto none = juce::Colours::transparentBlack;

    if (on)
        drawPanelBody (g, area, 6.0f, onColour, 0.25f, onColour);
    else
        drawPanelBody (g, area, 6.0f, juce::Colour (0xff151826), shouldDrawButtonAsDown ? 0.95f : 0.85f, none);

    // The hover tint is drawn only while the button is off; an on button shows its own colour
    // instead.
    if (shouldDrawButtonAsHighlighted && ! on)
    {
        g.setColour (white.withAlpha (0.05f));
        g.fillRoundedRectangle (area, 6.0f);
    }

    drawPanelOutline (g, area, 6.0f, on ? onColour : none);

    if (on)
    {
        g.setColour (onColour.withAlpha (0.55f));
        // A second, inner outline at a 1.5 px inset makes an on button's edge brighter.
        g.drawRoundedRectangle ({ 1.5f, 1.5f, juce::jmax (width - 3.0f, 0.0f), juce::jmax (height - 3.0f, 0.0f) }, 6.0f,
                                1.2f);
    }
}

juce::Colour TaloqLookAndFeel::buttonTextColourFor (const juce::Button& button, bool highlighted)
{
    // An on button's text is a much lighter version of its on colour, and an off button's a fixed
    // grey. Hover lightens either one a little more.
    auto colour = button.getToggleState() ? button.findColour (juce::TextButton::textColourOnId).brighter (0.8f)
                                          : juce::Colour (0xffa9a9ba);

    return highlighted ? colour.brighter (0.2f) : colour;
}

void TaloqLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                                       bool)
{
    g.setFont (resolveFont ("Segoe UI", 12.5f, juce::Font::bold, 0.04f));
    g.setColour (buttonTextColourFor (button, shouldDrawButtonAsHighlighted));
    g.drawText (button.getButtonText(),
                juce::Rectangle<float> (0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight()),
                juce::Justification::centred, true);
}

juce::Rectangle<int> TaloqLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                         juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltip (tipText, black);
    // Padding adds 7 px to each side and 3 px above and below the laid-out text.
    const auto w = (int) (layout.getWidth() + 14.0f);
    const auto h = (int) (layout.getHeight() + 6.0f);

    // The box goes to the left of the pointer when the pointer is in the right half, otherwise 24
    // px to its right, and above it when in the lower half. With a 200 px box and the mouse at x
    // 700 in a 1000 px parent, x is 488. constrainedWithin then pulls the box inside the parent
    // area.
    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6, w, h)
        .constrainedWithin (parentArea);
}

void TaloqLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const juce::Rectangle<float> bounds ((float) width, (float) height);
    constexpr float cornerSize = 5.0f;

    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds, cornerSize);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    // Reduced by half a pixel so the 1 px outline lies within the window's bounds.
    g.drawRoundedRectangle (bounds.reduced (0.5f), cornerSize, 1.0f);

    // The text is laid out again with the tooltip text colour, centred in the whole box that
    // getTooltipBounds sized from the same layout.
    layoutTooltip (text, findColour (juce::TooltipWindow::textColourId)).draw (g, bounds);
}
