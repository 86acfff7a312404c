/*
 * Checks that a DrawingFingerprint, driven through an ordinary juce::Graphics, agrees with a real
 * software renderer. fingerprintOf replays a drawing into a fingerprint over a clip, and
 * paintedArea replays the same drawing into a clear image under the same clip and boxes the pixels
 * it changed. The shared drawings table feeds the reach test, and the hash tests build their own
 * small variations. Each test compares the reached area or hash against the renderer's pixels or
 * against another fingerprint.
 */
#include <gtest/gtest.h>

#include "editor/DrawingFingerprint.h"
#include "editor/DrawingHelpers.h"
#include "editor/Fonts.h"

#include <functional>

// A panel that keeps its picture skips an area whose drawing hashes as before, and restores
// only the pixels the drawing reached: a change that keeps the hash, or a pixel drawn outside
// the reached area, would leave an old picture on screen.
namespace
{
using Drawing = std::function<void (juce::Graphics&)>;

// Spans x 20..180 and y 30..120, which lies inside paintedArea's 200 x 150 image, so every pixel
// the clip admits can be probed.
const juce::Rectangle<int> clip (20, 30, 160, 90);

DrawingFingerprint fingerprintOf (const Drawing& draw, juce::Rectangle<int> area = clip)
{
    DrawingFingerprint fingerprint (area, 1.0f);
    // The Graphics wraps the fingerprint, so the same calls a panel makes feed it instead of an
    // image.
    juce::Graphics g (fingerprint);
    draw (g);
    return fingerprint;
}

// The pixels the drawing changes on a clear image with the same clip.
juce::Rectangle<int> paintedArea (const Drawing& draw)
{
    // A software image cleared to transparent: any pixel with nonzero alpha afterwards was touched
    // by the drawing.
    juce::Image image (juce::Image::ARGB, 200, 150, true, juce::SoftwareImageType());

    {
        juce::Graphics g (image);
        // The same clip the fingerprint gets, so both see exactly the same admitted region.
        g.reduceClipRegion (clip);
        draw (g);
    }

    juce::Rectangle<int> painted;

    // Scans every pixel, starting the box at the first hit and growing it by union after that. For
    // example, the solid red rectangle yields exactly (30, 40, 20, 10), and a drawing that touches
    // nothing leaves the box empty.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                painted = painted.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : painted.getUnion ({ x, y, 1, 1 });

    return painted;
}

struct NamedDrawing
{
    const char* name;
    Drawing draw;
};

// Marks of every kind the panels draw, several cut by the clip's edges.
const NamedDrawing drawings[] = {
    { "solid rectangle", [] (juce::Graphics& g) { g.setColour (juce::Colours::red); g.fillRect (juce::Rectangle<int> (30, 40, 20, 10)); } },
    { "fractional rectangle", [] (juce::Graphics& g) { g.setColour (juce::Colours::white.withAlpha (0.3f)); g.fillRect (40.3f, 50.6f, 1.0f, 33.7f); } },
    { "gradient past the clip", [] (juce::Graphics& g)
      {
          g.setGradientFill (juce::ColourGradient (juce::Colours::blue, 0.0f, 0.0f, juce::Colours::green, 0.0f, 150.0f, false));
          // Runs from x 150.5 to 230.5 and y 10 to 70, past the clip's right and top edges, so the
          // reached area must be cut back to the clip.
          g.fillRect (150.5f, 10.0f, 80.0f, 60.0f);
      } },
    { "rounded outline", [] (juce::Graphics& g) { g.setColour (juce::Colours::white); g.drawRoundedRectangle (60.5f, 45.5f, 19.0f, 70.0f, 9.5f, 1.0f); } },
    { "stroke in a path clip", [] (juce::Graphics& g)
      {
          juce::Path pill;
          pill.addRoundedRectangle (70.0f, 40.0f, 16.0f, 60.0f, 8.0f);
          // The pill clips the stroke, so only the part of the curve inside it can reach pixels.
          g.reduceClipRegion (pill);
          juce::Path curve;
          curve.startNewSubPath (60.0f, 70.0f);
          curve.quadraticTo (78.0f, 74.0f, 96.0f, 70.0f);
          g.setColour (juce::Colours::yellow);
          g.strokePath (curve, juce::PathStrokeType (1.2f));
      } },
    { "meter bar", [] (juce::Graphics& g) { drawMeterBar (g, { 100.0f, 35.0f, 20.0f, 80.0f }, 60.0f, juce::Colour (0xff77ffbb)); } },
    { "text", [] (juce::Graphics& g)
      {
          g.setColour (juce::Colours::white);
          g.setFont (makeMonoFont (21.0f, juce::Font::bold));
          g.drawText ("-12.34 gyQ", juce::Rectangle<float> (25.0f, 60.0f, 140.0f, 24.0f), juce::Justification::centredLeft, false);
      } },
    { "small text", [] (juce::Graphics& g)
      {
          g.setColour (juce::Colours::white);
          g.setFont (withFontHeight (makeLightFont(), 9.0f));
          g.drawText ("CF 7.5 dB", juce::Rectangle<float> (100.0f, 100.0f, 80.0f, 16.0f), juce::Justification::centred, false);
      } },
    { "origin moved", [] (juce::Graphics& g)
      {
          // With the shift, the ellipse lands near (53.2, 57.7) in image pixels, and the reached
          // area must be reported there, not at (40.2, 40.7).
          g.setOrigin ({ 13, 17 });
          g.setColour (juce::Colours::white);
          g.fillEllipse (40.2f, 40.7f, 9.0f, 9.0f);
      } },
};

TEST (DrawingFingerprint, ReachedAreaHoldsEveryPixelTheDrawingChanges)
{
    for (const auto& drawing : drawings)
    {
        SCOPED_TRACE (drawing.name);
        const auto painted = paintedArea (drawing.draw);
        const auto reached = fingerprintOf (drawing.draw).getReachedArea();

        ASSERT_FALSE (painted.isEmpty());
        // The reached area may be larger than what was painted, never smaller, and never beyond
        // the clip.
        EXPECT_TRUE (reached.contains (painted)) << "painted " << painted.toString() << ", reached " << reached.toString();
        EXPECT_TRUE (clip.contains (reached)) << reached.toString();
    }
}

TEST (DrawingFingerprint, SameDrawingSameHashAndEveryChangeTellsApart)
{
    auto withText = [] (const char* text, juce::Colour colour, float height)
    {
        return [=] (juce::Graphics& g)
        {
            g.setColour (colour);
            g.setFont (makeMonoFont (height, juce::Font::bold));
            g.drawText (text, juce::Rectangle<float> (25.0f, 60.0f, 140.0f, 24.0f), juce::Justification::centredLeft, false);
        };
    };

    auto bar = [] (float levelY, juce::Colour colour)
    {
        return [=] (juce::Graphics& g) { drawMeterBar (g, { 100.0f, 35.0f, 20.0f, 80.0f }, levelY, colour); };
    };

    const auto white = juce::Colours::white;
    const auto green = juce::Colour (0xff77ffbb);

    // The same drawing built twice must hash equally, so the hash depends on what is drawn and not
    // on which object drew it.
    EXPECT_EQ (fingerprintOf (withText ("-12.3", white, 17.0f)).getHash(), fingerprintOf (withText ("-12.3", white, 17.0f)).getHash());
    EXPECT_EQ (fingerprintOf (bar (60.0f, green)).getHash(), fingerprintOf (bar (60.0f, green)).getHash());

    // Each pair differs by one small thing: a digit, a 0.9 alpha, half a unit of font height, a
    // 0.01 px level, the bar's alpha, or an empty level of -1.
    const std::pair<Drawing, Drawing> changes[] = {
        { withText ("-12.3", white, 17.0f), withText ("-12.4", white, 17.0f) },
        { withText ("-12.3", white, 17.0f), withText ("-12.3", white.withAlpha (0.9f), 17.0f) },
        { withText ("-12.3", white, 17.0f), withText ("-12.3", white, 17.5f) },
        { bar (60.0f, green), bar (60.01f, green) },
        { bar (60.0f, green), bar (60.0f, green.withAlpha (0.5f)) },
        { bar (60.0f, green), bar (-1.0f, green) },
    };

    for (const auto& [before, after] : changes)
        EXPECT_NE (fingerprintOf (before).getHash(), fingerprintOf (after).getHash());
}

TEST (DrawingFingerprint, DrawingOutsideTheClipChangesNothing)
{
    const auto empty = fingerprintOf ([] (juce::Graphics&) {});

    // At x 0 the marks end at 10, left of the clip's 20. At x 185 they start past its right edge
    // at 180.
    for (const float x : { 0.0f, 185.0f })
    {
        const auto outside = fingerprintOf ([x] (juce::Graphics& g)
        {
            g.setColour (juce::Colours::red);
            g.fillRect (x, 40.0f, 10.0f, 10.0f);
            g.setFont (makeValueFont());
            g.drawText ("88", juce::Rectangle<float> (x, 60.0f, 14.0f, 14.0f), juce::Justification::centred, false);
        });

        EXPECT_EQ (outside.getHash(), empty.getHash());
        EXPECT_TRUE (outside.getReachedArea().isEmpty());
    }

    // The clip's bounds are reported as a renderer reports them.
    const auto fingerprint = fingerprintOf ([] (juce::Graphics& g)
    {
        // After the origin moves by (5, 7), the clip reads as (15, 23, 160, 90). Cutting it to (0,
        // 0, 50, 50) leaves 15..50 by 23..50, that is 35 x 27, which x 60 lies beyond.
        g.setOrigin ({ 5, 7 });
        EXPECT_EQ (g.getClipBounds(), clip.translated (-5, -7));
        g.reduceClipRegion (juce::Rectangle<int> (0, 0, 50, 50));
        EXPECT_EQ (g.getClipBounds(), juce::Rectangle<int> (15, 23, 35, 27));
        EXPECT_FALSE (g.clipRegionIntersects ({ 60, 0, 10, 10 }));
    });
    // Only clip queries were made and nothing was drawn, so nothing was reached.
    EXPECT_TRUE (fingerprint.getReachedArea().isEmpty());
}
} // namespace
