/*
 * Captures a drawing once as runs of non-blank pixels and later blends those runs into another
 * image. render paints the mark into a scratch ARGB image in the target's coordinates, then scans
 * it row by row, storing each run's position and an index into one shared pixel list. layDown must
 * follow render: it relies on the runs being in row order to find the first row inside the clip,
 * then blends each run clipped to the clip's columns.
 */
#include "editor/MarkStamp.h"

#include <algorithm>

namespace
{
// Clips a run to the clip's columns only; the caller chooses the rows. E.g. a run at x 5 of length
// 10 with clip columns 8 to 12 blends 4 pixels, starting 3 into the run.
template <typename DestPixel>
void blendRun (juce::Image::BitmapData& dest, juce::Rectangle<int> clip, const juce::PixelARGB* pixels, int x, int y,
               int length)
{
    static_assert (sizeof (DestPixel) == 3 || sizeof (DestPixel) == 4, "packed pixels");
    jassert (dest.pixelStride == (int) sizeof (DestPixel));
    const int from = juce::jmax (x, clip.getX()), to = juce::jmin (x + length, clip.getRight());

    if (from >= to)
        return;

    auto* pixel = reinterpret_cast<DestPixel*> (dest.getPixelPointer (from, y));
    const auto* source = pixels + (from - x);

    for (int i = from; i < to; ++i)
        (pixel++)->blend (*source++);
}
} // namespace

void MarkStamp::render (juce::Point<int> origin, juce::Rectangle<int> area, const Mark& mark)
{
    runs.clear();
    pixels.clear();

    // The lists are cleared first, so a rejected area leaves an empty stamp. The image below is
    // sized to the area's far corner, which needs non-negative coordinates.
    if (area.getX() < 0 || area.getY() < 0 || area.isEmpty())
        return;

    // On an image whose pixels are the window's, so that gradients fall as they do on screen.
    juce::Image image (juce::Image::ARGB, area.getRight(), area.getBottom(), true, juce::SoftwareImageType());

    {
        juce::Graphics g (image);
        g.reduceClipRegion (area);
        g.setOrigin (origin);
        mark (g);
    }

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight();)
        {
            const auto* p = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));

            if (p->getNativeARGB() == 0)
            {
                ++x;
                continue;
            }

            // first is where this run's pixels begin in pixels.
            Run run { x, y, 0, pixels.size() };

            for (; x < area.getRight(); ++x, ++run.length)
            {
                const auto* q = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));

                if (q->getNativeARGB() == 0)
                    break;

                pixels.push_back (*q);
            }

            runs.push_back (run);
        }
    }
}

void MarkStamp::layDown (const PixelTarget& target) const
{
    const auto clip = target.clip.getIntersection (target.image.getBounds());

    if (clip.isEmpty() || runs.empty())
        return;

    juce::Image::BitmapData dest (target.image, juce::Image::BitmapData::readWrite);

    // The runs go down the mark row by row.
    auto run = std::lower_bound (runs.begin(), runs.end(), clip.getY(), [] (const Run& r, int y) { return r.y < y; });

    for (; run != runs.end() && run->y < clip.getBottom(); ++run)
    {
        // RGB targets take 3-byte pixels; other formats are blended as ARGB.
        if (dest.pixelFormat == juce::Image::RGB)
            blendRun<juce::PixelRGB> (dest, clip, pixels.data() + run->first, run->x, run->y, run->length);
        else
            blendRun<juce::PixelARGB> (dest, clip, pixels.data() + run->first, run->x, run->y, run->length);
    }
}
