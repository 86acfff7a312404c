/*
 * Adds seeded grain to an ARGB image in place. Each pixel draws two numbers from SeededRandom: the
 * first picks speck, lighten or darken, and the second sets the strength. Each colour channel then
 * passes through grain, and alpha is left as it is.
 */
#include "editor/NoiseTexture.h"

#include "editor/SeededRandom.h"

namespace
{
inline juce::uint8 grain (juce::uint8 channel, float alpha, float m, float l)
{
    const float c = (float) channel;
    // Channels are premultiplied, so alpha is full brightness. m moves the channel toward alpha, l
    // scales it down, and the result is rounded and clamped to 0..alpha. For example, c=100,
    // alpha=255 and m=0.1 give 115.5+0.5, stored as 116.
    const float shifted = ((alpha - c) * m + c) * (1.0f - l) + 0.5f;

    if (shifted < 0.0f)
        return 0;

    return (juce::uint8) juce::jmin (shifted, alpha);
}
} // namespace

void applyNoiseTexture (juce::Image& image, std::uint32_t seed, float lighten, float darken, float speckleProbability,
                        float speckleStrength)
{
    jassert (image.getFormat() == juce::Image::ARGB);

    if (image.getFormat() != juce::Image::ARGB)
        return;

    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    SeededRandom random { seed };

    for (int y = 0; y < pixels.height; ++y)
    {
        auto* row = pixels.getLinePointer (y);

        for (int x = 0; x < pixels.width; ++x)
        {
            // Both numbers are drawn for every pixel, transparent ones included, so the grain
            // does not depend on the picture.
            const float u = random.next();
            const float v = random.next();

            float m = 0.0f, l = 0.0f;

            if (u < speckleProbability)
                m = (v * 0.65f + 0.35f) * speckleStrength;
            else if (u < 0.5f)
                m = v * lighten;
            else
                l = v * darken;

            auto* pixel = reinterpret_cast<juce::PixelARGB*> (row + x * pixels.pixelStride);
            const juce::uint8 a = pixel->getAlpha();

            if (a == 0)
                continue;

            const float alpha = (float) a;
            pixel->setARGB (a, grain (pixel->getRed(), alpha, m, l), grain (pixel->getGreen(), alpha, m, l),
                            grain (pixel->getBlue(), alpha, m, l));
        }
    }
}
