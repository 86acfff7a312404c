/*
 * Tests the output monitor panel by setting meter hub fields, rendering the panel over black and
 * reading its texts with textread against candidate lists, or probing single pixels for bars,
 * gauge segments and status dots. The fixture holds one processor, hub and panel at 280 by 500,
 * and every box and pixel coordinate below assumes that size. Tests that need untouched defaults
 * build a fresh trio instead. Other tests drive the panel by a direct mouseDown, by tooltipAt
 * after a paint, and by hub.updateAt frames, whose repaint requests a RepaintRecorder collects.
 */
#include <gtest/gtest.h>

#include "editor/Fonts.h"
#include "editor/MeterHub.h"
#include "editor/OutputMonitor.h"
#include "editor/PanelTestKit.h"
#include "engine/TaloqAudioProcessor.h"

#include <functional>
#include <limits>

namespace
{
// The grey of units, sublines and dim statuses; the white of values and loudness figures.
const juce::Colour grey { 0xff9a9aab };
const juce::Colour white { 0xffffffff };

// The panel at its fixed size on a hub whose fields the tests set directly, as a frame leaves
// them; the engine behind the hub is an idle processor.
struct OutputFixture : ::testing::Test
{
    TaloqAudioProcessor processor;
    // Members are built in declaration order: the hub needs the processor and the panel needs
    // both, so reordering these lines would hand over unbuilt objects.
    MeterHub hub { processor };
    OutputMonitor panel { processor, hub };
    juce::Image image;

    OutputFixture() { panel.setSize (280, 500); }

    // Each paint replaces the image that the reading helpers look at.
    void paint() { image = panels::renderOverBlack (panel); }

    juce::String read (juce::Rectangle<float> box, const juce::Font& font, juce::Colour colour, juce::Justification j,
                       const juce::StringArray& candidates, int threshold)
    {
        // A reading must be unambiguous by textread::isClear; on failure the message gives the
        // stray ink and the runner-up mismatch so a near miss can be told from a wrong text.
        const auto reading = textread::read (image, { box, font, colour, j }, candidates, threshold);
        EXPECT_TRUE (textread::isClear (reading)) << "read " << reading.text << " with " << reading.mismatch << " stray of "
                                                  << reading.ink << ", runner-up " << reading.runnerUpMismatch;
        return reading.text;
    }

    // Loudness column 0 MOMENTARY, 1 SHORT TERM, 2 INTEGRATED.
    juce::String loudnessText (int column, const juce::StringArray& candidates)
    {
        // Three equal columns across 230 px from x 25; column 1, for example, spans x 101.67 to
        // 178.33, y 52 to 78.
        const juce::Rectangle<float> row (25.0f + (float) column * 230.0f / 3.0f, 52.0f, 230.0f / 3.0f, 26.0f);
        return read (row, makeMonoFont (17.0f, juce::Font::bold), white, juce::Justification::centred, candidates, 100);
    }

    // Cards by their top: 222 LIMITER, 310 TRUE PEAK, 398 DYNAMICS.
    juce::String cardValue (float top, const juce::StringArray& candidates)
    {
        // Above the brightness of the grey unit beside the value.
        return read ({ 34.0f, top + 28.0f, 140.0f, 24.0f }, makeMonoFont (21.0f, juce::Font::bold), white,
                     juce::Justification::centredLeft, candidates, 190);
    }

    // The subline sits right-aligned in the card's right half, 34 px below its top, in the grey at
    // alpha 230.
    juce::String cardSubline (float top, const juce::StringArray& candidates)
    {
        return read ({ 126.0f, top + 34.0f, 120.0f, 16.0f }, makeMonoFont (9.5f, juce::Font::bold),
                     grey.withAlpha ((juce::uint8) 230), juce::Justification::centredRight, candidates, 60);
    }

