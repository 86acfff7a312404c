#include <gtest/gtest.h>

#include "editor/DrawingHelpers.h"
#include "support/ImageProbe.h"

#include <functional>
#include <limits>

namespace
{

bool anyPixelIn (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return true;

    return false;
}

TEST (FormatValue, SnapsValuesThatRoundToZeroAndKeepsTheDecimals)
{
    struct Case
    {
        float value;
        int decimals;
        const char* text;
    };

    const Case cases[] = {
        { -0.04f, 1, "0.0" },   { -0.05f, 1, "-0.1" },  { 0.004f, 2, "0.00" }, { -0.004f, 2, "0.00" },
        { -0.005f, 2, "0.00" }, { -0.0051f, 2, "-0.01" }, { 0.0f, 1, "0.0" },    { -0.0f, 1, "0.0" },   { 12.34f, 1, "12.3" },
        { -6.0f, 1, "-6.0" },   { -1.234f, 2, "-1.23" }, { 0.049f, 1, "0.0" },  { 100.0f, 2, "100.00" },
        { std::numeric_limits<float>::quiet_NaN(), 1, "0.0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.value) + " / " + juce::String (c.decimals));
        EXPECT_EQ (formatValue (c.value, c.decimals), juce::String (c.text));
    }
}

TEST (FormatValue, NumberTextsAreTheFrameworksOwnWhetherKeptOrNot)
{
    // Many more numbers than the table keeps, each asked for twice: slots are shared and
    // replaced, and a kept text must never stand for another number.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = -600; i <= 600; ++i)
            for (int decimals : { 1, 2 })
            {
                const double value = i * 0.0173 - (pass == 0 ? 0.0 : 1.0e-9 * i);
                ASSERT_EQ (numberText (value, decimals), juce::String (value, decimals)) << value << " / " << decimals;
                ASSERT_EQ (numberText ((double) (float) value, decimals), juce::String ((float) value, decimals));
            }
}

TEST (PanelDrawing, OutlineTakesTheAccentOrAWhiteHairline)
{
    const juce::Rectangle<float> r (10.0f, 10.0f, 80.0f, 60.0f);

    // The left edge low down lies outside the sheen; on a clear image its pixel is the outline alone.
    const auto neutral = probe::renderImage (100, 80, [&] (juce::Graphics& g) { drawPanelOutline (g, r, 6.0f, juce::Colours::transparentBlack); });
    const auto neutralPixel = neutral.getPixelAt (10, 55);
    EXPECT_EQ (neutralPixel.getAlpha(), 20);
    EXPECT_EQ (neutralPixel.getRed(), 255);
    EXPECT_EQ (neutralPixel.getBlue(), 255);

    for (auto accent : { juce::Colour (0xff77bbff), juce::Colour (0x2077bbff) })
    {
        const auto lit = probe::renderImage (100, 80, [&] (juce::Graphics& g) { drawPanelOutline (g, r, 6.0f, accent); });
        const auto pixel = lit.getPixelAt (10, 55);
        EXPECT_EQ (pixel.getAlpha(), 41);
        EXPECT_NEAR (pixel.getRed(), 0x77, 4);
        EXPECT_NEAR (pixel.getGreen(), 0xbb, 4);
        EXPECT_EQ (pixel.getBlue(), 0xff);
    }
}

TEST (PanelDrawing, BodyGlowsAtTheBottomOnlyWithAVisibleAccent)
{
    const juce::Rectangle<float> r (4.0f, 4.0f, 60.0f, 60.0f);
    const auto fill = juce::Colour (0xff0a0d17);
    const auto plain = probe::renderImage (70, 70, [&] (juce::Graphics& g) { drawPanelBody (g, r, 8.0f, fill, 0.9f, juce::Colours::transparentBlack); });
    const auto glowing = probe::renderImage (70, 70, [&] (juce::Graphics& g) { drawPanelBody (g, r, 8.0f, fill, 0.9f, juce::Colour (0xffff7788)); });

    // The glow lies in the bottom 18 px only, and reddens them.
    EXPECT_EQ (plain.getPixelAt (34, 30), glowing.getPixelAt (34, 30));
    EXPECT_GT (glowing.getPixelAt (34, 62).getRed(), plain.getPixelAt (34, 62).getRed() + 8);

    // The rim lies a pixel outside the rectangle.
    EXPECT_GT (plain.getPixelAt (34, 3).getAlpha(), 100);
    EXPECT_EQ (plain.getPixelAt (34, 1).getAlpha(), 0);
}

TEST (MeterBar, EmptyLevelsDrawTheTrackOnly)
{
    const juce::Rectangle<float> r (10.0f, 10.0f, 20.0f, 200.0f);
    const auto colour = juce::Colour (0xff77ffbb);
    auto bar = [&] (float levelY) { return probe::renderImage (40, 220, [&] (juce::Graphics& g) { drawMeterBar (g, r, levelY, colour); }); };

    // inset = max(0.12 x 20, 1.5) = 2.4: the inner bottom is at 207.6.
    const auto empty = bar (-1.0f);
    EXPECT_TRUE (probe::sameImage (empty, bar (206.6f)));
    EXPECT_TRUE (probe::sameImage (empty, bar (500.0f)));
    EXPECT_FALSE (probe::sameImage (empty, bar (206.0f)));

    // A level above the inner top fills from the inner top.
    EXPECT_TRUE (probe::sameImage (bar (0.0f), bar (12.4f)));

    // A half-full bar is green below the level and the dark track above it.
    const auto half = bar (110.0f);
    EXPECT_GT (half.getPixelAt (18, 160).getGreen(), 90);
    EXPECT_LT (half.getPixelAt (18, 60).getGreen(), 40);
    EXPECT_LT (empty.getPixelAt (18, 160).getGreen(), 40);
}

TEST (SectionHeader, NoteAppearsOnlyWhenGiven)
{
    const juce::Rectangle<float> area (0.0f, 0.0f, 404.0f, 134.0f);
    const auto accent = juce::Colour (0xff77bbff);
    const auto titleOnly = probe::renderImage (404, 40, [&] (juce::Graphics& g) { drawSectionHeader (g, area, "BUS", {}, accent); });
    const auto withNote = probe::renderImage (404, 40, [&] (juce::Graphics& g) { drawSectionHeader (g, area, "BUS", "LAST 6 s", accent); });

    EXPECT_EQ (titleOnly.getPixelAt (10, 10).getARGB(), accent.getARGB()); // the mark
    EXPECT_TRUE (anyPixelIn (titleOnly, { 17, 5, 40, 14 }));               // the title
    EXPECT_FALSE (anyPixelIn (titleOnly, { 194, 0, 210, 40 }));
    EXPECT_TRUE (anyPixelIn (withNote, { 300, 5, 94, 14 }));
    EXPECT_FALSE (anyPixelIn (withNote, { 395, 0, 9, 40 })); // right-aligned, ending 10 px in
}
} // namespace
