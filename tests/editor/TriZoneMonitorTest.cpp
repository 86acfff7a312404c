#include <gtest/gtest.h>

#include "editor/Fonts.h"
#include "editor/PanelTestKit.h"
#include "editor/TriZoneMonitor.h"
#include "engine/TaloqAudioProcessor.h"
#include "support/MessagePump.h"
#include "support/MixSignals.h"
#include "support/ProcessorRig.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float largest = std::numeric_limits<float>::max();

const juce::Colour grey { 0xff9a9aab };
const juce::Colour green { 0xff77ffbb };
const juce::Colour blue { 0xff77bbff };
const juce::Colour red { 0xffff7788 };
const juce::Colour amber { 0xffffaa33 };

struct BandReading
{
    float level, mean, crest;
};

// A mix at -20 LUFS whose three bands sit in the middle of their zones with healthy crest
// factors: every band reads PERFECT once the crest factors have glided in.
constexpr float healthyMix = -20.0f;
const BandReading healthy[3] = { { -28.5f, -28.5f, 6.0f }, { -24.5f, -24.5f, 9.0f }, { -38.0f, -38.0f, 8.0f } };

// The panel on a processor whose published values the tests write directly, as the audio thread
// does; the ticks are the test's own (the panel's timer never gets to run without a message loop).
struct TriZoneFixture : ::testing::Test
{
    TaloqAudioProcessor processor;
    TriZoneMonitor monitor { processor };

    TriZoneFixture() { monitor.setSize (280, 500); }

    void publish (float mix, const BandReading (&bands)[3])
    {
        processor.inputShortTermLufs.store (mix);

        for (int b = 0; b < 3; ++b)
        {
            processor.inputBandLevelDb[b].store (bands[b].level);
            processor.inputBandMeanDb[b].store (bands[b].mean);
            processor.inputBandCrestDb[b].store (bands[b].crest);
        }
    }

    void ticks (int count)
    {
        for (int i = 0; i < count; ++i)
            monitor.timerCallback();
    }

    const BandState& band (int b) const { return monitor.getBands()[(size_t) b]; }
};

// Geometry of the panel at its fixed size, 280 x 500.
juce::Rectangle<float> innerOf (int b) { return { 15.0f + (float) b * 250.0f / 3.0f + 6.0f, 55.0f, 250.0f / 3.0f - 12.0f, 440.0f }; }
float meterXOf (int b) { return innerOf (b).getX() + (innerOf (b).getWidth() - 20.0f) / 2.0f; }
constexpr float meterTop = 91.0f, meterBottom = 435.0f;
float meterY (float db) { return meterBottom - 344.0f * juce::jlimit (0.0f, 1.0f, (db + 30.0f) / 36.0f); }

juce::Rectangle<float> statusRowOf (int b) { return { innerOf (b).getX(), 473.0f, innerOf (b).getWidth(), 22.0f }; }
juce::Rectangle<float> valueRowOf (int b) { return { innerOf (b).getX(), 439.0f, innerOf (b).getWidth(), 18.0f }; }
juce::Rectangle<float> crestRowOf (int b) { return { innerOf (b).getX(), 457.0f, innerOf (b).getWidth(), 16.0f }; }

const juce::StringArray statusWords { "IDLE", "TOO QUIET", "TOO LOUD", "CRUSHED", "PERFECT" };

juce::String readStatus (const juce::Image& image, int b, juce::Colour colour, int threshold)
{
    const auto font = withFontStyle (withFontHeight (makeLightFont(), 11.0f), juce::Font::bold);
    const auto reading = textread::read (image, { statusRowOf (b), font, colour, juce::Justification::centred }, statusWords,
                                         threshold);
    EXPECT_TRUE (textread::isClear (reading)) << reading.text << " mismatch " << reading.mismatch << " of " << reading.ink;
    return reading.text;
}

juce::String readValue (const juce::Image& image, int b, juce::Colour colour, const juce::StringArray& candidates)
{
    const auto reading = textread::read (image, { valueRowOf (b), makeValueFont(), colour, juce::Justification::centred },
                                         candidates, 20);
    EXPECT_TRUE (textread::isClear (reading)) << reading.text << " mismatch " << reading.mismatch << " of " << reading.ink;
    return reading.text;
}

bool isNumberText (const juce::String& text) { return text.isNotEmpty() && text.containsOnly ("-0123456789.") && text != "-"; }

// ---- status ---------------------------------------------------------------------------------