    juce::String cardStatus (float top, juce::Colour colour, const juce::StringArray& candidates)
    {
        // Coloured dots are opaque and their word is drawn at 0.9 alpha; the dim grey, at byte 76,
        // becomes a word at 0.6.
        const bool strong = colour.getAlpha() > 128;
        return read ({ 110.0f, top + 8.0f, 126.0f, 14.0f }, makeSansFont (8.5f, 0.12f), colour.withAlpha (strong ? 0.9f : 0.6f),
                     juce::Justification::centredRight, candidates, 45);
    }

    // A pixel wholly inside the status dot, clear of its highlight.
    juce::Colour dotColour (float top) { return image.getPixelAt (247, (int) top + 16); }
};

// Card tops 88 px apart; the helpers above add their offsets to these.
constexpr float limiterTop = 222.0f, truePeakTop = 310.0f, dynamicsTop = 398.0f;

const juce::StringArray limiterStatuses { "ACTIVE", "IDLE" };
const juce::StringArray truePeakStatuses { "NO SIGNAL", "UNDER CEILING", "OVER CEILING", "UNDER 0 dBTP", "OVER 0 dBTP" };

// The dot of a dim status: grey at alpha byte 76 over the card body.
bool isDimGrey (juce::Colour c) { return c.getBlue() > c.getRed() && c.getRed() < 70 && c.getRed() > 30; }

// Channels within 2 of each other count as the same, which absorbs rounding in the renderer; alpha
// is not compared.
bool sameColour (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2
           && std::abs (a.getBlue() - b.getBlue()) <= 2;
}

// ---- texts and colours ----------------------------------------------------------------------

TEST_F (OutputFixture, LoudnessColumnsShowMinusInfAtOrBelowTheirFloor)
{
    struct Case
    {
        float value;
        const char* text;
    };

    // -70 and -69 both read "-Inf", -68.9 reads, so the floor is inclusive at -69; -14.26 rounds
    // to one decimal and 0.5 shows without a sign.
    const Case cases[] = { { -70.0f, "-Inf" }, { -69.0f, "-Inf" }, { -68.9f, "-68.9" }, { -14.26f, "-14.3" }, { 0.5f, "0.5" } };
    // Near misses such as "-69.0", "-14.2" and "-0.5" are candidates, so a wrong rounding or sign
    // is read as itself instead of being pulled toward the expected text.
    const juce::StringArray candidates { "-Inf", "-68.9", "-69.0", "-14.3", "-14.2", "0.5", "-0.5", "-70.0" };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        // All three columns get the same value, so each must apply the same floor.
        hub.momentaryLufs = hub.shortTermLufs = hub.integratedLufs = c.value;
        paint();

        for (int column = 0; column < 3; ++column)
            EXPECT_EQ (loudnessText (column, candidates), c.text) << column;
    }
}

TEST_F (OutputFixture, LoudnessBarsFillFromMinus48ToTheTop)
{
    // Bar of the middle column: x centre 140, from y 82 to 188.
    auto fillAt = [this] (int y) { return panels::meanBrightness (image.getPixelAt (140, y)); };

    // The bar scale runs from -48 LUFS at y 188 up to 0 at y 82; a value above 0 must stay a full
    // bar, not spill past the top.
    hub.shortTermLufs = 1.0f; // above 0 LUFS: full
    paint();
    EXPECT_GT (fillAt (86), 60);
    EXPECT_GT (fillAt (184), 40);

    // Half of the 48 dB span puts the fill edge near y 135: y 120 lies above it and stays dark, y
    // 150 lies below it and is lit.
    hub.shortTermLufs = -24.0f; // half way
    paint();
    EXPECT_LT (fillAt (120), 30);
    EXPECT_GT (fillAt (150), 40);

    for (float value : { -48.0f, -60.0f, -70.0f }) // at the bottom or no reading: no fill
    {
        hub.shortTermLufs = value;
        paint();
        EXPECT_LT (fillAt (150), 30) << value;
        EXPECT_LT (fillAt (184), 30) << value;
    }
}

