/*
 * Drawing routines for the editor's panels: panel bodies and outlines clipped to rounded
 * rectangles, meters drawn as a track plus a level, section headers, a radial glow, and number
 * formatting backed by a small cache. Each routine that narrows the clip does so inside a
 * ScopedSaveState, so the caller's clip comes back when it returns. Each sets its own colour or
 * gradient before filling.
 */
#include "editor/DrawingHelpers.h"

#include "editor/Fonts.h"
#include "editor/Palette.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
const juce::Colour black { 0xff000000 };
const juce::Colour white { 0xffffffff };

// Only the vertical positions matter, with x fixed at 0; above y1 and below y2 the end colours
// hold across `area`.
void fillVertical (juce::Graphics& g, juce::Colour top, float y1, juce::Colour bottom, float y2,
                   juce::Rectangle<float> area)
{
    g.setGradientFill (juce::ColourGradient (top, 0.0f, y1, bottom, 0.0f, y2, false));
    g.fillRect (area);
}

void clipToRoundedRectangle (juce::Graphics& g, juce::Rectangle<float> r, float cornerRadius)
{
    juce::Path clip;
    clip.addRoundedRectangle (r, cornerRadius);
    // Intersects the current clip with the path, so it only narrows.
    g.reduceClipRegion (clip);
}
} // namespace

void drawSoftGlow (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, float alpha)
{
    // The second point lies `radius` to the right, so alpha falls from `alpha` at the centre to
    // zero on the circle the ellipse fills.
    g.setGradientFill (juce::ColourGradient (colour.withAlpha (alpha), centre, colour.withAlpha (0.0f),
                                             centre.translated (radius, 0.0f), true));
    g.fillEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
}

void drawPanelBody (juce::Graphics& g, juce::Rectangle<float> r, float cornerRadius, juce::Colour fill, float alpha,
                    juce::Colour accent)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), bottom = r.getBottom();

    // A dark rim one pixel wider than the body, drawn before the clip is narrowed.
    g.setColour (black.withAlpha (0.55f));
    g.fillRoundedRectangle (r.expanded (1.0f), cornerRadius + 1.0f);

    // Lasts to the end of the function, so the rounded clip is undone on return.
    juce::Graphics::ScopedSaveState state (g);
    clipToRoundedRectangle (g, r, cornerRadius);

    fillVertical (g, fill.withAlpha (alpha * 0.92f), y, juce::Colour (0xff05070c).withAlpha (alpha), bottom, r);
    // A 10-pixel shade at the top fades from 45 % black to nothing.
    fillVertical (g, black.withAlpha (0.45f), y, black.withAlpha (0.0f), y + 10.0f, { x, y, w, 10.0f });

    // A transparent accent skips the bottom glow.
    if (accent.getAlpha() != 0)
        fillVertical (g, accent.withAlpha (0.0f), bottom - 18.0f, accent.withAlpha (0.07f), bottom,
                      { x, bottom - 18.0f, w, 18.0f });
}

void drawPanelOutline (juce::Graphics& g, juce::Rectangle<float> r, float cornerRadius, juce::Colour accent)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    {
        juce::Graphics::ScopedSaveState state (g);
        clipToRoundedRectangle (g, r, cornerRadius);
        g.setGradientFill (juce::ColourGradient (white.withAlpha ((juce::uint8) 22), 0.0f, y, white.withAlpha (0.0f), 0.0f,
                                                 y + 0.42f * h, false));
        // The ellipse spans from 0.12 w left of the panel to 0.12 w past its right edge, and its
        // bottom lies at y + 0.42 h, where the gradient ends.
        g.fillEllipse (x + 0.5f * w - 0.62f * w, y - 0.58f * h, 1.24f * w, h);
    }

    g.setColour (accent.getAlpha() != 0 ? accent.withAlpha (0.16f) : white.withAlpha (0.08f));
    g.drawRoundedRectangle (r.reduced (0.5f), cornerRadius, 1.0f);

    // Inset by 0.6 × cornerRadius on each side; for w = 100 and radius 10, that is 88 px starting
    // at x + 6, and nothing when w ≤ 1.2 × radius.
    const float highlightWidth = w - 1.2f * cornerRadius;

    if (highlightWidth > 0.0f)
    {
        juce::ColourGradient highlight (white.withAlpha (0.0f), x, 0.0f, white.withAlpha (0.0f), x + w, 0.0f, false);
        highlight.addColour (0.5, white.withAlpha (0.26f));
        g.setGradientFill (highlight);
        g.fillRect (x + 0.6f * cornerRadius, y + 1.0f, highlightWidth, 1.0f);
    }
}

void drawMeterBar (juce::Graphics& g, juce::Rectangle<float> r, float levelY, juce::Colour colour)
{
    drawMeterTrack (g, r);
    drawMeterLevel (g, r, levelY, colour);
}

void drawMeterTrack (juce::Graphics& g, juce::Rectangle<float> r)
{
    // Half the width as the radius makes the ends fully round.
    const float half = 0.5f * r.getWidth();

    g.setColour (black.withAlpha (0.6f));
    g.fillRoundedRectangle (r.expanded (1.0f), half + 1.0f);

    g.setColour (juce::Colour (0xeb070910));
    g.fillRoundedRectangle (r, half);
}

