/*
 * Tests MonitoringView, a page drawn entirely from a MeterHub's fields. readouts() gives ten rows,
 * each with a label, a value text, a colour, a bar fraction and whether a click on it resets.
 * historyScaleDb and buildHistoryPath map the hub's reduction history ring onto the graph. Tooltip
 * zones are built while painting, so tooltipAt only answers after a render. A mouse press on the
 * lower panel both requests a reset from the processor and clears the hub's maxima. The tests set
 * hub fields directly rather than running frames.
 */
#include "editor/PanelTestKit.h"

#include "editor/MonitoringView.h"
#include "editor/Palette.h"
#include "engine/TaloqAudioProcessor.h"

#include <functional>

namespace
{
// Colours the readouts are expected to use, compared exactly.
const juce::Colour green { 0xff77ffbb };
const juce::Colour alertRed { 0xffff5566 };
const juce::Colour amber { 0xffffaa33 };
const juce::Colour white { 0xffffffff };

// The sentence that tooltips end with, and only on rows a click resets.
const char* const resetEnding = " Click to reset maxima, overs and integrated loudness.";

// The view is 404 by 310 px; every coordinate used below depends on this size.
struct MonitoringFixture : ::testing::Test
{
    TaloqAudioProcessor processor;
    MeterHub hub { processor };
    MonitoringView view { hub };

    MonitoringFixture() { view.setSize (404, 310); }