TEST_F (OutputFixture, CardTextsAndColoursAtTheirThresholds)
{
    struct Case
    {
        const char* name;
        // Each case only writes the fields it names, on a fresh hub, so the rest stay at the
        // processor's defaults.
        std::function<void (MeterHub&)> set;
        float card;
        const char* value;
        const char* status;      // nullptr: the card shows none
        juce::uint32 dot;        // 0: dim grey
        const char* subline;
    };

    // The limiter's active dot is a light accent; the true-peak dot is green under its limit and
    // red over it.
    const juce::uint32 limiterAccent = 0xffe8e8f2, greenDot = 0xff77ffbb, redDot = 0xffff5566;

    // The limiter value rounds to one decimal, and ACTIVE starts below -0.05 dB. True peak reads
    // "-" and NO SIGNAL at -80 and below. The cases put "over" more than 0.05 dB above the limit:
    // -0.26 stays under a -0.3 ceiling while -0.24 is over, and in sample-peak mode 0.05 stays
    // under 0 dBTP while 0.06 is over. PLR at -50 or below, and ST MAX at -69 or below, read "-".
    const Case cases[] = {
        { "limiter at rest", [] (MeterHub&) {}, limiterTop, "0.0", "IDLE", 0, "PEAK  0.0" },
        { "limiter -0.04: snapped", [] (MeterHub& h) { h.limiterReductionDb = -0.04f; }, limiterTop, "0.0", "IDLE", 0, "PEAK  0.0" },
        { "limiter -0.05: idle", [] (MeterHub& h) { h.limiterReductionDb = -0.05f; }, limiterTop, "-0.1", "IDLE", 0, "PEAK  0.0" },
        { "limiter -0.06: active", [] (MeterHub& h) { h.limiterReductionDb = -0.06f; }, limiterTop, "-0.1", "ACTIVE", limiterAccent,
          "PEAK  0.0" },
        { "limiter -3.2, peak -4.5", [] (MeterHub& h) { h.limiterReductionDb = -3.2f; h.limiterReductionPeakDb = -4.5f; }, limiterTop,
          "-3.2", "ACTIVE", limiterAccent, "PEAK  -4.5" },

        { "no true peak yet", [] (MeterHub&) {}, truePeakTop, "-", "NO SIGNAL", 0, "OVERS  0" },
        { "true peak -80", [] (MeterHub& h) { h.truePeakMaxDb = -80.0f; }, truePeakTop, "-", "NO SIGNAL", 0, "OVERS  0" },
        { "true peak -79.99", [] (MeterHub& h) { h.truePeakMaxDb = -79.99f; }, truePeakTop, "-79.99", "UNDER CEILING", greenDot, "OVERS  0" },
        { "-0.26 under a -0.3 ceiling", [] (MeterHub& h) { h.truePeakMaxDb = -0.26f; }, truePeakTop, "-0.26", "UNDER CEILING", greenDot,
          "OVERS  0" },
        { "-0.24 over a -0.3 ceiling", [] (MeterHub& h) { h.truePeakMaxDb = -0.24f; h.overCount = 12; }, truePeakTop, "-0.24",
          "OVER CEILING", redDot, "OVERS  12" },
        { "sample peak 0.05", [] (MeterHub& h) { h.samplePeakMode = true; h.truePeakMaxDb = 0.05f; }, truePeakTop, "0.05", "UNDER 0 dBTP",
          greenDot, "OVERS  0" },
        { "sample peak 0.06", [] (MeterHub& h) { h.samplePeakMode = true; h.truePeakMaxDb = 0.06f; h.overCount = 3; }, truePeakTop, "0.06",
          "OVER 0 dBTP", redDot, "OVERS  3" },
        { "sample peak, no signal", [] (MeterHub& h) { h.samplePeakMode = true; }, truePeakTop, "-", "NO SIGNAL", 0, "OVERS  0" },

        { "no PLR, no ST MAX", [] (MeterHub&) {}, dynamicsTop, "-", nullptr, 0, "ST MAX  -" },
        { "PLR -50, ST MAX -69", [] (MeterHub& h) { h.plrDb = -50.0f; h.shortTermMaxLufs = -69.0f; }, dynamicsTop, "-", nullptr, 0,
          "ST MAX  -" },
        { "PLR 9, ST MAX -14.24", [] (MeterHub& h) { h.plrDb = 9.0f; h.shortTermMaxLufs = -14.24f; }, dynamicsTop, "9.0", nullptr, 0,
          "ST MAX  -14.2" },
        { "PLR -49.96, ST MAX -68.9", [] (MeterHub& h) { h.plrDb = -49.96f; h.shortTermMaxLufs = -68.9f; }, dynamicsTop, "-50.0", nullptr, 0,
          "ST MAX  -68.9" },
    };

    // Value candidates hold neighbours of each expected text, such as "-0.25" and "-49.9", so a
    // value rounded the other way fails rather than matching.
    const juce::StringArray values { "-", "0.0", "-0.0", "-0.1", "0.1", "-3.2", "-79.99", "-0.26", "-0.24", "-0.25", "0.05", "0.06",
                                     "9.0", "-50.0", "-49.9" };
    const juce::StringArray sublines { "PEAK  0.0", "PEAK  -4.5", "PEAK  -0.0", "OVERS  0", "OVERS  12", "OVERS  3", "OVERS  1",
                                       "ST MAX  -", "ST MAX  -14.2", "ST MAX  -68.9", "ST MAX  -69.0" };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh processor, hub and panel per case, so no field written by an earlier case
        // carries over.
        TaloqAudioProcessor freshProcessor;
        MeterHub freshHub (freshProcessor);
        OutputMonitor freshPanel (freshProcessor, freshHub);
        freshPanel.setSize (280, 500);
        c.set (freshHub);
        // Assigning the fixture's image lets cardValue, cardSubline and cardStatus read this
        // panel.
        image = panels::renderOverBlack (freshPanel);

        EXPECT_EQ (cardValue (c.card, values), c.value);
        EXPECT_EQ (cardSubline (c.card, sublines), c.subline);

        if (c.status == nullptr)
        {
            // No status word, no dot.
            EXPECT_EQ (panels::inkIn (image, { 150, (int) c.card + 6, 95, 18 }, 40), 0);
            continue;
        }

        // Only limiter and true-peak cases reach here, since every dynamics case has no status.
        const auto& statuses = c.card == limiterTop ? limiterStatuses : truePeakStatuses;
        // A dot of 0 stands for the dim status, drawn from grey at alpha byte 76; cardStatus then
        // reads that word at 0.6 alpha.
        const auto statusColour = c.dot == 0 ? grey.withAlpha ((juce::uint8) 76) : juce::Colour (c.dot);
        EXPECT_EQ (cardStatus (c.card, statusColour, statuses), c.status);

        if (c.dot == 0)
            EXPECT_TRUE (isDimGrey (dotColour (c.card))) << dotColour (c.card).toDisplayString (true);
        else
            EXPECT_TRUE (sameColour (dotColour (c.card), juce::Colour (c.dot))) << dotColour (c.card).toDisplayString (true);
    }
}

