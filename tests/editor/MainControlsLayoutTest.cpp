/*
 * Checks where MainControls places its children and what it paints itself, on the fixture's
 * prepared processor with a 424 x 460 panel. paintPanelOnly runs the panel's paint and
 * paintOverChildren without its children, and drawnOverBackdrop compares the result with the
 * panel's cached panelBackground image to find where marks were drawn. The page shown is read from
 * the processor's showMonitoringView when a panel is constructed, so tests that need the
 * monitoring page store the flag and then open a new panel. Layout cases are fixed rectangles,
 * checked at the editor size and at shorter, wider and degenerate sizes.
 */
#include "editor/MainControlsFixture.h"

#include "editor/Fonts.h"
#include "editor/TaloqEditor.h"

namespace
{
// The panel's own painting (backdrop, title, sections, legend, outlines) without its children.
juce::Image paintPanelOnly (MainControls& panel)
{
    // Cleared to transparent, then painted in the framework's order (the panel, then what goes
    // over its children), with the children themselves skipped.
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    panel.paint (g);
    panel.paintOverChildren (g);
    return image;
}

// The horizontal extent of whatever was drawn over the cached backdrop in rows y0..y1.
juce::Range<int> drawnOverBackdrop (const juce::Image& painted, const juce::Image& backdrop, int y0, int y1)
{
    // Sentinels: if no pixel in the rows differs, left stays at the width and right at -1, so the
    // range has no length and a length check fails.
    int left = painted.getWidth(), right = -1;

    // Rows y0..y1 are inclusive; a pixel counts only if its brightness differs from the backdrop
    // by more than 30, so small blending differences are ignored.
    for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < painted.getWidth(); ++x)
            if (std::abs (panels::brightness (painted.getPixelAt (x, y)) - panels::brightness (backdrop.getPixelAt (x, y))) > 30)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
            }

    // The end is exclusive: marks in columns 12..411 give the range 12..412, of length 400.
    return { left, right + 1 };
}
} // namespace

// Six small knobs sit in 65 px columns from x = 15, each slider inset 5 px and 54 px square; LOUD
// and CEILING share the lower half with larger sliders.
TEST_F (MainControlsTest, ChildrenTakeTheirPlacesAtTheEditorSize)
{
    using R = juce::Rectangle<int>;

    struct Case
    {
        const char* name;
        juce::Component* child;
        R bounds;
    };

    auto& c = *controls;
    // The names only label failures; the pointers pick the child whose bounds are checked.
    const Case cases[] = {
        { "page switch", &c.viewSwitch, R (228, 11, 176, 22) },
        { "monitoring page", &c.monitoringView, R (10, 50, 404, 310) },
        { "GLUE name", &knob (0).nameLabel, R (15, 64, 65, 18) },
        { "GLUE value", &knob (0).valueLabel, R (15, 164, 65, 18) },
        { "GLUE slider", &knob (0).slider, R (20, 96, 54, 54) },
        { "DENSE name", &knob (1).nameLabel, R (80, 64, 65, 18) },
        { "DENSE value", &knob (1).valueLabel, R (80, 164, 65, 18) },
        { "DENSE slider", &knob (1).slider, R (85, 96, 54, 54) },
        { "FOCUS name", &knob (2).nameLabel, R (145, 64, 65, 18) },
        { "FOCUS value", &knob (2).valueLabel, R (145, 164, 65, 18) },
        { "FOCUS slider", &knob (2).slider, R (150, 96, 54, 54) },
        { "CLARITY name", &knob (3).nameLabel, R (210, 64, 65, 18) },
        { "CLARITY value", &knob (3).valueLabel, R (210, 164, 65, 18) },
        { "CLARITY slider", &knob (3).slider, R (215, 96, 54, 54) },
        { "WIDE name", &knob (4).nameLabel, R (275, 64, 65, 18) },
        { "WIDE value", &knob (4).valueLabel, R (275, 164, 65, 18) },
        { "WIDE slider", &knob (4).slider, R (280, 96, 54, 54) },
        { "WARMTH name", &knob (5).nameLabel, R (340, 64, 65, 18) },
        { "WARMTH value", &knob (5).valueLabel, R (340, 164, 65, 18) },
        { "WARMTH slider", &knob (5).slider, R (345, 96, 54, 54) },
        { "LOUD name", &knob (6).nameLabel, R (46, 212, 130, 18) },
        { "LOUD value", &knob (6).valueLabel, R (46, 326, 130, 18) },
        { "LOUD slider", &knob (6).slider, R (65, 232, 92, 92) },
        { "CEILING name", &knob (7).nameLabel, R (258, 212, 110, 18) },
        { "CEILING value", &knob (7).valueLabel, R (258, 306, 110, 18) },
        { "CEILING slider", &knob (7).slider, R (280, 235, 66, 66) },
        { "TRUE PEAK", &c.truePeakButton, R (253, 325, 120, 24) },
        { "CLIENT", &c.clientButton, R (10, 370, 128, 30) },
        { "DELTA", &c.deltaButton, R (148, 370, 128, 30) },
        { "MATCH LEVEL", &c.matchButton, R (286, 370, 128, 30) },
        { "status", &c.statusLabel, R (10, 406, 404, 22) },
    };

    for (const auto& row : cases)
        EXPECT_EQ (row.child->getBounds(), row.bounds) << row.name;
}