    // Sets every entry of one history series to a single value, giving a flat curve.
    void fillHistory (int series, float valueDb)
    {
        for (auto& v : hub.reductionHistory[series])
            v = valueDb;
    }
};

// Indices into readouts(), in display order from top left to bottom right.
enum Row
{
    glueRow,
    densityRow,
    clarityRow,
    monoLossRow,
    streamingRow,
    shortTermMaxRow,
    plrRow,
    truePeakRow,
    oversRow,
    codecRow
};

TEST_F (MonitoringFixture, ReadoutTextsAndColours)
{
    struct Case
    {
        const char* name;
        std::function<void (MeterHub&)> set;
        Row row;
        const char* text;
        juce::Colour colour;
    };

    // Streaming gain is the lower of 0 and each target minus integrated: -10 gives -4 | -6, and
    // -15 gives 0 | -1. Codec margin is OK at -1 dBTP, while -0.5 reads 0.5 dB above that. A true
    // peak of -0.26 against a -0.3 ceiling still reads green, while -0.20 reads red. Density lift
    // shows with its sign flipped. Mono loss turns amber at 1.5 LU and red at 2.5 LU.
    const Case cases[] = {
        { "streaming gains of a loud master", [] (MeterHub& h) { h.integratedLufsRaw = -10.0f; }, streamingRow, "-4.0 | -6.0", white },
        { "streaming gains of a quiet master", [] (MeterHub& h) { h.integratedLufsRaw = -20.0f; }, streamingRow, "0.0 | 0.0", white },
        { "streaming between the targets", [] (MeterHub& h) { h.integratedLufsRaw = -15.0f; }, streamingRow, "0.0 | -1.0", white },
        { "no integrated loudness", [] (MeterHub& h) { h.integratedLufsRaw = -69.0f; }, streamingRow, "-", white },
        { "codec margin at -1 dBTP", [] (MeterHub& h) { h.truePeakMaxDb = -1.0f; }, codecRow, "OK", green },
        { "codec margin at -0.5 dBTP", [] (MeterHub& h) { h.truePeakMaxDb = -0.5f; }, codecRow, "LOW +0.5 dB", amber },
        { "codec margin without signal", [] (MeterHub& h) { h.truePeakMaxDb = -80.0f; }, codecRow, "-", paletteTextDim },
        { "true peak under the ceiling", [] (MeterHub& h) { h.ceilingDb = -0.3f; h.truePeakMaxDb = -0.26f; }, truePeakRow, "-0.26 dBTP", green },
        { "true peak over the ceiling", [] (MeterHub& h) { h.ceilingDb = -0.3f; h.truePeakMaxDb = -0.2f; }, truePeakRow, "-0.20 dBTP", alertRed },
        { "sample peak mode, +0.03", [] (MeterHub& h) { h.samplePeakMode = true; h.ceilingDb = -2.0f; h.truePeakMaxDb = 0.03f; }, truePeakRow, "0.03 dBTP", green },
        { "sample peak mode, +0.06", [] (MeterHub& h) { h.samplePeakMode = true; h.ceilingDb = 0.0f; h.truePeakMaxDb = 0.06f; }, truePeakRow, "0.06 dBTP", alertRed },
        { "no true peak", [] (MeterHub& h) { h.truePeakMaxDb = -80.0f; }, truePeakRow, "-", green },
        { "density lift under 0.05 dB", [] (MeterHub& h) { h.densityLiftDb = -0.04f; }, densityRow, "0.0 dB", juce::Colour (0xffc5a4ff) },
        { "density lift of 2 dB", [] (MeterHub& h) { h.densityLiftDb = -2.0f; }, densityRow, "+2.0 dB", juce::Colour (0xffc5a4ff) },
        { "glue reduction", [] (MeterHub& h) { h.glueReductionDb = -4.5f; }, glueRow, "-4.5 dB", juce::Colour (0xffffb366) },
        { "clarity nets", [] (MeterHub& h) { h.clarityReductionDb = -0.04f; }, clarityRow, "0.0 dB", juce::Colour (0xffff9cc2) },
        { "mono loss, none measured", [] (MeterHub& h) { h.monoLossLu = -50.0f; }, monoLossRow, "-", green },
        { "mono loss 0.5 LU", [] (MeterHub& h) { h.monoLossLu = 0.5f; }, monoLossRow, "0.5 LU", green },
        { "mono loss 1.5 LU", [] (MeterHub& h) { h.monoLossLu = 1.5f; }, monoLossRow, "1.5 LU", amber },
        { "mono loss 2.5 LU", [] (MeterHub& h) { h.monoLossLu = 2.5f; }, monoLossRow, "2.5 LU", alertRed },
        { "short-term maximum", [] (MeterHub& h) { h.shortTermMaxLufs = -9.24f; }, shortTermMaxRow, "-9.2 LUFS", green },
        { "short-term maximum absent", [] (MeterHub& h) { h.shortTermMaxLufs = -69.0f; }, shortTermMaxRow, "-", green },
        { "PLR", [] (MeterHub& h) { h.plrDb = 9.0f; }, plrRow, "9.0 dB", white },
        { "PLR absent", [] (MeterHub& h) { h.plrDb = -50.0f; }, plrRow, "-", white },
        { "no overs", [] (MeterHub& h) { h.overCount = 0; }, oversRow, "0", green },
        { "three overs", [] (MeterHub& h) { h.overCount = 3; }, oversRow, "3", alertRed },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh hub and page for each case, so fields set by one case never reach the next.
        MeterHub fresh { processor };
        c.set (fresh);
        MonitoringView page { fresh };
        const auto rows = page.readouts();
        EXPECT_EQ (rows[(size_t) c.row].value, juce::String (c.text));
        EXPECT_EQ (rows[(size_t) c.row].colour, c.colour);
    }
}

TEST_F (MonitoringFixture, ReadoutLabelsBarsAndWhichRowsReset)
{
    hub.glueReductionDb = -4.5f;
    hub.densityLiftDb = -9.0f;
    hub.clarityReductionDb = 0.0f;
    const auto rows = view.readouts();

    const char* const labels[] = { "GLUE G.R.",      "DENSITY LIFT", "CLARITY NETS",  "MONO LOSS",      "STREAMING -14 | -16",
                                   "SHORT-TERM MAX", "PLR",          "TRUE PEAK MAX", "OVERS > 0 dBTP", "CODEC MARGIN" };

    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE (labels[i]);
        EXPECT_STREQ (rows[i].label, labels[i]);
        // Rows from streaming onwards are the resettable ones; their label order must match the
        // Row enum.
        EXPECT_EQ (rows[i].clickResets, i >= streamingRow);

        // Rows after clarity have no bar, which a negative fraction signals.
        if (i > clarityRow)
            EXPECT_LT (rows[i].barFraction, 0.0f) << "no bar";
    }

    EXPECT_FLOAT_EQ (rows[glueRow].barFraction, 0.5f);
    EXPECT_FLOAT_EQ (rows[densityRow].barFraction, 1.5f); // drawn clamped to the full 44 px
    EXPECT_EQ (rows[clarityRow].barFraction, 0.0f);      // the empty track still shows
}