TEST_F (OutputFixture, TruePeakLimitTickAndLabelFollowTheMode)
{
    const auto labelFont = makeMonoFont (8.0f, juce::Font::plain);
    const juce::StringArray labels { "CEILING -0.30", "CEILING -1.00", "0 dBTP", "CEILING 0.00" };

    struct Case
    {
        bool samplePeak;
        float ceiling;
        const char* label;
    };

    for (const auto& c : { Case { false, -0.3f, "CEILING -0.30" }, Case { false, -1.0f, "CEILING -1.00" }, Case { true, -1.0f, "0 dBTP" } })
    {
        SCOPED_TRACE (c.label);
        hub.samplePeakMode = c.samplePeak;
        hub.ceilingDb = c.ceiling;
        paint(); // no signal: the tick and its label are drawn all the same

        // In sample-peak mode the limit is 0 dB whatever the ceiling, as the last case shows with
        // its ceiling of -1.
        const float limit = c.samplePeak ? 0.0f : c.ceiling;
        // The gauge spans -6 to +1 dB over 212 px from x 34; a -0.3 ceiling puts the tick at 34 +
        // 212 x 5.7 / 7 = 206.6, so pixel 206.
        const float tickX = 34.0f + 212.0f * (limit + 6.0f) / 7.0f;
        // Lit on the tick column and dark 3 px to its right shows a thin mark, not a filled run.
        EXPECT_GT (panels::meanBrightness (image.getPixelAt ((int) tickX, 372)), 200);
        EXPECT_LT (panels::meanBrightness (image.getPixelAt ((int) tickX + 3, 372)), 60);
        // The label is read in a 70 px box centred on the tick, in the green at alpha byte 217.
        EXPECT_EQ (read ({ tickX - 35.0f, 378.0f, 70.0f, 10.0f }, labelFont, juce::Colour (0xff77ffbb).withAlpha ((juce::uint8) 217),
                         juce::Justification::centred, labels, 50),
                   c.label);
    }
}

