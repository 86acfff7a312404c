#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

// An expensive backdrop rendered once into an offscreen image and then drawn as that image. It is
// rendered again only when the logical size or the display scale changes; where on screen it
// is drawn plays no part.
struct CachedBackground
{
    using Painter = std::function<void (juce::Graphics&, juce::Rectangle<float>)>;
    using PostProcess = std::function<void (juce::Image&)>;

    // Draws the cached image stretched into `area`, rendering it first when needed: `painter`
    // draws in logical units into the (0, 0, width, height) area of a software image of the
    // display's pixel size; `postProcess`, when set, then works on that image's pixels.
    void draw (juce::Graphics& g, juce::Rectangle<int> area, const Painter& painter, const PostProcess& postProcess);

    juce::Image image;  // the rendered backdrop, in the platform's native image type
    int width = 0;      // logical size it was rendered for
    int height = 0;
    float scale = 0.0f; // display scale it was rendered at (at least 1 once rendered)

    juce::Image section;            // the part of the image the last draw showed
    juce::Rectangle<int> sectionArea; // where that part lies in the image
};

// True when every pixel of the image is fully opaque.
bool coversEveryPixel (const juce::Image& image);