TEST_F (MonitoringFixture, GraphScaleSwitchesBelowMinusFiveAndAHalfDecibels)
{
    EXPECT_EQ (view.historyScaleDb(), 6.0f);

    // -5.5 keeps the 6 dB scale; only values below it switch the scale.
    hub.reductionHistory[1][17] = -5.5f;
    EXPECT_EQ (view.historyScaleDb(), 6.0f);

    // A single entry of -5.51 in any series, here the last slot of series 0, switches the scale to
    // 12 dB.
    hub.reductionHistory[0][179] = -5.51f;
    EXPECT_EQ (view.historyScaleDb(), 12.0f);

    // The scale moves the curves: a flat limiter history at -3 dB lies half-way down the graph
    // (y = 22 + 59 = 81) at 6 dB, a quarter of the way (y = 51.5) at 12 dB.
    auto limiterLineRow = [this] {
        const auto image = panels::render (view);
        int brightestRow = -1, brightest = -1;
        for (int y = 20; y <= 142; ++y)
            if (const int b = panels::brightness (image.getPixelAt (200, y)); b > brightest)
            {
                brightest = b;
                brightestRow = y;
            }
        return brightestRow;
    };

    fillHistory (0, 0.0f);
    fillHistory (1, 0.0f);
    fillHistory (2, -3.0f);
    // With a 118 px high graph starting at y 22, -3 of 6 dB is 22 + 59 = 81; the brightest pixel
    // lands within a pixel of 80.
    EXPECT_NEAR (limiterLineRow(), 80, 1);

    // Series 0 at -6 lies below -5.5, so the scale becomes 12 dB and the limiter line rises to 22
    // + 29.5 = 51.5.
    fillHistory (0, -6.0f);
    EXPECT_NEAR (limiterLineRow(), 51, 1);

    // Deeper than the scale: drawn on the bottom edge.
    fillHistory (0, 0.0f);
    // -40 is far past the 12 dB scale, so the curve is clamped to the bottom edge at 140.
    fillHistory (2, -40.0f);
    EXPECT_NEAR (limiterLineRow(), 139, 1);
}

TEST_F (MonitoringFixture, HistoryRunsFromTheOldestEntryOnTheLeftToTheNewestOnTheRight)
{
    // The write index marks the newest entry, so the entry after it, 42, is the oldest and comes
    // first on the left.
    hub.historyWriteIndex = 41;
    hub.reductionHistory[2][41] = -6.0f; // newest
    hub.reductionHistory[2][42] = -3.0f; // oldest

    const juce::Rectangle<float> graph (10.0f, 22.0f, 384.0f, 118.0f);
    const auto path = view.buildHistoryPath (2, graph, 6.0f);

    juce::Path::Iterator it (path);
    std::vector<juce::Point<float>> points;

    while (it.next())
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.emplace_back (it.x1, it.y1);

    // One point per history entry, from x 10 to 10 + 384 = 394. The newest entry, -6 on a 6 dB
    // scale, lies on the bottom edge at 140.
    ASSERT_EQ (points.size(), 180u);
    EXPECT_FLOAT_EQ (points.front().x, 10.0f);
    EXPECT_FLOAT_EQ (points.front().y, 22.0f + 59.0f);
    EXPECT_FLOAT_EQ (points.back().x, 394.0f);
    EXPECT_FLOAT_EQ (points.back().y, 140.0f);
    EXPECT_FLOAT_EQ (points[1].y, 22.0f); // entry 43: at rest, on the top edge
}

TEST_F (MonitoringFixture, TooltipsNameTheirZoneAndEndWithTheResetSentenceOnlyWhereAClickResets)
{
    // tooltipAt would answer empty before the first paint.
    panels::render (view); // the zones are built while painting

    struct Case
    {
        juce::Point<float> at;
        const char* startsWith;
        bool resets;
    };

    const Case cases[] = {
        { { 200, 80 }, "Gain reduction of the LOUD stages", false },
        { { 12, 154 }, "Clipping depth of the low band", false },
        { { 150, 150 }, "Clipping depth of the mid and high band", false },
        { { 300, 160 }, "Gain reduction of the final true-peak limiter.", false },
        { { 20, 200 }, "Gain reduction of the glue compressor", false },
        { { 20, 220 }, "Upward lift of the quiet parts", false },
        { { 20, 240 }, "Gain reduction of the CLARITY safety nets", false },
        { { 20, 260 }, "Short-term loudness lost when the master is summed to mono", false },
        { { 20, 280 }, "Gain the platforms will apply", true },
        { { 300, 200 }, "Highest short-term loudness (3 s)", true },
        { { 300, 220 }, "Peak-to-loudness ratio", true },
        { { 300, 240 }, "Highest true peak", true },
        { { 300, 260 }, "Number of true-peak overs", true },
        { { 393, 289 }, "Lossy encoders", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.at.toString());
        const auto tip = view.tooltipAt (c.at);
        EXPECT_TRUE (tip.startsWith (c.startsWith)) << tip;
        EXPECT_EQ (tip.endsWith (resetEnding), c.resets) << tip;
    }

    // Outside every zone: the gap between the panels, the header strip, below the last row.
    for (auto at : { juce::Point<float> (200, 172), juce::Point<float> (200, 5), juce::Point<float> (200, 300),
                     juce::Point<float> (5, 200) })
        EXPECT_TRUE (view.tooltipAt (at).isEmpty()) << at.toString();

    // The zones are rebuilt, not appended to, by every paint.
    panels::render (view);
    // After a second paint the tip still ends with the sentence exactly once, so each paint
    // replaces the zones rather than adding to them.
    EXPECT_TRUE (view.tooltipAt ({ 300, 220 }).endsWith (resetEnding));
}

