#include "editor/MeterBarPainter.h"

#include "editor/DrawingFingerprint.h"

#include <cmath>
#include <cstdint>

namespace
{
// A linear gradient's colour at each pixel, as the software renderer works it out when it fills
// a shape with the gradient in a pass that only moves the origin: the gradient moved onto the
// pixel grid less half a pixel, its colour table, and an index into it stepped in 4096ths.
class GradientPixels
{
public:
    GradientPixels (juce::ColourGradient gradient, juce::Point<int> origin, juce::HeapBlock<juce::PixelARGB>& table)
    {
        gradient.multiplyOpacity (1.0f);
        const auto t = juce::AffineTransform().translated ((float) origin.x, (float) origin.y).translated (-0.5f, -0.5f);
        gradient.point1.applyTransform (t);
        gradient.point2.applyTransform (t);

        numEntries = gradient.createLookupTable (juce::AffineTransform(), table) - 1;
        lookup = table;

        const auto p1 = gradient.point1, p2 = gradient.point2;
        vertical = std::abs (p1.x - p2.x) < 0.001f;
        jassert (vertical || std::abs (p1.y - p2.y) < 0.001f); // only straight gradients are used here

        const float from = vertical ? p1.y : p1.x, to = vertical ? p2.y : p2.x;
        scale = juce::roundToInt ((double) ((int64_t) numEntries << numScaleBits) / (double) (to - from));
        start = juce::roundToInt (from * (float) scale);
    }

    void setY (int y) noexcept
    {
        if (vertical)
            linePixel = at (y);
    }

    juce::PixelARGB getPixel (int x) const noexcept { return vertical ? linePixel : at (x); }

private:
    static constexpr int numScaleBits = 12;

    juce::PixelARGB at (int position) const noexcept
    {
        return lookup[juce::jlimit (0, numEntries, (position * scale - start) >> numScaleBits)];
    }

    const juce::PixelARGB* lookup = nullptr;
    int numEntries = 0, scale = 0, start = 0;
    bool vertical = false;
    juce::PixelARGB linePixel { 0, 0, 0, 0 };
};

template <typename DestPixel>
void blendRows (juce::Image::BitmapData& dest, juce::Rectangle<int> rows, juce::Rectangle<int> coverageArea,
                const std::vector<juce::uint8>& coverage, const juce::PixelARGB* across, GradientPixels& shade)
{
    static_assert (sizeof (DestPixel) == 3 || sizeof (DestPixel) == 4, "packed pixels");
    jassert (dest.pixelStride == (int) sizeof (DestPixel));
    const int width = rows.getWidth();

    for (int y = rows.getY(); y < rows.getBottom(); ++y)
    {
        shade.setY (y);
        const auto down = shade.getPixel (0);
        const auto* levels = coverage.data() + (size_t) ((y - coverageArea.getY()) * coverageArea.getWidth() + rows.getX() - coverageArea.getX());
        auto* pixel = reinterpret_cast<DestPixel*> (dest.getPixelPointer (rows.getX(), y));

        for (int i = 0; i < width; ++i, ++pixel)
        {
            const juce::uint32 level = levels[i];

            // The renderer's two fills: a pixel the edge table covers fully gets each colour
            // whole, any other at the table's level.
            if (level >= 255)
            {
                pixel->blend (across[i]);
                pixel->blend (down);
            }
            else if (level != 0)
            {
                pixel->blend (across[i], level);
                pixel->blend (down, level);
            }
        }
    }
}
} // namespace