TEST (TriZoneStatus, ZoneLimitsInclusiveOutsideBeforeCrushedIdleFirst)
{
    enum Where
    {
        atLow,
        atHigh,
        belowLow,
        aboveHigh,
        middle
    };

    struct Case
    {
        bool active;
        Where where;
        float crestOffset; // from the band's minimum crest factor
        const char* text;
        juce::uint32 argb;
    };

    const Case cases[] = {
        { true, atLow, 2.0f, "PERFECT", 0xff77ffbb },
        { true, atHigh, 2.0f, "PERFECT", 0xff77ffbb },
        { true, middle, 0.0f, "PERFECT", 0xff77ffbb },  // crest exactly at the minimum is not crushed
        { true, belowLow, 2.0f, "TOO QUIET", 0xff77bbff },
        { true, aboveHigh, 2.0f, "TOO LOUD", 0xffff7788 },
        { true, middle, -0.01f, "CRUSHED", 0xffffaa33 },
        { true, atLow, -0.5f, "CRUSHED", 0xffffaa33 },
        { true, belowLow, -0.5f, "TOO QUIET", 0xff77bbff }, // outside the zone wins over crushed
        { true, aboveHigh, -0.5f, "TOO LOUD", 0xffff7788 },
        { false, middle, 2.0f, "IDLE", 0x339a9aab },        // grey with alpha byte 51
        { false, aboveHigh, -0.5f, "IDLE", 0x339a9aab },
    };

    for (int b = 0; b < 3; ++b)
        for (const auto& c : cases)
        {
            const auto& zone = TriZoneMonitor::zones[(size_t) b];
            float level = 0.5f * (zone.lowDb + zone.highDb);

            if (c.where == atLow)
                level = zone.lowDb;
            else if (c.where == atHigh)
                level = zone.highDb;
            else if (c.where == belowLow)
                level = std::nextafter (zone.lowDb, -100.0f);
            else if (c.where == aboveHigh)
                level = std::nextafter (zone.highDb, 100.0f);

            BandState state;
            state.active = c.active;
            state.relativeLevelDb = level;
            state.crestDb = zone.minCrestDb + c.crestOffset;

            SCOPED_TRACE (juce::String ("band ") + juce::String (b) + " level " + juce::String (level, 7) + " crest "
                          + juce::String (state.crestDb));
            const auto status = TriZoneMonitor::statusOf (state, zone);
            EXPECT_STREQ (status.text, c.text);
            EXPECT_EQ (status.colour.getARGB(), c.argb);
            EXPECT_EQ (status.perfect, juce::String (c.text) == "PERFECT");
        }
}

TEST (TriZoneStatus, ZoneTable)
{
    const float expected[3][3] = { { -11.5f, -5.5f, 1.0f }, { -7.5f, -1.5f, 5.0f }, { -22.0f, -14.0f, 4.0f } };

    for (int b = 0; b < 3; ++b)
    {
        EXPECT_EQ (TriZoneMonitor::zones[(size_t) b].lowDb, expected[b][0]);
        EXPECT_EQ (TriZoneMonitor::zones[(size_t) b].highDb, expected[b][1]);
        EXPECT_EQ (TriZoneMonitor::zones[(size_t) b].minCrestDb, expected[b][2]);
    }
}

TEST (TriZoneStatus, FormatZoneLimitNeverShowsMinusZero)
{
    const std::pair<float, const char*> cases[] = {
        { -0.04f, "0.0" },  { -0.049f, "0.0" }, { -0.0f, "0.0" },     { 0.0f, "0.0" },       { 0.04f, "0.0" },
        { -0.06f, "-0.1" }, { -5.5f, "-5.5" },  { -11.5f, "-11.5" },  { -1.5f, "-1.5" },     { -22.0f, "-22.0" },
        { -14.0f, "-14.0" }, { -10.04f, "-10.0" }, { -100.02f, "-100.0" }, { 3.26f, "3.3" }, { 170.0f, "170.0" },
    };

    for (const auto& [value, text] : cases)
        EXPECT_EQ (TriZoneMonitor::formatZoneLimit (value), juce::String (text)) << value;
}

// ---- ticks ----------------------------------------------------------------------------------

