#pragma once

#include "editor/PixelTarget.h"

#include <functional>
#include <vector>

// One fixed mark, drawn once and then laid down pixel by pixel.
//
// A mark drawn in one operation blends each pixel it touches once; drawn on a clear image, each
// of its pixels is exactly what that operation blends onto any ground. Laying those pixels down
// with the renderer's own blend therefore gives the very result of drawing the mark there, for
// the cost of one blend per pixel the mark touches: no path, edge table or gradient is built.
class MarkStamp
{
public:
    using Mark = std::function<void (juce::Graphics&)>;

    // Draws the mark (in panel coordinates, for a panel whose origin lies at `origin` on the
    // window's pixel grid) and keeps the pixels it touched within `area` (window pixels).
    void render (juce::Point<int> origin, juce::Rectangle<int> area, const Mark& mark);

    // Blends the kept pixels onto the target, within its clip.
    void layDown (const PixelTarget& target) const;

private:
    struct Run
    {
        int x, y, length;
        size_t first; // index of its first pixel
    };

    std::vector<Run> runs;
    std::vector<juce::PixelARGB> pixels;
};