void MeterBarPainter::prepare (juce::Rectangle<float> r, juce::Point<int> origin)
{
    if (prepared && r == preparedBar && origin == preparedOrigin)
        return;

    prepared = true;
    preparedBar = r;
    preparedOrigin = origin;

    const auto area = (r.getSmallestIntegerContainer().expanded (3) + origin).getIntersection ({ 0, 0, 1 << 15, 1 << 15 });

    for (int mark = 0; mark < meterBarOverMarks; ++mark)
        overMarks[(size_t) mark].render (origin, area, [r, mark] (juce::Graphics& g) { drawMeterBarOverMark (g, r, mark); });

    // The coverage of a fill through the rounded clip, taken from a fill that starts above the
    // clip: below the few rows at its level, every fill covers its rows just so.
    const auto inner = meterBarFillArea (r);
    coverageArea = area;
    juce::Image levels (juce::Image::SingleChannel, area.getRight(), area.getBottom(), true, juce::SoftwareImageType());

    {
        juce::Graphics g (levels);
        g.reduceClipRegion (area);
        g.setOrigin (origin);
        juce::Path clip;
        clip.addRoundedRectangle (inner, 0.5f * inner.getWidth());
        g.reduceClipRegion (clip);
        g.setColour (juce::Colours::white);
        g.fillRect (juce::Rectangle<float> (inner.getX(), inner.getY() - 8.0f, inner.getWidth(), inner.getHeight() + 8.0f));
    }

    coverage.assign ((size_t) (area.getWidth() * area.getHeight()), 0);
    const juce::Image::BitmapData data (levels, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            coverage[(size_t) (y * area.getWidth() + x)] = *data.getPixelPointer (area.getX() + x, area.getY() + y);
}

void MeterBarPainter::blendFill (const PixelTarget& target, juce::Rectangle<float> inner, float top, juce::Colour colour,
                                 int firstRow)
{
    const auto rows = coverageArea.getIntersection (target.clip).getIntersection (target.image.getBounds()).withTop (
        juce::jmax (firstRow, coverageArea.getY(), target.clip.getY()));

    if (rows.isEmpty())
        return;

    GradientPixels body (meterBarBodyGradient (inner, colour), target.origin, bodyTable);
    GradientPixels shade (meterBarShadeGradient (top, inner.getBottom()), target.origin, shadeTable);

    // The body's colours vary across the bar only, the shade's down it only.
    across.resize ((size_t) rows.getWidth());

    for (int i = 0; i < rows.getWidth(); ++i)
        across[(size_t) i] = body.getPixel (rows.getX() + i);

    juce::Image::BitmapData dest (target.image, juce::Image::BitmapData::readWrite);

    if (dest.pixelFormat == juce::Image::RGB)
        blendRows<juce::PixelRGB> (dest, rows, coverageArea, coverage, across.data(), shade);
    else
        blendRows<juce::PixelARGB> (dest, rows, coverageArea, coverage, across.data(), shade);
}

void MeterBarPainter::draw (juce::Graphics& g, juce::Rectangle<float> r, float levelY, juce::Colour colour, int layers,
                            const PixelTarget* target)
{
    constexpr int movingAndOver = paintLayers::moving | paintLayers::over;

    // What moves follows from the level's top and the colour, within the fill area below the glow.
    if (layers == paintLayers::moving)
    {
        const auto inner = meterBarFillArea (r);
        const bool filled = levelY >= 0.0f && levelY < inner.getBottom() - 1.0f;
        const float top = juce::jmax (inner.getY(), levelY);
        DrawingFingerprint::Values values;
        values.add (r).add (filled ? top : -1.0f).add ((std::uint64_t) colour.getARGB());
        const auto reach = filled ? inner.withTop (top - 14.0f) : juce::Rectangle<float>();

        if (DrawingFingerprint::describe (g, reach, values.hash))
            return;
    }

    if (target == nullptr || (layers & movingAndOver) != movingAndOver)
    {
        drawMeterBar (g, r, levelY, colour, layers);
        return;
    }

    prepare (r, target->origin);

    if ((layers & paintLayers::under) != 0)
        drawMeterBar (g, r, levelY, colour, paintLayers::under);

    const auto inner = meterBarFillArea (r);

    if (levelY >= 0.0f && levelY < inner.getBottom() - 1.0f)
    {
        const float top = juce::jmax (inner.getY(), levelY);

        // Below the meniscus (at most 3.2 px under the level) a row is the body and the shade
        // alone.
        const int firstBlended = (int) std::floor (top) + 5;

        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (r.getSmallestIntegerContainer().expanded (3).withBottom (firstBlended));
            drawMeterBar (g, r, levelY, colour, paintLayers::moving);
        }

        blendFill (*target, inner, top, colour, firstBlended + target->origin.y);
    }

    for (const auto& mark : overMarks)
        mark.layDown (*target);
}
