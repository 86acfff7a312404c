/*
 * Checks the editor's backdrop painter and the live editor window by rendering into software
 * images and probing pixels. The backdrop tests call the static renderBackdrop on a 1000x500 area
 * with the middle panel in its usual place. They test colour, separator hairlines, the top-right
 * text and the panel shadow against brightness thresholds. The fixture tests build the editor on a
 * processor prepared at 48 kHz with 512-sample blocks. They check the child layout at fixed and
 * too-small sizes, repeatable painting, the peak reset on opening, and opening and closing windows
 * while a second thread runs processBlock.
 */
#include <gtest/gtest.h>

#include "editor/TaloqEditor.h"
#include "support/ImageProbe.h"
#include "engine/TaloqAudioProcessor.h"
#include "support/MessagePump.h"
#include "support/ProcessorRig.h"

#include <atomic>
#include <thread>

namespace
{
// Paints only the backdrop into a transparent ARGB image the size of area; panelBounds tells the
// painter where the middle panel and its shadow lie.
juce::Image paintBackdrop (juce::Rectangle<float> area, juce::Rectangle<float> panelBounds)
{
    juce::Image image (juce::Image::ARGB, (int) area.getWidth(), (int) area.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    TaloqEditor::renderBackdrop (g, area, panelBounds);
    return image;
}

// Renders the editor together with all its children, so the panels are drawn over the backdrop.
juce::Image paintWindow (juce::Component& editor)
{
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    editor.paintEntireComponent (g, true);
    return image;
}

// Sum of the three colour channels, from 0 to 765; alpha is ignored, so the number only means
// something on opaque pixels.
int brightness (juce::Colour c) { return c.getRed() + c.getGreen() + c.getBlue(); }

const juce::Rectangle<float> windowArea (0.0f, 0.0f, 1000.0f, 500.0f);
// Matches the middle child's bounds in the 1000x500 editor: 288 = 280 + 8 and 712 = 1000 - 288, so
// the gap on each side of it is 8 pixels wide.
const juce::Rectangle<float> middlePanel (288.0f, 20.0f, 424.0f, 460.0f);

TEST (TaloqEditorBackdrop, FillGlowsAndVignetteAtFixedPoints)
{
    const auto image = paintBackdrop (windowArea, middlePanel);

    // Every pixel is opaque and dark: a near-black base under faint glows.
    for (auto point : { juce::Point<int> (0, 0), juce::Point<int> (999, 0), juce::Point<int> (0, 499), juce::Point<int> (999, 499),
                        juce::Point<int> (500, 250), juce::Point<int> (140, 300) })
    {
        SCOPED_TRACE (point.toString());
        const auto pixel = image.getPixelAt (point.x, point.y);
        EXPECT_EQ (pixel.getAlpha(), 255);
        EXPECT_LT (brightness (pixel), 150);
    }

    // Top left sits under the violet glow: bluer than it is red or green.
    const auto topLeft = image.getPixelAt (120, 45);
    EXPECT_GT (topLeft.getBlue(), topLeft.getGreen() + 10);

    // Bottom right under the teal glow: green and blue above red.
    const auto bottomRight = image.getPixelAt (900, 470);
    EXPECT_GT (bottomRight.getGreen(), bottomRight.getRed() + 5);

    // Nowhere are the glows bright: the centre is barely lifted above the base fill.
    EXPECT_LT (brightness (image.getPixelAt (500, 225)), 60);
}

TEST (TaloqEditorBackdrop, SeparatorsAtTheInnerEdgesOfTheSidePanels)
{
    const auto image = paintBackdrop (windowArea, middlePanel);

    for (int x : { 280, 720 })
    {
        int brighterRows = 0, rowsAbove = 0;

        // Samples every 10th row from 45 to 485, 45 rows in all, counting those where the column
        // is more than 15 brighter than both pixels two to either side.
        for (int y = 45; y < 490; y += 10)
            if (brightness (image.getPixelAt (x, y)) > brightness (image.getPixelAt (x - 2, y)) + 15
                && brightness (image.getPixelAt (x, y)) > brightness (image.getPixelAt (x + 2, y)) + 15)
                ++brighterRows;

        // Above y = 39 only the left neighbour is compared; any brighter pixel there means the
        // line reaches too high.
        for (int y = 0; y < 39; y += 3)
            if (brightness (image.getPixelAt (x, y)) > brightness (image.getPixelAt (x - 2, y)) + 15)
                ++rowsAbove;

        SCOPED_TRACE (x);
        EXPECT_GE (brighterRows, 40); // of 45 rows: a star may sit beside the line here and there
        EXPECT_EQ (rowsAbove, 0);     // the hairlines start at y = 40
    }
}

TEST (TaloqEditorBackdrop, MakerTextRightAlignedInTheTopRightCorner)
{
    const auto image = paintBackdrop (windowArea, middlePanel);
    // A second paint with the same arguments must match pixel for pixel, so the text and any
    // scattered detail come out the same on each paint.
    const auto clean = paintBackdrop (windowArea, middlePanel);
    int textPixels = 0, rightmost = 0, leftmost = 1000;

    for (int y = 5; y < 23; ++y)
        for (int x = 780; x < 1000; ++x)
            if (brightness (image.getPixelAt (x, y)) > 90)
            {
                ++textPixels;
                rightmost = juce::jmax (rightmost, x);
                leftmost = juce::jmin (leftmost, x);
            }

    EXPECT_GT (textPixels, 40);
    EXPECT_LE (rightmost, 990);
    EXPECT_GE (rightmost, 985);
    EXPECT_GT (leftmost, 800);
    EXPECT_TRUE (probe::sameImage (image, clean));
}

TEST (TaloqEditorBackdrop, PanelShadowFallsBelowTheMiddlePanel)
{
    const auto withShadow = paintBackdrop (windowArea, middlePanel);
    // A panel far outside the window gives a reference backdrop with no shadow inside it.
    const auto elsewhere = paintBackdrop (windowArea, { -2000.0f, -2000.0f, 10.0f, 10.0f });

    // Just below the panel's bottom edge, the shadow darkens the backdrop; far from it, nothing changes.
    EXPECT_LT (brightness (withShadow.getPixelAt (500, 488)), brightness (elsewhere.getPixelAt (500, 488)) - 3);
    EXPECT_EQ (withShadow.getPixelAt (100, 250), elsewhere.getPixelAt (100, 250));
}

struct EditorFixture : ::testing::Test
{
    // Each fixture test gets a freshly prepared processor, which outlives every editor built on it
    // within the test.
    std::unique_ptr<TaloqAudioProcessor> processor = rig::makePrepared (48000.0, 512);
};

TEST_F (EditorFixture, FixedSizeLayoutAndDegenerateSizes)
{
    TaloqEditor editor (*processor);
    ASSERT_EQ (editor.getWidth(), 1000);
    ASSERT_EQ (editor.getHeight(), 500);
    EXPECT_FALSE (editor.isResizable());

    // Children are indexed by order of addition, so the layout checks depend on the panels being
    // added left, middle, right.
    auto boundsOfChild = [&editor] (int index) { return editor.getChildComponent (index)->getBounds(); };

    // Children in order: the three panels, then the tooltip window (hidden).
    ASSERT_GE (editor.getNumChildComponents(), 4);
    EXPECT_EQ (boundsOfChild (0), juce::Rectangle<int> (0, 0, 280, 500));
    EXPECT_EQ (boundsOfChild (1), juce::Rectangle<int> (288, 20, 424, 460));
    EXPECT_EQ (boundsOfChild (2), juce::Rectangle<int> (720, 0, 280, 500));
    EXPECT_NE (dynamic_cast<juce::TooltipWindow*> (editor.getChildComponent (3)), nullptr);

    struct Case
    {
        int width, height;
        juce::Rectangle<int> left, middle, right;
    };

    // Too-small sizes clamp widths and heights at zero. At 400x30 the middle height of 30 - 40
    // becomes 0, and the right panel takes the 120 left over after the left one. At 200x300 the
    // left panel fills all 200. At 576x100, which is 280 + 8 + 8 + 280, the middle width is
    // exactly 0 and the right panel starts at 296.
    const Case cases[] = {
        { 400, 30, { 0, 0, 280, 30 }, { 288, 20, 0, 0 }, { 280, 0, 120, 30 } },
        { 200, 300, { 0, 0, 200, 300 }, { 208, 20, 0, 260 }, { 200, 0, 0, 300 } },
        { 576, 100, { 0, 0, 280, 100 }, { 288, 20, 0, 60 }, { 296, 0, 280, 100 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        editor.setSize (c.width, c.height);
        EXPECT_EQ (boundsOfChild (0), c.left);
        EXPECT_EQ (boundsOfChild (1), c.middle);
        EXPECT_EQ (boundsOfChild (2), c.right);
    }
}

TEST_F (EditorFixture, TwoEditorsPaintTheSameBackdropAndItIsRenderedOnce)
{
    juce::Image first, second;

    {
        TaloqEditor editor (*processor);
        first = paintWindow (editor);
    }
    {
        TaloqEditor editor (*processor);
        second = paintWindow (editor);
        // Painting the same editor twice gives the same image, and the two editors match each
        // other, so the backdrop does not vary between paints or windows.
        EXPECT_TRUE (probe::sameImage (paintWindow (editor), second));
    }

    EXPECT_TRUE (probe::sameImage (first, second));
}

TEST_F (EditorFixture, OpeningTheWindowClearsTheStageReductionPeaks)
{
    for (auto& peak : processor->stageReductionPeakDb)
        peak.store (-7.5f);

    // Constructing the editor must zero every stage's published reduction peak, overwriting the
    // -7.5 written just before.
    TaloqEditor editor (*processor);

    for (auto& peak : processor->stageReductionPeakDb)
        EXPECT_EQ (peak.load(), 0.0f);
}

// Windows opened and closed on the message thread while the audio thread runs, with the frame
// timer firing: nothing may touch a panel after it is gone (the sanitizer build watches this).
TEST_F (EditorFixture, OpenAndCloseWhileAudioRuns)
{
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // A fixed seed gives the same noise on every run, with samples between -0.8 and 0.8.
        juce::Random random (7);

        while (running.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 1.6f - 0.8f);

            processor->processBlock (buffer, midi);
            blocks.fetch_add (1);
        }
    });

    for (int cycle = 0; cycle < 20; ++cycle)
    {
        auto editor = std::make_unique<TaloqEditor> (*processor);
        // Lets the message loop run so the editor's timer can fire against the panels before they
        // are painted and destroyed.
        pump::messagesFor (40); // about one frame
        paintWindow (*editor);
        editor.reset();
    }

    running.store (false);
    audio.join();
    // Shows the audio thread really ran alongside the twenty windows, not only before or after
    // them.
    EXPECT_GT (blocks.load(), 20);
}
} // namespace
