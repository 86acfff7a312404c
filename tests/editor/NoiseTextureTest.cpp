/*
 * Checks applyNoiseTexture in three ways. On a test card it must keep every alpha byte, keep each
 * premultiplied channel at or below alpha, leave fully transparent pixels alone and still change
 * over a quarter of the pixels. The same seed must give the same grain, and zero amounts must
 * change nothing. The first pixels of a flat card must match a linear congruential generator
 * traced by hand. rawPixel reads the stored bytes through BitmapData, so the bounds checks see
 * exactly what the filter wrote.
 */
#include <gtest/gtest.h>

#include "editor/NoiseTexture.h"
#include "support/ImageProbe.h"

#include <array>
#include <cstdint>

namespace
{
// A test card: a gradient of colours and alphas, fully transparent and fully opaque pixels.
juce::Image makeCard (int width = 64, int height = 48)
{
    // The cleared flag starts every pixel fully transparent, which is what leaves the unfilled
    // rows at alpha 0.
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2e2a7a), 0.0f, 0.0f, juce::Colour (0x300c4a55),
                                             (float) width, (float) height, false));
    g.fillRect (0, 0, width, height - 8);
    g.setColour (juce::Colours::white);
    // An opaque block whose channels already equal alpha, where any lightening must still stop at
    // the bound.
    g.fillRect (0, 0, 4, 4);
    // The bottom 8 rows stay fully transparent.
    return image;
}

struct Premultiplied
{
    juce::uint8 a, r, g, b;
};

Premultiplied rawPixel (const juce::Image& image, int x, int y)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    // The cast holds only for ARGB images, the format every card here is made in.
    const auto* p = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
    return { p->getAlpha(), p->getRed(), p->getGreen(), p->getBlue() };
}

TEST (NoiseTexture, KeepsAlphaTransparencyAndPremultipliedBounds)
{
    const auto original = makeCard();

    // The first two amounts are the ones the grain test names lighten and darken; the last set
    // raises most amounts to 1 to push the bounds.
    for (auto settings : { std::array<float, 4> { 0.024f, 0.04f, 0.0f, 0.0f }, std::array<float, 4> { 0.02f, 0.035f, 0.0045f, 0.27f },
                           std::array<float, 4> { 1.0f, 1.0f, 0.3f, 1.0f } })
    {
        // A copy per setting, so each run starts from the same card and the original stays for the
        // comparison.
        auto image = original.createCopy();
        applyNoiseTexture (image, 0xA11CE5u, settings[0], settings[1], settings[2], settings[3]);
        int changed = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto before = rawPixel (original, x, y);
                const auto after = rawPixel (image, x, y);
                ASSERT_EQ (after.a, before.a);
                ASSERT_LE (after.r, after.a);
                ASSERT_LE (after.g, after.a);
                ASSERT_LE (after.b, after.a);

                if (before.a == 0)
                    ASSERT_TRUE (after.r == before.r && after.g == before.g && after.b == before.b);

                changed += (after.r != before.r || after.g != before.g || after.b != before.b) ? 1 : 0;
            }

        // For the 64 by 48 card this asks for more than 768 changed pixels.
        EXPECT_GT (changed, image.getWidth() * image.getHeight() / 4);
    }
}

TEST (NoiseTexture, SameSeedSameGrainAndZeroAmountsChangeNothing)
{
    auto first = makeCard(), second = makeCard(), third = makeCard(), untouched = makeCard();
    applyNoiseTexture (first, 0x5EED2026u, 0.02f, 0.035f, 0.0045f, 0.27f);
    applyNoiseTexture (second, 0x5EED2026u, 0.02f, 0.035f, 0.0045f, 0.27f);
    applyNoiseTexture (third, 0x5EED2027u, 0.02f, 0.035f, 0.0045f, 0.27f);
    EXPECT_TRUE (probe::sameImage (first, second));
    EXPECT_FALSE (probe::sameImage (first, third));

    // Comparing with a fresh card also relies on makeCard drawing the same pixels every time.
    applyNoiseTexture (untouched, 0x5EED2026u, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_TRUE (probe::sameImage (untouched, makeCard()));
}

// The first pixels of a flat grey card against the grain worked out by hand from the generator
// (s = s x 1664525 + 1013904223, u = (s >> 8) / 2^24) and the lighten/darken rule.
TEST (NoiseTexture, GrainOfTheFirstPixelsFollowsTheSeededGenerator)
{
    juce::Image image (juce::Image::ARGB, 4, 1, true, juce::SoftwareImageType());
    image.clear (image.getBounds(), juce::Colour (0xff808080));

    const float lighten = 0.5f, darken = 0.5f;
    applyNoiseTexture (image, 12345u, lighten, darken, 0.0f, 0.0f);

    std::uint32_t s = 12345u;
    auto next = [&s]
    {
        s = s * 1664525u + 1013904223u;
        return (float) (s >> 8) / 16777216.0f;
    };

    for (int x = 0; x < 4; ++x)
    {
        const float u = next(), v = next();
        const float m = u < 0.5f ? v * lighten : 0.0f;
        const float l = u < 0.5f ? 0.0f : v * darken;
        // Lighten moves the channel toward 255 by m, darken then scales it by 1 - l, and + 0.5
        // makes the int cast round; e.g. u < 0.5 and v = 0.4 give m = 0.2, so 127 x 0.2 + 128 =
        // 153.4, expected 153.
        const float expected = ((255.0f - 128.0f) * m + 128.0f) * (1.0f - l) + 0.5f;
        SCOPED_TRACE (x);
        EXPECT_EQ ((int) rawPixel (image, x, 0).r, (int) expected);
        EXPECT_EQ ((int) rawPixel (image, x, 0).g, (int) expected);
    }
}
} // namespace