// The status row ends at the panel's bottom edge and shrinks first: at 420 it keeps 14 px (420 -
// 406), at 400 none. Below that the button row is cut: at 380 the buttons keep 10 px (380 - 370),
// at 365 none, all moved up to the bottom edge.
TEST_F (MainControlsTest, ShortPanelsLoseTheStatusRowFirstThenTheButtonRow)
{
    using R = juce::Rectangle<int>;

    struct Case
    {
        int height;
        R client, match, status;
    };

    const Case cases[] = {
        { 428, R (10, 370, 128, 30), R (286, 370, 128, 30), R (10, 406, 404, 22) },
        { 420, R (10, 370, 128, 30), R (286, 370, 128, 30), R (10, 406, 404, 14) },
        { 400, R (10, 370, 128, 30), R (286, 370, 128, 30), R (10, 400, 404, 0) },
        { 380, R (10, 370, 128, 10), R (286, 370, 128, 10), R (10, 380, 404, 0) },
        { 365, R (10, 365, 128, 0), R (286, 365, 128, 0), R (10, 365, 404, 0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        // Only the height changes; the width stays at the editor's 424.
        controls->setSize (424, c.height);
        EXPECT_EQ (controls->clientButton.getBounds(), c.client);
        EXPECT_EQ (controls->matchButton.getBounds(), c.match);
        EXPECT_EQ (controls->statusLabel.getBounds(), c.status);
    }

    // A wider panel: the knob columns and the two halves grow, the switch stays 20 px from the right.
    controls->setSize (604, 460);
    EXPECT_EQ (controls->viewSwitch.getBounds(), juce::Rectangle<int> (408, 11, 176, 22));
    // Each of the six columns grows by 30 px (6 x 30 = 180): WARMTH's column starts at 340 + 5 x
    // 30 = 490 and is 95 wide.
    EXPECT_EQ (knob (5).nameLabel.getBounds(), juce::Rectangle<int> (490, 64, 95, 18));
    // LOUD's slider keeps its size and moves by 45 px, half of the 90 px its half of the panel
    // gains.
    EXPECT_EQ (knob (6).slider.getBounds(), juce::Rectangle<int> (110, 232, 92, 92));
    // The status line takes the whole width less 10 px each side: 604 - 20 = 584.
    EXPECT_EQ (controls->statusLabel.getBounds(), juce::Rectangle<int> (10, 406, 584, 22));

    // Degenerate sizes lay out without negative sizes.
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (15, 40), juce::Point<int> (30, 460) })
    {
        // Sizes below the panel's margins (even 0 x 0) must still give every child a non-negative
        // size.
        controls->setSize (size.x, size.y);

        for (auto* child : controls->getChildren())
        {
            EXPECT_GE (child->getWidth(), 0);
            EXPECT_GE (child->getHeight(), 0);
        }

        // The painted image is discarded; painting at this size only has to complete.
        paintPanelOnly (*controls);
    }
}

TEST_F (MainControlsTest, SectionFramesAreDrawnOnlyOnTheControlsPage)
{
    const juce::Colour busAccent (0xff77bbff), loudAccent (0xffff7788);

    // The header marks, under the faint sheen of the section outlines.
    auto near = [] (juce::Colour c, juce::Colour expected) {
        return std::abs (c.getRed() - expected.getRed()) < 16 && std::abs (c.getGreen() - expected.getGreen()) < 16
               && std::abs (c.getBlue() - expected.getBlue()) < 16;
    };

    const auto controlsPage = paintPanelOnly (*controls);
    // (20, 60) is the BUS header mark in the blue accent; (21, 209) is the LOUD header mark in the
    // red one.
    EXPECT_TRUE (near (controlsPage.getPixelAt (20, 60), busAccent)) << controlsPage.getPixelAt (20, 60).toString();
    EXPECT_TRUE (near (controlsPage.getPixelAt (21, 209), loudAccent)) << controlsPage.getPixelAt (21, 209).toString();

    // The page is read from the processor when the panel is built, so a new panel is opened after
    // storing the flag.
    processor->showMonitoringView.store (true);
    controls = openPanel();
    const auto monitoringPage = paintPanelOnly (*controls);
    const auto backdrop = controls->panelBackground.image;

    // On the monitoring page the panel paints nothing of its own at these points, so each equals
    // the backdrop exactly, while the controls page has drawn over each of them.
    for (auto point : { juce::Point<int> (20, 60), juce::Point<int> (21, 209), juce::Point<int> (10, 120),
                        juce::Point<int> (200, 355), juce::Point<int> (413, 300) })
    {
        SCOPED_TRACE (point.toString());
        EXPECT_EQ (monitoringPage.getPixelAt (point.x, point.y), backdrop.getPixelAt (point.x, point.y));
        EXPECT_NE (controlsPage.getPixelAt (point.x, point.y), backdrop.getPixelAt (point.x, point.y));
    }
}

