/*
 * Tests a 176 by 22 switch whose left half selects CONTROLS and right half MONITORING. Clicks are
 * fed as a mouseDown followed by a mouseUp, and the tests check showMonitoring and the values
 * passed to onChange, which the fixture appends to calls. A separate test renders the switch and
 * compares the blueness and brightness of the two halves to find the highlight and the active
 * label.
 */
#include "editor/PanelTestKit.h"

#include "editor/ViewSwitch.h"

#include <vector>

namespace
{
struct SwitchFixture : ::testing::Test
{
    ViewSwitch viewSwitch;
    std::vector<bool> calls;

    SwitchFixture()
    {
        // At this width the halves meet at x = 88, which the cases probe from both sides (87.9 and
        // 88).
        viewSwitch.setSize (176, 22);
        viewSwitch.onChange = [this] (bool monitoring) { calls.push_back (monitoring); };
    }

    // A press at `down` released at `up`, both in the switch's coordinates.
    void click (juce::Point<float> down, juce::Point<float> up)
    {
        viewSwitch.mouseDown (panels::mouseAt (viewSwitch, down));
        // The release event also carries the press point, so the switch sees where the gesture
        // began.
        viewSwitch.mouseUp (panels::mouseAt (viewSwitch, up, down));
    }
};

TEST_F (SwitchFixture, ClicksChangeTheStateOnlyWhenReleasedInsideTheInactiveHalf)
{
    struct Case
    {
        const char* name;
        bool startMonitoring;
        juce::Point<float> down, up;
        bool endMonitoring;
        std::vector<bool> calls;
    };

    // The release point decides: pressed at (40, 11) and released at (120, 11) switches to
    // MONITORING, while a release at x = 176 or y = 22 lies just outside the bounds and changes
    // nothing.
    const Case cases[] = {
        { "inactive right half", false, { 130, 11 }, { 130, 11 }, true, { true } },
        { "inactive left half", true, { 40, 11 }, { 40, 11 }, false, { false } },
        { "the middle line belongs to MONITORING", false, { 88, 11 }, { 88, 11 }, true, { true } },
        { "just left of the middle", true, { 87.9f, 11 }, { 87.9f, 11 }, false, { false } },
        { "active half", false, { 40, 11 }, { 40, 11 }, false, {} },
        { "active right half", true, { 130, 11 }, { 130, 11 }, true, {} },
        { "pressed inside, released below", false, { 130, 11 }, { 130, 22 }, false, {} },
        { "pressed inside, released right of it", false, { 130, 11 }, { 176, 11 }, false, {} },
        { "pressed on CONTROLS, dragged out above", true, { 40, 11 }, { 40, -1 }, true, {} },
        { "pressed on CONTROLS, dragged out left", true, { 40, 11 }, { -0.5f, 11 }, true, {} },
        { "pressed on CONTROLS, released on MONITORING", false, { 40, 11 }, { 120, 11 }, true, { true } },
        { "edge pixels count as inside", false, { 175.5f, 21.5f }, { 175.5f, 21.5f }, true, { true } },
        { "the top-left corner counts as inside", true, { 0, 0 }, { 0, 0 }, false, { false } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Written directly, so setting up a case produces no onChange call.
        viewSwitch.showMonitoring = c.startMonitoring;
        calls.clear();
        click (c.down, c.up);
        EXPECT_EQ (viewSwitch.showMonitoring, c.endMonitoring);
        EXPECT_EQ (calls, c.calls);
    }
}

TEST_F (SwitchFixture, SecondClickOnTheSameHalfAndClicksWithoutAHandler)
{
    click ({ 130, 11 }, { 130, 11 });
    // This click lands on the half that is already active, so calls keeps its single entry.
    click ({ 130, 11 }, { 130, 11 });
    EXPECT_TRUE (viewSwitch.showMonitoring);
    EXPECT_EQ (calls, std::vector<bool> { true });

    // With no handler the highlight still moves.
    viewSwitch.onChange = nullptr;
    click ({ 20, 11 }, { 20, 11 });
    EXPECT_FALSE (viewSwitch.showMonitoring);

    // A press alone does nothing.
    viewSwitch.onChange = [this] (bool monitoring) { calls.push_back (monitoring); };
    viewSwitch.mouseDown (panels::mouseAt (viewSwitch, { 130, 11 }));
    EXPECT_FALSE (viewSwitch.showMonitoring);
    // Still 1: only the first click reported, since the handler was null for the third.
    EXPECT_EQ (calls.size(), 1u);
}

TEST_F (SwitchFixture, HighlightLiesUnderTheActiveHalf)
{
    // Points inside the highlight's rounded ends, clear of the labels: (8, 11) in the left half,
    // (95, 11) in the right half.
    auto blueLift = [] (juce::Colour c) { return c.getBlue() - c.getRed() / 2 - c.getGreen() / 2 + panels::brightness (c); };

    for (bool monitoring : { false, true })
    {
        SCOPED_TRACE (monitoring ? "MONITORING" : "CONTROLS");
        viewSwitch.showMonitoring = monitoring;
        const auto image = panels::render (viewSwitch);
        const auto left = image.getPixelAt (8, 11), right = image.getPixelAt (95, 11);
        const auto lit = monitoring ? right : left, unlit = monitoring ? left : right;

        EXPECT_GT (blueLift (lit), blueLift (unlit) + 40);
        EXPECT_GT (lit.getBlue(), lit.getRed());

        // The active label is drawn in near-white, the other in dim grey: the brightest pixel of
        // each label's box tells them apart.
        auto brightestIn = [&image] (int x0, int x1) {
            int best = 0;
            // Rows 4 to 17 hold the label text; the two x ranges passed below are the label boxes
            // of each half.
            for (int y = 4; y < 18; ++y)
                for (int x = x0; x < x1; ++x)
                    best = juce::jmax (best, panels::brightness (image.getPixelAt (x, y)));
            return best;
        };

        const int leftText = brightestIn (20, 70), rightText = brightestIn (100, 165);
        // The active label must beat the other's brightest pixel by more than 60.
        EXPECT_GT (monitoring ? rightText : leftText, (monitoring ? leftText : rightText) + 60);
    }
}
} // namespace