TEST_F (OutputFixture, GaugesLightTheirSegmentsAndTurnRedPastTheLimit)
{
    // Segment i of a gauge on a 212 px area is 5.617 px wide at 34 + 7.117 i; the pixel looked at
    // lies wholly inside it, clear of the limit tick.
    auto segment = [this] (float top, int i) { return image.getPixelAt ((int) (34.0f + 7.1167f * (float) i + 4.3f), (int) top + 60); };

    // The 6 dB limiter scale over 30 segments: -3 dB lights 15 segments, 0 to 14.
    hub.limiterReductionDb = -3.0f;     // half of the 6 dB scale: segments 0..14
    // -4.5 dB is 0.75 of the scale, 22.5 segments, so the marker lights segment 22 alone with 15
    // to 21 dark between it and the bar.
    hub.limiterReductionPeakDb = -4.5f; // marker at three quarters: segment 22
    // On the -6 to +1 dB true-peak scale, 0.5 dB is 27.9 segments, lighting 0 to 27; -0.3 falls at
    // 24.4, so segment 24 is the first red one.
    hub.truePeakMaxDb = 0.5f;           // 6.5 of 7 dB: segments 0..27, red past -0.3 (from segment 24)
    paint();

    EXPECT_GT (panels::meanBrightness (segment (limiterTop, 0)), 150);
    EXPECT_GT (panels::meanBrightness (segment (limiterTop, 14)), 150);
    EXPECT_LT (panels::meanBrightness (segment (limiterTop, 15)), 40);
    EXPECT_LT (panels::meanBrightness (segment (limiterTop, 21)), 40);
    EXPECT_GT (panels::meanBrightness (segment (limiterTop, 22)), 150);
    EXPECT_LT (panels::meanBrightness (segment (limiterTop, 23)), 40);

    const auto greenLit = segment (truePeakTop, 23), redLit = segment (truePeakTop, 24), lastLit = segment (truePeakTop, 27);
    EXPECT_GT (greenLit.getGreen(), greenLit.getRed() + 60);
    EXPECT_GT (redLit.getRed(), redLit.getGreen() + 60);
    EXPECT_GT (lastLit.getRed(), lastLit.getGreen() + 60);
    EXPECT_LT (panels::meanBrightness (segment (truePeakTop, 28)), 40);

    // No signal: no lit segment.
    hub.truePeakMaxDb = -100.0f;
    // -100 is the hub's no-reading value; every one of the 30 segments must then stay dark.
    paint();

    for (int i = 0; i < 30; ++i)
        EXPECT_LT (panels::meanBrightness (segment (truePeakTop, i)), 40) << i;
}

