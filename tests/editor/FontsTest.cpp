#include <gtest/gtest.h>

#include "editor/Fonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
struct FontRequest
{
    const char* face;
    int style;
};

TEST (Fonts, EveryRequestIsMadeFromAnEmbeddedTypeface)
{
    // Known design faces, faces the editor never asks for and an empty name: none of them may
    // reach the system's font lookup.
    const FontRequest requests[] = {
        { "Segoe UI", juce::Font::plain },        { "Segoe UI", juce::Font::bold },
        { "Segoe UI Light", juce::Font::plain },  { "Segoe UI Light", juce::Font::bold },
        { "Consolas", juce::Font::plain },        { "Consolas", juce::Font::bold },
        { "Consolas", juce::Font::italic },       { "Arial", juce::Font::bold },
        { "", juce::Font::plain },                { "Segoe UI", juce::Font::bold | juce::Font::italic },
    };

    for (const auto& request : requests)
        for (float height : { 0.05f, 8.0f, 13.0f, 21.0f, 400.0f })
        {
            SCOPED_TRACE (juce::String (request.face) + " style " + juce::String (request.style) + " height "
                          + juce::String (height));
            const auto font = resolveFont (request.face, height, request.style, 0.1f);
            EXPECT_TRUE (isEmbeddedTypeface (font.getTypefacePtr().get()));
            EXPECT_TRUE (isEmbeddedTypeface (withFontHeight (font, 9.0f).getTypefacePtr().get()));
            EXPECT_TRUE (isEmbeddedTypeface (withFontStyle (font, juce::Font::bold).getTypefacePtr().get()));
            EXPECT_TRUE (isEmbeddedTypeface (withFontStyle (font, juce::Font::plain).getTypefacePtr().get()));
        }

    EXPECT_FALSE (isEmbeddedTypeface (juce::Font (13.0f).getTypefacePtr().get()));
    EXPECT_FALSE (isEmbeddedTypeface (nullptr));
}

