#include <gtest/gtest.h>

#include "editor/CachedBackground.h"
#include "support/ImageProbe.h"

namespace
{
// Draws a CachedBackground into a target image through a graphics context that carries the
// given display scale (the way a window on a scaled screen hands one to paint), counting renders.
struct BackgroundRig
{
    CachedBackground background;
    int renders = 0;
    int postProcesses = 0;
    juce::Rectangle<float> lastPainterArea;
    juce::Image lastPostProcessed;

    juce::Image draw (juce::Rectangle<int> area, float displayScale, bool withPostProcess = true)
    {
        const int targetWidth = juce::roundToInt ((float) area.getRight() * displayScale) + 2;
        const int targetHeight = juce::roundToInt ((float) area.getBottom() * displayScale) + 2;
        juce::Image target (juce::Image::ARGB, targetWidth, targetHeight, true);
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (displayScale));

        CachedBackground::PostProcess post;

        if (withPostProcess)
            post = [this] (juce::Image& image)
            {
                ++postProcesses;
                lastPostProcessed = image;
            };

        background.draw (
            g, area,
            [this] (juce::Graphics& ig, juce::Rectangle<float> painterArea)
            {
                ++renders;
                lastPainterArea = painterArea;
                ig.setColour (juce::Colours::red);
                ig.fillRect (painterArea);
            },
            post);
        return target;
    }
};

TEST (CachedBackground, ImageSizeFollowsLogicalSizeAndDisplayScale)
{
    struct Case
    {
        int width, height;
        float scale;
        int imageWidth, imageHeight;
        float storedScale;
    };

    const Case cases[] = {
        { 300, 200, 1.25f, 375, 250, 1.25f },
        { 1, 1, 1.5f, 2, 2, 1.5f },     // 1.5 rounds up to 2
        { 3, 3, 1.5f, 4, 4, 1.5f },     // 4.5 rounds to the even 4
        { 300, 200, 0.8f, 300, 200, 1.0f }, // below 100 % counts as 1
        { 1000, 500, 2.0f, 2000, 1000, 2.0f },
        { 0, 0, 1.0f, 1, 1, 1.0f },     // an empty area still gets a one-pixel image
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height) + " @ " + juce::String (c.scale));
        BackgroundRig rig;
        rig.draw ({ 0, 0, c.width, c.height }, c.scale);
        EXPECT_EQ (rig.renders, 1);
        EXPECT_EQ (rig.background.image.getWidth(), c.imageWidth);
        EXPECT_EQ (rig.background.image.getHeight(), c.imageHeight);
        EXPECT_FLOAT_EQ (rig.background.scale, c.storedScale);
        EXPECT_EQ (rig.background.width, c.width);
        EXPECT_EQ (rig.background.height, c.height);
        EXPECT_EQ (rig.lastPainterArea, (juce::Rectangle<float> (0.0f, 0.0f, (float) c.width, (float) c.height)));
        ASSERT_TRUE (rig.lastPostProcessed.isValid());
        EXPECT_EQ (rig.lastPostProcessed.getFormat(), juce::Image::ARGB);
        EXPECT_EQ (rig.lastPostProcessed.getWidth(), c.imageWidth);
    }
}

TEST (CachedBackground, RendersAgainOnlyWhenSizeOrScaleChange)
{
    BackgroundRig rig;
    rig.draw ({ 0, 0, 300, 200 }, 1.25f);
    rig.draw ({ 0, 0, 300, 200 }, 1.25f);
    EXPECT_EQ (rig.renders, 1);

    rig.draw ({ 40, 30, 300, 200 }, 1.25f); // another position: same image
    EXPECT_EQ (rig.renders, 1);

    rig.draw ({ 0, 0, 300, 200 }, 1.255f); // a change of 0.005 is below the tolerance
    EXPECT_EQ (rig.renders, 1);

    rig.draw ({ 0, 0, 300, 200 }, 1.27f); // 0.02 is above it
    EXPECT_EQ (rig.renders, 2);

    rig.draw ({ 0, 0, 301, 200 }, 1.27f);
    EXPECT_EQ (rig.renders, 3);
    rig.draw ({ 0, 0, 301, 199 }, 1.27f);
    EXPECT_EQ (rig.renders, 4);

    rig.draw ({ 0, 0, 301, 199 }, 0.5f); // scales below 1 count as 1
    rig.draw ({ 0, 0, 301, 199 }, 0.9f);
    EXPECT_EQ (rig.renders, 5);
    EXPECT_EQ (rig.postProcesses, 5);
}

TEST (CachedBackground, EmptyPostProcessIsSkippedAndPainterStillRuns)
{
    BackgroundRig rig;
    rig.draw ({ 0, 0, 20, 10 }, 1.0f, false);
    EXPECT_EQ (rig.renders, 1);
    EXPECT_EQ (rig.postProcesses, 0);
    EXPECT_TRUE (rig.background.image.isValid());
}

TEST (CachedBackground, DrawsTheImageStretchedIntoTheArea)
{
    BackgroundRig rig;
    const auto target = rig.draw ({ 10, 5, 30, 20 }, 1.5f);

    // The area (10, 5, 30, 20) in logical units covers (15, 7.5)..(60, 37.5) physical pixels.
    EXPECT_EQ (target.getPixelAt (30, 20).getARGB(), juce::Colours::red.getARGB());
    EXPECT_EQ (target.getPixelAt (16, 9).getARGB(), juce::Colours::red.getARGB());
    EXPECT_EQ (target.getPixelAt (59, 36).getARGB(), juce::Colours::red.getARGB());
    EXPECT_EQ (target.getPixelAt (13, 20).getAlpha(), 0);
    EXPECT_EQ (target.getPixelAt (62, 20).getAlpha(), 0);
    EXPECT_EQ (target.getPixelAt (30, 39).getAlpha(), 0);
}
// A backdrop that covers every pixel is kept without alpha, so that every repaint copies it
// instead of blending it; what it draws is exactly what the rendered picture holds. A backdrop
// with transparent pixels (rounded corners) keeps its alpha.
TEST (CachedBackground, OpaqueBackdropsDrawTheSamePixelsWithoutAlpha)
{
    auto paintRoundedOrFull = [] (bool rounded)
    {
        return [rounded] (juce::Graphics& g, juce::Rectangle<float> area)
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2e2a7a), 0.0f, 0.0f, juce::Colour (0xff0c4a55),
                                                     area.getRight(), area.getBottom(), true));
            if (rounded)
                g.fillRoundedRectangle (area, 12.0f);
            else
                g.fillRect (area);
            g.setColour (juce::Colours::white.withAlpha (0.3f));
            g.fillEllipse (area.reduced (20.0f));
        };
    };

    for (bool rounded : { false, true })
    {
        SCOPED_TRACE (rounded ? "rounded" : "full");
        const auto painter = paintRoundedOrFull (rounded);

        CachedBackground background;
        juce::Image cached (juce::Image::ARGB, 120, 80, true);
        {
            juce::Graphics g (cached);
            background.draw (g, { 0, 0, 120, 80 }, painter, {});
        }
        EXPECT_EQ (background.image.getFormat(), rounded ? juce::Image::ARGB : juce::Image::RGB);

        const auto direct = probe::renderImage (120, 80, [&] (juce::Graphics& g) { painter (g, { 0.0f, 0.0f, 120.0f, 80.0f }); });
        EXPECT_TRUE (probe::sameImage (cached, direct));
    }
}
} // namespace