void drawMeterLevel (juce::Graphics& g, juce::Rectangle<float> r, float levelY, juce::Colour colour)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const float half = 0.5f * w;

    // 12 % of the width, but at least 1.5: w = 10 gives 1.5, and w = 20 gives 2.4.
    const float inset = juce::jmax (0.12f * w, 1.5f);
    const auto inner = r.reduced (inset);
    const float bottom = inner.getBottom();

    // levelY is in r's coordinates. A negative level, or one within a pixel of the inner bottom,
    // draws no liquid; the gloss, ticks and outline still follow.
    if (levelY >= 0.0f && levelY < bottom - 1.0f)
    {
        // A level above the inner top is held at the top.
        const float top = juce::jmax (inner.getY(), levelY);
        const juce::Rectangle<float> fill { inner.getX(), top, inner.getWidth(), bottom - top };

        juce::Graphics::ScopedSaveState state (g);
        clipToRoundedRectangle (g, inner, 0.5f * inner.getWidth());

        // A 14-pixel glow above the surface, cut by the inner rounded clip.
        fillVertical (g, colour.withAlpha (0.0f), top - 14.0f, colour.withAlpha (0.16f), top,
                      { inner.getX(), top - 14.0f, inner.getWidth(), 14.0f });

        const auto dark = colour.withMultipliedBrightness (0.16f).withAlpha (0.95f);
        const auto mid = colour.withMultipliedBrightness (0.55f).withAlpha (0.95f);
        const auto light = colour.withMultipliedBrightness (0.85f).interpolatedWith (white, 0.08f).withAlpha (0.95f);

        // Across the width, dark at both edges and lightest at 40 %.
        juce::ColourGradient body (dark, inner.getX(), 0.0f, dark, inner.getRight(), 0.0f, false);
        body.addColour (0.22, mid);
        body.addColour (0.40, light);
        body.addColour (0.62, mid);
        g.setGradientFill (body);
        g.fillRect (fill);

        fillVertical (g, black.withAlpha (0.0f), top, black.withAlpha (0.35f), bottom, fill);

        juce::Path meniscus;
        meniscus.startNewSubPath (inner.getX(), top + 1.2f);
        // The quadratic passes through top + 1.9 at the centre: 0.25 × 1.2 + 0.5 × 2.6 + 0.25 ×
        // 1.2.
        meniscus.quadraticTo (inner.getCentreX(), top + 2.6f, inner.getRight(), top + 1.2f);
        g.setColour (colour.interpolatedWith (white, 0.35f).withAlpha (0.85f));
        g.strokePath (meniscus, juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    juce::ColourGradient gloss (white.withAlpha (0.0f), x, 0.0f, white.withAlpha (0.0f), x + w, 0.0f, false);
    gloss.addColour (0.12, white.withAlpha (0.0f));
    gloss.addColour (0.27, white.withAlpha (0.1f));
    gloss.addColour (0.45, white.withAlpha (0.0f));
    g.setGradientFill (gloss);
    g.fillRoundedRectangle (r.reduced (0.0f, 2.0f), half);

    g.setColour (white.withAlpha (0.3f));
    // Runs h − w long from y + half, so the line stops where the rounded ends begin.
    g.fillRect (x + 0.27f * w, y + half, 1.0f, h - w);
    g.setColour (white.withAlpha (0.06f));
    g.fillRect (x + 0.82f * w, y + half, 1.0f, h - w);

    g.setColour (white.withAlpha (0.1f));
    g.drawRoundedRectangle (r.reduced (0.5f), half, 1.0f);
}

void drawSectionHeader (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title,
                        const juce::String& note, juce::Colour accent)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth();

    g.setColour (accent);
    g.fillRect (x + 10.0f, y + 7.0f, 2.0f, 9.0f);

    g.setColour (accent.withAlpha (0.85f));
    g.setFont (makeSansFont (9.5f, 0.13f));
    // The title box is a fixed 260 px wide; the note box is 200 px wide, ending 10 px from the
    // right edge.
    g.drawText (title, juce::Rectangle<float> (x + 17.0f, y + 5.0f, 260.0f, 14.0f), juce::Justification::centredLeft,
                false);

    if (note.isNotEmpty())
    {
        g.setColour (paletteTextDim.withAlpha (0.8f));
        g.setFont (resolveFont ("Segoe UI", 9.5f, juce::Font::plain, 0.06f));
        g.drawText (note, juce::Rectangle<float> (x + w - 210.0f, y + 5.0f, 200.0f, 14.0f),
                    juce::Justification::centredRight, false);
    }
}

juce::String numberText (double value, int decimals)
{
    // Panels print the same few numbers again and again, on every pass of every frame; the
    // framework formats each through a stream. The texts made last are kept, one per slot of a
    // small table keyed by the number's bits.
    struct Made
    {
        double value;
        int decimals;
        juce::String text;
    };

    static std::array<Made, 128> made {};
    static juce::SpinLock lock;

    std::uint64_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    // The slot comes from the value's bits folded with the decimal count, modulo 128; a different
    // number in the same slot simply replaces it.
    auto& slot = made[(size_t) ((bits ^ (bits >> 29) ^ (std::uint64_t) decimals * 0x9e3779b97f4a7c15ull) % made.size())];

    const juce::SpinLock::ScopedLockType scopedLock (lock);

    // Only an exact match of bits and decimals hits, so 0.0 and -0.0 are kept apart. An empty text
    // marks a slot never filled.
    if (slot.text.isEmpty() || slot.decimals != decimals || std::memcmp (&slot.value, &value, sizeof (value)) != 0)
        slot = { value, decimals, juce::String (value, decimals) };

    return slot.text;
}

juce::String formatValue (float value, int decimals)
{
    // A reading that is not a number has no digits to show; it prints as zero rather than "nan".
    if (! std::isfinite (value) || std::abs (value) < 0.5f * std::pow (10.0f, (float) -decimals))
        value = 0.0f;

    const auto text = numberText ((double) value, decimals);

    // A value just at the threshold (the float nearest -0.005 lies a hair above it) can still
    // round to zero digits; it prints without its minus sign too.
    if (text.startsWithChar ('-') && text.substring (1).containsOnly ("0."))
        return text.substring (1);

    return text;
}
