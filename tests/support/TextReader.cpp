#include "support/TextReader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace textread
{
namespace
{
// Brightness of a pixel as shown over black.
int brightnessOf (juce::Colour c)
{
    return (c.getRed() + c.getGreen() + c.getBlue()) * c.getAlpha() / (3 * 255);
}

std::vector<bool> inkOf (const juce::Image& image, juce::Rectangle<int> area, int threshold)
{
    std::vector<bool> ink ((size_t) area.getWidth() * (size_t) area.getHeight());

    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            ink[(size_t) (y * area.getWidth() + x)] = brightnessOf (image.getPixelAt (area.getX() + x, area.getY() + y)) > threshold;

    return ink;
}

// What lies behind the text: the median of each channel over the area, which text covers only
// in part. Candidates are drawn over it so that their edges blend as the picture's do.
juce::Colour groundOf (const juce::Image& image, juce::Rectangle<int> area)
{
    std::vector<int> channels[3];

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const int alpha = c.getAlpha();
            channels[0].push_back (c.getRed() * alpha / 255);
            channels[1].push_back (c.getGreen() * alpha / 255);
            channels[2].push_back (c.getBlue() * alpha / 255);
        }

    if (channels[0].empty())
        return juce::Colours::black;

    auto median = [] (std::vector<int>& v)
    {
        std::nth_element (v.begin(), v.begin() + (long) v.size() / 2, v.end());
        return (juce::uint8) v[v.size() / 2];
    };

    return juce::Colour (median (channels[0]), median (channels[1]), median (channels[2]));
}
} // namespace

Reading read (const juce::Image& picture, const TextBox& text, const juce::StringArray& candidates, int inkThreshold)
{
    // Glyphs may reach a little beyond their box.
    const auto area = text.box.getSmallestIntegerContainer().expanded (2).getIntersection (picture.getBounds());
    const auto shown = inkOf (picture, area, inkThreshold);
    const auto ground = groundOf (picture, area);

    Reading best;
    best.mismatch = best.runnerUpMismatch = std::numeric_limits<int>::max();

    for (const auto& candidate : candidates)
    {
        juce::Image drawn (juce::Image::ARGB, juce::jmax (area.getWidth(), 1), juce::jmax (area.getHeight(), 1), true,
                           juce::SoftwareImageType());
        {
            juce::Graphics g (drawn);
            g.fillAll (ground);
            // A whole-pixel shift keeps the text at the same sub-pixel position as in the picture.
            g.setOrigin (-area.getX(), -area.getY());
            g.setColour (text.colour);
            g.setFont (text.font);
            g.drawText (candidate, text.box, text.justification, false);
        }

        const auto ink = inkOf (drawn, { 0, 0, area.getWidth(), area.getHeight() }, inkThreshold);
        int mismatch = 0, inkCount = 0;

        for (size_t i = 0; i < ink.size(); ++i)
        {
            mismatch += ink[i] != shown[i] ? 1 : 0;
            inkCount += ink[i] ? 1 : 0;
        }

        if (mismatch < best.mismatch)
        {
            best.runnerUpMismatch = best.mismatch;
            best.mismatch = mismatch;
            best.text = candidate;
            best.ink = inkCount;
        }
        else if (mismatch < best.runnerUpMismatch)
        {
            best.runnerUpMismatch = mismatch;
        }
    }

    return best;
}

bool isClear (const Reading& reading)
{
    // Drawn by the same renderer in the same face, the text shown matches its candidate but for
    // a few pixels of whatever is drawn beside it; a text outside the candidates misses by
    // strokes, unless it differs from one only in a small part of a glyph.
    return reading.ink > 0 && reading.mismatch <= std::max (2, reading.ink / 10)
           && reading.runnerUpMismatch >= reading.mismatch + 2;
}

juce::StringArray numbers (double from, double to, int decimals, const juce::String& prefix)
{
    juce::StringArray texts;
    const double scale = std::pow (10.0, decimals);
    const auto first = std::llround (from * scale), last = std::llround (to * scale);

    // Whole steps, so that zero is a plain zero and never "-0.0".
    for (auto n = first; n <= last; ++n)
        texts.add (prefix + juce::String ((double) n / scale, decimals));

    return texts;
}
} // namespace textread