TEST_F (OutputFixture, PlrBarSpansIntegratedToTruePeakAndKeepsTwoPixels)
{
    auto barAt = [this] (float x) { return image.getPixelAt ((int) x, 458); };
    // The PLR track maps -24 to 0 dB onto 212 px from x 34, so -10 lands at x 157.7 and -1 at x
    // 245.2.
    auto xOf = [] (float db) { return 34.0f + 212.0f * (db + 24.0f) / 24.0f; };

    hub.integratedLufsRaw = -10.0f;
    hub.truePeakMaxDb = -1.0f;
    hub.plrDb = 9.0f;
    paint();
    // The bar runs from the integrated loudness up to the true peak: lit midway between them, dark
    // at -14, below the loudness end.
    EXPECT_GT (panels::meanBrightness (barAt (0.5f * (xOf (-10.0f) + xOf (-1.0f)))), 100);
    EXPECT_LT (panels::meanBrightness (barAt (xOf (-14.0f))), 40);

    // The loudness above the peak: a 2 px stub at the loudness end.
    hub.integratedLufsRaw = -2.0f;
    // With the loudness above the peak the bar is not drawn backward: a 2 px stub at -2 is lit,
    // -3.5 between the two stays dark.
    hub.truePeakMaxDb = -5.0f;
    hub.plrDb = -3.0f;
    paint();
    EXPECT_GT (panels::meanBrightness (barAt (xOf (-2.0f) + 1.0f)), 100);
    EXPECT_LT (panels::meanBrightness (barAt (xOf (-3.5f))), 40);

    // No PLR: no bar, the dim track and its "-24" remain.
    hub.plrDb = -50.0f;
    paint();
    EXPECT_LT (panels::meanBrightness (barAt (xOf (-2.0f) + 1.0f)), 40);
    // The dim "-24" at the track's left end must still show some ink.
    EXPECT_GT (panels::inkIn (image, { 34, 466, 20, 14 }, 40), 5);
}

// ---- click, tooltip, repaint ----------------------------------------------------------------

TEST_F (OutputFixture, ClickPostsTheResetAndClearsTheFourFieldsAtOnce)
{
    // The recorder is installed before the clicks so any repaint they ask for is counted.
    auto& recorder = panels::recordRepaints (panel);

    // Both buttons and two positions, a corner and a spot over the dynamics card, must all post
    // the same reset.
    for (auto button : { juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::rightButtonModifier })
        for (auto position : { juce::Point<float> (5.0f, 5.0f), juce::Point<float> (140.0f, 450.0f) })
        {
            // Counted relative to the value before each click, so earlier clicks in the loop do
            // not matter.
            const auto requestsBefore = processor.meterResetRequests.load();
            hub.shortTermMaxLufs = -9.0f;
            hub.truePeakMaxDb = 0.7f;
            hub.overCount = 42;
            hub.plrDb = 9.5f;
            hub.integratedLufs = hub.integratedLufsRaw = -9.2f;

            const auto now = juce::Time::getCurrentTime();
            panel.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                                               juce::ModifierKeys (button), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &panel, &panel, now,
                                               position, now, 1, false));

            EXPECT_EQ (processor.meterResetRequests.load(), requestsBefore + 1);
            // The hub's reset values: -70 for short-term max, -100 for true peak and PLR, 0 overs.
            EXPECT_EQ (hub.shortTermMaxLufs, -70.0f);
            EXPECT_EQ (hub.truePeakMaxDb, -100.0f);
            EXPECT_EQ (hub.overCount, 0);
            EXPECT_EQ (hub.plrDb, -100.0f);
            // Integrated loudness keeps its value after the click; only the posted request resets
            // it in the engine.
            EXPECT_EQ (hub.integratedLufs, -9.2f); // the engine restarts it; the hub follows
            EXPECT_EQ (hub.integratedLufsRaw, -9.2f);
        }

    // The click repaints nothing itself; the next frame does.
    EXPECT_EQ (recorder.wholeRepaints, 0);
    EXPECT_TRUE (recorder.areas.isEmpty());
}

