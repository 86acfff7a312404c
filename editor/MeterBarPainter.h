#pragma once

#include "editor/DrawingHelpers.h"
#include "editor/MarkStamp.h"

#include <array>
#include <vector>

// drawMeterBar for one bar of a panel that keeps its picture in layers, at a fraction of its
// cost where the bar is drawn again every frame.
//
// In a pass that hands out its pixels, the marks over the fill are laid down from stamps, and
// the fill's rows from a few pixels below its level down are blended here: through the rounded
// clip the renderer would build, every pixel of those rows gets the body and the shade gradient
// at the clip's coverage there, which is the same for every level and is kept once. The colours
// come from the gradients' own tables, indexed as the renderer indexes them, and are blended with
// its own pixel arithmetic, so the pixels are the renderer's. The renderer draws the rest: the
// glow above the level, the level's row and the meniscus. Any other pass is drawMeterBar.
class MeterBarPainter
{
public:
    void draw (juce::Graphics& g, juce::Rectangle<float> r, float levelY, juce::Colour colour, int layers,
               const PixelTarget* target);

private:
    void prepare (juce::Rectangle<float> r, juce::Point<int> origin);
    void blendFill (const PixelTarget& target, juce::Rectangle<float> inner, float top, juce::Colour colour,
                    int firstRow);

    juce::Rectangle<float> preparedBar;
    juce::Point<int> preparedOrigin;
    bool prepared = false;

    std::array<MarkStamp, meterBarOverMarks> overMarks;
    juce::Rectangle<int> coverageArea; // window pixels
    std::vector<juce::uint8> coverage; // the fill's coverage through the rounded clip, row by row
    juce::HeapBlock<juce::PixelARGB> bodyTable, shadeTable;
    std::vector<juce::PixelARGB> across; // the body's colour of each column of the rows blended
};