TEST (Fonts, MakersGiveTheirDesignHeightStyleAndKerning)
{
    struct Case
    {
        const char* name;
        juce::Font font;
        float height;
        float kerning;
        juce::Font sameFace; // the face it must share
    };

    const Case cases[] = {
        { "title", makeTitleFont(), 16.0f, 0.12f, resolveFont ("Segoe UI", 16.0f, juce::Font::bold) },
        { "light", makeLightFont(), 13.0f, 0.06f, resolveFont ("Segoe UI Light", 13.0f, 0) },
        { "value", makeValueFont(), 13.0f, 0.0f, resolveFont ("Consolas", 13.0f, juce::Font::bold) },
        { "sans", makeSansFont (9.5f, 0.17f), 9.5f, 0.17f, resolveFont ("Segoe UI", 9.5f, juce::Font::bold) },
        { "mono plain", makeMonoFont (8.0f, 0), 8.0f, 0.0f, resolveFont ("Consolas", 8.0f, 0) },
        { "mono bold", makeMonoFont (17.0f, 1), 17.0f, 0.0f, resolveFont ("Consolas", 17.0f, 1) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FLOAT_EQ (designHeightOf (c.font), c.height);
        EXPECT_FLOAT_EQ (c.font.getExtraKerningFactor(), c.kerning);
        EXPECT_EQ (c.font.getTypefacePtr().get(), c.sameFace.getTypefacePtr().get());
    }

    // Changing height or style keeps the face family and the kerning, and the design height.
    const auto lightBold = withFontStyle (withFontHeight (makeLightFont(), 11.0f), juce::Font::bold);
    EXPECT_FLOAT_EQ (designHeightOf (lightBold), 11.0f);
    EXPECT_FLOAT_EQ (lightBold.getExtraKerningFactor(), 0.06f);
    EXPECT_EQ (lightBold.getTypefacePtr().get(), resolveFont ("Segoe UI Light", 11.0f, 1).getTypefacePtr().get());
    EXPECT_NE (lightBold.getTypefacePtr().get(), makeLightFont().getTypefacePtr().get());
    EXPECT_NE (lightBold.getTypefacePtr().get(), makeTitleFont().getTypefacePtr().get());

    // The three families are three different faces.
    EXPECT_NE (makeLightFont().getTypefacePtr().get(), resolveFont ("Segoe UI", 13.0f, 0).getTypefacePtr().get());
    EXPECT_NE (makeValueFont().getTypefacePtr().get(), makeTitleFont().getTypefacePtr().get());
}

TEST (Fonts, MonospaceFaceHasEqualAdvances)
{
    const auto mono = makeMonoFont (13.0f, 1);
    EXPECT_FLOAT_EQ (mono.getStringWidthFloat ("1111"), mono.getStringWidthFloat ("-8.0"));
    EXPECT_FLOAT_EQ (mono.getStringWidthFloat ("WWWW"), mono.getStringWidthFloat ("iiii"));
}

// The fixed texts of the window in the fonts and boxes the design gives them: with the stand-in
// faces and their size factors, none may overflow its box (a clipped or ellipsised label).
TEST (Fonts, FixedTextsFitTheirBoxes)
{
    struct Case
    {
        const char* text;
        juce::Font font;
        float boxWidth;
    };

    const auto buttonFont = resolveFont ("Segoe UI", 12.5f, juce::Font::bold, 0.04f);
    const auto knobName = withFontStyle (withFontHeight (makeLightFont(), 11.0f), juce::Font::bold);
    const auto knobValue = withFontHeight (makeValueFont(), 11.5f);
    const auto switchFont = resolveFont ("Segoe UI", 9.5f, juce::Font::bold, 0.1f);
    const auto readoutLabel = resolveFont ("Segoe UI", 8.5f, juce::Font::bold, 0.09f);
    const auto readoutValue = resolveFont ("Consolas", 11.0f, juce::Font::bold);
    const auto statusWord = withFontStyle (withFontHeight (makeLightFont(), 11.0f), juce::Font::bold);
    const auto rangeFont = withFontHeight (makeLightFont(), 10.0f);
    const auto crestFont = withFontHeight (makeLightFont(), 9.0f);
    const auto columnLabel = resolveFont ("Segoe UI", 9.5f, juce::Font::plain, 0.05f);
    const auto bandValue = makeValueFont();
    const auto statusLine = withFontHeight (makeLightFont(), 10.5f);

    const Case cases[] = {
        { "QUENDRA AUDIO", resolveFont ("Segoe UI Light", 13.0f, 0, 0.08f), 200.0f },
        // buttons: 128 x 30 in the button row, 120 x 24 for the ceiling mode
        { "PRE-MASTER", buttonFont, 126.0f },
        { "MATCH LEVEL", buttonFont, 126.0f },
        { "SAMPLE PEAK", buttonFont, 118.0f },
        { "TRUE PEAK", buttonFont, 118.0f },
        // page switch halves
        { "CONTROLS", switchFont, 87.0f },
        { "MONITORING", switchFont, 87.0f },
        // knob titles and values in 65 px columns
        { "CLARITY", knobName, 65.0f },
        { "WARMTH", knobName, 65.0f },
        { "+12.5 dB", knobValue, 65.0f },
        { "-0.30 dB", knobValue, 65.0f },
        { "100%", knobValue, 65.0f },
        // status line
        { "MATCH -12.3 dB | IN -23.4  /  OUT -14.1 LUFS", statusLine, 404.0f },
        { "DELTA: listening to what LOUD removes", statusLine, 404.0f },
        // monitoring readouts: labels in 0.62 x 187, values in 110
        { "STREAMING -14 | -16", readoutLabel, 115.9f },
        { "OVERS > 0 dBTP", readoutLabel, 115.9f },
        { "-14.5 | -16.5", readoutValue, 110.0f },
        { "LOW +12.5 dB", readoutValue, 110.0f },
        { "-12.3 LUFS", readoutValue, 110.0f },
        // input health columns: 71 px inner width
        { "TOO QUIET", statusWord, 71.3f },
        { "PERFECT", statusWord, 71.3f },
        { "120-4.8k", rangeFont, 71.3f },
        { ">4.8 kHz", rangeFont, 71.3f },
        { "-11.5 dB", bandValue, 71.3f },
        { "CF 12.3 dB", crestFont, 71.3f },
        // output panel: loudness columns about 76.7 px wide, card values in 140
        { "-14.2", makeMonoFont (17.0f, 1), 76.6f },
        { "SHORT TERM", columnLabel, 76.6f },
        { "INTEGRATED", columnLabel, 76.6f },
        { "-12.34", makeMonoFont (21.0f, 1), 140.0f },
        { "ST MAX  -12.3", makeMonoFont (9.5f, 1), 120.0f },
        { "CEILING -0.30", makeMonoFont (8.0f, 0), 70.0f },
        { "LIMITER", makeSansFont (9.5f, 0.17f), 120.0f },
        { "UNDER CEILING", makeSansFont (8.5f, 0.12f), 126.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_LE (c.font.getStringWidthFloat (c.text), c.boxWidth);
    }

    // Title and note share one row in the side panels and must not meet.
    EXPECT_LT (makeTitleFont().getStringWidthFloat ("INPUT HEALTH")
                   + withFontHeight (makeLightFont(), 10.0f).getStringWidthFloat ("BAND vs MIX"),
               240.0f - 8.0f);
}
} // namespace