TEST_F (OutputFixture, TooltipFollowsTheZoneUnderTheMouse)
{
    const juce::String hint = "Click to reset maxima, overs and integrated loudness.";
    const juce::String loudness = "Momentary (400 ms), short-term (3 s) and integrated loudness, ITU-R BS.1770. " + hint;
    const juce::String limiter = "Gain reduction of the final true-peak limiter, and the deepest reduction of the last 3 seconds. "
                                 "The clipping stages are shown in MONITORING. "
                                 + hint;
    const juce::String truePeak = "Highest true peak (inter-sample peak) since the last reset, against the ceiling (0 dBTP in "
                                  "SAMPLE PEAK mode), and the number of overs above 0 dBTP. "
                                  + hint;
    const juce::String dynamics = "PLR: peak-to-loudness ratio, the distance between the true-peak maximum and the integrated "
                                  "loudness. ST MAX: highest short-term loudness (3 s) since the last reset. "
                                  + hint;

    // Before any paint there are no zones.
    EXPECT_EQ (panel.tooltipAt ({ 100.0f, 100.0f }), hint);

    // Two paints must still leave four zones, one for the loudness area and one per card.
    paint();
    paint(); // zones are rebuilt, not added to, on every paint
    ASSERT_EQ (panel.getZones().size(), 4u);

    // Zone edges are half-open: the loudness area covers x 25 to 255 and y 52 to 210, so 254.9 is
    // inside and 255 is not; the points between and around the cards fall back to the hint.
    const std::pair<juce::Point<float>, juce::String> cases[] = {
        { { 100.0f, 20.0f }, hint },       // the title
        { { 25.0f, 52.0f }, loudness },    // the loudness area's top-left corner
        { { 254.9f, 209.9f }, loudness },  // and just inside its far corner
        { { 255.0f, 100.0f }, hint },      // its right edge is outside
        { { 140.0f, 215.0f }, hint },      // between the loudness area and the first card
        { { 20.0f, 222.0f }, limiter },
        { { 259.0f, 301.0f }, limiter },
        { { 100.0f, 305.0f }, hint },      // between the cards
        { { 100.0f, 350.0f }, truePeak },
        { { 100.0f, 450.0f }, dynamics },
        { { 260.0f, 450.0f }, hint },      // right of the cards
        { { 100.0f, 478.0f }, hint },      // below the last card
    };

    for (const auto& [point, text] : cases)
        EXPECT_EQ (panel.tooltipAt (point), text) << point.toString();

    // The framework's tooltip string is never set.
    EXPECT_TRUE (panel.juce::SettableTooltipClient::getTooltip().isEmpty());
}

TEST_F (OutputFixture, MeterFramesRepaintOnlyBelowTheTitleBand)
{
    auto& recorder = panels::recordRepaints (panel);
    // Each frame is 33 ms after the hub's last tick, so both count as new frames and each asks for
    // one repaint.
    hub.updateAt (hub.lastTickMs + 33.0);
    hub.updateAt (hub.lastTickMs + 33.0);

    EXPECT_EQ (recorder.wholeRepaints, 0);
    ASSERT_EQ (recorder.areas.size(), 2);
    // The first 50 px, the title band, are left out of the repaint.
    EXPECT_EQ (recorder.areas[0], juce::Rectangle<int> (0, 50, 280, 450));

    struct Case
    {
        int width, height;
        bool repaints;
    };

    // A 51 px high panel still repaints a 1 px strip; at 50 or below, or with no width, nothing is
    // left to repaint.
    for (const auto& c : { Case { 280, 51, true }, Case { 280, 50, false }, Case { 280, 30, false }, Case { 0, 500, false } })
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        panel.setSize (c.width, c.height);
        // Cleared after setSize, so only the frame's own request is counted.
        recorder.areas.clear();
        recorder.wholeRepaints = 0;
        hub.updateAt (hub.lastTickMs + 33.0);
        EXPECT_EQ (recorder.wholeRepaints, 0);
        EXPECT_EQ (recorder.areas.size(), c.repaints ? 1 : 0);

        if (c.repaints)
            EXPECT_EQ (recorder.areas[0], juce::Rectangle<int> (0, 50, c.width, c.height - 50));
    }
}