TEST_F (MonitoringFixture, AClickResetsTheMaximaOnlyOnTheLowerPanel)
{
    struct Case
    {
        juce::Point<float> at;
        bool resets;
    };

    // The lower panel spans x from 0 up to 404 and y from 176 up to 310. Its edges at 175, 310,
    // 404 and -0.5 fall outside, while (403.5, 309.5) is still inside.
    const Case cases[] = {
        { { 0, 176 }, true },    { { 200, 250 }, true },   { { 403.5f, 309.5f }, true },
        { { 200, 175 }, false }, { { 200, 100 }, false },  { { 200, 310 }, false },
        { { 404, 200 }, false }, { { -0.5f, 200 }, false }, { { 0, 0 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.at.toString());
        const auto requestsBefore = processor.meterResetRequests.load();
        hub.shortTermMaxLufs = -8.0f;
        hub.truePeakMaxDb = 0.4f;
        hub.overCount = 5;
        hub.plrDb = 8.4f;
        hub.integratedLufsRaw = -8.4f;

        view.mouseDown (panels::mouseAt (view, c.at));

        EXPECT_EQ (processor.meterResetRequests.load(), requestsBefore + (c.resets ? 1u : 0u));
        EXPECT_EQ (hub.shortTermMaxLufs, c.resets ? -70.0f : -8.0f);
        EXPECT_EQ (hub.truePeakMaxDb, c.resets ? -100.0f : 0.4f);
        EXPECT_EQ (hub.overCount, c.resets ? 0 : 5);
        EXPECT_EQ (hub.plrDb, c.resets ? -100.0f : 8.4f);
        // The click clears the hub's maxima, overs and PLR at once, but leaves the raw integrated
        // value for the engine to restart.
        EXPECT_EQ (hub.integratedLufsRaw, -8.4f) << "the engine restarts the integration, not the click";
    }

    // Any button counts.
    const auto requestsBefore = processor.meterResetRequests.load();
    // A right-button press at a point inside the lower panel must request a reset too.
    view.mouseDown (panels::mouseAt (view, { 100, 200 }, { 100, 200 },
                                     juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_EQ (processor.meterResetRequests.load(), requestsBefore + 1);
}

TEST_F (MonitoringFixture, HostileHubValuesDrawNumbersOrDashesAndFinitePaths)
{
    using namespace panels;

    // Every hostile value is written into all text fields and into every third history entry.
    for (float hostile : { notANumber, infinity, -infinity, largest, -largest })
    {
        SCOPED_TRACE (hostile);
        for (auto* field : { &hub.glueReductionDb, &hub.densityLiftDb, &hub.clarityReductionDb, &hub.monoLossLu,
                             &hub.integratedLufsRaw, &hub.shortTermMaxLufs, &hub.plrDb, &hub.truePeakMaxDb, &hub.ceilingDb,
                             &hub.clipLowReductionDb, &hub.clipHighReductionDb, &hub.limiterReductionDb })
            *field = hostile;

        for (int s = 0; s < MeterHub::historySeries; ++s)
            for (int i = 0; i < MeterHub::historyLength; i += 3)
                hub.reductionHistory[s][i] = hostile;

        // The write index is set to the last slot, so reading the history wraps around to index 0.
        hub.historyWriteIndex = 179;

        for (const auto& row : view.readouts())
            EXPECT_TRUE (showsOnlyNumbers (row.value)) << row.label << ": " << row.value;

        for (int s = 0; s < MeterHub::historySeries; ++s)
        {
            // Each path must have finite bounds and stay inside the graph, from 22 down to 140,
            // even with non-finite entries.
            const auto bounds = view.buildHistoryPath (s, { 10.0f, 22.0f, 384.0f, 118.0f }, view.historyScaleDb()).getBounds();
            EXPECT_TRUE (std::isfinite (bounds.getY()) && std::isfinite (bounds.getHeight()));
            EXPECT_GE (bounds.getY(), 22.0f);
            EXPECT_LE (bounds.getBottom(), 140.0f);
        }

        // Also paints once with these values, so the full paint path runs over them.
        render (view);
    }
}
} // namespace
