// The editor window's backdrop: dark fill, four coloured glows, a seeded star field, a vignette,
// the shadow under the middle panel, two hairline separators and the maker's name.
#include "editor/TaloqEditor.h"

#include "editor/Fonts.h"
#include "editor/Palette.h"
#include "editor/SeededRandom.h"

#include <cmath>

namespace
{
const juce::Colour black { 0xff000000 };
const juce::Colour white { 0xffffffff };

// Fills the whole area, not a circle: the radial gradient is transparent from `radius` outward, so
// only the disc around (cx, cy) shows.
void fillGlowSpot (juce::Graphics& g, juce::Rectangle<float> area, float cx, float cy, float radius, juce::Colour colour,
                   float alpha)
{
    g.setGradientFill (juce::ColourGradient (colour.withAlpha (alpha), cx, cy, colour.withAlpha (0.0f), cx + radius, cy, true));
    g.fillRect (area);
}

void drawStarField (juce::Graphics& g, juce::Rectangle<float> area)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const juce::Colour warm (0xffffe9d6), cool (0xffd8e8ff);

    // One fixed seed: the same field on every render and in every window.
    SeededRandom random { 20261007u };

    // Each star takes four values from the generator in a fixed order, so changing the count or
    // the order moves every star after it.
    for (int star = 0; star < 300; ++star)
    {
        const float sx = x + random.next() * w;
        const float sy = y + random.next() * h;
        const float m = std::pow (random.next(), 3.2f); // mostly faint, about one in six bright
        const float tintChoice = random.next();
        // About a quarter of the stars are warm, 37 % cool and 38 % white.
        const auto tint = tintChoice < 0.25f ? warm : (tintChoice < 0.62f ? cool : white);

        // Only stars with m above 0.55 get a halo, which needs a draw above about 0.83. For a draw
        // of 0.9, m is about 0.71: the halo radius is 6.4, the core radius 0.89 and the core alpha
        // 0.55.
        if (m > 0.55f)
        {
            const float hr = m * 4.0f + 3.5f;
            g.setGradientFill (juce::ColourGradient (tint.withAlpha (m * 0.08f), sx, sy, tint.withAlpha (0.0f), sx + hr, sy, true));
            g.fillEllipse (sx - hr, sy - hr, 2.0f * hr, 2.0f * hr);
        }

        const float r = m * 0.75f + 0.35f;
        g.setColour (tint.withAlpha (m * 0.6f + 0.12f));
        g.fillEllipse (sx - r, sy - r, 2.0f * r, 2.0f * r);
    }
}

void drawBackdropGlows (juce::Graphics& g, juce::Rectangle<float> area)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setColour (paletteBackdrop);
    g.fillRect (area);

    fillGlowSpot (g, area, x + 120.0f, y + 40.0f, 430.0f, juce::Colour (0xff2e2a7a), 0.30f);
    fillGlowSpot (g, area, x + w - 100.0f, y + h - 20.0f, 430.0f, juce::Colour (0xff0c4a55), 0.26f);
    fillGlowSpot (g, area, x + w - 120.0f, y + 30.0f, 240.0f, juce::Colour (0xff4d3480), 0.16f);
    fillGlowSpot (g, area, x + 90.0f, y + h, 320.0f, juce::Colour (0xff0f2f55), 0.22f);

    drawStarField (g, area);

    const float cx = x + 0.5f * w, cy = y + 0.45f * h;
    // Clear out to 40 % of the radius and darkening to half-opaque black at 0.62 w. For w = 1000,
    // the vignette starts 248 px from a centre that sits slightly above the middle and is darkest
    // at 620 px.
    juce::ColourGradient vignette (black.withAlpha (0.0f), cx, cy, black.withAlpha (0.5f), cx + 0.62f * w, cy, true);
    vignette.addColour (0.4, black.withAlpha (0.0f));
    g.setGradientFill (vignette);
    g.fillRect (area);
}
} // namespace

void TaloqEditor::renderBackdrop (juce::Graphics& g, juce::Rectangle<float> area, juce::Rectangle<float> panelBounds)
{
    drawBackdropGlows (g, area);

    juce::Path panel;
    panel.addRoundedRectangle (panelBounds, 18.0f);
    // The shadow is offset 10 px down with a 30 px blur, under a rounded rectangle matching the
    // middle panel's bounds.
    juce::DropShadow (black.withAlpha (0.75f), 30, { 0, 10 }).drawForPath (g, panel);

    g.setColour (white.withAlpha (0.05f));
    // The two hairlines sit 280 px in from each side, where resized puts the side panels' inner
    // edges. Each runs from y 40 to 10 px above the bottom.
    g.fillRect (280.0f, 40.0f, 1.0f, area.getHeight() - 50.0f);
    g.fillRect (area.getWidth() - 280.0f, 40.0f, 1.0f, area.getHeight() - 50.0f);

    g.setFont (resolveFont ("Segoe UI Light", 13.0f, juce::Font::plain, 0.08f));
    g.setColour (paletteTextDim.withAlpha (0.45f));
    // The text box ends 10 px from the right edge, and the text is right-aligned in it.
    g.drawText ("QUENDRA AUDIO", juce::Rectangle<float> (area.getWidth() - 210.0f, 5.0f, 200.0f, 18.0f),
                juce::Justification::centredRight, false);
}