TEST_F (MainControlsTest, WindowShowsTheSectionsOnControlsAndTheMonitoringPanelsOnMonitoring)
{
    // In the window, the panel's (20, 60) is the BUS header mark on CONTROLS and the monitoring
    // page's own header mark (its LOUD history panel, in red) on MONITORING.
    controls.reset();

    for (bool monitoring : { false, true })
    {
        SCOPED_TRACE (monitoring ? "MONITORING" : "CONTROLS");
        processor->showMonitoringView.store (monitoring);
        TaloqEditor editor (*processor);
        const auto image = panels::render (editor);
        // The panel lies at (288, 20) in the editor's window, so the panel's (20, 60) is read at
        // (308, 80).
        const auto mark = image.getPixelAt (288 + 20, 20 + 60);

        if (monitoring)
            EXPECT_EQ (mark, juce::Colour (0xffff7788));
        else
            EXPECT_GT (mark.getBlue(), mark.getRed() + 100) << mark.toString();
    }
}

TEST_F (MainControlsTest, PageSwitchesReuseTheCachedBackdrop)
{
    // The first paint builds the backdrop cache at the panel's size.
    paintPanelOnly (*controls);
    const auto first = controls->panelBackground.image;
    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (first.getWidth(), 424);
    EXPECT_EQ (first.getHeight(), 460);

    auto& viewSwitch = controls->viewSwitch;
    // On the 176 px switch, x = 132 selects MONITORING and x = 44 selects CONTROLS.
    viewSwitch.mouseUp (panels::mouseAt (viewSwitch, { 132, 11 }));
    ASSERT_TRUE (controls->showingMonitoring);
    paintPanelOnly (*controls);
    viewSwitch.mouseUp (panels::mouseAt (viewSwitch, { 44, 11 }));
    paintPanelOnly (*controls);

    // Image equality is sameness of the shared pixel data, so an unchanged cache compares equal
    // and a rebuilt one does not.
    EXPECT_TRUE (controls->panelBackground.image == first) << "same pixel data: not rendered again";

    // A new size makes the next paint build a new backdrop.
    controls->setSize (430, 460);
    paintPanelOnly (*controls);
    EXPECT_FALSE (controls->panelBackground.image == first);
}

TEST_F (MainControlsTest, TitleGlintSitsOnePixelAfterTheSecondWord)
{
    const auto image = paintPanelOnly (*controls);
    // The glint's x is the width of the first title word at 20 px, 29 px of spacing and the width
    // of the second word in the light 16 px font, truncated to whole pixels.
    const float a = withFontHeight (makeTitleFont(), 20.0f).getStringWidthFloat ("TALOQ");
    const float b = resolveFont ("Segoe UI Light", 16.0f, juce::Font::plain, 0.25f).getStringWidthFloat ("BRENZA");
    const int x = (int) (a + 29.0f + b);

    int brightest = 0;

    // The brightest pixel within one pixel of (x, 13) must be bright, while the points 9 px to the
    // right and 9 px below stay dark, so the glint is a small spot.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            brightest = juce::jmax (brightest, panels::brightness (image.getPixelAt (x + dx, 13 + dy)));

    EXPECT_GT (brightest, 620);
    EXPECT_LT (panels::brightness (image.getPixelAt (x + 9, 13)), 300);
    EXPECT_LT (panels::brightness (image.getPixelAt (x, 22)), 300);
}

TEST_F (MainControlsTest, ChainLegendFitsThePanelLessTwelvePixelsEachSide)
{
    for (int width : { 424, 300, 200 })
    {
        SCOPED_TRACE (width);
        controls->setSize (width, 460);
        const auto image = paintPanelOnly (*controls);
        // Rows 436 to 459 are the bottom 24 rows of the 460 px panel, where the legend lies.
        const auto extent = drawnOverBackdrop (image, controls->panelBackground.image, 436, 459);

        EXPECT_GT (extent.getLength(), width / 2) << "the legend is drawn";
        EXPECT_GE (extent.getStart(), 11);
        // At 424 px the legend must end by 413, one pixel of tolerance inside the 12 px margin.
        EXPECT_LE (extent.getEnd(), width - 11);
        EXPECT_NEAR (extent.getStart() + extent.getLength() / 2, width / 2, 3) << "centred";
    }
}