TEST_F (TriZoneFixture, BandsAreIdleAtOrBelowTheSilenceLevels)
{
    struct Case
    {
        const char* name;
        float mix;
        int band;        // the band whose reading is changed, or -1
        float level, mean;
        bool expected[3];
    };

    const Case cases[] = {
        { "mix at -60", -60.0f, -1, 0, 0, { false, false, false } },
        { "mix below -60", -75.0f, -1, 0, 0, { false, false, false } },
        { "mix just above -60", -59.99f, -1, 0, 0, { true, true, true } },
        { "LOW level at -69", -20.0f, 0, -69.0f, -28.5f, { false, true, true } },
        { "MID mean at -69", -20.0f, 1, -24.5f, -69.0f, { true, false, true } },
        { "HIGH level at the floor", -20.0f, 2, -70.0f, -70.0f, { true, true, false } },
        { "HIGH just above -69", -20.0f, 2, -68.99f, -68.99f, { true, true, true } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BandReading bands[3] = { healthy[0], healthy[1], healthy[2] };

        if (c.band >= 0)
            bands[c.band] = { c.level, c.mean, 5.0f };

        publish (c.mix, bands);
        ticks (1);

        for (int b = 0; b < 3; ++b)
            EXPECT_EQ (band (b).active, c.expected[b]) << "band " << b;
    }
}

TEST_F (TriZoneFixture, FirstActiveTickJumpsLaterTicksGlide)
{
    publish (healthyMix, healthy);
    ticks (1);

    // The first usable tick shows the readings at once; only the crest factor glides in.
    EXPECT_FLOAT_EQ (band (1).barLevelDb, -4.5f);
    EXPECT_FLOAT_EQ (band (1).relativeLevelDb, -4.5f);
    EXPECT_FLOAT_EQ (band (1).crestDb, 0.9f);

    ticks (300);
    EXPECT_NEAR (band (1).crestDb, 9.0f, 1.0e-4f);

    // A falling level: the bar falls by 12 % and the relative level by 15 % of the gap per tick;
    // a rising bar jumps.
    BandReading quieter[3] = { healthy[0], { -34.5f, -34.5f, 9.0f }, healthy[2] };
    publish (healthyMix, quieter);
    ticks (1);
    EXPECT_NEAR (band (1).barLevelDb, -4.5f - 0.12f * 10.0f, 1.0e-4f);
    EXPECT_NEAR (band (1).relativeLevelDb, -4.5f - 0.15f * 10.0f, 1.0e-4f);

    BandReading louder[3] = { healthy[0], { -22.0f, -34.5f, 9.0f }, healthy[2] };
    publish (healthyMix, louder);
    ticks (1);
    EXPECT_FLOAT_EQ (band (1).barLevelDb, -2.0f);

    // Silence: every band goes idle and keeps its values.
    const auto before = band (1);
    publish (-70.0f, healthy);
    ticks (5);

    for (int b = 0; b < 3; ++b)
        EXPECT_FALSE (band (b).active);

    EXPECT_EQ (band (1).barLevelDb, before.barLevelDb);
    EXPECT_EQ (band (1).relativeLevelDb, before.relativeLevelDb);
    EXPECT_EQ (band (1).crestDb, before.crestDb);

    // The first tick after the silence jumps to the new readings, below the old ones, without a
    // glide; the crest factor carries on from where it stood.
    BandReading after[3] = { healthy[0], { -38.0f, -37.0f, 2.0f }, healthy[2] };
    publish (-30.0f, after);
    ticks (1);
    EXPECT_FLOAT_EQ (band (1).barLevelDb, -8.0f);
    EXPECT_FLOAT_EQ (band (1).relativeLevelDb, -7.0f);
    EXPECT_NEAR (band (1).crestDb, before.crestDb + 0.1f * (2.0f - before.crestDb), 1.0e-5f);
}

TEST_F (TriZoneFixture, RunsOnItsOwn41MsTimerAndRepaintsTheWholePanelEachTick)
{
    EXPECT_TRUE (monitor.isTimerRunning());
    EXPECT_EQ (monitor.getTimerInterval(), 41);
    EXPECT_EQ (monitor.getTooltip(),
               "Input Health: each band's level relative to the loudness of the mix (3 s), so the reading does not depend on "
               "your fader. Green zone: the band's usual share in commercial releases. CF: crest factor; CRUSHED when the band "
               "has lost its peaks.");

    auto& recorder = panels::recordRepaints (monitor);
    publish (healthyMix, healthy);

    pump::messagesFor (500);

    // About twelve ticks in 500 ms; a busy machine may delay some, none comes early.
    EXPECT_GE (recorder.wholeRepaints, 3);
    EXPECT_LE (recorder.wholeRepaints, 13);
    EXPECT_TRUE (recorder.areas.isEmpty());
    EXPECT_TRUE (band (0).active);
}

// ---- painting -------------------------------------------------------------------------------

TEST_F (TriZoneFixture, SilencePaintsIdleColumnsWithTheirZonesStillDrawn)
{
    publish (-70.0f, healthy);
    ticks (1);
    const auto image = panels::renderOverBlack (monitor);

    for (int b = 0; b < 3; ++b)
    {
        SCOPED_TRACE (b);
        EXPECT_EQ (readStatus (image, b, grey.withAlpha ((juce::uint8) 51), 12), "IDLE");
        EXPECT_EQ (readValue (image, b, grey.withAlpha ((juce::uint8) 76), { "-", "0.0 dB", "-30.0 dB" }), "-");
        EXPECT_EQ (panels::inkIn (image, crestRowOf (b).toNearestInt(), 20), 0); // no crest text

        // No fill: the meter's centre line near its bottom is the dark track.
        const int x = (int) meterXOf (b) + 10;
        EXPECT_LT (panels::meanBrightness (image.getPixelAt (x, (int) meterBottom - 30)), 25);

        // The target zone is still there: green, between its ticks.
        const auto zone = image.getPixelAt (x, (int) (0.5f * (meterY (TriZoneMonitor::zones[(size_t) b].lowDb)
                                                              + meterY (TriZoneMonitor::zones[(size_t) b].highDb))));
        EXPECT_GT (zone.getGreen(), zone.getRed() + 4);
    }
}

TEST_F (TriZoneFixture, StatusesValuesAndLimitLabelsAsPainted)
{
    // LOW too loud, MID perfect, HIGH crushed (in its zone with a crest factor of 2 dB).
    const BandReading bands[3] = { { -22.0f, -22.0f, 6.0f }, healthy[1], { -38.0f, -38.0f, 2.0f } };
    publish (healthyMix, bands);
    ticks (300);
    const auto image = panels::renderOverBlack (monitor);

    EXPECT_EQ (readStatus (image, 0, red, 60), "TOO LOUD");
    EXPECT_EQ (readStatus (image, 1, green, 110), "PERFECT"); // above the frame's highlight
    EXPECT_EQ (readStatus (image, 2, amber, 60), "CRUSHED");

    // The status words in their colours (the brightest pixel of a bold word is solid).
    const juce::Colour colours[3] = { red, green, amber };

    for (int b = 0; b < 3; ++b)
    {
        const auto ink = panels::brightestIn (image, statusRowOf (b).toNearestInt());
        EXPECT_NEAR (ink.getRed(), colours[b].getRed(), 40) << b;
        EXPECT_NEAR (ink.getGreen(), colours[b].getGreen(), 40) << b;
        EXPECT_NEAR (ink.getBlue(), colours[b].getBlue(), 40) << b;
    }

    // Values: relative level with one decimal in the status colour brightened.
    EXPECT_EQ (readValue (image, 0, red.brighter (0.3f), { "-2.0 dB", "2.0 dB", "-2.1 dB", "-20.0 dB" }), "-2.0 dB");
    EXPECT_EQ (readValue (image, 1, green.brighter (0.3f), { "-4.5 dB", "-4.6 dB", "4.5 dB" }), "-4.5 dB");

    // Crest text: green at or above the band's minimum, amber below.
    const auto lightNine = withFontHeight (makeLightFont(), 9.0f);
    auto readCrest = [&] (int b, juce::Colour colour, juce::StringArray candidates)
    {
        const auto reading = textread::read (image, { crestRowOf (b), lightNine, colour, juce::Justification::centred },
                                             candidates, 40);
        EXPECT_TRUE (textread::isClear (reading)) << reading.text;
        return reading.text;
    };
    EXPECT_EQ (readCrest (1, green.withAlpha ((juce::uint8) 178), { "CF 9.0 dB", "CF 6.0 dB", "CF 8.0 dB" }), "CF 9.0 dB");
    EXPECT_EQ (readCrest (2, amber.withAlpha ((juce::uint8) 178), { "CF 2.0 dB", "CF 9.0 dB", "CF 8.0 dB" }), "CF 2.0 dB");
    EXPECT_GT (panels::brightestIn (image, crestRowOf (2).toNearestInt()).getRed(),
               panels::brightestIn (image, crestRowOf (2).toNearestInt()).getBlue() + 60);

    // Limit labels beside the tick ends: LOW reads -5.5 at its upper tick and -11.5 at its lower.
    const auto labelFont = makeMonoFont (8.0f, juce::Font::bold);
    const juce::StringArray limits { "-5.5", "-11.5", "-1.5", "-7.5", "-14.0", "-22.0", "5.5", "-0.5" };

    for (int b = 0; b < 3; ++b)
    {
        const auto& zone = TriZoneMonitor::zones[(size_t) b];
        const float labelX = (float) (int) (meterXOf (b) + 26.0f);

        for (float limit : { zone.highDb, zone.lowDb })
        {
            const juce::Rectangle<float> box (labelX, (float) ((int) meterY (limit) - 5), 28.0f, 10.0f);
            const auto reading = textread::read (image, { box, labelFont, green.withAlpha ((juce::uint8) 140),
                                                          juce::Justification::centredLeft },
                                                 limits, 40);
            EXPECT_EQ (reading.text, TriZoneMonitor::formatZoneLimit (limit)) << b;
            EXPECT_TRUE (textread::isClear (reading)) << reading.text;
        }
    }
}

TEST_F (TriZoneFixture, OnlyAPerfectBandHasTheGlowAndTheFramedStatus)
{
    const BandReading bands[3] = { { -22.0f, -22.0f, 6.0f }, healthy[1], healthy[2] };
    publish (healthyMix, bands);
    ticks (300);

    const auto image = panels::renderOverBlack (monitor);

    for (int b = 0; b < 3; ++b)
    {
        SCOPED_TRACE (b);
        const bool perfect = b != 0;
        const auto& zone = TriZoneMonitor::zones[(size_t) b];

        // Left of the meter, level with the middle of the zone, only the glow can show.
        const auto glow = image.getPixelAt ((int) meterXOf (b) - 9, (int) (0.5f * (meterY (zone.lowDb) + meterY (zone.highDb))));
        EXPECT_EQ (glow.getGreen() > glow.getRed() + 3, perfect);

        // Inside the status frame, left of the word.
        const auto frame = image.getPixelAt ((int) innerOf (b).getX() + 7, 484);
        EXPECT_EQ (frame.getGreen() > frame.getRed() + 3, perfect);
    }
}

TEST_F (TriZoneFixture, MeterPinsAboveSixAndShowsNoFillAtOrBelowMinusThirty)
{
    // LOW 10 dB above the mix (pinned to the top), MID 30 dB below (no fill, though active).
    const BandReading bands[3] = { { -10.0f, -10.0f, 6.0f }, { -50.0f, -50.0f, 9.0f }, healthy[2] };
    publish (healthyMix, bands);
    ticks (1);
    ASSERT_TRUE (band (0).active);
    ASSERT_TRUE (band (1).active);

    const auto image = panels::renderOverBlack (monitor);
    const int topRow = (int) meterTop + 5, bottomRow = (int) meterBottom - 6;

    EXPECT_GT (panels::meanBrightness (image.getPixelAt ((int) meterXOf (0) + 10, topRow)), 80);
    EXPECT_GT (panels::meanBrightness (image.getPixelAt ((int) meterXOf (0) + 10, bottomRow)), 25);
    EXPECT_LT (panels::meanBrightness (image.getPixelAt ((int) meterXOf (1) + 10, bottomRow)), 25);
    EXPECT_LT (panels::meanBrightness (image.getPixelAt ((int) meterXOf (1) + 10, (int) meterY (-20.0f))), 25);
}

// ---- hostile values -------------------------------------------------------------------------

TEST_F (TriZoneFixture, HostileEngineValuesGiveFiniteReadingsAndRecover)
{
    publish (healthyMix, healthy);
    ticks (300);
    const auto steady = monitor.getBands();

    const float hostile[] = { notANumber, infinity, -infinity, largest, -largest, 1.0e20f };

    for (int slot = 0; slot < 10; ++slot)
        for (float value : hostile)
        {
            SCOPED_TRACE (juce::String ("slot ") + juce::String (slot) + " value " + juce::String (value));
            publish (healthyMix, healthy);

            auto& target = slot == 0 ? processor.inputShortTermLufs
                                     : (slot <= 3 ? processor.inputBandLevelDb[slot - 1]
                                                  : (slot <= 6 ? processor.inputBandMeanDb[slot - 4] : processor.inputBandCrestDb[slot - 7]));
            target.store (value);
            ticks (3);

            for (const auto& state : monitor.getBands())
            {
                ASSERT_TRUE (std::isfinite (state.barLevelDb) && std::isfinite (state.relativeLevelDb)
                             && std::isfinite (state.crestDb));
                EXPECT_LE (std::abs (state.barLevelDb), 170.0f);
                EXPECT_LE (std::abs (state.relativeLevelDb), 170.0f);
                EXPECT_GE (state.crestDb, 0.0f);
                EXPECT_LE (state.crestDb, 100.0f);
                EXPECT_TRUE (isNumberText (TriZoneMonitor::formatZoneLimit (state.relativeLevelDb)));
                EXPECT_TRUE (isNumberText (juce::String (state.crestDb, 1)));
            }

            panels::renderOverBlack (monitor);

            // Back to a sane mix: the readings return to what they were.
            publish (healthyMix, healthy);
            ticks (300);

            for (int b = 0; b < 3; ++b)
            {
                EXPECT_TRUE (band (b).active);
                EXPECT_NEAR (band (b).relativeLevelDb, steady[(size_t) b].relativeLevelDb, 1.0e-3f);
                EXPECT_NEAR (band (b).crestDb, steady[(size_t) b].crestDb, 1.0e-3f);
            }
        }
}

TEST_F (TriZoneFixture, HostileValuesAsPainted)
{
    // A mix that is not a number is no mix: every band idles.
    publish (notANumber, healthy);
    ticks (1);

    for (int b = 0; b < 3; ++b)
        EXPECT_FALSE (band (b).active);

    // LOW: an infinite level is no reading. MID: a huge level and mean are capped: the meter is
    // pinned, the value a number. HIGH: a crest factor that is not a number is no reading.
    BandReading bands[3] = { { infinity, -28.5f, 6.0f }, { largest, largest, 9.0f }, { -38.0f, -38.0f, notANumber } };
    publish (healthyMix, bands);
    ticks (5);

    EXPECT_FALSE (band (0).active);
    EXPECT_TRUE (band (1).active);
    EXPECT_FALSE (band (2).active);

    const auto image = panels::renderOverBlack (monitor);
    EXPECT_EQ (readStatus (image, 0, grey.withAlpha ((juce::uint8) 51), 12), "IDLE");
    EXPECT_EQ (readStatus (image, 1, red, 60), "TOO LOUD");
    EXPECT_EQ (readStatus (image, 2, grey.withAlpha ((juce::uint8) 51), 12), "IDLE");
    EXPECT_EQ (readValue (image, 1, red.brighter (0.3f), { "120.0 dB", "100.0 dB", "-", "0.0 dB" }), "120.0 dB");
    EXPECT_GT (panels::meanBrightness (image.getPixelAt ((int) meterXOf (1) + 10, (int) meterTop + 5)), 80);
}

// ---- real audio -----------------------------------------------------------------------------

// The panel shows each band relative to the mix: the same programme 12 dB quieter reads the same.
TEST (TriZoneAudio, SameReadingsAtInputGainsTwelveDbApart)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512, tickSamples = 1968; // 41 ms
    const auto programme = signals::denseMix (rate, (int) (rate * 5.0), -3.0, 11u);

    auto run = [&] (double gainDb)
    {
        auto processor = rig::makePrepared (rate, blockSize);
        TriZoneMonitor monitor (*processor);
        auto signal = programme;
        signals::applyGain (signal, signals::dbToGain (gainDb));
        int sinceTick = 0;

        rig::process (*processor, signal, blockSize, [&] (int, int n)
        {
            if ((sinceTick += n) >= tickSamples)
            {
                sinceTick -= tickSamples;
                monitor.timerCallback();
            }
        });

        return monitor.getBands();
    };

    const auto loud = run (0.0);
    const auto quiet = run (-12.0);

    for (int b = 0; b < 3; ++b)
    {
        SCOPED_TRACE (b);
        const auto& l = loud[(size_t) b];
        const auto& q = quiet[(size_t) b];
        ASSERT_TRUE (l.active && q.active);
        EXPECT_NEAR (l.barLevelDb, q.barLevelDb, 0.01f);
        EXPECT_NEAR (l.relativeLevelDb, q.relativeLevelDb, 0.01f);
        EXPECT_NEAR (l.crestDb, q.crestDb, 0.01f);
        EXPECT_STREQ (TriZoneMonitor::statusOf (l, TriZoneMonitor::zones[(size_t) b]).text,
                      TriZoneMonitor::statusOf (q, TriZoneMonitor::zones[(size_t) b]).text);

        // A real reading, not a floor: the band lies within 40 dB of the mix.
        EXPECT_GT (l.relativeLevelDb, -40.0f);
        EXPECT_LT (l.relativeLevelDb, 6.0f);
    }
}
} // namespace
