#pragma once

#include <juce_graphics/juce_graphics.h>

// The pixels a paint pass draws on, handed to marks that lay down their pixels themselves,
// faster than the renderer and with its very arithmetic: the image (on the window's pixel grid,
// at a scale of 1), where the panel's origin lies on it, and the pixels the pass may change.
struct PixelTarget
{
    juce::Image image;
    juce::Point<int> origin;
    juce::Rectangle<int> clip;
};