// ---- hostile values -------------------------------------------------------------------------

// Whatever a broken block leaves in the engine's published values, the panel shows numbers,
// "-Inf" or "-" (the hub turns such values into no reading or caps them before the panel sees them).
TEST_F (OutputFixture, HostileEngineValuesShowAsNumbersOrPlaceholders)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float big = std::numeric_limits<float>::max();

    struct Case
    {
        float value;
        int overs;
        const char* loudness;
        const char* limiter;
        const char* truePeak;
        const char* plr;
        const char* stMax;
    };

    // NaN and both infinities become no reading everywhere; the largest float is capped so
    // loudness, true peak and ST MAX show 100, and PLR then shows 0.0; its negation gives a -100.0
    // limiter and no other reading. Overs are shown as stored, even the largest int and -5.
    const Case cases[] = {
        { nan, 0, "-Inf", "0.0", "-", "-", "ST MAX  -" },
        { inf, 0, "-Inf", "0.0", "-", "-", "ST MAX  -" },
        { -inf, 0, "-Inf", "0.0", "-", "-", "ST MAX  -" },
        { big, std::numeric_limits<int>::max(), "100.0", "0.0", "100.00", "0.0", "ST MAX  100.0" },
        { -big, -5, "-Inf", "-100.0", "-", "-", "ST MAX  -" },
    };

    const juce::StringArray loudnessTexts { "-Inf", "100.0", "-70.0", "0.0", "-100.0" };
    const juce::StringArray values { "-", "0.0", "-100.0", "100.00", "100.0", "-100.00", "-0.0" };
    const juce::StringArray sublines { "ST MAX  -", "ST MAX  100.0", "ST MAX  -70.0", "OVERS  0", "OVERS  2147483647", "OVERS  -5" };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        TaloqAudioProcessor engine;
        MeterHub frameHub (engine);
        OutputMonitor hostilePanel (engine, frameHub);
        hostilePanel.setSize (280, 500);

        // Every loudness and peak field the hub reads from the engine gets the same hostile value.
        for (auto* value : { &engine.outputMomentaryLufs, &engine.outputShortTermLufs, &engine.outputIntegratedLufs,
                             &engine.monoShortTermLufs, &engine.shortTermMaxLufs, &engine.truePeakMaxDb })
            value->store (c.value);

        engine.overCount.store (c.overs);

        for (int frame = 0; frame < 3; ++frame)
        {
            // The stage peaks are written again before each of the three frames, so every update
            // meets the hostile value.
            for (auto& peak : engine.stageReductionPeakDb)
                peak.store (c.value);

            frameHub.updateAt (frameHub.lastTickMs + 33.0);
        }

        image = panels::renderOverBlack (hostilePanel);

        for (int column = 0; column < 3; ++column)
            EXPECT_EQ (loudnessText (column, loudnessTexts), c.loudness) << column;

        EXPECT_EQ (cardValue (limiterTop, values), c.limiter);
        EXPECT_EQ (cardValue (truePeakTop, values), c.truePeak);
        EXPECT_EQ (cardValue (dynamicsTop, values), c.plr);
        EXPECT_EQ (cardSubline (dynamicsTop, sublines), c.stMax);
        // The overs count is built from the case's int, so the subline must show it exactly, sign
        // included.
        EXPECT_EQ (cardSubline (truePeakTop, sublines), "OVERS  " + juce::String (c.overs));
    }
}
} // namespace
